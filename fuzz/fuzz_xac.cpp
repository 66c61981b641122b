// Fuzz target: the XAC decoder on any bytes (never reading past them), the model reader, and the
// coder's round trip when the input is taken as sound sectors.
#include "pack/xac.h"

#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const u8 *data, size_t size) {
    if (size == 0) return 0;
    auto d = std::make_unique<mivo_xac_decoder>();
    u8 out[MIVO_XAC_SECTOR];
    u8 pattern = data[0];  // which of the first sectors are stereo
    mivo_xac_decode_begin(d.get(), data + 1, size - 1, nullptr);
    for (int i = 0; i < 3; i++) mivo_xac_decode_sector(d.get(), pattern >> i & 1, out);

    auto m = std::make_unique<mivo_xac_model>();
    if (size >= MIVO_XAC_MODEL_BYTES && mivo_xac_model_read(m.get(), data)) {
        mivo_xac_decode_begin(d.get(), data + MIVO_XAC_MODEL_BYTES, size - MIVO_XAC_MODEL_BYTES,
                              m.get());
        mivo_xac_decode_sector(d.get(), 1, out);
    }

    u32 sectors = (u32)((size - 1) / MIVO_XAC_SECTOR);
    if (sectors == 0 || sectors > 2) return 0;
    u8 stereo[2];
    for (u32 i = 0; i < sectors; i++) stereo[i] = pattern >> i & 1;
    size_t len = 0;
    u8 *coded = mivo_xac_encode(data + 1, sectors, stereo, nullptr, &len);
    mivo_xac_decode_begin(d.get(), coded, len, nullptr);
    for (u32 i = 0; i < sectors; i++) {
        mivo_xac_decode_sector(d.get(), stereo[i], out);
        if (memcmp(out, data + 1 + (size_t)i * MIVO_XAC_SECTOR, MIVO_XAC_SECTOR) != 0) abort();
    }
    mivo_free(coded);
    return 0;
}
