/*
 * Answers the small questions about kept calls and meetings using fixed tables and regular
 * expressions. It decides whether an event is a meeting, names a call app, tells whether a title
 * already opens with a call, checks a proposed caller name against the transcript, and builds a
 * kept item's title. appName tries the prefix table and then the desktop entries through
 * desktopEntryName. title cleans its inputs with callApps, trimmedName and nonEmpty. The
 * expressions are function-local statics, built once on first use.
 */
#include "keep/KeepRules.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringView>
#include <algorithm>
#include <utility>

namespace KeepRules {
namespace {
// The first entry whose prefix starts the id wins, and anything after the prefix is ignored;
// several ids share one display name.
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
  // A header line switches inMain, so only keys under the exact "[Desktop Entry]" header count.
  // Localized keys such as "Name[de]=" fail the "Name=" test. A Name with an empty value returns
  // empty.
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

constexpr auto kUnicode = QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption;

bool spaceOrPunct(QChar c) { return c.isSpace() || c.isPunct(); }

// Whitespace, newlines and punctuation off both ends.
QString trimmedName(const QString& text) {
  // Example: " 'Sam', " gives "Sam"; punctuation inside the text, as in "Jo-Ann", stays.
  qsizetype a = 0, b = text.size();
  while (a < b && spaceOrPunct(text[a])) ++a;
  while (b > a && spaceOrPunct(text[b - 1])) --b;
  return text.mid(a, b - a);
}

std::optional<QString> nonEmpty(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  const QString t = text->trimmed();
  return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}

// The call's apps once each; a FaceTime audio call also holds the phone
// services, and is one call.
QStringList callApps(const QStringList& apps) {
  // Example: {"Phone", "FaceTime", "Phone"} dedupes to {"Phone", "FaceTime"} in first-seen order,
  // then loses "Phone".
  QStringList out;
  for (const QString& app : apps)
    if (!out.contains(app)) out << app;
  if (out.contains(QStringLiteral("FaceTime"))) out.removeAll(QStringLiteral("Phone"));
  return out;
}
}  // namespace

const QRegularExpression& meetingLink() {
  // Each domain must be followed by a slash, so a bare domain mentioned in prose does not match.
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
  // A slash would let the id reach past a plain file name in the applications folder.
  if (appId.isEmpty() || appId.contains(QLatin1Char('/'))) return {};
  const QString file = QStringLiteral("applications/") + appId + QStringLiteral(".desktop");
  // Folders are tried in the order the standard paths give. An unreadable file or an entry with no
  // Name moves on to the next folder, and only the first 64 KiB of a file is read.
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
  // Example: "x.y.helper.gpu" is looked up as "x.y", cut at the first ".helper".
  const QString app = helper >= 0 ? bundle.left(helper) : bundle;
  const QString running = desktopEntryName(app);
  return running.isEmpty() ? QStringLiteral("Call") : running;
}

bool looksLikeCall(const QString& title) {
  // "A + B call with Sam" and "Quick call" match. "Planning the call" (two words without " + ")
  // and "Callback" do not.
  static const QRegularExpression re(QStringLiteral(R"(^([A-Za-z][\w.']*( \+ [A-Za-z][\w.']*)* )?call(\b|$))"), kUnicode);
  return re.match(title).hasMatch();
}

std::optional<QString> callWho(const std::optional<QString>& candidate, const std::vector<DayLine>& lines,
                               double end) {
  const QString name = trimmedName(candidate.value_or(QString()));
  static const QRegularExpression notName(QStringLiteral("[^\\p{L}']+"), QRegularExpression::UseUnicodePropertiesOption);
  const QStringList words = name.split(notName, Qt::SkipEmptyParts);
  // The first word needs two or more code points (toUcs4 counts a surrogate pair once); with no
  // lines, nothing can bear the name out.
  if (words.isEmpty() || words.front().toUcs4().size() < 2 || lines.empty()) return std::nullopt;

  const double earliest =
      std::min_element(lines.begin(), lines.end(), [](const DayLine& a, const DayLine& b) { return a.t < b.t; })->t;
  // Example: earliest 0 and end 600 give a cutoff of 570. A 40-second call gives max(10, 30) = 30,
  // so its first 30 seconds still count.
  const double cutoff = std::max(end - 30, earliest + 30);
  const QString first = QRegularExpression::escape(words.front());
  const QRegularExpression introduced(
      QStringLiteral("\\b(this is|my name is|it's|it is) ") + first + QStringLiteral("\\b|\\b") + first +
          QStringLiteral(" (here|speaking)\\b"),
      kUnicode);
  const QRegularExpression mentioned(QStringLiteral("\\b") + first + QStringLiteral("\\b"), kUnicode);
  int mentions = 0;
  for (const DayLine& l : lines) {
    if (l.t >= cutoff) continue;
    // The owner's own introduction into the microphone never names the caller.
    if (l.who != QStringLiteral("You")) {
      QString text = l.text;
      // Curly apostrophes become straight ones so "it’s Sam" matches the introduction; mention
      // counting below uses the unmodified text.
      text.replace(QChar(0x2019), QLatin1Char('\''));
      if (introduced.match(text).hasMatch()) return name;
    }
    // Matches in the owner's own lines count too, and two in one line are enough. Only the first
    // word is searched for, yet the whole trimmed candidate is returned.
    for (auto it = mentioned.globalMatch(l.text); it.hasNext(); it.next()) ++mentions;
  }
  return mentions >= 2 ? std::optional<QString>(name) : std::nullopt;
}

QString title(const QStringList& apps, const std::optional<QString>& event, const std::optional<QString>& gist,
              const std::optional<QString>& who, const QString& kind) {
  if (const auto e = nonEmpty(event)) return *e;
  const QString person = trimmedName(who.value_or(QString()));
  const auto topic = nonEmpty(gist);
  if (kind == QStringLiteral("call")) {
    const QStringList names = callApps(apps);
    const QString base = names.isEmpty() ? QStringLiteral("Call") : names.join(QStringLiteral(" + ")) + QStringLiteral(" call");
    // A name of more than ten words falls through to the gist, and when a person is named the gist
    // is left out. Example: apps {"X","X"} with who "Sam." give "X call with Sam".
    if (!person.isEmpty() && person.split(QLatin1Char(' '), Qt::SkipEmptyParts).size() <= 10)
      return base + QStringLiteral(" with ") + person;
    if (topic) return base + QStringLiteral(": ") + *topic;
    return base;
  }
  if (topic) return *topic;
  if (!person.isEmpty()) return QStringLiteral("Talk with ") + person;
  return QStringLiteral("Conversation");
}
}  // namespace KeepRules
