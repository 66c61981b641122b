// Front-end data: the whole front-end file with and without option screens, every message of
// its tables, the move table file and the engine's own move table from the clip slot labels,
// and the Dance View defaults.
#include "script/frontend_defs.h"

#include "model/clip_slot.h"
#include "script/mvdt.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// A front-end file as named sections (header line -> body), in a fixed order.
struct frontend {
    // A vector of pairs rather than a map, so that text() writes the sections in the order they
    // were added.
    std::vector<std::pair<std::string, std::string>> sec;

    // Builds a file that is accepted as it stands, so a test that spoils one section knows where
    // the error comes from. Without options it ends after [view_moves], and that shorter file is
    // valid too.
    explicit frontend(bool options) {
        std::string s;
        // The cells run 8, 9, 10, 11, so font 3 is expected to read back as cell 11.
        for (int i = 0; i < 4; i++) s += std::to_string(8 + i) + " 0 0 " + std::to_string(i) + "\n";
        add("[fonts: cell face_u face_v face_row]", s);
        s.clear();
        // Each of the four fonts has 160 rows in font order. Row 479 is font 479 / 160 = 2, glyph
        // 159, and its last column is 479 % 7 = 3, which the first test looks up.
        for (int r = 0; r < 640; r++) s += std::to_string(r / 160) + " 1 2 " + std::to_string(r % 7) + "\n";
        add("[font_glyphs: font u v w]", s);
        add("[credit_glyphs: u v w h]", rows("1 2 3 4\n", 96));
        add("[credit_emblem_offsets: dx dy]", rows("-1 2\n", 45));
        add("[view]", "presets = 1 2 3 4 5 6 7 8\ncamera = 1 2 3 4 5 6 7 8 9 10\nx_label = 1\nx_display = 2\n"
                      "x_cross = 3\nx_onoff = 4\nx_onoff_free = 5\n");
        add("[view_labels]", "route = R\nno_fmt = \"N %d\"\nspeed = S\ncamera = C\nrandom = Q\ncamera2 = C2\nmove = M\n"
                             "display = D\ncross_label = X\nzoom_out = O\nzoom_in = I\nback = B\n");
        s.clear();
        // Row 40 has an empty name and the id 170, and the other rows are named after their own
        // number. The empty name is written as a quoted pair so that the row still has three
        // columns.
        for (int i = 0; i < 66; i++) s += (i == 40 ? std::string("\"\" 170") : "mv" + std::to_string(i) + " " + std::to_string(i)) + " 4\n";
        add("[view_moves: name move beats]", s);
        if (!options) return;
        // Twelve channels are needed, and the last one is 15, the highest value accepted.
        add("[options]", "test_xa = 0 1 2 3 4 5 6 7 8 9 10 15\n");
        add("[option_prims: x y w h u0 v0 u1 v1 material row text_material]", rows("1 2 3 4 5 6 7 8 9 10 11\n", 10));
        add("[option_texts: x y text font palette]", rows("1 2 \"hello there\" 3 4\n", 5));
        // A row's first index plus its count may reach the length of the list but not pass it: 0 +
        // 10 covers the ten sprites and 0 + 5 the five texts.
        add("[option_page0: first_prim prims first_text texts]", rows("0 10 0 5\n", 4));
        add("[option_page1: first_prim prims first_text texts]", rows("2 3 1 1\n", 32));
        // The other end of the same limit: 9 + 1 = 10 sprites and 4 + 1 = 5 texts, so only the
        // last entry of each list is used.
        add("[option_page2: first_prim prims first_text texts]", rows("9 1 4 1\n", 18));
        // Track 4 has two sprites, the most a track may have, and track 11 is the highest track
        // number. Tracks without a row, such as 0, read back with a count of 0.
        add("[option_tests: track x y w h u0 v0 u1 v1 material row text_material]",
            "4 1 2 3 4 5 6 7 8 9 10 11\n4 1 2 3 4 5 6 7 8 9 10 12\n11 0 0 0 0 0 0 0 0 0 0 0\n");
        add("[option_sfx: x y text font palette]", rows("0 0 sfx 0 0\n", 37));
    }
    // Static, because the tests also use it to build bodies without a frontend object at hand.
    static std::string rows(const std::string &row, int n) {
        std::string s;
        for (int i = 0; i < n; i++) s += row;
        return s;
    }
    void add(const std::string &head, const std::string &body) { sec.emplace_back(head, body); }
    // Replaces the body of the section whose header begins with `start` (the header too when
    // head is given); drops it with remove.
    frontend &set(const std::string &start, const std::string &body, const std::string &head = "") {
        // The start is compared as a prefix, so it has to be long enough to pick one section:
        // "[view" would also hit [view_labels] and [view_moves], hence "[view]" with its bracket.
        // A start that matches nothing changes nothing and gives no sign of it.
        for (auto &p : sec)
            if (p.first.rfind(start, 0) == 0) {
                p.second = body;
                // A new header lets a test declare the wrong columns, not just wrong rows.
                if (!head.empty()) p.first = head;
            }
        // Returning the object allows a temporary to be changed and copied into a table row within
        // one expression.
        return *this;
    }
    frontend &remove(const std::string &start) {
        std::erase_if(sec, [&](auto &p) { return p.first.rfind(start, 0) == 0; });
        return *this;
    }
    std::string text() const {
        std::string s;
        for (auto &p : sec) s += p.first + "\n" + p.second;
        return s;
    }
};

// Parses the text and reads it into u, and returns the error message, or an empty string on
// success. A parse error returns before u is touched.
std::string read(const std::string &text, mivo_ui_def *u) {
    char err[300] = "";
    mvdt *f = mvdt_parse(text.data(), text.size(), "frontend.mvdt", err, sizeof err);
    if (!f) return err;
    *u = {};
    bool ok = read_ui(f, u, err, sizeof err);
    // The parsed file is freed before a caller looks at u, so what u holds has to outlive it.
    mvdt_free(f);
    return ok ? "" : err;
}

}  // namespace

TEST(FrontendDefs, WholeFileWithAndWithoutOptions) {
    auto u = std::make_unique<mivo_ui_def>();
    ASSERT_EQ(read(frontend(false).text(), u.get()), "");
    // Leaving out all the option sections is no error: the read succeeds and only marks the option
    // screens as not available.
    EXPECT_FALSE(u->opt_available);
    EXPECT_EQ(u->opt_prim_count, 0);
    EXPECT_EQ(u->font_cell[3], 11);
    EXPECT_EQ(u->font_glyph[2][159][2], 479 % 7);
    EXPECT_EQ(u->credit_emblem_off[44][0], -1);
    EXPECT_STREQ(u->view_label[1], "N %d");
    EXPECT_EQ(u->view_x_onoff_free, 5);
    EXPECT_STREQ(u->view_move_name[3], "mv3");
    // Row 40 has no name: the built-in name of its id.
    view_defaults(u.get());
    EXPECT_STREQ(u->view_move_name[40], "DODGE");
    // A name given by the file is left alone; only the empty one was filled in.
    EXPECT_STREQ(u->view_move_name[3], "mv3");

    // The same u is used again; read() clears it first, so nothing of the shorter file is left in
    // it.
    ASSERT_EQ(read(frontend(true).text(), u.get()), "");
    EXPECT_TRUE(u->opt_available);
    EXPECT_EQ(u->opt_prim_count, 10);
    EXPECT_EQ(u->opt_prims[9].tmat, 11);
    EXPECT_EQ(u->opt_text_count, 5);
    EXPECT_STREQ(u->opt_texts[4].s, "hello there");
    EXPECT_EQ(u->opt_page2[17].pfirst, 9);
    EXPECT_EQ(u->opt_test_count[4], 2);
    EXPECT_EQ(u->opt_tests[4][1].tmat, 12);
    EXPECT_EQ(u->opt_test_count[0], 0);
    EXPECT_EQ(u->opt_test_xa[11], 15);
    EXPECT_STREQ(u->opt_sfx[36].s, "sfx");
}

// Each row spoils one thing in a valid file and names a part of the message it must give, so a
// check that stops firing shows up as a missing message.
TEST(FrontendDefs, EveryMessage) {
    struct row {
        frontend f;
        const char *message;
    };
    // All 640 rows are there but each names font 1. The row count is right, so it is the font
    // order that must be refused, at the very first row.
    std::string wrong_font = frontend::rows("1 1 1 1\n", 160) + frontend::rows("1 1 1 1\n", 480);
    // The page rows step just past the lists: 2 + 9 = 11 of 10 sprites, and 5 + 1 = 6 of 5 texts.
    // 9223372036854775807 is the largest signed 64-bit integer, so a plain sum of first and count
    // would overflow there, and such rows must be refused as well.
    const row rows[] = {
        {frontend(false).remove("[fonts"), "frontend.mvdt: the table [fonts] of 4 columns is required"},
        {frontend(false).set("[fonts", "1 2 3 4\n"), "frontend.mvdt: [fonts] has 1 rows (4 are required)"},
        {frontend(false).set("[font_glyphs", wrong_font), "[font_glyphs]: the fonts' glyphs in font order are required"},
        {frontend(false).set("[credit_glyphs", frontend::rows("1 2 3 x\n", 96)), "[credit_glyphs]: column 4 is an integer"},
        {frontend(false).remove("[view_labels"), "[view] and [view_labels] are required"},
        {frontend(false).set("[view]", "presets = 1 2\n"), "presets: 8 integers are required"},
        {frontend(false).set("[view]", "presets = 1 2 3 4 5 6 7 8\ncamera = 1 2 3 4 5 6 7 8 9 10\n"), "x_label: 1 integers are required"},
        {frontend(false).set("[view_labels]", "route = R\n"), "[view_labels]: a label is missing"},
        {frontend(false).set("[view_moves", frontend::rows("1 2 3\n", 66)), "[view_moves]: column 1 is a text"},
        {frontend(true).set("[options]", "test_xa = 1 2\n"), "test_xa: 12 integers are required"},
        {frontend(true).set("[options]", "test_xa = 0 0 0 0 0 0 0 0 0 0 0 16\n"), "test_xa: a channel is 0..15"},
        {frontend(true).set("[option_texts", "1 2 3 4 5\n"), "[option_texts]: column 3 is a text"},
        {frontend(true).set("[option_page1", frontend::rows("2 9 0 0\n", 32)), "[option_page1]: a state outside the lists"},
        {frontend(true).set("[option_page0", frontend::rows("0 0 5 1\n", 4)), "[option_page0]: a state outside the lists"},
        {frontend(true).set("[option_page0", frontend::rows("9223372036854775807 9223372036854775807 0 0\n", 4)),
         "[option_page0]: a state outside the lists"},
        {frontend(true).set("[option_page0", frontend::rows("1 0 9223372036854775807 1\n", 4)),
         "[option_page0]: a state outside the lists"},
        {frontend(true).set("[option_page2", "0 0 0 0\n"), "[option_page2] has 1 rows (18 are required)"},
        {frontend(true).set("[option_tests", "4 0 0 0 0 0 0 0 0 0 0 0\n4 0 0 0 0 0 0 0 0 0 0 0\n4 0 0 0 0 0 0 0 0 0 0 0\n"),
         "[option_tests]: 12 tracks of up to two sprites (none: the song title in text)"},
        {frontend(true).set("[option_tests", "12 0 0 0 0 0 0 0 0 0 0 0\n"), "[option_tests]: 12 tracks"},
        {frontend(true).set("[option_tests", frontend::rows("0 0 0 0 0 0 0 0 0 0 0 0\n", 25)), "[option_tests] has 25 rows (24 at most)"},
        {frontend(true).set("[option_sfx", frontend::rows("0 0 sfx 0 0\n", 36)), "[option_sfx] has 36 rows (37 are required)"},
        {frontend(true).set("[option_prims", "1 2\n", "[option_prims: x y]"), "the table [option_prims] of 11 columns is required"},
    };
    auto u = std::make_unique<mivo_ui_def>();
    for (const row &r : rows) {
        std::string err = read(r.f.text(), u.get());
        // A file that is wrongly accepted gives an empty error, in which no message is found, so
        // that fails here too.
        EXPECT_NE(err.find(r.message), std::string::npos) << r.message << " <- " << err;
    }
}

TEST(FrontendDefs, MoveTables) {
    auto m = std::make_unique<mivo_moves_def>();
    builtin_moves(m.get());
    EXPECT_TRUE(m->present);
    EXPECT_EQ(m->command[27], mivo_dancer_clip_slot("ZZ"));
    EXPECT_EQ(m->command[0], 0);
    EXPECT_EQ(m->command[35], mivo_dancer_clip_slot("FINISH7"));
    // 15 alternate rows, E, H, I, L, M, N, Q, R, S, T, W, X, Y, Z and ZZ, none for A.
    const char *alts = "EHILMNQRSTWXYZ";
    // The fourteen single letters fill rows 0 to 13; ZZ is not one letter, so row 14 is checked on
    // its own below.
    for (int r = 0; r < 14; r++) {
        char label[4] = {alts[r], 0, 0, 0};
        EXPECT_EQ(m->alt[r][0], mivo_dancer_clip_slot(label)) << r;
    }
    EXPECT_EQ(m->alt[14][0], mivo_dancer_clip_slot("ZZ"));
    EXPECT_EQ(m->alt[14][1], mivo_dancer_clip_slot("ZZ_alt"));
    // The second clip of this row is the base clip itself.
    EXPECT_EQ(m->alt[14][2], m->alt[14][0]);
    // Solos are kept in threes, so group 2, entry 2 is index 8, the last of nine.
    EXPECT_EQ(m->solo[2 * 3 + 2], mivo_dancer_clip_slot("SOLO_16_C"));
    EXPECT_EQ(m->state[6], MIVO_SLOT_WAIT);
    EXPECT_EQ(m->state[1], 255);  // state 101 has no clip
    EXPECT_EQ(m->pair_b[2], mivo_dancer_clip_slot("DOWN3b"));

    // Builds a move file in which only the commands and the alternates vary. The commands text
    // brings its own leading space, and the 80 states are all 255.
    auto file = [](const std::string &commands, const std::string &alternates) {
        std::string s = "[moves]\ncommands =" + commands + "\nsolos = 1 2 3 4 5 6 7 8 9\nstates =";
        for (int i = 0; i < 80; i++) s += " 255";
        s += "\npairs_first = 1 2 3 4 5 6 7 8\npairs_second = 1 2 3 4 5 6 7 8\n[alternates: base alt c0 c1]\n" + alternates;
        return s;
    };
    std::string cmds;
    for (int i = 0; i < 36; i++) cmds += " " + std::to_string(i);
    // Thirty-five values, to which a row adds 256 as the thirty-sixth: the count is then right and
    // only the value does not fit a byte.
    std::string cmds35;
    for (int i = 0; i < 35; i++) cmds35 += " 1";
    std::string alts15 = frontend::rows("1 2 3 4\n", 15);
    struct row {
        std::string text;
        const char *message;
    } rows[] = {
        {file(cmds, alts15), ""},
        {"[other]\n", "a [moves] section is required"},
        {file(" 1 2", alts15), "commands: 36 bytes are required"},
        {file(cmds35 + " 256", alts15), "commands: 36 bytes are required"},
        {file(cmds, frontend::rows("1 2 3 4\n", 14)), "[alternates]: 15 rows are required"},
        {file(cmds, frontend::rows("1 2 3 4\n", 14) + "1 2 3 300\n"), "bytes are required"},
    };
    for (const row &r : rows) {
        char err[300] = "";
        mvdt *f = mvdt_parse(r.text.data(), r.text.size(), "moves.mvdt", err, sizeof err);
        // Even the wrong files must parse, so that the errors below come from read_moves and not
        // from the parser.
        ASSERT_TRUE(f) << err;
        bool ok = read_moves(f, m.get(), err, sizeof err);
        mvdt_free(f);
        // An empty message marks the row that must succeed. For that row the search below matches
        // trivially, so this line is its real check.
        EXPECT_EQ(ok, !*r.message);
        EXPECT_NE(std::string(err).find(r.message), std::string::npos) << r.message << " <- " << err;
    }
}

// The definition starts zeroed and no file is read, so every name, label and number checked here
// comes from view_defaults alone.
TEST(FrontendDefs, DanceViewDefaultsWithoutTheLanguage) {
    auto u = std::make_unique<mivo_ui_def>();
    view_defaults(u.get());
    EXPECT_STREQ(u->view_move_name[0], "NEUTRAL");
    EXPECT_STREQ(u->view_move_name[28], "ZZZ");
    EXPECT_STREQ(u->view_move_name[29], "FINISH 1");
    EXPECT_EQ(u->view_move_beats[35], 8);
    EXPECT_STREQ(u->view_move_name[36], "SOLO 4 A");
    // Row numbers and move ids are not the same thing: row 36 carries id 50.
    EXPECT_EQ(u->view_move_id[36], 50);
    EXPECT_STREQ(u->view_move_name[65], "FEVER 2");
    EXPECT_EQ(u->view_move_beats[65], 32);
    EXPECT_EQ(u->view_preset_base[7], 29);
    EXPECT_STREQ(u->view_label[1], "NO.%2d");
    EXPECT_STREQ(u->view_label[7], "MENU");
    EXPECT_EQ(u->view_x_label, 364);
    EXPECT_EQ(u->view_cam_pos[4], 340);
    // Filling in the defaults does not make the definition count as present.
    EXPECT_FALSE(u->present);
}
