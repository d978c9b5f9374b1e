/*
 * Turns audio buffers into one loudness record per second per source. Each buffer's sum of squares
 * joins its source's open second, and the first buffer of a different second closes it into a
 * record holding the mean-power dB and the lowest and highest buffer dB; the newest 240 records
 * are kept. All maps share one mutex. The MicHealth rules compare such series second by second.
 */
#include "capture/LevelBook.h"

#include <algorithm>
#include <cmath>
#include <set>

float LevelBook::db(double meanPower) {
  // Mean powers at or below 1e-12 give a -120 dB floor instead of the log of zero; a mean power of
  // 0.01 gives -20 dB.
  if (meanPower <= 1e-12) return -120.0f;
  return static_cast<float>(10.0 * std::log10(meanPower));
}

// Four running sums: one long chain of additions would wait on each one.
double LevelBook::sumOfSquares(const float* samples, std::size_t count) {
  double part[4] = {0, 0, 0, 0};
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4)
    for (std::size_t k = 0; k < 4; ++k) part[k] += static_cast<double>(samples[i + k]) * samples[i + k];
  for (; i < count; ++i) part[0] += static_cast<double>(samples[i]) * samples[i];
  return (part[0] + part[1]) + (part[2] + part[3]);
}

void LevelBook::note(const QString& key, const float* samples, std::size_t count, int, std::optional<double> at) {
  if (count == 0 || !samples) return;
  noteSum(key, sumOfSquares(samples, count), count, at);
}

void LevelBook::noteSum(const QString& key, double sum, std::size_t count, std::optional<double> at) {
  if (count == 0) return;
  // lo and hi track per-buffer levels, so their spread shows how much loudness varied between the
  // buffers of one second, which speechy() needs to be at least 6 dB.
  const float level = db(sum / static_cast<double>(count));
  // Times truncate to whole seconds, so 12.1 and 12.9 both fall in second 12.
  const auto t = static_cast<long long>(at ? *at : clock_.uptime());

  std::lock_guard<std::mutex> guard(lock_);
  auto it = acc_.find(key);
  if (it != acc_.end() && it->second.t == t) {
    Acc& a = it->second;
    a.sumsq += sum;
    a.n += static_cast<long long>(count);
    a.lo = std::min(a.lo, level);
    a.hi = std::max(a.hi, level);
    return;
  }
  if (it != acc_.end() && it->second.n > 0) {
    const Acc& a = it->second;
    auto& list = secs_[key];
    // The closed second's dB comes from its total power, not from averaging buffer levels; records
    // beyond 240 are cut from the front.
    list.push_back(Sec{a.t, db(a.sumsq / static_cast<double>(a.n)), a.lo, a.hi});
    if (list.size() > static_cast<std::size_t>(keepSeconds))
      list.erase(list.begin(), list.begin() + static_cast<long>(list.size() - keepSeconds));
  }
  acc_[key] = Acc{t, sum, static_cast<long long>(count), level, level};
}

std::vector<LevelBook::Sec> LevelBook::seconds(const QString& key, long long from, long long to) const {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<Sec> out;
  auto it = secs_.find(key);
  if (it == secs_.end()) return out;
  for (const Sec& s : it->second)
    if (s.t >= from && s.t <= to) out.push_back(s);
  return out;
}

std::vector<QString> LevelBook::keys() const {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<QString> out;
  for (const auto& [k, v] : secs_) out.push_back(k);
  return out;
}

QString LevelBook::name(const QString& key) const {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = names_.find(key);
  return it == names_.end() ? key : it->second;
}

void LevelBook::setNames(const std::map<QString, QString>& names) {
  std::lock_guard<std::mutex> guard(lock_);
  for (const auto& [k, v] : names) names_[k] = v;
}

// With no system records the call counts as quiet; otherwise under 15% of its seconds may be above
// -55 dB: 3 loud of 20 is not quiet, 2 is.
bool LevelBook::callQuiet(long long from, long long to) const {
  const std::vector<Sec> sys = seconds(QStringLiteral("sys"), from, to);
  if (sys.empty()) return true;
  int loud = 0;
  for (const Sec& s : sys) loud += s.db > -55.0f ? 1 : 0;
  return static_cast<double>(loud) / static_cast<double>(sys.size()) < 0.15;
}

bool LevelBook::micCarried(long long from, long long to) const {
  return MicHealth::micCarried(seconds(QStringLiteral("blend"), from, to), seconds(QStringLiteral("sys"), from, to));
}

namespace MicHealth {
bool micCarried(const std::vector<LevelBook::Sec>& blend, const std::vector<LevelBook::Sec>& sys) {
  // Counts the speechy blend seconds and those in which system audio of the same second was
  // strictly louder; with 10 spoken, 4 louder still counts as carried, 5 does not.
  std::map<long long, float> call;
  for (const auto& s : sys) call[s.t] = s.db;
  int spoke = 0, louder = 0;
  for (const auto& s : blend) {
    if (!s.speechy()) continue;
    ++spoke;
    auto it = call.find(s.t);
    if (it != call.end() && it->second > s.db) ++louder;
  }
  return spoke > 0 && louder * 2 < spoke;
}

float awayDb(std::optional<double> setting) {
  // NaN and infinities fall back to 20, as a missing setting does.
  if (!setting || !std::isfinite(*setting)) return 20.0f;
  return static_cast<float>(*setting);
}

std::optional<QString> mainAway(const std::vector<LevelBook::Sec>& main,
                                const std::map<QString, std::vector<LevelBook::Sec>>& extras, float gap, int need) {
  std::map<long long, const LevelBook::Sec*> mainAt;
  for (const auto& s : main) mainAt.emplace(s.t, &s);
  std::set<long long> times;
  for (const auto& [key, secs] : extras)
    for (const auto& s : secs) times.insert(s.t);

  // For each second any extra has, the carrier is the loudest speechy extra. Main is away when it
  // is at least gap below the carrier, or gap + 10 below when main itself sounds speechy: with
  // carrier -30 and gap 20, a quiet main at -52 is away (limit -50), a speechy one is not (limit
  // -60). A missing main second counts as -120.
  int considered = 0, away = 0;
  std::map<QString, int> tally;
  for (long long t : times) {
    const QString* carrier = nullptr;
    float carrierDb = 0;
    for (const auto& [key, secs] : extras) {
      for (const auto& s : secs) {
        if (s.t != t || !s.speechy()) continue;
        if (!carrier || s.db > carrierDb) {
          carrier = &key;
          carrierDb = s.db;
        }
        break;
      }
    }
    if (!carrier) continue;
    ++considered;
    ++tally[*carrier];
    auto m = mainAt.find(t);
    const float mainDb = m == mainAt.end() ? -120.0f : m->second->db;
    const bool mainSpeechy = m != mainAt.end() && m->second->speechy();
    const float limit = carrierDb - gap - (mainSpeechy ? 10.0f : 0.0f);
    if (mainDb <= limit) ++away;
  }
  // Needs at least `need` considered seconds with 90% of them away; the extra that carried most
  // often wins, and ties go to the first key in map order.
  if (considered < need || away < 0.9 * considered) return std::nullopt;
  const QString* best = nullptr;
  int bestCount = -1;
  for (const auto& [key, n] : tally)
    if (n > bestCount) {
      best = &key;
      bestCount = n;
    }
  return best ? std::optional<QString>(*best) : std::nullopt;
}

bool youStalled(const std::vector<LevelBook::Sec>& blend, const std::vector<LevelBook::Sec>& sys, int youWords,
                int layeredWords) {
  // Counts speechy blend seconds in which system audio was at or below -55 dB or has no record for
  // that second.
  std::set<long long> quiet, all;
  for (const auto& s : sys) {
    all.insert(s.t);
    if (s.db <= -55.0f) quiet.insert(s.t);
  }
  int count = 0;
  for (const auto& s : blend)
    if (s.speechy() && (quiet.count(s.t) || !all.count(s.t))) ++count;
  return count >= 20 && youWords < 3 && layeredWords > 11;
}
}  // namespace MicHealth
