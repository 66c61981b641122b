// The road from a disc to a loaded registry: what the extraction writes from a synthetic disc is
// what the content load reads, with no engine content beside it (an empty engine folder).
#include "extract/content_disc.h"
#include "script/content.h"
#include "script/content_pipeline.h"
#include "script/mods.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

TEST(ContentRoundTrip, ExtractedDirectoryLoads) {
    NEED_STAGE();
    content_disc d;
    d.write();
    ASSERT_TRUE(d.extract());
    fs::create_directories(d.dir.file("engine"));
    unsetenv("MIVO_SCRIPTS");
    unsetenv("MIVO_CUSTOM_STAGES");
    setenv("MIVO_MODS", d.dir.file("nomods").c_str(), 1);
    setenv("MIVO_ENGINE_SCRIPTS", d.dir.file("engine").c_str(), 1);
    mivo_modfiles_reset();

    ASSERT_TRUE(mivo_content_ensure(nullptr, d.dir.file("engine").c_str(), d.out.c_str()));
    const mivo_content *c = mivo_content_get();
    ASSERT_TRUE(c->loaded);
    EXPECT_GE(c->stage_count, 12);
    EXPECT_STREQ(mivo_stage_code(5), "StgF");
    EXPECT_STREQ(c->character[13].code, "DnN");
    EXPECT_EQ(c->character[0].scale, 120);
    EXPECT_TRUE(c->ui.present);
    EXPECT_TRUE(c->ui.opt_available) << "the option pages written by the extraction read back";
    EXPECT_GT(c->ui.opt_prim_count, 0);
    mivo_content_unload();
    unsetenv("MIVO_MODS");
    unsetenv("MIVO_ENGINE_SCRIPTS");
    mivo_modfiles_reset();
}

}  // namespace
