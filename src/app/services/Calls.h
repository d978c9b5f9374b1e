#pragma once
#include "app/services/Capture.h"
#include "app/services/ServiceTrace.h"
#include "calls/AppSessions.h"
#include "calls/CallHooks.h"
#include "calls/CallState.h"
#include "calls/MeetingEvent.h"
#include "calls/OpenCall.h"
#include "core/Clock.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// What the shell asks of calls and meetings: the audio-scene step, rosters,
// the open call and slide snapshots. The default sees no call.

using OpenCallSaved = OpenCall::Saved;

class Calls : public TracedService {
 public:
  // The delegate's call state, app sessions, clock and hooks, handed over
  // once at its construction; they outlive every call below.
  virtual void attach(CallState& state, AppSessions& sessions, const Clock& clock, CallHooks hooks) {
    (void)state, (void)sessions, (void)clock, (void)hooks;
  }
  // One audio-scene reading on the main thread: call start and end.
  virtual void applyScene(const std::vector<AudioProcess>& processes) { (void)processes; note("calls.applyScene"); }
  virtual void resumeOpenCall() { note("calls.resumeOpenCall"); }
  virtual void writeMeetingProbe(double at) { (void)at; note("calls.writeMeetingProbe"); }
  virtual void saveOpenCall(const OpenCallSaved& call) { (void)call; note("calls.saveOpenCall"); }
  // The calendar meeting that best explains a span (the keep queue's lookups).
  virtual std::optional<MeetingHit> meetingEvent(double from, double to) const {
    (void)from, (void)to;
    return std::nullopt;
  }
  virtual void reconcileSnapshots(bool recording, bool enabled, const QString& dir, double now) {
    (void)recording, (void)enabled, (void)dir, (void)now;
  }
  // The snapshot taker's state line, or empty without a taker.
  virtual QString snapshotStateLine() const { return {}; }
  // The console's one-line snapshot status, or empty.
  virtual QString snapshotStatus() const { return {}; }
  virtual void keepSpeakerphoneCalls(const QString& day) { (void)day; note("calls.keepSpeakerphoneCalls"); }
};
