// A day file's bytes: every line that decodes is a day line whose time can
// be named, and the day's Markdown can be written from them.
#include "dayrecord/DayMemory.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const std::vector<DayLine> lines = DayMemory::dayLines(bytes);
  for (const DayLine& line : lines) {
    (void)DayMemory::dayName(line.t);
    (void)DayMemory::segmentName(line.t);
    (void)line.encode();
  }
  const std::vector<DayMemory::KeptMeeting> meetings{{1'794'990'000, 1'794'993'600, QStringLiteral("Standup")}};
  (void)DayMemory::transcriptMarkdown(QStringLiteral("Wednesday, November 18, 2026"), lines, meetings, {});
  return 0;
}
