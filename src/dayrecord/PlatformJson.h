#pragma once
#include <QByteArray>
#include <QJsonObject>
#include <QString>

// The byte form the record's JSON-lines files have always had: compact,
// sorted keys, "/" written as "\/", whole numbers without a fraction and
// other numbers in their shortest exact form. Qt's own writer may switch a
// large whole number to exponent form ("1.78e+09"), which older readers of
// these files do not expect.
namespace PlatformJson {
QByteArray encode(const QJsonObject& object);
QByteArray number(double value);
QByteArray string(const QString& text);
}  // namespace PlatformJson
