#pragma once
#include "core/ChildProcess.h"
#include "daygraph/Context.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <vector>

// The diarization script's answer for one recording segment, kept in a
// per-segment cache: <root>/Transcripts/diarize/<segment stem>.json.
namespace DayGraph {
inline constexpr double diarizeThreshold = 0.8;
inline constexpr char diarizeScript[] = "local_diarize.py";
// The script's library of known voices (never named like a day), handed to
// the runs that hear audio so their speakers carry the names it knows.
inline constexpr char voiceLibraryFile[] = "voice-library.json";
inline constexpr char voiceLibraryVariable[] = "QUILLON_VOICE_LIBRARY";

QString diarizeCacheDir(const QString& root);
// The environment of a run that hears audio: where the voice library is.
QMap<QString, QString> libraryEnvironment(const QString& cacheDir);

// The cached answer when it was made at the threshold for a segment of this
// size (any size with `cachedOnly`), else the script's fresh answer, cached.
// A segment without speech caches the empty answer; any other failure, or a
// run killed at its limit, caches nothing.
std::optional<QJsonObject> diarize(const QString& segment, const QString& cacheDir, bool cachedOnly,
                                   const Context& context);

// One run of the diarization script with `args`: by argument array, in the
// engine children's group, niced (19 on battery, else 10), killed at the
// limit. Standard error is dropped.
ChildRequest diarizeRequest(const Context& context, const QStringList& args, double timeLimit,
                            const QMap<QString, QString>& env = {});
ChildResult runDiarizeScript(const Context& context, const QStringList& args, double timeLimit,
                             const QMap<QString, QString>& env = {});

// The parts of an answer, each element of the wrong type left out.
struct AnswerTurn {
  QString speaker;  // the speaker id
  double start = 0;
  double end = 0;
};
std::vector<AnswerTurn> answerTurns(const QJsonObject& answer);
std::map<QString, QString> answerNames(const QJsonObject& answer);
// A speaker's print; empty when missing or not all numbers.
std::vector<double> embeddingOf(const QJsonObject& speaker);
}  // namespace DayGraph
