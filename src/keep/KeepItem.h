#pragma once
#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

// One span waiting to be kept as a meeting: a call, a calendar meeting, a
// keep asked for by hand or work talk.
struct KeepItem {
  QString id;  // two items with the same id are the same keep
  double from = 0;
  double to = 0;
  QStringList apps;  // display names of the apps a call ran in
  std::optional<QString> event;
  std::optional<double> eventFrom;
  std::optional<double> eventTo;
  QString kind = QStringLiteral("call");  // "call", "calendar", "manual" or "work"
  int attempts = 0;
  double notBefore = 0;  // not processed before this time (seconds since 1970)
  std::optional<QString> lastError;

  // Compact, keys in the fields' order, absent optionals left out.
  QByteArray encode() const;
  // The seven plain keys are required; optionals may be missing or null.
  static std::optional<KeepItem> fromJson(const QJsonObject& object);

  bool operator==(const KeepItem&) const = default;
};
