// Fuzzes the STR reader and the movie driver. The first byte picks the form: even, the rest is
// raw sectors (cut to whole sectors, or one sector padded with zeros); odd, the rest is a packed
// movie entry (MOV1 or CDS1), streamed by the filler thread. Every frame is decoded and the
// sound track too; nothing may read or write out of bounds.
#include "format/str.h"

#include <cstring>

namespace {

bool sink(void *, const u32 *, int, int, double, u32) { return true; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    bool entry = data[0] & 1;
    data++;
    size--;
    size_t n = entry ? size : size - size % MIVO_STR_SECTOR;
    if (n == 0) n = entry ? 1 : (size_t)MIVO_STR_SECTOR;
    u8 *copy = (u8 *)mivo_calloc(n, 1);
    if (!copy) return 0;
    memcpy(copy, data, size < n ? size : n);
    mivo_str *s = entry ? mivo_str_open_entry(copy, size) : mivo_str_open_owned(copy, n);
    if (!s) return 0;
    mivo_fmv_stats stats;
    mivo_fmv_play_str(s, sink, nullptr, &stats);
    u32 frames = 0, rate = 0;
    mivo_free(mivo_str_decode_audio(s, &frames, &rate));
    mivo_str_close(s);
    return 0;
}
