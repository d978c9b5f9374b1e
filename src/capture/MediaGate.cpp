/*
 * Scores classifier windows as music or speech, either live or over a whole file. For live
 * scoring, make() wires the stream's window callback to the gate, feed() gathers buffers, and
 * handOver() moves each batch onto the gate's serial queue. onMedia is then called there, and the
 * destructor drains what was gathered before the queue ends.
 */
#include "capture/MediaGate.h"

#include "core/Bundle.h"
#include "core/ChildProcess.h"
#include "core/Log.h"
#include "dayrecord/DayMemory.h"

#include <algorithm>
#include <vector>

const QStringList& MediaGate::musicLabels() {
  static const QStringList labels{QStringLiteral("music"),
                                  QStringLiteral("singing"),
                                  QStringLiteral("choir_singing"),
                                  QStringLiteral("plucked_string_instrument"),
                                  QStringLiteral("keyboard_musical"),
                                  QStringLiteral("brass_instrument"),
                                  QStringLiteral("bowed_string_instrument"),
                                  QStringLiteral("wind_instrument")};
  return labels;
}

std::unique_ptr<MediaGate> MediaGate::make(SoundClassifier& classifier, int rate, const Clock& clock) {
  std::unique_ptr<MediaGate> gate(new MediaGate(clock, rate));
  MediaGate* g = gate.get();
  // The callback holds the raw gate pointer and reads the gate's clock when a window is scored, so
  // onMedia gets the wall time of scoring.
  gate->stream_ = classifier.stream(rate, SoundClassifier::windowSeconds, SoundClassifier::windowOverlap,
                                    [g](const SoundWindow& w) {
                                      const Scores s = scores(w);
                                      if (isMedia(s.music, s.speech) && g->onMedia) g->onMedia(g->clock_.now());
                                    });
  if (!gate->stream_) return nullptr;
  return gate;
}

MediaGate::~MediaGate() { drain(); }

void MediaGate::feed(const float* samples, std::size_t count) {
  if (!samples || count == 0) return;
  gathered_.insert(gathered_.end(), samples, samples + count);
  // batchFrames_ is rate / 2: at 48000 Hz that is 24000, so 480-frame buffers are handed over
  // every 50th feed.
  if (gathered_.size() >= batchFrames_) handOver();
}

void MediaGate::handOver() {
  if (gathered_.empty()) return;
  // The batch is moved into the task and a fresh one is reserved, so the feeding thread and the
  // queue never share a vector.
  q_.async([this, buffer = std::move(gathered_)] {
    stream_->add(buffer.data(), buffer.size());
    position_ += static_cast<long long>(buffer.size());
  });
  gathered_ = {};
  gathered_.reserve(batchFrames_);
}

MediaGate::Scores MediaGate::scores(const SoundWindow& window) {
  Scores s;
  for (const QString& label : musicLabels())
    if (auto it = window.scores.find(label); it != window.scores.end()) s.music = std::max(s.music, *it);
  s.speech = window.scores.value(QStringLiteral("speech"), 0.0);
  return s;
}

std::optional<bool> MediaGate::fileIsMedia(SoundClassifier& classifier, const QString& path) {
  const auto windows = classifier.classifyFile(path, SoundClassifier::windowSeconds, SoundClassifier::windowOverlap);
  if (!windows || windows->empty()) return std::nullopt;
  return std::any_of(windows->begin(), windows->end(), [](const SoundWindow& w) {
    const Scores s = scores(w);
    // One window is enough: music 0.7 over speech 0.4 makes the file media.
    return s.music >= 0.6 && s.music > s.speech;
  });
}

void MediaGate::renderSpoken(const QString& text, const QString& path) {
  ChildRequest r;
  r.program = QStringLiteral("espeak-ng");
  r.args = {QStringLiteral("-w"), path, text};
  r.timeLimit = 60;
  ChildProcess::run(r);
}

void MediaGate::noteMusic(DayMemory& day, double at) {
  // The log is written only after the previous stretch has ended: music at 100 s sets mediaUntil
  // to 104, and music again at 102 s extends it to 106 without a log.
  if (day.mediaUntil < at) NSLog("Quillon: media gate: music on the microphone; those lines stay out of Remember");
  day.mediaUntil = at + mediaHold;
}
