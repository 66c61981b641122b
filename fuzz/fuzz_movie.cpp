// fuzz_movie.cpp -- a pack's movie entry of arbitrary bytes unpacked whole (with and without the
// sector checksums) and frame by frame through the filler: either fails or gives whole sectors,
// and the filler's count of final sectors never passes them.
#include "pack/mov.h"

#include <cstdlib>
#include <initializer_list>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 1 << 20) return 0;
    for (bool sums : {false, true}) {
        size_t n = 0;
        u8 *all = mivo_movie_unpack(data, size, sums, &n);
        if (all && n % 2352 != 0) abort();
        mivo_free(all);
    }
    size_t n = 0;
    mivo_movie_fill *fill = nullptr;
    u8 *sectors = mivo_movie_unpack_begin(data, size, &n, &fill);
    if (sectors) {
        if (n % 2352 != 0) abort();
        u32 ready = 0;
        for (int i = 0; i < 4096 && mivo_movie_fill_next(fill, sectors, &ready); i++)
            if (ready > n / 2352) abort();
    }
    mivo_movie_fill_end(fill);
    mivo_free(sectors);
    return 0;
}
