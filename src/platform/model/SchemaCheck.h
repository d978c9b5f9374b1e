#pragma once
#include <QJsonObject>
#include <QJsonValue>

// Whether a JSON value follows a schema, for the small part of JSON Schema
// that answer schemas use: "type", "properties", "required",
// "additionalProperties": false, "items", "minItems", "maxItems", "minimum",
// "maximum" and "enum".
namespace SchemaCheck {
bool follows(const QJsonValue& value, const QJsonObject& schema);
}
