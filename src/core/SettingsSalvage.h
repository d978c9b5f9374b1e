#pragma once
#include <QByteArray>
#include <QJsonObject>

// What can still be read from a settings document that does not parse (a
// stray comma in a hand edit): every top-level "key": value member that is
// whole by itself. Members that are broken are left out.
namespace SettingsSalvage {
QJsonObject readable(const QByteArray& text);
}
