// boot.cpp -- the start-up phases, the least loop and the shut-down (see boot.h).
#include "shell/boot.h"

#include "shell/console.h"
#include "shell/dance_view.h"
#include "shell/flow.h"
#include "shell/movies.h"
#include "shell/notices.h"
#include "touch/touch_controls.h"
#include "shell/window.h"

#include "import/audio_export.h"
#include "import/bundled_pack.h"
#include "import/disc_import.h"
#include "import/disc_pack.h"
#include "import/disc_setup.h"
#include "frontend/fe_art.h"
#include "frontend/menu_source.h"
#include "import/game_import.h"
#include "round/hud.h"
#include "round/hud_art.h"
#include "round/hud_buttons.h"
#include "round/hud_text.h"
#include "ui/icons.h"
#include "ui/sound_prep.h"
#include "ui/padicons.h"
#include "options/page.h"
#include "settings/paths.h"
#include "settings/settings.h"
#include "settings/settings_access.h"
#include "settings/settings_file.h"
#include "round/setup.h"
#include "effects/shaders.h"
#include "script/mod_settings.h"
#include "saves/slots.h"
#include "ui/template_look.h"
#include "text/translate.h"
#include "battle/dancer.h"
#include "battle/ladder.h"
#include "battle/state.h"
#include "extract/extract.h"
#include "format/assets.h"
#include "format/discimg.h"
#include "format/lang.h"
#include "format/music.h"
#include "frontend/button_icons.h"
#include "text/font_gfx.h"
#include "text/font_text.h"
#include "frontend/calibrate.h"
#include "frontend/frontend.h"
#include "frontend/list.h"
#include "frontend/logos_credits.h"
#include "frontend/manual.h"
#include "frontend/option_page.h"
#include "frontend/paint.h"
#include "frontend/slot_screen.h"
#include "frontend/ui_style.h"
#include "game/region.h"
#include "gfx/gfx.h"
#include "model/scene.h"
#include "platform/sdl.h"
#include "script/auto.h"
#include "script/chart.h"
#include "script/content.h"
#include "script/content_pipeline.h"
#include "script/layout.h"
#include "script/mods.h"
#include "script/play_key.h"
#include "script/roster.h"
#include "script/script.h"
#include "stagescript/stagescript.h"
#include "util/env.h"
#include "util/runs.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <new>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

extern char **environ;

namespace {

const s32 FREE_PLAY_TYPICAL_WIN = 45000;  // the score of a typical won round

// The attacks' voice operations go to the round's voice slots on the platform.
void setup_voice(void *user, int slot, int vol_l, int vol_r) {
    const mivo_app *a = (const mivo_app *)user;
    mivo_voice_ctl(a->plat, a->setup ? a->setup->sfx : nullptr, slot, vol_l, vol_r);
}

const char NO_DISC[] =
    "no disc: give your Zobranavelisk dump (PAL or NTSC-U; a .cue / .bin, a cooked .iso, or an extracted tree):\n"
    "  zobranavelisk \"Zobranavelisk.cue\"   (or --disc PATH, or $MIVO_DISC); later runs reuse it\n";

bool path_exists(const char *p) {
    struct stat st;
    return p && stat(p, &st) == 0;
}

bool ends_with(const char *s, const char *tail) {
    size_t n = strlen(s), t = strlen(tail);
    return n >= t && strcmp(s + n - t, tail) == 0;
}

bool is_pack_name(const char *s) { return strlen(s) > 8 && ends_with(s, ".mivopak"); }

// Whether a disc path names an image by its extension (".cue", ".bin" or ".iso", any case);
// any other path is a disc folder.
bool image_name(const char *path) {
    size_t len = strlen(path);
    if (len < 5) return false;
    char ext[5];
    for (int i = 0; i < 4; i++) ext[i] = (char)tolower((unsigned char)path[len - 4 + i]);
    ext[4] = 0;
    return strcmp(ext, ".cue") == 0 || strcmp(ext, ".bin") == 0 || strcmp(ext, ".iso") == 0;
}

// Whether a disc path that exists names something the engine cannot play as a disc: neither a
// folder nor an image by its name. *why then says what it is and what to give instead.
bool not_a_disc(const char *path, char *why, size_t n) {
    struct stat st;
    if (image_name(path) || stat(path, &st) != 0 || S_ISDIR(st.st_mode)) return false;
    const char *neither = "neither a disc folder nor a .cue, .bin or .iso image";
    if (S_ISBLK(st.st_mode) || S_ISCHR(st.st_mode)) {
        snprintf(why, n, "it is a device, %s: mount the disc and give its folder", neither);
        return true;
    }
    u8 head[4] = {};
    FILE *f = mivo_discimg_fopen(path);
    const bool zip = f && fread(head, 1, sizeof head, f) == sizeof head && memcmp(head, "PK\3\4", 4) == 0;
    if (f) fclose(f);
    mivo_discimg *d = zip ? nullptr : mivo_discimg_open(path, nullptr, 0);
    if (d) {
        // A dump saved under another name (".img" from dd): the reader takes it by its name.
        snprintf(why, n, "it is a CD image, but named neither .bin nor .iso: rename it to end in %s",
                 mivo_discimg_is_raw(d) ? ".bin" : ".iso");
        mivo_discimg_close(d);
    } else {
        snprintf(why, n, "it is %s, %s%s", zip ? "a zip archive" : "a file", neither, zip ? ": unpack it first" : "");
    }
    return true;
}

// Writes the remembered disc (the data folder made first) whole, as one durable write: two runs
// remembering at once leave one's line, never a mix. A failure is not fatal. The file holds one
// line: a path with a line end in it would be remembered cut, so it is not remembered.
void remember_disc(const mivo_app *a, const char *path) {
    if (!a->last_disc_path[0]) return;
    if (strpbrk(path, "\r\n")) {
        mivo_log_at(MIVO_LOG_WARNING, "the disc's path holds a line end: it is not remembered\n");
        return;
    }
    char line[MIVO_PATH_MAX + 2];
    int n = snprintf(line, sizeof line, "%s\n", path);
    if (n > 0 && (size_t)n < sizeof line && mivo_make_dirs(mivo_data_dir()))
        mivo_write_file_durable(a->last_disc_path, line, (size_t)n);
}

void read_last_disc(mivo_app *a) {
    a->last_disc_text[0] = 0;
    if (!a->last_disc_path[0]) return;
    char err[MIVO_PATH_MAX + 200];
    FILE *f = mivo_file_fopen(a->last_disc_path, MIVO_FILE_TEXT_MAX, nullptr, err, sizeof err);
    if (!f) {
        if (err[0]) mivo_log_at(MIVO_LOG_WARNING, "the remembered disc is not read: %s\n", err);
        return;
    }
    size_t n = fread(a->last_disc_text, 1, 1199, f);
    fclose(f);
    a->last_disc_text[n] = 0;
    a->last_disc_text[strcspn(a->last_disc_text, "\r\n")] = 0;
}

void cue_sink(void *, const mivo_cue *) {}

// Whether the extraction marker at path names the image made_by describes.
bool extracted_by(const char *path, const char *made_by) {
    blob b{};
    if (!blob_read_file_max(&b, path, MIVO_FILE_TEXT_MAX, nullptr, 0)) return false;
    const bool same = b.size == strlen(made_by) && memcmp(b.data, made_by, b.size) == 0;
    blob_free(&b);
    return same;
}

// After each file an extraction writes: the moment a test stops a run to kill it.
void extraction_step(void *, const char *) { mivo_stop_point("disc extraction"); }

// The small window of start-up, before the game's own window opens: up to three lines of
// text, each centred, shown while start-up works (the content's extraction) or waits (for
// another run's lock). Main thread only; one at a time.
struct boot_notice {
    static constexpr int W = 512, H = 96;
    mivo_platform *p = nullptr;
    mivo_renderer *r = nullptr;

    bool open() {
        if (r) return true;
        p = new (std::nothrow) mivo_platform{};
        if (p && mivo_platform_open(p, MIVO_TITLE, W, H)) r = mivo_gfx_create(W, H);
        if (!r) {
            close();
            return false;
        }
        mivo_gfx_begin(r, 0);
        mivo_gfx_end(r);
        mivo_platform_present(p, mivo_gfx_pixels(r));
        return true;
    }
    // Lines a and b in white, c in grey; null leaves a line out.
    void show(const char *a, const char *b, const char *c) {
        if (!open()) return;
        mivo_gfx_begin(r, 0);
        const char *line[3] = {a, b, c};
        const u32 colour[3] = {0xFFFFFF, 0xFFFFFF, 0x909090};
        int lines = 0;
        for (const char *l : line) lines += l != nullptr;
        for (int i = 0, y = H / 2 - lines * 10 + 4; i < 3; i++) {
            if (!line[i]) continue;
            mivo_hud_text(r, (W - (int)strlen(line[i]) * (int)MIVO_HUD_CELL) / 2, y, line[i], colour[i]);
            y += 20;
        }
        mivo_gfx_end(r);
        for (int i = 0; i < 3; i++) mivo_platform_present(p, mivo_gfx_pixels(r));
    }
    void close() {
        mivo_gfx_destroy(r);
        r = nullptr;
        if (p && p->window) mivo_platform_close(p);
        delete p;
        p = nullptr;
    }
};
boot_notice g_boot_notice;  // process-wide by design: the one window before the game's

bool g_show_waits;  // start-up shows its waits in a window (a run with one); the process's start-up

// Before a start-up step that another run is taking now (busy: the step would wait for it): the
// wait is shown in the start-up's window, as the log says it, since a run paused in a terminal
// holds this one up with no other sign. Answers whether it is shown; the caller closes it after
// the step. The words are the engine's own, never looked up: the texts are data files a mod may
// change, and reading them would scan the mods, the very step that may be waited for.
bool show_wait(bool busy, const char *step) {
    if (!g_show_waits || !busy) return false;
    g_boot_notice.show("WAITING FOR ANOTHER RUN OF THE GAME, WHICH IS", step, "(IT MAY BE PAUSED IN A TERMINAL)");
    return true;
}

void write_script_profile() {
    static char text[16384];
    mivo_script_prof_report(text, sizeof text);
    fprintf(stderr, "script profile:\n%s\n", text);
}

// A word of the command line refused at start-up: named, then the usage, as the option loop
// refuses a word.
int usage_error(const char *fmt, const char *word) {
    mivo_log_at(MIVO_LOG_ERROR, fmt, word);
    printf("%s\n", mivo_usage());
    fflush(stdout);
    return MIVO_EXIT_FAIL;
}

// The index of word among n names, -1 when it is none of them.
int word_index(const char *word, const char *const *names, int n) {
    for (int i = 0; i < n; i++)
        if (strcmp(names[i], word) == 0) return i;
    return -1;
}

// The window icon from the game data (the built-in picture without): every window opened from
// now on carries it.
void window_icon(mivo_assets *assets) {
    mivo_icon_image icon{};
    if (mivo_icon_window(assets, MIVO_ICON_WINDOW, &icon)) mivo_platform_set_icon(nullptr, icon.rgba, icon.w, icon.h);
    mivo_icon_free(&icon);
}

// The start-up's settings object before the slots exist: read once to learn the language.
void choose_language(mivo_app *a) {
    char path[MIVO_PATH_MAX];
    mivo_shell_settings_file(a, path, sizeof path);
    mivo_settings *tmp = mivo_settings_create();
    if (tmp && mivo_settings_load(tmp, path)) {
        mivo_lang_choose(mivo_settings_language(tmp));
    } else {
        a->lang_first = mivo_system_language();
        mivo_lang_choose(a->lang_first);
    }
    mivo_settings_destroy(tmp);
    if (a->args.lang_arg >= 0) mivo_lang_choose(a->args.lang_arg);
}

} // namespace

const char *mivo_shell_phase_name(int phase) {
    static const char *const names[MIVO_PHASES] = {"content", "game", "window", "context", "setup", "first frame"};
    return phase >= 0 && phase < MIVO_PHASES ? names[phase] : "";
}

void mivo_take_shader_choice(mivo_settings *s) {
    char text[MIVO_SHADER_CHOICE_MAX];
    mivo_shaders_choice_text(text, sizeof text);
    mivo_settings_take_shader_choice(s, text);
}

void mivo_shell_settings_file(const mivo_app *a, char *out, size_t n) {
    if (!a->args.settings_path) {
        // No configuration folder (its path did not fit) gives no settings file, never one here.
        const char *config = mivo_config_dir();
        if (!*config || !mivo_fmt(out, n, "%ssettings.txt", config)) out[0] = 0;
        return;
    }
    char folder[MIVO_PATH_MAX];
    mivo_settings_folder(a->args.settings_path, folder, sizeof folder);
    // A folder too long for a name gives none rather than a cut one (the slot set refuses it).
    if (snprintf(out, n, "%s/settings.txt", folder) >= (int)n) out[0] = 0;
}

void mivo_run_ended(void *out, const mivo_run_result *r) {
    FILE *f = out ? static_cast<FILE *>(out) : stdout;
    const char *code = r->dancer >= 0 && r->dancer < MIVO_ROSTER_IDS ? mivo_roster_codes_store[r->dancer] : "";
    fprintf(f, "run %s: dancer %s, %d rounds won, score %d, scene kind 0x%x%s%s%s\n",
            r->state == MIVO_RUN_CLEARED ? "cleared" : "lost", code, r->rounds_won, (int)r->total_score, r->scene_kind,
            r->newly_cleared ? ", first clear of this dancer" : "", r->unlocked5 ? ", unlock flag 5 set" : "",
            r->unlocked3 ? ", unlock flag 3 set" : "");
}

bool mivo_boot_via_console_battle(const mivo_app *a) {
    return a->args.skip_flow &&
           (a->args.single_arg || a->args.p2_arg || a->args.announcer_arg >= 0 || isdigit((unsigned char)a->args.stage_code[0]));
}

void mivo_console_link_app(mivo_app *a) {
    mivo_console *c = &g_con;
    mivo_console_init(c);
    c->speed = a->args.speed_arg < 0 ? 1 : a->args.speed_arg;
    c->autoplay = &a->dbg.autoplay;
    c->auto_level = &a->dbg.autoplay_level;
    c->freecam = &a->dbg.freecam;
    c->tier = &a->dbg.tier;
    a->dbg.tier = -1;
}

void mivo_take_slot(mivo_app *a, mivo_run *run) {
    a->slot = a->slots ? mivo_slots_current(a->slots) : nullptr;
    mivo_slot *s = a->slot;
    if (run) run->records = s ? &s->progress.records : nullptr;
    mivo_battle_set_mods(s ? &s->progress.mods : nullptr);
    mivo_battle_set_records(s ? &s->progress.records : nullptr);
    g_con.mods = s ? &s->progress.mods : nullptr;
    mivo_page_values_set_rebind(s ? &s->rebind : nullptr);
    mivo_page_values_set_input(s ? &s->input : nullptr);
    mivo_option_page_follow_slot(a->pages.option, s ? &s->progress.mods : nullptr, s ? &s->progress.records : nullptr);
}

void mivo_ensure_slot(mivo_slots *slots) {
    // The player's own slot could not be read: another is taken only by the player's word.
    if (!slots || mivo_slots_current(slots) || slots->current_unreadable) return;
    // The first slot that can be taken: one that could not be read is never played into.
    for (int i = 0; i < MIVO_SLOT_COUNT; i++)
        if (mivo_slots_select(slots, i)) break;
    if (mivo_slot *s = mivo_slots_current(slots)) s->used = true;
}

bool mivo_reload_content(mivo_app *a) {
    const bool ok = mivo_content_reload(a->assets);
    // The slots' progress follows the dancers' codes, whatever ids the new content gives them.
    mivo_slots_follow_roster(a->slots);
    // The effects follow the mods as the content does: a mod installed during the run brings its
    // effects with its stages and dancers.
    mivo_shaders_scan();
    mivo_style_reset();
    mivo_script *rt = mivo_content_runtime();
    g_con.lua = rt ? mivo_script_state(rt) : nullptr;
    return ok;
}

void mivo_reload_art(mivo_app *a) {
    if (a->assets && a->r) {
        const int mark = mivo_assets_mark(a->assets);
        if (a->fe_art) {
            mivo_fe_art_free(a->fe_art, a->r);
            mivo_fe_art_load(a->fe_art, a->assets, a->r);
        }
        if (a->hud_art) {
            mivo_hud_art_free(a->hud_art, a->r);
            mivo_hud_art_load(a->hud_art, a->assets, a->r);
        }
        mivo_assets_release_since(a->assets, mark);
    }
    mivo_hud_set_art(a->hud_art);
    mivo_hud_set_font(a->fe_art ? &a->fe_art->font : nullptr);
    mivo_padicons_release(a->r);
    mivo_padicons_reset();
}

bool mivo_relaunch(const char *arg) {
    // The running executable by its own path: never a name taken from the command line.
    char exe[MIVO_PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0 || (size_t)n >= sizeof exe - 1) {
        mivo_log_at(MIVO_LOG_ERROR, "cannot start %s again: %s\n", "zobranavelisk", "the program's path is unknown");
        return false;
    }
    exe[n] = 0;
    char *argv[3] = {exe, const_cast<char *>(arg), nullptr};
    pid_t pid;
    int rc = posix_spawn(&pid, exe, nullptr, nullptr, argv, environ);
    if (rc != 0) {
        char buf[128];
        mivo_log_at(MIVO_LOG_ERROR, "cannot start %s again: %s\n", exe, mivo_strerror(rc, buf, sizeof buf));
        return false;
    }
    return true;
}

bool mivo_shell_change_disc(mivo_app *a) {
    if (!a->pages.change_disc || (a->pages.option && a->pages.option->open)) return false;
    a->pages.change_disc = false;
    return mivo_relaunch("--choose-disc");
}

int mivo_early_steps(mivo_app *a, FILE *out) {
    // Every window opened before the game data is known (the disc window, the extraction
    // notice, the movie tool's) carries the program's own icon.
    if (!a->args.headless) window_icon(nullptr);
    mivo_debug_override(a->args.debug_arg, a->args.error_line_arg);
    if (mivo_env_on("MIVO_SCRIPT_PROF")) {
        mivo_script_prof_set(true);
        atexit(write_script_profile);
    }
    if (!mivo_log_has_file()) {
        const char *state = mivo_state_dir();
        char why[128];
        if (!*state) {
            mivo_log_at(MIVO_LOG_WARNING, "log: the state folder's path (from XDG_STATE_HOME or HOME) is too long; "
                                          "this run keeps no log file\n");
        } else if (!mivo_make_dirs(state)) {
            mivo_log_at(MIVO_LOG_WARNING, "log: the state folder %s cannot be made%s; this run keeps no log file\n",
                        state, mivo_because(errno, why, sizeof why));
        } else {
            // This run is marked live in the state folder for as long as it runs: a start clears
            // what stopped runs left only while no other run is live.
            mivo_run_mark(state);
            char path[MIVO_PATH_MAX];
            snprintf(path, sizeof path, "%slast_run.log", state);
            mivo_log_to_file(path);
        }
    }
    mivo_log("Kelvane %s", MIVO_VERSION);
    if (a->args.headless && a->args.frames == 0) a->args.frames = 1;
    if (a->args.disc_arg) a->args.disc = a->args.disc_arg;
    if (a->args.selftest) {
        const int rc = mivo_boot_selftest(out);
        mivo_make_dirs(mivo_config_dir());
        mivo_make_dirs(mivo_data_dir());
        mivo_make_dirs(mivo_state_dir());
        return rc;
    }
    return MIVO_EXIT_CONTINUE;
}

const char *mivo_disc_from_image(const char *image) {
    static char folder[MIVO_PATH_MAX];
    if (!image_name(image)) return image;
    const char *base = strrchr(image, '/');
    base = base ? base + 1 : image;
    int name_len = (int)strlen(base) - 4;
    const char *data = mivo_data_dir();
    if (!*data) {
        mivo_log_at(MIVO_LOG_ERROR, "cannot extract %s: the data folder's path is too long\n", image);
        return nullptr;
    }
    snprintf(folder, sizeof folder, "%sdiscs/%.*s", data, name_len, base);
    // A name of nothing, "." or ".." would be the discs folder itself or its parent.
    if (name_len <= 0 || (name_len == 1 && base[0] == '.') || (name_len == 2 && base[0] == '.' && base[1] == '.')) {
        mivo_log_at(MIVO_LOG_ERROR, "cannot extract %s to %s\n", image, folder);
        return nullptr;
    }
    // The marker names the image that made the folder: another image of the same name (the
    // .cue after the cooked .iso) or the same one changed extracts again.
    char marker[MIVO_PATH_MAX + 16], made_by[MIVO_PATH_MAX + 64], abs[MIVO_PATH_MAX];
    snprintf(marker, sizeof marker, "%s/.extracted", folder);
    struct stat ist;
    if (stat(image, &ist) != 0) {
        mivo_log_at(MIVO_LOG_ERROR, "cannot read the disc image %s: %s\n", image,
                    errno == ENOENT ? "the file is not there" : strerror(errno));
        return nullptr;
    }
    if (!mivo_absolute_path(image, abs, sizeof abs)) {
        mivo_log_at(MIVO_LOG_ERROR, "cannot read the disc image %s: its path is too long\n", image);
        return nullptr;
    }
    snprintf(made_by, sizeof made_by, "%s\n%lld %lld\n", abs, (long long)ist.st_size, (long long)ist.st_mtime);
    if (extracted_by(marker, made_by)) return folder;
    char err[256] = "";
    mivo_discimg *d = mivo_discimg_open(image, err, sizeof err);
    if (!d) {
        mivo_log_at(MIVO_LOG_ERROR, "cannot read the disc image %s: %s\n", image, err);
        return nullptr;
    }
    // Another game's image (or a DVD's) is refused before a byte of it is copied.
    if (mivo_disc_identify(d) < 0) {
        mivo_discimg_close(d);
        mivo_log_at(MIVO_LOG_ERROR, "not a Zobranavelisk disc: %s boots no edition's executable\n", image);
        return nullptr;
    }
    if (!mivo_discimg_is_raw(d))
        mivo_log_at(MIVO_LOG_WARNING,
                    "%s is a cooked (2048-byte) image: it has no music or movies; use the .cue / .bin dump\n", image);
    // The tree is made whole under a temporary name and renamed into place with its marker, one
    // run at a time: a second run waits, then finds it made.
    char discs[MIVO_PATH_MAX];
    snprintf(discs, sizeof discs, "%sdiscs", data);
    mivo_staged st{};
    st.lock = -1;
    // Why it failed, named by its side: the image read (cut short, a read error) or the folder
    // written, with the system's reason.
    char why[(size_t)MIVO_DISCIMG_REASON + MIVO_PATH_MAX] = "";
    const bool shown = show_wait(mivo_staged_busy(folder), "EXTRACTING THE DISC IMAGE");
    bool ok = mivo_make_dirs(discs) && mivo_staged_begin(&st, folder, "extracting a disc image");
    if (!ok) snprintf(why, sizeof why, "cannot write %s: %s", discs, strerror(errno));
    if (shown) g_boot_notice.close();
    if (ok && extracted_by(marker, made_by)) {
        mivo_staged_end(&st);
        mivo_discimg_close(d);
        return folder;
    }
    mivo_discimg_stats stats{};
    if (ok) {
        mivo_log_at(MIVO_LOG_INFO, "extracting %s to %s (once)...\n", image, folder);
        char tmp_marker[MIVO_PATH_MAX + 16];
        snprintf(tmp_marker, sizeof tmp_marker, "%s/.extracted", st.tmp);
        ok = mivo_discimg_extract(d, st.tmp, stderr, extraction_step, nullptr, &stats);
        if (!ok) {
            snprintf(why, sizeof why, "%s", stats.reason);
        } else if (!mivo_write_file(tmp_marker, made_by, strlen(made_by), false) || !mivo_staged_place(&st)) {
            snprintf(why, sizeof why, "cannot write %s: %s", folder, strerror(errno));
            ok = false;
        }
    }
    mivo_staged_end(&st);
    mivo_discimg_close(d);
    if (!ok) {
        mivo_log_at(MIVO_LOG_ERROR, "cannot extract %s to %s: %s\n", image, folder, why);
        return nullptr;
    }
    mivo_log_at(MIVO_LOG_INFO, "extracted %d files\n", stats.files);
    return folder;
}

int mivo_boot_disc(mivo_app *a, const char *argv0) {
    // No data folder (its path did not fit) remembers nothing, never "last_disc" here.
    const char *data = mivo_data_dir();
    if (!*data || !mivo_fmt(a->last_disc_path, sizeof a->last_disc_path, "%slast_disc", data)) a->last_disc_path[0] = 0;
    const bool interactive = !a->args.headless && !a->args.auto_path && !a->args.shot;
    if (!a->args.disc && !a->args.pack_path) {
        if (interactive) mivo_bundled_pack_install_desktop();
        read_last_disc(a);
        if (a->last_disc_text[0]) {
            if (is_pack_name(a->last_disc_text))
                a->args.pack_path = a->last_disc_text;
            else
                a->args.disc = a->last_disc_text;
            a->remembered = true;
        }
    }
    char why[300];
    if (a->remembered && !path_exists(a->args.pack_path ? a->args.pack_path : a->args.disc)) {
        mivo_log_at(MIVO_LOG_WARNING, "the remembered disc %s is gone\n", a->last_disc_text);
        a->args.disc = a->args.pack_path = nullptr;
        a->remembered = false;
    } else if (a->remembered && a->args.disc && not_a_disc(a->args.disc, why, sizeof why)) {
        // Remembered by an older start that took it: forgotten, so the disc window asks again.
        mivo_log_at(MIVO_LOG_WARNING, "the remembered disc %s is not a disc: %s\n", a->last_disc_text, why);
        a->args.disc = nullptr;
        a->remembered = false;
    }
    if (!a->args.disc && !a->args.pack_path && a->args.skip_flow && !a->args.choose_disc) {
        // A straight battle with no disc plays on the pack shipped beside the program: the
        // engine's demo pack when the build has no game data. The disc window stays for runs
        // that go through the menus, which need the game's data.
        static char shipped[MIVO_PATH_MAX];
        if (mivo_bundled_pack_find(shipped, sizeof shipped, nullptr)) {
            mivo_log_at(MIVO_LOG_INFO, "no disc: the shipped pack %s\n", shipped);
            a->args.pack_path = shipped;
        } else if (errno) {
            // There and not readable: the run says why, not that there is no disc.
            char because[128];
            mivo_log_at(MIVO_LOG_ERROR, "the shipped pack %s cannot be opened%s\n", shipped,
                        mivo_because(errno, because, sizeof because));
            return MIVO_EXIT_FAIL;
        }
    }
    const bool known = a->args.disc || a->args.pack_path;
    if (interactive && !mivo_env("MIVO_NO_PICKER") && (!known || (a->args.choose_disc && a->remembered))) {
        char settings[MIVO_PATH_MAX];
        mivo_make_dirs(mivo_config_dir());
        mivo_shell_settings_file(a, settings, sizeof settings);
        static char chosen[1200];
        chosen[0] = 0;
        // The window answers a quit signal as its closing.
        mivo_platform_quit_arm(true);
        mivo_setup_result res = mivo_disc_setup_run(mivo_exe_dir(argv0), settings, a->args.choose_disc, chosen, sizeof chosen);
        mivo_platform_quit_arm(false);
        if (res == MIVO_SETUP_CLOSED || res == MIVO_SETUP_FAILED) {
            // Closed by the player, a choice not to play; a window that could not open is a
            // failed start. A change of disc asked from the game goes on with the disc it had.
            if (!a->args.choose_disc) return res == MIVO_SETUP_FAILED ? MIVO_EXIT_FAIL : MIVO_EXIT_OK;
        } else {
            remember_disc(a, chosen);
            if (res == MIVO_SETUP_IMPORTED_CLOSED) {
                mivo_log_at(MIVO_LOG_INFO, "setup: imported %s; the window was closed, so the game is not started\n", chosen);
                return MIVO_EXIT_OK;
            }
            if (res == MIVO_SETUP_IMPORTED) {
                if (mivo_env("MIVO_SETUP_DROP")) {
                    mivo_log_at(MIVO_LOG_INFO, "setup: imported %s\n", chosen);
                    return MIVO_EXIT_OK;
                }
                return mivo_relaunch(nullptr) ? MIVO_EXIT_OK : MIVO_EXIT_FAIL;
            }
            a->args.disc = nullptr;
            a->args.pack_path = chosen;
        }
    }
    if (!a->args.disc && !a->args.pack_path) {
        mivo_log_at(MIVO_LOG_ERROR, "%s", NO_DISC);
        return MIVO_EXIT_FAIL;
    }
    if (a->args.pack_path && !a->args.disc) {
        if (a->args.xa_export || a->args.fmv_name || a->args.music_wav) {
            mivo_log_at(MIVO_LOG_ERROR, "that option reads the disc: give --disc\n");
            return MIVO_EXIT_FAIL;
        }
        a->args.disc = "";
    }
    if (*a->args.disc) {
        const char *folder = mivo_disc_from_image(a->args.disc);
        if (!folder) return MIVO_EXIT_FAIL;
        // A folder given by hand is refused as the disc window refuses it, before anything is
        // remembered or written beside it; so is a path that names nothing (a typo).
        struct stat st;
        if (!a->remembered && stat(folder, &st) != 0) {
            mivo_log_at(MIVO_LOG_ERROR, "no disc at %s: there is no such file or folder\n", folder);
            return MIVO_EXIT_FAIL;
        }
        if (!a->remembered && not_a_disc(folder, why, sizeof why)) {
            mivo_log_at(MIVO_LOG_ERROR, "cannot play %s as the disc: %s\n", folder, why);
            return MIVO_EXIT_FAIL;
        }
        if (!a->remembered && S_ISDIR(st.st_mode) && mivo_disc_tree_region(folder) >= MIVO_REGION_COUNT) {
            mivo_log_at(MIVO_LOG_ERROR, "not a Zobranavelisk disc: %s holds no edition's boot executable\n", folder);
            return MIVO_EXIT_FAIL;
        }
        a->args.disc = folder;
        char abs[MIVO_PATH_MAX];
        if (interactive && mivo_absolute_path(folder, abs, sizeof abs)) {
            if (!a->remembered) read_last_disc(a);  // a->disc does not point into it then
            if (strcmp(abs, a->last_disc_text) != 0) remember_disc(a, abs);
        }
    }
    return MIVO_EXIT_CONTINUE;
}

namespace {

int boot_exports(mivo_app *a) {
    // The writers check every write: past a file-size limit a write fails (and the tool exits
    // 1) instead of the process being killed with a partial file left behind.
    if (a->args.xa_export || a->args.fmv_name || a->args.music_wav) signal(SIGXFSZ, SIG_IGN);
    if (a->args.xa_export) {
        int n = mivo_audio_export_xa(a->args.disc, a->args.xa_export);
        if (n == MIVO_AUDIO_CANNOT_WRITE) {
            mivo_log_at(MIVO_LOG_ERROR, "the tracks were not all written into %s/music/ (the lines above say why)\n",
                        a->args.xa_export);
            return MIVO_EXIT_FAIL;
        }
        if (n < 0) {
            mivo_log_at(MIVO_LOG_ERROR, "cannot read %s/XA (RAW sectors needed)\n", a->args.disc);
            return MIVO_EXIT_FAIL;
        }
        printf("wrote %d tracks to %s/music/\n", n, a->args.xa_export);
        return MIVO_EXIT_OK;
    }
    if (a->args.fmv_name) return mivo_run_fmv(a->args.disc, a->args.fmv_name, a->args.headless, a->args.shot, a->args.frames, a->args.audio_wav);
    if (a->args.music_wav) return mivo_export_song(a->args.disc, a->args.music_song < 0 ? 0 : a->args.music_song, a->args.music_wav);
    return MIVO_EXIT_CONTINUE;
}

int boot_assets(mivo_app *a) {
    choose_language(a);
    const bool pack = a->args.pack_path != nullptr;
    char why[700] = "";
    if (!pack)
        a->assets = mivo_assets_open(a->args.disc);
    else if (!*a->args.disc)
        a->assets = mivo_assets_open_pack_file(a->args.pack_path, why, sizeof why);
    else
        a->assets = mivo_assets_open_both(a->args.disc, a->args.pack_path);
    if (!a->assets) {
        // A pack that was there at the start (the shipped one was opened to be found) and fails
        // now says what failed: the open, a read with the system's reason, or its bytes.
        if (why[0])
            mivo_log_at(MIVO_LOG_ERROR, "cannot open the pack %s\n", why);
        else
            mivo_log_at(MIVO_LOG_ERROR, "cannot open %s\n", pack ? a->args.pack_path : a->args.disc);
        return MIVO_EXIT_FAIL;
    }
    if (!a->args.headless) window_icon(a->assets);
    if (!mivo_region_has_lang(mivo_lang())) mivo_lang_choose(0);
    if (mivo_region_detected()) {
        mivo_log_at(MIVO_LOG_INFO, "disc: %s (%s)\n", mivo_region_name(mivo_region_get()),
                    mivo_region_exe_name(mivo_region_get()));
        if (const char *partly = mivo_region_support(mivo_region_get()))
            mivo_log_at(MIVO_LOG_WARNING, "disc: the %s edition is %s\n", mivo_region_name(mivo_region_get()), partly);
    }
    else
        mivo_log_at(MIVO_LOG_INFO,
                    "disc: none found (the PAL edition's rules and timing; the content's own data)\n");
    const bool shown = show_wait(mivo_modfiles_unpack_busy(), "UNPACKING A MOD");
    mivo_modfiles_install();
    if (shown) g_boot_notice.close();
    return MIVO_EXIT_CONTINUE;
}

// The content is made ready, behind a small notice window when it has to be extracted from the
// game data first (a run with a window, not --check-data). Without the window it is made ready
// all the same.
bool content_ready(mivo_app *a) {
    bool notice = !a->args.headless && !a->args.check_data && !mivo_content_up_to_date(a->assets);
    // The first start on an imported disc of an edition known in part says so while it extracts.
    char partly[MIVO_REGION_SUPPORT_LINE + 1] = "";
    if (mivo_region_detected() && mivo_region_support_line(mivo_region_get(), partly, sizeof partly))
        for (char *c = partly; *c; c++) *c = (char)toupper((unsigned char)*c);
    if (notice && !show_wait(mivo_content_fill_busy(a->assets), "EXTRACTING THE GAME'S CONTENT"))
        g_boot_notice.show(mivo_tr_text("notice.extracting_contents_from_disc_file"),
                           "(ONCE FOR EVERY BUILD OF THE ENGINE)", partly[0] ? partly : nullptr);
    const bool ok = mivo_content_ensure_default(a->assets);
    if (notice) g_boot_notice.close();
    return ok;
}

// The writer thread of the settings kept beside the settings file and of the console's history:
// the drawing thread never waits on the configuration or state folder for them.
void files_open(mivo_app *a) {
    if (!a->files) a->files = mivo_file_writer_create();
    mivo_shaders_set_writer(a->files);
    mivo_modsettings_set_writer(a->files);
    g_con.writer = a->files;
}

void files_close(mivo_app *a) {
    mivo_shaders_set_writer(nullptr);
    mivo_modsettings_set_writer(nullptr);
    g_con.writer = nullptr;
    mivo_file_writer_destroy(a->files);
    a->files = nullptr;
}

int boot_scripts(mivo_app *a) {
    if (!content_ready(a)) {
        mivo_log_at(MIVO_LOG_ERROR, "cannot load the content scripts\n");
        return MIVO_EXIT_FAIL;
    }
    files_open(a);
    mivo_shaders_set_config_dir(mivo_config_dir());
    mivo_shaders_scan();
    int n = mivo_tr_load(mivo_content_engine_scripts());
    if (mivo_lang_text() != 0) mivo_log_at(MIVO_LOG_INFO, "language %c: %d translations\n", mivo_lang_text_letter(), n);
    if (a->args.tr_dump) mivo_tr_record(true);
    if (a->args.auto_path && *a->args.auto_path && !mivo_auto_start(a->args.auto_path)) return MIVO_EXIT_FAIL;
    if (a->args.check_data) mivo_content_check_entries(a->assets);
    const int problems = mivo_content_data_problems();
    if (a->args.check_data) {
        if (problems)
            printf("game data: %d problems\n", problems);
        else
            printf("game data: as expected\n");
        return problems ? MIVO_EXIT_FAIL : MIVO_EXIT_OK;
    }
    if (mivo_env_on("MIVO_STRICT_DATA") && problems) {
        mivo_log_at(MIVO_LOG_ERROR, "DATA PROBLEM: MIVO_STRICT_DATA is set: stopping\n");
        return MIVO_EXIT_STRICT_DATA;
    }
    return MIVO_EXIT_CONTINUE;
}

int boot_slots(mivo_app *a) {
    a->fe_active = !a->args.skip_flow;
    a->slots = mivo_slots_create();
    if (!a->slots) {
        mivo_log_at(MIVO_LOG_ERROR, "no slots\n");
        return MIVO_EXIT_FAIL;
    }
    if (!a->args.settings_path) {
        snprintf(a->slot_dir, sizeof a->slot_dir, "%s", mivo_config_dir());
        // "" stands for a configuration folder whose path did not fit: nothing could be kept.
        if (!a->slot_dir[0]) {
            mivo_log_at(MIVO_LOG_ERROR, "the configuration folder's path (from XDG_CONFIG_HOME or HOME) is too long: "
                                        "the settings and the slots could not be kept\n");
            return MIVO_EXIT_FAIL;
        }
    } else if (!mivo_settings_folder(a->args.settings_path, a->slot_dir, sizeof a->slot_dir)) {
        mivo_log_at(MIVO_LOG_ERROR, "the folder of --settings %.200s is too long\n", a->args.settings_path);
        return MIVO_EXIT_FAIL;
    }
    mivo_clear_temporaries(mivo_config_dir(), mivo_data_dir(), mivo_state_dir(), a->slot_dir);
    u64 key = mivo_play_key();
    mivo_slots_set_content(a->slots, key);
    if (key) mivo_log("slots: the modded content's own (content/%016llx)", (unsigned long long)key);
    a->slots->named_folder = a->args.settings_path != nullptr;
    if (!mivo_slots_load(a->slots, a->slot_dir)) mivo_log_at(MIVO_LOG_ERROR, "could not read the slots in %s\n", a->slot_dir);
    // With the front end the slot page asks for the player's slot when it could not be read.
    mivo_notice_unreadable(a->slots, a->fe_active);
    if (a->args.settings_path) {
        const char *base = strrchr(a->args.settings_path, '/');
        base = base ? base + 1 : a->args.settings_path;
        int k = -1;
        if (sscanf(base, "slot%d", &k) == 1 && k >= 0 && k <= 5) mivo_slots_select(a->slots, k);
    }
    mivo_ensure_slot(a->slots);
    a->settings = a->slots->settings;
    // The controller drawn under movies and logos reads these until the touch controls take
    // the settings in the loop.
    mivo_touch_set_fallback_settings(&a->touch, a->settings);
    if (a->lang_first > 0) mivo_settings_set_language(a->settings, a->lang_first);
    if (a->args.preset) {
        static const struct {
            const char *name;
            int preset;
        } presets[] = {{"original", MIVO_PRESET_ORIGINAL},       {"enhanced", MIVO_PRESET_ENHANCED},
                       {"performance", MIVO_PRESET_PERFORMANCE}, {"ps1-custom", MIVO_PRESET_PS1_CUSTOM},
                       {"custom", MIVO_PRESET_CUSTOM}};
        int found = -1;
        for (const auto &p : presets)
            if (strcmp(p.name, a->args.preset) == 0) found = p.preset;
        if (found < 0) return usage_error("unknown preset '%s'\n", a->args.preset);
        mivo_settings_set_preset(a->settings, found);
    }
    if (a->args.difficulty_arg >= 0) mivo_settings_set_difficulty(a->settings, a->args.difficulty_arg);
    mivo_settings_set_device(a->settings, mivo_platform_mobile(), false);
    a->use_gl = a->args.gl_arg || mivo_settings_renderer(a->settings) == MIVO_RENDERER_GL;
    a->use_vk = !a->use_gl && mivo_settings_renderer(a->settings) == MIVO_RENDERER_VULKAN;
    if (const int forced = mivo_shell_forced_renderer(); forced == MIVO_RENDERER_UNKNOWN) {
        return usage_error("MIVO_RENDERER=%s: no such renderer (gl, vk or software)\n", mivo_env_nonempty("MIVO_RENDERER"));
    } else if (forced >= 0) {
        a->use_gl = forced == MIVO_RENDERER_KIND_GL;
        a->use_vk = forced == MIVO_RENDERER_KIND_VULKAN;
    }
    a->vk_chosen = a->use_vk && mivo_shell_vk_chosen(a->settings);
    mivo_page_values_set_settings(a->settings);
    mivo_take_shader_choice(a->settings);
    a->pages.option = new (std::nothrow) mivo_option_page{};
    a->pages.slot = new (std::nothrow) mivo_slot_screen{};
    a->pages.manual = new (std::nothrow) mivo_manual{};
    a->pages.calib = new (std::nothrow) mivo_calibrate{};
    if (!a->pages.option || !a->pages.slot || !a->pages.manual || !a->pages.calib) {
        mivo_log_at(MIVO_LOG_ERROR, "no slots\n");
        return MIVO_EXIT_FAIL;
    }
    // The slot page opens on the slot set; it shows only when --pick-slot asks (the latest save
    // is current otherwise).
    mivo_slot_screen_open(a->pages.slot, a->slots);
    if (!a->args.pick_slot && !(a->fe_active && a->slots->current_unreadable)) a->pages.slot->open = false;
    // A slot whose autosave copy holds progress the slot lacks, and the other way round, is
    // not played on a guess: the front end's page asks first, and closes after unless asked to
    // stay. A direct mode has no front end to ask on.
    if (a->fe_active) mivo_slot_screen_open_restore(a->pages.slot, a->slots, !a->args.pick_slot);
    a->pages.slot_open = a->pages.slot->open;
    mivo_take_slot(a, nullptr);
    return MIVO_EXIT_CONTINUE;
}

int boot_renderer(mivo_app *a) {
    a->scr_w = 320, a->scr_h = 240;
    mivo_settings_resolution(a->settings, &a->scr_w, &a->scr_h);
    a->r = mivo_gfx_create(a->scr_w, a->scr_h);
    if (!a->r) {
        mivo_log_at(MIVO_LOG_ERROR, "no renderer\n");
        return MIVO_EXIT_FAIL;
    }
    a->scene = new (std::nothrow) mivo_scene{};
    if (!a->scene) {
        mivo_log_at(MIVO_LOG_ERROR, "no renderer\n");
        return MIVO_EXIT_FAIL;
    }
    mivo_scene_init(a->scene);
    if (strcmp(a->args.projection, "perspective") == 0)
        a->perspective = true;
    else if (strcmp(a->args.projection, "enhanced") == 0)
        mivo_slots_run_projection(a->slots, MIVO_PROJECTION_ENHANCED);
    else if (strcmp(a->args.projection, "original") != 0)
        return usage_error("unknown projection '%s'\n", a->args.projection);
    if (strcmp(a->args.camera_kind, "lookat") == 0) {
        if (a->scene->camera.destroy) a->scene->camera.destroy(&a->scene->camera, a->scene->camera.user);
        a->scene->camera = mivo_camera_lookat();
    } else if (strcmp(a->args.camera_kind, "original") != 0) {
        return usage_error("unknown camera '%s'\n", a->args.camera_kind);
    }
    const bool enhanced = mivo_settings_projection(a->settings) == MIVO_PROJECTION_ENHANCED;
    mivo_apply_view(a->r, a->scene, a->perspective, enhanced);
    return mivo_boot_render_modes(a);
}

int boot_first_round(mivo_app *a) {
    if (a->args.dview_word) {
        a->args.dview_arg = mivo_roster_id(a->args.dview_word);
        if (a->args.dview_arg < 0) return usage_error("--dview: no dancer '%s' in the content\n", a->args.dview_word);
    }
    int stage = mivo_chart_stage_of(a->args.stage_code);
    // A code given that the content lacks falls back as the default does, and says so; a code
    // starting with a digit is a console battle's number, read later.
    if (stage < 0 && a->args.stage_arg && !isdigit((unsigned char)a->args.stage_code[0]))
        mivo_log_at(MIVO_LOG_WARNING, "warning: --stage %s: no such stage in the content; the default stage plays\n",
                    a->args.stage_code);
    const bool stage_number = a->args.stage_arg && isdigit((unsigned char)a->args.stage_code[0]);
    if (stage_number && !a->args.skip_flow)
        mivo_log_at(MIVO_LOG_WARNING,
                    "warning: --stage %s: a battle's number is read only with --battle; the default stage plays\n",
                    a->args.stage_code);
    if (stage < 0) stage = 0;
    a->human_id = mivo_dancer_of_code(a->args.p1);
    if (mivo_roster_id(a->args.p1) < 0 && a->args.p1_arg)
        mivo_log_at(MIVO_LOG_WARNING, "warning: --p1 %s: no such dancer in the content; %s is used\n", a->args.p1,
                    mivo_roster_codes_store[a->human_id]);
    a->difficulty = mivo_settings_difficulty(a->settings);
    a->run_seed = 12345;
    a->battle = new (std::nothrow) mivo_battle_state{};
    a->setup = new (std::nothrow) mivo_battle_setup{};
    if (!a->battle || !a->setup) {
        mivo_log_at(MIVO_LOG_ERROR, "cannot load the first round: %s\n", "out of memory");
        return MIVO_EXIT_FAIL;
    }
    mivo_battle_start(a->battle, a->assets, a->run_seed, a->human_id, a->difficulty, stage);
    if (a->args.skip_flow && a->battle->rules) {
        // Straight into a battle: the ladder stands at the opponent's rung as if every round so
        // far had been won with a typical score.
        mivo_battle_state *b = a->battle;
        int opponent = b->ladder.moveset[b->ladder.human ^ 1];
        if (mivo_ladder_seek(&b->ladder, &b->data, opponent, FREE_PLAY_TYPICAL_WIN))
            mivo_battle_set_ai_level(b, b->ladder.ai_level);
    }
    mivo_setup_init(a->setup, a->assets, a->r, a->scene);
    // The command line's costume and fixed camera hold for every round of the run.
    a->setup->costume_override = a->args.variant;
    a->setup->have_cam_override = a->args.have_cam_override;
    std::copy(a->args.cam_override, a->args.cam_override + 6, a->setup->cam_override);
    a->setup->voice_ctl = setup_voice;
    a->setup->voice_user = a;
    const bool console = mivo_boot_via_console_battle(a);
    const bool load = a->args.headless || (a->args.skip_flow && !console);
    if (load) {
        mivo_gfx_load_begin(a->r);
        mivo_gfx_load_wait(a->r);
        if (!mivo_setup_load_round(a->setup, a->battle)) {
            mivo_log_at(MIVO_LOG_ERROR, "cannot load the first round: %s\n", a->setup->load_error);
            return MIVO_EXIT_FAIL;
        }
    }
    if (load || (a->args.skip_flow && console)) {
        const mivo_battle_state *b = a->battle;
        int chart = b->chart >= 0 ? b->chart : b->stage;
        const char *code = mivo_stage_code(b->stage);
        const char *d0 = a->setup->dancer[0] >= 0 ? mivo_roster_codes_store[a->setup->dancer[0] % MIVO_ROSTER_IDS] : "";
        const char *d1 = a->setup->dancer[1] >= 0 ? mivo_roster_codes_store[a->setup->dancer[1] % MIVO_ROSTER_IDS] : "";
        printf("stage %s: id %d, tempo %.1f BPM, %d bars; %s vs %s\n", code ? code : "", b->stage,
               mivo_chart_bpm(chart), mivo_chart_bars(chart), d0, d1);
        fflush(stdout);
    }
    if (a->slot) {
        a->slot->progress.last_stage = a->battle->stage;
        a->slot->progress.last_dancer = a->human_id;
    }
    return MIVO_EXIT_CONTINUE;
}

// The input map that reads skips: the slot's, else the settings'.
const mivo_input_map *boot_map(mivo_app *a) {
    return a->slot ? &a->slot->input : mivo_settings_input_map(a->settings);
}

// The logo movie (NTSC-U only), the logo pictures and the intro movie, as the settings ask;
// only in the front end of a run with a window.
void open_pads_and_movies(mivo_app *a) {
    if (!a->fe_active || a->args.headless || !a->window_open) return;
    const mivo_input_map *map = boot_map(a);
    const bool logos = mivo_settings_show_logos(a->settings) != 0;
    if (logos && mivo_region_get() == MIVO_REGION_NTSC_U) mivo_play_movie(a, map, "QORLEMIX");
    if (logos && a->fe_art) {
        mivo_fe_art_ensure_screens(a->fe_art, a->r);
        if (a->fe_art->logo[0]) mivo_play_logos(a, map);
    }
    if (mivo_settings_show_intro(a->settings)) mivo_play_movie(a, map, "OPENING");
}

int boot_screen_art(mivo_app *a) {
    mivo_fe_set_title_fade_out(true);
    a->fe = new (std::nothrow) mivo_frontend{};
    a->fe_art = new (std::nothrow) mivo_fe_art{};
    a->hud_art = new (std::nothrow) mivo_hud_art{};
    if (!a->fe || !a->fe_art || !a->hud_art) return MIVO_EXIT_FAIL;
    mivo_fe_init(a->fe, a->slot ? &a->slot->progress.records : nullptr, true);
    const int mark = mivo_assets_mark(a->assets);
    mivo_fe_art_load(a->fe_art, a->assets, a->r);
    mivo_hud_art_load(a->hud_art, a->assets, a->r);
    mivo_hud_set_art(a->hud_art);
    mivo_hud_set_font(&a->fe_art->font);
    mivo_boot_dance_view_art(a);
    mivo_assets_release_since(a->assets, mark);
    if (mivo_platform_mobile()) mivo_platform_set_orientation(mivo_settings_orientation(a->settings) == 1);
    return MIVO_EXIT_CONTINUE;
}

// The run's modes: the debug state (all off in this build), autoplay, the console with its
// speed, liveness and history, and the cleared states of the modes that open later.
void init_modes(mivo_app *a) {
    a->dbg.freecam = false;
    a->dbg.autoplay = false;
    if (a->dbg.autoplay_level == 0) a->dbg.autoplay_level = 3;
    mivo_init_autoplay(a);
    mivo_console *c = &g_con;
    mivo_console_link_app(a);
    const char *auto_env = mivo_env_nonempty("MIVO_AUTO");
    const bool scripted = (a->args.auto_path && *a->args.auto_path) || auto_env;
    c->live = !scripted && !a->args.headless && !a->args.shot;
    if (!a->args.headless && !scripted && !a->args.shot) {
        const char *state = mivo_state_dir();
        if (*state && mivo_make_dirs(state)) {
            char path[MIVO_PATH_MAX];
            snprintf(path, sizeof path, "%sconsole_history", state);
            mivo_console_history_file(c, path);
        }
    }
    a->credits.active = false;
    a->auto_shot[0] = 0;
}

// The modes that open at once: the credits, the Dance View, a console battle.
int boot_direct_modes(mivo_app *a) {
    if (a->args.credits_arg) {
        size_t n = 0;
        u8 *dbi = mivo_assets_read(a->assets, "BIN1/ENDING.DBI", &n);
        a->credits.data = dbi ? new (std::nothrow) mivo_credits{} : nullptr;
        if (a->credits.data && mivo_credits_load(a->credits.data, dbi, n)) {
            a->credits.data->ticks = 600;
            a->credits.active = true;
            a->fe_active = false;
        } else {
            delete a->credits.data;
            a->credits.data = nullptr;
            mivo_log_at(MIVO_LOG_INFO, "credits: not in the game data\n");
            a->credits.missing = true;  // the title opens instead; the loop's first pass says why
        }
        mivo_free(dbi);
    }
    if (a->args.dview_arg >= 0 && a->args.dview_arg < 64) {
        a->human_id = a->args.dview_arg;
        mivo_battle_state *b = a->battle;
        mivo_dance_view_round(b, a->setup, a->assets, a->run_seed, a->human_id, a->difficulty, false);
        mivo_gfx_load_begin(a->r);
        mivo_gfx_load_wait(a->r);
        if (!mivo_setup_load_round(a->setup, b)) {
            mivo_log_at(MIVO_LOG_ERROR, "cannot load the first round: %s\n", a->setup->load_error);
            return MIVO_EXIT_FAIL;
        }
        a->scene->actor_count = std::min(a->scene->actor_count, 1);
        mivo_dance_view_begin(&a->dance.view, b, a->setup);
        a->fe_active = false;
        mivo_log_at(MIVO_LOG_INFO, "dance view: dancer %s on stage %s\n", mivo_roster_codes_store[a->human_id % MIVO_ROSTER_IDS],
               mivo_stage_code(b->stage) ? mivo_stage_code(b->stage) : "");
    }
    if (mivo_boot_via_console_battle(a)) {
        mivo_console_battle &q = g_con.want_battle;
        q = mivo_console_battle{};
        q.on = true;
        q.single = a->args.single_arg;
        q.announcer = a->args.announcer_arg;
        q.p1 = mivo_roster_id(a->args.p1);
        q.p2 = a->args.p2_arg ? mivo_roster_id(a->args.p2) : -1;
        if (isdigit((unsigned char)a->args.stage_code[0])) {
            q.number = atoi(a->args.stage_code);
            q.stage = q.number != 0 ? -1 : mivo_chart_stage_of(a->args.stage_code);
        } else {
            q.number = 0;
            q.stage = mivo_chart_stage_of(a->args.stage_code);
        }
        // --p2 names the opponent of a single round: a code the content lacks is said as --p1's
        // is, and the round is still the single round, against the stage's dancer (else the
        // first dancer the content has).
        if (a->args.p2_arg && q.p2 < 0) {
            const int stage_dancer = q.stage >= 0 ? mivo_stage_dancer(q.stage) : -1;
            q.p2 = stage_dancer >= 0 ? stage_dancer : mivo_dancer_of_code(a->args.p2);
            mivo_log_at(MIVO_LOG_WARNING, "warning: --p2 %s: no such dancer in the content; %s is used\n", a->args.p2,
                        mivo_roster_codes_store[q.p2]);
        }
    }
    return MIVO_EXIT_CONTINUE;
}

} // namespace

void mivo_boot_dance_view_art(mivo_app *a) {
    mivo_dview_load(&a->dance.view, a->assets, a->r);
    // The Dance View's sheet holds the game's button pictures, which the help bar and the
    // manual show in the original icon scheme.
    mivo_fe_set_button_sheet(a->dance.view.ui);
}

int mivo_boot_render_modes(mivo_app *a) {
    if (a->args.lighting_mode) {
        static const char *const names[] = {"original", "off", "soft"};
        int k = word_index(a->args.lighting_mode, names, 3);
        if (k < 0) return usage_error("unknown lighting mode '%s'\n", a->args.lighting_mode);
        mivo_settings_set_lighting(a->settings, k);
    }
    if (a->args.depth_mode) {
        static const char *const names[] = {"sort", "buffer", "refined"};
        int k = word_index(a->args.depth_mode, names, 3);
        if (k < 0) return usage_error("unknown depth mode '%s'\n", a->args.depth_mode);
        mivo_settings_set_depth(a->settings, k);
    }
    // The renderer takes the settings as the command line left them.
    mivo_push_settings(a, true);
    return MIVO_EXIT_CONTINUE;
}

void mivo_shell_setup(const char *argv0) {
    // Wiring of the layers, each an explicit call before anything is loaded.
    mivo_stagescript_wire();
    mivo_content_set_ui_installer(mivo_ui_api_install);
    // The HUD draws its buttons over the round, where the front end's painter state is at rest.
    const mivo_hud_buttons hud_buttons{
        mivo_fe_keycap_width,
        [](mivo_renderer *r, int x, int y, const char *text, int depth) {
            mivo_fe_paint rest;
            return mivo_fe_keycap_at(&rest, r, x, y, text, depth);
        },
        [](mivo_renderer *r, int x, int y, int btn, int shade, bool draw) {
            mivo_fe_paint rest;
            return mivo_fe_named_button_shaded(&rest, r, x, y, btn, shade, draw);
        }};
    mivo_hud_set_buttons(&hud_buttons);
    // The folders: the engine's beside the program, then the user's for mods, their unpacking
    // and the content made from the game data.
    mivo_engine_dirs_init(argv0);
    mivo_modfiles_set_dirs(mivo_config_dir(), mivo_data_dir());
    mivo_content_set_data_dir(mivo_data_dir());
    mivo_content_set_extractors(mivo_content_extract_shared, mivo_content_extract_language);
    // The front end's menus are the data files' (each asked afresh, so content loaded later counts).
    mivo_script_menu_install();
    mivo_page_values_install();
    // The text drawers (TrueType faces, the built-in UI font) reach the renderer through these
    // operations; without them every such text draws nothing.
    mivo_font_gfx_install();
    // The edition is found when game data opens.
    mivo_region_install_detector();
}

int mivo_boot_content(mivo_app *a, const char *argv0) {
    mivo_shell_setup(argv0);
    // Until the game's window opens, a wait for another run is shown in a window of its own
    // (with no window at all, the log's line on standard error says it).
    g_show_waits = !a->args.headless;
    mivo_cue_debug = a->args.cue_debug;
    if (a->args.touch_sim) mivo_platform_set_touch_sim(true);
    int rc = mivo_boot_disc(a, argv0);
    if (rc == MIVO_EXIT_CONTINUE) rc = boot_exports(a);
    if (rc == MIVO_EXIT_CONTINUE) rc = boot_assets(a);
    if (rc == MIVO_EXIT_CONTINUE) rc = boot_scripts(a);
    return rc;
}

int mivo_boot_game(mivo_app *a) {
    int rc = boot_slots(a);
    if (rc == MIVO_EXIT_CONTINUE) rc = boot_renderer(a);
    if (rc == MIVO_EXIT_CONTINUE) rc = boot_first_round(a);
    if (rc == MIVO_EXIT_CONTINUE) rc = boot_screen_art(a);
    return rc;
}

int mivo_boot_window(mivo_app *a) {
    g_show_waits = false;
    a->plat = new (std::nothrow) mivo_platform{};
    if (!a->plat) return MIVO_EXIT_FAIL;
    // The engine's own sound banks, where the game data has none, are made beside the rest of the
    // start (the window, the back end and its first programs): the loop takes them before its
    // first picture. Not before the platform has started: its start may fork a helper (the
    // message bus's), and a child forked while another thread holds the allocator's lock can hang
    // before it runs the helper. A window opened again for another back end, which starts the
    // platform anew, waits for them first (mivo_open_window).
    if (!a->args.headless) mivo_platform_start();
    unsigned want = 0;
    if (!mivo_select_sounds_archived(a->assets)) want |= 1u << MIVO_PREP_UI;
    if (a->setup && !a->setup->announcer_loaded && !mivo_setup_announcer_archived(a->setup))
        want |= 1u << MIVO_PREP_ANNOUNCER;
    a->sound_prep = mivo_sound_prep_start(want);
    if (a->setup) a->setup->announcer_prep = a->sound_prep;
    if (mivo_open_window(a) == 1) return MIVO_EXIT_FAIL;
    a->phase_us[MIVO_PHASE_CONTEXT] = mivo_platform_steady_us();
    mivo_renderer_benchmark(a);
    if (a->window_open) {
        if (mivo_platform_open_controllers(a->plat) > 0) {
            const char *name = mivo_platform_controller_name(a->plat);
            printf("controller: %s\n", name ? name : "unknown");
        }
    }
    if (a->args.ending_arg >= 0) {
        // A dancer's ending movie, then the run ends: 1 when it has none or it does not play.
        const mivo_char_def *c = mivo_content_character_id(a->args.ending_arg);
        const bool played = c && c->ending[0] && a->window_open && mivo_play_movie(a, boot_map(a), c->ending);
        if (!played) mivo_log_at(MIVO_LOG_ERROR, "no ending movie played for dancer %d\n", a->args.ending_arg);
        mivo_close_window(a);
        return played ? MIVO_EXIT_OK : MIVO_EXIT_FAIL;
    }
    open_pads_and_movies(a);
    // The sound: the cue sink, then the song player over the pack (with the disc folder) or the
    // disc folder alone.
    mivo_cue_set_sink(cue_sink, nullptr);
    a->music = a->args.pack_path ? mivo_music_create_assets_disc(a->assets, a->args.disc) : mivo_music_create(a->args.disc);
    a->song.fe = MIVO_FE_SONG_AFRESH, a->song.fe_fading = false;
    a->song.fe_faded = MIVO_FE_SONG_NOT_FADED;
    a->frame = 0;
    init_modes(a);
    mivo_padicons_set_hand(true, nullptr, false);
    return boot_direct_modes(a);
}

bool mivo_app_close(mivo_app *a, bool ran) {
    bool written = true;
    const u64 close_from = mivo_platform_micros();
    mivo_import_reset();  // an import worker ends before the data it reads goes
    if (a->pages.option && a->pages.option->open) mivo_option_page_abandon(a->pages.option);  // staged changes are not kept
    delete a->pages.option;
    a->pages.option = nullptr;
    if (a->pages.calib) mivo_calibrate_close(a->pages.calib);  // frees its clap
    delete a->pages.calib;
    delete a->pages.manual;
    delete a->pages.slot;
    a->pages.calib = nullptr, a->pages.manual = nullptr, a->pages.slot = nullptr;
    if (a->slots) {
        // The set's own current slot: the page may have erased the one the program last took.
        if (mivo_slot *s = mivo_slots_current(a->slots)) s->used = true;
        // Each file that failed was logged with the system's reason as it failed.
        const bool slot_taken = mivo_slots_current(a->slots) != nullptr;
        // A run a log-out's signal ended is killed by the desktop a while after: its save is
        // waited for only so long, and what the folder has not taken by then is given up
        // (every file stays whole).
        bool saved = true, in_time = true;
        if (ran && mivo_platform_quit_signalled())
            in_time = mivo_slots_save_within(a->slots, a->slot_dir, MIVO_EXIT_SAVE_GRACE_MS, &saved);
        else if (ran)
            saved = mivo_slots_save(a->slots, a->slot_dir);
        if (!in_time) {
            mivo_log_at(MIVO_LOG_ERROR, "slots: the folder %s did not take the exit's save within %d s of the signal "
                        "that ended the run: what it had not written is not kept\n", a->slot_dir,
                        MIVO_EXIT_SAVE_GRACE_MS / 1000);
            // The writer still holds the set: it is left to the process's end, never waited for.
            a->slots = nullptr;
            a->settings = nullptr;
            mivo_touch_set_fallback_settings(&a->touch, nullptr);
        } else if (ran && !saved) {
            if (slot_taken)
                mivo_log_at(MIVO_LOG_ERROR, "could not write %s in %s\n", mivo_slots_failed_what(a->slots), a->slot_dir);
            else
                mivo_log_at(MIVO_LOG_ERROR, "slots: no slot was taken in %s: this run's progress is not kept\n",
                            a->slot_dir);
        } else if (ran) {
            printf("slots: %s\n", a->slot_dir);
        }
    }
    // The settings kept beside the settings file that are due (a failed write's among them) are
    // handed to the writer thread and waited for (after a log-out's signal, within its grace),
    // then their answer is taken.
    if (ran) {
        mivo_notice_side_settings();
        const u64 spent_ms = (mivo_platform_micros() - close_from) / 1000;
        const int left_ms = spent_ms >= MIVO_EXIT_SAVE_GRACE_MS ? 0 : MIVO_EXIT_SAVE_GRACE_MS - (int)spent_ms;
        if (!mivo_file_writer_wait(a->files, mivo_platform_quit_signalled() ? left_ms : -1)) {
            mivo_log_at(MIVO_LOG_ERROR, "the configuration folder did not take the mods' or the shaders' settings "
                        "within %d s of the signal that ended the run\n", MIVO_EXIT_SAVE_GRACE_MS / 1000);
            a->files = nullptr;  // its thread still writes: left to the process's end, never waited for
        } else if (!mivo_notice_side_settings()) {
            mivo_log_at(MIVO_LOG_ERROR, "could not write the mods' or the shaders' settings\n");
        }
    }
    files_close(a);
    if (a->slots) {
        mivo_touch_set_fallback_settings(&a->touch, nullptr);
        mivo_slots_destroy(a->slots);
        a->slots = nullptr;
        a->settings = nullptr;
    }
    errno = 0;
    if (ran && a->args.tr_dump && !mivo_tr_dump(a->args.tr_dump)) {
        // The template is written whole or not at all; the run that asked for it failed.
        char why[128];
        mivo_log_at(MIVO_LOG_ERROR, "--tr-dump: cannot write %s%s\n", a->args.tr_dump, mivo_because(errno, why, sizeof why));
        written = false;
    }
    mivo_tr_free();
    mivo_music_destroy(a->music);
    a->music = nullptr;
    if (a->setup) a->setup->announcer_prep = nullptr;
    mivo_sound_prep_destroy(a->sound_prep);
    a->sound_prep = nullptr;
    if (a->setup) mivo_setup_free(a->setup);
    delete a->setup;
    mivo_battle_free(a->battle);
    delete a->battle;
    if (a->scene) mivo_scene_free(a->scene);
    delete a->scene;
    if (a->fe_art) mivo_fe_art_free(a->fe_art, a->r);
    delete a->fe_art;
    mivo_hud_set_art(nullptr);
    mivo_hud_set_font(nullptr);
    if (a->hud_art) mivo_hud_art_free(a->hud_art, a->r);
    delete a->hud_art;
    a->hud_art = nullptr;
    delete a->credits.data;
    a->credits.data = nullptr;
    mivo_fe_set_button_sheet(0);
    mivo_dview_free(&a->dance.view, a->r);
    delete a->fe;
    a->fe_art = nullptr, a->fe = nullptr;
    if (a->r) {
        mivo_tpl_release(a->r);
        mivo_padicons_release(a->r);
        mivo_font_text_release(a->r);
    }
    mivo_gfx_destroy(a->r);
    mivo_menu_files_reset();  // the data files and layout keys read during the run
    mivo_assets_close(a->assets);
    delete a->plat;
    a->setup = nullptr, a->battle = nullptr, a->scene = nullptr, a->r = nullptr, a->assets = nullptr;
    a->plat = nullptr;
    return written;
}
