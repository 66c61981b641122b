// sdl_input.cpp -- the event pump: SDL's queue turned into the record's input of one pump (two
// key sets, text, mouse, fingers, a dropped path, window and display changes) and the logical
// buttons of the pads with taps shorter than a pump kept; plus the controller calls.
//
// Every press counts once, in order: a press is a key's, a mouse button's or a pad button's down
// event, or a stick or trigger passing its threshold, whatever the button was at the last pump;
// the pump keeps each with its time on the pacing clock (`presses`), and a second press of a
// button in one pump waits, with every press after it, for the next pump's pressed sets.
//
// Main thread only; the pump is the one reader of the queue while the platform is open. It
// allocates nothing.
#include "platform/sdl.h"
#include "util/env.h"
#include "util/utf8.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr u64 FOCUS_GRACE_US = 150000;  // clicks this soon after focus returns are ignored
constexpr float IDLE_WAKE = 32;         // pointer travel that ends idleness
constexpr s64 SIM_FINGER = 81;          // the simulated finger's id
constexpr u32 SLOW_PUMP_MS = 31;
constexpr f32 WHEEL_EVENT_MAX = 1000;   // steps one wheel event may give
constexpr s64 WHEEL_PUMP_MAX = 1000000; // steps one pump may give

int g_touch_sim = -1;  // the touch simulation, -1 until decided

struct pump_state {
    bool devices_changed;
    u32 tap[MIVO_PADS_MAX];
    bool touch_lifted;     // the event read last was the left release SDL made of a lifted touch
    u64 sdl_ns, clock_us;  // SDL's clock and the pacing clock at one moment of the pump
};

// An event's time on the pacing clock: its age on SDL's clock taken from the pacing clock's now
// (the two may run apart: a test's clock, a reset). No stamp, or one ahead, is now.
u64 event_us(const pump_state &st, u64 stamp_ns) {
    const u64 age = stamp_ns && stamp_ns < st.sdl_ns ? (st.sdl_ns - stamp_ns) / 1000 : 0;
    return st.clock_us > age ? st.clock_us - age : 0;
}

// Both clocks read together, after SDL has taken what the system queued.
void pump_clocks(pump_state &st) {
    st.sdl_ns = SDL_GetTicksNS();
    st.clock_us = mivo_platform_clock_us();
}

// A mouse button's bit in mouse_pressed for its key code (0 for the buttons past the middle).
u32 mouse_bit_of(int key) {
    const int b = key - MIVO_KEY_MOUSE_LEFT;
    return b >= 0 && b < 3 ? 1u << b : 0u;
}

// A waiting release of a mouse button: its press waits, so its release waits behind it.
constexpr u32 RELEASE = 0x80000000u;

bool in_sets(const mivo_platform *p, const pump_state &st, const mivo_press &k) {
    if (k.bit & RELEASE) return false;
    return k.slot >= 0 ? (st.tap[k.slot] & k.bit) != 0 : mivo_key_on(p->keys_pressed, k.key);
}

void put_in_sets(mivo_platform *p, pump_state &st, const mivo_press &k) {
    if (k.bit & RELEASE) {
        p->mouse_released |= mouse_bit_of(k.key);
    } else if (k.slot >= 0) {
        st.tap[k.slot] |= k.bit;
    } else {
        mivo_key_set(p->keys_pressed, k.key, true);
        p->mouse_pressed |= mouse_bit_of(k.key);
    }
}

void wait_press(mivo_platform *p, const mivo_press &k) {
    if (p->waiting_count < MIVO_PRESSES_MAX) p->waiting[p->waiting_count++] = k;
}

// One press (see mivo_press): kept with its time, and counted in this pump's sets unless its
// button was pressed in this pump already or earlier presses wait; true when counted now.
bool count_press(mivo_platform *p, pump_state &st, int key, int slot, u32 bit, u64 stamp_ns) {
    const mivo_press k{event_us(st, stamp_ns), (s16)key, (s8)slot, bit};
    if (p->press_count < MIVO_PRESSES_MAX)
        p->presses[p->press_count++] = k;
    else
        p->presses_lost = true;
    if (p->waiting_count > 0 || in_sets(p, st, k)) {
        wait_press(p, k);
        return false;
    }
    put_in_sets(p, st, k);
    return true;
}

// A new pump counts the presses that waited, in order, up to the first whose button it has
// counted already.
void take_waiting(mivo_platform *p, pump_state &st) {
    int n = 0;
    while (n < p->waiting_count && !in_sets(p, st, p->waiting[n])) put_in_sets(p, st, p->waiting[n++]);
    std::memmove(p->waiting, p->waiting + n, (size_t)(p->waiting_count - n) * sizeof *p->waiting);
    p->waiting_count -= n;
}

u64 now_us() { return SDL_GetTicksNS() / 1000; }

// Mouse button bit (left 1, right 2, middle 4; 0 for others) and key code (256..263).
u32 button_bit(int b) { return b == SDL_BUTTON_LEFT ? 1u : b == SDL_BUTTON_RIGHT ? 2u : b == SDL_BUTTON_MIDDLE ? 4u : 0u; }
int button_code(int b) {
    switch (b) {
    case SDL_BUTTON_LEFT: return MIVO_KEY_MOUSE_LEFT;
    case SDL_BUTTON_RIGHT: return MIVO_KEY_MOUSE_LEFT + 1;
    case SDL_BUTTON_MIDDLE: return MIVO_KEY_MOUSE_LEFT + 2;
    default: return b >= 4 && b <= 8 ? MIVO_KEY_MOUSE_LEFT + b - 1 : -1;
    }
}

bool is_real_mouse(const mivo_platform *p, SDL_MouseID which) { return which != SDL_TOUCH_MOUSEID && !p->touch_sim; }

void pointer_step(mivo_platform *p, float wx, float wy) {
    int fx, fy;
    p->mouse_in = mivo_platform_window_to_frame(p, wx, wy, &fx, &fy);
    p->mouse_x = fx, p->mouse_y = fy;
}

// The window's size in window coordinates; without a window the picture is the frame, one
// window unit a pixel.
void window_size(const mivo_platform *p, int *w, int *h) {
    *w = p->width, *h = p->height;
    if (p->window) SDL_GetWindowSize(p->window, w, h);
}

enum finger_kind { FINGER_DOWN, FINGER_UP, FINGER_MOTION };

// A touch the system took back (a gesture of the desktop, an edge swipe, a palm) ends at once and
// leaves no entry behind: it is no tap, and nothing under it reads held any more.
void finger_cancel(mivo_platform *p, s64 id) {
    int kept = 0;
    for (int i = 0; i < p->finger_count; i++)
        if (p->fingers[i].id != id) p->fingers[kept++] = p->fingers[i];
    p->finger_count = kept;
}

void finger_event(mivo_platform *p, s64 id, float nx, float ny, finger_kind kind) {
    mivo_finger *f = nullptr;
    // A finger that lifted in this pump and touches again is a new touch: the lifted one still
    // tells its tap to this frame.
    for (int i = 0; i < p->finger_count; i++)
        if (p->fingers[i].id == id && !p->fingers[i].ended) f = &p->fingers[i];
    if (!f) {
        if (kind != FINGER_DOWN || p->finger_count >= MIVO_FINGERS_MAX) return;
        f = &p->fingers[p->finger_count++];
        *f = mivo_finger{};
        f->id = id;
    }
    int ww, wh;
    window_size(p, &ww, &wh);
    int fx, fy;
    mivo_platform_window_to_frame(p, nx * (float)ww, ny * (float)wh, &fx, &fy);
    f->x = fx, f->y = fy;
    if (kind == FINGER_DOWN) {
        f->down = f->began = true;
        p->touch_began = true;
    } else if (kind == FINGER_UP) {
        f->down = false;
        f->ended = true;
    }
}

void log_pad(const mivo_platform *p, s32 instance) {
    int i = mivo_pad_slot_of(&p->pads, instance);
    if (i < 0) return;
    const mivo_pad &d = p->pads.pads[i];
    mivo_log("controller %d: %s (type %s, usb %04x:%04x)", i, d.name, d.type, d.vendor, d.product);
}

void append_text(mivo_platform *p, const char *s) {
    size_t have = strlen(p->text), add = s ? strlen(s) : 0;
    if (have + add > MIVO_TEXT_MAX - 1) {
        add = MIVO_TEXT_MAX - 1 - have;
        while (add > 0 && mivo_utf8_continuation((u8)s[add])) add--;  // do not split a character
    }
    memcpy(p->text + have, s, add);
    p->text[have + add] = 0;
}

bool counts_as_activity(u32 t) {
    switch (t) {
    case SDL_EVENT_KEY_DOWN:
    case SDL_EVENT_KEY_UP:
    case SDL_EVENT_TEXT_INPUT:
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
    case SDL_EVENT_MOUSE_BUTTON_UP:
    case SDL_EVENT_MOUSE_WHEEL:
    case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
    case SDL_EVENT_GAMEPAD_BUTTON_UP:
    case SDL_EVENT_QUIT: return true;
    default: return t >= SDL_EVENT_WINDOW_FIRST && t <= SDL_EVENT_WINDOW_LAST;
    }
}

void mouse_button(mivo_platform *p, pump_state &st, const SDL_MouseButtonEvent &b, bool press) {
    bool real = is_real_mouse(p, b.which);
    if (real && p->mouse_look) return;
    u32 bit = button_bit(b.button);
    if (real) p->mouse_down = press ? p->mouse_down | bit : p->mouse_down & ~bit;
    if (real && bit) {
        if (press && (p->unfocused || (p->focus_at_us && now_us() - p->focus_at_us < FOCUS_GRACE_US))) {
            p->mouse_swallow |= bit;
            return;
        }
        if (p->mouse_swallow & bit) {
            if (!press) p->mouse_swallow &= ~bit;
            return;
        }
    }
    if (real && press) p->pointer_idle = false;
    p->mouse_touch = !real;
    if (real) {
        const int code = button_code(b.button);
        mivo_key_set(p->keys_down, code, press);
        if (press) {
            count_press(p, st, code, -1, 0, b.timestamp);
        } else if (p->waiting_count > 0 && code >= 0) {
            wait_press(p, mivo_press{event_us(st, b.timestamp), (s16)code, -1, RELEASE});
        } else {
            p->mouse_released |= bit;
        }
        if (press) pointer_step(p, b.x, b.y), p->background = false;
        return;
    }
    if (press) {
        pointer_step(p, b.x, b.y);
        p->mouse_pressed |= bit;
        p->background = false;
    } else {
        p->mouse_released |= bit;
    }
}

void mouse_motion(mivo_platform *p, const SDL_MouseMotionEvent &m) {
    bool real = is_real_mouse(p, m.which);
    if (p->unfocused && real) {
        p->mouse_in = false;
        return;
    }
    if (p->mouse_look && m.which != SDL_TOUCH_MOUSEID) {
        p->look_dx += m.xrel;
        p->look_dy += m.yrel;
        return;
    }
    if (p->pointer_idle && real) {
        p->idle_travel += std::fabs(m.xrel) + std::fabs(m.yrel);
        if (p->idle_travel < IDLE_WAKE) {
            p->mouse_in = false;
            return;
        }
        p->pointer_idle = false;
    }
    // The device that moved the pointer last is the one it is: a mouse moved after a touch is
    // a mouse again before its first click (it points at rows), and a touch's own move is a touch.
    p->mouse_touch = !real;
    pointer_step(p, m.x, m.y);
    if (p->mouse_settle) {
        float gx, gy;
        SDL_GetGlobalMouseState(&gx, &gy);
        if (gx == p->settle_x && gy == p->settle_y) return;
        p->mouse_settle = false;
    }
    p->mouse_moved = true;
}

void key_event(mivo_platform *p, pump_state &st, const SDL_KeyboardEvent &k) {
    bool down = k.type == SDL_EVENT_KEY_DOWN;
    if (down) {
        switch (k.key) {
        case SDLK_BACKSPACE: p->edit_repeat |= MIVO_EDIT_BACKSPACE; break;
        case SDLK_UP: p->edit_repeat |= MIVO_EDIT_UP; break;
        case SDLK_DOWN: p->edit_repeat |= MIVO_EDIT_DOWN; break;
        case SDLK_PAGEUP: p->edit_repeat |= MIVO_EDIT_PAGE_UP; break;
        case SDLK_PAGEDOWN: p->edit_repeat |= MIVO_EDIT_PAGE_DOWN; break;
        case SDLK_TAB:
            if (!k.repeat) p->edit_repeat |= MIVO_EDIT_TAB;
            break;
        default: break;
        }
        if (k.scancode == SDL_SCANCODE_GRAVE && !k.repeat && !(k.mod & (SDL_KMOD_CTRL | SDL_KMOD_ALT | SDL_KMOD_GUI)))
            p->console_key = true;
    }
    int code = mivo_key_code(k.key, k.scancode);
    bool modifier = k.scancode >= SDL_SCANCODE_LCTRL && k.scancode <= SDL_SCANCODE_RGUI;
    bool chord = !modifier && (k.mod & (SDL_KMOD_CTRL | SDL_KMOD_ALT | SDL_KMOD_GUI));
    if (down) {
        p->background = false;
        if (chord) {
            bool alt_only = (k.mod & SDL_KMOD_ALT) && !(k.mod & (SDL_KMOD_CTRL | SDL_KMOD_GUI));
            if (!k.repeat && alt_only) {
                if (k.key == SDLK_RETURN || k.key == SDLK_KP_ENTER) p->fullscreen_toggle = true;
                if (k.key == SDLK_F4) p->quit = true;
            }
            return;
        }
        if (code < 0) return;
        mivo_key_set(p->keys_down, code, true);
        if (!k.repeat) count_press(p, st, code, -1, 0, k.timestamp);
    } else if (code >= 0) {
        mivo_key_set(p->keys_down, code, false);
    }
}

// A touchpad or a fine wheel scrolls a fraction of a step an event: the fractions add up, and
// each whole step is counted when it completes. Turning back starts the sum afresh, so that a
// part-step one way is not taken from the first steps the other way.
void wheel_event(mivo_platform *p, const SDL_MouseWheelEvent &w) {
    const f32 v = w.direction == SDL_MOUSEWHEEL_FLIPPED ? -w.y : w.y;
    if (!std::isfinite(v) || v == 0) return;
    if ((v > 0) != (p->wheel_rest > 0) && p->wheel_rest != 0) p->wheel_rest = 0;
    // No wheel turns a thousand steps an event; the bound keeps the count inside int.
    const f32 sum = std::clamp(p->wheel_rest + v, -WHEEL_EVENT_MAX, WHEEL_EVENT_MAX);
    const int steps = (int)sum;
    p->mouse_wheel = (int)std::clamp<s64>((s64)p->mouse_wheel + steps, -WHEEL_PUMP_MAX, WHEEL_PUMP_MAX);
    p->wheel_rest = sum - (f32)steps;
}

// Whether a resize of the windowed window is the player's choice: not one the desktop made by
// maximising the window or taking it fullscreen itself (SDL's flags hold what its queue has said
// so far, the record what this pump has read), and not the desktop's answer to a size the
// program asked (fitted to a smaller screen), which comes before the program's ask is done.
bool sized_by_player(const mivo_platform *p, const SDL_WindowEvent &w) {
    return !mivo_platform_desktop_sized(p) && w.timestamp > p->asked_ns;
}

// A stick or a trigger moved: each direction or trigger it moves past its threshold is a press,
// at the event's time, as a button's is (the state read at the pump's end would miss one let go
// and pushed again between two pumps).
void axis_event(mivo_platform *p, pump_state &st, const SDL_GamepadAxisEvent &a) {
    const int slot = mivo_pad_slot_of(&p->pads, (s32)a.which);
    if (slot < 0 || slot >= MIVO_PADS_MAX || a.axis >= SDL_GAMEPAD_AXIS_COUNT) return;
    if (p->axis_pad[slot] != (s32)a.which) {
        std::memset(p->axis_at[slot], 0, sizeof p->axis_at[slot]);
        p->axis_pad[slot] = (s32)a.which;
    }
    const u32 rose = mivo_pad_axis_bits(a.axis, a.value) & ~mivo_pad_axis_bits(a.axis, p->axis_at[slot][a.axis]);
    p->axis_at[slot][a.axis] = a.value;
    for (u32 bit = 1; bit && bit <= rose; bit <<= 1)
        if (rose & bit) count_press(p, st, -1, slot, bit, a.timestamp);
    if (rose) p->background = false;
}

// One event; see the order of the steps in the pump's description.
void handle(mivo_platform *p, const SDL_Event &e, pump_state &st) {
    u32 t = e.type;
    const bool touch_lifted = st.touch_lifted;
    st.touch_lifted = false;
    if (counts_as_activity(t)) p->any_event = true;
    if (t == SDL_EVENT_QUIT || t == SDL_EVENT_TERMINATING) p->quit = true;
    if (t == SDL_EVENT_DROP_FILE && e.drop.data) {
        snprintf(p->dropped, sizeof p->dropped, "%s", e.drop.data);
        p->any_event = true;
        return;
    }

    bool mouse_button_event = t == SDL_EVENT_MOUSE_BUTTON_DOWN || t == SDL_EVENT_MOUSE_BUTTON_UP;
    if (p->touch_sim) {
        if (t == SDL_EVENT_KEY_DOWN || t == SDL_EVENT_KEY_UP || t == SDL_EVENT_TEXT_INPUT) {
            if (t == SDL_EVENT_KEY_DOWN && e.key.key == SDLK_ESCAPE && !e.key.repeat) p->back_pressed = true;
            return;
        }
        if (t == SDL_EVENT_MOUSE_WHEEL) return;
        if (mouse_button_event && e.button.button != SDL_BUTTON_LEFT) return;
        if (mouse_button_event) p->sim_left = t == SDL_EVENT_MOUSE_BUTTON_DOWN;
        if (t == SDL_EVENT_MOUSE_MOTION && !p->sim_left) return;
        if (mouse_button_event || t == SDL_EVENT_MOUSE_MOTION) {
            float x = mouse_button_event ? e.button.x : e.motion.x, y = mouse_button_event ? e.button.y : e.motion.y;
            int ww, wh;
            window_size(p, &ww, &wh);
            float nx = ww > 0 ? x / (float)ww : 0, ny = wh > 0 ? y / (float)wh : 0;
            finger_kind kind = t == SDL_EVENT_MOUSE_BUTTON_DOWN ? FINGER_DOWN
                               : t == SDL_EVENT_MOUSE_BUTTON_UP ? FINGER_UP
                                                                : FINGER_MOTION;
            finger_event(p, SIM_FINGER, nx, ny, kind);
        }
    }

    switch (t) {
    case SDL_EVENT_FINGER_DOWN:
    case SDL_EVENT_FINGER_UP:
    case SDL_EVENT_FINGER_MOTION:
        finger_event(p, (s64)e.tfinger.fingerID, e.tfinger.x, e.tfinger.y,
                     t == SDL_EVENT_FINGER_DOWN ? FINGER_DOWN : t == SDL_EVENT_FINGER_UP ? FINGER_UP : FINGER_MOTION);
        p->any_event = true;
        return;
    case SDL_EVENT_FINGER_CANCELED:
        finger_cancel(p, (s64)e.tfinger.fingerID);
        // SDL lifts the mouse it makes of a touch just before it queues the cancel: that release
        // is no click either. Known by its place in the queue, not by its stamp: a back end that
        // leaves the stamps to SDL (0) has each event stamped at its own push.
        if (touch_lifted) p->mouse_released &= ~1u, p->mouse_cancelled = true;
        p->any_event = true;
        return;
    case SDL_EVENT_WINDOW_FOCUS_GAINED:
        p->unfocused = false;
        p->focus_at_us = now_us();
        break;
    case SDL_EVENT_WINDOW_FOCUS_LOST:
        p->unfocused = true;
        p->mouse_in = false;
        p->wheel_rest = 0;
        // As the keys are let go, so are the touches: their ends go to the window that took focus.
        p->finger_count = 0;
        p->mouse_down = 0;
        break;
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
    case SDL_EVENT_MOUSE_BUTTON_UP: {
        const bool had = p->mouse_released & 1u;
        mouse_button(p, st, e.button, t == SDL_EVENT_MOUSE_BUTTON_DOWN);
        const bool touch_lift = t == SDL_EVENT_MOUSE_BUTTON_UP && e.button.which == SDL_TOUCH_MOUSEID &&
                                e.button.button == SDL_BUTTON_LEFT && !had && (p->mouse_released & 1u);
        st.touch_lifted = touch_lift;
        return;
    }
    case SDL_EVENT_MOUSE_MOTION: mouse_motion(p, e.motion); return;
    case SDL_EVENT_MOUSE_WHEEL:
        if (!p->unfocused) wheel_event(p, e.wheel);
        return;
    case SDL_EVENT_GAMEPAD_ADDED:
    case SDL_EVENT_GAMEPAD_REMOVED:
    case SDL_EVENT_GAMEPAD_REMAPPED:
        if (t != SDL_EVENT_GAMEPAD_REMAPPED) st.devices_changed = true;
        if (mivo_pad_event(&p->pads, t, (s32)e.gdevice.which) && t != SDL_EVENT_GAMEPAD_REMOVED)
            log_pad(p, (s32)e.gdevice.which);
        return;
    case SDL_EVENT_JOYSTICK_ADDED:
    case SDL_EVENT_JOYSTICK_REMOVED: st.devices_changed = true; return;
    case SDL_EVENT_TEXT_INPUT:
        append_text(p, e.text.text);
        p->background = false;
        return;
    case SDL_EVENT_KEY_DOWN:
        if (e.key.scancode == SDL_SCANCODE_AC_BACK) {
            p->back_pressed = true;
            return;
        }
        key_event(p, st, e.key);
        return;
    case SDL_EVENT_KEY_UP: key_event(p, st, e.key); return;
    case SDL_EVENT_GAMEPAD_BUTTON_DOWN: {
        const int slot = mivo_pad_slot_of(&p->pads, (s32)e.gbutton.which);
        const u32 bit = mivo_pad_button_bit(e.gbutton.button);
        if (slot >= 0 && slot < MIVO_PADS_MAX && bit) count_press(p, st, -1, slot, bit, e.gbutton.timestamp);
        p->background = false;
        return;
    }
    case SDL_EVENT_GAMEPAD_AXIS_MOTION: axis_event(p, st, e.gaxis); return;
    default: break;
    }

    switch (t) {
    case SDL_EVENT_WINDOW_SHOWN:
    case SDL_EVENT_WINDOW_RESTORED:
    case SDL_EVENT_WINDOW_FOCUS_GAINED: p->background = false; break;
    case SDL_EVENT_WINDOW_HIDDEN:
    case SDL_EVENT_WINDOW_MINIMIZED:
    case SDL_EVENT_WINDOW_FOCUS_LOST: p->background = true; break;
    default: break;
    }
    if ((t >= SDL_EVENT_DISPLAY_FIRST && t <= SDL_EVENT_DISPLAY_LAST) || t == SDL_EVENT_WINDOW_DISPLAY_CHANGED)
        p->displays_changed = true;
    // The place of a windowed window the desktop has not maximised: a start opens it there again.
    if (t == SDL_EVENT_WINDOW_MOVED && p->kind == MIVO_WINDOW_WINDOWED && p->window &&
        !(SDL_GetWindowFlags(p->window) & (SDL_WINDOW_MAXIMIZED | SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MINIMIZED))) {
        p->window_x = e.window.data1, p->window_y = e.window.data2;
        p->window_moved = true;
    }
    if ((t == SDL_EVENT_WINDOW_MAXIMIZED && !p->zoomed) || (t == SDL_EVENT_WINDOW_RESTORED && p->zoomed))
        p->zoom_changed = true;
    switch (t) {
    case SDL_EVENT_WINDOW_MAXIMIZED: p->zoomed = true; break;
    case SDL_EVENT_WINDOW_RESTORED: p->zoomed = false; break;
    case SDL_EVENT_WINDOW_ENTER_FULLSCREEN: p->desktop_full = true; break;
    case SDL_EVENT_WINDOW_LEAVE_FULLSCREEN: p->desktop_full = false; break;
    default: break;
    }
    // A windowed window the player gave another size (a drag of its edge): the shell keeps the
    // size and makes the picture for it as a start at that size would.
    if (t == SDL_EVENT_WINDOW_RESIZED && p->kind == MIVO_WINDOW_WINDOWED && e.window.data1 > 0 && e.window.data2 > 0 &&
        (e.window.data1 != p->window_width || e.window.data2 != p->window_height) && sized_by_player(p, e.window)) {
        p->window_width = e.window.data1, p->window_height = e.window.data2;
        p->window_resized = true;
    }
    if (t == SDL_EVENT_WINDOW_FOCUS_LOST) memset(p->keys_down, 0, sizeof p->keys_down);
}

bool touch_sim_on() {
    if (g_touch_sim < 0) {
        const char *v = mivo_env("MIVO_TOUCH_SIM");
        g_touch_sim = v && v[0] && strcmp(v, "0") != 0;
    }
    return g_touch_sim == 1;
}

// Each slot's previous buttons are those its pad held at the last pump, wherever the pad sat
// then: slots shift down when a pad leaves. A pad new to the set takes the buttons it holds now
// as its previous ones, so a button already down when it connects is no press; one whose press
// came as an event after the connect is.
void pads_step(mivo_platform *p, const u32 *tap) {
    u32 held[MIVO_PADS_MAX];
    s32 of[MIVO_PADS_MAX];
    memcpy(held, p->ctrl_held, sizeof held);
    memcpy(of, p->ctrl_of, sizeof of);
    for (int i = 0; i < MIVO_PADS_MAX; i++) {
        const u32 now = mivo_pad_buttons_of(&p->pads, i);
        const s32 pad = i < p->pads.count ? p->pads.pads[i].instance : 0;
        int was = -1;
        for (int j = 0; pad && j < MIVO_PADS_MAX && was < 0; j++)
            if (of[j] == pad) was = j;
        p->ctrl_prev[i] = was >= 0 ? held[was] : now & ~tap[i];
        p->ctrl_held[i] = now | tap[i];
        p->ctrl_of[i] = pad;
        // A press is an event's (also of a button held at the last pump, let go and pushed
        // again since), or a button held anew that no event told of.
        p->ctrl_press[i] = pad ? tap[i] | (now & ~p->ctrl_prev[i]) : 0;
        if (p->ctrl_press[i]) mivo_pad_used(&p->pads, i);
    }
}

// What one frame's events set, cleared before they are read.
void clear_frame(mivo_platform *p) {
    memset(p->keys_pressed, 0, sizeof p->keys_pressed);
    p->text[0] = 0;
    p->edit_repeat = 0;
    p->console_key = p->mouse_moved = p->mouse_cancelled = false;
    p->look_dx = p->look_dy = 0;
    p->mouse_pressed = p->mouse_released = 0;
    p->back_pressed = false;
    p->mouse_wheel = 0;
    p->any_event = p->touch_began = false;
    p->press_count = 0;
    p->presses_lost = false;

    int kept = 0;
    for (int i = 0; i < p->finger_count; i++) {
        if (p->fingers[i].ended) continue;
        p->fingers[kept] = p->fingers[i];
        p->fingers[kept++].began = false;
    }
    p->finger_count = kept;
}

// A frame's input begins: last frame's is cleared, the presses that waited are counted and the
// touch simulation decided.
void begin_input(mivo_platform *p, int touch_devices, pump_state &st) {
    clear_frame(p);
    pump_clocks(st);
    take_waiting(p, st);
    if (touch_sim_on()) p->touch_sim = true;
    p->has_touch = touch_devices > 0 || p->touch_sim;
    p->touch_first = p->touch_sim;
}

// A frame's input ends with the mouse buttons held now (`held`, bits as mouse_pressed).
void end_input(mivo_platform *p, u32 held) {
    p->mouse_swallow &= held;
    p->mouse_held = p->touch_sim ? (p->sim_left ? 1u : 0u) : held & ~p->mouse_swallow;
}

void pump_events(mivo_platform *p) {
    u64 start = SDL_GetTicks();
    // SDL lists devices of its own among the touch devices (the mouse's and the pen's, whose
    // events it can also send as touches): neither is a touch screen.
    int listed = 0, touch_devices = 0;
    SDL_TouchID *touch = SDL_GetTouchDevices(&listed);
    for (int i = 0; touch && i < listed; i++) touch_devices += touch[i] != SDL_MOUSE_TOUCHID && touch[i] != SDL_PEN_TOUCHID;
    SDL_free(touch);
    SDL_PumpEvents();
    pump_state st{};
    begin_input(p, touch_devices, st);

    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        bool was_background = p->background;
        handle(p, e, st);
        if (p->background != was_background)
            mivo_log("window: %s (event 0x%x)", p->background ? "background" : "foreground", (unsigned)e.type);
    }
    // A quit signal asks every window to end as its closing does.
    if (mivo_platform_quit_signalled()) p->quit = true;

    SDL_MouseButtonFlags buttons = SDL_GetMouseState(nullptr, nullptr);
    end_input(p, p->mouse_down | (buttons & SDL_BUTTON_LMASK ? 1u : 0u) | (buttons & SDL_BUTTON_RMASK ? 2u : 0u) |
                     (buttons & SDL_BUTTON_MMASK ? 4u : 0u));

    pads_step(p, st.tap);

    u64 took = SDL_GetTicks() - start;
    if (took >= SLOW_PUMP_MS)
        mivo_log("input: the event pump took %u ms%s", (unsigned)took,
                 st.devices_changed ? " (a controller was added or removed)" : "");
}

bool pending(u32 first, u32 last) { return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, first, last) > 0; }

}  // namespace

bool mivo_platform_desktop_sized(const mivo_platform *p) {
    if (!p) return false;
    if (p->zoomed || p->desktop_full) return true;
    return p->window && (SDL_GetWindowFlags(p->window) & (SDL_WINDOW_MAXIMIZED | SDL_WINDOW_FULLSCREEN));
}

int mivo_key_code(SDL_Keycode key, SDL_Scancode scancode) {
    if (key != SDLK_UNKNOWN && key <= 127) return (int)key;
    if (scancode >= SDL_SCANCODE_LCTRL && scancode <= SDL_SCANCODE_RGUI) return (int)scancode + 24;
    if (scancode >= 1 && scancode <= 127) return (int)scancode + 128;
    return -1;
}

bool mivo_platform_window_to_frame(mivo_platform *p, float wx, float wy, int *fx, int *fy) {
    // Before the first present there is no picture to map onto: the point lies outside every
    // frame, and the callers store it as it is.
    *fx = *fy = -1;
    if (!p || p->pic_w <= 0 || p->pic_h <= 0) return false;
    float dx = wx * p->px_ratio_x - (float)p->pic_x, dy = wy * p->px_ratio_y - (float)p->pic_y;
    float x = (float)p->width * dx / (float)p->pic_w, y = (float)p->height * dy / (float)p->pic_h;
    // Far outside the picture the product can leave int; such a point is outside anyway.
    *fx = std::fabs(x) < 1e9f ? (int)x : x < 0 ? -1000000000 : 1000000000;
    *fy = std::fabs(y) < 1e9f ? (int)y : y < 0 ? -1000000000 : 1000000000;
    return dx >= 0 && dy >= 0 && *fx < p->width && *fy < p->height;
}

void mivo_platform_poll_input(mivo_platform *p) {
    if (p) pump_events(p);
}

void mivo_platform_new_frame(mivo_platform *p) {
    if (!p) return;
    pump_state st{};
    begin_input(p, 0, st);
    if (!p->window) {
        p->pic_x = p->pic_y = 0, p->pic_w = p->width, p->pic_h = p->height;
        p->px_ratio_x = p->px_ratio_y = 1;
    }
    for (int i = 0; i < p->given_count; i++) handle(p, p->given[i], st);
    p->given_count = 0;
    // No real mouse holds a button here.
    end_input(p, 0);
}

bool mivo_platform_input_pending(mivo_platform *p) {
    if (p && p->waiting_count > 0) return true;
    SDL_PumpEvents();
    static const u32 kinds[] = {SDL_EVENT_QUIT,
                                SDL_EVENT_KEY_DOWN,
                                SDL_EVENT_KEY_UP,
                                SDL_EVENT_TEXT_INPUT,
                                SDL_EVENT_MOUSE_BUTTON_DOWN,
                                SDL_EVENT_MOUSE_BUTTON_UP,
                                SDL_EVENT_MOUSE_WHEEL,
                                SDL_EVENT_GAMEPAD_BUTTON_DOWN,
                                SDL_EVENT_GAMEPAD_BUTTON_UP,
                                SDL_EVENT_GAMEPAD_ADDED,
                                SDL_EVENT_GAMEPAD_REMOVED,
                                SDL_EVENT_FINGER_DOWN,
                                SDL_EVENT_FINGER_UP,
                                SDL_EVENT_FINGER_CANCELED};
    for (u32 k : kinds)
        if (pending(k, k)) return true;
    return pending(SDL_EVENT_WINDOW_FIRST, SDL_EVENT_WINDOW_LAST);
}

void mivo_platform_drop_motion(void) {
    SDL_FlushEvent(SDL_EVENT_MOUSE_MOTION);
    SDL_FlushEvents(SDL_EVENT_JOYSTICK_AXIS_MOTION, SDL_EVENT_JOYSTICK_HAT_MOTION);
    SDL_FlushEvent(SDL_EVENT_JOYSTICK_UPDATE_COMPLETE);
    SDL_FlushEvent(SDL_EVENT_GAMEPAD_AXIS_MOTION);
    SDL_FlushEvents(SDL_EVENT_GAMEPAD_TOUCHPAD_DOWN, SDL_EVENT_GAMEPAD_SENSOR_UPDATE);
    SDL_FlushEvent(SDL_EVENT_GAMEPAD_UPDATE_COMPLETE);
    SDL_FlushEvent(SDL_EVENT_SENSOR_UPDATE);
}

void mivo_platform_set_touch_sim(bool on) { g_touch_sim = on; }

bool mivo_platform_inject_mouse(mivo_platform *p, int state, int fx, int fy) {
    if (!p || p->width <= 0 || p->height <= 0 || p->pic_w <= 0 || p->pic_h <= 0) return false;
    float x = (float)fx * (float)p->pic_w / (float)p->width + (float)p->pic_x;
    float y = (float)fy * (float)p->pic_h / (float)p->height + (float)p->pic_y;
    if (p->px_ratio_x > 0) x /= p->px_ratio_x;
    if (p->px_ratio_y > 0) y /= p->px_ratio_y;
    p->unfocused = false;
    p->pointer_idle = false;
    p->focus_at_us = 0;
    SDL_Event e{};
    SDL_WindowID id = p->window ? SDL_GetWindowID(p->window) : 0;
    if (state == 3) {
        e.type = SDL_EVENT_MOUSE_MOTION;
        e.motion.windowID = id;
        e.motion.state = SDL_BUTTON_LMASK;
        e.motion.x = x, e.motion.y = y;
    } else {
        e.type = state == 1 ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP;
        e.button.windowID = id;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.down = state == 1;
        e.button.clicks = 1;
        e.button.x = x, e.button.y = y;
    }
    if (p->window) return SDL_PushEvent(&e);
    if (p->given_count >= MIVO_GIVEN_EVENTS) return false;
    p->given[p->given_count++] = e;
    return true;
}

void mivo_platform_pointer_idle(mivo_platform *p) {
    if (!p || p->pointer_idle) return;
    p->pointer_idle = true;
    p->idle_travel = 0;
    p->mouse_in = false;
}

void mivo_platform_set_mouse_look(mivo_platform *p, bool on) {
    if (!p || p->mouse_look == on) return;
    if (p->window && !SDL_SetWindowRelativeMouseMode(p->window, on)) return;
    p->mouse_look = on;
    p->look_dx = p->look_dy = 0;
}

bool mivo_platform_has_keyboard(void) { return SDL_HasKeyboard(); }

// ---- Controllers -----------------------------------------------------------------------------

int mivo_platform_open_controllers(mivo_platform *p) { return p ? mivo_pad_open(&p->pads) : 0; }
void mivo_platform_close_controllers(mivo_platform *p) {
    if (p) mivo_pad_close(&p->pads);
}
int mivo_platform_controller_count(mivo_platform *p) { return p ? p->pads.count : 0; }
u32 mivo_platform_controller_buttons_of(mivo_platform *p, int i) {
    if (!p || i < 0 || i >= MIVO_PADS_MAX) return 0;
    return p->ctrl_press[i];
}
u32 mivo_platform_controller_buttons(mivo_platform *p) {
    u32 bits = 0;
    for (int i = 0; p && i < MIVO_PADS_MAX; i++) bits |= mivo_platform_controller_buttons_of(p, i);
    return bits;
}
u32 mivo_platform_controller_held_of(mivo_platform *p, int i) {
    return p && i >= 0 && i < MIVO_PADS_MAX ? p->ctrl_held[i] : 0;
}
u32 mivo_platform_controller_held(mivo_platform *p) {
    u32 bits = 0;
    for (int i = 0; p && i < MIVO_PADS_MAX; i++) bits |= p->ctrl_held[i];
    return bits;
}
const char *mivo_platform_controller_name(mivo_platform *p) {
    return p && p->pads.count > 0 ? p->pads.pads[0].name : nullptr;
}
void mivo_platform_two_players(mivo_platform *p, bool on) {
    if (p) p->pads.two_players = on;
}
