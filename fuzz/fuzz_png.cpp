// Fuzz target: the PNG decoder on arbitrary bytes, and the texture pair decoder with the same
// bytes as both pictures; a picture that decodes must encode and decode back to itself.
#include "format/texture_png.h"
#include "pack/png.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    mivo_texture t;
    if (mivo_texture_decode(data, size, data, size, &t)) mivo_texture_free(&t);
    mivo_image img;
    if (!mivo_png_decode(data, size, &img)) return 0;
    size_t len = 0;
    u8 *png = mivo_png_encode(img.pixels, img.width, img.height, img.channels, &len);
    mivo_image back;
    if (!png || !mivo_png_decode(png, len, &back) || back.width != img.width ||
        back.height != img.height || back.channels != img.channels ||
        memcmp(back.pixels, img.pixels, (size_t)img.width * img.height * img.channels) != 0)
        __builtin_trap();
    mivo_free(back.pixels);
    mivo_free(png);
    mivo_free(img.pixels);
    return 0;
}
