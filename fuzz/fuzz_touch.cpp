// fuzz_touch.cpp -- the touch controls and their editor over fuzzed placements and fingers. The
// input opens with settings text whose "touch_block" lines are read back as blocks; after the first
// zero byte come raw block floats (NaN, infinities, huge values), insets, the area top, the density
// and up to eleven fingers. The controls are laid out, updated, hit tested and drawn, and the editor
// steps over the same fingers; nothing may crash, a held bit must be a pad bit, and every block the
// editor stores must read back as a placement in 0..1.
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "touch/touch.h"
#include "touch/touch_edit.h"
#include "fuzz_reader.h"
#include "gfx/gfx.h"
#include "script/layout.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

f32 any_float(fuzz_reader &in) {
    u32 bits = in.u32v();
    f32 v;
    memcpy(&v, &bits, sizeof v);
    return v;
}

void check(bool ok, const char *what) {
    if (ok) return;
    fprintf(stderr, "fuzz_touch: %s\n", what);
    abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static mivo_renderer *r = mivo_gfx_create(96, 64);
    const u8 *zero = size ? (const u8 *)memchr(data, 0, size) : nullptr;
    size_t text = zero ? (size_t)(zero - data) : size;
    mivo_settings *s = mivo_settings_create();
    if (!s) return 0;
    mivo_settings_load_text(s, (const char *)data, text);
    fuzz_reader in{data + text, size - text};
    in.u8v();
    mivo_touch_block blocks[MIVO_TOUCH_ITEMS];
    bool raw = in.u8v() & 1;
    for (int i = 0; i < MIVO_TOUCH_ITEMS; i++) {
        if (raw) {
            blocks[i] = {any_float(in), any_float(in), any_float(in)};
        } else {
            float v[3];
            mivo_settings_touch_block(s, i & 1, i, v);
            blocks[i] = {v[0], v[1], v[2]};
        }
    }
    mivo_settings_destroy(s);
    mivo_touch_overlay_reset();
    mivo_touch_overlay_set_blocks(blocks);
    mivo_touch_overlay_set_insets((s16)in.u16v(), (s16)in.u16v(), (s16)in.u16v(), (s16)in.u16v());
    mivo_touch_overlay_set_area((s16)in.u16v());
    mivo_touch_overlay_set_density(any_float(in));
    mivo_touch_overlay_set_controller(in.u8v() & 1, any_float(in));
    mivo_touch_overlay_set_on_menu(in.u8v() & 1);
    mivo_touch_overlay_set_confirm(in.u8v() & 3);
    int w = in.u16v() % 4096, h = in.u16v() % 4096, ctx = in.u8v() % 4, mode = in.u8v() % 3;
    mivo_touch_finger fingers[11];
    int n = in.u8v() % 12;
    for (int i = 0; i < n; i++)
        fingers[i] = {(s64)(in.u8v() % 16), (s16)in.u16v(), (s16)in.u16v(), (in.u8v() & 1) != 0};
    mivo_touch_overlay ov;
    mivo_touch_overlay_init(&ov, in.u8v() & 1);
    mivo_touch_overlay_set_shape(&ov, false, any_float(in), 1.0f);
    for (int step = 0; step < 2; step++) {
        mivo_touch_overlay_update(&ov, mode, fingers, n, n > 0, n == 0, ctx, true, w, h);
        check((ov.held & ~0x11FFu) == 0, "a held bit that is no pad bit");
        check(ov.ignored_count >= 0 && ov.ignored_count <= MIVO_TOUCH_IGNORED, "ignored list out of range");
    }
    mivo_touch_overlay_covers(&ov, mode, n ? fingers[0].x : 0, n ? fingers[0].y : 0);
    mivo_gfx_begin(r, 0);
    mivo_touch_overlay_draw(&ov, mode, r, nullptr);
    mivo_gfx_end(r);

    mivo_touch_edit e;
    mivo_touch_edit_open(&e, blocks);
    for (int step = 0; step < 3; step++) mivo_touch_edit_update(&e, fingers, n - step > 0 ? n - step : 0, w, h);
    mivo_touch_overlay_set_blocks(e.b);
    mivo_touch_block back[MIVO_TOUCH_ITEMS];
    mivo_touch_overlay_blocks(back);
    for (const mivo_touch_block &b : back)
        check(b.cx >= 0 && b.cx <= 1 && b.cy >= 0 && b.cy <= 1 && b.size >= 0 && b.size <= 1, "a block outside 0..1");
    mivo_touch_overlay_reset();
    mivo_menu_files_reset();  // the layout and text files read, so nothing stays cached
    return 0;
}
