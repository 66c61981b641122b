/*
 * Checks that a newly created settings object reports a width of 910.
 */
#include "app/settings.h"

#include <gtest/gtest.h>

TEST(Settings, Placeholder) {
    mivo_settings *s = mivo_settings_create();
    int w, h;
    mivo_settings_resolution(s, &w, &h);
    EXPECT_EQ(w, 910);
    mivo_settings_destroy(s);
}
