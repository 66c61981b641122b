// paint_select.cpp -- the dancer select in the template look: the header, the two dancer cards
// with their curtains, tags, names and costume letter, the mode texts, and the name list with
// its rail, brackets, scroll marks and row targets. Nothing here changes the front-end record.
#include "frontend/paint_select.h"

#include "frontend/button_icons.h"

#include "ui/hit.h"
#include "text/labels.h"
#include "ui/template_look.h"
#include "text/translate.h"
#include "frontend/frontend.h"
#include "frontend/paint.h"
#include "frontend/screens_private.h"
#include "script/layout.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr int NAME_PAD = 3;  // the plate's margin round the name and costume lines under a card

int lay(const char *key, int i) { return mivo_lay_i(key, i); }

// Outside free play and the tutorial fp_phase is ignored, so the cursor stays on slot and the
// right card keeps its empty frame.
bool second_pick(const mivo_frontend *f) { return (f->free_play || f->tutorial) && f->fp_phase > 0; }

// SELECT held while the first pick is being made shows the other costume.
bool costume_preview(const mivo_frontend *f) {
    // The preview ends as soon as confirm leaves 0, even if the button is still held.
    return (f->held & 4096) && f->fp_phase == 0 && f->sel_intro.confirm == 0;
}

// How the mode is switched, centred on cx at y: the two buttons that switch it as the player's
// controller shows them (the keys' caps on the keyboard) and the word, light enough to read on
// the backdrop; the buttons' names in words where no picture stands for them.
void mode_hint(const mivo_fe_paint *paint, mivo_renderer *r, int cx, int y) {
    constexpr u32 HINT_RGB = 0xA0A8B8;
    constexpr int ICON_H = 16, TEXT_H = 7, GAP = 2;
    const int lw = mivo_fe_icon_width(MIVO_FE_ICON_MODE_LEFT), rw = mivo_fe_icon_width(MIVO_FE_ICON_MODE_RIGHT);
    // Both pictures must have a width. With one missing, the whole hint falls back to words rather
    // than showing half a pair.
    if (lw <= 0 || rw <= 0) {
        mivo_tpl_text_centred(r, cx, y, mivo_tr_text("tpl.l1_r1_mode"), 1, HINT_RGB, 0);
        return;
    }
    const char *word = mivo_tr_text("tpl.mode");
    // The whole group is centred, not just the word. With icons 16 wide and a word of 24, the
    // group measures 16 + 2 + 16 + 4 + 24 = 62 and starts at cx - 31. The icons sit (16 - 7) / 2 =
    // 4 above y, so their middle meets the middle of the text.
    const int x0 = cx - (lw + GAP + rw + 2 * GAP + mivo_tpl_text_width(word, 1)) / 2, iy = y - (ICON_H - TEXT_H) / 2;
    mivo_fe_draw_icon(paint, r, x0, iy, MIVO_FE_ICON_MODE_LEFT);
    mivo_fe_draw_icon(paint, r, x0 + lw + GAP, iy, MIVO_FE_ICON_MODE_RIGHT);
    mivo_tpl_text(r, x0 + lw + GAP + rw + 2 * GAP, y, word, 1, HINT_RGB);
}

}  // namespace

bool mivo_fe_sel_costume_preview(const mivo_frontend *f) { return f && costume_preview(f); }

// Works in two passes. The first builds a tree of boxes for the sides, cards and list rows and
// remembers their indices; the second reads the resolved positions back from buf and paints.
// Painting order matters within a card, because the curtain has to cover what was drawn before it.
void mivo_fe_text_select(const mivo_frontend *f, const mivo_fe_paint *paint, mivo_renderer *r, int w) {
    if (!f || !r) return;
    mivo_sel_intro s;
    mivo_sel_slide sl[2];
    mivo_fe_drawn_select(f, &s, sl);
    // The header shows from sub 1 through draw_confirm 4. The body has the narrower span of sub 2
    // through draw_confirm 3, so on the way in and out there are moments with the header alone.
    if (s.sub < 1 || s.draw_confirm > 4) return;
    const char *title = f->kind == MIVO_KIND_PRACTICE     ? (f->tutorial ? mivo_tr_text("tpl.tutorial") : mivo_label("menu.practice"))
                        : f->kind == MIVO_KIND_DANCE_VIEW ? mivo_label("menu.dance_view")
                                                          : mivo_label("header.character_full");
    mivo_tpl_header_at(r, w, s.band_w * w / 512, title);
    if (s.sub < 2 || s.draw_confirm > 3) return;

    const s16 *O = mivo_layv("select.origin");
    const s16 *tl = mivo_layv("tpl_select.list");
    int rows[MIVO_FE_ORDER_MAX];
    // The clamp keeps every later index into rows inside the array, whatever count comes back.
    int n = std::clamp(mivo_fe_sel_rows(f, rows), 0, (int)MIVO_FE_ORDER_MAX);
    int shown_max = mivo_fe_sel_shown(f);
    // Each list row takes four boxes (row, strip, name, target) on top of the fixed ones, so a
    // longer list needs a larger number here.
    enum { BOXES = 264 };
    mivo_ui_box buf[BOXES];
    mivo_ui_tree t;
    fe_open_screen(&t, buf, BOXES, "select", "select.composition", 0, 0);
    int side_at[2], card_at[2];
    for (int k = 0; k < 2; k++) {
        // The side's box holds only its displacement from the resting place in O, which is 0 once
        // the slide has ended. The card inside it can then use plain layout coordinates and still
        // move with the side.
        side_at[k] = fe_open(&t, fe_box(k ? "select.right" : "select.left", FE_FIXED, 0, 0, true, s.list_x[k] - O[2 * k],
                                        s.list_y[k] - O[2 * k + 1]));
        const s16 *c = mivo_layv(k ? "tpl_select.right" : "tpl_select.left");
        card_at[k] = fe_leaf(&t, fe_box("select.card", FE_FIXED, c[2], c[3], true, c[0], c[1]));
        mivo_ui_close(&t);
    }
    int list_at = fe_open(&t, fe_box("select.list", FE_FIXED, 0, 0, true, s.centre_x - O[4], s.centre_y - O[5]));
    // The column is 2 * tl[0] wide, which puts its middle at tl[0], the same x on which the scroll
    // marks are centred further down.
    mivo_ui_box col = fe_box("select.names", MIVO_UI_SIZE(MIVO_UI_FIXED, MIVO_UI_CONTENT), 2 * tl[0], 0, true, 0, tl[1]);
    col.dir = MIVO_UI_COLUMN;
    fe_open(&t, col);
    int name_at[MIVO_FE_ORDER_MAX], strip_at[MIVO_FE_ORDER_MAX], target_at[MIVO_FE_ORDER_MAX];
    const char *names[MIVO_FE_ORDER_MAX];
    int shown = 0;
    for (int k = std::max(f->sel_top, 0); k < n && shown < shown_max; k++, shown++) {
        int slot = rows[k];
        // A closed slot is measured by its question marks, so the strip, brackets and target fit
        // what is shown and do not give away the length of the real name.
        names[shown] = mivo_fe_slot_open(f, slot) ? fe_plain_name(mivo_fe_slot_dancer(slot)) : "?????";
        int nw = mivo_tpl_text_width(names[shown], 1);
        mivo_ui_box rb = fe_box("select.row", MIVO_UI_SIZE(MIVO_UI_FILL, MIVO_UI_FIXED), 0, tl[2]);
        rb.dir = MIVO_UI_ROW, rb.align_y = MIVO_UI_MIDDLE;
        if (fe_open(&t, rb) < 0) break;
        mivo_ui_box sb = fe_box("select.strip", MIVO_UI_SIZE(MIVO_UI_CONTENT, MIVO_UI_FIXED), 0, tl[3]);
        sb.pad[0] = sb.pad[1] = 3, sb.pad[2] = 1, sb.dy = -1;
        strip_at[shown] = fe_open(&t, sb);
        name_at[shown] = fe_leaf(&t, fe_box("select.name", FE_FIXED, nw, 1));
        target_at[shown] = fe_leaf(&t, fe_box("select.target", FE_FIXED, nw + 16, tl[2], true, -5, -2));
        mivo_ui_close(&t);
        mivo_ui_close(&t);
        // Leaving here skips the increment of shown. A row whose boxes did not all fit is
        // therefore not painted, and the painting loop never meets a negative index.
        if (target_at[shown] < 0) break;
    }
    mivo_ui_close(&t);
    mivo_ui_close(&t);
    mivo_ui_close(&t);
    mivo_ui_close(&t);
    // The positions read from buf below are the results of this run. Each box opened above must be
    // closed before it, including the two that fe_open_screen leaves open.
    mivo_ui_tree_run(&t, 0, 0, w, 256);

    bool fp = second_pick(f);
    int slots = mivo_fe_slot_count();
    int body_h = lay("select.body_h", 0);
    const s16 *LT = mivo_layv("tpl_select.left_text"), *RT = mivo_layv("tpl_select.right_text");
    int tw = lay("tpl_select.text_w", 0);
    // Left card.
    {
        const mivo_ui_box &side = buf[side_at[0]], &c = buf[card_at[0]];
        const s16 *lf = mivo_layv("tpl_select.left");
        int lx = side.x, ly = side.y;
        bool open = mivo_fe_slot_open(f, f->slot);
        int id = mivo_fe_slot_dancer(f->slot);
        if (slots <= 0) mivo_tpl_frame(r, c.x, c.y, c.w, c.h, MIVO_TPL_PANEL, MIVO_TPL_YELLOW, 2);
        else {
            if (mivo_ui_plate("select.card", 0, c.x, c.y, c.x + c.w, c.y + c.h, false, 0))
                mivo_tpl_card(r, c.x, c.y, c.w, c.h, fe_dancer_code(id), MIVO_TPL_YELLOW, !open);
            if (s.curtain[0] == 0) mivo_fe_dancer_author(r, id, lx + lf[0] + lf[2] - 3, ly + lf[1] + lf[3] - 3);
        }
        if (s.curtain[0] > 0) {
            // The curtain's travel over body_h is scaled to the card's height: with body_h 200, a
            // curtain of 50 and a card 120 high, 30 rows are covered. A curtain at or past body_h,
            // or a body_h of 0, covers the whole card without dividing.
            int ch = body_h > 0 && s.curtain[0] < body_h ? lf[3] * s.curtain[0] / body_h : lf[3];
            mivo_tpl_rect(r, c.x, c.y, lf[2], ch, MIVO_TPL_PANEL);
            // The yellow hem marks a curtain in motion. It is left out when the card is fully
            // covered or when fewer than two rows are down.
            if (ch >= 2 && ch < lf[3]) mivo_tpl_rect(r, c.x, c.y + ch - 2, lf[2], 2, MIVO_TPL_YELLOW);
        }
        mivo_tpl_text(r, lx + lay("tpl_select.tag", 0), ly + lay("tpl_select.tag", 1), mivo_label("select.tag_1p"), 1,
                      MIVO_TPL_YELLOW);
        if (slots > 0) {
            const char *name = fe_plain_name(id);
            int nw = mivo_tpl_text_width(name, 2);
            char line[64];
            // The inequality works as an exclusive or: the preview flips whichever costume is set,
            // so B being set and SELECT being held gives A.
            snprintf(line, sizeof line, "%s %c", mivo_tr_text("tpl.costume"), f->costume_b != costume_preview(f) ? 'B' : 'A');
            // The name and the costume stand under the card on a plate of their own, as the list's
            // names do: the noise behind them would swallow the costume's dimmer letters.
            const int cw = mivo_tpl_text_width(line, 1);
            // The name counts only up to tw, the width it is drawn within. A name of 180 with tw
            // 140 and a costume line of 66 gives a plate of 140 + 6 = 146.
            const int pw = std::max(std::min(nw, tw), cw) + 2 * NAME_PAD, px = lx + LT[0] - pw / 2;
            // The height runs from NAME_PAD above the name to NAME_PAD below the costume line,
            // which is 7 high. With LT[1] = 130 and LT[2] = 148 that is 158 - 127 = 31.
            const int py = ly + LT[1] - NAME_PAD, ph = LT[2] + 7 + NAME_PAD - (LT[1] - NAME_PAD);
            if (mivo_ui_plate("select.name_plate", -1, px, py, px + pw, py + ph, true, 0))
                mivo_tpl_rect(r, px, py, pw, ph, MIVO_TPL_PANEL);
            if (mivo_ui_add(MIVO_UI_TEXT, "select.name", -1, lx + LT[0] - nw / 2, ly + LT[1], lx + LT[0] - nw / 2 + nw,
                            ly + LT[1] + 14, 0, 0, name))
                mivo_tpl_text_centred(r, lx + LT[0], ly + LT[1], name, 2, open ? 0xE8E8F0 : 0x606878, tw);
            if (mivo_tpl_text_report("select.costume", -1, lx + LT[0] - cw / 2, ly + LT[2], line, 1))
                mivo_tpl_text_centred(r, lx + LT[0], ly + LT[2], line, 1, MIVO_TPL_QUIET, 0);
        }
    }
    // Right card.
    {
        const mivo_ui_box &side = buf[side_at[1]], &c = buf[card_at[1]];
        const s16 *rf = mivo_layv("tpl_select.right");
        int rx = side.x, ry = side.y;
        if (fp) {
            int id = mivo_fe_slot_dancer(f->fp_slot);
            mivo_tpl_card(r, c.x, c.y, c.w, c.h, fe_dancer_code(id), 0xFF3030, !mivo_fe_slot_open(f, f->fp_slot));
            mivo_fe_dancer_author(r, id, rx + rf[0] + rf[2] - 3, ry + rf[1] + rf[3] - 3);
            mivo_tpl_text_centred(r, rx + RT[0], ry + RT[3], fe_plain_name(id), 2, 0xE8E8F0, tw);
        } else mivo_tpl_frame(r, c.x, c.y, c.w, c.h, MIVO_TPL_PANEL, 0x4060A0, 1);
        // The dance view sets no mode, so it gets neither the text nor the hint for switching.
        const char *mode = nullptr;
        if (f->kind == MIVO_KIND_PRACTICE) mode = f->tutorial ? mivo_tr_text("tpl.tutorial") : mivo_label("menu.practice");
        else if (f->kind == MIVO_KIND_LADDER) mode = f->free_play ? mivo_tr_text("tpl.free_play") : mivo_tr_text("tpl.story_mode");
        if (mode) {
            mivo_tpl_text_centred(r, rx + RT[0], ry + RT[1], mode, 1, MIVO_TPL_YELLOW, 0);
            mode_hint(paint, r, rx + RT[0], ry + RT[2]);
        }
    }
    // The list.
    u32 rail = fp ? 0xFF3030 : MIVO_TPL_YELLOW;
    const s16 *K = mivo_layv("tpl_select.rail"), *B = mivo_layv("select.brackets");
    int lx0 = buf[list_at].x, ly0 = buf[list_at].y;
    int cursor = fp ? f->fp_slot : f->slot;
    // K[3] is the rail's bottom edge and not its height, hence the subtraction.
    if (slots > 0) mivo_tpl_rect(r, lx0 + K[0], ly0 + K[1], K[2], K[3] - K[1], rail);
    for (int i = 0; i < shown; i++) {
        // This must start from the same clamped sel_top as the loop that built the boxes, or names
        // and targets would belong to different slots.
        int k = std::max(f->sel_top, 0) + i, slot = rows[k];
        const mivo_ui_box &sb = buf[strip_at[i]], &nb = buf[name_at[i]], &tb = buf[target_at[i]];
        mivo_tpl_rect(r, sb.x, sb.y, sb.w, sb.h, MIVO_TPL_PANEL);
        bool open = mivo_fe_slot_open(f, slot), cur = slot == cursor;
        // Closed comes before cursor, so a closed row stays grey under the cursor and only the
        // brackets and the line to the rail show it is chosen.
        u32 rgb = !open ? 0x606878 : cur ? rail : 0xE8E8F0;
        if (mivo_ui_add(MIVO_UI_TEXT, "select.row", i, nb.x, nb.y, nb.x + nb.w, nb.y + 8, 0, 0, names[i]))
            mivo_tpl_text(r, nb.x, nb.y, names[i], 1, rgb);
        if (cur) {
            int y = nb.y + B[2], xl = nb.x + B[1], xr = nb.x + nb.w + B[0];
            mivo_tpl_rect(r, xl, y, 2, B[3], rail);
            mivo_tpl_rect(r, xr, y, 2, B[3], rail);
            mivo_fe_outline(paint, r, xl + 2, y, xr - 1, y + B[3] - 1, rail);
            mivo_fe_outline(paint, r, xl + 3, y + 1, xr - 2, y + B[3] - 2, rail);
            mivo_tpl_rect(r, lx0 + K[0], nb.y + 3, xl - (lx0 + K[0]), 2, rail);
        }
        // The target carries the slot and not the row index, so its meaning does not depend on how
        // far the list is scrolled.
        mivo_hit_add(MIVO_HIT_SELECT, slot, tb.x, tb.y, tb.x + tb.w, tb.y + tb.h);
    }
    int cx = lx0 + tl[0];
    if (f->sel_top > 0) mivo_tpl_text_centred(r, cx, ly0 + lay("tpl_select.marks", 0), "^", 1, rail, 0);
    // Rows remain below when the first row plus the rows shown falls short of n: from row 4 with
    // 10 shown, 14 of 20 leaves the mark on.
    if (std::max(f->sel_top, 0) + shown < n)
        mivo_tpl_text_centred(r, cx, ly0 + tl[1] + shown * tl[2] - 4, "v", 1, rail, 0);
    if (slots <= 0)
        mivo_tpl_text_centred(r, cx, ly0 + lay("tpl_select.marks", 1), mivo_tr_text("tpl.no_dancers"), 2, MIVO_TPL_QUIET,
                              0);
}
