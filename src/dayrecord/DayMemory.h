#pragma once
#include "core/Clock.h"
#include "core/Dispatch.h"
#include "dayrecord/DayLine.h"
#include "dayrecord/DayRecordHooks.h"
#include "dayrecord/RememberNote.h"

#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class UserDefaults;
struct AppPaths;

// The single owner of the day record: day lines and their Markdown, the live
// feed and the live state. In-memory state belongs to the main thread; every
// file write runs in order on the serial queue `<bundle id>.daymemory`, and
// other subsystems queue their own day-file work behind it with `onIO`.
class DayMemory {
 public:
  static constexpr double distantPast = -62135596800.0;  // year 1
  static constexpr const char* dictationSrc = "dictation";
  static constexpr int extractChars = 5000;
  static constexpr double extractEvery = 600;
  static constexpr double offRecordLimit = 3600;
  static constexpr double conversationGap = 480;  // a longer pause starts a new conversation

  struct Span {
    double from = 0;
    double to = 0;
    bool operator==(const Span&) const = default;
  };
  struct Gap {
    double from = 0;
    double to = 0;
    QString why;
    bool operator==(const Gap&) const = default;
  };
  struct KeptMeeting {
    double from = 0;
    double to = 0;
    QString title;
  };
  struct LastForget {
    double from = 0;
    double to = 0;
    double at = 0;
  };
  // A span of one audio file that could not be silenced yet; `file` is
  // relative to the root.
  struct PendingCut {
    QString file;
    double from = 0;
    double to = 0;
    bool operator==(const PendingCut&) const = default;
  };
  // One relabel of the day graph: the line at `t` whose speaker is `old`
  // (absent: the room) now belongs to `now`.
  struct Relabel {
    double t = 0;
    std::optional<QString> old;
    QString now;
  };
  // A call phrase heard again after the call: its line and when it began.
  struct Recovered {
    DayLine line;
    double from = 0;
  };
  // Runs ffmpeg with the arguments and a time limit; answers its exit status
  // (-1 when it did not start or was killed).
  using ToolRun = std::function<int(const QStringList& args, double timeLimit)>;

  static DayMemory& shared();
  explicit DayMemory(const Clock& clock = SystemClock::shared());
  ~DayMemory();  // finishes queued file work
  DayMemory(const DayMemory&) = delete;
  DayMemory& operator=(const DayMemory&) = delete;

  // ---- Wiring (set at launch) -------------------------------------------
  // The support folder holds the live feed: <support>/LiveCalls.
  void setSupportDir(const QString& supportDir);
  void setPaths(const AppPaths& paths);
  QString liveCallsDir;
  const Clock* wallClock = &SystemClock::shared();  // tests drive a FakeClock
  UserDefaults* settings = nullptr;  // holds "forgetEpoch"
  RememberPass* remember;            // never null; a do-nothing pass by default
  AttentionSink* attention;          // never null
  ToolRun ffmpegRun;                 // empty: the real ffmpeg (tests inject failures)
  std::function<void(double, double)> onCloudForget;

  std::function<void()> onChange;
  std::function<bool()> isRecording;
  std::function<void()> stopRecorder;
  std::function<void(double, double)> onForget;
  std::function<void(double, bool)> onKeepNow;

  // ---- Root and queue -------------------------------------------------------
  const QString& root() const { return root_; }
  void setRoot(const QString& root);  // main thread; a new root reloads today's notes
  QString rootBox() const;            // the root, readable from any thread
  void onIO(std::function<void()> block);
  void flushIO();  // waits until the work queued so far has run
  SerialQueue& io() { return *io_; }

  // ---- Fields of the main thread ---------------------------------------------
  bool enabled = true;
  std::optional<double> offRecordSince;
  double dictatingUntil = distantPast;
  double mediaUntil = distantPast;
  std::vector<RememberNote> todayNotes;
  std::optional<LastForget> lastForget;
  std::vector<DayLine> pending;
  int pendingChars = 0;
  double lastExtract = 0;
  bool extracting = false;
  std::vector<Span> forgotten;
  std::vector<DayLine> previousTail;
  std::vector<DayLine> recentLines;
  std::vector<DayLine> heldDictation;
  std::map<double, QString> liveLabels;
  double forgetGuardUntil = distantPast;
  std::vector<Span> dictationSpans;
  double lastBackOnRecordAt = 0;
  int rememberWaiting = 0;
  bool rememberWaitingCounted = false;
  bool drainingWaiting = false;
  double lastDrainAt = distantPast;

  // ---- Paths ------------------------------------------------------------------
  QString transcriptsDir() const;
  QString transcriptLog(const QString& day) const;
  QString transcriptMD(const QString& day) const;
  QString rememberLog(const QString& day) const;
  QString stateFile() const;
  QString liveFile(const QString& day) const;
  static QString liveFile(const QString& liveCallsDir, const QString& day);

  // ---- Day names and clock texts (follow the current time zone) -------------
  static QString dayName(double t);
  static QString clock(double t);  // "2pm", "2:15pm", "12am"
  static QString longDay(const QString& day);  // "Wednesday, November 18, 2026"
  static QString segmentName(double t);        // offset-form stem of the whole second
  static void zoneChanged();
  QString today() const;

  // ---- JSON-lines files -------------------------------------------------------
  static std::vector<QJsonObject> readObjects(const QString& path);
  template <typename T>
  static std::vector<T> readJSONL(const QString& path) {
    std::vector<T> out;
    for (const QJsonObject& o : readObjects(path))
      if (auto v = T::fromJson(o)) out.push_back(std::move(*v));
    return out;
  }
  // Nothing when the file exists but cannot be read: a rewrite must not
  // replace what it could not read. A missing file is an empty day.
  static std::optional<std::vector<DayLine>> readDayFile(const QString& path);
  // Whole-file writers and the batch appender leave a missing folder missing.
  static void writeJSONL(const std::vector<DayLine>& lines, const QString& path);
  static void writeJSONL(const std::vector<RememberNote>& notes, const QString& path);
  static void append(const DayLine& line, const QString& path);
  static void appendJSONL(const std::vector<DayLine>& lines, const QString& path);

  // ---- Day transcript ----------------------------------------------------------
  static QString transcriptMarkdown(const QString& heading, const std::vector<DayLine>& lines,
                                    const std::vector<KeptMeeting>& meetings, const std::vector<Gap>& gaps);
  static std::vector<Gap> healthGaps(const QString& root, const QString& day);
  static std::vector<KeptMeeting> keptMeetings(const QString& root, const QString& day);
  // Rewrites <root>/Transcripts/<day>.md from the day file (io queue).
  static void renderTranscript(const QString& root, const QString& day);
  void renderTranscript(const QString& day) const { renderTranscript(root_, day); }

  // ---- Line order and echoes ------------------------------------------------------
  static std::optional<double> segmentStart(const QString& name);
  static QStringList chronological(const QStringList& names);
  static std::optional<DayLine> echoed(const QString& text, const QString& who, double at,
                                       const std::vector<DayLine>& recent);
  static bool isEcho(const QString& text, const QString& who, double at, const std::vector<DayLine>& recent) {
    return echoed(text, who, at, recent).has_value();
  }
  static int inOrder(const QStringList& a, const QStringList& b);

  // ---- Audio tools (block the calling thread; never on the main thread) --------
  static int ffmpeg(const QStringList& args);  // exit status; -1 when it did not start or was killed
  static int ffmpeg(const QStringList& args, double timeLimit);
  static std::optional<double> ffprobeDuration(const QString& path);
  static std::optional<double> adtsDuration(const QString& path);
  static std::optional<double> adtsDuration(const QByteArray& bytes);
  static std::optional<double> probeDuration(const QString& path);
  static double segmentEnd(const QString& path, double start);
  static QStringList days(double from, double to);
  static QStringList touchedDays(double from, double to);
  static void waitForQuietFiles(const QString& folder);

  // ---- Audio clips ---------------------------------------------------------------
  // Renames <into>/<older-form name>.<ext> of the clip starting at `from` to
  // the offset form, its title file with it, when that is safe; a retried
  // keep then finds its earlier clip. Never reports.
  static void adoptOlderClip(const QString& into, const QString& root, double from, const QString& ext);

  // ---- Live feed ---------------------------------------------------------------
  static QJsonObject liveRow(const DayLine& line, bool retag, const std::optional<QString>& label, double now);
  static void appendLive(const QString& liveCallsDir, const DayLine& line, bool retag,
                         const std::optional<QString>& label, double now);
  static bool ensureLiveFile(const QString& dir, const QString& day);
  // Today's feed in `liveCallsDir`, made empty just after midnight so a
  // follower can open it before the day's first line; logs when it made it.
  bool ensureTodaysLiveFile();
  static void rewriteLive(const QString& liveCallsDir, double from, double to);
  using CheckReport = std::function<void(bool passed, const QString& name)>;
  static void liveFileSelftest(const CheckReport& report, const QString& tempDir);

  // ---- Live ingest and the record controls (main thread) ----------------------------
  bool ingest(const QString& text, double at, const std::optional<QString>& who, bool layered);
  void noteDictating(double until, double now);
  void expireHeldDictation();
  std::vector<Span> withheldSpans() const;
  bool wasDictating(double t) const;
  void tick(double now);
  void goOffRecord(double at);
  void backOnRecord(double at);
  void forget(double from, double to);

  // The state file's document as of now (written on the io queue).
  QJsonObject stateDocument() const;

  // ---- Forgetting on disk (io queue; every file error is skipped) -------------------
  // The recorder's own audio files now (root and Split): files that appear
  // later belong to a recording started after the forget.
  static QSet<QString> recordingFiles(const QString& root);
  // Silences the span in every overlapping audio file of the root, Saved/,
  // Split/ and Saved/Split/, or removes a file it covers. Files of the root
  // and Split/ missing from `settled` (when given) are left alone. Answers
  // the files that could not be silenced; they are left as they were.
  static std::vector<PendingCut> cutAudio(const QString& root, double from, double to, const ToolRun& run = {},
                                          const QSet<QString>* settled = nullptr);
  // Transcripts/forget-pending.jsonl: cuts still owed, retried until done.
  static void addPendingCuts(const QString& root, const std::vector<PendingCut>& cuts);
  static std::vector<PendingCut> pendingCuts(const QString& root);
  static void retryPendingCuts(const QString& root, const ToolRun& run = {});
  static void purgeMeetings(const QString& root, double from, double to, const std::vector<DayLine>& gone);
  static QString noteKey(const QString& line);
  static QString noteLine(const DayLine& line);
  static QString noteStamp(double t);  // "yyyy-MM-dd h-mma", the start of a meeting note's name
  static void removeSnapshots(const QString& root, double from, double to);
  // Transcripts/forgotten.jsonl: every forget, so a restart still withholds it.
  static std::vector<Span> readForgotten(const QString& root);
  static void appendForgotten(const QString& root, const Span& span);

  // ---- Room names, relabels and recovered call lines (main thread) -------------------
  void applyRoomNames(const std::map<double, QString>& names);
  void applyBackfill(std::vector<Relabel> items);  // any thread
  static constexpr size_t liveLabelLimit = 400;
  // `done` gets the number of given lines the day files hold, or nothing when
  // they could not all be saved; it is called exactly once, on the main thread.
  void addRecovered(std::vector<Recovered> items, const QString& root,
                    std::function<void(std::optional<int>)> done);

  // ---- Recall (main thread) -------------------------------------------------------------
  // The newest run of lines with no pause over `gap` and at most `span` long.
  static std::vector<DayLine> lastStretch(std::vector<DayLine> lines, double gap, double span);
  void whatDidISay();
  void whatDidIMiss();

  static int characterCount(const QString& text);  // user-perceived characters

 private:
  void reloadToday();
  static void writeState(const QString& root, const QJsonObject& doc);
  void writeLine(const DayLine& line);
  void queueState();
  void takeOrdinary(const DayLine& line);
  struct ForgetJob;
  void forgetFiles(const ForgetJob& job);
  void restoreForgets();

  // Main-queue hops check it, so a record released meanwhile is never touched.
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
  QString root_;
  mutable std::mutex rootLock_;
  QString rootCopy_;
  std::unique_ptr<SerialQueue> io_;
};
