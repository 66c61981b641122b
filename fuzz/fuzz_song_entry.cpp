// Fuzz target: the song-entry reader over any bytes: header, index, model and every chunk are
// checked before use, and damaged chunks fail their CRC-32 without reading outside the input.
#include "pack/song_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const u8 *data, size_t size) {
    u32 sectors = 0, ssize = 0;
    mivo_free(mivo_song_entry_read(data, size, &sectors, &ssize));
    return 0;
}
