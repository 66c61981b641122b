// dangle.h -- dangles: loose parts (hair, tails, cords) of a rigged dancer that follow the body
// with motion of their own. After the rig hierarchy has posed a dancer, up to six nodes are
// bent toward tip points kept frame by frame in the placement's space (pendulums, tails and
// springs, with wind from the sine table and a spring's lean while the dancer turns), and the
// rig subtree under each bent node is posed again. Single-precision float throughout; y is up
// and the floor is y = 0. Main thread only, inside posing.
#pragma once

#include "model/scene.h"

enum {
    MIVO_DANGLE_PENDULUM = 1,
    MIVO_DANGLE_TAIL = 2,
    MIVO_DANGLE_SPRING = 3,
    MIVO_DANGLE_LEAN_MAX = 6,
};

// One dangle step of a posed actor: `reached` marks the nodes the rig walk reached and `local`
// holds the rig's local matrices (both 128 entries). Nothing happens without pieces or
// without a valid placement.
void mivo_actor_dangles(mivo_actor *a, const mivo_dangle_def *d, const bool *reached, const mat4 *local);
