#pragma once
#include "core/Clock.h"
#include "core/Dispatch.h"
#include "dayrecord/DayConversation.h"
#include "dayrecord/DayLine.h"
#include "dayrecord/DayRecordHooks.h"
#include "dayrecord/RememberNote.h"
#include "dayrecord/VoiceCommand.h"

#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class LanguageModel;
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
  RememberPass* remember;            // never null; the record's own Remember pass by default
  AttentionSink* attention;          // never null
  ToolRun ffmpegRun;                 // empty: the real ffmpeg (tests inject failures)
  std::function<void(double, double)> onCloudForget;

  std::function<void()> onChange;
  std::function<bool()> isRecording;
  std::function<void()> stopRecorder;
  std::function<void(double, double)> onForget;
  std::function<void(double, bool)> onKeepNow;
  // Whether the owner's microphone carried the phrase that ended at `at`.
  // Spoken commands are obeyed only then: without the answer (no
  // microphone, nothing set) a command is kept as an ordinary line.
  std::function<bool(double at, const QString& text)> ownerSaid;

  // ---- Root and queue -------------------------------------------------------
  const QString& root() const { return root_; }
  void setRoot(const QString& root);  // main thread; a new root reloads today's notes
  QString rootBox() const;            // the root, readable from any thread
  void onIO(std::function<void()> block);
  // Waits until the work queued so far has run, the Markdown of every day
  // written since the last render is rendered and lines that waited for
  // the disk were tried again (at quit, and in tests).
  void flushIO();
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
  // The day lines of a day file's bytes, in file order.
  static std::vector<DayLine> dayLines(const QByteArray& bytes);
  // Whole-file writers and the batch appender leave a missing folder missing.
  // False when the file was not replaced (the old one then stays).
  static bool writeJSONL(const std::vector<DayLine>& lines, const QString& path);
  static bool writeJSONL(const std::vector<RememberNote>& notes, const QString& path);
  static void append(const DayLine& line, const QString& path);
  static void appendJSONL(const std::vector<DayLine>& lines, const QString& path);

  // ---- Day transcript ----------------------------------------------------------
  static QString transcriptMarkdown(const QString& heading, const std::vector<DayLine>& lines,
                                    const std::vector<KeptMeeting>& meetings, const std::vector<Gap>& gaps);
  static std::vector<Gap> healthGaps(const QString& root, const QString& day);
  // The same from the capture-health log's bytes.
  static std::vector<Gap> healthGaps(const QByteArray& log, const QString& day);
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
  // A line of the far side (a speaker other than the owner) carried the same
  // command within the echo window around `at`.
  static bool farSideSaid(const VoiceCommand& command, double at, const std::vector<DayLine>& recent);
  // How far before and after a line its echo on the other side can fall.
  static constexpr double echoBefore = 8;
  static constexpr double echoAfter = 4;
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

  // ---- Audio clips (the caller's thread) -----------------------------------------
  // Cuts the span out of the segments that cover it into <into>/<stamp>.aac
  // without re-encoding; true also when nothing was recorded then. A failure
  // notes its reason (see takeKeepFailure).
  static bool clipAudio(const QString& root, double from, double to, const QString& into);
  // Whether a clip of `length` seconds holds `covered` seconds of audio.
  static bool clipLengthFits(double length, double covered);
  // Cuts the two-channel call audio beside a kept clip; set once at launch.
  static std::function<void(const QString& root, double from, double to)> splitClip;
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
  // One feed file without the rows of the span; false when it could not be rewritten.
  static bool rewriteLiveFile(const QString& path, double from, double to);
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

  // ---- Kept meetings (the caller's thread; never on the io queue) --------------------
  // Clips the span into Saved/ (or copies the imported recording there),
  // writes the meeting note and appends the index row once per start. False
  // after a failure, whose reason `takeKeepFailure` gives on this thread.
  static bool keepAsMeeting(const DayConversation& conversation, const QString& root,
                            const std::optional<QString>& importedAudio, const std::optional<QString>& kind);
  static QMap<QString, QString> meetingIndexRow(const DayConversation& conversation,
                                                const std::optional<QString>& kind, const std::optional<QString>& note);
  static QString meetingNoteText(const DayConversation& conversation);
  static QString noteTitle(const QString& title);  // the title as a file name allows it
  static std::vector<KeptMeeting> keptMeetings(const QString& root, const QString& day);
  static std::vector<qint64> keptMeetingStarts(const QString& root, const QString& day);
  // Every kept span; nothing when the index exists but cannot be read without doubt.
  static std::optional<std::vector<Span>> keptMeetingSpans(const QString& root);
  // A number of an index row, written as a string or as a JSON number.
  static std::optional<double> indexNumber(const QJsonValue& value);
  // Whether an index row stays when the iPhone keep that began at `from` is taken back.
  static bool indexRowStays(const QByteArray& row, double from);
  // Moves the iPhone keep's notes and clips to .trash and drops its row;
  // answers the moved names, notes first.
  static QStringList retractIPhoneKeep(double from, const QString& root);
  static void noteKeepFailure(const QString& why);
  static std::optional<QString> takeKeepFailure();

  // ---- Day expiry ---------------------------------------------------------------------
  struct ExpiredDay {
    QString day;
    std::vector<Span> spans;  // the stretches outside every kept meeting
  };
  // Days that ended at or before the cutoff; nothing while the kept meetings cannot be read.
  static std::optional<std::vector<ExpiredDay>> expiredDays(const QString& root, double cutoff, const QString& liveDir);
  static void removeDay(const QString& root, const QString& day, const QString& liveDir);
  // Whether the audio up to `t` is complete on disk.
  static bool audioWritten(const QString& root, double t);
  static bool audioWritten(const QString& root, double t, double now);
  static bool isDayNamed(const QString& fileName);

  // ---- Silent segments ------------------------------------------------------------------
  static constexpr double quietMeanDB = -45;
  static constexpr double quietPeakDB = -25;
  struct Loudness {
    double mean = 0;
    double peak = 0;
  };
  static std::optional<Loudness> loudness(const QString& path);
  // The volume figures of ffmpeg's volume detector in its output; nothing
  // when the output reports a fault (the measured file's own path aside).
  static std::optional<Loudness> parseLoudness(const QString& output, const QString& path);
  static bool isQuiet(const Loudness& l) { return l.mean < quietMeanDB && l.peak < quietPeakDB; }
  static QStringList silentSegments(const QString& root, const QSet<QString>& kept, double now);
  // Paths measured and found loud in this run; never measured again.
  static bool loudChecked(const QString& path);

  // ---- The daily note ----------------------------------------------------------------------
  // `modelAvailable` says whether the on-device model could have summarised
  // the conversations; without it none counts as untitled.
  static void writeDaily(const QString& root, const QString& day, const std::vector<DayConversation>& convs,
                         const std::function<bool()>& modelAvailable = {});
  static std::optional<QString> coverageLine(const std::vector<Gap>& gaps, int untitled);

  // ---- Delete everything (main thread) ------------------------------------------------------
  // Resets memory now; the files go on `fileQueue` (a queue of its own when
  // null) behind the io queue's earlier work. `done(clean)` runs on the main
  // thread; clean is false when some entries wait in a .deleting folder.
  void deleteEverythingLocal(SerialQueue* fileQueue, std::function<void(bool clean)> done);
  // Removes what an earlier delete left in <folder>/.deleting; true when nothing is left.
  bool purgeDeleting(const QString& folder) const;
  static constexpr const char* deletingFolder = ".deleting";
  // The recorder's raw head of a session (audio, named in the recordings folder).
  static constexpr const char* sessionHeadPrefix = ".quillon-head-";
  // Removes one file or folder tree; tests make it fail.
  std::function<bool(const QString& path)> removeTree;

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
  static int characterCount(const std::vector<DayLine>& lines);  // of all their texts

  // ---- Remember notes and the pass ----------------------------------------------------
  static constexpr const char* viaModel = "on-device model";
  static constexpr const char* viaKeywords = "keywords";
  // Set at launch. Without them the pass reads with the keyword rules, never
  // waits for the charger, and calls the owner "the person".
  std::shared_ptr<LanguageModel> model;        // never null; not available by default
  std::function<bool()> lightRecorderActive;    // background model work waits for the charger
  std::function<QStringList()> ownerNames;      // the owner's names, first the one in prompts
  bool lightActive() const { return lightRecorderActive && lightRecorderActive(); }
  QStringList names() const { return ownerNames ? ownerNames() : QStringList(); }
  // Main-queue hops of other parts hold the record weakly through this.
  std::weak_ptr<int> alive() const { return life_; }

  QString rememberDir() const;
  QString rememberMD(const QString& day) const;
  QString rememberWaitingPath() const;
  // Reads what waits in `pending` now, even on battery (the "Remember" row).
  void extractNow() { remember->extractPending(*this, true); }

  struct KindTitle {
    const char* kind;
    const char* title;
  };
  static const std::vector<KindTitle>& kindTitles();  // the list's sections, in order
  static const QSet<QString>& dedupeSkip();
  static const QSet<QString>& whenWords();
  static const QSet<QString>& negations();
  static bool noteToSelf(const QString& text);  // "remember to", "note to self", ...
  // An item that speaks of the owner in the third person, in the owner's voice.
  static RememberItem ownVoice(const RememberItem& item, const QStringList& names);
  static bool worthKeeping(const RememberItem& item, const QStringList& names);
  // The notes that repeat neither a kept text nor an earlier new note.
  static std::vector<RememberNote> dedupe(const std::vector<RememberNote>& notes, const QStringList& against,
                                          const QStringList& names);
  // The batch's notes: the model's items when it answered (even with none),
  // else the clean keyword items.
  static std::vector<RememberNote> combine(const std::optional<std::vector<RememberItem>>& model,
                                           const std::vector<RememberItem>& keywords,
                                           const std::vector<DayLine>& lines, double from, double to,
                                           const QStringList& noted, const QStringList& names);
  // The transcript text of a batch for the model, the keyword pass's lines marked.
  static QString batchPrompt(const std::vector<DayLine>& lines, const std::vector<DayLine>& context);
  // Files notes in Remember/<day>.jsonl and re-renders each day's list (io queue).
  static void appendNotes(const QString& root, const std::vector<RememberNote>& notes, LanguageModel& model);
  static void renderRemember(const QString& root, const QString& day, LanguageModel& model);
  static QString rememberMarkdown(const QString& day, const std::vector<RememberNote>& notes, bool modelAvailable);

  // The command-line doors; each prints its lines and answers the exit code.
  using Print = std::function<void(const QString& line)>;
  static int rememberReplay(const QStringList& arguments, LanguageModel& model, const Print& print);
  static int rememberTest(LanguageModel& model, const Print& print);
  // Dictation on a throw-away record: kept in the day file, out of Remember
  // and the attention watch, still in "What did I just say?". The dictation
  // window stays open `dictationLead` seconds past the first line.
  static void dictationKeptSelftest(const CheckReport& check, double dictationLead = 4);

 private:
  void reloadToday();
  static void writeState(const QString& root, const QJsonObject& doc);
  void writeLine(const DayLine& line);
  void queueState();
  void takeOrdinary(const DayLine& line);
  struct ForgetJob;
  void forgetFiles(const ForgetJob& job);
  void restoreForgets();
  void forgetWaiting(double from, double to);
  static void forgetSessionHeads(const QString& root, double to);
  void forgetParked(const QString& root, double from, double to);
  // io queue: runs the rewrite now and, while it fails (a full or read-only
  // disk), again on later ticks until it succeeds.
  void untilWritten(const QString& path, std::function<bool()> rewrite);

  // io queue: writes the lines that waited for the disk and the Markdown
  // that is due (all of it when forced).
  void settleIO(double now, bool force);

  // The owner hears of a day file the disk refuses (set up once, io queue).
  void tellDiskOutages();

  // Main-queue hops check it, so a record released meanwhile is never touched.
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
  QString root_;
  mutable std::mutex rootLock_;
  QString rootCopy_;
  // Made on the first delete without a file queue; declared before io_, so
  // work io_ hands it on still runs when the record goes.
  std::unique_ptr<SerialQueue> deleteQ_;
  std::unique_ptr<RememberPass> ownRemember_;
  struct IOState;
  std::unique_ptr<IOState> ioState_;
  std::atomic<int> linesQueued_{0};
  std::atomic<bool> ioWaiting_{false};    // lines or a render wait for a later tick
  std::atomic<bool> settleQueued_{false};
  double lastLookAt_ = distantPast;  // main thread
  std::unique_ptr<SerialQueue> io_;  // last: its queued work finishes before the rest goes
};
