#pragma once
#include "capture/LevelBook.h"

#include <QJsonObject>
#include <QString>
#include <optional>
#include <vector>

// Whether the recorder really hears anything, from the last minute of every
// microphone's levels: a summary per microphone, a verdict with a note for
// the owner, and the microphone part of the hand-off status file.
namespace MicTruth {
constexpr float silentDb = -100;
constexpr int evidenceSeconds = 30;  // silence is never called on less history
inline const QString lidNote = QStringLiteral("Lid closed: the built-in mic is off. Plug in a mic to keep recording.");
inline const QString silentNote = QStringLiteral("The mic is sending only silence");

struct Mic {
  QString name;
  bool builtIn = false;
  int window = 0;  // seconds of history
  int live = 0;    // seconds louder than silentDb
  float medianDb = -120;
  float maxDb = -120;
  int speech = 0;
  bool operator==(const Mic&) const = default;
  QJsonObject json() const;
};

struct Verdict {
  bool hearing = false;
  QString state = QStringLiteral("not listening");
  QString note;
  bool operator==(const Verdict&) const = default;
};

struct Light {
  bool active = false;
  bool lightClass = false;
  bool onBattery = false;
  int deferred = 0;  // Remember lines waiting for the charger
};

Mic summarize(const QString& name, bool builtIn, const std::vector<LevelBook::Sec>& secs);
Verdict verdict(bool recording, std::optional<bool> lidClosed, bool mainBuiltIn, const std::vector<Mic>& mics);
QJsonObject statusFields(const Verdict& v, bool recording, std::optional<bool> lidClosed, const QString& mainMic,
                         const std::vector<Mic>& mics, const Light& light);
// The log line of a changed verdict.
QString logLine(const Verdict& v, std::optional<bool> lidClosed, const QString& mainMic);
}  // namespace MicTruth
