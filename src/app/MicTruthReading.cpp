#include "app/AppDelegate.h"
#include "core/Log.h"

#include <cmath>

// Mic truth on every tick: the last minute of every microphone's levels
// summed up into a verdict, logged and told to the hand-off report when it
// changes; the lid's note shown while the lid is closed over the built-in
// microphone; every 30 s the light recorder reads the battery again.
void AppDelegate::readMicTruth() {
  Capture& c = *s_.capture;
  const auto up = static_cast<long long>(std::floor(uptime()));
  const std::optional<bool> lid = c.lidClosed();
  const bool recordingMic = recording() && c.micOn();
  std::vector<MicTruth::Mic> mics;
  bool mainBuiltIn = false;
  if (recordingMic) {
    mainBuiltIn = c.mainMicBuiltIn();
    const std::pair<quint32, quint32> pair{c.mainMicOverride(), c.defaultInputId()};
    if (pair != lock.micNameFor) {
      lock.micNameFor = pair;
      lock.micMainName = c.mainMicName();
    }
    QStringList keys = c.levelKeys();
    keys.sort();
    for (const QString& key : keys) {
      const bool main = key == QLatin1String("main");
      if (!main && !key.startsWith(QLatin1String("mic-"))) continue;
      std::vector<LevelBook::Sec> secs;
      for (const LevelSecond& s : c.levelSeconds(key, up - 61, up)) secs.push_back(levelSec(s));
      if (secs.empty()) continue;
      bool ok = false;
      const quint32 id = key.mid(4).toUInt(&ok);
      mics.push_back(MicTruth::summarize(main ? lock.micMainName : c.levelName(key),
                                         main ? mainBuiltIn : ok && c.deviceBuiltIn(id), secs));
    }
  }
  lock.micMics = mics;
  lock.micLid = lid;
  const MicVerdict verdict = MicTruth::verdict(recordingMic, lid, mainBuiltIn, mics);
  if (verdict != lock.micVerdict) {
    NSLog(MicTruth::logLine(verdict, lid, lock.micMainName));
    lock.micVerdict = verdict;
  }
  if (verdict.state == QLatin1String("lid closed")) {
    lock.healthNoteAt = now();
    if (lock.healthNote != lidNote) {
      lock.healthNote = lidNote;
      pushMenuState();
    }
  }
  if (up % 30 == 0) c.refreshLightRecorder();
}
