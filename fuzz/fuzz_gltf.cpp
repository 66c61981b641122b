// Fuzz target: any bytes read as a glTF binary; a file that reads is sampled and then built into
// a dancer (smooth, with pictures) with its 84 clips. Animations longer than 2 s are not built
// here: a clip's cost grows with its keys (up to 65536 by design), which would only slow the
// search down; the key cap itself is covered by the model tests.
#include <memory>

#include "model/gltf_dancer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    mivo_gltf g;
    char err[128];
    if (!mivo_gltf_read(&g, data, size, err, sizeof err)) return 0;
    f32 sum = 0;
    bool short_clips = true;
    for (int i = 0; i < g.animation_count; i++) {
        const mivo_gltf_animation &a = g.animation[i];
        short_clips &= a.duration <= 2;
        for (int c = 0; c < a.channel_count; c++) {
            std::unique_ptr<f32[]> out(new f32[(size_t)a.channel[c].comps]);
            mivo_gltf_sample(&a.channel[c], a.duration * 0.37f, out.get());
            sum += out[0];
        }
    }
    if (short_clips) {
        std::unique_ptr<mivo_mesh> m(new mivo_mesh());
        std::unique_ptr<mivo_anim> an(new mivo_anim());
        std::unique_ptr<int[]> tim(new int[(size_t)g.image_count + 1]);
        std::unique_ptr<int[]> dim(new int[(size_t)g.image_count + 1]);
        for (int i = 0; i <= g.image_count; i++) tim[i] = i % 2 ? -1 : i, dim[i] = 64;
        mivo_dancer_gltf_opts o{};
        o.unit = 10;
        o.smooth = true;
        o.image_tim = tim.get();
        o.image_w = o.image_h = dim.get();
        for (int &s : o.slot_anim) s = -1;
        if (mivo_dancer_from_gltf(m.get(), an.get(), &g, &o, err, sizeof err))
            sum += (f32)m->native_face_count + (f32)an->clip_count;
        mivo_mesh_free(m.get());
        mivo_anim_free(an.get());
    }
    mivo_gltf_free(&g);
    return sum == 1e30f;
}
