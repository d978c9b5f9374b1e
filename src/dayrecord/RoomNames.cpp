// Speakers named after the fact: room naming puts names on recent room lines,
// the day graph's relabels correct lines it now knows better. Each change
// reaches the lines in memory, the day files and, as a retag row carrying the
// line's first id, the live feed.
#include "dayrecord/DayMemory.h"

#include <QFileInfo>
#include <set>

namespace {
using Retags = std::vector<std::pair<DayLine, QString>>;

QString liveLabel(const QString& name) { return name == QStringLiteral("You") ? QStringLiteral("ME") : name; }

// The label the feed shows for a line that was never retagged.
QString shownLabel(const std::optional<QString>& who) {
  if (!who) return QStringLiteral("ROOM");
  return liveLabel(*who);
}

// Applies `change` to the lines of each day file; a file is written back
// (with its Markdown) only when a line changed.
void relabelDayFiles(const QString& root, const std::set<QString>& days,
                     const std::function<bool(DayLine&)>& change) {
  for (const QString& day : days) {
    const QString path = root + QStringLiteral("/Transcripts/") + day + QStringLiteral(".jsonl");
    if (!QFileInfo::exists(path)) continue;
    auto lines = DayMemory::readDayFile(path);
    if (!lines) continue;
    bool changed = false;
    for (DayLine& l : *lines) changed = change(l) || changed;
    if (!changed) continue;
    DayMemory::writeJSONL(*lines, path);
    DayMemory::renderTranscript(root, day);
  }
}

void appendRetags(const QString& liveDir, const Retags& retags, double now) {
  for (const auto& [line, label] : retags) DayMemory::appendLive(liveDir, line, true, label, now);
}
}  // namespace

void DayMemory::applyRoomNames(const std::map<double, QString>& names) {
  if (names.empty()) return;
  Retags retags;
  for (DayLine& l : recentLines) {
    const auto name = names.find(l.t);
    if (l.who || name == names.end()) continue;
    const QString label = liveLabel(name->second);
    if (const auto shown = liveLabels.find(l.t); shown == liveLabels.end() || shown->second != label) {
      liveLabels[l.t] = label;
      retags.emplace_back(l, label);
    }
    l.who = name->second;
  }
  if (liveLabels.size() > liveLabelLimit) {
    std::set<double> held;
    for (const DayLine& l : recentLines) held.insert(l.t);
    std::erase_if(liveLabels, [&](const auto& entry) { return !held.count(entry.first); });
  }
  if (onChange) onChange();

  const QString root = root_, liveDir = liveCallsDir;
  const double now = wallClock->now();
  if (!retags.empty()) onIO([liveDir, retags, now] { appendRetags(liveDir, retags, now); });
  std::set<QString> days;
  for (const auto& [t, name] : names) days.insert(dayName(t));
  onIO([root, days, names] {
    relabelDayFiles(root, days, [&](DayLine& l) {
      const auto name = names.find(l.t);
      if (l.who || name == names.end()) return false;
      l.who = name->second;
      return true;
    });
  });
}

void DayMemory::applyBackfill(std::vector<Relabel> items) {
  if (items.empty()) return;
  if (!Dispatch::isMainThread()) {
    Dispatch::toMain([this, life = std::weak_ptr<int>(life_), items = std::move(items)]() mutable {
      if (!life.expired()) applyBackfill(std::move(items));
    });
    return;
  }
  std::map<double, Relabel> changes;
  for (Relabel& r : items) changes[r.t] = std::move(r);  // a later change of the same line wins

  Retags retags;
  for (DayLine& l : recentLines) {
    const auto change = changes.find(l.t);
    if (change == changes.end() || l.who != change->second.old) continue;
    l.who = change->second.now;
    const QString label = liveLabel(change->second.now);
    const auto shown = liveLabels.find(l.t);
    const QString before = shown != liveLabels.end() ? shown->second : shownLabel(change->second.old);
    if (before != label) {
      liveLabels[l.t] = label;
      retags.emplace_back(l, label);
    }
  }
  if (onChange) onChange();

  const QString root = root_, liveDir = liveCallsDir;
  const double now = wallClock->now();
  std::set<QString> days;
  for (const auto& [t, change] : changes) days.insert(dayName(t));
  // Lines older than the recent hour are relabelled in their day files only.
  onIO([root, liveDir, retags, now, days, changes] {
    appendRetags(liveDir, retags, now);
    relabelDayFiles(root, days, [&](DayLine& l) {
      const auto change = changes.find(l.t);
      if (change == changes.end() || l.who != change->second.old || l.who == change->second.now) return false;
      l.who = change->second.now;
      return true;
    });
  });
}
