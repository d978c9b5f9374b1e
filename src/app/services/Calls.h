#pragma once
#include "app/services/Capture.h"
#include "app/services/ServiceTrace.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// What the shell asks of calls and meetings: the audio-scene step, rosters,
// the open call and slide snapshots. The default sees no call.

struct OpenCallSaved {
  double start = 0;
  double lastSeen = 0;
  QStringList apps;
  std::optional<QString> event;
};

class Calls : public TracedService {
 public:
  // One audio-scene reading on the main thread: call start and end.
  virtual void applyScene(const std::vector<AudioProcess>& processes) { (void)processes; note("calls.applyScene"); }
  virtual void rosterBeat() {}
  virtual void resumeOpenCall() { note("calls.resumeOpenCall"); }
  virtual void writeMeetingProbe(double at) { (void)at; note("calls.writeMeetingProbe"); }
  virtual void saveOpenCall(const OpenCallSaved& call) { (void)call; note("calls.saveOpenCall"); }
  virtual void reconcileSnapshots(bool recording, bool enabled, const QString& dir, double now) {
    (void)recording, (void)enabled, (void)dir, (void)now;
  }
  // The snapshot taker's state line, or empty without a taker.
  virtual QString snapshotStateLine() const { return {}; }
  virtual void keepSpeakerphoneCalls(const QString& day) { (void)day; note("calls.keepSpeakerphoneCalls"); }
};
