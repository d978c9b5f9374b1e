#pragma once
#include <QString>
#include <functional>

namespace DayGraph {
// The talk rule, joining, kept edges, talk naming and calendar event names
// held to their named fixtures; each check reports through `check`.
void talkSelftest(const std::function<void(bool ok, const QString& message)>& check);
}  // namespace DayGraph
