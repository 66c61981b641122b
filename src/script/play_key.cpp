// play_key.cpp -- the play key: whole files hashed where their bytes are the rules, dancer and
// stage files hashed through the keys and sections that judge or unlock, each file mixed in only
// when the mods' copy keys differently from the engine's own.
#include "script/play_key.h"

#include "script/content.h"
#include "script/mods.h"
#include "script/mvdt.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t LONG_PATH = 2048;  // room for "%.1300s/%s" and any engine file

// The select order (data/select_order.mvdt) is not among them: it places the select's pictures,
// and a look-only mod that brings it neither unlocks nor judges.
constexpr const char *WHOLE_FILES[] = {"data/roster.mvdt", "data/ladder.mvdt", "data/story_order.mvdt",
                                       "data/rules_default.mvdt"};
constexpr const char *DANCER_KEYS[] = {"needs_unlock", "needs_clear", "sets_unlock", "stage", "rules"};
constexpr const char *STAGE_KEYS[] = {"needs_clear", "versus"};

struct key_list {
    const char *const *key;
    int count;  // 0: the whole section
};

u64 mix_u64(u64 h, u64 v) {
    u8 b[8];
    wr64(b, v);
    return mivo_fnv64(h, b, 8);
}

u64 mix_u32(u64 h, u32 v) {
    u8 b[4];
    wr32(b, v);
    return mivo_fnv64(h, b, 4);
}

u64 mix_text(u64 h, const char *s) { return mivo_fnv64(h, s, strlen(s) + 1); }

bool listed(const key_list &keys, const char *key) {
    for (int i = 0; i < keys.count; i++)
        if (!strcmp(keys.key[i], key)) return true;
    return false;
}

// A value is its kind, then 8 bytes for an integer or its text (at most 255 characters) and NUL.
u64 mix_value(u64 h, int kind, s64 num, const char *text) {
    h = mix_u32(h, (u32)kind);
    return kind == MVDT_INT ? mix_u64(h, (u64)num) : mix_text(h, text);
}

u64 section_hash(const mvdt *f, int sec, const key_list &keys) {
    u64 h = MIVO_PLAY_KEY_BASIS;
    char text[256];
    s64 num = 0;
    int cols = mvdt_columns(f, sec);
    if (cols > 0) {
        for (int r = 0, rows = mvdt_rows(f, sec); r < rows; r++)
            for (int c = 0; c < cols; c++) {
                text[0] = 0;
                int kind = mvdt_row_value(f, sec, r, c, &num, text, sizeof text);
                h = mix_value(h, kind, num, text);
            }
        return h;
    }
    char key[64];
    for (int i = 0, n = mvdt_keys(f, sec); i < n; i++) {
        if (!mvdt_key_name(f, sec, i, key, sizeof key)) continue;
        if (keys.count && !listed(keys, key)) continue;
        h = mix_text(h, key);
        for (int j = 0, values = mvdt_key_count(f, sec, i); j < values; j++) {
            text[0] = 0;
            int kind = mvdt_key_value(f, sec, i, j, &num, text, sizeof text);
            h = mix_value(h, kind, num, text);
        }
    }
    return h;
}

bool has_listed_key(const mvdt *f, int sec, const key_list &keys) {
    for (int i = 0; i < keys.count; i++)
        if (mvdt_has(f, sec, keys.key[i])) return true;
    return false;
}

// Mixes every section called `name`, in file order; with a key list, one holding none of the
// keys is passed over. `mixed` is set when a section was taken.
u64 mix_section(u64 h, const mvdt *f, const char *name, const key_list &keys, bool *mixed) {
    for (int sec = mvdt_section(f, name); sec >= 0; sec = mvdt_section_next(f, sec, name)) {
        if (keys.count && !has_listed_key(f, sec, keys)) continue;
        h = mix_text(h, name);
        h = mix_u64(h, section_hash(f, sec, keys));
        *mixed = true;
    }
    return h;
}

bool starts_with(const char *s, const char *prefix) { return !strncmp(s, prefix, strlen(prefix)); }

u64 file_key(const char *rel, const char *path) {
    FILE *fp = mivo_file_fopen(path, ~(u64)0, nullptr, nullptr, 0);
    if (!fp) return 0;
    // Sized by the file, not the cap: most data files are a few KiB.
    struct stat st;
    size_t want = fstat(fileno(fp), &st) == 0 && st.st_size > 0 ? (size_t)st.st_size : 0;
    if (want > MIVO_PLAY_KEY_READ_MAX) want = MIVO_PLAY_KEY_READ_MAX;
    std::string text(want, '\0');
    size_t n = want ? fread(text.data(), 1, want, fp) : 0;
    bool bad = ferror(fp) != 0;
    fclose(fp);
    return bad ? 0 : mivo_play_key_mvdt(rel, text.data(), n);
}

u64 mix_file(u64 key, const char *rel) {
    char effective[LONG_PATH], own[LONG_PATH];
    if (!mivo_engine_file(rel, effective, sizeof effective)) return key;
    if (!mivo_fmt(own, sizeof own, "%s/%s", mivo_content_engine_scripts(), rel)) return key;  // nowhere a file could stand
    if (!strcmp(effective, own)) return key;
    u64 k = file_key(rel, effective);
    if (k == file_key(rel, own)) return key;
    u64 h = key ? key : MIVO_PLAY_KEY_BASIS;
    h = mix_text(h, rel);
    return mix_u64(h, k);
}

// Each ".mvdt" name counts once, through the first mod in load order that has it. Entries are
// taken in name order: directory order differs between file systems, and the key names a save
// folder that must be the same for the same mods everywhere.
u64 mix_dir(u64 key, const char *sub) {
    std::vector<std::string> seen;
    for (int m = 0, count = mivo_modfiles_count(); m < count; m++) {
        char dir[LONG_PATH];
        snprintf(dir, sizeof dir, "%.1300s/%s", mivo_modfiles_dir(m), sub);
        std::vector<std::string> names;
        if (DIR *d = opendir(dir)) {
            while (dirent *e = readdir(d)) names.emplace_back(e->d_name);
            closedir(d);
        }
        std::sort(names.begin(), names.end());
        for (const std::string &name : names) {
            size_t len = name.size();
            if (len < 6 || len > 63 || name.compare(len - 5, 5, ".mvdt")) continue;
            if (std::find(seen.begin(), seen.end(), name) != seen.end()) continue;
            if (seen.size() >= MIVO_PLAY_KEY_SEEN) return key;
            seen.push_back(name);
            char rel[LONG_PATH];
            snprintf(rel, sizeof rel, "%s/%s", sub, name.c_str());
            key = mix_file(key, rel);
        }
    }
    return key;
}

}  // namespace

u64 mivo_fnv64(u64 h, const void *p, size_t n) {
    if (!p) return h;
    const u8 *b = (const u8 *)p;
    for (size_t i = 0; i < n; i++) h = (h ^ b[i]) * MIVO_PLAY_KEY_PRIME;
    return h;
}

u64 mivo_play_key_mvdt(const char *rel, const char *text, size_t n) {
    if (!rel || (!text && n)) return 0;
    bool dancer = starts_with(rel, "data/dancers/"), stage = starts_with(rel, "data/stages/");
    if (!dancer && !stage) return n ? mivo_fnv64(MIVO_PLAY_KEY_BASIS, text, n) : 0;
    char err[256];
    mvdt *f = mvdt_parse(text ? text : "", n, rel, err, sizeof err);
    if (!f) return 0;
    u64 h = MIVO_PLAY_KEY_BASIS;
    bool mixed = false;
    const key_list whole = {nullptr, 0};
    if (dancer) {
        h = mix_section(h, f, "dancer", {DANCER_KEYS, 5}, &mixed);
        h = mix_section(h, f, "moveset", whole, &mixed);
        h = mix_section(h, f, "rules", whole, &mixed);
    } else {
        h = mix_section(h, f, "stage", {STAGE_KEYS, 2}, &mixed);
        h = mix_section(h, f, "chart", whole, &mixed);
    }
    mvdt_free(f);
    return mixed ? h : 0;
}

u64 mivo_play_key(void) {
    u64 key = 0;
    for (const char *rel : WHOLE_FILES) key = mix_file(key, rel);
    key = mix_dir(key, "data/dancers");
    key = mix_dir(key, "data/stages");
    for (int m = 0, count = mivo_modfiles_count(); m < count; m++) {
        char path[LONG_PATH];
        snprintf(path, sizeof path, "%.1300s/custom_stages.lua", mivo_modfiles_dir(m));
        u64 k = file_key("custom_stages.lua", path);
        if (!k) continue;
        key = mix_u64(key ? key : MIVO_PLAY_KEY_BASIS, k);
    }
    return key;
}
