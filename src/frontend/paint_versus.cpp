// paint_versus.cpp -- the versus screen in both looks: the disc-art look by animation step
// (noise, name lists with their sixth rows, the stage picture or a custom stage's picture,
// cells, cursors, tags, header band and the bar with its leave marks) and the template look of
// framed cells, player boxes, the stage box and its pager; and the custom stages' select
// pictures, read once per stage id from the mod's folder with a size bound.
#include "frontend/paint_versus.h"

#include "text/ascifont.h"
#include "frontend/fe_art.h"
#include "ui/hit.h"
#include "text/labels.h"
#include "ui/template_look.h"
#include "text/translate.h"
#include "frontend/vs_custom.h"
#include "frontend/frontend.h"
#include "frontend/help_bar.h"
#include "frontend/paint.h"
#include "frontend/screens_private.h"
#include "game/region.h"
#include "gfx/draw2d.h"
#include "script/content.h"
#include "script/custom_stages.h"
#include "script/layout.h"
#include "script/roster.h"
#include "script/text.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

namespace {

const int CELL_ENTRY[MIVO_FE_DANCERS] = {11, 1, 2, 3, 4, 5, 12, 13, 6, 7, 8, 9, 10, 14};

// The leave marks' 3 x 5 font, rows top to bottom, bit 2 the left column: P, 1, 2.
const u8 MARK_GLYPH[3][5] = {{7, 5, 7, 4, 4}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}};

int lay(const char *key, int i) { return mivo_lay_i(key, i); }

// A centred template text reported to the UI recorder at the size it is drawn (shrunk to its
// room as the template text shrinks it), and drawn when the recorder says so.
void tpl_text_rec(mivo_renderer *r, const char *role, int cx, int y, const char *text, int scale, u32 rgb, int room) {
    const int n = mivo_tpl_text_width(text, 1) / 6;
    int s = scale;
    while (s > 1 && room > 0 && 6 * s * n > room) s--;
    const int w = 6 * s * n;
    if (mivo_ui_add(MIVO_UI_TEXT, role, -1, cx - w / 2, y, cx - w / 2 + w, y + 7 * s, 0, 0, text))
        mivo_tpl_text_centred(r, cx, y, text, scale, rgb, room);
}

// The dancer whose own stage is stage id, -1 none.
int stage_owner(int id) {
    for (int d = 0; d < mivo_roster_count() && d < MIVO_ROSTER_IDS; d++) {
        const mivo_char_def *c = mivo_content_character_id(d);
        if (c && c->code[0] && c->stage_id == id) return d;
    }
    return -1;
}

// The art look's stage name: the owner's shown name, else the stage's code.
const char *stage_label(int id) {
    int o = stage_owner(id);
    return o >= 0 ? fe_display_name(o) : mivo_stage_code(id);
}

// The picture's name as given, else the owner's name, else the code.
const char *stage_caption(int id) {
    const mivo_stage_def *s = mivo_content_stage(id);
    if (s && s->name[0]) return s->name;
    return stage_label(id);
}

void glyph(const mivo_fe_paint *paint, mivo_renderer *r, int x, int y, int g, u32 rgb) {
    for (int row = 0; row < 5; row++)
        for (int col = 0; col < 3; col++)
            if (MARK_GLYPH[g][row] & (4 >> col)) mivo_fe_fill(paint, r, x + 2 * col, y + 2 * row, 2, 2, rgb);
}

// The ascii font's size-font text squeezed to at most `most` pixels, centred on cx; answers the
// drawn left edge and width.
void squeezed(const mivo_fe_art *art, const mivo_fe_paint *paint, mivo_renderer *r, const char *s, int font, int cx,
              int y, int most, int pal, int *x_out, int *w_out) {
    char text[MIVO_FE_TEXT_MAX];
    mivo_fe_font_text(s, font, text, sizeof text);
    int tw = mivo_ascifont_width(text, font);
    // A text that measures nothing is drawn unscaled rather than scaled by a division by 0.
    int dw = tw > 0 ? std::min(tw, std::max(most, 0)) : 0;
    f32 sx = tw > 0 ? (f32)dw / (f32)tw : 1.0f;
    int x = cx - dw / 2;
    {
        mivo_ascifont_style style(paint->depth, (u8)std::clamp(paint->shade, 0, 255));
        if (mivo_ui_add(MIVO_UI_TEXT, "versus.text", -1, x, y, x + dw, y + mivo_ascifont_cell(font), font, pal, text))
            mivo_ascifont_draw_sx(&art->font, r, 0, 0, x, y, text, font, pal, sx);
    }
    if (x_out) *x_out = x;
    if (w_out) *w_out = dw;
}

int stretch_list(int home, int x, int start, bool left, int ox) {
    if (ox <= 0) return x;
    int span = left ? home - start : start - home;
    if ((left && x < home) || (!left && x > home)) return span > 0 ? home + (x - home) * (ox + span) / span : x;
    return x;
}

bool p1_picks_stage(const mivo_frontend *f) { return f->v_picker == 0 && f->v_phase[0] == 1 && !f->v_leave[0]; }

// The cell of the player's cursor on this page; -2 when it has left or the cursor is on another page.
int cursor_cell(const mivo_frontend *f, int p) {
    if (f->v_leave[p]) return -2;
    int c = f->v_cursor[p] - MIVO_VS_CELLS * f->v_page;
    return c >= 0 && c < MIVO_VS_CELLS ? c : -2;
}

// Where the player's tag stands: -2 none, -1 on the stage picture, else the cell on this page.
int marker(const mivo_frontend *f, int p) {
    if (f->v_leave[p]) return -2;
    return f->v_picker == p ? -1 : cursor_cell(f, p);
}

}  // namespace

bool mivo_fe_read_stage_picture(const char *code, const char *path, blob *b) {
    if (!path || !b) return false;
    if (!code) code = "";
    struct stat st;
    // stat first: opening a FIFO or a device would block the frame.
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > MIVO_FE_CUSTOM_PIC_MAX) {
        mivo_log_at(2, "stage %s: select_image %s is not a regular file of at most %d bytes\n", code, path,
                    (int)MIVO_FE_CUSTOM_PIC_MAX);
        return false;
    }
    if (blob_read_file(b, path) && b->size <= MIVO_FE_CUSTOM_PIC_MAX) return true;
    blob_free(b);
    mivo_log_at(2, "stage %s: select_image %s is not a readable PNG or JPEG\n", code, path);
    return false;
}

u32 mivo_fe_vs_custom_pic(mivo_renderer *r, int stage_id, const char *code, int *w, int *h) {
    // Stage ids beyond the slots have no picture rather than writing past them.
    if (stage_id < 0 || stage_id >= MIVO_CUSTOM_PICS || !code || !code[0]) return 0;
    mivo_vs_custom_pics *c = mivo_vs_custom();
    if (!c->tried[stage_id]) {
        c->tried[stage_id] = true;
        mivo_custom_stage def;
        blob b{};
        if (mivo_custom_stage_get(code, &def) && def.select_image[0] && mivo_fe_read_stage_picture(code, def.select_image, &b)) {
            c->pic[stage_id] = mivo_upload_image(r, b.data, b.size, &c->w[stage_id], &c->h[stage_id]);
            if (!c->pic[stage_id])
                mivo_log_at(2, "stage %s: select_image %s is not a readable PNG or JPEG\n", code, def.select_image);
        }
        blob_free(&b);
    }
    if (w) *w = c->w[stage_id];
    if (h) *h = c->h[stage_id];
    return c->pic[stage_id];
}

int mivo_fe_vs_cell_wide_x(const mivo_vs_intro *d, int ox, int c) {
    if (!d || c < 0 || c >= MIVO_VS_CELLS) return 0;
    int home = lay("versus.cell_x", 0) + lay("versus.cell_x", 1) * (c % 7), x = d->cell_x[c];
    if (ox <= 0 || x == home) return x;
    int span = x < home ? home - lay("vs_intro.start", 4) : lay("vs_intro.start", 5) - home;
    return span > 0 ? home + (x - home) * (ox + span) / span : x;
}

void mivo_fe_vs_bars(const mivo_fe_paint *paint, mivo_renderer *r, int x, int w, int y0, int y1, u32 rgb) {
    mivo_fe_fill(paint, r, x - 2, y0, 2, y1 - y0 + 1, rgb);
    mivo_fe_fill(paint, r, x + w, y0, 2, y1 - y0 + 1, rgb);
    mivo_fe_fill(paint, r, x, y0, w, 2, rgb);
    mivo_fe_fill(paint, r, x, y1 - 1, w, 2, rgb);
}

// ---- Disc-art look -----------------------------------------------------------------------------

namespace {

// The console screen the art is laid out for; a wider view centres it.
constexpr int SCREEN_W = 512, SCREEN_H = 256;
// From this view width on, the slides start beyond the view's edges (a spare pixel or two does
// not stretch them).
constexpr int WIDE_FROM = 514;

// The enter and exit animation's steps as this painter reads them: the animation names its exit
// steps, the entry's are named here.
enum versus_step {
    STEP_FADE_IN = 0,                      // the noise brightening, nothing else
    STEP_HEADER_IN = 1,                    // the header slides in over the noise; the bar shows
    STEP_CELLS_IN = 2,                     // the cells fly in, pointable
    STEP_NAMES_IN = 3,                     // the name lists and the stage picture slide in
    STEP_SLAM = 4,                         // the grid slams and shakes
    STEP_SETTLED = MIVO_VS_INTRO_DONE,     // the screen as played; the last with pointer targets and bar
    STEP_LAST_WHOLE = MIVO_VS_EXIT_LAST,   // the exit's last step that still draws everything
    STEP_TUBE_TALL = MIVO_VS_EXIT_TUBE_V,  // the exit's vertical tube of noise
    STEP_TUBE_LINE = MIVO_VS_EXIT_TUBE_H,  // the exit's horizontal line of noise
    STEP_GONE = MIVO_VS_EXIT_WAIT,         // from here on nothing is drawn
};

bool draws_everything(int sub) { return sub >= STEP_NAMES_IN && sub <= STEP_LAST_WHOLE; }
bool draws_cells(int sub) { return sub == STEP_CELLS_IN || draws_everything(sub); }
bool has_targets(int sub) { return sub >= STEP_CELLS_IN && sub <= STEP_SETTLED; }
bool draws_bar(int sub) { return sub >= STEP_HEADER_IN && sub <= STEP_SETTLED; }

enum {
    ART_BOXES = 64,       // layout boxes of the art look's tree
    NAME_ROWS = 5,        // named rows of a list (its sixth row is named in text)
    NAME_VALUES = 4,      // "versus.names" per row: x offset, u, v, width
    SIXTH_ROW_ART = 10,   // + the side: the stage art of a list's sixth row
    HEAD_VALUES = 5,      // "versus.head" per word: x, u, v, w, h
    HEAD_WORD_DROP = 18,  // a header word's bottom below the label line
    STAGE_FONT = 2,       // ascii font sizes: a stage's name, a dancer's name in a cell
    CELL_FONT = 1,
    HEAD_PAL = 1,         // versus sheet palette rows: the header words, the players' tags
    TAG_PAL_P1 = 8,
    TAG_PAL_P2 = 9,
    MARK_LEFT = 32,       // the first leave mark's left edge before the bar's tag offset
    MARK_PITCH = 18,      // from one leave mark to the next
    MARK_DIGIT_DX = 8,    // from a mark's P to its digit
};
constexpr u32 LIST_FRAME_RGB = 0x0000FF, CELL_FRAME_RGB = 0x000080, CELL_BLANK_RGB = 0x101828;
constexpr u32 MARK_RGB[2] = {0xFFFF00, 0xFF0000};

// One draw of the versus screen: what its steps compute and hand on, in the order they run.
struct versus_draw {
    const mivo_frontend *f;
    const mivo_fe_art *art;
    mivo_fe_paint *paint;
    mivo_renderer *r;
    int w;
    mivo_vs_intro d;                 // the animation as drawn
    int ox;                          // the screen's left edge in the view
    int wox;                         // ox when the slides stretch, else 0
    bool wide;
    bool all;                        // everything of the screen is drawn
    bool targets;                    // the screen is pointable
    int mk[2];                       // each player's marker (see marker)
    int cell[2];                     // each player's cursor cell (see cursor_cell)
    // The layout tree's boxes and where each part landed in them.
    mivo_ui_box buf[ART_BOXES];
    int names_at[2], panel_at[2], name_at[2][NAME_ROWS];
    int stage_at, head_at;
    int tag_at[2];                   // -1 where no tag is placed
    int cell_at[MIVO_VS_CELLS];
    int ncells;                      // cells on this page
    const s16 *nm;                   // "versus.names"
    int npitch, nh;                  // the name rows' pitch and height
    const s16 *hg;                   // "versus.head" in the data language, nhead values
    int nhead;
    bool ja;                         // the Japanese art set
    int nstages;
    const s16 *name_row(int s, int k) const { return nm + NAME_VALUES * (NAME_ROWS * s + k); }
};

void draw_noise(const versus_draw &v, int y, int hgt, int shade) {
    mivo_fe_draw_noise_wide({v.art->vs_noise, v.d.noise_u, v.d.noise_v, v.d.noise, shade}, v.paint, v.r, v.w, v.ox, y,
                            hgt);
}

// The exit's vertical tube: a band of noise closing on the middle row as the tube turns.
void draw_tube_tall(const versus_draw &v) {
    int c = mivo_cos(v.d.tube), s = mivo_sin(v.d.tube);
    int hgt = (c * 255 >> 12) + 1;
    draw_noise(v, (SCREEN_H - hgt) >> 1, hgt, 128 + (s * 127 >> 12));
}

// The exit's horizontal line: one row of noise shrinking to the middle.
void draw_tube_line(const versus_draw &v) {
    int lw = (mivo_cos(v.d.tube) >> 3) + 1;
    if (v.wide) lw = lw * v.w / SCREEN_W;
    lw = std::max(lw, 1);
    mivo_fe_draw_noise({v.art->vs_noise, v.d.noise_u, v.d.noise_v, v.d.noise, 255}, v.paint, v.r, (v.w - lw) >> 1,
                       SCREEN_H / 2 - 1, lw, 1);
}

// The two name lists, right then left, each with its panel and five name rows.
void place_name_lists(versus_draw &v, mivo_ui_tree *t) {
    const mivo_vs_intro &d = v.d;
    for (int s = 1; s >= 0; s--) {
        int home = lay("versus.names_x", s);
        int x = stretch_list(home, s ? d.names_r_x : d.names_l_x, lay("vs_intro.start", 1 + s), s == 0, v.wox);
        mivo_ui_box b = fe_box("versus.names", FE_CONTENT, 0, 0, true, home + (x - home) + (s ? 2 : -2) * d.sway,
                               lay("versus.names_y", 0));
        v.names_at[s] = fe_open(t, b);
        v.panel_at[s] = fe_leaf(t, fe_box("versus.panel", FE_FIXED, lay("versus.panel", 2), lay("versus.panel", 3),
                                          true, lay("versus.panel", 0), lay("versus.panel", 1)));
        for (int k = 0; k < NAME_ROWS; k++) {
            const s16 *q = v.name_row(s, k);
            v.name_at[s][k] = fe_leaf(t, fe_box("versus.name", FE_FIXED, q[3], v.nh, true, q[0], k * v.npitch));
        }
        mivo_ui_close(t);
    }
}

// The stage picture, with the picker's tag on it.
void place_stage(versus_draw &v, mivo_ui_tree *t) {
    v.stage_at = fe_open(t, fe_box("versus.stage", FE_FIXED, lay("versus.stage_pic", 0), lay("versus.stage_pic", 1),
                                   true, lay("versus.stage", 0), v.d.stage_y + v.d.sway));
    v.tag_at[0] = v.tag_at[1] = -1;
    for (int p = 0; p < 2; p++)
        if (v.mk[p] == -1)
            v.tag_at[p] = fe_leaf(t, fe_box("versus.tag", FE_FIXED, 0, 0, true, lay("versus.tag_stage", p),
                                            lay("versus.tag_stage", 2)));
    mivo_ui_close(t);
}

// The page's 14 cells swaying by row, each with the tags of the players on it.
void place_cells(versus_draw &v, mivo_ui_tree *t) {
    for (int c = 0; c < MIVO_VS_CELLS; c++) {
        int home = lay("versus.cell_x", 0) + lay("versus.cell_x", 1) * (c % 7);
        int dx = mivo_fe_vs_cell_wide_x(&v.d, v.wox, c) - home + v.d.sway * (c < 7 ? c - 7 : c - 6);
        v.cell_at[c] = fe_open(t, fe_box("versus.cell", FE_FIXED, lay("versus.cell", 0), lay("versus.cell", 1), true,
                                         home + dx, lay("versus.cell_y", c > 6)));
        bool both = v.mk[0] == c && v.mk[1] == c;
        for (int p = 0; p < 2; p++)
            if (v.mk[p] == c) {
                const char *key = both ? "versus.tag_same" : "versus.tag_cell";
                v.tag_at[p] = fe_leaf(t, fe_box("versus.tag", FE_FIXED, 0, 0, true, lay(key, p),
                                                lay(key, 2) + (both && p == 1)));
            }
        mivo_ui_close(t);
    }
}

// The header band's box with its word pictures, its slide stretched on a wide view.
void place_header(versus_draw &v, mivo_ui_tree *t) {
    int hx = v.d.header_x, h0 = lay("vs_intro.start", 0);
    if (v.wide && hx != 0 && h0 > 0) hx = hx * (h0 + 2 * v.ox) / h0;
    v.head_at =
        fe_open(t, fe_box("versus.header", FE_CONTENT, 0, 0, true, hx + 2 * v.d.sway, lay("versus.header_dy", 0)));
    v.nhead = 0;
    v.hg = mivo_fe_lay_lang("versus.head", &v.nhead);
    for (int g = 0; v.hg && g + HEAD_VALUES <= v.nhead; g += HEAD_VALUES) {
        const s16 *q = v.hg + g;
        fe_leaf(t, fe_box("versus.head", FE_FIXED, q[3], q[4], true, q[0],
                          lay("header.label_dy", 0) - q[4] + HEAD_WORD_DROP));
    }
    mivo_ui_close(t);
}

// The screen's layout tree, so that the recorder and the pointer see the boxes drawn.
void place_versus(versus_draw &v) {
    mivo_ui_tree t;
    fe_open_screen(&t, v.buf, ART_BOXES, "versus", "versus.composition", v.d.shake_x, v.d.shake_y);
    v.nm = mivo_layv("versus.names");
    v.npitch = lay("versus.name_pitch", 0), v.nh = lay("versus.name_h", 0);
    place_name_lists(v, &t);
    place_stage(v, &t);
    v.ncells = std::clamp(mivo_fe_vs_cell_count() - MIVO_VS_CELLS * v.f->v_page, 0, (int)MIVO_VS_CELLS);
    place_cells(v, &t);
    place_header(v, &t);
    mivo_ui_close(&t);
    mivo_ui_close(&t);
    mivo_ui_tree_run(&t, 0, 0, v.w, SCREEN_H);
}

// A list's black panel in its blue frame and its five name pictures.
void draw_list_names(versus_draw &v, int s) {
    const mivo_ui_box &nb = v.buf[v.names_at[s]], &pb = v.buf[v.panel_at[s]];
    mivo_fe_fill(v.paint, v.r, pb.x, pb.y, pb.w, pb.h, 0);
    mivo_fe_vs_bars(v.paint, v.r, pb.x, pb.w, nb.y + lay("versus.panel", 4), nb.y + lay("versus.panel", 5),
                    LIST_FRAME_RGB);
    const mivo_blend blend = v.paint->blend;
    if (v.ja) v.paint->blend = MIVO_BLEND_AVG;
    for (int k = 0; k < NAME_ROWS; k++) {
        const s16 *q = v.name_row(s, k);
        const mivo_ui_box &b = v.buf[v.name_at[s][k]];
        mivo_fe_sprite_uvs_th(v.paint, v.r, {.tex = v.art->vs_sheet, .x = b.x, .y = b.y, .u = q[1], .v = q[2],
                                             .w = q[3], .h = v.nh, .th = v.nh, .shade = 128});
    }
    v.paint->blend = blend;
}

// A list's sixth row, named in text when its stage is open; answers where the name was drawn
// (nothing drawn leaves both 0).
void draw_sixth_row(const versus_draw &v, int s, int *sx, int *sw) {
    const mivo_ui_box &nb = v.buf[v.names_at[s]];
    int sixth = -1;
    for (int j = 0; j < v.nstages && sixth < 0; j++)
        if (mivo_fe_vs_stage_art(j) == SIXTH_ROW_ART + s) sixth = j;
    *sx = *sw = 0;
    if (sixth >= 0 && mivo_fe_vs_stage_open(v.f, sixth))
        squeezed(v.art, v.paint, v.r, stage_label(mivo_fe_vs_stage_id(sixth)), STAGE_FONT,
                 nb.x + lay("versus.name_extra", 0), nb.y + NAME_ROWS * v.npitch, lay("versus.name_extra", 1), 0, sx,
                 sw);
}

// The frame around the current stage's row while someone picks, when the row is in this list.
void mark_current_stage(const versus_draw &v, int s, int sx, int sw) {
    int a = mivo_fe_vs_stage_art(v.f->v_stage);
    if (v.f->v_picker < 0 || !(a == SIXTH_ROW_ART + s || (a >= NAME_ROWS * s && a < NAME_ROWS * s + NAME_ROWS))) return;
    const mivo_ui_box &nb = v.buf[v.names_at[s]];
    int row = a >= SIXTH_ROW_ART ? NAME_ROWS : a - NAME_ROWS * s;
    int rx = row == NAME_ROWS ? sx : nb.x + v.name_row(s, row)[0], rw = row == NAME_ROWS ? sw : v.name_row(s, row)[3];
    int ry = nb.y + row * v.npitch, pad = lay("versus.name_mark", 0);
    mivo_fe_vs_bars(v.paint, v.r, rx - pad, rw + 2 * pad, ry + lay("versus.name_mark", 1),
                    ry + lay("versus.name_mark", 2), mivo_fe_vs_stage_frame_rgb(v.f));
}

// While player 1 picks the stage: a pointer target over each open stage's row of this list.
void add_stage_rows(const versus_draw &v, int s) {
    if (!v.targets || !p1_picks_stage(v.f)) return;
    const mivo_ui_box &nb = v.buf[v.names_at[s]], &pb = v.buf[v.panel_at[s]];
    for (int row = 0; row <= NAME_ROWS; row++) {
        int want = row == NAME_ROWS ? SIXTH_ROW_ART + s : NAME_ROWS * s + row;
        for (int j = 0; j < v.nstages; j++)
            if (mivo_fe_vs_stage_art(j) == want) {
                int y = nb.y - 2 + row * v.npitch;
                if (mivo_fe_vs_stage_open(v.f, j)) mivo_hit_add(MIVO_HIT_STAGE, j, pb.x, y, pb.x + pb.w, y + v.npitch);
                break;
            }
    }
}

// A list whole: names, sixth row, the current stage's frame and the rows' targets.
void draw_name_list(versus_draw &v, int s) {
    draw_list_names(v, s);
    int sx = 0, sw = 0;
    draw_sixth_row(v, s, &sx, &sw);
    mark_current_stage(v, s, sx, sw);
    add_stage_rows(v, s);
}

// The stage picture in its frame: the disc's picture, else the custom stage's, else its name.
void draw_stage_picture(const versus_draw &v) {
    const mivo_frontend *f = v.f;
    const mivo_ui_box &sb = v.buf[v.stage_at];
    mivo_fe_vs_bars(v.paint, v.r, sb.x, sb.w, sb.y + lay("versus.stage_pic", 2), sb.y + lay("versus.stage_pic", 3),
                    mivo_fe_vs_stage_frame_rgb(f));
    if (v.targets && p1_picks_stage(f)) mivo_hit_add(MIVO_HIT_SWIPE, 0, sb.x, sb.y, sb.x + sb.w, sb.y + sb.h);
    int a = mivo_fe_vs_stage_art(f->v_stage), id = mivo_fe_vs_stage_id(f->v_stage);
    u32 pic = a >= 0 && a < MIVO_FE_STAGES ? v.art->vs_stage[a] : 0;
    int pw = 0, ph = 0;
    bool listed = f->v_stage >= 0 && f->v_stage < v.nstages;
    if (pic) mivo_fe_sprite_uvs_th(v.paint, v.r, {.tex = pic, .x = sb.x, .y = sb.y, .u = 0, .v = 0, .w = sb.w,
                                                  .h = sb.h, .th = sb.h, .shade = 128});
    else if (listed && (pic = mivo_fe_vs_custom_pic(v.r, id, mivo_stage_code(id), &pw, &ph)))
        mivo_fe_quad_tex(v.r, {.at = mivo_box_xywh((f32)sb.x, (f32)sb.y, (f32)sb.w, (f32)sb.h), .u1 = (f32)pw,
                               .v1 = (f32)ph, .texture = pic, .colour = mivo_shade(128), .depth = v.paint->depth});
    else {
        mivo_fe_fill(v.paint, v.r, sb.x, sb.y, sb.w, sb.h, 0);
        if (listed)
            squeezed(v.art, v.paint, v.r, stage_caption(id), STAGE_FONT, sb.x + lay("versus.stage_text", 0),
                     sb.y + lay("versus.stage_text", 1), sb.w, 0, nullptr, nullptr);
    }
}

// The page's cells, last first: framed, with the dancer's picture (else the name) when open.
void draw_cells(const versus_draw &v) {
    const mivo_frontend *f = v.f;
    const s16 *cl = mivo_layv("versus.cell");
    for (int c = v.ncells - 1; c >= 0; c--) {
        int idx = c + MIVO_VS_CELLS * f->v_page;
        const mivo_ui_box &b = v.buf[v.cell_at[c]];
        mivo_fe_fill(v.paint, v.r, b.x, b.y, b.w, b.h, 0);
        mivo_fe_vs_bars(v.paint, v.r, b.x, b.w, b.y + cl[2], b.y + cl[3], CELL_FRAME_RGB);
        if (mivo_fe_vs_cell_open(f, idx)) {
            int a = mivo_fe_vs_cell_art(idx);
            u32 pic = a >= 0 && a < MIVO_FE_DANCERS ? v.art->vs_cell[CELL_ENTRY[a] - 1] : 0;
            if (pic) mivo_fe_sprite_uvs_th(v.paint, v.r, {.tex = pic, .x = b.x, .y = b.y, .u = 0, .v = 0, .w = b.w,
                                                          .h = b.h, .th = b.h, .shade = 128});
            else {
                mivo_fe_fill(v.paint, v.r, b.x, b.y, b.w, b.h, CELL_BLANK_RGB);
                squeezed(v.art, v.paint, v.r, fe_display_name(mivo_fe_vs_cell_dancer(idx)), CELL_FONT,
                         b.x + lay("versus.cell_text", 0), b.y + lay("versus.cell_text", 1),
                         lay("versus.cell_text", 2), 0, nullptr, nullptr);
            }
        }
        if (v.targets) {
            const s16 *hb = mivo_layv("versus.cell_hit");
            mivo_hit_add(MIVO_HIT_VERSUS, idx, b.x + hb[0], b.y + hb[1], b.x + hb[2], b.y + hb[3]);
        }
    }
}

// Each player's pulsing frame on its cell, player 2 first: red for player 2, yellow for player 1.
// The stage picker keeps its frame: its tag stands on the stage picture, its cursor on its cell.
void draw_cursors(const versus_draw &v) {
    const s16 *cl = mivo_layv("versus.cell");
    for (int p = 1; p >= 0; p--) {
        if (v.cell[p] < 0 || v.cell[p] >= v.ncells) continue;
        const mivo_ui_box &b = v.buf[v.cell_at[v.cell[p]]];
        u32 s = (u32)std::clamp(mivo_fe_vs_cursor_shade(v.f, p), 0, 255);
        mivo_fe_vs_bars(v.paint, v.r, b.x, b.w, b.y + cl[2], b.y + cl[3], p ? s << 16 : (s << 16) | (s << 8));
    }
}

// A confirmed player's costume on its cell when it is the other one: a "B" in the cell's top right
// corner (player 2's left of player 1's), as the battle will dress the dancer.
void draw_costumes(const versus_draw &v) {
    for (int p = 0; p < 2; p++) {
        if (v.cell[p] < 0 || v.cell[p] >= v.ncells || v.f->v_phase[p] == 0 || !v.f->v_costume[p]) continue;
        const mivo_ui_box &b = v.buf[v.cell_at[v.cell[p]]];
        const int cw = mivo_ascifont_width("B", CELL_FONT), ch = mivo_ascifont_cell(CELL_FONT);
        const int x = b.x + b.w - cw - 3 - p * (cw + 2), y = b.y + 3;
        mivo_ascifont_style style(v.paint->depth, (u8)std::clamp(v.paint->shade, 0, 255));
        if (mivo_ui_add(MIVO_UI_TEXT, "versus.costume", p, x, y, x + cw, y + ch, CELL_FONT, 0, "B"))
            mivo_ascifont_draw(&v.art->font, v.r, 0, 0, x, y, "B", CELL_FONT, 0);
    }
}

// The players' tags where the tree placed them, player 2 first; the stage's only when it shows.
void draw_tags(const versus_draw &v) {
    int nt = 0;
    const s16 *tw = mivo_fe_lay_lang("versus.tag_win", &nt);
    for (int p = 1; p >= 0 && nt >= 5; p--) {
        if (v.tag_at[p] < 0 || (v.mk[p] == -1 && !v.all)) continue;
        int tv = p == 0 ? tw[2] : (nt >= 6 ? tw[5] : tw[2]);
        const mivo_ui_box &b = v.buf[v.tag_at[p]];
        mivo_fe_sprite_uvs_th(v.paint, v.r, {.tex = v.art->vs_sheet, .row = p ? TAG_PAL_P2 : TAG_PAL_P1, .x = b.x,
                                             .y = b.y, .u = tw[p], .v = tv, .w = tw[3], .h = tw[4], .th = tw[4],
                                             .shade = 128});
    }
}

// The panel band across the view and the header's word pictures on it.
void draw_header(const versus_draw &v) {
    const mivo_ui_box &hb = v.buf[v.head_at];
    mivo_fe_draw_band_n(v.art->vs_panel, v.paint, v.r, v.w, hb.x, hb.y, false);
    for (int g = 0, i = v.head_at + 1; v.hg && g + HEAD_VALUES <= v.nhead; g += HEAD_VALUES, i++) {
        const s16 *q = v.hg + g;
        mivo_fe_sprite_uvs_th(v.paint, v.r, {.tex = v.art->vs_sheet, .row = HEAD_PAL, .x = v.buf[i].x, .y = v.buf[i].y,
                                             .u = q[1], .v = q[2], .w = q[3], .h = q[4], .th = q[4], .shade = 128});
    }
}

// The bottom bar with its exit button, and a "P1" / "P2" mark beside it for each player who left,
// in the order they left.
void draw_bar_and_leave_marks(const versus_draw &v) {
    if (!mivo_fe_bar_drawn()) mivo_fe_draw_bar_ex(v.art, v.paint, v.r, nullptr, mivo_text("bar.exit"), 0);
    u16 depth = v.paint->depth;
    v.paint->depth = 0;
    int y = mivo_gfx_view_bottom(v.r) + lay("bar.tags", 1) - lay("bar.h", 0) / 2;
    for (int k = 0; k < 2; k++) {
        int p = v.f->v_leave_order[k];
        if (p < 0 || p > 1 || !v.f->v_leave[p]) continue;
        int x = mivo_fe_bar_right_x() - lay("bar.tags", 0) - MARK_LEFT + MARK_PITCH * k;
        glyph(v.paint, v.r, x, y, 0, MARK_RGB[p]);
        glyph(v.paint, v.r, x + MARK_DIGIT_DX, y, 1 + p, MARK_RGB[p]);
    }
    v.paint->depth = depth;
}

}  // namespace

void mivo_fe_draw_versus_art(const mivo_frontend *f, const mivo_fe_art *art, mivo_fe_paint *paint, mivo_renderer *r,
                             int w) {
    if (!f || !art || !r) return;
    versus_draw v;
    v.f = f, v.art = art, v.paint = paint, v.r = r, v.w = w;
    mivo_fe_drawn_vs(f, &v.d);
    const int sub = v.d.draw_sub;
    v.ox = (w - SCREEN_W) / 2;
    v.wide = w >= WIDE_FROM;
    v.wox = v.wide ? v.ox : 0;
    if (sub == STEP_FADE_IN) {
        draw_noise(v, 0, SCREEN_H, v.d.bright);
        return;
    }
    if (sub == STEP_TUBE_TALL) {
        draw_tube_tall(v);
        return;
    }
    if (sub == STEP_TUBE_LINE) {
        draw_tube_line(v);
        return;
    }
    if (sub >= STEP_GONE) return;
    v.all = draws_everything(sub);
    v.targets = has_targets(sub);
    v.mk[0] = marker(f, 0), v.mk[1] = marker(f, 1);
    v.cell[0] = cursor_cell(f, 0), v.cell[1] = cursor_cell(f, 1);
    place_versus(v);

    draw_noise(v, 0, SCREEN_H, 128);
    v.ja = mivo_edition_get()->art == MIVO_ART_JA;
    v.nstages = mivo_fe_vs_stage_count();
    if (v.all) {
        for (int s = 1; s >= 0; s--) draw_name_list(v, s);
        draw_stage_picture(v);
    }
    if (draws_cells(sub)) {
        draw_cells(v);
        draw_cursors(v);
        draw_costumes(v);
        draw_tags(v);
    }
    draw_header(v);
    if (draws_bar(sub)) draw_bar_and_leave_marks(v);
}

// ---- Template look -----------------------------------------------------------------------------

// The shade of a stage's select picture under the template's words (128 leaves it as it is).
constexpr int TPL_PICTURE_SHADE = 72;

void mivo_fe_text_versus(const mivo_frontend *f, mivo_renderer *r, int w) {
    if (!f || !r) return;
    mivo_vs_intro d;
    mivo_fe_drawn_vs(f, &d);
    mivo_tpl_header_at(r, w, w * d.header_x / 512, mivo_label("header.versus"));
    int ox = (w - 512) / 2, wox = w >= 514 ? ox : 0;
    int count = mivo_fe_vs_cell_count();
    int ncells = std::clamp(count - MIVO_VS_CELLS * f->v_page, 0, (int)MIVO_VS_CELLS);
    const s16 *cl = mivo_layv("versus.cell");
    enum { BOXES = 40 };
    mivo_ui_box buf[BOXES];
    mivo_ui_tree t;
    fe_open_screen(&t, buf, BOXES, "versus", "versus.composition", 0, 0);
    int cell_at[MIVO_VS_CELLS], target_at[MIVO_VS_CELLS];
    const s16 *hb = mivo_layv("versus.cell_hit");
    for (int row = 0; row < 2; row++) {
        // A row of fewer than seven cells (a small roster) stands centred under the header.
        const int in_row = std::clamp(ncells - 7 * row, 0, 7);
        const int row_x = lay("tpl_versus.cell_x", 0) + (7 - in_row) * lay("tpl_versus.cell_x", 1) / 2;
        mivo_ui_box rb = fe_box("versus.cells", FE_CONTENT, 0, 0, true, row_x, lay("tpl_versus.cell_y", row));
        rb.dir = MIVO_UI_ROW, rb.gap = (s16)(lay("tpl_versus.cell_x", 1) - cl[0]);
        fe_open(&t, rb);
        for (int c = 7 * row; c < 7 * row + 7 && c < ncells; c++) {
            int home = lay("versus.cell_x", 0) + lay("versus.cell_x", 1) * (c % 7);
            mivo_ui_box cb = fe_box("versus.cell", FE_FIXED, cl[0], cl[1]);
            cb.dx = (s16)(mivo_fe_vs_cell_wide_x(&d, wox, c) - home);
            cell_at[c] = fe_open(&t, cb);
            target_at[c] = fe_leaf(&t, fe_box("versus.target", FE_FIXED, hb[2] - hb[0], hb[3] - hb[1], true, hb[0], hb[1]));
            mivo_ui_close(&t);
        }
        mivo_ui_close(&t);
    }
    const s16 *pl = mivo_layv("tpl_versus.players");
    int player_at[2];
    for (int p = 0; p < 2; p++) player_at[p] = fe_leaf(&t, fe_box("versus.player", FE_FIXED, pl[3], pl[4], true, pl[p], pl[2]));
    const s16 *st = mivo_layv("tpl_versus.stage"), *ss = mivo_layv("tpl_versus.stage_short");
    // Where the menu help's box would cover the stage box (a view no taller than the console
    // screen), the box takes its short form above it: the name and the hint, without the caption.
    const bool short_stage = ss[0] > 0 && st[1] + st[3] > mivo_gfx_view_bottom(r) - mivo_fe_help_reserve();
    int stage_at = fe_leaf(&t, fe_box("versus.stage", FE_FIXED, st[2], short_stage ? ss[0] : st[3], true, st[0], st[1]));
    mivo_ui_close(&t);
    mivo_ui_close(&t);
    mivo_ui_tree_run(&t, 0, 0, w, 256);

    const u32 P_RGB[2] = {MIVO_TPL_YELLOW, 0xFF3030};
    bool in[2] = {!f->v_leave[0], !f->v_leave[1]};
    for (int c = 0; c < ncells; c++) {
        int idx = c + MIVO_VS_CELLS * f->v_page;
        const mivo_ui_box &b = buf[cell_at[c]];
        bool on[2] = {in[0] && f->v_cursor[0] == idx, in[1] && f->v_cursor[1] == idx};
        u32 stroke = 0x4060A0;
        int thick = 1;
        if (on[1]) stroke = P_RGB[1], thick = 2;
        if (on[0]) {
            if (on[1]) {
                int m = lay("tpl_versus.cell_both", 0);
                mivo_tpl_frame(r, b.x - m, b.y - m, b.w + 2 * m, b.h + 2 * m, MIVO_TPL_PANEL, P_RGB[1], 2);
            }
            stroke = P_RGB[0], thick = 2;
        }
        bool open = mivo_fe_vs_cell_open(f, idx);
        if (mivo_ui_plate("versus.cell", c, b.x, b.y, b.x + b.w, b.y + b.h, false, 0))
            mivo_tpl_frame(r, b.x, b.y, b.w, b.h, open ? MIVO_TPL_PANEL : MIVO_TPL_BACKDROP, stroke, thick);
        const char *text = open ? fe_dancer_code(mivo_fe_vs_cell_dancer(idx)) : "?";
        int ty = b.y + lay("versus.cell_text", 1), tw = mivo_tpl_text_width(text, 1);
        if (mivo_ui_add(MIVO_UI_TEXT, "versus.code", c, b.x + b.w / 2 - tw / 2, ty, b.x + b.w / 2 - tw / 2 + tw, ty + 8, 0, 0, text))
            mivo_tpl_text_centred(r, b.x + b.w / 2, ty, text, 1, open ? 0xE8E8F0 : 0x606878, 0);
        for (int p = 0; p < 2; p++) {
            if (!on[p]) continue;
            mivo_tpl_text(r, b.x + lay("tpl_versus.cell_tags", p), b.y + lay("tpl_versus.cell_tags", 2),
                          mivo_label(p ? "versus.tag_p2" : "versus.tag_p1"), 1, P_RGB[p]);
            if (f->v_phase[p] != 0)
                mivo_tpl_text(r, b.x + lay("tpl_versus.cell_tags", p), b.y + lay("tpl_versus.cell_tags", 3), "OK", 1, P_RGB[p]);
        }
        const mivo_ui_box &tb = buf[target_at[c]];
        mivo_hit_add(MIVO_HIT_VERSUS, idx, tb.x, tb.y, tb.x + tb.w, tb.y + tb.h);
    }
    if (count > MIVO_VS_CELLS) {
        char pager[32];
        snprintf(pager, sizeof pager, "< %d / %d >", f->v_page + 1, (count + 13) / 14);
        mivo_tpl_text_centred(r, ox + lay("tpl_versus.pager", 0), lay("tpl_versus.pager", 1), pager, 1, MIVO_TPL_QUIET,
                              0);
    }
    for (int p = 0; p < 2; p++) {
        const mivo_ui_box &b = buf[player_at[p]];
        if (mivo_ui_plate("versus.player", -1, b.x, b.y, b.x + b.w, b.y + b.h, false, 0))
            mivo_tpl_frame(r, b.x, b.y, b.w, b.h, MIVO_TPL_PANEL, P_RGB[p], f->v_phase[p] ? 2 : 1);
        // The name stands in the box's middle, and rises to make room for the costume's line under
        // it once the dancer is confirmed: the line then stands clear of the box's thick frame.
        const bool costume = !f->v_leave[p] && f->v_phase[p] != 0 && count > 0;
        int cx = b.x + lay("tpl_versus.player_text", 0), y = b.y + lay("tpl_versus.player_text", costume ? 3 : 1);
        if (f->v_leave[p]) tpl_text_rec(r, "versus.player_name", cx, y, mivo_tr_text("tpl.leave"), 2, 0x606878, 0);
        else if (count > 0)
            tpl_text_rec(r, "versus.player_name", cx, y, fe_display_name(mivo_fe_vs_cell_dancer(f->v_cursor[p])), 2,
                         0xE8E8F0, b.w - 12);
        // A confirmed dancer's costume, as the battle will dress them.
        if (costume) {
            char line[48];
            snprintf(line, sizeof line, "%s %c", mivo_tr_text("tpl.costume"), f->v_costume[p] ? 'B' : 'A');
            tpl_text_rec(r, "versus.costume", cx, b.y + lay("tpl_versus.player_text", 2), line, 1, P_RGB[p], b.w - 12);
        }
    }
    const mivo_ui_box &sb = buf[stage_at];
    int pk = f->v_picker;
    if (mivo_ui_plate("versus.stage", -1, sb.x, sb.y, sb.x + sb.w, sb.y + sb.h, false, 0))
        mivo_tpl_frame(r, sb.x, sb.y, sb.w, sb.h, MIVO_TPL_PANEL, pk == 0 || pk == 1 ? P_RGB[pk] : 0x4060A0,
                       pk == 0 || pk == 1 ? 2 : 1);
    if (p1_picks_stage(f)) mivo_hit_add(MIVO_HIT_SWIPE, 0, sb.x, sb.y, sb.x + sb.w, sb.y + sb.h);
    const mivo_stage_def *s = f->v_stage >= 0 && f->v_stage < mivo_fe_vs_stage_count()
                                  ? mivo_content_stage(mivo_fe_vs_stage_id(f->v_stage))
                                  : nullptr;
    // A custom stage's select picture fills the panel inside its frame, dimmed so that the words
    // over it stay read; the disc-art look shows the same picture in its stage box.
    if (s) {
        const int id = mivo_fe_vs_stage_id(f->v_stage), inset = 2;
        int pw = 0, ph = 0;
        if (u32 pic = mivo_fe_vs_custom_pic(r, id, mivo_stage_code(id), &pw, &ph))
            mivo_fe_quad_tex(r, {.at = mivo_box_xywh((f32)(sb.x + inset), (f32)(sb.y + inset), (f32)(sb.w - 2 * inset),
                                                     (f32)(sb.h - 2 * inset)),
                                 .u1 = (f32)pw, .v1 = (f32)ph, .texture = pic, .colour = mivo_shade(TPL_PICTURE_SHADE)});
    }
    int cx = sb.x + sb.w / 2;
    if (!short_stage)
        tpl_text_rec(r, "versus.stage_caption", cx, sb.y + lay("tpl_versus.stage_text", 0), mivo_tr_text("tpl.stage"), 1,
                     0x606878, 0);
    const char *name = mivo_tr_text("tpl.no_stage");
    if (s) name = s->name[0] ? s->name : s->song[0] ? s->song : s->code;
    tpl_text_rec(r, "versus.stage_name", cx, sb.y + (short_stage ? ss[1] : lay("tpl_versus.stage_text", 1)), name, 2,
                 0xE8E8F0, lay("tpl_versus.stage_name_w", 0));
    if ((pk == 0 || pk == 1) && f->v_phase[pk] == 1)
        tpl_text_rec(r, "versus.stage_hint", cx, sb.y + (short_stage ? ss[2] : lay("tpl_versus.stage_text", 2)),
                     mivo_tr_text("tpl.left_right"), 1, MIVO_TPL_YELLOW, 0);
}
