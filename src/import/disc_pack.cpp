// disc_pack.cpp -- the disc-to-pack writer and the extraction of disc images into trees.
//
// Invariants:
//  1. The pack at `out` is replaced only by a finished, committed file of a run with no failure;
//     any failure abandons the writer, whose ".part" file goes with it.
//  2. The work folders this import removes are the ones it made: each gets a marker file when it
//     is made, and only a folder holding the marker is ever removed whole. A folder of that name
//     without the marker (the user's own) is left as it is and a fresh one made beside it.
//  3. Memory is bounded by batches: 32 archives (with their converted entries) or 6 whole
//     movies at a time; archives are dropped after each batch, after their items were queued.
#include "import/disc_pack.h"

#include "import/audio_export.h"
#include "extract/extract.h"
#include "format/music.h"
#include "format/texture_png.h"
#include "game/region.h"
#include "pack/flac.h"
#include "pack/mov.h"
#include "pack/song_entry.h"
#include "util/pool.h"
#include "util/runs.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

const char *const mivo_disc_dfs_dirs[] = {
    "DFS1",    "PLAYER1E", "PLAYER1F", "PLAYER1G", "PLAYER1I", "PLAYER1S", "PLAYER2",
    "PLAYER3E", "PLAYER3F", "PLAYER3G", "PLAYER3I", "PLAYER3S", "PLAYER4",  "STAGEE",
    "STAGEF",  "STAGEG",   "STAGEI",   "STAGES",   "PLAYER1",  "PLAYER3",  "STAGE",
};
const int mivo_disc_dfs_dir_count = (int)(sizeof mivo_disc_dfs_dirs / sizeof mivo_disc_dfs_dirs[0]);
const char *const mivo_disc_file_dirs[] = {"BIN1", "STR", "XA"};
const int mivo_disc_file_dir_count = 3;
const char *const mivo_disc_root_files[] = {"DISC_100.01", "DISC_200.02", "DISC_300.03"};
const int mivo_disc_root_file_count = 3;

namespace {

enum {
    ARC_BATCH = 32,       // archives converted at once
    MOVIE_BATCH = 6,      // movies recoded at once
    ITEMS_FIRST = 32,     // first capacity of a job's items
    ARCHIVES_FIRST = 512, // first capacity of the archive list
    TREE_FIRST = 256,     // first capacity of a tree's file list
    CD_SECTOR = 2352,
};

constexpr char MARKER[] = ".mivo-import";  // names a work folder as the import's own

// Shares of the progress scale of 1000 per step: normal and quick.
constexpr int STEP_SHARE[2][MIVO_DISC_STEP_COUNT] = {{120, 210, 650, 20}, {280, 120, 570, 30}};

// How an item holds its bytes.
enum item_mode { ITEM_BORROW = 0, ITEM_TAKE = 1, ITEM_COPY = 2 };

// One pack entry an archive job produced.
struct arc_item {
    std::string name;
    int kind;
    const u8 *data;
    size_t n;
    bool deflate;
    bool owned;  // data is the item's (freed after queuing)
};

// One archive's conversion; written only by the job that owns it.
struct arc_job {
    std::string rel;               // the archive's path
    mivo_archive *ar = nullptr;    // open, or null
    std::vector<arc_item> items;   // in emitting order
    int textures = 0, sounds = 0, clips = 0, raws = 0;
    bool fail = false;
    bool memory = false;  // the failure was memory running out
};

// The state of one packing run.
struct pack_ctx {
    mivo_pack_writer *w = nullptr;
    mivo_assets *a = nullptr;
    mivo_pool *pool = nullptr;
    int archives = 0, textures = 0, sounds = 0, clips = 0, raws = 0, files = 0, songs = 0;
    bool fail = false;
    mivo_disc_fault fault{};  // why the run failed, for the caller's words
    mivo_disc_progress progress = nullptr;
    void *user = nullptr;
    bool quick = false;
    int total = 0;  // archives found
    const int *share = STEP_SHARE[0];
};

void report(pack_ctx &c, int step, int done) {
    if (c.progress) c.progress(c.user, step, done, 1000);
}

void vset_fault(mivo_disc_fault *f, int kind, int error, const char *fmt, va_list ap) {
    if (!f) return;
    f->kind = kind;
    f->error = error;
    vsnprintf(f->reason, sizeof f->reason, fmt, ap);
}

// Fills a fault record (when given); the reason is cut to fit. Allocates nothing.
void set_fault(mivo_disc_fault *f, int kind, int error, const char *fmt, ...) MIVO_PRINTF(4, 5);
void set_fault(mivo_disc_fault *f, int kind, int error, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vset_fault(f, kind, error, fmt, ap);
    va_end(ap);
}

// Whether a fault of this kind is the one the run keeps to tell: the first, unless a data fault
// was kept and a write or memory fault (which makes data faults of its own) comes after it.
bool keeps(const pack_ctx &c, int kind) {
    return c.fault.kind == MIVO_DISC_FAULT_NONE || (c.fault.kind == MIVO_DISC_FAULT_DATA && kind != MIVO_DISC_FAULT_DATA);
}

// Fails the run, keeping the fault to tell when it is the one (keeps).
void run_fault(pack_ctx &c, int kind, int error, const char *fmt, ...) MIVO_PRINTF(4, 5);
void run_fault(pack_ctx &c, int kind, int error, const char *fmt, ...) {
    c.fail = true;
    if (!keeps(c, kind)) return;
    va_list ap;
    va_start(ap, fmt);
    vset_fault(&c.fault, kind, error, fmt, ap);
    va_end(ap);
}

void memory_ran_out(pack_ctx &c, const char *what) {
    mivo_log_at(MIVO_LOG_ERROR, "pack: memory ran out for %s\n", what);
    run_fault(c, MIVO_DISC_FAULT_MEMORY, ENOMEM, "memory ran out for %s", what);
}

// A data fault: something of the disc does not convert (its own line is in the log).
void data_fault(pack_ctx &c, const char *what) { run_fault(c, MIVO_DISC_FAULT_DATA, 0, "%s", what); }

void add_entry(pack_ctx &c, const char *name, int kind, const u8 *data, size_t n, bool deflate) {
    errno = 0;
    if (mivo_pack_writer_add(c.w, name, kind, data, n, deflate)) return;
    // The pack file cannot be written (a full disk, a read-only folder), memory ran out, or the
    // entry itself was refused (its name).
    const int error = mivo_pack_writer_error(c.w) ? mivo_pack_writer_error(c.w) : errno == ENOMEM ? ENOMEM : 0;
    if (error == ENOMEM) return memory_ran_out(c, name);
    if (error) {
        mivo_log_at(MIVO_LOG_ERROR, "pack: cannot add %s: %s\n", name, strerror(error));
        return run_fault(c, MIVO_DISC_FAULT_WRITE, error, "cannot write the pack: %s", strerror(error));
    }
    mivo_log_at(MIVO_LOG_ERROR, "pack: cannot add %s\n", name);
    data_fault(c, name);
}

std::string entry_name(const char *fmt, ...) MIVO_PRINTF(1, 2);
std::string entry_name(const char *fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

// Adds an item; a taken buffer is freed when the item cannot be kept.
void emit(arc_job &j, const std::string &tail, int kind, const u8 *data, size_t n, bool deflate, item_mode mode) {
    arc_item it{"arc/" + j.rel + "/" + tail, kind, data, n, deflate, mode != ITEM_BORROW};
    if (mode == ITEM_COPY) {
        u8 *copy = (u8 *)mivo_alloc(n);
        if (!copy) {
            j.fail = j.memory = true;
            return;
        }
        if (n) memcpy(copy, data, n);
        it.data = copy;
    }
    try {
        if (j.items.size() == j.items.capacity()) j.items.reserve(std::max<size_t>(ITEMS_FIRST, j.items.size() * 2));
        j.items.push_back(std::move(it));
    } catch (const std::bad_alloc &) {
        if (it.owned) mivo_free((void *)it.data);
        j.fail = j.memory = true;
    }
}

void line(std::string &text, const char *fmt, ...) MIVO_PRINTF(2, 3);
void line(std::string &text, const char *fmt, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    text += buf;
}

bool convert_texture(arc_job &j, u32 i, std::string &index) {
    mivo_archive *ar = j.ar;
    u32 n = 0;
    const u8 *tim = mivo_archive_from_tree(ar) ? mivo_archive_raw(ar, i, &n) : nullptr;
    if (tim && n) {
        emit(j, entry_name("%03u.tim", i), MIVO_PACK_DATA, tim, n, true, ITEM_BORROW);
    } else {
        mivo_texture t;
        mivo_texture_pngs p;
        bool ok = mivo_archive_texture(ar, i, &t) && mivo_texture_encode(&t, &p);
        mivo_texture_free(&t);
        if (!ok) {
            mivo_log_at(MIVO_LOG_ERROR, "pack: texture %s entry %u does not convert\n", j.rel.c_str(), i);
            j.fail = true;
            return false;
        }
        emit(j, entry_name("%03u.png", i), MIVO_PACK_PNG, p.main_png, p.main_len, false, ITEM_TAKE);
        if (p.pal_png) emit(j, entry_name("%03u.pal.png", i), MIVO_PACK_PNG, p.pal_png, p.pal_len, false, ITEM_TAKE);
    }
    j.textures++;
    u32 flags = 0;
    u16 r[4];
    if (mivo_archive_tim_place(ar, i, &flags, r))
        line(index, "%u tex 0 %u %u %u %u %u\n", i, flags, r[0], r[1], r[2], r[3]);
    else
        line(index, "%u tex 0\n", i);
    return true;
}

bool convert_sounds(arc_job &j, u32 i, std::string &index) {
    mivo_sound_bank b;
    if (!mivo_archive_sounds(j.ar, i, &b)) {
        mivo_log_at(MIVO_LOG_ERROR, "pack: sounds %s entry %u\n", j.rel.c_str(), i);
        j.fail = true;
        return false;
    }
    std::string list;
    for (int k = 0; k < b.count; k++) {
        const mivo_sound &s = b.sounds[k];
        if (s.src_kind == MIVO_SOUND_VAG && s.src) {
            emit(j, entry_name("%03u.%d.vag", i, k), MIVO_PACK_DATA, s.src, s.src_size, true, ITEM_COPY);
        } else {
            s16 *owned = nullptr;
            const s16 *pcm = mivo_sound_samples(&s, &owned);
            size_t len = 0;
            u8 *flac = pcm && s.frames ? mivo_flac_encode(pcm, s.frames, 1, s.rate, &len) : nullptr;
            mivo_free(owned);
            if (!flac) {
                mivo_log_at(MIVO_LOG_ERROR, "pack: clip %d of %s entry %u does not encode\n", k, j.rel.c_str(), i);
                j.fail = true;
                continue;
            }
            emit(j, entry_name("%03u.%d.flac", i, k), MIVO_PACK_FLAC, flac, len, false, ITEM_TAKE);
        }
        line(list, "%s %u %d\n", s.name, s.rate, s.loop_start);
        j.clips++;
    }
    for (int k = 0; k < b.cue_count; k++) {
        const mivo_sound_cue &q = b.cues[k];
        line(list, "cue %x %d %u %d %d %d %d %d\n", q.cue, q.sound, q.rate, q.volume, q.bank, q.gain, q.pan_tone,
             q.pan_prog);
    }
    mivo_sound_bank_free(&b);
    emit(j, entry_name("%03u.snd", i), MIVO_PACK_DATA, (const u8 *)list.data(), list.size(), true, ITEM_COPY);
    j.sounds++;
    line(index, "%u snd 0\n", i);
    return true;
}

// The archive job: every entry of one open archive into items, then its index.
void archive_job(void *ctx, int k) {
    arc_job &j = ((arc_job *)ctx)[k];
    if (!j.ar) return;
    try {
        std::string index = "MIVOARC 1\n";
        u32 count = mivo_archive_count(j.ar);
        for (u32 i = 0; i < count; i++) {
            int kind = mivo_archive_kind(j.ar, i);
            if (kind == MIVO_ENTRY_TEXTURE) {
                convert_texture(j, i, index);
            } else if (kind == MIVO_ENTRY_SOUNDS) {
                convert_sounds(j, i, index);
            } else {
                u32 n = 0;
                const u8 *raw = mivo_archive_raw(j.ar, i, &n);
                emit(j, entry_name("%03u.raw", i), MIVO_PACK_DATA, raw && n ? raw : (const u8 *)"", raw ? n : 0, true,
                     ITEM_BORROW);
                j.raws++;
                line(index, "%u raw %u\n", i, raw ? n : 0);
            }
        }
        emit(j, "index", MIVO_PACK_DATA, (const u8 *)index.data(), index.size(), true, ITEM_COPY);
    } catch (const std::bad_alloc &) {
        j.fail = j.memory = true;
    }
}

// The names in the disc folder's folder `dir` as the disc spells them (a folder mounted in lower
// case, or with the versions, lists them otherwise), sorted; with a suffix only those ending
// with it. None when the folder is not there. Throws std::bad_alloc.
std::vector<std::string> disc_names(const std::string &disc, const char *dir, const char *suffix) {
    std::vector<std::string> out;
    char path[MIVO_PATH_MAX];
    if (!mivo_discimg_find(disc.c_str(), dir, path, sizeof path)) return out;
    int n = 0;
    char **names = mivo_disc_list_dir(path, nullptr, &n);
    const size_t tail = suffix ? strlen(suffix) : 0;
    try {
        for (int i = 0; i < n; i++) {
            char name[MIVO_PATH_MAX];
            if (!mivo_discimg_name_of(names[i], name, sizeof name)) continue;
            const size_t len = strlen(name);
            if (!suffix || (len >= tail && memcmp(name + len - tail, suffix, tail) == 0)) out.emplace_back(name);
        }
    } catch (...) {
        mivo_disc_free_names(names, n);
        throw;
    }
    mivo_disc_free_names(names, n);
    std::sort(out.begin(), out.end());
    return out;
}

// Every archive of the folder list: "<folder>/<name>".
std::vector<std::string> list_archives(pack_ctx &c, const std::string &disc) {
    std::vector<std::string> out;
    try {
        out.reserve(ARCHIVES_FIRST);
        for (int d = 0; d < mivo_disc_dfs_dir_count; d++)
            for (const char *suffix : {".DFS", ".BPE"})
                for (const std::string &name : disc_names(disc, mivo_disc_dfs_dirs[d], suffix))
                    out.push_back(entry_name("%s/%.200s", mivo_disc_dfs_dirs[d], name.c_str()));
    } catch (const std::bad_alloc &) {
        memory_ran_out(c, "the list of archives");
    }
    return out;
}

void pack_archives(pack_ctx &c, const std::vector<std::string> &list) {
    for (size_t at = 0; at < list.size(); at += ARC_BATCH) {
        size_t end = std::min(list.size(), at + (size_t)ARC_BATCH);
        std::vector<arc_job> jobs(end - at);
        bool all_tree = true;
        for (size_t k = 0; k < jobs.size(); k++) {
            jobs[k].rel = list[at + k];
            jobs[k].ar = mivo_assets_archive(c.a, jobs[k].rel.c_str());
            if (!jobs[k].ar) {
                mivo_log_at(MIVO_LOG_ERROR, "pack: cannot pack %s\n", jobs[k].rel.c_str());
                data_fault(c, jobs[k].rel.c_str());
            } else if (!mivo_archive_from_tree(jobs[k].ar)) {
                all_tree = false;
            }
        }
        if (all_tree)
            mivo_pool_run(c.pool, archive_job, jobs.data(), (int)jobs.size());
        else
            for (size_t k = 0; k < jobs.size(); k++) archive_job(jobs.data(), (int)k);
        for (arc_job &j : jobs) {
            for (arc_item &it : j.items) {
                add_entry(c, it.name.c_str(), it.kind, it.data, it.n, it.deflate);
                if (it.owned) mivo_free((void *)it.data);
            }
            c.textures += j.textures;
            c.sounds += j.sounds;
            c.clips += j.clips;
            c.raws += j.raws;
            if (j.memory)
                memory_ran_out(c, j.rel.c_str());
            else if (j.fail)
                data_fault(c, j.rel.c_str());
            if (j.ar) c.archives++;
        }
        report(c, MIVO_DISC_STEP_ARCHIVES, (int)((u64)std::min<size_t>(end, (size_t)c.total) * c.share[0] / std::max(c.total, 1)));
        mivo_assets_drop_archives(c.a);
    }
}

struct movie_batch {
    u8 *raw = nullptr;    // the movie file's bytes (owned)
    u8 *out = nullptr;    // recoded, or null (owned)
    size_t n = 0, out_n = 0;
    bool quick = false;

    movie_batch() = default;
    movie_batch(const movie_batch &) = delete;
    movie_batch &operator=(const movie_batch &) = delete;
    ~movie_batch() {
        mivo_free(raw);
        mivo_free(out);
    }
};

void movie_job(void *ctx, int k) {
    movie_batch &m = ((movie_batch *)ctx)[k];
    if (!m.raw || m.n == 0 || m.n % CD_SECTOR) return;
    u32 sectors = (u32)(m.n / CD_SECTOR);
    m.out = m.quick ? mivo_cds_pack(m.raw, sectors, &m.out_n) : mivo_movie_pack(m.raw, sectors, &m.out_n);
}

void pack_movies(pack_ctx &c, const std::vector<std::string> &names) {
    const int count = (int)names.size();
    for (int at = 0; at < count; at += MOVIE_BATCH) {
        report(c, MIVO_DISC_STEP_MOVIES, c.share[0] + at * c.share[1] / count);
        int end = std::min(count, at + (int)MOVIE_BATCH);
        movie_batch batch[MOVIE_BATCH];
        for (int k = at; k < end; k++) {
            movie_batch &m = batch[k - at];
            m.raw = mivo_assets_read(c.a, entry_name("STR/%s", names[k].c_str()).c_str(), &m.n);
            m.quick = c.quick;
        }
        mivo_pool_run(c.pool, movie_job, batch, end - at);
        for (int k = at; k < end; k++) {
            movie_batch &m = batch[k - at];
            std::string rel = entry_name("STR/%s", names[k].c_str());
            if (!m.raw) {
                mivo_log_at(MIVO_LOG_ERROR, "pack: cannot pack %s\n", rel.c_str());
                data_fault(c, rel.c_str());
            } else if (m.n == 0 || m.n % CD_SECTOR) {
                add_entry(c, entry_name("file/%.299s", rel.c_str()).c_str(), MIVO_PACK_DATA, m.raw, m.n, false);
                c.files++;
            } else if (!m.out) {
                mivo_log_at(MIVO_LOG_ERROR, "pack: cannot pack %s\n", rel.c_str());
                data_fault(c, rel.c_str());
            } else {
                add_entry(c, entry_name("cds/%.299s", rel.c_str()).c_str(), MIVO_PACK_DATA, m.out, m.out_n, true);
                c.files++;
            }
            mivo_free(m.raw);
            mivo_free(m.out);
            m.raw = m.out = nullptr;
        }
    }
}

void pack_songs(pack_ctx &c) {
    mivo_music *m = mivo_music_create_assets(c.a);
    int n = mivo_edition_get()->xa_songs;
    for (int s = 0; m && s < n; s++) {
        report(c, MIVO_DISC_STEP_SONGS, c.share[0] + c.share[1] + s * c.share[2] / n);
        u8 *data = nullptr;
        u32 sectors = 0;
        bool raw = false;
        char name[32];
        snprintf(name, sizeof name, "xa/song%02d.xac", s);
        if (!mivo_music_song_sectors(m, s, &data, &sectors, &raw)) {
            mivo_log_at(MIVO_LOG_ERROR, "pack: song %d has no sectors\n", s);
            data_fault(c, name);
            continue;
        }
        size_t len = 0;
        u8 *entry = mivo_music_song_entry(data, sectors, raw, !c.quick, &len);
        mivo_free(data);
        if (!entry) {
            mivo_log_at(MIVO_LOG_ERROR, "pack: song %d does not pack\n", s);
            data_fault(c, name);
            continue;
        }
        add_entry(c, name, MIVO_PACK_DATA, entry, len, false);
        mivo_free(entry);
        c.files++;
    }
    mivo_music_destroy(m);
}

void pack_file_dirs(pack_ctx &c, const std::string &disc) {
    for (int d = 0; d < mivo_disc_file_dir_count; d++) {
        const char *dir = mivo_disc_file_dirs[d];
        const std::vector<std::string> names = disc_names(disc, dir, nullptr);
        if (strcmp(dir, "STR") == 0) {
            pack_movies(c, names);
        } else if (strcmp(dir, "XA") == 0) {
            if (!names.empty()) pack_songs(c);
        } else {
            for (const std::string &name : names) {
                std::string rel = entry_name("%s/%s", dir, name.c_str());
                size_t size = 0;
                const u8 *bytes = mivo_assets_file(c.a, rel.c_str(), &size);
                if (!bytes) continue;
                add_entry(c, ("file/" + rel).c_str(), MIVO_PACK_DATA, bytes, size, true);
                c.files++;
            }
        }
    }
}

void pack_boot_files(pack_ctx &c) {
    bool any = false;
    for (int i = 0; i < mivo_disc_root_file_count; i++) {
        size_t size = 0;
        const u8 *bytes = mivo_assets_file(c.a, mivo_disc_root_files[i], &size);
        if (!bytes) continue;
        add_entry(c, entry_name("file/%s", mivo_disc_root_files[i]).c_str(), MIVO_PACK_DATA, bytes, size, true);
        c.files++;
        any = true;
    }
    if (!any) mivo_log_at(MIVO_LOG_ERROR, "pack: no boot file (DISC_100.01, DISC_200.02 or DISC_300.03)\n");
}

struct flac_ctx {
    pack_ctx *c;
};

// Called from inside the XA segmentation, whose buffers an exception would leak: allocates
// nothing that can throw.
void flac_track(void *user, const char *name, const s16 *pcm, u32 frames, u32 rate) {
    pack_ctx &c = *((flac_ctx *)user)->c;
    char entry[MIVO_PATH_MAX];
    snprintf(entry, sizeof entry, "audio/music/%s.flac", name);
    size_t len = 0;
    u8 *flac = mivo_flac_encode(pcm, frames, 2, rate, &len);
    if (!flac) {
        mivo_log_at(MIVO_LOG_ERROR, "pack: %s does not encode\n", entry);
        data_fault(c, entry);
        return;
    }
    add_entry(c, entry, MIVO_PACK_FLAC, flac, len, false);
    mivo_free(flac);
    c.songs++;
}

// ---- Work folders ---------------------------------------------------------------------------

bool is_dir(const std::string &p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool marked(const std::string &dir) {
    struct stat st;
    return is_dir(dir) && lstat((dir + "/" + MARKER).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool mark(const std::string &dir) {
    FILE *f = mivo_file_create((dir + "/" + MARKER).c_str(), 0, nullptr, 0);
    return f && fclose(f) == 0;
}

// The names in a folder but "." and "..", in the order the folder gives them; none when it
// cannot be read. (The standard library's folder walk ends the program when memory runs out;
// this one throws std::bad_alloc like any other step.)
std::vector<std::string> folder_names(const std::string &dir) {
    std::vector<std::string> names;
    DIR *d = opendir(dir.c_str());
    if (!d) return names;
    try {
        while (struct dirent *e = readdir(d))
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
    } catch (...) {
        closedir(d);
        throw;
    }
    closedir(d);
    return names;
}

// Removes a file, or a folder with everything below it; a link is removed, never followed.
void remove_tree(const std::string &path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        for (const std::string &name : folder_names(path)) remove_tree(path + "/" + name);
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}

// Removes a marked work folder with the marker last, so that an import killed half-way through
// the removal leaves the folder still marked (and the next import clears it).
void remove_marked(const std::string &dir) {
    for (const std::string &name : folder_names(dir))
        if (name != MARKER) remove_tree(dir + "/" + name);
    remove((dir + "/" + MARKER).c_str());
    rmdir(dir.c_str());
}

// Clears what killed imports left of the work folder `base`: the folder and its
// "<base>.XXXXXX" siblings when they hold the import's marker, and such siblings left empty
// (killed before the marker was written; removing an empty folder loses nothing).
void clear_work_leftovers(const std::string &base) {
    if (marked(base)) {
        mivo_log_at(MIVO_LOG_WARNING, "pack: clearing %s, left by an earlier import\n", base.c_str());
        remove_marked(base);
    }
    const size_t slash = base.rfind('/');
    const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : base.substr(0, slash);
    const std::string prefix = (slash == std::string::npos ? base : base.substr(slash + 1)) + ".";
    for (const std::string &name : folder_names(parent)) {
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string dir = parent + "/" + name;
        if (marked(dir)) {
            mivo_log_at(MIVO_LOG_WARNING, "pack: clearing %s, left by an earlier import\n", dir.c_str());
            remove_marked(dir);
        } else {
            rmdir(dir.c_str());  // only when empty
        }
    }
}

// Makes the work folder `base` for this import, marked as its own: what killed imports left is
// cleared first; the folder is made and marked under a temporary name and then renamed, so that
// `base` never exists unmarked by us. A folder `base` that is not the import's is left alone and
// the temporary "<base>.XXXXXX" used instead. "" when no folder can be made, errno saying why.
std::string make_work_dir(const std::string &base) {
    clear_work_leftovers(base);
    std::string dir = base + ".XXXXXX";
    if (!mkdtemp(dir.data())) return "";
    if (!mark(dir)) {
        const int error = errno;
        rmdir(dir.c_str());
        errno = error;
        return "";
    }
    if (!is_dir(base) && rename(dir.c_str(), base.c_str()) == 0) return base;
    mivo_log_at(MIVO_LOG_WARNING, "pack: %s is not this import's: using %s\n", base.c_str(), dir.c_str());
    return dir;
}

// Removes a work folder this import made (it holds the marker) with everything in it.
void remove_work_dir(const std::string &dir) {
    if (marked(dir)) remove_marked(dir);
}

// Queues every file below the content folder as "content/<relative path>", removing each.
int pack_content_dir(pack_ctx &c, const std::string &dir, const std::string &rel) {
    int n = 0, packed = 0;
    char **names = mivo_disc_list_dir(dir.c_str(), nullptr, &n);
    try {
        for (int i = 0; i < n; i++) {
            const std::string path = dir + "/" + names[i];
            const std::string sub = rel.empty() ? names[i] : rel + "/" + names[i];
            const std::string entry = "content/" + sub;
            struct stat st;
            if (lstat(path.c_str(), &st) != 0) continue;
            if (S_ISDIR(st.st_mode)) {
                packed += pack_content_dir(c, path, sub);
                rmdir(path.c_str());
            } else if (S_ISREG(st.st_mode)) {
                blob b;
                char why[MIVO_PATH_MAX + 100];
                if (!blob_read_file_max(&b, path.c_str(), MIVO_FILE_READ_MAX, why, sizeof why)) {
                    mivo_log_at(MIVO_LOG_ERROR, "pack: cannot read %s\n", why[0] ? why : path.c_str());
                    data_fault(c, entry.c_str());
                    continue;
                }
                add_entry(c, entry.c_str(), MIVO_PACK_DATA, b.data, b.size, true);
                blob_free(&b);
                remove(path.c_str());
                packed++;
            }
        }
    } catch (const std::bad_alloc &) {
        memory_ran_out(c, "the content files");
    }
    mivo_disc_free_names(names, n);
    return packed;
}

void pack_content(pack_ctx &c, const std::string &out) {
    std::string dir = make_work_dir(out + ".content");
    if (dir.empty()) {
        const int error = errno;
        mivo_log_at(MIVO_LOG_ERROR, "pack: cannot make %s.content: %s\n", out.c_str(), strerror(error));
        return run_fault(c, MIVO_DISC_FAULT_WRITE, error, "cannot make %s.content: %s", out.c_str(), strerror(error));
    }
    mivo_assets_set_literal(c.a, false);  // the extraction names files as the PAL disc does
    errno = 0;
    const bool ok = mivo_content_extract(c.a, dir.c_str());
    const bool memory = !ok && errno == ENOMEM;
    mivo_assets_set_literal(c.a, true);
    if (!ok) {
        mivo_log_at(MIVO_LOG_ERROR, "pack: the content scripts do not extract\n");
        if (memory)
            memory_ran_out(c, "the content scripts");
        else
            data_fault(c, "the content scripts");
        remove_work_dir(dir);
        return;
    }
    int n = pack_content_dir(c, dir, "");
    remove_work_dir(dir);
    mivo_log_at(MIVO_LOG_INFO, "pack: packed %d content scripts\n", n);
    report(c, MIVO_DISC_STEP_CONTENT, c.share[0] + c.share[1] + c.share[2] + c.share[3] / 2);
}

// ---- Trees ------------------------------------------------------------------------------------

void record_file(void *user, const char *rel) {
    mivo_disc_tree *t = (mivo_disc_tree *)user;
    if (t->count == t->cap) {
        int cap = t->cap ? t->cap * 2 : TREE_FIRST;
        char **grown = (char **)mivo_realloc(t->rel, (size_t)cap * sizeof(char *));
        if (!grown) return;  // the marked root is removed whole all the same
        t->rel = grown;
        t->cap = cap;
    }
    size_t n = strlen(rel);
    char *copy = (char *)mivo_alloc(n + 1);
    if (!copy) return;
    memcpy(copy, rel, n + 1);
    t->rel[t->count++] = copy;
}

void extract_progress(void *user, const char *rel) {
    record_file(user, rel);
    mivo_disc_tree *t = (mivo_disc_tree *)user;
    if (t->count % 500 == 0) fprintf(stderr, "pack: %d files extracted\n", t->count);
}

// Opens a disc image; null when it does not open, with the reason logged and in fault (when
// given): MEMORY when memory ran out, else NOT_GAME (no CD image at all).
mivo_discimg *open_image(const char *image, mivo_disc_fault *fault) {
    char err[512];
    errno = 0;
    mivo_discimg *d = mivo_discimg_open(image, err, sizeof err);
    if (!d) {
        const bool memory = errno == ENOMEM;
        mivo_log_at(MIVO_LOG_ERROR, "pack: %s\n", err);
        set_fault(fault, memory ? MIVO_DISC_FAULT_MEMORY : MIVO_DISC_FAULT_NOT_GAME, memory ? ENOMEM : 0, "%s", err);
    }
    return d;
}

}  // namespace

// ---- Public -------------------------------------------------------------------------------------

char **mivo_disc_list_dir(const char *path, const char *suffix, int *count) {
    if (count) *count = 0;
    if (!path || !count) return nullptr;
    DIR *d = opendir(path);
    if (!d) return nullptr;
    std::vector<std::string> names;
    size_t slen = suffix ? strlen(suffix) : 0;
    bool ok = true;
    try {
        while (struct dirent *e = readdir(d)) {
            size_t n = strlen(e->d_name);
            if (e->d_name[0] == '.') continue;
            if (suffix && (n < slen || memcmp(e->d_name + n - slen, suffix, slen) != 0)) continue;
            names.emplace_back(e->d_name);
        }
        std::sort(names.begin(), names.end());
    } catch (const std::bad_alloc &) {
        ok = false;
    }
    closedir(d);
    char **out = ok && !names.empty() ? (char **)mivo_calloc(names.size(), sizeof(char *)) : nullptr;
    if (!out) return nullptr;
    for (size_t i = 0; i < names.size(); i++) {
        out[i] = (char *)mivo_alloc(names[i].size() + 1);
        if (!out[i]) {
            mivo_disc_free_names(out, (int)i);
            return nullptr;
        }
        memcpy(out[i], names[i].c_str(), names[i].size() + 1);
    }
    *count = (int)names.size();
    return out;
}

void mivo_disc_free_names(char **names, int n) {
    if (!names) return;
    for (int i = 0; i < n; i++) mivo_free(names[i]);
    mivo_free(names);
}

int mivo_disc_pack(const char *disc, const char *out, int flags, mivo_disc_progress progress, void *user,
                   mivo_disc_fault *fault) {
    set_fault(fault, MIVO_DISC_FAULT_NONE, 0, "%s", "");
    if (!disc || !out) {
        set_fault(fault, MIVO_DISC_FAULT_READ, EINVAL, "%s", "no disc folder or pack named");
        return 1;
    }
    pack_ctx c;
    c.progress = progress;
    c.user = user;
    c.quick = (flags & MIVO_DISC_PACK_QUICK) != 0;
    c.share = STEP_SHARE[c.quick ? 1 : 0];
    c.a = mivo_assets_open(disc);
    if (!c.a) {
        mivo_log_at(MIVO_LOG_ERROR, "pack: cannot open %s\n", disc);
        set_fault(fault, MIVO_DISC_FAULT_READ, 0, "cannot open %s", disc);
        return 1;
    }
    mivo_assets_set_literal(c.a, true);  // every language's files under their own names
    errno = 0;
    c.w = mivo_pack_writer_create(out);
    if (!c.w) {
        const int error = errno ? errno : EIO;
        mivo_log_at(MIVO_LOG_ERROR, "pack: cannot write %s: %s\n", out, strerror(error));
        set_fault(fault, error == ENOMEM ? MIVO_DISC_FAULT_MEMORY : MIVO_DISC_FAULT_WRITE, error, "cannot write %s: %s", out,
                  strerror(error));
        mivo_assets_close(c.a);
        return 1;
    }
    mivo_stop_point("pack write");
    c.pool = mivo_pool_create(0);
    // Every step catches what it can go on from; memory running out between them ends the run,
    // which the pack writer then abandons like any failed one.
    try {
        std::string root = mivo_assets_root(c.a);
        std::vector<std::string> list = list_archives(c, root);
        c.total = (int)list.size();
        pack_archives(c, list);
        pack_file_dirs(c, root);
        pack_boot_files(c);
        if (flags & MIVO_DISC_PACK_FLAC) {
            flac_ctx fc{&c};
            if (mivo_audio_for_each_xa_track(root.c_str(), flac_track, &fc) < 0)
                mivo_log_at(MIVO_LOG_ERROR, "pack: no RAW XA files in %s/XA: no FLAC songs\n", root.c_str());
        }
        report(c, MIVO_DISC_STEP_CONTENT, c.share[0] + c.share[1] + c.share[2]);
        pack_content(c, out);
    } catch (const std::bad_alloc &) {
        memory_ran_out(c, "the pack");
    }
    mivo_pool_destroy(c.pool);
    bool finished = false;
    if (c.fail) {
        mivo_pack_writer_abandon(c.w);
    } else if (!(finished = mivo_pack_writer_finish(c.w))) {
        // Whole but not written out or not put in place: the pack's own file is what failed.
        const int error = errno;
        mivo_log_at(MIVO_LOG_ERROR, "pack: cannot write %s: %s (the old pack, if any, stays)\n", out, strerror(error));
        set_fault(&c.fault, error == ENOMEM ? MIVO_DISC_FAULT_MEMORY : MIVO_DISC_FAULT_WRITE, error, "cannot write %s: %s",
                  out, strerror(error));
    }
    mivo_assets_close(c.a);
    report(c, MIVO_DISC_STEP_CONTENT, 1000);
    mivo_log_at(MIVO_LOG_INFO,
                "pack: packed %d archives (%d textures, %d sound banks of %d clips, %d raw entries), %d files, %d songs\n",
                c.archives, c.textures, c.sounds, c.clips, c.raws, c.files, c.songs);
    if (c.fail) mivo_log_at(MIVO_LOG_ERROR, "pack: %s was not written: the old pack, if any, stays\n", out);
    if (finished) return 0;
    if (fault) *fault = c.fault;
    return 1;
}

int mivo_disc_identify(mivo_discimg *d) {
    if (!d) return -1;
    u8 cnf[MIVO_DISCIMG_USER_SECTOR];
    size_t n = mivo_discimg_read_root_file(d, "SYSTEM.CNF", cnf, sizeof cnf);
    if (n == 0) return -1;
    mivo_region r = mivo_region_from_system_cnf((const char *)cnf, n);
    if (r < 0 || r >= MIVO_REGION_COUNT) return -1;
    return mivo_discimg_has_root_file(d, mivo_region_exe_name(r)) ? r : -1;
}

bool mivo_disc_extract(const char *image, const char *out, mivo_disc_tree *t, mivo_disc_fault *fault) {
    set_fault(fault, MIVO_DISC_FAULT_NONE, 0, "%s", "");
    if (!image || !out) return false;
    mivo_discimg *d = open_image(image, fault);
    if (!d) return false;
    if (t && !t->root[0] && strlen(out) < sizeof t->root) memcpy(t->root, out, strlen(out) + 1);
    mivo_discimg_stats st;
    bool ok = mivo_discimg_extract(d, out, nullptr, t ? extract_progress : nullptr, t, &st);
    mivo_discimg_close(d);
    if (ok) {
        mivo_log_at(MIVO_LOG_INFO,
                    "pack: extracted %d files (%llu bytes) from %s into %s; left out: %d other-locale entries, %d Form 2 "
                    "files\n",
                    st.files, (unsigned long long)st.bytes, image, out, st.skipped_locale, st.skipped_xa);
        return true;
    }
    // The extraction's own line went to standard error; the log keeps why too.
    mivo_log_at(MIVO_LOG_ERROR, "pack: cannot extract %s: %s\n", image, st.reason);
    const int kind = st.fault == MIVO_DISCIMG_FAULT_WRITE    ? MIVO_DISC_FAULT_WRITE
                     : st.fault == MIVO_DISCIMG_FAULT_MEMORY ? MIVO_DISC_FAULT_MEMORY
                                                             : MIVO_DISC_FAULT_READ;
    set_fault(fault, kind, st.error, "%s", st.reason);
    return false;
}

namespace {

const char *resolve(const char *disc, const char *out, mivo_disc_tree **tp, mivo_disc_fault *fault) {
    if (is_dir(disc)) return disc;
    // A tree folder this engine made and marked is cleared; any other is the player's, and stops
    // the import before the image is looked at.
    const std::string tree = std::string(out) + ".tree";
    clear_work_leftovers(tree);
    struct stat ts;
    if (lstat(tree.c_str(), &ts) == 0) {
        mivo_log_at(MIVO_LOG_ERROR, "pack: %s exists: remove it or extract the image yourself\n", tree.c_str());
        set_fault(fault, MIVO_DISC_FAULT_WRITE, EEXIST, "%s exists: remove it or extract the image yourself", tree.c_str());
        return nullptr;
    }
    mivo_discimg *d = open_image(disc, fault);
    if (!d) return nullptr;
    const bool game_disc = mivo_disc_identify(d) >= 0, raw = mivo_discimg_is_raw(d);
    mivo_discimg_close(d);
    if (!game_disc) {
        mivo_log_at(MIVO_LOG_ERROR,
                    "pack: %s is not the game's disc: its SYSTEM.CNF boots no edition's executable (%s, %s or %s) that "
                    "the disc holds\n",
                    disc, mivo_region_exe_name(MIVO_REGION_PAL), mivo_region_exe_name(MIVO_REGION_NTSC_U),
                    mivo_region_exe_name(MIVO_REGION_JA));
        set_fault(fault, MIVO_DISC_FAULT_NOT_GAME, 0, "%s boots no edition's executable", disc);
        return nullptr;
    }
    if (!raw)
        mivo_log_at(MIVO_LOG_WARNING,
                    "pack: %s is a cooked (2048-byte) image: the music and the movies' audio need the .bin / .cue\n",
                    disc);
    errno = 0;
    const std::string dir = make_work_dir(tree);
    mivo_disc_tree *t = dir.empty() ? nullptr : (mivo_disc_tree *)mivo_calloc(1, sizeof(mivo_disc_tree));
    if (!t) errno = dir.empty() ? errno : ENOMEM;
    if (!t || dir.size() >= MIVO_DISC_TREE_ROOT) {
        const int error = !t ? (errno ? errno : EIO) : ENAMETOOLONG;
        mivo_log_at(MIVO_LOG_ERROR, "pack: cannot make %s: %s\n", tree.c_str(), strerror(error));
        set_fault(fault, error == ENOMEM ? MIVO_DISC_FAULT_MEMORY : MIVO_DISC_FAULT_WRITE, error, "cannot make %s: %s",
                  tree.c_str(), strerror(error));
        if (!dir.empty()) remove_work_dir(dir);
        mivo_free(t);
        return nullptr;
    }
    memcpy(t->root, dir.c_str(), dir.size() + 1);
    if (!mivo_disc_extract(disc, t->root, t, fault)) {
        mivo_disc_tree_remove(t);
        return nullptr;
    }
    *tp = t;
    return t->root;
}

}  // namespace

const char *mivo_disc_resolve(const char *disc, const char *out, mivo_disc_tree **tp, mivo_disc_fault *fault) {
    set_fault(fault, MIVO_DISC_FAULT_NONE, 0, "%s", "");
    if (tp) *tp = nullptr;
    if (!disc || !out || !tp) {
        set_fault(fault, MIVO_DISC_FAULT_READ, EINVAL, "%s", "no disc named");
        return nullptr;
    }
    try {
        return resolve(disc, out, tp, fault);
    } catch (const std::bad_alloc &) {
        // What was extracted is marked as the import's: the next import clears it.
        mivo_log_at(MIVO_LOG_ERROR, "pack: memory ran out while extracting %s\n", disc);
        set_fault(fault, MIVO_DISC_FAULT_MEMORY, ENOMEM, "%s", "memory ran out");
        return nullptr;
    }
}

void mivo_disc_clear_leftovers(const char *out) {
    try {
        if (out && *out) clear_work_leftovers(std::string(out) + ".tree");
    } catch (const std::bad_alloc &) {
        // What is left stays marked as the import's: a later import clears it.
    }
}

namespace {

// Deletes the files a tree recorded, then their folders deepest first (a folder not yet empty
// stays), then the root whole when it is marked as this import's.
void remove_tree_files(const mivo_disc_tree *t) {
    if (!t->root[0]) return;
    std::string root = t->root;
    for (int i = 0; i < t->count; i++) remove((root + "/" + t->rel[i]).c_str());
    for (int cut = 1; cut <= MIVO_DISCIMG_MAX_DEPTH; cut++) {
        for (int i = 0; i < t->count; i++) {
            std::string p = root + "/" + t->rel[i];
            for (int k = 0; k < cut && p.size() > root.size(); k++) p.resize(p.rfind('/'));
            if (p.size() > root.size()) rmdir(p.c_str());
        }
    }
    remove_work_dir(root);  // a tree this import made goes whole, with what the record missed
    rmdir(root.c_str());
}

}  // namespace

void mivo_disc_tree_remove(mivo_disc_tree *t) {
    if (!t) return;
    // Memory running out half-way leaves the rest of a marked tree, which the next import clears.
    try {
        remove_tree_files(t);
    } catch (const std::bad_alloc &) {
        mivo_log_at(MIVO_LOG_WARNING, "pack: memory ran out removing %s: the next import clears it\n", t->root);
    }
    mivo_disc_free_names(t->rel, t->count);
    mivo_free(t);
}
