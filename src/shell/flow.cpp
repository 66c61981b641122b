// flow.cpp -- the round's load in two halves, its song, the sound players and cue sink, the
// engine's song data files and the ladder run (see flow.h). Every song file a data file names is
// checked to stay inside the folder of the mod (or engine) that holds the data file.
#include "shell/flow.h"

#include "shell/present.h"
#include "touch/touch_controls.h"

#include "frontend/fe_art.h"
#include "round/pose_pass.h"
#include "round/posing.h"
#include "settings/settings_access.h"
#include "saves/slot.h"
#include "ui/sound_prep.h"
#include "ui/ui_sounds.h"
#include "battle/beat.h"
#include "battle/chart_song.h"
#include "battle/judge.h"
#include "battle/ladder.h"
#include "battle/records.h"
#include "format/assets.h"
#include "format/mixer.h"
#include "format/music.h"
#include "format/sfx.h"
#include "format/xa.h"
#include "frontend/frontend.h"
#include "frontend/pause.h"
#include "game/region.h"
#include "gfx/gfx.h"
#include "model/scene.h"
#include "platform/sdl.h"
#include "script/chart.h"
#include "script/content.h"
#include "script/custom_stages.h"
#include "script/mvdt.h"
#include "script/pages.h"
#include "script/roster.h"
#include "util/env.h"

#include <algorithm>
#include <climits>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <vector>

namespace {

using mvdt_ptr = std::unique_ptr<mvdt, decltype(&mvdt_free)>;

const char SELECT_BANK[] = "DFS1/SELECT_E.BPE";  // the select screen's sounds on the disc

// A whole number with base detection (0x hexadecimal, a leading 0 octal); false for anything
// else, trailing text included.
bool whole_number(const char *s, int *out) {
    // strtol reads nothing from an empty string and leaves *end at the terminator, so without this
    // test an empty cell would pass as 0.
    if (!s[0]) return false;
    errno = 0;
    char *end = nullptr;
    long v = strtol(s, &end, 0);
    // errno catches text too large for a long, and the bounds catch what a 64-bit long holds but
    // an int does not. "0x10" gives 16 and "010" gives 8, while "12 " is refused because *end is
    // the blank.
    if (errno || *end || v < -0x7FFFFFFFL || v > 0x7FFFFFFFL) return false;
    *out = (int)v;
    return true;
}

// Like whole_number, but for a decimal value. strtod also accepts "inf" and "nan" and turns an
// overflow into infinity, so the isfinite test is what keeps those out of the beat arithmetic.
// *out is written only on success.
bool real_number(const char *s, double *out) {
    if (!s[0]) return false;
    char *end = nullptr;
    double v = strtod(s, &end);
    if (*end || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

// The table section `section` of exactly `cols` columns, or -1 with the reason.
int table_of(const mvdt *f, const char *section, int cols, char *err, size_t err_size) {
    int sec = mvdt_section(f, section);
    if (sec < 0) {
        if (err && err_size) snprintf(err, err_size, "no [%s] section", section);
        return -1;
    }
    // The exact width is checked once here, so the row readers can address their fixed columns
    // without asking again.
    if (mvdt_columns(f, sec) != cols) {
        if (err && err_size) snprintf(err, err_size, "[%s] needs exactly %d columns", section, cols);
        return -1;
    }
    return sec;
}

// Negative ids stand for "no stage" throughout this code and give null here instead of reaching
// the content lookup.
const mivo_stage_def *stage_def(int stage_id) { return stage_id >= 0 ? mivo_content_stage(stage_id) : nullptr; }

// The base stage's definition: the stage's own when it names no base.
const mivo_stage_def *base_def(int stage_id) {
    // Follows one step only: the base of a base is not looked up. A base without a definition
    // falls back to the stage's own, and the result is null when the stage has none either.
    const mivo_stage_def *d = stage_def(stage_id);
    if (d && d->base >= 0 && d->base != stage_id) {
        const mivo_stage_def *b = stage_def(d->base);
        if (b) return b;
    }
    return d;
}

// The folder of a data file's path ("." without one) as a length into path.
int folder_len(const char *path, const char **dir) {
    // For "mods/a/data/x.mvdt" the length is 11, which covers "mods/a/data" for a "%.*s" print.
    // *dir points into path and has no terminator of its own, so path must stay alive and
    // unchanged while it is used.
    const char *slash = strrchr(path, '/');
    *dir = slash ? path : ".";
    return slash ? (int)(slash - path) : 1;
}

// Loads an engine data file through the mod overlay; null (logged) when it does not parse.
mvdt *load_engine_data(const char *rel, char *path, size_t n) {
    // path is an output as well: it receives the place where the overlay found the file, and
    // mivo_play_song_file needs it to resolve the names listed inside. A file that is not found
    // returns null without a log line.
    if (!mivo_engine_file(rel, path, n)) return nullptr;
    char err[256] = "";
    mvdt *f = mvdt_load(path, err, sizeof err);
    if (!f && err[0]) mivo_log_at(MIVO_LOG_ERROR, "music: %s\n", err);
    return f;
}

// The two adapters below give the sound players a way to the platform. user is the platform that
// mivo_set_sfx_players registered along with them.
void sfx_play(void *user, int slot, const s16 *pcm, u32 frames, u32 rate, int volume) {
    mivo_platform_play_slot(static_cast<mivo_platform *>(user), slot, pcm, frames, rate, volume);
}

void sfx_play_ex(void *user, int slot, const s16 *pcm, u32 frames, u32 rate, s32 loop_start, int vol_l, int vol_r) {
    mivo_platform_play_voice(static_cast<mivo_platform *>(user), slot, pcm, frames, rate, loop_start, vol_l, vol_r);
}

void timing_line(const mivo_flow *f, const char *fmt, double value) {
    if (f->timing) mivo_log(fmt, value);
}

// Attaches the player to the mixer at the base volume.
void attach_music(mivo_flow *f) {
    // The volume goes with the player, so song_base has to be set before this is called. Both
    // music starts and the end of the intro hold rely on that.
    if (!f->plat) return;
    mivo_platform_set_music(f->plat, f->music);
    mivo_platform_set_music_volume(f->plat, f->song_base);
}

// The chart whose synthesised song a custom stage plays ("@chart"), else -1. Main thread (the
// definitions live in the script state).
int chart_song_of(int stage_id, mivo_custom_stage *cs) {
    const char *code = mivo_stage_code(stage_id);
    // cs is filled as a side effect whenever the stage has a custom definition, even when the
    // answer is -1 because its music is a file.
    if (!code || !*code || !mivo_custom_stage_get(code, cs) || strcmp(cs->music, "@chart") != 0) return -1;
    const mivo_stage_def *d = stage_def(stage_id);
    // A stage without a definition uses its own id as the chart number.
    int chart = d ? (mivo_battle_alt_song() ? d->alt_chart : d->chart) : stage_id;
    // With the alternative song switched on, a stage that has no alternative chart (a negative
    // number) uses its normal one.
    return chart < 0 && d ? d->chart : chart;
}

// Waits for the chart song's worker; what it made stays.
void chart_join(mivo_flow *f) {
    // Returning at once without a worker lets chart_drop and the load's finish both call this.
    // After the join, chart_pcm and chart_frames can be read from the main thread.
    if (!f->chart_thread) return;
    std::thread *t = static_cast<std::thread *>(f->chart_thread);
    t->join();
    delete t;
    f->chart_thread = nullptr;
}

// Forgets the prepared song and its buffer. The join comes first because the worker writes
// chart_pcm itself: freeing earlier would leave its late result behind in a field already cleared.
void chart_drop(mivo_flow *f) {
    chart_join(f);
    mivo_free(f->chart_pcm);
    f->chart_pcm = nullptr;
    f->chart_frames = 0;
    f->chart_for = -1;
}

// Starts making the chart's song beside the round's load (inline when no thread can be made).
void chart_prepare(mivo_flow *f, int chart) {
    // Dropping first leaves at most one worker and one buffer at a time. A chart without a header
    // ends here with chart_for at -1, and custom_music then finds nothing prepared.
    chart_drop(f);
    mivo_chart_header h{};
    if (!mivo_chart_header_get(chart, &h)) return;
    f->chart_for = chart;
    f->chart_done.store(false);
    // The rate is read here on the main thread and copied into the worker together with the
    // header, so the worker does not depend on this function's locals or on a later change of
    // region.
    const f64 hz = mivo_region_vblank_hz();
    // f is captured as a pointer, so the flow must outlive the worker; mivo_flow_close joins it
    // through chart_drop.
    auto work = [f, h, hz] {
        int frames = 0;
        f->chart_pcm = mivo_chart_song_kept(f->chart_dir, &h, hz, MIVO_CHART_SONG_RATE, &frames);
        f->chart_frames = frames;
        // The release store pairs with the acquire load in mivo_shell_round_load_finish: whoever
        // sees true also sees the buffer and its length written above.
        f->chart_done.store(true, std::memory_order_release);
    };
    // Both the allocation and the thread's start can throw. The fallback makes the song before
    // returning, and the null chart_thread tells the load's finish that there is nothing to wait
    // for.
    try {
        f->chart_thread = new std::thread(work);
    } catch (...) {
        f->chart_thread = nullptr;
        work();
    }
}

// A custom stage's own music: "@chart" synthesised from the stage's chart, else a file. True
// when the stage has music of its own (whether or not it played).
bool custom_music(mivo_flow *f, int stage_id, int *playing) {
    // A false return leaves *playing untouched, and mivo_start_round_music then picks the song by
    // number.
    const char *code = mivo_stage_code(stage_id);
    mivo_custom_stage cs{};
    if (!code || !*code || !mivo_custom_stage_get(code, &cs) || !cs.music[0]) return false;
    *playing = -1;
    bool ok = false;
    if (strcmp(cs.music, "@chart") == 0) {
        // The song made beside the round's load when it is this chart's, else made now.
        const int chart = chart_song_of(stage_id, &cs);
        // The join has to come before chart_pcm is looked at, as the worker may still be writing
        // it.
        chart_join(f);
        s16 *pcm = nullptr;
        int frames = 0;
        if (f->chart_pcm && f->chart_for == chart) {
            pcm = f->chart_pcm, frames = f->chart_frames;
            // Clearing the field moves the buffer to the local pcm; otherwise chart_drop just
            // below would free the song about to be played.
            f->chart_pcm = nullptr;
        }
        // Also frees a song that was prepared for a different chart, before the right one is made
        // here on the calling thread.
        chart_drop(f);
        mivo_chart_header h{};
        if (!pcm && mivo_chart_header_get(chart, &h))
            pcm = mivo_chart_song_kept(f->chart_dir, &h, mivo_region_vblank_hz(), MIVO_CHART_SONG_RATE, &frames);
        ok = pcm && mivo_music_play_pcm(f->music, pcm, (u32)frames, MIVO_CHART_SONG_RATE);
        // The player keeps the buffer when it accepts it, so it is freed here only after a
        // refusal.
        if (pcm && !ok) mivo_free(pcm);
    } else {
        ok = mivo_music_play_file(f->music, cs.music);
    }
    // A failure still returns true, with *playing at -1: the stage stays silent and the caller
    // does not replace its music with a numbered song.
    if (!ok) {
        mivo_log_at(MIVO_LOG_ERROR, "cannot play %s\n", cs.music);
        return true;
    }
    const mivo_stage_def *b = base_def(stage_id);
    // A master of 80 leaves the base volume as it is and 40 halves it. Multiplying before dividing
    // keeps the integer result from dropping to 0 for masters below 80.
    f->song_base = b && b->master > 0 ? MIVO_SONG_BASE * b->master / 80 : MIVO_SONG_BASE;
    attach_music(f);
    printf("music: %s (%.0f s)\n", cs.music, mivo_music_duration(f->music));
    return true;
}

// The player goes before the banks it was created over. The announcer's bank is not among
// page_voices and is not freed here.
void page_sounds_free(mivo_flow *f) {
    mivo_sfx_destroy(f->page_sfx);
    f->page_sfx = nullptr;
    for (int i = 0; i < f->page_voice_count; i++) mivo_sound_bank_free(&f->page_voices[i]);
    f->page_voice_count = 0;
}

// The page's player over the announcer's bank (when it loads) and up to two voice banks of
// each side's dancer.
void page_sounds(mivo_flow *f, const int ids[2], const char (*tex)[MIVO_SETUP_PATH_MAX]) {
    // banks and sides run in parallel: entry n of sides says which dancer's cues bank n answers,
    // or either side for the announcer.
    const mivo_sound_bank *banks[MIVO_SFX_MAX_BANKS];
    int sides[MIVO_SFX_MAX_BANKS], n = 0;
    if (mivo_sound_bank *ann = f->setup ? mivo_setup_load_announcer(f->setup) : nullptr)
        banks[n] = ann, sides[n++] = MIVO_SFX_SIDE_ANY;
    for (int side = 0; side < 2 && f->setup; side++) {
        if (ids[side] < 0) continue;
        // At most two banks a side, and never more than the slots left in page_voices after the
        // side before.
        const int room = std::min(2, (int)(sizeof f->page_voices / sizeof f->page_voices[0]) - f->page_voice_count);
        const int got = mivo_setup_load_voices(f->setup, ids[side], tex[side], &f->page_voices[f->page_voice_count],
                                               room);
        // A negative count from a failed load skips this loop, and the max below keeps it from
        // lowering page_voice_count.
        for (int k = 0; k < got && n < MIVO_SFX_MAX_BANKS; k++)
            banks[n] = &f->page_voices[f->page_voice_count + k], sides[n++] = side;
        // Counts every bank loaded, including one that found no room in banks, so that
        // page_sounds_free releases them all.
        f->page_voice_count += std::max(got, 0);
    }
    // Without any bank page_sfx stays null, and mivo_loading_page_step tries the round's player
    // instead.
    if (n == 0) return;
    f->page_sfx = mivo_sfx_create_banks(banks, sides, n);
    mivo_set_sfx_players(f->page_sfx, f->plat, f->battle->stage);
}

} // namespace

void mivo_flow_round_players(mivo_flow *f) {
    // The sink's context must be renewed after each build of a round, since the build replaces the
    // player. With no setup it becomes null and mivo_shell_battle_cue falls back to the front
    // end's player.
    mivo_sfx *sfx = f->setup ? f->setup->sfx : nullptr;
    mivo_set_sfx_players(sfx, f->plat, f->battle ? f->battle->stage : -1);
    f->sfx_ctx.sfx = sfx;
}

// ---- Data files -------------------------------------------------------------------------------

namespace {

// The [songs] rows of a parsed file; -1 with the reason in err.
int song_rows(const mvdt *f, mivo_song_file *rows, int max, char *err, size_t err_size) {
    int sec = table_of(f, "songs", 2, err, err_size);
    if (sec < 0) return -1;
    int count = 0;
    // Rows past max are ignored without an error, while one bad number rejects the whole file,
    // even if earlier rows were good.
    for (int r = 0; r < mvdt_rows(f, sec) && count < max; r++) {
        char num[32] = "";
        mivo_song_file &row = rows[count];
        // The row is filled in place before it counts, so after a failure the caller's array may
        // hold partial data and only the returned count can be trusted.
        if (!mvdt_row_text(f, sec, r, 0, num, sizeof num) || !whole_number(num, &row.song)) {
            if (err && err_size) snprintf(err, err_size, "line %d: the song is not a number", mvdt_row_line(f, sec, r));
            return -1;
        }
        // A row without a file name is kept with an empty one and still counts.
        if (!mvdt_row_text(f, sec, r, 1, row.file, sizeof row.file)) row.file[0] = 0;
        count++;
    }
    return count;
}

int beat_rows(const mvdt *f, mivo_song_beats *rows, int max, char *err, size_t err_size) {
    int sec = table_of(f, "beats", 3, err, err_size);
    if (sec < 0) return -1;
    int count = 0;
    for (int r = 0; r < mvdt_rows(f, sec) && count < max; r++) {
        // The cells start out empty, so a cell that cannot be read stays empty and is refused by
        // the number readers below instead of passing as 0.
        char cell[3][32] = {};
        for (int c = 0; c < 3; c++) mvdt_row_text(f, sec, r, c, cell[c], sizeof cell[c]);
        mivo_song_beats &row = rows[count];
        // The columns are the song, its beats per minute and the time of its first beat in
        // seconds.
        if (!whole_number(cell[0], &row.song) || !real_number(cell[1], &row.bpm) || !real_number(cell[2], &row.first)) {
            if (err && err_size) snprintf(err, err_size, "line %d: a cell is not a number", mvdt_row_line(f, sec, r));
            return -1;
        }
        count++;
    }
    return count;
}

} // namespace

int mivo_song_files_parse(const char *text, size_t n, const char *name, mivo_song_file *rows, int max, char *err,
                          size_t err_size) {
    // Bad arguments give -1 without touching err, so a caller that prints err should have set it
    // to something first.
    if (!text || !rows || max <= 0) return -1;
    // name serves the parser as the source's name, with a default when null. The parsed file is
    // freed on every way out, after the rows have been copied.
    mvdt_ptr f(mvdt_parse(text, n, name ? name : "song_files", err, err_size), mvdt_free);
    return f ? song_rows(f.get(), rows, max, err, err_size) : -1;
}

int mivo_song_beats_parse(const char *text, size_t n, const char *name, mivo_song_beats *rows, int max, char *err,
                          size_t err_size) {
    if (!text || !rows || max <= 0) return -1;
    mvdt_ptr f(mvdt_parse(text, n, name ? name : "song_beats", err, err_size), mvdt_free);
    return f ? beat_rows(f.get(), rows, max, err, err_size) : -1;
}

// Looks the song up in the engine's or a mod's list and plays the first listed file that works.
// False means no row played, whether the list is missing, malformed or lacks the song.
bool mivo_play_song_file(mivo_music *music, int song) {
    if (!music) return false;
    char path[MIVO_PATH_MAX], err[256] = "";
    mvdt_ptr f(load_engine_data("data/song_files.mvdt", path, sizeof path), mvdt_free);
    if (!f) return false;
    std::vector<mivo_song_file> rows(MIVO_SONG_FILE_ROWS);
    int n = song_rows(f.get(), rows.data(), MIVO_SONG_FILE_ROWS, err, sizeof err);
    // A bad file leaves n at -1, so the loop below does not run and the function returns false.
    if (n < 0) mivo_log_at(MIVO_LOG_ERROR, "music: %s\n", err);
    const char *dir;
    int dir_len = folder_len(path, &dir);
    for (int i = 0; i < n; i++) {
        // Several rows may name the same song: they are tried in file order until one plays.
        if (rows[i].song != song) continue;
        char full[MIVO_PATH_MAX];
        // snprintf returns the length it wanted to write, so a value at or above the buffer's size
        // means the path was cut, and the test below refuses it.
        int len = snprintf(full, sizeof full, "%.*s/%s", dir_len, dir, rows[i].file);
        // A file outside the folder of the mod (or engine) that lists it is never opened.
        bool plays = mivo_data_file_stays_inside(rows[i].file) && len > 0 && (size_t)len < sizeof full &&
                     mivo_music_play_file(music, full);
        printf("music: song %d from %s%s\n", song, full, plays ? "" : " (does not play)");
        if (plays) return true;
    }
    return false;
}

// Finds the beat of a front-end song. When no row fits, the two beat fields keep their former
// values, so the caller has to look at the return value.
bool mivo_song_beat(mivo_flow *fl, int song) {
    char path[MIVO_PATH_MAX], err[256] = "";
    mvdt_ptr f(load_engine_data("data/song_beats.mvdt", path, sizeof path), mvdt_free);
    if (!f) return false;
    std::vector<mivo_song_beats> rows(MIVO_SONG_FILE_ROWS);
    int n = beat_rows(f.get(), rows.data(), MIVO_SONG_FILE_ROWS, err, sizeof err);
    if (n < 0) mivo_log_at(MIVO_LOG_ERROR, "music: %s\n", err);
    for (int i = 0; i < n; i++) {
        // A tempo of zero or less is passed over, which protects the division below; a later row
        // for the same song may still serve.
        if (rows[i].song != song || !(rows[i].bpm > 0)) continue;
        // Seconds per beat: 120 beats per minute give 0.5.
        fl->fe_beat_period = 60.0 / rows[i].bpm;
        fl->fe_beat_first = rows[i].first;
        return true;
    }
    return false;
}

// ---- State --------------------------------------------------------------------------------------

void mivo_flow_init(mivo_flow *f) {
    // Rebuilt in place: the round loader's flag cannot be assigned.
    f->~mivo_flow();
    new (f) mivo_flow{};
    // The values set from here on are those whose "nothing" is not zero: 0 is a valid song, chart
    // and actor count, so -1 marks no forced song, no prepared chart and no limit on the actors.
    f->music_playing = MIVO_MUSIC_NO_SONG;
    f->music_song = -1;
    f->song_base = MIVO_SONG_BASE;
    f->chart_for = -1;
    f->round_actors = -1;
    mivo_stage_fx_init(&f->stage_fx);
    // The variable is read once here; a later change of the environment does not switch the timing
    // lines.
    f->timing = mivo_env_nonempty("MIVO_TIMING_LOG") != nullptr;
}

// Called when a load finishes well, on a restart and on a practice retry, so the number changes
// whenever a round starts over by one of these ways.
void mivo_flow_round_begun(mivo_flow *f) { f->rounds_begun++; }

void mivo_flow_close(mivo_flow *f) {
    // The reading thread is joined before anything else is taken down.
    mivo_round_loader_join(&f->loader);
    page_sounds_free(f);
    mivo_loading_page_close(&f->page, f->r);
    chart_drop(f);
    // As elsewhere, the player goes before its bank. The front end's player has no bank to free
    // here, because mivo_load_fe_sounds borrows the announcer's from the setup.
    mivo_sfx_destroy(f->sel_sfx);
    mivo_sound_bank_free(&f->sel_bank);
    mivo_sfx_destroy(f->sfx_ctx.fe);
    f->sel_sfx = f->sfx_ctx.fe = nullptr;
}

// ---- Round starts -------------------------------------------------------------------------------

void mivo_shell_round_load_begin_page(mivo_flow *f, int forced_song, int page_round, bool announce) {
    // The load's first picture holds nothing but the controller under it and the volume bar:
    // the screen that asked for the round is gone before its files are read.
    if (mivo_app *a = f->app; a && a->window_open && a->plat && f->r) {
        mivo_gfx_begin(f->r, 0);
        // The overlay font belongs to the front end's art; null is passed when it is not loaded.
        const mivo_ascifont *font = f->fe_art && mivo_ascifont_ready(&f->fe_art->font) ? &f->fe_art->font : nullptr;
        mivo_picture_overlays(&a->touch, a->plat, f->r, font);
        mivo_gfx_end(f->r);
        mivo_present_frame(a, nullptr);
    }
    char files[MIVO_ROUND_FILES][MIVO_SETUP_PATH_MAX];
    char tex[2][MIVO_SETUP_PATH_MAX] = {};
    int ids[2] = {-1, -1};
    // Fills the files to read ahead and, for each side, the dancer and texture the page shows. The
    // battle must already hold its stage, order and costumes, so callers set these before they
    // begin the load.
    int count = mivo_setup_round_files(f->setup, f->battle, files, MIVO_ROUND_FILES, ids, tex);
    // The last page's sounds and pictures go first, since page_sounds appends to page_voices and
    // the page is opened anew just below.
    page_sounds_free(f);
    mivo_loading_page_close(&f->page, f->r);
    const bool art = f->assets && mivo_loading_page_open(&f->page, f->assets, f->r, tex[0], tex[1], ids[0], ids[1],
                                                        announce ? page_round : -1);
    // Four cases: an announced round gets its art page, or the template when the art does not
    // open, with sounds either way. A round without announcement closes the art again and shows
    // the plain page, or the quiet template when the art did not open.
    if (announce) {
        if (!art) mivo_loading_page_template(&f->page, true);
        page_sounds(f, ids, tex);
    } else if (art) {
        mivo_loading_page_close(&f->page, f->r);
        mivo_loading_page_open_plain(&f->page);
    } else {
        mivo_loading_page_template(&f->page, false);
    }
    f->page.active = true;
    if (f->fe_art && f->r) mivo_fe_art_release_screens(f->fe_art, f->r);
    // From here forced_song is the song the loader reads ahead, the stage's usual one when nothing
    // was forced.
    if (forced_song < 0) forced_song = mivo_chart_alt_music_channel(f->battle->stage, mivo_battle_alt_song());
    mivo_custom_stage cs{};
    // Tests music_song rather than forced_song, which was just filled in:
    // mivo_shell_round_load_finish starts the music with music_song, and a stage's own music plays
    // only when that is negative.
    const int chart = f->music && f->music_song < 0 ? chart_song_of(f->battle->stage, &cs) : -1;
    if (chart >= 0) chart_prepare(f, chart);
    // A number outside the song table is passed as -1, so the loader is not asked to read a song
    // that does not exist.
    mivo_round_loader_start(&f->loader, f->assets, f->music, forced_song < MIVO_SONGS ? forced_song : -1, files, count);
    mivo_gfx_load_begin(f->r);
    f->round_pending = true;
    // Both values are reset here, so a caller that wants them must set them after this function
    // returns, as mivo_start_tutorial_for does with its single actor.
    f->round_actors = -1;
    f->round_dview = false;
}

void mivo_shell_round_load_begin(mivo_flow *f, int forced_song) { mivo_shell_round_load_begin_page(f, forced_song, -1, false); }

void mivo_shell_round_load_begin_announced(mivo_flow *f, int page_round) {
    mivo_shell_round_load_begin_page(f, f->music_song, page_round, mivo_settings_announce(f->settings) != 0);
}

void mivo_loading_page_step(mivo_flow *f, int elapsed) {
    mivo_loading_page *lp = &f->page;
    if (!lp->active) return;
    // A negative elapsed count is taken as 0, so the page's time never runs backwards.
    lp->frames -= std::max(elapsed, 0);
    // The page waits for each call to end; a device that has stopped calling back never ends one.
    const bool busy = f->plat && mivo_platform_slot_playing(f->plat, MIVO_LOADING_ANNOUNCER_SLOT) &&
                      !mivo_platform_audio_stalled(f->plat);
    const int cue = mivo_loading_page_announce(lp, busy);
    if (cue < 0) return;
    // The round's player steps in when no bank loaded for the page.
    mivo_sfx *sfx = f->page_sfx ? f->page_sfx : f->sfx_ctx.sfx;
    if (!sfx || !mivo_sfx_play_cue(sfx, (u16)cue, MIVO_SFX_SIDE_ANY, MIVO_LOADING_ANNOUNCER_SLOT, MIVO_CUE_VOLUME_DEFAULT))
        lp->announce = 4;
}

// Polled until the load is over: 0 while something is still at work, 1 when the round stands and
// its music has started, -1 when the build failed. The build itself runs here, on the caller's
// thread.
int mivo_shell_round_load_finish(mivo_flow *f) {
    if (!f->round_pending || !mivo_loading_page_done(&f->page)) return 0;
    if (!mivo_round_loader_done(&f->loader) || !mivo_gfx_load_done(f->r)) return 0;
    // The flag is checked before the join so that a chart song still being made costs another
    // loading frame and does not block the window.
    if (f->chart_thread && !f->chart_done.load(std::memory_order_acquire)) return 0;
    chart_join(f);
    mivo_round_loader_join(&f->loader);
    const u64 t0 = mivo_platform_micros();
    const bool ok = mivo_setup_load_round(f->setup, f->battle);
    // What the loader read ahead and the build did not take would stay until the pack closes.
    mivo_pack_prefetch_drop(mivo_assets_pack(f->assets));
    // Cleared before the result is looked at, so a failed load is not tried again on the next
    // call.
    f->round_pending = false;
    page_sounds_free(f);
    mivo_loading_page_close(&f->page, f->r);
    // Every load, failed or not, freed the last round's player: the sink takes the new one first.
    mivo_flow_round_players(f);
    if (!ok) {
        f->round_line = false;
        return -1;
    }
    mivo_flow_round_begun(f);
    if (f->timing)
        mivo_log("timing: the round's reads took %.1f ms (on the loader's thread), its build %.1f ms",
                 (double)f->loader.took_us / 1000.0, (double)(mivo_platform_micros() - t0) / 1000.0);
    // Set by mivo_start_ladder and cleared after one print. The modulo keeps a dancer id beyond
    // the roster from reading past the code table.
    if (f->round_line) {
        const mivo_battle_state *b = f->battle;
        const char *code = mivo_stage_code(b->stage);
        int d0 = f->setup->dancer[0], d1 = f->setup->dancer[1];
        printf("round %d: stage %s, %s vs %s%s\n", b->ladder.cursor + 1, code ? code : "",
               d0 >= 0 ? mivo_roster_codes_store[d0 % MIVO_ROSTER_IDS] : "",
               d1 >= 0 ? mivo_roster_codes_store[d1 % MIVO_ROSTER_IDS] : "", f->setup->costume_b[1] ? " (costume B)" : "");
        f->round_line = false;
    }
    // The limit can only lower the scene's actor count, and it is used up by this one load.
    if (f->scene && f->round_actors >= 0 && f->round_actors < f->scene->actor_count)
        f->scene->actor_count = f->round_actors;
    f->round_actors = -1;
    mivo_start_round_music(f, f->music_song, f->battle->stage, &f->music_playing);
    // Has to follow the start of the music: mivo_tutorial_solo sets a loop on the song, which must
    // be the one now playing.
    if (f->tut_begin) {
        f->tut_begin = false;
        if (f->battle->tutorial != MIVO_TUT_NONE) mivo_tutorial_solo(f);
    }
    return 1;
}

// Starts the same round again without reading files: the battle is reset first, then the setup is
// brought in line with it, and the players and music are renewed last.
void mivo_restart_round(mivo_flow *f, int forced) {
    if (f->plat) {
        // The two ambience slots are stopped by name, in addition to the voices.
        mivo_platform_stop_voices(f->plat);
        mivo_platform_stop_slot(f->plat, MIVO_AMB_LEFT);
        mivo_platform_stop_slot(f->plat, MIVO_AMB_RIGHT);
    }
    mivo_battle_restart(f->battle);
    const u64 t0 = mivo_platform_micros();
    mivo_setup_reset_round(f->setup, f->battle);
    timing_line(f, "timing: the round's reset took %.2f ms", (double)(mivo_platform_micros() - t0) / 1000.0);
    mivo_flow_round_begun(f);
    mivo_flow_round_players(f);
    mivo_start_round_music(f, forced, f->battle->stage, &f->music_playing);
}

// Gives each dancer the mean 1-based position at which the ladders meet it. A dancer in second
// place on one ladder and fifth on another gets (2 + 5) / 2 = 3.5. Null data is allowed and leaves
// everyone at the default.
void mivo_story_places(const mivo_data *data, f32 place[64], f32 *spread, f32 *custom_weight) {
    f32 sum[64] = {};
    int count[64] = {};
    const int rows = data ? std::min<int>(data->ladder_rows, MIVO_DATA_EXE_LADDERS) : 0;
    for (int r = 0; r < rows; r++)
        for (int i = 0; i < data->ladder_len[r] && i < MIVO_LADDER_LEN; i++) {
            int id = data->ladder[r][i];
            if (id < 64) sum[id] += (f32)(i + 1), count[id]++;
        }
    // A dancer on no ladder gets 6, which also avoids a division by zero.
    for (int id = 0; id < 64; id++) place[id] = count[id] ? sum[id] / (f32)count[id] : 6.0f;
    *spread = 3.0f, *custom_weight = 3.0f;
    // The script comes last because it receives the finished defaults and may replace any of them.
    mivo_script_story_order(place, spread, custom_weight);
}

void mivo_start_ladder(mivo_flow *f, mivo_run *run, u32 *run_seed, int dancer, int difficulty, bool costume_b,
                       mivo_records *records, mivo_run_result_fn hook, void *hook_user) {
    mivo_battle_state *b = f->battle;
    if (f->app) f->app->mode.loss_to_menu = false;
    *run_seed += 7;
    // The seed moves on by 7 before each start, so runs in a row differ while the same first seed
    // repeats the same sequence.
    mivo_battle_free(b);
    mivo_battle_start(b, f->assets, *run_seed, dancer, difficulty, -1);
    const mivo_mods *mods = mivo_battle_mods();
    if (mods && mods->stage_order == MIVO_STAGE_ORDER_WEIGHTED && b->rules) {
        f32 place[64], spread, weight;
        mivo_story_places(&b->data, place, &spread, &weight);
        mivo_rng rng;
        // The order has a generator of its own, seeded from the run's seed, so drawing it takes no
        // numbers from the battle's. The product wraps in 32 bits.
        mivo_rng_seed(&rng, *run_seed * 0x9E3779B1u + 1u);
        s8 order[MIVO_LADDER_LEN], venue[MIVO_LADDER_LEN];
        const int len = mivo_ladder_weighted_order(&b->data, place, spread, &rng, order);
        int custom[MIVO_LADDER_CUSTOM_STAGES], ncustom = 0;
        // Custom stages have the ids from MIVO_STAGE_COUNT up. Those that qualify need a code and
        // a base and must not be fallbacks; any beyond the array's room are left out.
        for (int id = MIVO_STAGE_COUNT; id < MIVO_STAGES_MAX && ncustom < MIVO_LADDER_CUSTOM_STAGES; id++) {
            const mivo_stage_def *d = stage_def(id);
            if (d && d->code[0] && d->base >= 0 && !d->fallback) custom[ncustom++] = id;
        }
        // Draws from the same generator as the order above, so swapping the two calls would change
        // both results for a given seed.
        mivo_ladder_weighted_venues(order, len, custom, ncustom, weight, &rng, venue);
        // An empty result leaves the order that mivo_battle_start made.
        if (len > 0) {
            int o[MIVO_LADDER_LEN], v[MIVO_LADDER_LEN];
            printf("stage order (weighted):");
            for (int i = 0; i < len; i++) {
                o[i] = order[i], v[i] = venue[i];
                const char *who = o[i] >= 0 && o[i] < MIVO_ROSTER_IDS ? mivo_roster_codes_store[o[i]] : "";
                const char *where = v[i] >= 0 ? mivo_stage_code(v[i]) : nullptr;
                if (where)
                    printf(" %s@%s", who, where);
                else
                    printf(" %s", who);
            }
            printf("\n");
            // Has to come before the load begins, which reads the battle's stage and dancers to
            // choose the files.
            mivo_battle_set_order(b, o, v, len);
        }
    }
    mivo_battle_set_human_costume(b, costume_b);
    mivo_run_start(run, dancer, difficulty, records);
    // After mivo_run_start, which clears the whole run and would wipe the hook.
    mivo_run_set_hook(run, hook, hook_user);
    f->round_line = true;
    mivo_shell_round_load_begin_announced(f, b->ladder.cursor);
    if (mivo_app *a = f->app) {
        a->round_reported = false;
        // The dancer's played, cleared and best records follow the run that starts here.
        if (a->slot) a->slot->progress.last_stage = b->stage, a->slot->progress.last_dancer = dancer;
        a->fe_active = false;
    }
}

void mivo_start_tutorial_for(mivo_flow *f, int dancer, int opponent, bool costume_b) {
    mivo_app *a = f->app;
    mivo_battle_state *b = f->battle;
    a->human_id = dancer;
    a->run_seed += 7;
    a->mode.free_opp = opponent, a->mode.free_costume = costume_b;
    mivo_battle_free(b);
    mivo_battle_start_tutorial(b, f->assets, a->run_seed, dancer, opponent);
    mivo_ladder &l = b->ladder;
    l.alt_costume[0] = costume_b;
    // When both sides are the same dancer and the human wears costume B, the other side takes
    // costume A so the two can be told apart.
    if (l.moveset[0] == l.moveset[1] && costume_b) l.alt_costume[1] = 0;
    auto code = [](int id) { return id >= 0 && id < MIVO_ROSTER_IDS ? mivo_roster_codes_store[id] : ""; };
    const char *stage = mivo_stage_code(b->stage);
    printf("tutorial: stage %s, %s with %s\n", stage ? stage : "", code(l.moveset[0]), code(l.moveset[1]));
    // The begin call resets round_actors, so the limit to one actor has to be set after it.
    // tut_begin is picked up when the load finishes.
    mivo_shell_round_load_begin(f, f->music_song);
    a->tut.steps = mivo_tutorial{};
    f->round_actors = 1;
    f->tut_begin = true;
    a->round_reported = false;
    a->mode.free = MIVO_ROUND_PLAY;
    a->fe_active = false;
}

void mivo_start_tutorial(mivo_app *a, mivo_flow *f) {
    if (!a->fe) return;
    mivo_start_tutorial_for(f, mivo_fe_dancer(a->fe), a->fe->fp_opponent, a->fe->costume_b);
}

void mivo_tutorial_solo(mivo_flow *f) {
    mivo_battle_state *b = f->battle;
    mivo_app *a = f->app;
    if (!a || !b) return;
    mivo_tutorial_start(&a->tut.steps, b, a->run_seed);
    a->tut.wait = false;
    if (mivo_scene *sc = f->scene) {
        sc->actor_dark[0] = sc->actor_dark[1] = 0;
        // Only lowers the count; mivo_shell_round_choice puts it back to 2 when the round is left.
        sc->actor_count = std::min(sc->actor_count, 1);
    }
    const u32 loop = mivo_beat_loop_ticks(&b->clock);
    const f64 hz = mivo_region_vblank_hz();
    if (loop > 0 && f->music && hz > 0) {
        // The song is held until tick intro_delay, so that tick is the song's second 0. At 60
        // ticks a second, a first beat at tick 120 with a delay of 60 and a loop of 480 ticks
        // repeats from 1.0 to 9.0 seconds.
        const double t0 = ((double)mivo_beat_time(&b->clock, 0) - (double)b->intro_delay) / hz;
        mivo_music_set_loop(f->music, t0, t0 + loop / hz, 0.06);
    }
}

// Switches off every special mode together so that none leaks into the next round. f may be null,
// in which case the pending tutorial start and dance view flags are left alone.
void mivo_shell_modes_end(mivo_app *a, mivo_flow *f) {
    a->tut.steps = mivo_tutorial{};
    a->tut.wait = false;
    a->mode.versus = a->mode.free = MIVO_ROUND_OFF, a->practice.state = MIVO_PRACTICE_OFF, a->mode.demo = false;
    a->dance.view.active = false;
    if (a->setup) a->setup->dview = 0;
    if (f) f->tut_begin = f->round_dview = false;
}

// Carries out the answer of a round's dialog. True means the round was left and the front end is
// up again; false means a round goes on or has started over.
bool mivo_shell_round_choice(mivo_app *a, mivo_flow *f, int dialog, int answer) {
    mivo_battle_state *b = f->battle;
    if (dialog == MIVO_ROUND_DIALOG_LOSS_PROMPT) {
        // The battle itself settles a lost round, so nothing is restarted or closed here;
        // loss_to_menu just records which way the player chose.
        mivo_battle_loss_answer(b, answer == MIVO_PAUSE_RETRY);
        a->mode.loss_to_menu = answer != MIVO_PAUSE_RETRY;
        return false;
    }
    const bool prompt = dialog == MIVO_ROUND_DIALOG_FREE_PROMPT || dialog == MIVO_ROUND_DIALOG_TUTORIAL_PROMPT ||
                        dialog == MIVO_ROUND_DIALOG_VS_PROMPT;
    // Dialogs other than the prompts end a running fade and bring the song back to full volume,
    // even when the answer is simply to go on.
    if (!prompt) {
        mivo_music_fade_reset(&f->fade);
        if (f->plat) mivo_platform_set_music_volume(f->plat, f->song_base);
    }
    // Practice is rebuilt from the same seed, dancer and level, so the retry starts from the same
    // conditions. The setup is reset rather than loaded, which needs no loading page.
    if (answer == MIVO_PAUSE_RETRY && a->practice.state != MIVO_PRACTICE_OFF) {
        if (f->plat) mivo_platform_stop_voices(f->plat);
        mivo_battle_free(b);
        mivo_battle_start_practice(b, f->assets, a->run_seed, a->human_id, a->practice.level);
        mivo_battle_set_human_costume(b, a->practice.costume);
        mivo_setup_reset_round(f->setup, b);
        mivo_flow_round_begun(f);
        mivo_flow_round_players(f);
        mivo_start_round_music(f, f->music_song, b->stage, &f->music_playing);
        a->round_reported = false;
        a->practice.state = MIVO_PRACTICE_PLAY, a->practice.choice = MIVO_PRACTICE_RETRY;
        return false;
    }
    if (answer == MIVO_PAUSE_RETRY) {
        mivo_restart_round(f, f->music_song);
        a->round_reported = false;
        if (dialog == MIVO_ROUND_DIALOG_VS_PROMPT) a->mode.versus = MIVO_ROUND_PLAY;
        if (dialog == MIVO_ROUND_DIALOG_FREE_PROMPT || dialog == MIVO_ROUND_DIALOG_TUTORIAL_PROMPT) a->mode.free = MIVO_ROUND_PLAY;
        // The restart has begun the song anew, so the tutorial's loop and single dancer must be
        // set up again.
        if (b->tutorial != MIVO_TUT_NONE) mivo_tutorial_solo(f);
        return false;
    }
    if (answer != MIVO_PAUSE_QUIT && answer != MIVO_PAUSE_EXIT) return false;
    // Both flags are taken before mivo_shell_modes_end clears the modes they depend on; they
    // decide below which front-end screen opens. A tutorial does not count as free play.
    const bool was_free = a->mode.free != MIVO_ROUND_OFF && b->tutorial == MIVO_TUT_NONE;
    const bool was_versus = a->mode.versus != MIVO_ROUND_OFF;
    mivo_shell_modes_end(a, f);
    if (f->scene) f->scene->actor_count = 2;
    if (f->music) mivo_music_stop(f->music);
    f->music_playing = MIVO_MUSIC_NO_SONG;
    if (f->plat) mivo_platform_stop_voices(f->plat);
    if (a->fe) {
        mivo_fe_init(a->fe, a->slot ? &a->slot->progress.records : nullptr, true);
        // Versus returns to its own screen. Free play returns to its screen from the pause, or
        // from a prompt answered EXIT; QUIT in a prompt leads to the main menu, as does everything
        // else.
        if (was_versus)
            mivo_fe_open_versus(a->fe);
        else if (was_free && (answer == MIVO_PAUSE_EXIT || !prompt))
            mivo_fe_open_free_play(a->fe);
        else
            mivo_fe_open_menu(a->fe);
    }
    a->fe_active = true;
    return true;
}

// ---- Music --------------------------------------------------------------------------------------

int mivo_shell_round_base(int stage_id) {
    const mivo_stage_def *b = base_def(stage_id);
    // 225 is the full scale of the alternative song's volume. With master 80 the result is 225 *
    // 96 / 225 = 96, the same as without a master; an alt_volume of 150 gives 150 * 96 / 225 = 64.
    int k = 225;
    if (b && b->alt_volume > 0 && mivo_battle_alt_song()) k = b->alt_volume;
    if (b && b->master > 0) return k * (b->master * 96 / 80) / 225;
    return k * 96 / 225;
}

// Starts the song of a round, forced by number when forced is not negative. The order is: a
// stage's own music if nothing is forced, then the chart's usual song. Stage effects and the tier
// are reset even when there is no music player.
void mivo_start_round_music(mivo_flow *f, int forced, int stage_id, int *playing) {
    mivo_stage_fx_init(&f->stage_fx);
    f->stage_tier = 0;
    if (f->music) {
        mivo_music_fade_reset(&f->fade);
        if (!(forced < 0 && custom_music(f, stage_id, playing))) {
            int song = forced >= 0 ? forced : mivo_chart_alt_music_channel(stage_id, mivo_battle_alt_song());
            *playing = song;
            // *playing has the number even when it lies outside the table, but then no song is
            // started.
            if (song >= 0 && song < MIVO_SONGS) {
                const u64 t0 = mivo_platform_micros();
                const bool ok = mivo_music_play(f->music, song);
                timing_line(f, "timing: the song's start took %.1f ms", (double)(mivo_platform_micros() - t0) / 1000.0);
                if (ok) {
                    f->song_base = mivo_shell_round_base(stage_id);
                    attach_music(f);
                    const mivo_xa_song *xa = mivo_xa_song_of(song);
                    printf("music: song %d (file %d, channel %d, %.0f s)\n", song, xa ? xa->file : 0,
                           xa ? xa->channel : 0, mivo_music_duration(f->music));
                } else {
                    mivo_log_at(MIVO_LOG_ERROR, "cannot play the music\n");
                }
            }
        }
    }
    f->music_shift = 0;
    f->music_held = f->music_sped = false;
    const mivo_battle_state *b = f->battle;
    // Before the intro delay is over the player is detached again, and mivo_flow_after_tick
    // attaches it at the right tick, so the song's start meets the battle's clock. The stage check
    // skips a battle that belongs to another stage, and a forced song 15 is not held.
    if (b && f->music && forced != 15 && b->stage == stage_id && b->intro_delay > 0 &&
        (s64)b->clock.tick < (s64)b->intro_delay) {
        if (f->plat) mivo_platform_set_music(f->plat, nullptr);
        f->music_held = true;
    }
    mivo_platform_reset_clock();
}

void mivo_flow_after_tick(mivo_flow *f) {
    mivo_battle_state *b = f->battle;
    if (!b) return;
    if (f->music_held && (s64)b->clock.tick >= (s64)b->intro_delay) {
        f->music_held = false;
        attach_music(f);
    }
    // The battle's music requests: a fade (its low byte is the length), then a song of its own
    // (the finale), which plays louder than the round's song.
    if (b->music_fade_request > 0) {
        // Only the low byte is the length: a request of 0x0140 fades over 0x40, which is 64.
        mivo_music_fade_start(&f->fade, b->music_fade_request & 0xFF);
        b->music_fade_request = 0;
    }
    if (b->song_request >= 0) {
        const int song = b->song_request;
        // Cleared before the start so the request is served once. None is -1, because 0 is a song.
        b->song_request = -1;
        mivo_start_round_music(f, song, b->stage, &f->music_playing);
        // mivo_start_round_music has just set the ordinary base, so the louder one must be worked
        // out and sent to the platform after it.
        f->song_base = mivo_shell_round_base(b->stage) * MIVO_REQUESTED_SONG_GAIN / 127;
        if (f->plat) mivo_platform_set_music_volume(f->plat, f->song_base);
    }
    bool halted = false;
    if (f->music) {
        // The ramp changes only this local value; song_base stays the full level from which the
        // fade is worked out on each tick.
        int volume = f->song_base;
        switch (mivo_music_fade_tick(&f->fade, f->song_base, &volume)) {
        case MIVO_FADE_RAMP:
            if (f->plat) mivo_platform_set_music_volume(f->plat, volume);
            break;
        case MIVO_FADE_HALT:
            mivo_music_stop(f->music);
            halted = true;
            f->song_base = MIVO_SONG_BASE;
            break;
        default:
            break;
        }
    }
    // Without a player the music counts as ended, so a battle that waits for the song's end can go
    // on in silence.
    b->music_ended = halted || !f->music || mivo_music_finished(f->music);
}

bool mivo_scene_between_ticks(bool ps1_look, bool headless, bool shot, bool paused, int speed) {
    // The PS1 look rules out pictures between ticks only where the region runs near 60 Hz; at 50
    // Hz they are still allowed.
    if ((ps1_look && mivo_region_vblank_hz() >= 55.0) || headless || shot || paused) return false;
    return speed == 1;
}

int mivo_dancer_of_code(const char *code) {
    int id = mivo_roster_id(code);
    // A code the content lacks takes the first dancer it has: id 0 on a disc, the first engine
    // dancer (id 14 and up) when only the engine's content is there.
    for (int k = 0; id < 0 && k < MIVO_ROSTER_IDS; k++)
        if (mivo_roster_has(k)) id = k;
    // With no dancers at all the answer is 0, so the result is never negative, though that dancer
    // need not exist.
    return id < 0 ? 0 : id;
}

void mivo_pose_dancers(mivo_battle_setup *s, mivo_battle_state *b, f32 sub) {
    if (!s || !b) return;
    mivo_setup_pose_dancers(s, b, sub);
    for (int side = 0; side < 2; side++) {
        mivo_fx &fx = b->fx[side];
        // Read after the posing above, so the effects follow the head as it stands at this
        // sub-tick. The root comes from the battle's own position.
        fx.has_head = mivo_setup_head_point(s, side, fx.head);
        for (int k = 0; k < 3; k++) fx.root[k] = b->dancer[side].pos[k];
    }
}

bool mivo_ps1_second(bool ps1_look, bool tick_second, int render_rate, int loop_frame) {
    if (!ps1_look) return false;
    // Near 60 Hz the game's ticks already come in pairs, so the tick's own flag decides.
    if (mivo_region_vblank_hz() >= 55.0) return tick_second;
    if (render_rate < 45) return false;
    // Rounds the render rate to a multiple of 30. At 60 frames a second every is 2 and each other
    // frame is a second one; at 144 it is 159 / 30 = 5, so frames 0, 5 and 10 are new and the four
    // between them are not.
    const int every = (render_rate + 15) / 30;
    return every <= 0 || loop_frame % every != 0;
}

bool mivo_tutorial_running(const mivo_app *a, const mivo_flow *f) {
    // a may be null, but f may not. A tutorial whose front end is showing does not count as
    // running.
    return a && a->tut.steps.on && f->battle && f->battle->tutorial != MIVO_TUT_NONE && a->mode.free != MIVO_ROUND_OFF && !a->fe_active;
}

// Holds the song while the tutorial waits or is frozen, and lets it go once that ends. tut_holding
// remembers the last answer, so the release happens once and not on each call.
void mivo_tutorial_hold(mivo_app *a, mivo_flow *f, bool prompt_up) {
    bool hold = false;
    if (mivo_tutorial_running(a, f) && !prompt_up) {
        double heard = 0;
        const bool known = f->plat && mivo_platform_music_heard(f->plat, &heard);
        // When the platform cannot tell what is being heard, the wait ends at once; otherwise a
        // run without sound would wait forever.
        if (a->tut.wait && (!known || heard >= a->tut.wait_at)) {
            f->music_shift += a->tut.wait_shift;
            a->tut.wait = false;
        }
        hold = a->tut.wait || a->tut.steps.frozen;
    }
    if (hold) {
        if (f->plat) {
            // The solo part only lowers the song and lets it run on; the other tutorial parts stop
            // it where it is.
            if (f->battle->tutorial == MIVO_TUT_SOLO)
                mivo_platform_set_audio_hold(f->plat, MIVO_MIXER_HOLD_DUCK, 70);
            else
                mivo_platform_set_audio_hold(f->plat, MIVO_MIXER_HOLD_FREEZE, 0);
        }
    } else if (f->tut_holding) {
        // The round's pause holds the song itself until it closes.
        if (f->plat && !a->dialogs.pause.active) mivo_platform_set_audio_hold(f->plat, MIVO_MIXER_HOLD_NONE, 0);
        mivo_platform_reset_clock();
    }
    f->tut_holding = hold;
}

bool mivo_camera_held(const mivo_app *a, mivo_flow *f, bool dance_view_places) {
    bool held = (a && a->dbg.freecam) || dance_view_places;
    if (!held && mivo_tutorial_running(a, f) && a->tut.steps.cam_fixed) {
        const mivo_battle_state *b = f->battle;
        // A fixed tutorial camera is held until the markers come on, and longer while the human's
        // dancer is giant and the pair view is off.
        held = !b->markers_on || (b->dancer[b->human].giant && !a->tut.steps.cam_pair);
    }
    // Written on each call, false included, so the setup gets the camera back as soon as nobody
    // holds it.
    if (f->setup) f->setup->cam_owned = held;
    return held;
}

// ---- Sound players and cues -----------------------------------------------------------------------

void mivo_set_sfx_players(mivo_sfx *sfx, mivo_platform *plat, int stage_id) {
    // A null player is allowed, as a load may have made none. Without a platform both callbacks
    // are cleared, so no call can reach one that is gone.
    if (!sfx) return;
    const mivo_stage_def *b = base_def(stage_id);
    mivo_sfx_set_master(sfx, b && b->master > 0 ? b->master : 80, 80);
    mivo_sfx_set_player(sfx, plat ? sfx_play : nullptr, plat);
    mivo_sfx_set_player_ex(sfx, plat ? sfx_play_ex : nullptr, plat);
}

bool mivo_select_sounds_archived(mivo_assets *assets) {
    if (!assets) return false;
    // The mark and release drop whatever this probe loaded, so asking leaves no archive behind.
    // The pointer is compared before the release and not used after it.
    const int mark = mivo_assets_mark(assets);
    const bool there = mivo_assets_archive(assets, SELECT_BANK) != nullptr;
    mivo_assets_release_since(assets, mark);
    return there;
}

void mivo_load_select_sounds(mivo_flow *f) {
    mivo_sfx_destroy(f->sel_sfx);
    f->sel_sfx = nullptr;
    mivo_sound_bank_free(&f->sel_bank);
    bool disc = false;
    if (f->assets) {
        const int mark = mivo_assets_mark(f->assets);
        mivo_archive *ar = mivo_assets_archive(f->assets, SELECT_BANK);
        // The sounds are taken into sel_bank before the release below lets go of the archive.
        disc = ar && mivo_archive_sounds(ar, 0, &f->sel_bank);
        mivo_assets_release_since(f->assets, mark);
    }
    if (!disc) {
        mivo_sound_bank_free(&f->sel_bank);
        mivo_sound_prep *prep = f->app ? f->app->sound_prep : nullptr;
        // A bank prepared ahead is used when there is one, else it is built now. If neither works
        // sel_sfx stays null, and mivo_play_ui_cue sends its cues to the sink.
        if (!mivo_sound_prep_take(prep, MIVO_PREP_UI, &f->sel_bank) && !mivo_ui_sounds_bank(&f->sel_bank)) return;
        printf("sound: the engine's front-end sounds (no select bank)\n");
    }
    f->sel_sfx = mivo_sfx_create(&f->sel_bank);
    mivo_set_sfx_players(f->sel_sfx, f->plat, -1);
}

void mivo_load_fe_sounds(mivo_flow *f) {
    mivo_sfx_destroy(f->sfx_ctx.fe);
    f->sfx_ctx.fe = nullptr;
    mivo_sound_bank *bank = f->setup ? mivo_setup_load_announcer(f->setup) : nullptr;
    // Without a bank the front end has no fallback player, and battle cues outside a round are
    // dropped by mivo_shell_battle_cue.
    if (!bank) return;
    f->sfx_ctx.fe = mivo_sfx_create(bank);
    mivo_set_sfx_players(f->sfx_ctx.fe, f->plat, -1);
}

void mivo_shell_battle_cue(void *user, const mivo_cue *c) {
    const mivo_sfx_ctx *ctx = static_cast<const mivo_sfx_ctx *>(user);
    if (!ctx || !c) return;
    // The round's player comes first, the front end's announcer stands in when no round is loaded.
    mivo_sfx *sfx = ctx->sfx ? ctx->sfx : ctx->fe;
    if (!sfx) return;
    if (c->stereo)
        mivo_sfx_play_cue_ex(sfx, (u16)c->sfx_id, -1, c->voice_slot, c->volume, c->volume_r);
    else
        mivo_sfx_play_cue(sfx, (u16)c->sfx_id, -1, c->voice_slot, c->volume);
}

void mivo_play_ui_cue(mivo_sfx *sel_sfx, int cue) {
    if (cue <= 0) return;
    // The select bank has the first say. A cue it cannot play goes on to the sink, except for
    // those from MIVO_UI_CUE_SELECT_ONLY up, which are dropped.
    if (sel_sfx && mivo_sfx_play_cue(sel_sfx, (u16)cue, -1, MIVO_CUE_ANY_SLOT, MIVO_CUE_VOLUME_DEFAULT)) return;
    if (cue >= MIVO_UI_CUE_SELECT_ONLY) return;
    mivo_cue c{MIVO_CUE_ANY_SLOT, cue, MIVO_CUE_VOLUME_DEFAULT, 0, false, 0};
    mivo_cue_sink_dispatch(&c);
}

void mivo_voice_ctl(mivo_platform *plat, const mivo_sfx *sfx, int slot, int vol_l, int vol_r) {
    if (!plat) return;
    // A negative left volume is the request to stop the slot, so it never reaches the scaling
    // below.
    if (vol_l < 0) {
        mivo_platform_stop_slot(plat, slot);
        return;
    }
    // 128 is the neutral factor and applies when there is no player. With a slot factor of 64, a
    // script's volume of 100 becomes 100 * 64 / 128 = 50.
    int sl = 128, sr = 128;
    if (sfx) mivo_sfx_slot_volume(sfx, slot, &sl, &sr);
    // A script's volume may be any integer: the products are formed in 64 bits.
    auto held = [](int v, int f) { return (int)std::min((s64)v * f / 128, (s64)INT_MAX); };
    mivo_platform_set_slot_volume(plat, slot, held(vol_l, sl), held(vol_r, sr));
}

void mivo_ambience_volume(mivo_platform *plat, const mivo_sfx *sfx, int v) {
    // Each ambience slot sounds on its own side alone, which keeps the pair a stereo picture.
    mivo_voice_ctl(plat, sfx, MIVO_AMB_LEFT, v, 0);
    mivo_voice_ctl(plat, sfx, MIVO_AMB_RIGHT, 0, v);
}

// ---- The ladder run -------------------------------------------------------------------------------

void mivo_run_start(mivo_run *run, int dancer, int difficulty, mivo_records *records) {
    *run = mivo_run{};
    run->result.state = MIVO_RUN_ACTIVE;
    run->result.dancer = dancer;
    run->result.difficulty = difficulty;
    run->records = records;
}

void mivo_run_set_hook(mivo_run *run, mivo_run_result_fn fn, void *user) {
    // Call this after mivo_run_start, which clears the hook along with the rest of the run.
    run->hook = fn;
    run->hook_user = user;
}

// Looks at the battle once its round is decided and moves the run on: a retry or next round keeps
// it going, a clear or loss ends it. Once ended, further calls change nothing.
mivo_run_step mivo_run_update(mivo_run *run, mivo_battle_state *b) {
    if (run->result.state != MIVO_RUN_ACTIVE) return MIVO_RUN_STEP_ENDED;
    if (b->phase != MIVO_PHASE_DONE) return MIVO_RUN_STEP_NOT_DECIDED;
    // A retried round leaves the run's score alone and starts with the AI level back at 0.
    if (b->result == MIVO_ROUND_RETRY) {
        b->ladder.ai_level = 0;
        b->ladder.ai_level_saved = 0;
        mivo_battle_restart(b);
        return MIVO_RUN_STEP_NEXT_ROUND;
    }
    mivo_run_result &r = run->result;
    r.last_score = b->ctx.score[b->human];
    r.total_score += r.last_score;
    // Read before mivo_battle_next_round moves the cursor: a loss in the third round, at cursor 2,
    // means two rounds won.
    r.rounds_won = b->ladder.cursor;
    mivo_round_result res = b->result;
    if (res == MIVO_ROUND_NEXT) {
        if (mivo_battle_next_round(b) >= 0) return MIVO_RUN_STEP_NEXT_ROUND;
        // When the battle has no next round to give, the run ends as lost instead of staying open.
        res = MIVO_ROUND_LOST;
    }
    if (res == MIVO_ROUND_CLEARED) {
        r.state = MIVO_RUN_CLEARED;
        r.scene_kind = 27;
        if (mivo_records *rec = run->records) {
            // The unlock flags are copied before the clear is entered, so that only an unlock
            // caused by this run is reported as new.
            const bool was5 = rec->unlock5, was3 = rec->unlock3;
            // The range tests come first and keep ids outside 0 to 63 from indexing the table;
            // such a dancer counts as newly cleared each time.
            r.newly_cleared = r.dancer > 63 || r.dancer < 0 || !rec->cleared[r.dancer];
            mivo_records_mark_clear(rec, r.dancer, r.difficulty);
            r.unlocked5 = !was5 && rec->unlock5;
            r.unlocked3 = !was3 && rec->unlock3;
        }
        // The hook runs after the records are updated, so it sees the finished result.
        if (run->hook) run->hook(run->hook_user, &r);
    } else {
        mivo_run_lose(run);
    }
    return MIVO_RUN_STEP_ENDED;
}

void mivo_run_lose(mivo_run *run) {
    // Only an active run can be lost, so a second call or one after a clear neither changes the
    // result nor calls the hook again.
    if (!run || run->result.state != MIVO_RUN_ACTIVE) return;
    run->result.state = MIVO_RUN_LOST;
    run->result.scene_kind = 5;
    if (run->hook) run->hook(run->hook_user, &run->result);
}

void mivo_run_abandon(mivo_run *run, bool *followed) {
    // The flag is cleared either way, so abandoning twice ends the run once.
    if (*followed) mivo_run_lose(run);
    *followed = false;
}
