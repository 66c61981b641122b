// disc_import.cpp -- the packs folder, pack information and the import of a disc into a pack.
//
// Invariants:
//  1. The pack of an edition is written only by the disc-to-pack writer, which replaces it with a
//     whole file or not at all; this module never writes or removes a pack itself.
//  2. The only thing an import removes is the tree it extracted (the writer's record of its own
//     files under its marked folder); a disc folder given as the source is never touched.
//  3. One import at a time: g_import is held for the whole of every import; an import into the
//     packs folder holds the lock of the packs folder itself too, so that an import of another
//     run of the program neither writes the same pack nor clears this one's tree as a leftover.
#include "import/disc_import.h"

#include "import/disc_pack.h"
#include "settings/paths.h"
#include "format/discimg.h"
#include "game/region.h"
#include "pack/pack.h"
#include "platform/sdl.h"
#include "script/content_pipeline.h"
#include "script/content_stage.h"
#include "util/env.h"
#include "util/files.h"
#include "util/runs.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <strings.h>
#include <sys/stat.h>

const char *const mivo_setup_lang_names[MIVO_SETUP_LANGS] = {"English",  "Français", "Deutsch",
                                                             "Italiano", "Español",  "日本語"};
const char *const mivo_setup_lang_codes[MIVO_SETUP_LANGS] = {"en", "fr", "de", "it", "es", "ja"};

namespace {

char g_packs[MIVO_PATH_MAX];
std::mutex g_import;
int g_import_file = -1;  // the lock between runs, held while g_import is

constexpr const char *STEP_TEXT[MIVO_DISC_STEP_COUNT] = {"Packing the graphics and sounds", "Packing the movies",
                                                         "Packing the songs", "Finishing the pack"};

bool is_dir(const char *p) {
    struct stat st;
    return p && stat(p, &st) == 0 && S_ISDIR(st.st_mode);
}

void say(char *err, size_t en, const char *fmt, const char *arg = "") {
    if (err && en) snprintf(err, en, fmt, arg);
}

void put(char *out, size_t n, const char *path) {
    if (out && n) snprintf(out, n, "%s", path);
}

bool ends_with_ci(const char *s, const char *tail) {
    size_t a = strlen(s), b = strlen(tail);
    return a >= b && strncasecmp(s + a - b, tail, b) == 0;
}

// Why a file could not be read as a disc: the sentence the setup window has always shown, then
// what the player can act on (the image reader's own reasons speak of sectors and descriptors).
void say_unreadable(const char *image, char *err, size_t en) {
    const char *why = "the file holds no CD image";
    struct stat st;
    if (!image || stat(image, &st) != 0) {
        why = "the file is not there";
    } else if (st.st_size == 0) {
        why = "the file is empty";
    } else if (ends_with_ci(image, ".cue")) {
        char reason[MIVO_PATH_MAX] = "";
        errno = 0;
        mivo_discimg_close(mivo_discimg_open(image, reason, sizeof reason));
        const int error = errno;
        if (strncmp(reason, "memory ran out", 14) == 0) return say(err, en, "There is not enough memory to import the disc");
        if (strncmp(reason, "cannot open the image", 21) != 0)
            why = "this .cue names no data track";
        else if (error == ENOENT || error == ENOTDIR)
            why = "the .bin of this .cue is missing";
        else
            return say(err, en, "Cannot read the disc image: the .bin of this .cue cannot be read: %s",
                       mivo_file_not_regular(error) ? "it is not a regular file" : strerror(error));
    }
    say(err, en, "Cannot read the disc image: %s", why);
}

struct progress_bridge {
    const mivo_import_ui *ui;
};

void on_pack_progress(void *user, int step, int done, int total) {
    const mivo_import_ui *ui = ((progress_bridge *)user)->ui;
    if (step < 0 || step >= MIVO_DISC_STEP_COUNT) step = MIVO_DISC_STEP_CONTENT;
    ui->progress(ui->user, STEP_TEXT[step], done, total);
}

// Whether an existing pack at `pack` is to be kept (the question asked only when one is there).
bool keep_existing(const mivo_import_ui *ui, const char *pack) {
    mivo_pack_info info;
    if (!ui || !ui->replace || !mivo_pack_info_read(pack, &info)) return false;
    return !ui->replace(ui->user, &info);
}

// The player's sentence for why a disc did not become its pack: what of the image could not be
// read, or where the import could not write (with the system's reason).
void say_fault(const mivo_disc_fault &f, const char *where, char *err, size_t en) {
    switch (f.kind) {
    case MIVO_DISC_FAULT_READ: say(err, en, "Cannot read the disc image: %s", f.reason); break;
    case MIVO_DISC_FAULT_NOT_GAME: say(err, en, "Not a Zobranavelisk disc"); break;
    case MIVO_DISC_FAULT_MEMORY: say(err, en, "There is not enough memory to import the disc"); break;
    case MIVO_DISC_FAULT_WRITE:
        if (err && en) {
            if (f.error)
                snprintf(err, en, "cannot write %s: %s", where, strerror(f.error));
            else
                snprintf(err, en, "cannot write %s", where);
        }
        break;
    default: say(err, en, "The pack could not be made (the log says why)"); break;
    }
}

mivo_import_result import_locked(const char *image, const mivo_import_ui *ui, char *out, size_t n, char *err,
                                 size_t en) {
    const char *packs = mivo_packs_dir();
    errno = 0;
    if (!*packs || !mivo_make_dirs(packs)) {
        const int error = !*packs ? ENAMETOOLONG : errno && errno != EEXIST ? errno : ENOTDIR;
        if (err && en) snprintf(err, en, "cannot make %s: %s", packs, strerror(error));
        return MIVO_IMPORT_FAILED;
    }
    if (ui && ui->progress) ui->progress(ui->user, "Reading the disc", 0, 0);
    std::string work = std::string(packs) + ".import";
    char pack[MIVO_PATH_MAX];
    mivo_disc_tree *tree = nullptr;
    const char *folder = nullptr;
    mivo_disc_fault fault{};
    int region = image && !is_dir(image) ? mivo_disc_image_region(image) : -1;
    if (region >= 0 && region < MIVO_REGION_COUNT) {
        if (!mivo_pack_path_for(region, pack, sizeof pack)) {
            say_fault({MIVO_DISC_FAULT_WRITE, ENAMETOOLONG, ""}, packs, err, en);
            return MIVO_IMPORT_FAILED;
        }
        if (keep_existing(ui, pack)) {
            put(out, n, pack);
            return MIVO_IMPORT_KEPT;
        }
        // The image was read and recognised a moment ago: its extraction can still find it cut
        // short (a download not finished) or fail to write the tree beside the packs.
        folder = mivo_disc_resolve(image, work.c_str(), &tree, &fault);
        if (!folder) {
            say_fault(fault, packs, err, en);
            return MIVO_IMPORT_FAILED;
        }
    } else if (region == MIVO_REGION_COUNT) {
        // An image of some other disc: saying so beats "cannot read".
        say(err, en, "Not a Zobranavelisk disc");
        return MIVO_IMPORT_FAILED;
    } else {
        folder = image ? mivo_disc_resolve(image, work.c_str(), &tree, &fault) : nullptr;
        if (!folder) {
            if (fault.kind == MIVO_DISC_FAULT_WRITE || fault.kind == MIVO_DISC_FAULT_MEMORY)
                say_fault(fault, packs, err, en);
            else
                say_unreadable(image, err, en);
            return MIVO_IMPORT_FAILED;
        }
        region = mivo_disc_tree_region(folder);
        if (region >= MIVO_REGION_COUNT) {
            mivo_disc_tree_remove(tree);
            say(err, en, "Not a Zobranavelisk disc");
            return MIVO_IMPORT_FAILED;
        }
        if (!mivo_pack_path_for(region, pack, sizeof pack)) {
            mivo_disc_tree_remove(tree);
            say_fault({MIVO_DISC_FAULT_WRITE, ENAMETOOLONG, ""}, packs, err, en);
            return MIVO_IMPORT_FAILED;
        }
        if (keep_existing(ui, pack)) {
            mivo_disc_tree_remove(tree);
            put(out, n, pack);
            return MIVO_IMPORT_KEPT;
        }
    }
    progress_bridge bridge{ui};
    bool report = ui && ui->progress;
    // The writer writes "<pack>.part" and moves it over the pack only when the run succeeded.
    int failed = mivo_disc_pack(folder, pack, 0, report ? on_pack_progress : nullptr, &bridge, &fault);
    mivo_disc_tree_remove(tree);
    if (failed) {
        say_fault(fault, pack, err, en);
        return MIVO_IMPORT_FAILED;
    }
    mivo_log_at(MIVO_LOG_INFO, "pack: %s made from %s\n", pack, image);
    put(out, n, pack);
    return MIVO_IMPORT_PACKED;
}

}  // namespace

const char *mivo_packs_dir(void) {
    const char *env = mivo_env_nonempty("MIVO_PACKS_DIR");
    int len;
    if (env) {
        size_t el = strlen(env);
        len = snprintf(g_packs, sizeof g_packs, "%s%s", env, env[el - 1] == '/' ? "" : "/");
    } else {
        const char *data = mivo_data_dir();
        len = *data ? snprintf(g_packs, sizeof g_packs, "%spacks/", data) : -1;
    }
    if (len < 0 || (size_t)len >= sizeof g_packs) g_packs[0] = 0;
    return g_packs;
}

bool mivo_pack_path_for(int region, char *out, size_t n) {
    if (!out || !n) return false;
    out[0] = 0;
    if (region < 0 || region >= MIVO_REGION_COUNT) return false;
    const char *packs = mivo_packs_dir();
    if (!*packs) return false;
    int len = snprintf(out, n, "%s%s.mivopak", packs, mivo_region_exe_name(region));
    if (len < 0 || (size_t)len >= n) {
        out[0] = 0;
        return false;
    }
    return true;
}

bool mivo_pack_info_read(const char *path, mivo_pack_info *out) {
    if (!path || !out) return false;
    memset(out, 0, sizeof *out);
    snprintf(out->path, sizeof out->path, "%s", path);
    out->region = MIVO_REGION_COUNT;
    out->content_version = -1;
    mivo_pack *p = mivo_pack_open(path);
    if (!p) return false;
    for (int r = 0; r < MIVO_REGION_COUNT && out->region == MIVO_REGION_COUNT; r++) {
        char name[64];
        snprintf(name, sizeof name, "file/%s", mivo_region_exe_name(r));
        if (mivo_pack_find(p, name) >= 0) out->region = r;
    }
    out->content_version = mivo_content_pack_version(p);
    // The demo is made by the build beside the program: nothing in it to import again.
    out->demo = out->region == MIVO_REGION_COUNT && !mivo_script_pack_holds_game_data(p);
    out->current = out->demo || out->content_version == mivo_content_version();
    mivo_pack_close(p);
    struct stat st;
    if (stat(path, &st) == 0) out->size = (u64)st.st_size;
    return true;
}

int mivo_packs_scan(mivo_pack_info *out, int max) {
    if (!out || max <= 0) return 0;
    std::string dir = mivo_packs_dir();
    if (dir.empty()) return 0;
    int count = 0, kept = 0;
    char **names = mivo_disc_list_dir(dir.c_str(), ".mivopak", &count);
    for (int i = 0; i < count && kept < max; i++)
        if (mivo_pack_info_read((dir + names[i]).c_str(), &out[kept])) kept++;
    mivo_disc_free_names(names, count);
    // Stable insertion sort by region: packs of one edition keep their name order.
    for (int i = 1; i < kept; i++) {
        mivo_pack_info v = out[i];
        int j = i;
        for (; j > 0 && out[j - 1].region > v.region; j--) out[j] = out[j - 1];
        out[j] = v;
    }
    return kept;
}

int mivo_disc_tree_region(const char *tree) {
    if (!tree) return MIVO_REGION_COUNT;
    for (int r = 0; r < MIVO_REGION_COUNT; r++) {
        char path[MIVO_PATH_MAX];
        if (mivo_discimg_find(tree, mivo_region_exe_name(r), path, sizeof path) && mivo_file_readable(path)) return r;
    }
    return MIVO_REGION_COUNT;
}

const char *mivo_region_label(int region) {
    switch (region) {
    case MIVO_REGION_PAL: return "PAL (Europe)";
    case MIVO_REGION_NTSC_U: return "NTSC-U (North America)";
    case MIVO_REGION_JA: return "Japan";
    default: return "Unknown edition";
    }
}

const char *mivo_pack_label(const mivo_pack_info *p) {
    return p->demo ? "Demo content (no game data)" : mivo_region_label(p->region);
}

void mivo_pack_size_text(u64 size, char *out, size_t n) {
    const u64 kib = size / 1024 + (size % 1024 != 0);
    if (kib < 1024)
        snprintf(out, n, "%u KB", (unsigned)kib);
    else
        snprintf(out, n, "%llu MB", (unsigned long long)std::max<u64>(1, size >> 20));
}

int mivo_language_of_locale(const char *code) {
    if (!code || strlen(code) < 2) return 0;
    for (int i = 0; i < MIVO_SETUP_LANGS; i++)
        if (code[0] == mivo_setup_lang_codes[i][0] && code[1] == mivo_setup_lang_codes[i][1]) return i;
    return 0;
}

int mivo_system_language(void) {
    char code[3];
    return mivo_platform_system_language(code) ? mivo_language_of_locale(code) : 0;
}

int mivo_disc_image_region(const char *image) {
    mivo_discimg *d = image ? mivo_discimg_open(image, nullptr, 0) : nullptr;
    if (!d) return -1;
    int r = mivo_disc_identify(d);
    mivo_discimg_close(d);
    return r < 0 ? MIVO_REGION_COUNT : r;
}

namespace {

// Takes the lock between runs beside the packs folder, g_import held; false only when another run
// holds it (and wait is false). Without a packs folder there is nothing two runs could share.
bool lock_between_runs(bool wait) {
    const char *packs = mivo_packs_dir();
    if (!*packs || !mivo_make_dirs(packs)) return true;
    g_import_file = mivo_lock_take(packs, "importing a disc", wait);
    return g_import_file >= 0 || errno != EWOULDBLOCK;
}

// Takes the import of the packs folder: the process's one import, then the lock between runs.
bool packs_import_try(void) {
    if (!mivo_import_lock_try()) return false;
    if (lock_between_runs(false)) return true;
    mivo_import_unlock();
    return false;
}

void packs_import_end(void) {
    mivo_lock_give(g_import_file);
    g_import_file = -1;
    mivo_import_unlock();
}

}  // namespace

bool mivo_import_lock_try(void) { return g_import.try_lock(); }

void mivo_import_lock(void) { g_import.lock(); }

void mivo_import_unlock(void) { g_import.unlock(); }

void mivo_import_clear_leftovers(void) {
    if (!packs_import_try()) return;  // an import is running: its tree is no leftover
    const char *packs = mivo_packs_dir();
    if (*packs) mivo_disc_clear_leftovers((std::string(packs) + ".import").c_str());
    packs_import_end();
}

mivo_import_result mivo_disc_import(const char *image, const mivo_import_ui *ui, char *out, size_t n, char *err,
                                    size_t en) {
    if (err && en) err[0] = 0;
    if (!packs_import_try()) {
        say(err, en, "Another import is running");
        return MIVO_IMPORT_FAILED;
    }
    mivo_import_result r = MIVO_IMPORT_FAILED;
    try {
        r = import_locked(image, ui, out, n, err, en);
    } catch (const std::bad_alloc &) {
        // Only this module's own few strings are left to throw; an extracted tree stays marked
        // as the import's, and the next import clears it.
        mivo_log_at(MIVO_LOG_ERROR, "import: memory ran out while importing %s\n", image ? image : "(none)");
        say(err, en, "There is not enough memory to import the disc");
    }
    packs_import_end();
    return r;
}
