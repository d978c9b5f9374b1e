// Where two-channel files live and how long they may: a file lives exactly
// as long as the recording that covers it, a kept copy as long as its clip.
#include "capture/SplitAudio.h"

#include "core/Files.h"
#include "core/Settings.h"
#include "dayrecord/DayMemory.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace SplitAudio {
namespace {
// Seconds of gap or shortfall that covered() forgives when reconcile() checks a split file against
// the recordings.
constexpr double reconcileSlack = 3;
constexpr double stillWriting = 120;  // a file touched this recently may still grow
// The ADTS sampling-frequency table, indexed by the header's 4-bit frequency field; adtsRate()
// refuses indexes 13 to 15, which fall outside it.
constexpr int adtsRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};

// Only names ending ".aac", hidden ones included, sorted by name; a folder that does not exist
// gives an empty list.
QStringList aacNames(const QString& folder) {
  QStringList names;
  for (const QString& n : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name))
    if (n.endsWith(QStringLiteral(".aac"))) names << n;
  return names;
}

// Seconds since the epoch with the millisecond fraction kept, or nothing when the file has no
// valid time.
std::optional<double> modified(const QFileInfo& info) {
  const QDateTime m = info.lastModified();
  if (!m.isValid()) return std::nullopt;
  return static_cast<double>(m.toMSecsSinceEpoch()) / 1000.0;
}
}  // namespace

// Splitting is on when there are no defaults or the "splitCallAudio" key was never stored; only a
// stored false turns it off.
bool on(const UserDefaults* defaults) {
  if (!defaults) return true;
  return defaults->storedBool(QStringLiteral("splitCallAudio")).value_or(true);
}

QString dir(const QString& root) { return root + QStringLiteral("/Split"); }
QString savedDir(const QString& root) { return root + QStringLiteral("/Saved/Split"); }
// The live folder first, then the folder of kept copies.
QStringList folders(const QString& root) { return {dir(root), savedDir(root)}; }

// Looks only at these two fixed paths, in this order, and does not search PATH; the first
// executable file wins.
std::optional<QString> ffmpegPath() {
  for (const char* p : {"/usr/local/bin/ffmpeg", "/usr/bin/ffmpeg"}) {
    const QFileInfo info(QString::fromLatin1(p));
    if (info.isFile() && info.isExecutable()) return info.filePath();
  }
  return std::nullopt;
}

// One span per non-empty .aac file directly in root whose name gives a start time, running from
// that start to its last write. The spans come back unsorted, because covered() sorts them itself.
std::vector<Span> recordingSpans(const QString& root) {
  std::vector<Span> spans;
  for (const QFileInfo& info : QDir(root).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted)) {
    if (!info.fileName().endsWith(QStringLiteral(".aac")) || info.size() < 1) continue;
    const auto start = DayMemory::segmentStart(info.fileName());
    const auto end = modified(info);
    if (start && end) spans.push_back({*start, *end});  // a segment being written ends at its latest write
  }
  return spans;
}

// The slack forgives a small join between segments; it never stands in for
// the recording.
bool covered(double a, double b, std::vector<Span> spans, double slack) {
  // An empty or reversed interval is never covered. Spans are walked by start, and each one that
  // begins within slack of the point reached so far extends it. Example with slack 3: a=0, b=100
  // and spans [0,50], [52,100] give inside 50+48=98 and reach 100, so the interval is covered;
  // with [60,100] instead, 60 > 53 stops the walk at 50.
  if (a >= b) return false;
  std::stable_sort(spans.begin(), spans.end(), [](const Span& x, const Span& y) { return x.start < y.start; });
  double reached = a, inside = 0;
  for (const Span& s : spans) {
    if (s.end <= reached) continue;
    if (s.start > reached + slack) break;
    inside += std::max(0.0, std::min(b, s.end) - std::max(reached, s.start));
    reached = std::max(reached, s.end);
    if (reached >= b) break;
  }
  // Both tests must pass: the spans must reach within slack of b, and their overlap must be at
  // least half the interval and no more than two slacks short of all of it.
  return reached >= b - slack && inside >= std::max((b - a) * 0.5, (b - a) - 2 * slack);
}

// Deletes the live split files that no recording covers any more and returns their names. A file
// is kept if the recordings cover it either by its name-to-mtime dates or by its probed length.
QStringList reconcile(const QString& root, double now) {
  QStringList deleted;
  std::optional<std::vector<Span>> spans;
  for (const QString& name : aacNames(dir(root))) {
    const QString path = dir(root) + QLatin1Char('/') + name;
    const QFileInfo info(path);
    const auto mtime = info.exists() ? modified(info) : std::nullopt;
    // A file with no readable time, or one written within stillWriting seconds of now, is left
    // alone this pass.
    if (!mtime || now - *mtime <= stillWriting) continue;
    const auto start = DayMemory::segmentStart(name);
    if (!start) continue;  // a name that gives no time is never deleted
    // The root is listed at most once per pass, and only when some file is old enough to judge.
    if (!spans) spans = recordingSpans(root);
    // An mtime earlier than the name's start gives an empty range, which skips the date test and
    // leaves only the duration test.
    const double endByDate = std::max(*start, *mtime);
    if (*start < endByDate && covered(*start, endByDate, *spans, reconcileSlack)) continue;
    // A second chance for files the date test missed: the probed duration, counted from the name's
    // start.
    if (info.size() > 0)
      if (const auto d = DayMemory::probeDuration(path); d && *d > 0 && covered(*start, *start + *d, *spans, reconcileSlack))
        continue;
    // A name is reported only when the removal succeeds.
    if (Files::removeInside(root, path)) deleted << name;
  }
  return deleted;
}

// A kept copy is removed once Saved no longer holds a file of the same name. Returns the names
// removed.
QStringList mirrorSaved(const QString& root) {
  QStringList deleted;
  for (const QString& name : aacNames(savedDir(root))) {
    if (QFileInfo::exists(root + QStringLiteral("/Saved/") + name)) continue;
    if (Files::removeInside(root, savedDir(root) + QLatin1Char('/') + name)) deleted << name;
  }
  return deleted;
}

// Returns the files that overlap [from, to), meaning start < to and start + duration > from,
// sorted by start. Empty or unprobeable files are left out. Example: from 100 and to 200 take a
// file starting at 50 that lasts 60 s, because it ends at 110.
std::vector<File> files(const QString& folder, double from, double to) {
  std::vector<File> out;
  for (const QString& name : aacNames(folder)) {
    const auto start = DayMemory::segmentStart(name);
    if (!start || *start >= to) continue;
    const QString path = folder + QLatin1Char('/') + name;
    if (QFileInfo(path).size() <= 0) continue;
    const auto d = DayMemory::probeDuration(path);
    if (!d || *d <= 0) continue;
    if (from < *start + *d) out.push_back({path, *start, *start + *d});
  }
  std::stable_sort(out.begin(), out.end(), [](const File& a, const File& b) { return a.start < b.start; });
  return out;
}

// Reads the 7-byte ADTS header. It needs the 12-bit sync word and zero layer bits, then takes the
// frequency index from bits 2 to 5 of the third byte.
std::optional<int> adtsRate(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray h = file.read(7);
  if (h.size() < 7) return std::nullopt;
  const auto* b = reinterpret_cast<const unsigned char*>(h.constData());
  if (b[0] != 0xFF || (b[1] & 0xF6) != 0xF0) return std::nullopt;
  const int index = (b[2] >> 2) & 0x0F;
  if (index > 12) return std::nullopt;
  return adtsRates[index];
}
}  // namespace SplitAudio
