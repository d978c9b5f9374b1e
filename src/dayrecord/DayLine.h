#pragma once
#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>
#include <vector>

// One heard line of the day: `t` seconds since 1970, the words, the speaker
// ("You", "Other side", a name, "iPhone"; absent for the room) and where it
// came from when it is not an ordinary live line.
struct DayLine {
  double t = 0;
  QString text;
  std::optional<QString> who;
  std::optional<QString> src;

  QJsonObject toJson() const;  // absent optionals left out
  QByteArray encode() const;   // one compact line of a day file
  // "t" (a number of the years 1970 to 9999) and "text" (string) are
  // required; "who" and "src" may be missing or null; a value of the wrong
  // type makes the object no line.
  static std::optional<DayLine> fromJson(const QJsonObject& object);

  // "[2:15pm] text": how a line reads in a model's prompt.
  QString row() const;
  // The rows of the first lines whose lengths, plus one for each line
  // break, fit the budget of characters; the first row that does not fit
  // ends the text, so a prompt never skips a line to take a later one.
  static QString fit(const std::vector<DayLine>& lines, int budget);
  // The rows within a budget of characters, spread over the whole talk: all
  // of them when they fit, else `parts` equal stretches of lines (its
  // beginning, middle and end), each within budget ÷ parts and joined by
  // "...". A stretch whose first row alone is too long gives its start.
  static QString fitSpread(const std::vector<DayLine>& lines, int budget, int parts);

  bool operator==(const DayLine&) const = default;
};
