// hud.cpp -- the art-free battle HUD and its words. Every element is derived from the battle
// state when drawn; the only state is the shell's font and art.
#include "round/hud.h"

#include "text/ascifont.h"
#include "round/hud_art.h"
#include "round/hud_clear.h"
#include "round/hud_faces.h"
#include "round/hud_text.h"
#include "text/font_text.h"
#include "text/labels.h"
#include "settings/settings.h"
#include "ui/look.h"
#include "ui/template_look.h"
#include "ui/ui_record.h"
#include "text/translate.h"
#include "battle/beat.h"
#include "battle/judge.h"
#include "battle/state.h"
#include "gfx/gfx.h"
#include "script/layout.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr u32 WHITE = 0xFFFFFF, GREY = 0x808080, YELLOW = 0xFFFF00;
constexpr int PRACTICE_BANNER_GAP = 4;  // below the practice level select's lowest target

// Borrowed, not owned, and null unless the font was ready when it was set. Null is a working mode:
// names and MISS then come from mivo_hud_draw in the HUD's own words instead of from
// mivo_hud_draw_text.
const mivo_ascifont *g_font;
// Borrowed as well, but stored without a readiness test, so code here goes through banner_art or
// prompt_art before it reads a field.
const mivo_hud_art *g_art;

bool banner_art() { return g_art && mivo_hud_art_ready(g_art); }
// Stricter than banner_art: the button texture must be there too. When this holds, mivo_hud_draw
// leaves out the lead bar, stock, combo words and prompts.
bool prompt_art() { return banner_art() && g_art->tex_btn; }

// Guards the moveset as an index: data.name and data.name_x_p1 are read only after this has
// answered true for the player.
bool dancer(const mivo_battle_state *b, int p) { return b->ctx.moveset[p] >= 0 && b->ctx.moveset[p] < MIVO_DATA_DANCERS; }

// Drops empty and negative sizes, which callers rely on: an outline of height 2 asks for sides of
// height 0.
void rect(mivo_renderer *r, int x, int y, int w, int h, u32 c) {
    if (w > 0 && h > 0) mivo_gfx_draw_rect(r, x, y, w, h, c);
}

// The sides start one row down and are two rows shorter, so the top and bottom rows paint the
// corners and no pixel is painted twice.
void outline(mivo_renderer *r, int x, int y, int w, int h, u32 c) {
    rect(r, x, y, w, 1, c);
    rect(r, x, y + h - 1, w, 1, c);
    rect(r, x, y + 1, 1, h - 2, c);
    rect(r, x + w - 1, y + 1, 1, h - 2, c);
}

// One byte a row, with bit 6 as the leftmost column and bit 0 as the rightmost. A null glyph draws
// nothing, since the row loop tests it.
void glyph7(mivo_renderer *r, int x, int y, const u8 *g, u32 c) {
    for (int row = 0; g && row < 7; row++)
        for (int col = 0; col < 7; col++)
            if (g[row] >> (6 - col) & 1) rect(r, x + col, y + row, 1, 1, c);
}

// Text in the 5 x 7 font, reported first and drawn only when the recorder answers true.
void text_shown(mivo_renderer *r, const char *role, int x, int y, const char *s, u32 c) {
    if (mivo_hud_text_report(role, -1, x, y, s)) mivo_hud_text(r, x, y, s, c);
}

// Text right-aligned so that its last 6-pixel cell ends at x.
void text_right(mivo_renderer *r, const char *role, int x, int y, const char *s, u32 c) {
    // With 6-pixel cells, "120" ending at x = 100 starts at 100 - 3 * 6 = 82.
    text_shown(r, role, x - MIVO_HUD_CELL * (int)strlen(s), y, s, c);
}

void score_right(mivo_renderer *r, const char *role, int x, int y, s32 score) {
    char s[16];
    snprintf(s, sizeof s, "%d", (int)score);
    text_right(r, role, x, y, s, WHITE);
}

// A banner of the template look centred on cx at scale 2, lowered to fit in room as
// mivo_tpl_text_centred lowers it, reported first (boxed to the lettering's cells at that scale)
// and drawn only when the recorder answers true.
void banner_text(mivo_renderer *r, const char *role, int cx, int y, const char *text, u32 rgb, int room) {
    // Worked out from the same text, wish of 2 and room that the drawing call gets, so the
    // reported box has the size of the lettering drawn. Change the arguments of both together.
    const int scale = mivo_tpl_text_scale(text, 2, room);
    if (mivo_tpl_text_report(role, -1, cx - mivo_tpl_text_width(text, scale) / 2, y, text, scale))
        mivo_tpl_text_centred(r, cx, y, text, 2, rgb, room);
}

// Up, right, down, left: the first direction bit of a step decides.
const u8 *direction_glyph(int step) {
    // Bits are tested in the order 0x10, 0x20, 0x40, 0x80, so a step of 0x30 shows the glyph of
    // 0x10.
    return mivo_hud_glyph7x7(step & 0x10 ? 0x10 : step & 0x20 ? 0x20 : step & 0x40 ? 0x40 : step & 0x80);
}

// Writes the intro call, the result and the continue count. With the banner art ready it writes at
// most a winner's name and returns; the rest is the path without art.
void banners(mivo_renderer *r, const mivo_battle_state *b, int W) {
    const s16 *by = mivo_layv("hud.banner_y");
    int y0 = by[0] - by[3], y1 = by[1] - by[3], y2 = by[2] - by[3];
    s32 s0 = b->ctx.score[0], s1 = b->ctx.score[1];
    bool result = b->phase == MIVO_PHASE_RESULT && !b->practice && !b->result_hidden;
    // In versus the higher score wins and equal scores leave -1. Against the machine only the
    // human can be named here, by the ahead flag and not by the scores, so a loss also leaves -1.
    int winner = -1;
    if (result && b->cd_state == 0) {
        if (b->versus)
            winner = s0 > s1 ? 0 : s1 > s0 ? 1 : -1;
        else if (b->ctx.ps[b->human].flags & MIVO_PF_AHEAD)
            winner = b->human;
    }
    // Null without a winner or when the winner's moveset is outside the name table. The result
    // branches below test this pointer, not the winner's index.
    const char *name = winner >= 0 && dancer(b, winner) ? b->data.name[b->ctx.moveset[winner]] : nullptr;
    char line[MIVO_LABEL_TEXT * 2];
    if (banner_art()) {
        // The art writes WINS; a name without its own picture is written here.
        int m = winner >= 0 ? b->ctx.moveset[winner] : -1;
        // The name is tested first: it is set only for a valid dancer, so m is never -1 when the
        // width is looked up.
        if (name && mivo_hud_art_name_width(g_art, m) == 0) {
            int nx = 0, wx = 0;
            mivo_hud_art_wins_layout(g_art, MIVO_HUD_CELL * (int)strlen(name), &nx, &wx);
            mivo_hud_word_shown(r, "hud.winner", -1, (W - 512) / 2 + nx, by[1] + 5, name, WHITE);
        }
        // Leaves before the intro, game over and continue banners too, so none of them is written
        // in the template look over the art.
        return;
    }
    if (!b->tut_banner_off) {
        const char *text = nullptr;
        switch (mivo_battle_intro_banner(b, true)) {
            case MIVO_INTRO_BANNER_STAGE:
                // The ladder cursor counts from 0 and is shown from 1.
                snprintf(line, sizeof line, "%s %d", mivo_label("hud.stage"), b->ladder.cursor + 1);
                text = line;
                break;
            case MIVO_INTRO_BANNER_SINGLE: text = mivo_label("hud.single_stage"); break;
            case MIVO_INTRO_BANNER_READY: text = mivo_label("hud.ready"); break;
            case MIVO_INTRO_BANNER_GO: text = mivo_label("hud.go"); break;
            default: break;
        }
        // Practice's level select fills the banner rows: the round's start is called below it.
        const int at = mivo_practice_select_shown(b)
                           ? mivo_gfx_origin_y(r) + mivo_lay_i("practice.level_hits", 7) + PRACTICE_BANNER_GAP
                           : y0;
        // The room of W - 16 keeps 8 pixels free on each side of the centred text.
        if (text) banner_text(r, "hud.banner", W / 2, at, text, YELLOW, W - 16);
    }
    if (result && b->cd_state == 0) {
        if (name) {
            char wins[MIVO_LABEL_TEXT];
            mivo_label_copy("hud.wins", wins, sizeof wins);
            snprintf(line, sizeof line, "%s %s", name, wins);
            banner_text(r, "hud.banner", W / 2, y1, line, WHITE, W - 16);
        } else if (s0 != s1) {
            banner_text(r, "hud.banner", W / 2, y0, mivo_label("hud.you_lose"), WHITE, 0);
        } else if (b->versus) {
            // Outside versus, equal scores without the ahead flag write no banner at all.
            banner_text(r, "hud.banner", W / 2, y0, mivo_label("hud.draw"), WHITE, 0);
        }
    }
    if (result && b->cd_state == 2) banner_text(r, "hud.banner", W / 2, y1, mivo_label("hud.game_over"), WHITE, 0);
    // Unlike the two results above, the continue count does not ask for the result phase; the
    // countdown state alone brings it up.
    if (b->cd_state == 1) {
        banner_text(r, "hud.banner", W / 2, y1, mivo_label("hud.continue"), YELLOW, 0);
        // One digit for every 50 steps: 449 / 50 = 8 shows 8. Adding 10 before the second
        // remainder keeps a negative step inside 0 to 9: -120 / 50 = -2 becomes 8, where '0' - 2
        // would be no digit.
        char d[2] = {(char)('0' + (b->cd_step / 50 % 10 + 10) % 10), 0};
        banner_text(r, "hud.count", W / 2, y2, d, WHITE, 0);
    }
}

// Draws a grey frame reaching H pixels either way from the centre C, then a fill from the centre
// toward the leading side: left for player 0, right for player 1.
void lead_bar(mivo_renderer *r, const mivo_battle_state *b, int ox) {
    const s16 *lb = mivo_layv("hud.lead_bar");
    int Y = lb[0], H = lb[1], T = lb[2], C = ox + 256;
    rect(r, C - H - 1, Y - 1, 2 * H + 2, 1, GREY);
    rect(r, C - H - 1, Y + T, 2 * H + 2, 1, GREY);
    rect(r, C - H - 1, Y, 1, T, GREY);
    rect(r, C + H, Y, 1, T, GREY);
    s32 s0 = b->ctx.score[0], s1 = b->ctx.score[1], M = s0 > s1 ? s0 : s1;
    // Also keeps the division below from a zero divisor while nobody has scored.
    if (M >= 1) {
        // The lead as a share of the higher score, not of the total: with H = 100, scores of 8000
        // and 6000 give 100 * 2000 / 8000 = 25 pixels. The product is 64-bit because H times a
        // large difference can pass 32 bits.
        s64 fill = (s64)H * llabs((s64)s0 - s1) / M;
        if (fill >= 1) {
            if (s0 > s1)
                rect(r, C - (int)fill, Y, (int)fill, T, 0xFFD040);
            else
                rect(r, C + 1, Y, (int)fill, T, 0xFF4040);
        }
    }
    // Drawn last, so the centre mark stays on top of the frame; it stands one pixel out beyond it
    // above and below.
    rect(r, C, Y - 2, 1, T + 4, WHITE);
}

// Where player p's stock cells begin (x, y of the first, their pitch and side, their count);
// false when none is drawn. Practice has no attacks to stock, and its figures stand where the
// cells would.
bool stock_place(const mivo_battle_state *b, int ox, int p, int out[5], bool *dim) {
    const s16 *st = mivo_layv("hud.stock");
    const int count = mivo_battle_hud_stock(b, p, dim);
    if (!mivo_battle_hud_part(b, MIVO_TUT_HUD_STOCK, p) || count > 8 || b->practice) return false;
    const int base = st[0] + (p ? st[1] : 0);
    // A row that begins right of st[5] grows to the left once it has more than two cells. With a
    // pitch of 12, five cells begin 36 pixels earlier, which puts the fifth where the second of
    // two would stand.
    out[0] = ox + base - (base > st[5] && count > 2 ? (count - 2) * st[3] : 0);
    out[1] = st[2] + 2, out[2] = st[3], out[3] = st[4] - 4, out[4] = count;
    // A count of 0 still answers true. The loop in stock then draws nothing, and
    // mivo_hud_top_boxes tests the count itself.
    return true;
}

// Where player p's name stands (x0, y0, x1, y1) in the lettering (when set: only in a round
// with rules) or the HUD's words; false when it is not written.
bool name_place(const mivo_renderer *r, const mivo_battle_state *b, int p, int out[4]) {
    // The dancer test must come before the lines below, which index the name tables with the
    // moveset. Both painters of names and mivo_hud_top_boxes go through here, so a change to these
    // conditions moves all three.
    if ((g_font && !b->rules) || b->practice || !dancer(b, p) || !mivo_battle_hud_part(b, MIVO_TUT_HUD_GAUGE, p)) return false;
    const s16 *plate = mivo_layv("hud.plate");
    const int m = b->ctx.moveset[p], ox = mivo_gfx_origin_x(r);
    const int x = ox + (p == 0 ? plate[0] : plate[2] + b->data.name_x_p1[m]);
    const char *name = b->data.name[m];
    if (g_font) {
        const int y = mivo_gfx_origin_y(r) + plate[1];
        out[0] = x, out[1] = y, out[2] = x + mivo_ascifont_width(name, 2), out[3] = y + mivo_ascifont_cell(2);
    } else {
        // Under the level box, as the lettering's name stands: above the plate it stood inside
        // the box ("LV 1" over the name).
        const int n = (int)strlen(name), y = plate[1];
        // The last cell's gap column is left off: four letters are 4 * 6 - 1 = 23 pixels wide. An
        // empty name gets no width, and mivo_hud_top_boxes then drops it.
        out[0] = x, out[1] = y, out[2] = x + (n > 0 ? MIVO_HUD_CELL * n - 1 : 0), out[3] = y + 7;
    }
    return true;
}

// Draws the cells and the attack button, which are decided apart: the button can appear where
// stock_place refuses the cells, as with a count above 8.
void stock(mivo_renderer *r, const mivo_battle_state *b, const mivo_settings *settings, int ox, int p) {
    const s16 *st = mivo_layv("hud.stock");
    bool dim = false;
    int cells[5];
    if (!mivo_battle_hud_part(b, MIVO_TUT_HUD_STOCK, p)) return;
    if (stock_place(b, ox, p, cells, &dim)) {
        const int x = cells[0], count = cells[4], side = cells[3];
        // Dim wins over the turn bits; without it the cells are bright while one of those bits is
        // set in the gate.
        u32 c = dim ? 0x605000 : (b->ctx.gate & MIVO_BG_TURN_MASK) ? YELLOW : 0xC0A000;
        for (int i = 0; i < count; i++) {
            // Centres the square in its pitch: a side of 8 in a pitch of 12 starts 2 pixels in.
            // stock_place gives the start of the pitch, before this inset.
            const int cx = x + i * st[3] + (st[3] - side) / 2, cy = st[2] + 2;
            if (mivo_ui_add(MIVO_UI_MARK, "hud.stock", p, cx, cy, cx + side, cy + side, 0, 0, nullptr))
                rect(r, cx, cy, side, side, c);
        }
    }
    if (settings && settings->display.attack_button && mivo_battle_attack_button_side(b, p))
        mivo_hud_attack_button(r, b, p, ox + st[0] + (p ? st[1] + 2 * st[3] : 0), st[2], st[4]);
}

// Where player p's level box stands (x, y, w, h); false when it is not drawn.
bool level_place(const mivo_battle_state *b, int ox, int p, int out[4]) {
    // Only a tutorial can hold the box back by its gauge part; an ordinary round shows it whatever
    // that part says.
    if (b->practice || (b->tutorial != MIVO_TUT_NONE && !mivo_battle_hud_part(b, MIVO_TUT_HUD_GAUGE, p))) return false;
    const s16 *lv = mivo_layv("hud_art.level");
    out[0] = ox + lv[p], out[1] = lv[2], out[2] = lv[6], out[3] = lv[7];
    return out[2] > 0 && out[3] > 0;  // no place for it in this layout otherwise
}

// The enthusiasm level, 1 to 7, in a frame where the level picture stands: drawn when the HUD has
// no picture for it, so that what the tutorial points at is there.
void level_box(mivo_renderer *r, const mivo_battle_state *b, int ox, int p) {
    int box[4];
    if (!level_place(b, ox, p, box)) return;
    const int x = box[0], y = box[1], w = box[2], h = box[3];
    char s[8];
    // Stored from 0 to 6 and shown from 1 to 7. The clamp keeps other values in that range, so a
    // stored 9 reads LV 7.
    snprintf(s, sizeof s, "LV %d", std::clamp((int)b->ctx.ps[p].level, 0, 6) + 1);
    // On a dark ground of its own: the stage moves behind it.
    rect(r, x, y, w, h, 0x101018);
    outline(r, x, y, w, h, GREY);
    const int tw = MIVO_HUD_CELL * (int)strlen(s);
    mivo_hud_word_shown(r, "hud.level", p, x + (w - tw) / 2, y + (h - 7) / 2, s, YELLOW);
}

// Draws up to two rows of six cells for each player: first the outlines that flash with the beat,
// then the steps over them. The recorder is told of the player, each cell and each step
// beforehand, and a false answer skips just that piece.
void prompts(mivo_renderer *r, const mivo_battle_state *b, const mivo_settings *settings, int W) {
    const s16 *pr = mivo_layv("hud.prompt");
    int X0 = (W - 512) / 2;
    u32 sub = mivo_battle_flash_sub(b);
    // On every fourth count of the beat the sixth cell flashes alone; on the other three the first
    // five flash together.
    bool bar_end = b->ctx.beat_counter % 4 == 0;
    for (int p = 0; p < 2; p++) {
        if (!mivo_battle_hud_prompts(b, p)) continue;
        int rows = b->hud_count[p] < 2 ? b->hud_count[p] : 2, dx = p ? pr[8] : 0;
        // Subtracted from the row's y, from which both the outlines and the steps are placed, so
        // they rise together.
        const int lift = mivo_hud_prompt_rise(r, p);
        if (!mivo_hud_note_prompts(r, p, lift)) continue;
        for (int k = 0; k < rows; k++) {
            int ry = pr[k] - lift;
            for (int i = 0; i < 6; i++) {
                bool lit = sub < MIVO_BEAT_FLASH_TICKS && (bar_end ? i == 5 : i < 5);
                const int bx = X0 + pr[4] + dx + i * pr[3], by = pr[5] + ry;
                if (mivo_hud_note_beat(p, k, bx, by, bx + pr[6], by + pr[7], lit))
                    outline(r, bx, by, pr[6], pr[7], lit ? YELLOW : 0x404040);
            }
            const mivo_steps &s = b->hud[p][k].steps;
            // Keeps the steps within the six columns; any beyond the sixth are not shown.
            int len = s.len > 6 ? 6 : s.len;
            // Stays 0 without settings or with the option off, so no step is greyed as already
            // entered.
            int done = settings && settings->display.entered_steps ? mivo_battle_steps_entered(b, p, k) : 0;
            for (int i = 0; i < len; i++) {
                // Steps are aligned to the right: four of them take columns 2 to 5, so the last
                // one is always in the sixth column.
                int step = s.step[i], x = X0 + pr[2] + dx + (6 - len + i) * pr[3];
                int gx = x + pr[9], gy = ry + pr[10];
                u32 c = i < done ? 0x606060 : WHITE;
                if (!mivo_hud_note_step(p, k, gx, gy, gx + 7, gy + 7, step)) continue;
                // A direction bit takes precedence: a step that also has button bits is drawn as
                // its arrow only.
                if (step & 0xF0) {
                    glyph7(r, gx, gy, direction_glyph(step), c);
                } else if (step & 0x0F) {
                    // The face picture is tried first, dimmed for a step already entered. The
                    // letter and the glyphs below are the fallback when it reports that nothing
                    // was drawn.
                    bool drawn = i < done ? mivo_hud_face_dimmed(r, p, x, gy - 3, pr[3], 13, step, false)
                                          : mivo_hud_face(r, p, x, gy - 3, pr[3], 13, step, true);
                    if (drawn) continue;
                    // Bit 4 has no 7 x 7 glyph here and is written as a letter, moved one pixel
                    // right because the font is 5 wide in a 7-wide place. The rest are tested as
                    // 8, then 2, then 1.
                    if (step & 4)
                        mivo_hud_text(r, gx + 1, gy, "X", c);
                    else
                        glyph7(r, gx, gy, mivo_hud_glyph7x7(step & 8 ? 8 : step & 2 ? 2 : 1), c);
                }
            }
        }
    }
}

}  // namespace

// Tries the pixel font only while no lettering is set, and falls back to the 5 x 7 font when that
// font is unavailable or its draw fails.
void mivo_hud_word(mivo_renderer *r, int x, int y, const char *text, u32 color) {
    if (!r || !text) return;
    if (!g_font && mivo_font_text_available(MIVO_TF_PIXEL) &&
        mivo_font_text_draw(r, MIVO_TF_PIXEL, text, (f32)x, (f32)y, 6, color, 0xFF000000u))
        return;
    mivo_hud_text(r, x, y, text, color);
}

// The box is that of the 5 x 7 font without the last gap column: "120" is 3 * 6 - 1 = 17 wide. The
// maximum keeps empty text at 0 instead of -1. The answer is the recorder's, and callers draw only
// when it is true.
bool mivo_hud_text_report(const char *role, int row, int x, int y, const char *text) {
    if (!text) text = "";
    const int w = std::max(MIVO_HUD_CELL * (int)strlen(text) - 1, 0);
    return mivo_ui_add(MIVO_UI_TEXT, role, row, x, y, x + w, y + 7, 0, 0, text);
}

// Null text is neither reported nor drawn, while mivo_hud_text_report alone would report it as
// empty.
void mivo_hud_word_shown(mivo_renderer *r, const char *role, int row, int x, int y, const char *text, u32 color) {
    if (text && mivo_hud_text_report(role, row, x, y, text)) mivo_hud_word(r, x, y, text, color);
}

void mivo_hud_fps(mivo_renderer *r, int frames_per_second) {
    if (!r) return;
    char s[24];
    snprintf(s, sizeof s, "%d FPS", frames_per_second);
    mivo_lay_frame f = mivo_lay_frame_of(r);
    text_right(r, "notice.fps", mivo_lay_x("notice.fps", 0, f), mivo_lay_y("notice.fps", 1, f), s, GREY);
}

// Readiness is asked once, here; a font that is not ready counts as none.
void mivo_hud_set_font(const mivo_ascifont *font) { g_font = font && mivo_ascifont_ready(font) ? font : nullptr; }

void mivo_hud_set_art(const mivo_hud_art *a) { g_art = a; }

// Forgets the font and art without freeing them, as they belong to the caller, and clears the
// keep-clear boxes and the faces along with them.
void mivo_hud_reset(void) {
    g_font = nullptr;
    g_art = nullptr;
    mivo_hud_set_keep_clear(nullptr, 0);
    mivo_hud_reset_faces();
}

// The lettering's half of the HUD. It returns without a font, and mivo_hud_draw writes names and
// MISS only without one, so calling both for a frame does not write them twice.
void mivo_hud_draw_text(mivo_renderer *r, const mivo_battle_state *b, const mivo_settings *settings) {
    if (!r || !b || !g_font || !b->rules || b->practice || !mivo_battle_hud_on(b)) return;
    if (settings && !settings->display.show_hud) return;
    int ox = mivo_gfx_origin_x(r), oy = mivo_gfx_origin_y(r);
    for (int p = 0; p < 2; p++) {
        int at[4];
        if (!name_place(r, b, p, at)) continue;
        mivo_ascifont_style style(mivo_ascifont_depth, (u8)mivo_battle_hud_shade(b, p, false));
        // name_place answers in screen coordinates, and this call takes the origin apart from the
        // position, so the origin is taken off again; otherwise it would count twice.
        mivo_ui_ascifont_text(r, g_font, "hud.name", p, ox, oy, at[0] - ox, at[1] - oy, b->data.name[b->ctx.moveset[p]], 2,
                              p == 0 ? 2 : 4);
    }
    const s16 *miss = mivo_layv("hud.miss");
    for (int p = 0; p < 2; p++)
        if (b->miss_show[p] && mivo_battle_hud_player(b, p))
            mivo_ui_ascifont_text(r, g_font, "hud.miss", p, ox, oy, b->data.miss_x + (p ? miss[0] : 0), miss[1],
                                  b->data.miss, 1, 0);
}

// Null settings show the score, HUD and prompts, but leave out the attack button and the greying
// of entered steps, which need an option switched on.
void mivo_hud_draw(mivo_renderer *r, const mivo_battle_state *b, const mivo_settings *settings) {
    if (!r || !b) return;
    int W = mivo_gfx_width(r), ox = mivo_gfx_origin_x(r);
    // Comes before the test of the HUD's visibility, so the banners still appear when the player
    // has hidden the HUD.
    if (b->rules) banners(r, b, W);
    if (!mivo_battle_hud_on(b) || (settings && !settings->display.show_hud)) return;
    bool show_score = !settings || settings->display.show_score;
    mivo_lay_frame f = mivo_lay_frame_of(r);
    // Kept to 0 or 1 so that it can index the players, and h ^ 1 below is then the opponent.
    int h = b->human & 1;
    if (show_score) {
        score_right(r, "hud.score", mivo_lay_x("hud.score", 0, f), mivo_lay_y("hud.score", 1, f), b->ctx.score[h]);
        text_shown(r, "hud.score_word", mivo_lay_x("hud.score_word", 0, f), mivo_lay_y("hud.score_word", 1, f),
                   mivo_tr_text("hud.score"), GREY);
    }
    if (!g_font) {
        // As the lettering's names (mivo_hud_draw_text): none in practice, whose figures stand
        // where player 1's name would.
        for (int p = 0; p < 2; p++) {
            int at[4];
            if (name_place(r, b, p, at)) mivo_hud_word_shown(r, "hud.name", p, at[0], at[1], b->data.name[b->ctx.moveset[p]], WHITE);
        }
        // MISS has no other painter: without the lettering it is written in the HUD's words,
        // where the lettering would put it.
        const s16 *miss = mivo_layv("hud.miss");
        for (int p = 0; p < 2 && b->rules && !b->practice; p++)
            if (b->miss_show[p] && mivo_battle_hud_player(b, p))
                mivo_hud_word_shown(r, "hud.miss", p, ox + b->data.miss_x + (p ? miss[0] : 0),
                                    mivo_gfx_origin_y(r) + miss[1], b->data.miss, WHITE);
    }
    bool art = prompt_art();
    // The box gives way only when the art has a level texture and the round has rules; otherwise
    // it is drawn even beside other art.
    if (!(banner_art() && g_art->tex_lvl && b->rules))
        for (int p = 0; p < 2; p++) level_box(r, b, ox, p);
    if (!art && !b->practice && mivo_battle_hud_part(b, MIVO_TUT_HUD_GAUGE, 1)) lead_bar(r, b, ox);
    if (!art)
        for (int p = 0; p < 2; p++) stock(r, b, settings, ox, p);
    if (!art) {
        const s16 *cb = mivo_layv("hud.combo");
        for (int p = 0; p < 2; p++) {
            int c = b->ctx.ps[p].combo;
            // Only combos of 2 to 7 are written; from 5 on they turn yellow.
            if (c < 2 || c > 7 || !mivo_battle_hud_player(b, p)) continue;
            char s[24];
            snprintf(s, sizeof s, "%d COMBO", c);
            mivo_hud_word_shown(r, "hud.combo", p, ox + cb[0] + (p ? cb[2] : 0) + cb[3], cb[1] + cb[4], s,
                                c < 5 ? WHITE : YELLOW);
        }
    }
    if (show_score) {
        score_right(r, "hud.score_p2", mivo_lay_x("hud.score_p2", 0, f), mivo_lay_y("hud.score_p2", 1, f),
                    b->ctx.score[h ^ 1]);
        int gy = mivo_lay_y("hud.gauge", 0, f), gh = mivo_lay_i("hud.gauge", 1);
        rect(r, 0, gy, W, gh, 0x202020);
        // 25600 is a full gauge: 12800 fills 320 of 640 pixels. The next line clamps the fill, so
        // a gauge out of range neither runs backward nor leaves the screen.
        s64 fill = (s64)b->ctx.gauge[h] * W / 25600;
        rect(r, 0, gy, (int)(fill < 0 ? 0 : fill > W ? W : fill), gh, YELLOW);
    }
    if (!art && (!settings || settings->display.show_prompt)) prompts(r, b, settings, W);
}

// Lists the names, level boxes and stock rows as screen corners. It uses the same placing
// functions as the drawing, so the two agree, but it does not ask whether art replaces an element.
int mivo_hud_top_boxes(const mivo_renderer *r, const mivo_battle_state *b, const mivo_settings *settings, int (*boxes)[4],
                       int max) {
    if (!r || !b || !boxes || !mivo_battle_hud_on(b) || (settings && !settings->display.show_hud)) return 0;
    const int ox = mivo_gfx_origin_x(r);
    int n = 0;
    auto add = [&](int x0, int y0, int x1, int y1) {
        // Empty boxes and those beyond max are dropped silently; n counts only what was written,
        // so the result never passes max.
        if (n < max && x1 > x0 && y1 > y0) boxes[n][0] = x0, boxes[n][1] = y0, boxes[n][2] = x1, boxes[n][3] = y1, n++;
    };
    for (int p = 0; p < 2; p++) {
        // Five long for stock_place, which also gives a count; the other two fill four.
        int at[5];
        bool dim = false;
        if (name_place(r, b, p, at)) add(at[0], at[1], at[2], at[3]);
        // name_place gives two corners, but this and the stock give a corner and sizes, so the far
        // corner is added up: three cells with a pitch of 12 from x = 40 end at 76.
        if (level_place(b, ox, p, at)) add(at[0], at[1], at[0] + at[2], at[1] + at[3]);
        if (stock_place(b, ox, p, at, &dim) && at[4] > 0) add(at[0], at[1], at[0] + at[4] * at[2], at[1] + at[3]);
    }
    return n;
}
