#pragma once
#include "app/services/Calls.h"
#include "calls/CallPass.h"
#include "calls/ShareSnapshots.h"

#include <memory>

// The call pass behind the shell's `Calls` service: call start and end from
// the audio scene, the open call across relaunches, the meeting event of a
// span, and the slide snapshots while recording. The state and the app sessions are the delegate's; it attaches them
// with its hooks at construction.
class PassCalls final : public Calls {
 public:
  explicit PassCalls(std::shared_ptr<CallReconcile> net = std::make_shared<CallReconcile>()) : net_(std::move(net)) {}

  void attach(CallState& state, AppSessions& sessions, const Clock& clock, CallHooks hooks) override {
    pass_ = std::make_unique<CallPass>(state, sessions, clock, std::move(hooks), net_);
  }
  void applyScene(const std::vector<AudioProcess>& processes) override {
    if (!pass_) return;
    std::vector<AudioScene::Proc> procs;
    procs.reserve(processes.size());
    for (const AudioProcess& p : processes) procs.push_back({p.bundle.value_or(QString()), p.input, p.output});
    pass_->applyScene(procs);
  }
  void resumeOpenCall() override {
    if (pass_) pass_->resumeOpenCall();
  }
  void writeMeetingProbe(double at) override {
    if (pass_) pass_->writeMeetingProbe(at);
  }
  void saveOpenCall(const OpenCallSaved& call) override {
    if (pass_) pass_->saveOpenCall(call);
  }
  std::optional<MeetingHit> meetingEvent(double from, double to) const override {
    return pass_ ? pass_->meetingEvent(from, to) : std::nullopt;
  }

  // What the slide snapshots need; without it no snapshot is taken.
  void attachSnapshots(SnapshotTaker::Services services) { snapshots_ = std::make_unique<ShareSnapshots>(std::move(services)); }
  void reconcileSnapshots(bool recording, bool enabled, const QString& dir, double now) override {
    if (snapshots_) snapshots_->reconcile(recording, enabled, dir, now);
  }
  QString snapshotStateLine() const override {
    const auto taker = snapshots_ ? snapshots_->taker() : nullptr;
    return taker ? taker->state().line() : QString();
  }
  QString snapshotStatus() const override { return snapshots_ ? snapshots_->statusLine() : QString(); }

 private:
  std::shared_ptr<CallReconcile> net_;
  std::unique_ptr<CallPass> pass_;
  std::unique_ptr<ShareSnapshots> snapshots_;
};
