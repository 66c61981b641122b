// pace.cpp -- frame deadlines.
#include "util/pace.h"

u64 mivo_pace_next(u64 next, u64 now, u64 period) {
    // next - 1 wraps for 0, so an unset deadline always restarts from now.
    if (next - 1 < now + period) return next + period;
    return now + period;
}
