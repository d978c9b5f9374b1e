/*
 * Tests SpectralSoundClassifier on generated music and silence. A stream of 3 s windows with a 0.5
 * hop fraction scores a window every 1.5 s. Its scores must match bit for bit however the samples
 * are chunked, and music must score as music at another capture rate. Files run through
 * classifyFile must give the same windows on every call, and unreadable or absent files must give
 * nothing. FakeSoundClassifier's scripted windows are checked as well.
 */
#include "platform/sound/FakeSoundClassifier.h"
#include "platform/sound/SoundFixtures.h"
#include "platform/sound/SpectralSoundClassifier.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

namespace {
// Uses a fresh classifier on each call and feeds samples in chunk-sized pieces, the last one
// shorter through std::min. It returns only the windows the stream has emitted during add, with no
// further call after the last piece.
std::vector<SoundWindow> streamed(const std::vector<float>& samples, int rate, std::size_t chunk) {
  SpectralSoundClassifier c;
  std::vector<SoundWindow> out;
  auto s = c.stream(rate, 3.0, 0.5, [&](const SoundWindow& w) { out.push_back(w); });
  for (std::size_t at = 0; at < samples.size(); at += chunk)
    s->add(samples.data() + at, std::min(chunk, samples.size() - at));
  return out;
}

// Nearest-earlier-sample picking with no filtering. For example, 576000 samples at 48 kHz become
// 576000 * 44100 / 48000 = 529200 samples. The std::min keeps the index inside x.
std::vector<float> resampled(const std::vector<float>& x, int from, int to) {
  std::vector<float> out(x.size() * static_cast<std::size_t>(to) / static_cast<std::size_t>(from));
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = x[std::min(x.size() - 1, i * from / to)];
  return out;
}
}  // namespace

TEST(SpectralSoundClassifier, AStreamScoresAWindowEveryHalfWindowWhateverTheBufferSizes) {
  const std::vector<float> music = SoundFixtures::chords();  // 12 s at 48 kHz
  const auto whole = streamed(music, 48000, music.size());
  const auto pieces = streamed(music, 48000, 977);
  // 12 s of audio with a 1.5 s hop gives window starts 0, 1.5, …, 9; the window starting at 9 s
  // ends at 12 s, so there are 7 windows.
  ASSERT_EQ(whole.size(), 7u);  // 0, 1.5, … 9 s
  ASSERT_EQ(pieces.size(), whole.size());
  for (std::size_t i = 0; i < whole.size(); ++i) {
    EXPECT_DOUBLE_EQ(whole[i].start, 1.5 * static_cast<double>(i));
    // 977 does not divide the 1.5 s hop, so window edges fall inside chunks; the scores must still
    // match the single-chunk run exactly.
    EXPECT_EQ(pieces[i].scores, whole[i].scores);  // bit for bit
    EXPECT_EQ(whole[i].scores.keys().size(), 3);
    EXPECT_GE(whole[i].scores.value("music"), 0.6);
    EXPECT_LT(whole[i].scores.value("speech"), whole[i].scores.value("music"));
  }
  // Another capture rate reads the same music as music.
  for (const SoundWindow& w : streamed(resampled(music, 48000, 44100), 44100, 4096))
    EXPECT_GE(w.scores.value("music"), 0.6) << w.start;
  SpectralSoundClassifier c;
  // A 4 kHz rate is refused: stream returns nullptr instead of a stream.
  EXPECT_EQ(c.stream(4000, 3.0, 0.5, nullptr), nullptr);
}

TEST(SpectralSoundClassifier, SilenceScoresSilenceAndNothingElse) {
  // Six seconds of zeros fed in 0.1 s chunks; every window must score exactly 1 for silence and
  // exactly 0 for the other two labels.
  for (const SoundWindow& w : streamed(std::vector<float>(48000 * 6), 48000, 4800)) {
    EXPECT_EQ(w.scores.value("silence"), 1.0);
    EXPECT_EQ(w.scores.value("music"), 0.0);
    EXPECT_EQ(w.scores.value("speech"), 0.0);
  }
}

TEST(SpectralSoundClassifier, FilesAreDecodedByFfmpegAndScoredTheSameEveryTime) {
  const QString dir = TestEnv::freshDir("sounds");
  ASSERT_TRUE(SoundFixtures::writeWav(dir + "/chords.wav", SoundFixtures::chords()));
  ASSERT_TRUE(SoundFixtures::writeWav(dir + "/short.wav", SoundFixtures::note(440, 1.0)));
  TestEnv::writeFile(dir + "/garbage.wav", QByteArray(4096, 'x'));
  SpectralSoundClassifier c;

  // The same 12 s of chords as the stream test, so classifyFile must also give seven windows.
  const auto first = c.classifyFile(dir + "/chords.wav", 3.0, 0.5);
  ASSERT_TRUE(first);
  ASSERT_EQ(first->size(), 7u);
  for (const SoundWindow& w : *first) EXPECT_GE(w.scores.value("music"), 0.6) << w.start;
  const auto again = c.classifyFile(dir + "/chords.wav", 3.0, 0.5);
  ASSERT_TRUE(again);
  for (std::size_t i = 0; i < first->size(); ++i) EXPECT_EQ((*again)[i].scores, (*first)[i].scores);

  const auto shortFile = c.classifyFile(dir + "/short.wav", 3.0, 0.5);
  ASSERT_TRUE(shortFile);
  EXPECT_EQ(shortFile->size(), 1u);  // shorter than a window: one window of what it holds
  // 4096 bytes of 'x' are not a readable WAV, so classifyFile returns an empty result, just as it
  // does for a path that does not exist.
  EXPECT_FALSE(c.classifyFile(dir + "/garbage.wav", 3.0, 0.5));
  EXPECT_FALSE(c.classifyFile(dir + "/missing.wav", 3.0, 0.5));
}

TEST(FakeSoundClassifier, HandsOutScriptedWindowsAsSamplesArrive) {
  FakeSoundClassifier fake;
  // Two scripted score maps, handed out in order, one per window.
  fake.script = {{{"music", 0.9}}, {{"speech", 0.8}}};
  std::vector<SoundWindow> out;
  auto s = fake.stream(48000, 3.0, 0.5, [&](const SoundWindow& w) { out.push_back(w); });
  std::vector<float> buffer(48000);
  s->add(buffer.data(), buffer.size());
  // One second is less than the 3 s window, so nothing has come out yet.
  EXPECT_TRUE(out.empty());
  s->add(buffer.data(), buffer.size());
  s->add(buffer.data(), buffer.size());
  // After three seconds both scripted windows are out: the second starts at 1.5 s and carries the
  // second map's speech score.
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1].start, 1.5);
  EXPECT_EQ(out[1].scores.value("speech"), 0.8);
}
