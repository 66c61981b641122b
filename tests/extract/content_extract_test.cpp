// The content extraction as a whole, from a synthetic disc folder: the
// executable of the synthetic stage (compiled for the R3000; it proves the
// machinery, not the game's addresses) with the stage, dancer, move and song
// tables planted at the addresses the driver reads, and a dancer archive with
// its voice banks. Every file written parses back; each failing step stops with
// its number and writes nothing after it; codes from the disc never name a
// path.
#include "extract/dancer_file.h"
#include "extract/extract.h"

#include "fixtures/console_files.h"
#include "fixtures/game_files.h"
#include "fixtures/synthetic_stage.h"
#include "fixtures/temp_dir.h"
#include "game/region.h"
#include "script/content.h"
#include "script/mvdt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

#define NEED_STAGE() \
    if (!synthetic_stage_programs().error.empty()) GTEST_SKIP() << synthetic_stage_programs().error

using mvdt_ptr = std::unique_ptr<mvdt, decltype(&mvdt_free)>;

constexpr u32 STRINGS = 0x80090000;  // where the planted names go (free space of the program)

void exe_put_string(std::vector<u8> &exe, u32 pal, const std::string &s) {
    const size_t at = 2048 + (size_t)(pal - 0x80010000);
    if (exe.size() < at + s.size() + 1) exe.resize(at + s.size() + 1, 0);
    memcpy(exe.data() + at, s.c_str(), s.size() + 1);
}
void exe_put8(std::vector<u8> &exe, u32 pal, u8 v) {
    const size_t at = 2048 + (size_t)(pal - 0x80010000);
    if (exe.size() < at + 1) exe.resize(at + 1, 0);
    exe[at] = v;
}

std::string stage_code(int id) { return "Stg" + std::string(1, (char)('A' + id)); }
std::string dancer_code(int id) { return "Dn" + std::string(1, (char)('A' + id)); }

// The disc folder: the executable with its tables, and dancer 0's archive with
// six voice banks.
struct content_disc {
    temp_dir dir;
    std::string disc = dir.file("disc"), out = dir.file("out");
    std::vector<u8> exe = synthetic_stage_programs().exe;
    std::vector<std::string> stage_paths, textures, meshes;

    content_disc() {
        mivo_region_set(MIVO_REGION_PAL);
        mivo_lang_set(0);
        for (int id = 0; id < 12; id++) stage_paths.push_back("STAGEE\\ST_" + stage_code(id) + ".DFS");
        for (int k = 0; k < 4; k++)
            for (int id = 0; id < 14; id++) {
                const std::string side = std::string(1, "AABB"[k]) + std::string(1, "1212"[k]);
                textures.push_back("PLAYER1E\\P_" + dancer_code(id) + "_" + side + ".DFS");
                meshes.push_back("PLAYER1E\\P_" + dancer_code(id) + "_M" + side + ".DFS");
            }
        for (int i = 0; i < 36; i++) exe_put8(exe, 0x80055884 + i, (u8)i);
        for (int i = 0; i < 60; i++) exe_put8(exe, 0x800558A8 + i, (u8)(100 + i));
        for (int i = 0; i < 40; i++) exe_put32(exe, 0x80059C40 + 4 * i, i == 3 ? 70000 : 100 + i);
        for (int id = 0; id < 14; id++) exe_put8(exe, 0x80055950 + id, (u8)(120 + id));
        exe_put32(exe, 0x80059BD0, 0x22221111);
    }
    // Plants every name (a changed one where the test asks) and writes the disc
    // folder.
    void write() {
        u32 at = STRINGS;
        auto plant = [&](u32 table, int i, const std::string &s) {
            exe_put32(exe, table + 4 * i, at);
            exe_put_string(exe, at, s);
            at += (u32)s.size() + 1;
        };
        for (int id = 0; id < 12; id++) plant(0x80059A50, id, stage_paths[id]);
        const u32 tex[4] = {0x80059510, 0x80059548, 0x80059580, 0x800595B8};
        const u32 mesh[4] = {0x80059970, 0x800599A8, 0x800599E0, 0x80059A18};
        for (int k = 0; k < 4; k++)
            for (int id = 0; id < 14; id++) {
                plant(tex[k], id, textures[14 * k + id]);
                plant(mesh[k], id, meshes[14 * k + id]);
            }
        fs::create_directories(disc + "/PLAYER1E");
        ASSERT_TRUE(
            write_text(disc + "/" + mivo_region_exe_name(MIVO_REGION_PAL), std::string(exe.begin(), exe.end())));
        vab_desc v;
        v.programs = {vab_program_desc{127, 64, {vab_tone_desc{}}}};
        v.vags = {vag_encode(std::vector<s16>(28, 0))};
        const std::vector<u8> bank = sedt_sound_bank({v}, {{{0x101}}});
        const std::vector<u8> raw = {1, 2, 3, 4, 5, 6, 7, 8, 9};
        const std::vector<u8> dfs = dfs_file({raw, bank, bank, raw, bank, bank, bank, bank});
        ASSERT_TRUE(write_text(disc + "/PLAYER1E/P_DnA_A1.DFS", std::string(dfs.begin(), dfs.end())));
    }
    bool extract() {
        mivo_assets *assets = mivo_assets_open(disc.c_str());
        const bool ok = mivo_content_extract(assets, out.c_str());
        mivo_assets_close(assets);
        return ok;
    }
    mvdt_ptr read(const std::string &rel) {
        char err[256] = "";
        mvdt *f = mvdt_load((out + "/" + rel).c_str(), err, sizeof err);
        EXPECT_TRUE(f) << rel << ": " << err;
        return mvdt_ptr(f, mvdt_free);
    }
};

std::vector<s64> ints(const mvdt *f, const char *section, const char *key) {
    s64 v[128];
    const int n = mvdt_ints(f, mvdt_section(f, section), key, v, 128);
    return n < 0 ? std::vector<s64>{-999} : std::vector<s64>(v, v + n);
}

std::string cell(const mvdt *f, const char *section, int row, int col) {
    char t[64] = "";
    mvdt_row_text(f, mvdt_section(f, section), row, col, t, sizeof t);
    return t;
}

bool logged(const std::string &line) {
    const u32 count = mivo_log_count();
    char buf[MIVO_LOG_LINE];
    for (u32 n = count > 24 ? count - 24 : 0; n < count; n++)
        if (mivo_log_get(n, buf, sizeof buf, nullptr) && line == buf) return true;
    return false;
}

TEST(ContentExtract, WholeDirectoryFromADiscParsesBack) {
    NEED_STAGE();
    content_disc d;
    d.write();
    ASSERT_TRUE(d.extract());

    std::vector<std::string> files;
    for (const auto &e : fs::recursive_directory_iterator(d.out))
        if (e.is_regular_file()) files.push_back(fs::relative(e.path(), d.out).string());
    EXPECT_EQ(files.size(), 12u + 1 + 14 + 1 + 4 + 2) << "stage files and list, dancer files and list, version, "
                                                         "edition, moves, music, the language folder's two";
    for (const std::string &rel : files) {
        EXPECT_EQ(rel.find(".tmp"), std::string::npos) << rel;
        d.read(rel);
    }
    for (const char *rel : {"version.mvdt", "language-e/version.mvdt"})
        EXPECT_EQ(ints(d.read(rel).get(), "content", "version"), std::vector<s64>{97}) << rel;
    EXPECT_TRUE(fs::exists(d.out + "/language-e/frontend.mvdt"));
    EXPECT_TRUE(fs::exists(d.out + "/rules.mvdt") == false) << "no rule tables in this executable";

    mvdt_ptr stages = d.read("stages/stages.mvdt");
    ASSERT_EQ(mvdt_rows(stages.get(), mvdt_section(stages.get(), "stages")), 12);
    EXPECT_EQ(cell(stages.get(), "stages", 5, 1),
              "StgF");  // the code as found; the file name folded
    EXPECT_TRUE(fs::exists(d.out + "/stages/stgf.mvdt"));

    mvdt_ptr dancers = d.read("dancers/dancers.mvdt");
    ASSERT_EQ(mvdt_rows(dancers.get(), mvdt_section(dancers.get(), "dancers")), 14);
    EXPECT_EQ(cell(dancers.get(), "dancers", 13, 1), "DnN");
    mvdt_ptr first = d.read("dancers/dna.mvdt");
    EXPECT_EQ(ints(first.get(), "dancer", "scale"), std::vector<s64>{120});
    EXPECT_EQ(ints(first.get(), "dancer", "announce"), (std::vector<s64>{0x1111, 0x2222}));
    EXPECT_EQ(ints(first.get(), "dancer", "voices"), (std::vector<s64>{1, 2, 4, 5})) << "the first four banks";
    EXPECT_EQ(cell(first.get(), "costumes", 3, 2), "PLAYER1E/P_DnA_B2.DFS");
    EXPECT_EQ(ints(d.read("dancers/dnb.mvdt").get(), "dancer", "voices"), std::vector<s64>{});
    EXPECT_EQ(mvdt_rows(d.read("dancers/dnd.mvdt").get(), mvdt_section(d.read("dancers/dnd.mvdt").get(), "cue_chance")),
              1);

    mvdt_ptr moves = d.read("moves.mvdt");
    const size_t counts[] = {36, 9, 80, 8, 8};
    const char *keys[] = {"commands", "solos", "states", "pairs_first", "pairs_second"};
    for (int k = 0; k < 5; k++) EXPECT_EQ(ints(moves.get(), "moves", keys[k]).size(), counts[k]) << keys[k];
    EXPECT_EQ(ints(moves.get(), "moves", "commands")[35], 35);
    ASSERT_EQ(mvdt_rows(moves.get(), mvdt_section(moves.get(), "alternates")), 15);
    EXPECT_EQ(cell(moves.get(), "alternates", 14, 3), "159");

    mvdt_ptr music = d.read("music.mvdt");
    ASSERT_EQ(mvdt_rows(music.get(), mvdt_section(music.get(), "songs")), 40);
    EXPECT_EQ(cell(music.get(), "songs", 3, 3), "65535") << "a length above 65535 is clamped";
    EXPECT_EQ(cell(music.get(), "songs", 17, 1), "2");
    EXPECT_EQ(cell(music.get(), "songs", 17, 2), "1");

    char region[16] = "";
    mvdt_ptr edition = d.read("edition.mvdt");
    mvdt_text(edition.get(), mvdt_section(edition.get(), "edition"), "region", region, sizeof region);
    EXPECT_STREQ(region, "PAL");
}

TEST(ContentExtract, EachFailingStepStopsWithItsNumber) {
    NEED_STAGE();
    struct failure {
        const char *what;
        int step, after;  // the numbers logged (after: 0 for none)
        void (*change)(content_disc &);
    };
    const failure cases[] = {
        {"no executable", 866, 0, [](content_disc &d) { fs::remove(d.disc + "/" + mivo_region_exe_name(0)); }},
        {"the folder is a file", 871, 0, [](content_disc &d) { write_text(d.out, "x"); }},
        {"a stage path without ST_", 882, 0, [](content_disc &d) { d.stage_paths[7] = "STAGEE\\XX_ABC.DFS"; }},
        {"a stage code with a slash", 882, 0, [](content_disc &d) { d.stage_paths[2] = "ST_A\\B.DFS"; }},
        {"a stage code of dots", 882, 0, [](content_disc &d) { d.stage_paths[2] = "ST_...DFS"; }},
        {"a stage code too long", 882, 0, [](content_disc &d) { d.stage_paths[2] = "ST_ABCDEFGH.DFS"; }},
        {"a stage file that cannot replace", 1023, 0,
         [](content_disc &d) { fs::create_directories(d.out + "/stages/stgc.mvdt"); }},
        {"the dancers folder is a file", 109, 1027,
         [](content_disc &d) { fs::create_directories(d.out), write_text(d.out + "/dancers", "x"); }},
        {"a texture name without P_", 123, 1027, [](content_disc &d) { d.textures[3] = "PLAYER1E\\X_DnD_A1.DFS"; }},
        {"a dancer code with a slash", 123, 1027, [](content_disc &d) { d.textures[4] = "PLAYER1E\\P_D\\n_A1.DFS"; }},
        {"a dancer code of dots", 123, 1027, [](content_disc &d) { d.textures[4] = "PLAYER1E\\P_.._A1.DFS"; }},
        {"a quote in a texture name", 123, 1027,
         [](content_disc &d) { d.textures[14 + 2] = "PLAYER1E\\P_Dn\"_A2.DFS"; }},
        {"a quote in a mesh name", 126, 1027, [](content_disc &d) { d.meshes[5] = "PLAYER1E\\P_DnF\"_MA1.DFS"; }},
        {"a dancer file that cannot replace", 315, 1027,
         [](content_disc &d) { fs::create_directories(d.out + "/dancers/dnc.mvdt"); }},
        {"the dancer list", 325, 1027,
         [](content_disc &d) { fs::create_directories(d.out + "/dancers/dancers.mvdt"); }},
        {"the moves", 349, 1030, [](content_disc &d) { fs::create_directories(d.out + "/moves.mvdt"); }},
        {"the music", 540, 1030, [](content_disc &d) { fs::create_directories(d.out + "/music.mvdt"); }},
        {"the version", 1033, 0, [](content_disc &d) { fs::create_directories(d.out + "/version.mvdt/x"); }},
        {"the edition", 1033, 0, [](content_disc &d) { fs::create_directories(d.out + "/edition.mvdt/x"); }},
        {"the stage list", 1038, 0, [](content_disc &d) { fs::create_directories(d.out + "/stages/stages.mvdt"); }},
        {"the language folder", 755, 0,
         [](content_disc &d) { fs::create_directories(d.out), write_text(d.out + "/language-e", "x"); }},
    };
    for (const failure &c : cases) {
        content_disc d;
        c.change(d);
        d.write();
        if (std::string(c.what) == "no executable") c.change(d);
        EXPECT_FALSE(d.extract()) << c.what;
        const std::string line = "content: the extraction stopped at extract:";
        EXPECT_TRUE(logged(line + std::to_string(c.step))) << c.what;
        if (c.after) {
            EXPECT_TRUE(logged(line + std::to_string(c.after))) << c.what;
        }
        if (c.step != 755 && c.step != 1038 && std::string(c.what) != "the edition") {
            EXPECT_FALSE(fs::is_regular_file(d.out + "/version.mvdt")) << c.what << ": no version after a failure";
        }
        if (c.step == 882) {
            EXPECT_FALSE(fs::exists(d.out + "/stages/stga.mvdt")) << c.what << ": no stage file before";
        }
    }
}

TEST(ContentExtract, DancerCodesAndNames) {
    struct {
        const char *file, *code;
    } cases[] = {
        {"PLAYER1/P_ABCD_1.DFS", "ABCD"}, {"P_ABCDE.DFS", "ABCD"}, {"X/P_ab1_2.DFS", "ab1"}, {"P_A/BC_1.DFS", nullptr},
        {"P_..._1.DFS", nullptr},         {"P__ABC.DFS", nullptr}, {"NOCODE.DFS", nullptr},
    };
    for (auto &c : cases) {
        char code[8];
        EXPECT_EQ(mivo_dancer_code(c.file, code), c.code != nullptr) << c.file;
        if (c.code) {
            EXPECT_STREQ(code, c.code) << c.file;
        }
    }
    EXPECT_FALSE(mivo_content_extract(nullptr, nullptr));
    mivo_xa_song songs[40];
    EXPECT_EQ(mivo_content_read_songs(nullptr, songs, 40), -1);
}

}  // namespace
