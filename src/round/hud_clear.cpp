// hud_clear.cpp -- the rectangles the step prompts keep clear of, and how far the prompts rise.
#include "round/hud_clear.h"

#include "gfx/gfx.h"
#include "script/layout.h"
#include "ui/ui_record.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

int g_clear[MIVO_HUD_CLEAR_MAX][4];
int g_clear_count;

// How far a player's prompt rows rise to end above every rectangle to keep clear that they
// would overlap: the band from x0 to x1 and y0 to y1 goes up past each one it meets in turn,
// never above the view's top.
int prompt_lift(int x0, int y0, int x1, int y1, int top) {
    int lift = 0;
    for (int pass = 0; pass < g_clear_count; pass++) {
        bool moved = false;
        for (int i = 0; i < g_clear_count; i++) {
            const int *c = g_clear[i];
            if (c[0] < x1 && x0 < c[2] && c[1] < y1 - lift && y0 - lift < c[3]) {
                lift = y1 - c[1];
                moved = true;
            }
        }
        if (!moved) break;
    }
    return std::min(lift, std::max(0, y0 - top));
}

// The band of player p's two prompt rows, their boxes and pictures (a face picture stands 3
// pixels higher), unlifted: {x0, y0, x1, y1}.
void prompt_band(mivo_renderer *r, int p, int b[4]) {
    const s16 *pr = mivo_layv("hud.prompt");
    const int X0 = (mivo_gfx_width(r) - 512) / 2, dx = p ? pr[8] : 0;
    b[0] = X0 + dx + std::min(pr[4], pr[2]);
    b[2] = X0 + dx + std::max(pr[4] + 5 * pr[3] + pr[6], pr[2] + 6 * pr[3]);
    b[1] = std::min(pr[0], pr[1]) + std::min((int)pr[5], pr[10] - 3);
    b[3] = std::max(pr[0], pr[1]) + std::max(pr[5] + pr[7], pr[10] + 10);
}

}  // namespace

int mivo_hud_prompt_rise(mivo_renderer *r, int p) {
    if (!r || g_clear_count == 0) return 0;
    int b[4];
    prompt_band(r, p, b);
    return prompt_lift(b[0], b[1], b[2], b[3], mivo_gfx_view_top(r));
}

bool mivo_hud_note_prompts(mivo_renderer *r, int p, int rise) {
    if (!r) return false;
    int b[4];
    prompt_band(r, p, b);
    return mivo_ui_add(MIVO_UI_MARK, "hud.prompts", p, b[0], b[1] - rise, b[2], b[3] - rise, 0, 0, nullptr);
}

bool mivo_hud_note_step(int p, int k, int x0, int y0, int x1, int y1, int step) {
    static const struct {
        int bit;
        const char *name;
    } BUTTONS[] = {{0x10, "UP"}, {0x20, "RIGHT"}, {0x40, "DOWN"}, {0x80, "LEFT"},
                   {1, "TRIANGLE"}, {2, "CIRCLE"}, {4, "CROSS"}, {8, "SQUARE"}};
    char text[MIVO_UI_TEXT_MAX] = "";
    for (const auto &b : BUTTONS) {
        if (!(step & b.bit)) continue;
        const size_t used = strlen(text);
        snprintf(text + used, sizeof text - used, "%s%s", used ? "+" : "", b.name);
    }
    return mivo_ui_add(MIVO_UI_ICON, p ? "hud.step_p2" : "hud.step", k, x0, y0, x1, y1, 0, 0, text);
}

bool mivo_hud_note_beat(int p, int k, int x0, int y0, int x1, int y1, bool lit) {
    return mivo_ui_add(MIVO_UI_MARK, p ? "hud.beat_p2" : "hud.beat", k, x0, y0, x1, y1, 0, 0, lit ? "LIT" : "");
}

void mivo_hud_set_keep_clear(const int (*boxes)[4], int n) {
    g_clear_count = boxes ? std::clamp(n, 0, MIVO_HUD_CLEAR_MAX) : 0;
    for (int i = 0; i < g_clear_count; i++)
        for (int k = 0; k < 4; k++) g_clear[i][k] = boxes[i][k];
}

