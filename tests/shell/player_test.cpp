// The demo content played as a person plays it: the program's own start-up and loop on the pack
// the build writes beside the program, driven only by key events put on the platform's event
// queue and reading only what the frames show (the UI recorder's boxes, roles and texts). The
// pacing runs on a fake clock; between two frames the player looks at the last one and presses
// keys, as a person does while the program waits for the next frame.
#include "fake_clock.h"
#include "fixtures/child.h"
#include "fixtures/temp_dir.h"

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
#include <string>
#include <vector>

namespace {

constexpr int NODES = 2048;

// One element of a frame as the recorder saw it.
struct seen {
    int kind, row, x0, y0, x1, y1;
    std::string role, text;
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

    void key(SDL_Keycode k, bool down) {
        SDL_Event e{};
        e.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
        e.key.key = k;
        e.key.scancode = SDL_GetScancodeFromKey(k, nullptr);
        e.key.down = down;
        SDL_PushEvent(&e);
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
    void look() {
        if (rec_count <= 0) return;
        now.els.clear();
        for (int i = 0; i < rec_count && i < NODES; i++) {
            const mivo_ui_node &n = rec[i];
            now.els.push_back({n.kind, n.row, n.x0, n.y0, n.x1, n.y1, n.role, n.text});
        }
        mivo_ui_record(rec, NODES, &rec_count);
        frames++;
        if (getenv("MIVO_PLAYER_TRACE") && (frames % 300 == 0 || frames > atol(getenv("MIVO_PLAYER_TRACE")))) fprintf(stderr, "player %ld: %s\n", frames, now.texts().c_str());
        for (SDL_Keycode k : held) key(k, false);
        held.clear();
        if (script(*this)) finish("done");
        if (frames >= budget) finish("gave up after " + std::to_string(frames) + " frames; last: " + now.texts());
    }
    static u64 read(void *u) { return static_cast<player *>(u)->clock.now; }
    static void sleep(void *u, u32 ms) {
        player *p = static_cast<player *>(u);
        fake_clock::sleep(&p->clock, ms);
        p->look();
    }
};

// The program started as built on its demo pack under `script`, at `hz` frames a second; the
// report the player wrote.
std::string play(const temp_dir &t, int hz, long budget, const std::function<bool(player &)> &script) {
    const std::string report = t.file("report.txt");
    const std::string config = t.file("config/zobranavelisk/settings.txt");
    write_text_made(config, "render_hz " + std::to_string(hz) + "\nrenderer 0\nwindow 640 480\nshow_intro 0\nshow_score 1\n");
    const std::string out = run_in_child([&] {
        setenv("HOME", t.path.c_str(), 1);
        setenv("XDG_CONFIG_HOME", t.file("config").c_str(), 1);
        setenv("XDG_DATA_HOME", t.file("data").c_str(), 1);
        setenv("XDG_STATE_HOME", t.file("state").c_str(), 1);
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("SDL_AUDIO_DRIVER", "dummy", 1);
        // The sound device never asks for more after it opens: the songs do not move on with the
        // wall clock, so the battle follows the fake clock alone.
        setenv("SDL_AUDIO_DUMMY_TIMESCALE", "1000000", 1);
        unsetenv("MIVO_SCRIPTS");
        unsetenv("MIVO_ENGINE_SCRIPTS");
        unsetenv("MIVO_PACK");
        setenv("MIVO_MODS", t.file("nomods").c_str(), 1);
        static player p;
        p.report_path = report;
        p.budget = budget;
        p.script = script;
        mivo_time_source src{player::read, player::sleep, &p};
        mivo_platform_set_time_source(&src);
        mivo_ui_record(p.rec, NODES, &p.rec_count);
        const std::string exe = MIVO_SHELL_EXE;
        const std::string pack = exe.substr(0, exe.rfind('/')) + "/game.mivopak";
        std::vector<std::string> words = {exe, "--pack", pack};
        std::vector<char *> argv;
        for (std::string &w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        const int rc = mivo_shell_main((int)words.size(), argv.data());
        return "the program ended by itself (" + std::to_string(rc) + ")";
    });
    return out.empty() ? read_text(report) : out;
}

// Every element of the frame with its kind, row and box, for a report.
std::string dump(const screen &s) {
    std::string out;
    for (const seen &e : s.els)
        out += "  " + std::to_string(e.kind) + " " + e.role + "[" + std::to_string(e.row) + "] " + std::to_string(e.x0) + "," +
               std::to_string(e.y0) + " '" + e.text + "'\n";
    return out;
}

// The default key map's key for a step's button as the prompt names it (0 for none).
SDL_Keycode key_of(const std::string &button) {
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
// of the player's own turn is one where the other side shows no prompt; a MISS shown for the
// player just after the face press makes that bar a miss.
struct round_player {
    int gap;                         // frames between two presses (about a tenth of a second)
    std::vector<std::string> steps;  // the prompt being entered
    size_t next = 0;                 // the next direction of it
    bool own = false;                // it is the player's own turn
    int beats = 0;                   // the bar's beats before its last seen so far
    long pressed_at = -1;            // the frame of the last press
    bool lit_before = false;         // a beat marker was lit on the frame before
    long entered_at = -1;            // the frame of an own bar's face press, -1 none pending
    bool miss_before = false;
    int entries = 0, misses = 0, best_score = 0;

    void frame(player &p) {
        const screen &s = p.now;
        int lit = 0, lit_last = 0;
        const std::vector<seen> markers = s.of("hud.beat");
        for (size_t i = 0; i < markers.size(); i++)
            if (markers[i].text == "LIT") lit++, lit_last += i % 6 == 5;
        bool miss = false;
        for (const seen &e : s.of("hud.miss")) miss |= e.row == 0;
        for (const seen &e : s.of("hud.score")) best_score = std::max(best_score, atoi(e.text.c_str()));
        // The verdict of the last press: a MISS that was not up before it.
        if (entered_at >= 0 && miss && !miss_before) {
            misses++;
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
            // The last bar of a turn takes its prompt down on its last beat, when the face
            // button is due: a person keeps the beat and presses it then.
            if (!steps.empty() && beats == 3) face(p, miss);
            steps.clear();
            return;
        }
        if (rise && lit_last == 0 && steps.empty()) {
            // A bar's beat with a prompt up: its directions from now on.
            steps = shown;
            next = 0;
            beats = 0;
            own = s.of("hud.step_p2").empty();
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
        if (!own) return;
        entries++;
        entered_at = p.frames;
        miss_before = miss;
    }
};

}  // namespace

// Title, the main menu's story row, the first dancer and a round of the story, played by the
// HUD's prompts for eight bars of the player's own turns: its moves score, at least half of
// those bars are not a MISS, and the player leads the round on the scores shown.
class PlayerRound : public ::testing::TestWithParam<int> {};

TEST_P(PlayerRound, TheStoryIsPlayedFromTheKeysAndThePlayerLeads) {
    const int hz = GetParam();
    temp_dir t;
    enum { TITLE, MENU, SELECT, ROUND } stage = TITLE;
    round_player rp{std::max(hz / 10, 2)};
    long since = 0;
    const std::string r = play(t, hz, 40L * hz * 60, [&](player &p) {
        const screen &s = p.now;
        since++;
        switch (stage) {
            case TITLE:
                // A person presses again when the screen did not answer.
                if (s.has_text("PRESS START BUTTON") && since > hz / 2) p.tap(SDLK_RETURN), since = 0;
                if (!s.of("menu.label").empty()) stage = MENU, since = 0;
                break;
            case MENU:
                if (!s.of("select.name").empty()) stage = SELECT, since = 0;
                if (s.of("menu.label").empty()) break;
                if (s.of("menu.label")[0].text != "STORY MODE") p.finish("the main menu's first row is not STORY MODE\n" + dump(s));
                if (since > hz) p.tap(SDLK_RETURN), since = 0;
                break;
            case SELECT:
                if (!s.of("select.name").empty() && since > hz) {
                    p.tap(SDLK_RETURN), since = 0;
                }
                if (!s.of("hud.name").empty()) stage = ROUND, since = 0;
                break;
            case ROUND:
                rp.frame(p);
                // Eight bars of its own turns played and their verdicts in: the scores as shown.
                if (rp.entries >= 8 && rp.entered_at < 0) {
                    int theirs = 0;
                    for (const seen &e : s.of("hud.score_p2")) theirs = atoi(e.text.c_str());
                    p.log = "entries " + std::to_string(rp.entries) + " misses " + std::to_string(rp.misses) + " score " +
                            std::to_string(rp.best_score) + " against " + std::to_string(theirs);
                    return true;
                }
                break;
        }
        return false;
    });
    ASSERT_EQ(r.substr(0, 5), "done\n") << r;
    const std::string line = r.substr(5);
    int entries = 0, misses = 0, score = 0, theirs = 0;
    ASSERT_EQ(sscanf(line.c_str(), "entries %d misses %d score %d against %d", &entries, &misses, &score, &theirs), 4)
        << line;
    EXPECT_LE(2 * misses, entries) << "more than half of the player's bars were a MISS: " << line;
    EXPECT_GT(score, 0) << line;
    EXPECT_GT(score, theirs) << "the player does not lead the round: " << line;
}

INSTANTIATE_TEST_SUITE_P(Pacing, PlayerRound, ::testing::Values(60, 144),
                         [](const ::testing::TestParamInfo<int> &i) { return std::to_string(i.param) + "Hz"; });

// The help key of the default map (SELECT, the Tab key) on the main menu shows a help text: the
// help painter's recorded lines ("help.box", or "bar.help_text" in the bar) hold words.
TEST(PlayerMenus, SelectShowsHelpOnTheMainMenu) {
    temp_dir t;
    enum { TITLE, MENU, HELP } stage = TITLE;
    long since = 0;
    const std::string r = play(t, 60, 60L * 60, [&](player &p) {
        const screen &s = p.now;
        since++;
        if (stage == TITLE) {
            if (s.has_text("PRESS START BUTTON") && since > 30) p.tap(SDLK_RETURN), since = 0;
            if (!s.of("menu.label").empty()) stage = MENU, since = 0;
        } else if (stage == MENU && since > 60) {
            p.tap(SDLK_TAB);
            stage = HELP, since = 0;
        } else if (stage == HELP) {
            for (const char *role : {"help.box", "bar.help_text"})
                for (const seen &e : s.of(role))
                    if (e.kind == MIVO_UI_TEXT && !e.text.empty()) {
                        p.log = e.text;
                        return true;
                    }
            if (since > 120) p.finish("no help text on the main menu\n" + dump(s));
        }
        return false;
    });
    EXPECT_EQ(r.substr(0, 5), "done\n") << r;
}
