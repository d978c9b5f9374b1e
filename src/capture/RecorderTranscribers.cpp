/*
 * Connects a recorder to a transcriber wiring. The wiring is built on the recorder's audio queue,
 * with a set of getters that read the recorder's live settings each time they are asked. The
 * wiring's text callbacks are forwarded to the recorder's callbacks of the same name. The object
 * then registers itself as the recorder's `transcription`, and the destructor undoes that
 * registration. The feed methods only reshape arguments into the wiring's buffer calls.
 */
#include "capture/RecorderTranscribers.h"

#include "capture/Recorder.h"

namespace {
// Each getter captures the recorder by reference and reads it when called, so the wiring sees
// setting changes without being told; the recorder must outlive the wiring.
TranscriberWiring::RecorderState stateOf(Recorder& r) {
  TranscriberWiring::RecorderState s;
  s.micOn = [&r] { return r.micOn(); };
  s.encoderRunning = [&r] { return r.isRecording(); };
  s.muteSystem = [&r] { return r.muteSystem(); };
  s.includeMicInTranscript = [&r] { return r.includeMicInTranscript.load(); };
  s.transcribeEnabled = [&r] { return r.transcribeEnabled.load(); };
  s.separateVoices = [&r] { return r.separateVoices.load(); };
  s.localeId = [&r] { return r.transcriptLocaleId; };
  return s;
}
}  // namespace

RecorderTranscribers::RecorderTranscribers(Recorder& recorder, TranscriberWiring::EngineFactory factory,
                                           UserDefaults* defaults, Scheduler* scheduler)
    : recorder_(recorder), wiring_(recorder.audioQueue(), stateOf(recorder), std::move(factory), defaults, scheduler) {
  // The forwarding lambdas capture this alias to the recorder, so they never touch this object.
  Recorder& r = recorder_;
  // Read at each update: the owner may set or clear a callback at any time.
  wiring_.onTranscript = [&r](const QString& f, const QString& v, double at) {
    if (r.onTranscript) r.onTranscript(f, v, at);
  };
  wiring_.onTranscriptStatus = [&r](const QString& line) {
    if (r.onTranscriptStatus) r.onTranscriptStatus(line);
  };
  wiring_.onLine = [&r](const QString& text, const QString& source) {
    if (r.onLine) r.onLine(text, source);
  };
  wiring_.onSplitHeard = [&r](const QString& source, const QString& f, const QString& v, double at) {
    if (r.onSplitHeard) r.onSplitHeard(source, f, v, at);
  };
  wiring_.onMicFinal = [&r](const QString& text, double at) {
    if (r.onMicFinal) r.onMicFinal(text, at);
  };
  wiring_.onLayeredFinal = [&r](const QString& text, double at) {
    if (r.onLayeredFinal) r.onLayeredFinal(text, at);
  };
  // Registration comes last, so a feed arriving through `transcription` finds every callback
  // already set.
  recorder_.transcription = this;
}

RecorderTranscribers::~RecorderTranscribers() {
  // The pointer is cleared only while it still names this object, so a newer registration is left
  // alone.
  if (recorder_.transcription == this) recorder_.transcription = nullptr;
  // An audio step that read the pointer before the detach ends before we go.
  recorder_.audioQueue().sync([] {});
}

bool RecorderTranscribers::listening() const { return wiring_.listening(); }

void RecorderTranscribers::feedLive(const float* samples, std::size_t count, int channels, int rate) {
  // A channel count of zero or less would make the frame division below divide by zero; such
  // blocks are dropped.
  if (channels < 1) return;
  // Converts the sample count to frames: 960 interleaved stereo samples give 480 frames, and any
  // trailing partial frame is ignored.
  wiring_.systemBuffer(PcmView{samples, count / static_cast<std::size_t>(channels), channels, static_cast<double>(rate)});
}

void RecorderTranscribers::feedLiveMono(const std::vector<float>& samples, int rate) {
  wiring_.liveMono(samples.data(), samples.size(), rate);
}

void RecorderTranscribers::feedMicMono(const std::vector<float>& samples, int rate) {
  wiring_.micBlend(samples.data(), samples.size(), rate);
}

void RecorderTranscribers::feedLayeredMono(const std::vector<float>& samples, int rate) {
  wiring_.layeredMono(samples.data(), samples.size(), rate);
}
