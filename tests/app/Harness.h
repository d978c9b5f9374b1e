/*
 * Builds an AppDelegate for tests, with fakes for every service it takes. All the fakes share one
 * ServiceTrace, a fake clock and scheduler, and a settings file under a fresh root directory.
 * Constructor arguments can swap in the real capture, day record, console, engine, permissions or
 * calls. Closures capture exit codes, terminations, stderr bytes, dialogs and environment lookups.
 * A test sets fields on the fakes, calls launch(), then drives time with ticks(n). Destruction
 * drops the delegate before the log sink is unhooked.
 */
#pragma once
#include "app/AppDelegate.h"
#include "core/Settings.h"
#include "platform/accessibility/FakeAccessibility.h"
#include "platform/log/FakeLogSink.h"
#include "platform/loginitem/FakeLoginItem.h"
#include "platform/session/FakeSessionBus.h"
#include "support/TestEnv.h"

#include <QMap>
#include <atomic>
#include <QStringList>
#include <fcntl.h>
#include <memory>
#include <set>

// A recorder whose running state the test sets; starts and stops are counted.
class FakeCapture : public Capture {
 public:
  // Read through hasDefaultInput(); a test clears it to present a machine with no default input
  // device.
  bool defaultInput = true;
  bool hasDefaultInput() const override { return defaultInput; }
  bool isRunning = false;
  bool startSucceeds = true;
  bool endsAtOnce = false;  // the encoder starts and has ended by the next tick
  bool inUse = false;
  int starts = 0;
  int stops = 0;
  QString dir;
  std::vector<int> segmentMins;
  std::vector<LevelSecond> blend;
  bool quiet = true;
  // The range passed to the last callQuiet call; stays {0, 0} until one arrives.
  std::pair<long long, long long> quietAsked{0, 0};
  bool separate = false;
  bool lineObserver = false;
  bool mic = true;
  std::vector<QString> restarts;
  std::optional<double> started;
  float levelNow = 0.25f;
  // Mutable because level() is const yet counts each read.
  mutable int levelReads = 0;
  int paceAsks = 0;  // each firing of the level pump tells the recorder whether a level shows
  void setLevelShown(bool) override { ++paceAsks; }
  std::function<void(const QString&, const QString&)> onLine;

  bool running() const override { return isRunning; }
  std::optional<double> startedAt() const override { return started; }
  float level() const override {
    ++levelReads;
    return levelNow;
  }
  void setOnLine(std::function<void(const QString&, const QString&)> handler) override {
    onLine = std::move(handler);
    // True only while a non-empty handler is installed, so passing an empty function turns the
    // observer off again.
    lineObserver = static_cast<bool>(onLine);
  }
  QString sessionDir() const override { return dir; }
  bool start(bool, const QString& d, const QString&, int segmentMin) override {
    ++starts;
    segmentMins.push_back(segmentMin);
    dir = d;
    // A start can report success yet leave running() false: with endsAtOnce the next tick sees an
    // encoder that has already ended.
    isRunning = startSucceeds && !endsAtOnce;
    return startSucceeds;
  }
  std::function<void()> onStop;
  void stop() override {
    ++stops;
    // The hook runs before isRunning drops, so it still sees the capture as running.
    if (onStop) onStop();
    isRunning = false;
  }
  bool micInUse() const override { return inUse; }
  bool callQuiet(long long from, long long to) const override {
    // const_cast lets the const override record the asked range for the test.
    const_cast<FakeCapture*>(this)->quietAsked = {from, to};
    return quiet;
  }
  bool separateVoices() const override { return separate; }
  void setSeparateVoices(bool on) override { separate = on; }
  bool hasLineObserver() const override { return lineObserver; }
  bool micOn() const override { return mic; }
  void restartMic(double) override { restarts.push_back("mic"); }
  void restartSystemAudio(double) override { restarts.push_back("system"); }
  std::vector<LevelSecond> levelSeconds(const QString& source, long long, long long) const override {
    // Only the "blend" source returns the seconds the test stored; any other source name returns
    // none.
    return source == QLatin1String("blend") ? blend : std::vector<LevelSecond>{};
  }
  bool mediaGate = false;
  void setMediaGateOn(bool on) override { mediaGate = on; }
  void resetLayered() override { note("layered.reset"); }

  // The health stamps as the test moves them (uptime seconds), the lid and
  // the main microphone.
  std::function<CaptureStamps()> stamps = [] { return CaptureStamps{}; };
  std::optional<bool> lid;
  CaptureHealth::LidStamps lidStamps;
  std::function<void(bool)> onLid;
  bool builtIn = true;
  CaptureStamps healthStamps() const override { return stamps(); }
  std::optional<bool> lidClosed() const override { return lid; }
  CaptureHealth::LidStamps lidMoves() const override { return lidStamps; }
  void setOnLid(std::function<void(bool)> handler) override { onLid = std::move(handler); }
  bool mainMicBuiltIn() const override { return builtIn; }
  QString inputName() const override { return QStringLiteral("Built-in Microphone"); }
  QString defaultInputUid() const override { return QStringLiteral("alsa_input.pci"); }
};

// A day record with lines the test sets; it refuses what the test says.
class FakeDayRecord : public DayRecord {
 public:
  std::vector<DayLine> lines;
  // What ingest returns; each call is recorded in ingested whether or not it is accepted.
  bool accept = true;
  struct Ingested {
    QString text;
    std::optional<QString> who;
    bool layered;
  };
  std::vector<Ingested> ingested;
  DayRecordCallbacks callbacks;
  std::vector<RememberNote> notes;
  // Returned as is by lastForget() and offRecordSince(); both stay empty unless the test sets
  // them.
  std::optional<Forgot> forgot;
  std::optional<double> offSince;

  const std::vector<DayLine>& recentLines() const override { return lines; }
  const std::vector<RememberNote>& todayNotes() const override { return notes; }
  std::optional<Forgot> lastForget() const override { return forgot; }
  std::optional<double> offRecordSince() const override { return offSince; }
  bool ingest(const QString& text, double, const std::optional<QString>& who, bool layered) override {
    ingested.push_back({text, who, layered});
    return accept;
  }
  void setCallbacks(DayRecordCallbacks c) override { callbacks = std::move(c); }
  // One pair per noteDictating call, in call order.
  std::vector<std::pair<double, double>> dictations;  // (until, now)
  void noteDictating(double until, double now) override { dictations.emplace_back(until, now); }
};

class FakeConsole : public Console {
 public:
  QStringList cards;                 // the update-ready cards shown
  // Only the latest card's closer is kept; presenting another card replaces it.
  std::function<void()> cardClosed;  // what closing the latest card runs
  void presentUpdateReadyCard(const QString& version, std::function<void()> closed) override {
    note("ui.presentUpdateReadyCard");
    cards << version;
    cardClosed = std::move(closed);
  }
  int pushes = 0;
  int menuPushes = 0;
  int windowShows = 0;
  bool visible = false;
  bool meeting = false;
  std::function<void()> onPush;
  void pushState(bool, bool) override {
    ++pushes;
    if (onPush) onPush();
  }
  void pushMenuState() override { ++menuPushes; }
  void showWindow(bool settings) override {
    // The base behaviour still runs before the count, so the console does its own work as well.
    Console::showWindow(settings);
    ++windowShows;
  }
  bool windowVisible() const override { return visible; }
  bool meetingSignal() const override { return meeting; }
};

class FakeCalendars : public Calendars {
 public:
  std::vector<CalendarEvent> list;
  bool full = false;
  bool fullAccess() const override { return full; }
  std::vector<CalendarEvent> events(double, double) const override { return list; }
  std::vector<std::pair<std::optional<QString>, QStringList>> notices;  // the call-started notices
  void callStartedNotice(const std::optional<QString>& event, const QStringList& apps) override {
    notices.emplace_back(event, apps);
  }
  QJsonObject snapshotValue;
  QJsonObject snapshot(const std::vector<CalendarEvent>&, double) const override { return snapshotValue; }
};

class FakeKeep : public Keep {
 public:
  // An atomic counter, so it can be read from any thread without a data race.
  std::atomic<int> purges{0};
  // Each grandfathering request parks its callback here; the test answers it by calling the stored
  // function with true or false.
  std::vector<std::function<void(bool)>> grandfathers;  // the moves asked for, waiting for their answer
  void purgeOldRecordings() override { ++purges; }
  void grandfatherRecordings(std::function<void(bool ok)> done) override { grandfathers.push_back(std::move(done)); }
  bool refuse = false;  // the queue refuses every item
  std::vector<KeepItem> added;
  QStringList roots;
  // When refused, nothing is recorded and the caller gets false; otherwise the item and its root
  // are kept side by side at the same index.
  bool add(const KeepItem& item, const QString& root) override {
    if (refuse) return false;
    added.push_back(item);
    roots << root;
    return true;
  }
};

// Notices as the attention watch would show them.
class FakeUpdater : public Updater {
 public:
  UpdaterHookSet hooks;
  bool pending = false;
  QStringList toasts;
  // The hooks are kept so a test can fire them as the updater would.
  void configure(UpdaterHookSet h) override {
    note("updater.configure");
    hooks = std::move(h);
  }
  bool hasPendingUpdate() const override { return pending; }
  void showToast(const QString&, const QString& version) override { toasts << version; }
};

class FakeAttention : public Attention {
 public:
  struct Notice {
    QString title, detail;
    bool asked = false;
  };
  std::vector<Notice> notices;
  // The notice is recorded and then still handed to the base class.
  void notice(const QString& title, const QString& detail, bool asked) override {
    notices.push_back({title, detail, asked});
    Attention::notice(title, detail, asked);
  }
  std::vector<bool> onCall;
  void setOnCall(bool on) override { onCall.push_back(on); }
};

// The account, signed out unless the test gives a token; online forgets are
// counted; a sign-in answers when the test says.
class FakeAccount : public Account {
 public:
  std::function<std::optional<QJsonObject>()> report;  // the device status provider
  void startDeviceStatus(double, std::function<std::optional<QJsonObject>()> provider) override {
    note("account.startDeviceStatus");
    report = std::move(provider);
  }
  std::optional<QString> tokenValue;
  std::vector<std::optional<QString>> forgetAllTokens;
  std::optional<QString> token() const override { return tokenValue; }
  // Signed in exactly when the test has set a token.
  bool signedIn() const override { return tokenValue.has_value(); }
  void forgetAll(const std::optional<QString>& token, std::function<void(const QString&)> done) override {
    forgetAllTokens.push_back(token);
    // Records the token passed, even when empty, then defers to the base implementation with the
    // same callback.
    Account::forgetAll(token, std::move(done));
  }
  std::vector<std::function<void(std::optional<QString>, std::optional<QString>)>> signIns;
  std::vector<QWidget*> anchors;
  int signOuts = 0;
  // Nothing answers at once; the test completes a sign-in later by calling the stored callback
  // from signIns.
  void signIn(QWidget* anchor, std::function<void(std::optional<QString>, std::optional<QString>)> done) override {
    anchors.push_back(anchor);
    signIns.push_back(std::move(done));
  }
  void signOut() override { ++signOuts; }
};

struct Harness {
  QString root = TestEnv::freshDir(QStringLiteral("app"));
  FakeClock clock{1'780'000'000.0, 5000.0};
  FakeScheduler scheduler{clock};
  // The settings file lives under the fresh root, so each Harness starts from empty defaults.
  UserDefaults defaults{root + QStringLiteral("/config/io.quillon.Quillon.json")};
  ServiceTrace trace;
  DefaultServices base{&trace};
  FakeCapture capture;
  FakeDayRecord day;
  FakeConsole console;
  FakeCalendars calendars;
  FakeKeep keep;
  FakeAttention attention;
  FakeAccount account;
  FakeUpdater updater;
  // Answers the delegate's modal questions; unset declines. Every question is kept.
  std::function<bool(const DialogText&)> confirm;
  std::vector<DialogText> asked;
  FakeSessionBus bus;
  FakeSessionWatch watch;
  FakeLoginItem loginItem;
  QStringList logs;
  QByteArray stderrBytes;
  std::optional<int> exitCode;
  int terminations = 0;
  bool inFront = false;
  FakeAccessibility accessibility;  // the call window's participant rows
  std::unique_ptr<AppDelegate> app;

  // console, engine: the real windows and engine jobs in place of the fakes;
  // capture, dayRecord, permissions: the real recorder, day record and the
  // desktop's permission answers.
  explicit Harness(QStringList args = {}, Console* realConsole = nullptr, Engine* realEngine = nullptr,
                   Capture* realCapture = nullptr, DayRecord* realDay = nullptr,
                   Permissions* realPermissions = nullptr, Calls* realCalls = nullptr) {
    // Every fake reports into the one trace, so a test can check the order of calls across
    // services.
    capture.setTrace(&trace);
    day.setTrace(&trace);
    console.setTrace(&trace);
    calendars.setTrace(&trace);
    keep.setTrace(&trace);
    attention.setTrace(&trace);
    account.setTrace(&trace);
    updater.setTrace(&trace);
    AppLog::setSink(&sink);
    // Stderr goes to /dev/null; the log lines are still collected through sink.
    AppLog::setStderrFd(devNull());
    AppEnvironment env;
    env.scheduler = &scheduler;
    env.defaults = &defaults;
    env.paths = AppPaths::rootedAt(root);
    // Starts from the default services, then overrides them; engine, permissions and calls stay at
    // their defaults unless a real one is given.
    env.services = base.services();
    env.services.capture = realCapture ? realCapture : &capture;
    env.services.day = realDay ? realDay : &day;
    env.services.console = realConsole ? realConsole : &console;
    if (realEngine) env.services.engine = realEngine;
    if (realPermissions) env.services.permissions = realPermissions;
    if (realCalls) env.services.calls = realCalls;
    env.services.calendars = &calendars;
    env.services.keep = &keep;
    env.services.attention = &attention;
    env.services.account = &account;
    env.services.updater = &updater;
    env.bus = &bus;
    env.watch = &watch;
    env.loginItem = &loginItem;
    env.roster.accessibility = &accessibility;
    // The program name is prepended, so args holds only the test's own arguments.
    args.prepend(QStringLiteral("quillon"));
    env.commandLine = CommandLine(args);
    env.probe.ownPid = 4242;
    // Process checks are answered from livePids and quillonPids, which a test can fill after
    // construction because the lambdas read them on each call.
    env.probe.exists = [this](int pid) { return livePids.count(pid) > 0; };
    env.probe.isQuillon = [this](int pid) { return quillonPids.count(pid) > 0; };
    env.startedInFront = [this] { return inFront; };
    env.exitNow = [this](int code) { exitCode = code; };
    env.terminate = [this] { ++terminations; };
    env.writeStderr = [this](const QByteArray& b) { stderrBytes += b; };
    env.confirm = [this](const DialogText& text) {
      asked.push_back(text);
      // Every question is kept first; with no confirm function set, the answer is false.
      return confirm && confirm(text);
    };
    // A name missing from the map yields an empty QString.
    env.environment = [this](const char* name) { return environment.value(QString::fromLatin1(name)); };
    app = std::make_unique<AppDelegate>(std::move(env));
  }
  ~Harness() {
    // The delegate is destroyed while the sink is still installed, so its shutdown log lines are
    // still collected.
    app.reset();
    AppLog::setSink(nullptr);
    AppLog::setStderrFd(-1);
  }
  QString recordings() const { return app->settings.outputDir; }
  QStringList lines() const { return sink.lines(); }
  bool logged(const QString& text) const { return sink.lines().contains(text); }
  int loggedCount(const QString& text) const { return static_cast<int>(sink.lines().count(text)); }
  void launch() { app->applicationDidFinishLaunching(); }
  // Runs the tick n times, one second apart, without the timers.
  void ticks(int n) {
    // Each pass advances the fake clock by one second before calling tick directly; for example,
    // ticks(3) moves the clock 3 s and calls tick three times, and no scheduled timers fire.
    for (int i = 0; i < n; ++i) {
      clock.advance(1);
      app->tick();
    }
  }

  std::set<int> livePids;
  std::set<int> quillonPids;
  QMap<QString, QString> environment;
  FakeLogSink sink;

 private:
  static int devNull() {
    // Opened once per process as a function-local static and never closed; if the open fails the
    // stored fd is -1.
    static int fd = ::open("/dev/null", O_WRONLY);
    return fd;
  }
};
