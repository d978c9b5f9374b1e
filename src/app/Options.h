#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

// The command line as the option tests read it: element 0 is the program,
// the options follow; every test reads the whole list afresh.
class CommandLine {
 public:
  explicit CommandLine(QStringList arguments) : args_(std::move(arguments)) {}
  const QStringList& arguments() const { return args_; }
  // The arguments after the program path.
  QStringList afterProgram() const { return args_.mid(1); }
  bool has(const QString& option) const { return args_.indexOf(option, 1) >= 1; }
  // The `count` elements after the first occurrence, taken as they stand
  // (even when they begin with "--"); none when the list ends too soon.
  std::optional<QStringList> values(const QString& option, int count = 1) const;
  // Arguments after the program that begin with "--", in order.
  QStringList dashArguments() const;

 private:
  QStringList args_;
};

// One row of an option table: the option, how many values it needs, and its
// handler, which returns the process exit code. An option whose required
// values are missing is passed over (or takes `fallback` when it has one).
struct OptionRow {
  // A handler's answer for a run that goes on and ends the process itself.
  static constexpr int endsLater = -1;
  int order = 0;  // place in the order of testing
  QString name;
  int needs = 0;                        // values that must follow the option
  std::optional<QStringList> fallback;  // used when the values are missing
  std::function<int(const CommandLine&, const QStringList& values)> handler;
};

// A step of the entry that is not an option test (setting the globals, the
// "--" rule, arming the focus guard): it runs at its order on every path
// that gets that far.
struct EntryStep {
  int order = 0;
  std::function<void(const CommandLine&)> run;
};

struct OptionTable {
  std::vector<OptionRow> rows;
  std::vector<EntryStep> steps;
  // Adds a row or step in its place by order.
  void add(OptionRow row);
  void addStep(EntryStep step);
  // A row would be taken by this command line (nothing runs).
  bool matches(const CommandLine& line) const;
};

struct OptionOutcome {
  bool taken = false;
  int exitCode = 0;
  QString option;  // the row that ran
};

// Tests the rows in order; the first found wins and its handler's code is
// the outcome. Steps run in between at their order.
OptionOutcome runOptions(const OptionTable& table, const CommandLine& line);

// Hooks of the entry that the option tables need from the running process.
struct EntryHooks {
  // The "--" rule: such runs never show a window or take focus.
  std::function<void()> prohibitActivation;
  // The account may rely on the application's URL handler for sign-in.
  std::function<void()> browserReturnWired;
  // This copy's executable, as the login item names it.
  QString executablePath;
  std::function<bool()> screenRecordingGranted = [] { return true; };
};

// The options `main` tests before the application exists, in their order.
OptionTable entryOptions(const EntryHooks& hooks);
class UserDefaults;
// The options the delegate tests at the start of its launch; `defaults` is
// the standard suite (no settings are loaded yet).
OptionTable launchOptions(const UserDefaults& defaults);
