// bundled_pack.cpp -- the shipped pack, pack copies through temporaries of their own and the
// test of an installed pack by its table of contents.
#include "import/bundled_pack.h"

#include "import/disc_import.h"
#include "settings/paths.h"
#include "pack/pack.h"
#include "platform/sdl.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>

namespace {

constexpr char BUNDLED_NAME[] = "game.mivopak";
constexpr size_t HEADER = 32;  // magic, version, reserved, toc offset, toc size, toc CRC

char g_dir[MIVO_PATH_MAX];  // the folder searched instead of the program's, "" for none

struct file_closer {
    void operator()(FILE *f) const {
        if (f) fclose(f);
    }
};
using file_ptr = std::unique_ptr<FILE, file_closer>;

bool file_size(const char *path, u64 *size) {
    struct stat st;
    if (!path || stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    *size = (u64)st.st_size;
    return true;
}

int mib(u64 bytes) { return (int)((bytes + (1u << 20) - 1) >> 20); }

// The header and the CRC-32 of the table of contents as they lie in the file; false when the
// file is no pack whose table lies inside it.
bool toc_print(const char *path, u8 header[HEADER], u32 *crc) {
    file_ptr f(mivo_file_fopen(path, ~(u64)0, nullptr, nullptr, 0));
    u64 size = 0;
    if (!f || !file_size(path, &size) || fread(header, 1, HEADER, f.get()) != HEADER) return false;
    if (memcmp(header, "MIVOPAK1", 8) != 0) return false;
    u64 off = rd64(header + 16);
    u32 len = rd32(header + 24);
    if (off < HEADER || off > size || len > size - off) return false;
    if (fseeko(f.get(), (off_t)off, SEEK_SET) != 0) return false;
    std::unique_ptr<u8[]> buf(new (std::nothrow) u8[64 * 1024]);
    if (!buf) return false;
    u32 c = 0;
    for (u64 left = len; left;) {
        size_t want = left < 64 * 1024 ? (size_t)left : 64 * 1024;
        if (fread(buf.get(), 1, want, f.get()) != want) return false;
        c = mivo_crc32(c, buf.get(), want);
        left -= want;
    }
    *crc = c;
    return true;
}

// Writes the shell's remembered disc: the path and a newline, replacing the file whole.
bool write_last_disc(const char *pack) {
    const char *data = mivo_data_dir();
    if (!*data || !mivo_make_dirs(data)) return false;
    const std::string line = std::string(pack) + "\n";
    return mivo_write_file_durable((std::string(data) + "last_disc").c_str(), line.data(), line.size());
}

}  // namespace

bool mivo_import_pack_copy_stream(FILE *in, u64 size, const char *dest, mivo_copy_progress progress, void *user,
                                  int *side) {
    int failed = MIVO_COPY_WRITE, error = EINVAL;
    auto fail = [&](int which, int why) {
        failed = which;
        error = why;
        return false;
    };
    bool ok = in && dest;
    std::unique_ptr<u8[]> buf(ok ? new (std::nothrow) u8[MIVO_COPY_BLOCK] : nullptr);
    if (ok && !buf) ok = fail(MIVO_COPY_WRITE, ENOMEM);
    // A temporary of this copy's own: two runs installing the same pack at once never write
    // into one file.
    char part[PATH_MAX + MIVO_ATOMIC_TMP_EXTRA];
    errno = 0;
    FILE *out = ok ? mivo_atomic_open(dest, part, sizeof part, "wb") : nullptr;
    if (ok && !out) ok = fail(MIVO_COPY_WRITE, errno ? errno : ENAMETOOLONG);
    u64 copied = 0;
    while (ok && copied < size) {
        size_t want = size - copied < (u64)MIVO_COPY_BLOCK ? (size_t)(size - copied) : (size_t)MIVO_COPY_BLOCK;
        size_t got = fread(buf.get(), 1, want, in);
        if (got != want) {
            ok = fail(MIVO_COPY_READ, ferror(in) ? errno : 0);  // no error: the file ended early
        } else if (fwrite(buf.get(), 1, got, out) != got) {
            ok = fail(MIVO_COPY_WRITE, errno);
        } else {
            copied += got;
            if (progress) progress(user, mib(copied), mib(size));
        }
    }
    // Committed, closed and put in place whole, or removed.
    if (out && !mivo_atomic_close(out, part, dest, ok) && ok) ok = fail(MIVO_COPY_WRITE, errno);
    if (!ok) {
        if (side) *side = failed;
        errno = error;
    }
    return ok;
}

const char *mivo_copy_reason(int side, int error) {
    if (error) return strerror(error);
    return side == MIVO_COPY_READ ? "it ended before its size" : "the write fell short";
}

bool mivo_import_pack_same(const char *a, const char *b) {
    u64 sa = 0, sb = 0;
    if (!file_size(a, &sa) || !file_size(b, &sb) || sa != sb) return false;
    u8 ha[HEADER], hb[HEADER];
    u32 ca = 0, cb = 0;
    return toc_print(a, ha, &ca) && toc_print(b, hb, &cb) && memcmp(ha, hb, HEADER) == 0 && ca == cb;
}

void mivo_bundled_pack_set_dir(const char *dir) { snprintf(g_dir, sizeof g_dir, "%s", dir ? dir : ""); }

bool mivo_bundled_pack_find(char *src, size_t n, u64 *size) {
    errno = 0;
    if (!src || !n) return false;
    src[0] = 0;
    const char *base = *g_dir ? g_dir : SDL_GetBasePath();
    if (!base) return false;
    size_t bl = strlen(base);
    const char *sep = bl && base[bl - 1] != '/' ? "/" : "";
    int len = snprintf(src, n, "%s%s%s", base, sep, BUNDLED_NAME);
    if (len < 0 || (size_t)len >= n) {
        src[0] = 0;
        return false;
    }
    u64 s = 0;
    file_ptr f(mivo_file_fopen(src, ~(u64)0, nullptr, nullptr, 0));
    if (!f) {
        // A pack that is there and does not open is not "no pack": its reason is kept.
        if (errno == ENOENT || errno == ENOTDIR) errno = 0;
        return false;
    }
    errno = 0;
    if (!file_size(src, &s) || s == 0) return false;
    if (size) *size = s;
    return true;
}

bool mivo_bundled_pack_copy(const char *src, const char *dest, mivo_copy_progress progress, void *user, int *side) {
    u64 size = 0;
    if (!src || !dest || !file_size(src, &size)) {
        if (side) *side = MIVO_COPY_READ;
        return false;
    }
    // Equal size alone proves nothing: another or a damaged file may have it.
    if (size > 0 && mivo_import_pack_same(src, dest)) return true;
    file_ptr in(mivo_file_fopen(src, ~(u64)0, nullptr, nullptr, 0));
    if (!in) {
        if (side) *side = MIVO_COPY_READ;
        return false;
    }
    return mivo_import_pack_copy_stream(in.get(), size, dest, progress, user, side);
}

bool mivo_bundled_pack_install_desktop(void) {
    char src[MIVO_PATH_MAX];
    if (!mivo_bundled_pack_find(src, sizeof src, nullptr)) return false;
    mivo_pack_info info;
    if (!mivo_pack_info_read(src, &info)) {
        mivo_log_at(MIVO_LOG_WARNING, "bundled pack %s: not a pack\n", src);
        return false;
    }
    if (info.region < 0 || info.region > 2) return false;  // the engine's demo pack: no edition to install
    char dest[MIVO_PATH_MAX];
    if (!mivo_pack_path_for(info.region, dest, sizeof dest)) return false;
    if (mivo_import_pack_same(src, dest)) return false;  // installed already
    if (!mivo_make_dirs(mivo_packs_dir())) return false;
    mivo_log_at(MIVO_LOG_INFO, "installing the bundled pack into %s\n", dest);
    int side = 0;
    if (!mivo_bundled_pack_copy(src, dest, nullptr, nullptr, &side)) {
        const int error = errno;
        if (side == MIVO_COPY_READ)
            mivo_log_at(MIVO_LOG_ERROR, "cannot install the bundled pack into %s: %s cannot be read: %s\n", dest, src,
                        mivo_copy_reason(side, error));
        else
            mivo_log_at(MIVO_LOG_ERROR, "cannot install the bundled pack into %s: %s\n", dest, mivo_copy_reason(side, error));
        return false;
    }
    if (!write_last_disc(dest)) mivo_log_at(MIVO_LOG_WARNING, "cannot remember %s in last_disc\n", dest);
    return true;
}
