#pragma once
#include "sounds/Scorer.h"

#include <QByteArray>
#include <QStringList>
#include <functional>
#include <optional>

namespace Sounds {
constexpr double defaultFloor = 0.3;
inline constexpr char usageLine[] = "usage: quillon-sounds [--labels] | [--floor X] <audio file>...\n";

// The tool's two output streams; each call is one whole line.
struct ToolOutput {
  std::function<void(const QByteArray&)> out;
  std::function<void(const QByteArray&)> err;
};

struct Arguments {
  bool listLabels = false;
  double floor = defaultFloor;
  QStringList files;  // each one's index is its file number
};

// The command line after the program's path; nothing when it is a usage
// error (a "--floor" value that is not a number from 0 to 1).
std::optional<Arguments> parseArguments(QStringList args);

// Runs the whole tool and returns its exit status: 0, 1 when every file
// argument failed, 2 for a usage error or a file that is not an audio file.
int runTool(const QStringList& args, const Scorer& scorer, const ToolOutput& io);
}  // namespace Sounds
