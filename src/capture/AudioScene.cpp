/*
 * Classifies the applications using sound by matching their bundle identifiers against fixed
 * lists. A call is any known microphone user that is not on an exclusion list, dictation is a
 * microphone user on the dictation list, and listening is a meeting app playing sound. runProbe
 * prints these results for the live sound server, and runDecide prints them for processes given on
 * the command line.
 */
#include "capture/AudioScene.h"

#include "core/Bundle.h"

#include <cstdio>

namespace AudioScene {
const QStringList& backgroundListeners() {
  // Any bundle that starts with Bundle::id() is a background listener here, so it never makes a
  // call.
  static const QStringList l = {Bundle::id(),
                                "io.quillon.quillon-helper",
                                "com.apple.replayd",
                                "io.quillon.beaconry",
                                "com.apple.assistantd",
                                "com.apple.SpeechRecognitionCore",
                                "com.apple.corespeechd",
                                "com.apple.CoreSpeech",
                                "com.apple.siri"};
  return l;
}
const QStringList& nonCallInputs() {
  static const QStringList l = {
      "com.apple.Virtualization", "org.cirruslabs.tart", "com.utmapp", "com.parallels", "com.vmware",
      "com.apple.CoreSimulator", "com.apple.iphonesimulator", "com.apple.VoiceMemos", "com.apple.QuickTimePlayerX",
      "com.obsproject", "com.rogueamoeba", "com.apple.logic10", "com.apple.garageband", "com.apple.mainstage",
      "com.ableton", "com.avid.ProTools", "com.apple.FinalCut", "com.loom", "com.techsmith",
      "com.apple.Sound-Settings", "com.apple.systempreferences", "com.apple.settings"};
  return l;
}
const QStringList& micLoopbackApps() {
  static const QStringList l = {"io.quillon.beaconry"};
  return l;
}
const QStringList& recorders() {
  static const QStringList l = {"com.granola", "com.otter", "ai.otter", "com.fireflies", "app.tactiq", "com.fathom"};
  return l;
}
const QStringList& dictationApps() {
  static const QStringList l = {"com.electron.vadiz-flow", "io.quillon.voxmere", "io.quillon.scribbet",
                                "io.quillon.firstlight"};
  return l;
}
const QStringList& meetingApps() {
  static const QStringList l = {"us.zoom.xos",       "com.microsoft.teams",     "com.cisco.webex",
                                "Cisco-Systems.Spark", "com.webex",             "com.amazon.Amazon-Chime",
                                "com.logmein.GoToMeeting", "com.logmein.goto", "com.apple.FaceTime"};
  return l;
}

std::vector<Proc> processes(AudioSystem& audio) {
  std::vector<Proc> out;
  const auto clients = audio.clients();
  if (!clients) return out;
  for (const AudioClient& c : *clients) out.push_back({AudioSceneApps::bundleOf(c), c.input, c.output});
  return out;
}

bool matches(const QString& bundle, const QStringList& list) {
  // An empty entry matches only an empty bundle; any other entry matches every bundle that starts
  // with it, ignoring case, so one entry also covers every longer identifier under it.
  const QString b = bundle.toLower();
  for (const QString& entry : list) {
    if (entry.isEmpty()) {
      if (b.isEmpty()) return true;
      continue;
    }
    if (b.startsWith(entry.toLower())) return true;
  }
  return false;
}

bool callActive(const std::vector<Proc>& procs) {
  for (const Proc& p : procs) {
    // A client without a microphone or without a known bundle never makes a call.
    if (!p.input || p.bundle.isEmpty()) continue;
    // Background listeners, dictation apps, non-call inputs and recorders may hold the microphone
    // without making a call.
    if (matches(p.bundle, backgroundListeners()) || matches(p.bundle, dictationApps()) ||
        matches(p.bundle, nonCallInputs()) || matches(p.bundle, recorders()))
      continue;
    return true;
  }
  return false;
}

bool dictating(const std::vector<Proc>& procs) {
  for (const Proc& p : procs)
    if (p.input && matches(p.bundle, dictationApps())) return true;
  return false;
}

std::set<QString> listening(const std::vector<Proc>& procs) {
  std::set<QString> out;
  for (const Proc& p : procs)
    if (p.output && matches(p.bundle, meetingApps())) out.insert(p.bundle);
  return out;
}

Decision decide(const std::vector<Proc>& procs) { return {callActive(procs), dictating(procs)}; }

bool sustainsCall(const Proc& proc, bool wasCaller, std::optional<double> lastInput, double now) {
  if (!wasCaller) return false;
  const bool recorder = matches(proc.bundle, recorders());
  // For a past caller, a recorder never sustains the call and any other microphone holder always
  // does, while a process with neither input nor output does not. Only output-only processes go on
  // to the checks below.
  if (recorder || proc.input || !proc.output) return proc.input && !recorder;
  if (matches(proc.bundle, meetingApps())) return true;
  // Any other output-only app holds the call for mutedGrace after the last input: lastInput 100
  // with now 950 gives 850 < 900, so true; with now 1000 it gives false.
  return lastInput.has_value() && now - *lastInput < mutedGrace;
}

bool pauseForLock(bool locked, bool call, bool hold) { return locked && !call && !hold; }
bool lockPauses(bool pauseWhenLocked, bool alwaysOn) { return pauseWhenLocked && alwaysOn; }

namespace {
void print(const QString& line) {
  std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
  std::fflush(stdout);
}
const char* tf(bool b) { return b ? "true" : "false"; }
}  // namespace

int runProbe(AudioSystem& audio) {
  const std::vector<Proc> procs = processes(audio);
  const Decision d = decide(procs);
  for (const Proc& p : procs) {
    // Silent clients are left out of the listing but still count in the process total and toward
    // the exit code.
    if (!p.input && !p.output) continue;
    print(QString::fromLatin1(p.input ? "mic " : "    ") + QString::fromLatin1(p.output ? "out " : "    ") +
          (p.bundle.isEmpty() ? QStringLiteral("(no bundle id)") : p.bundle));
  }
  print(QStringLiteral("processes: %1  call: %2  dictating: %3")
            .arg(procs.size())
            .arg(QString::fromLatin1(tf(d.keepSystemAudio)), QString::fromLatin1(tf(d.dictating))));
  // The result is 2 only when the reading has no clients at all, which includes a failed read of
  // the sound server.
  return procs.empty() ? 2 : 0;
}

QString decideLine(const QStringList& args) {
  std::vector<Proc> procs;
  for (const QString& a : args) {
    // Only the first colon splits the argument: "x.y:out" is output only, a bare "x.y" is both,
    // and the io part is read by substring, so "inout" sets both.
    const int colon = a.indexOf(QLatin1Char(':'));
    const QString io = colon < 0 ? QStringLiteral("inout") : a.mid(colon + 1);
    procs.push_back({colon < 0 ? a : a.left(colon), io.contains(QLatin1String("in")), io.contains(QLatin1String("out"))});
  }
  const Decision d = decide(procs);
  // listening is true when any meeting app is playing sound.
  return QStringLiteral("{\"call\": %1, \"dictating\": %2, \"listening\": %3}")
      .arg(QString::fromLatin1(tf(d.keepSystemAudio)), QString::fromLatin1(tf(d.dictating)),
           QString::fromLatin1(tf(!listening(procs).empty())));
}

int runDecide(const QStringList& args) {
  print(decideLine(args));
  return 0;
}
}  // namespace AudioScene
