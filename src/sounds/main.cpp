/*
 * Runs the sounds tool on the command-line arguments with the spectral scorer. Its lines go to
 * standard output and its reports to standard error. The tool's status becomes the exit code.
 */
#include "sounds/SoundsTool.h"
#include "sounds/SpectralScorer.h"

#include <QFile>
#include <cstdio>

int main(int argc, char** argv) {
  QStringList args;
  for (int i = 1; i < argc; ++i) args.append(QFile::decodeName(argv[i]));
  const auto write = [](std::FILE* stream, const QByteArray& line) {
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stream);
  };
  const Sounds::ToolOutput io{[&](const QByteArray& line) { write(stdout, line); },
                              [&](const QByteArray& line) {
                                // Keeps a file's lines ahead of its report when both streams go to one place.
                                std::fflush(stdout);
                                write(stderr, line);
                              }};
  const int status = Sounds::runTool(args, Sounds::SpectralScorer(), io);
  // Flushes standard output so the last buffered lines are written before the process exits.
  std::fflush(stdout);
  return status;
}
