#pragma once

// "Never" for a time field: a moment long before any reading, so that every
// "at least N seconds since" test passes on the first look.
inline constexpr double kDistantPast = -62135769600.0;  // the year 1
