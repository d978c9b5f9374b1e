/*
 * Keeps each split source's finals and its latest volatile text, and queues each layered final
 * until a tick finds it old enough to check. A queued phrase is compared with the split finals
 * from the look-back onward. Missed words may be rechecked against fresh volatile text and
 * requeued, waiting another hold each time, before emit receives them. Finals and layered phrases
 * older than keepFor are pruned on each tick.
 */
#include "capture/LayeredBaseline.h"

#include "capture/LayerCover.h"

#include <QStringList>
#include <algorithm>
#include <set>

namespace {
constexpr int coverRun = 6;
}

void LayeredBaseline::splitHeard(const QString& source, const QString& finalText, const QString& volatileText,
                                 double at) {
  auto v = volatile_.find(source);
  // The time moves only when the volatile text changes, so freshness counts from the last change:
  // the same text seen at 100 and 120 keeps at = 100.
  if (v == volatile_.end() || v->second.text != volatileText) volatile_[source] = Volatile{volatileText, at};
  if (!finalText.isEmpty()) finals_[source].push_back(Heard{at, finalText});
}

void LayeredBaseline::layeredFinal(const QString& text, double at) {
  pending_.push_back(Pending{Heard{at, text}, 0});
  layered_.push_back(Heard{at, text});
}

// One covering text per source that has written anything, in source order:
// its finals since the look-back before the phrase and, when asked, its
// volatile text while fresh.
QStringList LayeredBaseline::coverOf(double t, double now, bool withVolatile) const {
  // Finals have no upper time bound, so words written after the phrase count too; a source with
  // nothing in range still yields an empty text.
  std::set<QString> sources;
  for (const auto& [s, list] : finals_) sources.insert(s);
  for (const auto& [s, v] : volatile_) sources.insert(s);
  QStringList cover;
  for (const QString& s : sources) {
    QStringList parts;
    if (auto f = finals_.find(s); f != finals_.end())
      for (const Heard& h : f->second)
        if (h.t >= t - lookback) parts << h.text;
    if (withVolatile)
      if (auto v = volatile_.find(s); v != volatile_.end() && fresh(v->second, now)) parts << v->second.text;
    cover << parts.join(QLatin1Char(' '));
  }
  return cover;
}

void LayeredBaseline::tick(double now) {
  std::vector<Pending> back;
  std::size_t taken = 0;
  for (; taken < pending_.size(); ++taken) {
    const Pending& p = pending_[taken];
    // The queue is kept in time order and the loop stops at the first phrase not yet due; a phrase
    // is due after (tries + 1) holds: 6, 12, 18, then 24 seconds.
    if (now - p.heard.t < (p.tries + 1) * hold) break;
    const std::optional<QString> missed = LayerCover::missed(p.heard.text, coverOf(p.heard.t, now, false), coverRun);
    if (!missed) continue;  // already written by a split transcriber
    if (p.tries < retries) {
      // A split transcriber may still be writing those words.
      const auto recheck = LayerCover::missed(p.heard.text, coverOf(p.heard.t, now, true), coverRun);
      // If fresh volatile text covers the words or changes what is missed, wait another hold; an
      // identical result means the volatile text adds nothing, so the words go out now. After
      // three retries the finals alone decide.
      if (!recheck || *recheck != *missed) {
        back.push_back(Pending{p.heard, p.tries + 1});
        continue;
      }
    }
    if (emit) emit(*missed, p.heard.t);
  }
  // Requeued phrases sit ahead of the untouched rest; the stable sort restores time order.
  back.insert(back.end(), pending_.begin() + static_cast<std::ptrdiff_t>(taken), pending_.end());
  std::stable_sort(back.begin(), back.end(), [](const Pending& a, const Pending& b) { return a.heard.t < b.heard.t; });
  pending_ = std::move(back);

  auto old = [&](const Heard& h) { return h.t < now - keepFor; };
  for (auto& [s, list] : finals_) std::erase_if(list, old);
  std::erase_if(layered_, old);
}

int LayeredBaseline::words(const QString& source, double since, double now) const {
  qsizetype n = 0;
  if (auto f = finals_.find(source); f != finals_.end())
    for (const Heard& h : f->second)
      if (h.t >= since) n += LayerCover::tokens(h.text).size();
  if (auto v = volatile_.find(source); v != volatile_.end() && fresh(v->second, now))
    n += LayerCover::tokens(v->second.text).size();
  return static_cast<int>(n);
}

int LayeredBaseline::layeredWords(double since) const {
  qsizetype n = 0;
  for (const Heard& h : layered_)
    if (h.t >= since) n += LayerCover::tokens(h.text).size();
  return static_cast<int>(n);
}

QString LayeredBaseline::wrote(const QString& source, double since, double until, bool withVolatile,
                               double now) const {
  QStringList parts;
  if (auto f = finals_.find(source); f != finals_.end())
    for (const Heard& h : f->second)
      if (h.t >= since && h.t <= until) parts << h.text;
  if (withVolatile)
    if (auto v = volatile_.find(source); v != volatile_.end() && !v->second.text.isEmpty() && fresh(v->second, now))
      parts << v->second.text;
  return parts.join(QLatin1Char(' '));
}

void LayeredBaseline::reset() {
  finals_.clear();
  volatile_.clear();
  pending_.clear();
  layered_.clear();
}
