#pragma once
// What the kept store's files share inside the keep library.
#include "keep/KeepScrubStore.h"

namespace KeepScrubStore::Shared {
// The given filter, or the heated-notes filter with the context's model and names.
Heated heatedOr(const Heated& heated);
}  // namespace KeepScrubStore::Shared
