#pragma once
#include "dayrecord/DayLine.h"

#include <QString>
#include <functional>
#include <vector>

// Lines that waited for the charger, cut into batches for the Remember pass.
namespace DeferredRemember {
// How many of the waiting lines (oldest first) make the next batch: the
// first line and those after it on the same day, less than `maxSeconds`
// after it, within `maxChars` in all. At least one when any line waits.
int nextBatch(const std::vector<DayLine>& lines, double maxSeconds, int maxChars,
              const std::function<QString(double)>& dayOf);
// The waiting lines the day file still holds (same time and text) and no
// confidential span covers: words forgotten or deleted meanwhile are never read.
std::vector<DayLine> stillThere(const std::vector<DayLine>& waiting, const std::vector<DayLine>& dayFile,
                                const std::function<bool(double t)>& confidential);
}  // namespace DeferredRemember
