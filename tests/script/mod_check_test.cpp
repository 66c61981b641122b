// The mod checker on a good and a bad fixture mod (their exact finding lines), its limits (file
// count, path length, links and their loops, a looping custom_stages.lua), and packing and
// installing checked by unzip -t and Python's zipfile.
#include "script/mod_check.h"

#include "fixtures/child.h"
#include "fixtures/hang_guard.h"
#include "fixtures/oracle.h"
#include "fixtures/temp_dir.h"
#include "pack/zip.h"
#include "script/mods.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct findings {
    std::vector<std::string> lines;
    static void say(void *user, int level, const char *text) {
        static const char *const TAG[] = {"?", "N ", "W ", "E "};
        ((findings *)user)->lines.push_back(std::string(TAG[level >= 1 && level <= 3 ? level : 0]) + text);
    }
    std::string text() const {
        std::string s;
        for (const std::string &l : lines) s += l + "\n";
        return s;
    }
};

const char *GOOD_MOD = "[mod]\nname = \"Good\"\nauthor = \"Ann\"\nlicense = \"CC0\"\n"
                       "[credits: what who license]\nall \"Ann\" CC0\n";

void put(const temp_dir &t, const std::string &rel, const std::string &text) {
    ASSERT_TRUE(write_text_made(t.file(rel), text)) << rel;
}

struct checked {
    findings f;
    mivo_mod_report rep{};
    bool ok;
    explicit checked(const std::string &dir, const char *engine = nullptr) {
        ok = mivo_mod_check_with(dir.c_str(), engine, nullptr, &rep, findings::say, &f);
    }
    bool said(const std::string &line) const {
        for (const std::string &l : f.lines)
            if (l == line) return true;
        return false;
    }
};

}  // namespace

TEST(ModCheck, NotAModAndAGoodOne) {
    temp_dir t;
    checked none(t.path);
    EXPECT_FALSE(none.ok);
    EXPECT_EQ(none.f.text(), "E no mod.mvdt: not a mod\n");

    put(t, "mod.mvdt", GOOD_MOD);
    checked good(t.path);
    EXPECT_TRUE(good.ok);
    EXPECT_EQ(good.f.text(), "N Good: 1 files: 0 stages, 0 dancers, 0 data files, 0 scripts, 0 textures, 0 unused; "
                             "0 errors, 0 warnings\n");
}

// The engine reads no file of a mod outside the mod's folder: a reference by an absolute name or
// one whose ".." parts climb out is an error, whether or not the file is there.
TEST(ModCheck, ReferencesOutsideTheModAreErrors) {
    struct row {
        const char *image, *said;
    } rows[] = {
        {"/etc/hostname", "E stage S: the image is an absolute path (/etc/hostname): the engine reads no file outside the mod"},
        {"../x.png", "E stage S: the image ../x.png leaves the mod's folder: the engine reads no file outside the mod"},
        {"a/../x.png", nullptr},
    };
    for (const row &r : rows) {
        temp_dir t;
        put(t, "mod/mod.mvdt", GOOD_MOD);
        put(t, "x.png", "png");
        put(t, "mod/x.png", "png");
        put(t, "mod/custom_stages.lua", std::string("return { S = { base = 'S1', images = { '") + r.image + "' } } }\n");
        checked c(t.file("mod"));
        if (r.said) {
            EXPECT_TRUE(c.said(r.said)) << r.image << "\n" << c.f.text();
        }
        EXPECT_EQ(c.rep.errors, r.said ? 1 : 0) << r.image << "\n" << c.f.text();
    }
}

// Files saved by an editor that begins each with a byte-order mark are read as the same text
// (the description, a data file, a script and custom stages); one saved as UTF-16 is named so.
TEST(ModCheck, ByteOrderMarksAreSkippedAndUtf16IsNamed) {
    const std::string mark = "\xEF\xBB\xBF";
    temp_dir t;
    put(t, "mod.mvdt", mark + GOOD_MOD);
    put(t, "data/extra.mvdt", mark + "[extra]\nk = 1\n");
    put(t, "effects/glow.lua", mark + "return {}\n");
    put(t, "custom_stages.lua", mark + "return {}\n");
    checked marked(t.path);
    EXPECT_TRUE(marked.ok);
    EXPECT_EQ(marked.rep.errors, 0) << marked.f.text();

    std::string utf16 = "\xFF\xFE";
    for (char c : std::string("[mod]\n")) utf16 += std::string(1, c) + '\0';
    put(t, "mod.mvdt", utf16);
    put(t, "effects/glow.lua", utf16);
    checked wide(t.path);
    EXPECT_FALSE(wide.ok);
    EXPECT_TRUE(wide.said("E " + t.file("mod.mvdt") + ": saved as UTF-16: the engine reads UTF-8 text (save it again as UTF-8)"))
        << wide.f.text();
}

// A mod folder's path past 1000 bytes is read whole by the check and the packer.
TEST(ModCheck, ALongFolderIsReadWhole) {
    temp_dir t;
    std::string rel = "m";
    while (rel.size() < 1100) rel += "/" + std::string(200, 'd');
    put(t, rel + "/mod.mvdt", GOOD_MOD);
    checked good(t.file(rel));
    EXPECT_TRUE(good.ok) << good.f.text();
    char err[256] = "";
    EXPECT_EQ(mivo_mod_pack(t.file(rel).c_str(), t.file("long.zip").c_str(), err, sizeof err), 1) << err;
}

// Without a roster every file directly under data/dancers is a dancer of the summary, one that
// does not parse too (its parse error given once).
TEST(ModCheck, ADancerFileThatDoesNotParseIsCounted) {
    temp_dir t;
    put(t, "mod.mvdt", GOOD_MOD);
    put(t, "data/dancers/bad.mvdt", "[dancer\n");
    checked c(t.path);
    EXPECT_TRUE(c.ok);
    EXPECT_EQ(c.rep.dancers, 1);
    EXPECT_EQ(c.rep.errors, 1) << c.f.text();
    EXPECT_NE(c.f.text().find("1 dancers, 1 data files"), std::string::npos) << c.f.text();
}

TEST(ModCheck, TheBadFixtureModsFindings) {
    temp_dir t;
    put(t, "engine/stages/common.lua", "return {}\n");
    std::string m = t.file("mod");
    put(t, "mod/mod.mvdt", "[mod]\nversion = 1\n");
    put(t, "mod/readme.txt", "hello\n");
    put(t, "mod/textures/a.png", "png");
    put(t, "mod/data/broken.mvdt", "[x]\nname = \"open\n");
    put(t, "mod/data/stages/park.mvdt", "[behaviour]\nscript = \"stages.common\"\n[behaviour]\nscript = \"stages.gone\"\n");
    put(t, "mod/data/roster.mvdt", "[dancers: code base]\nANN -\nBOB CAT\nBIG ZEFAZEFA\nDEE -\n");
    put(t, "mod/data/dancers/dee.mvdt",
        "[dancer]\nmodel = \"dee.glb\"\n[sounds: cue file]\n1 \"hey.wav\"\n[effect]\nscript = \"effects.gone\"\n");
    put(t, "mod/data/dancers/dee.glb", "not checked without a model checker");
    put(t, "mod/data/own.mvdt", "[lights]\nx = 1\n");
    put(t, "mod/stages/ok.lua",
        "-- mivo.nothing.here in a comment\nmivo.ui.fill(0, 0, 1, 1, 0)\nlocal g = mivo.gate.ANY\nmivo.ui.fil()\n"
        "mivo.nowhere.x()\nlocal t = mivo.nomodule\n");
    put(t, "mod/effects/bad.lua", "function (\n");
    put(t, "mod/custom_stages.lua",
        "return {\n"
        "  REUSE = { base = \"S1\" },\n"
        "  EMPTY = { },\n"
        "  OWN = { data = \"data/own.mvdt\", mesh = \"m.glb\", music = \"@chart\", camera = {},\n"
        "          images = { \"i.png\" }, sounds = { { file = \"s.wav\" } },\n"
        "          behaviours = { { script = \"stages.common\" }, { } } },\n"
        "  [1] = { base = 3 },\n"
        "}\n");
    checked c(m, t.file("engine").c_str());
    EXPECT_TRUE(c.ok);
    const char *expected[] = {
        "W mod.mvdt: no [mod] name: the directory's name is used",
        "W mod.mvdt: no author",
        "W mod.mvdt: no license: say under which terms the mod is shared",
        "W mod.mvdt: no [credits: what who license] rows: name the author of each work in the mod",
        "E data/stages/park.mvdt: the script stages.gone is missing (stages/gone.lua in the mod, or the engine's)",
        "E data/roster.mvdt: ANN has no base and no data/dancers/ann.mvdt",
        "N data/roster.mvdt: BOB is CAT under another code (no data/dancers/bob.mvdt)",
        "E data/roster.mvdt: BIG: its base is not a code of at most 7 characters (the engine leaves this dancer out)",
        "E data/dancers/dee.mvdt: the script effects.gone is missing (effects/gone.lua in the mod, or the engine's)",
        "W data/dancers/dee.mvdt: the sound hey.wav is missing (looked for data/dancers/hey.wav)",
        "E data/dancers/dee.mvdt: [clips: slot animation] is required (the engine leaves this dancer out)",
        "W data/dancers/dee.mvdt: no stage: the dancer dances on the debug stage",
        "E stage EMPTY: a stage of its own needs `data` (a .mvdt with its [chart])",
        "E stage EMPTY: a stage of its own needs a `mesh` or a `geometry` function",
        "W stage EMPTY: no music: the round plays silent (\"@chart\" is the engine's own)",
        "W stage EMPTY: no camera path: without the disc's director only a behaviour's camera hook moves the camera",
        "E stage OWN: data/own.mvdt has no [chart]: there is no round without one",
        "E stage OWN: the mesh m.glb is missing (looked for m.glb)",
        "E stage OWN: the image i.png is missing (looked for i.png)",
        "W stage OWN: the sound s.wav is missing (looked for s.wav)",
        "E stage OWN: behaviour 2 names no script",
        "W stages/ok.lua: mivo.ui.fil is not in the engine's API (--dump-api lists it)",
        "W stages/ok.lua: mivo.nowhere.x is not in the engine's API (--dump-api lists it)",
        "W stages/ok.lua: mivo.nomodule is not in the engine's API (--dump-api lists it)",
        "N readme.txt: at no path the engine reads and named by none of the mod's files (carried, not used)",
        "N (unnamed): 12 files: 3 stages, 4 dancers, 5 data files, 2 scripts, 1 textures, 1 unused; 13 errors, 12 "
        "warnings",
    };
    for (const char *line : expected) EXPECT_TRUE(c.said(line)) << "missing: " << line << "\n" << c.f.text();
    // The two that carry a parser's or compiler's own words.
    EXPECT_NE(c.f.text().find("E " + m + "/data/broken.mvdt:2: "), std::string::npos) << c.f.text();
    EXPECT_NE(c.f.text().find("E effects/bad.lua:1:"), std::string::npos) << c.f.text();
    EXPECT_EQ(c.f.lines.size(), std::size(expected) + 2) << c.f.text();
    EXPECT_EQ(c.rep.errors, 13);
    EXPECT_EQ(c.rep.warnings, 12);
}

// The charts of a stage of the mod's own and of a stage file it overrides are held to the stage
// loader's rule: beats that are not whole bars are named, whole bars are not.
TEST(ModCheck, AChartOfPartBarsIsNamed) {
    temp_dir t;
    put(t, "mod/mod.mvdt", GOOD_MOD);
    put(t, "mod/data/own.mvdt", "[chart]\nbpm = 120\n[sections: turn beats name]\nfree 8 a\np1 6 b\n[lights]\n");
    put(t, "mod/data/stages/park.mvdt", "[chart]\nstart_tick = 0\ntotal_ticks = 900\nbeats = 62\npacked = 4\n");
    put(t, "mod/data/stages/ring.mvdt", "[chart]\nstart_tick = 0\ntotal_ticks = 900\nbeats = 64\npacked = 4\n"
                                        "[alt_chart]\nstart_tick = 0\ntotal_ticks = 900\nbeats = 5\npacked = 4\n");
    put(t, "mod/custom_stages.lua", "return { OWN = { data = \"data/own.mvdt\", geometry = function() end } }\n");
    checked c(t.file("mod"));
    std::string named;
    for (const std::string &l : c.f.lines)
        if (l.find("whole bars") != std::string::npos) named += l + "\n";
    EXPECT_EQ(named,
              "W data/stages/park.mvdt: [chart] 62 beats are not whole bars of 4: the last bar has only 2 and is judged "
              "on the last beat\n"
              "W data/stages/ring.mvdt: [alt_chart] 5 beats are not whole bars of 4: the last bar has only 1 and is "
              "judged on the last beat\n"
              "W stage OWN: data/own.mvdt: [chart] 14 beats are not whole bars of 4: the last bar has only 2 and is "
              "judged on the last beat\n");
}

TEST(ModCheck, LimitsLinksAndALoopingDefinitionsFile) {
    temp_dir many;
    put(many, "mod.mvdt", GOOD_MOD);
    for (int i = 0; i < MIVO_MOD_CHECK_FILES + 1; i++) put(many, "assets/f" + std::to_string(10000 + i), "");
    checked full(many.path);
    EXPECT_TRUE(full.ok);
    EXPECT_EQ(full.rep.files, MIVO_MOD_CHECK_FILES);
    EXPECT_TRUE(full.said("W more than 2048 files: the rest are not checked")) << full.f.text();

    temp_dir t;
    put(t, "mod.mvdt", GOOD_MOD);
    std::string deep = "assets/" + std::string(150, 'd') + "/" + std::string(150, 'e');
    put(t, deep, "x");
    ASSERT_EQ(symlink(".", t.file("loop").c_str()), 0);
    ASSERT_EQ(symlink("/etc/hostname", t.file("private").c_str()), 0);
    put(t, "custom_stages.lua", "while true do end\n");
    checked c(t.path);  // the endless script is stopped by its budget, so this returns
    EXPECT_TRUE(c.ok);
    EXPECT_TRUE(c.said("W " + t.path + "/" + deep + ": the path is too long, not read")) << c.f.text();
    EXPECT_TRUE(c.said("W " + t.path + "/loop: a symbolic link, not followed"));
    EXPECT_TRUE(c.said("W " + t.path + "/private: a symbolic link, not followed"));
    EXPECT_NE(c.f.text().find("E custom_stages.lua: "), std::string::npos) << c.f.text();
    EXPECT_EQ(c.rep.files, 2);
}

// What would freeze or stall the engine is an error of the check, which itself ends: a hook the
// engine's budget stops (a loop, a pattern that backtracks in C), and files the engine refuses
// to open (a pipe, also as mod.mvdt); a hook that merely fails is not a finding.
TEST(ModCheck, HooksPastTheBudgetAndPipesAreErrors) {
    hang_guard guard;
    temp_dir t;
    put(t, "mod.mvdt", GOOD_MOD);
    put(t, "data/stages/s00.mvdt", "[behaviour]\nscript = \"stages.pat\"\n[behaviour]\nscript = \"stages.spin\"\n"
                                   "[behaviour]\nscript = \"stages.fine\"\n");
    put(t, "stages/pat.lua", "return { tick = function() string.find(('a'):rep(400), 'a*a*a*a*a*a*b[') end }\n");
    put(t, "stages/spin.lua", "return { draw = function() end, tick = function() while true do end end }\n");
    put(t, "stages/fine.lua", "return { tick = function(self, ctx) return mivo.math.sin(ctx.tick) + nil end }\n");
    ASSERT_EQ(mkdir(t.file("assets").c_str(), 0700), 0);
    ASSERT_EQ(mkfifo(t.file("assets/pipe").c_str(), 0600), 0);
    checked c(t.path);
    EXPECT_TRUE(c.ok);
    const std::string text = c.f.text();
    for (const char *hook : {"E stages.pat: tick ran past the engine's budget", "E stages.spin: tick ran past the engine's budget"})
        EXPECT_NE(text.find(hook), std::string::npos) << text;
    EXPECT_EQ(text.find("stages.fine"), std::string::npos) << text;
    EXPECT_EQ(text.find("stages.spin: draw"), std::string::npos) << text;
    EXPECT_TRUE(c.said("E " + t.path + "/assets/pipe: not a regular file (a pipe, a device or a socket): the engine "
                       "refuses to read it"))
        << text;
    EXPECT_EQ(c.rep.errors, 3);

    temp_dir p;
    ASSERT_EQ(mkfifo(p.file("mod.mvdt").c_str(), 0600), 0);
    checked piped(p.path);
    EXPECT_FALSE(piped.ok);
    EXPECT_TRUE(piped.said("E mod.mvdt: not a regular file: the engine refuses to read it")) << piped.f.text();
}

namespace {

bool zip_ok(const std::string &zip, std::string *names) {
    oracle_result u = run_tool({"unzip", "-tq", zip});
    oracle_result p = run_tool({"python3", "-c",
                                "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\nassert z.testzip() is None\n"
                                "print(' '.join(sorted(z.namelist())))",
                                zip});
    *names = p.out;
    return u.ok && p.ok;
}

}  // namespace

TEST(ModPack, PacksWhatTheModHoldsAndNothingElse) {
    temp_dir t;
    put(t, "mod/mod.mvdt", GOOD_MOD);
    put(t, "mod/data/stages/park.mvdt", "[stage]\n");
    put(t, "mod/.hidden", "x");
    ASSERT_EQ(symlink("/etc/hostname", t.file("mod/private").c_str()), 0);
    std::string zip = t.file("mod/out.zip");  // its own output inside the folder
    put(t, "mod/out.zip", "an earlier pack");
    char err[256] = "";
    EXPECT_EQ(mivo_mod_pack(t.file("mod").c_str(), zip.c_str(), err, sizeof err), 2) << err;
    std::string names;
    EXPECT_TRUE(zip_ok(zip, &names));
    EXPECT_EQ(names, "data/stages/park.mvdt mod.mvdt\n");

    // A failed pack keeps the zip already there.
    put(t, "mod/bad:name", "x");
    std::vector<u8> before = read_file_bytes(zip);
    EXPECT_EQ(mivo_mod_pack(t.file("mod").c_str(), zip.c_str(), err, sizeof err), -1);
    EXPECT_EQ(std::string(err), zip + ": writing failed");
    EXPECT_EQ(read_file_bytes(zip), before);
    EXPECT_EQ(names_in(t.file("mod")).find(".tmp"), std::string::npos) << "a temporary was left";

    EXPECT_EQ(mivo_mod_pack(t.file("none").c_str(), zip.c_str(), err, sizeof err), -1);
    EXPECT_EQ(std::string(err), t.file("none") + ": no mod.mvdt: not a mod");
}

TEST(ModInstall, FoldersAndZips) {
    temp_dir t;
    put(t, "src/dance/mod.mvdt", GOOD_MOD);
    put(t, "src/dance/textures/a.png", "png");
    std::string mods = t.file("mods");
    char name[128], err[256] = "";
    ASSERT_TRUE(mivo_mod_install((t.file("src/dance") + "/").c_str(), mods.c_str(), name, sizeof name, err,
                                 sizeof err))
        << err;
    EXPECT_EQ(std::string(name), "dance.zip");
    std::string names;
    EXPECT_TRUE(zip_ok(mods + "/dance.zip", &names));
    EXPECT_EQ(names, "mod.mvdt textures/a.png\n");

    // A zip whose files lie in one top folder holding mod.mvdt (made by Python).
    // And one whose mod.mvdt is not at its top (both made in one run).
    std::string py = "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w')\n"
                     "z.writestr('top/mod.mvdt', '[mod]\\n')\nz.writestr('top/data/x.mvdt', '[x]\\n')\nz.close()\n"
                     "z = zipfile.ZipFile(sys.argv[2], 'w')\nz.writestr('a/readme.txt', 'x')\n"
                     "z.writestr('b/mod.mvdt', 'x')\nz.close()\n";
    ASSERT_TRUE(run_tool({"python3", "-c", py, t.file("src/top.zip"), t.file("src/nomod.zip")}).ok);
    ASSERT_TRUE(mivo_mod_install(t.file("src/top.zip").c_str(), mods.c_str(), name, sizeof name, err, sizeof err))
        << err;
    EXPECT_EQ(std::string(name), "top.zip");
    EXPECT_EQ(read_file_bytes(mods + "/top.zip"), read_file_bytes(t.file("src/top.zip")));

    // Not a mod, not a zip, and a failed pack over an installed mod of the same name.
    EXPECT_FALSE(mivo_mod_install(t.file("src/nomod.zip").c_str(), mods.c_str(), name, sizeof name, err, sizeof err));
    EXPECT_EQ(std::string(err), t.file("src/nomod.zip") + ": no mod.mvdt at its top: not a mod");
    put(t, "src/readme.txt", "x");
    EXPECT_FALSE(mivo_mod_install(t.file("src/readme.txt").c_str(), mods.c_str(), name, sizeof name, err, sizeof err));
    EXPECT_EQ(std::string(err), t.file("src/readme.txt") + ": not a .zip or a mod's directory");
    std::vector<u8> before = read_file_bytes(mods + "/dance.zip");
    put(t, "src/dance/bad:name", "x");
    EXPECT_FALSE(mivo_mod_install(t.file("src/dance").c_str(), mods.c_str(), name, sizeof name, err, sizeof err));
    EXPECT_EQ(read_file_bytes(mods + "/dance.zip"), before);
}

// An installed zip keeps its whole name, and only names the mods folder loads are installed:
// a zip name of more than 100 characters, or a folder whose name with ".zip" is longer, is
// refused instead of installing a file that never loads under a cut name.
TEST(ModInstall, OnlyNamesTheScanLoadsAreInstalled) {
    temp_dir t;
    std::string mods = t.file("mods");
    struct name_case {
        std::string base;  // the folder's name, or the zip's with ".zip"
        bool zip, installed;
    } cases[] = {
        {std::string(96, 'f'), false, true},
        {std::string(97, 'g'), false, false},
        {std::string(96, 'z') + ".zip", true, true},
        {std::string(97, 'y') + ".zip", true, false},
        {std::string(130, 'x') + ".zip", true, false},
    };
    for (const name_case &c : cases) {
        std::string src = t.file("src/" + c.base);
        if (c.zip) {
            mivo_zip_writer *z = mivo_zip_create(src.c_str());
            ASSERT_TRUE(z);
            ASSERT_TRUE(mivo_zip_add(z, "mod.mvdt", (const u8 *)GOOD_MOD, strlen(GOOD_MOD)));
            ASSERT_TRUE(mivo_zip_finish(z));
        } else {
            put(t, "src/" + c.base + "/mod.mvdt", GOOD_MOD);
        }
        char name[128] = "", err[400] = "";
        bool ok = mivo_mod_install(src.c_str(), mods.c_str(), name, sizeof name, err, sizeof err);
        EXPECT_EQ(ok, c.installed) << c.base.size() << " " << err;
        std::string want = c.zip ? c.base : c.base + ".zip";
        if (c.installed) {
            EXPECT_EQ(std::string(name), want);
            EXPECT_TRUE(file_exists(mods + "/" + want));
        } else {
            EXPECT_EQ(std::string(err), src + ": the name is longer than 100 characters with its .zip: the mods folder "
                                              "would not load it");
        }
    }
    // What was installed loads.
    std::string loaded = run_in_child([&] {
        setenv("MIVO_MODS", mods.c_str(), 1);
        mivo_modfiles_set_dirs("", (t.path + "/data/").c_str());
        mivo_modfiles_reset();
        return std::to_string(mivo_modfiles_count());
    });
    EXPECT_EQ(loaded, "2");
}

// A mod's rules or dancer file with a move that can never be entered is an error that names the
// move by its line.
TEST(ModCheck, AMoveThatCanNeverBeEnteredIsAnError) {
    temp_dir t;
    put(t, "mod.mvdt", GOOD_MOD);
    put(t, "data/rules_default.mvdt", "[moves]\nmove[] = 1 0 9 3 32 64 2\nmove[] = 2 0 9 2 64 130\n");
    put(t, "data/dancers/ANNA.mvdt", "[moveset]\nentry[] = 1 2 2 16 1\nentry[] = 1 2 2 16 32\n");
    checked c(t.path);
    EXPECT_TRUE(c.said("E " + t.file("data/rules_default.mvdt") +
                       ":3: [moves] move 2 can never be entered: a step holds a direction and a face button together, "
                       "which the matcher never takes"))
        << c.f.text();
    EXPECT_TRUE(c.said("E " + t.file("data/dancers/ANNA.mvdt") +
                       ":3: [moveset] entry 1 can never be entered: the last step is not one face button, so no "
                       "matcher slot files it"))
        << c.f.text();
    EXPECT_EQ(c.rep.errors, 2) << c.f.text();
}

// A mod's rules with a value its field cannot hold, or one play can never reach, is an error that
// names the file, the line, the key and the value, as the engine's reader refuses it.
TEST(ModCheck, ARuleValueOutsideItsFieldIsAnError) {
    temp_dir t;
    put(t, "mod.mvdt", GOOD_MOD);
    put(t, "data/rules_default.mvdt",
        "[rules]\nlevel_thresh = 1500 4000 8000 13000 19000 26000 34000\nslot_mask = 0 0 0 0 0 0 4 1 8 300\n"
        "combo_effect = 1 2 3 4 5 6 7 8 9 10\n[moves]\nmove[] = 1 40000 9 3 32 64 2\n");
    put(t, "data/dancers/ANNA.mvdt", "[rules]\nidle_anim = 1 2 3 4 5 6 7 200\n");
    checked c(t.path);
    const std::string rules = "E " + t.file("data/rules_default.mvdt");
    for (const std::string &want :
         {rules + ":2: [rules] level_thresh: 26000 is outside 0 .. 25600 (the gauge's range)",
          rules + ":2: [rules] level_thresh: 34000 is outside 0 .. 25600 (the gauge's range)",
          rules + ":3: [rules] slot_mask: 300 is outside 0 .. 255 (a byte)",
          rules + ":6: [moves] move[]: 40000 is outside -32768 .. 32767 (16 bits)",
          "E " + t.file("data/dancers/ANNA.mvdt") + ":2: [rules] idle_anim: 200 is outside -128 .. 127 (a signed byte)",
          // The behaviour reader takes the dancer file's [rules] block for its `rules` code, as the
          // engine's load does, and says so.
          std::string("E data/dancers/ANNA.mvdt:2: character_modules.ANNA.rules: a string is required (the engine leaves this dancer out)")})
        EXPECT_TRUE(c.said(want)) << want << "\n" << c.f.text();
    EXPECT_EQ(c.rep.errors, 6) << c.f.text();
}
