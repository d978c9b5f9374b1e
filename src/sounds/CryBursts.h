#pragma once
#include "sounds/FrameFeatures.h"

#include <deque>
#include <vector>

namespace Sounds {
// A cry comes in voiced bursts of half a second to a second and a half,
// each one breath, at a high, strongly harmonic and moving pitch, with
// quieter breaths between them.
struct CryBurst {
  std::size_t first = 0, last = 0;  // frame indexes, inclusive
  double babyCrying = 0;            // the burst's score as a baby's cry
  double cryingSobbing = 0;         // as crying of any age
};

// Frames before a burst and after it that must be there to judge it: its
// longest length and the breaths on both sides.
int cryContextFrames();

// The bursts wholly inside frames [first, last]; a voiced run that touches
// either end may go on beyond it and is no burst.
std::vector<CryBurst> findCryBursts(const std::deque<Frame>& frames, std::size_t first, std::size_t last);
}  // namespace Sounds
