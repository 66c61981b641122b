// Fuzz target: a disc mesh of any bytes as a lit, fogged dancer with body shadows, emitted on
// two threads (pieces) and through the view-space path into a small software renderer.
#include <cstring>
#include <memory>

#include "model/actor_emit.h"

namespace {

mivo_light fuzz_light() {
    mivo_light l{};
    const s16 dir[3][3] = {{0, -4096, 0}, {2896, 0, -2896}, {0, 0, 4096}};
    const s16 lcm[3][3] = {{3000, 800, 0}, {2500, 0, 600}, {2000, 1000, 300}};
    std::memcpy(l.dir, dir, sizeof dir);
    std::memcpy(l.lcm, lcm, sizeof lcm);
    l.bk[0] = 30;
    return l;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static mivo_renderer *r = mivo_gfx_create(96, 48);
    static mivo_scene *s = [] {
        auto *sc = new mivo_scene;
        mivo_scene_init(sc);
        mivo_emitter_set_threads(sc->emitter, 2);
        return sc;
    }();
    mivo_actor &a = s->actors[0];
    if (!mivo_mesh_load(&a.mesh, data, size)) {
        mivo_mesh_free(&a.mesh);
        return 0;
    }
    a.shadow_count = 5;
    for (int i = 0; i < MIVO_ACTOR_SHADOWS; i++) a.shadow_list[i] = (u8)i;
    mivo_light l = fuzz_light();
    mat4 view = mat_mul(mat_translate(0, 100, 900), mat_rotate_ps1(-200, 300, 0));
    mivo_emitter_switches(s->emitter)->fog = true;
    mivo_gfx_begin(r, 0x404040);
    emit_actor(r, s, &a, mat_identity(), &l, view);
    emit_body_shadow(r, s, &a, mat_identity(), view, 0.4f, -0.2f);
    // The float projection takes the view-space path.
    mivo_projection orig = s->projection;
    s->projection = mivo_projection_enhanced();
    emit_actor(r, s, &a, mat_translate(50, 0, 0), nullptr, view);
    mivo_projection_destroy(&s->projection);
    s->projection = orig;
    mivo_gfx_end(r);
    mivo_mesh_free(&a.mesh);
    return 0;
}
