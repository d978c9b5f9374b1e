#pragma once
#include <QJsonObject>
#include <initializer_list>
#include <utility>

// JSON Schema for the records the local model writes: every property
// required, no other allowed, and the "required" list in the record's
// declared order (the model service sends the properties in that order).
namespace Schema {
QJsonObject property(const char* type, const char* description);
QJsonObject list(const char* description, const QJsonObject& items, int most);
QJsonObject record(std::initializer_list<std::pair<const char*, QJsonObject>> properties);
}  // namespace Schema
