// draw.cpp -- the front end's frame dispatch (disc-art look or template look per screen), the
// template texts, the layout queries of the mode menu and the dancer select, and the manual's
// dancer card. Every query reads the layout keys afresh and never divides by a key's value
// without checking it.
#include "frontend/draw.h"

#include "text/ascifont.h"
#include "frontend/fe_art.h"
#include "text/font_text.h"
#include "text/labels.h"
#include "ui/template_look.h"
#include "text/translate.h"
#include "text/ui_font.h"
#include "ui/ui_record.h"
#include "frontend/frontend.h"
#include "frontend/help_bar.h"
#include "frontend/paint.h"
#include "frontend/paint_select.h"
#include "frontend/paint_select_art.h"
#include "frontend/paint_title.h"
#include "frontend/paint_versus.h"
#include "frontend/screens_private.h"
#include "gfx/draw2d.h"
#include "script/content.h"
#include "script/layout.h"

#include <algorithm>

namespace {

// The "menu_panel" picture tiled over the view at colour 96, rows aligned to multiples of 82.
void tile_panel(const mivo_fe_art *art, mivo_fe_paint *paint, mivo_renderer *r, int w, int h) {
    // Without the panel picture nothing is tiled and the template backdrop drawn before it stays
    // as it is.
    if (!art || !art->panel) return;
    int top = mivo_gfx_view_top(r);
    // A view that reaches above 0 starts at the multiple of 82 at or above its top, so the tile
    // grid stays fixed to y 0 whatever the view's height: a top of -100 gives (100 + 81) / 82 = 2
    // rows and y0 = -164, and a top of -82 gives exactly -82.
    int y0 = top < 0 ? -((-top + 81) / 82) * 82 : 0;
    int y1 = std::max(h, mivo_gfx_view_bottom(r));
    // The painter is shared by the whole frame, so its shade is set to 128 for the tiles alone and
    // put back afterwards.
    int saved = paint->shade;
    paint->shade = 128;
    for (int y = y0; y < y1; y += 82)
        for (int x = 0; x < w; x += 128)
            mivo_fe_sprite_uvs_th(paint, r, {.tex = art->panel, .x = x, .y = y, .u = 0, .v = 0, .w = 128, .h = 82,
                                             .th = 82, .shade = 96});
    paint->shade = saved;
}

}  // namespace

// ---- Dispatch ----------------------------------------------------------------------------------

bool mivo_fe_menu_art(const mivo_fe_art *art) { return art && art->sheet; }

// Each case names the pictures its painter cannot do without; one of them missing sends the whole
// screen to the template look. The select screen also needs a kind other than 0, and a screen not
// listed here has no disc-art look.
bool mivo_fe_screen_art(const mivo_frontend *f, const mivo_fe_art *art) {
    if (!f || !art) return false;
    switch (f->screen) {
    case MIVO_FE_TITLE: return art->title[0] && art->font.tex;
    case MIVO_FE_MENU: return art->sheet != 0;
    case MIVO_FE_SELECT: return art->sel_sheet && f->kind != 0;
    case MIVO_FE_VERSUS: return art->vs_sheet && art->vs_panel;
    default: return false;
    }
}

// Paints the pictures of one frame. The art title returns before any backdrop, the template look
// puts its backdrop down first, and the template texts come from mivo_fe_draw_text, which has to
// run afterwards or the backdrop would cover them.
void mivo_fe_draw(const mivo_frontend *f, const mivo_fe_art *art, mivo_fe_paint *paint, mivo_renderer *r) {
    if (!f || !r) return;
    int w = mivo_gfx_width(r), h = mivo_gfx_height(r);
    bool on = mivo_fe_screen_art(f, art);
    if (f->screen == MIVO_FE_TITLE && on) {
        mivo_fe_draw_title(f, art, paint, r, w, true);
        return;
    }
    if (!on) {
        mivo_tpl_backdrop(r, w, h);
        if (f->screen == MIVO_FE_TITLE) {
            // Layout positions are given for a composition 512 wide, so (w - 512) / 2 centres it
            // in a wider view: a width of 640 moves the name 64 to the right.
            const s16 *n = mivo_layv("tpl_title.name");
            mivo_font_text_draw_centred(r, MIVO_TF_DISPLAY, mivo_tr_text("tpl.engine_name"),
                                        (f32)(n[0] + (w - 512) / 2), (f32)n[1], n[2], MIVO_TPL_YELLOW, 0);
            mivo_fe_draw_title(f, art, paint, r, w, false);
            return;
        }
        tile_panel(art, paint, r, w, h);
        return;
    }
    switch (f->screen) {
    case MIVO_FE_MENU: {
        mivo_fe_draw_menu_art(f, art, paint, r, w);
        int d = f->menu_intro.draw_sub;
        // The bar belongs to an opened submenu while its intro is at steps 2 to 7, and the
        // mivo_fe_bar_drawn test keeps it from being painted a second time.
        if (f->menu_depth > 0 && d >= 2 && d <= 7 && !mivo_fe_bar_drawn()) mivo_fe_draw_bar(art, paint, r, nullptr);
        break;
    }
    case MIVO_FE_SELECT: {
        // The exit fade dims everything the select painter draws through this shade; restoring it
        // keeps the fade out of whatever is painted next.
        const int shade = paint->shade;
        paint->shade = fe_cos_shade(f->sel_intro.exit_fade);
        mivo_fe_draw_select_art(f, art, paint, r, w);
        paint->shade = shade;
        break;
    }
    case MIVO_FE_VERSUS: {
        // The fade comes from the intro state that mivo_fe_drawn_vs fills in, and it has to be in
        // the painter before the versus art is drawn.
        mivo_vs_intro d;
        mivo_fe_drawn_vs(f, &d);
        const int shade = paint->shade;
        paint->shade = fe_cos_shade(d.leave_fade);
        mivo_fe_draw_versus_art(f, art, paint, r, w);
        paint->shade = shade;
        break;
    }
    default: break;
    }
}

// Adds the template look's texts over the finished pictures. With art_sheet_on the painters have
// already shown their own lettering, so only the select screen's author marks are still handled.
void mivo_fe_draw_text(const mivo_frontend *f, const mivo_fe_paint *paint, mivo_renderer *r, bool art_sheet_on) {
    if (!f || !r) return;
    int w = mivo_gfx_width(r), h = mivo_gfx_height(r);
    switch (f->screen) {
    case MIVO_FE_TITLE: {
        if (art_sheet_on) break;
        const s16 *n = mivo_layv("tpl_title.name");
        int cx = (w - 512) / 2 + n[0];
        const char *name = mivo_tr_text("tpl.engine_name");
        // mivo_fe_draw asks for the name in the display font; this plain lettering stands in only
        // when that font is not available, so the two do not overlap.
        if (!mivo_font_text_available(MIVO_TF_DISPLAY)) {
            // The width is capped at w - 16, the same limit the drawing call gets, so the reported
            // box matches the text. Box heights are 7 per unit of scale: 21 here at scale 3, 14
            // for the prompt at scale 2.
            const int nw = std::min(mivo_tpl_text_width(name, 3), w - 16), ny = n[1] + n[2] / 4;
            if (mivo_ui_add(MIVO_UI_TEXT, "title.name", -1, cx - nw / 2, ny, cx - nw / 2 + nw, ny + 21, 0, 0, name))
                mivo_tpl_text_centred(r, cx, ny, name, 3, MIVO_TPL_YELLOW, w - 16);
        }
        // The prompt waits for the full fade-in and then shows only in the lit half of the blink.
        if (f->fade >= MIVO_FE_FADE_FULL && f->blink_on && !mivo_fe_title_push_off()) {
            const int touch = mivo_fe_touch_title();
            const char *t = touch == 2   ? mivo_tr_text("title.touch_or_start")
                            : touch == 1 ? mivo_tr_text("title.touch_screen")
                                         : mivo_label("title.push_start");
            int y = mivo_lay_i("title.push", 1) + mivo_lay_i("tpl_title.push_dy", 0);
            const int tw = std::min(mivo_tpl_text_width(t, 2), w - 16);
            // The element is reported first and drawn only if mivo_ui_add answers true, so a
            // refused element leaves no text behind.
            if (mivo_ui_add(MIVO_UI_TEXT, "title.push", -1, cx - tw / 2, y, cx - tw / 2 + tw, y + 14, 0, 0, t))
                mivo_tpl_text_centred(r, cx, y, t, 2, 0xE8E8F0, w - 16);
        }
        break;
    }
    case MIVO_FE_MENU:
        if (!art_sheet_on) mivo_fe_text_menu(f, r, w, h);
        break;
    case MIVO_FE_SELECT:
        if (!art_sheet_on) mivo_fe_text_select(f, paint, r, w);
        // This runs in both looks, unlike the texts around it, and is told which of them drew the
        // screen.
        mivo_fe_take_author_marks(r, art_sheet_on);
        break;
    case MIVO_FE_VERSUS:
        if (!art_sheet_on) mivo_fe_text_versus(f, r, w);
        break;
    default: break;
    }
}

// ---- Layout queries ----------------------------------------------------------------------------

int mivo_fe_menu_layout(const mivo_frontend *f, const mivo_fe_paint *paint, int *first, int *shown) {
    // The layout queries all go through mivo_fe_menu_layout_of, so rows, first row and bottom edge
    // cannot disagree; null is passed for a result that is not wanted.
    return mivo_fe_menu_layout_of(f, paint, first, shown, nullptr);
}

int mivo_fe_menu_row0(const mivo_frontend *f, const mivo_fe_paint *paint) {
    int row0 = 0;
    mivo_fe_menu_layout_of(f, paint, nullptr, nullptr, &row0);
    return row0;
}

// The lower edge of the last visible row: row0 plus the pitches before that row, plus the row's
// own height. With row0 60, pitch 24 and 5 rows shown, the last row starts at 60 + 24 * 4 = 156.
// An empty list ends where it starts.
int mivo_fe_menu_bottom(const mivo_frontend *f, const mivo_fe_paint *paint) {
    int first = 0, shown = 0, row0 = 0;
    int pitch = mivo_fe_menu_layout_of(f, paint, &first, &shown, &row0);
    if (shown <= 0 || !f) return row0;
    int y = row0 + pitch * (shown - 1);
    // First 2 with 5 shown makes row 6 the last; the clamp keeps the index inside menu_row
    // whatever the layout answers.
    int last = std::clamp(first + shown - 1, 0, (int)MIVO_FE_MENU_MAX - 1);
    // A row without art is as high as a text cell at scale 2 plus 2; a row with art takes its
    // height from the difference of two "menu.frame" values.
    if (f->menu_row[last].art < 0) return y + mivo_ascifont_cell(2) + 2;
    return y + mivo_lay_i("menu.frame", 2) - mivo_lay_i("menu.frame", 1);
}

// The strip left between the end of the last whole row and the help bar, 0 when there is no bar
// room or no row. With row0 60, pitch 20, 8 rows and pieces adding 18, the rows end at 60 + 140 +
// 18 = 218; a bar top at 224 leaves a gap of 6.
int mivo_fe_sel_end_gap(const mivo_renderer *r) {
    int rows = mivo_fe_sel_rows_above_bar(r);
    if (!mivo_fe_bar_room() || rows <= 0) return 0;
    int pitch = mivo_lay_i("select.row_pitch", 0);
    int end = mivo_lay_i("select.row0_y", 0) + pitch * (rows - 1) + mivo_lay_i("select.piece_dy", 0) +
              mivo_lay_i("select.piece_row", 2) + mivo_lay_i("select.piece_sep", 2) +
              mivo_lay_i("select.piece_bottom", 2);
    // Taking off the origin brings the view's bottom into the units of the rows.
    // mivo_fe_sel_zone_at finds the bar's top with the same sum, so the two have to change
    // together.
    int gap = mivo_gfx_view_bottom(r) - mivo_lay_i("bar.h", 0) - mivo_gfx_origin_y(r) - end;
    // A gap of a full pitch or more is not a leftover strip, and a negative one means the rows
    // reach past the bar; both answer 0.
    return gap > 0 && gap < pitch ? gap : 0;
}

int mivo_fe_sel_zone_at(const mivo_renderer *r, int x, int y, bool art) {
    if (y < mivo_lay_i("select.body_top", 0)) return MIVO_FE_ZONE_NONE;
    if (mivo_fe_bar_room() && y >= mivo_gfx_view_bottom(r) - mivo_lay_i("bar.h", 0) - mivo_gfx_origin_y(r))
        return MIVO_FE_ZONE_NONE;
    // The template column is measured from the middle, 256: a half of 90 gives left 166 and width
    // 180, so in a view 512 wide x 166 to 345 is the list and 346 is already the right side.
    const int half = mivo_lay_i("tpl_select.list", 0);
    const int left = art ? mivo_lay_i("select.list", 0) : 256 - half;
    const int width = art ? mivo_lay_i("select.list", 1) : 2 * half;
    const int l = left + (mivo_gfx_width(r) - 512) / 2;
    if (x < l) return MIVO_FE_ZONE_LEFT;
    return x >= l + width ? MIVO_FE_ZONE_RIGHT : MIVO_FE_ZONE_LIST;
}

// ---- The manual's dancer card ------------------------------------------------------------------

bool mivo_fe_dancer_card_open(const mivo_frontend *f, int index) {
    // Whether a slot is open depends on the kind of game, so the question is put to a copy set to
    // the ladder; the manual then shows the same cards whatever mode was last chosen, and the
    // caller's record is untouched.
    if (!f || index < 0 || index >= mivo_fe_slot_count()) return false;
    mivo_frontend g = *f;
    g.kind = MIVO_KIND_LADDER;
    return mivo_fe_slot_open(&g, index);
}

void mivo_fe_draw_dancer_card(const mivo_fe_art *art, mivo_fe_paint *paint, mivo_renderer *r, const mivo_frontend *f,
                              int index, int x, int y, int w, int h) {
    if (!f || !r || index < 0 || index >= mivo_fe_slot_count()) return;
    bool open = mivo_fe_dancer_card_open(f, index);
    u16 depth = paint->depth;
    paint->depth = 0;
    // The card's frame, its portrait and its name, each reported to the UI recorder first.
    if (mivo_ui_plate("card.plate", -1, x, y, x + w, y + h - 11, false, 0)) {
        // The fill takes a size but the outline takes its last corner, hence h - 11 against y + h
        // - 12. The 11 lines below the frame are kept for the name.
        mivo_fe_fill(paint, r, x, y, w, h - 11, 0x101018);
        mivo_fe_outline(paint, r, x, y, x + w - 1, y + h - 12, open ? 0x405A90 : 0x282C38);
    }
    int a = mivo_fe_slot_art(index);
    // A card too low for a picture (h <= 13) shows none rather than dividing by its height.
    if (open && art && a >= 0 && a < MIVO_FE_DANCERS && art->sel_portrait[a] && art->sel_portrait_h[a] > 0 &&
        h > 13) {
        // The portrait is scaled to the inner height and its width follows: 96 by 128 in a card 77
        // high gives ih 64 and dw 48, centred with 6 either side when w is 60.
        int tw = art->sel_portrait_w[a], th = art->sel_portrait_h[a], ih = h - 13;
        int dw = tw * ih / th, dx = x + (w - dw) / 2, u = 0, sw = tw;
        // A picture too wide for the frame is cropped evenly instead of squeezed. With w 40, that
        // 48 becomes 38, which covers 38 * 128 / 64 = 76 texels starting at (96 - 76) / 2 = 10.
        if (dw >= w - 1) {
            dw = w - 2, dx = x + 1;
            sw = dw * th / ih;
            u = (tw - sw) / 2;
        }
        if (dw > 0 && mivo_ui_add(MIVO_UI_ICON, "card.portrait", -1, dx, y + 1, dx + dw, y + 1 + ih, 0, 0, nullptr))
            mivo_fe_quad_tex(r, {.at = mivo_box_xywh((f32)dx, (f32)(y + 1), (f32)dw, (f32)ih), .u0 = (f32)u,
                                 .u1 = (f32)(u + sw), .v1 = (f32)th, .texture = art->sel_portrait[a],
                                 .colour = mivo_shade(128)});
    }
    paint->depth = depth;
    // A closed card keeps the question marks in grey and, by the test above, shows no portrait.
    const char *name = "?????";
    u32 rgb = 0x808080;
    if (open) {
        int id = mivo_fe_slot_dancer(index);
        const mivo_char_def *d = mivo_content_character_id(id);
        // A dancer with no definition or an empty name is shown by code, so an open card is not
        // left blank.
        name = d && d->name[0] ? d->name : fe_dancer_code(id);
        rgb = 0xF0F0F0;
    }
    mivo_fe_ui_text(r, "card.name", -1, x + (w - mivo_ui_text_width(name)) / 2, y + h - 9, name, rgb);
}
