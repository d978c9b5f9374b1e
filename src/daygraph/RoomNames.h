#pragma once
#include "core/Dispatch.h"
#include "daygraph/Context.h"
#include "daygraph/Diarize.h"
#include "dayrecord/DayLine.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

// Names for voices: the owner's name for a voice of a conversation, and the
// room's speakers named almost live from the recording in progress.
namespace DayGraph {
inline constexpr double liveMatchCosine = 0.5;
inline constexpr double liveKeepSeconds = 3;
inline constexpr double liveNewVoiceSeconds = 8;
inline constexpr size_t liveKeptPrints = 8;
inline constexpr double tailLongest = 120;
inline constexpr double tailShortest = 5;

// Records `name` for the voice `label` heard within [from, to] of `day`;
// the sources now carrying it, sorted, or none when nothing was saved.
// Blocking (it may run the diarization script).
QStringList giveName(const QString& name, const QString& label, double from, double to, const QString& day,
                     const QString& root, const Context& context);

// Each line time's speaker within a cut tail that began at `base`: the
// voice that holds at least 1 s and 70 % of the line's window, by its name,
// "You" when the name is one of the owner's. Lines left out stay room lines.
std::map<double, QString> assignRoomNames(const std::vector<double>& lines, const std::vector<AnswerTurn>& turns,
                                          const std::map<QString, QString>& names, double base,
                                          const QStringList& owners);

// The voices heard live today, by the letters of the day's diarization.
class LiveVoices {
 public:
  // The label for a speaker of the recording in progress, or nothing when
  // it matches no voice and is too short (or the letters are spent) to
  // start one.
  std::optional<QString> label(const std::vector<double>& emb, double seconds, const QString& day);

 private:
  struct Voice {
    QString label;
    std::vector<std::vector<double>> embs;
  };
  QString day_;
  std::vector<Voice> voices_;
};

class RoomNamer {
 public:
  // The queue and the context outlive this object.
  RoomNamer(SerialQueue& workQ, const Context& context);

  // Names the room lines from the last stretch of the last two segments;
  // `done` gets the names on the main thread for every run started. Nothing
  // happens (and `done` never comes) for no lines or while a run is on.
  void nameRoomNow(const QString& root, const std::vector<DayLine>& lines,
                   std::function<void(std::map<double, QString>)> done);
  // Only on the voices queue.
  std::optional<QString> liveSpeakerLabel(const std::vector<double>& emb, double seconds, const QString& day) {
    return live_.label(emb, seconds, day);
  }

 private:
  std::map<double, QString> run(const QString& root, const std::vector<double>& times, double now);
  std::map<double, QString> nameSegment(const QString& path, double start, const std::vector<double>& times,
                                        double now);

  SerialQueue& workQ_;
  const Context& context_;
  // Shared with the answer on the main thread, which may come late.
  std::shared_ptr<std::atomic<bool>> liveBusy_ = std::make_shared<std::atomic<bool>>(false);
  LiveVoices live_;
};
}  // namespace DayGraph
