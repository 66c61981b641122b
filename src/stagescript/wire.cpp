// Start-up wiring of the stage and effect scripting into the layers below it.
#include "stagescript/stagescript.h"

#include "script/content_pipeline.h"

void mivo_stagescript_wire(void) {
    mivo_content_set_api_installers(nullptr, nullptr, nullptr);
}
