// Start-up wiring of the stage and effect scripting into the layers below it.
#include "stagescript/stagescript.h"

#include "script/content_pipeline.h"
#include "stagescript/effect.h"

void mivo_stagescript_wire(void) {
    mivo_content_set_api_installers(mivo_effect_api_install, nullptr, nullptr);
}
