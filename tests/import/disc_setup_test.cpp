// The disc setup window on Xvfb: driven unattended by MIVO_SETUP_DROP, MIVO_SETUP_REPLACE and
// MIVO_SETUP_SHOT to every result, the screenshot checked by pngcheck and compared with the
// software renderer's own drawing of the same page; and driven by scripted SDL events: the
// selection rows, the language list and its saving, Browse with the dialog's answer injected,
// the pack rows, the replace question and a gamepad; bad drops each giving their message.
#include "import/disc_setup.h"

#include "text/font_gfx.h"
#include "text/font_text.h"
#include "fixtures/file_faults.h"
#include "settings/settings.h"
#include "settings/settings_access.h"
#include "settings/settings_file.h"
#include "text/ui_font.h"
#include "fixtures/child.h"
#include "fixtures/disc_image.h"
#include "fixtures/fonts_folder.h"
#include "fixtures/oracle.h"
#include "fixtures/synthetic_disc.h"
#include "fixtures/temp_dir.h"
#include "format/lang.h"
#include "game/region.h"
#include "gfx/gfx.h"
#include "pack/png.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>

namespace fs = std::filesystem;

namespace {

void push_key(SDL_Keycode k, SDL_Scancode sc) {
    for (bool down : {true, false}) {
        SDL_Event e{};
        e.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
        e.key.key = k, e.key.scancode = sc, e.key.down = down;
        SDL_PushEvent(&e);
    }
}

// The mouse at a picture pixel (the window shows the picture twice over). The events come as
// the touch screen's mouse, which the platform takes whatever window has the focus: tests in
// parallel share one display, and a real mouse's events are dropped while another has it.
void push_motion(int x, int y) {
    SDL_Event e{};
    e.type = SDL_EVENT_MOUSE_MOTION;
    e.motion.which = SDL_TOUCH_MOUSEID;
    e.motion.x = (float)(2 * x + 1), e.motion.y = (float)(2 * y + 1), e.motion.xrel = 3, e.motion.yrel = 3;
    SDL_PushEvent(&e);
}

void push_click(int x, int y) {
    push_motion(x, y);
    for (bool down : {true, false}) {
        SDL_Event e{};
        e.type = down ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP;
        e.button.button = SDL_BUTTON_LEFT, e.button.down = down, e.button.which = SDL_TOUCH_MOUSEID;
        e.button.x = (float)(2 * x + 1), e.button.y = (float)(2 * y + 1);
        SDL_PushEvent(&e);
    }
}

void push_quit() {
    SDL_Event e{};
    e.type = SDL_EVENT_QUIT;
    SDL_PushEvent(&e);
}

// Per page, one step every other frame: each step pushes events or looks at the state. Events
// pushed in one frame are pumped by its present and handled in the next, so a step sees what
// the step before it did. A page with no step left quits after a few frames, so a test that goes
// wrong ends.
struct script {
    std::map<int, std::vector<std::function<void(mivo_setup *)>>> steps;
    std::map<int, size_t> at;
    std::map<int, bool> wait;
    int idle = 0;
};

// Only the script's pointer: the shared display's own pointer crosses this window whenever
// another test's window comes or goes, and its motion would move the selection. Focus is the
// script's too: another test's window taking it would mark the pointer outside this window
// between a scripted motion and the page reading it.
bool SDLCALL scripted_only(void *, SDL_Event *e) {
    switch (e->type) {
    case SDL_EVENT_WINDOW_FOCUS_GAINED:
    case SDL_EVENT_WINDOW_FOCUS_LOST: return false;
    case SDL_EVENT_MOUSE_MOTION: return e->motion.which == SDL_TOUCH_MOUSEID;
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
    case SDL_EVENT_MOUSE_BUTTON_UP: return e->button.which == SDL_TOUCH_MOUSEID;
    case SDL_EVENT_MOUSE_WHEEL: return false;
    default: return true;
    }
}

void run_script(void *user, mivo_setup *s) {
    script *sc = (script *)user;
    SDL_SetEventFilter(scripted_only, nullptr);
    // A window of its own takes events at once, without the focus grace of a real display.
    s->plat.unfocused = false;
    s->plat.focus_at_us = 0;
    auto &list = sc->steps[s->page];
    size_t &i = sc->at[s->page];
    bool &wait = sc->wait[s->page];
    if (wait) {
        wait = false;
    } else if (i < list.size()) {
        list[i++](s);
        wait = true;
    } else if (++sc->idle > 20) {
        push_quit();
    }
}

struct picker_log {
    int calls = 0;
    std::string title, filter, patterns, answer;
};
picker_log g_picker;

bool fake_picker(const char *title, const char *filter, const char *patterns, char *out, size_t n) {
    g_picker.calls++;
    g_picker.title = title, g_picker.filter = filter, g_picker.patterns = patterns;
    snprintf(out, n, "%s", g_picker.answer.c_str());
    return !g_picker.answer.empty();
}

struct DiscSetup : ::testing::Test {
    temp_dir tmp;
    std::string packs, exe_dir;
    script sc;
    void SetUp() override {
        if (!getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY")) GTEST_SKIP() << "no display (run under xvfb-run)";
        setenv("SDL_AUDIO_DRIVER", "dummy", 0);
        setenv("SDL_RENDER_DRIVER", "software", 1);
        for (const char *v : {"MIVO_SETUP_DROP", "MIVO_SETUP_SHOT", "MIVO_SETUP_REPLACE", "MIVO_SETUP_LANG", "LC_ALL",
                              "LC_MESSAGES", "LANGUAGE"})
            unsetenv(v);
        setenv("LANG", "en_US.UTF-8", 1);
        packs = tmp.file("packs") + "/";
        exe_dir = tmp.file("program") + "/";
        setenv("MIVO_PACKS_DIR", packs.c_str(), 1);
        mivo_font_text_reset();
        mivo_font_gfx_install();
        mivo_lang_choose(0);
        mivo_region_install_detector();
        mivo_disc_setup_set_frame_hook(run_script, &sc);
        g_picker = {};
        mivo_disc_setup_set_picker(fake_picker);
    }
    void TearDown() override {
        for (const char *v : {"MIVO_SETUP_DROP", "MIVO_SETUP_SHOT", "MIVO_SETUP_REPLACE", "MIVO_SETUP_LANG",
                              "MIVO_PACKS_DIR"})
            unsetenv(v);
        mivo_disc_setup_set_frame_hook(nullptr, nullptr);
        mivo_disc_setup_set_picker(nullptr);
        mivo_lang_choose(0);
        mivo_font_text_reset();
    }

    std::string out;
    mivo_setup_result run(const char *settings = nullptr, bool change = false) {
        char buf[1200] = "x";
        // Pads while another window has the focus. Set in the child that runs the window: SDL
        // set up in the parent would keep the parent's locale for every child.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        mivo_setup_result r = mivo_disc_setup_run(exe_dir.c_str(), settings, change, buf, sizeof buf);
        out = buf;
        return r;
    }
    std::string image() {
        std::string dir = tmp.file("disc.src");
        EXPECT_TRUE(write_disc_folder(make_synthetic_disc({0, "E"}), dir));
        disc_image_files img = make_disc_images(dir, {}, tmp.path, "disc");
        EXPECT_EQ(img.error, "");
        return img.cue;
    }
    std::string pack(int edition, const std::string &name) {
        mivo_make_dirs(packs.c_str());
        EXPECT_TRUE(write_disc_pack(make_synthetic_disc({edition, "E"}), packs + name));
        return packs + name;
    }
};

// The page drawn by the renderer itself for a state like the window's.
std::vector<u32> reference(const std::function<void(mivo_setup *)> &draw, bool change = false) {
    std::unique_ptr<mivo_setup> s(new mivo_setup());
    s->r = mivo_gfx_create(MIVO_SETUP_W, MIVO_SETUP_H);
    s->sel = MIVO_SETUP_SEL_BROWSE;
    s->change = change;
    s->fonts = mivo_font_text_available(MIVO_TF_DISPLAY);
    s->npacks = mivo_packs_scan(s->packs, MIVO_PACKS_MAX);
    draw(s.get());
    const u32 *px = mivo_gfx_pixels(s->r);
    std::vector<u32> v(px, px + MIVO_SETUP_W * MIVO_SETUP_H);
    mivo_font_text_release(s->r);
    mivo_ui_font_free(s->r);
    mivo_gfx_destroy(s->r);
    return v;
}

// The screenshot's pixels as 0x00RRGGBB, after pngcheck found the file sound.
std::vector<u32> shot_pixels(const std::string &path) {
    oracle_result check = run_tool({"pngcheck", "-q", path});
    EXPECT_TRUE(check.ok) << check.error << check.out;
    std::vector<u8> bytes = read_file_bytes(path);
    mivo_image img{};
    std::vector<u32> v;
    if (!mivo_png_decode(bytes.data(), bytes.size(), &img)) return v;
    EXPECT_EQ(img.width, (u32)MIVO_SETUP_W);
    EXPECT_EQ(img.height, (u32)MIVO_SETUP_H);
    EXPECT_EQ(img.channels, 4);
    for (u32 i = 0; i < img.width * img.height; i++) {
        const u8 *p = img.pixels + 4 * i;
        v.push_back((u32)p[0] << 16 | (u32)p[1] << 8 | p[2]);
    }
    mivo_free(img.pixels);
    return v;
}

// Compares leaving the alpha byte out, and says where the first difference lies.
std::string differ(const std::vector<u32> &a, const std::vector<u32> &b) {
    if (a.size() != b.size()) return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
    size_t n = 0, first = 0;
    for (size_t i = 0; i < a.size(); i++)
        if ((a[i] & 0xFFFFFF) != (b[i] & 0xFFFFFF) && n++ == 0) first = i;
    if (!n) return "";
    return std::to_string(n) + " pixels differ, first at (" + std::to_string(first % MIVO_SETUP_W) + ", " +
           std::to_string(first / MIVO_SETUP_W) + ")";
}

// A virtual gamepad, and a tap of one of its buttons shorter than a pump.
SDL_JoystickID attach_pad() {
    SDL_VirtualJoystickDesc d;
    SDL_INIT_INTERFACE(&d);
    d.type = SDL_JOYSTICK_TYPE_GAMEPAD;
    d.vendor_id = 0x1234, d.product_id = 0x0101;
    d.naxes = SDL_GAMEPAD_AXIS_COUNT;
    d.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
    d.button_mask = (1u << SDL_GAMEPAD_BUTTON_COUNT) - 1;
    d.axis_mask = (1u << SDL_GAMEPAD_AXIS_COUNT) - 1;
    d.name = "setup pad";
    return SDL_AttachVirtualJoystick(&d);
}

void tap(SDL_JoystickID id, SDL_GamepadButton b) {
    SDL_Joystick *j = SDL_OpenJoystick(id);
    SDL_SetJoystickVirtualButton(j, b, true);
    SDL_UpdateJoysticks();
    SDL_SetJoystickVirtualButton(j, b, false);
    SDL_UpdateJoysticks();
    SDL_CloseJoystick(j);
}

// Runs a test's windows in a child process: each run opens and quits SDL, and what the system's
// display libraries keep after that is not ours; the child ends without the leak check. Its
// failures are printed as they happen and reported here.
void in_child(const std::function<void()> &body) {
    std::string r = run_in_child([&] {
        body();
        return std::string(::testing::Test::HasFailure() ? "failed" : "ok");
    });
    EXPECT_EQ(r, "ok") << "the test's windows failed (their failures are printed above)";
}

}  // namespace

TEST_F(DiscSetup, UnattendedRunsEndInEachResultWithTheShownPage) {
    in_child([&] {
        std::string shot = tmp.file("shot.png");
        setenv("MIVO_SETUP_SHOT", shot.c_str(), 1);

        // Nothing dropped: the main page, then closed.
        EXPECT_EQ(run(), MIVO_SETUP_CLOSED);
        EXPECT_EQ(differ(shot_pixels(shot), reference([](mivo_setup *s) { mivo_setup_draw_main(s); })), "");

        // A ".mivopak" that is no pack: its message on the main page, nothing imported.
        std::string fake = tmp.file("fake.mivopak");
        write_text(fake, "not a pack");
        setenv("MIVO_SETUP_DROP", fake.c_str(), 1);
        EXPECT_EQ(run(), MIVO_SETUP_CLOSED);
        EXPECT_EQ(differ(shot_pixels(shot), reference([](mivo_setup *s) {
                      snprintf(s->message, sizeof s->message, "That file is no pack");
                      mivo_setup_draw_main(s);
                  })),
                  "");
        EXPECT_FALSE(fs::exists(packs));

        // A file that is no disc: the import's progress page is passed over, and the shot is the
        // main page that waits with the reason (the window used to be caught on "Reading the disc").
        std::string notes = tmp.file("notes.iso");
        write_text(notes, "neither an image nor a pack\n");
        setenv("MIVO_SETUP_DROP", notes.c_str(), 1);
        EXPECT_EQ(run(), MIVO_SETUP_CLOSED);
        EXPECT_EQ(differ(shot_pixels(shot), reference([](mivo_setup *s) {
                      snprintf(s->message, sizeof s->message, "Cannot read the disc image: the file holds no CD image");
                      mivo_setup_draw_main(s);
                  })),
                  "");
        EXPECT_TRUE(!fs::exists(packs) || fs::is_empty(packs));

        // An image: imported, the progress page shown first.
        std::string cue = image();
        fs::remove(shot);
        setenv("MIVO_SETUP_DROP", cue.c_str(), 1);
        EXPECT_EQ(run(), MIVO_SETUP_IMPORTED);
        EXPECT_EQ(out, packs + "DISC_100.01.mivopak");
        EXPECT_EQ(differ(shot_pixels(shot), reference([](mivo_setup *s) {
                      mivo_setup_draw_progress(s, "Reading the disc", 0, 0);
                  })),
                  "");

        // Again: kept with "n", made again with "y".
        unsetenv("MIVO_SETUP_SHOT");
        auto made = fs::last_write_time(out);
        setenv("MIVO_SETUP_REPLACE", "n", 1);
        EXPECT_EQ(run(), MIVO_SETUP_PICKED);
        EXPECT_EQ(out, packs + "DISC_100.01.mivopak");
        EXPECT_EQ(fs::last_write_time(out), made);
        setenv("MIVO_SETUP_REPLACE", "yes", 1);
        EXPECT_EQ(run(), MIVO_SETUP_IMPORTED);
        EXPECT_NE(fs::last_write_time(out), made);

        // A pack dropped: picked at once, nothing presented.
        setenv("MIVO_SETUP_SHOT", shot.c_str(), 1);
        fs::remove(shot);
        setenv("MIVO_SETUP_DROP", (packs + "DISC_100.01.mivopak").c_str(), 1);
        EXPECT_EQ(run(), MIVO_SETUP_PICKED);
        EXPECT_EQ(out, packs + "DISC_100.01.mivopak");
        EXPECT_FALSE(fs::exists(shot));
    });
}

TEST_F(DiscSetup, TheDisplayFaceTitlesAChangeOfDisc) {
    in_child([&] {
        fonts_folder fonts(mivo_font_gfx_ops());
        std::string shot = tmp.file("shot.png");
        setenv("MIVO_SETUP_SHOT", shot.c_str(), 1);
        pack(MIVO_REGION_JA, "b.mivopak");
        pack(MIVO_REGION_PAL, "a.mivopak");
        EXPECT_EQ(run(nullptr, true), MIVO_SETUP_CLOSED);
        ASSERT_TRUE(mivo_font_text_available(MIVO_TF_DISPLAY));
        std::vector<u32> want = reference([](mivo_setup *s) { mivo_setup_draw_main(s); }, true);
        EXPECT_EQ(differ(shot_pixels(shot), want), "");
        EXPECT_NE(differ(want, reference([](mivo_setup *s) { mivo_setup_draw_main(s); }, false)), "")
            << "a change of disc says so";
    });
}

TEST_F(DiscSetup, BadDropsShowTheirMessageAndDeleteNothing) {
    in_child([&] {
        std::string other = tmp.file("other");
        write_file_bytes(other + "/README.TXT", {'x'});
        std::string text = tmp.file("notes.txt");
        write_text(text, "neither\n");
        std::string cue = tmp.file("lost.cue");
        write_text(cue, "FILE \"lost.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
        std::string old = tmp.file("old.mivopak");
        std::vector<u8> bytes(64, 0);
        memcpy(bytes.data(), "MIVOPAK1", 8);
        bytes[8] = 2;  // a container version this system does not read
        write_file_bytes(old, bytes);
        std::string empty = tmp.file("empty.iso");
        write_text(empty, "");
        // A download cut short inside a file's sectors.
        ASSERT_TRUE(write_disc_folder(make_synthetic_disc({0, "E"}), tmp.file("cut.src")));
        std::string cut_file;
        const std::string cut = cut_disc_image(make_disc_images(tmp.file("cut.src"), {}, tmp.path, "whole"),
                                               make_synthetic_disc({0, "E"}).paths(), tmp.path, "cut", &cut_file);
        ASSERT_NE(cut, "");
        struct {
            std::string path, want;
        } cases[] = {
            {cut, "Cannot read the disc image: " + cut_file + " runs past the image"},
            {other, "Not a Zobranavelisk disc"},
            {text, "Cannot read the disc image: the file holds no CD image"},
            {cue, "Cannot read the disc image: the .bin of this .cue is missing"},
            {old, "That file is no pack"},
            {empty, "Cannot read the disc image: the file is empty"},
            {tmp.file("gone.iso"), "Cannot read the disc image: the file is not there"},
        };
        // One window takes every drop in turn: it stays open after each message.
        std::vector<std::string> messages;
        script local;
        auto drop = [](const std::string &path) {
            SDL_Event e{};
            e.type = SDL_EVENT_DROP_FILE;
            e.drop.data = path.c_str();
            SDL_PushEvent(&e);
        };
        auto &steps = local.steps[MIVO_SETUP_PAGE_MAIN];
        steps.push_back([&](mivo_setup *) { drop(cases[0].path); });
        for (size_t i = 0; i < std::size(cases); i++)
            steps.push_back([&, i](mivo_setup *s) {
                messages.push_back(s->message);
                if (i + 1 < std::size(cases)) drop(cases[i + 1].path);
                else push_key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
            });
        mivo_disc_setup_set_frame_hook(run_script, &local);
        EXPECT_EQ(run(), MIVO_SETUP_CLOSED);
        ASSERT_EQ(messages.size(), std::size(cases));
        for (size_t i = 0; i < std::size(cases); i++) EXPECT_EQ(messages[i], cases[i].want) << cases[i].path;
        EXPECT_TRUE(fs::exists(other + "/README.TXT"));
        EXPECT_EQ(read_file_bytes(old), bytes);
        EXPECT_TRUE(!fs::exists(packs) || fs::is_empty(packs));

        // A packs folder that cannot be made: the drop is taken on the first frame, its message shown
        // on the next.
        write_text(tmp.file("file"), "x");
        setenv("MIVO_PACKS_DIR", tmp.file("file/packs").c_str(), 1);
        setenv("MIVO_SETUP_DROP", other.c_str(), 1);
        std::string message;
        local = {};
        local.steps[MIVO_SETUP_PAGE_MAIN] = {[](mivo_setup *) {}, [&](mivo_setup *s) {
                                                 message = s->message;
                                                 push_key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
                                             }};
        mivo_disc_setup_set_frame_hook(run_script, &local);
        EXPECT_EQ(run(), MIVO_SETUP_CLOSED);
        EXPECT_EQ(message, "cannot make " + tmp.file("file/packs") + "/: " + strerror(ENOTDIR));
    });
}

// A message wider than its panel (a folder and the system's reason for it) wraps inside the
// panel, which grows upwards: nothing of it is drawn beside the panel, and both lines are drawn.
TEST_F(DiscSetup, ALongMessageWrapsInsideItsPanel) {
    in_child([&] {
        const char *said = "cannot write /home/player/.local/share/zobranavelisk/packs/: No space left on device";
        ASSERT_GT(mivo_ui_text_width(said), 440) << "the message is wider than the panel";
        const std::vector<u32> px = reference([&](mivo_setup *s) {
            snprintf(s->message, sizeof s->message, "%s", said);
            mivo_setup_draw_main(s);
        });
        ASSERT_EQ(px.size(), (size_t)MIVO_SETUP_W * MIVO_SETUP_H);
        const u32 background = px[0] & 0xFFFFFF;
        auto ink = [&](int x0, int x1, int y0, int y1) {
            int n = 0;
            for (int y = y0; y < y1; y++)
                for (int x = x0; x < x1; x++) n += (px[(size_t)y * MIVO_SETUP_W + x] & 0xFFFFFF) == 0xFFFFFF;
            return n;
        };
        EXPECT_EQ(ink(0, 20, 200, 250) + ink(460, MIVO_SETUP_W, 200, 250), 0) << "text drawn beside the panel";
        EXPECT_GT(ink(24, 456, 220, 229), 0) << "the first line";
        EXPECT_GT(ink(24, 456, 232, 241), 0) << "the second line";
        EXPECT_EQ(px[(size_t)245 * MIVO_SETUP_W + 10] & 0xFFFFFF, background);
    });
}

// A pack of an edition whose address maps are partial is listed with a line under the list
// saying that the edition is partly supported; a PAL pack alone has none.
TEST_F(DiscSetup, PartlySupportedEditionsAreSaidUnderTheList) {
    in_child([&] {
        struct row {
            int edition;
            bool said;
        } rows[] = {{MIVO_REGION_PAL, false}, {MIVO_REGION_JA, true}, {MIVO_REGION_NTSC_U, true}};
        for (const row &r : rows) {
            fs::remove_all(packs);
            pack(r.edition, "a.mivopak");
            const std::vector<u32> px = reference([&](mivo_setup *s) { mivo_setup_draw_main(s); });
            ASSERT_EQ(px.size(), (size_t)MIVO_SETUP_W * MIVO_SETUP_H);
            const u32 background = px[0] & 0xFFFFFF;
            int ink = 0;
            for (int y = 190; y < 216; y++)
                for (int x = 40; x < 456; x++) ink += (px[(size_t)y * MIVO_SETUP_W + x] & 0xFFFFFF) != background;
            EXPECT_EQ(ink > 0, r.said) << mivo_region_name(r.edition) << ": " << ink << " pixels under the list";
        }
    });
}

TEST_F(DiscSetup, SelectionRowsWrapAndTheLanguageIsSavedOnLeaving) {
    in_child([&] {
        std::string settings = tmp.file("settings.txt");
        {
            mivo_settings *s = mivo_settings_create();
            mivo_settings_set_language(s, 2);  // German
            ASSERT_TRUE(mivo_settings_save(s, settings.c_str()));
            mivo_settings_destroy(s);
        }
        std::vector<int> sel;
        std::vector<int> hover;
        int lang_at_open = -1;
        std::string file_meanwhile;
        auto note = [&](mivo_setup *s) { sel.push_back(s->sel); };
        sc.steps[MIVO_SETUP_PAGE_MAIN] = {
            [&](mivo_setup *s) {
                lang_at_open = mivo_lang_text();
                note(s);
                push_key(SDLK_DOWN, SDL_SCANCODE_DOWN);
            },
            [&](mivo_setup *s) {
                note(s);  // no packs: down from Browse wraps to the language button
                push_key(SDLK_TAB, SDL_SCANCODE_TAB);
            },
            [&](mivo_setup *s) {
                note(s);
                push_key(SDLK_UP, SDL_SCANCODE_UP);
            },
            [&](mivo_setup *s) {
                note(s);
                push_key(SDLK_RETURN, SDL_SCANCODE_RETURN);  // opens the list
            },
            [&](mivo_setup *s) {
                hover.push_back(s->lang_open ? s->lang_hover : -1);
                push_key(SDLK_UP, SDL_SCANCODE_UP);
            },
            [&](mivo_setup *s) {
                hover.push_back(s->lang_hover);
                push_key(SDLK_UP, SDL_SCANCODE_UP);
            },
            [&](mivo_setup *s) {
                hover.push_back(s->lang_hover);
                push_key(SDLK_UP, SDL_SCANCODE_UP);  // wraps to Japanese
            },
            [&](mivo_setup *s) {
                hover.push_back(s->lang_hover);
                push_key(SDLK_SPACE, SDL_SCANCODE_SPACE);
            },
            [&](mivo_setup *s) {
                hover.push_back(s->lang_open ? 1 : 0);
                file_meanwhile = read_text(settings);
                push_key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
            },
        };
        EXPECT_EQ(run(settings.c_str()), MIVO_SETUP_CLOSED);
        EXPECT_EQ(lang_at_open, 2) << "the settings file's language";
        EXPECT_EQ(sel, (std::vector<int>{1, 0, 1, 0}));
        EXPECT_EQ(hover, (std::vector<int>{2, 1, 0, 5, 0}));
        EXPECT_EQ(mivo_lang_text(), 5);
        mivo_settings *s = mivo_settings_create();
        ASSERT_TRUE(mivo_settings_load(s, settings.c_str()));
        EXPECT_EQ(mivo_settings_language(s), 5) << "saved on leaving";
        mivo_settings_destroy(s);
        mivo_settings *before = mivo_settings_create();
        ASSERT_TRUE(mivo_settings_load_text(before, file_meanwhile.c_str(), file_meanwhile.size()));
        EXPECT_EQ(mivo_settings_language(before), 2) << "not saved while the window is open";
        mivo_settings_destroy(before);
    });
}

// A settings file that is there and cannot be read is no first start: the window takes the
// system's language for itself and never writes the file.
TEST_F(DiscSetup, ASettingsFileThatCannotBeReadIsNotWrittenOver) {
    in_child([&] {
        setenv("LANG", "fr_FR.UTF-8", 1);
        std::string settings = tmp.file("settings.txt");
        {
            mivo_settings *s = mivo_settings_create();
            mivo_settings_set_language(s, 2);  // German
            ASSERT_TRUE(mivo_settings_save(s, settings.c_str()));
            mivo_settings_destroy(s);
        }
        const std::string before = read_text(settings);
        bool first_start = true;
        sc.steps[MIVO_SETUP_PAGE_MAIN] = {
            [&](mivo_setup *s) {
                first_start = s->first;
                push_key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
            },
        };
        file_faults faults;
        faults.fail(MIVO_FILE_CALL_READ, "/settings.txt", EIO);
        EXPECT_EQ(run(settings.c_str()), MIVO_SETUP_CLOSED);
        EXPECT_FALSE(first_start);
        EXPECT_EQ(read_text(settings), before);
    });
}

TEST_F(DiscSetup, TheFirstStartTakesTheSystemLanguageAndTheMouseChoosesAnother) {
    in_child([&] {
        setenv("LANG", "fr_FR.UTF-8", 1);
        std::string settings = tmp.file("new/settings.txt");
        mivo_make_dirs(tmp.file("new").c_str());
        int first = -1, after_click = -1;
        bool first_start = false;
        sc.steps[MIVO_SETUP_PAGE_MAIN] = {
            [&](mivo_setup *s) {
                first = mivo_lang_text();
                first_start = s->first;
            },
            [&](mivo_setup *) { push_click(400, 12); },  // the language button
            [&](mivo_setup *s) {
                EXPECT_TRUE(s->lang_open);
                push_motion(400, 20 + 12 * 3 + 5);
            },
            [&](mivo_setup *s) {
                EXPECT_EQ(s->lang_hover, 3);
                push_click(400, 20 + 12 * 4 + 5);  // Spanish
            },
            [&](mivo_setup *s) {
                after_click = mivo_lang_text();
                EXPECT_FALSE(s->lang_open);
                push_click(400, 12);
            },
            [&](mivo_setup *s) {
                EXPECT_TRUE(s->lang_open);
                push_click(100, 200);  // outside the list: closes it, no change
            },
            [&](mivo_setup *s) {
                EXPECT_FALSE(s->lang_open);
                EXPECT_EQ(mivo_lang_text(), 4);
                push_quit();
            },
        };
        EXPECT_EQ(run(settings.c_str()), MIVO_SETUP_CLOSED);
        EXPECT_EQ(first, 1) << "French from the system";
        EXPECT_TRUE(first_start);
        EXPECT_EQ(after_click, 4);
        mivo_settings *s = mivo_settings_create();
        ASSERT_TRUE(mivo_settings_load(s, settings.c_str())) << "the first start writes the language it chose";
        EXPECT_EQ(mivo_settings_language(s), 4);
        mivo_settings_destroy(s);
    });
}

TEST_F(DiscSetup, BrowseTakesTheDialogsAnswer) {
    in_child([&] {
        std::string a = pack(MIVO_REGION_PAL, "a.mivopak");
        // Cancelled first, then a pack.
        sc.steps[MIVO_SETUP_PAGE_MAIN] = {
            [&](mivo_setup *) { push_key(SDLK_RETURN, SDL_SCANCODE_RETURN); },
            [&](mivo_setup *s) {
                EXPECT_EQ(g_picker.calls, 1) << "Enter on Browse opens the dialog";
                EXPECT_STREQ(s->message, "");
                g_picker.answer = a;
                push_click(200, 120);
            },
        };
        EXPECT_EQ(run(), MIVO_SETUP_PICKED);
        EXPECT_EQ(out, a);
        EXPECT_EQ(g_picker.calls, 2);
        EXPECT_EQ(g_picker.title, "Your Zobranavelisk disc image (.cue, .bin, .iso) or a pack");
        EXPECT_EQ(g_picker.filter, "Disc image or pack");
        EXPECT_EQ(g_picker.patterns, "cue;bin;iso;mivopak");
    });
}

TEST_F(DiscSetup, PackRowsArePickedByKeysOrMouse) {
    in_child([&] {
        std::string ja = pack(MIVO_REGION_JA, "a.mivopak");
        std::string pal = pack(MIVO_REGION_PAL, "b.mivopak");
        std::vector<int> sel;
        sc.steps[MIVO_SETUP_PAGE_MAIN] = {
            [&](mivo_setup *s) {
                EXPECT_EQ(s->npacks, 2);
                push_key(SDLK_DOWN, SDL_SCANCODE_DOWN);
            },
            [&](mivo_setup *s) {
                sel.push_back(s->sel);
                push_motion(300, 168 + 16 + 3);  // over the second row
            },
            [&](mivo_setup *s) {
                sel.push_back(s->sel);
                push_key(SDLK_DOWN, SDL_SCANCODE_DOWN);
            },
            [&](mivo_setup *s) {
                sel.push_back(s->sel);  // wrapped to the language button
                push_click(300, 168 + 3);
            },
        };
        EXPECT_EQ(run(), MIVO_SETUP_PICKED);
        EXPECT_EQ(sel, (std::vector<int>{2, 3, 0}));
        EXPECT_EQ(out, pal) << "packs are listed by edition: PAL first";

        // Enter on a selected row.
        sc = {};
        sc.steps[MIVO_SETUP_PAGE_MAIN] = {
            [&](mivo_setup *) { push_key(SDLK_UP, SDL_SCANCODE_UP); },
            [&](mivo_setup *) { push_key(SDLK_UP, SDL_SCANCODE_UP); },
            [&](mivo_setup *) { push_key(SDLK_RETURN, SDL_SCANCODE_RETURN); },
        };
        EXPECT_EQ(run(), MIVO_SETUP_PICKED);
        EXPECT_EQ(out, ja);
    });
}

// The window closed while an import runs: the import ends whole, and the answer says the window
// was closed, so that nothing is started after it.
TEST_F(DiscSetup, ClosedDuringAnImport) {
    in_child([&] {
        setenv("MIVO_SETUP_DROP", image().c_str(), 1);
        sc.steps[MIVO_SETUP_PAGE_PROGRESS] = {[&](mivo_setup *) { push_quit(); }};
        EXPECT_EQ(run(), MIVO_SETUP_IMPORTED_CLOSED);
        EXPECT_TRUE(fs::exists(packs + "DISC_100.01.mivopak"));
    });
}

TEST_F(DiscSetup, TheReplaceQuestion) {
    in_child([&] {
        std::string cue = image();
        setenv("MIVO_SETUP_DROP", cue.c_str(), 1);
        ASSERT_EQ(run(), MIVO_SETUP_IMPORTED);
        std::string made = out;
        auto stamp = fs::last_write_time(made);

        // A current pack: "Keep it" first; escape keeps it.
        std::vector<int> choice;
        sc.steps[MIVO_SETUP_PAGE_REPLACE] = {
            [&](mivo_setup *) { push_key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE); },
        };
        EXPECT_EQ(run(), MIVO_SETUP_PICKED);
        EXPECT_EQ(out, made);
        EXPECT_EQ(fs::last_write_time(made), stamp);

        // The shown page is the renderer's drawing of the question with "Keep it" chosen.
        std::string shot = tmp.file("replace.png");
        sc = {};
        bool drawn = false;
        sc.steps[MIVO_SETUP_PAGE_REPLACE] = {[&](mivo_setup *) {}, [&](mivo_setup *s) {
                                                 mivo_pack_info info;
                                                 ASSERT_TRUE(mivo_pack_info_read(made.c_str(), &info));
                                                 std::vector<u32> want = reference([&](mivo_setup *w) {
                                                     mivo_setup_draw_replace(w, &info, MIVO_SETUP_KEEP);
                                                 });
                                                 const u32 *px = mivo_gfx_pixels(s->r);
                                                 EXPECT_EQ(differ(std::vector<u32>(px, px + want.size()), want), "");
                                                 drawn = true;
                                                 push_key(SDLK_RIGHT, SDL_SCANCODE_RIGHT);
                                             },
                                             [&](mivo_setup *) { push_key(SDLK_RETURN, SDL_SCANCODE_RETURN); }};
        EXPECT_EQ(run(), MIVO_SETUP_IMPORTED) << "right, then enter: made again";
        EXPECT_TRUE(drawn);
        EXPECT_NE(fs::last_write_time(made), stamp);

        // The mouse: over "Make it again", then a click on "Keep it".
        sc = {};
        stamp = fs::last_write_time(made);
        sc.steps[MIVO_SETUP_PAGE_REPLACE] = {[&](mivo_setup *) { push_motion(150, 160); },
                                             [&](mivo_setup *) { push_click(300, 160); }};
        EXPECT_EQ(run(), MIVO_SETUP_PICKED);
        EXPECT_EQ(fs::last_write_time(made), stamp);

        // A quit on the question keeps the pack and closes the window.
        sc = {};
        sc.steps[MIVO_SETUP_PAGE_REPLACE] = {[&](mivo_setup *) { push_quit(); }};
        EXPECT_EQ(run(), MIVO_SETUP_PICKED);
        EXPECT_EQ(fs::last_write_time(made), stamp);
    });
}

TEST_F(DiscSetup, APadMovesConfirmsAndGoesBack) {
    in_child([&] {
        SDL_JoystickID pad = 0;
        std::vector<std::string> seen;
        auto note = [&](mivo_setup *s) {
            seen.push_back(std::to_string(s->sel) + (s->lang_open ? " open" : " shut"));
        };
        sc.steps[MIVO_SETUP_PAGE_MAIN] = {
            [&](mivo_setup *) { pad = attach_pad(); },
            [&](mivo_setup *s) {
                ASSERT_NE(pad, 0u) << SDL_GetError();
                note(s);
                tap(pad, SDL_GAMEPAD_BUTTON_DPAD_DOWN);  // no packs: to the language button
            },
            [&](mivo_setup *s) {
                note(s);
                tap(pad, SDL_GAMEPAD_BUTTON_SOUTH);  // opens the list
            },
            [&](mivo_setup *s) {
                note(s);
                tap(pad, SDL_GAMEPAD_BUTTON_EAST);  // closes it
            },
            [&](mivo_setup *s) {
                note(s);
                tap(pad, SDL_GAMEPAD_BUTTON_EAST);  // closes the window
            },
        };
        EXPECT_EQ(run(), MIVO_SETUP_CLOSED);
        EXPECT_EQ(seen, (std::vector<std::string>{"1 shut", "0 shut", "0 open", "0 shut"}));
        EXPECT_EQ(sc.idle, 0) << "the pad closed the window";
    });
}

TEST_F(DiscSetup, MivoSetupLangAppliesALanguageToSave) {
    in_child([&] {
        std::string settings = tmp.file("settings.txt");
        mivo_settings *s = mivo_settings_create();
        ASSERT_TRUE(mivo_settings_save(s, settings.c_str()));  // English
        mivo_settings_destroy(s);
        std::string shot = tmp.file("shot.png");
        setenv("MIVO_SETUP_SHOT", shot.c_str(), 1);
        setenv("MIVO_SETUP_LANG", "3", 1);
        EXPECT_EQ(run(settings.c_str()), MIVO_SETUP_CLOSED);
        EXPECT_EQ(mivo_lang_text(), 3);
        EXPECT_EQ(differ(shot_pixels(shot), reference([](mivo_setup *w) { mivo_setup_draw_main(w); })), "")
            << "the language button names Italian";
        s = mivo_settings_create();
        ASSERT_TRUE(mivo_settings_load(s, settings.c_str()));
        EXPECT_EQ(mivo_settings_language(s), 3);
        mivo_settings_destroy(s);
        for (const char *bad : {"6", "-1", "2x"}) {
            setenv("MIVO_SETUP_LANG", bad, 1);
            EXPECT_EQ(run(settings.c_str()), MIVO_SETUP_CLOSED);
            EXPECT_EQ(mivo_lang_text(), 3) << bad << " is no language: the settings file's stays";
        }
    });
}
