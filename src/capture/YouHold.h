#pragma once
#include "capture/LevelBook.h"

#include <QString>
#include <functional>
#include <optional>
#include <vector>

// Stands between the microphone transcriber's final phrases and the day
// record during a call: a microphone also hears the call coming out of the
// speakers, so while the call audio talks each phrase is held until the
// call's own transcriber has written that stretch, and only what the call
// audio did not say is written as the owner's. A spoken command is held
// whatever the levels: one the call audio also said is the far side's,
// heard through the speakers, and is never obeyed. Main thread only; times
// are seconds since 1970, except the level book's uptime seconds.
class YouHold {
 public:
  struct Held {
    double t = 0;
    QString text;
    int tries = 0;
  };
  struct Window {
    double since = 0;
    double until = 0;
  };
  // The call audio's text of a span: (with volatile text, since, until).
  using CallText = std::function<QString(bool withVolatile, double since, double until)>;
  // The call audio's final text of a span: (since, until).
  using CallFinals = std::function<QString(double since, double until)>;

  static constexpr double hold = 4.0;
  // A command waits at most this long for the call's transcriber to write
  // its stretch, less once that transcriber has written past it.
  static constexpr double commandLongest = 20.0;
  // Where the call audio's copy of a phrase can end, around the microphone's.
  static constexpr double echoBefore = 8.0;
  static constexpr double echoAfter = 4.0;
  static constexpr double lookback = 45.0;
  static constexpr int retries = 3;
  static const QStringList& negations();

  std::function<void(const QString& text, double t)> emit;
  std::function<void(int count, double t)> left;

  void heard(const QString& phrase, double at, bool callActive);
  void tick(double now, const CallText& call);
  void flush(const CallFinals& call);
  void reset() { held_.clear(); }
  const std::vector<Held>& held() const { return held_; }

  static Window window(const QString& phrase, double at);
  // The call audio said the same command in the stretch of `text`.
  static bool farSideSaid(const QString& command, const QString& call);
  static std::optional<QString> mine(const QString& phrase, const QString& call);
  static bool callActive(const LevelBook& book, const QString& phrase, double up);
  static bool talkerLevel(const std::vector<LevelBook::Sec>& window, const std::vector<LevelBook::Sec>& call);

 private:
  // A held command is decided: false while it waits.
  bool settleCommand(const Held& h, double now, const CallText& call);
  std::vector<Held> held_;
};
