// The player of the player tests: the program's own start-up and loop on the demo pack the build
// writes beside the program, driven only by platform events (keys, a virtual controller's buttons,
// the mouse) put on SDL's queue, reading only what the frames show (the UI recorder's boxes,
// roles, texts and pointer targets) and, when asked, what reached the presented picture (a
// picture_judge). The pacing runs on a fake clock; between two frames the player looks at the
// last one and acts, as a person does while the program waits for the next frame. The sound
// device plays at that clock's pace (it takes the program's sound as the clock runs), so a battle
// follows the song as heard, as it does on a player's machine. Shared by the player test files;
// everything here has internal linkage.
#pragma once
#include "fake_clock.h"
#include "in_process.h"
#include "picture_judge.h"
#include "fixtures/child.h"
#include "fixtures/temp_dir.h"
#include "fixtures/virtual_pad.h"

#include "platform/sdl.h"
#include "shell/boot.h"
#include "ui/ui_record.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int NODES = 2048;

// One element of a frame as the recorder saw it.
struct seen {
    int kind, row, x0, y0, x1, y1;
    std::string role, text;
    int font = 0, pal = 0;  // a text's size and palette; a pointer target's hit kind and index
};

// What the last frame showed.
struct screen {
    std::vector<seen> els;
    // The elements of `role` (all when empty) in drawing order.
    std::vector<seen> of(const std::string &role) const {
        std::vector<seen> out;
        for (const seen &e : els)
            if (role.empty() || e.role == role) out.push_back(e);
        return out;
    }
    bool has_text(const std::string &text) const {
        for (const seen &e : els)
            if (e.text == text) return true;
        return false;
    }
    std::string texts() const {
        std::string s;
        for (const seen &e : els)
            if (!e.text.empty()) s += e.role + "=" + e.text + " ";
        return s;
    }
};

// The player: a fake clock whose waits are the moments it looks at the screen and presses keys.
struct player {
    fake_clock clock;
    mivo_ui_node rec[NODES];
    int rec_count = 0;
    screen now;
    long frames = 0, budget = 0;
    std::vector<SDL_Keycode> held;  // keys down since the last frame, released at the next
    std::string report_path, log;
    // The script: called once a new frame; true when the run has seen all it came for.
    std::function<bool(player &)> script;
    // A virtual controller plugged in: the keys are pressed as its buttons.
    SDL_Joystick *pad = nullptr;
    // The sound device: the program's stream, played (taken) as the clock runs.
    SDL_AudioStream *sound = nullptr;
    u64 sound_from = 0;     // the clock when the stream was handed over
    u64 sound_frames = 0;   // frames played since
    u64 sound_loud = 0;     // of them, frames that were not silence
    // The eyes on the presented picture (none: the recorder alone).
    picture_judge *eyes = nullptr;

    // The controller's button for a key of the default map (the pad's own layout).
    static SDL_GamepadButton button_of(SDL_Keycode k) {
        static const struct {
            SDL_Keycode key;
            SDL_GamepadButton button;
        } BUTTONS[] = {{SDLK_RETURN, SDL_GAMEPAD_BUTTON_SOUTH},   {SDLK_BACKSPACE, SDL_GAMEPAD_BUTTON_EAST},
                       {SDLK_TAB, SDL_GAMEPAD_BUTTON_BACK},       {SDLK_P, SDL_GAMEPAD_BUTTON_START},
                       {SDLK_UP, SDL_GAMEPAD_BUTTON_DPAD_UP},     {SDLK_DOWN, SDL_GAMEPAD_BUTTON_DPAD_DOWN},
                       {SDLK_LEFT, SDL_GAMEPAD_BUTTON_DPAD_LEFT}, {SDLK_RIGHT, SDL_GAMEPAD_BUTTON_DPAD_RIGHT},
                       {SDLK_E, SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER}, {SDLK_Z, SDL_GAMEPAD_BUTTON_NORTH}};
        for (const auto &b : BUTTONS)
            if (b.key == k) return b.button;
        return SDL_GAMEPAD_BUTTON_INVALID;
    }
    void plug_pad() {
        const SDL_JoystickID id = attach_virtual_pad(0x1111, "player pad");
        pad = id ? SDL_OpenJoystick(id) : nullptr;
        if (!pad) finish(std::string("no virtual controller: ") + SDL_GetError());
    }
    void key(SDL_Keycode k, bool down) {
        if (pad) {
            if (button_of(k) == SDL_GAMEPAD_BUTTON_INVALID) finish(std::string("no button for ") + SDL_GetKeyName(k));
            SDL_SetJoystickVirtualButton(pad, button_of(k), down);
            return;
        }
        SDL_Event e{};
        e.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
        e.key.key = k;
        e.key.scancode = SDL_GetScancodeFromKey(k, nullptr);
        e.key.down = down;
        SDL_PushEvent(&e);
    }
    // The mouse at (x, y) of the frame's drawing units, as a person moves it there. The window the
    // player tests open is 4:3, so it shows the console's frame of 512 x 256 units whole: the
    // window's coordinates are the units scaled to the window's size.
    void mouse_event(SDL_EventType type, int x, int y, Uint8 button = SDL_BUTTON_LEFT) {
        constexpr int FRAME_W = 512, FRAME_H = 256;
        int n = 0, ww = 0, wh = 0;
        SDL_Window **windows = SDL_GetWindows(&n);
        SDL_Window *w = windows && n > 0 ? windows[0] : nullptr;
        SDL_free(windows);
        if (!w || !SDL_GetWindowSize(w, &ww, &wh)) finish(std::string("no window for the mouse: ") + SDL_GetError());
        SDL_Event e{};
        e.type = type;
        const float fx = ((float)x + 0.5f) * ww / FRAME_W, fy = ((float)y + 0.5f) * wh / FRAME_H;
        if (type == SDL_EVENT_MOUSE_MOTION) {
            // A hand's move, from where the mouse was (the program wakes a resting pointer by the
            // distance moved).
            e.motion.windowID = SDL_GetWindowID(w);
            e.motion.x = fx, e.motion.y = fy;
            e.motion.xrel = fx - mouse_x, e.motion.yrel = fy - mouse_y;
            e.motion.state = mouse_held ? SDL_BUTTON_LMASK : 0;
            mouse_x = fx, mouse_y = fy;
        } else {
            if (button == SDL_BUTTON_LEFT) mouse_held = type == SDL_EVENT_MOUSE_BUTTON_DOWN;
            e.button.windowID = SDL_GetWindowID(w);
            e.button.button = button, e.button.down = type == SDL_EVENT_MOUSE_BUTTON_DOWN;
            e.button.clicks = 1, e.button.x = fx, e.button.y = fy;
        }
        if (getenv("MIVO_PLAYER_TRACE")) fprintf(stderr, "player %ld: mouse %d at %d,%d (%g,%g)\n", frames, (int)type, x, y, fx, fy);
        SDL_PushEvent(&e);
    }
    float mouse_x = 0, mouse_y = 0;  // where the mouse is, in the window's coordinates
    bool mouse_held = false;         // its left button is down
    void mouse_to(int x, int y) { mouse_event(SDL_EVENT_MOUSE_MOTION, x, y); }
    void mouse_down(int x, int y) { mouse_event(SDL_EVENT_MOUSE_BUTTON_DOWN, x, y); }
    void mouse_up(int x, int y) { mouse_event(SDL_EVENT_MOUSE_BUTTON_UP, x, y); }
    // A click as a hand makes it: the mouse moved to (x, y) and its button pressed now, let go
    // after the next frame (`button`: SDL's left, right or middle).
    void click(int x, int y, Uint8 button = SDL_BUTTON_LEFT) {
        mouse_to(x, y);
        mouse_event(SDL_EVENT_MOUSE_BUTTON_DOWN, x, y, button);
        clicks.push_back({x, y, button});
    }
    struct pending_click {
        int x, y;
        Uint8 button;
    };
    std::vector<pending_click> clicks;  // buttons down since the last frame, let go at the next
    // A key pressed and let go before the next frame, as a quick finger does while the program
    // runs behind: both reach the same pump.
    void quick_tap(SDL_Keycode k) {
        key(k, true);
        if (pad) SDL_UpdateJoysticks();
        key(k, false);
        if (pad) SDL_UpdateJoysticks();
    }
    // A key pressed now and let go after the next frame.
    void tap(SDL_Keycode k) {
        if (getenv("MIVO_PLAYER_TRACE")) fprintf(stderr, "player %ld: tap %s\n", frames, SDL_GetKeyName(k));
        key(k, true);
        held.push_back(k);
    }
    // Ends the process with the report (the program's shut-down is not what is under test, and the
    // sound device it would close sleeps past any run).
    [[noreturn]] void finish(const std::string &verdict) {
        write_text(report_path, verdict + "\n" + log);
        _exit(0);
    }
    // A frame that records nothing (a view with no words, as the Dance View without its menu) is
    // looked at too when asked: one is known by the clock passing more than a frame and a half
    // with nothing recorded (a frame that records something is looked at once, when it ends).
    bool see_empty = false;
    u64 looked_at = 0;  // the clock at the last look
    void look() {
        if (rec_count <= 0 && (!see_empty || clock.now - looked_at < 25000)) return;
        looked_at = clock.now;
        if (eyes) eyes->frame_done(rec, std::min(rec_count, NODES));
        now.els.clear();
        for (int i = 0; i < rec_count && i < NODES; i++) {
            const mivo_ui_node &n = rec[i];
            now.els.push_back({n.kind, n.row, n.x0, n.y0, n.x1, n.y1, n.role, n.text, n.font, n.pal});
        }
        mivo_ui_record(rec, NODES, &rec_count);
        frames++;
        if (getenv("MIVO_PLAYER_TRACE") && (frames % 300 == 0 || frames > atol(getenv("MIVO_PLAYER_TRACE")))) fprintf(stderr, "player %ld: %s\n", frames, now.texts().c_str());
        for (SDL_Keycode k : held) key(k, false);
        held.clear();
        for (const pending_click &c : clicks) mouse_event(SDL_EVENT_MOUSE_BUTTON_UP, c.x, c.y, c.button);
        clicks.clear();
        if (script(*this)) finish("done");
        if (frames >= budget) finish("gave up after " + std::to_string(frames) + " frames; last: " + now.texts());
    }
    static u64 read(void *u) { return static_cast<player *>(u)->clock.now; }
    static void sleep(void *u, u32 ms) {
        player *p = static_cast<player *>(u);
        fake_clock::sleep(&p->clock, ms);
        p->play_sound();
        p->look();
    }
    static void audio_opened(void *u, SDL_AudioStream *stream) {
        player *p = static_cast<player *>(u);
        p->sound = stream;
        p->sound_from = p->clock.now;
        p->sound_frames = 0;
    }
    // The device plays what the clock's time since the last wait holds, 44,100 stereo frames a
    // second of 16 bits each.
    void play_sound() {
        if (!sound) return;
        const u64 due = (clock.now - sound_from) * 44100 / 1000000;
        s16 buf[2 * 1024];
        while (sound_frames < due) {
            const int n = (int)std::min<u64>(due - sound_frames, 1024);
            const int got = SDL_GetAudioStreamData(sound, buf, n * 4);
            if (got <= 0) break;
            for (int i = 0; i + 1 < got / 2; i += 2) sound_loud += buf[i] != 0 || buf[i + 1] != 0;
            sound_frames += (u64)n;
        }
    }
};

// The program started as built on its demo pack under `script`, at `hz` frames a second; the
// report the player wrote. `renderer`, when not -1, is the back end chosen (the settings'
// number); `eyes`, when given, watch the presents; `args`, words added to the command line.
inline std::string play(const temp_dir &t, int hz, long budget, const std::function<bool(player &)> &script, int renderer = -1,
                        picture_judge *eyes = nullptr, const std::vector<std::string> &args = {}) {
    const std::string report = t.file("report.txt");
    const std::string config = t.file("config/zobranavelisk/settings.txt");
    const std::string chosen = renderer < 0 ? "renderer 0\n" : "renderer " + std::to_string(renderer) + "\nrenderer_chosen 1\n";
    write_text_made(config, "render_hz " + std::to_string(hz) + "\n" + chosen + "window 640 480\nshow_intro 0\nshow_score 1\n");
    const std::string out = run_in_child([&] {
        in_process_home(t);
        // SDL's device is opened, but the player's own plays the sound (player::audio_opened).
        // A Vulkan window needs a display's surface (the offscreen driver has none for it).
        const bool display = getenv("DISPLAY") && *getenv("DISPLAY");
        if (renderer == 3 && display) setenv("SDL_VIDEODRIVER", "x11", 1);
        static player p;
        p.report_path = report;
        p.budget = budget;
        p.script = script;
        if ((p.eyes = eyes)) eyes->watch();
        mivo_time_source src{player::read, player::sleep, &p, player::audio_opened};
        mivo_platform_set_time_source(&src);
        mivo_ui_record(p.rec, NODES, &p.rec_count);
        std::vector<std::string> words = {MIVO_SHELL_EXE, "--pack", in_process_pack()};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char *> argv;
        for (std::string &w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        const int rc = mivo_shell_main((int)words.size(), argv.data());
        return "the program ended by itself (" + std::to_string(rc) + ")";
    });
    return out.empty() ? read_text(report) : out;
}

// Every element of the frame with its kind, row and box, for a report.
inline std::string dump(const screen &s) {
    std::string out;
    for (const seen &e : s.els)
        out += "  " + std::to_string(e.kind) + " " + e.role + "[" + std::to_string(e.row) + "] " + std::to_string(e.x0) + "," +
               std::to_string(e.y0) + " '" + e.text + "'\n";
    return out;
}

// The default key map's key for a step's button as the prompt names it (0 for none).
inline SDL_Keycode key_of(const std::string &button) {
    static const struct {
        const char *name;
        SDL_Keycode key;
    } KEYS[] = {{"UP", SDLK_UP},   {"RIGHT", SDLK_RIGHT}, {"DOWN", SDLK_DOWN}, {"LEFT", SDLK_LEFT},
                {"TRIANGLE", SDLK_Z}, {"CIRCLE", SDLK_C}, {"CROSS", SDLK_X},   {"SQUARE", SDLK_SPACE}};
    for (const auto &k : KEYS)
        if (button == k.name) return k.key;
    return 0;
}

// The player's side of a round read from the HUD: in each bar with its prompts up it presses the
// directions of the top prompt shown, one about every tenth of a second from the bar's first
// beat, and the prompt's face button when the beat marker of the bar's last beat lights. A bar
// is of the player's own turn when the other side shows no prompt, of a free section when both
// do; a MISS shown for the player just after the face press makes that bar a miss (in practice,
// a score of 0 for the bar).
struct round_player {
    int gap;                         // frames between two presses (about a tenth of a second)
    std::vector<std::string> steps;  // the prompt being entered
    size_t next = 0;                 // the next direction of it
    int kind = 0;                    // the bar's: OWN or FREE
    int beats = 0;                   // the bar's beats before its last seen so far
    long pressed_at = -1;            // the frame of the last press
    bool lit_before = false;         // a beat marker was lit on the frame before
    long entered_at = -1;            // the frame of a face press, -1 none pending
    bool miss_before = false;
    bool practice = false;           // the round is practice, whose score is the last bar's
    enum { OWN, FREE };
    int entries[2] = {}, misses[2] = {};
    int taken_early = 0;             // prompts taken down before their face button's beat lit
    int best_score = 0;
    std::string verdicts;            // practice: each face press's verdict, in order

    void frame(player &p) {
        const screen &s = p.now;
        int lit = 0, lit_last = 0;
        const std::vector<seen> markers = s.of("hud.beat");
        for (size_t i = 0; i < markers.size(); i++)
            if (markers[i].text == "LIT") lit++, lit_last += i % 6 == 5;
        bool miss = false;
        for (const seen &e : s.of("hud.miss")) miss |= e.row == 0;
        int score = 0;  // the last score shown
        for (const seen &e : s.of("hud.score")) score = atoi(e.text.c_str()), best_score = std::max(best_score, score);
        // The verdict of the last press: in practice the score, which is the bar's own once its
        // confirm has come (well within two presses' time); else a MISS that was not up before it.
        if (practice && entered_at >= 0 && p.frames - entered_at >= 2 * gap) {
            verdicts += score > 0 ? "scored|" : "miss|";
            misses[kind] += score <= 0;
            entered_at = -1;
        } else if (!practice && entered_at >= 0 && miss && !miss_before) {
            misses[kind]++;
            entered_at = -1;
        }
        if (entered_at >= 0 && p.frames - entered_at > 3 * gap) entered_at = -1;
        const bool rise = lit > 0 && !lit_before;
        lit_before = lit > 0;
        if (getenv("MIVO_PLAYER_TRACE") && (rise || s.of("hud.step").empty() != steps.empty()))
            fprintf(stderr, "player %ld: lit %d last %d shown %zu entering %zu\n", p.frames, lit, lit_last, s.of("hud.step").size(), steps.size());
        // The top prompt shown (the longer move of a turn's start, worth more): its steps in
        // drawing order.
        std::vector<std::string> shown;
        int row = 99;
        for (const seen &e : s.of("hud.step")) row = std::min(row, (int)e.row);
        for (const seen &e : s.of("hud.step"))
            if (e.row == row) shown.push_back(e.text);
        if (shown.empty()) {
            // Taken down with its directions in and its last beat still to light: the face
            // button has nothing left to be pressed on.
            if (!steps.empty() && beats == 3 && next + 1 >= steps.size()) taken_early++;
            steps.clear();
            return;
        }
        if (rise && lit_last == 0 && steps.empty()) {
            // A bar's beat with a prompt up: its directions from now on.
            steps = shown;
            next = 0;
            beats = 0;
            kind = s.of("hud.step_p2").empty() ? OWN : FREE;
        }
        if (rise && lit_last == 0) beats++;
        if (!steps.empty() && next + 1 < steps.size() && p.frames - pressed_at >= gap) {
            p.tap(key_of(steps[next++]));
            pressed_at = p.frames;
        }
        if (rise && lit_last > 0 && !steps.empty()) {
            // The bar's last beat: the face button.
            face(p, miss);
            steps.clear();
        }
    }
    // The face button of the prompt being entered, when its directions are in.
    void face(player &p, bool miss) {
        if (next + 1 < steps.size()) return;
        p.tap(key_of(steps.back()));
        entries[kind]++;
        entered_at = p.frames;
        miss_before = miss;
    }
    std::string report() const {
        return "own " + std::to_string(entries[OWN]) + " missed " + std::to_string(misses[OWN]) + ", free " +
               std::to_string(entries[FREE]) + " missed " + std::to_string(misses[FREE]) + ", taken early " +
               std::to_string(taken_early) + ", score " + std::to_string(best_score);
    }
};

// The way from the title to the story's first round as a person takes it: START on the title,
// the main menu's first row (STORY MODE), the first dancer, each pressed again about every second
// while the screen does not answer. True once the round's HUD shows.
struct to_story {
    int hz;
    enum { TITLE, MENU, SELECT, ROUND } stage = TITLE;
    long since = 0;
    bool frame(player &p) {
        const screen &s = p.now;
        since++;
        switch (stage) {
        case TITLE:
            if (s.has_text("PRESS START BUTTON") && since > hz / 2) p.tap(SDLK_RETURN), since = 0;
            if (!s.of("menu.label").empty()) stage = MENU, since = 0;
            break;
        case MENU:
            if (!s.of("select.name").empty()) {
                stage = SELECT, since = 0;
                break;
            }
            if (s.of("menu.label").empty()) break;
            if (s.of("menu.label")[0].text != "STORY MODE") p.finish("the main menu's first row is not STORY MODE\n" + dump(s));
            if (since > hz) p.tap(SDLK_RETURN), since = 0;
            break;
        case SELECT:
            if (!s.of("select.name").empty() && since > hz) p.tap(SDLK_RETURN), since = 0;
            if (!s.of("hud.name").empty()) stage = ROUND, since = 0;
            break;
        case ROUND:
            break;
        }
        return stage == ROUND;
    }
};

// A walk through the screens, one step after another: once the screen has settled after the last
// step, the player presses the step's key, and again about every second while the screen does not
// show what the step waits for (a screen takes keys only once it is up, a round only after its
// start). A step without a test of its own waits for any change of the texts shown.
struct step {
    const char *what;
    std::function<SDL_Keycode(const screen &)> key;
    std::function<bool(const screen &)> shows;
    std::function<void(player &)> act = nullptr;  // what the player does besides a key (the mouse)
};

inline std::function<SDL_Keycode(const screen &)> press(SDL_Keycode k) {
    return [k](const screen &) { return k; };
}

// The steps as a part of a script: once a frame, true from the frame the last step showed what it
// waits for; a step the screen does not answer in about twelve seconds ends the run with the
// frame shown. While the program shows its loading page a person waits: a round's load runs
// beside the frames, for more of them on a busy machine, and no press or try is made then.
struct walker {
    std::vector<step> steps;
    size_t at = 0;       // the step being taken
    long since = 0;      // frames since its last press
    int tries = 0;       // its presses so far
    std::string before;  // the texts shown at its last press
    bool frame(player &p) {
        if (at == steps.size()) return true;
        const screen &s = p.now;
        since++;
        const step &st = steps[at];
        const bool done = tries > 0 && since > 2 && (st.shows ? st.shows(s) : s.texts() != before);
        if (done) {
            since = tries = 0;
            return ++at == steps.size();
        }
        if (loading(s)) {
            since = 0;
            return false;
        }
        if (since < (tries ? 60 : 20)) return false;
        if (tries++ == 12) p.finish(std::string("the screen does not answer: ") + st.what + "\n" + dump(s));
        before = s.texts();
        if (const SDL_Keycode k = st.key ? st.key(s) : 0) p.tap(k);
        if (st.act) st.act(p);
        if (getenv("MIVO_PLAYER_TRACE")) fprintf(stderr, "player %ld: %s\n%s", p.frames, st.what, dump(s).c_str());
        since = 0;
        return false;
    }
    static bool loading(const screen &s) {
        for (const seen &e : s.els)
            if (e.role.rfind("loading.", 0) == 0) return true;
        return false;
    }
};

// The steps played from the program's start at 60 frames a second, by the keys or by a virtual
// controller's buttons: "done" and what the steps logged, or the step the screen did not answer
// and the frame shown. `renderer`, `eyes` and `args` as play's.
inline std::string walk(const temp_dir &t, std::vector<step> steps, std::string &log, bool by_pad = false, int renderer = -1,
                        picture_judge *eyes = nullptr, const std::vector<std::string> &args = {}) {
    walker w{std::move(steps)};
    return play(
        t, 60, 60L * 60 * 3,
        [&](player &p) {
            if (by_pad && !p.pad) p.plug_pad();
            const bool done = w.frame(p);
            p.log = log;
            return done;
        },
        renderer, eyes, args);
}

// The first help line shown: the help painter's recorded lines, in the box or in the bar.
inline std::string help_text(const screen &s) {
    for (const char *role : {"help.box", "bar.help_text"})
        for (const seen &e : s.of(role))
            if (e.kind == MIVO_UI_TEXT && !e.text.empty()) return e.text;
    return "";
}

// The value shown on an option page's row labelled `label` ("" when the row is not shown).
inline std::string value_of(const screen &s, const std::string &label) {
    for (const seen &l : s.of("label"))
        if (l.text == label)
            for (const seen &v : s.of("value"))
                if (v.row == l.row) return v.text;
    return "";
}

// Whether the option page's cursor stands on the row labelled `label`.
inline bool on_row(const screen &s, const std::string &label) {
    for (const seen &c : s.of("cursor"))
        for (const seen &l : s.of("label"))
            if (l.text == label && l.row == c.row && c.row >= 0) return true;
    return false;
}

// The key the screen names for APPLY: the word before it in the same text, or the key icon
// drawn just before it; 0 when APPLY is not shown (a help text that speaks of it aside).
inline SDL_Keycode apply_key(const screen &s) {
    std::string name;
    for (const seen &e : s.els) {
        const size_t n = e.text.size();
        if (e.kind == MIVO_UI_ICON && !e.text.empty()) name = e.text;
        if (e.kind != MIVO_UI_TEXT || e.role.rfind("help.", 0) == 0 || n < 5 || e.text.compare(n - 5, 5, "APPLY") != 0) continue;
        if (n > 6) name = e.text.substr(0, n - 6);
        return name.empty() ? 0 : SDL_GetKeyFromName(name.c_str());
    }
    return 0;
}

[[maybe_unused]] const step TO_MAIN_MENU = {"the title", press(SDLK_RETURN), [](const screen &s) { return !s.of("menu.label").empty(); }};
// The help key: the menus' help shows which row has the focus.
[[maybe_unused]] const step HELP_ON = {"help on", press(SDLK_TAB), [](const screen &s) { return !help_text(s).empty(); }};

// The options menu from the title, the fourth row of the main menu, with the menu help on (each
// row's help tells a moved cursor); `then`, the steps taken from there.
inline std::vector<step> to_options(std::vector<step> then = {}) {
    std::vector<step> steps = {TO_MAIN_MENU, HELP_ON,
                               {"down", press(SDLK_DOWN), nullptr},
                               {"down", press(SDLK_DOWN), nullptr},
                               {"down", press(SDLK_DOWN), nullptr},
                               {"the options menu", press(SDLK_RETURN),
                                [](const screen &s) { return !s.of("menu.label").empty() && s.of("menu.label")[0].text == "GAME"; }}};
    steps.insert(steps.end(), then.begin(), then.end());
    return steps;
}

}  // namespace
