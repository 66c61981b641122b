// fuzz_dispatch.cpp -- the input dispatch and the modal dialogs driven by fuzzed input frames
// over a headless battle: each frame sets player 1's and player 2's pressed and held bits, the
// ESCAPE, BACK and PAUSE keys, the platform's back request and a return from the background,
// the modes (front end, credits, practice, free play, versus, demo) and the dialogs that are
// open, runs the handlers and one battle tick. Nothing may crash; a ticked dialog leaves no
// pad bits behind but SELECT; after the end dialog closes every button is blocked; a stored
// answer is carried out within one frame; at most one dialog is named by the prompt order.
#include "../tests/battle/chart_fixture.h"
#include "fuzz_reader.h"

#include "shell/dispatch.h"
#include "shell/escape.h"
#include "shell/flow.h"
#include "shell/input_frame.h"
#include "shell/loop.h"

#include "settings/input_map.h"
#include "battle/battle.h"
#include "platform/sdl.h"
#include "script/layout.h"

#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 8 || size > 8192) return 0;
    fuzz_reader in{data, size};
    static content_builder cb;
    static bool committed = false;
    if (!committed) {
        cb.chart(0, 120, 2400, 40, 0, {1, 2, 3});
        cb.commit();
        committed = true;
    }
    // The dialogs are set up once (their texts come from the data files, whose cache is then
    // emptied) and copied into each run's record.
    static std::unique_ptr<mivo_app> tmpl;
    if (!tmpl) {
        tmpl = std::make_unique<mivo_app>();
        mivo_dialogs_init(tmpl.get());
        mivo_menu_files_reset();
    }
    auto app = std::make_unique<mivo_app>(*tmpl);
    auto plat = std::make_unique<mivo_platform>();
    auto battle = std::make_unique<mivo_battle_state>();
    static mivo_loop loop;
    mivo_loop_init(&loop);
    mivo_app *a = app.get();
    a->plat = plat.get();
    a->battle = battle.get();
    a->dbg.tier = -1;
    loop.flow.battle = a->battle;
    mivo_input_map map;
    mivo_input_map_default(&map);
    const u32 seed = in.u32v();
    const int mode = in.u8v() % 4;
    auto start = [&]() {
        switch (mode) {
        case 0: mivo_battle_start(a->battle, nullptr, seed, 0, 1, 0); break;
        case 1: mivo_battle_start_versus(a->battle, nullptr, seed, 0, 1, false, false, 0); break;
        case 2: mivo_battle_start_practice(a->battle, nullptr, seed, 0, 0); break;
        default: mivo_battle_start_free(a->battle, nullptr, seed, 0, 1, 1); break;
        }
        mivo_battle_set_stage(a->battle, 0);
    };
    start();
    for (int frame = 0; frame < 2000 && in.n; frame++) {
        const u8 keys = in.u8v(), modes = in.u8v(), dialogs = in.u8v();
        memset(plat->keys_pressed, 0, sizeof plat->keys_pressed);
        if (keys & 1) mivo_key_set(plat->keys_pressed, MIVO_KEY_ESCAPE, true);
        if (keys & 2) mivo_key_set(plat->keys_pressed, mivo_input_map_key(&map, MIVO_ACTION_BACK, 0), true);
        if (keys & 4) mivo_key_set(plat->keys_pressed, mivo_input_map_key(&map, MIVO_ACTION_PAUSE, 0), true);
        plat->back_pressed = keys & 8;
        plat->resumed_from_stop = keys & 16;
        a->fe_active = modes & 1;
        a->credits.active = (modes & 6) == 6;
        a->mode.free = (mivo_shell_round_mode)(modes >> 3 & 3);
        a->mode.versus = a->battle->versus ? (mivo_shell_round_mode)(modes >> 5 & 3) : MIVO_ROUND_OFF;
        a->practice.state = !a->battle->practice ? MIVO_PRACTICE_OFF : modes >> 7 ? MIVO_PRACTICE_RESULT : MIVO_PRACTICE_PLAY;
        if (dialogs & 1) mivo_pause_open(&a->dialogs.pause);
        if (dialogs & 2) mivo_pause_open(&a->dialogs.loss);
        if (dialogs & 4) mivo_open_quit_dialog(a);
        if ((dialogs & 24) == 24) mivo_pause_open(&a->dialogs.import);
        a->mode.pause_owner = dialogs >> 5 & 1;
        a->in.pad_mask = in.u16v() | (u32)(in.u8v() & 8) << 16;
        a->in.pad_held = in.u16v();
        a->in.pad2_mask = in.u16v();
        a->in.pad2_held = a->in.pad2_mask;
        mivo_pass_input pi{};
        pi.map = &map;
        pi.menu_ctx = mivo_menus_up(a);
        pi.can_pause_now = dialogs & 64;
        pi.scr = "battle";
        const mivo_prompt up = mivo_prompt_up(a);
        const bool ended = mivo_dispatch_frame(a, &loop, &pi, in.u8v() % 3);
        if (ended && up != MIVO_PROMPT_QUIT) abort();
        // A dialog that still owns the pad after its tick leaves nothing held behind it (the
        // round's prompts answer only over a battle; a quit dialog whose front end has gone
        // closes without taking the pad).
        if (up != MIVO_PROMPT_NONE && mivo_prompt_up(a) == up && a->in.pad_held &&
            !(up >= MIVO_PROMPT_FREE && (a->fe_active || a->credits.active || a->practice.state == MIVO_PRACTICE_RESULT)))
            abort();
        if (up == MIVO_PROMPT_END && !a->dialogs.end.active && a->in.held_block != ~0u) abort();
        if (a->dialogs.choice != MIVO_PAUSE_NONE && (a->dialogs.choice_from < MIVO_ROUND_DIALOG_PAUSE || a->dialogs.choice_from > MIVO_ROUND_DIALOG_LOSS_PROMPT))
            abort();
        if (!a->battle->running) start();
        mivo_battle_tick(a->battle);
        mivo_input_latch_handover(a);
    }
    mivo_battle_free(a->battle);
    mivo_loop_close(&loop);
    mivo_menu_files_reset();  // the texts a dialog read on the way
    return 0;
}
