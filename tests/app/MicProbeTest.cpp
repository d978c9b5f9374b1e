/*
 * Runs three MicProbe functions against tables of cases: option parsing, picking one process's
 * audio contexts out of the listed clients, and the pass/fail verdict with its reasons. Each table
 * row gives the input and the expected fields, and a failure prints the row's arguments or
 * coverage.
 */
#include "app/MicProbe.h"
#include "support/Utf8.h"

#include <gtest/gtest.h>

// The rows show how parse reads the list. The option may come anywhere in it. Words that are not
// numbers after it are skipped ("x", "--engine"), and the first number wins (2.5, not 9). "nan"
// does not count as a number and leaves the value at 5. "--engine" anywhere in the list sets
// engine.
TEST(MicProbe, SecondsAreTheFirstNumberAfterTheOptionElseFive) {
  struct Case {
    QStringList args;
    double seconds;
    bool engine;
  } cases[] = {
      {{s("--probe-mic-unit")}, 5, false},
      {{s("--probe-mic-unit"), s("0.5")}, 0.5, false},
      {{s("--probe-mic-unit"), s("--engine"), s("3")}, 3, true},
      {{s("7"), s("--probe-mic-unit"), s("x"), s("2.5"), s("9")}, 2.5, false},
      {{s("--probe-mic-unit"), s("nan")}, 5, false},
  };
  for (const Case& c : cases) {
    const MicProbe::Options o = MicProbe::parse(c.args);
    EXPECT_EQ(o.seconds, c.seconds) << c.args.join(' ').toStdString();
    EXPECT_EQ(o.engine, c.engine) << c.args.join(' ').toStdString();
  }
}

// Process ids compare whole: "12" matches neither "123" nor "1234", and "1" matches nothing. The
// second "12" client has neither side open and adds nothing to the single expected line.
TEST(MicProbe, OnlyThisProcesssClientsAreItsContexts) {
  auto client = [](const char* pid, bool in, bool out) {
    AudioClient c;
    c.processId = s(pid);
    c.input = in;
    c.output = out;
    return c;
  };
  const std::vector<AudioClient> clients{client("123", true, true), client("12", true, false),
                                         client("1234", false, true), client("12", false, false)};
  EXPECT_EQ(MicProbe::contextLines(clients, s("12")), QStringList{s("Resources: audio-in")});
  EXPECT_EQ(MicProbe::contextLines(clients, s("123")), QStringList{s("Resources: audio-in audio-out")});
  EXPECT_TRUE(MicProbe::contextLines(clients, s("1")).isEmpty());
}

// The rows show the rules. Coverage 0.9 passes, so the lower bound is inclusive. 1.25 fails and is
// printed as 125%. Any dropped count fails. An open output side is reported before a missing
// audio-in. An unlisted client set gives both NOT MEASURED reasons, in that order.
TEST(MicProbe, TheVerdictNamesEveryReasonInOrder) {
  const QStringList in{s("Resources: audio-in")};
  const QString over = s("audio covered 125% of the interval with 0 dropped (need 90% to 120%, 0 dropped)");
  struct Case {
    bool listed;
    QStringList contexts;
    double coverage;
    long long dropped;
    bool pass;
    QStringList reasons;
  } cases[] = {
      {true, in, 1.0, 0, true, {}},
      {true, in, 0.9, 0, true, {}},
      {true, in, 1.25, 0, false, {over}},
      {true, in, 1.0, 2, false, {s("audio covered 100% of the interval with 2 dropped (need 90% to 120%, 0 dropped)")}},
      {true, {s("Resources: audio-in audio-out")}, 1.0, 0, false, {s("an output side is open")}},
      {true, {s("Resources: audio-out")}, 1.0, 0, false, {s("an output side is open"), s("the context has no audio-in")}},
      {false, {}, 1.0, 0, false,
       {s("NOT MEASURED: the sound server did not list its clients"),
        s("NOT MEASURED: no audio context found for this process")}},
  };
  for (const Case& c : cases) {
    const MicProbe::Verdict v = MicProbe::verdict(c.listed, c.contexts, c.coverage, c.dropped);
    EXPECT_EQ(v.pass, c.pass) << c.coverage;
    EXPECT_EQ(v.reasons, c.reasons) << c.coverage;
  }
}
