#pragma once
#include "selftest/SelfTestReport.h"

// The zone self-test: the name codec, the ledger, the rename plan, the
// migration pass with its record, titles and flags, older clips, segment
// order and the lid rule, held to fixed fixtures. Folders "vz-zones-*" under
// the temporary folder, removed on return; the stored ledger is never touched.
namespace SegmentZones {
void selftest(const SelfTestCheck& check);
}  // namespace SegmentZones
