// Fuzz target: the FLAC decoder on arbitrary bytes; a stream that decodes must re-encode and
// decode back to the same samples.
#include "pack/flac.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    mivo_flac_audio a;
    if (!mivo_flac_decode(data, size, &a)) return 0;
    if (a.frames > 0 && a.frames <= 65536) {
        size_t len = 0;
        u8 *f = mivo_flac_encode(a.pcm, a.frames, a.channels, a.rate, &len);
        mivo_flac_audio b;
        if (!f || !mivo_flac_decode(f, len, &b) || b.frames != a.frames ||
            memcmp(a.pcm, b.pcm, (size_t)a.frames * (size_t)a.channels * 2) != 0)
            __builtin_trap();
        mivo_free(b.pcm);
        mivo_free(f);
    }
    mivo_free(a.pcm);
    return 0;
}
