#include "app/Options.h"
#include "core/Settings.h"

#include <gtest/gtest.h>

namespace {
// A table shaped like the entry's: presence options, one that needs a value,
// one with a default value, and the "--" rule between them.
struct Table {
  QStringList ran;
  bool prohibited = false;
  OptionTable t;
  Table() {
    auto row = [this](int order, const char* name, int needs, std::optional<QStringList> fallback = {}) {
      t.add({order, QString::fromLatin1(name), needs, fallback, [this](const CommandLine&, const QStringList& v) {
               ran << (v.isEmpty() ? QStringLiteral("") : v.join(QLatin1Char(',')));
               return static_cast<int>(ran.size());
             }});
    };
    // Added out of order on purpose: the table keeps the order of testing.
    row(20, "--selftest-menu-kit", 0);
    row(19, "--selftest-shortcuts", 0);
    row(30, "--day-graph", 1);
    row(18, "--wizard-render", 1, QStringList{"wizard-render"});
    row(36, "--import-call", 2);
    t.addStep({10, [this](const CommandLine& line) { prohibited = !line.dashArguments().isEmpty(); }});
  }
};
}  // namespace

TEST(Options, FirstInTheOrderOfTestingWinsAndValuesFollow) {
  struct Case {
    QStringList args;
    QString option;  // empty: nothing taken
    QString values;
  };
  const Case cases[] = {
      {{"--selftest-menu-kit", "--selftest-shortcuts"}, "--selftest-shortcuts", ""},
      {{"--selftest-shortcuts", "--selftest-menu-kit"}, "--selftest-shortcuts", ""},
      {{"x", "--day-graph", "2026-01-02"}, "--day-graph", "2026-01-02"},
      {{"--day-graph", "--selftest-menu-kit"}, "--selftest-menu-kit", ""},  // the menu kit is tested first
      {{"--day-graph"}, "", ""},                                            // no value: not matched
      {{"--wizard-render"}, "--wizard-render", "wizard-render"},            // no value: the default
      {{"--wizard-render", "--out"}, "--wizard-render", "--out"},           // a value is taken as it stands
      {{"--import-call", "a.m4a"}, "", ""},                                 // two values needed
      {{"--import-call", "a.m4a", "/root"}, "--import-call", "a.m4a,/root"},
      {{"--selftest-shortcuts=1"}, "", ""},                                 // names compare whole
      {{"--Selftest-Shortcuts"}, "", ""},
      {{"--foo", "bar"}, "", ""},
  };
  for (const Case& c : cases) {
    Table table;
    QStringList line{"quillon"};
    line << c.args;
    const OptionOutcome out = runOptions(table.t, CommandLine(line));
    EXPECT_EQ(out.option, c.option) << c.args.join(' ').toStdString();
    EXPECT_EQ(out.taken, !c.option.isEmpty());
    if (out.taken) EXPECT_EQ(table.ran.value(0), c.values) << c.args.join(' ').toStdString();
  }
}

TEST(Options, TheDashRuleRunsBeforeLaterTestsOnly) {
  Table early;
  runOptions(early.t, CommandLine({"quillon", "--wizard-render"}));
  EXPECT_TRUE(early.prohibited) << "the rule runs before order 18";
  Table none;
  runOptions(none.t, CommandLine({"quillon", "plain"}));
  EXPECT_FALSE(none.prohibited);
  Table unknown;
  EXPECT_FALSE(runOptions(unknown.t, CommandLine({"quillon", "--foo"})).taken);
  EXPECT_TRUE(unknown.prohibited) << "an unknown \"--\" argument still counts";
}

TEST(Options, EntryTableAppliesTheDashRule) {
  bool prohibited = false;
  bool wired = false;
  const OptionTable t = entryOptions({[&] { prohibited = true; }, [&] { wired = true; }});
  EXPECT_FALSE(runOptions(t, CommandLine({"quillon", "--nothing-built"})).taken);
  EXPECT_TRUE(prohibited);
  EXPECT_TRUE(wired);
  EXPECT_EQ(CommandLine({"quillon", "--a", "b", "--c"}).dashArguments(), QStringList({"--a", "--c"}));
}

// With only two values the door is passed over and the launch goes on.
TEST(Options, TheDocumentTestDoorNeedsItsThreeValues) {
  const UserDefaults noSettings{QString()};
  const OptionTable launch = launchOptions(noSettings);
  EXPECT_FALSE(launch.matches(CommandLine({"quillon", "--doc-test", "/copy", "conv-2026-03-04-1"})));
  EXPECT_TRUE(launch.matches(CommandLine({"quillon", "--doc-test", "/copy", "conv-2026-03-04-1", "/x.pdf"})));
}
