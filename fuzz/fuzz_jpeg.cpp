// Fuzz target: the picture decoder on arbitrary bytes (JPEG by its first bytes, else PNG), and
// the header reader that judges a picture before it is decoded; a decoded picture must have the
// size and channel count the decoder promises, and the size its header claimed.
#include "pack/jpeg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    u32 w = 0, h = 0;
    const bool claimed = mivo_image_size(data, size, &w, &h);
    if (claimed && (w == 0 || h == 0)) __builtin_trap();
    mivo_image img;
    if (!mivo_image_decode(data, size, &img)) return 0;
    if (!claimed || img.width != w || img.height != h) __builtin_trap();
    if (!img.pixels || img.width == 0 || img.height == 0 ||
        (u64)img.width * img.height > MIVO_PNG_MAX_PIXELS ||
        (img.channels != 1 && img.channels != 3 && img.channels != 4))
        __builtin_trap();
    volatile u8 last = img.pixels[(size_t)img.width * img.height * img.channels - 1];
    (void)last;
    mivo_free(img.pixels);
    return 0;
}
