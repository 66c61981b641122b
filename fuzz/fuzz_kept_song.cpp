// fuzz_kept_song.cpp -- the song cache read back: arbitrary bytes stand where one chart's kept
// song lies. The answer is always that chart's song, read from a file that is exactly it or made
// afresh (and kept again) otherwise; nothing else is ever handed back.
#include "battle/chart_song.h"

#include "fuzz_scratch.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 65536) return 0;
    const std::string dir = fuzz_scratch("kept_song") + "/";
    static const mivo_chart_header chart{10, 64, 4, 0};
    static const int rate = 4000;
    static int frames = 0;
    static s16 *want = mivo_chart_song_make(&chart, 60.0, rate, &frames);
    if (!want) abort();
    char path[600];
    snprintf(path, sizeof path, "%schart-%u-%u-%u-%d-%016llx.pcm", dir.c_str(), chart.start_tick, chart.total_ticks,
             chart.beats, rate, 0x404E000000000000ull);
    if (data && !fuzz_write(path, data, size)) return 0;
    int got = -1;
    s16 *pcm = mivo_chart_song_kept(dir.c_str(), &chart, 60.0, rate, &got);
    if (!pcm || got != frames || memcmp(pcm, want, (size_t)frames * 4) != 0) abort();
    mivo_free(pcm);
    return 0;
}
