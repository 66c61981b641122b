// Fuzz target: a disc XA file of arbitrary bytes streamed by the song player (read ahead on its
// thread, sectors picked by channel and sound, decoded into the ring, looped), and the same file
// read whole for the import. The first byte picks the song's channel.
#include "format/music.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string g_root;

void remove_disc() {
    unlink((g_root + "/XA/RADEROD1.XA").c_str());
    rmdir((g_root + "/XA").c_str());
    rmdir(g_root.c_str());
}

// A disc folder of this process, removed at exit.
const std::string &disc() {
    if (g_root.empty()) {
        char tmpl[] = "/tmp/mivo-fuzz-XXXXXX";
        if (!mkdtemp(tmpl)) abort();
        g_root = tmpl;
        mkdir((g_root + "/XA").c_str(), 0700);
        atexit(remove_disc);
    }
    return g_root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    const mivo_xa_song song = {0, (u8)(data[0] & 7), 2};
    mivo_xa_set_songs(&song, 1);
    std::string path = disc() + "/XA/RADEROD1.XA";
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return 0;
    fwrite(data + 1, 1, size - 1, f);
    fclose(f);
    mivo_music *m = mivo_music_create(disc().c_str());
    if (mivo_music_play(m, 0)) {
        static s16 buf[4096 * 2];
        mivo_music_read(m, buf, 4096);
        mivo_music_set_loop(m, 0.01, 0.2, 0.05);
        for (int i = 0; i < 8 && mivo_music_read(m, buf, 4096); i++) {
        }
    }
    u8 *sectors = nullptr;
    u32 n = 0;
    bool raw = false;
    if (mivo_music_song_sectors(m, 0, &sectors, &n, &raw) && n == 0) __builtin_trap();
    mivo_free(sectors);
    mivo_music_destroy(m);
    mivo_xa_set_songs(nullptr, -1);
    return 0;
}
