// fuzz_shader_build.cpp -- the shader effects' build-file check over arbitrary bytes. Besides never
// crashing or reading past the input, a file it accepts must hold, for every GLSL stage of the
// definition, SPIR-V that passes the structure check on its own.
#include "effects/shaders.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    mivo_shader_def d{};
    d.params = 2;
    strcpy(d.param[0].id, "amount");
    strcpy(d.param[1].id, "speed");
    char shade[] = "vec3 fx_shade(vec3 c, vec3 s, vec3 t) { return c; }\n";
    char post[] = "vec3 fx_post(vec2 uv) { return fx_src(uv); }\r\n";
    d.shade = shade;
    d.post = post;
    if (mivo_shaders_read_build(&d, data, size)) {
        for (int k = 0; k < 2; k++)
            if (!d.spv[k] || !mivo_spirv_check(d.spv[k], d.spv_words[k], 4)) abort();
        if (d.spv[2]) abort();  // no screen text: no screen stage
    }
    for (u32 *w : d.spv) mivo_free(w);
    return 0;
}
