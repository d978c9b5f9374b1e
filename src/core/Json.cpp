/*
 * Thin wrappers over QJsonDocument; decodeObject answers nothing both for a parse error and for
 * valid JSON whose top level is not an object, such as an array.
 */
#include "core/Json.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace Json {
QByteArray encode(const QJsonObject& object) {
  return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray encodePretty(const QJsonObject& object) {
  return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

std::optional<QJsonObject> decodeObject(const QByteArray& bytes) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  return doc.object();
}
}  // namespace Json
