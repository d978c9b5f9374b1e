#pragma once
#include "core/Clock.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class UserDefaults;

// Two-channel call audio: while a call records, an unmixed copy goes to
// `<recordings>/Split` (channel 1 the microphones' blend, channel 2 the call
// audio), one ADTS file per stretch named by the segment name of its first
// whole second. Kept copies lie in `Saved/Split` under their clip's name.
// Everything here is a pure function or a file rule run on the caller's
// thread.
namespace SplitAudio {
// The setting "splitCallAudio": its Boolean when it holds one, else true.
bool on(const UserDefaults* defaults);
QString dir(const QString& root);       // <root>/Split
QString savedDir(const QString& root);  // <root>/Saved/Split
QStringList folders(const QString& root);
// The first ffmpeg executable of the usual places, or none.
std::optional<QString> ffmpegPath();

// `frames` two-channel frames (mic, call), each side padded with silence
// or cut at `frames`.
std::vector<float> interleave(const std::vector<float>& mic, const std::vector<float>& sys, long long frames);
// The next rotation boundary strictly after t, every max(every, 60) s from the epoch.
double nextBoundary(double t, double every);

// Files: spans, reconcile, mirror, clips and reading.
struct Span {
  double start = 0;
  double end = 0;
};
struct File {
  QString path;
  double start = 0;
  double end = 0;
};
inline constexpr int readRate = 16000;

std::vector<Span> recordingSpans(const QString& root);
bool covered(double a, double b, std::vector<Span> spans, double slack);
QStringList reconcile(const QString& root, double now);
QStringList mirrorSaved(const QString& root);
std::vector<File> files(const QString& folder, double from, double to);
std::optional<int> adtsRate(const QString& path);
bool clip(const QString& root, double from, double to);
struct Channels {
  std::vector<float> mic;
  std::vector<float> sys;
};
// The two channels at 16000 samples a second, `from` (and `to`) seconds into the file.
std::optional<Channels> load(const QString& path, double from, std::optional<double> to = std::nullopt);

// Whose voice: levels of 30 ms frames, the echo of the call in the
// microphones, and the side each stretch belongs to.
inline constexpr double frameSeconds = 0.03;
inline constexpr float activeDb = -50.0f;
inline constexpr float overEchoDb = 8.0f;
inline constexpr int maxLagFrames = 10;
inline constexpr int roomTailFrames = 3;
inline constexpr double echoFollows = 0.35;
inline constexpr int echoNeedsFrames = 100;

struct Frames {
  std::vector<float> mic;
  std::vector<float> sys;
};
struct Echo {
  float gain = 0;  // dB of the call as the microphones hear it, against its own channel
  int lag = 0;     // frames
  bool operator==(const Echo&) const = default;
};
enum class Side { me, other, both, quiet };
QString sideName(Side side);
std::optional<Side> sideFrom(const QString& name);
struct Reading {
  Side side = Side::quiet;
  double mine = 0;
  double theirs = 0;
  double together = 0;
  bool operator==(const Reading&) const = default;
};

std::vector<float> frameDbs(const std::vector<float>& samples, int rate);
Frames frames(const std::vector<float>& mic, const std::vector<float>& sys, int rate);
std::vector<int> callFrames(const Frames& f);
bool echoKnown(const Frames& f);
std::optional<Echo> echo(const Frames& f);
Reading side(const Frames& f, double from, double to, const std::optional<Echo>& echo);
// A deterministic speech-like test signal: noise under a syllable envelope.
std::vector<float> speechy(double seconds, int rate, float amp, std::uint64_t seed, double beat = 4.3);

// The two-channel checks on synthetic fixtures, each reported through `check`.
void selftest(const std::function<void(bool ok, const QString& what)>& check);
}  // namespace SplitAudio
