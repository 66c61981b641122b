// name_entry.cpp -- the art look's name entry: the name's places with the caret's blinking
// underline, the letter grid and the three buttons below it, placed by a layout tree from the
// "name_entry.*" layout keys, each element reported to the UI recorder before it is drawn.
#include "frontend/slot_screen.h"

#include "text/ascifont.h"
#include "frontend/fe_art.h"
#include "ui/hit.h"
#include "text/translate.h"
#include "ui/ui_record.h"
#include "ui/ui_tree.h"
#include "frontend/help_bar.h"
#include "frontend/list.h"
#include "frontend/paint.h"
#include "gfx/gfx.h"
#include "script/layout.h"

#include <cstring>

namespace {

// PLACES_MAX sizes place_at, which is why places is clamped to it. CARET colours the underline at
// the caret as well as the outline of the selected cell or button.
enum { BOXES = 128, PLACES_MAX = 16, CARET = 0xFFD040 };

// One character (or word) centred in a w-wide box at y, palette pal, reported first.
void centred(const mivo_fe_art *art, mivo_renderer *r, const char *role, int x, int y, int w, const char *s, int pal) {
    // Half the spare width goes to the left: a 12-wide letter in a 20-wide box starts 4 pixels in.
    // Text wider than the box gets a negative offset and hangs over both edges.
    int tw = mivo_ascifont_width(s, 2), tx = x + (w - tw) / 2;
    mivo_ui_ascifont_text(r, &art->font, role, -1, 0, 0, tx, y, s, 2, pal);
}

} // namespace

bool mivo_fe_draw_name_entry(const mivo_fe_art *art, mivo_fe_paint *paint, mivo_renderer *r, u32 ticks,
                             const char *title, const char *name, int places, int place, const char *const *grid,
                             int grid_rows, int grid_cols, const char *const *buttons, int gx, int gy) {
    // The list look comes first, given the title and no rows; when it answers false none of this
    // screen's own elements are drawn.
    if (!art || !r || !mivo_fe_draw_list_look(art, paint, r, ticks, title, nullptr, nullptr, 0, 0, 0)) return false;
    u16 depth = paint->depth;
    // The elements below are painted at depth 0; both later returns put the caller's depth back.
    paint->depth = 0;
    if (places > PLACES_MAX) places = PLACES_MAX;
    if (grid_rows < 0) grid_rows = 0;
    if (grid_cols < 0) grid_cols = 0;
    // Each key starts with its block's y. The name adds the width of a place and the underline's
    // offset, the grid its cell width and height, the buttons their width and gap; buttons take
    // their height from the grid.
    const s16 *N = mivo_layv("name_entry.name"), *G = mivo_layv("name_entry.grid"), *B = mivo_layv("name_entry.buttons");
    int PW = N[1], U = N[2], CW = G[1], CH = G[2], BW = B[1];
    mivo_ui_box box[BOXES];
    mivo_ui_tree t;
    // Leaves answer an index into box, and every open needs its close. Positions are read from box
    // after mivo_ui_tree_run has placed them.
    mivo_ui_tree_begin(&t, box, BOXES);
    mivo_ui_box root{};
    root.role = "name_entry";
    root.size = MIVO_UI_SIZE(MIVO_UI_FILL, MIVO_UI_FILL);
    mivo_ui_open(&t, &root);
    auto floating = [](int y, u8 dir, const char *role) {
        mivo_ui_box b{};
        b.floating = MIVO_UI_ON_ROOT, b.anchor = 1, b.fy = (s16)y, b.dir = dir, b.role = role;
        b.size = MIVO_UI_SIZE(MIVO_UI_CONTENT, MIVO_UI_CONTENT);
        return b;
    };
    auto fixed = [](int w, int h, const char *role) {
        mivo_ui_box b{};
        b.size = MIVO_UI_SIZE(MIVO_UI_FIXED, MIVO_UI_FIXED), b.min_w = (s16)w, b.min_h = (s16)h, b.role = role;
        return b;
    };
    mivo_ui_box nb = floating(N[0], MIVO_UI_ROW, "name_entry.name");
    mivo_ui_open(&t, &nb);
    int place_at[PLACES_MAX];
    for (int i = 0; i < places; i++) {
        // A place is 1 high because its letter and underline are both drawn as offsets from its
        // top.
        mivo_ui_box b = fixed(PW, 1, "name_entry.place");
        place_at[i] = mivo_ui_leaf(&t, &b);
    }
    mivo_ui_close(&t);
    mivo_ui_box gb = floating(G[0], MIVO_UI_COLUMN, "name_entry.grid");
    // The rows inside fill their parent's width, so the grid's own width is fixed here from its
    // columns.
    gb.size = MIVO_UI_SIZE(MIVO_UI_FIXED, MIVO_UI_CONTENT), gb.min_w = (s16)(grid_cols * CW);
    mivo_ui_open(&t, &gb);
    int cell_at[8][16] = {};
    for (int y = 0; y < grid_rows && y < 8; y++) {
        mivo_ui_box row{};
        row.dir = MIVO_UI_ROW, row.role = "name_entry.row";
        row.size = MIVO_UI_SIZE(MIVO_UI_FILL, MIVO_UI_FIXED), row.min_h = (s16)CH;
        mivo_ui_open(&t, &row);
        for (int x = 0; x < grid_cols && x < 16; x++) {
            mivo_ui_box c = fixed(CW, CH, "name_entry.cell");
            cell_at[y][x] = mivo_ui_leaf(&t, &c);
        }
        mivo_ui_close(&t);
    }
    mivo_ui_close(&t);
    mivo_ui_box bb = floating(B[0], MIVO_UI_ROW, "name_entry.buttons");
    bb.gap = (s16)B[2];
    mivo_ui_open(&t, &bb);
    int button_at[3];
    for (int i = 0; i < 3; i++) {
        mivo_ui_box b = fixed(BW, CH, "name_entry.button");
        button_at[i] = mivo_ui_leaf(&t, &b);
    }
    mivo_ui_close(&t);
    mivo_ui_close(&t);
    // The list look is already on screen, so a failed layout still answers true, with the depth
    // restored first.
    if (!mivo_ui_tree_run(&t, 0, 0, mivo_gfx_width(r), 256)) {
        paint->depth = depth;
        return true;
    }
    // The caret's underline: lit by the shell's phase, or blinking by itself when it is negative.
    int blink = mivo_fe_name_blink();
    // By itself the caret is lit for 24 ticks and dark for 24: tick 30 gives 30 / 24 = 1, dark;
    // tick 50 gives 2, lit.
    bool caret_lit = blink < 0 ? (ticks / 24) % 2 == 0 : blink == 1;
    size_t len = name ? strlen(name) : 0;
    for (int i = 0; i < places; i++) {
        if (place_at[i] < 0) continue;
        const mivo_ui_box &p = box[place_at[i]];
        // Places beyond the end of the name, or all of them for a null name, count as spaces: no
        // letter is drawn, but the underline still is.
        char ch[2] = {(size_t)i < len ? name[i] : ' ', 0};
        if (ch[0] != ' ') centred(art, r, "name_entry.place", p.x, p.y, PW, ch, 0);
        bool caret = i == place;
        // Only the caret's underline blinks. It is filled when the recorder's add answers true,
        // inset 2 pixels on both sides so that neighbours stay apart.
        if (!caret || caret_lit)
            if (mivo_ui_add(MIVO_UI_MARK, "name_entry.underline", -1, p.x + 2, p.y + U, p.x + PW - 2, p.y + U + 2, 0, 0,
                            nullptr))
                mivo_fe_fill(paint, r, p.x + 2, p.y + U, PW - 4, 2, caret ? CARET : 0xC0C0C0);
    }
    if (places > 0 && place_at[0] >= 0) {
        const mivo_ui_box &p0 = box[place_at[0]];
        // The whole name is one target, numbered after the cells and the three buttons: a grid of
        // 4 by 10 has cells 0 to 39, buttons 40 to 42 and the name 43.
        mivo_hit_add(MIVO_HIT_LIST, grid_rows * grid_cols + 3, p0.x, p0.y - 4, p0.x + places * PW, p0.y + U + 4);
    }
    // With the grid off, letters and buttons are neither drawn nor given pointer targets; the name
    // above keeps its own.
    if (!mivo_fe_name_grid_off()) {
        // A row stops at its string's terminator, so the cells after a short row stay blank and
        // take no clicks.
        for (int y = 0; y < grid_rows && y < 8; y++)
            for (int x = 0; x < grid_cols && x < 16 && grid && grid[y] && grid[y][x]; x++) {
                const mivo_ui_box &c = box[cell_at[y][x]];
                bool at = gx == x && gy == y;
                char ch[2] = {grid[y][x], 0};
                centred(art, r, "name_entry.cell", c.x, c.y + 2, CW, ch, at ? 0 : 1);
                if (at) mivo_fe_outline(paint, r, c.x + 1, c.y, c.x + CW - 2, c.y + CH - 2, CARET);
                // The index counts full rows of grid_cols even when a row is short: with 10
                // columns, row 2, column 3 is 23.
                mivo_hit_add(MIVO_HIT_LIST, y * grid_cols + x, c.x, c.y, c.x + CW, c.y + CH);
            }
        for (int i = 0; i < 3; i++) {
            if (button_at[i] < 0) continue;
            const mivo_ui_box &b = box[button_at[i]];
            // The buttons act as one more row below the grid, so gy equal to grid_rows selects
            // among them by gx.
            bool at = gy == grid_rows && gx == i;
            // A button without a label draws empty text but keeps its outline and target.
            centred(art, r, "name_entry.button", b.x, b.y + 2, BW, buttons && buttons[i] ? mivo_tr(buttons[i]) : "",
                    at ? 0 : 1);
            if (at) mivo_fe_outline(paint, r, b.x, b.y, b.x + BW - 1, b.y + CH - 2, CARET);
            mivo_hit_add(MIVO_HIT_LIST, grid_rows * grid_cols + i, b.x, b.y, b.x + BW, b.y + CH);
        }
    }
    paint->depth = depth;
    return true;
}
