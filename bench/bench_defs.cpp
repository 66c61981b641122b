// Content definitions: 21 stages read as stacks of three files and 64 dancers read from their
// disc file and dancer file, against Lua 5.4 loading the same data written as Lua table
// constructors (compare by "ours_x_faster"); descriptor resolution per value from patch bytes
// alone against the same resolution opening the stage overlay in a disc folder each time; and
// a whole content load (12 disc and 9 custom stages, 14 disc and 50 roster dancers, each with
// its module table) in ms.
#include "format/assets.h"
#include "script/content.h"
#include "script/content_pipeline.h"
#include "script/dancer_defs.h"
#include "script/disc_params.h"
#include "script/mods.h"
#include "script/mvdt.h"
#include "script/rules.h"
#include "script/script.h"
#include "script/stage_layers.h"

#include "bench_ratio.h"
#include "fixtures/game_files.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// The path is built once and kept, and the process id in it gives two runs at the same time
// separate folders. The corpus, the disc folder and the content load all write below it.
std::string base() {
    static std::string b = "/tmp/bench_defs_" + std::to_string((unsigned long)getpid());
    return b;
}

void put(const std::string &path, const std::string &text) {
    mivo_write_file(path.c_str(), text.data(), text.size(), true);
}

// Adding 100 keeps the number at three digits for the indexes used here, so index 0 with "S" gives
// S100 and index 63 with "D" gives D163. Callers use the upper-case form as the code and the
// lower-case form as the file name.
std::string code_of(const char *prefix, int i) { return prefix + std::to_string(100 + i); }

// Two stages differ in their code and in the last value of each [tables] line, which is the index;
// the rest of the text is the same, so the files cost about the same to read.
std::string stage_text(const std::string &code, int i) {
    std::string s = "[stage]\ncode = " + code + "\nfile = ST_" + code + ".DFS\nmusic = 1 2\nshadows = all\nmaster = 90\n"
                    "[chart]\nstart_tick = 100\ntotal_ticks = 2000\nbeats = 64\npacked = 8\ncodes =";
    for (int k = 0; k < 40; k++) s += " " + std::to_string(0x104 + k);
    s += "\n[alt_chart]\nbpm = 120\nfirst_beat = 2.5\n[alt_sections: turn beats name]\nfree 8 intro\n";
    // The conditional picks between two plain literals, so the line end has to be a std::string
    // for + to join text. Even k gives the p2 row and odd k the p1 row, 30 rows after the free
    // one.
    for (int k = 0; k < 30; k++) s += (k % 2 ? "p1 4 a" : "p2 4 b") + std::string("\n");
    s += "[floor]\nx0 = 0\nz0 = 0\nstep = 64\ncols = 16\nrows = 16\ntim = 1\ncolour = rgb\nrgb = 1 2 3\n"
         "[floor_tiles: u0 v0 u1 v1 u2 v2 u3 v3 clut_row bin]\n";
    // The 256 rows match the 16 columns by 16 rows declared in [floor], and k % 8 keeps clut_row
    // within 0 to 7.
    for (int k = 0; k < 256; k++) s += "0 0 16 0 0 16 16 16 " + std::to_string(k % 8) + " 1\n";
    s += "[lights]\n";
    for (const char *l : {"light1", "light2", "light0"})
        s += std::string(l) + "_lcm = 1 2 3 4 5 6 7 8 9\n" + l + "_bk = 1 2 3\n" + l + "_e0 = 1 2 3\n" + l + "_e2 = 4 5 6\n";
    s += "[tables]\n";
    for (int k = 0; k < 12; k++) s += "t" + std::to_string(k) + " = 1 2 3 4 5 6 7 8 " + std::to_string(i) + "\n";
    s += "[disc_bytes: offset bytes]\n0x10 \"00112233445566778899\"\n";
    return s;
}

// The code is the one part that varies between dancers.
std::string dancer_text(const std::string &code) {
    std::string s = "[dancer]\ncode = " + code + "\nscale = 120\nname = \"N\"\nvoices = 1 2 3\nhead_nodes = 1 2\nnode_map =";
    // The 30 entries run 0 to 19 and then 0 to 9 again, so the map holds repeated nodes, all of
    // them below the 40 nodes of [rig].
    for (int k = 0; k < 30; k++) s += " " + std::to_string(k % 20);
    s += "\n[costumes: costume player texture mesh]\nA 1 ta1 ma1\nA 2 ta2 ma2\nB 1 tb1 mb1\nB 2 tb2 mb2\n"
         "[rig: node child sibling mat rest]\n";
    // The rig is one chain: node 0 has child 1, node 38 has child 39, and node 39 ends it with -1.
    // No node has a sibling.
    for (int k = 0; k < 40; k++) s += std::to_string(k) + " " + std::to_string(k + 1 < 40 ? k + 1 : -1) + " -1 -1 -1\n";
    s += "[rig_writes: cmd node field value]\n";
    // The decimal digits of 100 + k are written after 0x, so k = 0 gives 0x100 and k = 59 gives
    // 0x159, with no letter digits in between. The node column wraps at 40 to stay inside the rig.
    for (int k = 0; k < 60; k++) s += "0x" + std::to_string(100 + k) + " " + std::to_string(k % 40) + " 1 -1\n";
    s += "[attack]\ntexture = 2\nframes =";
    for (int k = 0; k < 28; k++) s += " " + std::to_string(k);
    s += "\norigin = 1 2\nvectors = 1 2 3 4 5 6\nrows = 1 2 3 4\n";
    return s;
}

std::string overlay_dancer_text() {
    std::string s = "[dancer]\nmodel = body.glb\nunit = 0.01\nskinning = smooth\n[clips: slot animation]\n";
    for (int k = 0; k < 84; k++) s += std::to_string(k) + " anim" + std::to_string(k) + "\n";
    return s + "[sounds: cue file volume]\n1 a.wav 100\n2 b.wav 90\n";
}

// The same data as a Lua chunk: every section a table of its key lines (value lists) or rows.
std::string as_lua(const std::string &text) {
    char err[200];
    mvdt *f = mvdt_parse(text.data(), text.size(), "x", err, sizeof err);
    std::string out = "return {";
    // A null f ends the loop before its first pass, and the chunk is then an empty table
    // constructor.
    for (int sec = 0; f && sec < mvdt_sections(f); sec++) {
        char name[64];
        mvdt_section_name(f, sec, name, sizeof name);
        out += "{name=\"" + std::string(name) + "\",";
        auto cell = [&](int kind, s64 num, const char *t) {
            // Text goes between the quotes without escaping, so a value holding a quote or a
            // backslash would change or break the Lua chunk.
            return kind == MVDT_INT ? std::to_string(num) : "\"" + std::string(t) + "\"";
        };
        // A section with columns becomes a list of row tables. One without columns becomes fields
        // named by key, each holding a list even for a single value; the bracketed form lets a key
        // be something other than a Lua identifier.
        if (mvdt_columns(f, sec) > 0) {
            for (int r = 0; r < mvdt_rows(f, sec); r++) {
                out += "{";
                for (int c = 0; c < mvdt_columns(f, sec); c++) {
                    s64 num = 0;
                    char t[256] = "";
                    out += cell(mvdt_row_value(f, sec, r, c, &num, t, sizeof t), num, t) + ",";
                }
                out += "},";
            }
        } else {
            for (int k = 0; k < mvdt_keys(f, sec); k++) {
                char key[96];
                mvdt_key_name(f, sec, k, key, sizeof key);
                out += "[\"" + std::string(key) + "\"]={";
                for (int j = 0; j < mvdt_key_count(f, sec, k); j++) {
                    s64 num = 0;
                    char t[256] = "";
                    out += cell(mvdt_key_value(f, sec, k, j, &num, t, sizeof t), num, t) + ",";
                }
                out += "},";
            }
        }
        out += "},\n";
    }
    mvdt_free(f);
    return out + "}";
}

// Building this writes the definition files, points the environment at them and keeps the Lua form
// of each text. The list ends up with 21 x 3 stage chunks and 64 x 2 dancer chunks, 191 in all.
struct corpus {
    std::vector<std::string> stage_files, dancer_files, lua_texts;
    corpus() {
        setenv("MIVO_ENGINE_SCRIPTS", (base() + "/engine").c_str(), 1);
        setenv("MIVO_MODS", (base() + "/nomods").c_str(), 1);
        std::string defs = "return {";
        for (int i = 0; i < 21; i++) {
            std::string code = code_of("S", i), lower = code_of("s", i);
            std::string full = stage_text(code, i);
            std::string over = "[stage]\nmaster = 100\n[retarget]\ntrigger = tier1\ninterval = 30\n";
            for (const char *l : {"light1", "light2"})
                over += std::string(l) + "_bk = 1 1 1\n" + l + "_lcm = 1 1 1 1 1 1 1 1 1\n" + l + "_e0 = 1 1 1\n" + l + "_e2 = 1 1 1\n";
            std::string custom = "[stage]\nalt_volume = 100\n[texel_moves: a b c d e f g h i j]\n1 2 3 4 5 6 7 8 9 10\n";
            // The position in this list is the stage index: the reading benchmark pairs entry i
            // with the code made from i, so the order must stay.
            stage_files.push_back(base() + "/content/stages/" + lower + ".mvdt");
            put(stage_files.back(), full);
            put(base() + "/engine/data/stages/" + lower + ".mvdt", over);
            put(base() + "/custom/" + lower + ".mvdt", custom);
            // Each pass adds one entry, such as S100 = { data = 's100.mvdt' }, and the table is
            // closed and written once after the loop.
            defs += code + " = { data = '" + lower + ".mvdt' },";
            for (const std::string *t : {&full, &over, &custom}) lua_texts.push_back(as_lua(*t));
        }
        put(base() + "/custom/custom_stages.lua", defs + "}");
        setenv("MIVO_CUSTOM_STAGES", (base() + "/custom/custom_stages.lua").c_str(), 1);
        std::string over = overlay_dancer_text();
        for (int i = 0; i < 64; i++) {
            std::string code = code_of("D", i), lower = code_of("d", i);
            std::string disc = dancer_text(code);
            dancer_files.push_back(base() + "/content/dancers/" + lower + ".mvdt");
            put(dancer_files.back(), disc);
            put(base() + "/engine/data/dancers/" + lower + ".mvdt", over);
            lua_texts.push_back(as_lua(disc));
            lua_texts.push_back(as_lua(over));
        }
        // These two calls come last, when the files are written and the environment variables name
        // their folders.
        mivo_modfiles_reset();
        mivo_rules_begin();
    }
};

// The corpus is made on the first call. Both benchmarks that use it call this before starting
// their clock, so writing the files stays out of the measured time.
corpus &data() {
    static corpus c;
    return c;
}

void BM_ReadStagesAndDancers(benchmark::State &state) {
    corpus &c = data();
    // The two result records are allocated once and reused by all iterations, which keeps their
    // allocation out of the timing.
    auto content = std::make_unique<mivo_content>();
    auto d = std::make_unique<mivo_char_def>();
    mivo_script *s = mivo_script_create(nullptr, 0);
    lua_State *L = mivo_script_state(s);
    iteration_clock clock;
    for (auto _ : state) {
        int ok = 0;
        for (int i = 0; i < 21; i++) {
            mivo_layers lay;
            if (lay_open(&lay, c.stage_files[(size_t)i].c_str(), code_of("S", i).c_str(), L)) {
                parse_stage_layers(&lay, content.get(), i, i, 21 + i, i, false);
                // A stage counts when its layers opened and parsing left the error text empty.
                ok += lay.err[0] == 0;
            }
            // The close runs whether or not the open succeeded.
            lay_close(&lay);
        }
        for (int i = 0; i < 64; i++) {
            char err[MIVO_DANCER_ERR] = "";
            mvdt *f = mvdt_load(c.dancer_files[(size_t)i].c_str(), err, sizeof err);
            ok += f && read_disc_dancer(f, code_of("D", i).c_str(), i, d.get(), err, sizeof err);
            mvdt_free(f);
        }
        // 85 is the 21 stages plus the 64 dancers, so a single failed read is enough to report an
        // error.
        if (ok != 85) state.SkipWithError("a definition did not read");
        benchmark::DoNotOptimize(ok);
    }
    // The name must match the one BM_LuaLoadsTheSameData passes to report_ratio. This benchmark is
    // registered first, so its time is there when the Lua one reports.
    keep_ours("defs", clock.per_iteration(state));
    mivo_script_destroy(s);
}
BENCHMARK(BM_ReadStagesAndDancers)->Unit(benchmark::kMillisecond);

// The library's twin: Lua loads the same files' data, written as table constructors.
void BM_LuaLoadsTheSameData(benchmark::State &state) {
    corpus &c = data();
    // No standard libraries are opened, since the chunks do nothing but build and return tables.
    lua_State *L = luaL_newstate();
    iteration_clock clock;
    for (auto _ : state) {
        for (const std::string &t : c.lua_texts) {
            if (luaL_loadbuffer(L, t.data(), t.size(), "x") != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK)
                state.SkipWithError("lua failed");
            // Clearing the stack drops the returned table, or the error message after a failure,
            // so the stack does not grow and Lua can collect the old data.
            lua_settop(L, 0);
        }
    }
    report_ratio(state, "defs", clock.per_iteration(state));
    lua_close(L);
}
BENCHMARK(BM_LuaLoadsTheSameData)->Unit(benchmark::kMillisecond);

// Descriptor resolution per value: patch bytes alone, then the overlay opened each time.
void resolve_values(benchmark::State &state, bool overlay) {
    std::string disc_dir = base() + "/disc";
    std::vector<u8> dbi = {'D', 'B', 'I', '_'};
    // The four tag bytes stay in place and the rest of the 4112 bytes are filled with 7.
    dbi.resize(16 + 4096, 7);
    std::vector<u8> dfs = dfs_file({dbi});
    // fopen does not create folders, so STAGEE has to exist before the file is written; the x is
    // just a file name below it.
    mivo_make_parents((disc_dir + "/STAGEE/x").c_str());
    FILE *f = fopen((disc_dir + "/STAGEE/ST_ZEFA.DFS").c_str(), "wb");
    if (f) {
        fwrite(dfs.data(), 1, dfs.size(), f);
        fclose(f);
    }
    mivo_assets *a = overlay ? mivo_assets_open(disc_dir.c_str()) : nullptr;
    mivo_script *s = mivo_script_create(nullptr, 0);
    lua_State *L = mivo_script_state(s);
    mivo_disc_bytes disc{};
    disc.span[0] = {0, 256, 0};
    // The two cases exclude each other: with the overlay there are assets and a span count of
    // zero, without it the assets are null and one span is offered.
    disc.count = overlay ? 0 : 1;
    // The descriptor table is built once and stays on the stack for the whole loop.
    lua_createtable(L, 0, 2);
    lua_pushliteral(L, "u16");
    lua_setfield(L, -2, "disc");
    lua_pushinteger(L, 0x801E182C + 64);
    lua_setfield(L, -2, "at");
    for (auto _ : state) {
        mivo_disc_params_push(L, -1, a, "ZEFA", 0, &disc);
        // Removing the pushed result puts the descriptor back at index -1, where the next pass
        // expects it.
        lua_pop(L, 1);
    }
    state.SetItemsProcessed(state.iterations());
    mivo_script_destroy(s);
    mivo_assets_close(a);
}
void BM_ResolvePatchBytes(benchmark::State &state) { resolve_values(state, false); }
void BM_ResolveWithOverlayOpen(benchmark::State &state) { resolve_values(state, true); }
BENCHMARK(BM_ResolvePatchBytes);
BENCHMARK(BM_ResolveWithOverlayOpen);

// A whole content load: the content directory, the engine folder's custom stages, roster and
// module files, a new script state, the commit.
void BM_ContentLoad(benchmark::State &state) {
    const std::string root = base() + "/load";
    // The benchmark library may call this function several times while it settles the iteration
    // count; the static initialiser makes the files on the first call alone. They sit in their own
    // folder, apart from the corpus.
    static bool made = [&] {
        put(root + "/content/version.mvdt", "[content]\nversion = 97\n");
        char lang[1300];
        mivo_content_language_dir((root + "/content").c_str(), lang, sizeof lang);
        put(std::string(lang) + "/version.mvdt", "[content]\nversion = 97\n");
        std::string stages = "[stages: id code]\n", defs = "return {";
        const std::string modules = "[module]\nname = clear_tier\ntier = 2\nlist = 1 2 3\n[behaviour]\nscript = \"lights\"\n";
        for (int i = 0; i < 21; i++) {
            std::string code = code_of("S", i), lower = code_of("s", i);
            // Stages S100 to S111 go into the content folder and its id list. S112 to S120 become
            // entries of the custom stage table based on S100, with their data beside that table.
            if (i < 12) {
                stages += std::to_string(i) + " " + code + "\n";
                put(root + "/content/stages/" + lower + ".mvdt", stage_text(code, i));
            } else {
                defs += code + " = { base = 'S100', data = '" + lower + ".mvdt' },";
                put(root + "/engine/" + lower + ".mvdt", "[stage]\nalt_volume = 100\n" + modules);
            }
            // Disc and custom stages alike get a settings file here, so each of the 21 brings a
            // module table.
            put(root + "/engine/data/stages/" + lower + ".mvdt", "[stage]\nmaster = 100\n" + modules);
        }
        put(root + "/content/stages/stages.mvdt", stages);
        put(root + "/engine/custom_stages.lua", defs + "}");
        std::string dancers = "[dancers: id code]\n", roster = "[dancers: code base]\n";
        const std::string settings = "[dancer]\nname = \"N\"\nstand.y = 3\nstage = S100\n[dangle]\nkind = tail\npieces[] = 1 2 0\n"
                                     "pieces[] = 3 4 1\n[spin]\n[companion]\nrig = R\nmode = follow\nentry = 1\n";
        for (int i = 0; i < 64; i++) {
            std::string code = code_of("D", i), lower = code_of("d", i);
            // D100 to D113 are disc dancers with a file and an id. D114 to D163 are just roster
            // lines based on D100, plus the settings file that all 64 receive.
            if (i < 14) {
                dancers += std::to_string(i) + " " + code + "\n";
                put(root + "/content/dancers/" + lower + ".mvdt", dancer_text(code));
            } else {
                roster += code + " D100\n";
            }
            put(root + "/engine/data/dancers/" + lower + ".mvdt", settings);
        }
        put(root + "/content/dancers/dancers.mvdt", dancers);
        put(root + "/engine/data/roster.mvdt", roster);
        return true;
    }();
    (void)made;
    std::string engine = root + "/engine", content = root + "/content";
    setenv("MIVO_ENGINE_SCRIPTS", engine.c_str(), 1);
    // The corpus may have set this variable to its own stage table, while this load is to use the
    // custom_stages.lua in its engine folder.
    unsetenv("MIVO_CUSTOM_STAGES");
    mivo_modfiles_reset();
    for (auto _ : state) {
        if (!mivo_content_ensure(nullptr, engine.c_str(), content.c_str())) state.SkipWithError("the load failed");
        const mivo_content *c = mivo_content_get();
        // 21 is the 12 disc stages plus the 9 custom ones, and slot 63 is the last of the 64
        // dancers, so a filled code there shows that the roster reached its end.
        if (c->stage_count != 21 || !c->character[63].code[0]) state.SkipWithError("the content is not whole");
    }
    // The corpus sets these variables once, when it is built, so they are put back here for a
    // benchmark that runs later in the same process.
    setenv("MIVO_CUSTOM_STAGES", (base() + "/custom/custom_stages.lua").c_str(), 1);
    setenv("MIVO_ENGINE_SCRIPTS", (base() + "/engine").c_str(), 1);
    mivo_modfiles_reset();
}
BENCHMARK(BM_ContentLoad)->Unit(benchmark::kMillisecond);

}  // namespace
