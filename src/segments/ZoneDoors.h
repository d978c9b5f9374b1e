#pragma once
#include <QString>
#include <functional>

class UserDefaults;

// The two command-line doors to the zone migration pass. Neither stores the
// ledger; `print` receives each output line.
namespace SegmentZones {
using Print = std::function<void(const QString& line)>;
// A dry pass over `folder` with the stored ledger: the ledger, the planned
// moves and the counts. Renames nothing. Exit code 0.
int runPlanDoor(const QString& folder, const UserDefaults& defaults, const Print& print);
// A real pass over a scratch copy (a folder below the temporary folder or a
// "/scratchpad/" one, links resolved); refuses anything else with code 2.
int runApplyCopyDoor(const QString& folder, const Print& print);
}  // namespace SegmentZones
