#include "sounds/SoundsTool.h"

#include "sounds/Sink.h"

#include <QRegularExpression>
#include <cmath>

namespace Sounds {
namespace {
// A plain decimal number, with or without a fraction or an exponent; no
// blanks, no hexadecimal, no "nan" or "inf".
std::optional<double> decimalNumber(const QString& text) {
  static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
  if (!number.match(text).hasMatch()) return std::nullopt;
  bool ok = false;
  const double value = text.toDouble(&ok);
  if (!ok || !std::isfinite(value)) return std::nullopt;
  return value;
}

QByteArray fileLine(int index, const QString& text) {
  return QStringLiteral("file %1: %2\n").arg(index).arg(text).toUtf8();
}

enum class Outcome { analysed, failed, refused };

// Analyses one file to its end, or says why not.
Outcome analyseFile(int index, const QString& path, double floor, const Scorer& scorer, const ToolOutput& io) {
  AnalysisSetup setup = scorer.open(path);
  if (!setup.analysis) {
    io.err(fileLine(index, setup.error));
    return setup.refused ? Outcome::refused : Outcome::failed;
  }
  Sink sink(index, floor);
  const std::optional<QString> failure = setup.analysis->run([&](const ScoredWindow& window) {
    if (const std::optional<QByteArray> line = sink.produce(window)) io.out(*line);
  });
  if (failure) io.err(fileLine(index, *failure));
  io.err(fileLine(index, QStringLiteral("%1 windows").arg(sink.windows())));
  return failure ? Outcome::failed : Outcome::analysed;
}
}  // namespace

std::optional<Arguments> parseArguments(QStringList args) {
  Arguments parsed;
  if (!args.isEmpty() && args.first() == QLatin1String("--labels")) {
    parsed.listLabels = true;
    return parsed;
  }
  const qsizetype at = args.indexOf(QStringLiteral("--floor"));
  if (at >= 0 && at + 1 < args.size()) {
    const std::optional<double> floor = decimalNumber(args.at(at + 1));
    if (!floor || *floor < 0 || *floor > 1) return std::nullopt;
    parsed.floor = *floor;
    args.remove(at, 2);
  }
  parsed.files = args;
  return parsed;
}

int runTool(const QStringList& args, const Scorer& scorer, const ToolOutput& io) {
  const std::optional<Arguments> parsed = parseArguments(args);
  if (!parsed) {
    io.err(QByteArray(usageLine));
    return 2;
  }
  if (parsed->listLabels) {
    io.out(scorer.labels().join(QLatin1Char('\n')).toUtf8() + '\n');
    return 0;
  }
  // A file that stops part-way counts as failed like one that never opens:
  // only a run in which no file was analysed to its end reports failure.
  // A file that is no audio file at all (a list of other files) is the
  // caller's mistake, like a usage error; the other files are still read.
  qsizetype failed = 0;
  bool refused = false;
  for (qsizetype i = 0; i < parsed->files.size(); ++i) {
    const Outcome outcome = analyseFile(static_cast<int>(i), parsed->files.at(i), parsed->floor, scorer, io);
    refused = refused || outcome == Outcome::refused;
    if (outcome != Outcome::analysed) ++failed;
  }
  if (refused) return 2;
  return failed > 0 && failed == parsed->files.size() ? 1 : 0;
}
}  // namespace Sounds
