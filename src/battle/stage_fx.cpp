// stage_fx.cpp -- the stage's clear-colour fade and tier colour over the content's stage data.
#include "battle/stage_fx.h"

#include "script/content.h"

#include <algorithm>

// Turns a stage's content into the clear colour of the picture. Tick and clear both run setup
// first, which reloads the record when the stage id changes and so restarts the fade. Tick then
// advances the progress, and clear only mixes a colour from it. A stage that fades never shows its
// tier colour.
void mivo_stage_fx_init(mivo_stage_fx *fx) {
    if (!fx) return;
    *fx = {};
    fx->stage = -1;
}

namespace {

void setup(mivo_stage_fx *fx, int stage_id) {
    if (stage_id == fx->stage) return;
    mivo_stage_fx_init(fx);
    // Stored before the lookups, so a stage without content is not looked up again on each call.
    fx->stage = stage_id;
    const char *code = mivo_stage_code(stage_id);
    if (!code || !code[0]) return;
    int n = 0;
    const u16 *t = mivo_content_table16(code, "clear_colours", &n);
    if (t && n > 5 && mivo_stage_has_module(code, MIVO_MOD_CLEAR_FADE)) {
        fx->fade = true;
        // Each colour is two 16-bit entries, low half first: 0x2211 and 0x0033 make 0x332211.
        for (int i = 0; i < 3; i++) fx->colour[i] = (u32)t[2 * i] | (u32)t[2 * i + 1] << 16;
        fx->step = mivo_stage_module_param(code, MIVO_MOD_CLEAR_FADE, "step", 16);
        s32 cap[2] = {4096, 8192};
        mivo_stage_module_params(code, MIVO_MOD_CLEAR_FADE, "cap", cap, 2);
        fx->cap[0] = cap[0], fx->cap[1] = cap[1];
    }
    if (mivo_stage_has_module(code, MIVO_MOD_CLEAR_TIER)) {
        fx->at_tier = true;
        fx->tier = (int)mivo_stage_module_param(code, MIVO_MOD_CLEAR_TIER, "tier", 2);
        fx->tier_colour = (u32)mivo_stage_module_param(code, MIVO_MOD_CLEAR_TIER, "colour", 0);
    }
}

}  // namespace

void mivo_stage_fx_tick(mivo_stage_fx *fx, int stage_id, int tier) {
    if (!fx) return;
    setup(fx, stage_id);
    if (!fx->fade || tier <= 0) return;
    u32 limit = (u32)(tier == 1 ? fx->cap[0] : fx->cap[1]);
    fx->progress = std::min(fx->progress + (u32)fx->step, limit);
}

u32 mivo_stage_fx_clear(mivo_stage_fx *fx, int stage_id, int tier) {
    if (!fx) return 0;
    setup(fx, stage_id);
    if (!fx->fade) return fx->at_tier && tier >= fx->tier ? fx->tier_colour : 0;
    u32 p = fx->progress, c0 = (u32)fx->cap[0], c1 = (u32)fx->cap[1], out = 0;
    for (int k = 0; k < 3; k++) {
        u32 b[3];
        for (int i = 0; i < 3; i++) b[i] = fx->colour[i] >> (8 * k) & 0xff;
        // The shift by 12 divides by 4096, the length of each leg under the default caps. At
        // progress 2048, channel values 0 and 200 mix to 100.
        u32 v = p <= c0 ? (b[0] * (c0 - p) + b[1] * p) >> 12 : (b[1] * (c1 - p) + b[2] * (p - c0)) >> 12;
        out |= (v & 0xff) << (8 * k);
    }
    // Swaps the first and third bytes, from 0x00BBGGRR to 0x00RRGGBB. The tier colour is returned
    // above without this swap.
    return (out & 0x00ff00) | (out & 0xff) << 16 | (out >> 16 & 0xff);
}
