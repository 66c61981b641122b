// button_icons.cpp -- button icons, key caps, the action slots and the action buttons row.
// The console's symbols are drawn from 7 x 7 bitmaps; pictures come from the pad-icon store.
#include "frontend/button_icons.h"

#include "text/ascifont.h"
#include "frontend/fe_art.h"
#include "ui/hit.h"
#include "ui/padicons.h"
#include "ui/template_look.h"
#include "ui/ui_record.h"
#include "ui/ui_tree.h"
#include "frontend/paint.h"
#include "script/layout.h"
#include "settings/settings.h"
#include "settings/settings_access.h"
#include "util/input_codes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Turns a button number or an action slot into something drawable: a bitmap symbol, a stored
// picture, a sheet window or a name on a key cap, chosen by the icon scheme in force when the call
// is made. Drawing and measuring share one path, where a draw flag of false or a null renderer
// paints nothing but still yields the width, so layouts agree with what is later drawn. Slots
// start zeroed and are filled through the setter; the row painter measures their icons, arranges
// buttons in a box tree, then paints and registers pointer targets.
struct icon_slot {
    char key[MIVO_FE_ICON_KEY];
    int btn;
};

// Zeroed at start, so a slot that was never set has an empty key and button 0, the cross.
icon_slot g_icon[MIVO_FE_ICONS];
bool g_icon_pictures = true;
u32 g_button_sheet;
u16 g_warned[3];  // per scheme kind, one bit per button already logged

// Indexed by button number. The four faces must stay first and in this order, because SYMBOLS
// shares their indices and code here tests for a face with btn <= MIVO_BTN_TOP.
const char *const NAMES[MIVO_BTN_COUNT] = {"CROSS", "CIRCLE", "SQUARE", "TRIANGLE", "START", "SELECT", "L1",
                                           "R1",    "L2",     "R2",     "UP",       "DOWN",  "LEFT",   "RIGHT"};

// One byte per row, top to bottom; bit 6 is the leftmost of the seven columns and bit 7 is unused.
struct symbol {
    u8 rows[7];
    u32 rgb;
};
const symbol SYMBOLS[4] = {
    {{0x41, 0x22, 0x14, 0x08, 0x14, 0x22, 0x41}, 0x7FB0FF},
    {{0x1C, 0x22, 0x41, 0x41, 0x41, 0x22, 0x1C}, 0xFF6060},
    {{0x7F, 0x41, 0x41, 0x41, 0x41, 0x41, 0x7F}, 0xFF90D0},
    {{0x08, 0x14, 0x14, 0x22, 0x22, 0x41, 0x7F}, 0x40E0A0},
};

int icon_h() { return mivo_lay_i("bar.icon_h", 0); }

// Paints one face symbol 16 wide. btn indexes SYMBOLS unchecked, so it must be 0 to 3;
// mivo_fe_button_icon sorts out other numbers before calling.
void draw_symbol(const mivo_fe_paint *paint, mivo_renderer *r, int x, int y, int btn) {
    int h = icon_h();
    // Three overlapping bars, 10, 16 and 14 wide, leave stepped corners and so make a rounded dark
    // plate without a texture.
    mivo_fe_fill(paint, r, x + 3, y, 10, h, 0x202020);
    mivo_fe_fill(paint, r, x, y + 2, 16, h - 4, 0x202020);
    mivo_fe_fill(paint, r, x + 1, y + 1, 14, h - 2, 0x202020);
    const symbol &s = SYMBOLS[btn];
    for (int i = 0; i < 7; i++)
        for (int j = 0; j < 7; j++)
            if (s.rows[i] >> (6 - j) & 1) {
                // Stretches seven columns over ten pixels, with widths alternating 1 and 2. Column
                // 1 gives a = 1, b = 3, two pixels wide; column 2 gives a = 3, b = 4, one pixel.
                // Each column starts where the last ended, so there are no gaps.
                int a = 3 * j / 2, b = (3 * j + 3) / 2;
                mivo_fe_fill(paint, r, x + 3 + a, y + i + 2, b - a, 1, s.rgb);
            }
}

// The range check for slot readers: they get null for a bad index and choose their own empty
// answer.
const icon_slot *slot(int icon) { return icon >= 0 && icon < MIVO_FE_ICONS ? &g_icon[icon] : nullptr; }

// The window key of button btn in the dance view's sheet, null when it has none.
const char *sheet_window(int btn) {
    switch (btn) {
    case MIVO_BTN_BOTTOM: return "dview.win_cross";
    case MIVO_BTN_RIGHT: return "dview.win_circle";
    case MIVO_BTN_LEFT: return "dview.win_square";
    case MIVO_BTN_TOP: return "dview.win_triangle";
    // The four directions share one window, so the sheet shows the same picture whichever of them
    // is asked for.
    case MIVO_BTN_UP: case MIVO_BTN_DOWN: case MIVO_BTN_DLEFT: case MIVO_BTN_DRIGHT: return "dview.win_dpad";
    default: return nullptr;
    }
}

}  // namespace

void mivo_fe_set_icon(int icon, const char *key_name, int btn) {
    if (icon < 0 || icon >= MIVO_FE_ICONS) return;
    // A null name becomes an empty key, which readers take as "no key bound": the icon then has no
    // width, and the menu word falls back to a pad button.
    const char *k = key_name ? key_name : "";
    if (strcmp(k, "BACKSPACE") == 0) k = "BKSP";
    else if (strcmp(k, "ESCAPE") == 0) k = "ESC";
    // Copies the name, cutting it to 15 characters, so the caller's string need not outlive the
    // call. btn is stored unchecked; the readers cope with numbers out of range.
    snprintf(g_icon[icon].key, sizeof g_icon[icon].key, "%s", k);
    g_icon[icon].btn = btn;
}

// The pointer leads into the slot itself, so a later mivo_fe_set_icon on that slot changes the
// text behind it.
const char *mivo_fe_icon_key(int icon) {
    const icon_slot *s = slot(icon);
    return s ? s->key : "";
}

const char *mivo_fe_icon_name(int icon) {
    const icon_slot *sl = slot(icon);
    const mivo_icons_scheme *s = mivo_padicons_scheme();
    if (!sl || s->touch) return "";
    if (s->kind == MIVO_ICONS_KEYBOARD) return sl->key;
    const char *name = s->kind == MIVO_ICONS_PAD ? mivo_padicons_short(s->layout, sl->btn) : nullptr;
    return name && *name ? name : mivo_fe_button_name(sl->btn);
}

void mivo_fe_set_icon_pictures(bool on) { g_icon_pictures = on; }
void mivo_fe_set_button_sheet(u32 tex) { g_button_sheet = tex; }
u32 mivo_fe_button_sheet(void) { return g_button_sheet; }

const char *mivo_fe_button_name(int btn) { return btn >= 0 && btn < MIVO_BTN_COUNT ? NAMES[btn] : "?"; }

// Tries the bound key first, but only under the keyboard scheme without touch and with a filled
// slot. Otherwise it works out which pad button acts and names it, with the pad's own name as the
// last resort, so the word is never empty.
const char *mivo_fe_menu_button_word(const mivo_settings *s, const mivo_rebind *rebind, bool back) {
    const mivo_icons_scheme *scheme = mivo_padicons_scheme();
    if (scheme->kind == MIVO_ICONS_KEYBOARD && !scheme->touch) {
        const char *key = mivo_fe_icon_key(back ? MIVO_FE_ICON_BACK : MIVO_FE_ICON_CONFIRM);
        if (key[0]) return key;
    }
    const bool circle = s && mivo_settings_menu_confirm(s) == MIVO_MENU_CONFIRM_CIRCLE;
    // back and circle differ exactly when the circle position is wanted. Going back with cross
    // confirming gives true != false, so circle; going back with circle confirming gives true !=
    // true, so cross.
    const int b = mivo_padicons_button_of(back != circle ? MIVO_PAD_CIRCLE : MIVO_PAD_CROSS, rebind);
    // A result outside the four faces is named as the top one, which keeps the index inside NAMES.
    const char *pad_name = b >= 0 && b <= MIVO_BTN_TOP ? NAMES[b] : NAMES[MIVO_BTN_TOP];
    // A scheme whose layout names no such button (no pad-icon data) says the pad's own name.
    const char *name = scheme->kind != MIVO_ICONS_ORIGINAL ? mivo_padicons_text(scheme->layout, b) : pad_name;
    return name && name[0] ? name : pad_name;
}

// The two spaces that part the pairs belong to the first one, so leaving out confirm_text leaves
// no stray gap. With "OK" and "BACK" under the original scheme and default buttons the result is
// "CROSS: OK  CIRCLE: BACK". Touch is read from the settings here, not from the icon scheme.
void mivo_fe_plain_footer(const mivo_settings *s, const mivo_rebind *rebind, const char *confirm_text,
                          const char *back_text, char *out, size_t size) {
    if (!out || size == 0) return;
    const bool touch = s && s->has_touch;
    char first[96] = "";
    if (confirm_text && touch) snprintf(first, sizeof first, "%s  ", confirm_text);
    else if (confirm_text) snprintf(first, sizeof first, "%s: %s  ", mivo_fe_menu_button_word(s, rebind, false), confirm_text);
    if (touch) snprintf(out, size, "%s%s", first, back_text ? back_text : "");
    else snprintf(out, size, "%s%s: %s", first, mivo_fe_menu_button_word(s, rebind, true), back_text ? back_text : "");
}

// Goes from the best form to the plainest: symbol or name cap under the original scheme, else the
// stored picture, else the layout's short name on a cap. A width of 0 means that nothing could be
// shown, and mivo_fe_named_button_shaded relies on it to supply a name of its own.
int mivo_fe_button_icon(const mivo_fe_paint *paint, mivo_renderer *r, int x, int y, int btn, bool draw) {
    const mivo_icons_scheme *s = mivo_padicons_scheme();
    draw = draw && r;
    if (s->kind == MIVO_ICONS_ORIGINAL) {
        // The game's symbols are the four faces'; every other button is its name on a cap.
        if (btn < 0 || btn >= MIVO_BTN_COUNT) return 0;
        if (btn > MIVO_BTN_TOP) return mivo_fe_keycap(paint, r, x, y, NAMES[btn], draw);
        if (draw) draw_symbol(paint, r, x, y, btn);
        return 16;
    }
    if (!s->text && g_icon_pictures) {
        int w = mivo_padicons_draw(r, s->layout, btn, false, x, y, icon_h(), paint->depth, paint->shade, draw);
        // Only the four faces get a second try with the flag set; other buttons go straight on to
        // the name cap.
        if (w <= 0 && btn >= 0 && btn <= MIVO_BTN_TOP)
            w = mivo_padicons_draw(r, s->layout, btn, true, x, y, icon_h(), paint->depth, paint->shade, draw);
        if (w > 0) return w;
    }
    const char *name = mivo_padicons_short(s->layout, btn);
    return name && *name ? mivo_fe_keycap(paint, r, x, y, name, draw) : 0;
}

int mivo_fe_icon_draw(const mivo_fe_paint *paint, mivo_renderer *r, int x, int y, int icon, bool draw) {
    const icon_slot *sl = slot(icon);
    const mivo_icons_scheme *s = mivo_padicons_scheme();
    if (!sl || s->touch) return 0;
    // An unbound action takes no room under the keyboard scheme. It does not fall back to the pad
    // button, unlike mivo_fe_named_action.
    if (s->kind == MIVO_ICONS_KEYBOARD) return sl->key[0] ? mivo_fe_keycap(paint, r, x, y, sl->key, draw && r) : 0;
    return mivo_fe_button_icon(paint, r, x, y, sl->btn, draw);
}

int mivo_fe_draw_icon(const mivo_fe_paint *paint, mivo_renderer *r, int x, int y,
                      int icon) { return mivo_fe_icon_draw(paint, r, x, y, icon, true); }
// A measure draws nothing: the painter state at rest serves it.
int mivo_fe_icon_width(int icon) {
    const mivo_fe_paint rest;
    return mivo_fe_icon_draw(&rest, nullptr, 0, 0, icon, false);
}

// Prefers the sheet's picture, then the scheme's icon, then a name on a cap, so a button without a
// picture still shows something. The sheet serves the original scheme only.
int mivo_fe_named_button_shaded(mivo_fe_paint *paint, mivo_renderer *r, int x, int y, int btn, int shade, bool draw) {
    const mivo_icons_scheme *s = mivo_padicons_scheme();
    draw = draw && r;
    const char *win = sheet_window(btn);
    if (g_button_sheet && s->kind == MIVO_ICONS_ORIGINAL && win) {
        // The window holds the left edge in the sheet, the width and the height, and its top is
        // the sheet's top row. A width of 0 or less counts as no window and falls through to the
        // icon.
        const s16 *v = mivo_layv(win);
        if (v[1] > 0) {
            if (draw) {
                u8 c = (u8)shade;
                mivo_texture_box(r, {.at = {(f32)x, (f32)(y - 1), (f32)(x + v[1]), (f32)(y - 1 + v[2])}, .u0 = (f32)v[0],
                                     .u1 = (f32)(v[0] + v[1]), .v1 = (f32)v[2], .texture = g_button_sheet,
                                     .colour = {c, c, c}});
            }
            return v[1];
        }
    }
    // Other screens want the icon at depth 0, but the paint state is the caller's, so its depth is
    // put back before returning. The sheet path above returns before this change and has nothing
    // to restore.
    u16 depth = paint->depth;
    paint->depth = 0;
    int w = mivo_fe_button_icon(paint, r, x, y, btn, draw);
    if (w <= 0) {
        const char *name = s->kind == MIVO_ICONS_PAD ? mivo_padicons_short(s->layout, btn) : nullptr;
        if (!name || !*name) name = mivo_fe_button_name(btn);
        // Logged once per scheme kind and button, and only on a real draw, so measuring stays
        // silent. The kind is checked because it indexes g_warned. Pad layouts share one kind, so
        // a second layout missing the same button adds no line.
        if (draw && s->kind >= 0 && s->kind <= 2 && btn >= 0 && btn < MIVO_BTN_COUNT &&
            !(g_warned[s->kind] >> btn & 1)) {
            g_warned[s->kind] |= (u16)(1u << btn);
            const char *set = s->kind == MIVO_ICONS_ORIGINAL   ? "original"
                              : s->kind == MIVO_ICONS_KEYBOARD ? "keyboard"
                                                               : mivo_padicons_layout_key(s->layout);
            mivo_log_at(MIVO_LOG_INFO, "icons: no picture for the %s button in this icon set (%s); its name is drawn on a cap\n",
                        mivo_fe_button_name(btn), set);
        }
        w = mivo_fe_keycap(paint, r, x, y, name, draw);
    }
    // Darkens the finished icon by subtracting one grey over its whole box: shade 96 gives (-192)
    // & 255 = 64 per channel, shade 64 gives 128. At 128 and above nothing is subtracted.
    if (draw && shade < 128 && w > 0)
        mivo_fe_fill_blend(paint, r, x, y, w, icon_h(), (u32)((-2 * shade) & 255) * 0x010101u, MIVO_BLEND_SUBTRACTIVE);
    paint->depth = depth;
    return w;
}

int mivo_fe_named_button(mivo_fe_paint *paint, mivo_renderer *r, int x, int y, int btn, bool draw) {
    return mivo_fe_named_button_shaded(paint, r, x, y, btn, 128, draw);
}

int mivo_fe_named_action(mivo_fe_paint *paint, mivo_renderer *r, int x, int y, int icon, bool draw) {
    const icon_slot *sl = slot(icon);
    if (!sl) return 0;
    const mivo_icons_scheme *s = mivo_padicons_scheme();
    // With no key bound this falls through to the pad button, so the player is still told a
    // control.
    if (s->kind == MIVO_ICONS_KEYBOARD && !s->touch && sl->key[0])
        return draw ? mivo_fe_keycap_at(paint, r, x, y, sl->key, 0) : mivo_fe_keycap_width(sl->key);
    return mivo_fe_named_button(paint, r, x, y, sl->btn, draw);
}

int mivo_fe_keycap_width(const char *text) {
    const mivo_fe_paint rest;
    return mivo_fe_keycap(&rest, nullptr, 0, 0, text, false);
}

// Draws a cap at a depth of its own by swapping the paint's depth for the call, which is why paint
// cannot be const here.
int mivo_fe_keycap_at(mivo_fe_paint *paint, mivo_renderer *r, int x, int y, const char *text, int depth) {
    u16 saved = paint->depth;
    paint->depth = (u16)depth;
    int w = mivo_fe_keycap(paint, r, x, y, text, true);
    paint->depth = saved;
    return w;
}

// Measures all the buttons first to settle one font and one width for the row, then builds the box
// tree, then paints from the boxes it placed. A count outside 1 to 8 draws nothing, since the
// local arrays hold eight.
void mivo_fe_draw_buttons(const mivo_fe_art *art, const mivo_fe_paint *paint, mivo_renderer *r,
                          const mivo_fe_button_row &row) {
    const char *const *words = row.words, *const *roles = row.roles;
    const int *icon = row.icon;
    const int n = row.n, x0 = row.x0, x1 = row.x1, y = row.y;
    if (n <= 0 || n > MIVO_FE_ROW_BUTTONS || !words) return;
    // The span less n - 1 gaps of 8, shared equally: 300 wide with three buttons gives (300 - 24 +
    // 8) / 3 = 94.
    int slot_w = (x1 - x0 - 8 * n + 8) / n;
    int iw[MIVO_FE_ROW_BUTTONS];
    char text[MIVO_FE_ROW_BUTTONS][MIVO_FE_WRAP_LINE];
    // The width a button would like: 28 of padding, the icon with its gap of 5, and the word. It
    // uses text[k] as scratch space; the fitting below writes the final text over it.
    auto need = [&](int k, int font) {
        if (!words[k]) return 28;
        mivo_fe_font_text(words[k], font, text[k], sizeof text[k]);
        return 28 + (iw[k] > 0 ? iw[k] + 5 : 0) + mivo_ascifont_width(text[k], font);
    };
    for (int k = 0; k < n; k++) iw[k] = icon && icon[k] >= 0 ? mivo_fe_icon_width(icon[k]) : 0;
    // Font 2 is kept only if all the buttons fit their share. One that is too wide moves the whole
    // row to font 1, so sizes never mix.
    int font = 2;
    for (int k = 0; k < n; k++)
        if (need(k, 2) > slot_w) font = 1;
    int most = 0;
    for (int k = 0; k < n; k++) most = std::max(most, need(k, font));
    // All buttons take the widest one's need, capped at the share so that the row stays within its
    // span.
    int bw = std::min(most, slot_w);
    int h = icon_h(), cell = mivo_ascifont_cell(font);
    // One root plus, for a button, its own box, an icon leaf and a word leaf: 25 boxes for a full
    // row. Adding another leaf to a button means raising this.
    mivo_ui_box box[1 + 3 * MIVO_FE_ROW_BUTTONS];
    mivo_ui_tree t;
    mivo_ui_tree_begin(&t, box, (int)(sizeof box / sizeof box[0]));
    mivo_ui_box root{};
    root.dir = MIVO_UI_ROW, root.gap = 8, root.align_x = root.align_y = MIVO_UI_CENTRE, root.role = row.role_row;
    mivo_ui_open(&t, &root);
    int at[MIVO_FE_ROW_BUTTONS], icon_at[MIVO_FE_ROW_BUTTONS], word_at[MIVO_FE_ROW_BUTTONS];
    for (int k = 0; k < n; k++) {
        // The padding may shrink from 28 to 16 before the word has to be fitted into less room.
        int room = bw - 16 - (iw[k] > 0 ? iw[k] + 5 : 0);
        if (words[k]) mivo_fe_fit_text(words[k], room, font, text[k], sizeof text[k]);
        else text[k][0] = 0;
        // Opened even for a null word, so that button keeps its place as a blank while the others
        // stay where they are.
        mivo_ui_box b{};
        b.dir = MIVO_UI_ROW, b.size = MIVO_UI_SIZE(MIVO_UI_FIXED, MIVO_UI_FIXED), b.min_w = (s16)bw, b.min_h = 16;
        b.gap = 5, b.align_x = b.align_y = MIVO_UI_CENTRE, b.role = roles ? roles[k] : nullptr;
        at[k] = mivo_ui_open(&t, &b);
        mivo_ui_box leaf{};
        leaf.size = MIVO_UI_SIZE(MIVO_UI_FIXED, MIVO_UI_FIXED);
        icon_at[k] = word_at[k] = -1;
        if (iw[k] > 0) {
            leaf.min_w = (s16)iw[k], leaf.min_h = (s16)h;
            icon_at[k] = mivo_ui_leaf(&t, &leaf);
        }
        leaf.min_w = (s16)mivo_ascifont_width(text[k], font), leaf.min_h = (s16)cell;
        word_at[k] = mivo_ui_leaf(&t, &leaf);
        mivo_ui_close(&t);
    }
    mivo_ui_close(&t);
    // A layout that fails leaves the row unpainted and without pointer targets, so nothing
    // invisible can be clicked.
    if (!mivo_ui_tree_run(&t, x0, y, x1 - x0, 16)) return;
    for (int k = 0; k < n; k++) {
        // Skips null and empty words alike: no plate, icon or pointer target.
        if (!text[k][0]) continue;
        const mivo_ui_box &b = box[at[k]];
        const char *role = roles ? roles[k] : nullptr;
        if (mivo_ui_plate(role, -1, b.x, b.y, b.x + bw, b.y + 16, true, 0)) {
            if (art && art->opt_plate) mivo_fe_plate_pill(art, paint, r, b.x, b.y, bw, k == row.lit ? 80 : 40);
            else mivo_tpl_pill(r, b.x, b.y, bw, 16, k == row.lit ? 0x101830 : 0x182440);
        }
        if (icon_at[k] >= 0) {
            const mivo_ui_box &ib = box[icon_at[k]];
            if (mivo_ui_add(MIVO_UI_ICON, role, -1, ib.x, ib.y, ib.x + ib.w, ib.y + ib.h, 0, 0, nullptr))
                mivo_fe_draw_icon(paint, r, ib.x, ib.y, icon[k]);
        }
        // An unlit word uses palette 1, a steadily lit one palette 0. A blinking one shows 1 for
        // ticks 0 to 31 and 0 for ticks 32 to 63, then repeats.
        int pal = k == row.lit ? (row.blink && !(row.ticks & 32) ? 1 : 0) : 1;
        const mivo_ui_box &wb = box[word_at[k]];
        if (mivo_ui_add(MIVO_UI_TEXT, role, -1, wb.x, wb.y, wb.x + wb.w, wb.y + wb.h, font, pal, text[k]) && art)
            mivo_ascifont_draw(&art->font, r, 0, 0, wb.x, wb.y, text[k], font, pal);
        // Without hit_index the target carries the button's place in the row, counting the blanks.
        mivo_hit_add(row.hit_kind, row.hit_index ? row.hit_index[k] : k, b.x, y, b.x + bw, y + 16);
    }
}

// Measures button and text the way the marker byte asks: "\1A" and a word is the icon of button 0,
// a gap of 4 and the word. When the button has no icon the gap goes too.
int mivo_fe_value_text_w(const char *text) {
    if (!text) return 0;
    if (text[0] == 1 && text[1] >= 'A' && text[1] <= 'Z') {
        const mivo_fe_paint rest;
        int bw = mivo_fe_button_icon(&rest, nullptr, 0, 0, text[1] - 'A', false);
        int tw = mivo_ascifont_width(text + 2, 1);
        return bw > 0 ? bw + tw + 4 : tw;
    }
    return mivo_ascifont_width(text, 1);
}
