#pragma once
#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>
#include <utility>

// `Transcripts/.running`: "<pid> <1|0>" (Always On at launch), written at
// launch and removed by an orderly quit. A marker whose process is gone,
// after an Always-On run, means the last run ended without quitting.
namespace RunningMarker {
struct Previous {
  std::optional<int> pid;
  bool alwaysOn = false;
};

Previous parse(const QByteArray& content);
QByteArray content(int pid, bool alwaysOn);
// Newest modification time among the ".aac" files directly in the folder.
std::optional<double> lastAudioTime(const QString& recordingsDir);
// The unrecorded gap (from, to), when there was one longer than 30 s.
std::optional<std::pair<double, double>> uncleanGap(std::optional<int> markerPid, bool pidAlive,
                                                    std::optional<double> lastAudio, double now);
}  // namespace RunningMarker

// Which processes run. A marker's process counts as alive only while it is
// another live Quillon: a reused pid that now belongs to another program is
// a stale marker.
struct ProcessProbe {
  std::function<bool(int pid)> exists;     // a null signal reaches it
  std::function<bool(int pid)> isQuillon;  // it runs this application
  int ownPid = 0;

  static ProcessProbe live();
  // The marker process's liveness, as the unclean-exit check reads it.
  bool markerAlive(std::optional<int> pid) const;
};
