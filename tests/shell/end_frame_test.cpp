// The overlays that close every picture, drawn on the software renderer and read back: the volume
// bar, the touch controls as their setting shows or hides them (a controller always shows), the
// missing-controller picture over a pause that a lost pad opened, and the versus owner tag (whose
// colour says whose pause it is); on OpenGL, the open touch layout editor with every control and
// the volume bar over the touch screen. The pointer shows over the pause menu and the other
// screens that take it.
#include "shell/console.h"
#include "shell/escape.h"
#include "shell/input_frame.h"
#include "shell/notices.h"
#include "shell/loop.h"
#include "shell/present.h"
#include "touch/touch_controls.h"

#include "battle/state.h"
#include "fixtures/child.h"
#include "fixtures/gl_context.h"
#include "frontend/fe_fixture.h"
#include "frontend/pause.h"
#include "gfx/gfx.h"
#include "gfx/gfx_gl.h"
#include "platform/sdl.h"
#include "round/hud_art.h"
#include "settings/settings.h"
#include "text/font_gfx.h"
#include "settings/settings_access.h"
#include "touch/touch.h"
#include "ui/volume_bar.h"
#include "ui/ui_record.h"
#include "text/ui_font.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

const char *const LAYOUT =
    "[touch]\ndpad = 90\nface = 30 30\nedge = 10\npause = 60 20\nslop = 6\n"
    "[pause]\nno_pad = 0 0 0 0 96\nwindow = 72 16 64\nrows = 20 84\ncursor = 82 18 8\nhit = -2 18\nprompt = 24\n"
    "[pause_defaults]\nbattle = 216 216 80\nview = 216 216 80\n[template]\nprompt = 8\n";

constexpr u32 NO_PAD_RGB = 0x00FF00;

enum dialog_case { NO_DIALOG, LADDER_PAUSE, LOST_PAD_PAUSE, VERSUS_PAUSE_P1, VERSUS_PAUSE_P2, VERSUS_PROMPT };

struct frame_case {
    const char *name;
    bool volume;           // a volume changed just now
    int touch_mode;        // the controls' setting
    dialog_case dialog;
    // What the frame shows.
    bool volume_drawn, touch_drawn, no_pad_drawn;
    const char *tag;       // the owner tag's text, "" none
    u32 tag_rgb;
};

const frame_case CASES[] = {
    {"nothing over the picture", false, MIVO_TOUCH_HIDE, NO_DIALOG, false, false, false, "", 0},
    {"the volume bar after a change", true, MIVO_TOUCH_HIDE, NO_DIALOG, true, false, false, "", 0},
    {"the touch controls shown", false, MIVO_TOUCH_SHOW, NO_DIALOG, false, true, false, "", 0},
    {"the touch controls and the volume bar", true, MIVO_TOUCH_SHOW, NO_DIALOG, true, true, false, "", 0},
    {"a ladder pause", false, MIVO_TOUCH_HIDE, LADDER_PAUSE, false, false, false, "", 0},
    {"a pause for a missing pad", false, MIVO_TOUCH_HIDE, LOST_PAD_PAUSE, false, false, true, "", 0},
    {"player 1's versus pause", false, MIVO_TOUCH_HIDE, VERSUS_PAUSE_P1, false, false, false, "P1", 0xFFFF00},
    {"player 2's versus pause", false, MIVO_TOUCH_HIDE, VERSUS_PAUSE_P2, false, false, false, "P2", 0xFF0000},
    {"the versus prompt", false, MIVO_TOUCH_HIDE, VERSUS_PROMPT, false, false, false, "P1", 0xFFFF00},
};

// A battle on a 512 x 256 software frame with no window, its dialogs bound for the frame's end.
struct frame_rig {
    fe_scripts scripts{LAYOUT};
    std::unique_ptr<mivo_app> app = std::make_unique<mivo_app>();
    std::unique_ptr<mivo_platform> plat = std::make_unique<mivo_platform>();
    std::unique_ptr<mivo_battle_state> battle = std::make_unique<mivo_battle_state>();
    mivo_hud_art art{};
    mivo_renderer *r = mivo_gfx_create(512, 256);
    mivo_settings *s = mivo_settings_create();

    frame_rig() {
        mivo_volume_bar_reset();
        mivo_font_gfx_install();  // the UI font draws through the renderer, as start-up wires it
        mivo_app *a = app.get();
        a->plat = plat.get();
        a->battle = battle.get();
        a->settings = s;
        a->hud_art = &art;
        battle->running = true;
        battle->phase = MIVO_PHASE_PLAY;
        mivo_dialogs_init(a);
        mivo_dialogs_bind(a, true);
        // The missing-controller picture: one colour, to be found in the frame.
        std::vector<u8> rgba(32 * 16 * 4);
        for (size_t i = 0; i < rgba.size(); i += 4) rgba[i + 1] = 0xFF, rgba[i + 3] = 0xFF;
        mivo_texture t{};
        t.w = 32, t.h = 16, t.direct = true;
        t.rgba = static_cast<u8 *>(mivo_alloc(rgba.size()));
        memcpy(t.rgba, rgba.data(), rgba.size());
        art.tex_no_pad = mivo_gfx_upload_texture(r, &t);
        art.no_pad_w = 32, art.no_pad_h = 16;
        plat->width = 512, plat->height = 256;
        plat->drawable_w = 512, plat->drawable_h = 256;
        plat->pic_w = 512, plat->pic_h = 256;
        plat->has_touch = plat->touch_first = true;
    }
    ~frame_rig() {
        mivo_dialogs_bind(app.get(), false);
        mivo_volume_bar_reset();
        mivo_settings_destroy(s);
        mivo_gfx_destroy(r);
    }
    // One input step of the touch controls over a battle.
    void touch_step(int mode) {
        mivo_settings_set_touch_buttons(s, mode);
        mivo_touch_frame f{};
        f.plat = plat.get(), f.r = r, f.settings = s, f.scr = "battle";
        f.can_pause_now = true;
        u32 pad = 0, held = 0;
        mivo_touch_buttons(&app->touch, &f, &pad, &held);
    }
    void open(dialog_case d) {
        mivo_app *a = app.get();
        a->dialogs.pause.no_pad = d == LOST_PAD_PAUSE;
        battle->versus = d == VERSUS_PAUSE_P1 || d == VERSUS_PAUSE_P2 || d == VERSUS_PROMPT;
        a->mode.versus = d == VERSUS_PROMPT ? MIVO_ROUND_PROMPT : battle->versus ? MIVO_ROUND_PLAY : MIVO_ROUND_OFF;
        a->mode.pause_owner = d == VERSUS_PAUSE_P2 ? 1 : 0;
        if (d != NO_DIALOG && d != VERSUS_PROMPT) mivo_pause_open(&a->dialogs.pause);
    }
    std::vector<u32> frame() {
        mivo_gfx_begin(r, 0);
        mivo_end_frame(app.get(), r);
        const u32 *px = mivo_gfx_pixels(r);
        return std::vector<u32>(px, px + 512 * 256);
    }
};

// Pixels in [x0, x1) x [y0, y1) that pass `is`.
template <class F> int count(const std::vector<u32> &px, int x0, int y0, int x1, int y1, F is) {
    int n = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, 256); y++)
        for (int x = std::max(x0, 0); x < std::min(x1, 512); x++) n += is(px[(size_t)y * 512 + x] & 0xFFFFFF) ? 1 : 0;
    return n;
}
bool lit(u32 c) { return c != 0; }
// Each channel within 24 of the colour's (the letters' texture filtering rounds them).
bool near(u32 p, u32 rgb) {
    for (int sh : {0, 8, 16})
        if (std::abs((int)((p >> sh) & 0xFF) - (int)((rgb >> sh) & 0xFF)) > 24) return false;
    return true;
}

// The d-pad of the battle controls as the overlay lays them out on the frame.
mivo_touch_button dpad_button() {
    mivo_touch_button b[MIVO_TOUCH_BUTTONS_MAX];
    const int n = mivo_touch_overlay_layout_xs(MIVO_TOUCH_CTX_BATTLE, true, 512, 256, 1.0f, b);
    for (int i = 0; i < n; i++)
        if (b[i].glyph == MIVO_TOUCH_G_DPAD) return b[i];
    return mivo_touch_button{};
}

TEST(EndFrame, WhatTheFrameDraws) {
    for (const frame_case &c : CASES) {
        SCOPED_TRACE(c.name);
        frame_rig rig;
        rig.touch_step(c.touch_mode);
        rig.open(c.dialog);
        // Its slide-in just over: shown whole, and the frame drawn after it has the bar's 1.2
        // seconds before the slide-out, however long a loaded machine takes to draw it.
        if (c.volume) mivo_volume_bar_show_at(50, 100, mivo_platform_micros() - MIVO_VOLUME_SLIDE_US);
        const std::vector<u32> px = rig.frame();

        // The volume bar's panel at the top centre (it may still be sliding in: its lower half).
        EXPECT_EQ(count(px, 181, 12, 331, 21, lit) > 100, c.volume_drawn);
        const mivo_touch_button d = dpad_button();
        ASSERT_GT(d.w, 0);
        EXPECT_EQ(count(px, d.x, d.y, d.x + d.w, d.y + d.h, lit) > d.w * d.h / 8, c.touch_drawn);
        // The missing-controller picture, centred at y 96 (above the dialog's window).
        EXPECT_EQ(count(px, 240, 96, 272, 100, [](u32 p) { return p == NO_PAD_RGB; }) > 64, c.no_pad_drawn);

        mivo_owner_tag tag;
        const bool tagged = mivo_owner_tag_of(rig.app.get(), rig.r, &tag);
        EXPECT_EQ(std::string(tagged ? tag.text : ""), c.tag);
        if (!tagged) continue;
        // The grey tile 11 high above the window, the letters in the owner's colour on it.
        EXPECT_EQ(tag.y, 72);
        EXPECT_EQ(count(px, tag.x, tag.y - 13, tag.x + 3, tag.y - 2, [](u32 p) { return p == 0xA0A0A0; }), 3 * 11);
        EXPECT_EQ(tag.rgb, c.tag_rgb);
        EXPECT_GT(count(px, tag.x, tag.y - 13, tag.x + tag.w, tag.y - 2, [&](u32 p) { return near(p, c.tag_rgb); }), 4);
        if (c.dialog == VERSUS_PROMPT)
            EXPECT_EQ(tag.x, (512 - tag.w) / 2) << "centred over the prompt";
        else
            EXPECT_EQ(tag.x, rig.app->dialogs.pause.x1 - 16) << "at the pause window's left edge";
    }
}

// The owner tag is reported to the UI recorder before it is drawn (it was not before): its grey
// tile as a plate, its letters as a text boxed to the UI font's lit cells on it; with the kinds
// hidden neither is drawn.
TEST(EndFrame, TheOwnerTagIsRecordedBeforeItIsDrawn) {
    for (dialog_case d : {VERSUS_PAUSE_P2, VERSUS_PROMPT}) {
        SCOPED_TRACE(d);
        frame_rig rig;
        rig.touch_step(MIVO_TOUCH_HIDE);
        rig.open(d);
        std::vector<mivo_ui_node> nodes(256);
        int recorded = 0;
        mivo_ui_record(nodes.data(), (int)nodes.size(), &recorded);
        rig.frame();
        mivo_ui_record(nullptr, 0, nullptr);
        mivo_owner_tag tag;
        ASSERT_TRUE(mivo_owner_tag_of(rig.app.get(), rig.r, &tag));
        std::vector<std::vector<int>> seen;
        for (int i = 0; i < recorded; i++)
            if (std::string(nodes[(size_t)i].role) == "pause.tag")
                seen.push_back({nodes[(size_t)i].kind, nodes[(size_t)i].x0, nodes[(size_t)i].y0, nodes[(size_t)i].x1,
                                nodes[(size_t)i].y1});
        const int tw = mivo_ui_text_width(tag.text);
        EXPECT_EQ(seen, (std::vector<std::vector<int>>{{MIVO_UI_PLATE, tag.x, tag.y - 13, tag.x + tag.w, tag.y - 2},
                                                       {MIVO_UI_TEXT, tag.x + 4, tag.y - 12, tag.x + 4 + tw, tag.y - 5}}));
        mivo_ui_hide = 1u << MIVO_UI_TEXT | 1u << MIVO_UI_PLATE;
        const std::vector<u32> px = rig.frame();
        mivo_ui_hide = 0;
        EXPECT_EQ(count(px, tag.x, tag.y - 13, tag.x + tag.w, tag.y - 2, lit), 0);
    }
}

// Controls that act as a controller (on the extended display) press whatever their setting
// says, and the frame's end draws them as the input step showed them: a control that presses
// is on the picture.
TEST(EndFrame, AControllerIsDrawnOverItsHiddenSetting) {
    frame_rig rig;
    rig.plat->extend = true;
    rig.touch_step(MIVO_TOUCH_HIDE);
    mivo_end_frame_plan plan;
    mivo_end_frame_plan_of(rig.app.get(), rig.r, &plan);
    EXPECT_EQ(plan.touch_mode, MIVO_TOUCH_SHOW);
    const std::vector<u32> px = rig.frame();
    const mivo_touch_button d = dpad_button();
    ASSERT_GT(d.w, 0);
    EXPECT_GT(count(px, d.x, d.y, d.x + d.w, d.y + d.h, lit), d.w * d.h / 8);
}

// The plan of the frame's end on OpenGL, where the touch space is the screen: the open layout
// editor shows every control even with the controls hidden, and the volume bar follows the
// controls onto the touch screen.
TEST(EndFrame, TheLayoutEditorOnTheTouchScreen) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no display (run under xvfb-run)";
    const std::string out = run_in_child([] {
        gl_context ctx(GL_KIND_CORE);
        if (!ctx.ok()) return std::string("no GL");
        frame_rig rig;
        char err[256];
        mivo_gl *gl = mivo_gl_create(gl_context::getproc, 512, 256, err, sizeof err);
        if (!gl) return std::string("no GL");
        mivo_gfx_attach_gl(rig.r, gl);
        std::string fail;
        if (!mivo_gfx_screen_layer(rig.r)) fail += "no screen layer\n";
        rig.plat->drawable_w = 1024, rig.plat->drawable_h = 512;
        rig.plat->pic_w = 1024, rig.plat->pic_h = 512;
        rig.touch_step(MIVO_TOUCH_HIDE);
        mivo_end_frame_plan plan;
        mivo_end_frame_plan_of(rig.app.get(), rig.r, &plan);
        if (plan.editor) fail += "the editor is open before it was asked for\n";
        if (plan.touch_mode != MIVO_TOUCH_HIDE) fail += "the controls are not hidden by their setting\n";
        rig.app->pages.want_touch_layout = true;
        mivo_touch_frame f{};
        f.plat = rig.plat.get(), f.r = rig.r, f.settings = rig.s, f.scr = "options";
        f.menu_ctx = true, f.want_touch_layout = &rig.app->pages.want_touch_layout;
        u32 pad = 0, held = 0;
        mivo_touch_buttons(&rig.app->touch, &f, &pad, &held);
        mivo_end_frame_plan_of(rig.app.get(), rig.r, &plan);
        if (!plan.editor) fail += "the editor did not open\n";
        if (plan.touch_mode != MIVO_TOUCH_SHOW) fail += "under the editor every control shows\n";
        if (plan.touch_w != 512 || plan.touch_h != 256) fail += "the volume bar is not on the touch screen\n";
        if (!plan.touch) fail += "the touch layer is off\n";
        rig.frame();  // draws the layers without a fault
        mivo_gfx_attach_gl(rig.r, nullptr);
        mivo_gl_destroy(gl);
        return fail;
    });
    if (out == "no GL") GTEST_SKIP() << "no OpenGL here";
    EXPECT_EQ(out, "");
}

// A line logged while the console is open reaches its log once, though both the frame's end and
// the input frame pump the log.
TEST(EndFrame, TheOpenConsoleTakesEachLogLineOnce) {
    frame_rig rig;
    auto l = std::make_unique<mivo_loop>();
    mivo_loop_init(l.get());
    mivo_log_pump();  // the lines logged so far are taken
    mivo_console_init(&g_con);
    g_con.open = true;
    mivo_log_at(MIVO_LOG_INFO, "a line for the console\n");
    rig.frame();
    mivo_pass_input in{};
    mivo_input_read(rig.app.get(), l.get(), &in, 0);
    rig.frame();
    int seen = 0;
    for (int i = 0; i < std::min(g_con.log_count, (int)MIVO_CONSOLE_LOG); i++) seen += strstr(g_con.log[i], "a line for the console") ? 1 : 0;
    EXPECT_EQ(seen, 1);
    g_con.open = false;
    mivo_loop_close(l.get());
}

// The pointer shows over every screen that takes it while it moves, never under mouse look.
TEST(EndFrame, TheCursorOverScreensThatTakeThePointer) {
    struct cursor_case {
        const char *name;
        void (*set)(mivo_app *);
        bool shown;
    } cases[] = {
        {"a running battle", [](mivo_app *) {}, false},
        {"the pause menu", [](mivo_app *a) { mivo_pause_open(&a->dialogs.pause); }, true},
        {"the loss prompt", [](mivo_app *a) { mivo_pause_open(&a->dialogs.loss); }, true},
        {"the free-play prompt", [](mivo_app *a) { a->mode.free = MIVO_ROUND_PROMPT; }, true},
        {"the practice result", [](mivo_app *a) { a->practice.state = MIVO_PRACTICE_RESULT; }, true},
        {"an option page", [](mivo_app *a) { a->pages.option_open = true; }, true},
        {"the manual", [](mivo_app *a) { a->pages.manual_open = true; }, true},
        {"the credits", [](mivo_app *a) { a->credits.active = true; }, true},
        {"the front end", [](mivo_app *a) { a->fe_active = true; }, true},
        {"the touch simulation", [](mivo_app *a) { a->plat->touch_sim = true; }, true},
    };
    for (const cursor_case &c : cases) {
        SCOPED_TRACE(c.name);
        frame_rig rig;
        c.set(rig.app.get());
        EXPECT_EQ(mivo_loop_cursor_shown(rig.app.get(), false), c.shown);
        EXPECT_FALSE(mivo_loop_cursor_shown(rig.app.get(), true)) << "mouse look hides it";
        rig.plat->pointer_idle = true;
        EXPECT_FALSE(mivo_loop_cursor_shown(rig.app.get(), false)) << "an idle pointer hides it";
    }
}

}  // namespace
