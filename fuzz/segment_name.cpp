// Recording-file names as the folder lists them: their start times, their
// place in time order, and the offset an older name was written in.
#include "dayrecord/DayMemory.h"
#include "segments/SegmentZones.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  double birth = 0;
  if (size >= sizeof birth) {
    std::memcpy(&birth, data, sizeof birth);
    data += sizeof birth;
    size -= sizeof birth;
  }
  const QString name = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  if (auto start = DayMemory::segmentStart(name)) (void)DayMemory::dayName(*start);
  (void)SegmentZones::splitAny(name);
  (void)SegmentZones::writtenOffset(name, birth);
  (void)SegmentZones::moment(name.left(19), QTimeZone::systemTimeZone());
  (void)DayMemory::chronological({name, QStringLiteral("2026-11-18_10-00-00+0100.aac"), name + QStringLiteral(".aac")});
  return 0;
}
