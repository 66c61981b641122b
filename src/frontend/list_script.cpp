// list_script.cpp -- what a style module draws with: the mivo_lst_* primitives (each reports a
// UI node carrying the row's index before drawing and may add pointer targets) and their
// context, set by the list widget around each style row (frontend/ui_style records and replays
// the calls). Outside a style's row the primitives that need the row draw nothing.
#include "frontend/list.h"

#include "text/ascifont.h"
#include "frontend/fe_art.h"
#include "ui/hit.h"
#include "ui/look.h"
#include "ui/template_look.h"
#include "ui/ui_record.h"
#include "frontend/button_icons.h"
#include "frontend/paint.h"
#include "gfx/draw2d.h"
#include "script/content.h"
#include "script/layout.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// The state the primitives share. mivo_lst_set_context replaces it as a whole, and the pointers
// are borrowed, so what they point to must outlive the style call. A null row turns the
// mivo_lst_tap_* calls into no-ops.
struct context {
    const mivo_fe_art *art;
    mivo_fe_paint *paint;
    mivo_renderer *r;
    const mivo_look *look;
    const mivo_lst_row *row;
    int mark;
    bool row_hit;
} g_ctx;

bool g_role_on;  // a style named the role of the following pieces

// Outside a style's row this is -1, which is what the recorder then gets as the node's row.
int row_index() { return g_ctx.row ? g_ctx.row->index : -1; }

// A piece's own role name, or none so that the recorder takes the style's role.
const char *role(const char *own) { return g_role_on ? nullptr : own; }

// Texture 0 doubles as the answer for missing art and for a page number out of range, so callers
// need just one test before drawing.
u32 pair(int texels, int palette) {
    if (!g_ctx.art || texels < 0 || texels >= MIVO_FE_OPT_PAGES || palette < 0 || palette >= MIVO_FE_OPT_PAGES)
        return 0;
    return g_ctx.art->opt_pair[texels][palette];
}

}  // namespace

// ---- Context -----------------------------------------------------------------------------------

void mivo_lst_set_context(const mivo_fe_art *art, mivo_fe_paint *paint, mivo_renderer *r, const mivo_look *look,
                          const mivo_lst_row *row, int mark) {
    // Rebuilding the context also clears row_hit, so each row starts without a target of its own.
    // The role switch is not part of it: a role stays on until mivo_lst_role gets a null or empty
    // name.
    g_ctx = {art, paint, r, look, row, mark, false};
}

bool mivo_lst_row_hit(void) { return g_ctx.row_hit; }

void mivo_lst_role(const char *widget, const char *name, bool centred, u8 size) {
    g_role_on = name && name[0];
    mivo_ui_set_role(g_role_on ? widget : nullptr, g_role_on ? name : nullptr, centred, size);
}

// ---- Primitives --------------------------------------------------------------------------------

bool mivo_lst_has(int texels, int palette) { return pair(texels, palette) != 0; }

bool mivo_lst_sprite(int texels, int palette, int pal_row, int x, int y, int u, int v, int w, int h, int shade) {
    u32 tex = pair(texels, palette);
    if (!tex || !g_ctx.r) return false;
    // The node comes first, and a refused node means no drawing and a false result. Height picks
    // the kind: 11 pixels is a mark, 12 a plate.
    if (!mivo_ui_add(h < 12 ? MIVO_UI_MARK : MIVO_UI_PLATE, role("sprite"), row_index(), x, y, x + w, y + h, 0, 0, nullptr))
        return false;
    mivo_fe_sprite_uvs_th(g_ctx.paint, g_ctx.r, {.tex = tex, .row = pal_row, .x = x, .y = y, .u = u, .v = v, .w = w,
                                                 .h = h, .th = h, .shade = shade});
    return true;
}

bool mivo_lst_pieces(const char *key, int x, int y) {
    // The key holds texel page, palette page and palette row, then up to four pieces of eight
    // values: x and y offset, width, height, u0, v0, u1, v1. Piece 2 therefore starts at value 3 +
    // 8 * 2 = 19.
    const s16 *v = key ? mivo_lst_look(key) : nullptr;
    if (!v || !g_ctx.r) return false;
    u32 tex = pair(v[0], v[1]);
    if (!tex) return false;
    for (int p = 0; p < 4; p++) {
        const s16 *q = v + 3 + 8 * p;
        // A width below 1 ends the list early, so a key with fewer than four pieces needs such a
        // terminator.
        if (q[2] < 1) break;
        int px = x + q[0], py = y + q[1];
        if (!mivo_ui_add(MIVO_UI_MARK, role("piece"), row_index(), px, py, px + q[2], py + q[3], 0, 0, nullptr)) continue;
        f32 x0 = (f32)px, x1 = (f32)(px + q[2]), u0 = q[4], u1 = q[6];
        // The clip takes the screen edges and texture columns together, so a cut piece keeps its
        // scale instead of being squeezed.
        if (!mivo_fe_clip_run(g_ctx.paint, &x0, &x1, &u0, &u1)) continue;
        mivo_texture_box(g_ctx.r, {.at = {x0, (f32)py, x1, (f32)(py + q[3])}, .u0 = u0, .v0 = (f32)q[5], .u1 = u1,
                                   .v1 = (f32)q[7], .texture = tex, .clut_row = (u32)std::max<int>(0, v[2]),
                                   .colour = mivo_shade(g_ctx.paint->shade), .depth = g_ctx.paint->depth,
                                   .blend = g_ctx.paint->blend});
    }
    // True means the key and its texture were found; single pieces may still have been refused or
    // clipped away.
    return true;
}

bool mivo_lst_picture(int texels, int palette, int x, int y) {
    const mivo_fe_list_row *row = g_ctx.row ? g_ctx.row->row : nullptr;
    if (!row || !row->widget || !pair(texels, palette)) return false;
    const mivo_fe_widget *w = row->widget;
    for (int i = 0; i < w->art_count && w->art; i++) {
        const mivo_opt_prim &p = w->art[i];
        // Each part goes through the sprite primitive, so it gets its own node, and one refused
        // part does not stop the rest.
        mivo_lst_sprite(texels, palette, p.row, x + p.x, y + p.y, p.u0, p.v0, p.w, p.h, 128);
    }
    return true;
}

void mivo_lst_fill(int x, int y, int w, int h, u32 rgb) {
    if (!g_ctx.r || !mivo_ui_add(MIVO_UI_MARK, role("fill"), row_index(), x, y, x + w, y + h, 0, 0, nullptr)) return;
    mivo_fe_fill(g_ctx.paint, g_ctx.r, x, y, w, h, rgb);
}

void mivo_lst_pill(int x, int y, int w, int h, u32 rgb) {
    if (!g_ctx.r || !mivo_ui_add(MIVO_UI_PLATE, role("pill"), row_index(), x, y, x + w, y + h, 0, 0, nullptr)) return;
    // Colour 0 selects the default, so a pure black pill cannot be requested.
    mivo_tpl_pill(g_ctx.r, x, y, w, h, rgb ? rgb : 0x101830);
}

void mivo_lst_section(int x, int y, int w, int shade) {
    if (!g_ctx.r || !mivo_ui_add(MIVO_UI_PLATE, role("section"), row_index(), x, y, x + w, y + 16, 0, 0, nullptr)) return;
    // Without plate art the fallback keeps the same 16 pixel height, but shade has no effect on
    // it.
    if (g_ctx.art && g_ctx.art->opt_plate) mivo_fe_plate_pill(g_ctx.art, g_ctx.paint, g_ctx.r, x, y, w, shade);
    else mivo_tpl_pill(g_ctx.r, x, y, w, 16, 0x101830);
}

void mivo_lst_text(const char *s, int x, int y, int font, int pal) {
    if (!s || !g_ctx.r || !g_ctx.art) return;
    int w = mivo_ascifont_width(s, font);
    if (!mivo_ui_add(MIVO_UI_TEXT, role("text"), row_index(), x, y, x + w, y + mivo_ascifont_cell(font), font, pal, s)) return;
    // Stays in scope through the draw, which is itself passed neither depth nor shade function.
    mivo_ascifont_style style(g_ctx.paint->depth, mivo_ascifont_shade);
    mivo_ascifont_draw(&g_ctx.art->font, g_ctx.r, 0, 0, x, y, s, font, pal);
}

int mivo_lst_width(const char *s, int font) { return s ? mivo_ascifont_width(s, font) : 0; }
int mivo_lst_cell(int font) { return mivo_ascifont_cell(font); }

void mivo_lst_fit(const char *s, int room, int font, char *out, size_t size) {
    mivo_fe_fit_text(s ? s : "", room, font, out, size);
}

int mivo_lst_icon(int icon, int x, int y) {
    if (icon < 0 || icon >= MIVO_FE_ICONS || !g_ctx.r) return 0;
    // A first pass without a renderer measures the icon, because the node needs its width before
    // anything is drawn.
    int w = mivo_fe_icon_draw(g_ctx.paint, nullptr, 0, 0, icon, false);
    if (w <= 0) return 0;
    if (!mivo_ui_add(MIVO_UI_ICON, role("icon"), row_index(), x, y, x + w, y + mivo_lay_i("bar.icon_h", 0), 0, 0, nullptr))
        return 0;
    mivo_fe_icon_draw(g_ctx.paint, g_ctx.r, x, y, icon, true);
    return w;
}

const s16 *mivo_lst_look(const char *key) { return key ? mivo_look_opt(g_ctx.look, key, nullptr) : nullptr; }

void mivo_lst_tap_choice(int k, int x0, int y0, int x1, int y1) {
    if (!g_ctx.row) return;
    // The row sits in the low byte and the choice plus one above it: choice 2 on row 5 gives 3 *
    // 256 + 5 = 773. Adding one keeps choice 0 distinct from a bare row index.
    mivo_hit_add(MIVO_HIT_OPTION, (((k & 255) + 1) * 256) | row_index(), x0, y0, x1, y1);
}

void mivo_lst_tap_button(u32 pad, int x0, int y0, int x1, int y1) {
    if (!g_ctx.row) return;
    mivo_hit_add(MIVO_HIT_PAD, (int)pad, x0, y0, x1, y1);
}

void mivo_lst_tap_slider(int x, int w, int y0, int y1, int reach) {
    if (!g_ctx.row) return;
    // The table keeps the true track while the target grows by reach: x 100, w 80, reach 6 is
    // touchable from 94 to 186, yet positions are still measured over 100 to 180.
    mivo_fe_list_set_slider(row_index(), x, w, y0, y1);
    mivo_hit_add(MIVO_HIT_SLIDER, row_index(), x - reach, y0, x + w + reach, y1);
}

void mivo_lst_tap_row(int x0, int y0, int x1, int y1) {
    if (!g_ctx.row) return;
    // Goes in at the context's mark, unlike the other targets, which are simply added.
    mivo_hit_insert(g_ctx.mark, MIVO_HIT_LIST, row_index(), x0, y0, x1, y1);
    g_ctx.row_hit = true;
}

void mivo_lst_clip_x(int x0, int x1) {
    // (0, 0) ends the clip as the widest window does.
    bool none = (x0 == 0 && x1 == 0) || (x0 <= MIVO_FE_CLIP_NONE_X0 && x1 >= MIVO_FE_CLIP_NONE_X1);
    if (none) x0 = MIVO_FE_CLIP_NONE_X0, x1 = MIVO_FE_CLIP_NONE_X1;
    // Painter, recorder and renderer must all get the same window. The painter marks no clip with
    // the widest limits, the other two with 0, 0.
    if (g_ctx.paint) g_ctx.paint->clip_x0 = x0, g_ctx.paint->clip_x1 = x1;  // none outside a style call
    mivo_ui_set_clip_x(none ? 0 : x0, none ? 0 : x1);
    if (g_ctx.r) mivo_gfx_set_clip_x(g_ctx.r, none ? 0.0f : (f32)x0, none ? 0.0f : (f32)x1);
}

void mivo_lst_tap_swipe(int x0, int y0, int x1, int y1) {
    if (!g_ctx.row) return;
    // Offset by one, so row 0 is sent as 1.
    mivo_hit_add(MIVO_HIT_SWIPE, row_index() + 1, x0, y0, x1, y1);
}
