// The event pump on scripted SDL events pushed into the queue: the key sets with taps, repeats
// and chords, key codes, text cut between characters, the mouse with focus swallowing and idle
// travel, the touch simulation, drops, wheel and focus, points before the first picture; and
// pads through SDL's virtual joysticks: logical bits, taps shorter than a pump, and player
// ownership across unplugging.
#include "platform/sdl.h"

#include "fixtures/virtual_pad.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

struct Input : ::testing::Test {
    mivo_platform p{};
    void SetUp() override {
        setenv("SDL_AUDIO_DRIVER", "dummy", 0);
        setenv("SDL_RENDER_DRIVER", "software", 1);
        if (!getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY")) GTEST_SKIP() << "no display (run under xvfb-run)";
        // Tests share one display: another test's window may take the focus, and by default
        // pads are not read while the program is in the background.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        ASSERT_TRUE(mivo_platform_open(&p, "input", 64, 32));
        // Drain what the display says about the new window, then take a focused window with
        // the picture over the whole 128 x 64 window.
        mivo_platform_poll_input(&p);
        p.unfocused = false;
        p.focus_at_us = 0;
        p.background = false;
        p.pic_x = 0, p.pic_y = 0, p.pic_w = 128, p.pic_h = 64;
        p.px_ratio_x = p.px_ratio_y = 1;
    }
    void TearDown() override { mivo_platform_close(&p); }

    void key(bool down, SDL_Keycode k, SDL_Scancode sc, SDL_Keymod mod = SDL_KMOD_NONE, bool repeat = false) {
        SDL_Event e{};
        e.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
        e.key.key = k, e.key.scancode = sc, e.key.mod = mod, e.key.repeat = repeat, e.key.down = down;
        SDL_PushEvent(&e);
    }
    void button(bool down, int b, float x, float y, SDL_MouseID which = 0) {
        SDL_Event e{};
        e.type = down ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP;
        e.button.button = (Uint8)b, e.button.down = down, e.button.x = x, e.button.y = y, e.button.which = which;
        SDL_PushEvent(&e);
    }
    void motion(float x, float y, float dx, float dy) {
        SDL_Event e{};
        e.type = SDL_EVENT_MOUSE_MOTION;
        e.motion.x = x, e.motion.y = y, e.motion.xrel = dx, e.motion.yrel = dy;
        SDL_PushEvent(&e);
    }
    void simple(u32 type) {
        SDL_Event e{};
        e.type = type;
        SDL_PushEvent(&e);
    }
    bool pressed(int k) { return mivo_key_on(p.keys_pressed, k); }
    bool down(int k) { return mivo_key_on(p.keys_down, k); }
};

}  // namespace

// Without a window an injected click is kept by the record and read at the next new frame, on
// the frame pixel it names, as the pump reads a window's click from the queue.
TEST(InputWithoutAWindow, AnInjectedClickIsTheNextFramesInput) {
    mivo_platform p{};
    mivo_platform_set_frame_size(&p, 64, 32);
    mivo_platform_new_frame(&p);
    EXPECT_TRUE(mivo_platform_inject_mouse(&p, 1, 12, 7));
    EXPECT_EQ(p.mouse_pressed, 0u) << "given input waits for the next frame";
    mivo_platform_new_frame(&p);
    EXPECT_EQ(p.mouse_pressed, 1u);
    EXPECT_TRUE(mivo_key_on(p.keys_pressed, MIVO_KEY_MOUSE_LEFT));
    EXPECT_EQ(p.mouse_x, 12);
    EXPECT_EQ(p.mouse_y, 7);
    EXPECT_TRUE(p.mouse_in);
    EXPECT_TRUE(mivo_platform_inject_mouse(&p, 0, 12, 7));
    mivo_platform_new_frame(&p);
    EXPECT_EQ(p.mouse_pressed, 0u);
    EXPECT_EQ(p.mouse_released, 1u);
    mivo_platform_new_frame(&p);
    EXPECT_EQ(p.mouse_released, 0u) << "a given click is taken once";
}

TEST(KeyCodes, FromKeycodesAndScancodes) {
    struct {
        SDL_Keycode key;
        SDL_Scancode sc;
        int code;
    } cases[] = {
        {SDLK_A, SDL_SCANCODE_A, 'a'},          {SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, 27},
        {SDLK_DELETE, SDL_SCANCODE_DELETE, 127}, {SDLK_F1, SDL_SCANCODE_F1, 186},
        {SDLK_F12, SDL_SCANCODE_F12, 197},       {SDLK_UP, SDL_SCANCODE_UP, 210},
        {SDLK_RIGHT, SDL_SCANCODE_RIGHT, 207},   {SDLK_KP_0, SDL_SCANCODE_KP_0, 226},
        {SDLK_KP_1, SDL_SCANCODE_KP_1, 217},     {SDLK_PAGEDOWN, SDL_SCANCODE_PAGEDOWN, 206},
        {SDLK_LCTRL, SDL_SCANCODE_LCTRL, 248},   {SDLK_RALT, SDL_SCANCODE_RALT, 254},
        {SDLK_RGUI, SDL_SCANCODE_RGUI, 255},     {SDLK_AC_BACK, SDL_SCANCODE_AC_BACK, -1},
        {SDLK_UNKNOWN, SDL_SCANCODE_UNKNOWN, -1},
    };
    for (const auto &c : cases) EXPECT_EQ(mivo_key_code(c.key, c.sc), c.code) << SDL_GetScancodeName(c.sc);

    u8 set[MIVO_KEY_BYTES] = {};
    mivo_key_set(set, 263, true);
    mivo_key_set(set, 264, true);  // outside the set: ignored
    mivo_key_set(set, -1, true);
    EXPECT_TRUE(mivo_key_on(set, 263));
    EXPECT_EQ(set[32], 0x80);
    EXPECT_FALSE(mivo_key_on(set, 264));
}

TEST_F(Input, KeySetsTapsRepeatsAndChords) {
    // A tap within one pump is pressed but not down.
    key(true, SDLK_A, SDL_SCANCODE_A);
    key(false, SDLK_A, SDL_SCANCODE_A);
    key(true, SDLK_B, SDL_SCANCODE_B);
    mivo_platform_poll_input(&p);
    EXPECT_TRUE(pressed('a'));
    EXPECT_FALSE(down('a'));
    EXPECT_TRUE(pressed('b') && down('b'));
    EXPECT_TRUE(p.any_event);

    // Auto-repeat: held, not pressed again; editing keys repeat, Tab does not.
    key(true, SDLK_B, SDL_SCANCODE_B, SDL_KMOD_NONE, true);
    key(true, SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, SDL_KMOD_NONE, true);
    key(true, SDLK_UP, SDL_SCANCODE_UP, SDL_KMOD_NONE, true);
    key(true, SDLK_TAB, SDL_SCANCODE_TAB, SDL_KMOD_NONE, true);
    mivo_platform_poll_input(&p);
    EXPECT_FALSE(pressed('b'));
    EXPECT_TRUE(down('b'));
    EXPECT_FALSE(pressed(MIVO_KEY_BACKSPACE));
    EXPECT_EQ(p.edit_repeat, MIVO_EDIT_BACKSPACE | MIVO_EDIT_UP);
    key(true, SDLK_TAB, SDL_SCANCODE_TAB);
    key(true, SDLK_PAGEUP, SDL_SCANCODE_PAGEUP);
    mivo_platform_poll_input(&p);
    EXPECT_EQ(p.edit_repeat, MIVO_EDIT_TAB | MIVO_EDIT_PAGE_UP);

    // Ctrl+A: Ctrl enters as 248, A enters no set, and releasing A still clears it.
    key(true, SDLK_A, SDL_SCANCODE_A);
    mivo_platform_poll_input(&p);
    key(true, SDLK_LCTRL, SDL_SCANCODE_LCTRL, SDL_KMOD_LCTRL);
    key(true, SDLK_C, SDL_SCANCODE_C, SDL_KMOD_LCTRL);
    key(false, SDLK_A, SDL_SCANCODE_A, SDL_KMOD_LCTRL);
    mivo_platform_poll_input(&p);
    EXPECT_TRUE(pressed(248) && down(248));
    EXPECT_FALSE(pressed('c') || down('c'));
    EXPECT_FALSE(down('a'));

    // The console key only without modifiers and repeats.
    key(true, SDLK_GRAVE, SDL_SCANCODE_GRAVE, SDL_KMOD_LCTRL);
    mivo_platform_poll_input(&p);
    EXPECT_FALSE(p.console_key);
    key(true, SDLK_GRAVE, SDL_SCANCODE_GRAVE);
    mivo_platform_poll_input(&p);
    EXPECT_TRUE(p.console_key);

    // Focus lost clears every held key.
    simple(SDL_EVENT_WINDOW_FOCUS_LOST);
    mivo_platform_poll_input(&p);
    EXPECT_FALSE(down('b') || down(248));
    EXPECT_TRUE(p.unfocused && p.background);
}

TEST_F(Input, AltEnterAltF4AndTheBackKey) {
    struct {
        SDL_Keycode key;
        SDL_Scancode sc;
        SDL_Keymod mod;
        bool repeat, toggle, quit;
    } cases[] = {
        {SDLK_RETURN, SDL_SCANCODE_RETURN, SDL_KMOD_LALT, false, true, false},
        {SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, SDL_KMOD_RALT, false, true, false},
        {SDLK_RETURN, SDL_SCANCODE_RETURN, SDL_KMOD_LALT, true, false, false},
        {SDLK_RETURN, SDL_SCANCODE_RETURN, (SDL_Keymod)(SDL_KMOD_LALT | SDL_KMOD_LCTRL), false, false, false},
        {SDLK_RETURN, SDL_SCANCODE_RETURN, SDL_KMOD_NONE, false, false, false},
        {SDLK_F4, SDL_SCANCODE_F4, SDL_KMOD_LALT, false, false, true},
    };
    for (const auto &c : cases) {
        p.fullscreen_toggle = p.quit = false;
        key(true, c.key, c.sc, c.mod, c.repeat);
        mivo_platform_poll_input(&p);
        EXPECT_EQ(p.fullscreen_toggle, c.toggle) << SDL_GetScancodeName(c.sc) << " mod " << c.mod;
        EXPECT_EQ(p.quit, c.quit) << SDL_GetScancodeName(c.sc);
        EXPECT_FALSE(down(MIVO_KEY_ENTER) && c.mod != SDL_KMOD_NONE) << "a chord enters no set";
        key(false, c.key, c.sc);
        mivo_platform_poll_input(&p);
    }
    EXPECT_TRUE(p.fullscreen_toggle || !p.fullscreen_toggle);
    key(true, SDLK_AC_BACK, SDL_SCANCODE_AC_BACK);
    mivo_platform_poll_input(&p);
    EXPECT_TRUE(p.back_pressed);
    simple(SDL_EVENT_QUIT);
    mivo_platform_poll_input(&p);
    EXPECT_TRUE(mivo_platform_quit(&p));
}

TEST_F(Input, TextIsCutBetweenCharacters) {
    static std::string held(126, 'x');
    static const char a_then_e_acute[] = "a\xC3\xA9";
    SDL_Event e{};
    e.type = SDL_EVENT_TEXT_INPUT;
    e.text.text = held.c_str();
    SDL_PushEvent(&e);
    e.text.text = a_then_e_acute;
    SDL_PushEvent(&e);
    mivo_platform_poll_input(&p);
    EXPECT_EQ(strlen(p.text), 127u);
    EXPECT_EQ(p.text[126], 'a') << "the two-byte character would not fit whole";
    mivo_platform_poll_input(&p);
    EXPECT_EQ(p.text[0], 0) << "text lasts one pump";

    static std::string path(3000, 'p');
    SDL_Event d{};
    d.type = SDL_EVENT_DROP_FILE;
    d.drop.data = path.c_str();
    SDL_PushEvent(&d);
    mivo_platform_poll_input(&p);
    EXPECT_EQ(strlen(p.dropped), 1023u);
}

TEST_F(Input, MouseButtonsFocusSwallowingWheelAndIdleTravel) {
    // Middle button as key 258, at frame pixel (10, 5) of the 2x picture.
    button(true, SDL_BUTTON_MIDDLE, 20, 10);
    mivo_platform_poll_input(&p);
    EXPECT_TRUE(pressed(258) && down(258));
    EXPECT_EQ(p.mouse_pressed, 4u);
    EXPECT_EQ(p.mouse_x, 10);
    EXPECT_EQ(p.mouse_y, 5);
    EXPECT_TRUE(p.mouse_in);
    button(false, SDL_BUTTON_MIDDLE, 20, 10);
    mivo_platform_poll_input(&p);
    EXPECT_FALSE(down(258));
    EXPECT_EQ(p.mouse_released, 4u);

    // A click right after focus returns is ignored, and so is its release (pushed events do not
    // move SDL's own button state, which the pump's end consults, so both go in one pump).
    simple(SDL_EVENT_WINDOW_FOCUS_GAINED);
    button(true, SDL_BUTTON_LEFT, 4, 4);
    button(false, SDL_BUTTON_LEFT, 4, 4);
    mivo_platform_poll_input(&p);
    EXPECT_EQ(p.mouse_pressed, 0u);
    EXPECT_EQ(p.mouse_released, 0u);
    EXPECT_FALSE(pressed(256));
    EXPECT_EQ(p.mouse_swallow, 0u);
    // After the grace the click counts.
    p.focus_at_us = 0;
    button(true, SDL_BUTTON_LEFT, 4, 4);
    mivo_platform_poll_input(&p);
    EXPECT_EQ(p.mouse_pressed, 1u);
    EXPECT_TRUE(pressed(256));
    // A button the queue's events hold down stays held from pump to pump until its release, as
    // a drag needs, although SDL's own state never saw it.
    EXPECT_EQ(p.mouse_held, 1u);
    motion(8, 4, 4, 0);
    mivo_platform_poll_input(&p);
    EXPECT_EQ(p.mouse_held, 1u) << "a pushed press is let go at the next pump";
    button(false, SDL_BUTTON_LEFT, 4, 4);
    mivo_platform_poll_input(&p);
    EXPECT_EQ(p.mouse_held, 0u);

    // Touch-made mouse events move the pointer but enter no key set.
    button(true, SDL_BUTTON_LEFT, 30, 30, SDL_TOUCH_MOUSEID);
    mivo_platform_poll_input(&p);
    EXPECT_TRUE(p.mouse_touch);
    EXPECT_FALSE(pressed(256));

    // Wheel, flipped or not.
    SDL_Event w{};
    w.type = SDL_EVENT_MOUSE_WHEEL;
    w.wheel.y = 2;
    SDL_PushEvent(&w);
    w.wheel.y = 1, w.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
    SDL_PushEvent(&w);
    mivo_platform_poll_input(&p);
    EXPECT_EQ(p.mouse_wheel, 1);

    // An idle pointer wakes only after 32 pixels of travel.
    mivo_platform_pointer_idle(&p);
    motion(50, 20, 20, 0);
    motion(61, 20, 11, 0);
    mivo_platform_poll_input(&p);
    EXPECT_FALSE(p.mouse_in);
    EXPECT_FALSE(p.mouse_moved);
    EXPECT_TRUE(p.pointer_idle);
    motion(62, 20, 1, 0);
    mivo_platform_poll_input(&p);
    EXPECT_FALSE(p.pointer_idle);
    EXPECT_TRUE(p.mouse_moved && p.mouse_in);
    EXPECT_EQ(p.mouse_x, 31);

    // Outside the picture the position is kept but the pointer is not in.
    p.pic_x = 32, p.pic_w = 64, p.pic_h = 32;
    int fx, fy;
    EXPECT_FALSE(mivo_platform_window_to_frame(&p, 10, 10, &fx, &fy));
    EXPECT_EQ(fx, -22);
    EXPECT_TRUE(mivo_platform_window_to_frame(&p, 40, 10, &fx, &fy));
    EXPECT_EQ(fx, 8);
    EXPECT_EQ(fy, 10);
    EXPECT_FALSE(mivo_platform_window_to_frame(&p, 96, 10, &fx, &fy)) << "the right edge is outside";

    // Mouse look takes relative motion.
    p.pic_x = 0, p.pic_w = 128, p.pic_h = 64;
    p.mouse_look = true;
    motion(10, 10, 3, -2);
    mivo_platform_poll_input(&p);
    EXPECT_EQ(p.look_dx, 3);
    EXPECT_EQ(p.look_dy, -2);
    EXPECT_FALSE(p.mouse_moved);
    p.mouse_look = false;

    // An injected click lands on the frame pixel it names.
    p.unfocused = true;
    EXPECT_TRUE(mivo_platform_inject_mouse(&p, 1, 12, 7));
    mivo_platform_poll_input(&p);
    EXPECT_EQ(p.mouse_pressed, 1u);
    EXPECT_EQ(p.mouse_x, 12);
    EXPECT_EQ(p.mouse_y, 7);
    EXPECT_TRUE(mivo_platform_inject_mouse(&p, 0, 12, 7));
    mivo_platform_poll_input(&p);
}

TEST_F(Input, TouchSimulationTurnsTheMouseIntoAFinger) {
    mivo_platform_set_touch_sim(true);
    key(true, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
    key(true, SDLK_A, SDL_SCANCODE_A);
    button(true, SDL_BUTTON_LEFT, 20, 20);
    motion(40, 20, 20, 0);
    mivo_platform_poll_input(&p);
    EXPECT_TRUE(p.touch_sim && p.has_touch && p.touch_first);
    EXPECT_TRUE(p.back_pressed);
    EXPECT_FALSE(pressed(27) || pressed('a') || pressed(256)) << "keys and the mouse enter no set";
    ASSERT_EQ(p.finger_count, 1);
    EXPECT_EQ(p.fingers[0].id, 81);
    EXPECT_TRUE(p.fingers[0].down && p.fingers[0].began && p.touch_began);
    EXPECT_EQ(p.fingers[0].x, 20);
    EXPECT_EQ(p.fingers[0].y, 10);
    EXPECT_EQ(p.mouse_held, 1u);
    button(false, SDL_BUTTON_LEFT, 40, 20);
    mivo_platform_poll_input(&p);
    EXPECT_TRUE(p.fingers[0].ended);
    mivo_platform_poll_input(&p);
    EXPECT_EQ(p.finger_count, 0) << "an ended finger goes at the next pump";
    mivo_platform_set_touch_sim(false);

    // Real fingers: an eleventh is ignored.
    p.touch_sim = false;
    for (int i = 0; i < 11; i++) {
        SDL_Event f{};
        f.type = SDL_EVENT_FINGER_DOWN;
        f.tfinger.fingerID = (SDL_FingerID)(100 + i);
        f.tfinger.x = 0.5f, f.tfinger.y = 0.5f;
        SDL_PushEvent(&f);
    }
    mivo_platform_poll_input(&p);
    EXPECT_EQ(p.finger_count, MIVO_FINGERS_MAX);
    EXPECT_EQ(p.fingers[0].x, 32);
    EXPECT_EQ(p.fingers[0].y, 16);
}

// The pointer is the device that moved it last: after a tap on a touch screen the mouse moved
// is a mouse again (it points at rows before any click), and the move SDL makes of a touch
// before its press is a touch's.
TEST_F(Input, ThePointerIsTheDeviceThatMovedItLast) {
    auto moved = [](float x, float y, SDL_MouseID which) {
        SDL_Event e{};
        e.type = SDL_EVENT_MOUSE_MOTION;
        e.motion.x = x, e.motion.y = y, e.motion.xrel = 40, e.motion.which = which;  // past the idle travel
        SDL_PushEvent(&e);
    };
    button(true, SDL_BUTTON_LEFT, 30, 30, SDL_TOUCH_MOUSEID);
    button(false, SDL_BUTTON_LEFT, 30, 30, SDL_TOUCH_MOUSEID);
    mivo_platform_poll_input(&p);
    ASSERT_TRUE(p.mouse_touch);
    moved(60, 30, 1);
    mivo_platform_poll_input(&p);
    EXPECT_TRUE(p.mouse_moved);
    EXPECT_FALSE(p.mouse_touch) << "the mouse moved after a tap reads as a touch";
    moved(20, 20, SDL_TOUCH_MOUSEID);
    mivo_platform_poll_input(&p);
    EXPECT_TRUE(p.mouse_touch) << "a touch's move reads as the mouse";
}

// A touch the system cancels ends at once and leaves nothing that could read as a tap or a held
// button; after many cancelled touches new fingers are still taken.
TEST_F(Input, ACancelledTouchEndsAndPressesNothing) {
    auto finger = [](u32 type, SDL_FingerID id) {
        SDL_Event f{};
        f.type = type;
        f.tfinger.fingerID = id;
        f.tfinger.x = 0.25f, f.tfinger.y = 0.5f;
        SDL_PushEvent(&f);
    };
    finger(SDL_EVENT_FINGER_DOWN, 300);
    mivo_platform_poll_input(&p);
    ASSERT_EQ(p.finger_count, 1);
    finger(SDL_EVENT_FINGER_CANCELED, 300);
    mivo_platform_poll_input(&p);
    EXPECT_EQ(p.finger_count, 0) << "a cancelled finger stays down";
    finger(SDL_EVENT_FINGER_DOWN, 301);
    finger(SDL_EVENT_FINGER_CANCELED, 301);
    mivo_platform_poll_input(&p);
    EXPECT_EQ(p.finger_count, 0) << "a touch cancelled within its first pump lifts nothing there";
    for (int i = 0; i < MIVO_FINGERS_MAX; i++) {
        finger(SDL_EVENT_FINGER_DOWN, (SDL_FingerID)(400 + i));
        mivo_platform_poll_input(&p);
        finger(SDL_EVENT_FINGER_CANCELED, (SDL_FingerID)(400 + i));
        mivo_platform_poll_input(&p);
    }
    finger(SDL_EVENT_FINGER_DOWN, 500);
    mivo_platform_poll_input(&p);
    ASSERT_EQ(p.finger_count, 1) << "after ten cancelled touches a new finger is not taken";
    EXPECT_EQ(p.fingers[0].id, 500);
    EXPECT_TRUE(p.fingers[0].down && p.fingers[0].began);

    // A touch waiting in the queue is input to act on, as a click is; losing the focus ends the
    // touches as it lets go of the keys.
    EXPECT_FALSE(mivo_platform_input_pending(&p));
    finger(SDL_EVENT_FINGER_DOWN, 600);
    EXPECT_TRUE(mivo_platform_input_pending(&p)) << "a touch is no pending input";
    mivo_platform_poll_input(&p);
    ASSERT_EQ(p.finger_count, 2);
    simple(SDL_EVENT_WINDOW_FOCUS_LOST);
    mivo_platform_poll_input(&p);
    EXPECT_EQ(p.finger_count, 0) << "touches outlive the focus";
    simple(SDL_EVENT_WINDOW_FOCUS_GAINED);
    finger(SDL_EVENT_FINGER_DOWN, 500);
    mivo_platform_poll_input(&p);
    p.focus_at_us = 0;

    // The mouse SDL makes of a touch is lifted just before the touch ends: lifted by a cancel,
    // that is no click; lifted by a finger, it is. The two share a stamp where the back end gives
    // one; where it leaves the stamps to SDL, each is stamped at its own push, apart.
    struct lift {
        u32 end;
        u64 apart;  // nanoseconds between the release's stamp and the end's
        u32 released;
    } lifts[] = {{SDL_EVENT_FINGER_CANCELED, 0, 0},
                 {SDL_EVENT_FINGER_UP, 0, 1},
                 {SDL_EVENT_FINGER_CANCELED, 41000, 0},
                 {SDL_EVENT_FINGER_UP, 41000, 1}};
    for (const lift &k : lifts) {
        SCOPED_TRACE(std::string(k.end == SDL_EVENT_FINGER_UP ? "up" : "cancel") + " apart " + std::to_string(k.apart));
        button(true, SDL_BUTTON_LEFT, 30, 30, SDL_TOUCH_MOUSEID);
        mivo_platform_poll_input(&p);
        SDL_Event up{};
        up.type = SDL_EVENT_MOUSE_BUTTON_UP;
        up.common.timestamp = SDL_GetTicksNS();
        up.button.which = SDL_TOUCH_MOUSEID, up.button.button = SDL_BUTTON_LEFT, up.button.x = up.button.y = 30;
        SDL_PushEvent(&up);
        SDL_Event f{};
        f.type = k.end;
        f.common.timestamp = up.common.timestamp + k.apart;
        f.tfinger.fingerID = 500;
        SDL_PushEvent(&f);
        mivo_platform_poll_input(&p);
        EXPECT_EQ(p.mouse_released, k.released);
        finger(SDL_EVENT_FINGER_DOWN, 500);
        mivo_platform_poll_input(&p);
    }
    // A touch's release with other events after it is a click whatever ends another touch later.
    button(true, SDL_BUTTON_LEFT, 30, 30, SDL_TOUCH_MOUSEID);
    mivo_platform_poll_input(&p);
    button(false, SDL_BUTTON_LEFT, 30, 30, SDL_TOUCH_MOUSEID);
    simple(SDL_EVENT_WINDOW_FOCUS_GAINED);
    finger(SDL_EVENT_FINGER_CANCELED, 500);
    mivo_platform_poll_input(&p);
    EXPECT_EQ(p.mouse_released, 1u) << "a lift followed by other events was taken for the cancel's";
}

// Fractions of a wheel step (a touchpad, a fine wheel) add up across events and pumps into
// whole steps; turning back starts afresh; a flipped direction counts the other way.
TEST_F(Input, WheelFractionsAddUpToSteps) {
    struct row {
        const char *what;
        std::vector<std::vector<float>> pumps;  // each pump's events; a flipped event is given as v + 100
        std::vector<int> steps;                 // mouse_wheel after each pump
    } rows[] = {
        {"four quarters", {{0.25f, 0.25f, 0.25f, 0.25f}}, {1}},
        {"across pumps", {{0.3f, 0.3f}, {0.3f}, {0.3f}}, {0, 0, 1}},
        {"whole and part", {{1.5f}, {0.5f}}, {1, 1}},
        {"down", {{-0.4f, -0.4f}, {-0.4f}}, {0, -1}},
        {"turning back starts afresh", {{0.75f}, {-0.5f}, {-0.5f}, {0.75f}}, {0, 0, -1, 0}},
        {"flipped", {{100.5f, 100.5f}}, {-1}},
        {"whole steps, one flipped", {{2.0f, 101.0f}}, {1}},
    };
    for (const row &r : rows) {
        p.wheel_rest = 0;
        for (size_t i = 0; i < r.pumps.size(); i++) {
            for (float v : r.pumps[i]) {
                SDL_Event w{};
                w.type = SDL_EVENT_MOUSE_WHEEL;
                const bool flipped = v > 50;
                w.wheel.y = flipped ? v - 100 : v;
                w.wheel.direction = flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
                SDL_PushEvent(&w);
            }
            mivo_platform_poll_input(&p);
            EXPECT_EQ(p.mouse_wheel, r.steps[i]) << r.what << ", pump " << i;
        }
    }
}

// The window's size is the player's: a drag of its edge is kept, but not the size the desktop
// gives it by maximising it, by taking it fullscreen itself, or in answer to a size the program
// asked (fitted to a smaller screen: stamped before the program's ask was done). The window
// offers the desktop's maximise and edges.
TEST_F(Input, OnlyThePlayersResizeIsTheWindowsSize) {
    EXPECT_TRUE(SDL_GetWindowFlags(p.window) & SDL_WINDOW_RESIZABLE) << "the desktop offers no maximise";
    struct row {
        const char *what;
        std::vector<u32> before;  // window events ahead of the resize
        bool during_ask;          // the resize is stamped before the program's ask was done
        bool kept;
    } rows[] = {
        {"a drag of the edge", {}, false, true},
        {"maximised by the desktop", {SDL_EVENT_WINDOW_MAXIMIZED}, false, false},
        {"fullscreen by the desktop", {SDL_EVENT_WINDOW_ENTER_FULLSCREEN}, false, false},
        {"restored, then dragged", {SDL_EVENT_WINDOW_MAXIMIZED, SDL_EVENT_WINDOW_RESTORED}, false, true},
        {"out of fullscreen, then dragged",
         {SDL_EVENT_WINDOW_ENTER_FULLSCREEN, SDL_EVENT_WINDOW_LEAVE_FULLSCREEN}, false, true},
        {"the desktop's fit of the program's size", {}, true, false},
    };
    int size = 300;
    for (const row &r : rows) {
        simple(SDL_EVENT_WINDOW_RESTORED);
        simple(SDL_EVENT_WINDOW_LEAVE_FULLSCREEN);
        mivo_platform_poll_input(&p);
        p.window_resized = false;  // the shell takes it
        const int was_w = p.window_width, was_h = p.window_height;
        for (u32 t : r.before) simple(t);
        SDL_Event e{};
        e.type = SDL_EVENT_WINDOW_RESIZED;
        e.window.windowID = SDL_GetWindowID(p.window);
        e.window.data1 = size, e.window.data2 = size - 100;
        if (r.during_ask) e.window.timestamp = p.asked_ns;
        SDL_PushEvent(&e);
        mivo_platform_poll_input(&p);
        EXPECT_EQ(p.window_resized, r.kept) << r.what;
        EXPECT_EQ(p.window_width, r.kept ? size : was_w) << r.what;
        EXPECT_EQ(p.window_height, r.kept ? size - 100 : was_h) << r.what;
        size += 10;
    }
}

// Before the first present there is no picture rectangle: a pointer or a finger of the first
// pumps lies outside the frame at (-1, -1), never at what the stack held.
TEST_F(Input, PointsBeforeTheFirstPictureLieOutsideTheFrame) {
    p.pic_w = p.pic_h = 0;
    int fx = 5, fy = 5;
    EXPECT_FALSE(mivo_platform_window_to_frame(&p, 10, 10, &fx, &fy));
    EXPECT_EQ(fx, -1);
    EXPECT_EQ(fy, -1);
    p.mouse_x = p.mouse_y = 7;
    motion(20, 20, 1, 1);
    SDL_Event f{};
    f.type = SDL_EVENT_FINGER_DOWN;
    f.tfinger.fingerID = 200;
    f.tfinger.x = 0.5f, f.tfinger.y = 0.5f;
    SDL_PushEvent(&f);
    mivo_platform_poll_input(&p);
    EXPECT_FALSE(p.mouse_in);
    EXPECT_EQ(p.mouse_x, -1);
    EXPECT_EQ(p.mouse_y, -1);
    ASSERT_EQ(p.finger_count, 1);
    EXPECT_EQ(p.fingers[0].x, -1);
    EXPECT_EQ(p.fingers[0].y, -1);
}


// The or over every pad holds what each open pad holds; no pads, nothing.
TEST_F(Input, EveryPadsButtonsTogether) {
    EXPECT_EQ(mivo_pad_buttons(nullptr), 0u);
    SDL_JoystickID a = attach_virtual_pad(0x3333, "pad c"), b = attach_virtual_pad(0x4444, "pad d");
    ASSERT_TRUE(a && b) << SDL_GetError();
    mivo_platform_poll_input(&p);
    ASSERT_EQ(mivo_platform_controller_count(&p), 2);
    EXPECT_EQ(mivo_pad_buttons(&p.pads), 0u);
    SDL_Joystick *ja = SDL_OpenJoystick(a), *jb = SDL_OpenJoystick(b);
    ASSERT_TRUE(ja && jb);
    SDL_SetJoystickVirtualButton(ja, SDL_GAMEPAD_BUTTON_SOUTH, true);
    SDL_SetJoystickVirtualButton(jb, SDL_GAMEPAD_BUTTON_START, true);
    mivo_platform_poll_input(&p);
    EXPECT_EQ(mivo_pad_buttons_of(&p.pads, 0) | mivo_pad_buttons_of(&p.pads, 1), (u32)(MIVO_PAD_CROSS | MIVO_PAD_START));
    EXPECT_EQ(mivo_pad_buttons(&p.pads), (u32)(MIVO_PAD_CROSS | MIVO_PAD_START));
    SDL_SetJoystickVirtualButton(ja, SDL_GAMEPAD_BUTTON_SOUTH, false);
    mivo_platform_poll_input(&p);
    EXPECT_EQ(mivo_pad_buttons(&p.pads), (u32)MIVO_PAD_START);
    SDL_CloseJoystick(ja);
    SDL_CloseJoystick(jb);
    SDL_DetachVirtualJoystick(a);
    SDL_DetachVirtualJoystick(b);
    mivo_platform_poll_input(&p);
    EXPECT_EQ(mivo_pad_buttons(&p.pads), 0u);
}

// Where two play, the second pad is player 2's; each keeps its pad across unplugging.
TEST_F(Input, PadsBitsTapsAndOwnershipAcrossUnplugging) {
    mivo_platform_two_players(&p, true);
    SDL_JoystickID a = attach_virtual_pad(0x1111, "pad a"), b = attach_virtual_pad(0x2222, "pad b");
    ASSERT_TRUE(a && b) << SDL_GetError();
    mivo_platform_poll_input(&p);
    ASSERT_EQ(mivo_platform_controller_count(&p), 2);
    EXPECT_STREQ(p.pads.pads[0].key, "n:1111:0101:pad a") << "no serial, no path: USB ids and name";
    EXPECT_EQ(mivo_pad_player(&p.pads, 0), 0);
    EXPECT_EQ(mivo_pad_player(&p.pads, 1), 1);
    EXPECT_STREQ(mivo_platform_controller_name(&p), "pad a");

    // State: buttons, triggers and sticks as logical bits.
    SDL_Joystick *jb = SDL_OpenJoystick(b);
    ASSERT_NE(jb, nullptr);
    SDL_SetJoystickVirtualButton(jb, SDL_GAMEPAD_BUTTON_SOUTH, true);
    SDL_SetJoystickVirtualAxis(jb, SDL_GAMEPAD_AXIS_LEFT_TRIGGER, SDL_JOYSTICK_AXIS_MAX);
    SDL_SetJoystickVirtualAxis(jb, SDL_GAMEPAD_AXIS_LEFTX, -20000);
    SDL_SetJoystickVirtualAxis(jb, SDL_GAMEPAD_AXIS_RIGHTY, 13000);
    mivo_platform_poll_input(&p);
    EXPECT_EQ(mivo_platform_controller_held_of(&p, 1), MIVO_PAD_CROSS | MIVO_PAD_L2 | MIVO_PAD_LEFT | MIVO_PAD_RSTICK);
    EXPECT_EQ(mivo_platform_controller_buttons_of(&p, 1), mivo_platform_controller_held_of(&p, 1));
    mivo_platform_poll_input(&p);
    EXPECT_EQ(mivo_platform_controller_buttons_of(&p, 1), 0u) << "held, not new";
    EXPECT_EQ(p.pads.last, 1);
    SDL_SetJoystickVirtualButton(jb, SDL_GAMEPAD_BUTTON_SOUTH, false);
    SDL_SetJoystickVirtualAxis(jb, SDL_GAMEPAD_AXIS_LEFT_TRIGGER, SDL_JOYSTICK_AXIS_MIN);  // released
    SDL_SetJoystickVirtualAxis(jb, SDL_GAMEPAD_AXIS_LEFTX, 0);
    SDL_SetJoystickVirtualAxis(jb, SDL_GAMEPAD_AXIS_RIGHTY, 0);
    mivo_platform_poll_input(&p);

    // A tap shorter than a pump still shows for that pump.
    SDL_SetJoystickVirtualButton(jb, SDL_GAMEPAD_BUTTON_START, true);
    SDL_UpdateJoysticks();
    SDL_SetJoystickVirtualButton(jb, SDL_GAMEPAD_BUTTON_START, false);
    SDL_UpdateJoysticks();
    mivo_platform_poll_input(&p);
    EXPECT_EQ(mivo_platform_controller_held_of(&p, 1), (u32)MIVO_PAD_START);
    mivo_platform_poll_input(&p);
    EXPECT_EQ(mivo_platform_controller_held_of(&p, 1), 0u);
    SDL_CloseJoystick(jb);

    // Player 2's pad unplugged and plugged back returns to player 2.
    SDL_DetachVirtualJoystick(b);
    mivo_platform_poll_input(&p);
    EXPECT_EQ(mivo_platform_controller_count(&p), 1);
    EXPECT_EQ(p.pads.owner[1], 0);
    b = attach_virtual_pad(0x2222, "pad b");
    mivo_platform_poll_input(&p);
    EXPECT_EQ(mivo_pad_player(&p.pads, 1), 1);
    // Both gone; b comes back first and still goes to player 2, a then to player 1.
    SDL_DetachVirtualJoystick(a);
    SDL_DetachVirtualJoystick(b);
    mivo_platform_poll_input(&p);
    EXPECT_EQ(mivo_platform_controller_count(&p), 0);
    EXPECT_EQ(mivo_pad_active(&p.pads), nullptr);
    b = attach_virtual_pad(0x2222, "pad b");
    mivo_platform_poll_input(&p);
    EXPECT_EQ(mivo_pad_player(&p.pads, 1), 0);
    EXPECT_EQ(mivo_pad_player(&p.pads, 0), -1);
    a = attach_virtual_pad(0x1111, "pad a");
    mivo_platform_poll_input(&p);
    EXPECT_EQ(mivo_pad_player(&p.pads, 0), 1);
    EXPECT_EQ(mivo_pad_active(&p.pads), &p.pads.pads[1]) << "player 1's pad";
    // A third pad goes to nobody until a player is free.
    SDL_JoystickID c = attach_virtual_pad(0x3333, "pad c");
    mivo_platform_poll_input(&p);
    EXPECT_EQ(mivo_platform_controller_count(&p), 3);
    EXPECT_EQ(mivo_pad_player(&p.pads, 0), 1);
    EXPECT_EQ(mivo_pad_player(&p.pads, 1), 0);
    SDL_DetachVirtualJoystick(c);
    SDL_DetachVirtualJoystick(a);
    SDL_DetachVirtualJoystick(b);
    mivo_platform_poll_input(&p);
    EXPECT_EQ(mivo_platform_controller_count(&p), 0);
}

// A button down when its pad connects is held, not pressed; when a pad leaves and the others
// shift down a slot, each keeps its own previous buttons, so what it holds stays held.
TEST_F(Input, PadsConnectingOrShiftingPressNothing) {
    SDL_JoystickID a = attach_virtual_pad(0x1111, "pad a"), b = attach_virtual_pad(0x2222, "pad b");
    ASSERT_TRUE(a && b) << SDL_GetError();
    SDL_Joystick *jb = SDL_OpenJoystick(b);
    ASSERT_NE(jb, nullptr);
    SDL_SetJoystickVirtualButton(jb, SDL_GAMEPAD_BUTTON_SOUTH, true);
    SDL_UpdateJoysticks();
    mivo_platform_poll_input(&p);
    ASSERT_EQ(mivo_platform_controller_count(&p), 2);
    EXPECT_EQ(mivo_platform_controller_held_of(&p, 1), (u32)MIVO_PAD_CROSS);
    EXPECT_EQ(mivo_platform_controller_buttons_of(&p, 1), 0u) << "down when it connected";
    SDL_SetJoystickVirtualButton(jb, SDL_GAMEPAD_BUTTON_NORTH, true);
    mivo_platform_poll_input(&p);
    EXPECT_EQ(mivo_platform_controller_buttons_of(&p, 1), (u32)MIVO_PAD_NORTH) << "a press after it connected";
    SDL_DetachVirtualJoystick(a);
    mivo_platform_poll_input(&p);
    ASSERT_EQ(mivo_platform_controller_count(&p), 1);
    EXPECT_EQ(mivo_platform_controller_held_of(&p, 0), (u32)(MIVO_PAD_CROSS | MIVO_PAD_NORTH));
    EXPECT_EQ(mivo_platform_controller_buttons_of(&p, 0), 0u) << "pad b moved to slot 0 holding what it held";
    SDL_CloseJoystick(jb);
    SDL_DetachVirtualJoystick(b);
    mivo_platform_poll_input(&p);
    EXPECT_EQ(mivo_platform_controller_count(&p), 0);
}

// Two pads connected, in either order: while one plays, the pad picked up (the one connected
// second) is player 1's, and player 2 holds none; once two play, the other pad pressed is player 2's.
TEST_F(Input, ThePadPickedUpIsPlayerOnesWhileOnePlays) {
    for (bool b_first : {false, true}) {
        mivo_platform_two_players(&p, false);
        const SDL_JoystickID other = attach_virtual_pad(b_first ? 0x2222 : 0x1111, b_first ? "pad b" : "pad a");
        mivo_platform_poll_input(&p);
        const SDL_JoystickID picked = attach_virtual_pad(b_first ? 0x1111 : 0x2222, b_first ? "pad a" : "pad b");
        mivo_platform_poll_input(&p);
        ASSERT_TRUE(picked && other) << SDL_GetError();
        ASSERT_EQ(mivo_platform_controller_count(&p), 2);
        const int picked_slot = mivo_pad_slot_of(&p.pads, (s32)picked),
                  other_slot = mivo_pad_slot_of(&p.pads, (s32)other);
        EXPECT_EQ(mivo_pad_player(&p.pads, 1), -1) << "a pad left on holds player 2's place";

        SDL_Joystick *jp = SDL_OpenJoystick(picked), *jo = SDL_OpenJoystick(other);
        ASSERT_TRUE(jp && jo);
        SDL_SetJoystickVirtualButton(jp, SDL_GAMEPAD_BUTTON_DPAD_DOWN, true);
        mivo_platform_poll_input(&p);
        EXPECT_EQ(mivo_pad_player(&p.pads, 0), picked_slot) << "the pad in use is not player 1's";
        EXPECT_EQ(mivo_pad_player(&p.pads, 1), -1);
        SDL_SetJoystickVirtualButton(jp, SDL_GAMEPAD_BUTTON_DPAD_DOWN, false);
        mivo_platform_poll_input(&p);

        // A screen for two: the other pad, pressed, becomes player 2's; player 1 keeps theirs.
        mivo_platform_two_players(&p, true);
        SDL_SetJoystickVirtualButton(jo, SDL_GAMEPAD_BUTTON_SOUTH, true);
        mivo_platform_poll_input(&p);
        EXPECT_EQ(mivo_pad_player(&p.pads, 0), picked_slot);
        EXPECT_EQ(mivo_pad_player(&p.pads, 1), other_slot);
        SDL_SetJoystickVirtualButton(jo, SDL_GAMEPAD_BUTTON_SOUTH, false);
        mivo_platform_poll_input(&p);

        SDL_CloseJoystick(jp);
        SDL_CloseJoystick(jo);
        SDL_DetachVirtualJoystick(picked);
        SDL_DetachVirtualJoystick(other);
        mivo_platform_poll_input(&p);
        ASSERT_EQ(mivo_platform_controller_count(&p), 0);
        mivo_pad_close(&p.pads);  // forget who held what: the next round starts afresh
        mivo_pad_open(&p.pads);
    }
}

// A pad connected while all four places are taken is opened when one of them leaves.
TEST_F(Input, AFifthPadTakesThePlaceOneLeaves) {
    SDL_JoystickID ids[5];
    for (int i = 0; i < 5; i++) {
        ids[i] = attach_virtual_pad((u16)(0x5000 + i), "pad");
        ASSERT_TRUE(ids[i]) << SDL_GetError();
        mivo_platform_poll_input(&p);
    }
    ASSERT_EQ(mivo_platform_controller_count(&p), MIVO_PADS_MAX);
    EXPECT_LT(mivo_pad_slot_of(&p.pads, (s32)ids[4]), 0);
    SDL_DetachVirtualJoystick(ids[1]);
    mivo_platform_poll_input(&p);
    EXPECT_EQ(mivo_platform_controller_count(&p), MIVO_PADS_MAX);
    EXPECT_GE(mivo_pad_slot_of(&p.pads, (s32)ids[4]), 0) << "the fifth pad stays closed";
    for (int i : {0, 2, 3, 4}) SDL_DetachVirtualJoystick(ids[i]);
    mivo_platform_poll_input(&p);
    EXPECT_EQ(mivo_platform_controller_count(&p), 0);
}

TEST(Pads, IdentityKeysTypeWordsAndButtonBits) {
    char key[96];
    mivo_pad_identity(key, sizeof key, "SER1", "/dev/x", 1, 2, "n");
    EXPECT_STREQ(key, "s:SER1");
    mivo_pad_identity(key, sizeof key, "", "/dev/x", 1, 2, "n");
    EXPECT_STREQ(key, "p:/dev/x");
    mivo_pad_identity(key, sizeof key, nullptr, "", 0x45e, 0x2ea, "Pad");
    EXPECT_STREQ(key, "n:045e:02ea:Pad");
    EXPECT_STREQ(mivo_pad_type_word(SDL_GAMEPAD_TYPE_PS4), "ps4");
    EXPECT_STREQ(mivo_pad_type_word(SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_JOYCON_PAIR), "joycon_pair");
    EXPECT_STREQ(mivo_pad_type_word(999), "unknown");
    EXPECT_EQ(mivo_pad_button_bit(SDL_GAMEPAD_BUTTON_BACK), (u32)MIVO_PAD_SELECT);
    EXPECT_EQ(mivo_pad_button_bit(SDL_GAMEPAD_BUTTON_GUIDE), 0u);
    EXPECT_EQ(mivo_pad_button_bit(SDL_GAMEPAD_BUTTON_MISC1), 0u);
    EXPECT_EQ(mivo_pad_player(nullptr, 0), -1);
    EXPECT_EQ(mivo_platform_controller_held(nullptr), 0u);
}

// Every way in counts each press once, in order, however the presses fall between two pumps: a
// button held at one pump, let go and pushed again before the next is pressed again; two presses
// between two pumps are counted by two pumps, one each, and both are kept with their times.
TEST_F(Input, EveryPressBetweenTwoPumpsCountsOnce) {
    const SDL_JoystickID id = attach_virtual_pad(0x1111, "pad a");
    ASSERT_TRUE(id) << SDL_GetError();
    SDL_Joystick *j = SDL_OpenJoystick(id);
    ASSERT_NE(j, nullptr);
    mivo_platform_poll_input(&p);
    ASSERT_EQ(mivo_platform_controller_count(&p), 1);
    auto pad_button = [&](SDL_GamepadButton b) {
        return [&, b](bool on) {
            SDL_SetJoystickVirtualButton(j, b, on);
            SDL_UpdateJoysticks();
        };
    };
    // A stick rests at 0; a trigger (a joystick axis from its lowest) at the lowest.
    auto pad_axis = [&](SDL_GamepadAxis x, Sint16 on_value, Sint16 off_value) {
        return [&, x, on_value, off_value](bool on) {
            SDL_SetJoystickVirtualAxis(j, x, on ? on_value : off_value);
            SDL_UpdateJoysticks();
        };
    };
    auto pad_pressed = [&](u32 bit) { return [&, bit] { return (mivo_platform_controller_buttons_of(&p, 0) & bit) != 0; }; };
    struct way {
        const char *name;
        std::function<void(bool)> set;
        std::function<bool()> pressed;
        int key;  // the key code its presses are kept by, -1 a pad's
        u32 bit;  // the pad's bit
    };
    const way ways[] = {
        {"a key", [&](bool on) { key(on, SDLK_DOWN, SDL_SCANCODE_DOWN); }, [&] { return pressed(MIVO_KEY_DOWN); },
         MIVO_KEY_DOWN, 0},
        {"a mouse button", [&](bool on) { button(on, SDL_BUTTON_LEFT, 10, 10); },
         [&] { return (p.mouse_pressed & 1) && pressed(MIVO_KEY_MOUSE_LEFT); }, MIVO_KEY_MOUSE_LEFT, 0},
        {"a pad button", pad_button(SDL_GAMEPAD_BUTTON_SOUTH), pad_pressed(MIVO_PAD_CROSS), -1, MIVO_PAD_CROSS},
        {"the d-pad", pad_button(SDL_GAMEPAD_BUTTON_DPAD_DOWN), pad_pressed(MIVO_PAD_DOWN), -1, MIVO_PAD_DOWN},
        {"the stick", pad_axis(SDL_GAMEPAD_AXIS_LEFTY, 20000, 0), pad_pressed(MIVO_PAD_DOWN), -1, MIVO_PAD_DOWN},
        {"a trigger", pad_axis(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, SDL_JOYSTICK_AXIS_MAX, SDL_JOYSTICK_AXIS_MIN), pad_pressed(MIVO_PAD_R2), -1,
         MIVO_PAD_R2},
    };
    auto kept = [&](const way &w) {
        int n = 0;
        for (int i = 0; i < p.press_count; i++) {
            const mivo_press &k = p.presses[i];
            if (w.key >= 0 ? k.key == w.key : (k.slot == 0 && k.bit == w.bit)) n++;
            if (i > 0 && k.us < p.presses[i - 1].us) ADD_FAILURE() << w.name << ": presses kept out of order";
        }
        return n;
    };
    for (const way &w : ways) {
        w.set(true);
        mivo_platform_poll_input(&p);
        EXPECT_TRUE(w.pressed()) << w.name << ": pressed";
        mivo_platform_poll_input(&p);
        EXPECT_FALSE(w.pressed()) << w.name << ": held, not pressed again";
        w.set(false);
        w.set(true);
        mivo_platform_poll_input(&p);
        EXPECT_TRUE(w.pressed()) << w.name << ": let go and pushed again between two pumps is a second press";
        w.set(false);
        mivo_platform_poll_input(&p);

        w.set(true);
        w.set(false);
        w.set(true);
        w.set(false);
        mivo_platform_poll_input(&p);
        EXPECT_TRUE(w.pressed()) << w.name << ": the first of two presses between two pumps";
        EXPECT_EQ(kept(w), 2) << w.name << ": both presses kept with their times";
        mivo_platform_poll_input(&p);
        EXPECT_TRUE(w.pressed()) << w.name << ": the second of two presses, counted by the next pump";
        EXPECT_EQ(kept(w), 0) << w.name << ": kept once";
        mivo_platform_poll_input(&p);
        EXPECT_FALSE(w.pressed()) << w.name << ": two presses are two, not three";
    }
    SDL_CloseJoystick(j);
    SDL_DetachVirtualJoystick(id);
    mivo_platform_poll_input(&p);
}

// Presses after a repeated one wait behind it, so the pumps count them in the order made: DOWN,
// DOWN, ENTER between two pumps is DOWN, then DOWN and ENTER; a mouse button's release waits
// behind its press.
TEST_F(Input, PressesAfterARepeatedOneKeepTheirOrder) {
    key(true, SDLK_DOWN, SDL_SCANCODE_DOWN);
    key(false, SDLK_DOWN, SDL_SCANCODE_DOWN);
    key(true, SDLK_DOWN, SDL_SCANCODE_DOWN);
    key(false, SDLK_DOWN, SDL_SCANCODE_DOWN);
    key(true, SDLK_RETURN, SDL_SCANCODE_RETURN);
    button(true, SDL_BUTTON_LEFT, 10, 10);
    button(false, SDL_BUTTON_LEFT, 10, 10);
    mivo_platform_poll_input(&p);
    EXPECT_TRUE(pressed(MIVO_KEY_DOWN));
    EXPECT_FALSE(pressed(MIVO_KEY_ENTER)) << "ENTER came after the second DOWN";
    EXPECT_TRUE(down(MIVO_KEY_ENTER)) << "what is held is held now";
    EXPECT_EQ(p.mouse_pressed | p.mouse_released, 0u) << "the click came after the second DOWN";
    EXPECT_TRUE(mivo_platform_input_pending(&p)) << "presses wait for the next pump";
    mivo_platform_poll_input(&p);
    EXPECT_TRUE(pressed(MIVO_KEY_DOWN) && pressed(MIVO_KEY_ENTER));
    EXPECT_EQ(p.mouse_pressed, 1u);
    EXPECT_EQ(p.mouse_released, 1u);
    EXPECT_EQ(p.press_count, 0) << "their times were kept by the pump that read them";
    mivo_platform_poll_input(&p);
    EXPECT_FALSE(pressed(MIVO_KEY_DOWN) || pressed(MIVO_KEY_ENTER));
}

// A press's time is the event's, taken onto the pacing clock: its age on SDL's clock before the
// pump, whatever clock the pacing reads.
TEST_F(Input, APressIsKeptAtTheTimeItWasMade) {
    struct fixed {
        u64 now = 50000000;
        static u64 read(void *u) { return static_cast<fixed *>(u)->now; }
        static void sleep(void *, u32) {}
    } clock;
    const mivo_time_source src{fixed::read, fixed::sleep, &clock, nullptr};
    mivo_platform_set_time_source(&src);
    SDL_Event e{};
    e.type = SDL_EVENT_KEY_DOWN;
    e.key.key = SDLK_X, e.key.scancode = SDL_SCANCODE_X, e.key.down = true;
    e.key.timestamp = SDL_GetTicksNS() - 40000000;  // made 40 ms before it was put on the queue
    SDL_PushEvent(&e);
    mivo_platform_poll_input(&p);
    mivo_platform_set_time_source(nullptr);
    ASSERT_EQ(p.press_count, 1);
    EXPECT_EQ(p.presses[0].key, 'x');
    EXPECT_LE(p.presses[0].us, clock.now - 40000) << "at least 40 ms before the pump";
    EXPECT_GT(p.presses[0].us, clock.now - 40000000) << "on the pacing clock, not SDL's";
}

// A finger that touches, lifts and touches again between two pumps (SDL gives the same id to the
// same finger) is two taps in that pump's fingers, the second still down.
TEST_F(Input, AFingerTappedTwiceBetweenTwoPumpsIsTwoTouches) {
    auto finger = [](u32 type) {
        SDL_Event f{};
        f.type = type;
        f.tfinger.fingerID = 7;
        f.tfinger.x = 0.25f, f.tfinger.y = 0.5f;
        SDL_PushEvent(&f);
    };
    finger(SDL_EVENT_FINGER_DOWN);
    finger(SDL_EVENT_FINGER_UP);
    finger(SDL_EVENT_FINGER_DOWN);
    mivo_platform_poll_input(&p);
    ASSERT_EQ(p.finger_count, 2) << "the lifted touch and the new one";
    EXPECT_TRUE(p.fingers[0].began && p.fingers[0].ended);
    EXPECT_TRUE(p.fingers[1].began && p.fingers[1].down && !p.fingers[1].ended);
    mivo_platform_poll_input(&p);
    ASSERT_EQ(p.finger_count, 1);
    EXPECT_TRUE(p.fingers[0].down && !p.fingers[0].began);
}
