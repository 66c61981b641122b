// Module tables: dancer tables built from a base dancer's file and the dancer's own, stage lists
// from data files (a custom stage's data file first), and both read back: stage lists with
// modules, parameters (descriptors resolved from patch bytes) and behaviours, and every message
// of the dancer fields with its where-text.
#include "script/module_tables.h"

#include "fixtures/child.h"
#include "fixtures/game_files.h"
#include "fixtures/log_lines.h"
#include "fixtures/temp_dir.h"
#include "format/assets.h"
#include "script/mods.h"
#include "script/script.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// A script state that lives as long as the test's scope. The tests put Lua tables under
// package.loaded through run, or have install_module_tables build them from data files; the load
// functions then copy those tables into a mivo_content, and the checks read its fields and the
// log. L is taken from s, so s must stay declared first: members are initialised in that order. L
// dies with s and needs no closing of its own.
struct state {
    mivo_script *s = mivo_script_create(nullptr, 0);
    lua_State *L = mivo_script_state(s);
    ~state() { mivo_script_destroy(s); }
    bool run(const std::string &src) { return mivo_script_run_string(s, src.c_str(), "t"); }
};

// Fills slot id as a registry entry would look before its behaviour table is read. The stand.x of
// 784 is there to be found again later: a table that gives just stand.y must leave it alone.
void dancer(mivo_content *c, int id, const char *code, const char *base = "") {
    mivo_char_def &d = c->character[id];
    d.id = id;
    snprintf(d.code, sizeof d.code, "%s", code);
    snprintf(d.base, sizeof d.base, "%s", base);
    d.stand.x = 784;
}

}  // namespace

// One good stage and four with something odd in them, loaded in a single call. The call still
// returns true, so what went wrong shows in the log and in what each stage keeps.
TEST(ModuleTables, StageListsReadBack) {
    state st;
    auto c = std::make_unique<mivo_content>();
    c->stage_count = 5;
    const char *codes[] = {"S00", "S01", "S02", "S03", "S04"};
    for (int i = 0; i < 5; i++) {
        snprintf(c->stage[i].code, 8, "%s", codes[i]);
        c->stage[i].base = i;
    }
    // One patch byte, 77, held by the stage itself. With no assets passed to the load, the
    // descriptor of S03 has to get its value from here.
    c->stage[3].disc.bytes[0] = 77;
    c->stage[3].disc.span[0] = {0, 1, 0};
    c->stage[3].disc.count = 1;
    c->stage[4].base = -1;
    // The list of S00 has eleven entries: panorama at 1, clear_tier at 2, then scripts b1 to b9 at
    // 3 to 11. That is one script more than the stage keeps, so b9 is dropped and b8 is the last.
    ASSERT_TRUE(st.run(
        "local nine = {'panorama', {'clear_tier', tier = 2, on = true, list = {1, 'x', 3}, empty = {}}}"
        " for i = 1, 9 do nine[#nine + 1] = {script = 'b' .. i} end"
        " package.loaded.stage_modules = { S00 = nine, S01 = {'panorama', {'bogus'}}, S02 = {{'clear_fade', big = {1,2,3,4,5,6,7,8,9,10,11,12,13}}},"
        " S03 = {{'panorama', v = {disc = 'u8', at = 0x801E182C}}}, S04 = {{'panorama', s = 'text'}} }"));
    // Taken just before the load, so that logged_since returns the lines of this load and not
    // those of earlier work.
    u32 first = mivo_log_count();
    ASSERT_TRUE(load_stage_modules(st.s, c.get(), nullptr));
    std::string log = logged_since(first);
    const mivo_stage_def &a = c->stage[0];
    // Two bits are set in 5, one for panorama and one for clear_tier; the scripts add none.
    EXPECT_EQ(a.modules, 5u);
    EXPECT_EQ(a.script_count, 8);
    EXPECT_STREQ(a.scripts[7], "b8");
    // The position in the Lua list, counted from 1 and including the modules: b1 is the first
    // script but the third entry.
    EXPECT_EQ(a.script_entry[0], 3);
    ASSERT_EQ(a.param_count, 4);
    std::map<std::string, std::vector<s32>> params;
    // Keyed by name because Lua promises no order when a table's keys are walked. Each parameter
    // holds n values from the start of v.
    for (int i = 0; i < a.param_count; i++) params[a.param[i].key] = std::vector<s32>(a.param[i].v, a.param[i].v + a.param[i].n);
    EXPECT_EQ(params["tier"], std::vector<s32>{2});
    EXPECT_EQ(params["on"], std::vector<s32>{1});
    // The string in the middle becomes 0 instead of being skipped, so the 3 keeps its place in the
    // list.
    EXPECT_EQ(params["list"], (std::vector<s32>{1, 0, 3}));
    // The lookup would create a missing key and give the same empty list; it is the count of 4
    // asserted above that shows the parameter was stored.
    EXPECT_EQ(params["empty"], std::vector<s32>{});
    // One unknown name costs the stage its whole list, the valid panorama before it included.
    EXPECT_EQ(c->stage[1].modules, 0u);
    // Thirteen values are one over the limit of 12. The parameter is dropped whole, not cut to its
    // first 12.
    EXPECT_EQ(c->stage[2].param_count, 0);
    ASSERT_EQ(c->stage[3].param_count, 1);
    EXPECT_EQ(c->stage[3].param[0].v[0], 77);
    EXPECT_EQ(c->stage[4].modules, 0u);
    for (const char *m : {"content: stage_modules.S01.bogus: an unknown module", "content: stage S01: its behaviours are left out",
                          "content: stage_modules.S02.big: at most 12 values",
                          "content: stage_modules.S04.s: an integer, a boolean or a list of integers is required"})
        EXPECT_NE(log.find(m), std::string::npos) << m << " <- " << log;
}

TEST(ModuleTables, StageParametersReadTheOverlayOfTheStageBeingLoaded) {
    // The stage's archive is named by its definition in the registry being loaded, not by the
    // default path of its code, and not by the registry in force (empty here, as at start).
    temp_dir t;
    // A 16-byte header that starts with the four letters, then 32 bytes counting up from 100, so a
    // value read back tells its own offset: 105 is byte 5 after the header.
    std::vector<u8> dbi = {'D', 'B', 'I', '_'};
    dbi.resize(16, 0);
    for (int i = 0; i < 32; i++) dbi.push_back((u8)(100 + i));
    ASSERT_TRUE(write_file_bytes(t.file("disc/STAGEE/OWN_ARCH.DFS"), dfs_file({dbi})));
    ASSERT_TRUE(write_file_bytes(t.file("disc/SYSTEM.CNF"), std::vector<u8>{'x'}));
    mivo_assets *a = mivo_assets_open(t.file("disc").c_str());
    ASSERT_TRUE(a);
    state st;
    auto c = std::make_unique<mivo_content>();
    c->stage_count = 1;
    snprintf(c->stage[0].code, 8, "%s", "S00");
    // Nothing in this path can be derived from the code S00, so a load that guesses the archive
    // from the code finds no such file.
    snprintf(c->stage[0].file, sizeof c->stage[0].file, "%s", "STAGEE/OWN_ARCH.DFS");
    c->stage[0].base = 0;
    // The address is 5 past 0x801E182C, the one that reads the first byte in the test above. The
    // stage has no patch bytes here, so byte 5 must come from the archive: 100 + 5 = 105.
    ASSERT_TRUE(st.run("package.loaded.stage_modules = { S00 = {{'panorama', v = {disc = 'u8', at = 0x801E1831}}} }"));
    ASSERT_TRUE(load_stage_modules(st.s, c.get(), a));
    // Stops the test if nothing was stored, since the next line reads the first parameter.
    ASSERT_EQ(c->stage[0].param_count, 1) << "the descriptor resolved from the stage's own archive";
    EXPECT_EQ(c->stage[0].param[0].v[0], 105);
    mivo_assets_close(a);
}

// First each faulty table is loaded beside a good dancer, to see the fault named and contained;
// then one table with many fields is read back, defaults included.
TEST(ModuleTables, DancerFieldsAndTheirMessages) {
    // The table is the Lua value given to ZEFA, and the message is what must follow "content: " in
    // the log. Some limits depend on another value: special_voice = {65535, 2} is refused because
    // a cue of 65535 leaves room for a count of 1, hence "from 1 to 1". Others guard a narrower
    // field: 4294967296 is 2 to the 32nd and would become 0 in 32 bits.
    struct row {
        const char *table, *message;
    } rows[] = {
        {"{dangle = {kind = 'rope'}}", "character_modules.ZEFA.dangle.kind: \"pendulum\", \"tail\" or \"spring\" is required"},
        {"{dangle = {pieces = {{1, 2}}}}", "character_modules.ZEFA.dangle.pieces: a row of the wrong size"},
        {"{dangle = {pieces = {{1,2,3},{1,2,3},{1,2,3},{1,2,3},{1,2,3},{1,2,3},{1,2,3}}}}", "character_modules.ZEFA.dangle.pieces: too many rows"},
        {"{dangle = 5}", "character_modules.ZEFA.dangle: a table is required"},
        {"{dangle = {chain = -1}}", "character_modules.ZEFA.dangle.chain: an integer from 0 to 4096 is required"},
        {"{dangle = {chain = 1000000000}}", "character_modules.ZEFA.dangle.chain: an integer from 0 to 4096 is required"},
        {"{spin = {{on = 1}}}", "character_modules.ZEFA.spin.off: an integer is required"},
        {"{spin = {5}}", "character_modules.ZEFA.spin: tables are required"},
        // A number narrowed into its field is refused outside it, not wrapped (300 would be 44).
        {"{palette_swap = {{cmd = 1, source = 300, target = 2}}}",
         "character_modules.ZEFA.palette_swap.source: an integer from 0 to 255 is required"},
        {"{camera_shake = {cmd = 1}}", "character_modules.ZEFA.camera_shake.amount: an integer is required"},
        {"{result_shot = {clip = 1, swap = 'x'}}", "character_modules.ZEFA.result_shot.swap: \"none\", \"far\" or \"both\" is required"},
        {"{name = 5}", "character_modules.ZEFA.name: a string is required"},
        {"{needs_clear = 'yes'}", "character_modules.ZEFA.needs_clear: an integer is required"},
        {"{attack_effect = {}}", "character_modules.ZEFA.attack_effect.script: the effect's module name is required"},
        {"{cue_dview_off = {1, 2, 3, 4, 5}}", "character_modules.ZEFA.cue_dview_off: too many"},
        {"{loading_name_x = {1}}", "character_modules.ZEFA.loading_name_x: player 1's and player 2's centres are required"},
        {"{special_voice = {1, 0}}", "character_modules.ZEFA.special_voice: the first cue and the count are required"},
        {"{companion = {rig = 'R', mode = 'x', entry = 1}}", "character_modules.ZEFA.companion.mode: \"follow\" or \"mirror\" is required"},
        {"{companion = {rig = 'R', mode = 'follow', entry = 1, release = {cmd = 1}}}", "character_modules.ZEFA.companion.release.rig: an integer is required"},
        {"{couple = {marker_x = 1}}", "character_modules.ZEFA.couple.dance_view_x: an integer is required"},
        // Values past the field they are read into, refused with the value, never narrowed.
        {"{cue_dview_off = {1, 70000}}", "character_modules.ZEFA.cue_dview_off: an integer from 0 to 65535 is required (not 70000)"},
        {"{special_voice = {70000, 2}}", "character_modules.ZEFA.special_voice: an integer from 0 to 65535 is required (not 70000)"},
        {"{special_voice = {65535, 2}}", "character_modules.ZEFA.special_voice: an integer from 1 to 1 is required (not 2)"},
        {"{couple = {marker_x = 4294967296, dance_view_x = 1, partner_x = 1, pair_shift = 1}}",
         "character_modules.ZEFA.couple.marker_x: an integer from -2147483648 to 2147483647 is required (not 4294967296)"},
        {"{companion = {rig = 'R', mode = 'follow', entry = 1, home = {1, 4294967296}}}",
         "character_modules.ZEFA.companion.home: an integer from -2147483648 to 2147483647 is required (not 4294967296)"},
        {"{spin = {{on = -1, off = 1, node = 1, rate = 1}}}",
         "character_modules.ZEFA.spin.on: an integer from 0 to 4294967295 is required (not -1)"},
    };
    for (const row &r : rows) {
        // A new state and content for each row, so that neither a table nor a cleared dancer
        // carries over to the next.
        state st;
        auto c = std::make_unique<mivo_content>();
        dancer(c.get(), 0, "ZEFA");
        ASSERT_TRUE(st.run(std::string("package.loaded.character_modules = { ZEFA = ") + r.table + " }"));
        dancer(c.get(), 1, "DEMA");
        // Must follow the run for ZEFA, which replaces the whole character_modules table; this one
        // adds a key to it.
        ASSERT_TRUE(st.run("package.loaded.character_modules.DEMA = { stand = { y = 3 } }"));
        u32 first = mivo_log_count();
        // The dancer at fault is left out, said; the other reads.
        EXPECT_TRUE(load_character_modules(st.s, c.get())) << r.table;
        std::string log = logged_since(first);
        EXPECT_NE(log.find(std::string("content: ") + r.message), std::string::npos) << r.message << " <- " << log;
        EXPECT_NE(log.find("content: dancer ZEFA is left out: its behaviour settings have an error (above)"), std::string::npos)
            << log;
        // A dancer left out has its code emptied while its slot stays, so DEMA is still found at
        // index 1.
        EXPECT_EQ(c->character[0].code[0], 0) << r.table;
        EXPECT_STREQ(c->character[1].code, "DEMA") << r.table;
        EXPECT_EQ(c->character[1].stand.y, 3) << r.table;
    }
    // A table that reads whole.
    state st;
    auto c = std::make_unique<mivo_content>();
    dancer(c.get(), 0, "ZEFA");
    // Besides plain values this table holds a bad entry in clip_start, a chain at its upper limit,
    // and several fields left out on purpose to show their defaults.
    ASSERT_TRUE(st.run("package.loaded.character_modules = { ZEFA = { dangle = {pieces = {{1, 2, 0}}, floor = 'first', wind = true, chain = 4096},"
                       " spin = {{on = 1, off = 2, node = 3, rate = 4}, {on = 5, off = 6, node = 7, rate = 8}},"
                       " clip_start = {7, 'x', 9}, stand = {y = 3}, result_shot = {clip = 2, swap = 'far'},"
                       " stage = 'S01', announce_p2 = 6, special_voice = {10, 2}, props = true, author = 'Ann',"
                       " companion = {rig = 'R', mode = 'mirror', entry = 3, home = {1, 2}} } }"));
    ASSERT_TRUE(load_character_modules(st.s, c.get()));
    const mivo_char_def &d = c->character[0];
    // The table gives no kind, so 1 is the default. A kind that is given but unknown is an error
    // instead, as the 'rope' row shows.
    EXPECT_EQ(d.dangle.kind, 1);
    EXPECT_EQ(d.dangle.count, 1);
    EXPECT_EQ(d.dangle.piece[0].div, 1);
    // Also a default: the table has no tip.
    EXPECT_EQ(d.dangle.tip, 6281);
    // The limit itself is accepted; the range in the message, 0 to 4096, includes both ends.
    EXPECT_EQ(d.dangle.chain, 4096);
    EXPECT_TRUE(d.dangle.floor_first && d.dangle.wind);
    EXPECT_EQ(d.spin.count, 2);
    EXPECT_EQ(d.spin.node[1].rate, 8);
    // Of 7, 'x' and 9 the string is skipped, leaving two. The lists in stage parameters differ:
    // there a string holds its place as 0.
    EXPECT_EQ(d.clip_start_count, 2);
    // Still the value set by dancer, because the table gives y alone.
    EXPECT_EQ(d.stand.x, 784);
    EXPECT_EQ(d.stand.y, 3);
    EXPECT_EQ(d.result_shot.swap, 1);
    EXPECT_STREQ(d.stage, "S01");
    EXPECT_EQ(d.announce_p2, 0);
    EXPECT_EQ(d.special_voice.count, 2);
    EXPECT_TRUE(d.props);
    EXPECT_STREQ(d.author, "Ann");
    EXPECT_TRUE(d.companion.on);
    EXPECT_EQ(d.companion.mode, 2);
    EXPECT_EQ(d.companion.home[1], 2);
    // Numbers left out of the table, here and in sets_unlock below, read back as -1 and not as 0.
    EXPECT_EQ(d.companion.pair_clip, -1);
    EXPECT_EQ(d.sets_unlock, -1);
}

// Builds the Lua tables from files three times over the same content, damaging one more file
// before each of the later passes. The work is done in a child process, so its environment
// variables do not reach the other tests; findings are gathered in one string, which the parent
// compares.
TEST(ModuleTables, BuiltFromDataFiles) {
    temp_dir t;
    std::string out = run_in_child([&] {
        // This folder is not created, so no mod adds files of its own.
        setenv("MIVO_MODS", t.file("nomods").c_str(), 1);
        setenv("MIVO_ENGINE_SCRIPTS", t.file("engine").c_str(), 1);
        setenv("MIVO_CUSTOM_STAGES", t.file("user/defs.lua").c_str(), 1);
        mivo_modfiles_reset();
        // Mixes fields that belong to ZEFA alone, such as the name, costumes and model, with
        // behaviour that a dancer built on it should take over, such as sign and spin.
        write_text_made(t.file("engine/data/dancers/zefa.mvdt"),
                        "[dancer]\nname = \"Zef\"\nauthor = \"A\"\nneeds_unlock = 3\nstage = S00\nrules = ZEFA\nscale = 9\n"
                        "model = m.glb\nsign = 1\n[costumes: costume player texture mesh]\nA 1 a b\n[spin]\non = 1\n");
        write_text_made(t.file("engine/data/stages/s00.mvdt"), "[module]\nname = panorama\n");
        write_text_made(t.file("engine/data/stages/s01.mvdt"), "[module]\nname = panorama\n");
        // The data path is relative to the folder of defs.lua. An engine file for S01 exists too,
        // with panorama in it, so the result shows which of the two was read.
        write_text_made(t.file("user/defs.lua"), "return { S01 = { data = 's01.mvdt' } }");
        write_text_made(t.file("user/s01.mvdt"), "[behaviour]\nscript = \"own\"\n");
        state st;
        auto c = std::make_unique<mivo_content>();
        dancer(c.get(), 0, "ZEFA");
        // NEWA has no file yet, so whatever its table holds comes from its base.
        dancer(c.get(), 14, "NEWA", "ZEFA");
        c->stage_count = 2;
        snprintf(c->stage[0].code, 8, "S00");
        snprintf(c->stage[1].code, 8, "S01");
        if (!install_module_tables(st.L, c.get())) return std::string("install failed");
        std::string s;
        // The first check prints eight fields that must not be inherited, as eight nils, then
        // mirror_as with the base's code and the inherited sign and spin. The second shows that
        // ZEFA keeps its name and has no mirror_as. The third shows S01 with a single entry, the
        // custom script, so the custom file replaces the engine's list and is not added to it.
        const char *checks[] = {
            "local m = package.loaded.character_modules.NEWA return tostring(m.name) .. tostring(m.author) .. "
            "tostring(m.needs_unlock) .. tostring(m.stage) .. tostring(m.rules) .. tostring(m.scale) .. tostring(m.costumes) .. "
            "tostring(m.model) .. ' ' .. m.mirror_as .. ' ' .. m.sign .. ' ' .. m.spin.on",
            "local m = package.loaded.character_modules.ZEFA return m.name .. ' ' .. tostring(m.mirror_as)",
            "local l = package.loaded.stage_modules return l.S00[1][1] .. ' ' .. #l.S01 .. ' ' .. l.S01[1].script",
        };
        for (const char *chk : checks) {
            lua_State *L = st.L;
            // A chunk that fails to compile or to run leaves its message on top of the stack,
            // where a good one leaves its result, so both branches read index -1.
            if (luaL_loadstring(L, chk) != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK) {
                s += std::string("error: ") + lua_tostring(L, -1) + "|";
            } else {
                s += std::string(lua_tostring(L, -1)) + "|";
            }
            // Empties the stack, so the next check starts with nothing left from this one.
            lua_settop(L, 0);
        }
        // A [module] without its name costs that stage its behaviours, with the file and line;
        // the other stage keeps its list.
        write_text_made(t.file("engine/data/stages/s00.mvdt"), "[module]\ntier = 1\n");
        u32 first = mivo_log_count();
        // A new Lua state, so the tables found below can't be those of the first install.
        state st2;
        // One bad stage file is not a failure of the install, so "installed" is expected here.
        s += install_module_tables(st2.L, c.get()) ? "installed" : "refused";
        const std::string log = logged_since(first);
        s += log.find("s00.mvdt:2: [module] without its name") != std::string::npos &&
                     log.find("content: stage S00: its behaviours are left out") != std::string::npos
                 ? " logged"
                 : " silent";
        // S00 must be nil, not an empty list, while S01 still has its one entry.
        luaL_dostring(st2.L, "local l = package.loaded.stage_modules return tostring(l.S00) .. ' ' .. #l.S01");
        // A null result becomes "?", since building a std::string from a null pointer is
        // undefined.
        s += std::string(" ") + (lua_tostring(st2.L, -1) ? lua_tostring(st2.L, -1) : "?");
        // A dancer file that does not read leaves that dancer out, and its file is named; the
        // dancer built on it keeps its own.
        write_text_made(t.file("engine/data/dancers/newa.mvdt"), "[dancer]\nname = \"unclosed\n");
        first = mivo_log_count();
        state st3;
        s += install_module_tables(st3.L, c.get()) ? "|installed" : "|refused";
        s += logged_since(first).find("newa.mvdt:2") != std::string::npos ? " named" : " unnamed";
        // The install clears the code in the shared content, so this pass has to come last: the
        // earlier ones need NEWA present.
        s += c->character[14].code[0] ? " kept" : " left out";
        s += c->character[0].code[0] ? " ZEFA kept" : " ZEFA left out";
        return s;
    });
    // The bars divide the three checks, the pass with the damaged stage file and the pass with the
    // damaged dancer file, in that order.
    EXPECT_EQ(out, "nilnilnilnilnilnilnilnil ZEFA 1 1|Zef nil|panorama 1 own|installed logged nil 1|installed named left out ZEFA kept");
}

// A stage whose module list no data file names runs the built-in modules its tables call for
// (the extraction writes those tables only for the stages whose code runs the module); a file
// that names modules or behaviours still decides, and one that names neither changes nothing.
TEST(ModuleTables, AStageWithoutAListRunsWhatItsTablesImply) {
    // Each row gives a stage its table names and optional data files, and the module bits and
    // script count that should come out. All stages go through one install and one load in a child
    // process.
    temp_dir t;
    struct row {
        const char *code;
        std::vector<const char *> tables;
        const char *engine_file;  // data/stages/<code>.mvdt, or null
        const char *custom_file;  // the custom definition's data, or null
        u32 modules;
        int scripts;
    };
    // A stage's modules field has one bit for each built-in module, at the position of its enum
    // value.
    const u32 PANO = 1u << MIVO_MOD_PANORAMA, FADE = 1u << MIVO_MOD_CLEAR_FADE, TIER = 1u << MIVO_MOD_CLEAR_TIER;
    // S00 has two pano tables, which still give one panorama bit. S01 names clear_tier, so its
    // clear_colours table adds no fade. S03 has near misses: "pano" with nothing after it and
    // "clear_colours_b" with a suffix, and neither counts. S04 names just a behaviour, which is
    // enough to turn the implied fade off, while the [stage] sections of S02 and S05 name neither
    // and leave it to the tables.
    const std::vector<row> rows = {
        {"S00", {"pano_a_points", "clear_colours", "pano_b_points"}, nullptr, nullptr, PANO | FADE, 0},
        {"S01", {"clear_colours"}, "[module]\nname = clear_tier\n", nullptr, TIER, 0},
        {"S02", {"pano_nb_quad_row"}, "[stage]\nmaster = 90\n", nullptr, PANO, 0},
        {"S03", {"walker_node", "pano", "clear_colours_b"}, nullptr, nullptr, 0, 0},
        {"S04", {"clear_colours"}, nullptr, "[behaviour]\nscript = \"own\"\n", 0, 1},
        {"S05", {"clear_colours"}, nullptr, "[stage]\nmaster = 90\n", FADE, 0},
        {"S06", {}, nullptr, nullptr, 0, 0},
    };
    std::string out = run_in_child([&] {
        setenv("MIVO_MODS", t.file("nomods").c_str(), 1);
        setenv("MIVO_ENGINE_SCRIPTS", t.file("engine").c_str(), 1);
        setenv("MIVO_CUSTOM_STAGES", t.file("user/defs.lua").c_str(), 1);
        mivo_modfiles_reset();
        std::string defs = "return {";
        auto c = std::make_unique<mivo_content>();
        c->stage_count = (int)rows.size();
        for (size_t i = 0; i < rows.size(); i++) {
            const row &r = rows[i];
            mivo_stage_def &st = c->stage[i];
            snprintf(st.code, sizeof st.code, "%s", r.code);
            st.base = -1;
            for (const char *name : r.tables) {
                // Appends to the stage's tables; the count starts at 0 because make_unique
                // value-initialises the content.
                mivo_table_def &tb = st.tables[st.table_count++];
                snprintf(tb.name, sizeof tb.name, "%s", name);
                tb.count = 6;
            }
            // The data files have lower-case names, s01.mvdt for S01, while the keys in defs.lua
            // keep the code as it is.
            std::string lc = r.code;
            // The cast is needed because tolower is undefined for a negative char.
            for (char &ch : lc) ch = (char)tolower((unsigned char)ch);
            if (r.engine_file) write_text_made(t.file("engine/data/stages/" + lc + ".mvdt"), r.engine_file);
            if (r.custom_file) {
                write_text_made(t.file("user/" + lc + ".mvdt"), r.custom_file);
                // A stage without a custom file gets no entry here, so its engine file or its
                // tables decide.
                defs += std::string(" ") + r.code + " = { data = '" + lc + ".mvdt' },";
            }
        }
        // Written once all entries are gathered, and before the install that needs it.
        write_text_made(t.file("user/defs.lua"), defs + " }");
        state st;
        // The order matters: the install builds the module lists in the Lua state, and the load
        // turns them into the bits and scripts of each stage.
        if (!install_module_tables(st.L, c.get()) || !load_stage_modules(st.s, c.get(), nullptr))
            return std::string("load failed");
        std::string s;
        for (size_t i = 0; i < rows.size(); i++)
            s += std::string(c->stage[i].code) + " " + std::to_string(c->stage[i].modules) + " " +
                 std::to_string(c->stage[i].script_count) + "|";
        return s;
    });
    // Built in the same form as the child's string, so S04, for example, must give "S04 0 1|": no
    // module bits and one script.
    std::string want;
    for (const row &r : rows) want += std::string(r.code) + " " + std::to_string(r.modules) + " " + std::to_string(r.scripts) + "|";
    EXPECT_EQ(out, want) << "stage, its module bits and its behaviours";
}
