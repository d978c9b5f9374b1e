#include "calls/RosterCapture.h"

#include "core/DayNames.h"
#include "core/Files.h"
#include "core/JsonLines.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <algorithm>

namespace RosterCapture {
const std::set<QString>& controlWords() {
  static const std::set<QString> s = {
      "mute",          "unmute",        "stop video",     "start video",     "participants", "chat",
      "share",         "share screen",  "record",         "reactions",       "apps",         "leave",
      "end",           "gallery",       "speaker",        "view",            "security",     "more",
      "raise hand",    "captions",      "show captions",  "whiteboards",     "notes",        "ai companion",
      "summary",       "breakout rooms", "host tools",    "zoom",            "zoom workplace", "meeting",
      "webinar",       "recording",     "live",           "you",             "presenting",   "join",
      "audio",         "video",         "speaker view",   "gallery view",    "google meet",  "microsoft teams",
      "people",        "present now",   "turn on captions", "everyone",      "q&a",          "react"};
  return s;
}

const std::set<QString>& particles() {
  static const std::set<QString> s = {"de", "da",  "del", "della", "di", "van", "von", "der", "den", "la", "le",
                                      "du", "bin", "al",  "el",    "dos", "das", "y",  "e",   "ter", "ten", "st."};
  return s;
}

namespace {
int letterCount(const QString& s) {
  int n = 0;
  for (char32_t c : s.toUcs4())
    if (QChar::isLetter(c)) ++n;
  return n;
}

bool isNameCharacter(char32_t c) {
  return QChar::isLetter(c) || c == U' ' || c == U'\'' || c == U'\u2019' || c == U'.' || c == U'-';
}

bool hasLetter(const QString& s) {
  const QList<uint> all = s.toUcs4();
  return std::any_of(all.begin(), all.end(), [](uint c) { return QChar::isLetter(c); });
}

int editDistance(const QString& a, const QString& b) {
  std::vector<int> row(static_cast<size_t>(b.size()) + 1);
  for (size_t j = 0; j < row.size(); ++j) row[j] = static_cast<int>(j);
  for (qsizetype i = 1; i <= a.size(); ++i) {
    int diagonal = row[0];
    row[0] = static_cast<int>(i);
    for (qsizetype j = 1; j <= b.size(); ++j) {
      const int above = row[static_cast<size_t>(j)];
      row[static_cast<size_t>(j)] = std::min({above + 1, row[static_cast<size_t>(j - 1)] + 1,
                                              diagonal + (a.at(i - 1) == b.at(j - 1) ? 0 : 1)});
      diagonal = above;
    }
  }
  return row.back();
}

QStringList words(const QString& s) { return s.split(QLatin1Char(' '), Qt::SkipEmptyParts); }

QStringList uniqueByKey(const QStringList& names) {
  QStringList out;
  std::set<QString> seen;
  for (const QString& n : names)
    if (seen.insert(key(n)).second) out << n;
  return out;
}
}  // namespace

QString key(const QString& s) {
  // Case and diacritics folded: decompose, drop the marks, fold the case.
  QString folded;
  for (QChar c : s.normalized(QString::NormalizationForm_KD))
    if (c.category() != QChar::Mark_NonSpacing && c.category() != QChar::Mark_Enclosing &&
        c.category() != QChar::Mark_SpacingCombining)
      folded += c;
  static const QRegularExpression others(QStringLiteral("[^a-z0-9]+"));
  return folded.toCaseFolded().replace(others, QStringLiteral(" ")).trimmed();
}

std::optional<QString> clean(const QString& s) {
  static const QRegularExpression suffix(QStringLiteral("\\s*\\((host|co-host|me|guest|you|external)\\)\\s*$"),
                                         QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression space(QStringLiteral("\\s+"));
  QString t = s.trimmed();
  for (QRegularExpressionMatch m = suffix.match(t); m.hasMatch(); m = suffix.match(t)) t.remove(m.capturedStart(), m.capturedLength());
  t.replace(space, QStringLiteral(" "));
  if (t.size() <= 1 || t.size() > 60 || !hasLetter(t)) return std::nullopt;
  return t;
}

std::optional<QString> nameFromDescription(const QString& d) {
  QStringList parts = d.split(QLatin1Char(','));
  for (QString& p : parts) p = p.trimmed();
  if (parts.size() < 2) return std::nullopt;
  const QString state = parts.mid(1).join(QLatin1Char(' ')).toLower();
  static const QStringList hints = {"audio", "video", "muted", "host", "talking", "speaker", "hand raised"};
  if (std::none_of(hints.begin(), hints.end(), [&](const QString& h) { return state.contains(h); })) return std::nullopt;
  return clean(parts.first());
}

std::optional<QString> nameFromLine(const QString& l) {
  const std::optional<QString> c = clean(l);
  if (!c) return std::nullopt;
  QStringList w = words(*c);
  // Tile icons and badges that text recognition reads in front of a name.
  while (w.size() > 2 && (w.first().size() == 1 || !hasLetter(w.first()))) w.removeFirst();
  while (w.size() >= 2 && !hasLetter(w.first())) w.removeFirst();
  const QString n = w.join(QLatin1Char(' '));
  static const QRegularExpression digit(QStringLiteral("\\d"));
  if (n.size() > 40 || n.contains(digit) || controlWords().count(n.toLower())) return std::nullopt;
  if (n.endsWith(QLatin1String("..")) || n.endsWith(QChar(0x2026))) return std::nullopt;
  if (w.isEmpty() || w.size() > 5 || (w.size() == 1 && n.size() < 4)) return std::nullopt;
  const QList<uint> all = n.toUcs4();
  if (!std::all_of(all.begin(), all.end(), [](uint c) { return isNameCharacter(c); })) return std::nullopt;
  for (qsizetype i = 0; i < w.size(); ++i) {
    if (w.at(i).at(0).isUpper()) continue;
    if (i > 0 && particles().count(w.at(i).toLower())) continue;
    return std::nullopt;
  }
  return n;
}

QStringList names(const QStringList& descriptions) {
  QStringList found;
  for (const QString& d : descriptions)
    if (auto n = nameFromDescription(d)) found << *n;
  return uniqueByKey(found);
}

QStringList namesFromLines(const QStringList& lines) {
  QStringList found;
  for (const QString& l : lines)
    if (auto n = nameFromLine(l)) found << *n;
  return uniqueByKey(found);
}

bool sameByOneLetter(const QString& known, const QString& other) {
  const QString a = key(known);
  const QString b = key(other);
  if (a.size() < 8 || std::abs(a.size() - b.size()) > 1) return false;
  if (words(known).size() != words(other).size()) return false;
  return editDistance(a, b) < 2;
}

QStringList pass(Call& call, const QStringList& names, const QString& source, double now) {
  call.passes += 1;
  call.updated = now;
  const QString ocr = QStringLiteral("ocr");
  QStringList fresh;
  for (const QString& name : names) {
    const QString k = key(name);
    auto it = std::find_if(call.people.begin(), call.people.end(), [&](const Person& p) { return key(p.name) == k; });
    if (it == call.people.end())
      // Accessibility readings are exact: two of their spellings are never merged this way.
      it = std::find_if(call.people.begin(), call.people.end(), [&](const Person& p) {
        return (source == ocr || p.source == ocr) && sameByOneLetter(p.name, name);
      });
    if (it != call.people.end()) {
      it->lastSeen = now;
      it->passes += 1;
      if (source == QLatin1String("ax") && it->source == ocr) {
        it->name = name;
        it->source = source;
      }
    } else {
      call.people.push_back({name, now, now, source, 1});
      fresh << name;
    }
  }
  return fresh;
}

QString dayDir(const QString& liveCallsDir, double t) {
  return liveCallsDir + QLatin1Char('/') + DayNames::day(t) + QStringLiteral(" 000000 Always On");
}

QJsonObject toJson(const Call& call) {
  QJsonArray people;
  for (const Person& p : call.people)
    people.append(QJsonObject{{"name", p.name},
                              {"firstSeen", p.firstSeen},
                              {"lastSeen", p.lastSeen},
                              {"source", p.source},
                              {"passes", p.passes}});
  QJsonObject o{{"callStart", call.callStart}, {"app", call.app}, {"updated", call.updated},
                {"passes", call.passes},       {"people", people}};
  if (call.event) o.insert(QStringLiteral("event"), *call.event);
  return o;
}

namespace {
std::optional<Person> personFromJson(const QJsonValue& v) {
  const QJsonObject o = v.toObject();
  if (!o.value("name").isString() || !o.value("firstSeen").isDouble() || !o.value("lastSeen").isDouble() ||
      !o.value("source").isString() || !o.value("passes").isDouble())
    return std::nullopt;
  return Person{o.value("name").toString(), o.value("firstSeen").toDouble(), o.value("lastSeen").toDouble(),
                o.value("source").toString(), o.value("passes").toInt()};
}
}  // namespace

std::optional<Call> callFromJson(const QJsonObject& o) {
  if (!o.value("callStart").isDouble() || !o.value("app").isString() || !o.value("updated").isDouble() ||
      !o.value("passes").isDouble() || !o.value("people").isArray())
    return std::nullopt;
  if (o.contains("event") && !o.value("event").isString() && !o.value("event").isNull()) return std::nullopt;
  Call c{o.value("callStart").toDouble(), std::nullopt, o.value("app").toString(), o.value("updated").toDouble(),
         o.value("passes").toInt(), {}};
  if (o.value("event").isString()) c.event = o.value("event").toString();
  for (const QJsonValue& p : o.value("people").toArray()) {
    auto person = personFromJson(p);
    if (!person) return std::nullopt;
    c.people.push_back(*person);
  }
  return c;
}

namespace {
// The day's other calls; an undecodable file counts as none.
std::vector<Call> storedCalls(const QString& path) {
  const std::optional<QByteArray> bytes = Files::read(path);
  if (!bytes) return {};
  const QJsonDocument doc = QJsonDocument::fromJson(*bytes);
  if (!doc.isObject()) return {};
  std::vector<Call> calls;
  const QJsonObject root = doc.object();
  for (auto it = root.begin(); it != root.end(); ++it) {
    if (!it->isArray()) return {};
    std::vector<Call> these;
    for (const QJsonValue& v : it->toArray()) {
      auto c = callFromJson(v.toObject());
      if (!v.isObject() || !c) return {};
      these.push_back(*c);
    }
    if (it.key() == QLatin1String("calls")) calls = these;
  }
  return calls;
}
}  // namespace

void save(const Call& call, const QStringList& fresh, const QString& dir) {
  Files::ensurePrivateDir(dir);
  const QString rosterPath = dir + QStringLiteral("/roster.json");
  std::vector<Call> calls = storedCalls(rosterPath);
  std::erase_if(calls, [&](const Call& c) { return std::abs(c.callStart - call.callStart) < 1; });
  calls.push_back(call);
  std::stable_sort(calls.begin(), calls.end(), [](const Call& a, const Call& b) { return a.callStart < b.callStart; });
  QJsonArray all;
  for (const Call& c : calls) all.append(toJson(c));
  Files::writeAtomically(rosterPath, QJsonDocument(QJsonObject{{"calls", all}}).toJson(QJsonDocument::Indented));

  if (fresh.isEmpty()) return;
  std::vector<QByteArray> lines;
  for (const QString& name : fresh) {
    const QString k = key(name);
    auto p = std::find_if(call.people.begin(), call.people.end(), [&](const Person& x) { return key(x.name) == k; });
    const QJsonObject row{{"app", call.app},
                          {"callStart", static_cast<qint64>(call.callStart)},
                          {"event", call.event.value_or(QString())},
                          {"name", name},
                          {"source", p == call.people.end() ? QString() : p->source},
                          {"ts", static_cast<qint64>(call.updated)}};
    lines.push_back(QJsonDocument(row).toJson(QJsonDocument::Compact));
  }
  JsonLines::appendEncoded(dir + QStringLiteral("/roster-new.jsonl"), lines);
}
}  // namespace RosterCapture
