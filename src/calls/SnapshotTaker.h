#pragma once
#include "calls/MeetingWindowFinder.h"
#include "calls/SnapshotJudge.h"
#include "core/Scheduler.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QUuid>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TextRecognizer;
class TopLevelWindows;

// Watches one meeting window while the owner records and files a PNG of every
// new slide shown in it into one day folder. Each cycle lists the windows,
// picks the meeting window, captures it, and lets the slide judge decide
// whether the picture held still long enough to read and whether what it
// reads is a new slide, a build of the last one, or nothing new.
//
// The taker lives on the main thread: its state, snapshots, judge and
// callbacks are only touched there. The listing, the capture with its
// thumbnail, the text recognition and the PNG write run on the pool; cycles
// never overlap, and an answer that arrives after stop() is dropped.
class SnapshotTaker {
 public:
  struct Snapshot {
    QUuid id = QUuid::createUuid();
    QString url;         // the PNG file in the day folder
    double takenAt = 0;  // seconds since 1970, when it was filed
    QString text;        // the recognised lines joined by "\n"
    bool operator==(const Snapshot&) const = default;
  };

  struct State {
    enum class Kind { watching, failed, off, needsPermission, waitingForWindow };
    Kind kind = Kind::off;
    QString detail;  // the app watched, or why it failed

    static State watching(const QString& app) { return {Kind::watching, app}; }
    static State failed(const QString& reason) { return {Kind::failed, reason}; }
    static State off() { return {Kind::off, {}}; }
    static State needsPermission() { return {Kind::needsPermission, {}}; }
    static State waitingForWindow() { return {Kind::waitingForWindow, {}}; }
    QString line() const;
    bool operator==(const State&) const = default;
  };

  // What a taker works with; all of them outlive it.
  struct Services {
    const TopLevelWindows* windows = nullptr;
    const TextRecognizer* text = nullptr;
    Scheduler* scheduler = nullptr;
    std::function<bool()> hasPermission;  // may this application capture the screen
  };

  SnapshotTaker(QString folder, Services services);
  ~SnapshotTaker();
  SnapshotTaker(const SnapshotTaker&) = delete;
  SnapshotTaker& operator=(const SnapshotTaker&) = delete;

  std::function<void()> onChange;                 // after state or snapshots changed
  std::function<void(const Snapshot&)> onKept;    // after each filed snapshot
  std::optional<uint32_t> pinnedWindow;           // watch this window whatever its rank
  double interval = 2.0;                          // between cycles while watching
  double idleInterval = 10.0;                     // between cycles otherwise (the larger of the two)

  const State& state() const { return state_; }
  const std::vector<Snapshot>& snapshots() const { return snapshots_; }
  const std::optional<MeetingWindowCandidate>& watchedWindow() const { return watchedWindow_; }
  const std::vector<MeetingWindowCandidate>& candidates() const { return candidates_; }
  const QString& folder() const { return folder_; }
  double pace() const;
  bool busy() const { return busy_; }

  // Starts the cycles, the first at once; does nothing while started.
  void start();
  // Stops them: state off, unless it asks for the permission.
  void stop();
  // Deletes the snapshot's file and lets its slide be filed again.
  void remove(const Snapshot& snapshot);

  // The whole picture scaled smoothly to 32 x 18 in 8-bit grey, row after
  // row; a null picture gives all zeros.
  static QByteArray thumbnail(const QImage& picture);
  // The recognised lines joined by "\n".
  static QString readText(const QImage& picture, const TextRecognizer& text);
  // The picture as PNG, written atomically; false when it could not be.
  static bool writePNG(const QImage& picture, const QString& path);
  // A 640 x 360 fixture slide: a title, a coloured band and boxes, one row of
  // small text. `hue` shifts the colour.
  static QImage drawSlide(const QString& title, double hue);

 private:
  struct Listing;
  void cycle();
  void listed(const Listing& listing);
  void captured(const QImage& picture, const QByteArray& thumb);
  void read(const QImage& picture, const QByteArray& thumb, const QString& text);
  void written(bool ok, SnapshotJudge::Decision decision, Snapshot snapshot);
  void endCycle();
  void setState(State state);
  void setSnapshots(std::vector<Snapshot> snapshots);
  // Runs `work` on the pool and `answer` with its result on the main thread,
  // unless the taker is gone or stopped by then.
  template <typename Result>
  void offMain(std::function<Result()> work, std::function<void(SnapshotTaker&, const Result&)> answer);

  QString folder_;
  Services services_;
  State state_;
  std::vector<Snapshot> snapshots_;
  std::optional<MeetingWindowCandidate> watchedWindow_;
  std::vector<MeetingWindowCandidate> candidates_;
  SnapshotJudge judge_;
  std::optional<Scheduler::TaskId> timer_;
  bool started_ = false;
  bool busy_ = false;
  quint64 run_ = 0;  // a new number at every start and stop: older answers are dropped
  std::shared_ptr<SnapshotTaker*> self_;
};
