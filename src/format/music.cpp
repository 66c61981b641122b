// music.cpp -- a song's sectors out of its XA file: from the disc folder a sector at a time
// (every eighth sector of the file belongs to one channel), else the file read whole through
// the resolver (a pack's "file/" entry).
#include "format/music.h"

#include "format/xa.h"

#include <cstring>
#include <string>
#include <vector>

struct mivo_music {
    mivo_assets *assets;  // borrowed
};

namespace {

// The disc's music files, by a song's file number.
const char *const MUSIC_FILES[] = {"XA/RADEROD1.XA", "XA/DANCEXA2.XA", "XA/DANCEXA3.XA", "XA/DANCEXA4.XA",
                                   "XA/DANCEXA5.XA"};
constexpr u32 FILE_COUNT = sizeof MUSIC_FILES / sizeof MUSIC_FILES[0];

constexpr u8 SYNC[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
constexpr u32 STRIDE = 8;  // channels interleaved in a file

// A sector that belongs to a song: an audio sector (raw) with at least one sound byte set.
bool keep_sector(const u8 *s, bool raw) {
    if (raw && !(s[MIVO_XA_RAW_SUBMODE] & MIVO_XA_SUBMODE_AUDIO)) return false;
    u32 base = raw ? MIVO_XA_GROUP_OFFSET : 0;
    u32 groups = raw ? MIVO_XA_GROUPS_PER_SECTOR : MIVO_XA_GROUPS_PER_LOGICAL;
    for (u32 g = 0; g < groups; g++) {
        const u8 *d = s + base + g * MIVO_XA_GROUP_SIZE + MIVO_XA_GROUP_PARAM_SIZE;
        for (u32 i = 0; i < MIVO_XA_GROUP_DATA_SIZE; i++)
            if (d[i]) return true;
    }
    return false;
}

bool is_raw(const u8 *head, u64 size) {
    return size >= MIVO_XA_SECTOR_SIZE && size % MIVO_XA_SECTOR_SIZE == 0 && memcmp(head, SYNC, sizeof SYNC) == 0;
}

bool hand_over(std::vector<u8> &out, u32 ssize, u8 **data, u32 *sectors, bool *raw) {
    if (out.empty()) return false;
    u8 *buf = (u8 *)mivo_alloc(out.size());
    if (!buf) return false;
    memcpy(buf, out.data(), out.size());
    *data = buf;
    *sectors = (u32)(out.size() / ssize);
    *raw = ssize == MIVO_XA_SECTOR_SIZE;
    return true;
}

// From the disc folder: the channel's sectors read one by one.
bool from_folder(const std::string &path, u32 channel, u8 **data, u32 *sectors, bool *raw) {
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return false;
    u8 head[MIVO_XA_SECTOR_SIZE];
    u64 size = 0;
    bool ok = fseeko(f, 0, SEEK_END) == 0 && (size = (u64)ftello(f)) > 0 && fseeko(f, 0, SEEK_SET) == 0 &&
              fread(head, 1, sizeof SYNC, f) == sizeof SYNC;
    u32 ssize = ok && is_raw(head, size) ? MIVO_XA_SECTOR_SIZE : MIVO_XA_LOGICAL_SIZE;
    std::vector<u8> out;
    try {
        for (u64 k = channel; ok && (k + 1) * ssize <= size; k += STRIDE) {
            if (fseeko(f, (off_t)(k * ssize), SEEK_SET) != 0 || fread(head, 1, ssize, f) != ssize) break;
            if (keep_sector(head, ssize == MIVO_XA_SECTOR_SIZE)) out.insert(out.end(), head, head + ssize);
        }
    } catch (const std::bad_alloc &) {
        ok = false;
    }
    fclose(f);
    return ok && hand_over(out, ssize, data, sectors, raw);
}

// Through the resolver: the whole file, then the channel's sectors.
bool from_assets(mivo_assets *a, const char *rel, u32 channel, u8 **data, u32 *sectors, bool *raw) {
    size_t size = 0;
    u8 *file = mivo_assets_read(a, rel, &size);
    if (!file) return false;
    u32 ssize = is_raw(file, size) ? MIVO_XA_SECTOR_SIZE : MIVO_XA_LOGICAL_SIZE;
    std::vector<u8> out;
    bool ok = true;
    try {
        for (size_t k = channel; (k + 1) * ssize <= size; k += STRIDE)
            if (keep_sector(file + k * ssize, ssize == MIVO_XA_SECTOR_SIZE))
                out.insert(out.end(), file + k * ssize, file + (k + 1) * ssize);
    } catch (const std::bad_alloc &) {
        ok = false;
    }
    mivo_free(file);
    return ok && hand_over(out, ssize, data, sectors, raw);
}

}  // namespace

mivo_music *mivo_music_create_assets(mivo_assets *a) {
    if (!a) return nullptr;
    mivo_music *m = (mivo_music *)mivo_calloc(1, sizeof(mivo_music));
    if (m) m->assets = a;
    return m;
}

void mivo_music_destroy(mivo_music *m) { mivo_free(m); }

bool mivo_music_song_sectors(mivo_music *m, int song, u8 **data, u32 *sectors, bool *raw) {
    const mivo_xa_song *s = mivo_xa_song_of(song);
    if (!m || !s || !data || !sectors || !raw || s->file >= FILE_COUNT) return false;
    const char *rel = MUSIC_FILES[s->file];
    const char *root = mivo_assets_root(m->assets);
    if (root[0] && from_folder(std::string(root) + "/" + rel, s->channel & 7, data, sectors, raw)) return true;
    return from_assets(m->assets, rel, s->channel & 7, data, sectors, raw);
}
