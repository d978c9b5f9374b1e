#pragma once
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace Sounds {
// One analysis window: where it starts in the file, and the confidence in
// [0, 1] of each label the scorer classified in it. A label the scorer does
// not classify is absent, which is not the same as a confidence of 0.
struct ScoredWindow {
  double start = 0;  // seconds from the beginning of the file
  QHash<QString, double> confidence;
};

using WindowHandler = std::function<void(const ScoredWindow&)>;

// One file's analysis, set up and ready to run once.
class FileAnalysis {
 public:
  virtual ~FileAnalysis() = default;
  // Hands every window to onWindow, in order of start. A failure that ends
  // the analysis early comes back as its description, after the windows
  // that were scored before it.
  virtual std::optional<QString> run(const WindowHandler& onWindow) = 0;
};

struct AnalysisSetup {
  std::unique_ptr<FileAnalysis> analysis;  // null when the file cannot be analysed
  QString error;                           // why, in words
  bool refused = false;                    // not an audio file: it names other files to read
};

// A sound classifier over audio files: the labels it scores and, per file,
// a run of overlapping windows.
class Scorer {
 public:
  virtual ~Scorer() = default;
  virtual QStringList labels() const = 0;
  virtual AnalysisSetup open(const QString& path) const = 0;
};
}  // namespace Sounds
