#pragma once
#include "app/StatusLine.h"
#include "app/services/Capture.h"
#include "app/services/Others.h"

#include <QString>
#include <functional>

class Clock;
class UserDefaults;

// The shell's Segments service: the zone watch on the tick, wired to the
// recorder's stop and to the zone check of the recordings folder.
class ZoneWatchService : public Segments {
 public:
  ZoneWatchService(UserDefaults& defaults, Capture& capture, const Clock& clock);
  // The recordings folder as the settings name it now.
  void setRecordingsFolder(std::function<QString()> folder) { folder_ = std::move(folder); }
  void watchSegmentZones() override { watch_.watchSegmentZones(); }

 private:
  UserDefaults& defaults_;
  Capture& capture_;
  const Clock& clock_;
  std::function<QString()> folder_;
  ZoneWatch watch_;
};
