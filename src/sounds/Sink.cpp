#include "sounds/Sink.h"

#include "sounds/Labels.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

namespace Sounds {
double roundTo(double value, int decimals) {
  const double scale = std::pow(10.0, decimals);
  return std::round(value * scale) / scale;
}

std::optional<QByteArray> Sink::produce(const ScoredWindow& window) {
  ++windows_;
  QJsonObject scores;
  double trigger = 0;
  for (const QString& label : KEEP) {
    const auto found = window.confidence.constFind(label);
    if (found == window.confidence.constEnd() || !(*found >= storeMinimum)) continue;
    const double stored = roundTo(*found, 3);
    scores.insert(label, stored);
    if (BABY.contains(label)) trigger = std::max(trigger, stored);
  }
  if (trigger < floor_) return std::nullopt;
  // QJsonObject keeps its keys sorted and the compact writer prints numbers
  // in their shortest form, which is the line's byte form.
  const QJsonObject line{{QStringLiteral("f"), file_},
                         {QStringLiteral("s"), scores},
                         {QStringLiteral("t"), roundTo(window.start, 2)}};
  return QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
}
}  // namespace Sounds
