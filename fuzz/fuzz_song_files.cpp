// fuzz_song_files.cpp -- the song files and song beats tables over arbitrary text: never a crash,
// every row's file terminated within its field, every count within the rows given.
#include "shell/flow.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 65536) return 0;
    static mivo_song_file files[8];
    static mivo_song_beats beats[8];
    char err[128];
    const char *text = reinterpret_cast<const char *>(data);
    int n = mivo_song_files_parse(text, size, "song_files", files, 8, err, sizeof err);
    if (n > 8) abort();
    for (int i = 0; i < n; i++)
        if (!memchr(files[i].file, 0, sizeof files[i].file)) abort();
    if (n < 0 && !memchr(err, 0, sizeof err)) abort();
    int m = mivo_song_beats_parse(text, size, "song_beats", beats, 8, err, sizeof err);
    if (m > 8) abort();
    for (int i = 0; i < m; i++)
        if (beats[i].bpm != beats[i].bpm) abort();  // NaN is refused
    return 0;
}
