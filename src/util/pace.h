// pace.h -- the frame deadline of the platform's frame wait.
#pragma once

#include "util/zobranavelisk.h"

// The next frame deadline in microseconds: next + period while the previous deadline is set
// and not later than now + period, else now + period (a fresh start after a stall).
u64 mivo_pace_next(u64 next, u64 now, u64 period);
