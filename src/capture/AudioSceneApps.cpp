/*
 * Turns a captured audio client into the identifier the scene's lists use. A fixed lookup table is
 * keyed by lower-case binary, application id or name, and several keys often share one value so
 * that variants of one program collapse into a single identifier. When no key matches, the
 * client's own fields are returned instead. The table is built once on first use and then shared
 * by every call to bundleOf.
 */
#include "capture/AudioScene.h"

#include "core/Bundle.h"

#include <QHash>

namespace {
// Linux clients of the applications the scene's lists name. Keys are
// lower-case process binaries, application ids or application names.
const QHash<QString, QString>& table() {
  // This is a function-local static, built on the first call and then returned by reference, so
  // each lookup reuses one table. Two entries take their value from Bundle::id() rather than from
  // a literal.
  static const QHash<QString, QString> t = {
      // Meeting and call applications.
      {"zoom", "us.zoom.xos"},
      {"zoom.real", "us.zoom.xos"},
      {"zoomwebinar", "us.zoom.xos"},
      {"us.zoom.zoom", "us.zoom.xos"},
      {"teams", "com.microsoft.teams"},
      {"teams-for-linux", "com.microsoft.teams"},
      {"teams-insiders", "com.microsoft.teams"},
      {"com.github.ismaelmartinez.teams_for_linux", "com.microsoft.teams"},
      {"webex", "com.cisco.webex"},
      {"ciscowebex", "com.cisco.webex"},
      {"gotomeeting", "com.logmein.GoToMeeting"},
      {"goto", "com.logmein.goto"},
      {"chime", "com.amazon.Amazon-Chime"},
      // Browsers: a meeting in a tab is the browser on the microphone.
      {"firefox", "org.mozilla.firefox"},
      {"firefox-esr", "org.mozilla.firefox"},
      {"firefox-bin", "org.mozilla.firefox"},
      {"org.mozilla.firefox", "org.mozilla.firefox"},
      {"chromium", "com.google.Chrome"},
      {"chromium-browser", "com.google.Chrome"},
      {"chrome", "com.google.Chrome"},
      {"google-chrome", "com.google.Chrome"},
      {"google chrome", "com.google.Chrome"},
      {"brave", "com.google.Chrome"},
      {"brave-browser", "com.google.Chrome"},
      {"microsoft-edge", "com.microsoft.edgemac"},
      {"msedge", "com.microsoft.edgemac"},
      {"microsoft edge", "com.microsoft.edgemac"},
      // Background listeners: this application and the desktop's speech services.
      {"quillon", Bundle::id()},
      {"io.quillon.quillon", Bundle::id()},
      {"speech-dispatcher", "com.apple.SpeechRecognitionCore"},
      {"sd_espeak-ng", "com.apple.SpeechRecognitionCore"},
      // Virtual machines, recorders and audio tools: never a call.
      {"qemu-system-x86_64", "com.apple.Virtualization"},
      {"virtualboxvm", "com.apple.Virtualization"},
      {"vmware", "com.vmware"},
      {"vmware-vmx", "com.vmware"},
      {"obs", "com.obsproject"},
      {"com.obsproject.studio", "com.obsproject"},
      {"audacity", "com.apple.logic10"},
      {"ardour", "com.apple.logic10"},
      {"ardour8", "com.apple.logic10"},
      {"reaper", "com.apple.logic10"},
      {"bitwig-studio", "com.ableton"},
      {"gnome-sound-recorder", "com.apple.VoiceMemos"},
      {"org.gnome.soundrecorder", "com.apple.VoiceMemos"},
      {"simplescreenrecorder", "com.techsmith"},
      {"kazam", "com.techsmith"},
      {"pavucontrol", "com.apple.Sound-Settings"},
      {"org.pulseaudio.pavucontrol", "com.apple.Sound-Settings"},
      {"gnome-control-center", "com.apple.systempreferences"},
      {"systemsettings", "com.apple.systempreferences"},
      {"easyeffects", "com.rogueamoeba"},
      {"com.github.wwmm.easyeffects", "com.rogueamoeba"},
  };
  return t;
}
}  // namespace

namespace AudioSceneApps {
QString bundleOf(const AudioClient& client) {
  // The keys are tried in the order binary, app id, name, and the first hit wins. Each key is
  // lower-cased because every table key is lower case, so a mixed-case binary still matches. An
  // empty field lower-cases to an empty key, which no entry has.
  for (const QString& key : {client.binary, client.appId, client.name}) {
    auto it = table().constFind(key.toLower());
    if (it != table().constEnd()) return *it;
  }
  // With no table hit, an app id containing a dot is returned unchanged, keeping its original
  // case.
  if (client.appId.contains(QLatin1Char('.'))) return client.appId;
  // Otherwise the raw binary is returned. Only when the binary is empty is the name returned, and
  // the name may itself be empty.
  if (!client.binary.isEmpty()) return client.binary;
  return client.name;
}
}  // namespace AudioSceneApps
