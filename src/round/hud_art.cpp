// hud_art.cpp -- the HUD atlas from the disc's sheet, page and executable, and the art HUD.
// Every coordinate read from the executable is a byte; cells are clipped by the renderer, and
// the only reads of outside pixels (letter cutting, palettes, name records) check their bounds.
#include "round/hud_art.h"
#include "round/hud_clear.h"

#include "text/art_upload.h"
#include "round/hud_faces.h"
#include "text/labels.h"
#include "settings/settings.h"
#include "battle/beat.h"
#include "battle/judge.h"
#include "battle/state.h"
#include "format/assets.h"
#include "format/lang.h"
#include "format/texture.h"
#include "game/exe.h"
#include "gfx/draw2d.h"
#include "model/scene.h"
#include "script/art.h"
#include "script/layout.h"
#include "script/roster.h"
#include "util/math.h"

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// ---- Reading ------------------------------------------------------------------------------------

// The integers of an art key as addresses; 0 where missing.
void exe_keys(const char *key, u32 *out, int n) {
    // At most MIVO_ART_PICTURES integers fit the buffer, so a longer request is cut there and the
    // rest of `out` becomes 0. The readers below take address 0 as "no such table".
    int v[MIVO_ART_PICTURES] = {};
    int got = mivo_art_ints(key, v, n < MIVO_ART_PICTURES ? n : MIVO_ART_PICTURES);
    for (int i = 0; i < n; i++) out[i] = i < got ? (u32)v[i] : 0;
}

// A byte of the executable: at a PAL address mapped to the edition, or at the edition's own
// address (`own`); 0 outside the file.
u8 exe_byte(const mivo_exe *e, u32 a, bool own) {
    if (!own) return mivo_exe_u8(e, a);
    // The file offset is the address less the load base plus the header. Signed 64-bit arithmetic
    // lets an address below the base come out too small and fail the lower bound, where unsigned
    // arithmetic would wrap round to a huge offset.
    s64 off = (s64)a - (s64)MIVO_EXE_BASE + (s64)MIVO_EXE_HEADER;
    return e && e->data && off >= (s64)MIVO_EXE_HEADER && off < (s64)e->size ? e->data[off] : 0;
}

// A zero address gives zero bytes, so a missing key ends as a cell of width 0, which quad() skips.
void exe_bytes(const mivo_exe *e, u32 a, bool own, u8 *out, int n) {
    for (int i = 0; i < n; i++) out[i] = a ? exe_byte(e, a + (u32)i, own) : 0;
}

// Coordinates held in the low bytes of consecutive instruction words.
void exe_words(const mivo_exe *e, u32 a, u8 *out, int n) {
    // Instruction words are four bytes apart with the low byte first, so byte 4 * i is the low
    // byte of word i. These addresses are the edition's own and are not mapped.
    for (int i = 0; i < n; i++) out[i] = a ? exe_byte(e, a + 4 * (u32)i, true) : 0;
}

// Fills the cells for the edition whose coordinates sit inside instructions: `j` holds the
// addresses of those words, while `k` supplies the one real table used here, the digits' u. Cells
// are u, v, width, height; the countdown label has no height of its own and is drawn with the
// layout's letter height.
void read_ja(mivo_hud_art *a, const mivo_exe *e, const u32 *k) {
    u32 j[MIVO_HUD_JA_KEYS];
    exe_keys("hud_exe_ja", j, MIVO_HUD_JA_KEYS);
    exe_words(e, j[MIVO_HUD_JA_DRAW], a->b_draw, 4);
    exe_words(e, j[MIVO_HUD_JA_OVER], a->b_over, 4);
    exe_words(e, j[MIVO_HUD_JA_LOSE], a->b_lose, 4);
    exe_words(e, j[MIVO_HUD_JA_READY], a->b_ready, 4);
    exe_words(e, j[MIVO_HUD_JA_GO], a->b_go, 4);
    exe_words(e, j[MIVO_HUD_JA_WINS], a->b_wins, 4);
    exe_words(e, j[MIVO_HUD_JA_CD_LABEL], a->cd_label, 3);
    exe_words(e, j[MIVO_HUD_JA_RB_LABEL], a->rb_label, 4);
    exe_words(e, j[MIVO_HUD_JA_CD_V], &a->cd_digit_v, 1);
    exe_words(e, j[MIVO_HUD_JA_RB_V], &a->rb_digit_v, 1);
    u8 w[4];
    exe_words(e, j[MIVO_HUD_JA_CD_W1], &w[0], 1);
    exe_words(e, j[MIVO_HUD_JA_CD_W], &w[1], 1);
    exe_words(e, j[MIVO_HUD_JA_RB_W1], &w[2], 1);
    exe_words(e, j[MIVO_HUD_JA_RB_W], &w[3], 1);
    exe_bytes(e, k[MIVO_HUD_EXE_DIGIT_U], true, a->cd_digit_u, 10);
    // Both digit sets share their u table; they differ in row and width.
    memcpy(a->rb_digit_u, a->cd_digit_u, 10);
    for (int d = 0; d < 10; d++) {
        // The digit 1 has a width of its own and the other nine share one, so four bytes expand
        // into two tables of ten.
        a->cd_digit_w[d] = d == 1 ? w[0] : w[1];
        a->rb_digit_w[d] = d == 1 ? w[2] : w[3];
    }
    // A non-zero low row marks digits split over two rows: 0 to 7 lie in the round digits' row, 8
    // and 9 in the countdown's. cd_row() and draw_stage() both depend on this; read_intl leaves
    // the field alone, so there each set stays in one row.
    a->cd_digit_v_low = a->rb_digit_v;
}

// Fills the same fields from tables at PAL addresses, which are mapped to the edition. The cell
// table has eight bytes a row and one column per language: row 5 in language 2 is byte 8 * 5 + 2 =
// 42.
void read_intl(mivo_hud_art *a, const mivo_exe *e, const u32 *k) {
    u8 T[MIVO_HUD_ART_T];
    int lang = mivo_lang();
    for (int j = 0; j < MIVO_HUD_ART_T; j++)
        T[j] = k[MIVO_HUD_EXE_CELLS] ? exe_byte(e, k[MIVO_HUD_EXE_CELLS] + 8 * (u32)j + (u32)lang, false) : 0;
    // Some coordinates are the same for every language and stand here as constants; the rest come
    // from the language's column. The order must stay u, v, width, height, as banner() and the
    // letter cutter index them.
    const u8 over[4] = {0, 146, T[4], 17}, lose[4] = {T[5], T[6], T[7], 17};
    const u8 ready[4] = {0, T[8], T[9], T[10]}, go[4] = {T[11], T[12], T[13], 17};
    memcpy(a->b_draw, T, 4);
    memcpy(a->b_over, over, 4);
    memcpy(a->b_lose, lose, 4);
    memcpy(a->b_ready, ready, 4);
    memcpy(a->b_go, go, 4);
    memcpy(a->cd_label, T + 14, 3);
    a->cd_digit_v = T[17];
    memcpy(a->b_wins, T + 30, 4);
    memcpy(a->rb_label, T + 34, 4);
    a->rb_digit_v = T[38];
    exe_bytes(e, k[MIVO_HUD_EXE_CD_U], false, a->cd_digit_u, 10);
    exe_bytes(e, k[MIVO_HUD_EXE_CD_W], false, a->cd_digit_w, 10);
    exe_bytes(e, k[MIVO_HUD_EXE_RB_U], false, a->rb_digit_u, 10);
    exe_bytes(e, k[MIVO_HUD_EXE_RB_W], false, a->rb_digit_w, 10);
}

bool ja_art() { return mivo_lay_ja(); }

// ---- Drawing ------------------------------------------------------------------------------------

struct cell_draw {
    u32 tex;
    int row;
    // 128 is the full shade the HUD passes for a picture that is not dimmed; smaller values
    // darken.
    int shade = 128;
    mivo_blend blend = MIVO_BLEND_OPAQUE;
};

// The w x h texels from (u, v) over `at`; nothing for an empty cell or a picture that is not there.
void quad(mivo_renderer *r, const cell_draw &c, const mivo_box &at, int u, int v, int w, int h) {
    if (!c.tex || w <= 0 || h <= 0) return;
    mivo_texture_box(r, {.at = at, .u0 = (f32)u, .v0 = (f32)v, .u1 = (f32)(u + w), .v1 = (f32)(v + h), .texture = c.tex,
                         .clut_row = (u32)c.row, .colour = mivo_shade(c.shade), .blend = c.blend});
}

// A w x h cell copied 1:1 to (x, y).
void cell(mivo_renderer *r, const cell_draw &c, int x, int y, int u, int v, int w, int h) {
    quad(r, c, {(f32)x, (f32)y, (f32)(x + w), (f32)(y + h)}, u, v, w, h);
}

// A cell centred on (cx, cy) scaled by `scale` in 4.12.
void cell_scaled(mivo_renderer *r, const cell_draw &c, int cx, int cy, int u, int v, int w, int h, int scale) {
    // 4096 is life size: a width of 40 at scale 3072 gives 40 * 3072 >> 12 = 30. The right edge is
    // taken from the left edge plus the full size, so an odd size loses no pixel to the halving:
    // 31 wide runs from cx - 15 to cx + 16.
    int sw = w * scale >> 12, sh = h * scale >> 12;
    quad(r, c, {(f32)(cx - sw / 2), (f32)(cy - sh / 2), (f32)(cx - sw / 2 + sw), (f32)(cy - sh / 2 + sh)}, u, v, w, h);
}

// A sheet cell centred on the composition at y.
void banner(const mivo_hud_art *a, mivo_renderer *r, const u8 *c, int y, int h) {
    // The composition is 512 wide and starts at the renderer's origin, so a cell 100 wide begins
    // 206 in from there. Only the first three bytes of `c` are read, which lets callers pass cells
    // without a height.
    int ox = mivo_gfx_origin_x(r);
    cell(r, {a->tex, MIVO_HUD_ART_CLUT_ROW}, ox + (512 - c[2]) / 2, y, c[0], c[1], c[2], h);
}

// The jitter of the pop-ups: a hash of the beat clock's tick.
int jitter(u32 tick, u32 k, u32 n) {
    // Returns 0 to n - 1; the arithmetic is unsigned, so the remainder cannot be negative. `k`
    // separates the streams, so x, y and scale move independently within a tick, and the same tick
    // gives the same value however often it is drawn.
    u32 x = tick * 0x9E3779B1u + k * 0x9E37u;
    return (int)((x ^ (x >> 15)) % n);
}

// The countdown digit's row: the low row for 0..7 when there is one.
int cd_row(const mivo_hud_art *a, int d) { return a->cd_digit_v_low && d <= 7 ? a->cd_digit_v_low : a->cd_digit_v; }

// Writes a line with the letters cut from the sheet's own banners. `sw` must be the width from
// mivo_hud_art_word_width, since the line is centred by it before any letter is placed.
void draw_single(const mivo_hud_art *a, mivo_renderer *r, const char *text, int sw, int y) {
    // words[0] is the advance of a space, words[1] the overlap between neighbouring letters and
    // words[2] the letter height. The measuring function uses 12 and 2 for the first two, so the
    // centring depends on the layout agreeing with it.
    const s16 *words = mivo_layv("hud_art.words");
    int x = mivo_gfx_origin_x(r) + (512 - sw) / 2;
    bool after_letter = false;
    for (const char *p = text; *p; p++) {
        if (*p == ' ') {
            x += words[0];
            after_letter = false;
            continue;
        }
        if (*p < 'A' || *p > 'Z' || !a->letter_w[*p - 'A']) continue;
        int l = *p - 'A';
        // Cut letters carry up to two spare columns on either side, so a letter following another
        // is pulled back; after a space there is nothing to overlap.
        if (after_letter) x -= words[1];
        cell(r, {a->tex, MIVO_HUD_ART_CLUT_ROW}, x, y, a->letter_u[l], a->letter_v[l], a->letter_w[l], words[2]);
        x += a->letter_w[l];
        after_letter = true;
    }
}

// The label and one or two digits are measured together first, so that the pair is centred as one.
// Stage 12 gives the digits 1 and 2; stage 7 gives a single digit with no leading zero.
void draw_stage(const mivo_hud_art *a, mivo_renderer *r, int n, int y) {
    const s16 *round = mivo_layv("hud_art.round"), *words = mivo_layv("hud_art.words");
    int digits[2], count = 0;
    if (n >= 10) digits[count++] = n / 10 % 10;
    digits[count++] = n % 10;
    int total = a->rb_label[2] + round[0];
    for (int i = 0; i < count; i++) total += a->rb_digit_w[digits[i]];
    int x = mivo_gfx_origin_x(r) + (512 - total) / 2;
    cell_draw c{a->tex, MIVO_HUD_ART_CLUT_ROW};
    cell(r, c, x, y, a->rb_label[0], a->rb_label[1], a->rb_label[2], a->rb_label[3]);
    x += a->rb_label[2] + round[0];
    // The digits' top is placed relative to the label's bottom edge, so round[1] has to allow for
    // the label's height.
    int dy = y + round[1] + a->rb_label[3];
    for (int i = 0; i < count; i++) {
        // Where the digits are split over two rows, 8 and 9 come from the countdown's row; see
        // read_ja.
        int d = digits[i], v = a->cd_digit_v_low && d >= 8 ? a->cd_digit_v : a->rb_digit_v;
        cell(r, c, x, dy, a->rb_digit_u[d], v, a->rb_digit_w[d], words[2]);
        x += a->rb_digit_w[d];
    }
}

// by[0], by[1] and by[2] are the heights of the headline, the line below it and the countdown
// digit. The first chain picks the outcome, the second adds the continue or game-over banner, and
// the two are independent: a draw does not suppress the second.
void result_banners(const mivo_hud_art *a, mivo_renderer *r, const mivo_battle_state *b, const s16 *by) {
    const s16 *words = mivo_layv("hud_art.words");
    s32 s0 = b->ctx.score[0], s1 = b->ctx.score[1];
    int ox = mivo_gfx_origin_x(r);
    if (b->versus && s0 == s1) {
        banner(a, r, a->b_draw, by[0], a->b_draw[3]);
    } else if (b->cd_state == 0) {
        // In versus the higher score wins, a tie having been dealt with above. Alone, the human's
        // own AHEAD flag decides, not the scores; without it the losing banner is drawn and the
        // winner stays -1, which skips the name line.
        int winner = -1;
        if (b->versus)
            winner = s0 > s1 ? 0 : 1;
        else if (b->ctx.ps[b->human].flags & MIVO_PF_AHEAD)
            winner = b->human;
        else
            banner(a, r, a->b_lose, by[0], a->b_lose[3]);
        int m = winner >= 0 ? b->ctx.moveset[winner] : -1;
        if (m >= 0 && m < MIVO_HUD_ART_NAMES) {
            int nw = mivo_hud_art_name_width(a, m);
            // Without a name picture the name's room is reckoned at 6 pixels a character, so a
            // five-letter name takes 30 and the wins word still stands in the right place. strnlen
            // keeps the count inside the name field.
            int width = nw ? nw : 6 * (int)strnlen(b->data.name[m], MIVO_NAME_LEN);
            int nx = 0, wx = 0;
            mivo_hud_art_wins_layout(a, width, &nx, &wx);
            if (nw)
                cell(r, {a->name_tex[m], a->name_row[m]}, ox + nx, by[1], a->name_u[m], a->name_v[m], nw, words[2]);
            cell(r, {a->tex, MIVO_HUD_ART_CLUT_ROW}, ox + wx, by[1], a->b_wins[0], a->b_wins[1], a->b_wins[2],
                 a->b_wins[3]);
        }
    }
    if (b->cd_state == 1) {
        const u8 label[3] = {a->cd_label[0], a->cd_label[1], a->cd_label[2]};
        banner(a, r, label, by[1], words[2]);
        // The digit changes every 50 steps: 449 shows 8. Adding 10 before the second remainder
        // keeps a negative step within the tables, so -60 gives -1 and then 9.
        int d = (b->cd_step / 50 % 10 + 10) % 10;
        const u8 digit[3] = {a->cd_digit_u[d], (u8)cd_row(a, d), a->cd_digit_w[d]};
        banner(a, r, digit, by[2], words[2]);
    } else if (b->cd_state == 2) {
        banner(a, r, a->b_over, by[1], a->b_over[3]);
    }
}

void draw_prompts(const mivo_hud_art *a, mivo_renderer *r, const mivo_battle_state *b, const mivo_settings *s) {
    // pr[0] and pr[1] are the heights of the two rows, pr[2] their x, pr[4] and pr[5] the markers'
    // offset, and pr[8] the shift to the second player's side.
    const s16 *pr = mivo_layv("hud.prompt");
    u32 sub = mivo_battle_flash_sub(b);
    int q = b->ctx.beat_counter % 4;
    for (int p = 0; p < 2; p++) {
        if (!mivo_battle_hud_prompts(b, p)) continue;
        bool held = (b->ctx.ps[p].flags & (MIVO_PF_SPECIAL_DONE | MIVO_PF_WINDUP)) != 0;
        bool hi = false, hi5 = false, off = false;
        int clut_btn = 1, clut_dir = 1;
        // For the first nine sub-ticks one kind of glyph takes palette 0: the buttons on beat 0 of
        // the four, the directions on the other three. The marker flash follows the same split,
        // the sixth marker on beat 0 and the first five otherwise, but lasts
        // MIVO_BEAT_FLASH_TICKS.
        if (q == 0 && sub < 9)
            hi5 = sub < MIVO_BEAT_FLASH_TICKS, clut_btn = 0;
        else if (q != 0 && sub < 9)
            hi = sub < MIVO_BEAT_FLASH_TICKS, clut_dir = 0;
        // In practice a player who has done the special or is winding up gets unlit markers; the
        // glyphs keep their palettes.
        if (b->practice && held) off = true, hi = hi5 = false;
        int dx = p ? pr[8] : 0, rows = b->hud_count[p] < 2 ? b->hud_count[p] : 2;
        // Clear of the touch controls over the picture, as the art-free prompts stand.
        const int rise = mivo_hud_prompt_rise(r, p);
        // The side's rows are noted with the same rise they are drawn at, and a false answer
        // leaves that side's prompts out.
        if (!mivo_hud_note_prompts(r, p, rise)) continue;
        for (int k = 0; k < rows; k++) {
            // The rise is taken off the row's height once and reaches both the markers and the
            // glyphs, which keeps them aligned.
            const int ry = pr[k] - rise;
            mivo_hud_art_markers(a, r, pr[4] + dx, pr[5] + ry, hi, hi5, off);
            const mivo_steps &st = b->hud[p][k].steps;
            int done = s && s->display.entered_steps ? mivo_battle_steps_entered(b, p, k) : 0;
            // A row has six slots, so longer step lists are cut to six.
            mivo_hud_art_prompt_row(a, r, p, st.step, st.len > 6 ? 6 : st.len, pr[2] + dx, ry, clut_btn, clut_dir,
                                    done);
        }
    }
}

void draw_stock_plates_combos(const mivo_hud_art *a, mivo_renderer *r, const mivo_battle_state *b,
                              const mivo_settings *s) {
    // st holds the stock's x, the second side's offset, y and pitch, with st[5] the x beyond which
    // a row grows leftwards. The three parts below have separate conditions; the combo comes last,
    // so its `continue` skips nothing else.
    const s16 *st = mivo_layv("hud.stock"), *hs = mivo_layv("hud_art.stock"), *lv = mivo_layv("hud_art.level");
    const s16 *cb = mivo_layv("hud.combo"), *hc = mivo_layv("hud_art.combo");
    int ox = mivo_gfx_origin_x(r), q = b->ctx.beat_counter % 4;
    u32 tick = b->clock.tick;
    for (int p = 0; p < 2; p++) {
        bool dim = false;
        int count = mivo_battle_hud_stock(b, p, &dim);
        bool tutorial_stock = mivo_battle_hud_part(b, MIVO_TUT_HUD_STOCK, p);
        if (a->tex_btn && count >= 1 && count <= 8 && !b->practice && tutorial_stock) {
            int base = st[0] + (p ? st[1] : 0), x = ox + base;
            // Past the threshold the row moves left one pitch for each icon beyond two, which pins
            // its last icon: with five icons the shift is three pitches, and the fifth stands
            // where the second of two would.
            if (base > st[5] && count > 2) x -= (count - 2) * st[3];
            bool lit = (b->ctx.gate & MIVO_BG_TURN_MASK) == 0 && !dim;
            int frame = lit ? a->stock_frame[q] : a->stock_frame[0];
            // Frames are signed bytes, and a negative one would give a u left of the icons, so it
            // falls back to frame 0.
            if (frame < 0) frame = 0;
            // The product is in units of 128: 72 at a HUD shade of 128 stays 72, and 128 at 64
            // becomes 64. Only the human's own side is darkened by `dim` here; the other side
            // shows it through the unlit palette.
            int shade = ((dim && p == b->human ? 72 : 128) * mivo_battle_hud_shade(b, p, true)) >> 7;
            cell_draw c{a->tex_btn, lit ? 12 : 13, shade};
            // Frame 1 has a height of its own, hs[4]; the other frames use hs[3].
            for (int i = 0; i < count; i++)
                cell(r, c, x + i * st[3], st[2], hs[0] * frame, hs[1], hs[2], frame == 1 ? hs[4] : hs[3]);
        }
        if (s && s->display.attack_button && mivo_battle_attack_button_side(b, p) && tutorial_stock)
            mivo_hud_attack_button(r, b, p, ox + st[0] + (p ? st[1] + hs[2] + st[3] : 0), st[2], hs[3]);
        bool tut = b->tutorial != MIVO_TUT_NONE;
        if (a->tex_lvl && !b->practice && (!tut || mivo_battle_hud_part(b, MIVO_TUT_HUD_GAUGE, p))) {
            // The level picks the palette row, so it is held to 0 to 6, the rows the plates use.
            int level = b->ctx.ps[p].level < 0 ? 0 : b->ctx.ps[p].level > 6 ? 6 : b->ctx.ps[p].level;
            cell_draw c{a->tex_lvl, level, tut ? mivo_battle_hud_shade(b, p, false) : 128, MIVO_BLEND_SUBTRACTIVE};
            cell(r, c, ox + lv[p], lv[2], lv[3], lv[4 + p], lv[6], lv[7]);
        }
        int combo = b->ctx.ps[p].combo;
        // Combos outside 2 to 7 have no pop-up.
        if (combo < 2 || combo > 7 || !mivo_battle_hud_player(b, p)) continue;
        int bx = cb[0] + (p ? cb[2] : 0);
        u32 k = (u32)p;
        if (combo < 5) {
            // Combos 2 to 4 use glyphs 0 to 2 followed by a shared cell, the pair being centred
            // together. Position jitter is -1 to +1 on both axes, and the second cell reuses x and
            // y so that the two shake as one.
            const u8 *g = a->combo_glyph[combo - 2];
            int x = ox + bx - 1 + jitter(tick, 1 + k, 3) - ((hc[2] + g[2]) >> 1);
            int y = cb[1] - 1 + jitter(tick, 3 + k, 3) - hc[4];
            cell_draw c{a->tex, 4};
            cell(r, c, x, y, g[0], g[1], g[2], g[3]);
            cell(r, c, x + g[2], y, hc[0], hc[1], hc[2], hc[3]);
        } else {
            // Combos 5 to 7 use glyphs 4 to 6 and palette rows 2 to 0. They shake by up to 3
            // pixels, and their scale runs from 24 * 128 = 3072 to 39 * 128 = 4992, about 0.75 to
            // 1.22 of life size.
            const u8 *g = a->combo_glyph[combo - 1];
            cell_scaled(r, {a->tex, 7 - combo}, ox + bx - 3 + jitter(tick, 5 + k, 7), cb[1] - 3 + jitter(tick, 7 + k, 7),
                        g[0], g[1], g[2], g[3], (jitter(tick, 11 + k, 16) + 24) * 128);
        }
    }
}

// The point through the scene's camera and projection, whichever the player chose; `depth` is
// its distance in front of the camera. False when the scene has no projection.
bool project(const mivo_scene *sc, vec3 world, f32 *depth, mivo_projected *out) {
    const mivo_projection &pr = sc->projection;
    // `depth` and `out` are left as the caller set them in this case, so the result must be
    // checked before they are used.
    if (!pr.project) return false;
    *depth = mivo_projection_project_depth(&pr, &sc->cam.view, world, out);
    return true;
}

// Saturates where a plain cast would wrap: 300 gives 255, not 44.
u8 clamp255(s32 v) { return (u8)(v < 0 ? 0 : v > 255 ? 255 : v); }

}  // namespace

// ---- Loading ------------------------------------------------------------------------------------

bool mivo_hud_art_apply_palette(mivo_texture *page, const u8 *tim, size_t n) {
    // Copies the palettes of a TIM file over those of an already decoded page. Everything is
    // checked before the first write, so a false return leaves the page as it was.
    if (!page || !tim || n <= 23 || !page->clut) return false;
    // A TIM opens with 0x10, and bit 3 of its flags says that a palette block follows. That
    // block's width and row count are at bytes 16 and 18, its colours from byte 20.
    if (rd32(tim) != 0x10 || !(rd32(tim + 4) & 8)) return false;
    u32 cw = rd16(tim + 16), rows = rd16(tim + 18);
    // Sixteen 2-byte colours make 32 bytes a row: 14 rows need 14 * 32 + 20 = 468 bytes. The page
    // must have at least as many rows; those beyond the file's keep their colours.
    if (cw != 16 || rows == 0 || page->clut_count < rows || n < (size_t)rows * 32 + 20) return false;
    // The page's table has 256 entries a row whatever the depth, hence the different strides on
    // the two sides.
    for (u32 i = 0; i < rows; i++)
        for (int c = 0; c < 16; c++) page->clut[(size_t)i * 256 + (size_t)c] = rd16(tim + 20 + i * 32 + (u32)c * 2);
    return true;
}

// Uploads an archive page under another palette and returns its texture id, 0 on failure. The
// caller owns that texture.
u32 mivo_hud_art_page_with_palette(mivo_archive *ar, mivo_renderer *r, int page, int pal_sub) {
    if (!ar || !r || page < 0) return 0;
    mivo_texture t{};
    if (!mivo_archive_texture(ar, (u32)page, &t)) return 0;
    u32 size = 0;
    const u8 *tim = pal_sub >= 0 ? mivo_archive_raw(ar, (u32)pal_sub, &size) : nullptr;
    // The result is ignored on purpose of the flow here: with no palette entry, or one that does
    // not fit, the page is uploaded in its own colours.
    mivo_hud_art_apply_palette(&t, tim, size);
    u32 id = mivo_gfx_upload_texture(r, &t);
    mivo_texture_free(&t);
    return id;
}

// Finds the separate letters inside a banner picture by its empty columns and pairs them, left to
// right, with the letters of `word`. Returns how many letters were newly recorded.
int mivo_hud_art_cut_letters(mivo_hud_art *a, const u8 *index, int sw, int sh, int u, int v, int w,
                             const char *word) {
    if (!a || !index || !word || u < 0 || v < 0 || w <= 0 || sw <= 0 || sh <= 0) return 0;
    // The sums are widened to 64 bits so that they cannot overflow. px() has no check of its own
    // and relies on this one for the whole rectangle.
    if ((s64)u + w > sw || (s64)v + MIVO_HUD_ART_CUT_ROWS > sh) return 0;
    auto px = [&](int x, int y) { return index[(size_t)y * (size_t)sw + (size_t)x]; };
    u32 count[256] = {};
    for (int y = v; y < v + MIVO_HUD_ART_CUT_ROWS; y++)
        for (int x = u; x < u + w; x++) count[px(x, y)]++;
    // The commonest non-zero index is taken as the letters' body. Other indices do not count as
    // ink, so a thin edge in another colour cannot join two letters.
    int ink = 0;
    u32 best = 0;
    for (int i = 1; i < 256; i++)  // the most used non-zero index, the lowest on a tie
        if (count[i] > best) best = count[i], ink = i;
    if (!ink) return 0;
    int start[MIVO_HUD_ART_RUNS], end[MIVO_HUD_ART_RUNS], runs = 0, open = -1;
    // The loop goes one column past the cell, where nothing is read and the column counts as
    // blank; that closes a run touching the right edge. `end` is therefore exclusive.
    for (int x = u; x <= u + w && runs < MIVO_HUD_ART_RUNS; x++) {
        bool inked = false;
        for (int y = v; x < u + w && y < v + MIVO_HUD_ART_CUT_ROWS && !inked; y++) inked = px(x, y) == ink;
        if (inked && open < 0) open = x;
        if (!inked && open >= 0) {
            start[runs] = open, end[runs] = x, runs++;
            open = -1;
        }
    }
    int letters = 0, marks = 0;
    for (const char *p = word; *p; p++) {
        if (*p >= 'A' && *p <= 'Z' && letters < MIVO_HUD_ART_RUNS) letters++;
        if (*p == '!' || *p == '?') marks++;
    }
    // Runs and characters must match in number or the pairing would shift. For "GO!" three runs
    // are expected; if two letters touch there are two, and nothing is cut from this picture.
    if (runs != letters + marks) return 0;
    int k = 0, cut = 0;
    for (const char *p = word; *p && k < runs; p++) {
        if (*p == '!' || *p == '?') {
            k++;
            continue;
        }
        if (*p < 'A' || *p > 'Z') continue;
        // The run is consumed before the test for a known letter, so skipping a repeated letter
        // keeps the following ones in step. The first picture to supply a letter wins.
        int l = *p - 'A', run = k++;
        if (a->letter_w[l]) continue;
        // Two columns are added on both sides for the letter's edge, kept within the cell: a run
        // from 40 to 52 becomes u 38 and width 16.
        int lu = start[run] - 2 < u ? u : start[run] - 2;
        int le = end[run] + 2 > u + w ? u + w : end[run] + 2;
        // The atlas stores bytes, so a letter that does not fit is left uncut, not truncated, and
        // a later word may still supply it.
        if (lu > 255 || v > 255 || le - lu > 255) continue;
        a->letter_u[l] = (u8)lu, a->letter_v[l] = (u8)v, a->letter_w[l] = (u8)(le - lu);
        cut++;
    }
    return cut;
}

// A record is u, v, archive page, palette row and width; a zero page or width means there is no
// name picture. The test keeps the cell within the page's width, its rows v to v + 16 within the
// height, and its palette row within the table.
bool mivo_hud_art_name_fits(const u8 rec[5], const mivo_texture *t) {
    if (!rec || !t || rec[2] == 0 || rec[4] == 0) return false;
    return t->w >= (u32)rec[0] + rec[4] && (u32)rec[1] + 16 < t->h && rec[3] < t->clut_count;
}

void mivo_hud_art_read_exe(mivo_hud_art *a, const mivo_exe *e, const u8 *sheet_index, int sw, int sh) {
    if (!a || !e) return;
    u32 k[MIVO_HUD_EXE_KEYS];
    exe_keys("hud_exe", k, MIVO_HUD_EXE_KEYS);
    bool ja = ja_art();
    u8 frames[4];
    exe_bytes(e, k[MIVO_HUD_EXE_STOCK], ja, frames, 4);
    for (int i = 0; i < 4; i++) a->stock_frame[i] = (s8)frames[i];
    // Seven glyphs of four bytes, read as one block through the first one's address.
    exe_bytes(e, k[MIVO_HUD_EXE_COMBO], ja, &a->combo_glyph[0][0], 28);
    // No letters are cut on this path. After mivo_hud_art_load their widths are 0, so
    // mivo_hud_art_word_width answers -1 and the lettered single-stage line is not offered.
    if (ja) {
        read_ja(a, e, k);
        return;
    }
    read_intl(a, e, k);
    // The order matters: a letter found in several words comes from the first that yields it.
    // Without sheet indices the cutter returns at once and the cells read above still stand.
    struct {
        const u8 *c;
        const char *label;
    } cuts[] = {{a->rb_label, "hud.stage"}, {a->b_ready, "hud.ready"}, {a->b_draw, "hud.draw"},
                {a->b_go, "hud.go"},        {a->b_wins, "hud.wins"},   {a->b_lose, "hud.you_lose"},
                {a->b_over, "hud.game_over"}, {a->cd_label, "hud.continue"}};
    for (const auto &c : cuts)
        mivo_hud_art_cut_letters(a, sheet_index, sw, sh, c.c[0], c.c[1], c.c[2], mivo_label_raw(c.label));
}

void mivo_hud_art_load(mivo_hud_art *a, mivo_assets *assets, mivo_renderer *r) {
    // The atlas is overwritten without freeing textures it may hold, so one already loaded must go
    // through mivo_hud_art_free first. Each early return then leaves an atlas that is not ready.
    if (!a) return;
    *a = mivo_hud_art{};
    mivo_exe e{};
    if (!r || !mivo_exe_open(&e, assets)) return;
    mivo_texture sheet{};
    if (!mivo_art_texture(assets, "hud_sheet", 0, &sheet)) return;
    std::vector<u8> index;
    int sw = (int)sheet.w, sh = (int)sheet.h;
    // The indices are copied because the sheet is freed after its upload, while the letters are
    // cut from them at the very end.
    if (sheet.index) index.assign(sheet.index, sheet.index + (size_t)sheet.w * sheet.h);
    a->tex = mivo_gfx_upload_texture(r, &sheet);
    mivo_texture_free(&sheet);
    if (!a->tex) return;

    // Entry 0 is the page, the others palettes. They are all read from the first entry's archive,
    // so the later entries matter for their numbers, not their archives.
    int entry[4] = {-1, -1, -1, -1}, pages = mivo_art_count("hud_page");
    mivo_archive *page_ar = nullptr;
    for (int i = 0; i < 4 && i < pages; i++) {
        mivo_archive *ar = mivo_art_archive(assets, "hud_page", i, &entry[i]);
        if (i == 0) page_ar = ar;
    }
    // Buttons, levels and effects are the same page uploaded under different palettes, which is
    // why the drawing code picks a texture as well as a palette row. With no fourth entry the
    // effects borrow the buttons' palette.
    if (pages >= 3 && page_ar) {
        a->tex_btn = mivo_hud_art_page_with_palette(page_ar, r, entry[0], entry[1]);
        a->tex_lvl = mivo_hud_art_page_with_palette(page_ar, r, entry[0], entry[2]);
        a->tex_fx = mivo_hud_art_page_with_palette(page_ar, r, entry[0], pages >= 4 ? entry[3] : entry[1]);
    }
    a->tex_no_pad = mivo_upload_art(r, assets, "no_pad", 0, &a->no_pad_w, &a->no_pad_h);

    u32 k[MIVO_HUD_EXE_KEYS];
    exe_keys("hud_exe", k, MIVO_HUD_EXE_KEYS);
    int roster = mivo_roster_count();
    // Records are five bytes apart, so dancer 3's begins at offset 15. A missing table address
    // ends the loop at once.
    for (int m = 0; m < roster && m < MIVO_HUD_ART_NAMES && k[MIVO_HUD_EXE_NAMES]; m++) {
        u8 rec[5];
        exe_bytes(&e, k[MIVO_HUD_EXE_NAMES] + 5 * (u32)m, ja_art(), rec, 5);
        char path[256];
        if (rec[2] == 0 || !mivo_roster_path(path, sizeof path, m, 0, 0, true)) continue;
        mivo_archive *ar = mivo_assets_archive(assets, path);
        mivo_texture t{};
        if (!ar || !mivo_archive_texture(ar, (u32)rec[2] + 3, &t)) continue;
        if (mivo_hud_art_name_fits(rec, &t)) {
            a->name_tex[m] = mivo_gfx_upload_texture(r, &t);
            // The cell is stored only with a texture behind it; mivo_hud_art_name_width goes by
            // the texture and gives 0 otherwise.
            if (a->name_tex[m]) {
                a->name_u[m] = rec[0], a->name_v[m] = rec[1], a->name_row[m] = rec[3], a->name_w[m] = rec[4];
            }
        }
        mivo_texture_free(&t);
    }
    mivo_hud_art_read_exe(a, &e, index.empty() ? nullptr : index.data(), sw, sh);
}

void mivo_hud_art_free(mivo_hud_art *a, mivo_renderer *r) {
    if (!a) return;
    // Without a renderer the ids are forgotten but the textures are not freed. Clearing the atlas
    // at the end makes a second call find nothing to free.
    if (r) {
        for (u32 id : {a->tex, a->tex_btn, a->tex_lvl, a->tex_fx, a->tex_no_pad})
            if (id) mivo_gfx_free_texture(r, id);
        for (u32 id : a->name_tex)
            if (id) mivo_gfx_free_texture(r, id);
    }
    *a = mivo_hud_art{};
}

bool mivo_hud_art_ready(const mivo_hud_art *a) { return a && a->tex; }

// Uploads another copy of the button page at each call. No atlas records the id, so
// mivo_hud_art_free does not release it; that is left to the caller.
u32 mivo_hud_art_icon_page(mivo_assets *assets, mivo_renderer *r) {
    if (mivo_art_count("hud_page") < 3) return 0;
    int page = -1, pal = -1;
    mivo_archive *ar = mivo_art_archive(assets, "hud_page", 0, &page);
    mivo_art_archive(assets, "hud_page", 1, &pal);
    return mivo_hud_art_page_with_palette(ar, r, page, pal);
}

u32 mivo_hud_art_fx_page(mivo_assets *assets, mivo_renderer *r) {
    int n = mivo_art_count("hud_page");
    if (n < 3) return 0;
    int page = -1, pal = -1;
    mivo_archive *ar = mivo_art_archive(assets, "hud_page", 0, &page);
    // The palette choice has to match the one made for tex_fx in mivo_hud_art_load.
    mivo_art_archive(assets, "hud_page", n >= 4 ? 3 : 1, &pal);
    return mivo_hud_art_page_with_palette(ar, r, page, pal);
}

// ---- Measures -----------------------------------------------------------------------------------

int mivo_hud_art_word_width(const mivo_hud_art *a, const char *text) {
    // Gives -1 as soon as a character has no cut letter, so a line is either drawn whole or not
    // chosen. With letters 16 and 14 wide, two together measure 16 + 14 - 2 = 28, and 42 with a
    // space between them.
    if (!a || !text) return -1;
    int w = 0;
    bool after_letter = false;
    for (const char *p = text; *p; p++) {
        if (*p == ' ') {
            w += 12;
            after_letter = false;
            continue;
        }
        if (*p < 'A' || *p > 'Z' || !a->letter_w[*p - 'A']) return -1;
        w += a->letter_w[*p - 'A'] - (after_letter ? 2 : 0);
        after_letter = true;
    }
    return w;
}

int mivo_hud_art_name_width(const mivo_hud_art *a, int m) {
    return a && m >= 0 && m < MIVO_HUD_ART_NAMES && a->name_tex[m] ? a->name_w[m] : 0;
}

void mivo_hud_art_wins_layout(const mivo_hud_art *a, int name_width, int *name_x, int *wins_x) {
    int ww = a ? a->b_wins[2] : 0;
    // The name and the wins word are centred without the gap, which then pushes only the word:
    // widths 60 and 40 with a gap of 8 give 206 and 274. Both are relative to the composition, so
    // callers add the origin.
    int nx = 256 - ((name_width + ww) >> 1);
    int gap = mivo_lang_letter() == 'S' ? 0 : mivo_lay_i("hud_art.wins_gap", 0);
    if (name_x) *name_x = nx;
    if (wins_x) *wins_x = nx + name_width + gap;
}

// ---- Drawing ------------------------------------------------------------------------------------

void mivo_hud_art_draw(const mivo_hud_art *a, mivo_renderer *r, const mivo_battle_state *b,
                       const mivo_settings *settings) {
    if (!mivo_hud_art_ready(a) || !r || !b || !b->rules) return;
    const s16 *by = mivo_layv("hud.banner_y");
    if (!b->tut_banner_off) {
        // The single-stage line is measured only in free play, and the banner choice is told
        // whether it can be drawn; -1 or an empty line (0) rules it out.
        int sw = -1;
        char single[MIVO_LABEL_TEXT];
        mivo_label_copy("hud.single_stage", single, sizeof single);
        if (b->free_play) sw = mivo_hud_art_word_width(a, single);
        switch (mivo_battle_intro_banner(b, sw > 0)) {
            case MIVO_INTRO_BANNER_READY: banner(a, r, a->b_ready, by[0], a->b_ready[3]); break;
            case MIVO_INTRO_BANNER_GO: banner(a, r, a->b_go, by[0], a->b_go[3]); break;
            case MIVO_INTRO_BANNER_STAGE: draw_stage(a, r, b->ladder.cursor + 1, by[0]); break;
            case MIVO_INTRO_BANNER_SINGLE: draw_single(a, r, single, sw, by[0]); break;
            default: break;
        }
    }
    if (!b->result_hidden && (b->phase == MIVO_PHASE_RESULT || b->end_banner) && !b->practice && b->fin_state == 0)
        result_banners(a, r, b, by);
    if (b->phase == MIVO_PHASE_RESULT) {
        u8 fs = b->fin_state;
        // An unsigned difference: a start tick still ahead of the clock wraps to a huge value,
        // which the test below 61 rejects. The mask keeps the index to the two dancers.
        u32 since = b->clock.tick - b->dancer[b->human & 1].start_tick;
        if ((fs >= 1 && fs <= 3) || (fs == 4 && since < 61)) {
            const s16 *fl = mivo_layv("hud_art.flash");
            cell_scaled(r, {a->tex, 3}, mivo_gfx_origin_x(r) + fl[0], fl[1], fl[2], fl[3], fl[4], fl[5],
                        (jitter(b->clock.tick, 17, 16) + 24) * 128);
        }
    }
    // The banners and the flash above do not depend on this test or on the show_hud setting; what
    // follows does.
    if (!mivo_battle_hud_on(b)) return;
    bool show_hud = !settings || settings->display.show_hud;
    // Null settings count as everything shown. The prompts need both show_prompt and show_hud.
    if (a->tex_btn && (!settings || (settings->display.show_prompt && show_hud))) draw_prompts(a, r, b, settings);
    if (show_hud) draw_stock_plates_combos(a, r, b, settings);
}

bool mivo_hud_art_draw_count(const mivo_hud_art *a, mivo_renderer *r, int n) {
    // A digit without a width cannot be drawn; false lets the caller show the count some other
    // way.
    if (!mivo_hud_art_ready(a) || !r || n < 0 || n > 9 || !a->cd_digit_w[n]) return false;
    const u8 digit[3] = {a->cd_digit_u[n], (u8)cd_row(a, n), a->cd_digit_w[n]};
    banner(a, r, digit, mivo_lay_i("hud.banner_y", 0), mivo_lay_i("hud_art.words", 2));
    return true;
}

void mivo_hud_art_prompt_row(const mivo_hud_art *a, mivo_renderer *r, int side, const u8 *steps, int len, int x,
                             int y, int clut_btn, int clut_dir, int done) {
    if (!a || !a->tex_btn || !r || !steps || len <= 0) return;
    const s16 *g = mivo_layv("hud_art.glyph"), *btn = mivo_layv("hud_art.buttons"), *arr = mivo_layv("hud_art.arrows");
    // Rows end at the sixth slot: four steps begin two pitches in. This counts one slot per step.
    int P = mivo_lay_i("hud.prompt", 3), cx = mivo_gfx_origin_x(r) + x + (6 - len) * P;
    // A dimmed glyph: row 1 at shade 48 (unlit) or 96 (lit).
    auto glyph = [&](int u, int v, int clut, bool dim) {
        cell_draw c{a->tex_btn, dim ? 1 : clut, dim ? (clut ? MIVO_HUD_DIM_SHADE : MIVO_HUD_DIM_FLASH) : 128};
        cell(r, c, cx, y, u, v, g[0], g[1]);
    };
    for (int i = 0; i < len; i++) {
        int st = steps[i];
        // `done` counts steps, not glyphs, so both buttons of a double step dim together.
        bool dim = i < done;
        if (st == 0) {
            // An empty step still takes its slot, so the later ones keep their places.
            cx += P;
        } else if (st & 0xF0) {
            int d = st & 0x10 ? 0 : st & 0x20 ? 1 : st & 0x40 ? 2 : 3;  // a diagonal shows its first bit
            glyph(arr[d], arr[4], clut_dir, dim);
            cx += P;
        } else {
            // A step may hold both buttons; each gets its own glyph and slot. The controller face
            // is tried first, and the sheet's glyph stands in when it reports that it drew
            // nothing.
            for (int bit : {2, 4}) {
                if (!(st & bit)) continue;
                bool lit = clut_btn == 0;
                bool drawn = dim ? mivo_hud_face_dimmed(r, side, cx, y, g[0], g[1], bit, lit)
                                 : mivo_hud_face(r, side, cx, y, g[0], g[1], bit, lit);
                if (!drawn) glyph(bit == 2 ? btn[0] : btn[2], bit == 2 ? btn[1] : btn[3], clut_btn, dim);
                cx += P;
            }
        }
    }
}

void mivo_hud_art_markers(const mivo_hud_art *a, mivo_renderer *r, int x, int y, bool hi, bool hi5, bool off) {
    if (!a || !a->tex_btn || !r) return;
    const s16 *m = mivo_layv("hud_art.markers");
    int P = mivo_lay_i("hud.prompt", 3), ox = mivo_gfx_origin_x(r);
    for (int i = 0; i < 6; i++) {
        // The sixth marker has its own pair of palettes, 4 lit and 5 unlit, against 2 and 3 for
        // the others; `off` puts all six in row 3.
        int row = off ? 3 : i < 5 ? (hi ? 2 : 3) : (hi5 ? 4 : 5);
        cell(r, {a->tex_btn, row, 128, MIVO_BLEND_AVG}, ox + x + i * P, y, m[2 * i], m[2 * i + 1], m[12], m[13]);
    }
}

void mivo_hud_art_icon(const mivo_hud_art *a, mivo_renderer *r, int x, int y, int u, int v, int row) {
    if (!a || !r) return;
    // Coordinates are in view units with no origin added. If the button page was not loaded its id
    // is 0 and quad() draws nothing.
    cell(r, {a->tex_btn, row}, x, y, u, v, mivo_lay_i("hud_art.glyph", 0), mivo_lay_i("hud_art.glyph", 1));
}

void mivo_hud_art_stock_icon(const mivo_hud_art *a, mivo_renderer *r, int x, int y, bool lit) {
    if (!a || !r) return;
    const s16 *hs = mivo_layv("hud_art.stock");
    // A still icon: frame 0 is used whatever the beat, unlike the stock in battle.
    int frame = a->stock_frame[0] < 0 ? 0 : a->stock_frame[0];
    cell(r, {a->tex_btn, lit ? 12 : 13}, x, y, hs[0] * frame, hs[1], hs[2], frame == 1 ? hs[4] : hs[3]);
}

void mivo_hud_art_level_plate(const mivo_hud_art *a, mivo_renderer *r, int x, int y, int level) {
    if (!a || !r) return;
    const s16 *lv = mivo_layv("hud_art.level");
    level = level < 0 ? 0 : level > 6 ? 6 : level;
    // Uses the left side's cell, lv[4], for whichever side it is drawn.
    cell(r, {a->tex_lvl, level, 128, MIVO_BLEND_SUBTRACTIVE}, x, y, lv[3], lv[4], lv[6], lv[7]);
}

bool mivo_hud_art_draw_no_pad(const mivo_hud_art *a, mivo_renderer *r) {
    // False means nothing was drawn, so the caller can put something else in its place.
    if (!a || !r || !a->tex_no_pad) return false;
    int x = mivo_gfx_origin_x(r) + (512 - a->no_pad_w) / 2;
    int y = mivo_gfx_origin_y(r) + mivo_lay_i("pause.no_pad", 4);
    cell(r, {a->tex_no_pad, 0}, x, y, 0, 0, a->no_pad_w, a->no_pad_h);
    return true;
}

void mivo_hud_art_draw_fx(const mivo_hud_art *a, mivo_renderer *r, const mivo_scene *sc, const mivo_battle_state *b) {
    if (!a || !a->tex_btn || !r || !sc || !b) return;
    // Sprites go from the last to the first, so the lower numbers are submitted later.
    for (int p = 0; p < 2; p++)
        for (int i = b->fx_sprite_count[p] - 1; i >= 0; i--) {
            mivo_fx_sprite s{};
            if (!mivo_battle_fx_sprite_at(&s, b, p, i)) continue;
            f32 depth = 0;
            mivo_projected o{};
            // A failure here means that the scene has no projection, which holds for the remaining
            // sprites too, hence return and not continue.
            if (!project(sc, v3((f32)s.x, (f32)s.y, (f32)s.z), &depth, &o)) return;
            f32 D = depth / 4;
            // Sprites nearer than this are dropped, which also keeps the divisions below away from
            // zero and negative distances.
            if (D < 24) continue;
            // Half sizes shrink with distance. The factors 6.4 and 4.0 stand at 512 to 320, the
            // sideways stretch the rings use too: a 32 x 32 sprite at scale 10 and D 128 gets half
            // sizes 16 and 10.
            f32 hw = (f32)s.w * (f32)s.scale * 6.4f / D, hh = (f32)s.h * (f32)s.scale * 4.0f / D;
            bool mirror = false;
            // A moving sprite is flipped when its direction has a negative x in the camera's view,
            // so the answer changes with the camera. One that stands still is not flipped.
            if (s.move[0] || s.move[1] || s.move[2])
                mirror = mat_transform_dir(sc->cam.view, v3(s.move[0], s.move[1], s.move[2])).x < 0;
            f32 u0 = s.u, u1 = (f32)(s.u + s.w), v0 = s.v, v1 = (f32)(s.v + s.h);
            if (mirror) std::swap(u0, u1);
            u8 c = clamp255(s.bright);
            // The second palette needs its own texture; without it the button page is used.
            // Passing the projected depth gives the sprite its place in the scene.
            mivo_texture_box(r, {.at = {o.x - hw, o.y - hh, o.x + hw, o.y + hh}, .u0 = u0, .v0 = v0, .u1 = u1, .v1 = v1,
                                 .texture = s.pal && a->tex_fx ? a->tex_fx : a->tex_btn, .clut_row = s.clut_row,
                                 .colour = {c, c, c}, .depth = o.depth,
                                 .blend = s.blend == 0   ? MIVO_BLEND_OPAQUE
                                          : s.blend == 3 ? MIVO_BLEND_SUBTRACTIVE
                                                         : MIVO_BLEND_ADDITIVE});
        }
}

void mivo_hud_art_draw_fx_rings(mivo_renderer *r, const mivo_scene *sc, const mivo_battle_state *b) {
    if (!r || !sc || !b) return;
    for (int p = 0; p < 2; p++) {
        mivo_fx_ring ring{};
        if (!mivo_battle_fx_ring_at(b, p, &ring)) continue;
        f32 depth = 0;
        mivo_projected o{};
        if (!project(sc, v3((f32)ring.x, (f32)ring.y, (f32)ring.z), &depth, &o)) return;
        f32 D = depth / 4;
        // Written as a negated range so that a depth that is not a number is rejected as well.
        if (!(D >= 96 && D < 4192)) continue;
        int R = (int)((f32)ring.radius / D);
        f32 rx[17], ry[17];
        for (int k = 0; k <= 16; k++) {
            // The remainder makes point 16 the same as point 0, so the last triangle closes the
            // ring without a seam.
            f64 t = 6.283185307179586 * (k % 16) / 16.0;
            int c = (int)lround(cos(t) * 4096), s = (int)lround(sin(t) * 4096);
            // The points are in 4.12, and x is stretched by 512 / 320: a radius of 100 reaches 160
            // sideways and 100 up and down.
            rx[k] = o.x + (f32)((c * R) >> 12) * 512.0f / 320.0f;
            ry[k] = o.y + (f32)((s * R) >> 12);
        }
        for (int k = 0; k < 16; k++) {
            mivo_poly t{};
            t.nverts = 3;
            t.x[0] = o.x, t.y[0] = o.y, t.x[1] = rx[k], t.y[1] = ry[k], t.x[2] = rx[k + 1], t.y[2] = ry[k + 1];
            // Only the centre vertex is coloured. The outer two stay black from the initialiser,
            // and black adds nothing in additive blending, so the disc fades out towards its rim.
            t.r[0] = clamp255(ring.r), t.g[0] = clamp255(ring.g), t.b[0] = clamp255(ring.b);
            // The three corners share the centre's depth, so the disc lies flat to the screen.
            for (int i = 0; i < 3; i++) t.depth[i] = o.depth;
            t.blend = MIVO_BLEND_ADDITIVE;
            t.double_sided = true;
            mivo_gfx_submit(r, &t);
        }
    }
}
