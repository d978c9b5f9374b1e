/*
 * Two command-line entry points that run migrate with the system zone and the current time, and
 * print each move and the totals. runPlanDoor starts from the ledger stored in user defaults and
 * prints the ledger after the pass. runApplyCopyDoor accepts only a canonical path below the
 * temporary folder or inside a "/scratchpad/" folder, and starts from an empty ledger.
 */
#include "segments/ZoneDoors.h"

#include "segments/MigrationPass.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace {
using namespace SegmentZones;

double nowSeconds() { return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }

// Each line is the folder's last path component, the old name and the new name, separated by tabs.
void printMoves(const PassResult& result, const Print& print) {
  for (const auto& [folder, move] : result.moves)
    print(QFileInfo(folder).fileName() + QLatin1Char('\t') + move.from + QLatin1Char('\t') + move.to);
  print(QStringLiteral("moves %1 skipped %2").arg(result.moves.size()).arg(result.skipped));
}

// Whole path components below the temporary folder, or a scratchpad.
bool scratchCopy(const QString& canonical) {
  // An empty canonical path means the folder could not be resolved, and it is refused.
  if (canonical.isEmpty()) return false;
  if (canonical.contains(QLatin1String("/scratchpad/"))) return true;
  const QString temp = QFileInfo(QDir::tempPath()).canonicalFilePath();
  // Appending "/" keeps the temporary folder itself, and siblings such as "/tmpx", from counting.
  return !temp.isEmpty() && canonical.startsWith(temp + QLatin1Char('/'));
}
}  // namespace

namespace SegmentZones {
int runPlanDoor(const QString& folder, const UserDefaults& defaults, const Print& print) {
  Ledger ledger = load(defaults);
  const auto note = [&](const QString& line) { print(QStringLiteral("  note: ") + line); };
  const PassResult result = migrate(folder, ledger, QTimeZone::systemTimeZone(), nowSeconds(), true, {}, note);
  for (const Entry& e : ledger) print(QStringLiteral("ledger %1 %2").arg(QString::number(static_cast<qint64>(e.from)), e.zone));
  printMoves(result, print);
  return 0;
}

int runApplyCopyDoor(const QString& folder, const Print& print) {
  const QString canonical = QFileInfo(folder).canonicalFilePath();
  if (!scratchCopy(canonical)) {
    // When the folder could not be resolved, the message shows the cleaned absolute path instead.
    const QString shown = canonical.isEmpty() ? QDir::cleanPath(QFileInfo(folder).absoluteFilePath()) : canonical;
    print(QStringLiteral("refused: ") + shown + QStringLiteral(" is not a scratch copy"));
    return 2;
  }
  Ledger ledger;
  const auto note = [&](const QString& line) { print(QStringLiteral("  note: ") + line); };
  printMoves(migrate(canonical, ledger, QTimeZone::systemTimeZone(), nowSeconds(), false, {}, note), print);
  return 0;
}
}  // namespace SegmentZones
