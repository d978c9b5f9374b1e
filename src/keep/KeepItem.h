#pragma once
#include <QString>
#include <QStringList>
#include <optional>

// One stretch of audio offered to the keep queue: a call, a calendar meeting
// or work worth keeping.
struct KeepItem {
  QString id;
  double from = 0;
  double to = 0;
  QStringList apps;
  std::optional<QString> event;
  QString kind = QStringLiteral("call");
};
