// pace.cpp -- frame deadlines.
#include "util/pace.h"

#include <cmath>

u64 mivo_pace_next(u64 next, u64 now, u64 period) {
    // next - 1 wraps for 0, so an unset deadline always restarts from now.
    if (next - 1 < now + period) return next + period;
    return now + period;
}

double mivo_pace_slot(int pictures_per_second, double game_period_us) {
    if (pictures_per_second <= 0 || !(game_period_us > 0)) return 0;
    // Pictures to a game frame; below one, game frames to a picture.
    const double per = pictures_per_second * game_period_us / 1e6;
    const bool many = per >= 1;
    const double q = many ? per : 1 / per, whole = std::round(q);
    const bool near = std::fabs(q - whole) * 1000 <= (double)MIVO_PACE_NEAR_PERMILLE * whole;
    if (whole < 1 || whole > (double)MIVO_PACE_SLOTS_MAX || !near) return 0;
    return many ? game_period_us / whole : game_period_us * whole;
}

u64 mivo_pace_on_clock(u64 next, u64 now, double base, double slot) {
    // next - 1 wraps for 0, as in mivo_pace_next.
    const double from = next - 1 < now + (u64)slot ? (double)next + slot / 2 : (double)now;
    const double at = base + (std::floor((from - base) / slot) + 1) * slot;
    return at <= 0 ? 0 : (u64)std::ceil(at);
}
