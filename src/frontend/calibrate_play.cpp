// calibrate_play.cpp -- the calibration page's clap played through the platform at its moment
// (kept apart from the page's drawing, whose text header shares a constant name with the
// platform's).
#include "frontend/calibrate.h"

#include "platform/sdl.h"

void mivo_calibrate_tick(mivo_calibrate *c, mivo_platform *platform, double now) {
    if (!c || !c->open) return;
    double wait = 0;
    if (!mivo_calibrate_due(c, now, mivo_platform_output_latency(platform), mivo_platform_video_latency(platform),
                            &wait))
        return;
    u32 frames = 0;
    s16 *buf = mivo_calibrate_buffer(c, wait, &frames);
    if (!buf) return;
    mivo_platform_play(platform, buf, frames, c->clap_rate, c->clap_volume);
    mivo_free(buf);
}
