// Call phrases the live transcript missed, heard again from the call's audio
// after the call: merged into their day files in time order unless the owner
// withheld that stretch, and confirmed by reading the files back.
#include "core/Files.h"
#include "dayrecord/Confidential.h"
#include "dayrecord/DayMemory.h"

#include <QFileInfo>
#include <algorithm>
#include <map>

namespace {
constexpr double withheldMargin = 3;  // a phrase this close to a withheld span is withheld too
constexpr double recentWindow = 3600;

bool holds(const std::vector<DayLine>& lines, const DayLine& line) {
  return std::any_of(lines.begin(), lines.end(), [&](const DayLine& l) { return l.t == line.t && l.text == line.text; });
}

bool byTime(const DayLine& a, const DayLine& b) { return a.t < b.t; }

struct DayMerge {
  bool saved = false;
  std::vector<DayLine> added;  // lines the file did not hold before
};

// Merges one day's lines into its file and reads it back.
DayMerge mergeDay(const QString& path, const std::vector<DayLine>& group) {
  DayMerge out;
  auto lines = DayMemory::readDayFile(path);
  if (!lines) return out;  // an unreadable day file is never replaced
  for (const DayLine& l : group)
    if (!holds(*lines, l) && !holds(out.added, l)) out.added.push_back(l);
  lines->insert(lines->end(), out.added.begin(), out.added.end());
  std::stable_sort(lines->begin(), lines->end(), byTime);
  Files::ensurePrivateDir(QFileInfo(path).absolutePath());
  DayMemory::writeJSONL(*lines, path);

  const auto back = DayMemory::readDayFile(path);
  out.saved = back && std::all_of(group.begin(), group.end(), [&](const DayLine& l) { return holds(*back, l); });
  std::stable_sort(out.added.begin(), out.added.end(), byTime);
  return out;
}
}  // namespace

void DayMemory::addRecovered(std::vector<Recovered> items, const QString& root,
                             std::function<void(std::optional<int>)> done) {
  if (!enabled || root_.isEmpty() || root_ != root) {
    done(std::nullopt);
    return;
  }
  if (items.empty()) {
    done(0);
    return;
  }
  const std::vector<Span> withheld = withheldSpans();
  std::vector<DayLine> kept;
  for (Recovered& r : items) {
    const double t = r.line.t;
    const bool nearWithheld = std::any_of(withheld.begin(), withheld.end(), [&](const Span& s) {
      return r.from <= s.to + withheldMargin && t >= s.from - withheldMargin;
    });
    if (nearWithheld || Confidential::covers(r.from, t, root)) continue;
    if (wasDictating(t)) r.line.src = QString::fromLatin1(dictationSrc);
    kept.push_back(std::move(r.line));
  }
  if (kept.empty()) {
    done(0);
    return;
  }

  const double now = wallClock->now();
  for (const DayLine& l : kept) {
    if (l.src == QString::fromLatin1(dictationSrc)) continue;  // dictation stays out of Remember
    if (l.t >= now - recentWindow) recentLines.push_back(l);
    pending.push_back(l);
    pendingChars += characterCount(l.text);
  }
  std::stable_sort(recentLines.begin(), recentLines.end(), byTime);

  const QString liveDir = liveCallsDir, today = dayName(now);
  onIO([this, life = std::weak_ptr<int>(life_), kept, root, liveDir, today, now, done = std::move(done)] {
    std::map<QString, std::vector<DayLine>> byDay;
    for (const DayLine& l : kept) byDay[dayName(l.t)].push_back(l);
    int count = 0;
    bool failed = false;
    for (const auto& [day, group] : byDay) {
      const DayMerge merge = mergeDay(root + QStringLiteral("/Transcripts/") + day + QStringLiteral(".jsonl"), group);
      if (!merge.saved) {
        failed = true;
        continue;
      }
      count += static_cast<int>(group.size());
      if (rootBox() != root) continue;
      renderTranscript(root, day);
      if (day == today)
        for (const DayLine& l : merge.added) appendLive(liveDir, l, false, std::nullopt, now);
    }
    const std::optional<int> result = failed ? std::nullopt : std::optional<int>(count);
    Dispatch::toMain([this, life, done, result] {
      if (!life.expired() && onChange) onChange();
      done(result);  // even when the record is gone: the caller waits for it
    });
  });
}
