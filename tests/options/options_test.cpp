// OPTIONS rows and the settings console: names, stepping with offers per device, the face rows'
// exclusive buttons, preset locks, and the `system` command with its completion words over a
// small "system" page and text table installed for the test.
#include "options/options.h"
#include "options/page.h"
#include "options/settings_console.h"

#include "ui/padicons.h"
#include "fixtures/settings_fixture.h"
#include "script/text.h"
#include "settings/display_modes.h"
#include "settings/settings_access.h"
#include "text/font_text.h"
#include "fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Rows of the test's "system" page, in listing order, chosen so names overlap: "vs" begins one
// row, "rend" begins three, and "depth" is both a whole name and the start of "depth_fog". "vsync"
// comes first because the listing and completion tests check the first entry. Renaming or
// reordering rows changes what those tests expect.
const char *const SYSTEM_PAGE[] = {"vsync",     "renderer",  "render_aspect", "render_resolution", "depth",
                                   "depth_fog", "dithering", "debug_tools",   "graphics_type",     "pad_square"};

// Page source handed to the options code: fills names with up to max rows and returns how many it
// wrote. Any page but "system" gets a title and no rows.
int page_source(const char *name, char (*names)[64], int max, char *title, size_t title_size) {
    snprintf(title, title_size, "%s", name);
    if (strcmp(name, "system") != 0) return 0;
    int n = 0;
    // The loop runs on when the array is full, but n stops at max, so nothing is written past the
    // last slot.
    for (const char *row : SYSTEM_PAGE)
        if (n < max) snprintf(names[n++], 64, "%s", row);
    return n;
}

// Shared setup: a small text table, the one-page source and fresh settings for each test. The page
// source and the text table belong to the whole program, not to the fixture, so TearDown must take
// both away again or later tests would read them.
class Options : public ::testing::Test {
protected:
    void SetUp() override {
        // ids and texts are parallel: entry i of one names entry i of the other, and the count 13
        // passed below must match both. Being static, the arrays outlive SetUp, so the table can
        // point at them.
        static const char *const ids[] = {"settings.on",     "settings.off",    "settings.software",
                                          "settings.opengl", "settings.vulkan", "settings.sorted",
                                          "settings.buffer", "settings.depth_refined", "settings.left",
                                          "settings.vsync",  "settings.match",  "settings.auto",
                                          "settings.runs"};
        static const char *const texts[] = {"On",    "Off",    "Software", "OpenGL (fast)", "Vulkan",
                                            "Sorted", "Buffer", "Refined",  "Left",          "Vertical sync",
                                            "Match",  "Auto",   "Runs"};
        mivo_text_set_table(ids, texts, 13);
        mivo_option_pages_install(page_source);
        s = make_settings();
        mivo_rebind_default(&rebind);
        // The first settings pointer is the one the rows edit, the second the one that is running;
        // here they are the same object. The context only points at s and rebind, so it is filled
        // after both are ready.
        ctx = {s.get(), s.get(), nullptr, &rebind, nullptr};
    }
    void TearDown() override {
        mivo_option_pages_install(nullptr);
        mivo_text_set_table(nullptr, nullptr, 0);
    }
    // Text of a row's choice v, or of the value it has now when v is -1.
    std::string text(int row, int v = -1) {
        char t[128];
        mivo_option_text(&ctx, row, v, t, sizeof t);
        return t;
    }
    // Runs one `system` command and returns its answer. The result is 0 when something was shown,
    // 1 when a value changed and -1 when the command was refused.
    std::string console(const char *name, const char *value, int *result = nullptr) {
        char out[2048];
        int r = mivo_settings_console(s.get(), name, value, out, sizeof out);
        if (result) *result = r;
        return out;
    }

    settings_ptr s;
    mivo_rebind rebind;
    mivo_option_ctx ctx;
};

// Pins the row numbers that the other tests use bare, such as 5 for vsync. The last row is 78, so
// 79 is the first number without a name.
TEST_F(Options, NamesLabelsAndKinds) {
    EXPECT_EQ(mivo_option_find("vsync"), 5);
    EXPECT_EQ(mivo_option_find("announce"), 32);
    EXPECT_EQ(mivo_option_find("versus_unlock"), 78);
    EXPECT_EQ(mivo_option_find("no_such_row"), -1);
    EXPECT_EQ(mivo_option_name(79), nullptr);
    // The label comes from the text table installed in SetUp, through its "settings.vsync" entry.
    EXPECT_STREQ(mivo_option_label(5), "Vertical sync");
    EXPECT_STREQ(mivo_option_label(32), "");  // a page row has no label of its own
    EXPECT_STREQ(mivo_option_label(-1), "");
    // Actions count up from row 39: row 39 gives 0 and row 58 gives 58 - 39 = 19. Row 59, the
    // first face row, has no action and gives -1.
    EXPECT_EQ(mivo_option_action(39), 0);
    EXPECT_EQ(mivo_option_action(58), 19);
    EXPECT_EQ(mivo_option_action(59), -1);
    EXPECT_TRUE(mivo_option_is_number(71));
    EXPECT_FALSE(mivo_option_is_number(70));
    // Every row has a distinct name.
    for (int a = 0; a < MIVO_SETTING_ROW_COUNT; a++) EXPECT_EQ(mivo_option_find(mivo_option_name(a)), a);
}

TEST_F(Options, RendererStepsOverOfferedChoicesPerDevice) {
    // The custom preset comes first because others can lock the renderer row, as PS1 CUSTOM does.
    mivo_settings_set_preset(s.get(), MIVO_PRESET_CUSTOM);
    mivo_settings_set_renderer(s.get(), MIVO_RENDERER_VULKAN);
    EXPECT_EQ(text(8), "Vulkan");
    // The choices run software, OpenGL, Vulkan, so a step right from Vulkan wraps round to
    // software, the next reaches OpenGL, and a step left from there returns to software.
    EXPECT_TRUE(mivo_option_step(&ctx, 8, 1));
    EXPECT_EQ(mivo_settings_renderer(s.get()), MIVO_RENDERER_SOFTWARE);
    mivo_option_step(&ctx, 8, 1);
    EXPECT_EQ(mivo_settings_renderer(s.get()), MIVO_RENDERER_GL);
    mivo_option_step(&ctx, 8, -1);
    EXPECT_EQ(mivo_settings_renderer(s.get()), MIVO_RENDERER_SOFTWARE);

    settings_ptr m = make_settings();
    // A device without the software choice leaves only two renderers, so stepping must skip choice
    // 0 in both the wrap and the count.
    mivo_settings_set_device(m.get(), MIVO_OS_ANDROID, false);
    mivo_option_ctx mc = {m.get(), m.get(), nullptr, &rebind, nullptr};
    EXPECT_FALSE(mivo_option_allows(&mc, 8, 0)) << "no software renderer on a mobile device";
    int before = mivo_settings_renderer(m.get());
    mivo_option_step(&mc, 8, 1);
    mivo_option_step(&mc, 8, 1);
    EXPECT_EQ(mivo_settings_renderer(m.get()), before) << "two steps go round GL and Vulkan";

    // Vulkan chosen, OpenGL drawing: the row says both; once Vulkan draws, the choice alone.
    settings_ptr live = make_settings();
    mivo_settings_set_renderer(live.get(), MIVO_RENDERER_VULKAN);
    mivo_settings_set_renderer(s.get(), MIVO_RENDERER_VULKAN);
    // Here the edited settings and the running ones are separate objects: s holds the choice, live
    // holds the renderer that is drawing.
    mivo_option_ctx lc = {s.get(), live.get(), nullptr, &rebind, nullptr};
    struct runs_case {
        int active, chosen;
        const char *text;
    };
    // The running renderer is added only where Vulkan is chosen while OpenGL draws. With none
    // reported (-1), or with software chosen over a running OpenGL, the row shows the choice
    // alone.
    const runs_case runs[] = {
        {MIVO_RENDERER_GL, MIVO_RENDERER_VULKAN, "Vulkan, OpenGL (fast) Runs"},
        {MIVO_RENDERER_VULKAN, MIVO_RENDERER_VULKAN, "Vulkan"},
        {-1, MIVO_RENDERER_VULKAN, "Vulkan"},
        {MIVO_RENDERER_GL, MIVO_RENDERER_SOFTWARE, "Software"},
    };
    for (const runs_case &c : runs) {
        // The active renderer goes into the running settings and the choice into the edited ones;
        // the row's text has to read both.
        mivo_settings_set_active_renderer(live.get(), c.active);
        mivo_settings_set_renderer(s.get(), c.chosen);
        char t[128];
        mivo_option_text(&lc, 8, -1, t, sizeof t);
        EXPECT_STREQ(t, c.text) << "running " << c.active << ", chosen " << c.chosen;
    }
    EXPECT_EQ(mivo_option_lock(&mc, 8), nullptr);

    // On a phone the preset row never offers PS1 CUSTOM.
    for (int i = 0; i < 6; i++) {
        // Row 0 is the preset. The check follows every step, so a forbidden preset is caught even
        // if a later step would move off it.
        mivo_option_step(&mc, 0, 1);
        EXPECT_NE(mivo_settings_preset(m.get()), MIVO_PRESET_PS1_CUSTOM);
    }
    EXPECT_TRUE(mivo_option_allows(&ctx, 0, 1)) << "PS1 CUSTOM is offered on a desktop";
}

// Rows 59 and 60 edit pad[0] and pad[1]. Each entry holds a button's bit, and a button held by one
// face row is not offered to another.
TEST_F(Options, FaceRowsNeverShareAButton) {
    // Defaults: SQUARE left (1024), CIRCLE right (512), TRIANGLE top (2048).
    EXPECT_EQ(mivo_option_get(&ctx, 59), 2);
    EXPECT_FALSE(mivo_option_allows(&ctx, 59, 1)) << "CIRCLE holds the right button";
    // Setting a choice that is not allowed is ignored, so pad[0] keeps the left button's 1024.
    mivo_option_set(&ctx, 59, 1);
    EXPECT_EQ(rebind.pad[0], 1024);
    mivo_option_step(&ctx, 59, 1);  // right and top are held: bottom
    EXPECT_EQ(rebind.pad[0], 256);
    // The text starts with a marker byte and a button letter that the page draws as an icon. The
    // literal is split after "\x01" because the hex escape would otherwise take in the C and
    // become the single byte 0x1C.
    EXPECT_EQ(text(59, 2), std::string("\x01") + "CLeft");
    char plain[64];
    // mivo_option_plain rewrites its buffer in place, so it works on a copy of the text.
    snprintf(plain, sizeof plain, "%s", text(59, 2).c_str());
    mivo_option_plain(plain, sizeof plain);
    EXPECT_STREQ(plain, "SQ Left");
    // A scheme whose layout names no buttons (no pad-icon data) still names the button.
    const mivo_icons_scheme keys{MIVO_ICONS_KEYBOARD, -1, true, false};
    // The icon scheme is set for the whole program, not for this context, so the original one has
    // to be put back below before anything else reads a button text.
    mivo_padicons_set_scheme(&keys);
    snprintf(plain, sizeof plain, "%s", text(59, 2).c_str());
    mivo_option_plain(plain, sizeof plain);
    const mivo_icons_scheme original{MIVO_ICONS_ORIGINAL, -1, false, false};
    mivo_padicons_set_scheme(&original);
    EXPECT_STREQ(plain, "SQ Left") << "a button marker without the button's name";
    // A face row with no button bit at all shows a dash.
    rebind.pad[1] = 0;
    EXPECT_EQ(text(60), "-");
}

// A lock is reported as the name of the row that causes it, or null when the row is free. The
// answers depend on the preset and device set last, so the order of the calls matters.
TEST_F(Options, PresetLocksAndHiding) {
    mivo_settings_set_preset(s.get(), MIVO_PRESET_ORIGINAL);
    EXPECT_STREQ(mivo_option_lock(&ctx, 7), "graphics_type");
    EXPECT_EQ(mivo_option_lock(&ctx, 10), nullptr);
    EXPECT_FALSE(mivo_option_hidden(s.get(), 9)) << "the filter shows under an original look";
    // Changing the preset alone frees row 7 and hides row 9; neither row's own value is touched.
    mivo_settings_set_preset(s.get(), MIVO_PRESET_PERFORMANCE);
    EXPECT_EQ(mivo_option_lock(&ctx, 7), nullptr);
    EXPECT_TRUE(mivo_option_hidden(s.get(), 9));
    mivo_settings_set_preset(s.get(), MIVO_PRESET_PS1_CUSTOM);
    EXPECT_STREQ(mivo_option_lock(&ctx, 8), "graphics_type");
    EXPECT_EQ(mivo_option_lock(&ctx, 11), nullptr);

    EXPECT_TRUE(mivo_option_hidden(s.get(), 33)) << "orientation only on a phone";
    EXPECT_FALSE(mivo_option_hidden(s.get(), 5));
    // The device changes which rows exist: on iOS the orientation row appears and vsync
    // disappears, while import stays hidden because it needs Android.
    mivo_settings_set_device(s.get(), MIVO_OS_IOS, false);
    EXPECT_FALSE(mivo_option_hidden(s.get(), 33));
    EXPECT_TRUE(mivo_option_hidden(s.get(), 5));
    EXPECT_TRUE(mivo_option_hidden(s.get(), 36)) << "import only on Android";
    // The preset is still PS1 CUSTOM here: row 7 counts as part of it and row 8 does not, though
    // row 8 was reported as locked above.
    EXPECT_TRUE(mivo_option_in_preset(s.get(), 7));
    EXPECT_FALSE(mivo_option_in_preset(s.get(), 8));
}

TEST_F(Options, RenderResolutionShowsTheChoiceInEffect) {
    // A desktop drawing at the window's own height shows the choice it is on, not the phone's
    // automatic line count.
    mivo_settings_set_preset(s.get(), MIVO_PRESET_CUSTOM);
    mivo_settings_set_renderer(s.get(), MIVO_RENDERER_GL);
    // A render scale of 0 means drawing at the window's own height, which is the row's choice 0.
    mivo_settings_set_render_scale(s.get(), 0);
    EXPECT_EQ(mivo_option_get(&ctx, MIVO_SETTING_ROW_RESOLUTION), 0);
    EXPECT_EQ(text(MIVO_SETTING_ROW_RESOLUTION), text(MIVO_SETTING_ROW_RESOLUTION, 0));

    // A phone matches its screen by the times chosen: 0 is the automatic count.
    settings_ptr m = make_settings();
    // On a phone the same row follows the match times instead of the render scale.
    mivo_settings_set_device(m.get(), MIVO_OS_ANDROID, false);
    mivo_settings_set_preset(m.get(), MIVO_PRESET_ENHANCED);
    mivo_option_ctx mc = {m.get(), m.get(), nullptr, &rebind, nullptr};
    char current[128], choice[128];
    // For each number of times from 0 to 3 the text of the present value must equal the text of
    // the choice with that number, so the row and its list cannot drift apart.
    for (int times = 0; times <= 3; times++) {
        mivo_settings_set_match_times(m.get(), times);
        mivo_option_text(&mc, MIVO_SETTING_ROW_RESOLUTION, -1, current, sizeof current);
        mivo_option_text(&mc, MIVO_SETTING_ROW_RESOLUTION, times, choice, sizeof choice);
        EXPECT_STREQ(current, choice) << "match times " << times;
    }
}

// Walks one settings object through the console: showing, listing, changing, refusing, then
// applying. Later steps build on the values and held changes left by earlier ones.
TEST_F(Options, SystemCommandShowsFindsAndChanges) {
    mivo_settings_set_preset(s.get(), MIVO_PRESET_CUSTOM);
    // Starts at a value that is none of the console's results, so the 0 checked next must come
    // from the call.
    int r = 9;
    EXPECT_EQ(console("vsync", nullptr, &r), "vsync On");
    EXPECT_EQ(r, 0);
    EXPECT_EQ(console("vs", nullptr), "vsync On") << "a prefix of one row's name";
    // Three rows begin with "rend", so the prefix picks none of them and the command fails rather
    // than taking the first.
    EXPECT_EQ(console("rend", nullptr, &r), "system: more than one row 'rend' (system lists them)");
    EXPECT_EQ(r, -1);
    EXPECT_EQ(console("nothing", nullptr), "system: no row 'nothing' (system lists them)");
    // This row is on the installed page, yet the console answers as it does for an unknown name.
    EXPECT_EQ(console("debug_tools", nullptr), "system: no row 'debug_tools' (system lists them)");

    // Listing: one line per row, face choices made plain; face rows show with a pad.
    EXPECT_EQ(console(nullptr, nullptr).find("pad_square"), std::string::npos);
    // Without a pad the listing leaves the face rows out; once one is reported, pad_square
    // appears.
    mivo_settings_set_has_input(s.get(), true, true);
    std::string all = console(nullptr, nullptr, &r);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(all.substr(0, all.find('\n')), "vsync On");
    // The leading newline makes sure the row starts its own line. The value is the plain "SQ
    // Left", not the marker form the page draws.
    EXPECT_NE(all.find("\npad_square SQ Left"), std::string::npos) << all;

    // A full name wins over a prefix: "depth" also begins "depth_fog" but is not ambiguous. The
    // value is found whatever its case, and the result 1 reports a change.
    EXPECT_EQ(console("depth", "buffer", &r), "depth Buffer");
    EXPECT_EQ(r, 1);
    EXPECT_EQ(mivo_settings_depth(s.get()), MIVO_DEPTH_KIND_BUFFER);
    // A change made from the console is held for this run until `changes` applies or reverts it.
    EXPECT_TRUE(mivo_settings_held(s.get()));
    // Values compare without case or punctuation, so "OPENGL FAST" finds "OpenGL (fast)".
    EXPECT_EQ(console("renderer", "OPENGL FAST", &r), "renderer OpenGL (fast)");
    EXPECT_EQ(mivo_settings_renderer(s.get()), MIVO_RENDERER_GL);

    // The refusal must leave the row as it was, so it starts from a value different from the one
    // the earlier command set.
    mivo_settings_set_depth(s.get(), MIVO_DEPTH_KIND_REFINED);
    EXPECT_EQ(console("depth", "deepest", &r), "system: depth has no value 'deepest' (now Refined)");
    EXPECT_EQ(r, -1);
    EXPECT_EQ(mivo_settings_depth(s.get()), MIVO_DEPTH_KIND_REFINED) << "gone round once, back where it was";

    // "match" on a tall window reads like the 2X choice: a value no choice shows keeps match,
    // and a value that is a choice is found past that look-alike.
    mivo_settings_set_renderer(s.get(), MIVO_RENDERER_SOFTWARE);
    mivo_settings_set_render_scale(s.get(), 0);
    mivo_settings_set_window_size(s.get(), 1280, 1024);
    ASSERT_EQ(console("render_resolution", nullptr), "render_resolution PS1 2X");
    EXPECT_EQ(console("render_resolution", "unknown", &r), "system: render_resolution has no value 'unknown' (now PS1 2X)");
    EXPECT_EQ(r, -1);
    // The stored scale is checked rather than the text, because match and the fixed 2X choice
    // would both read "PS1 2X".
    EXPECT_EQ(mivo_settings_render_scale(s.get()), 0) << "the row keeps match";
    EXPECT_EQ(console("render_resolution", "ps1 1x", &r), "render_resolution PS1 1X");
    EXPECT_EQ(mivo_settings_render_scale(s.get()), 1);

    // Without a word, `changes` only reports what is held. The first apply settles it, so a second
    // finds nothing and still returns 0, while an unknown word gives -1.
    EXPECT_EQ(console("changes", nullptr), "system changes: for this run (apply or revert)");
    EXPECT_EQ(console("changes", "apply", &r), "system changes: applied (saved with the settings)");
    EXPECT_EQ(console("changes", "apply", &r), "system changes: none to apply");
    EXPECT_EQ(r, 0);
    EXPECT_EQ(console("changes", "later", &r), "system changes: apply or revert");
    EXPECT_EQ(r, -1);

    mivo_settings_set_preset(s.get(), MIVO_PRESET_ORIGINAL);
    // Under the original preset the row is locked, so even "next", which names no value, is
    // refused.
    EXPECT_EQ(console("render_aspect", "next", &r), "system: render_aspect is locked here");
    // Null settings give -1 even with no output buffer to write an answer into.
    EXPECT_EQ(mivo_settings_console(nullptr, nullptr, nullptr, nullptr, 0), -1);
}

// Words offered after `system`: row names when no row is given, otherwise that row's values in a
// form that can be typed.
TEST_F(Options, CompletionWords) {
    mivo_settings_set_preset(s.get(), MIVO_PRESET_CUSTOM);
    mivo_settings_set_renderer(s.get(), MIVO_RENDERER_VULKAN);
    char names[8][MIVO_CONSOLE_NAME];
    int n = mivo_settings_console_names(s.get(), "renderer", names, 8);
    std::vector<std::string> got(names, names + n);
    // The list starts at the present value and goes on in stepping order, followed by the two
    // stepping words. "OpenGL (fast)" becomes "opengl_fast": lower case, an underscore for the
    // space and no brackets.
    EXPECT_EQ(got, (std::vector<std::string>{"vulkan", "software", "opengl_fast", "next", "prev"}));
    EXPECT_EQ(mivo_settings_renderer(s.get()), MIVO_RENDERER_VULKAN) << "completion changes nothing";
    // The last argument caps the count, so a single slot gets one word although five would fit the
    // row.
    EXPECT_EQ(mivo_settings_console_names(s.get(), "renderer", names, 1), 1);
    n = mivo_settings_console_names(s.get(), nullptr, names, 3);
    EXPECT_EQ(n, 3);
    EXPECT_STREQ(names[0], "vsync");
    // An unknown row or null settings offer no words; neither counts as an error.
    EXPECT_EQ(mivo_settings_console_names(s.get(), "nothing", names, 8), 0);
    EXPECT_EQ(mivo_settings_console_names(nullptr, nullptr, names, 8), 0);
}

}  // namespace

// A window the player sized between two choices steps to the choice above it with RIGHT and to
// the one below it with LEFT; one smaller than every choice steps up to the smallest.
TEST_F(Options, AWindowSizeBetweenChoicesStepsToItsNeighbours) {
    mivo_resolution r[MIVO_DISPLAY_MODES_MAX];
    const int n = mivo_settings_window_choices(s.get(), r, MIVO_DISPLAY_MODES_MAX);
    // Stops the test before r[n - 2] and r[n - 1] are read from a list too short to hold them.
    ASSERT_GE(n, 3);
    const mivo_resolution above = r[n - 2], below = r[n - 1];  // the two smallest, largest first
    auto size = [&] {
        int w = 0, h = 0;
        mivo_settings_window_size(s.get(), &w, &h);
        return std::to_string(w) + "x" + std::to_string(h);
    };
    auto name = [](const mivo_resolution &k) { return std::to_string(k.width) + "x" + std::to_string(k.height); };
    // If the two smallest choices were 800x600 and 640x480, a 641x480 window would go right to
    // 800x600 and left to 640x480, and a 639x480 one right to 640x480. The last two cases start
    // exactly on a choice and must move to the next one.
    const struct {
        const char *what;
        int w, h, dir;
        std::string want;
    } steps[] = {
        {"between, RIGHT", below.width + 1, below.height, 1, name(above)},
        {"between, LEFT", below.width + 1, below.height, -1, name(below)},
        {"below all, RIGHT", below.width - 1, below.height, 1, name(below)},
        {"on a choice, RIGHT", below.width, below.height, 1, name(above)},
        {"on a choice, LEFT", above.width, above.height, -1, name(below)},
    };
    for (const auto &k : steps) {
        mivo_settings_set_window_size(s.get(), k.w, k.h);
        // The odd size must be stored exactly as given; if it were rounded to a choice, the step
        // would start from the wrong place.
        ASSERT_EQ(size(), std::to_string(k.w) + "x" + std::to_string(k.h)) << k.what;
        mivo_option_step(&ctx, MIVO_SETTING_ROW_WINDOW_RES, k.dir);
        EXPECT_EQ(size(), k.want) << k.what;
    }
}

// The LANGUAGE row names every language in letters the page can draw: without the Japanese face
// Japanese is named in letters, never a blank value.
TEST_F(Options, TheLanguageRowNamesJapaneseWithoutItsFace) {
    // An empty font directory stands in for a machine without the Japanese face.
    temp_dir empty;
    setenv("MIVO_FONTS", empty.path.c_str(), 1);
    // The reset comes after the variable is set, so the check below answers for the empty
    // directory and not for fonts found earlier.
    mivo_font_text_reset();
    ASSERT_FALSE(mivo_font_text_available(MIVO_TF_JAPANESE));
    EXPECT_EQ(text(MIVO_SETTING_ROW_LANGUAGE, 5), "JAPANESE");
    // The bar is how the lettering writes a C with a cedilla; the row's text keeps that code.
    EXPECT_EQ(text(MIVO_SETTING_ROW_LANGUAGE, 1), "FRANC|AIS") << "the lettering's own spelling, as the pages take it";
    // The environment and the font state outlast the test, so both are put back, the variable
    // first so the reset no longer meets the empty directory.
    unsetenv("MIVO_FONTS");
    mivo_font_text_reset();
}

namespace {

// A page source with "language" as its single row. Because it writes names[0] directly, it must
// turn away a max below 1 first.
int language_page(const char *name, char (*names)[64], int max, char *title, size_t title_size) {
    snprintf(title, title_size, "%s", name);
    if (strcmp(name, "system") != 0 || max < 1) return 0;
    snprintf(names[0], 64, "language");
    return 1;
}

}  // namespace

// The console's `system` answers write a value as a person reads it, not in the lettering's
// codes; a value typed in plain letters still finds it.
TEST_F(Options, TheConsoleWritesTheLanguageAsItReads) {
    // Takes the place of the fixture's page, whose rows do not include "language".
    mivo_option_pages_install(language_page);
    mivo_settings_set_language(s.get(), 1);
    // C3 87 is the cedilla letter in UTF-8, where the page text has a bar. The literal is split
    // because the A after \x87 would be read as another hex digit.
    EXPECT_EQ(console("language", nullptr), "language FRAN\xC3\x87" "AIS");
    // With one row on the page the whole listing equals the single answer, so it ends without a
    // newline.
    EXPECT_EQ(console(nullptr, nullptr), "language FRAN\xC3\x87" "AIS");
    mivo_option_pages_install(page_source);
}
