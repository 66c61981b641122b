// The front end's art font: a pair loaded (a "-custom" one from the configuration folder
// first) and its atlas handed to a renderer.
#include "app/art_font.h"

#include "app/paths.h"
#include "fixtures/art_words.h"
#include "fixtures/temp_dir.h"
#include "script/art_words.h"
#include "script/content.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Each stage frees the font before f is filled again, and the renderer goes last because the frees
// still need it.
TEST(ArtFontApp, BuiltFromTheDiscLoadedFromThePairUploaded) {
    if (!art_words().error.empty()) GTEST_SKIP() << art_words().error;
    temp_dir tmp;
    std::filesystem::create_directories(tmp.file("engine/assets/art"));
    ASSERT_TRUE(write_text(tmp.file("engine/assets/art/intl.mvdt"), read_text(art_words().intl)));
    // The engine scripts folder is global, so its old value is copied into a string before being
    // replaced and is put back once the build is done.
    const std::string engine = mivo_content_engine_scripts();
    mivo_content_set_engine_scripts(tmp.file("engine").c_str());
    mivo_renderer *r = mivo_gfx_create(64, 64);
    ASSERT_NE(r, nullptr);
    mivo_assets *a = mivo_assets_open(art_words().disc.c_str());
    mivo_art_font f{};
    ASSERT_TRUE(mivo_art_font_build(&f, a, r, MIVO_ART_FONT_MENU));
    // The assets are closed before the font is measured and freed: a built font must not depend on
    // them.
    mivo_assets_close(a);
    mivo_content_set_engine_scripts(engine.c_str());
    EXPECT_NE(f.tex, 0u);
    EXPECT_EQ(f.atlas.index, nullptr) << "the renderer took the atlas";
    EXPECT_GT(mivo_art_font_width(&f, "MAP"), 0);
    mivo_art_font_free(&f, r);
    EXPECT_EQ(f.tex, 0u);

    // The pair written by the format layer, loaded and uploaded; without a renderer the atlas stays.
    mivo_art_font cut{};
    mivo_art_words lists[2];
    {
        char err[128];
        const std::string text = read_text(art_words().intl);
        mvdt *m = mvdt_parse(text.data(), text.size(), "intl", err, sizeof err);
        // The lists are used after the tree they came from is freed, so they must not point into
        // it. List 0 takes the header words and list 1 the row words, the order handed to the cut.
        mivo_art_font_words_from(m, "font_header", &lists[0]);
        mivo_art_font_words_from(m, "font_row", &lists[1]);
        mvdt_free(m);
    }
    a = mivo_assets_open(art_words().disc.c_str());
    ASSERT_TRUE(mivo_art_font_cut(&cut, a, MIVO_ART_FONT_MENU, lists));
    mivo_assets_close(a);
    ASSERT_TRUE(mivo_art_font_write(&cut, tmp.path.c_str(), "font"));
    // No renderer took this font, so it is released without one.
    mivo_art_font_release(&cut);
    ASSERT_TRUE(mivo_art_font_load(&f, r, tmp.path.c_str(), MIVO_ART_FONT_MENU));
    EXPECT_NE(f.tex, 0u);
    mivo_art_font_free(&f, r);
    ASSERT_TRUE(mivo_art_font_load(&f, nullptr, tmp.path.c_str(), MIVO_ART_FONT_MENU));
    EXPECT_EQ(f.tex, 0u);
    EXPECT_NE(f.atlas.index, nullptr);
    mivo_art_font_free(&f, nullptr);
    // A folder without the pair makes the load fail; freeing the font after that, or freeing null,
    // must be harmless.
    EXPECT_FALSE(mivo_art_font_load(&f, r, tmp.file("none").c_str(), MIVO_ART_FONT_HEADER));
    mivo_art_font_free(&f, r);
    mivo_art_font_free(nullptr, r);
    mivo_gfx_destroy(r);
}

}  // namespace
