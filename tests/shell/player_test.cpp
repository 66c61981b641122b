// The demo content played as a person plays it (the player of player.h): the story's first round
// to its banner at two picture rates, the menus' help by keys and by a controller, the practice
// pause, an option page's APPLY by the key it names, practice from its first prompt, and what the
// player reads reaching the presented picture on every back end.
#include "player.h"

#include <algorithm>

// Title, the main menu's story row, the first dancer and the whole first round of the story,
// played by the HUD's prompts in its free sections and its own turns to the round's banner: no
// prompt is taken down before its face button's beat, its moves score, at most half of the bars
// of each kind are a MISS, and the banner names the player's dancer the winner. The sound plays
// all along (the song heard is what the battle follows).
class PlayerRound : public ::testing::TestWithParam<int> {};

TEST_P(PlayerRound, TheStoryIsPlayedFromTheKeysAndThePlayerWins) {
    const int hz = GetParam();
    temp_dir t;
    to_story go{hz};
    round_player rp{std::max(hz / 10, 2)};
    std::string mine;  // the player's dancer, as the HUD names it
    const std::string r = play(t, hz, 10L * hz * 60, [&](player &p) {
        if (!go.frame(p)) return false;
        const screen &s = p.now;
        rp.frame(p);
        for (const seen &n : s.of("hud.name"))
            if (n.row == 0) mine = n.text;
        for (const seen &e : s.of("hud.banner")) {
            if (e.text.find("WINS") == std::string::npos && e.text.find("LOSE") == std::string::npos) continue;
            p.log = rp.report() + "\nbanner " + e.text + "\nmine " + mine + "\nheard " + std::to_string(p.sound_loud) + "\n";
            return true;
        }
        return false;
    });
    ASSERT_EQ(r.substr(0, 5), "done\n") << r;
    int own = 0, own_missed = 0, free_bars = 0, free_missed = 0, early = 0, score = 0;
    ASSERT_EQ(sscanf(r.c_str() + 5, "own %d missed %d, free %d missed %d, taken early %d, score %d", &own, &own_missed, &free_bars,
                     &free_missed, &early, &score),
              6)
        << r;
    EXPECT_EQ(early, 0) << "a prompt was taken down before its face button was due: " << r;
    EXPECT_GE(own, 8) << r;
    EXPECT_GE(free_bars, 4) << r;
    EXPECT_LE(2 * own_missed, own) << "more than half of the player's own bars were a MISS: " << r;
    EXPECT_LE(2 * free_missed, free_bars) << "more than half of the free bars were a MISS: " << r;
    EXPECT_GT(score, 0) << r;
    const size_t banner = r.find("\nbanner "), named = r.find("\nmine ");
    ASSERT_NE(named, std::string::npos) << r;
    const std::string name = r.substr(named + 6, r.find('\n', named + 6) - named - 6);
    EXPECT_FALSE(name.empty()) << r;
    EXPECT_EQ(r.substr(banner + 8, r.find('\n', banner + 8) - banner - 8), name + " WINS") << r;
    EXPECT_EQ(r.find("\nheard 0\n"), std::string::npos) << "the song was never heard: " << r;
}

INSTANTIATE_TEST_SUITE_P(Pacing, PlayerRound, ::testing::Values(60, 144),
                         [](const ::testing::TestParamInfo<int> &i) { return std::to_string(i.param) + "Hz"; });

namespace {

// Down on a menu with its help on: done once the help names another row (another text that
// changes meanwhile does not count). `memo` keeps the help shown at the press.
step down_moving(std::string &memo) {
    return {"down",
            [&memo](const screen &s) {
                memo = help_text(s);
                return SDLK_DOWN;
            },
            [&memo](const screen &s) { return !help_text(s).empty() && help_text(s) != memo; }};
}

}  // namespace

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
    std::string log, help;
    const std::string r = walk(t,
                               {TO_MAIN_MENU, HELP_ON, down_moving(help), down_moving(help),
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
                               to_options({{"down", press(SDLK_DOWN), nullptr},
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
                                 }}}),
                               log);
    ASSERT_EQ(r.substr(0, 5), "done\n") << r;
    EXPECT_EQ(r.find("not kept"), std::string::npos) << r;
    const size_t asked = r.find("asked ");
    ASSERT_NE(asked, std::string::npos) << r;
    EXPECT_NE(r.find("|APPLY|", asked), std::string::npos) << "no answer applies: " << r;
}

// Practice, a whole chain from its first prompt: each bar's prompt entered as shown scores (the
// score shown is the bar's), the first one and the chain's last (its special move) too; the
// special finishes the chain, so LEVEL climbs while the song plays and the result counts a FINISH.
TEST(PlayerPractice, AWholeChainEnteredAsShownScoresAndFinishes) {
    temp_dir t;
    std::string help;
    const std::vector<step> steps = {TO_MAIN_MENU, HELP_ON, down_moving(help), down_moving(help),
                                     {"practice", press(SDLK_RETURN), [](const screen &s) { return !s.of("select.name").empty(); }},
                                     {"a dancer", press(SDLK_RETURN), [](const screen &s) { return !s.of("hud.step").empty(); }}};
    walker way{steps};
    round_player rp{6};
    rp.practice = true;
    // The chain: the first prompt, six moves, each the next of the one before, and the special.
    constexpr int CHAIN = 8;
    int level_first = 0, level_best = 0;
    std::string chain;
    const std::string r = play(t, 60, 60L * 60 * 4, [&](player &p) {
        if (!way.frame(p)) return false;
        for (const seen &e : p.now.of("hud.name"))
            if (e.row == 1) p.finish("a round of two dancers, not practice\n" + dump(p.now));
        // LEVEL and its number come first among the figures beside the bar.
        const std::vector<seen> stats = p.now.of("practice.stats");
        if (stats.size() >= 2) {
            const int level = atoi(stats[1].text.c_str());
            if (!level_first) level_first = level;
            level_best = std::max(level_best, level);
        }
        if (rp.verdicts.size() < 200) rp.frame(p);
        if (chain.empty() && std::count(rp.verdicts.begin(), rp.verdicts.end(), '|') >= CHAIN) chain = rp.verdicts;
        // The result page: its third figure is the FINISH count.
        const std::vector<seen> result = p.now.of("practice.result");
        if (result.size() < 7) return false;
        p.log = chain + "\nfinish " + result[6].text + "\nlevel " + std::to_string(level_first) + " to " +
                std::to_string(level_best) + "\n";
        return true;
    });
    ASSERT_EQ(r.substr(0, 5), "done\n") << r;
    std::string whole;
    for (int i = 0; i < CHAIN; i++) whole += "scored|";
    EXPECT_EQ(r.substr(5, whole.size()), whole) << "a prompt of the chain did not score: " << r;
    EXPECT_NE(r.find("\nfinish "), std::string::npos) << r;
    EXPECT_GE(atoi(r.c_str() + r.find("\nfinish ") + 8), 1) << "no chain counted as finished: " << r;
    EXPECT_NE(r.find("\nlevel 1 to "), std::string::npos) << r;
    EXPECT_GE(atoi(r.c_str() + r.find(" to ") + 4), 2) << "LEVEL never climbed: " << r;
}

// What the player relies on reaches the presented picture, on every back end and by a controller
// too: the help text of the options' game page, and in a round of the story the prompts' steps (a
// move's face button among them: a key cap, or the button's picture for a controller), the lit
// beat markers and the score, each with ink of its own in the window's picture.
struct eyes_case {
    const char *name;
    int renderer;
    bool by_pad;
};

class PlayerPicture : public ::testing::TestWithParam<eyes_case> {};

TEST_P(PlayerPicture, WhatThePlayerReadsIsInThePicture) {
    const eyes_case c = GetParam();
    static picture_judge eyes;  // each run's child has its own
    eyes.roles = {"bar.help_text", "help.box", "hud.step", "hud.beat=LIT", "hud.score"};
    // Asks for a verdict while an element of `roles` shows; done once `enough` holds, or at the
    // first element seen without ink (its line goes to the report).
    const auto judged = [](std::string &log, std::vector<std::string> roles, std::function<bool()> enough) {
        return [&log, roles, enough](const screen &s) {
            for (const std::string &r : roles)
                if (!s.of(r).empty()) eyes.ask();
            if (!eyes.verdicts.empty()) log += eyes.verdicts, eyes.verdicts.clear();
            return !log.empty() || enough();
        };
    };
    const auto face_step = [] {
        for (const picture_judge::element &e : eyes.inked_els)
            if (e.role == "hud.step" && (e.text == "CIRCLE" || e.text == "CROSS" || e.text == "TRIANGLE" || e.text == "SQUARE"))
                return true;
        return false;
    };
    temp_dir t1, t2;
    std::string log1, log2;
    const std::string page = walk(
        t1,
        to_options({{"the game page", press(SDLK_RETURN), [](const screen &s) { return !s.of("label").empty(); }},
                    {"the help judged", press(0), judged(log1, {"help.box", "bar.help_text"}, [] {
                         return eyes.saw("help.box") || eyes.saw("bar.help_text");
                     })}}),
        log1, c.by_pad, c.renderer, &eyes);
    EXPECT_EQ(page.substr(0, 5), "done\n") << page;
    EXPECT_EQ(page.find("no ink"), std::string::npos) << "recorded, not in the picture:\n" << page;
    const std::string round = walk(
        t2,
        {TO_MAIN_MENU,
         {"story mode", press(SDLK_RETURN), [](const screen &s) { return !s.of("select.name").empty(); }},
         {"a dancer", press(SDLK_RETURN), [](const screen &s) { return !s.of("hud.name").empty(); }},
         {"the round's HUD", press(0),
          judged(log2, {"hud.step"}, [&] { return face_step() && eyes.saw("hud.beat") && eyes.saw("hud.score"); })}},
        log2, c.by_pad, c.renderer, &eyes);
    EXPECT_EQ(round.substr(0, 5), "done\n") << round;
    EXPECT_EQ(round.find("no ink"), std::string::npos) << "recorded, not in the picture:\n" << round;
}

INSTANTIATE_TEST_SUITE_P(BackEnds, PlayerPicture,
                         ::testing::Values(eyes_case{"Software", 0, false}, eyes_case{"OpenGL", 2, false},
                                           eyes_case{"Vulkan", 3, false}, eyes_case{"OpenGLByPad", 2, true}),
                         [](const ::testing::TestParamInfo<eyes_case> &i) { return std::string(i.param.name); });
