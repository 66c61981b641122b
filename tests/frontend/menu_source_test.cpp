// The front end's menu source: none installed gives empty menus; the data files' menus, once
// installed, give their rows and title, and a missing menu counts as no rows.
#include "frontend/menu_source.h"

#include "../script/engine_data.h"

namespace {

using MenuSource = EngineData;

TEST_F(MenuSource, InstalledScriptedMenus) {
    engine("data/menus/main.mvdt", "[menu]\ntitle = T\n[row]\naction = manual\nlabel = M\n");
    mivo_fe_set_menu_source(nullptr, nullptr);
    mivo_fe_row rows[MIVO_FE_MENU_MAX];
    char title[MIVO_FE_LABEL_MAX];
    mivo_fe_menu_ctx ctx{};
    EXPECT_EQ(mivo_fe_menu_rows("main", &ctx, rows, title), 0);
    mivo_script_menu_install();
    EXPECT_EQ(mivo_fe_menu_rows("main", &ctx, rows, title), 1);
    EXPECT_STREQ(title, "T");
    EXPECT_EQ(rows[0].action, MIVO_FE_ACT_MANUAL);
    EXPECT_EQ(mivo_fe_menu_rows("nothing", &ctx, rows, title), 0) << "negative counts as 0";
    mivo_fe_set_menu_source(nullptr, nullptr);
}

}  // namespace
