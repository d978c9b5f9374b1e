/*
 * Keeps the main microphone as a ring read from head_, and each extra microphone as a vector whose
 * front is consumed. mix() drains them in step with the encoder's buffers and adds one blend to
 * every channel. Both kinds are capped at backlog(rate), so slow mixing drops the oldest samples
 * instead of growing memory.
 */
#include "capture/MicMix.h"

#include <QStringLiteral>
#include <algorithm>

void MicMix::append(const float* samples, std::size_t count, int rate) {
  ring_.insert(ring_.end(), samples, samples + count);
  const std::size_t cap = backlog(rate);
  // At 48000 Hz and 0.5 s the cap is 24000 unread samples; older ones are skipped by moving head_,
  // not erased here.
  if (ring_.size() - head_ > cap) head_ = ring_.size() - cap;
  compact();
}

void MicMix::clear() {
  ring_.clear();
  head_ = 0;
}

void MicMix::compact() {
  // Erasing waits until more than 8192 samples are consumed, so most calls move no memory.
  if (head_ <= compactAfter) return;
  ring_.erase(ring_.begin(), ring_.begin() + static_cast<long>(head_));
  head_ = 0;
}

void MicMix::appendExtra(std::uint32_t id, const float* samples, std::size_t count, int rate) {
  std::vector<float>& ring = extras_[id];
  ring.insert(ring.end(), samples, samples + count);
  const std::size_t cap = backlog(rate);
  if (ring.size() > cap) ring.erase(ring.begin(), ring.end() - static_cast<long>(cap));
}

void MicMix::clearExtras() {
  extras_.clear();
  automix_ = Automix{};
}

MicMix::Result MicMix::mix(float* buffer, std::size_t count, int chans, LevelBook& levels, int rate) {
  Result r;
  if (chans <= 0) return r;
  const std::size_t frames = count / static_cast<std::size_t>(chans);
  // The main ring yields at most one sample per frame: a 1024-sample stereo buffer takes up to
  // 512.
  const std::size_t n = std::min(unread(), frames);
  r.main.assign(ring_.begin() + static_cast<long>(head_), ring_.begin() + static_cast<long>(head_ + n));
  head_ += n;
  const double mainSum = LevelBook::sumOfSquares(r.main.data(), r.main.size());
  levels.noteSum(QStringLiteral("main"), mainSum, r.main.size());
  std::vector<std::vector<float>> sources;
  std::size_t longest = r.main.size();
  for (auto& [id, ring] : extras_) {
    if (ring.empty()) continue;
    const std::size_t take = std::min(ring.size(), frames);
    std::vector<float> chunk(ring.begin(), ring.begin() + static_cast<long>(take));
    if (frames >= 1) ring.erase(ring.begin(), ring.begin() + static_cast<long>(take));
    levels.note(QStringLiteral("mic-") + QString::number(id), chunk, rate);
    longest = std::max(longest, chunk.size());
    sources.push_back(std::move(chunk));
  }
  if (longest > 0) {
    // With no extra microphone the main samples go in as they are, and the sum already computed is
    // reused for the "blend" level.
    if (sources.empty()) {
      r.blend = r.main;
      levels.noteSum(QStringLiteral("blend"), mainSum, r.blend.size());
    } else {
      // Main goes first, then the extras in ascending identifier order; longest sizes the automix
      // output.
      sources.insert(sources.begin(), r.main);
      r.blend = automix_.mix(sources, longest);
      levels.note(QStringLiteral("blend"), r.blend, rate);
    }
    // A blend shorter than the buffer leaves the tail frames untouched.
    const std::size_t upto = std::min(frames, r.blend.size());
    const float* blend = r.blend.data();
    if (chans == 2) {
      for (std::size_t j = 0; j < upto; ++j) {
        buffer[2 * j] = std::clamp(buffer[2 * j] + blend[j], -1.0f, 1.0f);
        buffer[2 * j + 1] = std::clamp(buffer[2 * j + 1] + blend[j], -1.0f, 1.0f);
      }
    } else {
      for (std::size_t j = 0; j < upto; ++j)
        for (int k = 0; k < chans; ++k) {
          float& s = buffer[j * static_cast<std::size_t>(chans) + static_cast<std::size_t>(k)];
          s = std::clamp(s + blend[j], -1.0f, 1.0f);
        }
    }
  }
  compact();
  return r;
}

std::vector<float> downmix(const float* samples, std::size_t count, int chans) {
  // Mono input is copied whole; for 5 samples in 2 channels only 2 frames are averaged.
  if (chans <= 1) return std::vector<float>(samples, samples + count);
  const std::size_t frames = count / static_cast<std::size_t>(chans);
  std::vector<float> out(frames);
  for (std::size_t f = 0; f < frames; ++f) {
    float sum = 0;
    for (int c = 0; c < chans; ++c) sum += samples[f * static_cast<std::size_t>(chans) + static_cast<std::size_t>(c)];
    out[f] = sum / static_cast<float>(chans);
  }
  return out;
}
