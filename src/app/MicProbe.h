#pragma once
#include "platform/audio/AudioSystem.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

// "--probe-mic-unit [seconds] [--engine]": opens the microphone the way the
// recorder does, counts what arrives over a measured interval, and asks the
// sound server which streams it holds for this process.
namespace MicProbe {
struct Options {
  double seconds = 5;
  bool engine = false;  // a plain record stream instead of the input-only microphone
};
// The arguments after the program path.
Options parse(const QStringList& arguments);

// One "Resources:" line per sound-server client of the process `pid`.
QStringList contextLines(const std::vector<AudioClient>& clients, const QString& pid);

struct Verdict {
  bool pass = false;
  QStringList reasons;
};
// listed: the server answered the client list.
Verdict verdict(bool listed, const QStringList& contexts, double coverage, long long dropped);

int run(AudioSystem& audio, const Options& options, const std::function<void(const QString&)>& print);
}  // namespace MicProbe
