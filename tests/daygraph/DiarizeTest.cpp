/*
 * Tests diarize, which runs a script on an audio segment and caches its JSON answer under the
 * segment's name. The GraphTest fixture fakes the script's output, records each run and plants
 * cached answers. The tests check when a cached answer is reused instead of running the script,
 * which failures get cached, and how a run is niced and time-limited.
 */
#include "GraphFixture.h"
#include "platform/power/FakePowerSource.h"

#include <QElapsedTimer>
#include <QFileInfo>

using namespace DayGraph;

namespace {
const QString name = QStringLiteral("2026-01-01_10-00-00.aac");
// A successful answer with no turns and a threshold of 0.8; the answers returned below also carry
// a size field of 5.
const QByteArray good = R"({"ok":true,"turns":[],"speakers":{},"names":{},"threshold":0.8})";
}  // namespace

TEST_F(GraphTest, DiarizeRunsTheScriptOnlyWhenNoCachedAnswerFits) {
  // Two calls per case. A cached size-5 answer with the same threshold is reused, and one of
  // another size or threshold is replaced after one run. cachedOnly accepts any cached answer and
  // never runs the script. An answer without a threshold is cached, but it never fits, so both
  // calls run.
  const struct {
    const char* name;
    std::function<void(GraphTest&)> arrange;
    bool cachedOnly;
    int runs;  // script runs over two calls
    bool answers;
  } cases[] = {
      {"valid cache", [](GraphTest& t) { t.cache("2026-01-01_10-00-00", answerOf({}, {}, {}, 5)); }, false, 0, true},
      {"another size", [](GraphTest& t) { t.cache("2026-01-01_10-00-00", answerOf({}, {}, {}, 4)); }, false, 1, true},
      {"cached only, any size", [](GraphTest& t) { t.cache("2026-01-01_10-00-00", answerOf({}, {}, {}, 4)); }, true, 0, true},
      {"cached only, nothing cached", [](GraphTest&) {}, true, 0, false},
      {"another threshold", [](GraphTest& t) {
         QJsonObject a = answerOf({}, {}, {}, 5);
         a["threshold"] = 0.7;
         t.cache("2026-01-01_10-00-00", a);
       }, false, 1, true},
      {"no threshold in the answer", [](GraphTest& t) { t.answer(R"({"ok":true,"turns":[]})"); }, false, 2, true},
  };
  for (const auto& c : cases) {
    // SetUp is called by hand so each case starts from a clean fixture, before the default answer
    // and the case's own setup.
    SetUp();
    answer(good);
    c.arrange(*this);
    const QString path = segment(name);
    const auto first = diarize(path, cacheDir(), c.cachedOnly, context);
    const auto second = diarize(path, cacheDir(), c.cachedOnly, context);
    EXPECT_EQ(int(runs().size()), c.runs) << c.name;
    EXPECT_EQ(bool(first), c.answers) << c.name;
    // The second call must return the same object, whether it came from the cache or from another
    // run.
    EXPECT_EQ(first, second) << c.name;
    // Unless cachedOnly, the answer returned carries size 5, whether it was run fresh or reused.
    if (first && !c.cachedOnly) EXPECT_EQ(first->value("size"), QJsonValue(5)) << c.name;
    EXPECT_EQ(QFileInfo::exists(cacheDir() + "/2026-01-01_10-00-00.json"), c.answers) << c.name;
  }
}

TEST_F(GraphTest, DiarizeCachesNoSpeechAsTheEmptyAnswerAndOtherFailuresNotAtAll) {
  const QString path = segment(name);
  const QString cached = cacheDir() + "/2026-01-01_10-00-00.json";
  // Failures other than no speech: ok false, text that is not JSON, an ok that is not a Boolean,
  // and no output at all; none of them returns an answer or leaves a cache file.
  for (const QByteArray out : {QByteArray(R"({"ok":false,"error":"decode failed"})"), QByteArray("not json"),
                               QByteArray(R"({"ok":1,"error":"x"})"), QByteArray()}) {
    answer(out);
    EXPECT_FALSE(diarize(path, cacheDir(), false, context)) << out.constData();
    EXPECT_FALSE(QFileInfo::exists(cached)) << out.constData();
  }
  // An error beginning with noSpeech becomes an ok answer with empty turns, speakers and names. It
  // is cached like a real answer, so the script is not run again.
  answer(R"({"ok":false,"error":"noSpeech: only 0.1 s above the floor"})");
  const auto empty = diarize(path, cacheDir(), false, context);
  const QJsonObject expected{{"ok", true}, {"turns", QJsonArray()}, {"speakers", QJsonObject()},
                             {"names", QJsonObject()}, {"threshold", 0.8}, {"size", 5}};
  EXPECT_EQ(empty, expected);
  EXPECT_EQ(Json::decodeObject(TestEnv::readFile(cached)), expected);
  const size_t before = runs().size();
  EXPECT_EQ(diarize(path, cacheDir(), false, context), expected);
  EXPECT_EQ(runs().size(), before) << "the empty answer is reused";
}

TEST_F(GraphTest, DiarizeRunsNicedAndIsKilledAtItsLimit) {
  FakePowerSource power;
  // onBattery reads a FakePowerSource, so the second run can be made on battery.
  context.onBattery = [&power] { return power.onBattery(); };
  const QString path = segment(name);
  answer(R"({"ok":false,"error":"x"})");
  diarize(path, cacheDir(), false, context);
  power.setBattery(true);
  diarize(path, cacheDir(), false, context);
  const auto r = runs();
  ASSERT_EQ(r.size(), 2u);
  // On mains the script runs at nice 10 and on battery at 19, with the segment path as its only
  // argument.
  EXPECT_EQ(r[0]["nice"].toInt(), 10);
  EXPECT_EQ(r[1]["nice"].toInt(), 19);
  EXPECT_EQ(r[1]["argv"].toArray(), QJsonArray{path});

  // A hung run is killed at its limit and caches nothing, even what it
  // would have printed.
  answer(good);
  // A sleep file in the engine folder makes the faked script hang far past the one-second limit
  // set next.
  TestEnv::writeFile(engine + "/sleep", "60");
  context.scriptLimit = 1;
  QElapsedTimer timer;
  timer.start();
  EXPECT_FALSE(diarize(path, cacheDir(), false, context));
  // The 30 s bound shows the run was killed long before the planted sleep ended.
  EXPECT_LT(timer.elapsed(), 30000);
  EXPECT_FALSE(QFileInfo::exists(cacheDir() + "/2026-01-01_10-00-00.json"));
}
