// disc_setup.cpp -- the disc setup window: its main page, the replace question, the progress page,
// and the input of each.
//
// Every page's frame handles the input gathered by the previous present (a present runs the
// event pump), so no event falls between two pumps; a page that takes over from another pumps
// once first, so a key that acted on the page before does not act again on the new one.
#include "import/disc_setup.h"

#include "ui/padicons.h"
#include "text/font_gfx.h"
#include "text/font_text.h"
#include "ui/padicons.h"
#include "settings/settings.h"
#include "settings/settings_access.h"
#include "settings/settings_file.h"
#include "text/translate.h"
#include "text/ui_font.h"
#include "ui/volume_bar.h"
#include "format/lang.h"
#include "game/region.h"
#include "gfx/gfx.h"
#include "pack/png.h"
#include "script/content.h"
#include "util/env.h"

#include <cerrno>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr u32 BACKGROUND = 0x180C28, GOLD = 0xFFD34D, GREY = 0xA090B0, ROSE = 0xFF3D7F, PANEL = 0x301848,
              HIGHLIGHT = 0x602880, MESSAGE = 0x400010, WHITE = 0xFFFFFF;
constexpr int MESSAGE_W = 428;    // pixels of a line of the message panel
constexpr int MESSAGE_LINES = 3;  // lines the panel grows to
constexpr int MESSAGE_LINE = 12;  // pixels between them
constexpr int D_EDGE = 5, D_FILL = 4, D_MARK = 3, D_LIST = 2;
constexpr int CENTRE = MIVO_SETUP_W / 2;
constexpr u32 FRAME_MS = 15;
constexpr char DIALOG_TITLE[] = "Your Zobranavelisk disc image (.cue, .bin, .iso) or a pack";
constexpr char DIALOG_FILTER[] = "Disc image or pack";
constexpr char DIALOG_PATTERNS[] = "cue;bin;iso;mivopak";

struct box {
    int x, y, w, h;
    bool has(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

constexpr box LANG_BUTTON{376, 6, 98, 14};
constexpr box BROWSE{190, 110, 100, 20};
constexpr box MAKE_BUTTON{110, 150, 120, 20};
constexpr box KEEP_BUTTON{250, 150, 120, 20};
box pack_row(int i) { return {40, 168 + 16 * i, 400, 14}; }
box lang_row(int i) { return {376, 20 + 12 * i, 98, 12}; }

mivo_setup_frame_hook g_hook;
void *g_hook_user;
mivo_setup_picker g_picker;

// ---- Drawing -------------------------------------------------------------------------------

void tile(mivo_setup *s, const box &b, u32 rgb, int depth) {
    mivo_gfx_tile(s->r, b.x, b.y, b.w, b.h, rgb, depth, MIVO_BLEND_OPAQUE);
}

// A rectangle of the edge colour with the fill inset by one pixel on every side.
void panel(mivo_setup *s, const box &b, int depth, u32 edge, u32 fill) {
    tile(s, b, edge, depth + 1);
    tile(s, {b.x + 1, b.y + 1, b.w - 2, b.h - 2}, fill, depth);
}

void text(mivo_setup *s, int x, int y, const char *t, u32 rgb) { mivo_ui_text(s->r, x, y, mivo_tr_sentence(t), rgb); }

void centred_at(mivo_setup *s, int cx, int y, const char *t, u32 rgb) {
    const char *tr = mivo_tr_sentence(t);
    mivo_ui_text(s->r, cx - mivo_ui_text_width(tr) / 2, y, tr, rgb);
}

void centred(mivo_setup *s, int y, const char *t, u32 rgb) { centred_at(s, CENTRE, y, t, rgb); }

void heading(mivo_setup *s) {
    if (!s->fonts ||
        !mivo_font_text_draw_centred(s->r, MIVO_TF_DISPLAY, "Kelvane", CENTRE, 12, 28, GOLD, MIVO_FONT_NO_OUTLINE))
        centred(s, 22, "Kelvane", GOLD);
    centred(s, 50, s->change ? "Change disc" : "Plays Zobranavelisk from your own disc", GREY);
}

void finish_frame(mivo_setup *s) {
    mivo_volume_bar_draw(s->r, 0, 0);
    mivo_gfx_end(s->r);
}

const char *lang_name(int i) { return i >= 0 && i < MIVO_SETUP_LANGS ? mivo_setup_lang_names[i] : "English"; }

// ---- Frames ----------------------------------------------------------------------------------

void write_shot(const u32 *pixels, const char *path) {
    if (!mivo_png_write_argb(path, pixels, MIVO_SETUP_W, MIVO_SETUP_H))
        mivo_log_at(MIVO_LOG_ERROR, "setup: cannot write the screenshot %s\n", path);
}

const char *shot_path(void) {
    return mivo_env_nonempty("MIVO_SETUP_SHOT");
}

// Shows the finished frame (and pumps the events); with MIVO_SETUP_SHOT set, the first page that
// waits for the player goes to that file instead, closing the window. A progress page does not
// wait: the first one is kept, and becomes the shot only when the import ends the window (a
// failed one returns to the main page, whose shot then shows the reason).
void present(mivo_setup *s) {
    const char *shot = shot_path();
    if (shot && !s->shot_done && s->page == MIVO_SETUP_PAGE_PROGRESS) {
        const u32 *px = mivo_gfx_pixels(s->r);
        if (s->shot_kept.empty()) s->shot_kept.assign(px, px + (size_t)MIVO_SETUP_W * MIVO_SETUP_H);
    } else if (shot && !s->shot_done) {
        s->shot_done = true;
        write_shot(mivo_gfx_pixels(s->r), shot);
        s->closed = true;
        return;
    }
    mivo_platform_present(&s->plat, mivo_gfx_pixels(s->r));
}

// The kept progress page, when the window ended on it.
void write_kept_shot(mivo_setup *s) {
    const char *shot = shot_path();
    if (!shot || s->shot_done || s->shot_kept.empty()) return;
    s->shot_done = true;
    write_shot(s->shot_kept.data(), shot);
}

void frame_start(mivo_setup *s) {
    if (g_hook) g_hook(g_hook_user, s);
}

// What the keys, the pad and the mouse asked for in the last pump.
struct nav {
    bool up, down, side, ok, back, click, moved;
    int mx, my;
};

nav read_nav(mivo_setup *s) {
    mivo_platform &p = s->plat;
    auto key = [&](int k) { return mivo_key_on(p.keys_pressed, k); };
    u32 pad = mivo_platform_controller_buttons(&p);
    nav n{};
    n.up = key(MIVO_KEY_UP) || (pad & MIVO_PAD_UP);
    n.down = key(MIVO_KEY_DOWN) || (pad & MIVO_PAD_DOWN);
    n.side = key(MIVO_KEY_LEFT) || key(MIVO_KEY_RIGHT) || (pad & (MIVO_PAD_LEFT | MIVO_PAD_RIGHT));
    n.ok = key(MIVO_KEY_ENTER) || key(MIVO_KEY_SPACE) || (pad & MIVO_PAD_CROSS);
    n.back = key(MIVO_KEY_ESCAPE) || (pad & MIVO_PAD_EAST);
    bool tab = key(MIVO_KEY_TAB);
    n.down = n.down || tab;
    n.side = n.side || tab;
    n.click = (p.mouse_released & 1) != 0;
    n.moved = p.mouse_moved && p.mouse_in;
    n.mx = p.mouse_x, n.my = p.mouse_y;
    return n;
}

// ---- The replace question and the progress page --------------------------------------------------

bool ask_replace(void *user, const mivo_pack_info *existing) {
    mivo_setup *s = (mivo_setup *)user;
    if (const char *env = mivo_env_nonempty("MIVO_SETUP_REPLACE")) return env[0] == 'y';
    int choice = existing->current ? MIVO_SETUP_KEEP : MIVO_SETUP_MAKE;
    s->page = MIVO_SETUP_PAGE_REPLACE;
    mivo_platform_poll_input(&s->plat);  // what acted on the page before does not answer here
    for (;;) {
        frame_start(s);
        if (s->closed || s->plat.quit) {
            s->closed = true;
            return false;
        }
        nav n = read_nav(s);
        if (n.moved && MAKE_BUTTON.has(n.mx, n.my)) choice = MIVO_SETUP_MAKE;
        if (n.moved && KEEP_BUTTON.has(n.mx, n.my)) choice = MIVO_SETUP_KEEP;
        if (n.side) choice = 1 - choice;
        if (n.ok) return choice == MIVO_SETUP_MAKE;
        if (n.back) return false;
        if (n.click && MAKE_BUTTON.has(n.mx, n.my)) return true;
        if (n.click && KEEP_BUTTON.has(n.mx, n.my)) return false;
        mivo_setup_draw_replace(s, existing, choice);
        present(s);
        if (s->closed) return false;  // the screenshot ends the window: keep the pack
        mivo_platform_delay(FRAME_MS);
    }
}

void show_progress(void *user, const char *step, int done, int total) {
    mivo_setup *s = (mivo_setup *)user;
    s->page = MIVO_SETUP_PAGE_PROGRESS;
    frame_start(s);
    if (s->plat.quit) s->closed = true;  // the import goes on; the window ends after it
    mivo_setup_draw_progress(s, step, done, total);
    present(s);
}

// ---- The main page --------------------------------------------------------------------------

void apply_language(mivo_setup *s, int lang) {
    if (lang == mivo_lang_text()) return;
    mivo_lang_choose(lang);
    mivo_tr_reload(mivo_content_engine_scripts());
    s->lang_changed = true;
}

void rescan(mivo_setup *s) {
    s->npacks = mivo_packs_scan(s->packs, MIVO_PACKS_MAX);
    if (s->sel >= s->npacks + 2) s->sel = MIVO_SETUP_SEL_BROWSE;
}

// The row under the pointer: the language button, Browse, 2 + i for pack i; -1 for none.
int row_at(const mivo_setup *s, int x, int y) {
    if (LANG_BUTTON.has(x, y)) return MIVO_SETUP_SEL_LANG;
    if (BROWSE.has(x, y)) return MIVO_SETUP_SEL_BROWSE;
    for (int i = 0; i < s->npacks; i++)
        if (pack_row(i).has(x, y)) return 2 + i;
    return -1;
}

int lang_row_at(int x, int y) {
    for (int i = 0; i < MIVO_SETUP_LANGS; i++)
        if (lang_row(i).has(x, y)) return i;
    return -1;
}

// Activates a row: may open the list, fill `path` from the file dialog or pick a pack.
bool activate(mivo_setup *s, int row, char *path, size_t n, char *out, size_t on) {
    if (row == MIVO_SETUP_SEL_LANG) {
        s->lang_open = true;
        s->lang_hover = mivo_lang_text();
    } else if (row == MIVO_SETUP_SEL_BROWSE) {
        mivo_setup_picker pick = g_picker ? g_picker : mivo_platform_pick_file;
        if (!pick(mivo_tr_sentence(DIALOG_TITLE), mivo_tr_sentence(DIALOG_FILTER), DIALOG_PATTERNS, path, n))
            path[0] = 0;
    } else if (row >= 2 && row < 2 + s->npacks) {
        if (out && on) snprintf(out, on, "%s", s->packs[row - 2].path);
        return true;
    }
    return false;
}

// The main page's input; true when a pack was picked (its path in out).
bool main_input(mivo_setup *s, char *path, size_t n, char *out, size_t on) {
    nav in = read_nav(s);
    int rows = s->npacks + 2;
    if (s->lang_open) {
        int at = lang_row_at(in.mx, in.my);
        if (in.moved && at >= 0) s->lang_hover = at;
        if (in.down) s->lang_hover = (s->lang_hover + 1) % MIVO_SETUP_LANGS;
        if (in.up) s->lang_hover = (s->lang_hover + MIVO_SETUP_LANGS - 1) % MIVO_SETUP_LANGS;
        if (in.ok) {
            apply_language(s, s->lang_hover);
            s->lang_open = false;
        } else if (in.back) {
            s->lang_open = false;
        } else if (in.click) {
            if (at >= 0) apply_language(s, at);
            s->lang_open = false;
        }
        return false;
    }
    if (in.moved) {
        int at = row_at(s, in.mx, in.my);
        if (at >= 0) s->sel = at;
    }
    if (in.down) s->sel = (s->sel + 1) % rows;
    if (in.up) s->sel = (s->sel + rows - 1) % rows;
    if (in.back) {
        s->closed = true;
        return false;
    }
    if (in.ok) return activate(s, s->sel, path, n, out, on);
    if (in.click) {
        int at = row_at(s, in.mx, in.my);
        if (at >= 0) return activate(s, at, path, n, out, on);
    }
    return false;
}

bool ends_with(const char *s, const char *tail) {
    size_t a = strlen(s), b = strlen(tail);
    return a >= b && memcmp(s + a - b, tail, b) == 0;
}

// Handles a path dropped, picked or given: a pack is chosen, anything else imported.
int take_path(mivo_setup *s, const char *path, char *out, size_t n) {
    if (strlen(path) >= 9 && ends_with(path, ".mivopak")) {
        mivo_pack_info info;
        if (mivo_pack_info_read(path, &info)) {
            if (out && n) snprintf(out, n, "%s", path);
            return MIVO_SETUP_PICKED;
        }
        snprintf(s->message, sizeof s->message, "%s", mivo_tr_sentence("That file is no pack"));
        return -1;
    }
    mivo_import_ui ui{ask_replace, show_progress, s};
    char err[MIVO_SETUP_MESSAGE] = "";
    mivo_import_result r = mivo_disc_import(path, &ui, out, n, err, sizeof err);
    rescan(s);
    // Closed during the import (which went on to its end): the player asked to quit, not to play.
    if (r == MIVO_IMPORT_PACKED) return s->closed ? MIVO_SETUP_IMPORTED_CLOSED : MIVO_SETUP_IMPORTED;
    if (r == MIVO_IMPORT_KEPT) return MIVO_SETUP_PICKED;
    // The reason's sentence is translated as a whole; a path in it stays as it is.
    snprintf(s->message, sizeof s->message, "%s", mivo_tr_sentence(err));
    return -1;
}

void load_language(mivo_setup *s, const char *settings_path) {
    s->settings = mivo_settings_create();
    int lang = 0;
    errno = 0;
    if (s->settings && settings_path && mivo_settings_load(s->settings, settings_path)) {
        lang = mivo_settings_language(s->settings);
        s->first = false;
    } else if (s->settings && settings_path && errno && errno != ENOENT && errno != ENOTDIR) {
        // A settings file that is there but cannot be read is no first start: the language of
        // this run is the system's, and the file is never written over with defaults (without
        // the object nothing is saved).
        char why[128];
        mivo_log_at(MIVO_LOG_WARNING, "setup: %s cannot be read%s: a language chosen here is not saved\n",
                    settings_path, mivo_because(errno, why, sizeof why));
        mivo_settings_destroy(s->settings);
        s->settings = nullptr;
        s->first = false;
        lang = mivo_system_language();
    } else {
        s->first = !s->change;
        if (s->first) {
            lang = mivo_system_language();
            s->lang_changed = lang != 0;
        }
    }
    mivo_lang_choose(lang);
    mivo_tr_reload(mivo_content_engine_scripts());
}

void release(mivo_setup *s, const char *settings_path) {
    if (s->settings && settings_path && s->lang_changed) {
        mivo_settings_set_language(s->settings, mivo_lang_text());
        if (!mivo_settings_save(s->settings, settings_path))
            mivo_log_at(MIVO_LOG_WARNING, "setup: cannot save the language into %s\n", settings_path);
    }
    mivo_settings_destroy(s->settings);
    if (s->r) {
        mivo_font_text_release(s->r);
        mivo_padicons_release(s->r);
        mivo_ui_font_free(s->r);
        mivo_gfx_destroy(s->r);
    }
    mivo_platform_close(&s->plat);
}

}  // namespace

// ---- Pages ------------------------------------------------------------------------------------

void mivo_setup_draw_main(mivo_setup *s) {
    mivo_gfx_begin(s->r, BACKGROUND);
    heading(s);
    panel(s, {40, 66, 400, 74}, D_EDGE, ROSE, PANEL);
    centred(s, 76, "Drop your disc's .cue or .bin on this window", WHITE);
    centred(s, 90, "(a .cue / .bin dump keeps the music and movies)", GREY);
    bool browse = s->sel == MIVO_SETUP_SEL_BROWSE;
    panel(s, BROWSE, D_FILL, browse ? GOLD : ROSE, browse ? HIGHLIGHT : PANEL);
    centred(s, 116, "Browse...", browse ? GOLD : WHITE);
    if (s->npacks > 0) {
        text(s, 40, 152, "Or play a disc you already imported:", WHITE);
        for (int i = 0; i < s->npacks; i++) {
            const mivo_pack_info &p = s->packs[i];
            int y = 172 + 16 * i;
            bool sel = s->sel == 2 + i;
            if (sel) tile(s, {40, y - 4, 400, 14}, HIGHLIGHT, D_MARK);
            u32 c = sel ? GOLD : p.current ? WHITE : GREY;
            text(s, 44, y, mivo_pack_label(&p), c);
            char mb[32];
            mivo_pack_size_text(p.size, mb, sizeof mb);
            mivo_ui_text(s->r, 260 - mivo_ui_text_width(mb), y, mb, c);
            text(s, 276, y, p.current ? "up to date" : "made by another version", c);
        }
        // An edition the address maps know only in part is said to be so, with what the engine
        // supplies instead: the line of the selected pack's edition, else of the first such pack.
        const mivo_pack_info *partial = nullptr;
        for (int i = 0; i < s->npacks; i++) {
            const mivo_pack_info &p = s->packs[i];
            if (p.demo || !mivo_region_support(p.region)) continue;
            if (!partial || s->sel == 2 + i) partial = &p;
        }
        char line[2 * MIVO_UI_LINE_MAX];
        if (partial && !s->message[0] && mivo_region_support_line(partial->region, line, sizeof line)) {
            char lines[2][MIVO_UI_LINE_MAX];
            const int n = mivo_ui_text_wrap(line, MESSAGE_W, lines, 2, nullptr);
            for (int i = 0; i < n; i++) text(s, 44, 176 + 16 * s->npacks + 12 * i, lines[i], GREY);
        }
    }
    if (s->message[0]) {
        // A message that names a folder and the system's reason is often wider than the panel:
        // it wraps, the panel growing upwards a line at a time.
        char lines[MESSAGE_LINES][MIVO_UI_LINE_MAX];
        const int n = std::max(1, mivo_ui_text_wrap(s->message, MESSAGE_W, lines, MESSAGE_LINES, nullptr));
        const int top = 226 - MESSAGE_LINE * (n - 1);
        panel(s, {20, top, 440, 18 + MESSAGE_LINE * (n - 1)}, D_MARK, ROSE, MESSAGE);
        for (int i = 0; i < n; i++)
            mivo_ui_text(s->r, CENTRE - mivo_ui_text_width(lines[i]) / 2, top + 6 + MESSAGE_LINE * i, lines[i], WHITE);
    }
    centred(s, 254, s->change ? "Esc: back to the game" : "Esc: quit", GREY);
    bool lang = s->sel == MIVO_SETUP_SEL_LANG;
    char label[64];
    snprintf(label, sizeof label, "%s  v", lang_name(mivo_lang_text()));
    tile(s, LANG_BUTTON, lang ? GOLD : ROSE, D_EDGE);
    tile(s, {377, 7, 96, 12}, lang ? HIGHLIGHT : PANEL, D_FILL);
    mivo_ui_text(s->r, 381, 10, label, lang ? GOLD : WHITE);
    if (s->lang_open) {
        tile(s, {375, 20, 100, 73}, ROSE, D_MARK);
        for (int i = 0; i < MIVO_SETUP_LANGS; i++) {
            tile(s, lang_row(i), i == s->lang_hover ? HIGHLIGHT : PANEL, D_LIST);
            mivo_ui_text(s->r, 381, 23 + 12 * i, lang_name(i), i == mivo_lang_text() ? GOLD : WHITE);
        }
    }
    finish_frame(s);
}

void mivo_setup_draw_replace(mivo_setup *s, const mivo_pack_info *existing, int choice) {
    mivo_gfx_begin(s->r, BACKGROUND);
    heading(s);
    centred(s, 90, "Already imported:", WHITE);
    centred(s, 102, existing ? mivo_pack_label(existing) : mivo_region_label(3), GOLD);
    centred(s, 118,
            existing && existing->current ? "Its pack is up to date. Make it again anyway?"
                                          : "Its pack was made by another version. Make it again?",
            GREY);
    struct {
        box b;
        const char *label;
        int cx;
    } buttons[2] = {{MAKE_BUTTON, "Make it again", 170}, {KEEP_BUTTON, "Keep it", 310}};
    for (int i = 0; i < 2; i++) {
        bool on = choice == i;
        panel(s, buttons[i].b, D_FILL, on ? GOLD : ROSE, on ? HIGHLIGHT : PANEL);
        centred_at(s, buttons[i].cx, 156, buttons[i].label, on ? GOLD : WHITE);
    }
    finish_frame(s);
}

void mivo_setup_draw_progress(mivo_setup *s, const char *step, int done, int total) {
    mivo_gfx_begin(s->r, BACKGROUND);
    heading(s);
    centred(s, 110, step ? step : "", WHITE);
    tile(s, {60, 128, 360, 14}, ROSE, D_EDGE);
    tile(s, {61, 129, 358, 12}, PANEL, D_FILL);
    if (total > 0) {
        int w = (int)((s64)(done < total ? (done > 0 ? done : 0) : total) * 356 / total);
        if (w > 0) tile(s, {62, 130, w, 10}, GOLD, D_MARK);
    }
    centred(s, 156, total > 0 ? "Once for every disc" : "A few seconds", GREY);
    centred(s, 184, "The language can be changed in the options at any time", GREY);
    finish_frame(s);
}

void mivo_disc_setup_set_frame_hook(mivo_setup_frame_hook hook, void *user) {
    g_hook = hook;
    g_hook_user = user;
}

void mivo_disc_setup_set_picker(mivo_setup_picker picker) { g_picker = picker; }

mivo_setup_result mivo_disc_setup_run(const char *exe_dir, const char *settings_path, bool change, char *out,
                                      size_t n) {
    if (out && n) out[0] = 0;
    std::unique_ptr<mivo_setup> owner(new (std::nothrow) mivo_setup());
    if (!owner) return MIVO_SETUP_FAILED;
    mivo_setup *s = owner.get();
    s->sel = MIVO_SETUP_SEL_BROWSE;
    s->change = change;
    char fonts[MIVO_PATH_MAX];
    snprintf(fonts, sizeof fonts, "%sfonts", exe_dir ? exe_dir : "");
    mivo_font_text_set_dir(fonts);
    s->fonts = mivo_font_text_available(MIVO_TF_DISPLAY);
    load_language(s, settings_path);

    if (!mivo_platform_open(&s->plat, change ? "Kelvane: change disc" : "Kelvane", MIVO_SETUP_W, MIVO_SETUP_H))
        mivo_log_at(MIVO_LOG_ERROR, "setup: cannot open the disc window%s\n", mivo_platform_open_hint(&s->plat));
    else if (!(s->r = mivo_gfx_create(MIVO_SETUP_W, MIVO_SETUP_H)))
        mivo_log_at(MIVO_LOG_ERROR, "setup: cannot draw the disc window: out of memory\n");
    if (!s->r) {
        mivo_settings_destroy(s->settings);
        s->settings = nullptr;
        mivo_platform_close(&s->plat);
        return MIVO_SETUP_FAILED;
    }
    mivo_font_gfx_install();
    mivo_platform_open_controllers(&s->plat);
    rescan(s);

    char drop[MIVO_PATH_MAX] = "";
    const char *env = mivo_env_nonempty("MIVO_SETUP_DROP");
    if (env) snprintf(drop, sizeof drop, "%s", env);
    env = mivo_env_nonempty("MIVO_SETUP_LANG");
    if (env) {
        char *end = nullptr;
        long l = strtol(env, &end, 10);
        if (end && !*end && l >= 0 && l < MIVO_SETUP_LANGS) apply_language(s, (int)l);
    }

    int result = MIVO_SETUP_CLOSED;
    mivo_platform_poll_input(&s->plat);
    for (bool first_frame = true; !s->closed; first_frame = false) {
        s->page = MIVO_SETUP_PAGE_MAIN;
        frame_start(s);
        if (s->plat.quit) break;
        char path[MIVO_PATH_MAX] = "";
        s->automated = first_frame && drop[0];
        if (s->automated) {
            snprintf(path, sizeof path, "%s", drop);
        } else if (s->plat.dropped[0]) {
            snprintf(path, sizeof path, "%s", s->plat.dropped);
            s->plat.dropped[0] = 0;
        }
        char picked[MIVO_PATH_MAX] = "";
        if (main_input(s, picked, sizeof picked, out, n)) {
            result = MIVO_SETUP_PICKED;
            break;
        }
        if (!path[0]) snprintf(path, sizeof path, "%s", picked);
        if (path[0]) {
            mivo_platform_host_path(path, sizeof path);
            int r = take_path(s, path, out, n);
            if (r >= 0) {
                result = r;
                break;
            }
        }
        if (s->closed) break;
        mivo_setup_draw_main(s);
        present(s);
        mivo_platform_delay(FRAME_MS);
    }
    write_kept_shot(s);
    release(s, settings_path);
    return (mivo_setup_result)result;
}
