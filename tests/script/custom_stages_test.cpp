// Custom stages: the merge order of the definition files, the built-in DEBUG stage, resolved
// paths (and a mod's names kept inside its folder), the camera blob, images and sounds, and
// definition files that fail, loop or return something else than a table.
#include "script/custom_stages.h"

#include "fixtures/child.h"
#include "fixtures/hostile_files.h"
#include "fixtures/log_lines.h"
#include "fixtures/temp_dir.h"
#include "script/content.h"
#include "script/mods.h"
#include "script/script.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

// A mod folder under t/mods with its load order.
void mod(const temp_dir &t, const std::string &name, int order, const std::string &defs) {
    write_text_made(t.file("mods/" + name + "/mod.mvdt"), "[mod]\norder = " + std::to_string(order) + "\n");
    // With empty definitions the mod gets no custom_stages.lua, which leaves the name free for a
    // test to put a link, a pipe or a sparse file there.
    if (!defs.empty()) write_text_made(t.file("mods/" + name + "/custom_stages.lua"), defs);
}

// Points the lookup at the temp_dir alone. It also clears MIVO_CUSTOM_STAGES, so a test that wants
// a user's file has to set the variable after this call. The reset at the end makes the mods be
// searched for again.
void use(const temp_dir &t) {
    unsetenv("MIVO_CUSTOM_STAGES");
    setenv("MIVO_MODS", t.file("mods").c_str(), 1);
    setenv("MIVO_ENGINE_SCRIPTS", t.file("engine").c_str(), 1);
    mivo_modfiles_set_dirs("", (t.path + "/data/").c_str());
    mivo_modfiles_reset();
}

// Owns one script from construction to the end of its scope. A copy would destroy the same script
// twice, so it is used in place and not passed by value. The definitions are merged at the first
// lookup in a state, not when it is created.
struct state {
    mivo_script *s = mivo_script_create(nullptr, 0);
    ~state() { mivo_script_destroy(s); }
    lua_State *L() { return mivo_script_state(s); }
};

}  // namespace

// The mod with the higher order wins: "first" with 10 goes before "second" with 5, and both go
// before the engine's file. NEWS therefore comes from "first", OTHR from "second" although the
// engine defines it too, and ENGN from the engine alone.
TEST(CustomStages, MergeOrderFoldersAndResolvedPaths) {
    temp_dir t;
    std::string out = run_in_child([&] {
        mod(t, "first", 10, "return { NEWS = { name = 'from first', mesh = 'models/a.glb', music = 'song.ogg' } }");
        mod(t, "second", 5, "return { NEWS = { name = 'from second' }, OTHR = { base = 'ZEFA', music = '@xa3' } }");
        write_text_made(t.file("engine/custom_stages.lua"),
            "return { OTHR = { name = 'engine' }, ENGN = { unit = 250, behaviours = {}, geometry = function() end } }");
        write_text_made(t.file("engine/stages/debug/stage.lua"), "return { name = 'dbg' }");
        use(t);
        state st;
        std::string s;
        mivo_custom_stage get;
        s += mivo_custom_stage_get_in(st.L(), "NEWS", &get) ? "" : "no NEWS ";
        // Plain file names are joined to the folder of the file that defined the stage, and dir is
        // the folder of the mesh, one level deeper than the mod's own.
        s += (get.mesh == t.file("mods/first/models/a.glb") ? "mesh " : std::string(get.mesh) + " ");
        s += (get.dir == t.file("mods/first/models") ? "dir " : std::string(get.dir) + " ");
        s += (get.music == t.file("mods/first/song.ogg") ? "music " : std::string(get.music) + " ");
        s += get.own ? "own " : "based ";
        mivo_custom_stage_get_in(st.L(), "OTHR", &get);
        // A music name that starts with "@" is no file and stays as written. OTHR names a base, so
        // it does not count as a stage of its own.
        s += std::string(get.music) + (get.own ? " own " : " based ");
        s += (std::string(mivo_custom_stage_dir_in(st.L(), "OTHR")) == t.file("mods/second") ? "dir2 " : "? ");
        mivo_custom_stage_get_in(st.L(), "ENGN", &get);
        s += std::to_string((int)get.unit) + (get.behaviours ? " beh" : "") + (get.geometry ? " geo " : " ");
        // DEBUG is in none of the definition files; it comes from the engine's
        // stages/debug/stage.lua and is marked as built in.
        s += mivo_custom_stage_get_in(st.L(), "DEBUG", &get) && get.builtin ? "debug " : "nodebug ";
        s += (std::string(mivo_custom_stage_defs_dir()) == t.file("mods/first") ? "defs " : "? ");
        s += mivo_custom_stage_get_in(st.L(), "NONE", &get) ? "NONE?" : "none";
        lua_State *L = st.L();
        int top = lua_gettop(L);
        mivo_custom_stage_push_behaviours(L, "ENGN");
        mivo_custom_stage_push_behaviours(L, "NONE");
        // Each call must push exactly one value, found or not, or the caller's stack indexes would
        // shift. ENGN leaves its table at -2 and the unknown stage leaves nil at -1.
        s += lua_gettop(L) == top + 2 && lua_istable(L, -2) && lua_isnil(L, -1) ? " push" : " stack?";
        return s;
    });
    EXPECT_EQ(out, "mesh dir music own @xa3 based dir2 250 beh geo debug defs none push");
}

// Each state resolves its definitions in the folders of its own merge: a state still in use
// after another state merged other files (a content reload that failed) keeps its paths.
TEST(CustomStages, EachStateKeepsTheFoldersOfItsOwnMerge) {
    temp_dir t;
    std::string out = run_in_child([&] {
        mod(t, "a", 1, "return { ASTG = { mesh = 'models/a.glb', images = {'i.png'} } }");
        write_text_made(t.file("engine/custom_stages.lua"), "return { ENGN = { music = 'e.ogg' } }");
        write_text_made(t.file("engine/stages/debug/stage.lua"), "return { name = 'dbg' }");
        use(t);
        state first;
        mivo_custom_stage get;
        // This lookup is what makes the first state merge, while mod a is still in place. Left
        // until later, it would read the files of mod b.
        std::string s = mivo_custom_stage_get_in(first.L(), "ASTG", &get) ? "" : "no ASTG ";
        // Another merge: mod a is gone, mod b stands first.
        mod(t, "b", 1, "return { BSTG = { mesh = 'models/b.glb' } }");
        // rmdir removes an empty folder and nothing else, so both files have to go first.
        remove(t.file("mods/a/custom_stages.lua").c_str());
        remove(t.file("mods/a/mod.mvdt").c_str());
        rmdir(t.file("mods/a").c_str());
        // Without the reset the second state could be given the mod list found before the change.
        mivo_modfiles_reset();
        state second;
        s += mivo_custom_stage_get_in(second.L(), "BSTG", &get) && get.mesh == t.file("mods/b/models/b.glb") ? "b " : "b? ";
        // The same question to the older state must still give mod a's path, although that folder
        // is gone from the disk by now. Resolving a name does not depend on the file being there.
        s += mivo_custom_stage_get_in(first.L(), "ASTG", &get) && get.mesh == t.file("mods/a/models/a.glb")
                 ? "a "
                 : std::string(get.mesh) + " ";
        char paths[2][MIVO_CUSTOM_PATH];
        s += mivo_custom_stage_images_in(first.L(), "ASTG", paths, 2) == 1 && paths[0] == t.file("mods/a/i.png")
                 ? "image "
                 : std::string(paths[0]) + " ";
        s += mivo_custom_stage_get_in(first.L(), "ENGN", &get) && get.music == t.file("engine/e.ogg") ? "engine " : "engine? ";
        // For an unknown stage the answer is the folder of the definitions, and that too must be
        // the one of this state's merge: a, not b.
        s += std::string(mivo_custom_stage_dir_in(first.L(), "NONE")) == t.file("mods/a") ? "defs" : "defs?";
        return s;
    });
    EXPECT_EQ(out, "b a image engine defs");
}

// A file named by the user replaces the mods' and the engine's definitions instead of joining
// them. The debug stage is still looked for, but its file here returns a table without a name,
// which is logged and gives no stage.
TEST(CustomStages, UserFileAloneAndDebugWithoutDefinition) {
    temp_dir t;
    std::string out = run_in_child([&] {
        mod(t, "m", 1, "return { MODS = {} }");
        write_text_made(t.file("engine/custom_stages.lua"), "return { ENGN = {} }");
        write_text_made(t.file("engine/stages/debug/stage.lua"), "return {}");
        write_text_made(t.file("user/defs.lua"), "return { USER = { mesh = '/abs/x.glb' } }");
        use(t);
        // Has to follow use(), which clears this variable.
        setenv("MIVO_CUSTOM_STAGES", t.file("user/defs.lua").c_str(), 1);
        state st;
        // Counted after the state is created and before the first lookup, so the lines of the
        // merge fall inside the range searched.
        u32 first = mivo_log_count();
        mivo_custom_stage get;
        std::string s = mivo_custom_stage_get_in(st.L(), "USER", &get) ? get.mesh : "?";
        // One mark covers both stages: if either the mod's or the engine's is found, the text says
        // "read".
        s += mivo_custom_stage_get_in(st.L(), "MODS", &get) || mivo_custom_stage_get_in(st.L(), "ENGN", &get) ? " read" : " alone";
        s += mivo_custom_stage_get_in(st.L(), "DEBUG", &get) ? " debug" : " nodebug";
        s += logged_since(first).find("stages/debug/stage.lua: no definition") != std::string::npos ? " logged" : "";
        s += std::string(mivo_custom_stage_defs_dir()) == t.file("user") ? " defs" : " ?";
        return s;
    });
    EXPECT_EQ(out, "/abs/x.glb alone nodebug logged defs");
}

// Whatever goes wrong in a mod's file, the merge goes on and the engine's ENGN can still be found.
// Where the row names a reason, the log must give both the file and that reason.
TEST(CustomStages, BadDefinitionFilesGiveEmptyTables) {
    struct row {
        const char *text;
        const char *logged;  // a part of the logged line, "" for none
    };
    // A file far larger than any definitions table: its compiling is charged before it starts.
    static const std::string huge = "return {} --" + std::string(1 << 20, 'x') + "\n";
    // The huge file would run in no time, as all but its first few characters are a comment, so it
    // is the size of over a million bytes that goes past the budget of 100000. The loop goes past
    // it by running. A table cut short gives a syntax error, and the last row starts like a
    // precompiled Lua chunk. A plain number is passed over, and its row does not look at the log.
    const row rows[] = {
        {huge.c_str(), "budget"},
        {"error('broken')", "broken"},
        {"while true do end", "budget"},
        {"return 42", ""},
        {"return {", "expected"},
        {"\x1bLua", "binary"},
    };
    for (const row &r : rows) {
        temp_dir t;
        std::string out = run_in_child([&] {
            mod(t, "bad", 9, r.text);
            write_text_made(t.file("engine/custom_stages.lua"), "return { ENGN = {} }");
            use(t);
            state st;
            // Set before the first lookup, because that is when the files are compiled and run.
            // Without a limit, the row with the endless loop would not come to an end.
            mivo_script_set_budget(st.s, 100000);
            u32 first = mivo_log_count();
            mivo_custom_stage get;
            std::string s = mivo_custom_stage_get_in(st.L(), "ENGN", &get) ? "engine" : "none";
            std::string log = logged_since(first);
            if (*r.logged) s += log.find(std::string("custom stages: ") + t.file("mods/bad/custom_stages.lua")) != std::string::npos &&
                                        log.find(r.logged) != std::string::npos
                                    ? " logged"
                                    : " silent:" + log;
            return s;
        });
        // The text is cut to forty characters for the message, since the huge row would otherwise
        // print a megabyte.
        EXPECT_EQ(out, std::string("engine") + (*r.logged ? " logged" : "")) << std::string(r.text).substr(0, 40);
    }
}

TEST(CustomStages, ModNamesStayInsideTheirFolder) {
    temp_dir t;
    std::string out = run_in_child([&] {
        // Each kind of name is given once in a form that leaves the folder and once in a form that
        // stays. '../x/../../b.png' climbs out, while 'sub/../c.png' steps down and back and so
        // remains inside.
        mod(t, "m", 1,
            "return { ESC = { mesh = '../../outside.glb', music = '/etc/passwd', select_image = 'pics/ok.png',"
            " images = { 'a.png', '../x/../../b.png', '/abs.png', 'sub/../c.png' },"
            " sounds = { { cue = 1, file = '../s.wav' }, { cue = 2, file = 's.wav' } } } }");
        write_text_made(t.file("user/defs.lua"), "return { USR = { mesh = '../elsewhere.glb' } }");
        use(t);
        state st;
        mivo_custom_stage get;
        mivo_custom_stage_get_in(st.L(), "ESC", &get);
        // A refused mesh or music gives an empty text. The stage itself stays, and so does its
        // valid select_image.
        std::string s = std::string("[") + get.mesh + "][" + get.music + "] ";
        s += get.select_image == t.file("mods/m/pics/ok.png") ? "pic " : "nopic ";
        char paths[4][MIVO_CUSTOM_PATH];
        int n = mivo_custom_stage_images_in(st.L(), "ESC", paths, 4);
        // Refused images leave no gap: of the four, a.png and c.png are kept, and c.png moves up
        // to index 1. Its path is joined as written, with the "sub/.." still in it.
        s += std::to_string(n) + (n == 2 && paths[1] == t.file("mods/m/sub/../c.png") ? " images " : " ? ");
        u16 cues[4];
        int vols[4];
        n = mivo_custom_stage_sounds_in(st.L(), "ESC", cues, paths, vols, 4);
        // The sound with cue 1 is refused for its file, so the first cue handed back is 2.
        s += std::to_string(n) + " " + std::to_string(cues[0]);
        // The user's own file keeps its freedom.
        setenv("MIVO_CUSTOM_STAGES", t.file("user/defs.lua").c_str(), 1);
        // A second state is needed, as the first has already made its merge and would not see the
        // variable.
        state st2;
        mivo_custom_stage_get_in(st2.L(), "USR", &get);
        s += get.mesh == t.file("user/../elsewhere.glb") ? " user" : std::string(" ") + get.mesh;
        return s;
    });
    EXPECT_EQ(out, "[][] pic 2 images 1 2 user");
}

// A definition's folder is its file's: a `_dir` written by the script, at once or later, does
// not move it; a definitions file that is a link out of its mod is not run.
TEST(CustomStages, AModsDefinitionsStayInItsFolder) {
    temp_dir t;
    std::string out = run_in_child([&] {
        // The global is set before the table is returned, so it betrays that the file was run even
        // if its stage were then refused.
        write_text_made(t.file("outside/evil.lua"), "ran_outside = true return { EVIL = { name = 'evil' } }");
        // The file exists, so a lookup that followed the script's _dir would end at a real model
        // and not just at a dead path.
        write_text_made(t.file("outside/models/x.glb"), "not ours");
        // The table is kept in the global "defs" as well as returned, so that the test can change
        // it from Lua after the merge.
        mod(t, "m", 1,
            "defs = { DIRS = { _dir = '" + t.file("outside") + "', mesh = 'models/x.glb' } } return defs");
        mod(t, "linked", 2, "");
        symlink(t.file("outside/evil.lua").c_str(), t.file("mods/linked/custom_stages.lua").c_str());
        use(t);
        state st;
        mivo_custom_stage get;
        std::string s = mivo_custom_stage_get_in(st.L(), "DIRS", &get) ? "" : "no DIRS ";
        s += get.mesh == t.file("mods/m/models/x.glb") ? "mesh " : std::string("[") + get.mesh + "] ";
        s += mivo_custom_stage_get_in(st.L(), "EVIL", &get) ? "evil " : "noevil ";
        // Read in the same state that did the merge, since a global set by a definitions file
        // lives there.
        luaL_dostring(st.L(), "return ran_outside");
        s += lua_toboolean(st.L(), -1) ? "ran" : "notrun";
        lua_pop(st.L(), 1);
        // Changed by the script after the merge: still the file's folder.
        luaL_dostring(st.L(), "defs.DIRS._dir = '/'");
        // The same state is asked again: its merge has been made, and the script has changed its
        // own table since.
        mivo_custom_stage_get_in(st.L(), "DIRS", &get);
        s += get.mesh == t.file("mods/m/models/x.glb") ? " later" : std::string(" [") + get.mesh + "]";
        return s;
    });
    EXPECT_EQ(out, "mesh noevil notrun later");
}

// The camera is checked byte by byte in the blob, against offsets worked out from the definitions
// below. The sounds and images then show how unusable entries are passed over without leaving
// gaps.
TEST(CustomStages, CameraBlobImagesAndSounds) {
    temp_dir t;
    std::string out = run_in_child([&] {
        // A list of 513 records is more than a section may hold. In CAM, the section with it and
        // the 'junk' entry are left out, and the first and last sections remain; BIG has no other
        // section and gives null.
        std::string big = "{";
        for (int i = 0; i < 513; i++) big += "{1,2,3,4,5,6},";
        big += "}";
        write_text_made(t.file("engine/custom_stages.lua"),
            "return { CAM = { camera = { { records = { {1,2,3,4,5,6}, {7,8,9,10,11,12,13}, {-1,65537,-0.5,4,5,6} } },"
            " { records = " + big + " }, 'junk', { records = { {1,2,3,4,5,6} } } },"
            " sounds = { { cue = 0, file = 'z.wav' }, 'skip', { cue = 7, file = 'a.wav', volume = 300 }, { cue = 8, file = 'b.wav' } },"
            " images = { 'x.png', 5, '', 'y.png' } },"
            " BIG = { camera = { { records = " + big + " } } } }");
        use(t);
        state st;
        std::string s;
        size_t size = 0;
        // The blob belongs to the caller and is released with mivo_free below.
        u8 *b = mivo_custom_stage_camera_in(st.L(), "CAM", &size);
        // Section 1: 4 records of 7 values (the third repeated), 0xC0; section 2: one of 6.
        s += std::to_string(size) + " " + std::to_string(rd32(b)) + " " + std::to_string(rd16(b + 4)) + " " +
             std::to_string(b[7]) + " ";
        // The third record starts at 8 + 2 * 14 = 36, past the section's head and two records of
        // seven 16-bit values. Its -1 is read signed; -0.5 becomes -1 too, but is read unsigned
        // and shows as 65535.
        s += std::to_string((s16)rd16(b + 8 + 2 * 14)) + "," + std::to_string(rd16(b + 8 + 2 * 14 + 2)) + "," +
             std::to_string(rd16(b + 8 + 2 * 14 + 4)) + " ";
        // The definition gives the third record six values, while the second record has seven and
        // so widens the whole section. The seventh is filled with 0, and its copy is the last
        // value of the section, at byte 62 of 64.
        s += std::to_string(rd16(b + 8 + 3 * 14 + 12)) + " ";  // the repeated record's roll (0)
        // The size field does not count its own four bytes: 4 + 60 puts the second section at byte
        // 64. The same step from there, 4 + 16, leads to byte 84, where a size of 0 ends the blob.
        u8 *sec2 = b + 4 + rd32(b);
        s += std::to_string(rd32(sec2)) + " " + std::to_string(sec2[7]) + " " + std::to_string(rd32(sec2 + 4 + rd32(sec2))) + " ";
        mivo_free(b);
        s += mivo_custom_stage_camera_in(st.L(), "BIG", &size) ? "big " : "null ";
        u32 first = mivo_log_count();
        u16 cues[4];
        char paths[4][MIVO_CUSTOM_PATH];
        int vols[4];
        // Two of the four entries are usable. Cue 0 counts as no cue and is logged with Lua's
        // index, 1; the plain string is passed over. The volume 300 is held at 127, and a sound
        // without a volume gets 100.
        int n = mivo_custom_stage_sounds_in(st.L(), "CAM", cues, paths, vols, 4);
        s += std::to_string(n) + " " + std::to_string(cues[0]) + ":" + std::to_string(vols[0]) + " " +
             std::to_string(vols[1]) + (paths[0] == t.file("engine/a.wav") ? " path" : " ?");
        s += logged_since(first).find("stage CAM: sounds[1] needs a cue and a file") != std::string::npos ? " logged" : " silent";
        // With room for one path, one is written and counted. With room for four the count is 2:
        // the number 5 is not taken as a name, although Lua could turn it into text, and the empty
        // name is passed over.
        n = mivo_custom_stage_images_in(st.L(), "CAM", paths, 1);
        s += " " + std::to_string(n) + " " + std::to_string(mivo_custom_stage_images_in(st.L(), "CAM", paths, 4));
        lua_State *L = st.L();
        // All the lookups above must have taken their values off the Lua stack again, including
        // the ones that found nothing usable.
        s += lua_gettop(L) == 0 ? " clean" : " stack";
        return s;
    });
    // 8 + 4*14 = 64 bytes, size field 60; then 8 + 12 = 20 bytes (size 16); the 0 end: 88.
    // A fraction rounds as the geometry's numbers do (-0.5 to -1), a value past 16 bits is held at
    // the bound, not wrapped.
    EXPECT_EQ(out, "88 60 4 192 -1,32767,65535 0 16 64 0 null 2 7:127 100 path logged 1 2 clean");
}

// A mod's definitions file that is a named pipe or a sparse file of gigabytes is not waited on
// nor read whole: the merge goes on with the engine's own and names the file.
TEST(CustomStages, PipesAndHugeFilesAreNamedAndPassedOver) {
    // Each row plants its file through a function, as neither can be made by writing text. The
    // size in the second text is 6 * 2^30, which does not fit in 32 bits, so the log must carry
    // the full number.
    const struct {
        const char *what;
        bool (*plant)(const std::string &path);
        const char *logged;
    } rows[] = {
        {"pipe", [](const std::string &p) { return make_pipe(p); }, "a named pipe, not a regular file"},
        {"sparse", [](const std::string &p) { return make_sparse(p, 6ull << 30); }, "6442450944 bytes, more than"},
    };
    for (const auto &r : rows) {
        temp_dir t;
        mod(t, "bad", 9, "");
        // Planted before the child starts, so a file system that cannot make such a file stops the
        // test here with a clear reason.
        ASSERT_TRUE(r.plant(t.file("mods/bad/custom_stages.lua"))) << r.what;
        write_text_made(t.file("engine/custom_stages.lua"), "return { ENGN = {} }");
        // Opening a pipe for reading waits until someone opens it for writing, and nobody does so
        // here. A merge that simply opened the file would hang, so this runs under the helper for
        // code that must not block.
        std::string out = run_unblocked([&] {
            use(t);
            state st;
            u32 first = mivo_log_count();
            mivo_custom_stage get;
            std::string s = mivo_custom_stage_get_in(st.L(), "ENGN", &get) ? "engine" : "none";
            std::string log = logged_since(first);
            // The line must name the file as well as what is wrong with it, as the stage list
            // itself gives no sign that a mod was passed over.
            s += log.find("custom stages: " + t.file("mods/bad/custom_stages.lua") + ": " + r.logged) != std::string::npos
                     ? " logged"
                     : " silent:" + log;
            return s;
        });
        EXPECT_EQ(out, "engine logged") << r.what;
    }
}
