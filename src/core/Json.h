#pragma once
#include <QByteArray>
#include <QJsonObject>
#include <optional>

namespace Json {
// Compact encoding; QJsonObject keeps its keys sorted, so documents the
// program writes come out with sorted keys.
QByteArray encode(const QJsonObject& object);
QByteArray encodePretty(const QJsonObject& object);
// A whole JSON object, or nothing when the bytes are not one.
std::optional<QJsonObject> decodeObject(const QByteArray& bytes);
}  // namespace Json
