// The front end's art font: built from the disc with the engine's word lists, loaded from its
// pair (a "-custom" pair in the configuration folder first), its atlas handed to a renderer.
// Runs in a child process: the configuration folder is read once a process.
#include "frontend/art_font.h"

#include "settings/paths.h"
#include "fixtures/art_words.h"
#include "fixtures/child.h"
#include "fixtures/temp_dir.h"
#include "script/art_words.h"
#include "script/content.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

TEST(ArtFontApp, BuiltLoadedAndUploaded) {
    if (!art_words().error.empty()) GTEST_SKIP() << art_words().error;
    temp_dir tmp;
    const std::string out = run_in_child([&] {
        std::string bad;
        auto check = [&](bool ok, const char *what) { bad += ok ? "" : std::string(what) + "; "; };
        setenv("XDG_CONFIG_HOME", tmp.file("config").c_str(), 1);
        setenv("MIVO_ENGINE_SCRIPTS", tmp.file("engine").c_str(), 1);
        std::filesystem::create_directories(tmp.file("engine/assets/art"));
        write_text(tmp.file("engine/assets/art/intl.mvdt"), read_text(art_words().intl));
        mivo_renderer *r = mivo_gfx_create(64, 64);
        mivo_assets *a = mivo_assets_open(art_words().disc.c_str());
        mivo_art_font f{};
        check(mivo_art_font_build(&f, a, r, MIVO_ART_FONT_MENU), "build");
        check(f.tex != 0 && !f.atlas.index, "the renderer takes the atlas");
        check(mivo_art_font_width(&f, "MAP") > 0, "width");
        // The pair written from a font built without a renderer (its atlas kept).
        mivo_art_font cut{};
        check(mivo_art_font_build(&cut, a, nullptr, MIVO_ART_FONT_MENU) && cut.tex == 0 && cut.atlas.index,
              "no renderer");
        check(mivo_art_font_write(&cut, tmp.file("content").c_str(), "font"), "write");
        mivo_art_font_free(&cut, nullptr);
        mivo_assets_close(a);
        mivo_art_font_free(&f, r);
        check(f.tex == 0, "freed");
        check(mivo_art_font_load(&f, r, tmp.file("content").c_str(), MIVO_ART_FONT_MENU) && f.tex, "load");
        const int space = f.space;
        mivo_art_font_free(&f, r);
        // A "-custom" pair in the configuration folder comes first.
        const std::string fonts = std::string(mivo_config_dir()) + "fonts/";
        std::filesystem::create_directories(fonts);
        std::filesystem::copy_file(tmp.file("content/fonts/font.png"), fonts + "font-custom.png");
        std::string text = read_text(tmp.file("content/fonts/font.txt"));
        text.replace(text.find("\nspace "), 7, "\nspace 9");
        write_text(fonts + "font-custom.txt", text);
        check(mivo_art_font_load(&f, nullptr, tmp.file("content").c_str(), MIVO_ART_FONT_MENU), "custom load");
        check(f.space != space && f.tex == 0 && f.atlas.index, "the custom pair, not uploaded");
        mivo_art_font_free(&f, nullptr);
        check(!mivo_art_font_load(&f, r, tmp.file("none").c_str(), MIVO_ART_FONT_HEADER), "no header pair");
        mivo_art_font_free(&f, r);
        mivo_art_font_free(nullptr, r);
        mivo_gfx_destroy(r);
        return bad;
    });
    EXPECT_EQ(out, "");
}

}  // namespace
