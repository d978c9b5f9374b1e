#pragma once
#include "core/ChildProcess.h"
#include "core/Dispatch.h"
#include "daygraph/Context.h"
#include "daygraph/Speakers.h"

#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <vector>

// The background work that keeps the day's speakers in step with the
// diarization script: the voice beat, and the runs that change what the
// script knows about voices (rename, strengthen, confirm).
namespace DayGraph {
// The full names whose labels once drifted onto other voices' lines (a list,
// empty by default), and the flag that the one repair of them has run.
inline constexpr char driftNamesKey[] = "voiceDriftNames";
inline constexpr char driftDoneKey[] = "voiceDriftRelabelDone";
inline constexpr int pastRunsPerBeat = 6;
inline constexpr double pastHorizon = 864000;  // ten days
inline constexpr double strengthenEvery = 3600;

class VoiceUpkeep {
 public:
  using Apply = std::function<void(std::vector<Change>)>;
  // `apply` gets each batch of changes on the main thread. The queue and the
  // context outlive this object.
  VoiceUpkeep(SerialQueue& workQ, const Context& context, Apply apply);

  // Queues one beat unless one is queued or running; returns at once.
  void voiceBeat(const QString& root);
  bool busy() const { return busy_.load(); }

  // Brings a day's cached answers up to date with the names the script
  // knows. Blocking.
  void rename(const QString& day, const QString& cacheDir) const;
  // The script's word on learning a voice under `name` from these sources,
  // or {"ok": false} when it could not say. Blocking.
  QJsonObject confirmSafe(const QString& name, const QStringList& srcs, const QString& root) const;
  // Tells the script that one speaker of one segment is `name`, then renames
  // that day; `done(ok)` comes on the main thread in every case.
  void confirmVoice(const QString& name, const QString& segment, const QString& speakerId, const QString& root,
                    std::function<void(bool)> done);

 private:
  void beat(const QString& root);
  void pastSegments(const QString& root, const QString& today, double now);
  void driftRepair(const QString& root, double now, double before);
  ChildResult run(const QStringList& args, const QMap<QString, QString>& env = {}) const;

  SerialQueue& workQ_;
  const Context& context_;
  Apply apply_;
  // Set by the caller, cleared on the queue.
  std::atomic<bool> busy_{false};
  // Touched only on the queue.
  double lastStrengthen_ = 0;
  bool backfilledPast_ = false;
  QSet<QString> failedPast_;
};
}  // namespace DayGraph
