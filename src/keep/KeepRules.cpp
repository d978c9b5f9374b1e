#include "keep/KeepRules.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringView>
#include <utility>

namespace KeepRules {
namespace {
const std::pair<const char*, const char*> kNames[] = {
    {"us.zoom", "Zoom"},
    {"com.tinyspeck.slackmacgap", "Slack"},
    {"net.whatsapp", "WhatsApp"},
    {"desktop.WhatsApp", "WhatsApp"},
    {"com.apple.FaceTime", "FaceTime"},
    {"com.microsoft.teams", "Teams"},
    {"com.cisco.webex", "Webex"},
    {"com.hnc.Discord", "Discord"},
    {"com.skype", "Skype"},
    // An answered phone call holds the microphone through the call services.
    {"com.apple.TelephonyUtilities", "Phone"},
    {"com.apple.avconferenced", "Phone"},
    {"com.google.Chrome", "Browser"},
    {"com.apple.Safari", "Browser"},
    {"company.thebrowser", "Browser"},
    {"org.mozilla.firefox", "Browser"},
    {"com.microsoft.edgemac", "Browser"},
    {"com.ringcentral", "RingCentral"},
    {"ru.keepcoder.Telegram", "Telegram"},
    {"org.whispersystems.signal", "Signal"},
};

// "Name=" of the [Desktop Entry] group, the untranslated one.
QString nameIn(const QByteArray& entry) {
  bool inMain = false;
  for (const QByteArray& raw : entry.split('\n')) {
    const QByteArray line = raw.trimmed();
    if (line.startsWith('[')) {
      inMain = line == "[Desktop Entry]";
      continue;
    }
    if (inMain && line.startsWith("Name=")) return QString::fromUtf8(line.mid(5)).trimmed();
  }
  return {};
}
}  // namespace

const QRegularExpression& meetingLink() {
  static const QRegularExpression re(
      QStringLiteral(R"(teams\.microsoft\.com/|teams\.live\.com/|zoom\.us/|meet\.google\.com/|webex\.com/|)"
                     R"(whereby\.com/|facetime\.apple\.com/|chime\.aws/|gotomeeting\.com/|around\.co/|tuple\.app/)"),
      QRegularExpression::CaseInsensitiveOption);
  return re;
}

bool isMeeting(int otherAttendees, const QString& text) {
  return otherAttendees >= 1 || meetingLink().match(text).hasMatch();
}

QString desktopEntryName(const QString& appId) {
  if (appId.isEmpty() || appId.contains(QLatin1Char('/'))) return {};
  const QString file = QStringLiteral("applications/") + appId + QStringLiteral(".desktop");
  for (const QString& dir : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
    QFile f(QDir(dir).filePath(file));
    if (!f.open(QIODevice::ReadOnly)) continue;
    const QString name = nameIn(f.read(64 * 1024));
    if (!name.isEmpty()) return name;
  }
  return {};
}

QString appName(const QString& bundle) {
  for (const auto& [prefix, name] : kNames)
    if (bundle.startsWith(QLatin1String(prefix))) return QString::fromLatin1(name);
  // A helper process belongs to the application before its ".helper".
  const qsizetype helper = bundle.indexOf(QLatin1String(".helper"));
  const QString app = helper >= 0 ? bundle.left(helper) : bundle;
  const QString running = desktopEntryName(app);
  return running.isEmpty() ? QStringLiteral("Call") : running;
}
}  // namespace KeepRules
