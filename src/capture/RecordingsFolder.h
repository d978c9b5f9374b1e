#pragma once
#include <QJsonObject>
#include <QString>
#include <functional>
#include <optional>

// Whether the recordings folder can take a new segment, asked by the
// recorder before it launches the encoder. An encoder started on a full,
// read-only or missing folder fails at once, and a restart schedule would
// start it again for ever, each time leaving an empty segment and telling no
// one. Instead the first refusal is said once in plain words, the recorder
// holds its encoder and asks again quietly, and when the folder takes files
// again the stretch whose audio was not kept becomes one capture-health row.
class RecordingsFolder {
 public:
  // The encoder's first write: it buffers about this much before writing.
  static constexpr long long probeBytes = 256 * 1024;
  // A segment written this shortly before the first refusal was cut off by
  // the same fault: the gap starts at its last write.
  static constexpr double tornSegmentWindow = 120;

  // Why the folder cannot take a new segment now, in plain words ("the disk
  // is full"); nothing when it can. Makes the folder (0700) when missing.
  static std::optional<QString> unwritable(const QString& dir);

  // Main thread, before each encoder start. False: start no encoder. The
  // audio from `keptFrom` on waited in memory and is not part of the gap.
  bool allows(const QString& dir, double now, std::optional<double> keptFrom = std::nullopt);
  bool blocked() const { return outage_.has_value(); }

  // "Quillon can't write to <folder>: <reason>. …", once per outage (and
  // again only for another folder).
  std::function<void(const QString& notice)> onBlocked;
  // The folder takes files again: the capture-health row of the gap.
  std::function<void(const QJsonObject& row)> onWritableAgain;

 private:
  struct Outage {
    QString dir;
    QString reason;
    double since = 0;
  };
  std::optional<Outage> outage_;
};
