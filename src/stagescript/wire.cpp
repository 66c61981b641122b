// Start-up wiring of the stage and effect scripting into the layers below it.
#include "stagescript/stagescript.h"

#include "script/content_pipeline.h"
#include "stagescript/effect.h"
#include "stagescript/immediate.h"
#include "stagescript/scene_sets.h"
#include "stagescript/stage_script.h"

namespace {

void sets_bind(mivo_battle_setup *s, mivo_battle_state *b, mivo_renderer *r, const mat4 *view, f32 sub, int inst) {
    mivo_obj_ctx c{s, b, r, view, sub, inst};
    mivo_objects_bind(&c);
}

// Runs from mivo_stage_scripts_init before the new instances' init hooks, so whatever those create
// survives.
void sets_reset(void) {
    mivo_objects_reset();
    mivo_stage_pano_reset();
}

}  // namespace

void mivo_stagescript_wire(void) {
    mivo_content_set_api_installers(mivo_effect_api_install, mivo_stage_api_install, nullptr);
    // Positional, so the order must match the members of mivo_stage_sets: reset, bind, draw,
    // pano_content. A local is enough because the setter copies it.
    const mivo_stage_sets sets{sets_reset, sets_bind, mivo_objects_draw, mivo_stage_pano_content};
    mivo_stage_scripts_set_sets(&sets);
}
