#pragma once
#include "calls/AppSessions.h"
#include "calls/CallHooks.h"
#include "calls/CallReconcile.h"
#include "calls/CallState.h"
#include "calls/MeetingEvent.h"
#include "calls/OpenCall.h"
#include "capture/AudioScene.h"
#include "core/Clock.h"

#include <memory>
#include <optional>
#include <vector>

// Whether the owner is on a call, from one audio-scene reading a second plus
// a few seconds of memory: the call starts, is saved for a relaunch, ends
// after 20 s unseen with the safety net and a keep; the same pass feeds the
// app sessions, gates system audio and marks dictation. Main thread only.
class CallPass {
 public:
  static constexpr double listenBreak = 5;     // a meeting app missing longer restarts its count
  static constexpr double steadyListen = 15;   // playing this long makes a meeting app a call app
  static constexpr double unseenEnds = 20;     // a call unseen this long is off (and ends)
  static constexpr double saveEvery = 30;      // open-call saves
  static constexpr double offSwitchEvery = 60;
  static constexpr double partnerEvery = 60;
  static constexpr double eventLookAhead = 60;
  static constexpr double keepLead = 5;        // a kept call and the net begin this long before the start
  static constexpr double keepDelay = 45;      // a call keep waits this long after the end
  static constexpr double dictationMarked = 120;
  static constexpr double dictationReach = 4;
  static inline const QString audioOffText = QStringLiteral(
      "Call audio is off, so this call keeps only your microphone. Turn on Capture system audio in Settings.");

  CallPass(CallState& state, AppSessions& sessions, const Clock& clock, CallHooks hooks,
           std::shared_ptr<CallReconcile> net = std::make_shared<CallReconcile>());

  void applyScene(const std::vector<AudioScene::Proc>& procs);
  // At launch: continues the call saved before a relaunch, or keeps it as it was.
  void resumeOpenCall();
  void saveOpenCall(const OpenCall::Saved& saved);
  void writeMeetingProbe(double at);
  std::optional<MeetingHit> meetingEvent(double from, double to) const;
  std::optional<QString> meetingEventTitle(double from, double to) const;
  QString openCallPath() const;

 private:
  std::vector<QString> activeApps(const std::vector<AudioScene::Proc>& procs, double now);
  void noteSighting(const std::vector<AudioScene::Proc>& procs, const std::vector<QString>& active, double now);
  void startCall(const std::vector<QString>& active, double now);
  void seen(const std::vector<QString>& active, double now);
  void endCall();
  void offerKeep(const KeepItem& item, bool logRefusal);
  void flag(bool seen, double now);
  void dictation(const std::vector<AudioScene::Proc>& procs, bool seen, double now);
  KeepItem callKeep(double start, double end, const QStringList& apps, std::optional<QString> event) const;

  CallState& s_;
  AppSessions& sessions_;
  const Clock& clock_;
  CallHooks h_;
  std::shared_ptr<CallReconcile> net_;
};
