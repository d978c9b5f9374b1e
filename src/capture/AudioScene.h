#pragma once
#include "platform/audio/AudioSystem.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <set>
#include <utility>
#include <vector>

// Who uses sound right now, from the sound server's clients: which
// applications hold a microphone and which play, and what that means (a
// call, dictation, a meeting app listening). Pure functions over a reading
// and the bundle-identifier lists they use.
namespace AudioScene {
struct Proc {
  QString bundle;  // "" when none is known
  bool input = false;
  bool output = false;
};

struct Decision {
  bool keepSystemAudio = false;
  bool dictating = false;
};

const QStringList& backgroundListeners();
const QStringList& nonCallInputs();
const QStringList& micLoopbackApps();
const QStringList& recorders();
const QStringList& dictationApps();
const QStringList& meetingApps();
inline constexpr double mutedGrace = 900.0;

// The reading: one process per client, bundle identifiers from the app table.
std::vector<Proc> processes(AudioSystem& audio);
bool matches(const QString& bundle, const QStringList& list);
bool callActive(const std::vector<Proc>& procs);
bool dictating(const std::vector<Proc>& procs);
std::set<QString> listening(const std::vector<Proc>& procs);
Decision decide(const std::vector<Proc>& procs);
bool sustainsCall(const Proc& proc, bool wasCaller, std::optional<double> lastInput, double now);
bool pauseForLock(bool locked, bool call, bool hold);
bool lockPauses(bool pauseWhenLocked, bool alwaysOn);

// The "--audio-scene" option: prints the reading and the decision; 0, or 2
// when no process uses audio.
int runProbe(AudioSystem& audio);
// The "--audio-scene-decide" option: the decision for made-up processes
// given as "bundle[:io]"; prints one JSON line; 0.
int runDecide(const QStringList& args);
QString decideLine(const QStringList& args);
}  // namespace AudioScene

// Which sound-server clients are which applications: the process binary,
// application id or name of a client, mapped to the bundle identifiers of the
// scene's lists. An unknown client keeps its own application id (when it
// looks like one) or its binary name, so a browser tab in a meeting is the
// browser holding the microphone: a call, by the general rule.
namespace AudioSceneApps {
QString bundleOf(const AudioClient& client);
}
