// CPU of a whole recording session with live transcription on against the
// same session with it off: a fake microphone and a fake output monitor play
// espeak-ng speech at real time, mixed, encoded and (when on) transcribed.
// Usage: bench_recorder_transcription [seconds]  (60 by default)
#include "../capture/CpuTime.h"
#include "capture/Recorder.h"
#include "capture/RecorderTranscribers.h"
#include "platform/audio/FakeAudioSystem.h"
#include "platform/speech/SpeechFixtures.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>

namespace {
std::vector<float> speech(const QStringList& sentences, const QString& dir, int channels) {
  std::vector<float> mono;
  for (const QString& s : sentences) {
    const auto one = SpeechFixtures::speak(s, dir, 48000, 0.2, 1.0);
    mono.insert(mono.end(), one.begin(), one.end());
  }
  // If every sentence fails to synthesise, mono stays empty and so does the result, which main
  // reports as not measured.
  std::vector<float> out;
  // Each mono sample is repeated once per channel to make interleaved frames, so with two channels
  // the samples a, b become a, a, b, b.
  out.reserve(mono.size() * static_cast<std::size_t>(channels));
  for (float x : mono)
    for (int c = 0; c < channels; ++c) out.push_back(x);
  return out;
}

// Off records with no transcribers attached; Room and Separated both attach them, and only
// Separated sets separateVoices.
enum class Mode { Off, Room, Separated };

struct Result {
  // Process CPU seconds, CPU seconds of children (the encoder), and the number of final
  // transcripts counted.
  double self = 0, encoder = 0, words = 0;
};

Result session(Mode mode, double seconds, const std::vector<float>& mic, const std::vector<float>& call,
               const QString& dir) {
  FakeAudioSystem audio;
  audio.addSource("fake-mic", mic, false, true);
  audio.addSource("fake-sink.monitor", call, true, true);
  MainScheduler scheduler;
  Result r;
  // Both clocks are read before the recorder exists. The children's figure only grows for child
  // processes that have ended and been waited for, which is why the session waits for the encoder
  // to be gone.
  const double selfBefore = cpuSeconds(RUSAGE_SELF), childBefore = cpuSeconds(RUSAGE_CHILDREN);
  {
    Recorder rec(audio, scheduler);
    std::unique_ptr<RecorderTranscribers> transcribers;
    if (mode != Mode::Off) transcribers = std::make_unique<RecorderTranscribers>(rec);
    rec.separateVoices = mode == Mode::Separated;
    int finals = 0;
    // Empty finals are not counted here; the two other callbacks count every call.
    rec.onTranscript = [&](const QString& f, const QString&, double) { finals += f.isEmpty() ? 0 : 1; };
    rec.onMicFinal = [&](const QString&, double) { ++finals; };
    rec.onLayeredFinal = [&](const QString&, double) { ++finals; };
    // A failed start returns all zeros, including zero finals.
    if (!rec.start(true, dir, "64k", 1)) return r;
    const long long pid = rec.encoderPid();
    runEventsFor(seconds);
    rec.stop();
    runEventsUntilGone(pid);
    // The extra half second lets finals that are still queued after the stop reach the callbacks.
    runEventsFor(0.5);
    r.words = finals;
    // The transcribers are destroyed while the recorder they were built on still exists.
    transcribers.reset();
  }
  r.self = cpuSeconds(RUSAGE_SELF) - selfBefore;
  r.encoder = cpuSeconds(RUSAGE_CHILDREN) - childBefore;
  return r;
}
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // With no argument a session lasts 60 s; std::atof gives 0 for text that is not a number.
  const double seconds = argc > 1 ? std::atof(argv[1]) : 60;
  QTemporaryDir tmp;
  const auto mic = speech({"please remember to send the contract before friday",
                           "i will call the dentist tomorrow morning", "the train was late again this morning"},
                          tmp.path(), 1);
  const auto call = speech({"good morning everyone and thank you for joining the call",
                            "the quarterly numbers look better than we expected",
                            "we should move the meeting to next tuesday afternoon"},
                           tmp.path(), 2);
  if (mic.empty() || call.empty()) {
    std::printf("NOT MEASURED: espeak-ng or sox failed\n");
    return 2;
  }
  // All three sessions play the same audio, and each writes into its own subfolder of the
  // temporary directory.
  const Result off = session(Mode::Off, seconds, mic, call, tmp.path() + "/off");
  const Result room = session(Mode::Room, seconds, mic, call, tmp.path() + "/room");
  const Result split = session(Mode::Separated, seconds, mic, call, tmp.path() + "/split");
  const auto line = [&](const char* name, const Result& r) {
    std::printf("%-34s %.2f s CPU (recorder %.2f s, encoder %.2f s), %g finals\n", name, r.self + r.encoder, r.self,
                r.encoder, r.words);
  };
  std::printf("sessions of %.0f s, speech on the microphone and the output monitor all along\n", seconds);
  line("transcription off:", off);
  line("on, room mode (1 transcriber):", room);
  line("on, voices separated (3):", split);
  // Each ratio is total CPU over the off session's total: off 2 s and room 3 s give 1.50x.
  const double base = off.self + off.encoder;
  std::printf("ratio on/off: room %.2fx, separated %.2fx\n", (room.self + room.encoder) / base,
              (split.self + split.encoder) / base);
  return 0;
}
