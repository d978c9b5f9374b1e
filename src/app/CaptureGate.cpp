/*
 * Lets a picture run go ahead only on the "offscreen" platform; any other platform gets a refusal
 * naming it.
 */
#include "app/CaptureGate.h"

#include <QGuiApplication>

namespace CaptureGate {
Answer check(const QString& platformName) {
  if (platformName == QLatin1String("offscreen")) return {true, {}};
  return {false, QStringLiteral("this run would draw on a screen (platform \"%1\"); picture runs render offscreen "
                                "only (QT_QPA_PLATFORM=offscreen)")
                     .arg(platformName)};
}

Answer check() { return check(QGuiApplication::platformName()); }
}  // namespace CaptureGate
