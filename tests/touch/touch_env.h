// touch_env.h -- the touch tests' scripts: a layout of the controls and the texts they draw, in a
// folder of their own for the life of the record, with the controls' placement values forgotten
// before and after.
#pragma once

#include "touch/touch.h"

#include "fixtures/temp_dir.h"
#include "script/content.h"
#include "script/layout.h"

inline const char *const TOUCH_LAYOUT = "[touch]\ndpad = 90\nface = 30 30\nedge = 10\npause = 60 20\nslop = 6\n";

struct touch_env {
    temp_dir dir;
    explicit touch_env(const char *layout = TOUCH_LAYOUT) {
        write_text_made(dir.file("data/layout/intl.mvdt"), layout);
        write_text_made(dir.file("data/text.mvdt"), "[text: id text]\ntouch.pause PAUSE\nbar.help HELP\n");
        mivo_content_set_engine_scripts(dir.path.c_str());
        mivo_menu_files_reset();
        mivo_touch_overlay_reset();
    }
    ~touch_env() {
        mivo_touch_overlay_reset();
        mivo_menu_files_reset();
        mivo_content_set_engine_scripts(nullptr);
    }
};
