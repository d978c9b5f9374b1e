#pragma once
#include <QString>

// One app's stretch of carrying a call (a call-like app on the microphone, or
// a meeting app playing audio). Times are seconds since 1970.
struct AppSession {
  QString bundle;
  double from = 0;
  double to = 0;
  bool operator==(const AppSession&) const = default;
};
