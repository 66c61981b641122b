// vk_effect.cpp -- the Vulkan back end's shader effects: the scene effect's shade and post stages
// and the screen effect's screen stage as fragment modules, their parameters and the clock, and
// the structural check every stage passes before the device sees it. The post and screen
// pipelines are made at presentation (vk_present.cpp), the shade pipelines at the first draw.
//
// Invariants: an effect's modules are replaced only after everything submitted has finished, so
// no command buffer in flight uses a destroyed pipeline; a stage that fails leaves its kind off.
#include "gfx/vk_private.h"

#include <cstdio>
#include <cstring>

namespace {

enum : u32 { SPIRV_MAGIC = 0x07230203, OP_ENTRY_POINT = 15, MODEL_FRAGMENT = 4 };

void put(char *err, size_t n, const char *stage) {
    if (err && n) snprintf(err, n, "the %s stage is not SPIR-V", stage);
}

void drop(mivo_vk *v, vk::ShaderModule *m) {
    if (*m) v->f.vkDestroyShaderModule(v->dev, *m, nullptr);
    *m = 0;
}

// A module from a stage's words, checked first; false (with the message) when it is not one.
bool stage_make(mivo_vk *v, const u32 *words, u32 n, const char *stage, vk::ShaderModule *out, char *err,
                size_t err_size) {
    if (!words) return true;
    if (!mivo_spirv_check(words, n, MODEL_FRAGMENT) || !(*out = vk_module(v, words, (size_t)n * 4))) {
        put(err, err_size, stage);
        return false;
    }
    return true;
}

void params_of(const mivo_vk_effect *fx, f32 *dst, int *n) {
    *n = fx->params < 0 ? 0 : fx->params > 8 ? 8 : fx->params;
    for (int i = 0; i < 8; i++) dst[i] = i < *n ? fx->param[i] : 0;
}

void scene_free(mivo_vk *v) {
    vk_fx_pipelines_free(v);
    vk_present_fx_free(v);
    drop(v, &v->fx_shade_fs);
    drop(v, &v->fx_post_fs);
    v->fx_params = 0;
    memset(v->fx_param, 0, sizeof v->fx_param);
    v->gpu.f.order_barred = false;
}

void screen_free(mivo_vk *v) {
    vk_present_fx_free(v);
    drop(v, &v->fx_screen_fs);
    v->sfx_params = 0;
    memset(v->sfx_param, 0, sizeof v->sfx_param);
}

}  // namespace

bool mivo_spirv_check(const u32 *w, size_t n, u32 model) {
    if (!w || n < 5 || w[0] != SPIRV_MAGIC || w[3] == 0 || w[4] != 0) return false;
    bool entry = false;
    for (size_t i = 5; i < n;) {
        u32 count = w[i] >> 16, op = w[i] & 0xFFFF;
        if (count == 0 || count > n - i) return false;
        if (op == OP_ENTRY_POINT && count >= 4 && w[i + 1] == model) entry = true;
        i += count;
    }
    return entry;
}

void vk_effects_free(mivo_vk *v) {
    scene_free(v);
    screen_free(v);
}

bool mivo_vk_set_effect(mivo_vk *v, const mivo_vk_effect *fx, char *err, size_t err_size) {
    if (err && err_size) err[0] = 0;
    if (!v) return false;
    vk_wait_all(v);
    scene_free(v);
    if (!fx || (!fx->shade && !fx->post)) return true;
    if (!stage_make(v, fx->shade, fx->shade_words, "shade", &v->fx_shade_fs, err, err_size) ||
        !stage_make(v, fx->post, fx->post_words, "post", &v->fx_post_fs, err, err_size)) {
        scene_free(v);
        return false;
    }
    params_of(fx, v->fx_param, &v->fx_params);
    // While a shade stage is on, frames are drawn as painter's batches (ordering is barred).
    v->gpu.f.order_barred = v->fx_shade_fs != 0;
    return true;
}

bool mivo_vk_set_screen_effect(mivo_vk *v, const mivo_vk_effect *fx, char *err, size_t err_size) {
    if (err && err_size) err[0] = 0;
    if (!v) return false;
    vk_wait_all(v);
    screen_free(v);
    if (!fx || !fx->screen) return true;
    if (!stage_make(v, fx->screen, fx->screen_words, "screen", &v->fx_screen_fs, err, err_size)) {
        screen_free(v);
        return false;
    }
    params_of(fx, v->sfx_param, &v->sfx_params);
    return true;
}

void mivo_vk_set_effect_params(mivo_vk *v, const f32 *values, int n) {
    if (!v || !values) return;
    for (int i = 0; i < n && i < v->fx_params; i++) v->fx_param[i] = values[i];
}

void mivo_vk_set_screen_effect_params(mivo_vk *v, const f32 *values, int n) {
    if (!v || !values) return;
    for (int i = 0; i < n && i < v->sfx_params; i++) v->sfx_param[i] = values[i];
}

void mivo_vk_set_time(void *self, f64 seconds) {
    mivo_vk *v = vk_of(self);
    if (v) v->fx_time = (f32)seconds;
}

bool mivo_vk_effect_on(const mivo_vk *v) { return v && (v->fx_shade_fs || v->fx_post_fs); }
bool mivo_vk_screen_effect_on(const mivo_vk *v) { return v && v->fx_screen_fs; }
