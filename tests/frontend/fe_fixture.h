// fe_fixture.h -- an engine scripts folder holding the front end's data files (the layout keys
// and, when given, "select_order"), made current for one test and forgotten after it.
#pragma once

#include "fixtures/temp_dir.h"
#include "script/content.h"
#include "script/layout.h"

#include <cstdlib>
#include <string>

inline const char *fe_test_layout() {
    return "[menu_intro]\nheader = 300 -400\nrows = 260 40 -100\namp = 24\n"
           "[menu]\nrows_end = 120\n"
           "[select_intro]\nband = 512\nstart = 16 -80 300 -80 256 300\namp = 16\n"
           "noise = 96 416 128 64\ntube = 100 128\n"
           "[select]\nbody_h = 160\nbody_top = 48\nfill_h = 176\nrows_shown = 8\nrow_pitch = 20\n"
           "[vs_intro]\nstart = 400 -200 700 300 -120 600\namp = 20\nsnap = 40\n"
           "leave = -300 -400 800 400\ncells_leave = -60 -100 700\n"
           "[versus]\ncell_x = 40 60\nnames_x = 60 300\nstage = 0 140\n";
}

struct fe_scripts {
    temp_dir dir;
    explicit fe_scripts(const std::string &layout = fe_test_layout(), const std::string &select_order = "") {
        write_file_bytes(dir.file("data/layout.mvdt"), {layout.begin(), layout.end()});
        if (!select_order.empty())
            write_file_bytes(dir.file("data/select_order.mvdt"), {select_order.begin(), select_order.end()});
        unsetenv("MIVO_ENGINE_SCRIPTS");
        mivo_content_set_engine_scripts(dir.path.c_str());
        mivo_data_files_reset();
    }
    ~fe_scripts() {
        mivo_content_set_engine_scripts("");
        mivo_data_files_reset();
    }
};
