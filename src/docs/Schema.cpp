/*
 * Builds JSON Schema objects: a typed and described property, an array capped at `most` items, and
 * an object record that requires every property it lists.
 */
#include "docs/Schema.h"

#include <QJsonArray>

namespace Schema {
QJsonObject property(const char* type, const char* description) {
  return {{QStringLiteral("type"), QLatin1String(type)}, {QStringLiteral("description"), QString::fromUtf8(description)}};
}

QJsonObject list(const char* description, const QJsonObject& items, int most) {
  return {{QStringLiteral("type"), QStringLiteral("array")},
          {QStringLiteral("description"), QString::fromUtf8(description)},
          {QStringLiteral("items"), items},
          {QStringLiteral("maxItems"), most}};
}

QJsonObject record(std::initializer_list<std::pair<const char*, QJsonObject>> properties) {
  QJsonObject props;
  QJsonArray required;
  // QJsonObject keeps its keys sorted, so only the "required" array keeps the caller's order.
  for (const auto& [name, schema] : properties) {
    props.insert(QLatin1String(name), schema);
    required.append(QLatin1String(name));
  }
  return {{QStringLiteral("type"), QStringLiteral("object")},
          {QStringLiteral("properties"), props},
          {QStringLiteral("required"), required},
          {QStringLiteral("additionalProperties"), false}};
}
}  // namespace Schema
