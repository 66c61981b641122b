// volume_bar.cpp -- the volume overlay.
#include "app/volume_bar.h"

#include "gfx/gfx.h"
#include "platform/sdl.h"

namespace {

bool g_noted;    // a change was noted
u32 g_at;        // when, in platform milliseconds
int g_volume;    // 0..100

constexpr int BAR_W = 104, BAR_H = 10, MARGIN = 8;

}  // namespace

void mivo_volume_bar_note_at(int volume, u32 now_ms) {
    g_noted = true;
    g_at = now_ms;
    g_volume = clampi(volume, 0, 100);
}

void mivo_volume_bar_note(int volume) { mivo_volume_bar_note_at(volume, mivo_platform_ticks()); }

// The unsigned difference stays right when the millisecond counter wraps between the two times.
// g_noted keeps the bar hidden before the first note, when g_at is still 0 and an early clock
// would pass the test.
bool mivo_volume_bar_visible(u32 now_ms) { return g_noted && now_ms - g_at < (u32)MIVO_VOLUME_BAR_MS; }

void mivo_volume_bar_draw(mivo_renderer *r, int layer_w, int layer_h) {
    if (!r || !mivo_volume_bar_visible(mivo_platform_ticks())) return;
    int w = layer_w > 0 ? layer_w : mivo_gfx_width(r);
    (void)layer_h;
    int x = w - BAR_W - MARGIN, y = MARGIN;
    // Frame, track and the level, nearest last.
    mivo_gfx_tile(r, x, y, BAR_W, BAR_H, 0xFFFFFF, 3, MIVO_BLEND_OPAQUE);
    mivo_gfx_tile(r, x + 1, y + 1, BAR_W - 2, BAR_H - 2, 0x202020, 2, MIVO_BLEND_OPAQUE);
    // The inner width is 104 - 4 = 100, so one percent is one pixel: volume 37 fills 37, and
    // volume 0 draws no tile.
    int fill = g_volume * (BAR_W - 4) / 100;
    if (fill > 0) mivo_gfx_tile(r, x + 2, y + 2, fill, BAR_H - 4, 0xFFD34D, 1, MIVO_BLEND_OPAQUE);
}
