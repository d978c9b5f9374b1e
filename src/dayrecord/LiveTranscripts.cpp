#include "dayrecord/LiveTranscripts.h"

#include "core/DayNames.h"
#include "core/Files.h"
#include "dayrecord/DayMemory.h"
#include "dayrecord/HealthLog.h"
#include "dayrecord/TranscriptDocument.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Which file a path is and how far it went: an atomic replace is a new inode.
struct Stamp {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  qint64 mtimeNs = 0;
  bool sameFile(const Stamp& o) const { return exists == o.exists && dev == o.dev && ino == o.ino; }
  bool operator==(const Stamp&) const = default;
};

Stamp stampOf(const struct stat& st) {
  return {true, st.st_dev, st.st_ino, st.st_size, qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

Stamp stampOf(const QString& path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
  return stampOf(st);
}

// The day lines of the whole lines in bytes; a torn end waits for its newline.
std::vector<DayLine> wholeLines(const QByteArray& bytes, qsizetype& used) {
  used = bytes.lastIndexOf('\n') + 1;
  return DayMemory::dayLines(bytes.left(used));
}

std::optional<QByteArray> readFrom(const QString& path, qint64 from, qint64 to) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly) || !f.seek(from)) return std::nullopt;
  QByteArray bytes = f.read(to - from);
  if (bytes.size() != to - from) return std::nullopt;
  return bytes;
}

bool writeAt(int fd, off_t at, const QByteArray& bytes) {
  const char* p = bytes.constData();
  qsizetype left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::pwrite(fd, p, static_cast<size_t>(left), at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= n;
    at += n;
  }
  return true;
}
}  // namespace

struct LiveTranscripts::Day {
  QString root;
  QString day;
  bool pending = false;
  double lastRender = -std::numeric_limits<double>::infinity();
  unsigned long long touchedAt = 0;

  // What the document was built from.
  std::optional<TranscriptDocument> doc;
  Stamp dayFile;
  qint64 consumed = 0;  // bytes of the day file in the document
  Stamp health;
  Stamp meetings;
  unsigned zone = 0;

  // The Markdown file as this renderer last left it.
  struct Written {
    Stamp file;
    qsizetype settled = 0;
    qsizetype heading = 0;
    qsizetype body = 0;
    int bodyGeneration = 0;
  };
  std::optional<Written> written;

  QString transcripts() const { return root + QStringLiteral("/Transcripts/") + day; }
  QString dayPath() const { return transcripts() + QStringLiteral(".jsonl"); }
  QString markdownPath() const { return transcripts() + QStringLiteral(".md"); }
  QString meetingsPath() const { return root + QStringLiteral("/Meetings/index.jsonl"); }

  // Brings the document up to the files; false when the day file exists but
  // cannot be read (its Markdown is then left as it is).
  bool catchUp();
  bool rebuild(const Stamp& file);
  bool write();
  bool writeEnd(const QByteArray& heading, const QByteArray& ending);
};

bool LiveTranscripts::Day::catchUp() {
  const Stamp file = stampOf(dayPath());
  const Stamp nowHealth = stampOf(HealthLog::path(root));
  const Stamp nowMeetings = stampOf(meetingsPath());
  bool whole = !doc || !(nowHealth == health) || !(nowMeetings == meetings) || zone != DayNames::zoneGeneration() ||
               !file.sameFile(dayFile) || file.size < consumed;
  if (!whole && file.size > consumed) {
    const auto tail = readFrom(dayPath(), consumed, file.size);
    qsizetype used = 0;
    if (!tail) whole = true;
    for (const DayLine& line : tail ? wholeLines(*tail, used) : std::vector<DayLine>{}) {
      if (!doc->add(line)) {
        whole = true;  // a line from before the last conversation
        break;
      }
    }
    consumed += used;
  }
  if (!whole) return true;
  health = nowHealth;
  meetings = nowMeetings;
  return rebuild(file);
}

bool LiveTranscripts::Day::rebuild(const Stamp& file) {
  std::vector<DayLine> lines;
  qsizetype used = 0;
  if (file.exists) {
    const auto bytes = Files::read(dayPath());
    if (!bytes) {
      doc.reset();
      return false;
    }
    lines = wholeLines(*bytes, used);
  }
  std::stable_sort(lines.begin(), lines.end(), [](const DayLine& a, const DayLine& b) { return a.t < b.t; });
  doc.emplace(DayMemory::longDay(day), DayMemory::keptMeetings(root, day), DayMemory::healthGaps(root, day));
  for (const DayLine& line : lines) doc->add(line);
  dayFile = file;
  consumed = used;
  zone = DayNames::zoneGeneration();
  written.reset();  // the whole file is written anew
  return true;
}

bool LiveTranscripts::Day::write() {
  const QByteArray heading = doc->heading();
  const QByteArray ending = doc->ending();
  if (written && stampOf(markdownPath()) == written->file && writeEnd(heading, ending)) return true;
  written.reset();
  if (!Files::writeAtomically(markdownPath(), doc->text(), Files::Durability::cached)) return false;
  written = Written{stampOf(markdownPath()), doc->settled().size(), heading.size(), doc->body().size(),
                    doc->bodyGeneration()};
  return true;
}

// Writes what changed since the last write over the end of the file: the
// newly settled text, or the last conversation (its heading when that kept
// its length, then the new words), and what follows it.
bool LiveTranscripts::Day::writeEnd(const QByteArray& heading, const QByteArray& ending) {
  const QByteArray& settled = doc->settled();
  const QByteArray& body = doc->body();
  Written& w = *written;
  const int fd = ::open(QFile::encodeName(markdownPath()).constData(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = true;
  off_t from = 0;
  QByteArray bytes;
  if (settled.size() != w.settled) {
    from = w.settled;
    bytes = settled.mid(w.settled) + heading + body + ending;
  } else if (doc->bodyGeneration() != w.bodyGeneration || heading.size() != w.heading) {
    from = w.settled;
    bytes = heading + body + ending;
  } else {
    ok = writeAt(fd, w.settled, heading);
    from = w.settled + w.heading + w.body;
    bytes = body.mid(w.body) + ending;
  }
  ok = ok && writeAt(fd, from, bytes) && ::ftruncate(fd, from + bytes.size()) == 0;
  struct stat st {};
  ok = ok && ::fstat(fd, &st) == 0;
  ok = ::close(fd) == 0 && ok;
  if (!ok) return false;
  w = Written{stampOf(st), settled.size(), heading.size(), body.size(), doc->bodyGeneration()};
  return true;
}

LiveTranscripts::LiveTranscripts() = default;
LiveTranscripts::~LiveTranscripts() = default;

void LiveTranscripts::clear() { days_.clear(); }

void LiveTranscripts::touched(const QString& root, const QString& day) {
  auto& slot = days_[root + QLatin1Char('\n') + day];
  if (!slot) {
    slot = std::make_unique<Day>();
    slot->root = root;
    slot->day = day;
  }
  slot->pending = true;
  slot->touchedAt = ++touches_;
}

void LiveTranscripts::lookForChanges() {
  for (auto& [key, day] : days_)
    if (day->doc && (!(stampOf(HealthLog::path(day->root)) == day->health) ||
                     !(stampOf(day->meetingsPath()) == day->meetings)))
      day->pending = true;
}

bool LiveTranscripts::renderDue(double now, bool force) {
  bool waiting = false;
  for (auto& [key, day] : days_) {
    if (!day->pending) continue;
    // A clock that went back counts as due.
    if (!force && now - day->lastRender < every && now >= day->lastRender) {
      waiting = true;
      continue;
    }
    day->lastRender = now;
    day->pending = !render(*day);
    waiting = waiting || day->pending;
  }
  forgetOldDays();
  return waiting;
}

bool LiveTranscripts::render(Day& day) {
  if (!day.catchUp()) return true;  // unreadable: nothing to render until it changes
  return day.write();
}

void LiveTranscripts::forgetOldDays() {
  while (days_.size() > keptDays) {
    auto oldest = days_.end();
    for (auto it = days_.begin(); it != days_.end(); ++it)
      if (!it->second->pending && (oldest == days_.end() || it->second->touchedAt < oldest->second->touchedAt))
        oldest = it;
    if (oldest == days_.end()) return;
    days_.erase(oldest);
  }
}
