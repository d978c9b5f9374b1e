#include "app/ZoneWatchService.h"

#include "core/Clock.h"

ZoneWatchService::ZoneWatchService(UserDefaults& defaults, Capture& capture, const Clock& clock)
    : defaults_(defaults),
      capture_(capture),
      clock_(clock),
      watch_({[this](const QString& reason) {
                if (!folder_) return;
                checkSegmentZones(reason, {folder_(), &defaults_, clock_.now()});
              },
              // New segments must carry the new offset: the recorder stops before anything is renamed.
              [this] {
                if (capture_.running()) capture_.stop();
              },
              {}}) {}
