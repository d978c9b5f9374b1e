#pragma once
#include <QString>
#include <QStringList>
#include <optional>

// One span waiting to be kept as a meeting: a call, a calendar meeting, a
// keep asked for by hand or work talk.
struct KeepItem {
  QString id;
  double from = 0;
  double to = 0;
  QStringList apps;  // display names of the apps a call ran in
  std::optional<QString> event;
  std::optional<double> eventFrom;
  std::optional<double> eventTo;
  QString kind = QStringLiteral("call");
  int attempts = 0;
  double notBefore = 0;  // not processed before this time (seconds since 1970)
  std::optional<QString> lastError;

  bool operator==(const KeepItem&) const = default;
};
