// The tool's whole command-line contract, driven through the Scorer seam by
// a scripted scorer: no audio, exact bytes on both streams.
#include "sounds/SoundsTool.h"

#include <QMap>
#include <gtest/gtest.h>
#include <vector>

namespace {
using Sounds::ScoredWindow;

// One file's behaviour. A non-empty setupError makes open fail. Otherwise the windows are handed
// over in order, and failure, if set, is returned once they are done.
struct Script {
  QString setupError;  // non-empty: the file cannot be set up
  std::vector<ScoredWindow> windows;
  std::optional<QString> failure;  // reported after the windows
};

class ScriptedAnalysis final : public Sounds::FileAnalysis {
 public:
  explicit ScriptedAnalysis(Script script) : script_(std::move(script)) {}
  // Calls the handler for every scripted window before returning, so the tool sees all windows
  // first and then the failure.
  std::optional<QString> run(const Sounds::WindowHandler& onWindow) override {
    for (const ScoredWindow& w : script_.windows) onWindow(w);
    return script_.failure;
  }

 private:
  Script script_;
};

// Serves scripts by the exact path string given on the command line. Any unscripted path opens as
// "no such file".
class ScriptedScorer final : public Sounds::Scorer {
 public:
  explicit ScriptedScorer(QMap<QString, Script> files) : files_(std::move(files)) {}
  QStringList labels() const override { return {QStringLiteral("baby_crying"), QStringLiteral("speech")}; }
  Sounds::AnalysisSetup open(const QString& path) const override {
    const auto found = files_.constFind(path);
    if (found == files_.constEnd()) return {nullptr, QStringLiteral("no such file")};
    if (!found->setupError.isEmpty()) return {nullptr, found->setupError};
    // Copies the script into the analysis, so each open gets its own.
    return {std::make_unique<ScriptedAnalysis>(*found), QString()};
  }

 private:
  QMap<QString, Script> files_;
};

// Builds a window from its start time and its per-label confidences.
ScoredWindow window(double start, QHash<QString, double> confidence) { return {start, std::move(confidence)}; }

// Two windows: the first one crying, the second one quiet talk.
Script crying() {
  // 0.412 for baby_crying reaches the default floor and a floor of 0.4, so the first window
  // prints, silence included. The second window holds only speech and never prints.
  return {{}, {window(0, {{"baby_crying", 0.412}, {"silence", 0.031}}), window(0.5, {{"speech", 0.25}})}, {}};
}

// One scripted invocation and the exact bytes and status it must give.
struct Case {
  const char* name;
  QStringList args;
  QMap<QString, Script> files;
  QByteArray out;
  QByteArray err;
  int status;
};

const QByteArray usage = "usage: quillon-sounds [--labels] | [--floor X] <audio file>...\n";

std::vector<Case> cases() {
  return {
      {"no arguments: nothing, success", {}, {}, "", "", 0},
      {"--labels first lists the labels and ignores the rest",
       {"--labels", "--floor", "abc", "a.wav"}, {}, "baby_crying\nspeech\n", "", 0},
      {"--labels after a --floor pair is an audio file, and a missing one",
       {"--floor", "0.5", "--labels"}, {}, "", "file 0: no such file\n", 1},
      {"a window whose trigger reaches the floor prints with every kept score, sorted",
       {"a.wav"}, {{"a.wav", crying()}},
       "{\"f\":0,\"s\":{\"baby_crying\":0.412,\"silence\":0.031},\"t\":0}\n", "file 0: 2 windows\n", 0},
      {"floor 0 prints every window, one with no kept score as an empty map",
       {"--floor", "0", "a.wav"},
       {{"a.wav", {{}, {window(0, {{"speech", 0.0199}}), window(0.5, {{"speech", 1.0}})}, {}}}},
       "{\"f\":0,\"s\":{},\"t\":0}\n{\"f\":0,\"s\":{\"speech\":1},\"t\":0.5}\n", "file 0: 2 windows\n", 0},
      {"0.0195 is not kept and counts as 0 for the floor",
       {"--floor", "0.01", "a.wav"}, {{"a.wav", {{}, {window(0, {{"baby_crying", 0.0195}, {"speech", 0.9}})}, {}}}},
       "", "file 0: 1 windows\n", 0},
      {"0.2996 is kept as 0.3 and passes the default floor",
       {"a.wav"}, {{"a.wav", {{}, {window(1.5, {{"crying_sobbing", 0.2996}})}, {}}}},
       "{\"f\":0,\"s\":{\"crying_sobbing\":0.3},\"t\":1.5}\n", "file 0: 1 windows\n", 0},
      {"halves round away from zero; labels outside the kept twelve are dropped",
       {"--floor", "0", "a.wav"}, {{"a.wav", {{}, {window(0.125, {{"music", 0.0625}, {"dog", 0.9}})}, {}}}},
       "{\"f\":0,\"s\":{\"music\":0.063},\"t\":0.13}\n", "file 0: 1 windows\n", 0},
      {"only speech above the floor prints nothing",
       {"a.wav"}, {{"a.wav", {{}, {window(0, {{"speech", 1.0}, {"music", 1.0}})}, {}}}}, "", "file 0: 1 windows\n", 0},
      {"file indexes count after the --floor pair is removed",
       {"a.wav", "--floor", "0.4", "b.wav"}, {{"a.wav", crying()}, {"b.wav", crying()}},
       "{\"f\":0,\"s\":{\"baby_crying\":0.412,\"silence\":0.031},\"t\":0}\n"
       "{\"f\":1,\"s\":{\"baby_crying\":0.412,\"silence\":0.031},\"t\":0}\n",
       "file 0: 2 windows\nfile 1: 2 windows\n", 0},
      {"a second --floor pair are two more files",
       {"--floor", "0.5", "a.wav", "--floor", "0.1"}, {{"a.wav", {}}}, "",
       "file 0: 0 windows\nfile 1: no such file\nfile 2: no such file\n", 0},
      {"a trailing --floor is a file", {"a.wav", "--floor"}, {{"a.wav", {}}}, "",
       "file 0: 0 windows\nfile 1: no such file\n", 0},
      {"one file missing, one analysed: success",
       {"gone.wav", "a.wav"}, {{"a.wav", {}}}, "", "file 0: no such file\nfile 1: 0 windows\n", 0},
      {"every file missing: failure",
       {"gone.wav", "junk.txt"}, {{"junk.txt", {"not audio", {}, {}}}}, "",
       "file 0: no such file\nfile 1: not audio\n", 1},
      {"a failure during the analysis comes before the file's window count",
       {"--floor", "0", "cut.aac"}, {{"cut.aac", {{}, {window(0, {})}, QStringLiteral("decoding stopped")}}},
       "{\"f\":0,\"s\":{},\"t\":0}\n", "file 0: decoding stopped\nfile 0: 1 windows\n", 1},
      {"every file failing, one during the analysis: failure",
       {"cut.aac", "gone.wav"}, {{"cut.aac", {{}, {}, QStringLiteral("decoding stopped")}}}, "",
       "file 0: decoding stopped\nfile 0: 0 windows\nfile 1: no such file\n", 1},
      {"one file failing during the analysis, one analysed: success",
       {"cut.aac", "a.wav"}, {{"cut.aac", {{}, {}, QStringLiteral("decoding stopped")}}, {"a.wav", {}}}, "",
       "file 0: decoding stopped\nfile 0: 0 windows\nfile 1: 0 windows\n", 0},
  };
}

// What one in-process run produced on each stream, and its status.
struct Outcome {
  QByteArray out, err;
  int status = -1;
};

// Both streams are collected through the two write callbacks, so the test sees the exact bytes the
// tool would write.
Outcome run(const QStringList& args, const QMap<QString, Script>& files) {
  Outcome r;
  const ScriptedScorer scorer(files);
  r.status = Sounds::runTool(args, scorer, {[&](const QByteArray& b) { r.out += b; }, [&](const QByteArray& b) { r.err += b; }});
  return r;
}
}  // namespace

// SCOPED_TRACE names the case in any failure.
TEST(SoundsTool, CommandLineContract) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const Outcome r = run(c.args, c.files);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
  }
}

// Rejected values cover words, nan and infinities, values outside 0 to 1, hex, surrounding spaces,
// empty strings and overflow. Each gives only the usage line and status 2, with no file analysed,
// even though a.wav would print.
TEST(SoundsTool, FloorThatIsNotANumberFromZeroToOneIsAUsageError) {
  for (const char* value : {"abc", "nan", "inf", "-inf", "-1", "1.5", "0x1", " 0.5", "0.5 ", "", "1e400"}) {
    SCOPED_TRACE(value);
    const Outcome r = run({"--floor", value, "a.wav"}, {{"a.wav", crying()}});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, usage);
    EXPECT_EQ(r.status, 2);
  }
  // Accepted spellings include a leading or trailing dot, a plus sign, an exponent and -0. a.wav's
  // empty script makes status 0 the only outcome.
  for (const char* value : {"0", "1", "0.3", ".5", "+0.25", "5e-1", "1.", "-0"}) {
    SCOPED_TRACE(value);
    EXPECT_EQ(run({"--floor", value, "a.wav"}, {{"a.wav", {}}}).status, 0);
  }
}
