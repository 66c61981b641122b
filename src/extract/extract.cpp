// extract.cpp -- the content extraction's driver: the order of the steps, the
// small files (stage and dancer lists, moves, music, version, edition), the
// language folder and the failure line. One extraction runs at a time: the
// driver's lock is held for a whole call.
#include "extract/extract.h"

#include "extract/content_text.h"
#include "extract/dancer_file.h"
#include "extract/extract_ui.h"
#include "extract/stage_file.h"
#include "game/region.h"
#include "script/content.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>

namespace {

constexpr u32 STAGE_FILES = 0x80059A50;  // per stage: a pointer to its archive's path
constexpr u32 SONGS = 0x80059C40;        // per song: its length in seconds (a word)
constexpr u32 ALTERNATES = 0x800558A8;   // 15 rows of base, alt, cond0, cond1
constexpr int ALTERNATE_ROWS = 15;
constexpr size_t STAGE_STRING = 32;

// The move id -> clip tables: key, first and last PAL address (inclusive).
struct byte_run {
    const char *key;
    u32 first, last;
};
constexpr byte_run MOVE_TABLES[] = {
    {"commands", 0x80055884, 0x800558A7},     {"solos", 0x800558E4, 0x800558EC},
    {"states", 0x800558F0, 0x8005593F},       {"pairs_first", 0x80055940, 0x80055947},
    {"pairs_second", 0x80055948, 0x8005594F},
};

const char *GAME_HEAD =
    "# Generated from the disc's EXE by "
    "mivo_content_extract: game data, never commit.\n\n";

// Held for one whole extraction (recursive: the whole run calls both halves).
std::recursive_mutex extraction;

// Logs where the extraction stopped; errno (ENOMEM when memory ran out) is kept for the caller.
bool stop(int step) {
    const int error = errno;
    mivo_log_at(MIVO_LOG_WARNING, "content: the extraction stopped at extract:%d\n", step);
    errno = error;
    return false;
}


// Writes dir/name through a temporary file; `body` writes the lines and answers
// false on a fault.
template <class F>
bool write_file(const std::string &dir, const char *name, F body) {
    const std::string path = dir + "/" + name;
    char tmp[PATH_MAX + MIVO_ATOMIC_TMP_EXTRA];
    FILE *f = mivo_content_file_open(path.c_str(), tmp, sizeof tmp);
    if (!f) return false;
    const bool ok = body(f);
    return mivo_content_file_close(f, tmp, path.c_str(), ok);
}

struct stage_name {
    char code[8];
    char path[STAGE_STRING + 1];
};

// Stage id's archive path and code; false when the path has no "ST_" stem of 1
// to 7 characters before a dot, or the code cannot name a file.
bool stage_code(const mivo_exe *exe, int id, stage_name *out) {
    mivo_exe_string(exe, mivo_exe_ptr(exe, STAGE_FILES + 4u * (u32)id), out->path, sizeof out->path);
    for (char *c = out->path; *c; c++)
        if (*c == '\\') *c = '/';
    out->code[0] = 0;
    const char *st = strstr(out->path, "ST_");
    const char *dot = st ? strchr(st, '.') : nullptr;
    if (!dot || dot - st < 4 || dot - st > 10) return false;
    memcpy(out->code, st + 3, (size_t)(dot - st - 3));
    out->code[dot - st - 3] = 0;
    return mivo_content_code_ok(out->code, MIVO_STAGE_CODE_MAX);
}

bool extract_moves(const mivo_exe *exe, const std::string &dir) {
    return write_file(dir, "moves.mvdt", [&](FILE *f) {
        fputs(GAME_HEAD, f);
        fputs(
            "# The move id -> clip tables (dancer_cmd 0x80030160), the same for "
            "every dancer.\n\n[moves]\n",
            f);
        for (const byte_run &r : MOVE_TABLES) {
            fprintf(f, "%s =", r.key);
            for (u32 a = r.first; a <= r.last; a++) fprintf(f, " %u", mivo_exe_u8(exe, a));
            fputc('\n', f);
        }
        fputs(
            "\n[alternates: base alt cond0 cond1]   # alt plays when the current "
            "clip is cond0 or cond1\n",
            f);
        for (u32 r = 0; r < ALTERNATE_ROWS; r++) {
            const u32 a = ALTERNATES + 4 * r;
            fprintf(f, "%u %u %u %u\n", mivo_exe_u8(exe, a), mivo_exe_u8(exe, a + 1), mivo_exe_u8(exe, a + 2),
                    mivo_exe_u8(exe, a + 3));
        }
        return true;
    });
}

// The music step: 0 or the failure's number.
int extract_music(const mivo_exe *exe, const std::string &dir) {
    mivo_xa_song songs[MIVO_XA_SONGS];
    const int n = mivo_content_read_songs(exe, songs, MIVO_XA_SONGS);
    if (n < 0) return MIVO_EXTRACT_NO_SONGS;
    const bool ok = write_file(dir, "music.mvdt", [&](FILE *f) {
        fputs(GAME_HEAD, f);
        fputs(
            "# The XA song table (0x80059c40): the DANCEXA file, its interleave "
            "channel and the song's length in "
            "seconds.\n\n[songs: song file channel seconds]\n",
            f);
        for (int i = 0; i < n; i++) fprintf(f, "%d %d %d %d\n", i, songs[i].file, songs[i].channel, songs[i].duration);
        return true;
    });
    return ok ? 0 : MIVO_EXTRACT_NO_MUSIC;
}

bool write_version(const std::string &dir) {
    return write_file(dir, "version.mvdt", [](FILE *f) {
        return fprintf(f,
                       "# Generated by mivo_content_extract.\n\n[content]\nversion "
                       "= %d\n",
                       mivo_content_version()) > 0;
    });
}

bool write_edition(const std::string &dir) {
    return write_file(dir, "edition.mvdt", [](FILE *f) {
        const mivo_region r = mivo_region_get();
        fputs(
            "# Generated by mivo_content_extract: the edition this content was "
            "extracted from.\n\n",
            f);
        return fprintf(f,
                       "[edition]\nregion = %s\nexe = %s\nhz = %d\ncontent_version "
                       "= %d\n",
                       mivo_region_name(r), mivo_region_exe_name(r), mivo_region_hz(), mivo_content_version()) > 0;
    });
}

// The front-end file of the language folder: gathered, then written.
bool extract_ui(mivo_assets *assets, const std::string &dir) {
    std::unique_ptr<mivo_ui_def> ui(new mivo_ui_def());
    return mivo_extract_ui(assets, ui.get()) && mivo_write_frontend(ui.get(), dir.c_str());
}

bool shared(mivo_assets *assets, const char *dir_in) {
    mivo_exe exe;
    if (!assets || !dir_in || !mivo_exe_open(&exe, assets)) return stop(MIVO_EXTRACT_NO_EXE);
    const std::string dir = dir_in;
    if (!mivo_make_dirs((dir + "/stages").c_str())) return stop(MIVO_EXTRACT_NO_STAGES_DIR);
    stage_name stages[MIVO_CONTENT_STAGES];
    for (int id = 0; id < MIVO_CONTENT_STAGES; id++)
        if (!stage_code(&exe, id, &stages[id])) {
            mivo_log_at(MIVO_LOG_ERROR, "content: stage %d: \"%s\" has no code that can name a file\n", id,
                        stages[id].path);
            return stop(MIVO_EXTRACT_STAGE_CODE);
        }
    for (int id = 0; id < MIVO_CONTENT_STAGES; id++) {
        mivo_region_set_stage(id);
        const int answer = mivo_extract_stage_file(assets, &exe, dir.c_str(), id, stages[id].code, stages[id].path);
        if (answer != MIVO_STAGE_OK) return stop(answer);
    }
    const int dancers = mivo_extract_characters(assets, &exe, dir.c_str());
    if (dancers != MIVO_DANCERS_OK) return stop(dancers), stop(MIVO_EXTRACT_DANCERS);
    if (!extract_moves(&exe, dir)) return stop(MIVO_EXTRACT_NO_MOVES), stop(MIVO_EXTRACT_MOVES_MUSIC);
    if (const int music = extract_music(&exe, dir)) return stop(music), stop(MIVO_EXTRACT_MOVES_MUSIC);
    if (!write_version(dir) || !write_edition(dir)) return stop(MIVO_EXTRACT_VERSION);
    const bool listed = write_file(dir, "stages/stages.mvdt", [&](FILE *f) {
        fputs(
            "# Generated by mivo_content_extract: the stages in id order (each "
            "is stages/<code>.mvdt).\n\n"
            "[stages: id code]\n",
            f);
        for (int id = 0; id < MIVO_CONTENT_STAGES; id++) fprintf(f, "%d %s\n", id, stages[id].code);
        return true;
    });
    return listed || stop(MIVO_EXTRACT_STAGE_LIST);
}

bool language(mivo_assets *assets, const char *dir_in) {
    if (!dir_in || !mivo_make_dirs(dir_in)) return stop(MIVO_EXTRACT_NO_LANGUAGE_DIR);
    const std::string dir = dir_in;
    errno = 0;
    if (!extract_ui(assets, dir)) {
        const int error = errno;
        mivo_log_at(MIVO_LOG_ERROR, "content: the frontend cannot be extracted\n");
        errno = error;
        return stop(MIVO_EXTRACT_FRONTEND);
    }
    if (!mivo_art_font_extract(assets, dir.c_str()))
        mivo_log_at(MIVO_LOG_ERROR,
                    "content: the fonts cannot be extracted (the "
                    "menus fall back to cutting them)\n");
    return write_version(dir) || stop(MIVO_EXTRACT_VERSION);
}

}  // namespace

int mivo_content_read_songs(const mivo_exe *exe, mivo_xa_song *out, int max) {
    const int songs = mivo_edition_get()->xa_songs;
    if (max > songs) max = songs;
    if (max > MIVO_XA_SONGS) max = MIVO_XA_SONGS;
    if (max < 0) max = 0;
    const u8 *table = exe ? mivo_exe_bytes(exe, SONGS, 4u * (u32)max) : nullptr;
    if (!table || !out) return -1;
    for (int i = 0; i < max; i++) {
        const u32 seconds = rd32(table + 4 * i);
        out[i] = {(u8)(i / 8), (u8)(i % 8), (u16)(seconds > 65535 ? 65535 : seconds)};
    }
    return max;
}

namespace {

// Runs one extraction under the driver's lock. Memory running out anywhere in it (a table, a
// path, the front end's record) fails the extraction like any step, with errno ENOMEM: what was
// written stays as a stopped extraction leaves it, without a new version file.
template <class F>
bool guarded(F run) {
    std::lock_guard<std::recursive_mutex> hold(extraction);
    try {
        return run();
    } catch (const std::bad_alloc &) {
        mivo_log_at(MIVO_LOG_ERROR, "content: memory ran out during the extraction\n");
        errno = ENOMEM;
        return false;
    }
}

}  // namespace

bool mivo_content_extract_shared(mivo_assets *assets, const char *dir) {
    return guarded([&] { return shared(assets, dir); });
}

bool mivo_content_extract_language(mivo_assets *assets, const char *dir) {
    return guarded([&] { return language(assets, dir); });
}

bool mivo_content_extract(mivo_assets *assets, const char *dir) {
    if (!dir) return false;
    return guarded([&] {
        if (!shared(assets, dir)) return false;
        char lang[1100];
        const int len = mivo_content_language_dir(dir, lang, sizeof lang);
        if (len < 0 || (size_t)len >= sizeof lang) return stop(MIVO_EXTRACT_NO_LANGUAGE_DIR);
        return language(assets, lang);
    });
}
