// Dancer definitions: the disc dancer file and its messages, the glTF part of a dancer file
// (kept out when it fails, and kept inside its mod), the roster of custom dancers, stage and
// rules resolution and the names file.
#include "script/dancer_defs.h"

#include "fixtures/log_lines.h"
#include "fixtures/temp_dir.h"
#include "model/clip_slot.h"
#include "script/mods.h"
#include "script/mvdt.h"
#include "script/rules.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

// Builds a disc dancer file that reads without error. The extra text lands inside [dancer], just
// before [costumes], so it must be whole key lines that end in a newline; text appended to the
// result comes after the [hand_swaps] row and so has to open a section of its own.
std::string disc_text(const std::string &code, const std::string &extra = "") {
    return "[dancer]\ncode = " + code + "\nscale = 120\nname = \"Zed\"\nvoices = 1 2\nhead_nodes = 3 4\n" + extra +
           "[costumes: costume player texture mesh]\nA 1 \"ta1\" \"ma1\"\nA 2 \"ta2\" \"ma2\"\nB 1 \"tb1\" \"mb1\"\nB 2 \"tb2\" \"mb2\"\n"
           "[rig: node child sibling mat rest]\n0 1 -1 -1 -1\n1 -1 -1 0 0\n"
           "[hand_swaps: cmd parent child]\n0x40 3 4\n";
}

// A private mods folder, engine folder and data folder for one test. The paths are set before the
// mod files are reset, so that nothing found under earlier paths carries over.
struct env {
    temp_dir t;
    env() {
        setenv("MIVO_MODS", t.file("mods").c_str(), 1);
        setenv("MIVO_ENGINE_SCRIPTS", t.file("engine").c_str(), 1);
        mivo_modfiles_set_dirs("", (t.path + "/data/").c_str());
        mivo_modfiles_reset();
        mivo_rules_begin();
    }
    // The settings are process-wide, so they are undone here. This body runs before the member t
    // is destroyed, so the paths are dropped while their folder still exists.
    ~env() {
        unsetenv("MIVO_MODS");
        unsetenv("MIVO_ENGINE_SCRIPTS");
        mivo_modfiles_set_dirs("", "");
        mivo_modfiles_reset();
    }
    void put(const std::string &rel, const std::string &text) {
        write_text_made(t.file(rel), text);
    }
    // Reads text as disc dancer `code` into d; the error ("" on success).
    std::string disc(const std::string &text, const char *code, mivo_char_def *d, int id = 0) {
        // The message lives in this buffer rather than in the parsed file, so it can still be
        // returned after the file is freed.
        char err[MIVO_DANCER_ERR] = "";
        mvdt *f = mvdt_parse(text.data(), text.size(), "zefa.mvdt", err, sizeof err);
        if (!f) return err;
        // The file is freed before the caller looks at d, so whatever the reader leaves in d must
        // be d's own copy and not a pointer into the file.
        bool ok = read_disc_dancer(f, code, id, d, err, sizeof err);
        mvdt_free(f);
        return ok ? "" : err;
    }
};

}  // namespace

TEST(DancerDefs, DiscDancerFile) {
    env e;
    auto d = std::make_unique<mivo_char_def>();
    ASSERT_EQ(e.disc(disc_text("ZEFA", "frame_rands = 12\nblink_b = 2\n"), "ZEFA", d.get()), "");
    EXPECT_STREQ(d->code, "ZEFA");
    EXPECT_EQ(d->scale, 120);
    EXPECT_STREQ(d->name, "Zed");
    EXPECT_EQ(d->voice_count, 2);
    // The first index is the costume (A 0, B 1) and the second the player less one, so [1][1] is
    // the row "B 2" and [0][1] the row "A 2".
    EXPECT_STREQ(d->texture[1][1], "tb2");
    EXPECT_STREQ(d->mesh[0][1], "ma2");
    EXPECT_EQ(d->rig_count, 2);
    EXPECT_EQ(d->rig[1].mat, 0);
    EXPECT_EQ(d->hand_count, 1);
    // The 12 in the file is cut to 8 without an error, and any nonzero blink_b such as 2 reads as
    // true.
    EXPECT_EQ(d->frame_rands, 8);
    EXPECT_TRUE(d->blink_b);
    // The text gives no stage, stand or attack, so these three are the reader's defaults. A stage
    // id of -1 stands until resolve_dancers picks one.
    EXPECT_EQ(d->stage_id, -1);
    EXPECT_EQ(d->stand.x, 784);
    EXPECT_EQ(d->attack_tex, -1);
}

TEST(DancerDefs, DiscDancerMessages) {
    // The rig of disc_text has only nodes 0 and 1, so node 5 is what is refused here; field 0 and
    // value 0 are both in range.
    std::string rig_write = "[rig_writes: cmd node field value]\n1 5 0 0\n";
    std::string frames;
    // Twenty-seven ones and the 300 added in the table make 28 numbers, the full 14 pairs. The
    // count is then right and only the 300 can be refused.
    for (int i = 0; i < 27; i++) frames += " 1";
    // Ends inside the [costumes] rows with B 2 still to come. Used alone it lacks that pair, and
    // with "C 2 a b" appended it gets a fourth row whose costume is unknown.
    const std::string costumes3 =
        "[dancer]\ncode = ZEFA\nscale = 1\n[costumes: costume player texture mesh]\nA 1 a b\nA 2 a b\nB 1 a b\n";
    struct row {
        std::string text;
        const char *message;
    };
    // Each text breaks one rule. A bad [rig] or [hand_swaps] is put in front of disc_text, which
    // has a good section of the same name, so the bad one is met first. Values just past a limit
    // mark the edges, such as 0x10000 for a 16-bit command, five rows where four fit, or
    // 4294967296, which would turn into entry 0 if it were cut to 32 bits.
    const row rows[] = {
        {"[other]\n", "a [dancer] section is required"},
        {"[dancer]\nscale = 1\n", "code is required"},
        {"[dancer]\ncode = TOOLONGCODE\nscale = 1\n", "code is required"},
        {"[dancer]\ncode = ZEFA\nscale = 0\n", "scale is required"},
        {"[dancer]\ncode = ZEFA\nscale = 1 2\n", "scale is required"},
        {disc_text("ZEFA", "announce = 1\n"), "announce: 2 integers are required"},
        {disc_text("ZEFA", "shadow_nodes = 1 300\n"), "shadow_nodes: values 0 .. 255 are required"},
        {disc_text("ZEFA", "node_map = 1 2\n"), "node_map: 30 integers are required"},
        {costumes3, "[costumes] needs A and B for players 1 and 2"},
        {costumes3 + "C 2 a b\n", "costume A or B, player 1 or 2"},
        {disc_text("ZEFA") + "[cue_chance: cue n]\n1 2\n1 2\n1 2\n1 2\n1 2\n", "[cue_chance]: at most 4 rows"},
        {disc_text("ZEFA") + "[cue_chance: cue]\n1\n", "[cue_chance] has 1 columns, 2 are required"},
        {disc_text("ZEFA") + "[palette_copies: a b c]\n1 x 2\n", "integers are required"},
        {"[hand_swaps: a b c]\n0x10000 1 1\n" + disc_text("ZEFA"), "a command and two nodes are required"},
        {"[rig: a b c d e]\n1 -1 -1 -1 -1\n" + disc_text("ZEFA"), "the node's index, then node ids or -1"},
        {disc_text("ZEFA") + rig_write, "a node, a field 0..3 and a node or -1 are required"},
        {disc_text("ZEFA") + "[blinks: a b c d e f g h i]\n0x64 0 0 0 1 1 0 0 0\n",
         "commands 0x65..0x6d from own TIMs 0..2 to 0 or 1 are required"},
        {disc_text("ZEFA") + "[shadow_writes: a b c]\n1 20 0\n", "a piece below 20 is required"},
        {disc_text("ZEFA") + "[attack]\nframes = 1\n", "attack frames: 14 u v pairs are required"},
        {disc_text("ZEFA") + "[attack]\nframes =" + frames + " 300\n", "attack frames: 14 u v pairs are required"},
        // An archive entry past an int is refused with its value, never narrowed.
        {disc_text("ZEFA") + "[attack]\ntexture = 4294967296\n",
         "[attack] texture: 4294967296 is outside -1 .. 2147483646 (an entry of the dancer's archive, or -1)"},
        {disc_text("ZEFA") + "[palette_copies: a b c]\n1 300 2\n", "[palette_copies] 300 is outside 0 .. 255 (a byte)"},
        {disc_text("ZEFA") + "[cue_chance: cue n]\n70000 2\n", "[cue_chance] 70000 is outside 0 .. 65535 (16 bits)"},
        {disc_text("ZEFA") + "[shadow_writes: a b c]\n1 2 300\n", "[shadow_writes] 300 is outside 0 .. 255 (a byte)"},
        {disc_text("ZEFA"), "its code is not the list's"},
    };
    env e;
    auto d = std::make_unique<mivo_char_def>();
    for (const row &r : rows) {
        // The last text is a good file, so it fails only because it is read under another code.
        // The comparison goes through std::string because two char pointers would compare
        // addresses and not text.
        const char *code = std::string(r.message) == "its code is not the list's" ? "ZEFB" : "ZEFA";
        std::string err = e.disc(r.text, code, d.get());
        EXPECT_NE(err.find(r.message), std::string::npos) << r.message << " <- " << err;
        // rfind from position 0 can match only at the start, so this checks that every message
        // begins with the file's name. The line number follows it, which is why the message itself
        // is searched for and not compared whole.
        EXPECT_EQ(err.rfind("zefa.mvdt:", 0), 0u) << err;
    }
}

// The disc text is read first, then the engine's own file, whose name is the code in lower case,
// is laid over it. Both parts go through the one call to read_disc_dancer.
TEST(DancerDefs, GltfPartOfADancerFile) {
    env e;
    e.put("engine/data/dancers/zefa.mvdt",
          "[dancer]\nmodel = body.glb\nmodel_b = /abs/b.glb\nunit = 0.01\nskinning = smooth\n"
          "[clips: slot animation]\nWAIT idle\n0x5 five\nclip07 seven\n"
          "[sounds: cue file volume]\n0x10 hey.wav 200\n");
    auto d = std::make_unique<mivo_char_def>();
    ASSERT_EQ(e.disc(disc_text("ZEFA"), "ZEFA", d.get()), "");
    // A relative model name is taken from the folder of the dancer file that names it, while an
    // absolute one in an engine file is kept as written.
    EXPECT_EQ(std::string(d->model[0]), e.t.file("engine/data/dancers/body.glb"));
    EXPECT_STREQ(d->model[1], "/abs/b.glb");
    EXPECT_FLOAT_EQ(d->model_unit, 0.01f);
    EXPECT_TRUE(d->model_smooth);
    // A slot can be written as a label (WAIT), as a number in any base (0x5) or as clipNN, where
    // clip07 is slot 7.
    EXPECT_STREQ(d->clip_anim[MIVO_SLOT_WAIT], "idle");
    EXPECT_STREQ(d->clip_anim[5], "five");
    EXPECT_STREQ(d->clip_anim[7], "seven");
    ASSERT_EQ(d->sound_count, 1);
    EXPECT_EQ(d->sound_cue[0], 0x10);
    // The volume of 200 in the file is stored as 100 and does not make the file fail.
    EXPECT_EQ(d->sound_volume[0], 100);
    EXPECT_EQ(d->rig_count, 0);  // the disc body's rig no longer applies
    EXPECT_EQ(d->hand_count, 0);
    // A long file name is taken whole, never cut into another file's name.
    const std::string long_name = std::string(150, 'b') + ".glb";
    // The same file is rewritten without a reset of the mod files, here and in the loop below, so
    // the reader has to read it afresh on each call.
    e.put("engine/data/dancers/zefa.mvdt", "[dancer]\nmodel = " + long_name + "\n[clips: slot animation]\n");
    ASSERT_EQ(e.disc(disc_text("ZEFA"), "ZEFA", d.get()), "");
    EXPECT_EQ(std::string(d->model[0]), e.t.file("engine/data/dancers/" + long_name));

    // Failures keep the disc body whole, with a warning.
    struct row {
        // One fault to a row. Slot 84 is the first past the last one, 83, and cue 70000 is past
        // 0xffff (65535). A [sounds] of one column is refused by its header, while one with cue
        // and file gets as far as its rows, so the volume column may be absent.
        const char *text, *message;
    } rows[] = {
        {"[dancer]\nmodel = a.glb\nunit = 0\n[clips: slot animation]\n", "unit: a positive number is required"},
        {"[dancer]\nmodel = a.glb\nskinning = soft\n[clips: slot animation]\n", "skinning: rigid or smooth"},
        {"[dancer]\nmodel = a.glb\n", "[clips: slot animation] is required"},
        {"[dancer]\nmodel = a.glb\n[clips: slot animation]\n84 x\n", "a clip slot 0 .. 83 or its label"},
        {"[dancer]\nmodel = a.glb\n[clips: slot animation]\nNOPE x\n", "a clip slot 0 .. 83 or its label"},
        {"[dancer]\nmodel = a.glb\n[clips: slot animation]\n[sounds: cue]\n", "[sounds: cue file volume] is required"},
        {"[dancer]\nmodel = a.glb\n[clips: slot animation]\n[sounds: cue file]\n70000 a.wav\n",
         "a sound is a cue id 0 .. 0xffff, a file and a volume 0 .. 127"},
    };
    for (const row &r : rows) {
        e.put("engine/data/dancers/zefa.mvdt", r.text);
        // Taken before the read, so that the log searched below holds only the lines of this row.
        u32 first = mivo_log_count();
        // A fault in the glTF part is a warning and not an error: the call still succeeds and the
        // dancer stays usable with its disc body.
        ASSERT_EQ(e.disc(disc_text("ZEFA"), "ZEFA", d.get()), "");
        EXPECT_EQ(d->rig_count, 2) << r.message;
        // The part is taken whole or not at all, so even the good model name a.glb is dropped. As
        // d is reused, an empty name also shows that nothing is left of the long name read before
        // the loop.
        EXPECT_STREQ(d->model[0], "") << r.message;
        std::string log = logged_since(first);
        EXPECT_NE(log.find("content: dancer ZEFA keeps its disc body:"), std::string::npos) << log;
        EXPECT_NE(log.find(r.message), std::string::npos) << r.message << " <- " << log;
    }
}

TEST(DancerDefs, ModModelsAndSoundsStayInTheirMod) {
    env e;
    e.put("mods/m/mod.mvdt", "[mod]\norder = 1\n");
    // From mods/m/data/dancers two steps up still end inside the mod, at mods/m. Four steps end in
    // the folder that holds mods, so this model is outside.
    e.put("mods/m/data/dancers/zefa.mvdt",
          "[dancer]\nmodel = ../../../../x.glb\n[clips: slot animation]\n");
    // The model is inside the mod, but the first sound is an absolute path. An engine file may
    // name such a path for a model; a file of a mod may not reach outside.
    e.put("mods/m/data/dancers/zefb.mvdt",
          "[dancer]\nmodel = ok.glb\n[clips: slot animation]\n[sounds: cue file volume]\n1 /etc/a.wav 5\n2 b.wav 5\n");
    // The mod was written after env made its own reset, so another one is needed for its files to
    // be looked up.
    mivo_modfiles_reset();
    auto d = std::make_unique<mivo_char_def>();
    u32 first = mivo_log_count();
    ASSERT_EQ(e.disc(disc_text("ZEFA"), "ZEFA", d.get()), "");
    EXPECT_STREQ(d->model[0], "");
    EXPECT_NE(logged_since(first).find("keeps its disc body"), std::string::npos);
    ASSERT_EQ(e.disc(disc_text("ZEFB"), "ZEFB", d.get()), "");
    EXPECT_EQ(std::string(d->model[0]), e.t.file("mods/m/data/dancers/ok.glb"));
    // A sound outside the mod costs only its own row: the model and the second sound, cue 2, stay.
    // A model outside the mod, as in ZEFA above, costs the whole glTF part.
    ASSERT_EQ(d->sound_count, 1);
    EXPECT_EQ(d->sound_cue[0], 2);
}

TEST(DancerDefs, RosterResolutionAndNames) {
    env e;
    auto c = std::make_unique<mivo_content>();
    c->stage_count = 13;
    snprintf(c->stage[0].code, 8, "ZEFA");
    snprintf(c->stage[12].code, 8, "DEBUG");
    // The fallback flag marks the stage for dancers that match no other.
    c->stage[12].fallback = true;
    for (int id = 0; id < 2; id++) {
        mivo_char_def &d = c->character[id];
        mivo_dancer_defaults(&d);
        d.id = id;
        snprintf(d.code, sizeof d.code, id ? "LONE" : "ZEFA");
        d.scale = 100;
    }
    // No stage has this code, so LONE has to end on the fallback stage 12. ZEFA names none here
    // and gets stage 0, which carries its own code.
    snprintf(c->character[1].stage, 8, "NOWHERE");
    std::string roster = "[dancers: code base]\nNEWA ZEFA\nNEWA ZEFA\nBAD  NOBODY\n../x ZEFA\nSCRA -\nMODL -\nCOPY NEWA\nCUT  ZEFAZEFA\n";
    e.put("engine/data/roster.mvdt", roster);
    // With the base "-" there is no dancer to copy from, so MODL takes its scale and costumes from
    // this file. The costume Q is neither A nor B, yet it does not keep MODL out. SCRA has the
    // same base but no file, and so no model.
    e.put("engine/data/dancers/modl.mvdt", "[dancer]\nscale = 77\nmodel = m.glb\n[clips: slot animation]\n"
                                           "[costumes: costume player texture mesh]\nA 1 t m\nQ 1 t m\n");
    e.put("engine/data/names.mvdt", "[dancers: code name]\nNEWA \"New A\"\nGONE x\n[songs: code title]\nZEFA \"Zef song\"\n");
    u32 first = mivo_log_count();
    read_roster(c.get());
    std::string log = logged_since(first);
    // Custom dancers start at index 14. Rows left out use up no index, so NEWA, MODL and COPY get
    // 14, 15 and 16. COPY may use NEWA as its base because NEWA was added by an earlier row.
    const mivo_char_def &a = c->character[14];
    EXPECT_STREQ(a.code, "NEWA");
    EXPECT_STREQ(a.base, "ZEFA");
    EXPECT_EQ(a.scale, 100);
    // Still empty, since names are given by apply_names later on.
    EXPECT_STREQ(a.name, "");
    EXPECT_EQ(a.id, 14);
    EXPECT_STREQ(c->character[15].code, "MODL");
    EXPECT_EQ(c->character[15].scale, 77);
    EXPECT_STREQ(c->character[15].texture[0][0], "t");
    EXPECT_STREQ(c->character[16].code, "COPY");
    EXPECT_STREQ(c->character[16].base, "NEWA");
    for (const char *m : {":3: custom dancer NEWA is left out: the code is taken",
                          ":4: custom dancer BAD is left out: its base is not a dancer of this content",
                          ":5: custom dancer ../x is left out:",
                          ":6: custom dancer SCRA is left out: base - needs a model in its file",
                          ":9: custom dancer CUT is left out: its base is not a code of at most 7 characters"})
        EXPECT_NE(log.find(m), std::string::npos) << m << " <- " << log;

    first = mivo_log_count();
    std::string homeless;
    resolve_dancers(c.get(), &homeless);
    apply_names(c.get());
    log = logged_since(first);
    EXPECT_EQ(c->character[0].stage_id, 0);
    EXPECT_EQ(c->character[14].stage_id, 0);  // its base's
    // The stage is found through two bases: COPY leads to NEWA, and NEWA to ZEFA on stage 0.
    EXPECT_EQ(c->character[16].stage_id, 0);
    EXPECT_EQ(c->character[1].stage_id, 12);  // the debug stage
    EXPECT_EQ(c->character[15].stage_id, 12);
    // Those on the debug stage are named for the content's one line of what it lacks.
    EXPECT_NE(homeless.find("LONE"), std::string::npos) << homeless;
    // Dancers without a stage are handed back in homeless and not logged one by one.
    EXPECT_EQ(log.find("has no stage"), std::string::npos) << log;
    EXPECT_NE(log.find("no dancer GONE (the row is left out)"), std::string::npos);
    EXPECT_STREQ(c->character[14].name, "New A");
    EXPECT_STREQ(c->stage[0].song, "Zef song");

    // Fifty custom dancers fill the roster; the next is left out either way.
    std::string full = "[dancers: code base]\n";
    // This second read adds to the same content. NEWA, MODL and COPY still hold 14 to 16, so F0
    // takes 17 and F46 takes 17 + 46 = 63, the last index. F47 finds no room.
    for (int i = 0; i < 48; i++) full += "F" + std::to_string(i) + " ZEFA\n";
    full += "LAST ZEFA\nLAS2 -\n";
    e.put("engine/data/roster.mvdt", full);
    first = mivo_log_count();
    read_roster(c.get());
    log = logged_since(first);
    EXPECT_STREQ(c->character[63].code, "F46");
    EXPECT_NE(log.find("custom dancer F47 is left out: the roster is full"), std::string::npos);
    // LAS2 has no file with a model either, so this message shows that the full roster is checked
    // before the model is.
    EXPECT_NE(log.find("custom dancer LAS2 is left out: the roster is full"), std::string::npos);
}
