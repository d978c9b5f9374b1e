/*
 * Checks a JSON value against a schema object by recursion. follows tests the type, enum and
 * numeric bounds, then hands objects and arrays to helpers that check their members by calling
 * follows again. A keyword absent from the schema imposes nothing, so an empty schema accepts
 * every value. A type name not listed in hasType rejects every value.
 */
#include "platform/model/SchemaCheck.h"

#include <QJsonArray>

namespace {
bool hasType(const QJsonValue& v, const QString& type) {
  if (type == QLatin1String("object")) return v.isObject();
  if (type == QLatin1String("array")) return v.isArray();
  if (type == QLatin1String("string")) return v.isString();
  if (type == QLatin1String("boolean")) return v.isBool();
  if (type == QLatin1String("null")) return v.isNull();
  // Every JSON number is a double here, so "number" also accepts whole numbers.
  if (type == QLatin1String("number")) return v.isDouble();
  // A number counts as an integer only when it has no fraction: 3.0 passes, 3.5 does not.
  if (type == QLatin1String("integer")) return v.isDouble() && v.toDouble() == static_cast<double>(v.toInteger());
  return false;
}

bool objectFollows(const QJsonObject& o, const QJsonObject& schema) {
  const QJsonObject properties = schema.value(QStringLiteral("properties")).toObject();
  for (const QJsonValue& key : schema.value(QStringLiteral("required")).toArray())
    if (!o.contains(key.toString())) return false;
  // Extra keys are refused only when additionalProperties is exactly false. A schema object given
  // there is not applied, and extra keys then pass unchecked.
  const bool closed = schema.value(QStringLiteral("additionalProperties")) == QJsonValue(false);
  for (auto it = o.begin(); it != o.end(); ++it) {
    // A listed property that is absent from the object is fine unless "required" names it.
    if (properties.contains(it.key())) {
      if (!SchemaCheck::follows(it.value(), properties.value(it.key()).toObject())) return false;
    } else if (closed) {
      return false;
    }
  }
  return true;
}

bool arrayFollows(const QJsonArray& a, const QJsonObject& schema) {
  const QJsonValue min = schema.value(QStringLiteral("minItems"));
  const QJsonValue max = schema.value(QStringLiteral("maxItems"));
  // The bounds apply only when they are numbers: minItems 2 rejects a one-element array.
  if (min.isDouble() && a.size() < min.toInteger()) return false;
  if (max.isDouble() && a.size() > max.toInteger()) return false;
  const QJsonValue items = schema.value(QStringLiteral("items"));
  // Without an items schema, any elements pass.
  if (!items.isObject()) return true;
  for (const QJsonValue& element : a)
    if (!SchemaCheck::follows(element, items.toObject())) return false;
  return true;
}
}  // namespace

namespace SchemaCheck {
bool follows(const QJsonValue& value, const QJsonObject& schema) {
  const QJsonValue type = schema.value(QStringLiteral("type"));
  if (type.isString() && !hasType(value, type.toString())) return false;
  const QJsonValue choices = schema.value(QStringLiteral("enum"));
  // enum membership uses QJsonValue equality, so 1 and "1" differ.
  if (choices.isArray() && !choices.toArray().contains(value)) return false;
  const QJsonValue least = schema.value(QStringLiteral("minimum"));
  const QJsonValue most = schema.value(QStringLiteral("maximum"));
  // Bounds apply only to numbers, so a string under a schema with "minimum" still passes this
  // check.
  if (value.isDouble() && least.isDouble() && value.toDouble() < least.toDouble()) return false;
  if (value.isDouble() && most.isDouble() && value.toDouble() > most.toDouble()) return false;
  // Objects and arrays are checked against properties and items even when the schema gives no
  // "type".
  if (value.isObject()) return objectFollows(value.toObject(), schema);
  if (value.isArray()) return arrayFollows(value.toArray(), schema);
  return true;
}
}  // namespace SchemaCheck
