// Stage content files written from a synthetic stage (an executable and overlay compiled for the
// R3000; they prove the machinery, not the game's addresses) in a disc folder, and read back
// with the .mvdt reader: every section, the values each carries, the sections left out when the
// floor or the overlay is missing (with the warning logged), and the codes and paths refused.
#include "extract/stage_file.h"

#include "fixtures/console_files.h"
#include "fixtures/game_files.h"
#include "fixtures/synthetic_disc.h"
#include "fixtures/synthetic_stage.h"
#include "fixtures/temp_dir.h"
#include "format/assets.h"
#include "game/region.h"
#include "script/content.h"
#include "script/mvdt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// GTEST_SKIP returns from the function it stands in, so this has to be a macro used directly in a
// test body; inside a helper it would leave only the helper and the test would run on.
#define NEED_STAGE() \
    if (!synthetic_stage_programs().error.empty()) GTEST_SKIP() << synthetic_stage_programs().error

using mvdt_ptr = std::unique_ptr<mvdt, decltype(&mvdt_free)>;

// Three sound banks, whose cues name banks 0, 1 and 2.
std::vector<u8> sound_banks() {
    // Each bank has one program with one tone, and a sample of 28 zeros. The cues differ in their
    // second byte, which is one more than the bank: 0x101 names bank 0 and 0x301 names bank 2.
    vab_desc v;
    v.programs = {vab_program_desc{127, 64, {vab_tone_desc{}}}};
    v.vags = {vag_encode(std::vector<s16>(28, 0))};
    return sedt_sound_bank({v, v, v}, {{{0x101}}, {{0x201}}, {{0x301}}});
}

// A disc folder with stage archives, an engine scripts folder and a content folder.
struct stage_disc {
    // Declared first because members are initialised in order and the paths below are built with
    // dir.file; it is also destroyed last.
    temp_dir dir;
    std::string disc = dir.file("disc"), out = dir.file("out"), scripts = dir.file("scripts");
    // A copy of its own, so a test can patch instructions here while the shared synthetic programs
    // stay as they are.
    std::vector<u8> exe = synthetic_stage_programs().exe;

    // Makes out/stages itself because the writer does not create it. The scripts folder and the
    // region are set outside this object, so every new stage_disc points them at its own folder
    // and at PAL again.
    stage_disc() {
        std::filesystem::create_directories(disc + "/STAGEE");
        std::filesystem::create_directories(out + "/stages");
        std::filesystem::create_directories(scripts + "/data/stages");
        mivo_content_set_engine_scripts(scripts.c_str());
        mivo_region_set(MIVO_REGION_PAL);
    }
    // Puts the entries in a DFS file in the given order: index 0 is the overlay and index 1 the
    // sound bank. The text is built from iterators, so zero bytes in the archive do not end it
    // early.
    void archive(const std::string &code, const std::vector<std::vector<u8>> &entries) {
        std::vector<u8> bytes = dfs_file(entries);
        EXPECT_TRUE(write_text(disc + "/STAGEE/ST_" + code + ".DFS", std::string(bytes.begin(), bytes.end())));
    }
    // Opens the folder and views the executable anew on each call, so an archive rewritten or an
    // exe patched between two calls takes effect. The region's stage is set from the same number
    // that the writer gets.
    int write(int stage, const char *code, const std::string &path) {
        mivo_region_set_stage(stage);
        mivo_assets *assets = mivo_assets_open(disc.c_str());
        mivo_exe view;
        EXPECT_TRUE(mivo_exe_from_bytes(&view, exe.data(), exe.size()));
        const int answer = mivo_extract_stage_file(assets, &view, out.c_str(), stage, code, path.c_str());
        mivo_assets_close(assets);
        return answer;
    }
    // Takes the file's lower-case name: writing code QUEX makes quex.mvdt. ASSERT_TRUE needs a
    // function returning void, so a failed load is reported by EXPECT_TRUE and still returns, as a
    // null pointer.
    mvdt_ptr read(const std::string &file_code) {
        char err[256];
        mvdt *f = mvdt_load((out + "/stages/" + file_code + ".mvdt").c_str(), err, sizeof err);
        EXPECT_TRUE(f) << err;
        return mvdt_ptr(f, mvdt_free);
    }
};

// Keeps the file's order and any repeated names, so a comparison with the result also checks where
// sections stand and how many share a name.
std::vector<std::string> section_names(const mvdt *f) {
    std::vector<std::string> out;
    char name[64];
    for (int s = 0; s < mvdt_sections(f); s++)
        if (mvdt_section_name(f, s, name, sizeof name)) out.push_back(name);
    return out;
}

// A negative count becomes the single value -999, so a failed read cannot pass for an empty list.
// The buffer holds 64 values; the longest list asked for in these tests has 28.
std::vector<s64> ints(const mvdt *f, const char *section, const char *key) {
    s64 v[64];
    const int n = mvdt_ints(f, mvdt_section(f, section), key, v, 64);
    return n < 0 ? std::vector<s64>{-999} : std::vector<s64>(v, v + n);
}

std::string text(const mvdt *f, const char *section, const char *key) {
    char t[128] = "";
    mvdt_text(f, mvdt_section(f, section), key, t, sizeof t);
    return t;
}

// True when one of the last log lines is exactly `line`.
bool logged(const std::string &line) {
    // Looks at no more than the newest 16 lines: with 40 logged it tries 24 to 39, with 5 it tries
    // 0 to 4. The comparison before the subtraction keeps the unsigned count from wrapping when
    // there are fewer than 16.
    const u32 count = mivo_log_count();
    char buf[MIVO_LOG_LINE];
    for (u32 n = count > 16 ? count - 16 : 0; n < count; n++)
        if (mivo_log_get(n, buf, sizeof buf, nullptr) && line == buf) return true;
    return false;
}

TEST(StageFile, EverySectionReadsBack) {
    NEED_STAGE();
    stage_disc d;
    const synthetic_stage &s = synthetic_stage_programs();
    std::vector<u8> dbi = s.overlay();
    for (int k = 0; k < 12; k++) overlay_put(dbi, 0x801E5B6C + 4 * k, {(u8)(k + 1)});  // QUEX's walker_node
    d.archive("QUEX", {dbi, sound_banks()});
    // The engine's own data for this stage reads 100 bytes from the body's start, three halves
    // 4 bytes apart and, from a table cell, one byte; a quoted text is no descriptor.
    ASSERT_TRUE(write_text(d.scripts + "/data/stages/quex.mvdt",
                           "[walker]\ncells = @u8(0x801E182C,100) 5 \"@u8(0x801E1A00)\"\n"
                           "spots = @u16(0x801E1930,3,stride=4)\n[rows: at what]\n@u8(0x801E1A10) x\n"));
    // The archive and the engine's script must both be in place before this call, since the file
    // is made from them here.
    ASSERT_EQ(d.write(0, "QUEX", "STAGEE/ST_QUEX.DFS"), MIVO_STAGE_OK);
    mvdt_ptr f = d.read("quex");
    ASSERT_TRUE(f);
    const mvdt *m = f.get();
    EXPECT_EQ(section_names(m), (std::vector<std::string>{"stage", "sounds", "chart", "alt_chart", "floor", "floor_tiles",
                                                           "lights", "lights_alt", "disc_bytes", "tables"}));
    EXPECT_EQ(ints(m, "stage", "id"), std::vector<s64>{0});
    EXPECT_EQ(text(m, "stage", "code"), "QUEX");
    EXPECT_EQ(text(m, "stage", "file"), "STAGEE/ST_QUEX.DFS");
    // The second number is 16 above the first, which is the stage: 0 gives 0 and 16 here, and in
    // the next test 1 gives 17 and 5 gives 21.
    EXPECT_EQ(ints(m, "stage", "music"), (std::vector<s64>{0, 16}));
    EXPECT_EQ(ints(m, "stage", "master"), std::vector<s64>{0x10});
    EXPECT_EQ(ints(m, "stage", "alt_volume"), std::vector<s64>{0xC8});
    EXPECT_EQ(text(m, "stage", "shadows"), "all");
    EXPECT_EQ(ints(m, "sounds", "entry"), std::vector<s64>{1});
    EXPECT_EQ(ints(m, "sounds", "always"), std::vector<s64>{0});
    EXPECT_EQ(ints(m, "sounds", "pick"), (std::vector<s64>{1, 2}));
    EXPECT_EQ(ints(m, "chart", "start_tick"), std::vector<s64>{-12});
    EXPECT_EQ(ints(m, "chart", "total_ticks"), std::vector<s64>{4800});
    EXPECT_EQ(ints(m, "chart", "packed"), std::vector<s64>{3});
    EXPECT_EQ(ints(m, "chart", "codes"), (std::vector<s64>{0x0102, 0x0A0B}));
    EXPECT_EQ(ints(m, "alt_chart", "beats"), std::vector<s64>{48});
    EXPECT_EQ(ints(m, "alt_chart", "packed"), std::vector<s64>{-2});
    // An empty list means the count came back as 0; a failed read would show as -999.
    EXPECT_EQ(ints(m, "alt_chart", "codes"), std::vector<s64>{});
    EXPECT_EQ(ints(m, "floor", "x0"), std::vector<s64>{-96});
    EXPECT_EQ(ints(m, "floor", "cols"), std::vector<s64>{3});
    EXPECT_EQ(ints(m, "floor", "tim"), std::vector<s64>{3});
    EXPECT_EQ(text(m, "floor", "colour"), "rgb");
    EXPECT_EQ(ints(m, "floor", "rgb"), (std::vector<s64>{0x80, 0x60, 0x40}));
    EXPECT_EQ(ints(m, "floor", "eye_above"), std::vector<s64>{1});
    const int tiles = mvdt_section(m, "floor_tiles");
    EXPECT_EQ(mvdt_columns(m, tiles), 10);
    ASSERT_EQ(mvdt_rows(m, tiles), 6);
    s64 row[10];
    ASSERT_EQ(mvdt_row_ints(m, tiles, 1, row, 10), 10);
    // The first eight values are four corner pairs. Put back in vertex order they run (4,1),
    // (5,17), (6,33), (7,49), with no two alike, so any other corner order changes the row.
    EXPECT_EQ(std::vector<s64>(row, row + 10), (std::vector<s64>{6, 33, 7, 49, 4, 1, 5, 17, 3, 11}))
        << "tile 1: corners 0..3 are vertices 2, 3, 0, 1; palette row 3, bin 11";
    // The synthetic setup gives source 1 the back colour word 0x405060, or 0x415161 in the CPU
    // set. It is stored low byte first, hence 0x60, 0x50, 0x40 here and 0x61, 0x51, 0x41 in
    // lights_alt.
    EXPECT_EQ(ints(m, "lights", "light1_bk"), (std::vector<s64>{0x60, 0x50, 0x40})) << "light 1 is source 1";
    EXPECT_EQ(ints(m, "lights", "light0_lcm").size(), 9u);
    EXPECT_EQ(ints(m, "lights", "light0_e2").size(), 3u);
    EXPECT_EQ(ints(m, "lights_alt", "light1_bk"), (std::vector<s64>{0x61, 0x51, 0x41}));
    const int bytes = mvdt_section(m, "disc_bytes");
    ASSERT_EQ(mvdt_rows(m, bytes), 6);
    // The body follows a 16-byte header, so offset 0x0 in the section is dbi[16]. Only the first
    // row's contents are compared; the other rows are checked by offset and length.
    std::string want_hex;
    for (int i = 0; i < 64; i++) {
        char h[3];
        snprintf(h, sizeof h, "%02x", dbi[16 + i]);
        want_hex += h;
    }
    // Offsets count from the body's start at 0x801E182C, and lengths are in hex digits, two a
    // byte. The 100 bytes split into 64 and 36, giving 128 and 72 digits. 0x801E1930 is offset
    // 0x104, and its three halves stay separate rows because the stride leaves gaps. 0x801E1A10 is
    // 0x1e4; the quoted 0x801E1A00 would be 0x1d4 and must not appear.
    const std::pair<const char *, size_t> runs[] = {{"0x0", 128}, {"0x40", 72}, {"0x104", 4}, {"0x108", 4}, {"0x10c", 4}, {"0x1e4", 2}};
    for (int r = 0; r < 6; r++) {
        char at[16], hex[256];
        ASSERT_TRUE(mvdt_row_text(m, bytes, r, 0, at, sizeof at));
        ASSERT_TRUE(mvdt_row_text(m, bytes, r, 1, hex, sizeof hex));
        EXPECT_STREQ(at, runs[r].first) << "run " << r;
        EXPECT_EQ(strlen(hex), runs[r].second) << "run " << r << ": at most 64 bytes a row";
        if (r == 0) {
            EXPECT_EQ(hex, want_hex) << "the body's bytes";
        }
    }
    EXPECT_EQ(ints(m, "tables", "walker_node"), (std::vector<s64>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    // The test puts nothing at this table's address, so its five values read 0, while walker_node
    // above returns the bytes put in at the start.
    EXPECT_EQ(ints(m, "tables", "walker_cue"), (std::vector<s64>{0, 0, 0, 0, 0}));
}

TEST(StageFile, PerStageSectionsAndMissingPieces) {
    NEED_STAGE();
    stage_disc d;
    const synthetic_stage &s = synthetic_stage_programs();
    std::vector<u8> dbi = s.overlay();
    // Little-endian for 0x24020020, addiu v0, zero, 32. The low half is the immediate, which comes
    // back below as beat 32.
    overlay_put(dbi, 0x801E2F88, {0x20, 0x00, 0x02, 0x24});  // TUMI's beat instruction
    d.archive("TUMI", {dbi, sound_banks()});
    ASSERT_EQ(d.write(1, "TUMI", "STAGEE/ST_TUMI.DFS"), MIVO_STAGE_OK);
    mvdt_ptr f = d.read("tumi");
    const mvdt *m = f.get();
    // Both retargets share one section name. There is no disc_bytes, as the engine scripts folder
    // holds no file for TUMI.
    EXPECT_EQ(section_names(m),
              (std::vector<std::string>{"stage", "sounds", "chart", "alt_chart", "cue_remap", "floor", "floor_tiles",
                                        "lights", "lights_alt", "retarget", "retarget"}));
    EXPECT_EQ(ints(m, "stage", "music"), (std::vector<s64>{1, 17}));
    EXPECT_EQ(ints(m, "stage", "alt_volume"), std::vector<s64>{0x90});
    EXPECT_EQ(ints(m, "sounds", "always"), std::vector<s64>{0});
    EXPECT_EQ(ints(m, "chart", "codes"), (std::vector<s64>{0x1111, 0x2222, 0x3333, 0x4444}));
    EXPECT_EQ(mvdt_rows(m, mvdt_section(m, "cue_remap")), 14);
    // mvdt_section finds the first section of a name and mvdt_section_next the one after it, so
    // this also checks that the late retarget is written before the early one.
    const int late = mvdt_section(m, "retarget"), early = mvdt_section_next(m, late, "retarget");
    char word[32];
    ASSERT_TRUE(mvdt_text(m, late, "trigger", word, sizeof word));
    EXPECT_STREQ(word, "tier2_late");
    ASSERT_TRUE(mvdt_text(m, early, "trigger", word, sizeof word));
    EXPECT_STREQ(word, "tier2_early");
    EXPECT_EQ(mvdt_int(m, early, "beat", -1), 32);
    EXPECT_EQ(mvdt_count(m, early, "blends"), 3);
    EXPECT_EQ(mvdt_count(m, early, "light0_e2"), 3);

    // The loader's sound banks: stages 0, 1, 2, 10 and 11 always take bank 0 and pick from 1.
    // Without the alternate volume's instructions the volume is the song's own.
    struct sounds_case {
        int stage;
        std::vector<s64> always, pick;
    };
    const sounds_case sounds[] = {{2, {0}, {1, 2}}, {7, {}, {0, 1, 2}}, {10, {0}, {1, 2}}, {11, {0}, {1, 2}}};
    // Zeroes one instruction word in this test's copy of the executable. That is enough for the
    // alternate volume not to be found, and all four stages below then give 0xE1.
    exe_put32(d.exe, 0x80025404, 0);
    for (const sounds_case &c : sounds) {
        ASSERT_EQ(d.write(c.stage, "TUMI", "STAGEE/ST_TUMI.DFS"), MIVO_STAGE_OK);
        // Assigning f frees the file read before it, so m and the section numbers taken from it
        // must not be used from here on.
        f = d.read("tumi");
        EXPECT_EQ(ints(f.get(), "sounds", "always"), c.always) << "stage " << c.stage;
        EXPECT_EQ(ints(f.get(), "sounds", "pick"), c.pick) << "stage " << c.stage;
        // The archive and code are those that gave 14 remap rows as stage 1, so the code TUMI
        // alone does not bring the section in.
        EXPECT_EQ(mvdt_section(f.get(), "cue_remap"), -1) << "stage " << c.stage;
        EXPECT_EQ(ints(f.get(), "stage", "alt_volume"), std::vector<s64>{0xE1}) << "stage " << c.stage;
    }
    // Puts the zeroed word back, because the ORVO checks below expect an alternate volume of 0x70
    // again.
    d.exe = synthetic_stage_programs().exe;

    // No archive at all: the file still says what the executable does, the floor's warning names
    // the missing overlay.
    ASSERT_EQ(d.write(5, "ORVO", "STAGEE/ST_ORVO.DFS"), MIVO_STAGE_OK);
    EXPECT_TRUE(logged("content: ORVO: no floor (the overlay is missing)"));
    f = d.read("orvo");
    EXPECT_EQ(section_names(f.get()), (std::vector<std::string>{"stage", "chart", "alt_chart"}));
    EXPECT_EQ(ints(f.get(), "stage", "music"), (std::vector<s64>{5, 21}));
    EXPECT_EQ(ints(f.get(), "stage", "alt_volume"), std::vector<s64>{0x70});
    EXPECT_EQ(ints(f.get(), "chart", "codes"), std::vector<s64>{}) << "no chart in the executable";

    // An archive whose entry 0 is no overlay and whose entry 1 is no sound bank.
    d.archive("SAVU", {{1, 2, 3, 4}, {5, 6, 7, 8}});
    ASSERT_EQ(d.write(3, "SAVU", "STAGEE/ST_SAVU.DFS"), MIVO_STAGE_OK);
    // The wording tells two cases apart: here the archive opens but entry 0 is no overlay, whereas
    // ORVO above had no archive and its overlay was called missing.
    EXPECT_TRUE(logged("content: SAVU: no floor (no overlay)"));
    f = d.read("savu");
    EXPECT_EQ(section_names(f.get()), (std::vector<std::string>{"stage", "chart", "alt_chart"}));
}

TEST(StageFile, EachFloorFailureLeavesTheFloorOutAndWarns) {
    NEED_STAGE();
    stage_disc d;
    for (const bad_floor &b : bad_floors()) {
        // Every pass rewrites the same archive and the same quex.mvdt, so the plan is the only
        // thing that changes. With no entry 1 there is no sound bank either, which does not stop
        // the file from being written.
        d.archive("QUEX", {synthetic_stage_programs().overlay(b.plan)});
        ASSERT_EQ(d.write(0, "QUEX", "STAGEE/ST_QUEX.DFS"), MIVO_STAGE_OK) << b.why;
        EXPECT_TRUE(logged(std::string("content: QUEX: no floor (") + b.why + ")")) << b.why;
        mvdt_ptr f = d.read("quex");
        EXPECT_EQ(mvdt_section(f.get(), "floor"), -1) << b.why;
        EXPECT_EQ(mvdt_section(f.get(), "floor_tiles"), -1) << b.why;
        EXPECT_NE(mvdt_section(f.get(), "lights"), -1) << b.why << ": the rest is still written";
    }
}

// Needs no compiled stage, hence no NEED_STAGE: the executable is a bare one with 16 zero bytes,
// and the assets can be null because each call ends in a refusal or a file that cannot be created.
TEST(StageFile, RefusesCodesAndPathsThatCannotBeWritten) {
    stage_disc d;
    mivo_region_set_stage(0);
    mivo_exe view;
    std::vector<u8> exe = psx_exe(std::vector<u8>(16, 0));
    ASSERT_TRUE(mivo_exe_from_bytes(&view, exe.data(), exe.size()));
    struct row {
        const char *code, *path;
        int answer;
    };
    // The code becomes a file name, so separators, dots, quotes and an eight-character code are
    // refused. The last two rows pair a good code with a bad path, to show that the path is
    // checked on its own.
    const row rows[] = {
        {"../X", "STAGEE/ST_X.DFS", MIVO_STAGE_BAD_NAME},   {"A/B", "STAGEE/ST_A.DFS", MIVO_STAGE_BAD_NAME},
        {"A\\B", "STAGEE/ST_A.DFS", MIVO_STAGE_BAD_NAME},   {"..", "STAGEE/ST_..DFS", MIVO_STAGE_BAD_NAME},
        {"TOOLONG8", "STAGEE/ST_T.DFS", MIVO_STAGE_BAD_NAME}, {"Q\"X", "STAGEE/ST_Q.DFS", MIVO_STAGE_BAD_NAME},
        {"QUEX", "STAGEE/ST_\"QUEX.DFS", MIVO_STAGE_BAD_NAME}, {"QUEX", "STAGEE/ST_\nQUEX.DFS", MIVO_STAGE_BAD_NAME},
    };
    for (const row &r : rows) {
        EXPECT_EQ(mivo_extract_stage_file(nullptr, &view, d.out.c_str(), 0, r.code, r.path), r.answer) << r.code;
        EXPECT_TRUE(std::filesystem::is_empty(d.out + "/stages")) << r.code << ": nothing written";
    }
    EXPECT_TRUE(logged("content: QUEX: the archive path cannot be written (a quote or a line break)"));
    // No stages folder: the file cannot be created.
    std::filesystem::remove(d.out + "/stages");
    EXPECT_EQ(mivo_extract_stage_file(nullptr, &view, d.out.c_str(), 0, "QUEX", "STAGEE/ST_QUEX.DFS"),
              MIVO_STAGE_NO_FILE);
}

TEST(StageFile, DescriptorsMarkTheBytesTheyRead) {
    mivo_region_set(MIVO_REGION_PAL);
    struct row {
        const char *text;
        std::vector<int> marked;
    };
    // A mark's index is the address less 0x801E182C: 0x801E1830 is 4, so three halves 4 apart mark
    // 4-5, 8-9 and 12-13. A wide imm covers two instruction words, 20 to 27. A count of 0 or -3
    // still marks one element. An element that is partly outside marks nothing: 0x801E1848 is 28
    // and would need 28 to 31. With a huge stride the first element is marked and the rest fall
    // away.
    const row rows[] = {
        {"@u16(0x801E1830,3,stride=4)", {4, 5, 8, 9, 12, 13}},
        {"@imm(0x801E1840,wide)", {20, 21, 22, 23, 24, 25, 26, 27}},
        {"@node(0x801E1840)", {20, 21, 22, 23}},
        {"@shamt(0x801E1830)", {4, 5, 6, 7}},
        {"@u8(0x801E182C,2)", {0, 1}},
        {"@s32(0x801E182C,0)", {0, 1, 2, 3}},
        {"@u8(0x801E182C,-3,name=7)", {0}},
        {"@seq(0x801E1830)", {}},
        {"@u32(0x801E182B)", {}},
        {"@u32(0x801E1848)", {}},           // runs past the 30-byte body
        {"@u8(@u16(0x801E1830),2)", {4, 5}},  // the nested one alone: the outer has no address
        {"@u16(0x801E1830", {}},
        {"@toolongk(0x801E182C)", {}},
        {"@(0x801E182C)", {}},
        {"@u8(0x801E182Cz)", {}},
        // integers past the address space mark nothing there and never overflow
        {"@imm(0x7fffffffffffffff,wide)", {}},
        {"@u16(0x801E1830,3,stride=0x7fffffffffffffff)", {4, 5}},
        {"@u16(0x801E1830,3,stride=-0x7fffffffffffffff)", {4, 5}},
        {"@u8(-0x7fffffffffffffff,2,stride=-2)", {}},
    };
    for (const row &r : rows) {
        std::vector<u8> marks(30, 0);
        mivo_stage_mark_descriptor(marks.data(), marks.size(), r.text);
        std::vector<int> got;
        for (int i = 0; i < 30; i++)
            if (marks[i]) got.push_back(i);
        EXPECT_EQ(got, r.marked) << r.text;
    }
}

// The stage's tables come out of its overlay whether the disc is a folder, which holds the
// archive's file, or a pack without content, which holds only the archive's entries.
TEST(StageFile, TheOverlaysTablesFromADiscFolderAndFromAPack) {
    temp_dir d;
    synthetic_disc_options o;
    o.zefa_stage = true;
    const synthetic_disc disc = make_synthetic_disc(o);
    ASSERT_TRUE(write_disc_folder(disc, d.file("disc")));
    ASSERT_TRUE(write_disc_pack(disc, d.file("game.mivopak")));
    mivo_region_set(MIVO_REGION_PAL);
    mivo_region_set_stage(0);
    mivo_exe view;
    const disc_file *boot = disc.file("DISC_100.01");
    // The check on boot comes first, so a disc without that file fails the assertion before
    // anything is read through the pointer.
    ASSERT_TRUE(boot && mivo_exe_from_bytes(&view, boot->bytes.data(), boot->bytes.size()));
    const std::vector<s64> colours = {0x80, 0, 0x8000, 0, 0, 0x80};
    for (const bool pack : {false, true}) {
        SCOPED_TRACE(pack ? "pack" : "folder");
        // Each source writes to its own folder, so the pack's pass cannot succeed by reading the
        // file the folder's pass left behind.
        const std::string out = d.file(pack ? "from-pack" : "from-folder");
        std::filesystem::create_directories(out + "/stages");
        mivo_assets *assets = pack ? mivo_assets_open_pack_file(d.file("game.mivopak").c_str())
                                   : mivo_assets_open(d.file("disc").c_str());
        ASSERT_TRUE(assets);
        EXPECT_EQ(mivo_extract_stage_file(assets, &view, out.c_str(), 0, "ZEFA", "STAGEE/ST_ZEFA.DFS"), MIVO_STAGE_OK);
        mivo_assets_close(assets);
        char err[256];
        mvdt_ptr f(mvdt_load((out + "/stages/zefa.mvdt").c_str(), err, sizeof err), mvdt_free);
        ASSERT_TRUE(f) << err;
        EXPECT_EQ(ints(f.get(), "tables", "clear_colours"), colours);
        EXPECT_EQ(ints(f.get(), "tables", "pano_a_points").size(), 28u);
    }
}

}  // namespace
