// setup.cpp -- the round set-up's least form (see setup.h).
#include "battle/setup.h"

#include "script/chart.h"

#include <cstdio>

// Keeps the round's set-up record and answers whether the battle's current round can be staged.
// Init leaves both dancers at -1; a successful load fills them from the battle, while a refused
// one leaves them alone and explains itself in load_error.
void mivo_setup_init(mivo_battle_setup *s, mivo_assets *, mivo_renderer *r, mivo_scene *scene) {
    *s = mivo_battle_setup{};
    s->r = r;
    s->scene = scene;
    s->dancer[0] = s->dancer[1] = -1;
}

bool mivo_setup_load_round(mivo_battle_setup *s, mivo_battle_state *b) {
    s->load_error[0] = 0;
    if (!b || !b->running || b->stage < 0) {
        snprintf(s->load_error, sizeof s->load_error, "no round is set: the battle has no stage");
        return false;
    }
    // A negative chart falls back to the stage's number, so chart -1 on stage 3 looks up chart 3.
    int chart = b->chart >= 0 ? b->chart : b->stage;
    mivo_chart_header h;
    if (!mivo_chart_header_get(chart, &h) || h.beats == 0) {
        snprintf(s->load_error, sizeof s->load_error, "stage %d has no chart", b->stage);
        return false;
    }
    for (int i = 0; i < 2; i++) s->dancer[i] = b->ctx.moveset[i];
    return true;
}

void mivo_setup_free(mivo_battle_setup *s) {
    if (s) *s = mivo_battle_setup{};
}
