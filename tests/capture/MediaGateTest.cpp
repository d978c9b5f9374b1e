/*
 * Checks MediaGate's rule that a sound window is music rather than speech, and its verdict on
 * whole audio files. Also checks the streaming path. feed() and drain() push frames through a
 * classifier stream, and onMedia reports music windows. noteMusic then extends DayMemory's
 * mediaUntil and logs once per stretch of music.
 */
#include "capture/MediaGate.h"
#include "dayrecord/DayMemory.h"
#include "platform/log/FakeLogSink.h"
#include "platform/sound/FakeSoundClassifier.h"
#include "platform/sound/SoundFixtures.h"
#include "platform/sound/SpectralSoundClassifier.h"
#include "platform/speech/SpeechFixtures.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {
// The log line noteMusic writes when a new stretch of music begins; the tests count it.
const QString kMusicLine = "Quillon: media gate: music on the microphone; those lines stay out of Remember";
}

TEST(MediaGate, MusicThatLeadsIsMedia) {
  struct Case {
    double music, speech;
    bool media;
  } cases[] = {{0.6, 0.5, true}, {0.59, 0.0, false}, {0.7, 0.7, false}, {0.9, 0.2, true}, {0.0, 0.0, false}};
  // Music must reach 0.6 (0.59 fails) and lead speech strictly (0.7 against 0.7 fails).
  for (const Case& c : cases) EXPECT_EQ(MediaGate::isMedia(c.music, c.speech), c.media) << c.music << " " << c.speech;

  // Music takes the highest music-like label, keyboard_musical's 0.7 over singing's 0.4. Other
  // labels such as dog are ignored.
  const auto s = MediaGate::scores({0, {{"singing", 0.4}, {"keyboard_musical", 0.7}, {"speech", 0.3}, {"dog", 0.9}}});
  EXPECT_EQ(s.music, 0.7);
  EXPECT_EQ(s.speech, 0.3);
  const auto none = MediaGate::scores({0, {{"speech", 0.9}, {"dog", 0.95}}});
  EXPECT_EQ(none.music, 0.0);
  EXPECT_FALSE(MediaGate::isMedia(none.music, none.speech));
}

TEST(MediaGate, FilesOfMusicAreMediaAndSpeechSilenceOrSpeechOverQuietMusicAreNot) {
  const QString dir = TestEnv::freshDir("media");
  SpectralSoundClassifier classifier;
  const QString spoken = dir + "/quillon-spoken.wav";
  MediaGate::renderSpoken("We closed the two villas last week, and the third one is in escrow until the bank "
                          "signs the papers on Friday morning.",
                          spoken);
  ASSERT_TRUE(QFileInfo::exists(spoken));
  std::vector<float> speech = SpeechFixtures::speak("We closed the two villas last week, and the third one is in "
                                                    "escrow until the bank signs the papers on Friday morning.",
                                                    dir, 48000, 0.3, 0.3);
  ASSERT_FALSE(speech.empty());
  std::vector<float> speechOverMusic = speech;
  SoundFixtures::add(speechOverMusic, SoundFixtures::repeatTo(SoundFixtures::melody(), speech.size()), 0,
                     0.178f);  // 15 dB down
  ASSERT_TRUE(SoundFixtures::writeWav(dir + "/chords.wav", SoundFixtures::chords()));
  ASSERT_TRUE(SoundFixtures::writeWav(dir + "/tones.wav", SoundFixtures::toneSequence()));
  ASSERT_TRUE(SoundFixtures::writeWav(dir + "/silence.wav", std::vector<float>(48000 * 5)));
  ASSERT_TRUE(SoundFixtures::writeWav(dir + "/speech-over-music.wav", speechOverMusic));
  // Filler bytes under an .m4r name cannot be read as audio. Their verdict, like the missing
  // file's, is nullopt rather than false.
  TestEnv::writeFile(dir + "/unreadable.m4r", QByteArray(2048, '\x01'));

  struct Case {
    const char* file;
    std::optional<bool> media;
  } cases[] = {{"chords.wav", true},        {"tones.wav", true},
               {"quillon-spoken.wav", false}, {"silence.wav", false},
               {"speech-over-music.wav", false}, {"unreadable.m4r", std::nullopt},
               {"missing.m4r", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(MediaGate::fileIsMedia(classifier, dir + "/" + c.file), c.media) << c.file;
}

TEST(MediaGate, TwoMusicWindowsLogOnceAndHoldLinesUntilFourSecondsAfterTheSecond) {
  FakeLogSink log;
  AppLog::setSink(&log);
  FakeClock clock;
  FakeSoundClassifier fake;
  fake.script = {{{"music", 0.8}, {"speech", 0.1}}, {{"music", 0.9}, {"speech", 0.2}}, {{"speech", 0.9}}};
  DayMemory day(clock);
  auto gate = MediaGate::make(fake, 48000, clock);
  ASSERT_TRUE(gate);
  // The handler posts noteMusic to the main thread, so day is only touched there. That post runs
  // later, hence the waitFor below.
  gate->onMedia = [&day](double at) { Dispatch::toMain([&day, at] { MediaGate::noteMusic(day, at); }); };
  const std::vector<float> window(fake.windowFrames, 0.0f);
  const double first = clock.now();
  // Three windows 1.5 s apart in clock time, scored by fake.script as music, music, then speech.
  for (int i = 0; i < 3; ++i) {
    gate->feed(window.data(), window.size());
    gate->drain();
    clock.advance(1.5);
  }
  // The hold ends 4 s after the second music window. The 50 ms wait lets any late post log before
  // the count.
  ASSERT_TRUE(TestEnv::waitFor([&] { return day.mediaUntil == first + 1.5 + 4; }));
  TestEnv::waitFor([] { return false; }, 50);
  EXPECT_EQ(log.lines().filter(kMusicLine).size(), 1);
  // position counts every frame fed, three whole windows here.
  EXPECT_EQ(gate->position(), 3 * static_cast<long long>(window.size()));

  // A new stretch of music after the hold is logged again.
  MediaGate::noteMusic(day, first + 20);
  EXPECT_EQ(log.lines().filter(kMusicLine).size(), 2);
  AppLog::setSink(nullptr);

  fake.refuseStreams = true;
  // A classifier that refuses streams makes make() return nullptr.
  EXPECT_EQ(MediaGate::make(fake, 48000, clock), nullptr);
}

TEST(MediaGate, MusicInShortBuffersIsHeardWithoutADrainAndEveryFrameIsAnalysed) {
  SpectralSoundClassifier classifier;
  FakeClock clock;
  auto gate = MediaGate::make(classifier, 48000, clock);
  ASSERT_TRUE(gate);
  std::atomic<int> heard{0};
  gate->onMedia = [&heard](double) { ++heard; };
  // 12 s of chords, then a little more than a buffer: a microphone's tenth-of-a-second deliveries.
  std::vector<float> music = SoundFixtures::chords();
  // 7000 zero samples make the last feed a partial 4800-sample buffer. Music windows must be
  // reported before drain is called, and drain then accounts for every frame.
  music.resize(music.size() + 7000, 0.0f);
  for (std::size_t at = 0; at < music.size(); at += 4800)
    gate->feed(music.data() + at, std::min<std::size_t>(4800, music.size() - at));
  ASSERT_TRUE(TestEnv::waitFor([&] { return heard == 7; }));  // windows at 0, 1.5, … 9 s
  gate->drain();
  EXPECT_EQ(gate->position(), static_cast<long long>(music.size()));
}
