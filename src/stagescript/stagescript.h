// The Lua side of the battle scene: stage behaviours and their hooks, attack-effect scripts,
// retained and immediate drawing. It sits above the scene and the battle, so the layers below
// reach it only through what mivo_stagescript_wire hands them.
#pragma once

// Hands this library's script modules to the content pipeline and the retained sets to the
// stage scripts. Called once at start-up, before the first content load.
void mivo_stagescript_wire(void);
