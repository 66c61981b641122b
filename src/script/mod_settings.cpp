// mod_settings.cpp -- the mods' settings: nothing is declared yet, so the API row has nothing to
// answer and installing it changes nothing.
#include "script/mod_settings.h"

void mivo_settings_api_install(lua_State *) {}
