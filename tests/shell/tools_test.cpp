// The tools that act alone, run through the real program on fixture mods: the check's lines and
// exit code, the packer (trailing slashes, the zip beside the folder or named, refused on an
// error; the zip passes unzip -t), the installer, the model check of a file that is no model, and
// the words tools/run hands the program.
#include "fixtures/child.h"
#include "fixtures/synthetic_disc.h"
#include "fixtures/temp_dir.h"
#include "round/hud_text.h"
#include "effects/shaders.h"
#include "shell/app.h"
#include "shell/boot.h"
#include "gfx/gfx.h"
#include "pack/png.h"
#include "pack/zip.h"
#include "script/layout.h"
#include "script/mods.h"
#include "ui/padicons.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sys/wait.h>
#include <string>
#include <vector>

namespace {

const char *GOOD_MOD = "[mod]\nname = \"Good\"\nauthor = \"Ann\"\nlicense = \"CC0\"\n"
                       "[credits: what who license]\nall \"Ann\" CC0\n";

struct result {
    int rc;
    std::string out;
};

// The program with the words (quoted for the test's shell), its standard output captured.
// `env` holds further NAME='value' words for the program's environment.
result run(const temp_dir &d, const std::string &words, const std::string &env = "") {
    std::string cmd = "cd '" + d.path + "' && XDG_CONFIG_HOME='" + d.file("config") + "' XDG_DATA_HOME='" +
                      d.file("data") + "' XDG_STATE_HOME='" + d.file("state") +
                      "' SDL_AUDIO_DRIVER=dummy " + env + " '" MIVO_SHELL_EXE "' " + words +
                      " > out.txt 2> err.txt";
    int st = system(cmd.c_str());
    return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, read_text(d.file("out.txt"))};
}

bool zip_tests_clean(const std::string &zip) {
    return system(("unzip -tq '" + zip + "' > /dev/null 2>&1").c_str()) == 0;
}

} // namespace

TEST(ShellTools, CheckPackAndInstall) {
    temp_dir d;
    write_text_made(d.file("good/mod.mvdt"), GOOD_MOD);
    write_text_made(d.file("good/data/notes.txt"), "hello\n");
    write_text_made(d.file("bad/mod.mvdt"), "[mod]\nversion = 1\n");
    write_text_made(d.file("bad/data/roster.mvdt"), "[dancers: code base]\nANN -\n");

    result good = run(d, "--check-mod good");
    EXPECT_EQ(good.rc, 0) << good.out;
    EXPECT_EQ(good.out.find("error: "), std::string::npos) << good.out;
    result bad = run(d, "--check-mod bad");
    EXPECT_EQ(bad.rc, 1);
    EXPECT_NE(bad.out.find("error: data/roster.mvdt"), std::string::npos) << bad.out;
    EXPECT_NE(bad.out.find("warning: mod.mvdt: no author"), std::string::npos) << bad.out;

    // Three trailing slashes: the zip is the folder's name plus ".zip".
    result packed = run(d, "--pack-mod good///");
    EXPECT_EQ(packed.rc, 0) << packed.out;
    EXPECT_NE(packed.out.find("packed 2 files into good.zip\n"), std::string::npos) << packed.out;
    EXPECT_TRUE(zip_tests_clean(d.file("good.zip")));
    result named = run(d, "--pack-mod good other.zip");
    EXPECT_EQ(named.rc, 0);
    EXPECT_TRUE(zip_tests_clean(d.file("other.zip")));
    result refused = run(d, "--pack-mod bad");
    EXPECT_EQ(refused.rc, 1);
    EXPECT_NE(refused.out.find("not packed: the mod has errors\n"), std::string::npos);
    EXPECT_FALSE(file_exists(d.file("bad.zip")));

    // The zip checks like the folder, and installs into the mods folder.
    result zipped = run(d, "--check-mod good.zip");
    EXPECT_EQ(zipped.rc, 0) << zipped.out;
    // The same zip under a name the mods folder would leave out fails the check, and says why.
    const std::string long_zip = std::string(97, 'g') + ".zip";
    ASSERT_EQ(system(("cp '" + d.file("good.zip") + "' '" + d.file(long_zip) + "'").c_str()), 0);
    result long_named = run(d, "--check-mod " + long_zip);
    EXPECT_EQ(long_named.rc, 1) << long_named.out;
    EXPECT_NE(long_named.out.find("error: the zip's name is longer than 100 characters"), std::string::npos)
        << long_named.out;
    EXPECT_NE(long_named.out.find("; 1 errors, "), std::string::npos) << "the summary does not count it: " << long_named.out;
    result inst = run(d, "--install-mod good.zip");
    EXPECT_EQ(inst.rc, 0) << inst.out;
    EXPECT_NE(inst.out.find("installed good.zip into " + d.file("config") + "/zobranavelisk/mods"), std::string::npos)
        << inst.out;
    EXPECT_TRUE(file_exists(d.file("config/zobranavelisk/mods/good.zip")));
    result missing = run(d, "--install-mod nothing-here");
    EXPECT_EQ(missing.rc, 1);
    EXPECT_EQ(missing.out.rfind("error: ", 0), 0u) << missing.out;

    // A mod the check finds errors in is installed, with what the check found said.
    result flawed = run(d, "--install-mod bad");
    EXPECT_EQ(flawed.rc, 0) << flawed.out;
    EXPECT_NE(flawed.out.find("error: data/roster.mvdt"), std::string::npos) << flawed.out;
    EXPECT_NE(flawed.out.find("warning: the check found 1 error: the engine leaves out what it names"), std::string::npos)
        << flawed.out;

    // A roster that keeps the engine's own dancers lists them, with no files of its own: no error.
    write_text_made(d.file("keeps/mod.mvdt"), GOOD_MOD);
    write_text_made(d.file("keeps/data/roster.mvdt"), "[dancers: code base]\nDEMA -\nDEMB -\nANN DEMA\n");
    result keeps = run(d, "--check-mod keeps");
    EXPECT_EQ(keeps.rc, 0) << keeps.out;
    EXPECT_NE(keeps.out.find("DEMA is the engine's own dancer"), std::string::npos) << keeps.out;

    // A mod whose mod.mvdt does not parse would be left out at every start: it is not installed.
    write_text_made(d.file("unparsed/mod.mvdt"), "[mod]\nname = \"open\n");
    result unparsed = run(d, "--install-mod unparsed");
    EXPECT_EQ(unparsed.rc, 1) << unparsed.out;
    EXPECT_NE(unparsed.out.find("the mods folder would leave it out at every start (not installed)"), std::string::npos)
        << unparsed.out;
    EXPECT_FALSE(file_exists(d.file("config/zobranavelisk/mods/unparsed.zip")));

    write_text(d.file("not.glb"), "not a model");
    EXPECT_EQ(run(d, "--check-model not.glb").rc, 1);
}

// A packed mod's effect gets its Vulkan build from the tool the build placed beside the program.
TEST(ShellTools, PackedEffectsGetTheirVulkanBuild) {
    if (system("command -v glslc > /dev/null 2>&1 || command -v glslangValidator > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "no GLSL compiler (glslc or glslangValidator): the Vulkan build cannot be made here";
    temp_dir d;
    write_text_made(d.file("fx/mod.mvdt"), GOOD_MOD);
    write_text_made(d.file("fx/shaders/swap.lua"), "return { screen = 'vec3 fx_screen(vec2 uv) { return fx_src(uv).bgr; }' }\n");
    result packed = run(d, "--pack-mod fx");
    EXPECT_EQ(packed.rc, 0) << packed.out;
    EXPECT_NE(packed.out.find("built 1 shader effect for Vulkan\n"), std::string::npos) << packed.out;
    EXPECT_EQ(system(("unzip -l '" + d.file("fx.zip") + "' | grep -q 'shaders/swap.spv'").c_str()), 0) << packed.out;
}

// The page probe: the usage line for a missing page or a size outside 64..4096, no game data,
// and on a synthetic disc the sound page's JSON (read back by python3's json), its picture and
// the bench line.
TEST(ShellTools, UiDump) {
    temp_dir d;
    const std::string usage = "--ui-dump PAGE[:TAB] [--size WxH]";
    for (const char *words : {"--ui-dump", "--ui-dump --touch", "--ui-dump sound --size 63x256",
                              "--ui-dump sound --size 4097x256", "--ui-dump sound --size 10x"}) {
        EXPECT_EQ(run(d, words).rc, 2) << words;
        EXPECT_EQ(read_text(d.file("err.txt")).find(usage), 0u) << words;
    }
    EXPECT_EQ(run(d, "--ui-dump sound --size 64x64 --disc " + std::string(600, 'x')).rc, 1);
    EXPECT_EQ(read_text(d.file("err.txt")), "ui-dump: no game data\n");

    ASSERT_TRUE(write_disc_folder(make_synthetic_disc(), d.file("disc")));
    EXPECT_EQ(run(d, "--ui-dump no_such_page --disc disc").rc, 1);
    EXPECT_NE(read_text(d.file("err.txt")).find("ui-dump: page \"no_such_page\" does not open\n"), std::string::npos);
    result dump = run(d, "--ui-dump sound --disc disc --cursor 99 --lang x --png page.png --bench 3");
    ASSERT_EQ(dump.rc, 0) << read_text(d.file("err.txt"));
    size_t bench = dump.out.rfind("bench: sound drawn in ");
    ASSERT_NE(bench, std::string::npos) << dump.out;
    EXPECT_TRUE(write_text_made(d.file("page.json"), dump.out.substr(0, bench)));
    EXPECT_EQ(system(("python3 -c 'import json,sys; json.load(open(sys.argv[1]))' '" + d.file("page.json") + "'").c_str()),
              0);
    EXPECT_TRUE(file_exists(d.file("page.png")));
}

// The dump's language is set before the content is made ready, as the game's start does: the
// content's language folder is the asked one's, not English's.
TEST(ShellTools, UiDumpReadiesTheContentInItsLanguage) {
    temp_dir d;
    ASSERT_TRUE(write_disc_folder(make_synthetic_disc(), d.file("disc")));
    result dump = run(d, "--ui-dump sound --disc disc --lang F");
    ASSERT_EQ(dump.rc, 0) << read_text(d.file("err.txt"));
    std::vector<std::string> langs;
    for (const auto &e : std::filesystem::recursive_directory_iterator(d.path))
        if (e.is_directory() && e.path().filename().string().rfind("language-", 0) == 0)
            langs.push_back(e.path().filename().string());
    EXPECT_EQ(langs, std::vector<std::string>{"language-f"});
}

// In the art look (a fonts folder of stand-in faces), the dump fills the action icons as the
// game's loop does: the help bar's confirm and back buttons show their own controls (two icons
// of their own widths), not an empty slot each; and the document passes the checker (one group
// "list": the list's backdrop makes none of its own).
TEST(ShellTools, UiDumpInTheArtLookFillsTheActionIcons) {
    temp_dir d;
    ASSERT_TRUE(write_disc_folder(make_synthetic_disc(), d.file("disc")));
    ASSERT_EQ(mkdir(d.file("fonts").c_str(), 0700), 0);
    for (const char *n : {"Chango-Regular.ttf", "RubikMonoOne-Regular.ttf", "PressStart2P-Regular.ttf"})
        ASSERT_EQ(symlink("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", d.file(std::string("fonts/") + n).c_str()), 0);
    result dump = run(d, "--ui-dump sound --disc disc", "MIVO_FONTS='" + d.file("fonts") + "'");
    ASSERT_EQ(dump.rc, 0) << read_text(d.file("err.txt"));
    ASSERT_TRUE(write_text_made(d.file("page.json"), dump.out));
    EXPECT_EQ(system(("python3 '" MIVO_SOURCE_DIR "/tests/shell/ui_dump_check.py' '" + d.file("page.json") +
                      "' > /dev/null 2> '" + d.file("check.txt") + "'")
                         .c_str()),
              0)
        << read_text(d.file("check.txt"));
    const std::string widths = d.file("widths.txt");
    ASSERT_EQ(system(("python3 -c 'import json,sys; d = json.load(open(sys.argv[1])); "
                      "w = {n[\"role\"]: n[\"box\"][2] - n[\"box\"][0] for n in d[\"nodes\"] if n[\"kind\"] == \"icon\"}; "
                      "print(w.get(\"bar.confirm\", 0), w.get(\"bar.back\", 0))' '" +
                      d.file("page.json") + "' > '" + widths + "'")
                         .c_str()),
              0);
    int confirm = 0, back = 0;
    ASSERT_EQ(sscanf(read_text(widths).c_str(), "%d %d", &confirm, &back), 2);
    EXPECT_GT(confirm, 0) << "the confirm button's control";
    EXPECT_GT(back, 0) << "the back button's control";
    EXPECT_NE(confirm, back) << "two controls, not one picture for every action";
}

// Every entry that reads the game data makes the game's own set-up first: the page dump as the
// --check-data tool and the game's start. The user's mods are the configuration folder's, a
// zipped one unpacked into the data folder; a "mods" folder in the working folder is not
// touched (it once was the page dump's mods root, where a zip was unpacked over the folder of
// its name); the content is extracted from the disc, so no extraction is missing.
TEST(ShellTools, EveryEntryMakesTheSetUp) {
    const char *const entries[] = {"--ui-dump sound --disc disc", "--check-data --disc disc"};
    for (const char *words : entries) {
        temp_dir d;
        ASSERT_TRUE(write_disc_folder(make_synthetic_disc(), d.file("disc")));
        const std::string mod = "[mod]\nname = \"Foo\"\n";
        for (const std::string &zip : {d.file("config/zobranavelisk/mods/foo.zip"), d.file("mods/foo.zip")}) {
            ASSERT_TRUE(mivo_make_parents(zip.c_str()));
            mivo_zip_writer *z = mivo_zip_create(zip.c_str());
            ASSERT_TRUE(z);
            ASSERT_TRUE(mivo_zip_add(z, "mod.mvdt", (const u8 *)mod.data(), mod.size()));
            ASSERT_TRUE(mivo_zip_finish(z));
        }
        ASSERT_TRUE(write_text_made(d.file("mods/foo/keep.txt"), "the user's"));
        result r = run(d, words);
        std::string err = read_text(d.file("err.txt"));
        EXPECT_EQ(read_text(d.file("mods/foo/keep.txt")), "the user's") << words;
        EXPECT_FALSE(file_exists(d.file("mods/foo.stamp"))) << words;
        EXPECT_TRUE(file_exists(d.file("data/zobranavelisk/mods/foo/mod.mvdt"))) << words << "\n" << err;
        EXPECT_EQ(err.find("cannot extract"), std::string::npos) << words << "\n" << err;
    }
}

namespace {

// The lit pixels of a picture drawn by the software renderer from the dump's text lines alone:
// each text in the HUD's pixel font at its box's corner over the plain look's background.
std::vector<bool> composed(const std::vector<std::string> &lines, int w, int h) {
    mivo_renderer *r = mivo_gfx_create(w, h);
    std::vector<bool> lit((size_t)w * h);
    if (!r) return lit;
    mivo_gfx_begin(r, 0);
    mivo_gfx_draw_rect(r, 0, 0, w, h, 0x101010);
    for (const std::string &l : lines) {
        size_t a = l.find('\t'), b = l.find('\t', a + 1), c = l.find('\t', b + 1);
        mivo_hud_text(r, atoi(l.c_str() + a + 1), atoi(l.c_str() + b + 1), l.c_str() + c + 1, 0xFFFFFF);
    }
    mivo_gfx_end(r);
    const u32 *px = mivo_gfx_pixels(r);

    for (size_t i = 0; px && i < lit.size(); i++) lit[i] = (px[i] & 0xFFFFFF) != 0x101010;
    mivo_gfx_destroy(r);
    return lit;
}

std::vector<bool> png_lit(const std::string &path, int *w, int *h) {
    std::string bytes = read_text(path);
    mivo_image im{};
    std::vector<bool> lit;
    if (!mivo_png_decode((const u8 *)bytes.data(), bytes.size(), &im) || im.channels < 3) return lit;
    *w = (int)im.width, *h = (int)im.height;
    lit.resize((size_t)im.width * im.height);
    for (size_t i = 0; i < lit.size(); i++) {
        const u8 *p = im.pixels + i * (size_t)im.channels;
        lit[i] = p[0] != 0x10 || p[1] != 0x10 || p[2] != 0x10;
    }
    mivo_free(im.pixels);
    return lit;
}

std::vector<std::string> split_lines(const std::string &s) {
    std::vector<std::string> out;
    for (size_t at = 0, nl; at < s.size(); at = nl + 1) {
        nl = s.find('\n', at);
        if (nl == std::string::npos) nl = s.size();
        out.push_back(s.substr(at, nl - at));
    }
    return out;
}

} // namespace

// The shipped pages dumped from a synthetic disc (no front-end art: the plain look; without the
// TrueType faces too, which would stand in for the game's lettering and so bring the art look,
// whatever a fonts folder beside the program holds). Each
// document passes python3's json with the checker (ids, links, unique keys, ink within 2 pixels
// of its box) and jq; its titles, headings and labels are the expected tree; and its --png
// picture lights exactly the pixels that the software renderer lights drawing the dump's text
// lines alone at their boxes.
TEST(ShellTools, UiDumpPages) {
    temp_dir d;
    ASSERT_TRUE(write_disc_folder(make_synthetic_disc(), d.file("disc")));
    struct {
        const char *page;
        std::vector<std::string> tree;  // key and text of the title, headings and labels
    } cases[] = {
        {"system",
         {"text:title SYSTEM SETTINGS < DISPLAY >", "list/row0/text:heading WINDOW", "list/row1/text:label WINDOW TYPE",
          "list/row2/text:label WINDOW SIZE", "list/row3/text:label DISPLAY ASPECT", "list/row4/text:label FRAME RATE",
          "list/row5/text:label VSYNC", "list/row6/text:label FIT MODE", "list/row7/text:label RESET TO DEFAULTS",
          "list/row8/text:label BACK"}},
        // The tab by its translated name.
        {"controls:CONTROLLER",
         {"text:title CONTROLS < CONTROLLER >", "list/row0/text:heading BUTTON PICTURES",
          "list/row1/text:label BUTTON ICONS", "list/row2/text:label ICON LAYOUT", "list/row3/text:label ICONS AS TEXT",
          "list/row4/text:label RESET TO DEFAULTS", "list/row5/text:label BACK"}},
        {"sound",
         {"text:title SOUND SETTINGS", "list/row0/text:heading AUDIO", "list/row1/text:label MUSIC VOLUME",
          "list/row2/text:label EFFECTS VOLUME", "list/row3/text:label OUTPUT DELAY",
          "list/row4/text:label CALIBRATE DELAY", "list/row5/text:label MONO", "list/row6/text:label ALTERNATIVE SONGS",
          "list/row7/text:label BACK"}},
    };
    ASSERT_EQ(mkdir(d.file("no-fonts").c_str(), 0700), 0);
    for (const auto &c : cases) {
        result dump = run(d, std::string("--ui-dump ") + c.page + " --disc disc --png page.png",
                          "MIVO_FONTS='" + d.file("no-fonts") + "'");
        ASSERT_EQ(dump.rc, 0) << c.page << read_text(d.file("err.txt"));
        ASSERT_TRUE(write_text_made(d.file("page.json"), dump.out));
        EXPECT_EQ(system(("jq -e '.nodes | length > 1' '" + d.file("page.json") + "' > /dev/null").c_str()), 0) << c.page;
        std::string tree = d.file("tree.txt");
        ASSERT_EQ(system(("python3 '" MIVO_SOURCE_DIR "/tests/shell/ui_dump_check.py' '" + d.file("page.json") +
                          "' > '" + tree + "'")
                             .c_str()),
                  0)
            << c.page;
        std::vector<std::string> lines = split_lines(read_text(tree)), shown;
        for (const std::string &l : lines) {
            std::string key = l.substr(0, l.find('\t'));
            if (key.find("title") == std::string::npos && key.find("heading") == std::string::npos &&
                key.find("label") == std::string::npos)
                continue;
            shown.push_back(key + " " + l.substr(l.rfind('\t') + 1));
        }
        EXPECT_EQ(shown, c.tree) << c.page;
        int w = 0, h = 0;
        std::vector<bool> png = png_lit(d.file("page.png"), &w, &h);
        ASSERT_EQ(w, 512) << c.page;
        std::vector<bool> made = composed(lines, w, h);
        // A slider's track is drawn, not lettered: its recorded box is left out of the comparison.
        const std::string marks = d.file("marks.txt");
        ASSERT_EQ(system(("jq -r '.nodes[] | select(.kind == \"mark\") | .box | @tsv' '" + d.file("page.json") + "' > '" +
                          marks + "'")
                             .c_str()),
                  0);
        std::vector<bool> track((size_t)w * h);
        for (const std::string &m : split_lines(read_text(marks))) {
            int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            if (sscanf(m.c_str(), "%d %d %d %d", &x0, &y0, &x1, &y1) != 4) continue;
            for (int y = std::max(y0, 0); y < std::min(y1, h); y++)
                for (int x = std::max(x0, 0); x < std::min(x1, w); x++) track[(size_t)y * w + x] = true;
        }
        size_t diff = 0, first = 0;
        for (size_t i = 0; i < png.size() && i < made.size(); i++)
            if (!track[i] && png[i] != made[i] && diff++ == 0) first = i;
        EXPECT_EQ(diff, 0u) << c.page << ": first at " << first % (size_t)w << ", " << first / (size_t)w;
    }
}

// tools/run starts a round of the engine's own content when nothing names a disc, but a first
// word that acts alone (the usage, the version, a tool) goes to the program as it was given.
TEST(ShellTools, RunScriptPassesWordsThatActAlone) {
    temp_dir d;
    struct words_case {
        const char *given, *passed;
    } cases[] = {
        {"--help", "--help"},
        {"--version", "--version"},
        {"--check-mod m", "--check-mod m"},
        {"--frames 3", "--battle --frames 3"},
        {"x.cue --frames 3", "x.cue --frames 3"},
        {"--frames 3 --pack p.mivopak", "--frames 3 --pack p.mivopak"},
    };
    for (const words_case &c : cases) {
        std::string cmd = "env -u MIVO_DISC -u MIVO_PACK bash -c '. \"" MIVO_SOURCE_DIR "/tools/run\"; program_words " +
                          std::string(c.given) + "; echo \"${args[*]}\"' > '" + d.file("words.txt") + "'";
        ASSERT_EQ(system(cmd.c_str()), 0) << c.given;
        EXPECT_EQ(read_text(d.file("words.txt")), std::string(c.passed) + "\n") << c.given;
    }
}

// Where no display is, tools/run says before it builds that the window cannot open and how to give
// it one; not when a display is named, nor for words that need no window.
TEST(ShellTools, RunScriptSaysWhatToDoWithoutADisplay) {
    temp_dir d;
    const struct {
        const char *env, *words;
        bool said;
    } cases[] = {
        {"", "--frames 3", true},       {"", "--headless --frames 3", false}, {"", "--version", false},
        {"DISPLAY=:9", "--frames 3", false}, {"SDL_VIDEODRIVER=offscreen", "", false},
    };
    for (const auto &c : cases) {
        std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER " + std::string(c.env) +
                          " bash -c '. \"" MIVO_SOURCE_DIR "/tools/run\"; no_display_note " + c.words + "' 2> '" +
                          d.file("said.txt") + "'";
        ASSERT_EQ(system(cmd.c_str()), 0) << c.words;
        const std::string said = read_text(d.file("said.txt"));
        EXPECT_EQ(said.find("xvfb-run -a tools/run") != std::string::npos, c.said) << c.env << " " << c.words << ": " << said;
    }
}

// Without what fetching the text faces needs, tools/run says in one line what is missing and how
// to get it, instead of going on silently on the built-in font.
TEST(ShellTools, RunScriptNamesWhatTheTextFacesNeed) {
    temp_dir d;
    // A tree without fonts/, and a PATH that holds what the script calls but not npm.
    std::string bin = d.path + "/bin";
    std::string link = "mkdir -p '" + bin + "' && ln -s \"$(command -v dirname)\" \"$(command -v ls)\" '" + bin + "'";
    ASSERT_EQ(system(link.c_str()), 0);
    std::string cmd = "env PATH='" + bin + "' /bin/bash -c '. \"" MIVO_SOURCE_DIR "/tools/run\"; root=" + d.path +
                      "/tree; fetch_faces' 2> '" + d.file("said.txt") + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
    std::string said = read_text(d.file("said.txt"));
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("fetching them needs npm"), std::string::npos) << said;
    EXPECT_NE(said.find("then run tools/fetch-fonts"), std::string::npos) << said;
}

// A mod installed during the run brings its effects when the content loads again for it.
TEST(ShellTools, ReloadedContentBringsAModsEffects) {
    temp_dir d;
    std::string out = run_in_child([&] {
        mivo_make_dirs(d.file("scripts/shaders").c_str());
        setenv("MIVO_ENGINE_SCRIPTS", d.file("scripts").c_str(), 1);
        setenv("MIVO_MODS", d.file("mods").c_str(), 1);
        mivo_modfiles_reset();
        mivo_shaders_scan();
        std::string s = mivo_shaders_find("swap") >= 0 ? "before" : "none";
        write_text_made(d.file("mods/fx/mod.mvdt"), GOOD_MOD);
        write_text_made(d.file("mods/fx/shaders/swap.lua"), "return { screen = 'vec3 fx_screen(vec2 uv) { return fx_src(uv); }' }\n");
        mivo_modfiles_reset();
        auto a = std::make_unique<mivo_app>();
        mivo_reload_content(a.get());
        return s + (mivo_shaders_find("swap") >= 0 ? " swap" : " none");
    });
    EXPECT_EQ(out, "none swap");
}

// A mod dropped during the run brings its controller pictures at the art's reload: the store
// read before (without pad-icon data) is read again from the mod.
TEST(ShellTools, ReloadedArtBringsAModsControllerPictures) {
    temp_dir d;
    std::string out = run_in_child([&] {
        mivo_make_dirs(d.file("scripts/assets").c_str());
        setenv("MIVO_ENGINE_SCRIPTS", d.file("scripts").c_str(), 1);
        setenv("MIVO_MODS", d.file("mods").c_str(), 1);
        mivo_modfiles_reset();
        mivo_menu_files_reset();
        std::string s = std::to_string(mivo_padicons_brands());
        write_text_made(d.file("mods/pads/mod.mvdt"), GOOD_MOD);
        write_text_made(d.file("mods/pads/assets/icons/icons.mvdt"),
                        "[brand]\nkey = m\nname = \"Mod pad\"\n[layout]\nkey = m1\nbrand = m\nbottom = b.png B\n");
        mivo_modfiles_reset();
        mivo_menu_files_reset();
        auto a = std::make_unique<mivo_app>();
        mivo_reload_content(a.get());
        mivo_reload_art(a.get());
        return s + " " + std::to_string(mivo_padicons_brands()) + " " + mivo_padicons_layout_key(0);
    });
    EXPECT_EQ(out, "0 1 m1");
}

// Each word the command line cannot take, through the real program: a non-zero exit and a line
// that names the word. Words a run can take with a fallback are warned, naming the word.
TEST(ShellTools, WordsTheCommandLineCannotTakeAreNamed) {
    temp_dir d;
    const std::string exe = MIVO_SHELL_EXE;
    const std::string pack = exe.substr(0, exe.rfind('/')) + "/game.mivopak";
    const std::string demo = "MIVO_PACK='" + pack + "' MIVO_MODS='" + d.file("nomods") + "' SDL_VIDEODRIVER=offscreen";
    struct row {
        std::string words, env;
        bool fails;
        std::string says;  // in the output or the error stream
    };
    const row rows[] = {
        {"--shot --battle", "", true, "--shot needs a value, not an option (--battle)"},
        {"--settings --battle", "", true, "--settings needs a value, not an option (--battle)"},
        {"--disc ''", "", true, "--disc needs a value, not an empty word ()"},
        {"--announcer yes", "", true, "--announcer yes: the choices are on, off, 1 or 0"},
        {"--error-line true", "", true, "--error-line true: the choices are on, off, 1 or 0"},
        {"--difficulty -3", "", true, "--difficulty -3 is out of range (0..2)"},
        {"--dview 99", "", true, "--dview 99 is out of range (0..63)"},
        {"--music 99", "", true, "--music 99 is out of range (-1..39)"},
        {"--fx 99", "", true, "--fx 99 is out of range (6..8)"},
        {"--shot-frame -5", "", true, "--shot-frame -5 is out of range (0..2147483647)"},
        {"--variant C", "", true, "--variant C: the choices are A or B"},
        {"--tr-dump no-such-folder/t.txt", "", true, "--tr-dump no-such-folder/t.txt cannot be written"},
        {"--headless --frames 1", "MIVO_RENDERER=vulcan " + demo, true, "MIVO_RENDERER=vulcan: no such renderer"},
        {"--check-mod nothing-here", "", true, "nothing-here: cannot be read"},
        {"--selftest", "", false, "self-test: passed"},
        {"--battle --p2 demb --headless --frames 2", demo, false, "--p2 demb: no such dancer in the content"},
    };
    for (const row &r : rows) {
        result res = run(d, r.words, r.env);
        const std::string all = res.out + read_text(d.file("err.txt"));
        if (r.fails)
            EXPECT_NE(res.rc, 0) << r.words << ": " << all;
        else
            EXPECT_EQ(res.rc, 0) << r.words << ": " << all;
        EXPECT_NE(all.find(r.says), std::string::npos) << r.words << ": " << all;
    }
    // --p2 is the opponent of a single round, a code the content lacks as much as one it has.
    result p2 = run(d, "--battle --p2 demb --headless --frames 2", demo);
    EXPECT_NE((p2.out + read_text(d.file("err.txt"))).find("(single)"), std::string::npos) << p2.out;
    // The page probe without data names none and makes nothing above the working folder.
    ASSERT_EQ(mkdir(d.file("work").c_str(), 0755), 0);
    {
        const std::string cmd = "cd '" + d.file("work") + "' && XDG_CONFIG_HOME='" + d.file("config") +
                                "' XDG_STATE_HOME='" + d.file("state") + "' XDG_DATA_HOME='" + d.file("data") +
                                "' MIVO_PACK= '" MIVO_SHELL_EXE "' --ui-dump sound > /dev/null 2> '" + d.file("ui.txt") + "'";
        const int st = system(cmd.c_str());
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 1);
        EXPECT_EQ(read_text(d.file("ui.txt")), "ui-dump: no game data\n");
        EXPECT_FALSE(file_exists(d.file("scripts"))) << "a scripts folder above the working folder";
    }
}

// A mod's mistake in a dancer's or a stage's data file (a stage's own values, its module list),
// both ways: the engine loads the mod, leaves that part out with the file, line and reason, and
// plays; --check-mod names the same file, line and reason as an error.
TEST(ShellTools, TheCheckAndTheEngineAgreeOnAModsMistakes) {
    const std::string exe = MIVO_SHELL_EXE, beside = exe.substr(0, exe.rfind('/'));
    const std::string demb = read_text(beside + "/scripts/data/dancers/demb.mvdt");
    ASSERT_FALSE(demb.empty());
    struct row {
        std::string file, text;
        std::string said;     // the reader's words after the file's path
        std::string engine;   // the engine's line about the part left out
        std::string defs = "";  // the mod's custom_stages.lua, when the row needs one
    };
    // A stage of its own whose data file holds one wrong value, and a stage's module list with
    // a misspelt module or a parameter of the wrong kind.
    const std::string own = "return { NEOS = { data = 'stages/neos.mvdt', geometry = function() end } }\n";
    const std::string chart = "[chart]\nbeats = 64\nbpm = 120\npacked = 8\n";
    const row rows[] = {
        {"stages/neos.mvdt", "[chart]\nbeats = 64\nbpm = fast\npacked = 8\n",
         "[chart] bpm 20 .. 400 and first_beat 0 .. 600 seconds are required", "content: custom stage NEOS:", own},
        {"stages/neos.mvdt", chart + "[stage]\nmaster = 300\n", "master", "content: custom stage NEOS:", own},
        {"stages/neos.mvdt", chart + "[stage]\nshadows = some\n", "[stage] shadows: all, none or special",
         "content: custom stage NEOS:", own},
        {"stages/neos.mvdt",
         chart + "[floor]\nx0 = 0\nz0 = 0\nstep = 100\ncols = 40\nrows = 30\ntim = 0\ncolour = rgb\nrgb = 1 2 3\n",
         "[floor] cols x rows out of range", "content: custom stage NEOS:", own},
        {"data/stages/debug.mvdt", "[module]\nname = panorma\n", "[module] panorma: an unknown module",
         "content: stage DEBUG: its behaviours are left out"},
        {"data/stages/debug.mvdt", "[module]\nname = panorama\nspeed = fast\n",
         "[module] speed: an integer, a boolean or a list of integers is required",
         "content: stage DEBUG: its behaviours are left out"},
        {"data/dancers/demb.mvdt", demb + "\n[dangle]\nkind = rope\n",
         "character_modules.DEMB.dangle.kind: \"pendulum\", \"tail\" or \"spring\" is required",
         "content: dancer DEMB is left out"},
        {"data/dancers/demb.mvdt", demb + "\n[stand]\nx = far\n", "character_modules.DEMB.stand.x: an integer is required",
         "content: dancer DEMB is left out"},
        {"data/dancers/demb.mvdt", demb + "\n[effect]\nspeed = 1\n",
         "character_modules.DEMB.attack_effect.script: the effect's module name is required",
         "content: dancer DEMB is left out"},
        {"data/stages/debug.mvdt", "[module]\ntier = 1\n", "[module] without its name",
         "content: stage DEBUG: its behaviours are left out"},
    };
    for (const row &r : rows) {
        temp_dir d;
        const std::string mod = d.file("mods/m");
        ASSERT_TRUE(write_text_made(mod + "/mod.mvdt", GOOD_MOD));
        ASSERT_TRUE(write_text_made(mod + "/" + r.file, r.text));
        if (!r.defs.empty()) {
            ASSERT_TRUE(write_text_made(mod + "/custom_stages.lua", r.defs));
        }
        if (r.file.rfind("data/dancers/", 0) == 0)
            for (const char *glb : {"demb.glb", "demb_b.glb"})
                std::filesystem::copy_file(beside + "/scripts/data/dancers/" + glb, mod + "/data/dancers/" + glb);
        // The engine: the mod loads, its part at fault is left out and said, the program plays.
        result played = run(d, "--headless --frames 2",
                            "MIVO_PACK='" + beside + "/game.mivopak' MIVO_MODS='" + d.file("mods") +
                                "' SDL_VIDEODRIVER=offscreen");
        const std::string err = read_text(d.file("err.txt"));
        EXPECT_EQ(played.rc, 0) << r.file << ": " << err;
        EXPECT_NE(err.find(r.engine), std::string::npos) << r.file << ": " << err;
        const size_t at = err.find(mod + "/" + r.file + ":");
        ASSERT_NE(at, std::string::npos) << "the engine names no file and line: " << err;
        const std::string engine_line = err.substr(at + mod.size() + 1, err.find('\n', at) - at - mod.size() - 1);
        EXPECT_NE(engine_line.find(r.said), std::string::npos) << engine_line;
        // The check: the same file, line and reason, as an error.
        result checked = run(d, "--check-mod mods/m");
        EXPECT_EQ(checked.rc, 1) << checked.out;
        EXPECT_NE(checked.out.find("error: " + engine_line), std::string::npos)
            << "the check and the engine differ: engine: " << engine_line << "\ncheck:\n" << checked.out;
    }
}

// A --tr-dump template that cannot be written when the run ends (here no file may grow: the
// write fails with EFBIG, its signal ignored) fails the run with a line that names it, and the
// file that was there stays as it was, no temporary left beside it.
TEST(ShellTools, ATranslationTemplateThatCannotBeWrittenAtTheEndFailsTheRun) {
    temp_dir d;
    const std::string exe = MIVO_SHELL_EXE, pack = exe.substr(0, exe.rfind('/')) + "/game.mivopak";
    ASSERT_TRUE(write_text_made(d.file("out/t.txt"), "kept\n"));
    const std::string env = "XDG_CONFIG_HOME='" + d.file("config") + "' XDG_DATA_HOME='" + d.file("data") +
                            "' XDG_STATE_HOME='" + d.file("state") + "' MIVO_PACK='" + pack + "' MIVO_MODS='" +
                            d.file("nomods") + "' SDL_VIDEODRIVER=offscreen SDL_AUDIO_DRIVER=dummy";
    for (const bool full : {false, true}) {
        const std::string limit = full ? "trap '' XFSZ; ulimit -f 0; " : "";
        const std::string cmd = "cd '" + d.path + "' && ( (" + limit + "exec env " + env + " '" + exe +
                                "' --headless --frames 2 --tr-dump out/t.txt); echo $? > rc.txt ) 2>&1 | cat > said.txt";
        ASSERT_EQ(system(cmd.c_str()), 0);
        const std::string said = read_text(d.file("said.txt")), rc = read_text(d.file("rc.txt"));
        if (!full) {
            EXPECT_EQ(rc, "0\n") << said;
            EXPECT_NE(read_text(d.file("out/t.txt")), "kept\n");
            ASSERT_TRUE(write_text(d.file("out/t.txt"), "kept\n"));
            continue;
        }
        EXPECT_EQ(rc, "1\n") << said;
        EXPECT_NE(said.find("--tr-dump: cannot write out/t.txt"), std::string::npos) << said;
        EXPECT_EQ(read_text(d.file("out/t.txt")), "kept\n");
        int entries = 0;
        for (const auto &e : std::filesystem::directory_iterator(d.file("out"))) entries += e.is_regular_file();
        EXPECT_EQ(entries, 1) << "a temporary beside the template";
    }
}
