#pragma once
#include "calls/AppSession.h"
#include "capture/AudioScene.h"

#include <QString>
#include <map>
#include <vector>

// The app sessions of the recordings folder, fed once per audio-scene
// reading: closed ones in "Meetings/app-sessions.jsonl", the open ones in
// "Meetings/app-sessions-open.json", so a relaunch mid-call loses nothing.
// Main thread only; every file failure is silent.
class AppSessions {
 public:
  static constexpr double gap = 45;             // a session not counted for longer closes
  static constexpr double relaunchCarry = 120;  // open sessions saved at most this long ago carry on
  static constexpr double saveEvery = 30;
  static constexpr double history = 777600;  // nine days of closed sessions are kept

  using Open = std::map<QString, AppSession>;
  struct Step {
    Open open;
    std::vector<AppSession> closed;
  };
  struct Found {
    std::vector<AppSession> closed;
    std::vector<AppSession> open;
  };

  std::map<QString, AppSession> open;
  double savedAt = 0;  // 0 until the first save after launch
  QString root;        // the recordings folder; nothing is done while empty
  QString emptySavedIn;  // the folder whose open file was last written with nothing open

  void beat(const std::vector<AudioScene::Proc>& procs, double now);

  static QString closedPath(const QString& root);
  static QString openPath(const QString& root);
  static bool counts(const AudioScene::Proc& proc);
  static Step step(Open open, const std::vector<QString>& inputs, double now);
  // Rewrites the closed file: existing lines younger than nine days (by the
  // wall clock) byte for byte, then the new sessions.
  static void append(const std::vector<AppSession>& closed, const QString& root, double wallNow);
  static Open loadOpen(const QString& root, double now);
  static void saveOpen(const Open& open, const QString& root);
  // The sessions that touch a span, read from the files.
  static Found sessions(const QString& root, double from, double to, double now);
};
