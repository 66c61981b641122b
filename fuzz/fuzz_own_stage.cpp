// fuzz_own_stage.cpp -- an own stage and a glTF dancer body from a fuzzed glTF binary and a fuzzed
// picture: the input is a 16-bit little-endian length, the .glb of that length and the picture
// the stage's definition names. The stage loads or fails with its loading text; the body loads
// or fails with one message; what they keep is freed without a leak.
#include "format/sound.h"
#include "gfx/gfx.h"
#include "model/gltf_static.h"
#include "model/own_stage.h"
#include "model/scene.h"
#include "script/content.h"
#include "script/script.h"

#include "fuzz_scratch.h"

#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2 || size > 1 << 18) return 0;
    size_t glb = (size_t)(data[0] | data[1] << 8);
    if (glb > size - 2) glb = size - 2;
    const std::string &dir = fuzz_scratch("own_stage");
    static mivo_renderer *r = [&] {
        const char defs[] = "return { OWN = { mesh = 'stage.glb', unit = 100, animation = 'sway',\n"
                            "  images = { 'p.png' }, camera = { { records = { {0, 100, 200, 0, 0, 0} } } } } }\n";
        fuzz_write(dir + "/defs.lua", (const uint8_t *)defs, sizeof defs - 1);
        setenv("MIVO_CUSTOM_STAGES", (dir + "/defs.lua").c_str(), 1);
        return mivo_gfx_create(64, 64);
    }();
    if (!fuzz_write(dir + "/stage.glb", data + 2, glb) || !fuzz_write(dir + "/p.png", data + 2 + glb, size - 2 - glb))
        return 0;
    mivo_script *sc = mivo_script_create(nullptr, 0);
    if (!sc) return 0;
    std::unique_ptr<mivo_stage> st(new mivo_stage());
    mivo_sound_bank bank{};
    mivo_battle_setup s{};
    s.r = r;
    s.stage = st.get();
    s.sound_bank = &bank;
    bool loaded = mivo_setup_load_own_stage_in(&s, mivo_script_state(sc), "OWN");
    if (!loaded && !memchr(s.load_error, 0, sizeof s.load_error)) abort();
    mivo_stage_free(st.get());
    mivo_sound_bank_free(&bank);

    std::unique_ptr<mivo_char_def> d(new mivo_char_def());
    snprintf(d->code, sizeof d->code, "FZ");
    d->model_unit = 100;
    snprintf(d->clip_anim[5], sizeof d->clip_anim[5], "sway");
    std::unique_ptr<mivo_actor> a(new mivo_actor());
    char err[160];
    memset(err, 'x', sizeof err);
    if (!mivo_setup_load_gltf_body(&s, a.get(), d.get(), (dir + "/stage.glb").c_str(), err, sizeof err) &&
        !memchr(err, 0, sizeof err))
        abort();
    mivo_setup_free_gltf_body(&s, a.get());
    mivo_mesh_free(&a->mesh);
    mivo_anim_free(&a->anim);
    mivo_script_destroy(sc);
    return 0;
}
