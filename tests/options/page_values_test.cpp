// The option pages' values as scripts read them: mivo.settings.get reaches the settings the
// pages edit only through the installed page values, and only for the readable names.
#include "options/page.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <climits>
#include <string>

#include "settings/settings.h"
#include "battle/records.h"
#include "settings/settings_access.h"
#include "fixtures/shader_fixture.h"
#include "script/mod_settings.h"
#include "script/script.h"

namespace {

TEST(PageValues, ScriptsReadTheSettingsThePagesEdit) {
    mivo_settings *s = mivo_settings_create();
    ASSERT_NE(s, nullptr);
    mivo_script *sc = mivo_script_create(nullptr, 0);
    ASSERT_NE(sc, nullptr);
    lua_State *L = mivo_script_state(sc);
    mivo_settings_api_install(L);
    auto get = [&](const char *name) -> std::string {
        std::string code = std::string("r = mivo.settings.get('") + name + "')";
        if (!mivo_script_run_string(sc, code.c_str(), nullptr)) return "<error>";
        lua_getglobal(L, "r");
        std::string v = lua_isnil(L, -1) ? "nil" : std::to_string(lua_tointeger(L, -1));
        lua_pop(L, 1);
        return v;
    };
    mivo_page_values_install();
    EXPECT_EQ(mivo_page_values_settings(), nullptr);
    EXPECT_EQ(get("show_hud"), "nil") << "no settings object yet";
    EXPECT_EQ(mivo_page_value_get(nullptr, "show_hud", INT_MIN), INT_MIN);
    mivo_page_values_set_settings(s);
    mivo_settings_set_show_hud(s, 0);
    EXPECT_EQ(get("show_hud"), "0");
    mivo_settings_set_show_hud(s, 1);
    EXPECT_EQ(get("show_hud"), "1");
    EXPECT_EQ(mivo_page_value_get(nullptr, "no_such_value", -7), -7);
    mivo_page_values_set_settings(nullptr);
    mivo_modsettings_set_page_values(nullptr, nullptr);
    mivo_script_destroy(sc);
    mivo_settings_destroy(s);
}

// The non-settings holders: the sound test without content, shader parameters without an
// effect, gameplay mods through the page's mods only, and the key map put back.
TEST(PageValues, HoldersByName) {
    EXPECT_EQ(mivo_page_value_count("test_song"), 0) << "no sound test content";
    EXPECT_STREQ(mivo_page_value_text("test_song", 0), "?");
    EXPECT_STREQ(mivo_page_value_text("test_sfx", -1), "?");
    EXPECT_EQ(mivo_page_value_text("show_hud", 0), nullptr);
    const mivo_opt_prim *art[2] = {};
    EXPECT_EQ(mivo_page_value_art("test_song", 0, art), 0);
    mivo_page_value_set(nullptr, "test_sfx", 5);
    EXPECT_EQ(mivo_page_value_get(nullptr, "test_sfx", -1), 5);
    mivo_page_value_set(nullptr, "test_sfx", 0);
    for (const char *name : {"shader_p0", "shader_q3", "shader_p99999999999"})
        EXPECT_EQ(mivo_page_value_count(name), 0) << name;
    mivo_mods mods{};
    EXPECT_EQ(mivo_page_value_count("giant"), mivo_mods_count("giant"));
    EXPECT_EQ(mivo_page_value_get(nullptr, "giant", -9), -9);
    mivo_page_value_set(&mods, "giant", 1);
    EXPECT_EQ(mivo_page_value_get(&mods, "giant", -9), 1);
    mivo_page_value_set(nullptr, "giant", 0);  // no mods: nothing to write, no crash

    mivo_settings *s = mivo_settings_create();
    ASSERT_NE(s, nullptr);
    mivo_page_values_set_settings(s);
    mivo_input_map map = *mivo_page_values_input();
    map.key[0][0] = 4242;
    mivo_page_values_put_input(&map);
    EXPECT_EQ(mivo_settings_input_map(s)->key[0][0], 4242) << "no map set: the settings take it";
    mivo_input_map own{};
    mivo_page_values_set_input(&own);
    map.key[0][0] = 77;
    mivo_page_values_put_input(&map);
    EXPECT_EQ(own.key[0][0], 77);
    EXPECT_EQ(mivo_settings_input_map(s)->key[0][0], 4242);
    mivo_page_values_set_input(nullptr);
    mivo_page_values_set_settings(nullptr);
    EXPECT_EQ(mivo_page_value_count("show_hud"), 0) << "no settings";
    mivo_settings_destroy(s);
}

// A shader parameter changed on a page is kept in the settings the pages edit, as the whole
// choice's text; without settings nothing is kept.
TEST(PageValues, AShaderChoiceChangedOnAPageIsKeptInTheSettings) {
    one_shader_effect fx;
    mivo_shaders_choose(mivo_shaders_find("warm"));
    mivo_page_value_set(nullptr, "shader_p0", 2);  // no settings: the module alone
    EXPECT_EQ(mivo_page_value_get(nullptr, "shader_p0", -1), 2);
    mivo_settings *s = mivo_settings_create();
    ASSERT_NE(s, nullptr);
    mivo_page_values_set_settings(s);
    EXPECT_FALSE(mivo_settings_shader_choice_known(s));
    mivo_page_value_set(nullptr, "shader_p0", 0);
    EXPECT_TRUE(mivo_settings_shader_choice_known(s));
    EXPECT_STREQ(mivo_settings_shader_choice(s), "effect warm\nparam warm amount 0\n");
    mivo_shaders_choose_off(MIVO_SHADER_SCENE);
    mivo_page_keep_shader_choice();
    EXPECT_STREQ(mivo_settings_shader_choice(s), "");
    mivo_page_values_set_settings(nullptr);
    mivo_settings_destroy(s);
}

}  // namespace
