// fuzz_cam_path.cpp -- the camera path parser over arbitrary bytes, then sampling and a run of
// the playhead over what it kept: never a crash, never a read past the stored records.
#include "model/stage.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static std::unique_ptr<mivo_cam_path> cam(new mivo_cam_path);
    int n = mivo_cam_parse(cam.get(), data, size);
    if (n < 0 || n > MIVO_CAM_SECTIONS || (u32)n != cam->count) __builtin_trap();
    vec3 eye, target;
    f32 roll;
    for (int s = 0; s < n; s++)
        for (f32 t : {0.0f, 0.3f, 1.0f, 1.5f, -0.5f}) mivo_cam_sample(cam.get(), s, t, &eye, &target, &roll);
    mivo_cam_playhead p;
    mivo_cam_playhead_start(&p, 0);
    for (int i = 0; i < 2000; i++) {
        mivo_cam_playhead_advance(&p, cam.get());
        mivo_cam_playhead_sample(&p, cam.get(), &eye, &target, &roll);
    }
    return 0;
}
