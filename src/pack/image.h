// image.h -- a picture held in memory decoded whatever its file format. Stateless: safe on
// several threads at once; the pixels it returns belong to the caller (mivo_free).
#pragma once

#include "pack/png.h"

// Decodes JPEG data (starting with the bytes FF D8) or else PNG into `out` (cleared first).
// This build has no JPEG decoder: JPEG data is refused. False on failure, nothing to free then.
bool mivo_image_decode(const u8 *data, size_t n, mivo_image *out);
