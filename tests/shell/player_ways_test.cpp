// The other ways a person plays besides the keys of the menus: the mouse on an option page and
// alone through the whole front end (on software and OpenGL), the pause left back into its round,
// a save's name entered by the arrows and by the mouse, every option page walked by a controller,
// each device alone with its own footer, and each back key on every front-end screen and at a lost
// round's prompt. Played from the program's start by platform events alone and judged from what
// the frames show.
#include "player.h"

namespace {

// The list row whose label reads `label`, -1 when it is not shown.
int row_of(const screen &s, const std::string &label) {
    for (const seen &l : s.of("label"))
        if (l.text == label) return l.row;
    return -1;
}

// The row the list highlights: the plain look's cursor mark, or in the art look its label in the
// lit palette.
int lit_row(const screen &s) {
    for (const seen &c : s.of("cursor"))
        if (c.row >= 0) return c.row;
    for (const seen &l : s.of("label"))
        if (l.kind == MIVO_UI_TEXT && l.pal == 0 && l.row >= 0) return l.row;
    return -1;
}

// The words a row shows as its value (a slider's number beside its track), "" for none.
std::string value_words(const screen &s, const std::string &label) {
    const int row = row_of(s, label);
    for (const seen &e : s.els)
        if (e.kind == MIVO_UI_TEXT && e.row == row && row >= 0 && (e.role == "value" || e.role == "value.focus"))
            return e.text;
    return "";
}

// The pointer target of `kind` for list row `row` (the recorder keeps a target's index): its box,
// or a box of zeros when the row has none.
seen target(const screen &s, int kind, int row) {
    for (const seen &e : s.els)
        if (e.kind == MIVO_UI_TARGET && e.font == kind && e.pal == row) return e;
    return seen{};
}

// The middle of the label `label`, where a person points at its row ({0, 0} when not shown).
struct point {
    int x, y;
};
point centre_of(const screen &s, const std::string &label) {
    for (const seen &l : s.of("label"))
        if (l.text == label && l.kind == MIVO_UI_TEXT) return {(l.x0 + l.x1) / 2, (l.y0 + l.y1) / 2};
    return {0, 0};
}

}  // namespace

// On the sound page the mouse points at every row (the cursor follows it), a click on a choice
// row changes its value, a click on CALIBRATE DELAY opens the calibration page with its delay in
// numbers, MUSIC VOLUME's slider is pressed and dragged sideways (its number beside the track
// follows the hand), and a click on BACK leaves the page.
TEST(PlayerMouse, TheSoundPageAnswersTheMouseOnEveryRow) {
    temp_dir t;
    std::string log;
    const std::vector<std::string> rows = {"MUSIC VOLUME", "EFFECTS VOLUME", "OUTPUT DELAY", "CALIBRATE DELAY",
                                           "MONO",         "ALTERNATIVE SONGS", "BACK"};
    std::vector<step> steps = to_options();
    steps.push_back({"down to SOUND", press(SDLK_DOWN), nullptr});
    steps.push_back({"the sound page", press(SDLK_RETURN), [&](const screen &s) {
                         if (row_of(s, "MUSIC VOLUME") < 0) return false;
                         log += "music " + value_words(s, "MUSIC VOLUME") + "\n";
                         return true;
                     }});
    for (const std::string &label : rows)
        steps.push_back({"point at a row", nullptr,
                         [label](const screen &s) { return row_of(s, label) >= 0 && lit_row(s) == row_of(s, label); },
                         [label](player &p) {
                             const point c = centre_of(p.now, label);
                             if (c.x <= 0) p.finish("no row " + label + "\n" + dump(p.now));
                             p.mouse_to(c.x, c.y);
                         }});
    // A click on MONO: its value changes.
    std::string mono;
    steps.push_back({"press on MONO", nullptr,
                     [&](const screen &s) {
                         mono = value_words(s, "MONO");
                         return true;
                     },
                     [](player &p) {
                         const point c = centre_of(p.now, "MONO");
                         p.mouse_down(c.x, c.y);
                     }});
    steps.push_back({"let go on MONO", nullptr,
                     [&](const screen &s) { return !value_words(s, "MONO").empty() && value_words(s, "MONO") != mono; },
                     [](player &p) {
                         const point c = centre_of(p.now, "MONO");
                         p.mouse_up(c.x, c.y);
                     }});
    // MUSIC VOLUME's slider: pressed a quarter along, dragged to three quarters without a move up
    // or down.
    std::string pressed_at;
    auto track = [](const screen &s) { return target(s, 10 /* a slider */, row_of(s, "MUSIC VOLUME")); };
    steps.push_back({"press on the slider", nullptr,
                     [&](const screen &s) {
                         if (lit_row(s) != row_of(s, "MUSIC VOLUME") || value_words(s, "MUSIC VOLUME").empty()) return false;
                         pressed_at = value_words(s, "MUSIC VOLUME");
                         log += "pressed " + pressed_at + "\n";
                         return true;
                     },
                     [&](player &p) {
                         const seen k = track(p.now);
                         if (k.x1 <= k.x0) p.finish("no slider target on MUSIC VOLUME\n" + dump(p.now));
                         p.mouse_down(k.x0 + (k.x1 - k.x0) / 4, (k.y0 + k.y1) / 2);
                     }});
    steps.push_back({"drag it sideways", nullptr,
                     [&](const screen &s) {
                         const std::string v = value_words(s, "MUSIC VOLUME");
                         if (v.empty() || v == pressed_at) return false;
                         log += "dragged " + v + "\n";
                         return true;
                     },
                     [&](player &p) {
                         const seen k = track(p.now);
                         p.mouse_to(k.x0 + 3 * (k.x1 - k.x0) / 4, (k.y0 + k.y1) / 2);
                     }});
    steps.push_back({"let go of it", nullptr, [](const screen &) { return true; }, [&](player &p) {
                         const seen k = track(p.now);
                         p.mouse_up(k.x0 + 3 * (k.x1 - k.x0) / 4, (k.y0 + k.y1) / 2);
                     }});
    // CALIBRATE DELAY opens its page, which says the delay in numbers; BACK leaves it.
    steps.push_back({"press on CALIBRATE DELAY", nullptr, [](const screen &) { return true; }, [](player &p) {
                         const point c = centre_of(p.now, "CALIBRATE DELAY");
                         p.mouse_down(c.x, c.y);
                     }});
    steps.push_back({"let go on CALIBRATE DELAY", nullptr,
                     [&](const screen &s) {
                         for (const seen &e : s.els)
                             if (e.kind == MIVO_UI_TEXT && e.text.size() > 3 && e.text.compare(e.text.size() - 3, 3, " MS") == 0) {
                                 log += "calibration " + e.text + "\n";
                                 return true;
                             }
                         return false;
                     },
                     [](player &p) {
                         const point c = centre_of(p.now, "CALIBRATE DELAY");
                         p.mouse_up(c.x, c.y);
                     }});
    steps.push_back({"back from the calibration", press(SDLK_BACKSPACE),
                     [](const screen &s) { return row_of(s, "MONO") >= 0; }});
    // A click on the page's BACK row leaves it.
    steps.push_back({"press on BACK", nullptr, [](const screen &) { return true; }, [](player &p) {
                         const point c = centre_of(p.now, "BACK");
                         p.mouse_down(c.x, c.y);
                     }});
    steps.push_back({"let go on BACK", nullptr,
                     [](const screen &s) { return !s.of("menu.label").empty() && s.of("menu.label")[0].text == "GAME"; },
                     [](player &p) {
                         const point c = centre_of(p.now, "BACK");
                         p.mouse_up(c.x, c.y);
                     }});
    const std::string r = walk(t, steps, log);
    ASSERT_EQ(r.substr(0, 5), "done\n") << r;
    EXPECT_NE(r.find("music "), std::string::npos) << r;
    EXPECT_EQ(r.find("music \n"), std::string::npos) << "MUSIC VOLUME shows no number: " << r;
}

// A story round paused with START (the P key) says its way back on the pause; BACK (the
// Backspace key), and ESCAPE alike, closes it and the round goes on from where it stopped: the
// score stays, no READY starts it again, and the player's next bars score on.
TEST(PlayerPause, BackLeavesThePauseBackIntoTheRound) {
    for (const SDL_Keycode back : {SDLK_BACKSPACE, SDLK_ESCAPE}) {
        SCOPED_TRACE(SDL_GetKeyName(back));
        temp_dir t;
        const int hz = 60;
        to_story way{hz};
        enum { ROUND, PAUSED, GOING_ON } stage = ROUND;
        round_player rp{hz / 10};
        long since = 0;
        int score_at_pause = -1, entries_at_pause = 0;
        std::string way_back;
        bool paused = false;
        const std::string r = play(t, hz, 40L * hz * 60, [&](player &p) {
            const screen &s = p.now;
            if (!way.frame(p)) return false;
            since++;
            int score = -1;
            for (const seen &e : s.of("hud.score")) score = std::max(score, atoi(e.text.c_str()));
            switch (stage) {
            case ROUND:
                rp.frame(p);
                // Two of its own bars played and scored: the pause, between two bars.
                if (rp.entries[round_player::OWN] >= 2 && rp.entered_at < 0 && score > 0 && s.of("hud.step").empty()) {
                    score_at_pause = score, entries_at_pause = rp.entries[round_player::OWN];
                    p.tap(SDLK_P);
                    stage = PAUSED, since = 0;
                }
                break;
            case PAUSED:
                if (!s.of("pause.words").empty()) {
                    paused = true;
                    for (const seen &e : s.of("pause.back")) way_back = e.text;
                    // A person reads the pause a while, then presses BACK.
                    if (since == hz) p.tap(back);
                    if (since > 3 * hz) p.finish("BACK did not close the pause\n" + dump(s));
                    break;
                }
                if (!paused) {
                    if (since > hz) p.finish("START did not pause the round\n" + dump(s));
                    break;
                }
                stage = GOING_ON, since = 0, rp.steps.clear();
                break;
            case GOING_ON:
                if (s.has_text("READY") || s.has_text("READY?")) p.finish("the round started again from READY\n" + dump(s));
                if (score >= 0 && score < score_at_pause)
                    p.finish("the score went back from " + std::to_string(score_at_pause) + " to " + std::to_string(score) + "\n");
                rp.frame(p);
                if (rp.entries[round_player::OWN] >= entries_at_pause + 2 && rp.entered_at < 0) {
                    p.log = "score " + std::to_string(score_at_pause) + " then " + std::to_string(rp.best_score) + "\nway back " +
                            way_back + "\n";
                    return true;
                }
                if (!s.of("pause.words").empty()) p.finish("the pause came back\n" + dump(s));
                break;
            }
            return false;
        });
        ASSERT_EQ(r.substr(0, 5), "done\n") << r;
        int before = 0, after = 0;
        ASSERT_EQ(sscanf(r.c_str() + 5, "score %d then %d", &before, &after), 2) << r;
        EXPECT_GT(after, before) << "the bars after the pause did not score: " << r;
        EXPECT_NE(r.find("CONTINUE"), std::string::npos) << "the pause does not say its way back: " << r;
    }
}

namespace {

// The label of the row the list highlights, "" for none.
std::string lit_label(const screen &s) {
    const int row = lit_row(s);
    for (const seen &l : s.of("label"))
        if (l.row == row && row >= 0) return l.text;
    return "";
}

// Steps that press DOWN until the highlighted row reads `label` (at most `most` presses), each
// waiting for the highlight to move; `seen_rows` gathers the rows passed.
std::vector<step> down_to(const std::string &label, int most, std::string *passed) {
    auto at = std::make_shared<std::string>();
    std::vector<step> out;
    for (int i = 0; i < most; i++)
        out.push_back({"down the page",
                       [=](const screen &s) {
                           *at = lit_label(s);
                           return *at == label ? SDL_Keycode(0) : SDLK_DOWN;
                       },
                       [=](const screen &s) {
                           const std::string now = lit_label(s);
                           if (now.empty() || (now == *at && now != label)) return false;
                           if (passed && now != *at) *passed += now + "|";
                           return true;
                       }});
    return out;
}

// The slot page's highlighted row.
std::string slot_lit(const screen &s) {
    for (const seen &c : s.of("slots.cursor"))
        for (const seen &r : s.of("slots.row"))
            if (r.row == c.row && c.row >= 0) return r.text;
    return "";
}

// Whether the name entry is up: the art look's grid cells or the plain look's grid lines.
bool naming(const screen &s) { return !s.of("name_entry.cell").empty() || !s.of("slots.grid").empty(); }

// The name being entered: the art look's places, or the plain look's name row.
std::string name_shown(const screen &s) {
    std::string name;
    for (const seen &e : s.of("name_entry.place"))
        if (e.kind == MIVO_UI_TEXT) name += e.text;
    if (name.empty() && !s.of("slots.grid").empty())
        for (const seen &e : s.of("slots.row"))
            if (e.row == 0) name = e.text;
    return name;
}

// The grid's cell under the cursor: the art look's lit cell, or the plain look's bracketed one.
std::string cell_lit(const screen &s) {
    for (const seen &e : s.of("name_entry.cell"))
        if (e.kind == MIVO_UI_TEXT && e.pal == 0) return e.text;
    for (const seen &e : s.of("slots.grid")) {
        const size_t a = e.text.find('['), b = e.text.find(']');
        if (a != std::string::npos && b != std::string::npos && b > a) return e.text.substr(a + 1, b - a - 1);
    }
    return "";
}

// The page's title asks a question.
bool asks(const screen &s) {
    for (const char *role : {"title", "slots.title"})
        for (const seen &e : s.of(role))
            if (e.text.find('?') != std::string::npos) return true;
    for (const seen &e : s.of("slots.row"))
        if (e.text.find('?') != std::string::npos) return true;
    return false;
}

}  // namespace

// SAVE DATA > RENAME by the keyboard: the arrows walk the letter grid, Enter enters the letter
// under the cursor; END asks, and YES stores the name, which the slot list then shows.
TEST(PlayerRename, ASaveIsRenamedByTheArrowsAndEnter) {
    temp_dir t;
    std::string log, name, lit;
    std::vector<step> steps = to_options();
    for (int i = 0; i < 4; i++) steps.push_back({"down to SAVE DATA", press(SDLK_DOWN), nullptr});
    steps.push_back({"the slot's actions", press(SDLK_RETURN), [](const screen &s) { return slot_lit(s) == "RENAME"; }});
    steps.push_back({"the name entry", press(SDLK_RETURN), [&](const screen &s) {
                         if (!naming(s)) return false;
                         name = name_shown(s), lit = cell_lit(s);
                         log += "name '" + name + "' on " + lit + "\n";
                         return true;
                     }});
    steps.push_back({"right on the grid", press(SDLK_RIGHT), [&](const screen &s) { return !cell_lit(s).empty() && cell_lit(s) != lit; }});
    steps.push_back({"down on the grid", press(SDLK_DOWN), [&](const screen &s) {
                         if (cell_lit(s).empty() || cell_lit(s) == lit) return false;
                         lit = cell_lit(s);
                         return true;
                     }});
    steps.push_back({"enter the letter", press(SDLK_RETURN), [&](const screen &s) {
                         if (!naming(s) || name_shown(s) == name) return false;
                         name = name_shown(s);
                         log += "entered '" + name + "'\n";
                         return true;
                     }});
    // To END: up into the button row from the top row, then right along it.
    steps.push_back({"up", press(SDLK_UP), [&](const screen &s) { return !cell_lit(s).empty() && cell_lit(s) != lit; }});
    steps.push_back({"up to the buttons", press(SDLK_UP), [](const screen &s) { return cell_lit(s) == "SPACE"; }});
    steps.push_back({"right", press(SDLK_RIGHT), [](const screen &s) { return cell_lit(s) == "BACK"; }});
    steps.push_back({"right to END", press(SDLK_RIGHT), [](const screen &s) { return cell_lit(s) == "END"; }});
    std::string answer;
    steps.push_back({"END asks", press(SDLK_RETURN), [&](const screen &s) {
                         answer = slot_lit(s);
                         return asks(s);
                     }});
    steps.push_back({"to YES", press(SDLK_RIGHT), [&](const screen &s) { return !slot_lit(s).empty() && slot_lit(s) != answer; }});
    steps.push_back({"YES", press(SDLK_RETURN), [](const screen &s) { return !naming(s) && !asks(s) && slot_lit(s) == "RENAME"; }});
    steps.push_back({"back to the slots", press(SDLK_BACKSPACE), [&](const screen &s) {
                         for (const seen &e : s.els)
                             if (e.kind == MIVO_UI_TEXT && e.text.find(name) != std::string::npos && !name.empty()) {
                                 log += "listed '" + e.text + "'\n";
                                 return true;
                             }
                         return false;
                     }});
    const std::string r = walk(t, steps, log);
    ASSERT_EQ(r.substr(0, 5), "done\n") << r;
    EXPECT_NE(r.find("listed"), std::string::npos) << r;
}

// Every option page walked by a controller from its first row to BACK and left by its back
// button; on CONTROLS a key capture begun with CROSS is left with the back button and another
// with START, and the page stays open.
TEST(PlayerPadWalk, EveryOptionPageIsWalkedAndAKeyCaptureLeftByThePad) {
    temp_dir t;
    std::string log, passed;
    const char *const pages[] = {"GAME", "SOUND", "CONTROLS", "DISPLAY"};
    std::vector<step> steps = to_options();
    auto capturing = [](const screen &s) {
        for (const seen &e : s.els)
            if (e.kind == MIVO_UI_TEXT && e.text.find("...") != std::string::npos) return true;
        return false;
    };
    for (int k = 0; k < 4; k++) {
        // The options menu keeps its cursor on the page left: the next page is one row down.
        if (k > 0) steps.push_back({"down the options", press(SDLK_DOWN), nullptr});
        const std::string title = pages[k];
        steps.push_back({"a page", press(SDLK_RETURN), [&log, title](const screen &s) {
                             if (s.of("label").empty() || !s.of("menu.label").empty()) return false;
                             log += "page " + title + ":";
                             return true;
                         }});
        if (title == "CONTROLS") {
            steps.push_back({"a key capture", press(SDLK_RETURN), capturing});
            steps.push_back({"the back button leaves it", press(SDLK_BACKSPACE), [&](const screen &s) {
                                 if (capturing(s) || s.of("label").empty()) return false;
                                 log += " left by CIRCLE";
                                 return true;
                             }});
            steps.push_back({"another key capture", press(SDLK_RETURN), capturing});
            steps.push_back({"START leaves it", press(SDLK_P), [&](const screen &s) {
                                 if (capturing(s) || s.of("label").empty()) return false;
                                 log += " left by START";
                                 return true;
                             }});
        }
        for (const step &d : down_to("BACK", 30, &passed)) steps.push_back(d);
        steps.push_back({"back to the options", press(SDLK_BACKSPACE), [&](const screen &s) {
                             if (s.of("menu.label").empty() || s.of("menu.label")[0].text != "GAME") return false;
                             log += " " + passed + "\n";
                             passed.clear();
                             return true;
                         }});
    }
    const std::string r = walk(t, steps, log, true);
    ASSERT_EQ(r.substr(0, 5), "done\n") << r;
    EXPECT_NE(r.find("left by CIRCLE left by START"), std::string::npos) << r;
    for (const char *page : pages) EXPECT_NE(r.find(std::string("page ") + page), std::string::npos) << r;
}

// Two presses of DOWN made between two frames (each let go before the next, as a quick thumb
// does while the program runs behind) move an option page's cursor two rows, by the keys and by
// a controller's d-pad alike.
TEST(PlayerPadWalk, TwoPressesBetweenTwoFramesAreTwoSteps) {
    for (bool by_pad : {false, true}) {
        temp_dir t;
        std::string log;
        int from = -1;
        std::vector<step> steps = to_options();
        steps.push_back({"down to SOUND", press(SDLK_DOWN), [](const screen &s) { return !s.of("menu.label").empty(); }});
        steps.push_back({"into the page", press(SDLK_RETURN), [&from](const screen &s) {
                             if (s.of("label").empty() || !s.of("menu.label").empty()) return false;
                             from = lit_row(s);
                             return from >= 0;
                         }});
        step twice{"DOWN twice between two frames", nullptr, [&](const screen &s) {
                       const int now = lit_row(s);
                       if (now == from) return false;
                       log += "from row " + std::to_string(from) + " to row " + std::to_string(now);
                       return true;
                   }};
        twice.act = [](player &p) {
            for (int i = 0; i < 4; i++) {
                p.key(SDLK_DOWN, i % 2 == 0);
                if (p.pad) SDL_UpdateJoysticks();
            }
        };
        steps.push_back(twice);
        const std::string r = walk(t, steps, log, by_pad);
        ASSERT_EQ(r.substr(0, 5), "done\n") << (by_pad ? "pad: " : "keys: ") << r;
        int a = -1, b = -1;
        const size_t at = r.find("from row ");
        ASSERT_NE(at, std::string::npos) << r;
        ASSERT_EQ(sscanf(r.c_str() + at, "from row %d to row %d", &a, &b), 2) << r;
        EXPECT_EQ(b, a + 2) << (by_pad ? "pad: " : "keys: ") << r;
    }
}

namespace {

// The first text shown that reads `text` (in `role` when given); kind -1 when none.
seen text_el(const screen &s, const std::string &text, const std::string &role = "") {
    for (const seen &e : s.els)
        if (e.kind == MIVO_UI_TEXT && e.text == text && (role.empty() || e.role == role)) return e;
    return seen{-1, 0, 0, 0, 0, 0, "", ""};
}

// A step that clicks the middle of the text `text` and waits for `shows`.
step click_on(const std::string &text, std::function<bool(const screen &)> shows, const std::string &role = "") {
    return {"a click on a text", nullptr, std::move(shows), [text, role](player &p) {
                const seen e = text_el(p.now, text, role);
                if (e.kind < 0) p.finish("no " + text + " to click\n" + dump(p.now));
                p.click((e.x0 + e.x1) / 2, (e.y0 + e.y1) / 2);
            }};
}

// A step that clicks the right button anywhere (the way back) and waits for `shows`.
step right_click(std::function<bool(const screen &)> shows) {
    return {"a right click", nullptr, std::move(shows), [](player &p) { p.click(256, 200, SDL_BUTTON_RIGHT); }};
}

// The menu shows `label` among its rows.
std::function<bool(const screen &)> menu_with(const std::string &label) {
    return [label](const screen &s) { return text_el(s, label, "menu.label").kind >= 0; };
}

// The select screen is up.
bool selecting(const screen &s) { return !s.of("select.row").empty(); }

// The value element of the option row labelled `label` (kind -1 when none).
seen value_el(const screen &s, const std::string &label) {
    const int row = row_of(s, label);
    for (const seen &e : s.els)
        if (e.kind == MIVO_UI_TEXT && e.row == row && row >= 0 && (e.role == "value" || e.role == "value.focus")) return e;
    return seen{-1, 0, 0, 0, 0, 0, "", ""};
}

}  // namespace

// The mouse alone, no key between: the title, the main menu, each select left (by the right
// button) and entered again, the options menu and two of its pages, a row clicked on each. The
// pointer works on every screen after every path; EARLY PRESS steps up by a click right of its
// value and down by one left of it.
TEST(PlayerMouse, EveryScreenAnswersTheMouseAloneAfterEveryPath) {
    std::string log, early;
    std::vector<step> steps;
    steps.push_back({"a click on the title", nullptr, menu_with("STORY MODE"), [](player &p) { p.click(256, 180); }});
    for (const char *mode : {"STORY MODE", "PRACTICE", "STORY MODE"}) {
        steps.push_back(click_on(mode, selecting, "menu.label"));
        steps.push_back(click_on("Demo B", [](const screen &s) { return text_el(s, "Demo B", "select.name").kind >= 0; }, "select.row"));
        steps.push_back(right_click(menu_with("STORY MODE")));
        steps.push_back(click_on("OPTIONS", menu_with("GAME"), "menu.label"));
        steps.push_back(click_on("GAME", [](const screen &s) { return row_of(s, "EARLY PRESS") >= 0; }, "menu.label"));
        steps.push_back({"a click right of EARLY PRESS's value", nullptr,
                         [&](const screen &s) {
                             const seen v = value_el(s, "EARLY PRESS");
                             if (v.kind < 0 || v.text == early) return false;
                             log += "early " + early + " up to " + v.text + "\n";
                             return atoi(v.text.c_str()) > atoi(early.c_str());
                         },
                         [&](player &p) {
                             const seen v = value_el(p.now, "EARLY PRESS");
                             if (v.kind < 0) p.finish("no EARLY PRESS value\n" + dump(p.now));
                             early = v.text;
                             p.click(v.x1 + 2, (v.y0 + v.y1) / 2);
                         }});
        steps.push_back({"a click left of it", nullptr,
                         [&](const screen &s) {
                             const seen v = value_el(s, "EARLY PRESS");
                             if (v.kind < 0 || v.text == early) return false;
                             log += "early " + early + " down to " + v.text + "\n";
                             return atoi(v.text.c_str()) < atoi(early.c_str());
                         },
                         [&](player &p) {
                             const seen v = value_el(p.now, "EARLY PRESS");
                             early = v.text;
                             p.click(v.x0 - 2, (v.y0 + v.y1) / 2);
                         }});
        steps.push_back(click_on("BACK", menu_with("SOUND"), "label"));
        steps.push_back(click_on("SOUND", [](const screen &s) { return row_of(s, "MONO") >= 0; }, "menu.label"));
        auto mono = std::make_shared<std::string>();
        steps.push_back({"a click on MONO", nullptr,
                         [mono](const screen &s) { return value_el(s, "MONO").kind >= 0 && value_el(s, "MONO").text != *mono; },
                         [mono](player &p) {
                             *mono = value_el(p.now, "MONO").text;
                             const seen l = text_el(p.now, "MONO", "label");
                             p.click((l.x0 + l.x1) / 2, (l.y0 + l.y1) / 2);
                         }});
        steps.push_back(click_on("BACK", menu_with("SOUND"), "label"));
        steps.push_back(right_click(menu_with("STORY MODE")));
        log += std::string("round with ") + mode + "\n";
    }
    // On the software back end and on OpenGL.
    for (const int renderer : {0, 2}) {
        SCOPED_TRACE(renderer);
        temp_dir run;
        early.clear();
        log.clear();
        const std::string r = walk(run, steps, log, false, renderer);
        EXPECT_EQ(r.substr(0, 5), "done\n") << r;
    }
}

// On the display page: the mouse points at VSYNC, then the keys move the cursor off it and the
// resting pointer does not take it back; a click right of VSYNC's value changes it, a click on
// the APPLY entry applies it as its key does, and a click on the footer's BACK leaves the page.
TEST(PlayerMouse, ApplyAndTheFooterAnswerAClickAndARestingPointerLeavesTheKeysTheCursor) {
    temp_dir t;
    std::string log, first;
    const std::string ROW = "VSYNC";
    std::vector<step> steps = {{"a click on the title", nullptr, menu_with("STORY MODE"), [](player &p) { p.click(256, 180); }},
                               click_on("OPTIONS", menu_with("GAME"), "menu.label"),
                               click_on("DISPLAY", [&](const screen &s) {
                                   first = value_of(s, ROW);
                                   return !first.empty();
                               }, "menu.label")};
    steps.push_back({"the mouse onto VSYNC", nullptr, [&](const screen &s) { return on_row(s, ROW); }, [&](player &p) {
                         const seen l = text_el(p.now, ROW, "label");
                         p.mouse_to((l.x0 + l.x1) / 2, (l.y0 + l.y1) / 2);
                     }});
    auto lit = std::make_shared<int>(0);
    steps.push_back({"down by the key", press(SDLK_DOWN), [=](const screen &s) {
                         if (on_row(s, ROW)) {
                             *lit = 0;
                             return false;
                         }
                         return ++*lit > 30;  // off VSYNC for half a second, the pointer resting on it
                     }});
    steps.push_back({"a click right of the value", nullptr,
                     [&](const screen &s) { return value_of(s, ROW) != first && !value_of(s, ROW).empty() && !s.of("apply").empty(); },
                     [&](player &p) {
                         const seen v = value_el(p.now, ROW);
                         p.click(v.x1 + 2, (v.y0 + v.y1) / 2);
                     }});
    std::string changed;
    steps.push_back({"a click on APPLY", nullptr,
                     [&](const screen &s) {
                         changed = value_of(s, ROW);
                         return s.of("apply").empty() && changed != first;
                     },
                     [&](player &p) {
                         const std::vector<seen> a = p.now.of("apply");
                         if (a.empty()) p.finish("no APPLY entry\n" + dump(p.now));
                         log += "apply reads '" + a[0].text + "'\n";
                         p.click((a[0].x0 + a[0].x1) / 2, (a[0].y0 + a[0].y1) / 2);
                     }});
    steps.push_back({"a click on the footer", nullptr, menu_with("GAME"), [&](player &p) {
                         const std::vector<seen> f = p.now.of("footer");
                         if (f.empty()) p.finish("no footer\n" + dump(p.now));
                         log += "footer reads '" + f[0].text + "'\n";
                         p.click((f[0].x0 + f[0].x1) / 2, (f[0].y0 + f[0].y1) / 2);
                     }});
    const std::string r = walk(t, steps, log);
    ASSERT_EQ(r.substr(0, 5), "done\n") << r;
}

// Each way in alone, as a person has it: the keys (no touch screen registered: SDL's own pen and
// mouse devices are none), a controller, the mouse, a touch screen (simulated by the program's
// touch mode); each sees its own footer on the display page: a key's or button's word before
// BACK, and a touch screen the word alone.
TEST(PlayerDevices, EachDeviceAloneSeesItsOwnFooter) {
    enum how { KEYS, PAD, MOUSE, TOUCH };
    const struct {
        how by;
        const char *name;
        bool worded;  // the footer names the key or button before BACK
    } cases[] = {{KEYS, "keys", true}, {PAD, "pad", true}, {MOUSE, "mouse", true}, {TOUCH, "touch", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir t;
        std::string log, footer;
        const auto display_page = [&](const screen &s) {
            const std::vector<seen> f = s.of("footer");
            if (value_of(s, "VSYNC").empty() || f.empty()) return false;
            footer = f[0].text;
            log += "footer '" + footer + "'\n";
            return true;
        };
        std::vector<step> steps;
        if (c.by == KEYS || c.by == PAD) {
            steps = to_options({{"down", press(SDLK_DOWN), nullptr},
                                {"down", press(SDLK_DOWN), nullptr},
                                {"down", press(SDLK_DOWN), nullptr},
                                {"the display page", press(SDLK_RETURN), display_page}});
        } else {
            steps = {{"a tap on the title", nullptr, menu_with("STORY MODE"), [](player &p) { p.click(256, 180); }},
                     click_on("OPTIONS", menu_with("GAME"), "menu.label"), click_on("DISPLAY", display_page, "menu.label")};
        }
        if (c.by == TOUCH) setenv("MIVO_TOUCH_SIM", "1", 1);
        const std::string r = walk(t, steps, log, c.by == PAD);
        unsetenv("MIVO_TOUCH_SIM");
        ASSERT_EQ(r.substr(0, 5), "done\n") << r;
        const size_t at = r.find("footer '");
        ASSERT_NE(at, std::string::npos) << r;
        const std::string shown = r.substr(at + 8, r.find('\'', at + 8) - at - 8);
        EXPECT_EQ(shown.find(':') != std::string::npos, c.worded) << "the footer reads '" << shown << "'";
        if (c.by == PAD) {
            EXPECT_EQ(shown.find("BKSP"), std::string::npos) << "a key's word for the pad: " << shown;
        }
    }
}

namespace {

// Some text shown asks a question.
bool question_shown(const screen &s) {
    for (const seen &e : s.els)
        if (e.kind == MIVO_UI_TEXT && e.text.find('?') != std::string::npos) return true;
    return false;
}

bool options_menu(const screen &s) { return !s.of("menu.label").empty() && s.of("menu.label")[0].text == "GAME"; }
bool main_menu(const screen &s) { return !s.of("menu.label").empty() && s.of("menu.label")[0].text == "STORY MODE" && !question_shown(s); }

// The back keys a person has: the keyboard's ESCAPE and Backspace, a controller's CIRCLE (its
// steps' Backspace pressed as the controller's back button).
struct back_key {
    const char *name;
    bool escape, pad;
};
constexpr back_key BACK_KEYS[] = {{"ESCAPE", true, false}, {"Backspace", false, false}, {"CIRCLE", false, true}};

// The back key on a front-end screen, whose way out shows `out`: ESCAPE asks the quit question
// and a second ESCAPE answers NO first, then Backspace (or CIRCLE) takes the way out; `log`
// gathers the ways taken.
void back_steps(const back_key &b, std::vector<step> &steps, const char *what, std::function<bool(const screen &)> out,
                std::string *log) {
    if (b.escape) {
        steps.push_back({"ESCAPE asks", press(SDLK_ESCAPE), question_shown});
        steps.push_back({"ESCAPE answers NO", press(SDLK_ESCAPE), [](const screen &s) { return !question_shown(s); }});
    }
    steps.push_back({what, press(SDLK_BACKSPACE), [log, what, out](const screen &s) {
                         if (!out(s)) return false;
                         if (log) *log += std::string(what) + "\n";
                         return true;
                     }});
}

}  // namespace

// Every front-end screen and question answers each back key. Backspace and a controller's CIRCLE
// take the way out: an option page, the calibration page and the slot page go back to where they
// were opened from, the options menu and the dancer select to the main menu, the main menu to
// the quit question, which the back key answers NO. ESCAPE asks the quit question on each screen
// of the front end, and a second ESCAPE answers it NO, the screen staying.
TEST(PlayerBack, EveryFrontEndScreenAnswersEachBackKey) {
    for (const back_key &b : BACK_KEYS) {
        SCOPED_TRACE(b.name);
        std::string log;
        const auto back = [&](std::vector<step> &steps, const char *what, std::function<bool(const screen &)> out) {
            back_steps(b, steps, what, std::move(out), nullptr);
        };
        std::vector<step> steps = to_options();
        steps.push_back({"the game page", press(SDLK_RETURN), [](const screen &s) { return row_of(s, "EARLY PRESS") >= 0; }});
        back(steps, "back from the game page", options_menu);
        steps.push_back({"down to SOUND", press(SDLK_DOWN), nullptr});
        steps.push_back({"the sound page", press(SDLK_RETURN), [](const screen &s) { return row_of(s, "MONO") >= 0; }});
        for (const step &d : down_to("CALIBRATE DELAY", 8, nullptr)) steps.push_back(d);
        steps.push_back({"the calibration page", press(SDLK_RETURN), [](const screen &s) { return row_of(s, "MONO") < 0 && !s.of("label").empty(); }});
        back(steps, "back from the calibration", [](const screen &s) { return row_of(s, "MONO") >= 0; });
        back(steps, "back from the sound page", options_menu);
        for (int i = 0; i < 3; i++) steps.push_back({"down to SAVE DATA", press(SDLK_DOWN), nullptr});
        steps.push_back({"the slot page", press(SDLK_RETURN), [](const screen &s) { return s.of("menu.label").empty(); }});
        back(steps, "back from the slot page", options_menu);
        back(steps, "back from the options", main_menu);
        for (int i = 0; i < 3; i++) steps.push_back({"up to STORY MODE", press(SDLK_UP), nullptr});
        steps.push_back({"the story's select", press(SDLK_RETURN), selecting});
        back(steps, "back from the select", main_menu);
        steps.push_back({"back on the main menu asks", press(SDLK_BACKSPACE), question_shown});
        steps.push_back({"back answers the question", press(b.escape ? SDLK_ESCAPE : SDLK_BACKSPACE), main_menu});
        // On the software back end and on OpenGL.
        for (const int renderer : {0, 2}) {
            SCOPED_TRACE(renderer);
            temp_dir run;
            const std::string r = walk(run, steps, log, b.pad, renderer);
            EXPECT_EQ(r.substr(0, 5), "done\n") << r;
        }
    }
}

// A story round lost (the player presses nothing): its prompt (RETRY / QUIT) answers each back
// key with QUIT, back to the main menu, as its QUIT row does.
TEST(PlayerBack, TheLostRoundsPromptQuitsOnEachBackKey) {
    const struct {
        const char *name;
        SDL_Keycode key;
        bool pad;
    } backs[] = {{"ESCAPE", SDLK_ESCAPE, false}, {"Backspace", SDLK_BACKSPACE, false}, {"CIRCLE", SDLK_BACKSPACE, true}};
    for (const auto &b : backs) {
        SCOPED_TRACE(b.name);
        temp_dir t;
        const int hz = 60;
        to_story way{hz};
        long since = 0, asked = -1;
        std::string words;
        const std::string r = play(t, hz, 20L * hz * 60, [&](player &p) {
            if (b.pad && !p.pad) p.plug_pad();
            const screen &s = p.now;
            if (!way.frame(p)) return false;
            since++;
            const std::vector<seen> shown = s.of("pause.words");
            if (asked < 0 && !shown.empty() && s.of("hud.step").empty()) {
                asked = since;
                for (const seen &e : shown) words += e.text + "|";
            }
            if (asked < 0) return false;
            // A person reads the prompt a second, then presses the back key, again each second.
            if ((since - asked) % hz == hz - 1) p.tap(b.key);
            if (main_menu(s)) {
                p.log = "prompt " + words + "\n";
                return true;
            }
            if (since - asked > 6 * hz) p.finish("the back key did not take the prompt's way out: " + words + "\n" + dump(s));
            return false;
        });
        EXPECT_EQ(r.substr(0, 5), "done\n") << r;
    }
}

// SAVE DATA > RENAME by the mouse: END asks, a click on YES stores the name and the cursor stands
// on RENAME, not on the row that came under the resting pointer.
TEST(PlayerRename, AfterYesByTheMouseTheCursorStandsOnRename) {
    temp_dir t;
    std::string log;
    auto click_target = [](player &p, int kind, int index) {
        for (const seen &e : p.now.els)
            if (e.kind == MIVO_UI_TARGET && e.font == kind && e.pal == index) {
                p.click((e.x0 + e.x1) / 2, (e.y0 + e.y1) / 2);
                return;
            }
        p.finish("no target " + std::to_string(kind) + "/" + std::to_string(index) + "\n" + dump(p.now));
    };
    std::vector<step> steps = {{"a click on the title", nullptr, menu_with("STORY MODE"), [](player &p) { p.click(256, 180); }},
                               click_on("OPTIONS", menu_with("GAME"), "menu.label"),
                               click_on("SAVE DATA", [](const screen &s) { return !slot_lit(s).empty(); }, "menu.label")};
    steps.push_back({"a click on the slot", nullptr, [](const screen &s) { return text_el(s, "RENAME", "slots.row").kind >= 0; },
                     [](player &p) {
                         const std::string lit = slot_lit(p.now);
                         const seen e = text_el(p.now, lit, "slots.row");
                         p.click((e.x0 + e.x1) / 2, (e.y0 + e.y1) / 2);
                     }});
    steps.push_back(click_on("RENAME", naming, "slots.row"));
    steps.push_back({"a click on END", nullptr, asks, [&](player &p) { click_target(p, 4 /* a list row */, 42); }});
    auto rested = std::make_shared<int>(0);
    steps.push_back({"a click on YES", nullptr,
                     [=](const screen &s) {
                         if (naming(s) || asks(s) || slot_lit(s).empty()) return false;
                         if (slot_lit(s) != "RENAME") return true;  // judged below
                         return ++*rested > 30;                     // half a second with the pointer resting
                     },
                     [](player &p) {
                         const seen e = text_el(p.now, "YES", "slots.row");
                         if (e.kind < 0) p.finish("no YES\n" + dump(p.now));
                         p.click((e.x0 + e.x1) / 2, (e.y0 + e.y1) / 2);
                     }});
    steps.push_back({"the cursor", nullptr, [&](const screen &s) {
                         log += "on " + slot_lit(s) + "\n";
                         return true;
                     }, [](player &) {}});
    const std::string r = walk(t, steps, log);
    ASSERT_EQ(r.substr(0, 5), "done\n") << r;
    EXPECT_NE(r.find("on RENAME"), std::string::npos) << r;
}

namespace {

// The title is up, with no question over it.
bool on_title(const screen &s) { return !s.of("title.name").empty() && s.of("menu.label").empty() && !question_shown(s); }

// The option page whose row `label` is shown, no question over it.
std::function<bool(const screen &)> page_with(const std::string &label) {
    return [label](const screen &s) { return row_of(s, label) >= 0 && !question_shown(s); };
}

}  // namespace

// The front end's other screens and questions, each back key on each: the title and the top
// menu ask whether to quit (a controller's CIRCLE as the keyboard's Backspace), and the back key
// answers NO; CONTROLS and the manual go back to the options menu; a change waiting on the
// display page asks whether to apply it, where the back key takes CANCEL back to the page; the
// name entry with nothing left to take away asks whether to leave it (its hint says BACK), the
// back key answering NO; the versus screen turns the player's box to LEAVE, which a confirm
// takes; the practice's select goes back to the main menu; the slot page --pick-slot opens at
// start goes back to the title. ESCAPE asks the quit question on every screen but the name
// entry, which it leaves, and a second ESCAPE answers NO.
TEST(PlayerBack, EveryOtherFrontEndScreenAnswersEachBackKey) {
    for (const back_key &b : BACK_KEYS) {
        SCOPED_TRACE(b.name);
        std::string log;
        const auto back = [&](std::vector<step> &steps, const char *what, std::function<bool(const screen &)> out) {
            back_steps(b, steps, what, std::move(out), &log);
        };
        std::vector<step> steps;
        // The title: the quit question, answered NO by the back key.
        steps.push_back({"the title", nullptr, [](const screen &s) { return s.has_text("PRESS START BUTTON"); }, [](player &) {}});
        steps.push_back({"back on the title asks", press(b.escape ? SDLK_ESCAPE : SDLK_BACKSPACE), question_shown});
        steps.push_back({"back answers NO", press(b.escape ? SDLK_ESCAPE : SDLK_BACKSPACE), on_title});
        for (const step &s : to_options()) steps.push_back(s);
        // CONTROLS, the options menu's third row.
        steps.push_back({"down", press(SDLK_DOWN), nullptr});
        steps.push_back({"down", press(SDLK_DOWN), nullptr});
        steps.push_back({"the controls page", press(SDLK_RETURN), page_with("MOVE 1")});
        back(steps, "back from the controls", options_menu);
        // DISPLAY with VSYNC changed: the question, CANCEL back to the page; the change undone.
        steps.push_back({"down to DISPLAY", press(SDLK_DOWN), nullptr});
        steps.push_back({"the display page", press(SDLK_RETURN), page_with("VSYNC")});
        for (const step &d : down_to("VSYNC", 8, nullptr)) steps.push_back(d);
        steps.push_back({"VSYNC changed", press(SDLK_RIGHT), [](const screen &s) { return !s.of("apply").empty(); }});
        if (b.escape) {
            steps.push_back({"ESCAPE asks", press(SDLK_ESCAPE), question_shown});
            steps.push_back({"ESCAPE answers NO", press(SDLK_ESCAPE), page_with("VSYNC")});
        }
        steps.push_back({"back asks to apply", press(SDLK_BACKSPACE), [](const screen &s) { return s.has_text("APPLY THE CHANGES?"); }});
        steps.push_back({"back takes CANCEL", press(SDLK_BACKSPACE), [](const screen &s) {
                             return page_with("VSYNC")(s) && !s.of("apply").empty();
                         }});
        steps.push_back({"VSYNC as it was", press(SDLK_LEFT), [](const screen &s) { return s.of("apply").empty(); }});
        back(steps, "back from the display page", options_menu);
        // The manual, the sixth row.
        steps.push_back({"down", press(SDLK_DOWN), nullptr});
        steps.push_back({"down to MANUAL", press(SDLK_DOWN), nullptr});
        steps.push_back({"the manual", press(SDLK_RETURN), [](const screen &s) { return !s.of("manual.header").empty(); }});
        back(steps, "back from the manual", options_menu);
        // SAVE DATA > RENAME: the name entry on an empty name.
        steps.push_back({"up to SAVE DATA", press(SDLK_UP), nullptr});
        steps.push_back({"the slot page", press(SDLK_RETURN), [](const screen &s) { return !slot_lit(s).empty(); }});
        steps.push_back({"the slot's actions", press(SDLK_RETURN), [](const screen &s) { return slot_lit(s) == "RENAME"; }});
        steps.push_back({"the name entry", press(SDLK_RETURN), [](const screen &s) { return naming(s) && !asks(s); }});
        if (b.escape) {
            steps.push_back({"ESCAPE leaves the name entry", press(SDLK_ESCAPE), [&log](const screen &s) {
                                 if (naming(s) || asks(s) || slot_lit(s) != "RENAME") return false;
                                 log += "back from the name entry\n";
                                 return true;
                             }});
        } else {
            steps.push_back({"back asks to leave", press(SDLK_BACKSPACE), [](const screen &s) { return asks(s) && !naming(s); }});
            steps.push_back({"back answers NO", press(SDLK_BACKSPACE), [](const screen &s) { return naming(s) && !asks(s); }});
            steps.push_back({"back asks again", press(SDLK_BACKSPACE), [](const screen &s) { return asks(s) && !naming(s); }});
            steps.push_back({"to YES", press(SDLK_RIGHT), nullptr});
            steps.push_back({"YES leaves", press(SDLK_RETURN), [&log](const screen &s) {
                                 if (naming(s) || asks(s) || slot_lit(s) != "RENAME") return false;
                                 log += "back from the name entry\n";
                                 return true;
                             }});
        }
        back(steps, "back from the slot's actions", [](const screen &s) { return !slot_lit(s).empty() && slot_lit(s) != "RENAME"; });
        back(steps, "back from the slot page", options_menu);
        back(steps, "back from the options", main_menu);
        // The top menu asks, and the back key answers NO.
        steps.push_back({"back on the main menu asks", press(b.escape ? SDLK_ESCAPE : SDLK_BACKSPACE), question_shown});
        steps.push_back({"back answers the question", press(b.escape ? SDLK_ESCAPE : SDLK_BACKSPACE), main_menu});
        // VERSUS, the second row: the box turns to LEAVE, a confirm leaves.
        for (int i = 0; i < 3; i++) steps.push_back({"up to STORY MODE", press(SDLK_UP), nullptr});
        steps.push_back({"down to VERSUS", press(SDLK_DOWN), nullptr});
        steps.push_back({"the versus screen", press(SDLK_RETURN), [](const screen &s) { return !s.of("versus.player_name").empty(); }});
        back(steps, "back turns the box to LEAVE", [](const screen &s) { return text_el(s, "LEAVE", "versus.player_name").kind >= 0; });
        // The screen fades out before the menu comes: one confirm, not another on the menu.
        auto confirmed = std::make_shared<bool>(false);
        steps.push_back({"a confirm leaves", nullptr, main_menu, [confirmed](player &p) {
                             if (!*confirmed) p.tap(SDLK_RETURN);
                             *confirmed = true;
                         }});
        // PRACTICE's select, the third row.
        // DOWN until the menu's help speaks of PRACTICE (the menu takes keys once it has come in).
        for (int i = 0; i < 4; i++)
            steps.push_back({"down to PRACTICE",
                             [](const screen &s) { return help_text(s).rfind("Practise", 0) == 0 ? SDL_Keycode(0) : SDLK_DOWN; },
                             [](const screen &s) { return main_menu(s) && help_text(s).rfind("Practise", 0) == 0; }});
        steps.push_back({"the practice's select", press(SDLK_RETURN), selecting});
        back(steps, "back from the practice's select", main_menu);
        temp_dir run;
        std::string r = walk(run, steps, log, b.pad);
        EXPECT_EQ(r.substr(0, 5), "done\n") << r;
        // The slot page the command line opens at start goes back to the title.
        std::vector<step> pick = {{"the slot page at start", nullptr, [](const screen &s) { return !slot_lit(s).empty(); }, [](player &) {}}};
        back(pick, "back from the slot page at start", on_title);
        temp_dir run2;
        log.clear();
        r = walk(run2, pick, log, b.pad, -1, nullptr, {"--pick-slot"});
        EXPECT_EQ(r.substr(0, 5), "done\n") << r;
    }
}

// The Dance View as a person uses it, by the keys and by a controller: TRIANGLE tapped between
// two frames (pressed and let go before the program looks) shows and hides the view's menu (here
// the panel that says the menu needs the disc); ESCAPE, or a controller's START, opens the
// view's pause, whose CANCEL each back key takes, the view staying; a back key in the view opens
// the pause too, and its QUIT leaves the view.
TEST(PlayerDanceView, TapsReachTheViewAndBackKeysAnswerItsPause) {
    for (const bool by_pad : {false, true}) {
        SCOPED_TRACE(by_pad ? "pad" : "keys");
        std::string log;
        const auto menu_shown = [](const screen &s) { return !s.of("dview.needs_disc").empty() && s.of("pause.words").empty(); };
        const auto menu_hidden = [](const screen &s) { return s.of("dview.needs_disc").empty() && s.of("pause.words").empty(); };
        const auto paused = [](const screen &s) {
            for (const seen &e : s.of("pause.words"))
                if (e.text == "CANCEL") return true;
            return false;
        };
        const auto tap_between = [](SDL_Keycode k) { return [k](player &p) { p.quick_tap(k); }; };
        std::vector<step> steps = {{"the Dance View", nullptr, menu_shown, [](player &p) { p.see_empty = true; }},
                                   {"TRIANGLE tapped hides the menu", nullptr, menu_hidden, tap_between(SDLK_Z)},
                                   {"TRIANGLE tapped shows it", nullptr, menu_shown, tap_between(SDLK_Z)}};
        // The pause, opened by the keys' ESCAPE or the controller's START, closed by each back key.
        const std::vector<SDL_Keycode> backs = by_pad ? std::vector<SDL_Keycode>{SDLK_BACKSPACE}
                                                      : std::vector<SDL_Keycode>{SDLK_ESCAPE, SDLK_BACKSPACE};
        for (const SDL_Keycode k : backs) {
            steps.push_back({"the pause", press(by_pad ? SDLK_P : SDLK_ESCAPE), paused});
            steps.push_back({"a back key takes CANCEL", press(k), [&log, menu_shown](const screen &s) {
                                 if (!menu_shown(s)) return false;
                                 log += "cancelled\n";
                                 return true;
                             }});
        }
        steps.push_back({"a back key in the view opens the pause", press(SDLK_BACKSPACE), paused});
        steps.push_back({"down to QUIT", press(SDLK_DOWN), [](const screen &s) {
                             // The cursor's mark stands in the row of the words QUIT.
                             for (const seen &w : s.of("pause.words"))
                                 for (const seen &r : s.of("pause.row"))
                                     for (const seen &c : s.of("pause.cursor"))
                                         if (w.text == "QUIT" && r.row == w.row && c.y0 >= r.y0 && c.y0 < w.y1) return true;
                             return false;
                         }});
        steps.push_back({"QUIT leaves the view", press(SDLK_RETURN), [&log](const screen &s) {
                             if (!s.of("dview.needs_disc").empty() || !s.of("pause.words").empty() || s.texts().empty()) return false;
                             log += "left\n";
                             return true;
                         }});
        temp_dir t;
        const std::string r = walk(t, steps, log, by_pad, -1, nullptr, {"--dview", "DEMA"});
        EXPECT_EQ(r.substr(0, 5), "done\n") << r;
    }
}
