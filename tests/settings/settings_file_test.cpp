// "settings.txt": the writer's exact text, the round trip, every read rule, the older forms,
// bad input, and saves that fail or are interrupted.
#include "settings/display_modes.h"
#include "settings/paths.h"
#include "settings/settings.h"
#include "settings/settings_access.h"
#include "settings/settings_file.h"

#include "fixtures/child.h"
#include "fixtures/hostile_files.h"
#include "fixtures/log_lines.h"
#include "fixtures/settings_fixture.h"
#include "fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// The text a fresh object writes, line for line.
const char *const FRESH_TEXT =
    "# zobranavelisk settings\n"
    "render_scale 2\nmatch_times 0\nwindow_type 0\ndisplay_aspect 1\nicon_text 0\n"
    "music_volume 80\nsfx_volume 90\nshow_fps 0\ntouch_buttons 0\norientation 0\n"
    "menu_lettering 1\nbg_active 0\nbg_mute 1\ndisplay_out 0\nlanguage 0\nshow_logos 1\n"
    "show_intro 1\nannounce 1\nshow_score 0\nshow_hud 1\ndifficulty 1\nalt_song 0\nmono 0\n"
    "show_prompt 1\nmenu_help 0\nvsync 1\nfilter 0\nrenderer 3\nrender_hz 60\nlock_rate 0\n"
    "ps1_colour 0\ndither 0\naspect 0\nprojection 0\ndepth 0\nlighting 0\nfog 0\ntexturing 0\n"
    "preset 1\n"
    "window 1280 720\noutput_res 0 0\n"
    "icon_brand auto\n"
    "input_map 3\n"
    "bind 0 13 99\nbind 1 8 -1\nbind 2 112 -1\nbind 3 210 -1\nbind 4 209 -1\nbind 5 208 -1\n"
    "bind 6 207 -1\nbind 7 32 259\nbind 8 99 256\nbind 9 122 260\nbind 10 120 257\n"
    "bind 11 113 -1\nbind 12 101 -1\nbind 13 49 -1\nbind 14 9 -1\nbind 15 27 -1\n"
    "bind 16 210 -1\nbind 17 209 -1\nbind 18 208 -1\nbind 19 207 -1\n";

// FNV-1a in 64 bits: each byte is mixed in by xor first and the product is taken afterwards. The
// loop variable is unsigned so that a byte above 127 is not sign-extended into the upper bits.
// Having it here gives the tests a hash of the file's bytes that does not go through the program's
// own fingerprint code.
u64 fnv64(const std::string &text) {
    u64 h = 0xCBF29CE484222325ull;
    for (unsigned char c : text) h = (h ^ c) * 0x100000001B3ull;
    return h;
}

// Uses EXPECT and not ASSERT, because ASSERT returns without a value and so does not compile in a
// function that returns a string. A failed save shows up as a failure here and again in whatever
// the caller compares.
std::string saved_text(const mivo_settings *s) {
    temp_dir dir;
    std::string path = dir.file("settings.txt");
    EXPECT_TRUE(mivo_settings_save(s, path.c_str()));
    return read_text(path);
}

// An object with something in every optional line of the file.
settings_ptr busy_settings() {
    // The order matters. PS1 CUSTOM is edited before ENHANCED is chosen, so its values are
    // remembered and give the ps1_custom line, and what comes after the switch avoids the preset's
    // own values so that ENHANCED still stands when the file is written.
    settings_ptr s = make_settings();
    mivo_settings *p = s.get();
    mivo_settings_set_preset(p, MIVO_PRESET_PS1_CUSTOM);
    mivo_settings_set_render_scale(p, 3);
    mivo_settings_set_preset(p, MIVO_PRESET_ENHANCED);  // PS1 CUSTOM values remembered
    // Going to fullscreen and back leaves a remembered size for both window types, which is what
    // puts the two window_of_type lines into the file.
    mivo_settings_set_window_type(p, MIVO_WINDOW_TYPE_FULLSCREEN);
    mivo_settings_set_window_type(p, MIVO_WINDOW_TYPE_WINDOWED);
    // The mode ends where a fresh object starts, but it now counts as chosen. A fresh file has no
    // present_mode line, while this one has "present_mode 0".
    mivo_settings_set_present_mode(p, MIVO_PRESENT_STRETCH);
    mivo_settings_set_present_mode(p, MIVO_PRESENT_FIT);  // chosen, and ENHANCED still holds
    mivo_settings_set_icon_layout(p, "pads", "six");
    mivo_settings_set_icon_layout(p, "sticks", "round");
    // Set directly, because the program fills this field on entering the original look and the
    // object stands on ENHANCED, where a switch would have to change the preset.
    strcpy(p->icon_brand_before, "pads");
    // Fractions are written as whole ten-thousandths, so these become 1250, 9000 and 3333. They
    // are picked to survive that rounding; a value with more decimals would not come back the
    // same.
    float block[3] = {0.125f, 0.9f, 0.3333f};
    mivo_settings_set_touch_block(p, 1, MIVO_TOUCH_BLOCK_START, block);
    mivo_settings_set_bt_delay(p, -120);
    mivo_settings_set_menu_confirm(p, 1);
    mivo_settings_set_versus_unlock(p, 0);
    mivo_settings_set_press_early(p, 3);
    mivo_settings_set_output_res(p, 1920, 1080);
    // The new key takes the first place and pushes the default to the second: 'k' is 107 and the
    // default for this action is 210, so the line reads "bind 16 107 210".
    mivo_input_map_assign(mivo_settings_input_map(p), 'k', MIVO_ACTION_MENU_UP);
    // The one value here that must not reach the file. It does not disturb the round trip because
    // the fingerprint covers only what is written.
    mivo_settings_set_shader_choice(p, "effect warm\nparam warm amount 0.5\nscreen crt\n");
    return s;
}

}  // namespace

TEST(SettingsFile, FreshObjectText) {
    settings_ptr s = make_settings();
    std::string text = saved_text(s.get());
    EXPECT_EQ(text, FRESH_TEXT);
    // The -1 asks for the object as it stands; a projection of 0 or more would hash the changed
    // copy that mivo_settings_save_with_projection writes.
    EXPECT_EQ(mivo_settings_fingerprint(s.get(), -1, 0), fnv64(text))
        << "the fingerprint hashes exactly the bytes written";
    EXPECT_EQ(mivo_settings_fingerprint(nullptr, -1, 0), 0u);
}

// Every int the file keeps, by key, with a value no fresh object holds: read, stored in its own
// field, and written back under its key, in the file's order. Together the rows change every
// switch of the display options, so none of them is left out of the file.
TEST(SettingsFile, EveryKeyedFieldIsWrittenAndReadBack) {
#define AT(field) offsetof(mivo_settings, field)
    // The field is given as a byte offset, so one loop can check ints that sit in different nested
    // structs. The preset row uses PS1 CUSTOM because that preset accepts any values; ORIGINAL,
    // ENHANCED or PERFORMANCE with these values would be read as CUSTOM, which is also what a
    // fresh object holds. The rows follow the file's order, since the saved text is compared with
    // them as a whole.
    struct key_case {
        const char *key;
        size_t field;
        int value;
    } cases[] = {
        {"render_scale", AT(render_scale), 5},           {"match_times", AT(match_times), 2},
        {"window_type", AT(window_type), 1},             {"display_aspect", AT(display_aspect), 3},
        {"icon_text", AT(icon_text), 1},                 {"music_volume", AT(audio.music), 33},
        {"sfx_volume", AT(audio.sfx), 44},               {"show_fps", AT(display.show_fps), 1},
        {"touch_buttons", AT(display.touch_buttons), 2}, {"orientation", AT(orientation), 1},
        {"menu_confirm", AT(display.menu_confirm), 1},   {"menu_lettering", AT(display.menu_lettering), 0},
        {"bg_active", AT(display.bg_active), 1},         {"bg_mute", AT(display.bg_mute), 0},
        {"display_out", AT(display.display_out), 1},     {"language", AT(display.language), 4},
        {"show_logos", AT(display.show_logos), 0},       {"show_intro", AT(display.show_intro), 0},
        {"announce", AT(display.announce), 0},           {"show_score", AT(display.show_score), 1},
        {"show_hud", AT(display.show_hud), 0},           {"difficulty", AT(difficulty), 2},
        {"alt_song", AT(alt_song), 1},                   {"mono", AT(mono), 1},
        {"bt_delay", AT(bt_delay), -120},                {"show_prompt", AT(display.show_prompt), 0},
        {"intro_poses", AT(display.intro_poses), 1},     {"press_early", AT(display.press_early), 3},
        {"dancer_roam", AT(display.dancer_roam), 2},     {"fever_skip", AT(display.fever_skip), 1},
        {"loss_countdown", AT(display.loss_countdown), 1}, {"entered_steps", AT(display.entered_steps), 1},
        {"attack_button", AT(display.attack_button), 1}, {"debug_tools", AT(display.debug_tools), 1},
        {"error_line", AT(display.error_line), 0},       {"versus_unlock", AT(display.versus_unlock), 0},
        {"menu_help", AT(display.menu_help), 1},         {"vsync", AT(display.vsync), 0},
        {"filter", AT(display.filter), 1},               {"renderer", AT(display.renderer), 2},
        {"renderer_chosen", AT(renderer_chosen), 1},     {"renderer_mobile", AT(mobile_renderer), 3},
        {"render_hz", AT(display.render_rate), 144},     {"lock_rate", AT(display.lock_rate), 1},
        {"ps1_colour", AT(display.ps1_colour), 1},       {"dither", AT(display.dither), 1},
        {"aspect", AT(display.aspect), 1},               {"projection", AT(display.projection), 1},
        {"depth", AT(display.depth), 2},                 {"lighting", AT(display.lighting), 2},
        {"fog", AT(display.fog), 1},                     {"texturing", AT(display.texturing), 1},
        {"preset", AT(display.preset), MIVO_PRESET_PS1_CUSTOM},
    };
#undef AT
    // Copies the bytes out with memcpy, which is well defined for any offset, where reading
    // through a cast int pointer would lean on alignment and aliasing.
    auto field = [](const mivo_settings *s, size_t at) {
        int v;
        memcpy(&v, reinterpret_cast<const char *>(s) + at, sizeof v);
        return v;
    };
    // A square window has no display aspect of its own, so the one read stays.
    std::string text = "window 1000 1000\n", want;
    // The same lines go into both strings. The text to read also has the window line in front,
    // which is left out of the wanted text because the writer puts the window after the keyed
    // lines.
    for (const key_case &c : cases) {
        text += std::string(c.key) + " " + std::to_string(c.value) + "\n";
        want += std::string(c.key) + " " + std::to_string(c.value) + "\n";
    }
    settings_ptr fresh = make_settings(), read = settings_from_text(text);
    for (const key_case &c : cases) {
        // A value equal to the fresh one would pass even if the key were never read, so the table
        // itself is checked too.
        EXPECT_NE(field(fresh.get(), c.field), c.value) << c.key << ": a fresh object's value shows nothing";
        EXPECT_EQ(field(read.get(), c.field), c.value) << c.key << " is not read into its field";
    }
    std::string saved = saved_text(read.get());
    // Skips the heading line. The search for the end below looks for "window " with its space, so
    // it passes over window_type and stops at the window's size line, the first one after the
    // keyed ints.
    const size_t keyed = saved.find('\n') + 1;
    EXPECT_EQ(saved.substr(keyed, saved.find("window ") - keyed), want) << "the keyed lines, in order";
    // A display option added or removed breaks the build here, which sends whoever does it to the
    // table above and to the loop below.
    static_assert(sizeof(mivo_display_options) == 39 * sizeof(int), "the display options are 39 ints");
    // Walks the display options as a plain run of ints. An option without a row in the table keeps
    // its fresh value after the read, so it is caught here by its index even though no row
    // mentions it.
    for (size_t i = 0; i < 39; i++) {
        const size_t at = offsetof(mivo_settings, display) + i * sizeof(int);
        EXPECT_NE(field(read.get(), at), field(fresh.get(), at)) << "display option " << i << " has no key";
    }
}

TEST(SettingsFile, SaveThenLoadKeepsTheFingerprint) {
    // The fresh object covers a file without optional lines, the busy one a file with them.
    for (bool busy : {false, true}) {
        SCOPED_TRACE(busy ? "busy" : "fresh");
        settings_ptr s = busy ? busy_settings() : make_settings();
        temp_dir dir;
        std::string path = dir.file("settings.txt");
        ASSERT_TRUE(mivo_settings_save(s.get(), path.c_str()));
        settings_ptr back = make_settings();
        ASSERT_TRUE(mivo_settings_load(back.get(), path.c_str()));
        // Equal fingerprints mean that both objects would write the same bytes, so a value lost or
        // altered in reading shows up even if no getter is called for it.
        EXPECT_EQ(mivo_settings_fingerprint(back.get(), -1, 0),
                  mivo_settings_fingerprint(s.get(), -1, 0))
            << read_text(path);
        EXPECT_TRUE(mivo_settings_system_equal(back.get(), s.get()));
        EXPECT_EQ(resolution_of(back.get()), resolution_of(s.get()));
    }
    std::string busy = saved_text(busy_settings().get());
    // The line ends on both sides make these matches of whole lines, so a key that merely ends the
    // same way, or a number with more digits, does not count. The touch block 0.125, 0.9, 0.3333
    // appears as 1250 9000 3333, and the ps1_custom line starts with the edited render scale 3.
    for (const char *line :
         {"\nwindow_of_type 0 1280 720\n", "\nwindow_of_type 2 1280 720\n", "\npresent_mode 0\n",
          "\nicon_brand_before pads\n", "\nicon_layout pads six\n", "\nicon_layout sticks round\n",
          "\ntouch_block 1 2 1250 9000 3333\n", "\nps1_custom 3 0 0 1 1 0 0 0 0 0 2\n",
          "\nbt_delay -120\n", "\nmenu_confirm 1\n", "\nversus_unlock 0\n", "\npress_early 3\n",
          "\noutput_res 1920 1080\n", "\nbind 16 107 210\n", "\npreset 2\n"})
        EXPECT_NE(busy.find(line), std::string::npos) << "missing" << line << "in\n" << busy;
}

// Whatever a file held, the text saved from it reads back as the same text: a map read in the
// older per-key form is completed as one of bind lines.
TEST(SettingsFile, WhatIsSavedReadsBackTheSame) {
    // An action holds two keys and a legacy "key" line puts its code in the first place. Three
    // such lines for one action therefore push the first code out altogether: after 8, 97 and 98
    // the action holds 98 and 97, and 8 belongs to nobody.
    struct {
        const char *what, *text;
    } cases[] = {
        {"bind lines without ESCAPE's", "input_map 3\nbind 1 -1 -1\nbind 2 -1 -1\nbind 16 -1 -1\nbind 17 -1 -1\n"},
        {"BACK's key taken, then pushed out", "key 8 8\nkey 97 8\nkey 98 8\n"},
        {"PAUSE's key taken, then pushed out", "key 112 1\nkey 113 1\nkey 114 1\n"},
        {"every menu direction's key taken", "key 207 8\nkey 208 8\nkey 209 8\nkey 210 8\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The first save turns whatever was read into bind lines; the second reads only those. A
        // map left incomplete by the first read would be completed by the second and the texts
        // would differ.
        const std::string once = saved_text(settings_from_text(c.text).get());
        const std::string twice = saved_text(settings_from_text(once).get());
        EXPECT_EQ(twice, once);
    }
    // BACK keeps Backspace after a legacy file took it away and left it nowhere.
    settings_ptr s = settings_from_text(cases[1].text);
    EXPECT_EQ(mivo_input_map_key(mivo_settings_input_map(s.get()), MIVO_ACTION_BACK, 0), 8);
}

// The shader effects' choice is theirs to keep in their own file: the settings file neither
// writes it nor takes it from lines of its own.
TEST(SettingsFile, ShaderChoiceStaysOutOfTheFile) {
    settings_ptr s = make_settings();
    mivo_settings_set_shader_choice(s.get(), "effect warm\nparam warm amount 0.5\n");
    // Without this the next check would prove nothing, since a choice that was never taken could
    // not turn up in the file either.
    EXPECT_TRUE(mivo_settings_shader_choice_known(s.get()));
    EXPECT_EQ(saved_text(s.get()).find("shader"), std::string::npos);
    // Neither of the first two lines is a key of this file, so both are passed over, along with
    // the words that follow them.
    const char text[] = "shaders 1\nshader effect warm\nlanguage 2\n";
    settings_ptr read = settings_from_text(text);
    EXPECT_FALSE(mivo_settings_shader_choice_known(read.get()));
    EXPECT_EQ(mivo_settings_language(read.get()), 2) << "the lines after read as ever";
    const u32 before = mivo_settings_revision(s.get());
    // A text of exactly MIVO_SHADER_CHOICE_MAX characters is already refused, so the longest one
    // accepted is at least one character shorter.
    mivo_settings_set_shader_choice(s.get(), std::string(MIVO_SHADER_CHOICE_MAX, 'x').c_str());
    EXPECT_EQ(mivo_settings_revision(s.get()), before) << "too long: refused";
}

TEST(SettingsFile, SaveWithProjectionWritesAChangedCopy) {
    settings_ptr s = make_settings();
    temp_dir dir;
    std::string path = dir.file("settings.txt");
    // The last two arguments replace the projection and the preset in what is written: 1 and 2
    // here, where the object itself holds 0 and 1.
    ASSERT_TRUE(mivo_settings_save_with_projection(s.get(), path.c_str(), 1, 2));
    std::string text = read_text(path);
    EXPECT_NE(text.find("\nprojection 1\n"), std::string::npos);
    EXPECT_NE(text.find("\npreset 2\n"), std::string::npos);
    // Given the same two arguments, the fingerprint matches the changed copy, so a caller can tell
    // whether a file already holds that text without writing it.
    EXPECT_EQ(fnv64(text), mivo_settings_fingerprint(s.get(), 1, 2));
    EXPECT_EQ(mivo_settings_projection(s.get()), 0) << "the object itself is unchanged";
    EXPECT_NE(mivo_settings_fingerprint(s.get(), 1, 2), mivo_settings_fingerprint(s.get(), -1, 2));
    // The preset argument counts only together with a projection. With -1 the 2 is disregarded and
    // the result is that of the unchanged object.
    EXPECT_EQ(mivo_settings_fingerprint(s.get(), -1, 2), mivo_settings_fingerprint(s.get(), -1, 0))
        << "a negative projection leaves the preset alone too";
}

// The renderer the player picked outright survives a save and a load, and so does the default's
// being only a default; a preset's renderer is the preset's. Older files carry no mark and read
// as the default.
TEST(SettingsFile, TheRenderersChoiceIsKept) {
    // The renderer alone cannot tell a default from a choice, so each row states both. Two rows
    // end on Vulkan and differ only in the mark, and three end on GL, of which one was chosen
    // outright.
    struct step_case {
        const char *what;
        void (*edit)(mivo_settings *);
        int renderer;
        bool chosen;
    } cases[] = {
        {"the default", [](mivo_settings *) {}, MIVO_RENDERER_VULKAN, false},
        {"Vulkan chosen", [](mivo_settings *s) {
             // Goes by way of GL so that the last call is a real change, although it ends on the
             // renderer the object started with.
             mivo_settings_choose_renderer(s, MIVO_RENDERER_GL);
             mivo_settings_choose_renderer(s, MIVO_RENDERER_VULKAN);
         }, MIVO_RENDERER_VULKAN, true},
        {"OpenGL chosen", [](mivo_settings *s) { mivo_settings_choose_renderer(s, MIVO_RENDERER_GL); },
         MIVO_RENDERER_GL, true},
        {"set, not chosen", [](mivo_settings *s) { mivo_settings_set_renderer(s, MIVO_RENDERER_GL); },
         MIVO_RENDERER_GL, false},
        {"a preset after the choice", [](mivo_settings *s) {
             // The preset brings its own renderer and drops the mark with it; otherwise GL would
             // be saved as if the player had picked it.
             mivo_settings_choose_renderer(s, MIVO_RENDERER_VULKAN);
             mivo_settings_set_preset(s, MIVO_PRESET_ORIGINAL);
         }, MIVO_RENDERER_GL, false},
    };
    for (const step_case &c : cases) {
        SCOPED_TRACE(c.what);
        settings_ptr s = make_settings();
        c.edit(s.get());
        std::string text = saved_text(s.get());
        // The mark has a line only when it is set, which keeps the text of a fresh object
        // unchanged.
        EXPECT_EQ(text.find("renderer_chosen") != std::string::npos, c.chosen) << text;
        settings_ptr back = settings_from_text(text);
        EXPECT_EQ(mivo_settings_renderer(back.get()), c.renderer);
        EXPECT_EQ(mivo_settings_renderer_chosen(back.get()), c.chosen);
    }
    EXPECT_FALSE(mivo_settings_renderer_chosen(settings_from_text("renderer 3\n").get()));
    // The mark follows the renderer in the file, and the key after it must still be read as a key,
    // so reading the mark has to take exactly one number.
    settings_ptr marked = settings_from_text("renderer 3\nrenderer_chosen 1\nlanguage 2\n");
    EXPECT_TRUE(mivo_settings_renderer_chosen(marked.get()));
    EXPECT_EQ(mivo_settings_language(marked.get()), 2) << "the line after the mark still reads";
    EXPECT_EQ(saved_text(make_settings().get()), FRESH_TEXT) << "a fresh file is as before";
}

// Each key's number is stored by its read rule.
TEST(SettingsFile, ReadRules) {
    struct rule_case {
        // The file's rules are not the setters' rules. A delay of -900 is clamped to -200 here,
        // while the setter ignores 600; a difficulty of 7 is ignored and leaves 1, while the
        // setter clamps 5 to 2. Where a row is ignored, the expected number is a fresh object's
        // value. Several pairs may share a line, because the reader goes by words for these keys.
        const char *text;
        int (*get)(const mivo_settings *);
        int expect;
    } cases[] = {
        {"music_volume 150", mivo_settings_music_volume, 100},   // clamp
        {"sfx_volume -3", mivo_settings_sfx_volume, 0},
        {"bt_delay -900", mivo_settings_bt_delay, -200},
        {"language 9", mivo_settings_language, 0},               // first
        {"language 4", mivo_settings_language, 4},
        {"menu_confirm 4", mivo_settings_menu_confirm, 0},
        {"lighting 3", mivo_settings_lighting, 0},
        {"difficulty 7", mivo_settings_difficulty, 1},           // ignore
        {"render_scale 9", mivo_settings_render_scale, 2},
        {"render_hz 1001", mivo_settings_render_rate, 60},
        {"render_hz 144", mivo_settings_render_rate, 144},
        {"touch_buttons 3", mivo_settings_touch_buttons, 0},
        {"show_fps 5", mivo_settings_show_fps, 1},               // switch
        {"show_hud -1", mivo_settings_show_hud, 1},
        {"show_hud 0", mivo_settings_show_hud, 0},
        {"dither 2", mivo_settings_dither, 1},
        {"intro_poses 1", mivo_settings_intro_poses_choice, 1},
        {"intro_poses 2", mivo_settings_intro_poses_choice, -1},
        {"versus_unlock 0", mivo_settings_versus_unlock, 0},
        {"music_volume 2147483648", mivo_settings_music_volume, 100},  // saturates
        {"music_volume -99999999999999999999", mivo_settings_music_volume, 0},
        {"music_volume +7", mivo_settings_music_volume, 7},
        {"music_volume 12abc", mivo_settings_music_volume, 12},
        {"music_volume language 3", mivo_settings_music_volume, 80},  // no number: skipped
        {"music_volume language 3", mivo_settings_language, 3},       // and read as a key
        {"music_volume - 5", mivo_settings_music_volume, 80},
        {"window_scale 3 language 2", mivo_settings_language, 2},     // dropped number
        {"icon_set 1 language 2", mivo_settings_language, 2},
        {"render_rate 4", mivo_settings_render_rate, 144},            // older rate index
        {"render_rate 5", mivo_settings_render_rate, 0},
        {"render_rate 6", mivo_settings_render_rate, 60},
        {"render_rate -1", mivo_settings_render_rate, 60},
        {"resolution 1280 720 window 1280 720", mivo_settings_render_scale, 2},
        {"resolution 1280 200", mivo_settings_render_scale, 1},
        {"resolution 4000 4000", mivo_settings_render_scale, 8},
        {"resolution 0 720", mivo_settings_render_scale, 2},
        {"renderer_mobile 1", [](const mivo_settings *s) { return s->mobile_renderer; }, 0},
        {"renderer_mobile 3", [](const mivo_settings *s) { return s->mobile_renderer; }, 3},
        {"present_mode 1", [](const mivo_settings *s) { return s->present_chosen * 10 + s->present_mode; }, 10},
        {"present_mode 2", [](const mivo_settings *s) { return s->present_chosen * 10 + s->present_mode; }, 12},
        {"present_mode 3", [](const mivo_settings *s) { return s->present_chosen * 10 + s->present_mode; }, 0},
        {"window 2560 1080", mivo_settings_display_aspect, 3},  // follows the window
        {"window 1280 1024 display_aspect 2", mivo_settings_display_aspect, 2},
        // 21:9 chosen on a desktop no 21:9 window fits: the window kept its 16:10 size.
        {"window 1680 1050 display_aspect 3", mivo_settings_display_aspect, 3},
        {"window 0 1080", [](const mivo_settings *s) { return s->window.width; }, 1280},
        {"window 99999999 99999999", [](const mivo_settings *s) { return s->window.width; }, 1280},
        {"window 16384 9216", [](const mivo_settings *s) { return s->window.width; }, 16384},
        {"window_of_type 1 16385 900", [](const mivo_settings *s) { return s->window_by_type[1].width; }, 0},
        // Where the window stood and whether it was maximised: the next start opens it so.
        {"window_at 120 -90", [](const mivo_settings *s) { int x = 0, y = 0; return mivo_settings_window_place(s, &x, &y) ? x * 1000 + y : -1; }, 119910},
        {"window_at 99999999 5", [](const mivo_settings *s) { return mivo_settings_window_place(s, nullptr, nullptr) ? 1 : 0; }, 0},
        {"window_maximised 1", [](const mivo_settings *s) { return mivo_settings_window_maximised(s) ? 1 : 0; }, 1},
        {"window_maximised 7", [](const mivo_settings *s) { return mivo_settings_window_maximised(s) ? 1 : 0; }, 0},
        {"output_res 800 -1", [](const mivo_settings *s) { return s->output_res.width; }, 0},
        {"window_of_type 3 800 600", [](const mivo_settings *s) { return s->window_by_type[0].width + s->window_by_type[2].width; }, 0},
        {"window_of_type 2 800 600", [](const mivo_settings *s) { return s->window_by_type[2].width; }, 800},
        {"ps1_custom 1 2 3", [](const mivo_settings *s) { return s->ps1_custom_valid; }, 0},
        {"ps1_custom 1 2 3 4 5 6 7 8 9 10 11", [](const mivo_settings *s) { return s->ps1_custom[10] * s->ps1_custom_valid; }, 11},
        {"input_map x language 3", mivo_settings_language, 0},  // reading stops
        {"input_map 3 language 3", mivo_settings_language, 3},
        {"# zobranavelisk settings language 1 # comment", mivo_settings_language, 1},
    };
    // Some rows pack two facts into one number. "window_at 120 -90" gives 120 * 1000 - 90 =
    // 119910. For present_mode, ten stands for the chosen mark, so 2 gives 12, 1 gives 10 (chosen,
    // but mode 0) and 3 gives 0 (refused). For window_of_type 3, the widths of types 0 and 2 are
    // added so that a stray write to either would show. The short ps1_custom line leaves its valid
    // mark at 0, as eleven numbers are needed.
    for (const rule_case &c : cases) {
        settings_ptr s = settings_from_text(c.text);
        EXPECT_EQ(c.get(s.get()), c.expect) << c.text;
    }
}

TEST(SettingsFile, IconNamesAndTouchBlocks) {
    settings_ptr s = settings_from_text(
        "icon_brand abcdefghijklmnopqrstuvwxyz0123 language 2\n"
        "icon_layout pads\n"
        "icon_layout sticks round\n"
        "touch_block 0 1 5000 -20 30000\n"
        "touch_block 2 1 5000 5000 5000\n"
        "touch_block 1 4 5000 5000 5000\n"
        "touch_block 1 0 100 200\n");
    // The setter refuses a name that is too long, but the file's reader cuts it and keeps the
    // start.
    EXPECT_STREQ(mivo_settings_icon_brand(s.get()), "abcdefghijklmnopqrstuvw")
        << "a brand is cut at 23 characters";
    EXPECT_EQ(mivo_settings_language(s.get()), 2) << "the rest of the long word was skipped";
    // A line short of a word takes the next line's first word; the rest of that line is skipped.
    EXPECT_STREQ(mivo_settings_icon_layout(s.get(), "pads"), "icon_layout");
    EXPECT_STREQ(mivo_settings_icon_layout(s.get(), "sticks"), "");
    float v[3];
    // Ten-thousandths become fractions and are clamped to 0 and 1: 5000 gives 0.5, -20 gives 0 and
    // 30000 gives 1.
    mivo_settings_touch_block(s.get(), 0, 1, v);
    EXPECT_EQ(v[0], 0.5f);
    EXPECT_EQ(v[1], 0.0f);
    EXPECT_EQ(v[2], 1.0f);
    // Walks the two sets of four blocks. The lines with set 2, with block 4 and with just two
    // numbers must have stored nothing, so apart from the one valid block, everything still has
    // the third value 0 that marks an unset block.
    for (int u = 0; u < 2; u++)
        for (int b = 0; b < 4; b++) {
            if (u == 0 && b == 1) continue;
            mivo_settings_touch_block(s.get(), u, b, v);
            EXPECT_EQ(v[2], 0.0f) << u << " " << b;
        }
}

TEST(SettingsFile, InputMapFromBindLines) {
    // Answers with the key an action holds in place 0 or 1, or -1 when that place is empty.
    auto key = [](const settings_ptr &s, int action, int place) {
        return mivo_input_map_key(mivo_settings_input_map(s.get()), action, place);
    };
    // Bind lines without menu directions: they take the battle directions' keys.
    settings_ptr s = settings_from_text(
        "input_map 3\n"
        "bind 3 119 210\nbind 4 115 -1\nbind 0 27 13\nbind 7 32 32\nbind 9 300 122\n"
        "bind 8 99 256 7\n"  // a line with an extra word: the word is skipped
        "bind 25 1 2\nbind -1 1 2\n");
    // The text binds action 3, the battle's up, to 119 and 210 and has no menu lines, so the
    // menu's up takes over both keys in the same order.
    EXPECT_EQ(key(s, MIVO_ACTION_MENU_UP, 0), 119);
    EXPECT_EQ(key(s, MIVO_ACTION_MENU_UP, 1), 210);
    EXPECT_EQ(key(s, MIVO_ACTION_MENU_DOWN, 0), 115);
    // Action 5 has no line in the text, so it has its default 208, and the menu's left copies
    // that.
    EXPECT_EQ(key(s, MIVO_ACTION_MENU_LEFT, 0), 208);
    EXPECT_EQ(key(s, MIVO_ACTION_ESCAPE, 0), 27);
    EXPECT_EQ(key(s, MIVO_ACTION_ESCAPE, 1), -1);
    // The line gave 27 first and 13 second. With 27 removed, 13 moves up to the first place and
    // the second is left empty.
    EXPECT_EQ(key(s, MIVO_ACTION_CONFIRM, 0), 13) << "Escape is taken from every other action";
    EXPECT_EQ(key(s, MIVO_ACTION_CONFIRM, 1), -1);
    EXPECT_EQ(key(s, MIVO_ACTION_SQUARE, 0), 32);
    EXPECT_EQ(key(s, MIVO_ACTION_SQUARE, 1), -1) << "a repeated key is dropped";
    // 300 lies outside the key codes and leaves its place empty. Unlike the Escape case above, the
    // second key does not move up, so 122 stays in place 1.
    EXPECT_EQ(key(s, MIVO_ACTION_TRIANGLE, 0), -1) << "a key outside the codes is empty";
    EXPECT_EQ(key(s, MIVO_ACTION_TRIANGLE, 1), 122);
    // The extra 7 at the end of that line did not shift the reading of later lines. The two lines
    // after it name actions 25 and -1, which do not exist.
    EXPECT_EQ(key(s, MIVO_ACTION_CIRCLE, 1), 256);

    // A menu direction bound: the others stay empty. ESCAPE's line alone counts as bound.
    s = settings_from_text("bind 16 119 -1\n");
    EXPECT_EQ(key(s, MIVO_ACTION_MENU_UP, 0), 119);
    EXPECT_EQ(key(s, MIVO_ACTION_MENU_DOWN, 0), 209) << "unchanged default of a menu line";
    s = settings_from_text("bind 15 65 -1\nbind 17 -1 -1\n");
    // Escape cannot be bound to something else from the file: the line asks for 65 and the action
    // still holds 27.
    EXPECT_EQ(key(s, MIVO_ACTION_ESCAPE, 0), 27);
    // A line with two -1 entries is a deliberate emptying. It counts as a menu line, so the battle
    // direction is not copied in and the place stays empty.
    EXPECT_EQ(key(s, MIVO_ACTION_MENU_DOWN, 0), -1);
    EXPECT_EQ(key(s, MIVO_ACTION_MENU_UP, 0), 210);
    s = settings_from_text("bind 15 65 -1\n");
    EXPECT_EQ(key(s, MIVO_ACTION_MENU_UP, 0), 210) << "emptied, then refilled from UP";

    // With any "key" line the map is the default map changed by the legacy entries.
    s = settings_from_text("bind 7 65 -1\nkey 99 1\nkey 264 1\nkey 13 8\n");
    // The bind line asked for 65 and is dropped because legacy lines are present. The default 32
    // is pushed to the second place by 99, and 264, which is outside the codes, leaves no trace.
    EXPECT_EQ(key(s, MIVO_ACTION_SQUARE, 0), 99);
    EXPECT_EQ(key(s, MIVO_ACTION_SQUARE, 1), 32);
    // 99 was also the circle's first key by default. Giving it to the square takes it from the
    // circle, whose second key 256 moves up.
    EXPECT_EQ(key(s, MIVO_ACTION_CIRCLE, 0), 256);
    EXPECT_EQ(key(s, MIVO_ACTION_CONFIRM, 0), 13);
}

TEST(SettingsFile, PresetsAfterLoading) {
    // A named preset in a file holds only if the values agree with it; otherwise it is read as
    // CUSTOM, as with depth 1 under ENHANCED or renderer 3 under PERFORMANCE. Filter 1 breaks
    // ORIGINAL but not ENHANCED. Two older forms are accepted and corrected: ORIGINAL with scale 2
    // becomes scale 1, and PERFORMANCE with scale 1 becomes scale 0. PS1 CUSTOM takes any values.
    // The last row has ORIGINAL's values under CUSTOM and stays CUSTOM, since on a desktop nothing
    // renames it.
    struct preset_case {
        const char *text;
        int preset;
        int render_scale;
    } cases[] = {
        {"preset 0 render_scale 1 ps1_colour 1 aspect 1 renderer 2", 0, 1},
        {"preset 0 render_scale 1 ps1_colour 1 aspect 1 renderer 2 filter 1", 1, 1},
        {"preset 0 render_scale 2 ps1_colour 1 aspect 1 renderer 2", 0, 1},  // older ORIGINAL
        {"preset 3 render_scale 1 ps1_colour 1 aspect 1 renderer 2", 3, 0},  // older PERFORMANCE
        {"preset 3 render_scale 0 ps1_colour 1 aspect 1 renderer 3", 1, 0},
        {"preset 2 render_scale 0 projection 1 depth 2 texturing 1 fog 1 lighting 2 renderer 2 "
         "filter 1",
         2, 0},
        {"preset 2 render_scale 0 projection 1 depth 1 texturing 1 fog 1 lighting 2 renderer 2",
         1, 0},
        {"preset 4 render_scale 5", 4, 5},
        {"preset 1 render_scale 1 ps1_colour 1 aspect 1 renderer 2", 1, 1},
    };
    for (const preset_case &c : cases) {
        // Loading an ENHANCED file can change the program-wide enhanced renderer, so it is put
        // back before each row; otherwise the result of one row would decide what the next one
        // compares against.
        mivo_settings_set_enhanced_renderer(nullptr, MIVO_RENDERER_GL);
        settings_ptr s = settings_from_text(c.text);
        EXPECT_EQ(mivo_settings_preset(s.get()), c.preset) << c.text;
        EXPECT_EQ(mivo_settings_render_scale(s.get()), c.render_scale) << c.text;
    }
    // A loaded ENHANCED file sets the program's enhanced renderer.
    settings_ptr s = settings_from_text(
        "preset 2 render_scale 0 projection 1 depth 2 texturing 1 fog 1 lighting 2 renderer 3");
    EXPECT_EQ(mivo_settings_enhanced_renderer(), MIVO_RENDERER_VULKAN);
    EXPECT_EQ(mivo_settings_preset(s.get()), MIVO_PRESET_ENHANCED);
    // These tests have no fixture that cleans up after them, so the value is put back by hand for
    // whichever test runs next.
    mivo_settings_set_enhanced_renderer(nullptr, MIVO_RENDERER_GL);
}

TEST(SettingsFile, LoadReportsTheFramebufferAlways) {
    settings_ptr s = make_settings();
    change_log log;
    log.attach(s.get());
    // The handler answers 0 to show that its answer does not clear the pending changes, which
    // mivo_settings_take_changes must still hand out below.
    log.answer = 0;
    // An empty text changes no value, so any flag seen afterwards comes from the load itself and
    // not from a difference.
    ASSERT_TRUE(mivo_settings_load_text(s.get(), "", 0));
    EXPECT_EQ(log.take(), MIVO_SETTING_RESIZE | MIVO_SETTING_REPROJECT)
        << "reported although the size is the same";
    EXPECT_EQ(mivo_settings_take_changes(s.get()), MIVO_SETTING_RESIZE | MIVO_SETTING_REPROJECT)
        << "pending whatever the handler answered";
    // The size a fresh object has at render scale 2, so the report above was made with nothing
    // resized.
    EXPECT_EQ(resolution_of(s.get()), std::make_pair(910, 512));
}

TEST(SettingsFile, CutFilesAreReadUpToTheCut) {
    std::string full = saved_text(busy_settings().get());
    settings_ptr whole = settings_from_text(full);
    // Tries every length from nothing to the whole text, and so cuts inside keys, between numbers
    // and in the middle of a digit run. Each load must succeed; the values are compared only for
    // the full length, since a cut file rightly holds fewer.
    for (size_t cut = 0; cut <= full.size(); cut++) {
        settings_ptr s = make_settings();
        // The text goes on after the cut, with no terminator there, so the reader has to keep to
        // the length it is given.
        ASSERT_TRUE(mivo_settings_load_text(s.get(), full.data(), cut));
        if (cut == full.size()) {
            EXPECT_EQ(mivo_settings_fingerprint(s.get(), -1, 0),
                      mivo_settings_fingerprint(whole.get(), -1, 0));
        }
    }
    // A file cut in the middle of a line stores nothing of that line.
    settings_ptr s = settings_from_text("language 3\nwindow 800");
    EXPECT_EQ(mivo_settings_language(s.get()), 3);
    // The height is missing, so the width that was there is not taken by itself and the default
    // 1280 stays.
    EXPECT_EQ(s->window.width, 1280);
    s = settings_from_text("language 3\nmusic_vol");
    EXPECT_EQ(mivo_settings_music_volume(s.get()), 80);
    // The length 11 is given because a string built from the literal alone would end at the NUL.
    // It counts eight letters, the NUL, a space and the digit.
    s = settings_from_text(std::string("language\0 3", 11));
    EXPECT_EQ(mivo_settings_language(s.get()), 0) << "a NUL is part of a word";
}

// A damaged window line read on a phone, where an upright window becomes a landscape band.
TEST(SettingsFile, DamagedWindowOnAPhone) {
    for (const char *line : {"window 1 2\n", "window 1 1\n", "window 1 1024\n"}) {
        SCOPED_TRACE(line);
        settings_ptr s = make_settings();
        // Set before the text is loaded, so that the load works out the framebuffer by the phone's
        // rule for upright windows.
        mivo_settings_set_device(s.get(), MIVO_OS_ANDROID, false);
        mivo_settings_load_text(s.get(), line, strlen(line));
        int w = 0, h = 0;
        mivo_settings_resolution(s.get(), &w, &h);
        // Scaling a window one pixel wide can round a side down to 0. Both sides must stay at 1 or
        // more so that a framebuffer can be made from them.
        EXPECT_GE(w, 1);
        EXPECT_GE(h, 1);
    }
}

TEST(SettingsFile, MissingAndEmptyFiles) {
    temp_dir dir;
    settings_ptr s = make_settings();
    // Language 4 is not the default, so a load that reset the object before finding the file
    // missing would show up in the folded hash and in the check after the empty file.
    mivo_settings_set_language(s.get(), 4);
    u32 before = mivo_settings_fold(s.get(), MIVO_FNV_BASIS);
    EXPECT_FALSE(mivo_settings_load(s.get(), dir.file("none.txt").c_str()));
    EXPECT_EQ(mivo_settings_fold(s.get(), MIVO_FNV_BASIS), before) << "nothing changed";
    EXPECT_FALSE(mivo_settings_load(nullptr, dir.file("none.txt").c_str()));
    EXPECT_FALSE(mivo_settings_load(s.get(), nullptr));

    ASSERT_TRUE(write_text(dir.file("empty.txt"), ""));
    // An empty file counts as read, unlike a missing one, although both leave the values as they
    // were.
    EXPECT_TRUE(mivo_settings_load(s.get(), dir.file("empty.txt").c_str()));
    EXPECT_EQ(mivo_settings_language(s.get()), 4) << "an empty file keeps the values";
}

// The save goes through a temporary of its own: a failure leaves the old file and the object whole.
TEST(SettingsFile, FailedSavesChangeNothing) {
    temp_dir dir;
    std::string path = dir.file("settings.txt");
    // The old content differs from anything the object would write, so a partial or complete
    // replacement is visible afterwards.
    ASSERT_TRUE(write_text(path, "language 2\n"));
    settings_ptr s = make_settings();
    u32 before = mivo_settings_fold(s.get(), MIVO_FNV_BASIS);

    {
        // Saves are made to fail as on a full disk for as long as this object lives. The inner
        // braces end that before the checks below, which need the file system in its normal state.
        full_disk none;
        EXPECT_FALSE(mivo_settings_save(s.get(), path.c_str()));
        EXPECT_FALSE(mivo_settings_save_with_projection(s.get(), path.c_str(), 1, 1));
    }
    EXPECT_EQ(read_text(path), "language 2\n");
    // The listing holds the settings file alone, so the temporary was removed on the failing path
    // too.
    EXPECT_EQ(names_in(dir.path), "settings.txt\n") << "a temporary was left";

    EXPECT_FALSE(mivo_settings_save(s.get(), dir.file("missing/settings.txt").c_str()));
    std::string folder = dir.file("folder");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    // Here the failure comes late: the temporary can be written beside the folder, and it is the
    // replacing that cannot succeed. The listing afterwards shows that this path cleans up as
    // well.
    EXPECT_FALSE(mivo_settings_save(s.get(), folder.c_str())) << "a folder cannot be replaced";
    EXPECT_EQ(names_in(dir.path), "folder\nsettings.txt\n") << "a temporary was left";
    EXPECT_FALSE(mivo_settings_save(nullptr, path.c_str()));
    EXPECT_FALSE(mivo_settings_save(s.get(), nullptr));
    // The folded hash covers the attempts above, including the one with a projection, which must
    // work on a copy and leave the object's own projection and preset alone.
    EXPECT_EQ(mivo_settings_fold(s.get(), MIVO_FNV_BASIS), before);
}

// A writer killed at any moment leaves a whole file: the old one or one of the new ones.
// A settings file kept elsewhere through a link is saved there, with its permissions.
TEST(SettingsFile, SaveThroughALinkKeepsTheLinkAndThePermissions) {
    temp_dir dir;
    std::string real = dir.file("real.txt"), path = dir.file("settings.txt");
    // The heading line is what makes this a settings file; the second line is no known key.
    // Without the heading, the save would replace the link, as the next test shows.
    ASSERT_TRUE(write_text(real, "# zobranavelisk settings\nold\n"));
    ASSERT_EQ(chmod(real.c_str(), 0600), 0);
    // The target is relative, so it is resolved from the link's own folder and not from the
    // directory the test runs in.
    ASSERT_EQ(symlink("real.txt", path.c_str()), 0);
    settings_ptr s = make_settings();
    ASSERT_TRUE(mivo_settings_save(s.get(), path.c_str()));
    struct stat st;
    // lstat looks at the link itself, where stat would follow it and report a regular file in
    // either case.
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(read_text(real), FRESH_TEXT);
    ASSERT_EQ(stat(real.c_str(), &st), 0);
    // The new text arrives in a new file that replaces the old one, so the old mode has to be
    // carried over; otherwise a file the player had closed to others could become readable to
    // them.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A link to a file that is no settings file is replaced by a settings file of its own; the
// linked file stays as it was.
TEST(SettingsFile, SaveReplacesALinkToAFileThatIsNoSettings) {
    temp_dir dir;
    std::string real = dir.file("notes.txt"), path = dir.file("settings.txt");
    // There is neither the heading nor a key with a value in it, so the content gives no sign of
    // being a settings file.
    ASSERT_TRUE(write_text(real, "somebody's notes\n"));
    ASSERT_EQ(symlink("notes.txt", path.c_str()), 0);
    settings_ptr s = make_settings();
    ASSERT_TRUE(mivo_settings_save(s.get(), path.c_str()));
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    // The name is now a file of its own: the link was replaced and not written through.
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(read_text(path), FRESH_TEXT);
    EXPECT_EQ(read_text(real), "somebody's notes\n");
}

// A settings file the player edited by hand is still the engine's: read, and saved over at the
// next change, whether the editor added a byte-order mark or CRLF line ends, the player took
// the heading out or emptied it. Somebody else's file at that name stays as it is.
TEST(SettingsFile, HandEditedFilesAreReadAndSavedAgain) {
    // A file counts as the engine's if it has the heading, or a known key with its value, or
    // nothing but white space or a byte-order mark. "language lessons" does not qualify, as no
    // number follows the key, and a file with just a comment is somebody's text. The mark and the
    // CRLF ends must not stop the first key from being recognised.
    struct row {
        const char *what, *text;
        bool ours;
    } rows[] = {
        {"the engine's own", "# zobranavelisk settings\nlanguage 2\nmusic_volume 40\n", true},
        {"CRLF line ends", "# zobranavelisk settings\r\nlanguage 2\r\nmusic_volume 40\r\n", true},
        {"a byte-order mark", "\xEF\xBB\xBF# zobranavelisk settings\nlanguage 2\nmusic_volume 40\n", true},
        {"no heading", "language 2\nmusic_volume 40\n", true},
        {"a note of the player's", "# my settings\nlanguage 2\n\nmusic_volume 40   # quieter\n", true},
        {"somebody's notes", "buy milk\nlanguage lessons on tuesday\ncall home\n", false},
        {"only notes", "# nothing here\n", false},
        // Emptied by hand to start afresh: nothing in it to keep.
        {"emptied, a line end left", "\n", true},
        {"emptied, CRLF and spaces left", " \r\n\t\r\n", true},
        {"emptied, an editor's mark left", "\xEF\xBB\xBF", true},
    };
    for (const row &r : rows) {
        temp_dir dir;
        std::string path = dir.file("settings.txt");
        ASSERT_TRUE(write_text(path, r.text));
        settings_ptr s = make_settings();
        // The load succeeds for foreign text as well and finds nothing in it to take; the refusal
        // comes at the save.
        ASSERT_TRUE(mivo_settings_load(s.get(), path.c_str())) << r.what;
        // The emptied files have no values to compare. The word is looked for in the text so that
        // those rows go straight on to the save.
        if (r.ours && strstr(r.text, "language")) {
            EXPECT_EQ(mivo_settings_language(s.get()), 2) << r.what;
            EXPECT_EQ(s->audio.music, 40) << r.what;
        }
        // The rows hold 40 or nothing, so 55 makes the saved text differ from what was read and
        // shows whether the file was really written.
        mivo_settings_set_music_volume(s.get(), 55);
        // Marks the end of the log, so the search below sees just the lines this save adds and no
        // warning left from an earlier row.
        const u32 first = mivo_log_count();
        EXPECT_EQ(mivo_settings_save(s.get(), path.c_str()), r.ours) << r.what;
        if (r.ours) {
            EXPECT_EQ(read_text(path), saved_text(s.get())) << r.what << ": the change was not saved";
        } else {
            EXPECT_EQ(read_text(path), r.text) << r.what << ": somebody else's file was written";
            EXPECT_NE(logged_since(first).find("is a file that is not a settings file"), std::string::npos) << r.what;
        }
    }
}

// A file saved in UTF-16 is named as such, the defaults stand, and it counts as a file that
// cannot be read (its caller then leaves it as it is).
TEST(SettingsFile, AFileInUtf16IsNamed) {
    temp_dir dir;
    std::string path = dir.file("settings.txt");
    // The text is two mark bytes and then four letters, each followed by a zero byte, ten bytes in
    // all. The length has to be given because the zeros would end the literal early.
    ASSERT_TRUE(write_text(path, std::string("\xFF\xFEl\0a\0n\0g\0", 10)));
    settings_ptr s = make_settings();
    const u32 first = mivo_log_count();
    // Cleared first so that EILSEQ can come only from this load and not from an earlier call.
    errno = 0;
    EXPECT_FALSE(mivo_settings_load(s.get(), path.c_str()));
    EXPECT_EQ(errno, EILSEQ);
    EXPECT_NE(logged_since(first).find("is saved as UTF-16"), std::string::npos) << logged_since(first);
}

TEST(SettingsFile, InterruptedSaveLeavesAWholeFile) {
    temp_dir dir;
    std::string path = dir.file("settings.txt");
    // Two objects whose texts differ in length and in many lines, so a mixture of the two or a cut
    // text cannot pass for either.
    settings_ptr a = make_settings(), b = busy_settings();
    mivo_settings_set_music_volume(a.get(), 11);
    std::string text_a = saved_text(a.get()), text_b = saved_text(b.get());
    // A whole file is in place before the first writer starts, so the check also holds when the
    // child is killed before it has finished a single save.
    ASSERT_TRUE(mivo_settings_save(a.get(), path.c_str()));
    for (int round = 0; round < 10; round++) {
        pid_t pid = start_child([&] {
            // The child writes without pause, b first and then a in turn, until it is killed. It
            // leaves by _exit when a save fails, so that the test program's exit handlers do not
            // run a second time in the child.
            for (int k = 0;; k++)
                if (!mivo_settings_save(k % 2 ? a.get() : b.get(), path.c_str())) _exit(1);
        });
        ASSERT_GT(pid, 0);
        // The waits grow from 3 to 48 milliseconds over the ten rounds, so the kill lands at
        // different points of a save.
        std::this_thread::sleep_for(std::chrono::milliseconds(3 + 5 * round));
        kill_child(pid);
        // The temporary of a killed writer may be left in the folder and is not checked; what
        // counts is the text under the real name.
        std::string text = read_text(path);
        EXPECT_TRUE(text == text_a || text == text_b) << "round " << round << ":\n" << text;
        settings_ptr s = make_settings();
        ASSERT_TRUE(mivo_settings_load(s.get(), path.c_str()));
        u64 f = mivo_settings_fingerprint(s.get(), -1, 0);
        EXPECT_TRUE(f == fnv64(text_a) || f == fnv64(text_b)) << "round " << round;
    }
}

TEST(SettingsFile, DefaultPathIsInTheConfigurationDirectory) {
    std::string dir = mivo_config_dir();
    ASSERT_FALSE(dir.empty());
    // The directory is returned with its separator at the end, which is why the file name can be
    // appended as it is.
    EXPECT_EQ(std::string(mivo_settings_default_path()), dir + "settings.txt");
}

// A settings file that is a named pipe, or a sparse file of gigabytes, is not read (the defaults
// stand) and a warning names it; the start goes on at once.
TEST(SettingsFile, PipeOrHugeFileIsRefusedWithAWarning) {
    temp_dir t;
    ASSERT_TRUE(make_pipe(t.file("piped.txt")));
    // 6ull << 30 is 6442450944 bytes, the number the warning must name. It does not fit in 32
    // bits, so a size cut down to an int would show in the message or even slip under the limit.
    ASSERT_TRUE(make_sparse(t.file("huge.txt"), 6ull << 30));
    const struct {
        const char *name;
        std::string said;
    } cases[] = {
        {"piped.txt", "settings: " + t.file("piped.txt") + ": a named pipe, not a regular file: not used"},
        {"huge.txt", "settings: " + t.file("huge.txt") + ": 6442450944 bytes, more than the 64 KiB such a file may hold"},
    };
    for (const auto &c : cases) {
        // Opening a pipe that has no writer would normally wait for one. The load therefore runs
        // under a guard against blocking, and its outcome comes back as text, so a hang is a
        // failed comparison and not a stuck test run.
        std::string out = run_unblocked([&] {
            settings_ptr s = make_settings();
            // Taken inside the guarded call, just before the load, so the warning is looked for
            // among this load's own lines.
            const u32 first = mivo_log_count();
            std::string r = mivo_settings_load(s.get(), t.file(c.name).c_str()) ? "read" : "not read";
            return r + (logged_since(first).find(c.said) != std::string::npos ? ", said" : ", silent");
        });
        EXPECT_EQ(out, "not read, said") << c.name;
    }
}

// A desktop program reopens where and how the player left it: the window's place and its
// maximising are written, read back and written again the same; a window never moved keeps no
// place (it opens centred).
TEST(SettingsFile, TheWindowsPlaceAndMaximisingAreKept) {
    settings_ptr s = make_settings();
    // The place may be asked for without receiving it; null pointers turn the call into a question
    // whether there is one.
    EXPECT_FALSE(mivo_settings_window_place(s.get(), nullptr, nullptr));
    EXPECT_EQ(saved_text(s.get()).find("window_at"), std::string::npos);
    mivo_settings_set_window_place(s.get(), 300, 40);
    mivo_settings_set_window_maximised(s.get(), true);
    const std::string once = saved_text(s.get());
    EXPECT_NE(once.find("window_at 300 40\n"), std::string::npos) << once;
    EXPECT_NE(once.find("window_maximised 1\n"), std::string::npos) << once;
    settings_ptr read = settings_from_text(once);
    int x = 0, y = 0;
    ASSERT_TRUE(mivo_settings_window_place(read.get(), &x, &y));
    EXPECT_EQ(x, 300);
    EXPECT_EQ(y, 40);
    EXPECT_TRUE(mivo_settings_window_maximised(read.get()));
    // The second text being the same as the first shows that reading the place and the mark
    // disturbs no other line.
    EXPECT_EQ(saved_text(read.get()), once);
}
