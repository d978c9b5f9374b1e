#pragma once
#include <QString>
#include <functional>
#include <optional>

// The confidential spans that keep covered talk out of model passes, notes,
// titles and recovered lines. Keep and scrub answers it; until it is set at
// launch nothing is covered. Safe on any thread.
namespace Confidential {
// from, to in seconds since 1970 and the recordings root (absent: the
// default root); true when a confidential span overlaps [from, to] (for
// from = to: when the moment lies inside a span).
using Covers = std::function<bool(double from, double to, const std::optional<QString>& root)>;
void setCovers(Covers covers);
bool covers(double from, double to, const std::optional<QString>& root = std::nullopt);
}  // namespace Confidential
