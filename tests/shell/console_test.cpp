// The console: the interpreter's answers and refusals from a table, its switches and requests,
// Lua chunks (text only, under the instruction budget), completion sequences, the log and the
// history file, and the layout at common window sizes.
#include "shell/console.h"

#include "battle/records.h"
#include "fixtures/file_faults.h"
#include "fixtures/temp_dir.h"
#include "format/sfx.h"
#include "script/script.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <algorithm>
#include <vector>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

// Runs command lines against a real console and checks the text that comes back as well as the
// fields each command leaves in mivo_console. A `con` initialises its console on construction, so
// console fields start fresh in each test, but within a test they carry over from line to line and
// order matters. exec() goes straight to the interpreter, while typing, keys, Tab and remote lines
// enter by their own calls. Muted cues are read without a console, so that state outlives a `con`
// and a test has to put back what it mutes.
struct con {
    mivo_console c;
    con() { mivo_console_init(&c); }
    // The answer is cut to 2048 bytes including its terminator. `ok` is optional, for tests that
    // care only about the text.
    std::string exec(const char *line, bool *ok = nullptr) {
        char out[2048];
        bool r = mivo_console_exec(&c, line, out, sizeof out);
        if (ok) *ok = r;
        return out;
    }
};

// in_battle is written to the console before the line runs, and the answer is compared whole, so a
// changed word in a message fails its row.
struct row {
    const char *line;
    bool in_battle;
    bool ok;
    const char *answer;
};

} // namespace

// The rows share one console and depend on their order. A bare "speed" reports what "speed max"
// set just before it, and "audio music" without on or off flips the music from on to off. A row
// put in between can change later answers and the fields checked after the loop.
TEST(Console, AnswerTable) {
    const row rows[] = {
        {"", false, true, ""},
        {"   \t  ", false, true, ""},
        {"lua", false, false, "unknown command: lua (help)"},
        {"frob a b", false, false, "unknown command: frob (help)"},
        {"state", false, false, "state: only in a battle (help battle)"},
        {"end win", false, false, "end: only in a battle (help battle)"},
        {"step 0", false, false, "step: 1..100000 frames"},
        {"step 100001", false, false, "step: 1..100000 frames"},
        {"step", false, true, "stepping 1 frame"},
        {"step 100000", false, true, "stepping 100000 frames"},
        {"speed 17", false, false, "speed: 1..16 or max"},
        {"speed max", false, true, "speed max (a game frame a loop)"},
        {"speed", false, true, "speed max (a game frame a loop)"},
        {"speed 16", false, true, "speed 16"},
        {"audio cue 0x10000", false, false, "audio cue: an id (0x15)"},
        {"audio cue", false, false, "audio: music, sfx, crowd or cue ID"},
        {"audio cue 5 maybe", false, false, "cue: on or off"},
        {"audio", false, true, "music on  sfx on  crowd on"},
        {"audio music", false, true, "music off"},
        {"battle 13", false, false, "battle: stage 1..12 of the run"},
        {"battle announcer maybe", false, false, "battle: announcer on or off"},
        {"battle 3 single announcer off", false, true, "battle: starting"},
        {"pause", false, true, "paused"},
        {"resume", false, true, "resumed"},
        {"cheat", false, false, "no save loaded: no cheats"},
        {"mod pack", false, false, "mod list | check PATH | install PATH | pack DIR [ZIP]"},
        {"mod frob x", false, false, "mod list | check PATH | install PATH | pack DIR [ZIP]"},
        {"errors", false, false, "errors: not available"},
        {"live", false, true, "live on"},
        {"live off", false, true, "live off"},
        {"lua return 1", false, false, "no Lua state"},
        {"hud", true, true, "hud off"},
        {"hud maybe", true, false, "hud: on or off"},
        {"hud on", true, true, "hud on"},
        {"fog off", true, true, "fog off"},
        {"stage", true, true, "stage off"},
        {"freecam", true, false, "freecam: not available here"},
        {"auto", true, false, "auto: not available here"},
        {"tier 1", true, false, "tier: not available here"},
        {"level 3", true, false, "level: 0 to 6, in a battle"},
        {"fx 3 1", true, false, "fx 1|2 KIND (1 the hit's orbit, 2 the rising puffs, 4..8 the bursts, 0x66)"},
        {"end draw", true, false, "end: win, lose or fever"},
        {"end fever", true, true, "ending the battle: fever"},
        {"restart", true, true, "restart"},
        {"state", true, false, "not in a battle"},
        {"sky halves maybe", true, false, "sky halves: orig or flip"},
        {"sky interleave maybe", true, false, "sky interleave: on or off"},
    };
    con t;
    for (const row &r : rows) {
        // Only the flag is set; no battle is attached. That is why "state" passes the battle check
        // and then answers "not in a battle", and why switches reached through unset pointers,
        // such as freecam, auto and tier, answer "not available here".
        t.c.in_battle = r.in_battle;
        bool ok = false;
        EXPECT_EQ(t.exec(r.line, &ok), r.answer) << r.line;
        EXPECT_EQ(ok, r.ok) << r.line;
    }
    EXPECT_EQ(t.c.want_step, 100000);
    EXPECT_EQ(t.c.speed, 16);
    EXPECT_TRUE(t.c.mute_music);
    // "end fever" leaves 3; the refused "end draw" comes before it in the table.
    EXPECT_EQ(t.c.want_end, 3);
    EXPECT_TRUE(t.c.want_reset);
    EXPECT_TRUE(t.c.hide_stage);
    // "resume" follows "pause" in the table and leaves 0.
    EXPECT_EQ(t.c.want_pause, 0);
    EXPECT_TRUE(t.c.want_battle.on);
    EXPECT_EQ(t.c.want_battle.number, 3);
    EXPECT_TRUE(t.c.want_battle.single);
    EXPECT_EQ(t.c.want_battle.announcer, 0);
    // A failing battle request leaves what its earlier words set, without `on`.
    t.exec("battle single 13");
    // `on` was true from the table's accepted battle row, so false here shows that the refusal
    // also withdraws the earlier request.
    EXPECT_FALSE(t.c.want_battle.on);
    EXPECT_TRUE(t.c.want_battle.single);
    // Help is four lines; an answer is cut to its buffer.
    std::string help = t.exec("help");
    // Three line breaks separate four lines; the last line has none after it.
    EXPECT_EQ(std::count(help.begin(), help.end(), '\n'), 3);
    char small[10];
    mivo_console_exec(&t.c, "help", small, sizeof small);
    // Ten bytes hold nine characters and the terminator.
    EXPECT_EQ(strlen(small), 9u);
}

TEST(Console, SwitchesAndReset) {
    con t;
    t.c.in_battle = true;
    bool autoplay = false, freecam = false, err = true;
    int level = 0, tier = -1;
    // These switches belong to the caller and the console only points at them, so the locals have
    // to stay alive while commands run. Setting the pointers is what makes auto, freecam, tier and
    // errors available.
    t.c.autoplay = &autoplay, t.c.auto_level = &level, t.c.freecam = &freecam, t.c.tier = &tier, t.c.error_line = &err;
    // Index 1 is dancer 2. With one dancer hidden a bare "dancers" shows them again, and "dancers
    // 2" then hides the second one, which leaves reset something to undo.
    t.c.hide_dancer[1] = true;
    EXPECT_EQ(t.exec("dancers"), "dancers on");
    EXPECT_EQ(t.exec("dancers 2"), "dancer 2 hidden");
    EXPECT_EQ(t.exec("dancers x"), "dancers: on, off, 1 or 2");
    EXPECT_EQ(t.exec("auto best"), "auto on (best)");
    EXPECT_TRUE(autoplay);
    EXPECT_EQ(level, 3);
    EXPECT_EQ(t.exec("auto low!"), "auto: on or off");
    // A tier of -1 means no forced tier, and reset brings it back to -1 after "tier 2".
    EXPECT_EQ(t.exec("tier"), "tier off (by the score)");
    EXPECT_EQ(t.exec("tier 2"), "tier 2");
    EXPECT_EQ(t.exec("tier 3"), "tier: off, 0, 1 or 2");
    EXPECT_EQ(t.exec("freecam on"), "freecam on");
    EXPECT_EQ(t.exec("errors"), "errors off");
    EXPECT_EQ(t.exec("live on"), "live on");
    EXPECT_EQ(t.exec("audio cue 0x15 off"), "cue off");
    // The id may be hexadecimal or decimal: 0x15 is 21, and the test later unmutes the same cue as
    // 21.
    EXPECT_TRUE(mivo_sfx_cue_muted(21));
    EXPECT_EQ(t.exec("audio crowd off"), "crowd off");
    // The crowd switch works by muting cues 12 and 13.
    EXPECT_TRUE(mivo_sfx_cue_muted(12) && mivo_sfx_cue_muted(13));
    t.exec("speed 4");
    EXPECT_EQ(t.exec("reset"),
              "reset: dancers, hud, light, shadows, fog, stage, hold, audio, tier, auto, freecam and sky as at the start");
    EXPECT_FALSE(autoplay || freecam || t.c.hide_dancer[1] || t.c.mute_crowd);
    EXPECT_EQ(tier, -1);
    EXPECT_EQ(t.c.speed, 1);
    // live is not in reset's list, so it stays on.
    EXPECT_TRUE(t.c.live);
    // A cue muted by its id survives reset, while the crowd's cues 12 and 13 come back with the
    // audio switches.
    EXPECT_TRUE(mivo_sfx_cue_muted(21));
    EXPECT_FALSE(mivo_sfx_cue_muted(12) || mivo_sfx_cue_muted(13));
    // Unmutes the cue by hand, since reset does not and the mute is not part of this test's
    // console.
    t.exec("audio cue 21 on");
    EXPECT_FALSE(mivo_sfx_cue_muted(21));
}

TEST(Console, Cheats) {
    con t;
    mivo_mods mods{};
    t.c.mods = &mods;
    std::string list = t.exec("cheat");
    // Only the first line is compared, so the rest of the list can change without failing here.
    EXPECT_EQ(list.substr(0, list.find('\n')), "player_attacks 0 (0..2)");
    EXPECT_EQ(t.exec("cheat limit 0x3"), "limit 3");
    bool ok = true;
    EXPECT_EQ(t.exec("cheat limit 7", &ok), "cheat: limit takes 0..6");
    EXPECT_FALSE(ok);
    // The refused 7 leaves the 3 set before it.
    EXPECT_EQ(mods.limit, 3);
    EXPECT_EQ(t.exec("cheat nothing 1"), "cheat: no nothing (cheat lists them)");
}

TEST(Console, LuaChunks) {
    mivo_script *s = mivo_script_create(nullptr, 0);
    ASSERT_NE(s, nullptr);
    // Two chunks below loop for ever and return only because of this instruction budget, so it is
    // set before any chunk runs.
    mivo_script_set_budget(s, 2000000);
    con t;
    t.c.lua = mivo_script_state(s);
    // The Lua stack height is noted here and compared after good, failing, stopped and refused
    // chunks: exec has to pop every result and error it leaves on the state.
    int top = lua_gettop(t.c.lua);
    EXPECT_EQ(t.exec("lua return 1, 'two'"), "1\ttwo");
    EXPECT_EQ(t.exec("lua x = 1"), "(no results)");
    bool ok = true;
    // rfind with position 0 tests only the prefix, which keeps Lua's own wording out of the test.
    EXPECT_EQ(t.exec("lua return (", &ok).rfind("error: ", 0), 0u);
    EXPECT_FALSE(ok);
    // An endless chunk is stopped by the budget; precompiled chunks are refused.
    EXPECT_EQ(t.exec("lua while true do end", &ok).rfind("error: ", 0), 0u);
    EXPECT_FALSE(ok);
    // Escape followed by "Lua" is the signature that opens a precompiled chunk. The hex escape
    // ends after 1b because L is not a hex digit.
    EXPECT_EQ(t.exec("lua \x1bLua", &ok).rfind("error: ", 0), 0u);
    // Results past the line are left out whole.
    std::string many = t.exec("lua return string.rep('a', 200), string.rep('b', 50)");
    // Both results with their tab would take 200 + 1 + 50 = 251 characters, far below exec's
    // buffer, so the limit met here is the console's own. Neither the tab nor part of the second
    // result is left behind.
    EXPECT_EQ(many, std::string(200, 'a'));
    EXPECT_EQ(lua_gettop(t.c.lua), top);
    // A result's __tostring that fails or loops is said as such; it never reaches the panic handler.
    EXPECT_EQ(t.exec("lua getmetatable('').__tostring = function() error('boom') end"), "(no results)");
    // Strings share one metatable, so the handler set by the previous chunk also applies to
    // 'text'. The number 2 is not affected and still prints.
    EXPECT_EQ(t.exec("lua return 'text', 2"), "(error in __tostring)\t2");
    EXPECT_EQ(t.exec("lua getmetatable('').__tostring = function() while true do end end return 'x'"),
              "(error in __tostring)");
    // Takes the handler away again; until then each string result on this state would fail to
    // print.
    EXPECT_EQ(t.exec("lua getmetatable('').__tostring = nil return 'x'"), "x");
    EXPECT_EQ(lua_gettop(t.c.lua), top);
    // t.c.lua belongs to this script, so no Lua line may run through `t` from here on.
    mivo_script_destroy(s);
}

TEST(Console, Completion) {
    con t;
    // Replaces the line, then presses Tab once. The log is left alone, so checks that count listed
    // lines zero log_count first.
    auto tab = [&](const char *typed) {
        t.c.len = 0, t.c.input[0] = 0;
        mivo_console_type(&t.c, typed);
        mivo_console_complete(&t.c);
        return std::string(t.c.input);
    };
    // Empty line: nothing, then the 32 words listed, then nothing, then listed again.
    tab("");
    EXPECT_EQ(std::string(t.c.input), "");
    EXPECT_EQ(t.c.log_count, 0);
    mivo_console_complete(&t.c);
    int listed = t.c.log_count;
    EXPECT_GT(listed, 1);
    std::string all;
    for (int i = 0; i < listed; i++) {
        EXPECT_LE(strlen(t.c.log[i]), 79u);
        // The list is wrapped over several log lines; joining them with the same two spaces lets
        // neighbouring words be found even when the wrap falls between them.
        all += std::string(all.empty() ? "" : "  ") + t.c.log[i];
    }
    EXPECT_EQ(all.substr(0, 12), "help  battle");
    EXPECT_NE(all.find("prof  fx"), std::string::npos);
    mivo_console_complete(&t.c);
    // Listing happens on every second Tab, so the third press adds nothing and the fourth adds the
    // whole list again.
    EXPECT_EQ(t.c.log_count, listed);
    mivo_console_complete(&t.c);
    EXPECT_EQ(t.c.log_count, 2 * listed);

    EXPECT_EQ(tab("sy"), "system ");
    t.c.log_count = 0;
    // Several commands start with "s" and share no longer prefix, so the first Tab changes nothing
    // and the second lists them.
    EXPECT_EQ(tab("s"), "s");
    mivo_console_complete(&t.c);
    ASSERT_EQ(t.c.log_count, 1);
    EXPECT_STREQ(t.c.log[0], "system  state  shadows  step  speed  sky  stage");
    EXPECT_EQ(tab("audio cu"), "audio cue ");
    // "on" and "off" have only the typed "o" in common, so nothing can be added.
    EXPECT_EQ(tab("battle announcer o"), "battle announcer o");
    EXPECT_EQ(tab("speed m"), "speed max ");
    EXPECT_EQ(tab("hud on x"), "hud on x");
    // A line of spaces ends in a space: its new first word completes after them.
    EXPECT_EQ(tab("   sy"), "   system ");
    EXPECT_EQ(tab("  "), "  ");
    t.c.log_count = 0;
    mivo_console_complete(&t.c);
    EXPECT_GT(t.c.log_count, 1);  // the second Tab lists the command words
}

TEST(Console, LogHistoryAndFile) {
    temp_dir d;
    std::string path = d.file("history");
    con t;
    mivo_console_history_file(&t.c, path.c_str());  // missing: nothing changes
    mivo_console_type(&t.c, "speed 2");
    // The first flag submits the line. Further down, the third steps back through the history and
    // the fourth steps forward.
    mivo_console_key(&t.c, true, false, false, false);
    mivo_console_type(&t.c, "speed 2");
    mivo_console_key(&t.c, true, false, false, false);
    // Repeating the newest command adds no second entry, in memory or in the file.
    EXPECT_EQ(t.c.history_count, 1);
    EXPECT_EQ(read_text(path), "speed 2\n");
    EXPECT_STREQ(t.c.log[0], "> speed 2");
    EXPECT_STREQ(t.c.log[1], "speed 2");
    mivo_console_key(&t.c, false, false, true, false);
    EXPECT_STREQ(t.c.input, "speed 2");
    // Stepping forward past the newest entry gives an empty line.
    mivo_console_key(&t.c, false, false, false, true);
    EXPECT_STREQ(t.c.input, "");
    // "clear" is not echoed and empties the log.
    mivo_console_type(&t.c, "clear");
    mivo_console_key(&t.c, true, false, false, false);
    EXPECT_EQ(t.c.log_count, 0);
    // A long typed line stops at 119 characters; a full log drops its oldest line.
    mivo_console_type(&t.c, std::string(200, 'x').c_str());
    EXPECT_EQ(t.c.len, 119);
    for (int i = 0; i < 70; i++) mivo_console_log(&t.c, std::to_string(i).c_str());
    EXPECT_EQ(t.c.log_count, 64);
    // 70 lines into a log of 64 push out the first six, 0 to 5.
    EXPECT_STREQ(t.c.log[0], "6");

    std::string text;
    for (int i = 0; i < 100; i++) text += "line " + std::to_string(i) + "\n";
    write_text(path, text);
    con u;
    mivo_console_history_file(&u.c, path.c_str());
    EXPECT_EQ(u.c.history_count, 64);
    // Only the newest 64 of the 100 lines are kept: 100 - 64 = 36.
    EXPECT_STREQ(u.c.history[0], "line 36");
    // The position starts one past the newest entry, so the first step back reaches that entry.
    EXPECT_EQ(u.c.history_at, 64);
    std::string kept = read_text(path);
    // No command has run on `u`, so loading alone has cut the file down to the kept lines.
    EXPECT_EQ(std::count(kept.begin(), kept.end(), '\n'), 64);
    EXPECT_EQ(kept.rfind("line 36\n", 0), 0u);
    EXPECT_EQ(names_in(d.path), "history\n") << "a temporary was left";
}

// A history that is there and cannot be read stays as it is: the run's own commands are not
// written over it.
TEST(Console, AHistoryThatCannotBeReadIsNotWrittenOver) {
    temp_dir d;
    const std::string path = d.file("history");
    ASSERT_TRUE(write_text(path, "speed 3\nhud on\n"));
    con t;
    {
        // The fault lasts only for this block, so read_text below can read the file again. The
        // failure is a read error on an existing file, unlike the missing file of the test before,
        // which is later created.
        file_faults faults;
        faults.fail(MIVO_FILE_CALL_READ, "/history", EIO);
        mivo_console_history_file(&t.c, path.c_str());
    }
    mivo_console_type(&t.c, "speed 2");
    mivo_console_key(&t.c, true, false, false, false);
    EXPECT_EQ(t.c.history_count, 1) << "the run keeps its own";
    EXPECT_EQ(read_text(path), "speed 3\nhud on\n");
}

TEST(Console, ALineFromOutsideIsCutTrimmedAndMarked) {
    con t;
    char out[256];
    mivo_console_remote(&t.c, "speed 3 \r\n", out, sizeof out);
    EXPECT_STREQ(out, "speed 3");
    EXPECT_STREQ(t.c.log[0], "net> speed 3") << "trailing spaces and line ends dropped";
    // The line has 7 + 200 + 1 = 208 characters. The cut at 119 removes the x and leaves "speed 4"
    // with 112 spaces, which the trim then drops. Trimming first would stop at the x and leave
    // those spaces after the cut.
    std::string longer = "speed 4" + std::string(200, ' ') + "x";
    mivo_console_remote(&t.c, longer.c_str(), out, sizeof out);
    EXPECT_STREQ(out, "speed 4") << "cut at 119 characters, then trimmed";
    mivo_console_remote(&t.c, nullptr, nullptr, 0);   // none counts as empty
    // These two calls have no expectations: returning without a crash is the check.
    mivo_console_remote(nullptr, "speed 5", out, sizeof out);
}

TEST(Console, Geometry) {
    mivo_console_geom a = mivo_console_geometry(640, 360);
    EXPECT_EQ(a.scale, 1);
    EXPECT_EQ(a.band_h, 180);
    // The margin is 4 pixels per scale step on each side, hence the 8; the division rounds down,
    // so 632 / 6 gives 105 columns.
    EXPECT_EQ(a.cols, (640 - 8) / 6);
    // 161 / 9 rounds down to 17 rows.
    EXPECT_EQ(a.rows, (180 - 19) / 9);
    // The renderer lays the console out at h / 360 of the output: both sizes give 640 x 360.
    for (int h : {720, 1080}) {
        // 720 gives k = 2 and w = 1280; 1080 gives k = 3 and w = 1920.
        int k = h / 360, w = h * 16 / 9;
        EXPECT_EQ(w / k, 640);
        EXPECT_EQ(h / k, 360);
    }
    mivo_console_geom b = mivo_console_geometry(1920, 1080);
    EXPECT_EQ(b.scale, 4);
    EXPECT_EQ(b.margin, 16);
    mivo_console_geom tiny = mivo_console_geometry(1, 1);
    // A window too small for its margins still gets one column, but it may have no log rows.
    EXPECT_EQ(tiny.cols, 1);
    EXPECT_EQ(tiny.rows, 0);
}

TEST(Console, ComposeDarkensTheTopHalf) {
    con t;
    mivo_console_log(&t.c, "> help");
    const int w = 320, h = 200;
    std::vector<u32> px(w * h, 0xFFFFFF);
    mivo_console_compose(&t.c, px.data(), w, h);
    // Each white channel falls to a quarter, 0xFF to 0x3F, and then gets a slight blue tint, which
    // makes 0x47474F.
    EXPECT_EQ(px[0], 0x3F3F3Fu + 0x080810u);
    EXPECT_EQ(px[(size_t)(h - 1) * w], 0xFFFFFFu);
    // Row 100 is h / 2, the first row below the darkened band, where the coloured edge line is
    // drawn.
    EXPECT_EQ(px[(size_t)100 * w + 5], 0xC08030u);
    int echo = 0, edit = 0;
    // Counts pixels in the exact colours of the echoed command and the edit line, which shows that
    // both were drawn without fixing where.
    for (u32 p : px) echo += p == 0xFFFF60, edit += p == 0x80FF80;
    EXPECT_GT(echo, 0);
    EXPECT_GT(edit, 0);
    // Null pixels or a zero width have to return without drawing.
    mivo_console_compose(&t.c, nullptr, w, h);
    mivo_console_compose(&t.c, px.data(), 0, h);
}

TEST(Console, ModCommands) {
    temp_dir d;
    std::string mods = d.file("mods");
    // Sends the install into the temporary directory. The variable belongs to the whole process,
    // so it is set before the first command and removed at the end.
    setenv("MIVO_MODS", mods.c_str(), 1);
    // The manifest leaves out credits on purpose: the mod still passes its check, but the install
    // answer gains the warning expected below.
    write_text_made(d.file("my mod/mod.mvdt"), "[mod]\nname = \"Good\"\nauthor = \"Ann\"\nlicense = \"CC0\"\n");
    write_text_made(d.file("not a mod/readme.txt"), "hello");
    con t;
    bool ok = false;
    std::string check = t.exec(("mod check " + d.file("my mod")).c_str(), &ok);
    EXPECT_TRUE(ok) << check;
    std::string bad = t.exec(("mod check " + d.file("not a mod") + "  ").c_str(), &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(bad.rfind("error: ", 0), 0u) << bad;
    // The path is the rest of the line, spaces and all.
    std::string got = t.exec(("mod install " + d.file("my mod")).c_str(), &ok);
    EXPECT_TRUE(ok) << got;
    // The check's findings come first (the mod names no credits), then the install.
    EXPECT_EQ(got.rfind("warning: mod.mvdt: no [credits", 0), 0u) << got;
    EXPECT_NE(got.find("\ninstalled "), std::string::npos) << got;
    EXPECT_NE(got.find(mods), std::string::npos);
    // A successful install also raises want_mods, a request left for the console's owner.
    EXPECT_TRUE(t.c.want_mods);
    unsetenv("MIVO_MODS");
}
