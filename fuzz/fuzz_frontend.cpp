// fuzz_frontend.cpp -- the front end's tick over a fuzzed "select_order", roster and stage set,
// driven by random pad and pointer streams for both pads from every screen. Besides never
// crashing, every cursor must stay inside its order (0 when the order is empty).
//
// Input: dancers, stages, stage owners, start screen, then a 2-byte length and that many bytes
// of "select_order", then 6 bytes a tick: pad 1 (2), pad 2 (2), pointer, extras.
#include "frontend/frontend.h"
#include "frontend/menu_source.h"
#include "script/content.h"
#include "script/layout.h"
#include "script/roster.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Layout script with fixed numbers, which setup_once writes once, so the inputs vary only the
// order file, the roster, the stage set and the pads.
const char *LAYOUT =
    "[menu_intro]\nheader = 300 -400\nrows = 260 40 -100\namp = 8\n[menu]\nrows_end = 120\n"
    "[select_intro]\nband = 64\nstart = 16 -80 300 -80 256 300\namp = 8\nnoise = 96 416 128 64\ntube = 100 128\n"
    "[select]\nbody_h = 160\nbody_top = 48\nfill_h = 176\nrows_shown = 8\nrow_pitch = 20\n"
    "[vs_intro]\nstart = 400 -200 700 300 -120 600\namp = 8\nsnap = 40\nleave = -300 -400 800 400\n"
    "cells_leave = -60 -100 700\n[versus]\ncell_x = 40 60\nnames_x = 60 300\nstage = 0 140\n";

// Empty until setup_once has made the directory, so it doubles as the "already set up" flag.
std::string g_dir;

// Runs at process exit. The files go first, then the directories from the deepest up, because
// rmdir only removes an empty directory.
void remove_dir() {
    mivo_menu_files_reset();
    for (const char *name : {"/data/layout/intl.mvdt", "/data/select_order.mvdt"}) unlink((g_dir + name).c_str());
    rmdir((g_dir + "/data/layout").c_str());
    rmdir((g_dir + "/data").c_str());
    rmdir(g_dir.c_str());
}

// The directory and layout are made on the first input and kept for the whole process; later
// inputs rewrite only select_order.mvdt. The template is a local array because mkdtemp writes the
// chosen name into it.
void setup_once() {
    if (!g_dir.empty()) return;
    char tmpl[] = "/tmp/mivo_fuzz_frontend_XXXXXX";
    if (!mkdtemp(tmpl)) abort();
    g_dir = tmpl;
    std::string data = g_dir + "/data";
    if (mkdir(data.c_str(), 0700) != 0 || mkdir((data + "/layout").c_str(), 0700) != 0) abort();
    mivo_write_file((data + "/layout/intl.mvdt").c_str(), LAYOUT, strlen(LAYOUT), false);
    mivo_content_set_engine_scripts(g_dir.c_str());
    // Registered after g_dir was constructed, so at exit the handler runs before that string is
    // destroyed.
    atexit(remove_dir);
}

// Menu source callback that gives the same rows whatever menu is asked for, cut to max. The
// targets are all "sub", so the MENU row can open menus inside menus and push menu_depth towards
// its limit. Row 1 is disabled, which gives the cursor a row that cannot be chosen.
int source(void *, const char *, const mivo_fe_menu_ctx *, mivo_fe_row *rows, int max, char *title) {
    static const u8 acts[] = {MIVO_FE_ACT_LADDER, MIVO_FE_ACT_VERSUS, MIVO_FE_ACT_PRACTICE, MIVO_FE_ACT_DANCE_VIEW,
                              MIVO_FE_ACT_MENU, MIVO_FE_ACT_BACK};
    int n = (int)sizeof acts < max ? (int)sizeof acts : max;
    for (int i = 0; i < n; i++) {
        rows[i] = {};
        rows[i].action = acts[i];
        rows[i].enabled = i != 1;
        snprintf(rows[i].target, sizeof rows[i].target, "sub");
    }
    title[0] = 0;
    return n;
}

mivo_content g_content;

void check(bool ok, const char *what) {
    if (!ok) {
        fprintf(stderr, "fuzz_frontend: %s out of range\n", what);
        abort();
    }
}

// An empty list counts as one entry, so a cursor over nothing must rest at 0: inside(0, 0) holds,
// inside(1, 0) does not.
bool inside(int v, int n) { return v >= 0 && v < (n > 0 ? n : 1); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 6) return 0;
    setup_once();
    int dancers = data[0] % 65, stages = data[1] % (MIVO_STAGES_MAX + 1), owners = data[2] % 13, start = data[3] % 5;
    // Little-endian length, cut to what is left. Bytes 0x10 0x01 ask for 272; if only 100 remain,
    // the order file takes all 100 and no ticks run.
    size_t len = (size_t)data[4] | (size_t)data[5] << 8;
    data += 6;
    size -= 6;
    if (len > size) len = size;
    mivo_write_file((g_dir + "/data/select_order.mvdt").c_str(), data, len, false);
    data += len;
    size -= len;

    memset(&g_content, 0, sizeof g_content);
    // The roster's codes live outside g_content, so the memset does not clear those set by the
    // previous input.
    for (int i = 0; i < MIVO_ROSTER_IDS; i++) mivo_roster_set_code(i, nullptr);
    g_content.stage_count = stages;
    for (int i = 0; i < stages; i++) {
        // The first stages share the "D" codes of the dancers with the same number; the rest get
        // "S" codes that match no dancer.
        snprintf(g_content.stage[i].code, sizeof g_content.stage[i].code, i < owners ? "D%d" : "S%d", i & 63);
        g_content.stage[i].needs_clear = i % 3 - 1;
        g_content.stage[i].versus = i % 2;
    }
    for (int id = 0; id < dancers; id++) {
        snprintf(g_content.character[id].code, sizeof g_content.character[id].code, "D%d", id & 63);
        // The remainders mix negative, zero and positive requirements: needs_clear cycles through
        // -2 to 1 and needs_unlock through -3 to 1.
        g_content.character[id].needs_clear = id % 4 - 2;
        g_content.character[id].needs_unlock = id % 5 - 3;
        // owners is not limited by stages: with 12 owners, 3 stages and 20 dancers, dancers 3 to
        // 11 name a stage past stage_count.
        g_content.character[id].stage_id = id < owners ? id : -1;
        mivo_roster_set_code(id, g_content.character[id].code);
    }
    mivo_content_commit(&g_content);
    // The resets come after the new order file is written and before the front end starts, so that
    // nothing cached from the previous input is used.
    mivo_menu_files_reset();
    mivo_fe_orders_reset();
    mivo_fe_set_menu_source(source, nullptr);

    static mivo_records records;
    memset(&records, 0, sizeof records);
    records.clear_a = dancers & 1;
    // Every third dancer is marked cleared, so locked and unlocked entries can sit side by side.
    for (int i = 0; i < MIVO_RECORDS_DANCERS; i += 3) records.cleared[i] = 1;
    static mivo_frontend f;
    mivo_fe_init(&f, &records, true);
    switch (start) {
    case 1: mivo_fe_open_menu(&f); break;
    case 2: mivo_fe_open_free_play(&f); break;
    case 3: mivo_fe_open_versus(&f); break;
    case 4: mivo_fe_open_dance_view(&f); break;
    default: break;
    }
    // At most 4000 ticks per input; a last record shorter than 6 bytes is dropped.
    for (size_t i = 0; i + 6 <= size && i < 6 * 4000; i += 6) {
        const uint8_t *t = data + i;
        u32 p1 = (u32)t[0] | (u32)t[1] << 8, p2 = (u32)t[2] | (u32)t[3] << 8;
        f.point = (s8)t[4];
        u8 x = t[5];
        // Held buttons are passed on only when their extras bit is set, so a pad word can also
        // arrive with nothing held.
        f.held = p1 & (x & 1 ? 0xFFFFu : 0u);
        f.held2 = p2 & (x & 2 ? 0xFFFFu : 0u);
        // The extras share bits. With x = 0x2C the wheel is 3 - 1 = 2, swipe slot 0 gets 1 - 1 =
        // 0, sel_quick is set by bit 3, which the wheel also uses, and draw_sub is 4 / 6. A
        // draw_sub of 7 / 6 goes slightly past a whole tick.
        f.sel_wheel = (x >> 2 & 3) - 1;
        f.sel_swipe[x >> 4 & 1] = (x >> 5 & 3) - 1;
        f.v_stage_tap = (x & 0x80) ? (s8)t[4] : -1;
        f.v_exit_held = (x & 0x40) && (x & 1);
        f.sel_quick = x & 8;
        f.draw_sub = (f32)(x & 7) / 6.0f;
        mivo_fe_event ev = mivo_fe_tick2(&f, p1, p2);
        check(ev >= MIVO_FE_NONE && ev <= MIVO_FE_OPEN_MANUAL, "event");
        check(inside(f.slot, mivo_fe_slot_count()), "slot");
        check(inside(f.fp_slot, mivo_fe_slot_count()), "fp_slot");
        check(inside(f.v_cursor[0], mivo_fe_vs_cell_count()) && inside(f.v_cursor[1], mivo_fe_vs_cell_count()), "cell");
        check(inside(f.v_stage, mivo_fe_vs_stage_count()), "stage");
        check(inside(f.menu_cursor, f.menu_count), "menu cursor");
        check(f.menu_count >= 0 && f.menu_count <= MIVO_FE_MENU_MAX, "menu rows");
        check(f.menu_depth >= 0 && f.menu_depth <= MIVO_FE_MENU_DEPTH, "menu depth");
        check(f.sel_top >= 0, "list top");
        // The page's first cell must exist; with no cells only page 0 passes.
        check(f.v_page >= 0 && f.v_page * MIVO_VS_CELLS < (mivo_fe_vs_cell_count() > 0 ? mivo_fe_vs_cell_count() : 1),
              "page");
        mivo_sel_intro s;
        mivo_sel_slide sl[2];
        mivo_fe_drawn_select(&f, &s, sl);
        mivo_sel_noise n;
        mivo_sel_intro_noise(&s, &n);
        check(n.count >= 0 && n.count <= 3, "noise rectangles");
        // A start event would hand over to a match, so the menu is reopened and the remaining
        // ticks still exercise the front end. The range test depends on the order of the event
        // values.
        if (ev == MIVO_FE_START_VERSUS || (ev >= MIVO_FE_START_LADDER && ev <= MIVO_FE_START_DANCE_VIEW)) mivo_fe_open_menu(&f);
    }
    mivo_fe_set_menu_source(nullptr, nullptr);
    mivo_content_unload();
    return 0;
}
