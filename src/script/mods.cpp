// mods.cpp -- finding, unpacking and ordering the mods, the overlay lookup and the texture hook.
// The list is rebuilt whole by a scan and swapped in under the exclusive lock; the texture hook
// reads it under the shared lock, so a reset never rewrites what a loader thread is reading.
#include "script/mods.h"

#include "format/assets.h"
#include "format/texture_png.h"
#include "pack/zip.h"
#include "script/mvdt.h"
#include "util/env.h"
#include "util/runs.h"

#include <climits>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

// A line of the mods' log. The folders and zips it names are whatever lies in the mods folder,
// and the messages of the readers it passes on name them too: the line is escaped whole
// (mivo_log_escape), so that no name can end it and forge one of its own.
void say(int level, const char *fmt, ...) MIVO_PRINTF(2, 3);
void say(int level, const char *fmt, ...) {
    char line[2048], shown[2048];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    mivo_log_at(level, "mods: %s\n", mivo_log_escape(line, shown, sizeof shown));
}

struct mod {
    char dir[MIVO_MOD_DIR];
    char name[MIVO_MOD_NAME];
    s32 order;
    mivo_mod_info info;
};

// The mods' state, one record: the enabled mods with the lock the texture hook reads them under,
// and the folders they are found in.
struct mods_state {
    std::shared_mutex lock;          // exclusive: scan swap and reset; shared: the texture hook
    std::vector<mod> mods;           // enabled mods in load order
    int count = -1;                  // -1: not scanned
    bool hook_on = false;            // the hook may read the list (cleared by a reset)
    char config[MIVO_MOD_DIR]{};     // the configuration folder ("" or ending in "/")
    char data[MIVO_MOD_DIR]{};       // the data folder
    char root[MIVO_MOD_DIR]{};
};
mods_state g_mods;

bool is_file(const char *path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// A file of mod m: a regular file whose real path lies inside the mod's folder, so a link in a
// mod never reads a file outside it.
bool mod_file(const char *dir, const char *path) { return is_file(path) && mivo_path_inside_real(dir, path); }

void copy_text(char *out, size_t n, const char *s) { snprintf(out, n, "%s", s ? s : ""); }

// One unpack: the folder it writes into and the folders below it made so far, so that each is
// made once however many files it holds.
struct unpack_ctx {
    std::string dir;
    std::unordered_set<std::string> made;  // relative folders made
    bool failed;
    bool bad_name;  // the zip named a file that may not be unpacked (its own fault)
};

// Makes the folders above the relative file name `name`, each only the first time it is met.
bool make_folders_of(unpack_ctx *u, const char *name) {
    const char *cut = strrchr(name, '/');
    if (!cut) return true;
    std::string folder(name, (size_t)(cut - name));
    if (u->made.count(folder)) return true;
    for (size_t at = 0;;) {
        size_t slash = folder.find('/', at);
        std::string part = folder.substr(0, slash);
        if (!u->made.count(part)) {
            if (mkdir((u->dir + "/" + part).c_str(), 0777) != 0 && errno != EEXIST) return false;
            u->made.insert(part);
        }
        if (slash == std::string::npos) return true;
        at = slash + 1;
    }
}

bool put_file(void *user, const char *name, const u8 *data, size_t n) {
    unpack_ctx *u = (unpack_ctx *)user;
    size_t len = strlen(name);
    if (len == 0 || !mivo_zip_safe_name(name, len)) return u->failed = u->bad_name = true, false;
    if (name[len - 1] == '/') return true;  // a folder entry: made with its files
    char path[2 * MIVO_PATH_MAX];
    bool ok = mivo_fmt(path, sizeof path, "%s/%s", u->dir.c_str(), name) && make_folders_of(u, name) &&
              mivo_write_file(path, data, n, false);
    if (!ok) u->failed = true;
    mivo_stop_point("mod unpack");
    return ok;
}

// The mod described by a parsed mod.mvdt into m; false when it is disabled.
bool mod_from(const mvdt *f, const char *dir, const char *entry, mod *m) {
    memset(m, 0, sizeof *m);
    copy_text(m->dir, sizeof m->dir, dir);
    snprintf(m->name, sizeof m->name, "%.60s", entry);
    int sec = mvdt_section(f, "mod");
    char enabled[16] = "";
    if (mvdt_text(f, sec, "enabled", enabled, sizeof enabled) && strcmp(enabled, "false") == 0) return false;
    char name[MIVO_MOD_NAME];
    if (mvdt_text(f, sec, "name", name, sizeof name)) copy_text(m->name, sizeof m->name, name);
    m->order = (s32)mvdt_int(f, sec, "order", 0);
    mvdt_text(f, sec, "version", m->info.version, sizeof m->info.version);
    mvdt_text(f, sec, "author", m->info.author, sizeof m->info.author);
    mvdt_text(f, sec, "license", m->info.license, sizeof m->info.license);
    mvdt_text(f, sec, "url", m->info.url, sizeof m->info.url);
    int cr = mvdt_section(f, "credits");
    for (int r = 0; r < mvdt_rows(f, cr) && m->info.credit_count < MIVO_MOD_CREDITS; r++) {
        mivo_mod_credit &c = m->info.credit[m->info.credit_count];
        if (!mvdt_row_text(f, cr, r, 0, c.what, sizeof c.what) ||
            !mvdt_row_text(f, cr, r, 1, c.who, sizeof c.who)) {
            c = mivo_mod_credit{};
            continue;
        }
        if (mvdt_columns(f, cr) > 2) mvdt_row_text(f, cr, r, 2, c.license, sizeof c.license);
        m->info.credit_count++;
    }
    return true;
}

// The mod.mvdt of a candidate folder into m; false to leave the folder out.
bool read_mod(const char *dir, const char *entry, mod *m) {
    char path[MIVO_MOD_DIR + 16], err[300];
    snprintf(path, sizeof path, "%s/mod.mvdt", dir);
    if (mivo_path_leads_out(dir, path)) {
        say(MIVO_LOG_INFO, "%s leads out of its folder: not read", path);
        return false;
    }
    mvdt *f = mvdt_load(path, err, sizeof err);
    if (!f) {
        if (err[0])
            say(MIVO_LOG_INFO, "%s", err);
        else
            say(MIVO_LOG_WARNING, "%s: no mod.mvdt: not a mod, left out", dir);
        return false;
    }
    bool enabled = mod_from(f, dir, entry, m);
    mvdt_free(f);
    return enabled;
}

int unpack_files(const char *zip, const char *dir, char *err, size_t err_size, bool *zip_fault);

// ---- Zipped mods -------------------------------------------------------------------------------
// Beside each unpack folder "<data>mods/<name>" stands its stamp "<data>mods/<name>.stamp": the
// zip's size and time on the first line ("%lld %lld"), on the second what became of that zip:
// "unpacking" (written before the first file, so a cut unpack is still known as the folder's
// maker and is redone), "unpacked", or "failed: " and the reader's message when the zip itself
// is at fault (it is not read again until it changes). A failure that is not the zip's (a full
// disk, a read the system failed, memory) leaves "unpacking": the next start tries again. The
// first line names the zip's version (zip_key): any replacement of the file, even one of the
// same size and time, changes it. A stamp of the first line alone is a whole unpack of an
// earlier version. A folder without a stamp was not made by an unpack - it may be the user's
// own mod when the configuration and data folders are one - and is never emptied.

struct stamp {
    bool present;
    std::string key, state;  // the two lines without their line ends
};

stamp read_stamp(const char *path) {
    stamp s{false, "", ""};
    struct stat st;
    if (lstat(path, &st) != 0) return s;
    s.present = true;  // whatever it holds, the folder beside it is the unpack's
    FILE *f = mivo_file_fopen(path, MIVO_FILE_TEXT_MAX, nullptr, nullptr, 0);
    if (!f) return s;
    char line[MIVO_MOD_STAMP_LINE];
    for (std::string *out : {&s.key, &s.state}) {
        if (!fgets(line, sizeof line, f)) break;
        line[strcspn(line, "\r\n")] = 0;
        *out = line;
    }
    fclose(f);
    return s;
}

// Writes a stamp whole; its folder is made when it is not there yet.
bool write_stamp(const char *path, const char *key, const std::string &state) {
    std::string line = state;
    for (char &c : line)
        if (c == '\n' || c == '\r') c = ' ';
    std::string text = std::string(key) + "\n" + line + "\n";
    char tmp[PATH_MAX + MIVO_ATOMIC_TMP_EXTRA];
    FILE *f = mivo_atomic_open(path, tmp, sizeof tmp, "w");
    if (!f && mivo_make_parents(path)) f = mivo_atomic_open(path, tmp, sizeof tmp, "w");
    bool ok = f && fputs(text.c_str(), f) >= 0;
    return f && mivo_atomic_close(f, tmp, path, ok);
}

// The version of a zip as its stamp names it: size, modification and status change times in
// nanoseconds, device and inode. A copy that keeps the size and the modification time (cp -p,
// rsync -t) still brings a new change time, and a rename over it a new inode.
void zip_key(const struct stat &st, char *key, size_t n) {
    snprintf(key, n, "%lld %lld %lld %llu %llu", (long long)st.st_size,
             (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec,
             (long long)st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec, (unsigned long long)st.st_dev,
             (unsigned long long)st.st_ino);
}

// A zip that could not be read or unpacked (err): remembered in its stamp as failed only when
// the zip itself is at fault; any other failure is tried again at the next start.
void zip_failed(const char *stamp_path, const char *key, const char *err, bool zip_fault) {
    if (zip_fault) {
        say(MIVO_LOG_INFO, "%s", err);
        // The reason names the zip's entries: escaped as the log's line is, so that a hostile
        // name puts no control bytes into the stamp either.
        char shown[2048];
        write_stamp(stamp_path, key, std::string("failed: ") + mivo_log_escape(err, shown, sizeof shown));
    } else {
        say(MIVO_LOG_INFO, "%s (not the zip's fault: tried again at the next start)", err);
    }
}

bool grab_bytes(void *user, const char *, const u8 *data, size_t n) {
    ((std::vector<u8> *)user)->assign(data, data + n);
    return true;
}

enum { UNPACK_NOT_STARTED = -2, UNPACK_MADE_MEANWHILE = -3 };

// Unpacks zip for dir, one run at a time, into a temporary folder that is renamed into place
// when whole, so that "unpacked" never stands over a folder cut short and a second run never
// empties the folder a first is filling. Answers the files unpacked, -1 (err says why) when the
// unpack failed, UNPACK_MADE_MEANWHILE when another run made it while this one waited, or
// UNPACK_NOT_STARTED (logged) when nothing could be begun.
int unpack_staged(const char *zip, const char *dir, const char *stamp_path, const char *key, char *err,
                  size_t err_size) {
    char parent[MIVO_MOD_DIR];
    snprintf(parent, sizeof parent, "%s", dir);
    *strrchr(parent, '/') = 0;
    mivo_staged st{};
    st.lock = -1;
    char why[128];
    if (!mivo_make_dirs(parent) || !mivo_staged_begin(&st, dir, "unpacking a mod")) {
        say(MIVO_LOG_INFO, "%s: cannot write into %s%s: not unpacked", zip, parent, mivo_because(errno, why, sizeof why));
        return UNPACK_NOT_STARTED;
    }
    stamp s = read_stamp(stamp_path);
    struct stat ds;
    if (s.present && s.key == key && (s.state.empty() || s.state == "unpacked") && lstat(dir, &ds) == 0 &&
        S_ISDIR(ds.st_mode)) {
        mivo_staged_end(&st);
        return UNPACK_MADE_MEANWHILE;
    }
    // The stamp first: from here on the folder is the unpack's, even if the unpack is cut.
    errno = 0;
    if (!write_stamp(stamp_path, key, "unpacking")) {
        say(MIVO_LOG_INFO, "%s: cannot write %s%s: not unpacked", zip, stamp_path, mivo_because(errno, why, sizeof why));
        mivo_staged_end(&st);
        return UNPACK_NOT_STARTED;
    }
    bool zip_fault = false;
    int got = unpack_files(zip, st.tmp, err, err_size, &zip_fault);
    if (got >= 0 && !mivo_staged_place(&st)) {
        mivo_put_text(err, err_size, "%s: cannot write into %s%s", zip, dir, mivo_because(errno, why, sizeof why));
        got = -1;
    }
    // The stamp's last word is written while the lock is held: a waiting run reads it whole.
    if (got < 0)
        zip_failed(stamp_path, key, err, zip_fault);
    else
        write_stamp(stamp_path, key, "unpacked");
    mivo_staged_end(&st);
    return got;
}

// A zipped mod into m, unpacked first unless its stamp matches; false to leave it out. Its
// mod.mvdt is read from the zip before anything is unpacked, so a zip that is no mod, or a
// disabled one, makes no folder.
bool zipped_mod(const char *zip, const char *entry, mod *m) {
    struct stat st;
    if (stat(zip, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    char dir[MIVO_MOD_DIR], stamp_path[MIVO_MOD_DIR + 16], key[128], err[600];
    // The unpack folder lies in the data folder, whole: a data folder unknown or too long for it
    // leaves the zip out rather than unpacking it anywhere else.
    if (!g_mods.data[0] ||
        !mivo_fmt(dir, sizeof dir, "%smods/%.*s", g_mods.data, (int)(strlen(entry) - 4), entry)) {
        say(MIVO_LOG_INFO, "%s: the data folder's path is too long for its unpack folder: left out", zip);
        return false;
    }
    snprintf(stamp_path, sizeof stamp_path, "%s.stamp", dir);
    zip_key(st, key, sizeof key);
    stamp s = read_stamp(stamp_path);
    struct stat ds;
    bool folder = lstat(dir, &ds) == 0;
    if (folder && !s.present) {
        say(MIVO_LOG_WARNING, "%s: %s was not made by unpacking it: the folder stays as it is and the zip is left out",
            zip, dir);
        return false;
    }
    if (s.present && s.key == key) {
        if ((s.state.empty() || s.state == "unpacked") && folder && S_ISDIR(ds.st_mode)) return read_mod(dir, entry, m);
        if (s.state.rfind("failed: ", 0) == 0) {
            say(MIVO_LOG_INFO, "%s (the zip has not changed since: not read again)", s.state.c_str() + 8);
            return false;
        }
    }
    std::vector<u8> text;
    int got = mivo_zip_read_only(zip, "mod.mvdt", grab_bytes, &text, err, sizeof err);
    if (got == 0) {
        say(MIVO_LOG_WARNING, "%s: no mod.mvdt at its top: not a mod, left out", zip);
        return false;
    }
    if (got > 0) {
        char name[MIVO_MOD_DIR + 16];
        snprintf(name, sizeof name, "%s/mod.mvdt", zip);
        mvdt *f = mvdt_parse((const char *)text.data(), text.size(), name, err, sizeof err);
        if (!f) {
            say(MIVO_LOG_INFO, "%s", err);
            return false;
        }
        bool enabled = mod_from(f, dir, entry, m);
        mvdt_free(f);
        if (!enabled) return false;
        got = unpack_staged(zip, dir, stamp_path, key, err, sizeof err);
        if (got == UNPACK_MADE_MEANWHILE) return read_mod(dir, entry, m);
        if (got < 0) return false;  // logged, and the stamp says why
    } else {
        zip_failed(stamp_path, key, err, errno == EINVAL);  // the zip reader's word for its own fault
        return false;
    }
    say(MIVO_LOG_INFO, "%s unpacked (%d files) to %s", zip, got, dir);
    return true;
}

// Whether root/name is the unpack folder of root/name.zip: the configuration and data folders
// are one, so the scan meets the folder it unpacked; the mod is listed once, through its zip.
bool unpack_folder_of_zip(const char *root, const char *name) {
    char folder[MIVO_MOD_DIR], zip[MIVO_MOD_DIR + 8], own[MIVO_MOD_DIR], own_stamp[MIVO_MOD_DIR + 16];
    if (!mivo_fmt(folder, sizeof folder, "%s/%s", root, name)) return false;
    snprintf(zip, sizeof zip, "%s.zip", folder);
    if (!g_mods.data[0] || !mivo_fmt(own, sizeof own, "%smods/%s", g_mods.data, name)) return false;
    snprintf(own_stamp, sizeof own_stamp, "%s.stamp", own);
    struct stat a, b, z, st;
    return stat(zip, &z) == 0 && S_ISREG(z.st_mode) && lstat(own_stamp, &st) == 0 && stat(folder, &a) == 0 &&
           stat(own, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void scan(void) {
    std::vector<mod> found;
    const char *root = mivo_modfiles_root();
    std::vector<std::string> names;
    // A mod's folder is a path below the root: a root with no room for one holds no mods.
    if (strlen(root) + 2 >= MIVO_MOD_DIR) {
        mivo_log("mods: the mods folder's path is too long (%zu bytes): no mods", strlen(root));
    } else if (DIR *d = opendir(root)) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        closedir(d);
    }
    // Sorted, so the cap of 16 keeps the same mods on every file system.
    std::sort(names.begin(), names.end());
    for (const std::string &nm : names) {
        if (found.size() >= MIVO_MODS_MAX) break;
        char cand[MIVO_MOD_DIR];
        if (!mivo_fmt(cand, sizeof cand, "%s/%s", root, nm.c_str())) {
            char e[4 * 256];  // a name's bytes, each escaped
            mivo_log("mods: %s: the path is too long: left out", mivo_log_escape(nm.c_str(), e, sizeof e));
            continue;
        }
        size_t len = nm.size();
        mod m;
        const bool zip_name = len >= 5 && nm.compare(len - 4, 4, ".zip") == 0;
        if (zip_name && len <= MIVO_MOD_ZIP_NAME) {
            if (zipped_mod(cand, nm.c_str(), &m)) found.push_back(m);
            continue;
        }
        struct stat st;
        if (zip_name && stat(cand, &st) == 0 && S_ISREG(st.st_mode)) {
            say(MIVO_LOG_WARNING, "%s: %s", cand, mivo_modfiles_zip_name_too_long());
            continue;
        }
        if (unpack_folder_of_zip(root, nm.c_str())) continue;
        if (read_mod(cand, nm.c_str(), &m)) found.push_back(m);
    }
    std::sort(found.begin(), found.end(), [](const mod &a, const mod &b) {
        if (a.order != b.order) return a.order < b.order;
        return strcmp(a.dir, b.dir) < 0;
    });
    std::reverse(found.begin(), found.end());
    // Names, credits and folders are the mods' own words: escaped, they cannot forge a line.
    constexpr size_t WORDS = 4 * sizeof(mivo_mod_info::author);  // the longest text, each byte escaped
    char e1[WORDS], e2[WORDS], e3[WORDS], e4[4 * MIVO_MOD_DIR];
    for (const mod &m : found) {
        const mivo_mod_info &i = m.info;
        mivo_log_at(MIVO_LOG_INFO, "mods: %s%s%s%s%s (%s)\n", mivo_log_escape(m.name, e1, sizeof e1),
                    i.author[0] ? " by " : "", mivo_log_escape(i.author, e2, sizeof e2), i.license[0] ? ", " : "",
                    mivo_log_escape(i.license, e3, sizeof e3), mivo_log_escape(m.dir, e4, sizeof e4));
        for (int c = 0; c < i.credit_count; c++)
            mivo_log_at(MIVO_LOG_INFO, "mods:   %s: %s%s%s\n", mivo_log_escape(i.credit[c].what, e1, sizeof e1),
                        mivo_log_escape(i.credit[c].who, e2, sizeof e2), i.credit[c].license[0] ? ", " : "",
                        mivo_log_escape(i.credit[c].license, e3, sizeof e3));
    }
    // Two enabled mods of one name both load (their folders differ); the player is told, since a
    // copy left beside a newer one is the usual cause.
    for (size_t a = 0; a < found.size(); a++)
        for (size_t b = a + 1; b < found.size(); b++)
            if (!strcmp(found[a].name, found[b].name))
                mivo_log_at(MIVO_LOG_WARNING, "mods: two enabled mods are named %s (%s and %s): both load\n",
                            mivo_log_escape(found[a].name, e1, sizeof e1), mivo_log_escape(found[a].dir, e4, sizeof e4),
                            mivo_log_escape(found[b].dir, e2, sizeof e2));
    std::unique_lock lock(g_mods.lock);
    g_mods.mods = std::move(found);
    g_mods.count = (int)g_mods.mods.size();
}

void ensure(void) {
    if (g_mods.count < 0) scan();
}

std::vector<u8> read_all(const char *path) {
    std::vector<u8> out;
    blob b{};
    if (!blob_read_file(&b, path)) return out;
    out.assign(b.data, b.data + b.size);
    blob_free(&b);
    return out;
}

}  // namespace

const char *mivo_modfiles_config_dir(void) { return g_mods.config; }

const char *mivo_modfiles_zip_name_too_long(void) {
    static_assert(MIVO_MOD_ZIP_NAME == 100, "the sentence names the limit");
    return "the zip's name is longer than 100 characters, more than the mods folder takes: left out (give it a "
           "shorter name)";
}

void mivo_modfiles_set_dirs(const char *config_dir, const char *data_dir) {
    copy_text(g_mods.config, sizeof g_mods.config, config_dir);
    copy_text(g_mods.data, sizeof g_mods.data, data_dir);
}

const char *mivo_modfiles_root(void) {
    if (const char *env = mivo_env_nonempty("MIVO_MODS")) return env;
    // No configuration folder (its path did not fit) is no mods folder, never "mods" here.
    if (!g_mods.config[0] || !mivo_fmt(g_mods.root, sizeof g_mods.root, "%smods", g_mods.config)) g_mods.root[0] = 0;
    return g_mods.root;
}

int mivo_modfiles_count(void) {
    ensure();
    return g_mods.count;
}

const char *mivo_modfiles_dir(int i) {
    ensure();
    return i >= 0 && i < g_mods.count ? g_mods.mods[(size_t)i].dir : nullptr;
}

const char *mivo_modfiles_name(int i) {
    ensure();
    return i >= 0 && i < g_mods.count ? g_mods.mods[(size_t)i].name : nullptr;
}

const mivo_mod_info *mivo_modfiles_info(int i) {
    ensure();
    return i >= 0 && i < g_mods.count ? &g_mods.mods[(size_t)i].info : nullptr;
}

namespace {

// The path with "." parts and empty parts dropped and ".." parts taking away the part before
// them (never above the start); a lexical fold, so a mod's own names decide nothing.
std::string fold_path(const char *path) {
    std::vector<std::string> parts;
    bool absolute = path[0] == '/';
    for (const char *p = path; *p;) {
        const char *e = strchr(p, '/');
        size_t n = e ? (size_t)(e - p) : strlen(p);
        std::string part(p, n);
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..") parts.pop_back();
            else if (!absolute) parts.push_back(part);
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        p += n;
        if (*p == '/') p++;
    }
    std::string out = absolute ? "/" : "";
    for (size_t i = 0; i < parts.size(); i++) out += (i ? "/" : "") + parts[i];
    return out.empty() ? "." : out;
}

bool folded_inside(const std::string &folder, const std::string &path) {
    if (folder == "/") return path[0] == '/';
    return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                              path[folder.size()] == '/');
}

}  // namespace

const char *mivo_modfiles_owner(const char *path) {
    ensure();
    if (!path) return nullptr;
    std::string p = fold_path(path);
    for (const mod &m : g_mods.mods)
        if (m.dir[0] && folded_inside(fold_path(m.dir), p)) return m.dir;
    return nullptr;
}

bool mivo_modfiles_confined(const char *dir, const char *path) {
    const char *owner = mivo_modfiles_owner(dir);
    return !owner || mivo_modfiles_inside(owner, path);
}

bool mivo_modfiles_inside(const char *owner, const char *path) {
    if (!owner || !path) return false;
    std::string folder = fold_path(owner);
    // A relative name is relative to the working folder; compare it as the mod folder's own
    // spelling is (both relative or both absolute), never letting ".." climb above the start.
    std::string p = fold_path(path);
    if (p.compare(0, 2, "..") == 0 || !folded_inside(folder, p)) return false;
    // Inside by name; a link may still lead out. A file that does not exist reads nothing.
    struct stat st;
    return lstat(path, &st) != 0 || mivo_path_inside_real(owner, path);
}

const char *mivo_modfiles_find(const char *rel) {
    ensure();
    if (!rel) return nullptr;
    for (const mod &m : g_mods.mods) {
        char path[2 * MIVO_PATH_MAX];
        if (mivo_fmt(path, sizeof path, "%s/%s", m.dir, rel) && mod_file(m.dir, path)) return m.dir;
    }
    return nullptr;
}

const char *mivo_modfiles_author_of(const char *rel) {
    const char *dir = mivo_modfiles_find(rel);
    for (const mod &m : g_mods.mods)
        if (dir == m.dir) return m.info.author;
    return "";
}

void mivo_modfiles_reset(void) {
    mivo_assets_set_texture_hook(nullptr);
    std::unique_lock lock(g_mods.lock);  // waits for the hook calls in flight
    g_mods.hook_on = false;
    g_mods.mods.clear();
    g_mods.count = -1;
}

bool mivo_modfiles_unpack_busy(void) {
    char folder[MIVO_MOD_DIR];
    return g_mods.data[0] && mivo_fmt(folder, sizeof folder, "%smods", g_mods.data) && mivo_lock_busy(folder);
}

void mivo_modfiles_install(void) {
    ensure();
    {
        std::unique_lock lock(g_mods.lock);
        g_mods.hook_on = g_mods.count > 0;
    }
    mivo_assets_set_texture_hook(g_mods.count > 0 ? mivo_modfiles_texture : nullptr);
}

namespace {

// The first mod's picture for texture `index` of archive `path` that decodes and whose size is
// the original's (orig), or, without an original, at most max x max. The caller holds the list.
bool mod_picture(const char *path, int index, const mivo_texture *orig, u32 max, mivo_texture *out) {
    for (const mod &m : g_mods.mods) {
        char pic[2 * MIVO_PATH_MAX], pal[2 * MIVO_PATH_MAX];
        // A picture's path that does not fit is no picture of the mod's.
        if (!mivo_fmt(pic, sizeof pic, "%s/textures/%s/%03u.png", m.dir, path, (unsigned)index) ||
            !mivo_fmt(pal, sizeof pal, "%s/textures/%s/%03u.pal.png", m.dir, path, (unsigned)index) ||
            !mod_file(m.dir, pic))
            continue;
        std::vector<u8> main = read_all(pic);
        u32 w = 0, h = 0;
        if (!mivo_png_header_size(main.data(), main.size(), &w, &h)) {
            say(MIVO_LOG_ERROR, "%s does not decode", pic);
            continue;
        }
        // The size first: a picture of another size is never decoded.
        if (orig && (w != orig->w || h != orig->h)) {
            say(MIVO_LOG_WARNING, "%s is %ux%u, the original %ux%u: not used", pic, (unsigned)w, (unsigned)h,
                (unsigned)orig->w, (unsigned)orig->h);
            continue;
        }
        if (!orig && (w > max || h > max)) {
            say(MIVO_LOG_WARNING, "%s is %ux%u, above %ux%u: not used", pic, (unsigned)w, (unsigned)h, (unsigned)max,
                (unsigned)max);
            continue;
        }
        std::vector<u8> palette = mod_file(m.dir, pal) ? read_all(pal) : std::vector<u8>();
        mivo_texture t{};
        if (!mivo_texture_decode(main.data(), main.size(), palette.empty() ? nullptr : palette.data(),
                                 palette.size(), &t) ||
            t.w != w || t.h != h) {
            mivo_texture_free(&t);
            say(MIVO_LOG_ERROR, "%s does not decode", pic);
            continue;
        }
        *out = t;
        return true;
    }
    return false;
}

}  // namespace

int mivo_modfiles_texture(const char *path, int index, const mivo_texture *orig, mivo_texture *out) {
    if (!path || !orig || !out || index < 0) return 0;
    std::shared_lock lock(g_mods.lock);
    if (!g_mods.hook_on) return 0;
    return mod_picture(path, index, orig, 0, out) ? 1 : 0;
}

bool mivo_modfiles_picture(const char *path, int index, u32 max, mivo_texture *out) {
    if (!path || !out || index < 0) return false;
    ensure();
    std::shared_lock lock(g_mods.lock);
    return mod_picture(path, index, nullptr, max, out);
}

bool mivo_modfiles_unpack(const char *zip, const char *dir, char *err, size_t err_size) {
    if (err && err_size) err[0] = 0;
    if (!zip || !dir) return false;
    if (strlen(dir) >= MIVO_PATH_MAX) {
        mivo_put_text(err, err_size, "%s: the folder's path is too long", zip);
        return false;
    }
    mivo_remove_tree(dir);
    bool zip_fault = false;
    return unpack_files(zip, dir, err, err_size, &zip_fault) >= 0;
}

namespace {

// Unpacks the zip into dir, which the caller has emptied: the folder is made once, then each
// folder below it once.
// Answers the files unpacked, or -1 with err; *zip_fault then tells whether the zip itself was
// at fault (a damaged or refused archive), not the folder, the disk or memory.
int unpack_files(const char *zip, const char *dir, char *err, size_t err_size, bool *zip_fault) {
    *zip_fault = false;
    if (err && err_size) err[0] = 0;
    struct stat st;
    const bool made = lstat(dir, &st) == 0 && S_ISDIR(st.st_mode);  // an unpack's own temporary
    char why[128];
    if (!made && !mivo_make_dirs(dir)) {
        if (err && err_size) snprintf(err, err_size, "%s: cannot write into %s%s", zip, dir, mivo_because(errno, why, sizeof why));
        return -1;
    }
    unpack_ctx u{dir, {}, false, false};
    int n = mivo_zip_read(zip, put_file, &u, nullptr, 0, err, err_size);
    *zip_fault = (n < 0 && errno == EINVAL) || u.bad_name;
    if (n >= 0 && u.failed) {
        if (err && err_size) snprintf(err, err_size, "%s: cannot write into %s", zip, dir);
        return -1;
    }
    return n;
}

}  // namespace

bool mivo_remove_tree(const char *dir) {
    // A file or a link is removed itself, never followed.
    return dir && (!*dir || mivo_remove_folder(dir));
}

bool mivo_make_parents(const char *path) {
    if (!path) return false;
    const char *cut = strrchr(path, '/');
    if (!cut || cut == path) return true;
    return mivo_make_dirs(std::string(path, (size_t)(cut - path)).c_str());
}

bool mivo_png_header_size(const u8 *d, size_t n, u32 *w, u32 *h) {
    static const u8 sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (!d || n < 24 || memcmp(d, sig, 8) != 0 || memcmp(d + 12, "IHDR", 4) != 0) return false;
    if (w) *w = be32(d + 16);
    if (h) *h = be32(d + 20);
    return true;
}
