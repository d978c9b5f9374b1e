#pragma once
#include "prompter/LivePrompterBridge.h"

#include <QString>
#include <functional>
#include <optional>
#include <vector>

// One session of the outside assistant that the prompter can join.
struct LiveSession {
  QString id;
  QString title;
  bool operator==(const LiveSession&) const = default;
};

// The live prompter's controller, setup window and session catalogue, as the
// shell opens them. The default runs nothing and shows nothing.
class PrompterService {
 public:
  virtual ~PrompterService() = default;

  // The controller (main thread).
  virtual bool running() const { return false; }
  // The newest bridge replaces the one before.
  void setBridge(LivePrompterBridge bridge) { bridge_ = std::move(bridge); }
  const std::optional<LivePrompterBridge>& bridge() const { return bridge_; }
  virtual void setGoal(const QString& goal) { (void)goal; }
  virtual void setSessions(const std::vector<LiveSession>& sessions) { (void)sessions; }
  virtual void select(const LiveSession& session) { (void)session; }
  virtual void setStatus(const QString& status) { (void)status; }
  virtual void start() {}
  virtual void stop() {}
  // The setup window; with `front` the application comes forward too.
  virtual void openWindow(bool front) { (void)front; }

  // The catalogue: the recent sessions (any thread) and the one a text names.
  virtual std::vector<LiveSession> loadSessions() const { return {}; }
  virtual std::optional<LiveSession> match(const QString& text, const std::vector<LiveSession>& sessions) const {
    (void)text, (void)sessions;
    return std::nullopt;
  }

  // The prompter asks the application to stop the recording it started.
  void observeStopRecording(std::function<void()> observer) { stopRecording_ = std::move(observer); }
  void postStopRecording() {
    if (stopRecording_) stopRecording_();
  }

 private:
  std::optional<LivePrompterBridge> bridge_;
  std::function<void()> stopRecording_;
};
