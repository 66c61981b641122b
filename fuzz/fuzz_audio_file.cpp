// Fuzz target: the sound-file reader (16-bit FLAC or PCM WAVE) on arbitrary bytes; what decodes
// is played through a song player, which must deliver exactly its frames.
#include "format/music.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    s16 *pcm = nullptr;
    u32 frames = 0, rate = 0;
    if (!mivo_audio_decode(data, size, &pcm, &frames, &rate)) return 0;
    if (!rate) __builtin_trap();
    if (frames > 200000) {
        mivo_free(pcm);
        return 0;
    }
    mivo_music *m = mivo_music_create("");
    s16 *copy = (s16 *)mivo_alloc((size_t)frames * 4);
    if (copy) memcpy(copy, pcm, (size_t)frames * 4);
    if (copy && mivo_music_play_pcm(m, copy, frames, 37800)) {
        static s16 buf[4096 * 2];
        u64 total = 0;
        for (u32 n; (n = mivo_music_read(m, buf, 4096)) > 0;) {
            if (memcmp(buf, pcm + 2 * total, (size_t)n * 4) != 0) __builtin_trap();
            total += n;
        }
        if (total != frames) __builtin_trap();
    }
    mivo_music_destroy(m);
    mivo_free(pcm);
    return 0;
}
