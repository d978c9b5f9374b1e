/*
 * Compares the speaker labels of transcript lines against what the two-channel audio under them
 * suggests, for a window given on the command line. run() parses the window and picks a recordings
 * folder. It loads live and kept split files from a little before the window and lays their frame
 * levels onto one grid, where the first file to fill a frame wins. The echo is learned once for
 * the whole grid. Each line in the window then gets an estimated stretch ending at its timestamp,
 * which is read for a side and printed, followed by a summary and an exit code.
 */
#include "capture/SplitLabelsDoor.h"

#include "capture/SplitAudio.h"
#include "core/Settings.h"
#include "dayrecord/DayMemory.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <map>

namespace SplitLabelsDoor {
namespace {
// Widens the loaded range backwards so that echo() has call audio to learn from before the first
// line.
constexpr double early = 20;  // seconds of call audio before the first line to learn the echo from

// Reads the value after the first occurrence of the option. Returns nothing when the option is
// absent, comes last, or its value is not a finite number.
std::optional<double> number(const QStringList& args, const QString& option) {
  const qsizetype at = args.indexOf(option);
  if (at < 0 || at + 1 >= args.size()) return std::nullopt;
  bool ok = false;
  const double v = args[at + 1].toDouble(&ok);
  return ok && std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

// The folder is chosen in this order: "--root", then a string "outputDir" setting, then the
// setup's default.
QString recordingsFolder(const QStringList& args, const Setup& setup) {
  if (const qsizetype at = args.indexOf(QStringLiteral("--root")); at >= 0 && at + 1 < args.size()) return args[at + 1];
  if (setup.defaults)
    if (const auto v = setup.defaults->object(QStringLiteral("outputDir")); v && v->isString()) return v->toString();
  return setup.defaultRoot;
}

// The whole window's levels, frame by frame, with which frames a file filled.
struct Levels {
  // Levels on a grid that starts at `lo`, one entry per frame.
  SplitAudio::Frames frames;
  // Marks the grid frames that some file wrote. The rest stay at -120 dB on both channels and read
  // as silence.
  std::vector<bool> filled;
  int filledCount = 0;
};

// Gathers the transcript lines of every day the window touches. The stable sort by time keeps
// lines with equal times in file order.
std::vector<DayLine> linesOf(const QString& root, double from, double to) {
  std::vector<DayLine> lines;
  for (const QString& day : DayMemory::days(from, to)) {
    const auto more = DayMemory::readJSONL<DayLine>(root + QStringLiteral("/Transcripts/") + day + QStringLiteral(".jsonl"));
    lines.insert(lines.end(), more.begin(), more.end());
  }
  std::stable_sort(lines.begin(), lines.end(), [](const DayLine& a, const DayLine& b) { return a.t < b.t; });
  return lines;
}

// Splits on single spaces and drops empty pieces, so runs of spaces do not add words.
int wordCount(const QString& text) { return static_cast<int>(text.split(QLatin1Char(' '), Qt::SkipEmptyParts).size()); }
}  // namespace

int run(const QStringList& args, const Setup& setup) {
  const auto print = [&](const QString& line) {
    if (setup.print) setup.print(line);
  };
  const auto from = number(args, QStringLiteral("--from")), to = number(args, QStringLiteral("--to"));
  // A missing, non-numeric or reversed window exits with 2.
  if (!from || !to || *from >= *to) {
    print(QStringLiteral("usage: Quillon --split-labels --from <epoch> --to <epoch> [--root <recordings folder>]"));
    return 2;
  }
  const QString root = recordingsFolder(args, setup);
  const double lo = *from - early;

  // Live files come before kept copies. Where both cover one stretch, the live file's levels win
  // at the first-fill check below.
  std::vector<SplitAudio::File> files = SplitAudio::files(SplitAudio::dir(root), lo, *to);
  const auto saved = SplitAudio::files(SplitAudio::savedDir(root), lo, *to);
  files.insert(files.end(), saved.begin(), saved.end());
  if (files.empty()) {
    print(QStringLiteral("NOT MEASURED: no two-channel audio covers that stretch in ") + SplitAudio::dir(root) +
          QStringLiteral(" (recorded before 1.15.20, no call audio, or past the window)"));
    return 3;
  }

  // The grid spans [lo, to), rounded up to whole frames.
  const auto n = static_cast<std::size_t>(std::ceil((*to - lo) / SplitAudio::frameSeconds));
  Levels w{{std::vector<float>(n, -120.0f), std::vector<float>(n, -120.0f)}, std::vector<bool>(n, false), 0};
  for (const SplitAudio::File& f : files) {
    // Loads only the part of the file inside [lo, to), measured from the file's own start.
    const auto samples = SplitAudio::load(f.path, std::max(lo - f.start, 0.0), std::min(*to, f.end) - f.start);
    if (!samples) {
      print(QStringLiteral("NOT MEASURED: ffmpeg could not read ") + QFileInfo(f.path).fileName());
      return 3;
    }
    const SplitAudio::Frames levels = SplitAudio::frames(samples->mic, samples->sys, SplitAudio::readRate);
    // The grid index of the file's first loaded frame, rounded to the nearest frame; it is 0 when
    // the file began before lo.
    const auto offset = static_cast<long long>(std::llround((std::max(lo, f.start) - lo) / SplitAudio::frameSeconds));
    // A frame two files could fill keeps the first file's levels.
    for (std::size_t j = 0; j < levels.mic.size(); ++j) {
      const long long i = offset + static_cast<long long>(j);
      // Frames outside the grid, or already filled by an earlier file, are skipped.
      if (i < 0 || static_cast<std::size_t>(i) >= n || w.filled[i]) continue;
      w.frames.mic[i] = levels.mic[j];
      w.frames.sys[i] = levels.sys[j];
      w.filled[i] = true;
      ++w.filledCount;
    }
  }

  const std::vector<DayLine> lines = linesOf(root, *from, *to);
  // The echo is learned over the whole grid, the early stretch included.
  const std::optional<SplitAudio::Echo> echo = SplitAudio::echo(w.frames);
  const std::size_t loudCall = SplitAudio::callFrames(w.frames).size();
  // Tells headphones (enough loud call audio but no echo) apart from too little call audio when
  // echo() finds nothing.
  const bool enoughCall = loudCall >= static_cast<std::size_t>(SplitAudio::echoNeedsFrames);

  print(QStringLiteral("ESTIMATE ONLY: these readings use thresholds set on synthetic audio and not yet checked "
                       "against a real two-channel call. Nothing is changed."));
  // The lag is turned from frames into milliseconds for the report.
  const QString hears = echo ? QString::asprintf("at %.0f dB, %d ms late", static_cast<double>(echo->gain),
                                                 static_cast<int>(echo->lag * SplitAudio::frameSeconds * 1000))
                             : enoughCall ? QStringLiteral("not at all (headphones)")
                                          : QStringLiteral("unknown: too little call audio to tell");
  print(QString::asprintf("two-channel audio for %.0f s of the %.0f s asked for, from %d file(s); the microphones hear "
                          "the call ",
                          w.filledCount * SplitAudio::frameSeconds, *to - lo, static_cast<int>(files.size())) +
        hears);

  int notRead = 0, measured = 0, differ = 0;
  std::map<SplitAudio::Side, int> sides;
  for (const DayLine& line : lines) {
    // Only lines stamped after from and no later than to are read; the early stretch serves echo
    // learning alone.
    if (!(*from < line.t && line.t <= *to)) continue;
    // Estimates how long the line took to say: 0.4 s per word, clamped to between 1.5 and 20 s.
    // Example: 10 words give 4 s, 2 words give 1.5 s and 60 words give 20 s.
    const double d = std::clamp(wordCount(line.text) * 0.4, 1.5, 20.0);
    // The line is taken to end at its timestamp and to begin no earlier than the grid.
    const double start = std::max(lo, line.t - d);
    const auto first = static_cast<long long>(std::max(0.0, (start - lo) / SplitAudio::frameSeconds));
    const auto last = std::min(static_cast<long long>(std::ceil((line.t - lo) / SplitAudio::frameSeconds)),
                               static_cast<long long>(n));
    long long filled = 0;
    for (long long i = first; i < last; ++i) filled += w.filled[i] ? 1 : 0;
    // A line is read only when at least 90% of its frames are filled. Example: with 50 frames, 45
    // filled passes (450 is not below 450) and 44 filled does not.
    if (last <= first || filled * 10 < (last - first) * 9) {
      ++notRead;
      continue;
    }
    const SplitAudio::Reading r = SplitAudio::side(w.frames, start - lo, line.t - lo, echo);
    ++measured;
    ++sides[r.side];
    // A missing or empty speaker label prints as "nobody".
    const QString label = line.who && !line.who->isEmpty() ? *line.who : QStringLiteral("nobody");
    QString note;
    // Without enough call audio, me and both cannot be told from an unremoved echo, so such lines
    // are flagged as uncertain rather than counted as differing.
    if (!enoughCall && (r.side == SplitAudio::Side::me || r.side == SplitAudio::Side::both)) {
      note = QStringLiteral("  (uncertain: too little call audio to know whether the microphones hear the call)");
    } else if ((label == QStringLiteral("You") && r.side == SplitAudio::Side::other) ||
               (line.who && !line.who->isEmpty() && label != QStringLiteral("You") && r.side == SplitAudio::Side::me)) {
      // Only a "You" line that reads other, or another named speaker's line that reads me, counts
      // as differing. Both and quiet never do.
      note = QStringLiteral("  <- differs");
      ++differ;
    }
    print(QStringLiteral("  ") + DayMemory::clock(line.t) + QStringLiteral("  labeled ") + label +
          QStringLiteral("  audio suggests ") + SplitAudio::sideName(r.side) +
          QString::asprintf("  (his %.1f s, theirs %.1f s, both %.1f s)", r.mine, r.theirs, r.together) + note);
  }
  if (notRead > 0)
    print(QStringLiteral("not read: %1 line(s) without two-channel audio under all of them").arg(notRead));
  // Exits with 3 when no line had enough audio under it, even though files were found.
  if (measured == 0) {
    print(QStringLiteral("NOT MEASURED: no transcript line in that stretch has two-channel audio under it"));
    return 3;
  }
  print(QStringLiteral("read: %1 line(s) in %2 file(s); audio suggests me %3, other %4, both %5, quiet %6; labels that "
                       "differ from the audio: %7")
            .arg(measured)
            .arg(files.size())
            .arg(sides[SplitAudio::Side::me])
            .arg(sides[SplitAudio::Side::other])
            .arg(sides[SplitAudio::Side::both])
            .arg(sides[SplitAudio::Side::quiet])
            .arg(differ));
  return 0;
}
}  // namespace SplitLabelsDoor
