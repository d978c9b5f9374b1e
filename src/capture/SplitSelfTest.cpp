// The two-channel self-test: synthetic 16 s calls read for whose voice each
// stretch holds, and (with ffmpeg) the writer and the file rules on real
// files in a folder of its own.
#include "capture/SplitAudio.h"
#include "capture/SplitSelfTestWriter.h"

#include <cmath>

namespace SplitAudio {
namespace {
// The same rate the loader reads at, so synthetic frames line up with those of real files.
constexpr int rate = readRate;
constexpr double callSeconds = 16;
// The owner's envelope rate, kept apart from the other side's 4.3 so that the two voices' level
// rises do not correlate.
constexpr double ownerBeat = 3.1;
constexpr std::size_t echoDelay = rate * 150 / 1000;  // 150 ms: 5 frames

struct Stretch {
  double from, to;
};
// In seconds. The owner overlaps the other side at 7 to 9, which the "both" check reads.
const std::vector<Stretch> kOwner{{1, 3}, {7, 9}};
// The other side alone at 4 to 6 and 11.5 to 14.5, plus the overlap at 7 to 9; the stretch 10 to
// 11 is silent for both.
const std::vector<Stretch> kOther{{4, 6}, {7, 9}, {11.5, 14.5}};

// Each voice keeps its own syllable rate, as two people do.
std::vector<float> voice(const std::vector<Stretch>& when, std::uint64_t seed, double beat) {
  // Makes a full-length voice and zeroes it outside the stretches, so that every voice has the
  // same length and the mic and sys samples line up.
  const std::vector<float> all = speechy(callSeconds, rate, 0.5f, seed, beat);
  std::vector<float> out(all.size(), 0.0f);
  for (const Stretch& s : when)
    for (auto i = static_cast<std::size_t>(s.from * rate); i < static_cast<std::size_t>(s.to * rate); ++i) out[i] = all[i];
  return out;
}

// One synthetic call: the owner on the microphones, the other side on the
// call channel. The microphones always carry the room, which shares the
// call's rhythm 60 dB down; without headphones they also hear the call from
// the speakers at a fifth of its amplitude, 150 ms late.
struct Call {
  std::vector<float> mic, sys;
  Frames frames() const { return SplitAudio::frames(mic, sys, rate); }
};

Call call(bool headphones, std::vector<float> owner) {
  // The other side is always the same voice, seed 2 at beat 4.3, whatever owner voice is passed
  // in.
  Call c{std::move(owner), voice(kOther, 2, 4.3)};
  for (std::size_t i = 0; i < c.mic.size(); ++i) {
    // Room leak at 0.001 amplitude, which is -60 dB, always present even with headphones.
    c.mic[i] += 0.001f * c.sys[i];
    // The speaker echo at 0.2 amplitude, about -14 dB, shifted by echoDelay samples.
    if (!headphones && i >= echoDelay) c.mic[i] += 0.2f * c.sys[i - echoDelay];
  }
  return c;
}

// The default owner speaks during kOwner at his own beat.
Call call(bool headphones) { return call(headphones, voice(kOwner, 1, ownerBeat)); }

// The owner's voice swinging slowly over 25 dB.
std::vector<float> ranging(std::vector<float> v) {
  for (std::size_t i = 0; i < v.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    // The gain swings between 0 and -25 dB, once every 2.5 s (0.4 Hz).
    v[i] *= static_cast<float>(std::pow(10.0, -25.0 * (0.5 + 0.5 * std::sin(2 * M_PI * 0.4 * t)) / 20.0));
  }
  return v;
}

// Learns the echo from the whole call before reading the stretch, as the command-line reader does.
Side read(const Call& c, double from, double to) {
  const Frames f = c.frames();
  return side(f, from, to, echo(f)).side;
}

void frameChecks(const std::function<void(bool, const QString&)>& check) {
  // Two calls with identical voices; only the speaker echo differs.
  const Call speakers = call(false), headphones = call(true);
  const Frames sf = speakers.frames(), hf = headphones.frames();
  const std::optional<Echo> se = echo(sf), he = echo(hf);

  check(read(speakers, 1, 3) == Side::me && read(headphones, 1, 3) == Side::me,
        QStringLiteral("two-channel: the owner speaking while the call is silent reads me"));
  // With no echo passed in, the echo counts as the owner's voice, so the same stretch must not
  // read other.
  check(read(speakers, 4, 6) == Side::other && side(sf, 4, 6, std::nullopt).side != Side::other,
        QStringLiteral("two-channel: without headphones the other side heard through the speakers still reads other, "
                       "where levels alone would not"));
  check(read(speakers, 7, 9) == Side::both,
        QStringLiteral("two-channel: the owner talking over the other side reads both; his voice is not lost to the echo"));
  check(read(speakers, 10, 11) == Side::quiet && read(headphones, 10, 11) == Side::quiet,
        QStringLiteral("two-channel: nobody speaking reads quiet"));
  // The other side stops at 6 s, but its echo sounds on the microphones for the delay after that.
  const Reading tail = side(sf, 6.0, 6.15, se);
  check(tail.side == Side::other && tail.mine == 0,
        QStringLiteral("two-channel: the echo still sounding after the other side stops is theirs (6.0-6.15 s)"));
  check(read(headphones, 6.0, 6.3) == Side::quiet && read(speakers, 6.3, 6.9) == Side::quiet,
        QStringLiteral("two-channel: silence right after the other side stops reads quiet"));
  // Checks against what call() puts in: 0.2 amplitude (about -14 dB) and echoDelay samples.
  check(se && std::abs(se->gain + 14.0f) <= 4.0f && se->lag == 5,
        QStringLiteral("two-channel: the echo is measured near what it is (%1 dB, %2 frames late; -14 dB and 5 frames "
                       "put in)")
            .arg(se ? QString::number(se->gain, 'f', 1) : QStringLiteral("none"))
            .arg(se ? se->lag : -1));
  check(!he && read(headphones, 4, 6) == Side::other && read(headphones, 7, 9) == Side::both,
        QStringLiteral("two-channel: with headphones no echo is found, though the room shares the call's rhythm 60 dB "
                       "down; the other side reads other and both voices both"));

  // A reply at 0.056 amplitude, roughly -25 dB, added to the microphones from 6.0 to 6.6 s, just
  // as the other side stops.
  Call reply = call(true);
  const std::vector<float> answer = speechy(callSeconds, rate, 0.5f * 0.056f, 3);  // -25 dB
  for (auto i = static_cast<std::size_t>(6.0 * rate); i < static_cast<std::size_t>(6.6 * rate); ++i) reply.mic[i] += answer[i];
  check(read(reply, 6.0, 6.7) == Side::me,
        QStringLiteral("two-channel: a quiet reply in the frames right after the other side stops reads me"));

  // The owner speaks for the full 16 s, so his level rises accompany every call frame.
  const Call throughout = call(true, voice({{0, callSeconds}}, 1, ownerBeat));
  check(!echo(throughout.frames()) && read(throughout, 4, 6) == Side::both,
        QStringLiteral("two-channel: the owner talking through the whole call is not learned as an echo"));
  // With headphones the swings must not be learned as an echo; without them the real echo must
  // still be found under them.
  check(!echo(call(true, ranging(voice(kOwner, 1, ownerBeat))).frames()) && echo(call(false, ranging(voice(kOwner, 1, ownerBeat))).frames()),
        QStringLiteral("two-channel: a voice ranging over 25 dB makes no echo with headphones and hides none without"));

  // The call channel is all zeros, so it never gives a call frame.
  Call silentCall{voice({{0, 6}}, 1, ownerBeat), std::vector<float>(static_cast<std::size_t>(callSeconds * rate), 0.0f)};
  // Only the first 180 frames of the speaker call are kept.
  Frames early = sf;
  early.mic.resize(180);
  early.sys.resize(180);
  check(!echo(silentCall.frames()) && !echo(early),
        QStringLiteral("two-channel: a call whose audio never sounded, or sounded under three seconds, has no echo"));

  // A single frame has no previous frame, so callFrames(), which starts at index 1, returns
  // nothing.
  const Frames one{{-20.0f}, {-20.0f}};
  check(callFrames(one).empty() && frameDbs(std::vector<float>(479, 0.5f), rate).empty() &&
            side(sf, 1.0, 1.07, se).side == Side::quiet,
        QStringLiteral("two-channel: one frame makes no call frames, a short buffer no levels, three frames read quiet"));
}
}  // namespace

// The frame checks always run. The writer and file checks need ffmpeg; when it is missing, the gap
// is reported as a failed check rather than skipped silently.
void selftest(const std::function<void(bool ok, const QString& what)>& check) {
  frameChecks(check);
  if (!ffmpegPath()) {
    check(false, QStringLiteral("two-channel audio: ffmpeg is not installed, so the writer and its file rules were not "
                                "measured"));
    return;
  }
  SplitSelfTest::writerChecks(check);
}
}  // namespace SplitAudio
