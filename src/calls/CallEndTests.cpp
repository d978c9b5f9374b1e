/*
 * Self-checks for the call-end rules, each a check(condition, message) pair grouped by theme and
 * run in order by selftest(). The checks feed fixed times, all offsets in seconds from T0, into
 * the meeting-end decision, the session tracker, the audio-scene tests, the restart guard, the
 * backup cutoffs, the muted-call rule and the display-loss backoff. Most groups pair a case that
 * should act with a control or decoy case that should not, so a rule that always answers yes or
 * always no fails. The message of each check states the behaviour being proved.
 */
#include "calls/CallEndTests.h"

#include "calls/AppSessions.h"
#include "calls/CallEndRules.h"
#include "calls/MeetingEnd.h"
#include "calls/RestartGuard.h"
#include "capture/AudioScene.h"
#include "capture/CaptureRefusal.h"


namespace CallEndTests {
namespace {
// Every later time is an offset from T0: the meeting is scheduled to end 1800 s after it and the
// next one starts 3600 s after it.
constexpr double T0 = 1795453200;  // a meeting scheduled 12:00 to 12:30, the next one at 13:00
constexpr double scheduledEnd = T0 + 1800;
constexpr double next = T0 + 3600;
const QString browser = QStringLiteral("com.google.Chrome");
const QString zoom = QStringLiteral("us.zoom.xos");

// Offsets are relative to T0, so session(browser, -30, 2405) starts 30 s before the meeting and
// ends 2405 s after it starts.
AppSession session(const QString& bundle, double from, double to) { return {bundle, T0 + from, T0 + to}; }

MeetingEnd::Decision decide(std::vector<AppSession> closed, std::vector<AppSession> open, std::optional<double> nextStart,
                            double now) {
  // The scheduled start and end are fixed; only the sessions, the next start and the time of
  // asking vary between cases.
  return MeetingEnd::decide(T0, scheduledEnd, closed, open, nextStart, T0 + now);
}

// Compares against the exact endAt decision at T0 + at, so a wait() or any other end time fails.
bool endsAt(const MeetingEnd::Decision& d, double at) { return d == MeetingEnd::Decision::endAt(T0 + at); }

// Field order is bundle, microphone input, audio output.
AudioScene::Proc proc(const QString& bundle, bool input, bool output) { return {bundle, input, output}; }

// Feeds an ended-early notice, a live call-audio notice and an empty string; only the first may be
// stale.
void notices(const SelfTestCheck& check) {
  check(CaptureNotice::isStale(QStringLiteral("Recording ended early: system audio capture stopped and could not be "
                                              "restarted. Everything captured up to that point was saved.")) &&
            !CaptureNotice::isStale(QStringLiteral("Call audio is off, so this call keeps only your microphone. Turn "
                                                   "on Capture system audio in Settings.")) &&
            !CaptureNotice::isStale(QString()),
        QStringLiteral("a new recording clears an ended-early notice and keeps a live one (the 1pm banner stayed up 100 "
                       "minutes)"));
}

void meetingEnds(const SelfTestCheck& check) {
  // The call ends at offset 2405, past the scheduled 1800, with the next meeting at 3600, so the
  // end follows the call.
  check(endsAt(decide({session(browser, -30, 2405)}, {}, next, 3600), 2405),
        QStringLiteral("an overrunning meeting is kept to the end of its call (12:40:05), not the calendar's 12:30"));
  check(decide({}, {session(browser, -30, 2300)}, next, 2310) == MeetingEnd::Decision::wait(),
        QStringLiteral("a meeting whose call is still on waits for the call to end"));
  check(endsAt(decide({}, {}, next, 3600), 1800),
        QStringLiteral("control: a meeting with no call (in the room) keeps its scheduled time"));
  // This session starts 3540 s before T0, long before the meeting, so the scheduled 1800 holds
  // even though the session runs to 3000.
  check(endsAt(decide({session(zoom, -3540, 3000)}, {}, next, 3600), 1800),
        QStringLiteral("decoy: a session from an earlier meeting (11:01) does not define this meeting's end"));
  // The call runs to 5000 but the next meeting starts at 3600, so the end is cut to 3600.
  check(endsAt(decide({session(browser, 0, 5000)}, {}, next, 4200), 3600),
        QStringLiteral("a call running into the next meeting is cut at that meeting's start"));
  check(endsAt(decide({}, {session(browser, 0, 4000)}, next, 3630), 3600),
        QStringLiteral("an open call past the next meeting's start stops waiting and keeps up to that start"));
  // A call ending at 1200 gives way to the scheduled 1800.
  check(endsAt(decide({session(browser, 0, 1200)}, {}, next, 3600), 1800),
        QStringLiteral("a call that ended early never shortens the scheduled time"));
  // With no next meeting and a call to 34200, the end is the scheduled 1800 plus three hours
  // (10800 s), which is 12600.
  check(endsAt(decide({session(browser, 0, 34200)}, {}, std::nullopt, 37800), 12600),
        QStringLiteral("a microphone left open for hours stops the keep at three hours past the scheduled end"));
}

void sessions(const SelfTestCheck& check) {
  // Starts at 100; at 130 the last input is 30 s old, under the 45 s gap, so the session stays
  // with from still 100.
  auto first = AppSessions::step({}, {browser}, 100);
  auto gap = AppSessions::step(first.open, {}, 130);
  const auto kept = gap.open.find(browser);
  check(kept != gap.open.end() && kept->second.from == 100 && gap.closed.empty(),
        QStringLiteral("a session survives a 30 s gap in input (mute, device change)"));
  auto again = AppSessions::step(gap.open, {browser}, 140);
  // Input again at 140, then silence: at 200 the end 140 is below 200 - 45 = 155, so the session
  // closes as {100, 140}.
  auto closed = AppSessions::step(again.open, {}, 200);
  check(closed.closed == std::vector<AppSession>{{browser, 100, 140}} && closed.open.empty(),
        QStringLiteral("a session closes 45 s after its last input, ending at that input"));
  // A settings level meter and a recorder app on the microphone must not count, while a browser on
  // the microphone does.
  check(!AppSessions::counts(proc(QStringLiteral("com.apple.Sound-Settings.extension"), true, false)) &&
            !AppSessions::counts(proc(QStringLiteral("com.granola.app"), true, true)) &&
            AppSessions::counts(proc(browser, true, false)),
        QStringLiteral("Sound settings' level meter and Granola are not a meeting's call; a browser on the mic is"));
}

// A recorder app alone is not a call, but the same recorder beside a browser using the microphone
// is.
void scene(const SelfTestCheck& check) {
  const auto soundSettings = proc(QStringLiteral("com.apple.Sound-Settings.extension"), true, false);
  const auto granola = proc(QStringLiteral("com.granola.app"), true, true);
  check(!AudioScene::callActive({soundSettings}),
        QStringLiteral("the desktop's sound settings holding the microphone is not a call (it was, 1:52pm Nov 23)"));
  check(!AudioScene::callActive({granola}) && AudioScene::callActive({granola, proc(browser, true, true)}),
        QStringLiteral("Granola recording is not a call by itself (review, GPT); a browser on the microphone beside it "
                       "is"));
  // The loopback list must hold the microphone-playback app and hold neither the browser nor the
  // meeting app.
  const QStringList& loopback = AudioScene::micLoopbackApps();
  check(AudioScene::matches(QStringLiteral("io.quillon.beaconry"), loopback) && !AudioScene::matches(browser, loopback) &&
            !AudioScene::matches(zoom, loopback),
        QStringLiteral("Beaconry (the microphone played back out) is left out of the call audio; a browser and Zoom "
                       "never are"));
}

// Asks for a restart every 4 s for 300 s, 75 tries, and records each one allowed.
void restarts(const SelfTestCheck& check) {
  RestartGuard guard;
  int allowed = 0;
  for (double t = 0; t < 300; t += 4)
    if (guard.allowed(t)) {
      guard.record(t);
      ++allowed;
    }
  // Three at once plus one per 10 s over 300 s comes to 33, so the limit is under 34.
  check(allowed < 34, QStringLiteral("a recorder that keeps ending starts at most one file per 10 s after a burst of "
                                     "three (%1 in 5 minutes, was 75)")
                          .arg(allowed));
  RestartGuard single;
  single.record(0);
  // A single earlier restart 1 s ago must not block the next one.
  check(single.allowed(1), QStringLiteral("control: a single restart is never held"));
}

void backups(const SelfTestCheck& check) {
  // Text kept one day, backup seven: the cutoff comes out at T0 - 604800, the seven-day mark.
  const auto cutoff = AudioBackup::cutoff(T0 - 86400, 7, T0);
  check(cutoff == T0 - 604800, QStringLiteral("a one-day text window still keeps audio the 7-day backup window"));
  // Text kept 2592000 s, longer than the backup, so that older mark is the cutoff.
  check(AudioBackup::cutoff(T0 - 2592000, 7, T0) == T0 - 2592000,
        QStringLiteral("a longer text window keeps audio longer still"));
  check(!AudioBackup::cutoff(T0 - 86400, 0, T0) && !AudioBackup::cutoff(std::nullopt, 7, T0),
        QStringLiteral("Audio backup 0, or a keep-everything window, deletes no audio"));
  // A segment 691200 s old is past the 604800 s cutoff, and the transcript reaches T0, far beyond
  // its end plus 30 s.
  check(AudioBackup::mayDelete(T0 - 691200, cutoff, T0, true),
        QStringLiteral("an 8-day-old segment with its transcript inside it is cleared"));
  check(!AudioBackup::mayDelete(T0 - 691200, cutoff, T0, false),
        QStringLiteral("an old segment whose transcription failed stays, whatever was transcribed since (review, GPT)"));
  // The latest line is only 10 s past the segment's end, under the 30 s needed, so the segment
  // stays however old.
  check(!AudioBackup::mayDelete(T0 - 691200, cutoff, T0 - 691200 + 10, true),
        QStringLiteral("a segment the transcriber never got past stays, however old"));
  // 259200 s old is newer than the 604800 s cutoff, so the audio stays.
  check(!AudioBackup::mayDelete(T0 - 259200, cutoff, T0, true),
        QStringLiteral("a 3-day-old segment stays inside the backup window"));
}

// A browser playing audio with its microphone idle: 600 s after its last input it still sustains
// the call, 10800 s after it no longer does, and without ever having been a caller it never does.
void mutedCalls(const SelfTestCheck& check) {
  const auto playing = proc(browser, false, true);
  check(AudioScene::sustainsCall(playing, true, 1000, 1600),
        QStringLiteral("a muted browser call (output only, mic quiet 10 minutes) keeps its far side"));
  check(!AudioScene::sustainsCall(playing, true, 1000, 11800),
        QStringLiteral("a browser still playing three hours after its last mic input is no longer a call (Nov 23)"));
  check(!AudioScene::sustainsCall(playing, false, std::nullopt, 1600),
        QStringLiteral("control: a browser that was never a caller never keeps a call"));
  // A meeting app with output only still counts, through the meeting-app rule in counts().
  check(AppSessions::counts(proc(zoom, false, true)),
        QStringLiteral("a listen-only Zoom webinar is a meeting's call for its end"));
  // A session starting 1500 s before T0 and ending at 2405 still sets the end, unlike the decoy
  // that started 3540 s before.
  check(endsAt(decide({session(browser, -1500, 2405)}, {}, next, 3600), 2405),
        QStringLiteral("joining 25 minutes early still carries the meeting"));
}

// Error -3815 or a message with no display is a display loss; error -3805 in the same domain is
// not.
void displayLoss(const SelfTestCheck& check) {
  const QString domain = QStringLiteral("com.apple.ScreenCaptureKit.SCStreamErrorDomain");
  check(CaptureRefusal::isDisplayLoss(CaptureRefusal::StreamError{domain, -3815}, QString()) &&
            CaptureRefusal::isDisplayLoss(std::nullopt, QStringLiteral("no display available (nil)")),
        QStringLiteral("a stream with no display (-3815, or none listed) is a display loss: the recording continues"));
  check(!CaptureRefusal::isDisplayLoss(CaptureRefusal::StreamError{domain, -3805}, QString()),
        QStringLiteral("decoy: another stream error keeps the bounded restart"));
  bool backoff = true;
  // The delay is checked for the first six attempts; attempts from the fourth onward all expect 30
  // s.
  const double expected[] = {2, 5, 15, 30, 30, 30};
  // Once one attempt misses, backoff stays false for the rest of the loop.
  for (int attempt = 0; attempt < 6; ++attempt) backoff = backoff && CaptureRefusal::displayRetryDelay(attempt) == expected[attempt];
  check(backoff, QStringLiteral("display backoff: 2, 5, 15 s, then every 30 s"));
}
}  // namespace

// Each group runs with the same check callback, so its results arrive in this order.
void selftest(const SelfTestCheck& check) {
  notices(check);
  meetingEnds(check);
  sessions(check);
  scene(check);
  restarts(check);
  backups(check);
  mutedCalls(check);
  displayLoss(check);
}
}  // namespace CallEndTests
