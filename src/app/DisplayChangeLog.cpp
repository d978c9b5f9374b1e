/*
 * Collects display reconfiguration events into one log line per burst. Events from the platform
 * are posted to the main thread and counted. The first event of a burst schedules a flush one
 * second later; the flush writes a summary with the capture description and resets the counters.
 * install may be called again to change the describer without registering twice.
 */
#include "app/DisplayChangeLog.h"

#include "core/Dispatch.h"
#include "core/Log.h"

#include <QStringList>
#include <utility>

namespace {
// names lists the matches in this table's order, joined by commas.
const std::pair<std::uint32_t, const char*> kFlagNames[] = {
    {0x1, "begin"},       {0x2, "moved"},     {0x4, "main changed"}, {0x8, "mode"},
    {0x10, "added"},      {0x20, "removed"},  {0x100, "enabled"},    {0x200, "disabled"},
    {0x400, "mirrored"},  {0x800, "unmirrored"}, {0x1000, "desktop shape"},
};
}  // namespace

DisplayChangeLog::DisplayChangeLog(DisplaySource& source, Scheduler& scheduler)
    : source_(source), scheduler_(scheduler) {}

void DisplayChangeLog::install(std::function<QString()> describeCapture) {
  describe_ = std::move(describeCapture);
  // A second install only replaces the describer.
  if (installed_) return;
  installed_ = true;
  // The platform may call from any thread; the event is only handed to main.
  source_.setHandler([this](std::uint32_t display, std::uint32_t flags) {
    Dispatch::toMain([this, display, flags] { note(display, flags); });
  });
}

void DisplayChangeLog::note(std::uint32_t display, std::uint32_t flags) {
  // Counts add up, flags are OR-ed together and displays are kept once each, so a display reported
  // twice is counted once in the summary.
  ++pendingCount_;
  pendingFlags_ |= flags;
  pendingDisplays_.insert(display);
  if (flushScheduled_) return;
  flushScheduled_ = true;
  // The first event opens a one-second window; later events do not extend it.
  scheduler_.after(1.0, [this] { flush(); });
}

void DisplayChangeLog::flush() {
  // The flag is cleared first, so an event after this point opens a new one-second window.
  flushScheduled_ = false;
  // With nothing pending, nothing is logged.
  if (pendingCount_ < 1) return;
  const QString capture = describe_ ? describe_() : QStringLiteral("capture state unknown");
  const QString line = summary(pendingCount_, pendingFlags_, static_cast<long long>(pendingDisplays_.size()),
                               source_.onlineDisplayCount(), capture);
  pendingCount_ = 0;
  pendingFlags_ = 0;
  pendingDisplays_.clear();
  NSLog(line);  // without arguments: a percent sign in the description stays as it is
}

QString DisplayChangeLog::summary(long long count, std::uint32_t flags, long long displays, int online,
                                  const QString& capture) {
  // For example, a count of 1 on 2 displays reads "1 event on 2 displays".
  return QStringLiteral("display change: %1 event%2 on %3 display%4 [%5], %6 online; %7")
      .arg(count)
      .arg(count == 1 ? QString() : QStringLiteral("s"))
      .arg(displays)
      .arg(displays == 1 ? QString() : QStringLiteral("s"))
      .arg(names(flags))
      .arg(online)
      .arg(capture);
}

QString DisplayChangeLog::names(std::uint32_t flags) {
  QStringList out;
  for (const auto& [bit, name] : kFlagNames)
    if ((flags & bit) == bit) out << QString::fromLatin1(name);
  // With no flag bit set, the list reads "none".
  return out.isEmpty() ? QStringLiteral("none") : out.join(QStringLiteral(", "));
}
