// vs_custom.cpp -- the custom stage pictures' slots.
#include "frontend/vs_custom.h"

#include "gfx/gfx.h"

namespace {
mivo_vs_custom_pics g_custom;
}

mivo_vs_custom_pics *mivo_vs_custom(void) { return &g_custom; }

void mivo_vs_custom_release(mivo_renderer *r) {
    for (u32 id : g_custom.pic)
        if (id) mivo_gfx_free_texture(r, id);
    // Resetting the whole record also drops sizes and tried marks, so a second release finds no
    // stale ids.
    g_custom = mivo_vs_custom_pics{};
}
