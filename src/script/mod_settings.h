// mod_settings.h -- the mods' own settings and the script API row that reads them. Main thread.
#pragma once

struct lua_State;

// Installs the API row `mivo.settings.get` into a Lua state (the content load's last step).
void mivo_settings_api_install(lua_State *L);
