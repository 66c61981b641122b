// Fuzz target: the input frame fed what an automation script hands it: pressed and held masks,
// key codes (every byte value, the signed ones included) and typed text, for many frames on one
// app record with dialogs and modes switched by the input; plus MIVO_FORCE_TIER texts. The key
// set never gains a bit past key 263, typed text stays terminated inside its 128 bytes, the
// frame's bits stay those a pad can have, and a battle latch never outlives the next tick.
#include "shell/draw_pass.h"
#include "shell/input_frame.h"

#include "settings/input_map.h"
#include "battle/state.h"
#include "platform/sdl.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

struct reader {
    const u8 *p;
    size_t n;
    u32 u32le() {
        u32 v = 0;
        for (int i = 0; i < 4; i++) v |= (u32)byte() << (8 * i);
        return v;
    }
    u8 byte() {
        if (!n) return 0;
        n--;
        return *p++;
    }
};

constexpr u32 PAD_BITS = 0x8F0FFu | MIVO_PAD_CROSS | MIVO_PAD_EAST | MIVO_PAD_WEST | MIVO_PAD_NORTH;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8 *data, size_t size) {
    static mivo_app app;
    static std::unique_ptr<mivo_battle_state> battle(new mivo_battle_state{});
    mivo_app *a = &app;
    *a = mivo_app{};
    *battle = mivo_battle_state{};
    a->battle = battle.get();
    a->dbg.tier = -1;
    mivo_input_map map;
    mivo_input_map_default(&map);
    reader in{data, size};
    for (int frame = 0; in.n > 0 && frame < 4096; frame++) {
        const u8 flags = in.byte();
        a->fe_active = false;
        a->battle->running = flags & 1;
        a->dialogs.pause.active = flags & 2;
        a->mode.free = (mivo_shell_round_mode)(flags >> 2 & 3);
        a->mode.versus = (mivo_shell_round_mode)(flags >> 4 & 3);
        a->practice.state = (mivo_practice_mode)(flags >> 6);
        const u32 pressed = in.u32le(), held = in.u32le();
        char keys[8];
        for (char &k : keys) k = (char)in.byte();
        char text[64];
        const size_t len = in.byte() % sizeof text;
        for (size_t i = 0; i < len; i++) text[i] = (char)in.byte();
        text[len] = 0;
        // Key codes into a set with a guard byte past its 33.
        u8 set[MIVO_KEY_BYTES + 1] = {};
        mivo_input_auto_keys(set, keys, sizeof keys);
        if (set[MIVO_KEY_BYTES]) abort();
        u8 want[MIVO_KEY_BYTES + 1] = {};
        for (int k = 0; k < 8 && keys[k]; k++)
            if ((signed char)keys[k] >= 0) want[(u8)keys[k] >> 3] |= (u8)(1 << (keys[k] & 7));
        if (memcmp(set, want, sizeof set) != 0) abort();
        // Typed text of one pump.
        static char typed[MIVO_TEXT_MAX];
        if (frame % 16 == 0) typed[0] = 0;
        mivo_input_append_text(typed, sizeof typed, text);
        if (strnlen(typed, sizeof typed) >= sizeof typed) abort();
        // The frame: the script's masks and keys, both players, the latch.
        mivo_pass_input pi{};
        pi.map = &map;
        if (mivo_input_read(a, nullptr, &pi, frame % 5)) abort();
        pi.map = &map;
        a->in.pad_mask = pressed | mivo_input_player1(a, &pi, nullptr, set, pressed);
        a->in.pad_held = held;
        a->in.pad2_mask = mivo_map_pad2(set, held);
        if (mivo_map_ctrl(nullptr, pressed) & ~PAD_BITS) abort();
        if (a->in.pad2_mask & ~PAD_BITS) abort();
        if (!pi.scr || !*pi.scr) abort();
        mivo_input_battle(a);
        if (flags & 1) {
            mivo_input_latch_handover(a);
            if (a->in.bat_latch || a->in.bat_latch2) abort();
        }
        mivo_force_tier(text, held);
    }
    return 0;
}
