// Front-end art: the loader over a synthetic art archive (every key, none, each one missing
// alone), the screen and portrait groups, paired and noise pictures, the select colours in the
// ascii font, the option-label sheet's recoloured row against a Python count, and the title
// texts from an executable's pointer tables.
#include "text/art_upload.h"
#include "text/ascifont.h"
#include "frontend/fe_art.h"
#include "frontend/draw.h"
#include "fixtures/console_files.h"
#include "fixtures/game_files.h"
#include "fixtures/oracle.h"
#include "fixtures/temp_dir.h"
#include "format/assets.h"
#include "format/lang.h"
#include "gfx/gfx.h"
#include "script/art.h"
#include "script/content.h"
#include "script/layout.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Path of the synthetic archive below the temporary disc folder. The constructor of art_world
// writes it, and each key in the table then names it together with entry numbers.
const char *ARCHIVE = "ART/FE.DFS";

// One art key with the number of pictures it gets in the test archive. The strings in fields are
// compared with the names parts() returns, so both must be spelled alike.
struct key_def {
    const char *key;
    int count;
    std::vector<const char *> fields;  // the record's parts the key fills
};

// The order here decides the entry numbers, as pictures are appended key by key. sel_font_row
// stands under both ascii_font and sel_sheet because it needs the two together: with either
// missing it falls back to 1. A new picture key needs a line here and its part in parts().
const std::vector<key_def> KEYS = {
    {"title", 2, {"title"}},
    {"title_legal", 1, {"title_legal"}},
    {"ascii_font", 1, {"font", "sel_font_row"}},
    {"menu_panel", 1, {"panel"}},
    {"menu_sheet", 5, {"sheet"}},
    {"option_labels", 5, {"opt_sheet"}},
    {"option_plate", 2, {"opt_plate"}},
    {"option_page", 3, {"opt_pair"}},
    {"hud_page", 4, {"icons", "icons_fx"}},
    {"menu_noise", 2, {"menu_noise"}},
    {"sel_sheet", 1, {"sel_sheet", "sel_font_row"}},
    {"vs_panel", 1, {"vs_panel"}},
    {"vs_sheet", 5, {"vs_sheet"}},
    {"vs_cell", 14, {"vs_cell"}},
    {"vs_stage", 11, {"vs_stage"}},
    {"sel_portrait", 14, {"sel_portrait"}},
    {"sel_titlebar", 1, {"sel_titlebar"}},
    {"sel_right", 1, {"sel_right"}},
    {"sel_curtain", 1, {"sel_curtain"}},
    {"sel_emblem", 14, {"sel_emblem"}},
    {"sel_noise", 2, {"sel_noise"}},
    {"vs_noise", 2, {"vs_noise"}},
    {"logo", 10, {"logo"}},
    {"credit_font", 1, {"credit_font"}},
    {"credit_pic", 12, {"credit_pic"}},
    {"credit_emblem", 5, {"credit_emblem"}},
};

// An 8-bit picture of w x h (w even) whose index bytes are idx and whose `rows` palette rows
// hold colour base + row x 256 + k.
std::vector<u8> picture(u32 w, u32 h, const std::vector<u8> &idx, int rows, u16 base) {
    // Colours count upwards through all the rows, so row 2 starts at base + 512. The mask keeps
    // them to 15 bits, which leaves the top bit clear.
    std::vector<u16> clut(256 * (size_t)rows);
    for (size_t i = 0; i < clut.size(); i++) clut[i] = (u16)((base + i) & 0x7FFF);
    return tim_file(tim_indexed(8, w, h, idx, clut, 256, (u16)rows));
}

// A disc folder with one archive, its open assets, a renderer and the global art table filled to
// match. The temporary folder is declared first, so it is destroyed last, after the destructor
// body has closed the archive inside it.
struct art_world {
    temp_dir t;
    mivo_assets *assets = nullptr;
    mivo_renderer *r = nullptr;
    std::map<std::string, std::vector<int>> entries;
    int junk = -1;

    // A non-empty labels_sheet takes the place of the first option_labels picture, which lets a
    // test choose that sheet's size, palette rows and pixel format while the other entries stay as
    // they are.
    explicit art_world(std::vector<u8> labels_sheet = {}) {
        std::vector<std::vector<u8>> pics;
        u16 base = 1;
        for (const key_def &k : KEYS)
            for (int i = 0; i < k.count; i++) {
                // The entry number is the picture's position in the archive, taken before the
                // picture is appended: title gets 0 and 1, title_legal gets 2.
                entries[k.key].push_back((int)pics.size());
                // The font gets 16 palette rows because the select colours are written into its
                // row 14. The other generated pictures have 4, enough for row 3 of the select
                // sheet.
                bool font = strcmp(k.key, "ascii_font") == 0;
                // Titles and logos grow by a line per entry, so a height read from the wrong entry
                // shows: title 0 is 6 high and logo 9 is 6 + 9 = 15.
                u32 h = strcmp(k.key, "title") == 0 || strcmp(k.key, "logo") == 0 ? 6 + (u32)i : 8;
                if (strcmp(k.key, "option_labels") == 0 && i == 0 && !labels_sheet.empty())
                    pics.push_back(labels_sheet);
                else
                    pics.push_back(picture(8, h, std::vector<u8>(8 * h, (u8)(i + 1)), font ? 16 : 4, base));
                // Shifts the palette so that pictures differ in colour at the same position.
                // Without it a paired picture that kept its own palette would look the same as one
                // that took its partner's.
                base = (u16)(base + 97);
            }
        junk = (int)pics.size();  // an entry that is no picture
        pics.push_back({1, 2, 3, 4, 5, 6, 7, 8});
        write_file_bytes(t.file(ARCHIVE), dfs_file(pics));
        assets = mivo_assets_open(t.path.c_str());
        r = mivo_gfx_create(64, 64);
        set_all();
        // Face 2 is within the range the loader accepts, so the select colours are applied and
        // sel_font_row becomes 14 - 2 = 12.
        mivo_ascifont_metrics m{};
        m.font_face[2][2] = 2;
        mivo_ascifont_set_metrics(&m);
        mivo_lang_set(0);
    }
    // The art table, the font metrics and the language are global, so they are put back here;
    // otherwise the next test would start with this one's keys.
    ~art_world() {
        mivo_art_clear();
        mivo_ascifont_set_metrics(nullptr);
        mivo_gfx_destroy(r);
        mivo_assets_close(assets);
        mivo_lang_set(0);
    }
    // Fills in every key again, which also restores one that a test has emptied.
    void set_all() {
        for (const key_def &k : KEYS) set(k.key);
        int pairs[] = {0, 1, 0, 1, 1, 0, 5, 0, -1, 2, 2, 3, 2};  // repeated, 5, negative, beyond, odd
        // These integers are not archive entries. Each two of them name an option_page picture for
        // the texels and another for the palette, so the archive name is not used to find a
        // picture here.
        mivo_art_set("option_pairs", "none", pairs, 13);
    }
    // The lookup inserts an empty list for a key that is not in KEYS, so a misspelled name sets a
    // key with no entries instead of failing.
    void set(const char *key) { mivo_art_set(key, ARCHIVE, entries[key].data(), (int)entries[key].size()); }
};

// Which parts of a record hold something.
std::map<std::string, bool> parts(const mivo_fe_art &a) {
    auto any = [](const u32 *v, size_t n) {
        for (size_t i = 0; i < n; i++)
            if (v[i]) return true;
        return false;
    };
// The macros turn the member's name into the map key, so these names follow the record. ALL
// measures the member with sizeof and therefore works on one-dimensional arrays of ids; opt_pair
// has two dimensions and passes its cell count by hand.
#define ONE(f) {#f, a.f != 0}
#define ALL(f) {#f, any(&a.f[0], sizeof a.f / sizeof a.f[0])}
    return {ONE(title_legal), ALL(title), ONE(panel), ONE(sheet), ONE(opt_sheet), ONE(opt_plate),
            {"opt_pair", any(&a.opt_pair[0][0], 25)}, ONE(sel_sheet), {"sel_font_row", a.sel_font_row != 1},
            ALL(sel_portrait), ONE(sel_titlebar), ONE(icons), ONE(icons_fx), ONE(sel_noise), ONE(sel_right),
            ONE(sel_curtain), ALL(sel_emblem), ONE(vs_panel), ONE(vs_sheet), ALL(vs_cell), ALL(vs_stage),
            ONE(vs_noise), ONE(menu_noise), ALL(logo), ONE(credit_font), ALL(credit_pic), ALL(credit_emblem),
            {"font", a.font.tex != 0}};
#undef ONE
#undef ALL
}

// Loads with every key, then with none, then once for each key left out. The last loop proves both
// directions: the missing key's parts are empty, and no other part depends on it.
TEST(FeArt, LoaderFillsEachPartFromItsKeyAlone) {
    art_world w;
    mivo_fe_art a;
    mivo_fe_art_load(&a, w.assets, w.r);
    for (auto &[name, set] : parts(a)) EXPECT_TRUE(set) << name;
    EXPECT_TRUE(a.screens);
    EXPECT_EQ(a.title_h, 6);
    EXPECT_EQ(a.logo_h[9], 15);
    EXPECT_EQ(a.sel_portrait_w[13], 8);
    EXPECT_EQ(a.sel_font_row, 12);  // 14 - the select face's row 2
    // Pairs: (0,1) once and (1,0); an index of 5, a negative one, one beyond the three entries
    // and the odd last integer are passed over.
    EXPECT_NE(a.opt_pair[0][1], 0u);
    EXPECT_NE(a.opt_pair[1][0], 0u);
    EXPECT_EQ(a.opt_pair[2][3], 0u);  // 3 is beyond the three entries
    EXPECT_EQ(a.opt_pair[0][0], 0u);
    int paired = 0;
    // Counting the filled cells catches a picture stored under a pair that the single checks do
    // not look at.
    for (auto &row : a.opt_pair)
        for (u32 id : row) paired += id != 0;
    EXPECT_EQ(paired, 2);
    // (0, 1): entry 0's texels with entry 1's palette.
    u16 got[4], want[4];
    // Row 2 of the paired picture is compared with row 2 of entry 1, which starts at colour 2 x
    // 256 = 512. Entry 0 has colours 97 lower there, so keeping its own palette would fail.
    ASSERT_TRUE(mivo_gfx_texture_clut_row(w.r, a.opt_pair[0][1], 2, got, 4));
    mivo_texture p{};
    ASSERT_TRUE(mivo_art_texture(w.assets, "option_page", 1, &p));
    memcpy(want, p.clut + 512, sizeof want);
    mivo_texture_free(&p);
    EXPECT_EQ(0, memcmp(got, want, sizeof got));
    // The id is saved first because freeing clears the record, and the renderer must be asked
    // about the old id to show that the texture itself is gone.
    u32 title = a.title[0];
    mivo_fe_art_free(&a, w.r);
    EXPECT_EQ(mivo_gfx_texture(w.r, title), nullptr);
    EXPECT_EQ(a.title[0] | a.panel | a.font.tex | a.opt_pair[0][1], 0u);
    EXPECT_EQ(a.assets, nullptr);  // the whole record is cleared
    EXPECT_FALSE(a.screens);

    mivo_art_clear();
    mivo_fe_art_load(&a, w.assets, w.r);
    for (auto &[name, set] : parts(a)) EXPECT_FALSE(set) << "no keys: " << name;
    mivo_fe_art_free(&a, w.r);

    for (const key_def &k : KEYS) {
        // Restores the key emptied in the round before, so that exactly one is missing each time.
        w.set_all();
        // A count of 0 stands for a missing key.
        mivo_art_set(k.key, ARCHIVE, nullptr, 0);
        mivo_fe_art_load(&a, w.assets, w.r);
        for (auto &[name, set] : parts(a)) {
            bool own = false;
            for (const char *f : k.fields) own = own || name == f;
            // A part must be filled exactly when the missing key does not list it. Without
            // sel_sheet, for example, sel_sheet and sel_font_row are empty while font is still
            // there.
            EXPECT_EQ(set, !own) << "without " << k.key << ": " << name;
        }
        mivo_fe_art_free(&a, w.r);
    }
}

// The keys as a player's install has them: in the engine's art file, not in the table that tools
// and tests fill. Every part loads from them alike, the paired and noise pictures included
// (which count their key's entries).
TEST(FeArt, KeysFromTheEnginesArtFile) {
    art_world w;
    // Empties the table that art_world has filled, so that the pictures can come from the file
    // alone.
    mivo_art_clear();
    std::string art = "[art]\noption_pairs = 0 1 1 0\n";
    // Writes one line per key, the archive followed by its entry numbers, such as "title =
    // ART/FE.DFS 0 1".
    for (const key_def &k : KEYS) {
        art += std::string(k.key) + " = " + ARCHIVE;
        for (int e : w.entries[k.key]) art += " " + std::to_string(e);
        art += "\n";
    }
    const std::string text = art;
    write_file_bytes(w.t.file("engine/assets/art/intl.mvdt"), {text.begin(), text.end()});
    // Removes a folder set in the environment, so that the call below is what names the engine's
    // scripts.
    unsetenv("MIVO_ENGINE_SCRIPTS");
    mivo_content_set_engine_scripts(w.t.file("engine").c_str());
    mivo_menu_files_reset();
    EXPECT_EQ(mivo_art_count("menu_noise"), 2);
    EXPECT_EQ(mivo_art_count("vs_cell"), 14);
    mivo_fe_art a;
    mivo_fe_art_load(&a, w.assets, w.r);
    for (auto &[name, set] : parts(a)) EXPECT_TRUE(set) << name;
    EXPECT_NE(a.opt_pair[0][1], 0u);
    EXPECT_NE(a.opt_pair[1][0], 0u);
    mivo_fe_art_free(&a, w.r);
    mivo_content_set_engine_scripts("");
    mivo_menu_files_reset();
}

// Walks through the states of the groups: screens loaded, screens released, portraits alone, then
// screens again. The portraits belong to the screens while these are loaded, and the separate
// portrait calls must then leave them alone.
TEST(FeArt, ScreensAndPortraitsComeAndGo) {
    art_world w;
    mivo_fe_art a;
    mivo_fe_art_load(&a, w.assets, w.r);
    u32 title = a.title[0], panel = a.panel;
    mivo_fe_art_ensure_portraits(&a, w.r);  // screens loaded: nothing
    EXPECT_FALSE(a.portraits);
    mivo_fe_art_release_portraits(&a, w.r);
    EXPECT_NE(a.sel_portrait[0], 0u);

    mivo_fe_art_release_screens(&a, w.r);
    EXPECT_FALSE(a.screens);
    EXPECT_EQ(a.title[0], 0u);
    // Released screens go back to the defaults, a title height of 256 and font row 1, rather than
    // to 0.
    EXPECT_EQ(a.title_h, 256);
    EXPECT_EQ(a.sel_portrait[0], 0u);
    EXPECT_EQ(a.sel_font_row, 1);
    EXPECT_EQ(mivo_gfx_texture(w.r, title), nullptr);
    EXPECT_EQ(a.panel, panel);  // the persistent group stays

    mivo_fe_art_ensure_portraits(&a, w.r);
    EXPECT_TRUE(a.portraits);
    EXPECT_NE(a.sel_portrait[5], 0u);
    EXPECT_EQ(a.title[0], 0u);
    // Kept to show that loading the screens frees the separately loaded portrait; otherwise its
    // texture would be left behind when the new id overwrites it.
    u32 portrait = a.sel_portrait[5];
    mivo_fe_art_ensure_screens(&a, w.r);  // drops the separate portraits first
    EXPECT_FALSE(a.portraits);
    EXPECT_TRUE(a.screens);
    EXPECT_EQ(mivo_gfx_texture(w.r, portrait), nullptr);
    EXPECT_NE(a.sel_portrait[5], 0u);
    EXPECT_NE(a.title[0], 0u);
    EXPECT_EQ(a.sel_font_row, 12);
    mivo_fe_art_free(&a, w.r);
}

// Tries both ends of the valid range and values just outside it. Face 13 gives 14 - 13 = 1, the
// same as the fallback, so there the row number proves nothing and the colours of row 14 decide.
TEST(FeArt, SelectColoursNeedAFontFaceOfZeroToThirteen) {
    for (int face : {-1, -300, 14, 0, 13}) {
        art_world w;
        mivo_ascifont_metrics m{};
        m.font_face[2][2] = (s16)face;
        mivo_ascifont_set_metrics(&m);
        mivo_fe_art a;
        mivo_fe_art_load(&a, w.assets, w.r);
        u16 row14[16], sheet3[16];
        ASSERT_TRUE(mivo_gfx_texture_clut_row(w.r, a.font.tex, 14, row14, 16));
        ASSERT_TRUE(mivo_gfx_texture_clut_row(w.r, a.sel_sheet, 3, sheet3, 16));
        bool valid = face >= 0 && face <= 13;
        EXPECT_EQ(a.sel_font_row, valid ? 14 - face : 1) << face;
        mivo_texture f{};
        ASSERT_TRUE(mivo_art_texture(w.assets, "ascii_font", 0, &f));
        for (int k = 0; k < 16; k++) {
            u16 c = sheet3[k];
            // A colour loses its top bit on the way into the font unless its other bits are all 0:
            // 0x8005 becomes 0x0005, but 0x8000 stays as it is.
            if (c & 0x7FFF) c &= 0x7FFF;
            // With a face out of range, row 14 must still hold the font picture's own colours.
            EXPECT_EQ(row14[k], valid ? c : f.clut[14 * 256 + k]) << face << " colour " << k;
        }
        mivo_texture_free(&f);
        mivo_fe_art_free(&a, w.r);
    }
}

TEST(FeArt, NoisePicturesTakeTwoPaletteRows) {
    art_world w;
    EXPECT_EQ(mivo_fe_noise_picture(w.assets, w.r, "title_legal"), 0u);  // one entry
    EXPECT_EQ(mivo_upload_art(w.r, nullptr, "title", 0, nullptr, nullptr), 0u) << "no assets, no picture";
    // An undecodable or missing entry on either side: no picture.
    int cell = w.entries["vs_cell"][0];
    // 999 lies beyond the archive's end, while junk exists but does not decode.
    for (std::array<int, 2> pair : {std::array<int, 2>{w.junk, cell}, {cell, w.junk}, {cell, 999}}) {
        mivo_art_set("bad_noise", ARCHIVE, pair.data(), 2);
        EXPECT_EQ(mivo_fe_noise_picture(w.assets, w.r, "bad_noise"), 0u) << pair[0] << "," << pair[1];
        // A plain upload of entry 0 looks at the first entry alone, so it succeeds in the two
        // cases where that one is good, although the noise picture fails.
        EXPECT_EQ(mivo_upload_art(w.r, w.assets, "bad_noise", 0, nullptr, nullptr) != 0, pair[0] == cell);
    }
    // The third entry must not add a palette row. The result has row 0 from entry 0, row 1 from
    // entry 1, and the texels of entry 1; 512 bytes are one row of 256 colours and 64 bytes are
    // the 8 x 8 texels.
    int three[3] = {w.entries["vs_cell"][0], w.entries["vs_cell"][1], w.entries["vs_cell"][2]};
    mivo_art_set("three", ARCHIVE, three, 3);
    u32 id = mivo_fe_noise_picture(w.assets, w.r, "three");
    ASSERT_NE(id, 0u);
    mivo_texture e0{}, e1{};
    ASSERT_TRUE(mivo_art_texture(w.assets, "three", 0, &e0));
    ASSERT_TRUE(mivo_art_texture(w.assets, "three", 1, &e1));
    const mivo_texture *n = mivo_gfx_texture(w.r, id);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->clut_count, 2u);
    EXPECT_EQ(0, memcmp(n->clut, e0.clut, 512));
    EXPECT_EQ(0, memcmp(n->clut + 256, e1.clut, 512));
    EXPECT_EQ(0, memcmp(n->index, e1.index, 64));
    mivo_texture_free(&e0);
    mivo_texture_free(&e1);
}

// Band counts as a Python model works them: four ranks by count, the lower index among equals.
const char *RANK_MODEL = R"(
import sys
data = sys.stdin.buffer.read()
w, h = data[0] | data[1] << 8, data[2] | data[3] << 8
px = data[4:]
def rank(x0, y0, x1, y1):
    c = [0] * 256
    for y in range(y0, min(y1, h - 1) + 1):
        for x in range(x0, min(x1, w - 1) + 1):
            c[px[y * w + x]] += 1
    order = sorted(range(256), key=lambda i: (-c[i], i))[:4]
    return [i if c[i] else 0 for i in order]
print(*rank(0, 18, 143, 35), *rank(0, 184, 136, 200))
)";

TEST(FeArt, OptionLabelSheetRecolouredRowAgainstPythonCount) {
    // Large enough to hold both measured bands, whose last lines are 35 and 200 and whose last
    // columns are 143 and 136.
    const u32 W = 160, H = 204;
    std::vector<u8> idx(W * H);
    // A fixed seed gives the same picture on each run. Index 3 takes about 120 of 256 draws and 9
    // about 60 or more, while the rest share what remains, so the lower ranks have close counts
    // that test the ordering.
    u32 s = 12345;
    for (size_t i = 0; i < idx.size(); i++) {
        s = s * 1103515245u + 12345u;
        u32 v = s >> 16 & 0xFF;
        idx[i] = (u8)(v < 120 ? 3 : v < 180 ? 9 : v < 220 ? 9 + (i & 3) : (v & 15));
    }
    art_world w(picture(W, H, idx, 3, 500));
    // Width and height go ahead of the pixels as two bytes each, low byte first, as the model
    // reads them.
    std::vector<u8> in = {(u8)W, (u8)(W >> 8), (u8)H, (u8)(H >> 8)};
    in.insert(in.end(), idx.begin(), idx.end());
    oracle_result model = python_oracle(RANK_MODEL, in);
    ASSERT_TRUE(model.ok) << model.error;
    std::istringstream ranks(model.out);
    int a[4], b[4];
    for (int &v : a) ranks >> v;
    for (int &v : b) ranks >> v;
    int ca[4], cb[4];
    mivo_fe_rank_indices(idx.data(), (int)W, (int)H, 0, 18, 143, 35, ca);
    mivo_fe_rank_indices(idx.data(), (int)W, (int)H, 0, 184, 136, 200, cb);
    for (int k = 0; k < 4; k++) {
        EXPECT_EQ(ca[k], a[k]) << k;
        EXPECT_EQ(cb[k], b[k]) << k;
    }

    int swapped = -1;
    u32 id = mivo_fe_load_option_labels(w.assets, w.r, &swapped);
    ASSERT_NE(id, 0u);
    // The sheet has rows 0 to 2, so the recoloured one is appended as row 3.
    EXPECT_EQ(swapped, 3);
    EXPECT_EQ(mivo_fe_opt_sheet_swapped_row(), 3);
    u16 row1[256], added[256];
    ASSERT_TRUE(mivo_gfx_texture_clut_row(w.r, id, 1, row1, 256));
    ASSERT_TRUE(mivo_gfx_texture_clut_row(w.r, id, 3, added, 256));
    u16 want[256];
    memcpy(want, row1, sizeof want);
    // The index ranked k in the lower band takes the colour of the index ranked k in the upper
    // one. If 3 and 9 held the same rank, entry 9 would get row1[3]. Colours are read from the
    // untouched row 1, so one replacement cannot feed another, and a rank of 0 is skipped.
    for (int k = 0; k < 4; k++)
        if (a[k] && b[k]) want[b[k]] = row1[a[k]];
    EXPECT_EQ(0, memcmp(added, want, sizeof want));

    mivo_lang_set(1);  // French keeps its own rows
    w.set("option_labels");
    id = mivo_fe_load_option_labels(w.assets, w.r, &swapped);
    ASSERT_NE(id, 0u);
    // Row 1 is used as it stands and the count stays at the 4 rows that generated pictures have,
    // so nothing was appended.
    EXPECT_EQ(swapped, 1);
    EXPECT_EQ(mivo_gfx_texture(w.r, id)->clut_count, 4u);
}

// The first sheet is 8 x 4 with two palette rows, the second has 16-bit pixels and no palette.
// Both must still load; the first gets its extra row at index 2, while the second reports the
// fallback row 1.
TEST(FeArt, OptionLabelSheetSmallOrDirect) {
    for (int kind = 0; kind < 2; kind++) {
        std::vector<u8> sheet = kind == 0 ? picture(8, 4, std::vector<u8>(32, 7), 2, 10)
                                          : tim_file(tim_direct16(4, 4, std::vector<u16>(16, 0x1234)));
        art_world w(sheet);
        int swapped = -1;
        u32 id = mivo_fe_load_option_labels(w.assets, w.r, &swapped);
        ASSERT_NE(id, 0u) << kind;
        EXPECT_EQ(swapped, kind == 0 ? 2 : 1) << kind;
        if (kind == 0) {  // band A found index 7 only; band B lies outside: nothing recoloured
            u16 row1[256], added[256];
            ASSERT_TRUE(mivo_gfx_texture_clut_row(w.r, id, 1, row1, 256));
            ASSERT_TRUE(mivo_gfx_texture_clut_row(w.r, id, 2, added, 256));
            EXPECT_EQ(0, memcmp(row1, added, sizeof row1));
        }
    }
}

// The push and demo tables hold one 4-byte pointer per language. Languages 1 to 3 get a bad push
// pointer and a good demo pointer, which shows that each text is checked separately and that a bad
// address gives an empty text.
TEST(FeArt, TitleTextsFromExecutableTables) {
    exe_image img;
    const u32 push = 0x80056000u;  // after both tables, so cutting the file there keeps them
    img.put_text(push, "PRESS START BUTTON AND A VERY LONG TAIL OF WORDS");
    u32 demo = img.heap_text("DEMO");
    for (int l = 0; l < 5; l++) {
        img.put32(MIVO_FE_PUSH_TABLE + 4 * (u32)l, push);
        img.put32(MIVO_FE_DEMO_TABLE + 4 * (u32)l, demo);
    }
    img.put32(MIVO_FE_PUSH_TABLE + 4, 0x7FFFFFF0u);  // below the image
    img.put32(MIVO_FE_PUSH_TABLE + 8, 0xFFFFFFFCu);  // far past it
    // Program bytes start 2048 bytes into the file for address 0x80010000, so this address would
    // map to file offset 0.
    img.put32(MIVO_FE_PUSH_TABLE + 12, 0x80010000u - 0x800u);  // the header: not program bytes
    std::vector<u8> exe = img.build();
    char p[MIVO_FE_TITLE_TEXT], d[MIVO_FE_TITLE_TEXT];
    mivo_fe_exe_title_texts(exe.data(), exe.size(), 0, p, d);
    EXPECT_STREQ(p, std::string("PRESS START BUTTON AND A VERY LONG TAIL OF WORDS").substr(0, 39).c_str());
    EXPECT_STREQ(d, "DEMO");
    for (int l : {1, 2, 3}) {
        mivo_fe_exe_title_texts(exe.data(), exe.size(), l, p, d);
        EXPECT_STREQ(p, "") << l;
        EXPECT_STREQ(d, "DEMO") << l;
    }
    // A text that runs to the file's end stops there.
    std::vector<u8> cut = exe;
    // Turns the address into a file offset, 0x46000 + 0x800 = 0x46800. Keeping 5 bytes from there
    // leaves "PRESS" with no closing zero, so the reader has to stop by the file's size.
    size_t off = push - 0x80010000u + 2048;
    cut.resize(off + 5);
    mivo_fe_exe_title_texts(cut.data(), cut.size(), 0, p, d);
    EXPECT_STREQ(p, "PRESS");
    EXPECT_STREQ(d, "DEMO");
    // No executable at all.
    mivo_fe_exe_title_texts(nullptr, 0, 0, p, d);
    EXPECT_STREQ(p, "");
    EXPECT_STREQ(d, "");
}

}  // namespace

// The menu art is there exactly when its sheet is loaded.
TEST(FeArt, MenuArtIsTheLoadedSheet) {
    EXPECT_FALSE(mivo_fe_menu_art(nullptr));
    mivo_fe_art a{};
    EXPECT_FALSE(mivo_fe_menu_art(&a));
    // The id belongs to no texture: a sheet id other than 0 is enough, and no renderer is asked.
    a.sheet = 7;
    EXPECT_TRUE(mivo_fe_menu_art(&a));
}
