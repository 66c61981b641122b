// Front-end art on an edition without language tables: the title texts come from the labels,
// untranslated and cut to 39 bytes, and the Japanese art set has no art font.
#include "frontend/fe_art.h"
#include "fixtures/temp_dir.h"
#include "game/region.h"
#include "gfx/gfx.h"
#include "script/content.h"
#include "script/layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Writes a text file, making its folders.
void put_text(const std::string &path, const std::string &text) {
    write_file_bytes(path, std::vector<u8>(text.begin(), text.end()));
}

TEST(FeArtEdition, TitleTextsFromLabelsWithoutLanguageTables) {
    temp_dir t;
    put_text(t.file("data/labels.mvdt"),
               "[labels: id text]\ntitle.push_start \"PUSH THE START BUTTON NOW, PLEASE, OR ELSE WAIT\"\n"
               "title.demo DEMO\n");
    mivo_content_set_engine_scripts(t.path.c_str());
    mivo_menu_files_reset();
    mivo_region_set(MIVO_REGION_JA);
    ASSERT_FALSE(mivo_edition_get()->lang_tables);
    mivo_renderer *r = mivo_gfx_create(32, 32);
    mivo_fe_art a;
    mivo_fe_art_load(&a, nullptr, r);
    mivo_region_set(MIVO_REGION_PAL);
    EXPECT_STREQ(a.push_text, "PUSH THE START BUTTON NOW, PLEASE, OR E");
    EXPECT_STREQ(a.demo_text, "DEMO");
    EXPECT_EQ(a.art_font.tex, 0u);
    EXPECT_TRUE(a.screens);
    EXPECT_EQ(a.title[0], 0u);
    mivo_fe_art_free(&a, r);
    mivo_gfx_destroy(r);
    mivo_menu_files_reset();
    mivo_content_set_engine_scripts(nullptr);
}

}  // namespace
