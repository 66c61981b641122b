// Stage files read as a stack: the merge rule over the content's file and an overlay file, the
// chart reader (section tables, tempo timing), floors, patch bytes, and every message of the
// stage parse, each from a small file that shows it.
#include "script/stage_layers.h"

#include "fixtures/log_lines.h"
#include "fixtures/temp_dir.h"
#include "game/region.h"
#include "script/mods.h"
#include "script/script.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

// Runs the stage parse from text on disk to filled slots. A test writes small files into a
// temporary folder, opens them as a stack with lay_open, lets parse_stage_layers fill a
// mivo_content, then reads the slots or the error text. For stage ZEFA stack_fixture::parse does
// all of this, usually with BASE as the content file and the test's own text as the overlay. The
// folders searched come from environment variables, which the whole process shares, so the fixture
// sets them before a stack is opened and clears them at the end. An open stack is closed before it
// is opened again.
const char *const BASE =
    "[stage]\ncode = ZEFA\nfile = ST_ZEFA.DFS\nmusic = 1 17\nshadows = all\nmaster = 90\n"
    "[chart]\nstart_tick = 100\ntotal_ticks = 2000\nbeats = 64\npacked = 8\ncodes = 0x104 0x204\n"
    "[alt_chart]\nstart_tick = 1\ntotal_ticks = 2\nbeats = 3\npacked = 4\n"
    "[lights]\nlight1_lcm = 1 2 3 4 5 6 7 8 9\nlight1_bk = 1 2 3\nlight1_e0 = 1 2 3\nlight1_e2 = 4 5 6\n"
    "light2_lcm = 0 0 0 0 0 0 0 0 0\nlight2_bk = 0 0 0\nlight2_dir = 1 0 0 0 1 0 0 0 1\n"
    "light0_lcm = 0 0 0 0 0 0 0 0 0\nlight0_bk = 9 9 9\nlight0_e0 = 0 0 0\nlight0_e2 = 0 0 0\n"
    "[retarget]\ntrigger = tier1\ninterval = 30\nblends = colour euler\n"
    "light1_bk = 1 1 1\nlight1_lcm = 1 1 1 1 1 1 1 1 1\nlight1_e0 = 1 1 1\nlight1_e2 = 1 1 1\n"
    "light2_bk = 2 2 2\nlight2_lcm = 2 2 2 2 2 2 2 2 2\nlight2_e0 = 2 2 2\nlight2_e2 = 2 2 2\n"
    "[retarget]\ntrigger = prop\ninterval = 5\n"
    "light1_bk = 1 1 1\nlight1_lcm = 1 1 1 1 1 1 1 1 1\nlight1_e0 = 1 1 1\nlight1_e2 = 1 1 1\n"
    "light2_bk = 2 2 2\nlight2_lcm = 2 2 2 2 2 2 2 2 2\nlight2_e0 = 2 2 2\nlight2_e2 = 2 2 2\n"
    "[tables]\nspeeds = 1 2 300\n"
    "[disc_bytes: offset bytes]\n0x10 \"0a0B\"\n0x100 \"ff\"\n";

// The eight light keys that complete a [retarget], without a section header: the text has to
// follow directly after that section's own keys. A retarget with just these has two lights, so
// nkeys is 2; light0 lines appended after them still belong to the same section and make it 3.
const char *const RETARGET_KEYS =
    "light1_bk = 1 1 1\nlight1_lcm = 1 1 1 1 1 1 1 1 1\nlight1_e0 = 1 1 1\nlight1_e2 = 1 1 1\n"
    "light2_bk = 2 2 2\nlight2_lcm = 2 2 2 2 2 2 2 2 2\nlight2_e0 = 2 2 2\nlight2_e2 = 2 2 2\n";

// Owns all that one stack needs. Members are destroyed in reverse order after the destructor's
// body, so the folder t outlives both the content and the layers read from it.
struct stack_fixture {
    temp_dir t;
    std::unique_ptr<mivo_content> c = std::make_unique<mivo_content>();
    mivo_layers L{};

    // Neither folder exists at this point, so mods or engine scripts set up on the machine cannot
    // reach a test. The engine folder appears only when parse writes an overlay into it. The reset
    // comes after the variables so that the mod lookup starts from the new paths.
    stack_fixture() {
        setenv("MIVO_MODS", t.file("nomods").c_str(), 1);
        setenv("MIVO_ENGINE_SCRIPTS", t.file("engine").c_str(), 1);
        unsetenv("MIVO_CUSTOM_STAGES");
        mivo_modfiles_reset();
    }
    // The stack is closed first, while its folder is still on disk. The reset after unsetting
    // keeps this test's mod folder from being carried into the next test.
    ~stack_fixture() {
        lay_close(&L);
        unsetenv("MIVO_MODS");
        unsetenv("MIVO_ENGINE_SCRIPTS");
        unsetenv("MIVO_CUSTOM_STAGES");
        mivo_modfiles_reset();
    }

    // Parses base (null: no content file) under the overlay text (empty: none) as stage ZEFA
    // into slot 0; answers the error ("" on success).
    std::string parse(const char *base, const std::string &overlay, bool own = false) {
        // Lets one fixture parse many times: the stack of the call before is closed and the
        // content emptied in place. The address of the content stays the same, so references a
        // test took into it stay valid but show the new values.
        lay_close(&L);
        *c = {};
        std::string base_path = t.file("content/zefa.mvdt");
        if (base) write_text_made(base_path, base);
        std::string over = t.file("engine/data/stages/zefa.mvdt");
        // An overlay left by an earlier call would otherwise still be read when this call's text
        // is empty. On the first call there is nothing to delete and the result is ignored.
        remove(over.c_str());
        if (!overlay.empty()) write_text_made(over, overlay);
        // An own stage may have no `code` key in its files, so the slot carries the code before
        // the parse, which must keep it. It has to come after the content is emptied above.
        if (own) snprintf(c->stage[0].code, sizeof c->stage[0].code, "ZEFA");
        // With a null base the stack rests on the overlay alone. A failed open leaves its reason
        // in L.err and nothing is parsed. The null last argument means there is no Lua state,
        // hence no custom stage list to consult.
        if (!lay_open(&L, base ? base_path.c_str() : nullptr, "ZEFA", nullptr)) return L.err;
        // Stage slot 0 takes its [chart] into chart slot 0 and its [alt_chart] into chart slot 12,
        // which is why the chart tests read chart[0] and chart[12].
        parse_stage_layers(&L, c.get(), 0, 0, 12, 0, own);
        return L.err;
    }
};

}  // namespace

TEST(StageLayers, TheOverlayChangesOneKeyAndReplacesGroups) {
    stack_fixture x;
    ASSERT_EQ(x.parse(BASE, ""), "");
    const mivo_stage_def &a = x.c->stage[0];
    EXPECT_EQ(a.master, 90);
    EXPECT_EQ(a.retarget_count, 2);
    EXPECT_EQ(a.retargets[0].blends, MIVO_LR_COLOUR | MIVO_LR_EULER);
    EXPECT_EQ(a.retargets[0].nkeys, 2);
    EXPECT_TRUE(a.lights.present);
    // The lights are stored in the order light1, light2, light0. Of BASE's three only light2 has a
    // `dir` line, so the flag is at index 1, and light0's 9 9 9 is found at index 2.
    EXPECT_EQ(a.lights.light[1].has_dir, 1);
    EXPECT_EQ(a.lights.light[2].bk[0], 9);
    EXPECT_EQ(a.disc.count, 2);
    // The runs share one byte array and each span says where its own bytes begin. "0a0B" fills
    // bytes 0 and 1, in either letter case, so the second run, "ff", starts at 2.
    EXPECT_EQ(a.disc.bytes[1], 0x0B);
    EXPECT_EQ(a.disc.span[1].at, 2);
    // Table values are also readable as bytes, and a value over 255 keeps its low eight bits
    // there: 300 becomes 44.
    EXPECT_EQ(a.tables[0].v8[2], 300 & 0xff);
    // BASE has no key for these last three; they are the values a stage gets when its files are
    // silent.
    EXPECT_EQ(a.alt_volume, 225);
    EXPECT_TRUE(a.versus);
    EXPECT_EQ(a.floor_sort, -1);

    // The overlay sets the master volume and brings one retarget of its own.
    ASSERT_EQ(x.parse(BASE, std::string("[stage]\nmaster = 100\n[retarget]\ntrigger = tier2_late\ninterval = 8\nbeat = -3\n") +
                                RETARGET_KEYS + "light0_bk = 3 3 3\nlight0_lcm = 3 3 3 3 3 3 3 3 3\nlight0_e0 = 3 3 3\nlight0_e2 = 3 3 3\n"),
              "");
    // The same slot as `a`, which now shows the new values too. Only `master` changed in [stage],
    // so code, music, tables and chart must still come from BASE.
    const mivo_stage_def &b = x.c->stage[0];
    EXPECT_EQ(b.master, 100);
    EXPECT_STREQ(b.code, "ZEFA");
    EXPECT_EQ(b.music_channel, 1);
    EXPECT_EQ(b.alt_channel, 17);
    EXPECT_EQ(b.table_count, 1);
    EXPECT_EQ(x.c->chart[0].chart.code_count, 2);
    // Repeated sections are replaced as a group: the overlay's one [retarget] removes both of
    // BASE's and does not join them as a third.
    ASSERT_EQ(b.retarget_count, 1);
    EXPECT_EQ(b.retargets[0].trigger, MIVO_LR_TIER2_LATE);
    EXPECT_EQ(b.retargets[0].beat, -3);
    EXPECT_EQ(b.retargets[0].nkeys, 3);
    EXPECT_EQ(b.retargets[0].key[2].bk[0], 3);
    // The same slot parsed again starts clean: its lists do not grow.
    for (int i = 0; i < 9; i++) parse_stage_layers(&x.L, x.c.get(), 0, 0, 12, 0, false);
    // EveryMessage shows that nine [retarget] sections are too many, so nine more parses that each
    // added one would have ended in an error here.
    EXPECT_STREQ(x.L.err, "");
    EXPECT_EQ(b.retarget_count, 1);
    EXPECT_EQ(b.table_count, 1);
    EXPECT_EQ(b.disc.count, 2);
}

TEST(StageLayers, ChartsFromSectionTablesAndTempo) {
    stack_fixture x;
    // Tempo is turned into ticks at the region's rate, so the expected numbers below hold for PAL
    // only.
    mivo_region_set(MIVO_REGION_PAL);
    std::string over = "[chart]\nbpm = 120\nfirst_beat = 2.5\nbeats = 64\n"
                       "[sections: turn beats name]\nfree 8 intro\np1 4 a\np2 4 -\n";
    ASSERT_EQ(x.parse(BASE, over), "");
    const mivo_chart_slot &ch = x.c->chart[0];
    // 64 beats at 120 a minute last 32 seconds, and 1592 ticks over 32 seconds is 49.75 a second,
    // not an even 50. At that rate the first beat at 2.5 seconds falls at 124.4, which is stored
    // as 124.
    EXPECT_EQ(ch.chart.start_tick, 124);
    EXPECT_EQ(ch.chart.total_ticks, 1592);
    // The overlay's [chart] does not mention `packed`, so BASE's 8 shows through: the section
    // merges key by key.
    EXPECT_EQ(ch.chart.packed, 8);
    ASSERT_EQ(ch.chart.code_count, 2);
    // A code holds the turn in its high byte and the beats in its low byte: p1 for 4 beats is
    // 0x104, p2 for 4 is 0x204. The free lead-in has a name but no code, so three rows give two
    // codes.
    EXPECT_EQ(ch.chart.codes[0], 0x104);
    EXPECT_EQ(ch.chart.codes[1], 0x204);
    EXPECT_STREQ(ch.names[0], "intro");
    EXPECT_STREQ(ch.names[1], "a");
    EXPECT_STREQ(ch.names[2], "");

    // Without `beats` the table's span counts; without [alt_chart] a stage of its own copies.
    const char *own = "[stage]\nmusic = 2 3\n[chart]\nbpm = 100\n[sections: turn beats name]\n0 8 x\n1 4 y\n2 4 z\n";
    ASSERT_EQ(x.parse(nullptr, own, true), "");
    // 8 + 4 + 4 beats. This table writes its turns as 0, 1 and 2, which are read like free, p1 and
    // p2.
    EXPECT_EQ(x.c->chart[0].chart.beats, 16);
    EXPECT_EQ(x.c->chart[12].chart.beats, 16);
    EXPECT_EQ(x.c->chart[12].chart.start_tick, x.c->chart[0].chart.start_tick);
    EXPECT_STREQ(x.c->chart[12].names[2], "z");
    EXPECT_STREQ(x.c->stage[0].code, "ZEFA");
    EXPECT_EQ(x.c->stage[0].shadows, 0);
    EXPECT_STREQ(x.c->stage[0].file, "");
}

// A chart whose beats are not whole bars loads (it plays, its last bar short) with a warning
// naming the stage and the chart; a chart of whole bars loads without one.
TEST(StageLayers, AChartOfPartBarsIsSaidAsItLoads) {
    stack_fixture x;
    mivo_region_set(MIVO_REGION_PAL);
    struct {
        const char *chart;
        const char *said;   // the warning's words after the stage and the section; "" none
    } cases[] = {
        {"[chart]\nbpm = 120\nbeats = 14\n[sections: turn beats name]\nfree 8 a\np1 6 b\n",
         "14 beats are not whole bars of 4: the last bar has only 2 and is judged on the last beat"},
        {"[chart]\nbpm = 120\nbeats = 63\n[sections: turn beats name]\nfree 8 a\n",
         "63 beats are not whole bars of 4: the last bar has only 3 and is judged on the last beat"},
        {"[chart]\nbpm = 120\nbeats = 64\n[sections: turn beats name]\nfree 8 a\np1 6 b\n", ""},
    };
    for (const auto &c : cases) {
        // Marks the end of the log before the parse, so a warning from an earlier case cannot
        // satisfy or spoil this one.
        const u32 first = mivo_log_count();
        ASSERT_EQ(x.parse(BASE, c.chart), "");
        const std::string log = logged_since(first);
        const std::string line = "content: stage ZEFA: [chart] ";
        // 14 beats are three bars and 2 over, 63 are fifteen bars and 3 over. In the last case the
        // rows add up to 14 but `beats` says 64, and no warning is due: the key decides, not the
        // table's sum. There the bare prefix is searched for, so a [chart] line with any wording
        // fails the case.
        if (c.said[0]) EXPECT_NE(log.find(line + c.said), std::string::npos) << log;
        else EXPECT_EQ(log.find(line), std::string::npos) << log;
    }
}

TEST(StageLayers, FloorGrid) {
    stack_fixture x;
    std::string floor = "[floor]\nx0 = -100\nz0 = 5\nstep = 64\ncols = 2\nrows = 2\ntim = 3\ncolour = ncds\nrgb = 1 2 3\n"
                        "eye_above = 1\n[floor_tiles: u0 v0 u1 v1 u2 v2 u3 v3 clut_row]\n";
    // Two columns by two rows need four tile lines. They differ only in the last value, the tile's
    // clut row, so a row index that is off shows up.
    for (int i = 0; i < 4; i++) floor += "0 1 2 3 4 5 6 7 " + std::to_string(i) + "\n";
    ASSERT_EQ(x.parse(BASE, floor), "");
    const mivo_floor_def &f = x.c->stage[0].floor;
    EXPECT_TRUE(f.present);
    EXPECT_EQ(f.cols, 2);
    EXPECT_EQ(f.x0, -100);
    EXPECT_EQ(f.colour, 1);
    EXPECT_EQ(f.clut_rows[3], 3);
    // Each tile has eight bytes of u and v in one flat array, so 8 + 7 is the last byte, v3, of
    // the second tile.
    EXPECT_EQ(f.uv[8 + 7], 7);
    EXPECT_TRUE(f.eye_above);
}

TEST(StageLayers, EveryMessage) {
    // Builds a [floor] with its required keys and no tiles, so that a row fails on the size, the
    // colour or the tile list and not on a missing key.
    auto floor = [](int cols, int rows, const char *colour) {
        return "[floor]\nx0 = 0\nz0 = 0\nstep = 1\ncols = " + std::to_string(cols) + "\nrows = " + std::to_string(rows) +
               "\ntim = 0\ncolour = " + colour + "\nrgb = 1 2 3\n";
    };
    auto repeat = [](const std::string &s, int n) {
        std::string out;
        for (int i = 0; i < n; i++) out += s;
        return out;
    };
    std::string sixty_five = "t =";
    for (int i = 0; i < 65; i++) sixty_five += " 1";
    // Distinct names t0 to t24, so it is the number of tables that fails and not a key given
    // twice.
    std::string many_tables;
    for (int i = 0; i < 25; i++) many_tables += "t" + std::to_string(i) + " = 1\n";
    // A complete cycler with one source pair; repeated 33 times, its only fault is the count.
    const std::string cycler = "[cycler]\ndst = 1 2\nrows = 1\ntier = 0\nfirst = 0\nstep = 4\nsources = 1 2\n";
    struct row {
        std::string overlay;
        const char *message;
    };
    // Each overlay lies over BASE and holds just enough valid text to reach the check it is meant
    // for. A parse reports one error, so a [retarget] with trigger and interval but no lights must
    // get as far as light1_bk. Several rows sit just past a limit: 0x100000000 is one more than 32
    // bits hold, and the text tables run to 65 values, 66 section rows or nine retargets. Messages
    // are matched as parts of the error, so a fragment is enough.
    const row rows[] = {
        {floor(256, 1, "rgb"), "[floor] cols x rows out of range"},
        {floor(40, 30, "rgb"), "[floor] cols x rows out of range"},
        {floor(0, 3, "rgb"), "[floor] cols x rows out of range"},
        {floor(2, 2, "blue"), "[floor] colour: rgb or ncds"},
        {floor(1, 1, "rgb"), "[floor_tiles]: one row of 9 or 10 per tile"},
        {floor(1, 1, "rgb") + "[floor_tiles: a b c d e f g h i]\n0 0 0 0 0 0 0 0 256\n", "bytes are required"},
        {floor(1, 1, "rgb") + "[floor_tiles: a b c d e f g h i]\n0 0 0 0 0 0 0 0 x\n", "9 or 10 bytes are required"},
        {"[floor]\nx0 = 0\n", "[floor] z0: 1 values are required"},
        {"[stage]\nshadows = odd\n", "[stage] shadows: all, none or special"},
        {"[stage]\ncamera = up\n", "[stage] camera: normal or special"},
        {"[stage]\nmaster = 200\n", "master: values 0 .. 127 are required"},
        {"[stage]\nmusic = 1\n", "music: 2 integers are required"},
        {"[stage]\nmusic = 1 x\n", "music: 2 integers are required"},
        {"[stage]\nworld_div = 0\n", "world_div: values 1 .. 64 are required"},
        {"[sounds]\nalways = 1\n", "[sounds] entry: 1 values are required"},
        {"[sounds]\nentry = 1\npick = 1 x\n", "pick: integers are required"},
        {"[cue_remap: cue replacement]\n1 x\n", "a cue and its replacement"},
        {"[cue_remap: cue replacement]\n1 65536\n", "a cue and its replacement, 0 .. 65535 each"},
        {"[retarget]\ntrigger = bogus\n", "an unknown trigger"},
        {"[retarget]\ntrigger = tier1\n", "interval is required"},
        {"[retarget]\ntrigger = tier2_early\ninterval = 4\n", "beat is required"},
        {"[retarget]\ntrigger = tier1\ninterval = 4\nblends = colour fog\n", "colour, matrix or euler"},
        {"[retarget]\ntrigger = tier1\ninterval = 4\n", "light1_bk is required"},
        {repeat("[retarget]\ntrigger = tier1\ninterval = 1\n" + std::string(RETARGET_KEYS), 9), "too many [retarget] sections"},
        {"[tables]\nt = 1 70000\n", "a value 0 .. 65535 is required"},
        {"[tables]\n" + sixty_five + "\n", "a table of values 0 .. 65535, not too long"},
        {"[tables]\n" + many_tables, "too many tables"},
        {"[disc_bytes: offset bytes]\n0 \"0a0\"\n", "[disc_bytes]: a bad or too long run"},
        {"[disc_bytes: offset bytes]\n-1 \"00\"\n", "[disc_bytes]: a bad or too long run"},
        {"[disc_bytes: offset bytes]\n0x100000000 \"00\"\n", "[disc_bytes]: a bad or too long run"},
        {"[disc_bytes: offset bytes]\n0 \"" + std::string(1026, '0') + "\"\n", "[disc_bytes]: a bad or too long run"},
        {"[disc_bytes: offset bytes]\n" + repeat("0 \"00\"\n", 33), "[disc_bytes]: a bad or too long run"},
        {"[disc_bytes: offset bytes]\n0 \"0g\"\n", "[disc_bytes]: not hex"},
        {"[disc_bytes: offset bytes]\n0 12\n", "[disc_bytes]: an offset and a string of hex bytes are required"},
        {"[cycler]\nrows = 1\n", "dst is required"},
        {"[cycler]\ndst = 1 2\nrows = 1\ntier = 0\nfirst = 0\nstep = 4\nsources = 1 2 3\n", "1 .. 64 entry row pairs"},
        {"[cycler]\ndst = 1 2\nrows = 1\ntier = 0\nfirst = 0\nstep = 0\nsources = 1 2\ndelays = 1 2\n", "one delay per source"},
        {repeat(cycler, 33), "too many [cycler] sections"},
        {"[layer]\nover = 1\n", "under is required"},
        {"[layer]\nunder = 1\nover = 1 2 3 4 5 6 7 8 9\n", "[layer] over: 1 .. 8 nodes"},
        {repeat("[layer]\nunder = 1\nover = 2\n", 5), "too many [layer] sections"},
        {"[texel_moves: a b c d e f g h i]\n", "[texel_moves]: rows of 10, not too many"},
        {"[texel_moves: a b c d e f g h i j]\n1 2 3 4 5 6 7 8 9 x\n", "integers are required"},
        {"[texel_moves: a b c d e f g h i j]\n1 2 300 4 5 6 7 8 9 10\n",
         "300 is outside its field: 0 .. 255, frame and period 0 .. 65535"},
        {"[texel_moves: a b c d e f g h i j]\n1 2 3 4 5 6 7 8 9 70000\n",
         "70000 is outside its field: 0 .. 255, frame and period 0 .. 65535"},
        {"[sections: turn beats name]\np1 8 x\n", "[sections]: the first row is the free lead-in"},
        {"[sections: turn beats name]\nfree 0 x\n", "[sections]: a row is a turn (free, p1, p2), 1 .. 255 beats and a name (or -)"},
        {"[sections: turn beats name]\nfree 4 " + std::string(16, 'n') + "\n", "a row is a turn"},
        {"[sections: turn beats name]\n" + repeat("free 1 -\n", 66), "[sections]: 1 .. 65 rows are required"},
        {"[chart]\nbpm = 500\n", "[chart] bpm 20 .. 400 and first_beat 0 .. 600 seconds are required"},
        {"[chart]\nbpm = 120\nfirst_beat = 2x\n", "[chart] bpm 20 .. 400"},
        {"[chart]\nbeats = 0\n", "beats: values 1 .. 32767 are required"},
        {"[lights_alt]\nlight1_lcm = 1\n", "light1_lcm: 9 integers are required"},
        {"[lights_alt]\n", "[lights_alt] light1_lcm: 9 values are required"},
    };
    stack_fixture x;
    for (const row &r : rows) {
        std::string err = x.parse(BASE, r.overlay);
        EXPECT_NE(err.find(r.message), std::string::npos) << r.message << " <- " << err;
        // rfind from position 0 can match only at the very start, so the error has to begin with
        // the temporary folder's path.
        EXPECT_EQ(err.rfind(x.t.path, 0), 0u) << err;  // names the file
    }
    EXPECT_NE(x.parse("[stage]\ncode = ZEFA\n", "").find("[stage] code and file are required"), std::string::npos);
    EXPECT_NE(x.parse("[stage]\ncode = ZEFA\nfile = F\n[alt_chart]\n", "").find("a [chart] section is required"), std::string::npos);
    EXPECT_EQ(x.parse(nullptr, "", true), "no data: a stage of its own needs its definition's `data`");
    std::string missing = x.t.file("content/none.mvdt");
    // The last parse may have left the stack open. Unlike an absent overlay, which is simply
    // skipped, a named content file that does not exist fails the open.
    lay_close(&x.L);
    EXPECT_FALSE(lay_open(&x.L, missing.c_str(), "ZEFA", nullptr));
    EXPECT_EQ(std::string(x.L.err), missing + ": missing");
    EXPECT_NE(x.parse(BASE, "[stage\n").find("zefa.mvdt:1:"), std::string::npos);
}

TEST(StageLayers, CustomDataLayerAndModConfinement) {
    stack_fixture x;
    // OWNS names its data relative to the folder of user.lua, FAR by an absolute path to nothing.
    write_text(x.t.file("user.lua"), "return { OWNS = { data = 'owns.mvdt' }, FAR = { data = '/nonexistent/x.mvdt' } }");
    write_text(x.t.file("owns.mvdt"), "[chart]\nstart_tick = 1\ntotal_ticks = 2\nbeats = 3\npacked = 4\n");
    // Set before the script is created, so that its Lua state knows this list.
    setenv("MIVO_CUSTOM_STAGES", x.t.file("user.lua").c_str(), 1);
    mivo_script *s = mivo_script_create(nullptr, 0);
    lua_State *ls = mivo_script_state(s);
    ASSERT_TRUE(lay_open(&x.L, nullptr, "OWNS", ls));
    // Stage slot 3 with chart slots 6 and 7. The file has no [alt_chart], so slot 7 must hold a
    // copy of the [chart] in slot 6, and its `packed` of 4 proves the copy was made.
    parse_stage_layers(&x.L, x.c.get(), 3, 6, 7, 3, true);
    EXPECT_STREQ(x.L.err, "");
    EXPECT_EQ(x.c->chart[7].chart.packed, 4);
    lay_close(&x.L);
    EXPECT_FALSE(lay_open(&x.L, nullptr, "FAR", ls));
    EXPECT_STREQ(x.L.err, "custom stages: /nonexistent/x.mvdt: missing");
    mivo_script_destroy(s);
    // Takes the user's own list away, so that ESC below can come only from the mod.
    unsetenv("MIVO_CUSTOM_STAGES");

    // A mod's data name that climbs out of the mod is refused.
    mivo_make_parents(x.t.file("mods/m/mod.mvdt").c_str());
    write_text(x.t.file("mods/m/mod.mvdt"), "[mod]\norder = 1\n");
    // From mods/m the path climbs two folders to the owns.mvdt written above. That file exists, so
    // the refusal is for leaving the mod's folder and not for a missing file.
    write_text(x.t.file("mods/m/custom_stages.lua"), "return { ESC = { data = '../../owns.mvdt' } }");
    setenv("MIVO_MODS", x.t.file("mods").c_str(), 1);
    // The mod folder has changed since the fixture was built; the reset and a new script are both
    // needed for the mod's stage list to be seen.
    mivo_modfiles_reset();
    s = mivo_script_create(nullptr, 0);
    lay_close(&x.L);
    EXPECT_FALSE(lay_open(&x.L, nullptr, "ESC", mivo_script_state(s)));
    EXPECT_NE(std::string(x.L.err).find("outside its mod's folder"), std::string::npos) << x.L.err;
    mivo_script_destroy(s);
}
