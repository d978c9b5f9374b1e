/*
 * Turns a day's Graph into its JSON file and back. write checks the day name, checks that every
 * number is finite and checks that the Transcripts folder exists. It then encodes through per-type
 * toJson overloads and replaces the file. read parses the file and rebuilds the Graph with a
 * Reader that records any missing or mistyped required key in one flag, so a single bad field
 * rejects the whole file. The day's word density per five-minute slot is also computed here.
 */
#include "daygraph/GraphFile.h"

#include "core/Files.h"
#include "dayrecord/PlatformJson.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>
#include <cmath>
#include <limits>

namespace DayGraph {
namespace {
// ---- Writing ------------------------------------------------------------

bool allFinite(const Graph& g) {
  // JSON has no form for NaN or infinity, so any such value, down to speaker seconds and sample
  // scores, makes write refuse the graph.
  auto ok = [](double v) { return std::isfinite(v); };
  if (!ok(g.built)) return false;
  for (const Conversation& c : g.conversations) {
    if (!ok(c.id) || !ok(c.from) || !ok(c.to)) return false;
    for (const auto& [label, seconds] : c.speakers)
      if (!ok(seconds)) return false;
    for (const Line& l : c.lines)
      if (!ok(l.t) || !ok(l.start)) return false;
    for (const Topic& t : c.topics)
      if (!ok(t.from) || !ok(t.to)) return false;
  }
  for (const Segment& s : g.segments)
    if (!ok(s.from) || !ok(s.to)) return false;
  for (const auto& [label, list] : g.samples)
    for (const VoiceSample& v : list)
      if (!ok(v.seconds) || !ok(v.score)) return false;
  return true;
}

QJsonObject toJson(const Line& l) {
  return {{"t", l.t}, {"start", l.start}, {"text", l.text}, {"speaker", l.speaker}};
}

QJsonObject toJson(const Topic& t) {
  return {{"title", t.title}, {"summary", t.summary}, {"from", t.from},
          {"to", t.to},       {"first", t.first},     {"last", t.last}};
}

// Declared ahead of arrayOf, which calls toJson for each element type it is given.
QJsonObject toJson(const Conversation& c);
QJsonObject toJson(const Segment& s);
QJsonObject toJson(const VoiceSample& v);

template <typename T>
QJsonArray arrayOf(const std::vector<T>& items) {
  QJsonArray a;
  for (const T& item : items) a.append(toJson(item));
  return a;
}

QJsonObject toJson(const Conversation& c) {
  QJsonObject speakers;
  for (const auto& [label, seconds] : c.speakers) speakers.insert(label, seconds);
  QJsonObject o{{"id", c.id},         {"from", c.from},     {"to", c.to},
                {"title", c.title},   {"summary", c.summary}, {"who", c.who},
                {"kind", c.kind},     {"speakers", speakers}, {"lines", arrayOf(c.lines)},
                {"topics", arrayOf(c.topics)}};
  // Optional fields appear only when set. read takes an absent or null key as no value, so a round
  // trip keeps them unset.
  if (c.keptTitle) o.insert("keptTitle", *c.keptTitle);
  if (c.talk) o.insert("talk", *c.talk);
  if (c.event) o.insert("event", *c.event);
  return o;
}

QJsonObject toJson(const Segment& s) { return {{"file", s.file}, {"from", s.from}, {"to", s.to}}; }

QJsonObject toJson(const VoiceSample& v) {
  return {{"segment", v.segment}, {"speakerId", v.speakerId}, {"seconds", v.seconds}, {"score", v.score}};
}

QJsonObject toJson(const Graph& g) {
  QJsonArray density;
  for (int n : g.density) density.append(n);
  QJsonObject samples;
  for (const auto& [label, list] : g.samples) samples.insert(label, arrayOf(list));
  return {{"day", g.day},
          {"built", g.built},
          {"owner", g.owner},
          {"conversations", arrayOf(g.conversations)},
          {"segments", arrayOf(g.segments)},
          {"density", density},
          {"voices", QJsonArray::fromStringList(g.voices)},
          {"samples", samples}};
}

// ---- Reading: every required key with its type, or nothing ----------------

struct Reader {
  // Starts true and only ever turns false. Every accessor still answers a default value after a
  // failure, so parsing runs on and the caller checks ok once at the end.
  bool ok = true;

  QJsonValue need(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined()) ok = false;
    return v;
  }
  double number(const QJsonObject& o, const char* key) { return number(need(o, key)); }
  double number(const QJsonValue& v) {
    if (!v.isDouble()) ok = false;
    return v.toDouble();
  }
  int integer(const QJsonObject& o, const char* key) { return integer(need(o, key)); }
  int integer(const QJsonValue& v) {
    const double d = number(v);
    // Accepts only whole numbers inside int's range: 3.5 or 3e10 clears ok and reads as 0. A
    // non-number has already cleared ok in number() and reads as 0, which passes this test.
    if (d != std::floor(d) || d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max()) {
      ok = false;
      return 0;
    }
    return static_cast<int>(d);
  }
  QString text(const QJsonObject& o, const char* key) { return text(need(o, key)); }
  QString text(const QJsonValue& v) {
    if (!v.isString()) ok = false;
    return v.toString();
  }
  // Absent (or null) reads as no value; anything else must be a string.
  std::optional<QString> optionalText(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) return std::nullopt;
    return text(v);
  }
  QJsonObject object(const QJsonValue& v) {
    if (!v.isObject()) ok = false;
    return v.toObject();
  }
  QJsonArray array(const QJsonValue& v) {
    if (!v.isArray()) ok = false;
    return v.toArray();
  }
  template <typename T, typename F>
  std::vector<T> list(const QJsonValue& v, F each) {
    std::vector<T> out;
    for (const QJsonValue& item : array(v)) {
      // Once a failure is recorded, the rest of the list is skipped. A non-array reads as an empty
      // array after clearing ok.
      if (!ok) break;
      out.push_back(each(object(item)));
    }
    return out;
  }

  Line line(const QJsonObject& o) {
    // Braced aggregate initialization: the values must come in the struct's field order.
    return {number(o, "t"), number(o, "start"), text(o, "text"), text(o, "speaker")};
  }
  Topic topic(const QJsonObject& o) {
    return {text(o, "title"), text(o, "summary"), number(o, "from"),
            number(o, "to"),  integer(o, "first"), integer(o, "last")};
  }
  Conversation conversation(const QJsonObject& o) {
    Conversation c{number(o, "id"), number(o, "from"), number(o, "to"), text(o, "title"), text(o, "summary"),
                   text(o, "who"),  text(o, "kind")};
    c.keptTitle = optionalText(o, "keptTitle");
    const QJsonObject speakers = object(need(o, "speakers"));
    for (auto it = speakers.begin(); it != speakers.end(); ++it) c.speakers[it.key()] = number(it.value());
    c.lines = list<Line>(need(o, "lines"), [this](const QJsonObject& x) { return line(x); });
    c.topics = list<Topic>(need(o, "topics"), [this](const QJsonObject& x) { return topic(x); });
    // talk may be absent or null. When present it must be a boolean, so a stored false comes back
    // as false rather than as no value.
    if (const QJsonValue talk = o.value("talk"); !talk.isUndefined() && !talk.isNull()) {
      if (!talk.isBool()) ok = false;
      c.talk = talk.toBool();
    }
    c.event = optionalText(o, "event");
    return c;
  }
  Segment segment(const QJsonObject& o) { return {text(o, "file"), number(o, "from"), number(o, "to")}; }
  VoiceSample sample(const QJsonObject& o) {
    return {text(o, "segment"), text(o, "speakerId"), number(o, "seconds"), number(o, "score")};
  }
  Graph graph(const QJsonObject& o) {
    // Only day, built and owner are set in braces; the other members are filled below.
    Graph g{text(o, "day"), number(o, "built"), text(o, "owner")};
    g.conversations = list<Conversation>(need(o, "conversations"), [this](const QJsonObject& x) { return conversation(x); });
    g.segments = list<Segment>(need(o, "segments"), [this](const QJsonObject& x) { return segment(x); });
    // Each density entry must be a whole number within int's range.
    for (const QJsonValue& n : array(need(o, "density"))) g.density.push_back(integer(n));
    for (const QJsonValue& v : array(need(o, "voices"))) g.voices.append(text(v));
    const QJsonObject samples = object(need(o, "samples"));
    for (auto it = samples.begin(); it != samples.end(); ++it)
      g.samples[it.key()] = list<VoiceSample>(it.value(), [this](const QJsonObject& x) { return sample(x); });
    return g;
  }
};

bool isDayName(const QString& day) {
  // Four, two and two digits with dashes, anchored at both ends, so no slash or dot can enter the
  // file name. The pattern does not check that the date exists.
  static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
  return form.match(day).hasMatch();
}
}  // namespace

QString graphPath(const QString& root, const QString& day) {
  return root + QStringLiteral("/Transcripts/") + day + QStringLiteral(".graph.json");
}

std::optional<QString> write(const Graph& graph, const QString& root) {
  // The day names the file, so only a day name may reach the path.
  if (!isDayName(graph.day) || !allFinite(graph)) return std::nullopt;
  // The folder is the day record's to make; a root without it is no record.
  if (!QFileInfo(root + QStringLiteral("/Transcripts")).isDir()) return std::nullopt;
  const QString path = graphPath(root, graph.day);
  // On a failed write the function answers nothing rather than a path.
  if (!Files::writeAtomically(path, PlatformJson::encode(toJson(graph)), Files::Durability::cached))
    return std::nullopt;
  return path;
}

std::optional<Graph> read(const QString& path) {
  const auto bytes = Files::read(path);
  if (!bytes) return std::nullopt;
  // A parse error and a top-level array both count as no graph.
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(*bytes, &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  Reader reader;
  Graph g = reader.graph(doc.object());
  if (!reader.ok) return std::nullopt;
  return g;
}

std::optional<Graph> readDay(const QString& root, const QString& day) { return read(graphPath(root, day)); }

int wordCount(const QString& text) {
  // Only plain spaces divide words: "a  b" counts 2, while a tab or line break joins its
  // neighbours into one word.
  return static_cast<int>(text.split(QLatin1Char(' '), Qt::SkipEmptyParts).size());
}

std::optional<int> densitySlot(double t, double midnight) {
  // Example: 10:07:30 after midnight is 36450 s; divided by 300 that is 121.5, truncated to slot
  // 121. Truncation toward zero turns a time less than 300 s before midnight into -0, which passes
  // the test below and lands in slot 0.
  const double index = std::trunc((t - midnight) / densitySlotSeconds);
  // Written as a negated range, so NaN is refused too, along with times from slot 288 on.
  if (!(index >= 0 && index < densitySlots)) return std::nullopt;
  return static_cast<int>(index);
}

std::vector<int> density(const std::vector<Conversation>& conversations, double midnight) {
  std::vector<int> slots(densitySlots, 0);
  for (const Conversation& c : conversations)
    for (const Line& l : c.lines)
      if (const auto slot = densitySlot(l.t, midnight)) slots[*slot] += wordCount(l.text);
  return slots;
}
}  // namespace DayGraph
