#pragma once
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

// Brings one conversation's document up to date: the engine plans it, the
// local notes script (else the local model) writes its notes, the model
// polishes the passages the plan lists, and every piece of work is saved as
// it is done. Builds run strictly one after another on the documents' queue.
namespace ConversationDocs {
constexpr int defaultPolishLimit = 40;
constexpr int saveEvery = 10;  // passages between saves of a long polish

// Main thread. A key already in flight is ignored: neither callback ever
// runs for that call. Otherwise `done` runs exactly once, on the main
// thread, with whether the document was saved; `progress` after each save.
void build(const QString& key, const QString& root, int polishLimit, std::function<void()> progress,
           std::function<void(bool changed)> done);
// The keys accepted and not yet done; main thread only.
const QSet<QString>& inFlight();

// The calendar event's text for a span, asked from the documents' queue
// (the hook itself waits for the main thread). Unset: no calendar text.
using CalendarText = std::function<std::optional<QString>(double from, double to)>;
void setCalendarText(CalendarText hook);

// The speakers of numbered lines "[n] Name: text".
QSet<QString> speakersOf(const QStringList& numbered);
}  // namespace ConversationDocs
