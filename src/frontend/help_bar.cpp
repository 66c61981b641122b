// help_bar.cpp -- the bottom help bar, its help texts, the "?" button and the frame's end. The
// bar is laid out with a layout tree each time it is drawn; its buttons are pointer targets
// through the bar's own hit kind, so a tap acts as the button's pad bits.
#include "frontend/help_bar.h"

#include "text/ascifont.h"
#include "frontend/fe_art.h"
#include "ui/hit.h"
#include "ui/template_look.h"
#include "text/translate.h"
#include "text/ui_font.h"
#include "ui/ui_record.h"
#include "ui/ui_tree.h"
#include "battle/records.h"
#include "frontend/button_icons.h"
#include "frontend/frontend.h"
#include "frontend/paint.h"
#include "script/layout.h"
#include "script/roster.h"
#include "script/text.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

struct help_request {
    const mivo_fe_art *art;
    int x, y;
    bool want;
};

// The bar's state, one record: what the screens set for the frame and what the last bar drawn
// left for the touch controls and the help.
struct bar_state {
    bool drawn;
    mivo_fe_bar_button btn[MIVO_FE_BAR_BUTTONS];
    mivo_fe_bar_button last[MIVO_FE_BAR_BUTTONS];
    struct {
        int x0, x1, y0, y1;
    } mid;
    int text_x0;  // where the help text may begin in the middle: right of the HELP button when it stands there
    int right_x;
    bool busy;
    u32 confirm;
    int hold;
    int safe_x[2];
    int help_button = -1;
    help_request help_req;
    int help_slide;
    int list_area[2];
    int name_blink = -1;
    bool name_grid_off;
};
bar_state g_bar;

constexpr int BTN_H = MIVO_FE_BAR_BUTTON_H;
constexpr int CODE_PLATE_H = 9;  // a dancer's code (7 rows) on its plate, a row of room above and below

struct button_spec {
    const char *role;
    const char *label;  // translated
    int icon;           // action slot
    int iw;             // icon width, 0 none
    int box, icon_at, label_at;
};

// The lettering the bar writes with: the art's, whose stand-in or the built-in font write a
// button's word when the game's lettering is missing. Without the front end's art at all (a tool
// or a test drawing the bar alone) the buttons are their pictures alone.
const mivo_ascifont *bar_font(const mivo_fe_art *art) { return art ? &art->font : nullptr; }
bool words_shown(const mivo_fe_art *art) { return art != nullptr; }

void open_button(mivo_ui_tree *t, const mivo_fe_art *art, button_spec *b, const s16 *bb) {
    mivo_ui_box c{};
    c.dir = MIVO_UI_ROW, c.size = MIVO_UI_SIZE(MIVO_UI_CONTENT, MIVO_UI_FIXED);
    c.min_w = bb[3], c.min_h = BTN_H;
    c.pad[0] = c.pad[1] = bb[1], c.pad[2] = 1;
    c.gap = 5, c.align_y = MIVO_UI_CENTRE, c.role = b->role;
    b->box = mivo_ui_open(t, &c);
    mivo_ui_box leaf{};
    leaf.size = MIVO_UI_SIZE(MIVO_UI_FIXED, MIVO_UI_FIXED);
    b->icon_at = b->label_at = -1;
    if (b->iw > 0) {
        leaf.min_w = (s16)b->iw, leaf.min_h = (s16)mivo_lay_i("bar.icon_h", 0);
        b->icon_at = mivo_ui_leaf(t, &leaf);
    }
    if (words_shown(art)) {
        leaf.min_w = (s16)mivo_ascifont_width(b->label, 1), leaf.min_h = (s16)mivo_ascifont_cell(1);
        b->label_at = mivo_ui_leaf(t, &leaf);
    }
    mivo_ui_close(t);
}

// Builds the bar's tree; help (when given) floats centred on the root or sits in the middle, at
// its start when the help text shares the middle with it.
int build(mivo_ui_tree *t, mivo_ui_box *box, int max, const mivo_fe_art *art, int h, button_spec *confirm,
          button_spec *back, button_spec *help, bool help_floats, bool help_first = false) {
    const s16 *bb = mivo_layv("bar.button");
    mivo_ui_tree_begin(t, box, max);
    int margin = std::max((int)bb[0], std::max(g_bar.safe_x[0], g_bar.safe_x[1]) + bb[0] / 2);
    mivo_ui_box root{};
    root.dir = MIVO_UI_ROW, root.gap = (s16)mivo_lay_i("bar.gap", 0), root.align_y = MIVO_UI_CENTRE;
    root.pad[0] = root.pad[1] = (s16)margin, root.role = "bar";
    mivo_ui_open(t, &root);
    open_button(t, art, confirm, bb);
    mivo_ui_box mid{};
    mid.dir = MIVO_UI_ROW, mid.size = MIVO_UI_SIZE(MIVO_UI_FILL, MIVO_UI_FIXED), mid.min_h = bb[2];
    mid.align_x = help_first ? MIVO_UI_START : MIVO_UI_CENTRE, mid.align_y = MIVO_UI_CENTRE;
    mid.role = "bar.middle";
    int mid_at = mivo_ui_open(t, &mid);
    if (help) {
        open_button(t, art, help, bb);
        if (help_floats) {
            mivo_ui_box &hb = box[help->box];
            hb.floating = MIVO_UI_ON_ROOT, hb.anchor = 1, hb.fy = (s16)((h - BTN_H) / 2);
        }
    }
    mivo_ui_close(t);
    open_button(t, art, back, bb);
    mivo_ui_close(t);
    return mid_at;
}

void add_dot(mivo_renderer *r, f32 x, f32 y) {
    mivo_fill_box(r, {x - 1.5f, y - 1, x + 1.5f, y + 1}, {255, 255, 0});
}

// Traces the stadium around (x, y, w, 16) clockwise from the top centre up to the fraction
// `permille` of its length.
void hold_outline(mivo_renderer *r, int x, int y, int w, int rx, int permille) {
    const f32 pi = 3.14159265f, ry = 8;
    f32 half = (f32)(w - 2 * rx) / 1.5f * 0.5f;
    f32 total = 4 * half + 16 * pi;
    f32 limit = total * (f32)permille / 1000;
    f32 cx = (f32)x + (f32)w / 2, top = (f32)y, bottom = (f32)(y + 16), mid = (f32)y + ry;
    f32 right = (f32)(x + w - rx), left = (f32)(x + rx);
    for (f32 t = 0; t < limit; t += 0.5f) {
        f32 u = t, px, py;
        if (u < half) px = cx + 1.5f * u, py = top;
        else if ((u -= half) < 8 * pi) px = right + (f32)rx * std::sin(u / 8), py = mid - ry * std::cos(u / 8);
        else if ((u -= 8 * pi) < 2 * half) px = right - 1.5f * u, py = bottom;
        else if ((u -= 2 * half) < 8 * pi) px = left - (f32)rx * std::sin(u / 8), py = mid + ry * std::cos(u / 8);
        else px = left + 1.5f * (u - 8 * pi), py = top;
        add_dot(r, px, py);
    }
}

// Draws one bar button laid out in box; its target spans y0 .. the view's bottom.
void bar_button(const mivo_fe_art *art, const mivo_fe_paint *paint, mivo_renderer *r, const mivo_ui_box *box,
                const button_spec &b, u32 bits, bool dimmed, int y0, int bottom) {
    const mivo_ui_box &bx = box[b.box];
    if (mivo_ui_plate(b.role, -1, bx.x, bx.y, bx.x + bx.w, bx.y + bx.h, true, 0)) {
        mivo_fe_bar_plate(art, paint, r, bx.x, bx.y, bx.w, dimmed);
    }
    if (b.icon_at >= 0) {
        const mivo_ui_box &ib = box[b.icon_at];
        if (mivo_ui_add(MIVO_UI_ICON, b.role, -1, ib.x, ib.y, ib.x + ib.w, ib.y + ib.h, 0, 0, mivo_fe_icon_name(b.icon)))
            mivo_fe_draw_icon(paint, r, ib.x, ib.y, b.icon);
    }
    if (b.label_at >= 0) {
        const mivo_ui_box &lb = box[b.label_at];
        int pal = dimmed ? 4 : 0;
        if (mivo_ui_add(MIVO_UI_TEXT, b.role, -1, lb.x, lb.y, lb.x + lb.w, lb.y + lb.h, 1, pal, b.label)) {
            mivo_ascifont_style style(mivo_ascifont_depth, (u8)(128 * paint->shade / 128));
            mivo_ascifont_draw(bar_font(art), r, 0, 0, lb.x, lb.y, b.label, 1, pal);
        }
    }
    if (!dimmed) mivo_hit_add_bar((int)bits, bx.x, y0, bx.x + bx.w, bottom);
}

// One leaf per line of text (its width x pitch) in the open box of t.
void line_leaves(mivo_ui_tree *t, const char (*lines)[MIVO_UI_LINE_MAX], int g, int pitch, int *at) {
    for (int i = 0; i < g; i++) {
        mivo_ui_box leaf{};
        leaf.size = MIVO_UI_SIZE(MIVO_UI_FIXED, MIVO_UI_FIXED);
        leaf.min_w = (s16)mivo_ui_text_width(lines[i]), leaf.min_h = (s16)pitch;
        at[i] = mivo_ui_leaf(t, &leaf);
    }
}

void draw_lines(mivo_renderer *r, const mivo_ui_box *box, const int *at, const char (*lines)[MIVO_UI_LINE_MAX],
                int g, const char *role) {
    for (int i = 0; i < g; i++) {
        const mivo_ui_box &l = box[at[i]];
        if (mivo_ui_add(MIVO_UI_TEXT, role, -1, l.x, l.y, l.x + l.w, l.y + l.h, 0, 0, lines[i]))
            mivo_ui_text(r, l.x, l.y, lines[i], 0xF0F0F0);
    }
}

}  // namespace

void mivo_fe_draw_bar(const mivo_fe_art *art, mivo_fe_paint *paint, mivo_renderer *r, const char *left) {
    mivo_fe_draw_bar_ex(art, paint, r, left, nullptr, 0);
}

void mivo_fe_draw_bar_ex(const mivo_fe_art *art, mivo_fe_paint *paint, mivo_renderer *r, const char *left,
                         const char *right, int right_icon) {
    if (g_bar.drawn || !r) return;
    int h = mivo_lay_i("bar.h", 0), vw = mivo_gfx_width(r), bottom = mivo_gfx_view_bottom(r), y0 = bottom - h;
    u16 depth = paint->depth;
    paint->depth = 0;
    mivo_ascifont_style letters(0, mivo_ascifont_shade);
    mivo_fe_fill_blend(paint, r, 0, y0, vw, h, 0x000000, MIVO_BLEND_AVG);
    mivo_fe_fill_blend(paint, r, 0, y0, vw, 1, 0x0000FF, MIVO_BLEND_AVG);

    int back_icon = right ? right_icon : MIVO_FE_ICON_BACK;
    bool stop = back_icon == MIVO_FE_ICON_ATTACK;
    button_spec confirm{"bar.confirm", mivo_tr(left ? left : mivo_text("bar.confirm")), MIVO_FE_ICON_CONFIRM, 0,
                        -1, -1, -1};
    button_spec back{stop ? "bar.stop" : "bar.back", mivo_tr(right ? right : mivo_text("bar.back")), back_icon, 0,
                     -1, -1, -1};
    button_spec help{"bar.help", mivo_tr(mivo_text("bar.help")), MIVO_FE_ICON_HELP, 0, -1, -1, -1};
    for (button_spec *b : {&confirm, &back, &help}) b->iw = mivo_fe_icon_width(b->icon);
    bool has_help = g_bar.help_button == 0 && !g_bar.busy;

    mivo_ui_box box[16];
    mivo_ui_tree t;
    // While the help is shown its text takes the middle (mivo_fe_draw_help_box): the HELP button
    // stands at the middle's start, beside the text, not over it.
    int mid = build(&t, box, 16, art, h, &confirm, &back, has_help ? &help : nullptr, !has_help, has_help);
    mivo_ui_tree_run(&t, 0, y0, vw, h);
    const mivo_ui_box &m = box[mid];

    memset(g_bar.btn, 0, sizeof g_bar.btn);
    bool busy = g_bar.busy;
    bar_button(art, paint, r, box, confirm, g_bar.confirm ? g_bar.confirm : MIVO_FE_BAR_CONFIRM, busy, y0, bottom);
    g_bar.confirm = 0;
    const mivo_ui_box &cb = box[confirm.box];
    g_bar.btn[0] = {left ? "play" : "confirm", cb.x, y0, cb.w, h};

    bar_button(art, paint, r, box, back, stop ? MIVO_FE_BAR_STOP : MIVO_FE_BAR_BACK, false, y0, bottom);
    const mivo_ui_box &bk = box[back.box];
    g_bar.btn[1] = {stop ? "stop" : "back", bk.x, y0, bk.w, h};
    if (g_bar.hold > 0) hold_outline(r, bk.x, bk.y, bk.w, art && art->opt_plate ? 12 : 8, g_bar.hold);

    g_bar.right_x = bk.x;
    g_bar.mid = {m.x, m.x + m.w, y0 + 1, bottom};
    g_bar.text_x0 = m.x;
    if (has_help && m.w > 0) {
        bar_button(art, paint, r, box, help, MIVO_FE_BAR_HELP, false, y0, bottom);
        const mivo_ui_box &hb = box[help.box];
        g_bar.btn[2] = {"help", hb.x, y0, hb.w, h};
        g_bar.text_x0 = std::min(hb.x + hb.w + (int)mivo_lay_i("bar.gap", 0), m.x + m.w);
    } else if (g_bar.help_button > 0 && m.w > 0 && !busy) {
        mivo_hit_add_bar((int)MIVO_FE_BAR_HELP, m.x, y0, m.x + m.w, bottom);
        g_bar.btn[2] = {"help", m.x, y0, m.w, h};
    }
    g_bar.drawn = true;
    paint->depth = depth;
}

bool mivo_fe_bar_drawn(void) { return g_bar.drawn; }

void mivo_fe_bar_plate(const mivo_fe_art *art, const mivo_fe_paint *paint, mivo_renderer *r, int x, int y, int w,
                       bool dimmed) {
    if (art && art->opt_plate) mivo_fe_plate_pill(art, paint, r, x, y, w, dimmed ? 64 : 128);
    else mivo_tpl_pill(r, x, y, w, BTN_H, dimmed ? 0x182440 : 0x283C68);
}

void mivo_fe_bar_set_apply(int x, int y, int w, int h) { g_bar.btn[3] = {"apply", x, y, w, h}; }

int mivo_fe_bar_buttons(mivo_fe_bar_button *out) {
    int n = 0;
    for (const mivo_fe_bar_button &b : g_bar.last)
        if (b.name) {
            if (out) out[n] = b;
            n++;
        }
    return n;
}

int mivo_fe_bar_right_x(void) { return g_bar.right_x; }

void mivo_fe_set_bar_busy(bool busy) { g_bar.busy = busy; }
void mivo_fe_set_bar_confirm(u32 bits) { g_bar.confirm = bits; }
void mivo_fe_set_bar_hold(int permille) { g_bar.hold = std::clamp(permille, 0, 1000); }
void mivo_fe_set_safe_x(int left, int right) {
    g_bar.safe_x[0] = std::max(0, left);
    g_bar.safe_x[1] = std::max(0, right);
}
void mivo_fe_set_help_button(int state) { g_bar.help_button = state; }
void mivo_fe_set_help_slide(int px) { g_bar.help_slide = std::max(0, px); }
void mivo_fe_set_name_blink(int lit) { g_bar.name_blink = lit; }
void mivo_fe_set_name_grid_off(bool off) { g_bar.name_grid_off = off; }
int mivo_fe_name_blink(void) { return g_bar.name_blink; }
bool mivo_fe_name_grid_off(void) { return g_bar.name_grid_off; }

void mivo_fe_set_list_area(int top, int bottom) {
    g_bar.list_area[0] = top;
    g_bar.list_area[1] = bottom;
}

int mivo_fe_list_area_side(int y) {
    if (g_bar.list_area[0] >= g_bar.list_area[1]) return 0;
    return y < g_bar.list_area[0] ? -1 : y >= g_bar.list_area[1] ? 1 : 0;
}

void mivo_fe_draw_help_button(const mivo_fe_art *art, mivo_renderer *r, int x, int y) {
    (void)r;
    if (g_bar.help_button < 0 || !words_shown(art)) return;
    g_bar.help_req = {art, x, y, true};
}

int mivo_fe_help_box_height(void) { return mivo_lay_i("help_box.box", 1) * 2 + 18; }

namespace {

// Where the floating help box's bottom rests before its slide: above the bar when the bar is
// drawn, lifted by the layout's gap.
int help_box_base(mivo_renderer *r, bool bar) {
    const int bottom = mivo_gfx_view_bottom(r);
    return (bar ? bottom - mivo_lay_i("bar.h", 0) : bottom) - mivo_lay_i("help_box.box", 2);
}

}  // namespace

int mivo_fe_help_clear_bottom(mivo_renderer *r) {
    const int reserve = mivo_fe_help_reserve();
    return reserve > 0 ? help_box_base(r, g_bar.drawn) - reserve : mivo_gfx_view_bottom(r);
}

bool mivo_fe_draw_help_box(mivo_fe_paint *paint, mivo_renderer *r, const char *text, bool bar) {
    char lines[4][MIVO_UI_LINE_MAX];
    bool over = false;
    mivo_ui_box box[8];
    mivo_ui_tree t;
    u16 depth = paint->depth;
    paint->depth = 0;
    if (bar && g_bar.drawn && g_bar.mid.x1 > g_bar.text_x0) {
        int mw = g_bar.mid.x1 - g_bar.text_x0, mh = g_bar.mid.y1 - g_bar.mid.y0;
        int most = std::clamp(mivo_lay_i("help_box.bar_lines", 0), 1, 4);
        int g = mivo_ui_text_wrap(text, mw, lines, most, &over);
        int pitch = g > 0 ? std::min(9, (mh - 1) / g) : 9;
        mivo_ui_tree_begin(&t, box, 8);
        mivo_ui_box col{};
        col.dir = MIVO_UI_COLUMN, col.floating = MIVO_UI_ON_PARENT, col.anchor = 4, col.dy = 1;
        col.align_x = MIVO_UI_CENTRE;
        col.role = "bar.help_text";
        mivo_ui_box root{};
        mivo_ui_open(&t, &root);
        int c = mivo_ui_open(&t, &col);
        int at[4];
        line_leaves(&t, lines, g, pitch, at);
        mivo_ui_close(&t);
        mivo_ui_close(&t);
        mivo_ui_tree_run(&t, g_bar.text_x0, g_bar.mid.y0, mw, mh);
        const mivo_ui_box &cb = box[c];
        mivo_ui_plate("bar.help_text", -1, cb.x, cb.y, cb.x + cb.w, cb.y + cb.h, true, 0);
        draw_lines(r, box, at, lines, g, "bar.help_text");
        paint->depth = depth;
        return over;
    }
    const s16 *hb = mivo_layv("help_box.box");
    // The box is the layout's width, or the view's less a margin each side where that is
    // narrower (a window held upright): its words wrap inside the view, never cut at its edges.
    const int box_w = std::max(std::min((int)hb[0], mivo_gfx_width(r) - 2 * hb[1]), 4 * hb[1]);
    int g = mivo_ui_text_wrap(text, box_w - 2 * hb[1], lines, MIVO_FE_HELP_LINES, &over);
    int h = hb[1] * 2 + 18;
    int base = help_box_base(r, bar) + g_bar.help_slide;
    mivo_ui_tree_begin(&t, box, 8);
    mivo_ui_box root{};
    root.align_x = root.align_y = MIVO_UI_CENTRE, root.role = "help";
    mivo_ui_open(&t, &root);
    mivo_ui_box hbox{};
    hbox.dir = MIVO_UI_COLUMN, hbox.size = MIVO_UI_SIZE(MIVO_UI_FIXED, MIVO_UI_FIXED);
    hbox.min_w = (s16)box_w, hbox.min_h = (s16)h, hbox.role = "help.box";
    hbox.pad[0] = hbox.pad[1] = hb[1], hbox.pad[2] = (s16)(hb[1] + 1);
    int bi = mivo_ui_open(&t, &hbox);
    int at[MIVO_FE_HELP_LINES];
    line_leaves(&t, lines, g, 9, at);
    mivo_ui_close(&t);
    mivo_ui_close(&t);
    mivo_ui_tree_run(&t, 0, base - h, mivo_gfx_width(r), h);
    const mivo_ui_box &b = box[bi];
    if (mivo_ui_plate("help.box", -1, b.x, b.y, b.x + b.w, b.y + b.h, true, 0))
        mivo_fe_fill_blend(paint, r, b.x, b.y, b.w, b.h, 0x000000, MIVO_BLEND_AVG);
    draw_lines(r, box, at, lines, g, "help.box");
    paint->depth = depth;
    return over;
}

void mivo_fe_draw_dancer_icons(const mivo_fe_art *art, mivo_renderer *r, const mivo_records *records) {
    // Cell art number to versus cell picture (1-based entries of the cell pictures).
    static const int ENTRY[MIVO_FE_DANCERS] = {11, 1, 2, 3, 4, 5, 12, 13, 6, 7, 8, 9, 10, 14};
    int cells = mivo_fe_vs_cell_count();
    int mw = g_bar.mid.x1 - g_bar.mid.x0, mh = g_bar.mid.y1 - g_bar.mid.y0;
    if (!g_bar.drawn || !r || mw <= 0 || cells <= 0 || mh < 12) return;
    const s16 *vc = mivo_layv("versus.cell");
    auto tex_of = [&](int k) {
        int a = mivo_fe_vs_cell_art(k);
        return art && a >= 0 && a < MIVO_FE_DANCERS ? art->vs_cell[ENTRY[a] - 1] : 0u;
    };
    auto code_of = [](int id) { return id >= 0 && id < MIVO_ROSTER_IDS ? mivo_roster_codes_store[id] : ""; };
    // A cell without its picture shows the dancer's code on its plate: the cells are at least as
    // wide as the widest such code, so that no plate stands empty.
    int code_w = 0;
    for (int k = 0; k < cells; k++)
        if (!tex_of(k) || !mivo_gfx_texture(r, tex_of(k)))
            code_w = std::max(code_w, mivo_ui_text_width(code_of(mivo_fe_vs_cell_dancer(k))) + 4);
    auto width_of = [&](int h) { return std::max(vc[1] > 0 ? vc[0] * h / vc[1] : h, code_w); };
    // Codes on their plates stand in one row when it holds them all: two rows of them fill the
    // bar to its top line.
    const int rows = code_w > 0 && cells * (code_w + 2) - 2 <= mw ? 1 : 2;
    const int cols = (cells + rows - 1) / rows;
    int h = (mh - 4) / rows, w = width_of(h);
    while (cols * (w + 2) - 2 > mw) {
        if (--h <= 3) return;
        w = width_of(h);
    }
    if (h <= 3 || w <= 0) return;
    int x0 = g_bar.mid.x0 + (mw - (cols * (w + 2) - 2)) / 2;
    int top = (g_bar.mid.y0 + g_bar.mid.y1 - (rows * (h + 2) - 2)) / 2;
    for (int k = 0; k < cells; k++) {
        int id = mivo_fe_vs_cell_dancer(k);
        bool cleared = records && id >= 0 && id < MIVO_RECORDS_DANCERS && records->cleared[id];
        if (!cleared && !mivo_records_dancer_open(records, id)) continue;
        int x = x0 + k % cols * (w + 2), y = top + k / cols * (h + 2);
        const u32 tex = tex_of(k);
        const mivo_texture *t = tex ? mivo_gfx_texture(r, tex) : nullptr;
        const char *code = code_of(id);
        const int tw = mivo_ui_text_width(code);
        // A plate its code does not fit with a row of room above and below (too low a bar) is
        // left out, not drawn empty.
        if (!t && (h < CODE_PLATE_H || tw > w)) continue;
        // The icon (its picture, or its fill) and the code written on a fill, each reported to
        // the UI recorder before it is drawn.
        const bool shown = mivo_ui_add(MIVO_UI_ICON, "bar.dancer", k, x, y, x + w, y + h, 0, 0, nullptr);
        if (t) {
            u8 c = cleared ? 128 : 64;
            if (shown)
                mivo_texture_box(r, {.at = {(f32)x, (f32)y, (f32)(x + w), (f32)(y + h)}, .u1 = (f32)t->w,
                                     .v1 = (f32)t->h, .texture = tex, .colour = {c, c, c}});
            continue;
        }
        if (shown) mivo_gfx_tile(r, x, y, w, h, cleared ? 0x283048 : 0x141824, 0, MIVO_BLEND_OPAQUE);
        const int tx = x + (w - tw) / 2, ty = y + (h - 7) / 2;
        if (mivo_ui_add(MIVO_UI_TEXT, "bar.dancer", k, tx, ty, tx + tw, ty + 7, 0, 0, code))
            mivo_ui_text(r, tx, ty, code, cleared ? 0xF0F0F0 : 0x787878);
    }
}

void mivo_fe_frame_end(mivo_fe_paint *paint, mivo_renderer *r) {
    if (g_bar.help_req.want && !g_bar.drawn && r && words_shown(g_bar.help_req.art)) {
        const mivo_fe_art *art = g_bar.help_req.art;
        const s16 *hb = mivo_layv("help.button");
        int gw = mivo_ascifont_width("?", 2), gh = mivo_ascifont_cell(2);
        int x = g_bar.help_req.x, y = g_bar.help_req.y;
        if (hb[0] <= 255) {
            int d = mivo_gfx_width(r) - 512;
            int base = paint->title_left < 0 ? 122 : paint->title_left - 6;
            int pad = base + d / 2 - mivo_fe_icon_width(MIVO_FE_ICON_HELP) - 19 - gw / 2;
            pad = pad > 131 ? 32 : pad > 15 ? pad >> 2 : std::clamp(pad, 0, 4);
            x += gw / 2 - d / 2 + pad - 9;
        } else {
            x += hb[0];
        }
        y += hb[1] + 11;
        int gx = x - gw / 2 + 12, gy = y - gh / 2;
        u16 depth = paint->depth;
        paint->depth = 0;
        mivo_ascifont_style letters(0, mivo_ascifont_shade);
        mivo_fe_fill(paint, r, gx - 1, gy - 2, gw + 2, gh + 4, 0x101030);
        mivo_fe_fill(paint, r, gx - 3, gy - 1, gw + 6, gh + 2, 0x101030);
        mivo_ascifont_draw(bar_font(art), r, 0, 0, gx, gy, "?", 2, g_bar.help_button <= 0 ? 4 : 0);
        mivo_fe_draw_icon(paint, r, x + 28, y - mivo_lay_i("bar.icon_h", 0) / 2, MIVO_FE_ICON_HELP);
        paint->depth = depth;
    }
    g_bar.help_req = {};
    paint->title_left = -1;
    g_bar.confirm = 0;
    if (g_bar.drawn) memcpy(g_bar.last, g_bar.btn, sizeof g_bar.last);
    else memset(g_bar.last, 0, sizeof g_bar.last);
    g_bar.drawn = false;
}
