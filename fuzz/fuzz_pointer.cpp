// fuzz_pointer.cpp -- fuzzed mouse and finger streams through the touch controls' input step and
// the menu pointer over a fixed hit list: positions anywhere (also far outside the picture),
// buttons, wheel notches, fingers beginning and ending, the screens the pointer acts on opened
// and closed between frames, key captures and pad presses. Nothing may crash or trap.
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "ui/hit.h"
#include "settings/settings.h"
#include "frontend/frontend.h"
#include "frontend/option_page.h"
#include "frontend/pause.h"
#include "gfx/gfx.h"
#include "platform/sdl.h"
#include "script/layout.h"
#include "shell/pointer.h"
#include "touch/touch_controls.h"
#include "fuzz_reader.h"

namespace {

// Runs once per input, before the first frame. The frame loop adds no rectangle itself, so a crash
// depends on the pointer stream and not on a changing layout.
void fixed_hits() {
    mivo_hit_begin();
    // The three rows touch: they span y 40 to 60, 60 to 80 and 80 to 100, so a pointer at y 60
    // lies on a shared edge.
    for (int i = 0; i < 3; i++) mivo_hit_add(MIVO_HIT_MENU, i, 100, 40 + 20 * i, 300, 60 + 20 * i);
    mivo_hit_add(MIVO_HIT_LIST, 0, 100, 120, 300, 140);
    // The number packs two values, 1 in the low byte and 2 in the next, which makes 513. The PAD
    // entry below does the same with 2 and 1, giving 258.
    mivo_hit_add(MIVO_HIT_OPTION, 1 + 2 * 256, 310, 120, 360, 140);
    mivo_hit_add(MIVO_HIT_PAUSE, 1, 200, 200, 260, 220);
    mivo_hit_add(MIVO_HIT_PAD, 2 | 256, 400, 200, 440, 220);
    mivo_hit_add(MIVO_HIT_CHOICE, 128, 0, 0, 40, 40);
    mivo_hit_add(MIVO_HIT_DVIEW, 18, 40, 0, 80, 40);
    mivo_hit_add(MIVO_HIT_SLIDER, 0, 100, 150, 300, 160);
    mivo_hit_add(MIVO_HIT_STAGE, 3, 300, 0, 340, 30);
    mivo_hit_add(MIVO_HIT_SWIPE, 1, 100, 170, 300, 190);
    mivo_hit_add(MIVO_HIT_SCROLL, -2, 460, 40, 480, 60);
    mivo_hit_add(MIVO_HIT_TAB, 1, 0, 230, 60, 250);
    mivo_hit_add(MIVO_HIT_COSTUME, 0, 440, 0, 500, 30);
    mivo_hit_add(MIVO_HIT_SELECT, 4, 0, 60, 90, 100);
    mivo_hit_add(MIVO_HIT_VERSUS, 1, 0, 100, 90, 110);
    mivo_hit_begin();
}

// The 16 bits are reread as signed, so 0xFFFF gives -1 and 0x8000 gives -32768. That reaches far
// past every edge of the 512 by 256 window.
int coord(fuzz_reader &r) { return (int)(s16)r.u16v(); }

// An engine scripts folder of its own holding the touch layout keys.
bool touch_layout() {
    char tmpl[] = "/tmp/fuzz_pointer_XXXXXX";
    const char *d = mkdtemp(tmpl);
    std::string root = d ? d : "/tmp";
    static const char LAYOUT[] = "[touch]\ndpad = 90\nface = 30 30\nedge = 10\npause = 60 20\nslop = 6\n";
    mkdir((root + "/data").c_str(), 0777);
    mkdir((root + "/data/layout").c_str(), 0777);
    // The size leaves out the literal's closing NUL, so the file holds only text.
    mivo_write_file((root + "/data/layout/intl.mvdt").c_str(), LAYOUT, sizeof LAYOUT - 1, false);
    setenv("MIVO_ENGINE_SCRIPTS", root.c_str(), 1);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // A static's initializer runs once per process, so the folder and the environment variable are
    // in place before any other call of the first input.
    static bool layout = touch_layout();
    (void)layout;
    static mivo_renderer *rd = mivo_gfx_create(512, 256);
    static mivo_settings *settings = mivo_settings_create();
    fuzz_reader r{data, size};
    auto plat = std::make_unique<mivo_platform>();
    auto fe = std::make_unique<mivo_frontend>();
    auto page = std::make_unique<mivo_option_page>();
    *fe = {};
    *page = {};
    page->key_capture = -1;
    mivo_pause dialog{};
    plat->width = 512, plat->height = 256;
    // Each side comes out between 1 and 2041, so a zero byte or an exhausted input still gives a
    // drawable that is not empty.
    plat->drawable_w = 1 + r.u8v() * 8, plat->drawable_h = 1 + r.u8v() * 8;
    plat->pic_w = plat->drawable_w, plat->pic_h = plat->drawable_h;
    plat->touch_sim = true;
    auto tc = std::make_unique<mivo_touch_controls>();
    mivo_pointer st;
    mivo_pointer_init(&st);
    fixed_hits();
    int practice = 0;
    u32 latch = 0;
    u8 keys[33] = {};
    bool want_layout = false;
    // A frame starts only while bytes remain. If they run out midway, its remaining reads give 0
    // and the frame still completes.
    for (int frame = 0; frame < 64 && r.n > 0; frame++) {
        // One word holds the frame's switches: bits 0 and 1 pick the screen and bits 2 to 15 are
        // one switch each. For example, 0x0028 sets bits 3 and 5, opening the page with the dialog
        // active.
        u32 flags = r.u16v();
        fe->screen = (int)(flags & 3);
        fe->v_exit_hold = (flags >> 2) & 1 ? 20 : 0;
        page->open = (flags >> 3) & 1;
        page->key_capture = (flags >> 4) & 1 ? 0 : -1;
        dialog.active = (flags >> 5) & 1;
        want_layout = (flags >> 6) & 1;
        plat->mouse_x = coord(r), plat->mouse_y = coord(r);
        plat->mouse_pressed = r.u8v() & 7, plat->mouse_released = r.u8v() & 7;
        // Held buttons carry over from frame to frame, and a release wins over a press in the same
        // frame. With 1 held, 2 pressed and 1 released, 2 stays held.
        plat->mouse_held = (plat->mouse_held | plat->mouse_pressed) & ~plat->mouse_released;
        plat->mouse_wheel = (s8)r.u8v();
        plat->mouse_moved = (flags >> 7) & 1;
        plat->mouse_touch = (flags >> 8) & 1;
        plat->back_pressed = (flags >> 9) & 1;
        // The remainder runs from 0 to MIVO_FINGERS_MAX, so the loop below stays inside the finger
        // array.
        plat->finger_count = r.u8v() % (MIVO_FINGERS_MAX + 1);
        for (int i = 0; i < plat->finger_count; i++) {
            mivo_finger &f = plat->fingers[i];
            // Ids run from 1 to 4 and may repeat within a frame. The three state bits are
            // independent, so a finger can end without having begun.
            f.id = 1 + (r.u8v() & 3);
            f.x = coord(r), f.y = coord(r);
            u8 b = r.u8v();
            f.down = b & 1, f.began = b & 2, f.ended = b & 4;
        }
        plat->touch_began = (flags >> 10) & 1;
        plat->touch_first = (flags >> 11) & 1;
        u32 pad = r.u16v(), held = r.u16v();
        mivo_touch_frame tf{};
        tf.plat = plat.get(), tf.r = rd, tf.settings = settings, tf.scr = "fuzz";
        tf.menu_ctx = (flags >> 12) & 1;
        tf.can_pause_now = (flags >> 13) & 1;
        tf.fe_active = (flags >> 14) & 1;
        tf.fe_title = fe->screen == MIVO_FE_TITLE;
        tf.want_touch_layout = &want_layout;
        // The touch step comes first because it gets pad and held by pointer, and its result goes
        // into the pointer's context below.
        bool touch_btn = mivo_touch_buttons(tc.get(), &tf, &pad, &held);

        mivo_pointer_in in;
        mivo_pointer_read(plat.get(), rd, &in);
        mivo_pointer_ctx c{};
        c.menus_up = true;
        c.r = rd;
        c.fe = fe.get();
        c.on_select = fe->screen == MIVO_FE_SELECT;
        c.page = page->open ? page.get() : nullptr;
        c.dialog = dialog.active ? &dialog : nullptr;
        c.prac_result = true, c.prac_choice = &practice;
        c.dview_latch = &latch;
        c.touch_btn = touch_btn;
        c.over_controls = mivo_touch_covers(tc.get(), in.x, in.y);
        c.keys_pressed = keys;
        // Bit 15 decides whether the context sees the low 16 pad bits or none. The pad word itself
        // is handed to the pointer step either way.
        c.pad_pressed = pad & ((flags >> 15) & 1 ? 0xFFFFu : 0u);
        c.elapsed = r.u8v() & 3;
        c.select_pitch = 20;
        mivo_input_pointer(&st, &in, &c, &pad);
        mivo_hit_take_drag();
        mivo_hit_take_wheel();
    }
    // The hit list belongs to no object made here, so it is begun anew before the next input adds
    // its own rectangles.
    mivo_hit_begin();
    mivo_hit_begin();
    mivo_hit_set_under_prompt(false);
    mivo_menu_files_reset();  // the data files read are freed with each input
    return 0;
}
