// fe_fixture.h -- an engine scripts folder holding the front end's data files (the layout keys
// and, when given, "select_order"), made current for one test and forgotten after it.
#pragma once

#include "fixtures/temp_dir.h"
#include "script/content.h"
#include "script/layout.h"

#include <cstdlib>
#include <string>

inline const char *fe_test_layout() {
    return "[menu_intro]\nheader = 300 -400\nrows = 260 40 -100\namp = 24\n"
           "[menu]\nrows_end = 120\n"
           "[select_intro]\nband = 512\nstart = 16 -80 300 -80 256 300\namp = 16\n"
           "noise = 96 416 128 64\ntube = 100 128\n"
           "[select]\nbody_h = 160\nbody_top = 48\nfill_h = 176\nrows_shown = 8\nrow_pitch = 20\n"
           "[vs_intro]\nstart = 400 -200 700 300 -120 600\namp = 20\nsnap = 40\n"
           "leave = -300 -400 800 400\ncells_leave = -60 -100 700\n"
           "[versus]\ncell_x = 40 60\nnames_x = 60 300\nstage = 0 140\n";
}

#include "format/texture.h"
#include "gfx/gfx.h"
#include "text/ascifont.h"

#include <cstring>

// The picture of fe_test_metrics: a cell 6 wide for each capital (A at u 0) and '.' after Z, 10
// high, in FE_TEST_FONT_ROWS palette rows.
enum { FE_TEST_FONT_W = 6 * 27, FE_TEST_FONT_H = 10, FE_TEST_FONT_ROWS = 16 };

// Ascii-font metrics for drawing tests: capitals and '.' (5 and 2 wide), cells 10 high, each its
// own cell of fe_test_font's picture in every size.
inline mivo_ascifont_metrics fe_test_metrics() {
    mivo_ascifont_metrics m{};
    std::memset(m.font_glyph, MIVO_ASCIFONT_NO_GLYPH, sizeof m.font_glyph);
    auto put = [&](int s, int c, int u, int w) {
        u8 *g = m.font_glyph[s][c - 32];
        g[0] = (u8)u, g[1] = 0, g[2] = (u8)w;
    };
    for (int s = 0; s < MIVO_ASCIFONT_SIZES; s++) {
        m.font_cell[s] = 10;
        for (int c = 'A'; c <= 'Z'; c++) put(s, c, 6 * (c - 'A'), 5);
        put(s, '.', 6 * 26, 2);
    }
    return m;
}

// The font picture fe_test_metrics describes, uploaded to r: each glyph's cell inked (palette
// index 1, white in every row) in a pattern of its own on a transparent ground, so that the
// letters drawn from it show, and two different words show differently.
inline mivo_ascifont fe_test_font(mivo_renderer *r) {
    mivo_texture t{};
    t.w = FE_TEST_FONT_W, t.h = FE_TEST_FONT_H, t.clut_count = FE_TEST_FONT_ROWS;
    t.index = (u8 *)mivo_calloc((size_t)t.w * t.h, 1);
    t.clut = (u16 *)mivo_calloc((size_t)FE_TEST_FONT_ROWS * 256, sizeof(u16));
    for (int row = 0; row < FE_TEST_FONT_ROWS; row++) t.clut[row * 256 + 1] = 0x7FFF;
    for (int y = 0; y < FE_TEST_FONT_H; y++)
        for (int x = 0; x < FE_TEST_FONT_W; x++) {
            const int glyph = x / 6, col = x % 6;
            const bool inked = glyph < 26 ? col < 5 && (col + 2 * y + glyph) % 3 != 0 : col < 2 && y >= 8;
            t.index[y * FE_TEST_FONT_W + x] = inked ? 1 : 0;
        }
    mivo_ascifont f{};
    f.tex = mivo_gfx_upload_texture(r, &t);
    return f;
}

struct fe_scripts {
    temp_dir dir;
    explicit fe_scripts(const std::string &layout = fe_test_layout(), const std::string &select_order = "") {
        write_file_bytes(dir.file("data/layout/intl.mvdt"), {layout.begin(), layout.end()});
        if (!select_order.empty())
            write_file_bytes(dir.file("data/select_order.mvdt"), {select_order.begin(), select_order.end()});
        unsetenv("MIVO_ENGINE_SCRIPTS");
        mivo_content_set_engine_scripts(dir.path.c_str());
        mivo_menu_files_reset();
    }
    ~fe_scripts() {
        mivo_content_set_engine_scripts("");
        mivo_menu_files_reset();
    }
};

#include "frontend/frontend.h"
#include "frontend/menu_source.h"
#include "script/roster.h"

#include <cstring>
#include <initializer_list>

// A loaded content of `dancers` dancers coded D0.. (each owning the stage of the same code when
// its id is below `owners`) and `stages` stages S..; the ids in `locked` need the first story
// clear; the stage ids in `vs_stages` are versus stages needing the second clear.
struct fe_content {
    fe_content(int dancers, int stages, int owners = 0, std::initializer_list<int> locked = {},
               std::initializer_list<int> vs_stages = {}) {
        static mivo_content c;
        memset(&c, 0, sizeof c);
        for (int i = 0; i < MIVO_ROSTER_IDS; i++) mivo_roster_set_code(i, nullptr);
        c.stage_count = stages;
        for (int i = 0; i < stages; i++) {
            std::string code = i < owners ? "D" + std::to_string(i) : "S" + std::to_string(i);
            memcpy(c.stage[i].code, code.c_str(), code.size() + 1);
            c.stage[i].needs_clear = -1;
        }
        for (int s : vs_stages) c.stage[s].versus = true, c.stage[s].needs_clear = 1;
        for (int id = 0; id < dancers; id++) {
            std::string code = "D" + std::to_string(id);
            memcpy(c.character[id].code, code.c_str(), code.size() + 1);
            c.character[id].needs_clear = c.character[id].needs_unlock = -1;
            c.character[id].stage_id = id < owners ? id : -1;
            mivo_roster_set_code(id, c.character[id].code);
        }
        for (int id : locked) c.character[id].needs_clear = 0;
        mivo_content_commit(&c);
        mivo_fe_orders_reset();
    }
    ~fe_content() {
        mivo_content_unload();
        for (int i = 0; i < MIVO_ROSTER_IDS; i++) mivo_roster_set_code(i, nullptr);
        mivo_fe_orders_reset();
    }
};

#include "gfx/gfx.h"
#include "text/font_gfx.h"
#include "text/font_text.h"
#include "text/ui_font.h"
#include "ui/ui_record.h"

#include <functional>
#include <vector>

// What the UI recorder saw of one drawing (at most 512 elements).
inline std::vector<mivo_ui_node> recorded_nodes(const std::function<void()> &draw) {
    std::vector<mivo_ui_node> nodes(512);
    int count = 0;
    mivo_ui_record(nodes.data(), (int)nodes.size(), &count);
    draw();
    mivo_ui_record(nullptr, 0, nullptr);
    nodes.resize((size_t)count);
    return nodes;
}

// The recorded elements of one role as {kind, x0, y0, x1, y1}, in drawing order.
inline std::vector<std::vector<int>> node_boxes(const std::vector<mivo_ui_node> &nodes, const char *role) {
    std::vector<std::vector<int>> out;
    for (const mivo_ui_node &n : nodes)
        if (std::strcmp(n.role, role) == 0) out.push_back({n.kind, n.x0, n.y0, n.x1, n.y1});
    return out;
}

// The pixels of r's frame that `draw` lights while the UI recorder hides every kind it can draw
// (texts, plates, icons and marks): none when each element asks the recorder before it is drawn.
inline int lit_while_hidden(mivo_renderer *r, const std::function<void()> &draw) {
    const u32 hide = mivo_ui_hide;
    mivo_ui_hide = 1u << MIVO_UI_TEXT | 1u << MIVO_UI_PLATE | 1u << MIVO_UI_ICON | 1u << MIVO_UI_MARK;
    mivo_gfx_begin(r, 0);
    draw();
    mivo_gfx_end(r);
    mivo_ui_hide = hide;
    const u32 *px = mivo_gfx_pixels(r);
    int lit = 0;
    for (int i = 0; px && i < mivo_gfx_pixel_width(r) * mivo_gfx_pixel_height(r); i++) lit += (px[i] & 0xFFFFFF) != 0;
    return lit;
}

// The UI font really drawn into renderer r while this lives (the text drawer's renderer
// operations installed; without them its texts draw nothing and advance nothing).
struct ui_font_drawn {
    mivo_renderer *r;
    explicit ui_font_drawn(mivo_renderer *into) : r(into) { mivo_font_gfx_install(); }
    ~ui_font_drawn() {
        mivo_ui_font_free(r);
        mivo_font_text_install_gfx(nullptr);
    }
    ui_font_drawn(const ui_font_drawn &) = delete;
    ui_font_drawn &operator=(const ui_font_drawn &) = delete;
};

#include "gfx/gfx.h"
#include "round/hud_art.h"

#include <memory>

// HUD art whose button page is 16 x 16 texels of red in every row, uploaded to r.
inline std::unique_ptr<mivo_hud_art> red_buttons(mivo_renderer *r) {
    mivo_texture t{};
    t.w = t.h = 16;
    t.index = (u8 *)mivo_calloc(16 * 16, 1);
    std::memset(t.index, 1, 16 * 16);
    t.clut_count = 16;
    t.clut = (u16 *)mivo_calloc(16 * 256, sizeof(u16));
    for (int row = 0; row < 16; row++) t.clut[row * 256 + 1] = 0x001F;  // red
    auto hud = std::make_unique<mivo_hud_art>();
    hud->tex_btn = mivo_gfx_upload_texture(r, &t);
    return hud;
}
