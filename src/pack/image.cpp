// image.cpp -- picks the decoder by the data's first bytes.
#include "pack/image.h"

bool mivo_image_decode(const u8 *data, size_t n, mivo_image *out) {
    if (!out) return false;
    *out = mivo_image{};
    if (!data) return false;
    if (n >= 2 && data[0] == 0xFF && data[1] == 0xD8) return false;  // JPEG: no decoder yet
    return mivo_png_decode(data, n, out);
}
