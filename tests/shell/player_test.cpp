// The demo content played as a person plays it: the program's own start-up and loop on the pack
// the build writes beside the program, driven only by key events put on the platform's event
// queue and reading only what the frames show (the UI recorder's boxes, roles and texts). The
// pacing runs on a fake clock; between two frames the player looks at the last one and presses
// keys, as a person does while the program waits for the next frame.
#include "player.h"

// Title, the main menu's story row, the first dancer and a round of the story, played by the
// HUD's prompts for eight bars of the player's own turns: its moves score, at least half of
// those bars are not a MISS, and the player leads the round on the scores shown.
class PlayerRound : public ::testing::TestWithParam<int> {};

TEST_P(PlayerRound, TheStoryIsPlayedFromTheKeysAndThePlayerLeads) {
    const int hz = GetParam();
    temp_dir t;
    to_story way{hz};
    round_player rp{std::max(hz / 10, 2)};
    const std::string r = play(t, hz, 40L * hz * 60, [&](player &p) {
        const screen &s = p.now;
        if (!way.frame(p)) return false;
        rp.frame(p);
        // Eight bars of its own turns played and their verdicts in: the scores as shown.
        if (rp.entries >= 8 && rp.entered_at < 0) {
            int theirs = 0;
            for (const seen &e : s.of("hud.score_p2")) theirs = atoi(e.text.c_str());
            p.log = "entries " + std::to_string(rp.entries) + " misses " + std::to_string(rp.misses) + " score " +
                    std::to_string(rp.best_score) + " against " + std::to_string(theirs);
            return true;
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


// SELECT (the Tab key of the default map, or a controller's button) turns the menu help on: the
// main menu, the options menu and an option page each show a help text of their own.
class PlayerHelp : public ::testing::TestWithParam<bool> {};

TEST_P(PlayerHelp, SelectShowsHelpOnTheMenusAndAPage) {
    temp_dir t;
    std::string log;
    auto help_shown = [&](const std::function<bool(const screen &)> &where) {
        return [&log, where](const screen &s) {
            if (!where(s) || help_text(s).empty()) return false;
            log += help_text(s) + "\n";
            return true;
        };
    };
    const std::string r = walk(t,
                               {TO_MAIN_MENU,
                                {"help on the main menu", press(SDLK_TAB), help_shown([](const screen &) { return true; })},
                                {"down", press(SDLK_DOWN), nullptr},
                                {"down", press(SDLK_DOWN), nullptr},
                                {"down", press(SDLK_DOWN), nullptr},
                                {"the options menu", press(SDLK_RETURN), help_shown([](const screen &s) {
                                     const std::vector<seen> rows = s.of("menu.label");
                                     return !rows.empty() && rows[0].text == "GAME";
                                 })},
                                {"the game page", press(SDLK_RETURN),
                                 help_shown([](const screen &s) { return !s.of("label").empty(); })}},
                               log, GetParam());
    ASSERT_EQ(r.substr(0, 5), "done\n") << r;
    std::vector<std::string> helps;
    for (size_t at = 5, end; (end = r.find('\n', at)) != std::string::npos; at = end + 1) helps.push_back(r.substr(at, end - at));
    ASSERT_EQ(helps.size(), 3u) << r;
    for (const std::string &h : helps) EXPECT_NE(h.find(' '), std::string::npos) << "not words: " << h;
    EXPECT_NE(helps[0], helps[1]);
    EXPECT_NE(helps[1], helps[2]);
}

INSTANTIATE_TEST_SUITE_P(PlayerMenus, PlayerHelp, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &i) { return i.param ? "ByPad" : "ByKeys"; });

// START (the P key) in a practice round pauses it: the pause lists its rows in words, none of them
// a text id standing in for a missing text.
TEST(PlayerMenus, ThePracticePauseShowsThreeWords) {
    temp_dir t;
    std::string log;
    const std::string r = walk(t,
                               {TO_MAIN_MENU, HELP_ON,
                                {"down", press(SDLK_DOWN), nullptr},
                                {"down", press(SDLK_DOWN), nullptr},
                                {"practice", press(SDLK_RETURN), [](const screen &s) { return !s.of("select.name").empty(); }},
                                {"a dancer", press(SDLK_RETURN), [](const screen &s) { return !s.of("hud.step").empty(); }},
                                {"the pause", press(SDLK_P),
                                 [&](const screen &s) {
                                     for (const seen &e : s.of("pause.words")) log += e.text + "\n";
                                     return !log.empty();
                                 }}},
                               log);
    ASSERT_EQ(r.substr(0, 5), "done\n") << r;
    std::vector<std::string> words;
    for (size_t at = 5, end; (end = r.find('\n', at)) != std::string::npos; at = end + 1) words.push_back(r.substr(at, end - at));
    std::string all;
    for (const std::string &w : words) all += "'" + w + "' ";
    EXPECT_EQ(words.size(), 3u) << all;
    for (const std::string &w : words) {
        EXPECT_FALSE(w.empty()) << all;
        EXPECT_EQ(w.find('.'), std::string::npos) << "a text id: " << all;
    }
}

// On the display page a changed row shows the APPLY entry with the key it takes; that key applies
// the change (it is still there after the page is left and opened again). A change left pending
// when the player leaves by the page's BACK row asks whether to apply it.
TEST(PlayerMenus, AnOptionPageAppliesByTheKeyItNamesAndAsksOnBack) {
    temp_dir t;
    std::string log, first, changed;
    const std::string ROW = "VSYNC";
    auto down_to = [](const std::string &label) -> step {
        return {"down to a row", [label](const screen &s) { return on_row(s, label) ? SDL_Keycode(0) : SDLK_DOWN; },
                [label](const screen &s) { return on_row(s, label); }};
    };
    const auto change = [&](const screen &s) {
        const std::string v = value_of(s, ROW);
        if (v.empty() || v == first || !apply_key(s)) return false;
        changed = v;
        return true;
    };
    const std::string r = walk(t,
                               {TO_MAIN_MENU, HELP_ON,
                                {"down", press(SDLK_DOWN), nullptr},
                                {"down", press(SDLK_DOWN), nullptr},
                                {"down", press(SDLK_DOWN), nullptr},
                                {"the options menu", press(SDLK_RETURN),
                                 [](const screen &s) { return !s.of("menu.label").empty() && s.of("menu.label")[0].text == "GAME"; }},
                                {"down", press(SDLK_DOWN), nullptr},
                                {"down", press(SDLK_DOWN), nullptr},
                                {"down", press(SDLK_DOWN), nullptr},
                                {"the display page", press(SDLK_RETURN),
                                 [&](const screen &s) {
                                     first = value_of(s, ROW);
                                     return !first.empty();
                                 }},
                                down_to(ROW),
                                {"a change", press(SDLK_RIGHT), change},
                                {"apply by the key named", apply_key,
                                 [&](const screen &s) { return !apply_key(s) && value_of(s, ROW) == changed; }},
                                {"back to the options", press(SDLK_BACKSPACE), [](const screen &s) { return !s.of("menu.label").empty(); }},
                                {"the display page again", press(SDLK_RETURN),
                                 [&](const screen &s) {
                                     if (value_of(s, ROW).empty()) return false;
                                     if (value_of(s, ROW) != changed) log += "not kept: " + value_of(s, ROW) + " for " + changed + "\n";
                                     return true;
                                 }},
                                down_to(ROW),
                                {"another change", press(SDLK_RIGHT),
                                 [&](const screen &s) { return value_of(s, ROW) != changed && apply_key(s); }},
                                down_to("BACK"),
                                {"the BACK row", press(SDLK_RETURN), [&](const screen &s) {
                                     // The question: a page of its own, its title asking, its rows the answers.
                                     const std::vector<seen> title = s.of("title");
                                     if (title.empty() || title[0].text.find('?') == std::string::npos) return false;
                                     log += "asked " + title[0].text;
                                     for (const seen &e : s.of("label")) log += "|" + e.text;
                                     log += "\n";
                                     return true;
                                 }}},
                               log);
    ASSERT_EQ(r.substr(0, 5), "done\n") << r;
    EXPECT_EQ(r.find("not kept"), std::string::npos) << r;
    const size_t asked = r.find("asked ");
    ASSERT_NE(asked, std::string::npos) << r;
    EXPECT_NE(r.find("|APPLY|", asked), std::string::npos) << "no answer applies: " << r;
}
