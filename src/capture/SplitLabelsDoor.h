#pragma once
#include <QString>
#include <QStringList>
#include <functional>

class UserDefaults;

// The "--split-labels" door: reads a stretch of the day, compares each
// transcript line's speaker label with what the two-channel audio under it
// suggests, and prints an estimate. It reads files only and changes nothing.
namespace SplitLabelsDoor {
struct Setup {
  std::function<void(const QString& line)> print;
  const UserDefaults* defaults = nullptr;  // for "outputDir"
  QString defaultRoot;                     // the recordings folder without "outputDir"
};
// `args`: the command line after the program path. Exit codes: 0 read,
// 2 usage, 3 not measured.
int run(const QStringList& args, const Setup& setup);
}  // namespace SplitLabelsDoor
