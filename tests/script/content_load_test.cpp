// The content load over a small synthetic content directory and engine folder: disc stages,
// custom stages in their slots, disc and custom dancers, module tables read back, the commit's
// generation, and a failure at each fatal step keeping the registry in force byte for byte.
#include "script/content_pipeline.h"

#include "fixtures/child.h"
#include "fixtures/log_lines.h"
#include "fixtures/temp_dir.h"
#include "script/content.h"
#include "script/mod_check.h"
#include "script/mods.h"
#include "script/roster.h"
#include "format/xa.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The smallest stage file these tests load from the content folder, with both charts and one
// retarget. Each light takes three numbers per row except the lcm row, which takes nine.
std::string stage_file(const std::string &code) {
    return "[stage]\ncode = " + code + "\nfile = ST_" + code + ".DFS\nshadows = all\n"
           "[chart]\nstart_tick = 1\ntotal_ticks = 2\nbeats = 3\npacked = 4\n"
           "[alt_chart]\nstart_tick = 1\ntotal_ticks = 2\nbeats = 3\npacked = 4\n"
           "[retarget]\ntrigger = tier1\ninterval = 30\n"
           "light1_bk = 1 1 1\nlight1_lcm = 1 1 1 1 1 1 1 1 1\nlight1_e0 = 1 1 1\nlight1_e2 = 1 1 1\n"
           "light2_bk = 2 2 2\nlight2_lcm = 2 2 2 2 2 2 2 2 2\nlight2_e0 = 2 2 2\nlight2_e2 = 2 2 2\n";
}

// Two costumes for two players make four rows. No stand position is given, so a stand.x seen after
// the load comes from the loader's default.
const char *const DANCER =
    "[dancer]\ncode = ZEFA\nscale = 120\n[costumes: costume player texture mesh]\nA 1 a b\nA 2 a b\nB 1 a b\nB 2 a b\n";

// A content directory with stages S00..S10 (no id 11), dancer ZEFA, and an engine folder with
// custom stages, a roster row, a stage module list and ZEFA's module settings.
void make_content(const temp_dir &t) {
    // The same version number goes into the content folder and its language folder. The language
    // path is asked of the library, so the fixture follows whatever folder the load looks in.
    write_text_made(t.file("content/version.mvdt"), "[content]\nversion = 97\n");
    char lang[1200];
    mivo_content_language_dir(t.file("content").c_str(), lang, sizeof lang);
    write_text_made(std::string(lang) + "/version.mvdt", "[content]\nversion = 97\n");
    std::string list = "[stages: id code]\n";
    for (int i = 0; i <= 10; i++) {
        std::string code = std::string(i < 10 ? "S0" : "S") + std::to_string(i);
        list += std::to_string(i) + " " + code + "\n";
        // Only the first letter is lowered because the rest of each code is digits: S10 is listed
        // in capitals and its file is s10.mvdt.
        std::string lower = code;
        lower[0] = 's';
        write_text_made(t.file("content/stages/" + lower + ".mvdt"), stage_file(code));
    }
    // Three rows that must be refused without ending the load: id 3 is already taken, 12 is past
    // the last allowed id 11, and id 4 is taken as well, with a code that would climb out of the
    // folder. Slot 11 stays free for the gap the first test looks for.
    list += "3 S03\n12 BAD\n4 ../x\n";
    write_text_made(t.file("content/stages/stages.mvdt"), list);
    // GONE is listed but gets no file, so the load has to leave it out with a log line and still
    // keep ZEFA.
    write_text_made(t.file("content/dancers/dancers.mvdt"), "[dancers: id code]\n0 ZEFA\n1 GONE\n");
    write_text_made(t.file("content/dancers/zefa.mvdt"), DANCER);
    // NEW1 builds on a disc stage and DEBUG brings its own data, so each gets a slot. S01 repeats
    // a disc stage's code and takes no new slot, and BAD names a base that does not exist and is
    // reported.
    write_text_made(t.file("engine/custom_stages.lua"),
        "return { NEW1 = { base = 'S00', name = 'New one' }, S01 = { data = 'x.mvdt' }, BAD = { base = 'NOPE' },"
        " DEBUG = { data = 'debug.mvdt' } }");
    write_text_made(t.file("engine/debug.mvdt"), "[chart]\nstart_tick = 1\ntotal_ticks = 2\nbeats = 3\npacked = 4\n");
    // NEWA takes ZEFA as its base and has no data file of its own; the first test expects it at id
    // 14, mirroring ZEFA.
    write_text_made(t.file("engine/data/roster.mvdt"), "[dancers: code base]\nNEWA ZEFA\n");
    // The layer over disc stage S00. Two modules are named, so two bits are expected in the mask
    // (5 is binary 101), but only clear_tier has a setting, so one parameter is expected.
    write_text_made(t.file("engine/data/stages/s00.mvdt"),
        "[stage]\nmaster = 99\n[module]\nname = clear_tier\ntier = 2\n[behaviour]\nscript = \"lights\"\n[module]\nname = panorama\n");
    // Only stand.y is set here, which lets the first test tell an overridden value (y 7) from a
    // default one (x 784). The dangle has a single pieces row, hence its count of 1.
    write_text_made(t.file("engine/data/dancers/zefa.mvdt"),
        "[dancer]\nname = \"Zef\"\nstand.y = 7\nmirror_as = ZEFA\n[dangle]\nkind = tail\npieces[] = 1 2 0\n[effect]\nscript = fx\n");
}

// Cuts the load off from the environment the tests were started in: two variables are cleared, the
// engine folder is the temporary one, and the mods folder is a path these fixtures do not create.
// The reset comes last, after the variables have their new values; a test that changes MIVO_MODS
// later has to reset again.
void use(const temp_dir &t) {
    unsetenv("MIVO_SCRIPTS");
    unsetenv("MIVO_CUSTOM_STAGES");
    setenv("MIVO_MODS", t.file("nomods").c_str(), 1);
    setenv("MIVO_ENGINE_SCRIPTS", t.file("engine").c_str(), 1);
    mivo_modfiles_reset();
}

// Runs the whole load on the temporary engine and content folders. False means that a fatal step
// failed; parts merely left out still give true, so tests of those read the log as well.
bool load(const temp_dir &t) { return mivo_content_ensure(nullptr, t.file("engine").c_str(), t.file("content").c_str()); }

}  // namespace

TEST(ContentLoad, SlotsOrderAndTheCommit) {
    temp_dir t;
    std::string out = run_in_child([&] {
        make_content(t);
        use(t);
        u32 gen = mivo_content_generation();
        // The log position is taken just before the load, so that logged_since returns this load's
        // lines and not those of earlier steps.
        u32 first = mivo_log_count();
        if (!load(t)) return std::string("load failed: ") + logged_since(first);
        std::string log = logged_since(first);
        const mivo_content *c = mivo_content_get();
        // One commit moves the generation by exactly 1. The stage count is 14: disc ids 0 to 10,
        // the gap at 11, DEBUG at 12 and NEW1 at 13.
        std::string s = std::to_string(mivo_content_generation() - gen) + " " + std::to_string(c->stage_count);
        // Chart numbers follow the slot: slot 13 has charts 26 and 27, that is 2 * 13 and 2 * 13 +
        // 1. The base 0 is the id of S00. The star marks the fallback stage.
        s += std::string(" [") + c->stage[11].code + "] " + c->stage[12].code + (c->stage[12].fallback ? "*" : "") + " " +
             c->stage[13].code + ":" + c->stage[13].name + ":" + std::to_string(c->stage[13].chart) + "," +
             std::to_string(c->stage[13].alt_chart) + "," + std::to_string(c->stage[13].base);
        const mivo_stage_def &s0 = c->stage[0];
        s += " m" + std::to_string(s0.master) + " mods" + std::to_string(s0.modules) + " p" + std::to_string(s0.param_count) +
             ":" + s0.param[0].key + "=" + std::to_string(s0.param[0].v[0]) + " " + s0.scripts[0] + "@" +
             std::to_string(s0.script_entry[0]);
        // This compares addresses and not text: the retarget must point at the code inside the
        // registry now in force. A pointer left on the structure the load was built in could show
        // the same letters and still be stale.
        s += s0.retargets[0].code == c->stage[0].code ? " retarget-in-force" : " retarget-stale";
        const mivo_char_def *z = mivo_content_character("ZEFA");
        const mivo_char_def *n = mivo_content_character("NEWA");
        // ZEFA's files name no stage, so it is expected on the debug stage 12 and not on stage 0,
        // which shares its id.
        s += z ? std::string(" ") + z->name + " st" + std::to_string(z->stage_id) + " y" + std::to_string(z->stand.y) + " x" +
                     std::to_string(z->stand.x) + " dangle" + std::to_string(z->dangle.kind) + "/" + std::to_string(z->dangle.count) +
                     " " + z->attack_effect.script
               : " noZEFA";
        s += n ? std::string(" ") + n->code + "@" + std::to_string(n->id) + " mirror=" + n->mirror_as : " noNEWA";
        // The content has no moves.mvdt, yet moves count as present because the engine's own table
        // stands in. The frontend has no such replacement and stays absent, though the first view
        // label still reads ROUTE.
        s += c->moves.present ? " moves" : "";
        s += c->ui.present ? " ui" : " no-ui";
        s += std::string(" ") + c->ui.view_label[0];
        s += mivo_roster_codes_store[14][0] ? " roster" : "";
        // Each skipped row or missing file must leave its own line. A line not found is added to
        // the result, so a failing comparison shows which one is missing.
        for (const char *m : {"a new id 0 .. 11 is required (the row is left out)", "its `base` NOPE is not a disc stage",
                              "content: dancer GONE is left out: its file is missing",
                              "content: no frontend (the language's content is missing: the menus use the built-in font)",
                              "content: no moves.mvdt: the engine's move table (each move to the clip slot of its name)"})
            if (log.find(m) == std::string::npos) s += std::string(" missing-log:") + m;
        return s;
    });
    EXPECT_EQ(out,
              "1 14 [] DEBUG* NEW1:New one:26,27,0 m99 mods5 p1:tier=2 lights@2 retarget-in-force Zef st12 y7 x784 dangle2/1 fx "
              "NEWA@14 mirror=ZEFA moves no-ui ROUTE roster");
}

// A mod's stage file that breaks the stage's layers is not used: the engine's own file serves,
// and the stage (maybe the only one) stays, with a line naming the broken file.
TEST(ContentLoad, ABrokenModStageFileKeepsTheEnginesStage) {
    temp_dir t;
    std::string out = run_in_child([&] {
        make_content(t);
        use(t);
        write_text_made(t.file("mods/bad/mod.mvdt"), "[mod]\nname = \"bad\"\n");
        // The mod's value 999 and the engine's 99 differ, so the m99 in the result shows which of
        // the two files was used.
        write_text_made(t.file("mods/bad/data/stages/s00.mvdt"), "[stage]\nmaster = 999\n");
        // use() pointed MIVO_MODS at an absent folder and reset the mod files; both steps are
        // repeated here so that the load works with this test's mod.
        setenv("MIVO_MODS", t.file("mods").c_str(), 1);
        mivo_modfiles_reset();
        u32 first = mivo_log_count();
        if (!load(t)) return std::string("load failed: ") + logged_since(first);
        std::string log = logged_since(first);
        const mivo_stage_def &s0 = mivo_content_get()->stage[0];
        std::string s = std::string(s0.code) + " m" + std::to_string(s0.master);
        // The line must carry the full path of the refused file, so that a user with several mods
        // can tell which one to mend.
        if (log.find("content: stage S00: the mod's stage file is not used, the engine's is: " +
                     t.file("mods/bad/data/stages/s00.mvdt")) == std::string::npos)
            s += " silent:" + log;
        return s;
    });
    EXPECT_EQ(out, "S00 m99");
}

// Each row puts a broken file where the fixture has none, so the first load succeeds and only the
// second one fails: an unclosed section name, a command table shorter than the 36 bytes required,
// and a font table with one column where four are needed.
TEST(ContentLoad, AFailedFatalStepKeepsTheRegistry) {
    struct row {
        const char *file, *text, *logged;
    } rows[] = {
        {"content/rules.mvdt", "[rules\n", "rules.mvdt:1"},
        {"content/moves.mvdt", "[moves]\ncommands = 1\n", "commands: 36 bytes are required"},
        {"LANG/frontend.mvdt", "[fonts: a]\n", "the table [fonts] of 4 columns is required"},
    };
    for (const row &r : rows) {
        temp_dir t;
        std::string out = run_in_child([&] {
            make_content(t);
            use(t);
            if (!load(t)) return std::string("first load failed");
            // A full copy taken after the good load gives the byte comparison its reference. It is
            // kept on the heap, as the whole registry is a large object for a stack.
            auto before = std::make_unique<mivo_content>(*mivo_content_get());
            // The generations and the runtime pointer are checked apart from the bytes: users of
            // the registry watch them for a change, so a failed load must leave all three as they
            // were.
            u32 gen = mivo_content_generation(), runtime = mivo_content_runtime_gen();
            mivo_script *rt = mivo_content_runtime();
            std::string file = r.file;
            // LANG/ is a mark of this table, not a real folder. Its five characters are cut off
            // and the language folder's path is put in front; other rows are taken relative to the
            // temporary folder.
            if (file.rfind("LANG/", 0) == 0) {
                char lang[1200];
                mivo_content_language_dir(t.file("content").c_str(), lang, sizeof lang);
                file = std::string(lang) + "/" + file.substr(5);
            } else {
                file = t.file(file);
            }
            write_text_made(file, r.text);
            u32 first = mivo_log_count();
            bool ok = load(t);
            std::string log = logged_since(first);
            std::string s = ok ? "loaded" : "failed";
            s += memcmp(before.get(), mivo_content_get(), sizeof(mivo_content)) == 0 ? " same" : " changed";
            s += mivo_content_generation() == gen && mivo_content_runtime_gen() == runtime && mivo_content_runtime() == rt
                     ? " kept"
                     : " moved";
            if (log.find(r.logged) == std::string::npos) s += " log: " + log;
            return s;
        });
        EXPECT_EQ(out, "failed same kept") << r.file << " " << r.text;
    }
}

// A dancer's stage that names no stage of the content is named, and the dancer plays on the
// debug stage.
TEST(ContentLoad, AMisspeltStageIsNamed) {
    temp_dir t;
    std::string out = run_in_child([&] {
        make_content(t);
        use(t);
        // Replaces ZEFA's whole data file from the fixture, so the misspelt stage is its only
        // setting. The load must still succeed.
        write_text_made(t.file("engine/data/dancers/zefa.mvdt"), "[dancer]\nstage = NEOM\n");
        u32 first = mivo_log_count();
        std::string s = load(t) ? "loaded" : "failed";
        const std::string log = logged_since(first);
        return s + (log.find("content: dancer ZEFA: stage = NEOM is not a stage of this content: it plays on the debug stage") !=
                            std::string::npos
                        ? " named"
                        : " unnamed: " + log);
    });
    EXPECT_EQ(out, "loaded named");
}

// A mistake in one dancer's or one stage's data file costs that part alone: the load goes on,
// the dancer is left out (or the stage loses its behaviours), said with the file, the line and
// the reason.
TEST(ContentLoad, AMistakeInOnePartLeavesThatPartOut) {
    // The text replaces the named file, `logged` is the reason with its file and line, and
    // `left_out` is the consequence. The s02 row differs from the dancer rows: the stage loses
    // only its behaviours, and ZEFA must remain.
    struct row {
        const char *file, *text, *logged, *left_out;
    } rows[] = {
        {"engine/data/dancers/zefa.mvdt", "[dancer\n", "zefa.mvdt:1", "content: dancer ZEFA is left out"},
        {"engine/data/stages/s02.mvdt", "[module]\ntier = 1\n", "s02.mvdt:2: [module] without its name",
         "content: stage S02: its behaviours are left out"},
        {"engine/data/dancers/zefa.mvdt", "[dangle]\nkind = rope\n", "zefa.mvdt:2: character_modules.ZEFA.dangle.kind:",
         "content: dancer ZEFA is left out"},
        {"engine/data/dancers/zefa.mvdt", "[companion]\nrig = R\nmode = follow\n",
         "zefa.mvdt:2: character_modules.ZEFA.companion.entry: an integer is required", "content: dancer ZEFA is left out"},
        // An empty value, as the engine's own list files write theirs.
        {"engine/data/dancers/zefa.mvdt", "[stand]\nx =\n", "zefa.mvdt:2: a value is required", "content: dancer ZEFA is left out"},
    };
    for (const row &r : rows) {
        temp_dir t;
        std::string out = run_in_child([&] {
            make_content(t);
            use(t);
            write_text_made(t.file(r.file), r.text);
            u32 first = mivo_log_count();
            bool ok = load(t);
            std::string log = logged_since(first);
            std::string s = ok ? "loaded" : "failed";
            bool zefa = false;
            // Goes through every character slot by code, without the lookup function; slots not in
            // use have an empty code and cannot match.
            for (const mivo_char_def &d : mivo_content_get()->character) zefa = zefa || !strcmp(d.code, "ZEFA");
            s += zefa ? " with ZEFA" : " without ZEFA";
            // Both lines are required: the reason alone would not tell the user what was lost, nor
            // the loss alone where to look.
            if (log.find(r.logged) == std::string::npos || log.find(r.left_out) == std::string::npos) s += " log: " + log;
            return s;
        });
        // The expected result follows from the path: a mistake under dancers costs ZEFA, and one
        // in a stage file does not.
        const bool dancer = std::string(r.file).find("dancers") != std::string::npos;
        EXPECT_EQ(out, dancer ? "loaded without ZEFA" : "loaded with ZEFA") << r.file << " " << r.text;
    }
}

// Each of the content's own files that is missing is said with its own line; one that is there
// but cannot be read (here a folder in its place) is not taken for a missing one: the stage and
// dancer lists are left out with their reason, and the move table ends the load.
TEST(ContentLoad, MissingFilesAreSaidAndAnUnreadableOneIsNotMissing) {
    // In the first row nothing is made, so four files are reported missing at once. Each other row
    // puts a folder in the place of one file; for the two lists the load goes on, for the move
    // table it ends.
    struct row {
        const char *folder;  // made where the file belongs ("" for none)
        bool loads;
        std::vector<std::string> logged;
    } rows[] = {
        {"", true,
         {"content: no stages/stages.mvdt: no stages", "content: no dancers/dancers.mvdt: no dancers",
          "content: no moves.mvdt: the engine's move table (each move to the clip slot of its name)",
          "content: no frontend (the language's content is missing: the menus use the built-in font)"}},
        {"content/stages/stages.mvdt", true, {"content: CONTENT/stages/stages.mvdt: a folder, not a regular file: not used: no stages"}},
        {"content/dancers/dancers.mvdt", true, {"content: CONTENT/dancers/dancers.mvdt: a folder, not a regular file: not used: no dancers"}},
        {"content/moves.mvdt", false, {"content: CONTENT/moves.mvdt: a folder, not a regular file: not used"}},
    };
    for (const row &r : rows) {
        temp_dir t;
        std::string out = run_in_child([&] {
            use(t);
            write_text_made(t.file("content/version.mvdt"), "[content]\nversion = 97\n");
            // The fixture's content is not used here. The debug stage, given in its own folder
            // this time, supplies a stage even when both content lists are absent.
            write_text_made(t.file("engine/stages/debug/stage.lua"), "return { data = 'debug.mvdt' }");
            write_text_made(t.file("engine/stages/debug/debug.mvdt"),
                            "[chart]\nstart_tick = 1\ntotal_ticks = 2\nbeats = 3\npacked = 4\n");
            if (r.folder[0]) mivo_make_dirs(t.file(r.folder).c_str());
            u32 first = mivo_log_count();
            std::string s = load(t) ? "loaded" : "failed";
            std::string log = logged_since(first);
            // The line is copied, because CONTENT, seven characters long, is replaced in it by
            // this run's temporary path, which the table cannot know.
            for (std::string line : r.logged) {
                size_t at = line.find("CONTENT");
                if (at != std::string::npos) line.replace(at, 7, t.file("content"));
                if (log.find(line) == std::string::npos) s += " missing-log: " + line;
            }
            return s;
        });
        EXPECT_EQ(out, r.loads ? "loaded" : "failed") << r.folder;
    }
}

// Loads with no content folder at all: the engine folder supplies the debug stage and one dancer
// without a base. The count is 13 because DEBUG still sits in slot 12, with the slots below it
// empty.
TEST(ContentLoad, EngineFolderAlone) {
    temp_dir t;
    std::string out = run_in_child([&] {
        use(t);
        write_text_made(t.file("engine/stages/debug/stage.lua"), "return { data = 'debug.mvdt' }");
        write_text_made(t.file("engine/stages/debug/debug.mvdt"), "[chart]\nstart_tick = 1\ntotal_ticks = 2\nbeats = 3\npacked = 4\n");
        write_text_made(t.file("engine/data/roster.mvdt"), "[dancers: code base]\nSOLO -\n");
        // The model file m.glb is not created, and SOLO is still expected in the registry, at id
        // 14. With no stage named, it goes to the debug stage 12.
        write_text_made(t.file("engine/data/dancers/solo.mvdt"), "[dancer]\nmodel = m.glb\n[clips: slot animation]\nWAIT idle\n");
        u32 gen = mivo_content_generation();
        if (!load(t)) return std::string("failed");
        const mivo_content *c = mivo_content_get();
        const mivo_char_def *d = mivo_content_character("SOLO");
        return std::to_string(c->stage_count) + " " + c->stage[12].code + (c->stage[12].fallback ? "*" : "") + " " +
               (d ? std::to_string(d->id) + " st" + std::to_string(d->stage_id) : "none") + " " +
               std::to_string(mivo_content_generation() - gen);
    });
    EXPECT_EQ(out, "13 DEBUG* 14 st12 1");
}

TEST(ContentLoad, TenCustomStagesAndTheSongTable) {
    temp_dir t;
    std::string out = run_in_child([&] {
        make_content(t);
        use(t);
        std::string defs = "return { DEBUG = { data = 'debug.mvdt' }";
        // With DEBUG this makes ten stages for the nine slots 12 to 20. DEBUG takes 12, NA to NH
        // fill 13 to 20, and NI is the one too many that brings the warning.
        for (char c = 'A'; c <= 'I'; c++) defs += std::string(", N") + c + " = { data = 'debug.mvdt' }";
        write_text_made(t.file("engine/custom_stages.lua"), defs + " }");
        // The numbering skips 2. Song 1 must give its own 200 seconds, and asking for song 2 must
        // give null and not the row numbered 3.
        write_text_made(t.file("content/music.mvdt"), "[songs: n file channel seconds]\n0 1 2 100\n1 2 3 200\n3 4 5 300\n");
        u32 first = mivo_log_count();
        if (!load(t)) return std::string("failed");
        const mivo_content *c = mivo_content_get();
        // Slot 20 is the last one, and its chart 40 is again twice the slot number.
        std::string s = std::to_string(c->stage_count) + " " + c->stage[12].code + " " + c->stage[13].code + " " +
                        c->stage[20].code + " " + std::to_string(c->stage[20].chart);
        s += logged_since(first).find("custom stages: more than 9 new slots") != std::string::npos ? " warned" : " silent";
        const mivo_xa_song *song = mivo_xa_song_of(1);
        s += song ? " song1=" + std::to_string(song->duration) : " nosong1";
        s += mivo_xa_song_of(2) ? " song2" : " two-songs";
        return s;
    });
    EXPECT_EQ(out, "21 DEBUG NA NH 40 warned song1=200 two-songs");
}

// What the mod checker says of a mod and what the load then does with it agree: a mod the check
// passes is loaded whole, and each error names what the engine leaves out.
TEST(ContentLoad, TheCheckerAndTheEngineAgree) {
    // The head and the clip table are kept apart so that a row can add a key between them. Added
    // after the clips, `unit = 0` would fall under [clips] and not under [dancer].
    const std::string own = "[dancer]\nmodel = m.glb\nstage = S00\n";
    const std::string clips = "[clips: slot animation]\nWAIT idle\n";
    // Each row is one small mod, given to the checker and then to the load. A null error means
    // both must accept it; otherwise the text is the part of the checker's error that must appear,
    // and the load must leave the code out. The codes of 8 characters are one past the limit of 7,
    // and the model path climbs three folders from data/dancers, which ends just outside the mod.
    struct row {
        const char *name;
        std::string roster, dancer, stages;  // data/roster.mvdt, data/dancers/<code>.mvdt, custom_stages.lua
        const char *code;                    // the dancer or stage looked for after the load
        const char *error;                   // what the check's error says, or null for none
    } rows[] = {
        {"a dancer of its own", "OWNA -", own + clips, "", "OWNA", nullptr},
        {"no [clips] table", "OWNA -", own, "", "OWNA", "[clips: slot animation] is required (the engine leaves this dancer out)"},
        {"a roster code of 8 characters", "OWNLONGA -", own + clips, "", "OWNLONGA",
         "OWNLONGA: a code of at most 7 characters is required (the engine leaves this dancer out)"},
        {"[sounds] of one column", "OWNA -", own + clips + "[sounds: cue]\n1\n", "", "OWNA",
         "[sounds: cue file volume] is required (the engine leaves this dancer out)"},
        {"unit 0", "OWNA -", own + "unit = 0\n" + clips, "", "OWNA", "unit: a positive number is required (the engine"},
        {"skinning soft", "OWNA -", own + "skinning = soft\n" + clips, "", "OWNA", "skinning: rigid or smooth (the engine"},
        {"a model outside the mod", "OWNA -", "[dancer]\nmodel = ../../../m.glb\nstage = S00\n" + clips, "", "OWNA",
         "model: a file inside the mod's folder is required (the engine leaves this dancer out)"},
        {"a roster of three columns", "OWNA - x", own + clips, "", "OWNA",
         "[dancers: code base] is required (the engine leaves every dancer of it out)"},
        {"a custom stage", "", "", "return { MODST = { base = 'S00' } }", "MODST", nullptr},
        {"a custom stage code of 8 characters", "", "", "return { MODSTAGE = { base = 'S00' } }", "MODSTAGE",
         "stage MODSTAGE: a code of at most 7 characters is required (the engine leaves this stage out)"},
    };
    for (const row &r : rows) {
        temp_dir t;
        std::string out = run_in_child([&] {
            make_content(t);
            use(t);
            const std::string mod = t.file("mods/m");
            // The manifest is complete, with author, license and credits, so that rows which must
            // pass do not get an error from here.
            write_text_made(mod + "/mod.mvdt", "[mod]\nname = \"m\"\nauthor = a\nlicense = l\n[credits: what who license]\nall a l\n");
            if (!r.roster.empty()) {
                std::string lower = r.code;
                // Dancer files are named by the code in lower case. The cast is needed because
                // tolower is undefined for negative char values.
                for (char &ch : lower) ch = (char)tolower((unsigned char)ch);
                // Two spaces in the roster row mean three columns, so the heading gets a third one
                // as well. The table is then consistent in itself, and the wrong column count is
                // what is being tested.
                const bool three = std::count(r.roster.begin(), r.roster.end(), ' ') == 2;
                write_text_made(mod + "/data/roster.mvdt",
                                std::string(three ? "[dancers: code base x]\n" : "[dancers: code base]\n") + r.roster + "\n");
                write_text_made(mod + "/data/dancers/" + lower + ".mvdt", r.dancer);
                write_text_made(mod + "/data/dancers/m.glb", "glb");
            }
            if (!r.stages.empty()) write_text_made(mod + "/custom_stages.lua", r.stages);
            std::string errors;
            mivo_mod_report rep{};
            // The checker reports through a callback. The lambda captures nothing, so that it can
            // pass as a plain function pointer, and reaches the string through the user argument.
            // Only errors are gathered; other levels would spoil the exact comparison for rows
            // that must pass.
            mivo_mod_check_with(mod.c_str(), t.file("engine").c_str(), nullptr, &rep,
                                [](void *user, int level, const char *text) {
                                    if (level == MIVO_SAY_ERROR) *static_cast<std::string *>(user) += std::string(text) + "\n";
                                },
                                &errors);
            setenv("MIVO_MODS", t.file("mods").c_str(), 1);
            mivo_modfiles_reset();
            if (!load(t)) return std::string("load failed");
            const mivo_content *c = mivo_content_get();
            // The code may belong to a dancer or to a stage, so both are searched. The stage loop
            // is bounded by the array size as well as by the count.
            bool loaded = mivo_content_character(r.code) != nullptr;
            for (int s = 0; s < c->stage_count && s < MIVO_STAGES_MAX; s++) loaded = loaded || !strcmp(c->stage[s].code, r.code);
            return std::string(loaded ? "loaded" : "left out") + "\n" + errors;
        });
        // The first line of the result is the verdict and the rest are the checker's errors.
        // Comparing seven characters, the newline included, reads the verdict alone.
        const bool loaded = out.compare(0, 7, "loaded\n") == 0;
        // Checks the agreement in both directions: a mod without an expected error must be loaded,
        // and one with an expected error must be left out.
        EXPECT_EQ(loaded, r.error == nullptr) << r.name << ": " << out;
        if (r.error) EXPECT_NE(out.find(r.error), std::string::npos) << r.name << ": " << out;
        else EXPECT_EQ(out, "loaded\n") << r.name;
    }
}
