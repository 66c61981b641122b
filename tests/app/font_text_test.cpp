// The fonts folder the TrueType faces will be loaded from.
#include "app/font_text.h"

#include <gtest/gtest.h>

#include <string>

TEST(FontText, RemembersTheFolder) {
    EXPECT_STREQ(mivo_font_text_dir(), "");
    mivo_font_text_set_dir("/opt/z/fonts");
    EXPECT_STREQ(mivo_font_text_dir(), "/opt/z/fonts");
    mivo_font_text_set_dir(nullptr);
    EXPECT_STREQ(mivo_font_text_dir(), "");
    std::string long_dir(2000, 'f');
    mivo_font_text_set_dir(long_dir.c_str());
    EXPECT_EQ(std::string(mivo_font_text_dir()), long_dir.substr(0, 1023));
}
