// backend_none.cpp -- the Vulkan present calls while no Vulkan back end is built: no such record
// can exist yet, so each does what it does without one (nothing, or false).
#include "gfx/backend.h"

void mivo_vk_present(mivo_vk *, int, int, bool, bool, int, int, int, int) {}

bool mivo_vk_present_read(mivo_vk *, int, int, bool, int, int, int, int, u32 *) { return false; }
