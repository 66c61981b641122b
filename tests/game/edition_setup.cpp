// A program that only opens the assets, linked with nothing beyond the assets and the editions
// libraries: the edition is recognised once the program makes the set-up call, and not before
// (no object file installs the detection by being linked).
#include "format/assets.h"
#include "game/region.h"

#include "fixtures/synthetic_disc.h"
#include "fixtures/temp_dir.h"

#include <gtest/gtest.h>

TEST(EditionSetup, OpeningDetectsTheEditionOnceInstalled) {
    temp_dir tmp;
    std::string root = tmp.file("disc");
    ASSERT_TRUE(write_disc_folder(make_synthetic_disc({.edition = MIVO_REGION_NTSC_U}), root));

    mivo_assets *a = mivo_assets_open(root.c_str());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(mivo_region_get(), MIVO_REGION_PAL) << "nothing detects before the set-up call";
    EXPECT_FALSE(mivo_region_detected());
    mivo_assets_close(a);

    mivo_region_install_detector();
    a = mivo_assets_open(root.c_str());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(mivo_region_get(), MIVO_REGION_NTSC_U);
    EXPECT_TRUE(mivo_region_detected());
    mivo_assets_close(a);
}
