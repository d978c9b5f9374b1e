/*
 * Reads the list of confidential spans under a recordings folder and answers whether a stretch of
 * time overlaps one. The parsed list is cached per file path together with a stat stamp, so an
 * unchanged file is not read again. spans() stats the file before taking the lock, then either
 * returns the cached list or reads and decodes the file and parses it line by line into a new
 * cache entry. One mutex guards the cache, the set root and the record of files already logged as
 * unreadable. covers() builds on spans() and answers true for everything while the file cannot be
 * read.
 */
#include "dayrecord/Confidential.h"

#include "core/Json.h"
#include "core/Log.h"
#include "platform/paths/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <mutex>
#include <sys/stat.h>

namespace Confidential {
namespace {
// A file state: a rewrite within the same second usually changes the
// nanoseconds, and otherwise the size.
struct Stamp {
  bool exists = false;
  // Set when stat fails for any reason other than the path being absent (a permission error, say);
  // spans() then treats the file as unreadable instead of missing.
  bool unknown = false;  // there is something, but its attributes cannot be read
  qint64 mtimeNs = 0;
  qint64 size = 0;
  // The defaulted equality compares all four fields, so a cache hit needs the same existence, the
  // same mtime to the nanosecond and the same size.
  bool operator==(const Stamp&) const = default;
};

// Only one entry is kept; asking about a different root replaces it.
struct Cache {
  QString path;
  std::optional<Stamp> stamp;
  std::vector<Span> spans;
};

// Guards cache, rootSet and toldUnreadable together.
std::mutex lock;
Cache cache;
QString rootSet;
// Files already logged as unreadable, so an outage is logged once; a successful read removes the
// file, and a later failure logs again.
QSet<QString> toldUnreadable;

// ENOENT or ENOTDIR means nothing is there (exists false, unknown false); any other stat error
// means something is there that cannot be examined.
Stamp stampOf(const QString& path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
    const bool gone = errno == ENOENT || errno == ENOTDIR;
    return {.exists = !gone, .unknown = !gone};
  }
  return {.exists = true,
          .unknown = false,
          .mtimeNs = static_cast<qint64>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
          .size = static_cast<qint64>(st.st_size)};
}

// The file as UTF-8 text, or nothing when it cannot be read whole.
std::optional<QString> readText(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) return std::nullopt;
  // A stateless strict decoder: one invalid byte sequence fails the whole read instead of being
  // replaced.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8.decode(bytes);
  if (utf8.hasError()) return std::nullopt;
  return text;
}

// Empty lines, lines that are not a JSON object and rows that fromJson refuses are skipped, and so
// is any span with from >= to (a zero-length span is dropped too).
std::vector<Span> parse(const QString& text) {
  std::vector<Span> out;
  for (const QStringView piece : QStringView(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    const auto object = Json::decodeObject(piece.toUtf8());
    if (!object) continue;
    const auto span = Span::fromJson(*object);
    if (span && span->from < span->to) out.push_back(*span);
  }
  return out;
}

// An empty string counts as no root given.
QString resolvedRoot(const std::optional<QString>& given) {
  if (given && !given->isEmpty()) return *given;
  return root();
}
}  // namespace

// "from" and "to" must be JSON numbers (a quoted "1000" is refused); "why" may be absent or null,
// but any other non-string type refuses the whole row.
std::optional<Span> Span::fromJson(const QJsonObject& object) {
  const QJsonValue from = object.value(QStringLiteral("from")), to = object.value(QStringLiteral("to")),
                   why = object.value(QStringLiteral("why"));
  if (!from.isDouble() || !to.isDouble()) return std::nullopt;
  if (!why.isUndefined() && !why.isNull() && !why.isString()) return std::nullopt;
  return Span{from.toDouble(), to.toDouble(), why.isString() ? std::optional<QString>(why.toString()) : std::nullopt};
}

// Adds a slash only when root lacks one, so "/r/" and "/r" give the same path.
QString path(const QString& root) {
  return root + (root.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) +
         QStringLiteral("Transcripts/confidential.jsonl");
}

void setRoot(const QString& root) {
  std::lock_guard<std::mutex> guard(lock);
  rootSet = root;
}

// rootSet is read under the lock, but the default folder is computed after releasing it.
QString root() {
  {
    std::lock_guard<std::mutex> guard(lock);
    if (!rootSet.isEmpty()) return rootSet;
  }
  return AppPaths::fromEnvironment().defaultRecordingsDir();
}

// A missing file decodes as an empty text, parses to no spans and is cached under its not-exists
// stamp, so it keeps answering an empty list without reading.
std::optional<std::vector<Span>> spans(const std::optional<QString>& at) {
  const QString file = path(resolvedRoot(at));
  const Stamp stamp = stampOf(file);
  std::lock_guard<std::mutex> guard(lock);
  if (cache.path == file && cache.stamp == stamp) return cache.spans;
  // Three cases: absent gives empty text, present but unstattable gives nothing, present gives the
  // read result, which can also fail.
  std::optional<QString> text = stamp.exists ? (stamp.unknown ? std::nullopt : readText(file)) : QString();
  if (!text) {
    // Fails closed: words that may be confidential must not reach a model,
    // a note or a title because the list could not be read.
    if (!toldUnreadable.contains(file)) {
      toldUnreadable.insert(file);
      NSLog(QStringLiteral("Quillon: confidential spans ") + file +
            QStringLiteral(" cannot be read; everything counts as confidential until it reads"));
    }
    return std::nullopt;
  }
  toldUnreadable.remove(file);
  // The cache is replaced only after a successful read; a failed read returns nothing and leaves
  // the earlier entry in place.
  cache = {file, stamp, parse(*text)};
  return cache.spans;
}

// The ends are ordered first, so reversed arguments work. With a span [1000, 2000], the stretch
// [2000, 2500] fails 2000 < 2000 and is not covered, while the moment 2000 passes s.from <= 2000
// <= s.to and is.
bool covers(double from, double to, const std::optional<QString>& root) {
  const auto listed = spans(root);
  if (!listed) return true;
  const double lo = std::min(from, to), hi = std::max(from, to);
  return std::any_of(listed->begin(), listed->end(), [&](const Span& s) {
    return lo == hi ? s.from <= lo && lo <= s.to : lo < s.to && s.from < hi;
  });
}

// The temporary folder is removed when dir goes out of scope. The "not json" row checks that one
// bad line does not spoil the rest.
void selftest(const std::function<void(bool ok, const QString& name)>& check) {
  const QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/quillon-confidential-XXXXXX"));
  const QString root = dir.path();
  QDir(root).mkpath(QStringLiteral("Transcripts"));
  check(dir.isValid() && !covers(0, 100, root), QStringLiteral("control: no file, nothing is confidential"));

  QFile file(path(root));
  const bool written = file.open(QIODevice::WriteOnly) &&
                       file.write("{\"from\":1000,\"to\":2000,\"why\":\"forum confidential\"}\nnot json\n") > 0;
  file.close();
  check(written && covers(1500, 1600, root), QStringLiteral("confidential: a conversation inside the span is covered"));
  check(covers(900, 1100, root), QStringLiteral("confidential: a conversation running into the span is covered"));
  check(!covers(2000, 2500, root), QStringLiteral("decoy: a conversation after the span is not covered"));
  check(!covers(100, 999, root), QStringLiteral("decoy: a conversation before the span is not covered"));
  const auto read = spans(root);
  check(read && read->size() == 1, QStringLiteral("confidential: a malformed row is skipped, the rest read"));
  check(covers(1000, 1000, root) && covers(2000, 2000, root),
        QStringLiteral("confidential: a moment at either end of the span is covered"));
}
}  // namespace Confidential
