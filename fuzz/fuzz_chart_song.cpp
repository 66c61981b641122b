// fuzz_chart_song.cpp -- the synthesised chart song over an arbitrary chart header (a mod's chart
// is outside input) at an edition's tick rate. Either null with no frames, or a song of the
// length its timing gives whose every sample stays within the peak. The sample rate is kept
// low so that the longest song allowed (an hour) renders quickly.
#include "battle/chart_song.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const u8 *data, size_t size) {
    if (size < 14) return 0;
    mivo_chart_header h;
    std::memcpy(&h.start_tick, data, 4);
    std::memcpy(&h.total_ticks, data + 4, 4);
    std::memcpy(&h.beats, data + 8, 4);
    h.packed = 0;
    static const f64 HZ[4] = {50.0, 59.94, 60.0, 49.76};
    f64 hz = HZ[data[12] & 3];
    int rate = 1 + data[13] % 64;
    int frames = -1;
    s16 *pcm = mivo_chart_song_make(&h, hz, rate, &frames);
    if (!pcm) {
        if (frames != 0) std::abort();
        return 0;
    }
    f64 seconds = (f64)h.total_ticks / hz + h.start_tick / hz + 3;
    if (seconds > 3600 + 1e-6 || std::abs(frames - seconds * rate) > 1.5) std::abort();
    for (int i = 0; i < 2 * frames; i++)
        if (std::abs((int)pcm[i]) > MIVO_CHART_SONG_PEAK) std::abort();
    mivo_free(pcm);
    return 0;
}
