#pragma once
#include "dayrecord/DayLine.h"

#include <QJsonObject>
#include <QString>
#include <optional>
#include <vector>

// What a reader found in a batch: a kind and one sentence.
struct RememberItem {
  QString kind;
  QString text;
  bool operator==(const RememberItem&) const = default;
};

// One thing worth remembering, drawn from a batch of lines.
struct RememberNote {
  double t = 0;
  double from = 0;
  double to = 0;
  QString kind;  // todo, promise, date, person, idea, decision
  QString text;
  QString via;   // "on-device model" or "keywords"
  std::optional<QString> quote;

  QJsonObject toJson() const;
  static std::optional<RememberNote> fromJson(const QJsonObject& object);
  // The heard line a note rests on: the line sharing the most words of four
  // or more letters with the note (at least two), cut to 160 characters.
  static std::optional<QString> evidence(const QString& noteText, const std::vector<DayLine>& lines);

  bool operator==(const RememberNote&) const = default;
};
