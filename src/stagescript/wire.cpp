// Start-up wiring of the stage and effect scripting into the layers below it.
#include "stagescript/stagescript.h"

#include "model/stage_behaviours.h"
#include "script/content_pipeline.h"
#include "stagescript/effect.h"
#include "stagescript/stage_script.h"

void mivo_stagescript_wire(void) {
    mivo_content_set_api_installers(mivo_effect_api_install, mivo_stage_api_install, nullptr);
    mivo_stage_behaviours_set_scripts(mivo_stage_scripts_init, mivo_stage_scripts_run);
}
