// The content extraction as a whole, from a synthetic disc folder: the
// executable of the synthetic stage (compiled for the R3000; it proves the
// machinery, not the game's addresses) with the stage, dancer, move and song
// tables planted at the addresses the driver reads, and a dancer archive with
// its voice banks. Every file written parses back; each failing step stops with
// its number and writes nothing after it; codes from the disc never name a
// path.
#include "extract/dancer_file.h"
#include "extract/extract.h"

#include "extract/content_disc.h"
#include "fixtures/file_faults.h"
#include "format/art_font.h"
#include "script/content.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// Runs one extraction over the untouched fixture and then works in two passes. First every file
// written is counted and parsed, then single cells are compared with the values that content_disc
// planted. Most of the rows picked are the last of their table, so a table read too short or from
// a shifted address shows up.
TEST(ContentExtract, WholeDirectoryFromADiscParsesBack) {
    NEED_STAGE();
    content_disc d;
    d.write();
    ASSERT_TRUE(d.extract());

    std::vector<std::string> files;
    for (const auto &e : fs::recursive_directory_iterator(d.out))
        if (e.is_regular_file()) files.push_back(fs::relative(e.path(), d.out).string());
    // The sum is 34. The art flag is off here, so no font pair adds to it, and an extraction that
    // writes one more file needs this count changed with it.
    EXPECT_EQ(files.size(), 12u + 1 + 14 + 1 + 4 + 2) << "stage files and list, dancer files and list, version, "
                                                         "edition, moves, music, the language folder's two";
    for (const std::string &rel : files) {
        EXPECT_EQ(rel.find(".tmp"), std::string::npos) << rel;
        // The result is dropped on purpose: read itself reports a file that does not parse, with
        // the parser's message.
        d.read(rel);
    }
    for (const char *rel : {"version.mvdt", "language-e/version.mvdt"})
        EXPECT_EQ(ints(d.read(rel).get(), "content", "version"), std::vector<s64>{97}) << rel;
    EXPECT_TRUE(fs::exists(d.out + "/language-e/frontend.mvdt"));
    EXPECT_TRUE(fs::exists(d.out + "/rules.mvdt") == false) << "no rule tables in this executable";

    mvdt_ptr stages = d.read("stages/stages.mvdt");
    ASSERT_EQ(mvdt_rows(stages.get(), mvdt_section(stages.get(), "stages")), 12);
    // Codes are planted as "Stg" plus the letter 'A' + id, so row 5 gives F. Only the file name is
    // put in lower case.
    EXPECT_EQ(cell(stages.get(), "stages", 5, 1),
              "StgF");  // the code as found; the file name folded
    EXPECT_TRUE(fs::exists(d.out + "/stages/stgf.mvdt"));

    mvdt_ptr dancers = d.read("dancers/dancers.mvdt");
    ASSERT_EQ(mvdt_rows(dancers.get(), mvdt_section(dancers.get(), "dancers")), 14);
    EXPECT_EQ(cell(dancers.get(), "dancers", 13, 1), "DnN");
    mvdt_ptr first = d.read("dancers/dna.mvdt");
    EXPECT_EQ(ints(first.get(), "dancer", "scale"), std::vector<s64>{120});
    // Both numbers come from the one planted word 0x22221111, the low half first.
    EXPECT_EQ(ints(first.get(), "dancer", "announce"), (std::vector<s64>{0x1111, 0x2222}));
    // The archive's entries are overlay, bank, bank, raw bytes, then four banks. Entry 3 is no
    // bank and is passed over, and entries 6 and 7 are banks beyond the four that are kept.
    EXPECT_EQ(ints(first.get(), "dancer", "voices"), (std::vector<s64>{1, 2, 4, 5})) << "the first four banks";
    // Row 3 is the side "B2", the fourth of A1, A2, B1, B2. The planted path has a backslash,
    // which the extraction turns into a slash.
    EXPECT_EQ(cell(first.get(), "costumes", 3, 2), "PLAYER1E/P_DnA_B2.DFS");
    // Only dancer 0 has an archive on this disc. The others still get a file, with an empty voice
    // list; ints would give -999 for a negative count, so the two cases stay apart.
    EXPECT_EQ(ints(d.read("dancers/dnb.mvdt").get(), "dancer", "voices"), std::vector<s64>{});
    EXPECT_EQ(mvdt_rows(d.read("dancers/dnd.mvdt").get(), mvdt_section(d.read("dancers/dnd.mvdt").get(), "cue_chance")),
              1);

    mvdt_ptr moves = d.read("moves.mvdt");
    const size_t counts[] = {36, 9, 80, 8, 8};
    const char *keys[] = {"commands", "solos", "states", "pairs_first", "pairs_second"};
    for (int k = 0; k < 5; k++) EXPECT_EQ(ints(moves.get(), "moves", keys[k]).size(), counts[k]) << keys[k];
    EXPECT_EQ(ints(moves.get(), "moves", "commands")[35], 35);
    ASSERT_EQ(mvdt_rows(moves.get(), mvdt_section(moves.get(), "alternates")), 15);
    // The alternates are planted as 60 bytes of value 100 + i, read as 15 rows of 4. Row 14,
    // column 3 is byte 14 * 4 + 3 = 59, hence 159.
    EXPECT_EQ(cell(moves.get(), "alternates", 14, 3), "159");

    mvdt_ptr music = d.read("music.mvdt");
    ASSERT_EQ(mvdt_rows(music.get(), mvdt_section(music.get(), "songs")), 40);
    // Song 3 is the one planted with 70000; the others hold 100 + i, which needs no clamping.
    EXPECT_EQ(cell(music.get(), "songs", 3, 3), "65535") << "a length above 65535 is clamped";
    EXPECT_EQ(cell(music.get(), "songs", 17, 1), "2");
    EXPECT_EQ(cell(music.get(), "songs", 17, 2), "1");

    mvdt_ptr front = d.read("language-e/frontend.mvdt");
    EXPECT_EQ(mvdt_rows(front.get(), mvdt_section(front.get(), "font_glyphs")), 640);
    EXPECT_EQ(cell(front.get(), "fonts", 3, 0), "11") << "the font routine's cell size";
    EXPECT_EQ(cell(front.get(), "fonts", 3, 3), "3") << "the palette row";
    EXPECT_EQ(cell(front.get(), "font_glyphs", 161, 1), "1");
    // Each planted word packs i, i + 1, 8 and 9 from the low byte up, so column 1 of glyph 95 is
    // 96.
    EXPECT_EQ(cell(front.get(), "credit_glyphs", 95, 1), "96");
    // The planted halfword is 0x02FF; its low byte 0xFF is read as signed, which gives -1.
    EXPECT_EQ(cell(front.get(), "credit_emblem_offsets", 44, 0), "-1");
    EXPECT_EQ(ints(front.get(), "view", "camera")[9], 59);
    EXPECT_EQ(ints(front.get(), "view", "x_onoff_free"), std::vector<s64>{104});
    char label[32] = "";
    mvdt_text(front.get(), mvdt_section(front.get(), "view_labels"), "back", label, sizeof label);
    EXPECT_STREQ(label, "Label 11");
    EXPECT_EQ(cell(front.get(), "view_moves", 65, 0), "Move65");
    // The fixture plants i % 4 for each move, and 65 % 4 is 1.
    EXPECT_EQ(cell(front.get(), "view_moves", 65, 2), "1");

    char region[16] = "";
    mvdt_ptr edition = d.read("edition.mvdt");
    mvdt_text(edition.get(), mvdt_section(edition.get(), "edition"), "region", region, sizeof region);
    EXPECT_STREQ(region, "PAL");
}

TEST(ContentExtract, ArtFontPairInTheLanguageFolder) {
    NEED_STAGE();
    content_disc d;
    // The flag must be set before write, which copies the word pictures and the word lists, and it
    // also makes extract point the engine folder at the copied lists for the length of the call.
    d.art = true;
    d.write();
    ASSERT_TRUE(d.extract());
    for (const char *rel : {"language-e/fonts/font.png", "language-e/fonts/font.txt"})
        EXPECT_TRUE(fs::exists(d.out + "/" + rel)) << rel;
    EXPECT_EQ(names_in(d.out + "/language-e/fonts"), "font.png\nfont.txt\n") << "a temporary was left";
    mivo_art_font f{};
    ASSERT_TRUE(mivo_art_font_read(&f, nullptr, (d.out + "/language-e").c_str(), MIVO_ART_FONT_MENU));
    EXPECT_TRUE(mivo_art_font_covers(&f, "MAP 12 VOX")) << "cut, composed and the row digits";
    EXPECT_EQ(f.atlas.clut_count, 13u);
    mivo_art_font_release(&f);
    // Without the word pictures the language folder is still written, without the pair.
    fs::remove(d.disc + "/BIN1/WORDS.DFS");
    // The first run's output is cleared so that the files checked below can only come from the
    // second run. The fonts are the one part whose failure is logged while the extraction still
    // succeeds.
    fs::remove_all(d.out);
    ASSERT_TRUE(d.extract());
    EXPECT_TRUE(logged("content: the fonts cannot be extracted (the menus fall back to cutting them)"));
    EXPECT_FALSE(fs::exists(d.out + "/language-e/fonts/font.txt"));
    EXPECT_TRUE(fs::exists(d.out + "/language-e/version.mvdt"));
}

// A table row's first n cells joined by blanks.
std::string row_of(const mvdt *f, const char *section, int row, int n) {
    // Only the first n cells are joined, so columns after them go unchecked. A cell may hold
    // blanks itself, as the sound names do, and is not marked off from its neighbours.
    std::string r;
    for (int c = 0; c < n; c++) r += (c ? " " : "") + cell(f, section, row, c);
    return r;
}

TEST(ContentExtract, OptionPagesAsTheOverlayDrawsThem) {
    NEED_STAGE();
    content_disc d;
    d.write();
    ASSERT_TRUE(d.extract());
    mvdt_ptr front = d.read("language-e/frontend.mvdt");
    const mvdt *f = front.get();
    // The planted words are 0x1200 + 4 + t, so track 0 holds 0x1204 and yields 4.
    EXPECT_EQ(ints(f, "options", "test_xa"), (std::vector<s64>{4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15})) << "the words' low bytes";
    // Page 0: four sprites and the cursor's rectangle a state; the cursor sprite and the line are
    // not kept; each sprite takes the texture page of the draw mode set just before it.
    ASSERT_EQ(mvdt_rows(f, mvdt_section(f, "option_page0")), 4);
    // A state row gives its first primitive, the number of primitives, its first text and the
    // number of texts. State 2 therefore starts at primitive 10 and text 2, with five primitives
    // and one text.
    for (int c = 0; c < 4; c++)
        EXPECT_EQ(row_of(f, "option_page0", c, 4), std::to_string(5 * c) + " 5 " + std::to_string(c) + " 1");
    // The first eight cells are x, y, width, height and the texture's left, top, right and bottom
    // edges: 8 + 32 = 40 and 16 + 16 = 32.
    EXPECT_EQ(row_of(f, "option_prims", 1, 11), "100 60 32 16 8 16 40 32 1 0 10");
    EXPECT_EQ(row_of(f, "option_prims", 4, 11), "90 36 120 18 10 20 30 0 255 0 0") << "a flat rectangle";
    EXPECT_EQ(row_of(f, "option_texts", 0, 5), "200 20 OPTIONS 0 2");
    // Page 1 with alt set (state 8 on): the quadrilateral's texture is mirrored.
    ASSERT_EQ(mvdt_rows(f, mvdt_section(f, "option_page1")), 32);
    // The primitive's row is looked up through the state instead of being fixed. In the row
    // expected below, the left texture edge 64 is greater than the right edge 1, which is the
    // mirroring.
    const int mirrored = std::stoi(cell(f, "option_page1", 8, 0));
    EXPECT_EQ(row_of(f, "option_prims", mirrored, 11), "20 30 60 30 64 10 1 40 4 0 4");
    // The pages share one primitive table and one text table. Page 0 uses 4 * 5 = 20 primitives
    // and 4 texts, so state 3 here, after three states of two primitives and one text, starts at
    // 20 + 6 = 26 and 4 + 3 = 7.
    EXPECT_EQ(row_of(f, "option_page1", 3, 4), "26 2 7 1") << "the test labels are not kept with the state";
    EXPECT_EQ(row_of(f, "option_page1", 0, 4), "20 2 4 1") << "nor is the shown sound name (font 3)";
    // Page 2 with prompts on: the rectangle and the sprite are semi-transparent; the text's place
    // is read from the row it was printed in.
    ASSERT_EQ(mvdt_rows(f, mvdt_section(f, "option_page2")), 18);
    const int semi = std::stoi(cell(f, "option_page2", 9, 0));
    // Semi-transparency shows as 128 added in the last cell: 128 + 0 for the rectangle, 128 + 7
    // for the sprite after it.
    EXPECT_EQ(row_of(f, "option_prims", semi, 11), "10 10 50 20 0 0 0 0 255 0 128");
    EXPECT_EQ(row_of(f, "option_prims", semi + 1, 11), "60 80 16 16 0 0 16 16 7 0 135");
    EXPECT_EQ(row_of(f, "option_texts", std::stoi(cell(f, "option_page2", 9, 2)), 5), "40 200 ON 2 3");
    // One label sprite for even tracks, two for odd ones.
    EXPECT_EQ(mvdt_rows(f, mvdt_section(f, "option_tests")), 18);
    // Twelve tracks give 6 * 1 + 6 * 2 = 18 rows. Tracks 0 to 4 take rows 0 to 6, so row 8 is the
    // second label of track 5.
    EXPECT_EQ(row_of(f, "option_tests", 8, 12), "5 190 116 40 12 80 112 120 124 8 4 8");
    ASSERT_EQ(mvdt_rows(f, mvdt_section(f, "option_sfx")), 37);
    // The expected text is five cells, since "E sound 36" is one of them; E stands for language 0,
    // which the fixture selects.
    EXPECT_EQ(row_of(f, "option_sfx", 36, 5), "60 170 E sound 36 3 1");
}

TEST(ContentExtract, ThreeTestLabelsFailTheOptionPages) {
    NEED_STAGE();
    content_disc d;
    // The flag has to be set before write, because the overlay file is built there with its "plan"
    // word set to 1.
    d.third_label = true;
    d.write();
    EXPECT_FALSE(d.extract());
    EXPECT_TRUE(logged("content: test track 5: 3 label sprites"));
    EXPECT_TRUE(logged("content: the frontend cannot be extracted"));
    EXPECT_FALSE(fs::exists(d.out + "/language-e/frontend.mvdt")) << "no partial option data";
}

// Each case gets a fresh disc with one thing spoiled. Bad names go into the tables to be planted,
// while a folder standing at a file's path, or a plain file at a folder's, makes the writing step
// fail.
TEST(ContentExtract, EachFailingStepStopsWithItsNumber) {
    NEED_STAGE();
    struct failure {
        const char *what;
        // Where after is set, the same failure is logged a second time under that number, as with
        // 123 and then 1027 for a dancer's name.
        int step, after;  // the numbers logged (after: 0 for none)
        void (*change)(content_disc &);
    };
    // Textures and meshes are indexed as 14 * side + dancer, so textures[14 + 2] is the A2 costume
    // of dancer 2.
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
        {"a quote in a move name", 758, 0, [](content_disc &d) { d.move_names[3] = "Mo\"ve"; }},
        {"no view overlay", 758, 0, [](content_disc &d) { fs::remove(d.disc + "/BIN1/VIEW.DBI"); }},
        {"the language folder", 755, 0,
         [](content_disc &d) { fs::create_directories(d.out), write_text(d.out + "/language-e", "x"); }},
    };
    for (const failure &c : cases) {
        content_disc d;
        c.change(d);
        d.write();
        // These two cases delete a file that write creates. The change made before write found
        // nothing to remove, so it is made again now that the file exists.
        if (std::string(c.what) == "no executable" || std::string(c.what) == "no view overlay") c.change(d);
        EXPECT_FALSE(d.extract()) << c.what;
        const std::string line = "content: the extraction stopped at extract:";
        EXPECT_TRUE(logged(line + std::to_string(c.step))) << c.what;
        if (c.after) {
            EXPECT_TRUE(logged(line + std::to_string(c.after))) << c.what;
        }
        // In the cases left out, version.mvdt may already have been written when the step fails.
        // The edition shares number 1033 with the version and has to be told apart by its name.
        // The version case puts a folder at that path, so the check asks for a regular file and
        // not for mere existence.
        if (c.step != 755 && c.step != 758 && c.step != 1038 && std::string(c.what) != "the edition") {
            EXPECT_FALSE(fs::is_regular_file(d.out + "/version.mvdt")) << c.what << ": no version after a failure";
        }
        // The spoiled codes belong to stages 2 and 7, yet stage 0 must have no file either: all
        // codes are checked before the first stage file is written.
        if (c.step == 882) {
            EXPECT_FALSE(fs::exists(d.out + "/stages/stga.mvdt")) << c.what << ": no stage file before";
        }
    }
}

// A content file the disk refuses stops the extraction with the file and the system's reason,
// whichever writer it was.
TEST(ContentExtract, AWriteThatFailsIsNamedWithItsReason) {
    NEED_STAGE();
    content_disc d;
    d.write();
    // One fixture serves all eight runs, so each later run writes over what the earlier ones left
    // in the output folder.
    for (const char *file : {"moves.mvdt", "dancers/dancers.mvdt", "stages/stages.mvdt", "version.mvdt"}) {
        for (int e : {ENOSPC, EIO}) {
            // Taken before the run, so that only lines logged by this extraction are searched and
            // an earlier round's message cannot match.
            const u32 first = mivo_log_count();
            {
                // The inner block ends the life of the fault object right after the extraction,
                // before the log is examined.
                file_faults faults;
                faults.fail(MIVO_FILE_CALL_WRITE, std::string("/") + file, e);
                EXPECT_FALSE(d.extract()) << file;
            }
            // This local string hides the helper function of the same name for the rest of the
            // loop body.
            std::string logged;
            char line[MIVO_LOG_LINE];
            for (u32 n = first; n < mivo_log_count(); n++)
                if (mivo_log_get(n, line, sizeof line, nullptr)) logged += std::string(line) + "\n";
            EXPECT_NE(logged.find("content: cannot write " + d.out + "/" + file + ": " + strerror(e) + "\n"),
                      std::string::npos)
                << file << ": " << logged;
        }
    }
}

// A code ends at the next underscore or after four characters, so "P_ABCDE.DFS" gives ABCD. A null
// code in the table marks a name that must be refused: a slash or dots in the code, an empty code,
// or no "P_" at all.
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
        // The buffer starts uninitialised, so it is compared only where a code is expected.
        if (c.code) {
            EXPECT_STREQ(code, c.code) << c.file;
        }
    }
    // Null arguments are answered with the failure value of each function, false here and -1 for
    // the songs.
    EXPECT_FALSE(mivo_content_extract(nullptr, nullptr));
    mivo_xa_song songs[40];
    EXPECT_EQ(mivo_content_read_songs(nullptr, songs, 40), -1);
}

}  // namespace
