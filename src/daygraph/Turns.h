#pragma once
#include "daygraph/Context.h"
#include "daygraph/GraphFile.h"

#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <vector>

// A day's speaker turns, assembled from the diarization answers of its
// segments, with voice letters that hold across the day.
namespace DayGraph {
inline constexpr double sameVoiceCosine = 0.6;
inline constexpr size_t samplesKept = 6;

struct Turn {
  double from = 0;
  double to = 0;
  QString speaker;  // a given name, a name the script knew, "Voice <letters>", or "Voice"
  QString src;      // "<segment file name>/<speaker id>"
  bool operator==(const Turn&) const = default;
};

// One of the day's lettered voices and the print that first took the letter.
struct DayVoice {
  QString label;
  std::vector<double> emb;
};

struct DayTurns {
  std::vector<Turn> turns;  // by start
  QStringList voices;       // the lettered voices in the order first met
  std::map<QString, std::vector<VoiceSample>> samples;  // the longest first
};

// Every segment of the day that has an answer (the one being recorded left
// out with `closedOnly` today; audio that is gone still counts with
// `cachedOnly`). Replaces the day's entry of the day voices.
DayTurns turns(const QString& root, const QString& day, const Context& context, bool cachedOnly, bool closedOnly);

// The ".aac" files directly in the root whose names begin with `prefix`,
// by start time (names that are no segment time left out).
QStringList segmentFiles(const QString& root, const QString& prefix);

// The label that speaks most within [from, to].
std::optional<QString> speaker(double from, double to, const std::vector<Turn>& turns);

// 0 for prints of no or unequal length, or of no length.
double cosine(const std::vector<double>& a, const std::vector<double>& b);

// "Voice A" … "Voice Z", then "Voice AA", "Voice AB" …: every new voice of
// a day keeps a label of its own.
QString voiceLabel(size_t index);

// The day's lettered voices as the last assembly left them; the live room
// naming keeps its letters in step with these.
std::vector<DayVoice> dayVoices(const QString& day);
}  // namespace DayGraph
