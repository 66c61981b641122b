// Fuzz target: TIM parsing and decoding, to a texture and straight to RGBA through each CLUT row.
#include "format/texture.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    mivo_texture t;
    if (mivo_tim_decode(data, size, &t)) mivo_texture_free(&t);
    tim_info info;
    if (!tim_parse(data, size, &info)) return 0;
    // A TIM's pixels are at most 2 per byte of its data, so this stays near the input's size.
    u64 width = info.pmode == 0 ? 4ull * info.image_w : info.pmode == 1 ? 2ull * info.image_w : info.image_w;
    std::vector<u8> out((size_t)(width * info.image_h * 4));
    for (u32 row = 0; row < info.clut_h + 1 && row < 4; row++) tim_decode_rgba(&info, row, out.data(), out.size());
    return 0;
}
