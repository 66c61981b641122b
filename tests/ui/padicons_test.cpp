// Controller button pictures: the picture levels against an independent model of the 2 x 2
// alpha-weighted mean and the alpha cut, drawing sizes and levels, the store's limits, refused
// picture names, bad pictures logged once, pad matching and textures released with their renderer.
#include "ui/padicons.h"
#include "fixtures/oracle.h"
#include "fixtures/temp_dir.h"
#include "gfx/gfx.h"
#include "pack/png.h"
#include "platform/pad.h"
#include "script/content.h"
#include "script/layout.h"
#include "script/mods.h"
#include "settings/settings.h"
#include "settings/settings_access.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Checks the store of controller button pictures, from its data files to the drawn textures. Each
// test writes icons.mvdt, pads.mvdt and pictures below a temp engine folder through world, and the
// store loads them when first asked. Brands own layouts, layouts name a picture for each button,
// and pads.mvdt matches a pad to a layout, which mivo_padicons_resolve weighs against the
// settings. The store, the folders and the log are shared by the whole process, so world resets
// the store at both ends and reads the log from a mark of its own.
struct world {
    temp_dir t;
    u32 log_start = mivo_log_count();
    world() {
        setenv("MIVO_MODS", t.file("mods").c_str(), 1);
        mivo_modfiles_set_dirs("", (t.path + "/unpacked/").c_str());
        mivo_content_set_engine_scripts(t.file("engine").c_str());
        reset();
    }
    ~world() {
        unsetenv("MIVO_MODS");
        mivo_content_set_engine_scripts(nullptr);
        reset();
    }
    void put(const std::string &rel, const std::string &text) {
        write_file_bytes(t.file("engine/" + rel), std::vector<u8>(text.begin(), text.end()));
    }
    void put_png(const std::string &rel, const std::vector<u8> &px, int w, int h, int channels = 4) {
        size_t n = 0;
        // The encoder returns a buffer the caller owns, so its bytes are copied to the file before
        // mivo_free.
        u8 *png = mivo_png_encode(px.data(), (u32)w, (u32)h, channels, &n);
        write_file_bytes(t.file("engine/" + rel), std::vector<u8>(png, png + n));
        mivo_free(png);
    }
    static void reset() {
        mivo_modfiles_reset();
        mivo_menu_files_reset();
        mivo_padicons_reset();
    }
    // Log lines since the last call.
    std::vector<std::string> log() {
        std::vector<std::string> out;
        // Starts at the mark and moves it on at the end, so each call returns just the lines
        // logged since the one before. Numbers that mivo_log_get can't answer are skipped.
        for (u32 n = log_start; n < mivo_log_count(); n++) {
            char line[MIVO_LOG_LINE];
            int level;
            if (mivo_log_get(n, line, sizeof line, &level)) out.push_back(line);
        }
        log_start = mivo_log_count();
        return out;
    }
};

std::vector<u8> noise(int w, int h, u32 seed) {
    std::vector<u8> px((size_t)w * h * 4);
    // The unsigned state wraps by definition, so one seed gives the same bytes on each run and a
    // failure can be repeated.
    for (u8 &b : px) b = (u8)((seed = seed * 1103515245u + 12345u) >> 16);
    // Clears the alpha of every fourth texel, starting with the first, so that the weighting by
    // alpha has texels whose colour must not count.
    for (size_t i = 3; i < px.size(); i += 16) px[i] = 0;  // some transparent texels
    return px;
}

// Reads width and height as two little-endian 16-bit numbers, then RGBA texels, and prints three
// levels. Colour is weighted by alpha: one texel of red 200 and alpha 100 beside three of alpha 0
// gives red 200 and alpha 25. The cut to 0 or 255 is made while printing, so a smaller level is
// averaged from uncut alpha. Reads past an edge repeat the last texel.
const char *const kModel = R"(
import sys
data = sys.stdin.buffer.read()
w, h = int.from_bytes(data[0:2], 'little'), int.from_bytes(data[2:4], 'little')
px = [list(data[4 + 4 * i:8 + 4 * i]) for i in range(w * h)]
levels = [(w, h, px)]
for _ in range(2):
    w0, h0, p0 = levels[-1]
    w1, h1 = max(1, w0 // 2), max(1, h0 // 2)
    p1 = []
    for y in range(h1):
        for x in range(w1):
            q = [p0[min(2 * y + dy, h0 - 1) * w0 + min(2 * x + dx, w0 - 1)] for dy in (0, 1) for dx in (0, 1)]
            a = sum(t[3] for t in q)
            p1.append([sum(t[c] * t[3] for t in q) // a if a else 0 for c in range(3)] + [a // 4])
    levels.append((w1, h1, p1))
for w1, h1, p1 in levels:
    print(w1, h1, bytes(b for t in p1 for b in t[:3] + [0 if t[3] < 128 else 255]).hex())
)";

TEST(PadIcons, LevelsMatchTheModelOfTheMeanAndTheCut) {
    world wd;
    wd.put("assets/icons/icons.mvdt", "[brand]\nkey = b\n[layout]\nkey = l\nbrand = b\n"
                                      "bottom = \"odd.png\"\nright = \"thin.png\"\n");
    // Odd sizes reach the edge cases: 7 x 5 shrinks to 3 x 2 and 1 x 1, leaving out its last
    // column and row, while 1 x 6 goes to 1 x 3 and 1 x 1 with its single column counted twice.
    const int sizes[2][2] = {{7, 5}, {1, 6}};
    const char *names[2] = {"odd.png", "thin.png"};
    for (int c = 0; c < 2; c++) {
        int w = sizes[c][0], h = sizes[c][1];
        std::vector<u8> px = noise(w, h, 7u + (u32)c);
        // The second picture is written after the first one's levels were asked for, which works
        // because a picture is read when it is first needed and not together with icons.mvdt.
        wd.put_png(std::string("assets/icons/") + names[c], px, w, h);
        // The model's header; both sizes are below 256, so the high bytes are 0.
        std::vector<u8> in = {(u8)w, 0, (u8)h, 0};
        in.insert(in.end(), px.begin(), px.end());
        oracle_result r = python_oracle(kModel, in);
        ASSERT_TRUE(r.ok) << r.error;
        std::istringstream lines(r.out);
        for (int k = 0; k < MIVO_PADICON_LEVELS; k++) {
            int mw = 0, mh = 0, lw = 0, lh = 0;
            std::string hex;
            lines >> mw >> mh >> hex;
            // c serves as the button too: bottom is button 0 and right is button 1, in the order
            // of names.
            const u8 *got = mivo_padicons_level(0, c, k, &lw, &lh);
            ASSERT_NE(got, nullptr);
            EXPECT_EQ(lw, mw) << names[c] << " level " << k;
            EXPECT_EQ(lh, mh) << names[c] << " level " << k;
            std::ostringstream ours;
            // Lower-case digits, as Python's hex() prints them, so the two strings can be compared
            // directly.
            for (int i = 0; i < lw * lh * 4; i++) ours << "0123456789abcdef"[got[i] >> 4] << "0123456789abcdef"[got[i] & 15];
            EXPECT_EQ(ours.str(), hex) << names[c] << " level " << k;
        }
    }
}

// The sizes of the renderer's live textures.
std::vector<int> texture_heights(mivo_renderer *r) {
    std::vector<int> out;
    // Walks the ids upwards, so the heights come out in upload order as long as new textures take
    // rising ids. Ids from 64 on would go unseen; the test below makes three at most.
    for (u32 id = 1; id < 64; id++)
        if (mivo_texture *t = mivo_gfx_texture(r, id)) out.push_back((int)t->h);
    return out;
}

TEST(PadIcons, SquarePictureDrawsHalfAgainAsWideFromTheLevelNearItsSize) {
    world wd;
    wd.put("assets/icons/icons.mvdt", "[brand]\nkey = b\n[layout]\nkey = l\nbrand = b\nstart = \"sq.png\"\n"
                                      "sym_top = \"sq.png\"\n");
    wd.put_png("assets/icons/sq.png", std::vector<u8>(48 * 48 * 4, 255), 48, 48);
    // A null renderer draws nothing and still returns the width: 12 high gives 12 * 3 / 2 = 18.
    EXPECT_EQ(mivo_padicons_draw(nullptr, 0, MIVO_BTN_START, false, 0, 0, 12, 0, 128, false), 18);
    EXPECT_EQ(mivo_padicons_draw(nullptr, 0, MIVO_BTN_START, false, 0, 0, 0, 0, 128, false), 0);
    // The flag asks for the symbol picture. start has none, and its ordinary picture is not used
    // in its place; top has just a symbol picture and gives 18 below.
    EXPECT_EQ(mivo_padicons_draw(nullptr, 0, MIVO_BTN_START, true, 0, 0, 12, 0, 128, false), 0);
    EXPECT_EQ(mivo_padicons_draw(nullptr, 0, MIVO_BTN_TOP, true, 0, 0, 12, 0, 128, false), 18);
    EXPECT_EQ(mivo_padicons_draw(nullptr, 0, MIVO_BTN_COUNT, false, 0, 0, 12, 0, 128, false), 0);
    mivo_renderer *r = mivo_gfx_create(512, 256);
    ASSERT_NE(r, nullptr);
    f32 ux, uy;
    mivo_gfx_unit_pixels(r, &ux, &uy);
    // The level is chosen by height in pixels, so the table below holds only while one unit is one
    // pixel high.
    ASSERT_EQ(uy, 1.0f);
    // The 48-pixel picture has levels 48, 24 and 12: a height of 20 takes the 24 and a height of
    // 10 the 12.
    const int heights[3][2] = {{48, 48}, {20, 24}, {10, 12}};  // pixels high -> level drawn
    std::vector<int> want;
    for (auto &c : heights) {
        EXPECT_EQ(mivo_padicons_draw(r, 0, MIVO_BTN_START, false, 0, 0, c[0], 5, 128, true), c[0] * 3 / 2);
        // want grows with each draw: a level is uploaded when it is first drawn, and the earlier
        // ones stay.
        want.push_back(c[1]);
        EXPECT_EQ(texture_heights(r), want) << "at " << c[0];
    }
    // Released with the renderer: its ids are freed, and a new renderer uploads its own.
    mivo_padicons_release(r);
    EXPECT_TRUE(texture_heights(r).empty());
    mivo_gfx_destroy(r);
    r = mivo_gfx_create(512, 256);
    EXPECT_EQ(mivo_padicons_draw(r, 0, MIVO_BTN_START, false, 0, 0, 10, 5, 128, true), 15);
    // Only the 12-pixel level is there, so nothing is carried over from the renderer before.
    EXPECT_EQ(texture_heights(r), std::vector<int>{12});
    mivo_padicons_release(nullptr);
    // The release comes before the destroy because it frees the textures through the renderer.
    mivo_padicons_release(r);
    mivo_gfx_destroy(r);
}

TEST(PadIcons, StoreKeepsSixteenBrandsFortyEightLayoutsAndOneHundredSixtyPictures) {
    world wd;
    std::string f;
    // Pictures are named by position: layout l slot s is p<l*14+s>.
    for (int b = 0; b < 17; b++) f += "[brand]\nkey = b" + std::to_string(b) + "\n";
    // A layout of an unknown brand is logged and takes no place, so l0 still gets index 0 and l47
    // index 47.
    f += "[layout]\nkey = stray\nbrand = nope\n";
    const char *slots[14] = {"bottom", "right", "left", "top", "start", "select", "l1",
                             "r1",     "l2",    "r2",   "up",  "down",  "dleft",  "dright"};
    for (int l = 0; l < 49; l++) {
        // Layouts go round the 16 kept brands, so b0 is given l0, l16, l32 and l48. The last is
        // the 49th layout and is left out, which leaves b0 the three counted below.
        f += "[layout]\nkey = l" + std::to_string(l) + "\nbrand = b" + std::to_string(l % 16) + "\n";
        for (int s = 0; s < 14; s++) f += std::string(slots[s]) + " = \"p" + std::to_string(l * 14 + s) + ".png\"\n";
    }
    wd.put("assets/icons/icons.mvdt", f);
    wd.put("assets/icons/pads.mvdt", "[default]\nlayout = l3\n");
    std::vector<u8> px(4 * 4 * 4, 255);
    // Both files are valid pictures, so when 160 draws nothing the cause is the store's limit and
    // not a missing file.
    wd.put_png("assets/icons/p159.png", px, 4, 4);
    wd.put_png("assets/icons/p160.png", px, 4, 4);
    EXPECT_EQ(mivo_padicons_brands(), 16);
    EXPECT_EQ(mivo_padicons_brand_find("b15"), 15);
    EXPECT_EQ(mivo_padicons_brand_find("b16"), -1);
    EXPECT_EQ(mivo_padicons_layout_find("l47"), 47);
    EXPECT_EQ(mivo_padicons_layout_find("l48"), -1);
    EXPECT_EQ(mivo_padicons_layout_find("stray"), -1);
    EXPECT_EQ(mivo_padicons_layouts(0), 3);  // l0, l16, l32
    EXPECT_EQ(mivo_padicons_layout_at(0, 2), 32);
    // The layouts give no wording for their buttons, so the slot's own key is the answer.
    EXPECT_STREQ(mivo_padicons_text(0, MIVO_BTN_DRIGHT), "dright");
    EXPECT_STREQ(mivo_padicons_short(0, MIVO_BTN_L1), "l1");
    // Layout 11, slot 5 is 11 * 14 + 5 = 159, the last of the 160 pictures kept; slot 6 is the
    // first one past them.
    EXPECT_EQ(mivo_padicons_draw(nullptr, 11, 5, false, 0, 0, 10, 0, 128, false), 15);  // picture 159
    EXPECT_EQ(mivo_padicons_draw(nullptr, 11, 6, false, 0, 0, 10, 0, 128, false), 0);   // 160: no room
    mivo_pad pad{};
    EXPECT_EQ(mivo_padicons_layout_for_pad(&pad), 3);  // the default layout
    std::vector<std::string> log = wd.log();
    EXPECT_NE(std::find(log.begin(), log.end(), "pad icons: layout stray: no brand nope"), log.end());
    // The picture without room is left out silently, not reported as a file that failed to load.
    for (const std::string &line : log) EXPECT_EQ(line.find("p160"), std::string::npos) << line;
}

TEST(PadIcons, BadPicturesAndNamesAreLoggedOnceAndNeverDrawn) {
    world wd;
    wd.put("assets/icons/icons.mvdt", "[brand]\nkey = b\n[layout]\nkey = l\nbrand = b\n"
                                      "bottom = \"../secret.png\"\nright = \"/abs.png\"\nleft = \"rgb.png\"\n"
                                      "top = \"cut.png\"\nstart = \"gone.png\"\nselect = \"one.png\"\n"
                                      "l1 = \"sub/../../secret.png\"\n");
    std::vector<u8> px(8 * 8 * 4, 255);
    // A valid picture lies where the two climbing names lead, so a width of 0 shows that the name
    // was refused and not that the file was missing.
    wd.put_png("assets/secret.png", px, 8, 8);
    wd.put_png("assets/icons/rgb.png", px, 8, 8, 3);
    wd.put_png("assets/icons/one.png", px, 1, 1);
    wd.put_png("assets/icons/cut.png", px, 8, 8);
    std::string cut = read_text(wd.t.file("engine/assets/icons/cut.png"));
    // Half of a valid file: it starts as a proper PNG and then breaks off.
    wd.put("assets/icons/cut.png", cut.substr(0, cut.size() / 2));
    // Asking for the brands loads icons.mvdt, and that is when names are refused, before any
    // picture is drawn.
    EXPECT_EQ(mivo_padicons_brands(), 1);
    std::vector<std::string> log = wd.log();
    // Captures log by reference, so after each new wd.log() it searches the fresh lines.
    auto has = [&](const std::string &part) {
        for (const std::string &l : log)
            if (l.find(part) != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(has("pad icons: ../secret.png: refused picture name"));
    EXPECT_TRUE(has("pad icons: /abs.png: refused picture name"));
    EXPECT_TRUE(has("pad icons: sub/../../secret.png: refused picture name"));
    // The first pass meets each bad file and logs it; the second must draw the same widths and log
    // nothing, as the failures are remembered.
    for (int pass = 0; pass < 2; pass++) {
        for (int s : {MIVO_BTN_BOTTOM, MIVO_BTN_RIGHT, MIVO_BTN_LEFT, MIVO_BTN_TOP, MIVO_BTN_START, MIVO_BTN_L1})
            EXPECT_EQ(mivo_padicons_draw(nullptr, 0, s, false, 0, 0, 10, 0, 128, false), 0) << s;
        EXPECT_EQ(mivo_padicons_draw(nullptr, 0, MIVO_BTN_SELECT, false, 0, 0, 10, 0, 128, false), 15);
        log = wd.log();
        if (pass == 0) {
            EXPECT_TRUE(has("rgb.png: not an 8-bit RGBA PNG"));
            EXPECT_TRUE(has("cut.png: not an 8-bit RGBA PNG"));
            EXPECT_TRUE(has("gone.png: not read"));
            EXPECT_FALSE(has("secret"));
        } else {
            // log[0] is evaluated only when the check fails, and then log has at least one line.
            EXPECT_TRUE(log.empty()) << log[0];
        }
    }
    int w = 0, h = 0;
    ASSERT_NE(mivo_padicons_level(0, MIVO_BTN_SELECT, 2, &w, &h), nullptr);
    // Folds both sizes into one number: 101 means 1 x 1, so a one-texel picture never shrinks to
    // nothing.
    EXPECT_EQ(w * 100 + h, 101);
}

TEST(PadIcons, PadMatchingAndSchemes) {
    world wd;
    // Layouts are numbered across brands in file order: x1 is 0, x2 is 1 and y1 is 2. The numbers
    // expected below are these.
    wd.put("assets/icons/icons.mvdt", "[brand]\nkey = x\n[brand]\nkey = y\n[layout]\nkey = x1\nbrand = x\n"
                                      "[layout]\nkey = x2\nbrand = x\n[layout]\nkey = y1\nbrand = y\n");
    // not_product takes 2 back out of the products listed, so vendor 5 with product 1 gets x2 and
    // with product 2 does not. Names match on a part in any case, as joystick does for StiCk;
    // types match as whole words, so x is not xb.
    wd.put("assets/icons/pads.mvdt", "[pad]\nvendor = 5\nproduct = 1 2\nnot_product = 2\nlayout = x2\n"
                                     "[pad]\nname = \"\" \"StiCk\"\nlayout = y1\n"
                                     "[pad]\nsouth = cross\nlayout = nowhere\n"
                                     "[pad]\nsouth = b\ntype = ps xb\nlayout = x2\n");
    auto pad = [](u16 vendor, u16 product, const char *name, int south, const char *type) {
        mivo_pad p{};
        p.vendor = vendor, p.product = product, p.south = south;
        snprintf(p.name, sizeof p.name, "%s", name);
        snprintf(p.type, sizeof p.type, "%s", type);
        return p;
    };
    struct {
        mivo_pad p;
        int layout;
    } cases[] = {
        {pad(5, 1, "", 0, ""), 1},         {pad(5, 2, "", 0, ""), 0},
        {pad(1, 1, "joystick", 0, ""), 2}, {pad(1, 1, "joy", 3, ""), 0},
        {pad(1, 1, "", 2, "xb"), 1},       {pad(1, 1, "", 2, "x"), 0},
    };
    for (auto &c : cases) {
        EXPECT_EQ(mivo_padicons_layout_for_pad(&c.p), c.layout) << c.p.name << " " << c.p.product;
        EXPECT_EQ(mivo_padicons_layout_for_pad(&c.p), c.layout);  // the remembered answer
    }
    // No pad at all answers -1, unlike a pad without a matching rule.
    EXPECT_EQ(mivo_padicons_layout_for_pad(nullptr), -1);

    mivo_settings *s = nullptr;  // null settings read as the automatic brand
    mivo_icons_scheme sc;
    mivo_pad stick = pad(1, 1, "Stick", 0, "");
    mivo_padicons_resolve(&sc, s, true, &stick);
    EXPECT_EQ(sc.kind, MIVO_ICONS_KEYBOARD);
    // The keyboard scheme still carries the layout matched to the pad.
    EXPECT_EQ(sc.layout, 2);
    mivo_padicons_resolve(&sc, s, false, &stick);
    EXPECT_EQ(sc.kind, MIVO_ICONS_PAD);
    // With neither keyboard nor pad, the scheme falls back to the keyboard and the first layout.
    mivo_padicons_resolve(&sc, s, false, nullptr);
    EXPECT_EQ(sc.kind, MIVO_ICONS_KEYBOARD);
    EXPECT_EQ(sc.layout, 0);

    // A brand chosen in the settings: its chosen layout when that is one of the brand's, else
    // the pad's layout when the brand has it, else the brand's first.
    mivo_settings *chosen = mivo_settings_create();
    mivo_pad x_pad = pad(5, 1, "", 0, "");  // matched to x2
    struct {
        const char *brand, *layout;
        const mivo_pad *p;
        int kind, want;
    } brands[] = {
        {"x", "x2", &stick, MIVO_ICONS_PAD, 1},      {"x", "y1", &stick, MIVO_ICONS_PAD, 0},
        {"x", "y1", &x_pad, MIVO_ICONS_PAD, 1},      {"x", "", nullptr, MIVO_ICONS_PAD, 0},
        {"y", "", &stick, MIVO_ICONS_PAD, 2},        {"original", "", &stick, MIVO_ICONS_ORIGINAL, 2},
    };
    for (auto &c : brands) {
        mivo_settings_set_icon_brand(chosen, c.brand);
        // One settings object serves all rows, so a row with an empty layout keeps what an earlier
        // row set for that brand. The order of the rows therefore matters.
        if (*c.layout) mivo_settings_set_icon_layout(chosen, c.brand, c.layout);
        mivo_padicons_resolve(&sc, chosen, false, c.p);
        EXPECT_EQ(sc.kind, c.kind) << c.brand << " " << c.layout;
        EXPECT_EQ(sc.layout, c.want) << c.brand << " " << c.layout;
    }
    mivo_settings_destroy(chosen);

    mivo_rebind rb{};
    rb.pad[0] = 256, rb.pad[1] = 512, rb.pad[2] = 2048;
    // The mask is looked up in the rebinding: 256, held by pad[0], gives button 2. A mask that
    // leads to no button gives -1.
    EXPECT_EQ(mivo_padicons_button_of(256, &rb), 2);
    EXPECT_EQ(mivo_padicons_button_of(4, &rb), 3);
    EXPECT_EQ(mivo_padicons_button_of(0x10000, &rb), -1);
}

TEST(PadIcons, WithoutDataTheStoreIsEmpty) {
    world wd;
    EXPECT_EQ(mivo_padicons_brands(), 0);
    // Index 0 is already past the end of an empty store, and the key and draw calls must cope with
    // it.
    EXPECT_STREQ(mivo_padicons_layout_key(0), "");
    EXPECT_EQ(mivo_padicons_draw(nullptr, 0, 0, false, 0, 0, 10, 0, 128, false), 0);
    mivo_pad p{};
    // The first-layout fallback needs a layout to exist; without one the answer is -1.
    EXPECT_EQ(mivo_padicons_layout_for_pad(&p), -1);
    std::vector<std::string> log = wd.log();
    EXPECT_NE(std::find(log.begin(), log.end(), "pad icons: no assets/icons/icons.mvdt"), log.end());
}

// Without pad-icon data a pad has no layout to show: its player is shown the game's own symbols
// (by the automatic brand and by a brand the data lacks), a keyboard player the key names.
TEST(PadIcons, APadWithoutALayoutIsShownTheGamesOwnSymbols) {
    world wd;
    mivo_settings *s = mivo_settings_create();
    mivo_pad p{};
    snprintf(p.name, sizeof p.name, "%s", "player pad");
    mivo_icons_scheme sc;
    for (const char *brand : {"auto", "x"}) {
        mivo_settings_set_icon_brand(s, brand);
        // The settings are real here, so the brand is what varies: auto follows the pad, while x
        // is a brand the empty store can't find. Both must end at the same scheme.
        ASSERT_NE(mivo_padicons_resolve(&sc, s, false, &p), nullptr);
        EXPECT_EQ(sc.kind, MIVO_ICONS_ORIGINAL) << brand;
        EXPECT_EQ(sc.layout, -1) << brand;
        // The keyboard flag outranks the missing layout, even with the pad still passed in.
        mivo_padicons_resolve(&sc, s, true, &p);
        EXPECT_EQ(sc.kind, MIVO_ICONS_KEYBOARD) << brand;
    }
    mivo_settings_destroy(s);
}

}  // namespace
