// fuzz_shader_descriptor.cpp -- a shader effect's descriptor of arbitrary Lua source (its table,
// parameters, stage texts and stage file names, metatables included) read by a scan of an
// engine folder holding it: never a crash or a Lua error reaching the panic handler, and what
// the catalogue keeps is terminated within its fields.
#include "effects/shaders.h"
#include "script/mods.h"

#include "fuzz_scratch.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 16384) return 0;
    const std::string &dir = fuzz_scratch("shader");
    static bool made = [&] {
        mivo_make_dirs((dir + "/scripts/shaders").c_str());
        setenv("MIVO_ENGINE_SCRIPTS", (dir + "/scripts").c_str(), 1);
        setenv("MIVO_MODS", (dir + "/mods").c_str(), 1);
            const char stage[] = "vec3 fx_post(vec2 uv) { return vec3(0.0); }";
        return fuzz_write(dir + "/scripts/shaders/stage.glsl", (const uint8_t *)stage, sizeof stage - 1);
    }();
    (void)made;
    if (!fuzz_write(dir + "/scripts/shaders/fz.lua", data, size)) return 0;
    mivo_modfiles_reset();
    int n = mivo_shaders_scan();
    if (n < 0 || n > MIVO_SHADERS_MAX || n != mivo_shaders_count()) abort();
    for (int i = 0; i < n; i++) {
        const mivo_shader_def *d = mivo_shaders_get(i);
        if (!d || !memchr(d->id, 0, sizeof d->id) || !memchr(d->name, 0, sizeof d->name) ||
            d->params > MIVO_SHADER_PARAMS)
            abort();
        for (int p = 0; p < d->params; p++)
            if (d->param[p].count < 1 || d->param[p].count > MIVO_SHADER_VALUES) abort();
    }
    mivo_shaders_reset();
    return 0;
}
