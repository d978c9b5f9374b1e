/*
 * Lays out where the keep/scrub review's outputs live under the recordings root and how they are
 * named. The path helpers build every location from `root`. docKey and fileName turn a
 * conversation's day, start second and title into its document key and Markdown name, and rowText,
 * rows and append read and grow the JSON-lines index. Names weighs the index rows given at
 * construction together with the names it has already handed out, so one instance serves a whole
 * pass. transcripts joins the files in the transcript folder with the first index row naming each.
 */
#include "keep/KeepScrubStore.h"

#include "core/Files.h"
#include "core/JsonLines.h"
#include "dayrecord/PlatformJson.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTextBoundaryFinder>
#include <cmath>
#include <map>

namespace KeepScrubStore {
namespace {
// Splits on '/' only; a path without a slash comes back whole.
QString lastComponent(const QString& path) { return path.section(QLatin1Char('/'), -1); }

// The name's first `count` user-perceived characters.
QString firstCharacters(const QString& text, int count) {
  // Grapheme boundaries keep combined characters and emoji sequences whole. When the text runs out
  // before `count` boundaries it is returned unchanged; count 0 gives an empty string.
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  for (int n = 0; n < count; ++n)
    if (finder.toNextBoundary() < 0) return text;
  return text.left(finder.position());
}
}  // namespace

QString keptDir(const QString& root) { return root + QStringLiteral("/Transcripts/Kept"); }
QString reviewDir(const QString& root) { return root + QStringLiteral("/Transcripts/Review"); }
QString transcriptDir(const QString& root) { return root + QStringLiteral("/Transcripts/Kept/Transcript"); }
QString indexPath(const QString& root) { return keptDir(root) + QStringLiteral("/index.jsonl"); }
QString docPath(const QString& root, const QString& key) {
  return root + QStringLiteral("/Transcripts/Docs/") + key + QStringLiteral(".json");
}
QString marker(const QString& root, const QString& day) { return keptDir(root) + QStringLiteral("/.distilled-") + day; }

std::optional<QString> docKey(const QString& day, double from) {
  // 9.2e18 sits just under the qint64 limit, so the cast below cannot overflow; NaN and infinities
  // give no key. Example: from 1712.9 gives "conv-<day>-1712", and -3.7 truncates to -3.
  if (!std::isfinite(from) || std::fabs(from) >= 9.2e18) return std::nullopt;
  return QStringLiteral("conv-") + day + QLatin1Char('-') + QString::number(static_cast<qint64>(std::trunc(from)));
}

QString fileName(const QString& day, double from, const QString& title) {
  // Characters that would break a path or a one-line name become spaces before the cut to 70
  // graphemes; every other character passes through.
  QString part = title;
  for (const QChar c : {QLatin1Char('/'), QLatin1Char(':'), QLatin1Char('\\'), QLatin1Char('\n'), QLatin1Char('\r'),
                        QLatin1Char('\t')})
    part.replace(c, QLatin1Char(' '));
  // `from` is in seconds; flooring from * 1000 gives whole milliseconds (90.9999 s becomes 90999
  // ms), shown in local time.
  const QString clock = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::floor(from * 1000))).toString(QStringLiteral("HHmm"));
  return day + QLatin1Char(' ') + clock + QLatin1Char(' ') + firstCharacters(part, 70) + QStringLiteral(".md");
}

QString readableWhen(double from) {
  const QDateTime when = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::floor(from * 1000)));
  // The 12-hour clock is built by hand: hour 0 shows as 12am, 12 as 12pm, 15 as 3pm, and minutes
  // pad to two digits, so 15:05 gives "3:05pm"; day and month names follow the default locale.
  const int hour = when.time().hour();
  return QLocale().toString(when.date(), QStringLiteral("ddd MMM d")) +
         QStringLiteral(", %1:%2%3")
             .arg(hour % 12 == 0 ? 12 : hour % 12)
             .arg(when.time().minute(), 2, 10, QLatin1Char('0'))
             .arg(hour < 12 ? QStringLiteral("am") : QStringLiteral("pm"));
}

QByteArray rowText(const QJsonObject& row) {
  const QByteArray text = PlatformJson::encode(row);
  // An empty encoding, or one spanning several lines, would break the index's one row per line, so
  // "{}" is written instead.
  return text.isEmpty() || text.contains('\n') ? QByteArrayLiteral("{}") : text;
}

void dropDoc(const QString& root, const QString& key, QJsonObject& row) {
  // The flag is added only when the removal succeeds; a missing document leaves the row as it was.
  if (QFile::remove(docPath(root, key))) row.insert(QStringLiteral("doc_removed"), true);
}

std::vector<QJsonObject> rows(const QString& root) { return JsonLines::read(indexPath(root)); }

bool append(const QString& root, const std::vector<QByteArray>& rowTexts) {
  // No rows counts as success and creates no folder.
  if (rowTexts.empty()) return true;
  return Files::ensurePrivateDir(keptDir(root)) && JsonLines::appendEncoded(indexPath(root), rowTexts);
}

// Maps the last path component of each row's "file" and "notes" strings to every key naming it; a
// row with no key string adds the empty key.
Names::Names(const std::vector<QJsonObject>& indexRows) {
  for (const QJsonObject& row : indexRows) {
    const QString key = row.value(QStringLiteral("key")).toString();
    for (const char* field : {"file", "notes"})
      if (const QJsonValue v = row.value(QLatin1String(field)); v.isString())
        keysOf_[lastComponent(v.toString())].insert(key);
  }
}

QString Names::take(const QString& name, const QString& key) {
  // chopped(3) drops the last three characters whatever they are, so `name` must end in ".md".
  const QString base = name.chopped(3);  // without ".md"
  // Matches the name itself or any "<base> (…).md"; the text inside the parentheses is not checked
  // to be a number.
  auto ofThisName = [&](const QString& held) {
    return held == name || (held.startsWith(base + QStringLiteral(" (")) && held.endsWith(QStringLiteral(").md")));
  };
  // A rerun finds the name its own rows gave.
  for (const auto& [held, keys] : keysOf_)
    if (keys.contains(key) && ofThisName(held) && !taken_.contains(held)) {
      taken_.insert(held);
      return held;
    }
  // Tries the name, then "<base> (2).md", "(3)" and onward, refusing a candidate the index ties to
  // another key (or to several) or that this pass already took. Example: "a.md" held by K2 and "a
  // (2).md" free gives "a (2).md" to K1.
  for (int n = 1;; ++n) {
    const QString candidate = n == 1 ? name : base + QStringLiteral(" (%1).md").arg(n);
    const auto held = keysOf_.find(candidate);
    const bool others = held != keysOf_.end() && (held->second.size() > 1 || !held->second.contains(key));
    if (!others && !taken_.contains(candidate)) {
      taken_.insert(candidate);
      return candidate;
    }
  }
}

std::vector<Transcript> transcripts(const QString& root) {
  // try_emplace keeps only the first row per file name; later rows for the same name never change
  // the figures.
  std::map<QString, QJsonObject> first;
  for (const QJsonObject& row : rows(root))
    if (const QJsonValue file = row.value(QStringLiteral("file")); file.isString())
      first.try_emplace(lastComponent(file.toString()), row);
  std::vector<Transcript> out;
  // Hidden and system files are listed too, in whatever order the directory gives.
  const QStringList names = QDir(transcriptDir(root)).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
  for (const QString& name : names) {
    if (!name.endsWith(QStringLiteral(".md"))) continue;
    const auto found = first.find(name);
    // A file with no index row is still listed, with the fallbacks below.
    const QJsonObject row = found == first.end() ? QJsonObject() : found->second;
    const QJsonValue from = row.value(QStringLiteral("from")), to = row.value(QStringLiteral("to"));
    const QJsonValue key = row.value(QStringLiteral("key")), title = row.value(QStringLiteral("title"));
    Transcript t;
    t.name = name;
    // A missing "from" gives start 0, which leaves `when` empty; a missing "to" falls back to the
    // start, and a missing title to the name without ".md".
    const double start = from.isDouble() ? from.toDouble() : 0;
    t.to = to.isDouble() ? to.toDouble() : start;
    if (key.isString()) t.key = key.toString();
    t.title = title.isString() ? title.toString() : name.chopped(3);
    t.when = start > 0 ? readableWhen(start) : QString();
    out.push_back(std::move(t));
  }
  return out;
}
}  // namespace KeepScrubStore
