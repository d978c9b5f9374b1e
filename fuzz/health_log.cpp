// The capture-health log's bytes: the gaps of a day, and the Markdown that
// names their clock times.
#include "dayrecord/DayMemory.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  for (const char* day : {"2026-11-18", "1970-01-01", "9999-12-31"}) {
    const std::vector<DayMemory::Gap> gaps = DayMemory::healthGaps(bytes, QString::fromLatin1(day));
    const std::vector<DayLine> lines{{1'794'990'000, QStringLiteral("hello"), QStringLiteral("You"), std::nullopt}};
    (void)DayMemory::transcriptMarkdown(QString::fromLatin1(day), lines, {}, gaps);
  }
  return 0;
}
