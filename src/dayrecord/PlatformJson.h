#pragma once
#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <utility>
#include <vector>

// The byte form the record's JSON-lines files have always had: compact,
// sorted keys, "/" written as "\/", whole numbers without a fraction and
// other numbers in their shortest exact form. Qt's own writer may switch a
// large whole number to exponent form ("1.78e+09"), which older readers of
// these files do not expect.
namespace PlatformJson {
QByteArray encode(const QJsonObject& object);
// An object whose keys come in the order given (records written in their
// fields' declared order); an undefined value leaves its key out.
QByteArray encodeInOrder(const std::vector<std::pair<QString, QJsonValue>>& fields);
QByteArray number(double value);
QByteArray string(const QString& text);
}  // namespace PlatformJson
