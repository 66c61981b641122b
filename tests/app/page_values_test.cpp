// The option pages' values as scripts read them: mivo.settings.get reaches the settings the
// pages edit only through the installed page values, and only for the readable names.
#include "app/page.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <climits>
#include <string>

#include "app/settings.h"
#include "app/settings_access.h"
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
    // Runs the lookup as a script and brings its result back through the Lua global r. A missing
    // value gives "nil" and a failed script "<error>", so the checks can tell an unreadable name
    // from a broken call; the pop leaves the stack as it was.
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
    // The last argument comes back when there is no value: INT_MIN here without settings, -7 below
    // for an unknown name.
    EXPECT_EQ(mivo_page_value_get(nullptr, "show_hud", INT_MIN), INT_MIN);
    mivo_page_values_set_settings(s);
    mivo_settings_set_show_hud(s, 0);
    EXPECT_EQ(get("show_hud"), "0");
    mivo_settings_set_show_hud(s, 1);
    EXPECT_EQ(get("show_hud"), "1");
    EXPECT_EQ(mivo_page_value_get(nullptr, "no_such_value", -7), -7);
    // Both the settings pointer and the page values are cleared before s is destroyed; otherwise a
    // later read could reach freed settings.
    mivo_page_values_set_settings(nullptr);
    mivo_modsettings_set_page_values(nullptr, nullptr);
    mivo_script_destroy(sc);
    mivo_settings_destroy(s);
}

}  // namespace
