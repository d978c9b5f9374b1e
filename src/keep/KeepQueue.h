#pragma once
#include "core/Clock.h"
#include "dayrecord/DayConversation.h"
#include "dayrecord/DayMemory.h"
#include "keep/KeepItem.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The retrying queue that turns spans of the day into kept meetings. Items
// wait in Meetings/pending.json; one due item at a time is kept through the
// day record; an item that fails six times moves to Meetings/failed.json,
// where its audio stays protected for 30 days.
//
// Threads: `tick`, `busy` and the callbacks belong to the main thread. Every
// read and write of the two files and of the failure reasons runs on the
// serial queue "<bundle id>.keepqueue"; an item is processed on the pool,
// and every keep of a span runs, in the order asked, on one keep worker.
class KeepQueue {
 public:
  using Span = DayMemory::Span;
  enum class Outcome {
    kept,    // at least one piece was kept (the title is the first piece's)
    skip,    // the whole span is kept already
    later,   // the audio is not on disk yet, or the kept meetings cannot be read
    failed,  // a piece could not be written
  };
  struct Result {
    Outcome outcome = Outcome::skip;
    QString title;
    bool operator==(const Result&) const = default;
  };
  struct Event {
    QString title;
    double from = 0;
    double to = 0;
  };
  // The model's title, summary and who of a conversation.
  struct Gist {
    QString title;
    QString summary;
    QString who;
  };
  // One keep of a span, from the queue or asked for directly.
  struct Request {
    double from = 0;
    double to = 0;
    QString root;
    QStringList apps;
    std::optional<QString> event;
    std::optional<Span> eventSpan;
    QString kind = QStringLiteral("call");
    // A title and summary the caller fixed; nothing else is consulted then.
    std::optional<std::pair<QString, QString>> given;
  };

  static constexpr int maxAttempts = 6;
  static constexpr double laterDelay = 60;
  static constexpr double failedDelay = 120;
  static constexpr double failedProtectedFor = 30 * 86400.0;
  static constexpr double shortestPiece = 5;

  explicit KeepQueue(const Clock& clock = SystemClock::shared());
  ~KeepQueue();
  KeepQueue(const KeepQueue&) = delete;
  KeepQueue& operator=(const KeepQueue&) = delete;

  // ---- Set at launch (main thread) ----------------------------------------------
  QString root;
  std::function<bool()> callsEnabled = [] { return true; };
  std::function<bool()> calendarEnabled = [] { return true; };
  std::function<std::optional<QString>(double from, double to)> meetingTitle = [](double, double) {
    return std::optional<QString>();
  };
  std::function<std::optional<Event>(double from, double to)> meetingEvent = [](double, double) {
    return std::optional<Event>();
  };
  std::function<void(const QString& title)> onKept;
  std::function<void(const QString& title, double seconds, double end)> onKeptCall;
  // Neighbours asked off the main thread. The call safety net over a call's
  // span (blocks until its pass is done; its answer is not used), and the
  // model's gist of a conversation (none without a model).
  void setReconcile(std::function<void(double from, double to, const QString& root)> reconcile);
  void setGistWho(std::function<std::optional<Gist>(const DayConversation&)> gistWho);

  // ---- The files (any thread) ----------------------------------------------------
  static QString pendingPath(const QString& root);
  static QString failedPath(const QString& root);
  // False for an empty root, an empty span, an unreadable pending file or a
  // failed save; true without writing when the id is queued already.
  bool add(const KeepItem& item, const QString& root);
  // Replaces the queued item of the same id (keep now grows its item).
  bool upsert(const KeepItem& item, const QString& root);
  // The spans whose audio must not be deleted yet: pending items, then
  // failed items that ended within 30 days and are not kept since; none
  // while either file is unreadable.
  std::optional<std::vector<Span>> protectedSpans(const QString& root);

  // ---- Processing -------------------------------------------------------------------
  // Main thread: processes at most one due item.
  void tick();
  bool busy() const { return busy_; }
  // Keeps one item; blocks, so never on the main thread. A call waits for
  // its audio to be on disk and for the safety net.
  Result process(const KeepItem& item, const QString& root);
  // Keeps one span on the keep worker; `done` on the main thread.
  void keepPieces(Request request, std::function<void(Result)> done);

  // ---- Rules --------------------------------------------------------------------------
  // The parts of the span that the kept spans leave, each at least 5 s.
  static std::vector<Span> pieces(double from, double to, const std::vector<Span>& kept);
  // Whether a piece carries the event's title: it overlaps the event by at
  // least half its length or 60 s; always without an event span.
  static bool pieceInEvent(double from, double to, const std::optional<Span>& event);

  struct Shared;

 private:
  bool put(const KeepItem& item, const QString& root, bool replace);
  const Clock& clock_;
  std::shared_ptr<Shared> shared_;
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
  bool busy_ = false;
};
