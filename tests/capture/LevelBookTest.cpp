/*
 * Exercises LevelBook, which gathers timed audio buffers per key into one-second Sec records (t,
 * db, lo, hi) and returns them by range, and the MicHealth checks that read such records. The
 * LevelBook tests feed sine tones or silence through note() under a FakeClock and read seconds()
 * back. The MicHealth tests build Sec vectors directly with sec(). A second is only reported once
 * a buffer from a later second arrives, and each key keeps a bounded history.
 */
#include "capture/LevelBook.h"

#include <gtest/gtest.h>
#include <cmath>

namespace {
// A sine of the given peak amplitude stepping 0.05 radians per sample. The default 4800 samples is
// a tenth of a second at 48 kHz. Its mean square is about amplitude²/2, so 0.125 for 0.5.
std::vector<float> tone(float amplitude, int n = 4800) {
  std::vector<float> v(n);
  for (int i = 0; i < n; ++i) v[i] = amplitude * std::sin(0.05f * i);
  return v;
}
LevelBook::Sec sec(long long t, float db, float lo, float hi) { return {t, db, lo, hi}; }
}  // namespace

TEST(LevelBook, SpeechyNeedsLevelAndSwing) {
  struct Case {
    LevelBook::Sec s;
    bool speechy;
  } cases[] = {
      {sec(1, -30, -45, -25), true},    // rises and falls
      {sec(1, -30, -31, -29), false},   // steady hum above the floor
      {sec(1, -50, -60, -40), false},   // exactly at the floor
      {sec(1, -49.9f, -60, -54), true},
      {sec(1, -120, -120, -120), false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.s.speechy(), c.speechy) << c.s.db << " " << c.s.lo << " " << c.s.hi;
}

// Both 10.x buffers fall in second 10, which stays hidden until the 11.0 buffer arrives. All-zero
// samples read as the -120 dB floor. A key's display name is the key itself until setNames maps
// it.
TEST(LevelBook, SecondVisibleOnlyAfterALaterBufferAndSilenceReadsFloor) {
  FakeClock clock;
  LevelBook book(clock);
  book.note("sys", std::vector<float>(480, 0.0f), 0, 10.2);
  book.note("sys", std::vector<float>(480, 0.0f), 0, 10.7);
  EXPECT_TRUE(book.seconds("sys", 0, 100).empty());
  book.note("sys", tone(0.5f), 0, 11.0);
  auto s = book.seconds("sys", 0, 100);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].t, 10);
  EXPECT_FLOAT_EQ(s[0].db, -120.0f);
  EXPECT_EQ(book.keys(), std::vector<QString>{"sys"});
  EXPECT_EQ(book.name("sys"), "sys");
  book.setNames({{"sys", "Call audio"}});
  EXPECT_EQ(book.name("sys"), "Call audio");
}

// Times 0 to 241 close seconds 0 to 240, 241 seconds in all, while 241 stays open. The oldest is
// dropped, leaving 1 to 240.
TEST(LevelBook, KeepsTheLast240SecondsPerKey) {
  FakeClock clock;
  LevelBook book(clock);
  for (int t = 0; t <= 241; ++t) book.note("main", tone(0.1f, 10), 0, t);
  auto s = book.seconds("main", -1000, 1000);
  ASSERT_EQ(s.size(), 240u);
  EXPECT_EQ(s.front().t, 1);
  EXPECT_EQ(s.back().t, 240);
}

TEST(LevelBook, LoAndHiFollowTheBuffersOfTheSecond) {
  FakeClock clock;
  LevelBook book(clock);
  book.note("main", tone(0.5f), 0, 5.1);
  book.note("main", tone(0.005f), 0, 5.5);
  book.note("main", tone(0.1f), 0, 6.0);
  auto s = book.seconds("main", 5, 5);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_NEAR(s[0].hi, LevelBook::db(0.125), 0.2);
  EXPECT_NEAR(s[0].lo, LevelBook::db(0.0000125), 0.2);
  EXPECT_TRUE(s[0].speechy());
}

TEST(LevelBook, CallQuiet) {
  FakeClock clock;
  LevelBook book(clock);
  EXPECT_TRUE(book.callQuiet(0, 100));  // no call audio at all
  // 20 seconds, 3 of them loud (15 %): not quiet; 2 loud (10 %): quiet.
  for (int t = 0; t < 21; ++t) book.note("sys", t < 3 ? tone(0.3f) : std::vector<float>(100, 0.0f), 0, t);
  EXPECT_FALSE(book.callQuiet(0, 19));
  EXPECT_TRUE(book.callQuiet(1, 19));
}

TEST(MicHealth, MainAway) {
  auto run = [](float mainDb, bool mainSpeechy, int seconds, bool withMain = true) {
    std::vector<LevelBook::Sec> main, lapel;
    for (int t = 0; t < seconds; ++t) {
      lapel.push_back(sec(t, -20, -35, -15));
      if (withMain) main.push_back(mainSpeechy ? sec(t, mainDb, mainDb - 10, mainDb + 2) : sec(t, mainDb, mainDb, mainDb));
    }
    // Per the cases below, 12 seconds of data are enough and 5 are not. A steady main must sit at
    // least 20 dB under the -20 dB lapel, while a speechy main needs 30 dB.
    return MicHealth::mainAway(main, {{"mic-7", lapel}}, 20, 10);
  };
  EXPECT_EQ(run(-40, false, 12), std::optional<QString>("mic-7"));  // 20 dB under
  EXPECT_EQ(run(-30, false, 12), std::nullopt);                     // same room
  EXPECT_EQ(run(-40, false, 5), std::nullopt);                      // too few seconds
  EXPECT_EQ(run(-43, true, 12), std::nullopt);                      // rises with the voice: needs 30 dB
  EXPECT_EQ(run(-50, true, 12), std::optional<QString>("mic-7"));
  EXPECT_EQ(run(0, false, 12, false), std::optional<QString>("mic-7"));  // no main entries count as -120
}

TEST(MicHealth, YouStalled) {
  auto blend = [](int speechySeconds) {
    std::vector<LevelBook::Sec> v;
    for (int t = 0; t < 30; ++t) v.push_back(t < speechySeconds ? sec(t, -25, -40, -20) : sec(t, -70, -70, -70));
    return v;
  };
  std::vector<LevelBook::Sec> quietSys, loudSys;
  for (int t = 0; t < 30; ++t) {
    quietSys.push_back(sec(t, -80, -80, -80));
    loudSys.push_back(sec(t, -20, -30, -10));
  }
  // With silent call audio and 20 speechy seconds, (2, 12) reports a stall while (3, 12) and (0,
  // 11) do not. Loud call audio prevents it.
  EXPECT_TRUE(MicHealth::youStalled(blend(20), quietSys, 2, 12));
  EXPECT_TRUE(MicHealth::youStalled(blend(20), {}, 2, 12));  // seconds missing from sys count
  EXPECT_FALSE(MicHealth::youStalled(blend(20), quietSys, 3, 12));
  EXPECT_FALSE(MicHealth::youStalled(blend(19), quietSys, 0, 40));
  EXPECT_FALSE(MicHealth::youStalled(blend(20), quietSys, 0, 11));
  EXPECT_FALSE(MicHealth::youStalled(blend(30), loudSys, 0, 40));
}

TEST(MicHealth, MicCarriedOnlyWhenTheMicrophoneSpokeAndTheCallWasNotLouder) {
  auto speech = [](long long t) { return sec(t, -30, -45, -25); };
  auto loud = [](long long t) { return sec(t, -20, -35, -15); };
  auto quiet = [](long long t) { return sec(t, -70, -70, -70); };
  struct Case {
    const char* name;
    std::vector<LevelBook::Sec> blend, sys;
    bool carried;
  } cases[] = {
      {"the owner spoke, the call was silent", {quiet(0), speech(1)}, {quiet(0), quiet(1)}, true},
      {"the owner spoke with no system audio at all", {speech(0)}, {}, true},
      {"the call spoke, the microphone heard nothing", {quiet(0), quiet(1)}, {speech(0), speech(1)}, false},
      {"no microphone", {}, {quiet(0)}, false},
      {"a steady hum on the microphone is not speech", {sec(0, -30, -30, -30)}, {}, false},
      {"the speakers, louder, bled into the microphone", {speech(0), speech(1)}, {loud(0), loud(1)}, false},
      {"the call as loud as the owner", {speech(0)}, {speech(0)}, true},
      {"the call spoke loudly just before the owner", {quiet(0), speech(1), speech(2)}, {loud(0), quiet(1)}, true},
      {"the call louder over half the owner's words", {speech(0), speech(1)}, {loud(0), quiet(1)}, false},
  };
  // A speechy microphone second is required. Call audio louder than the microphone in half or more
  // of those seconds cancels the result. Equal loudness, or loud call audio during a silent
  // microphone second, does not.
  for (const Case& c : cases) EXPECT_EQ(MicHealth::micCarried(c.blend, c.sys), c.carried) << c.name;
}

TEST(MicHealth, AwayDbDefaultsTo20) {
  // A missing or NaN value falls back to 20 dB, and a number such as 25 is used as given.
  EXPECT_FLOAT_EQ(MicHealth::awayDb(std::nullopt), 20.0f);
  EXPECT_FLOAT_EQ(MicHealth::awayDb(std::nan("")), 20.0f);
  EXPECT_FLOAT_EQ(MicHealth::awayDb(25.0), 25.0f);
}
