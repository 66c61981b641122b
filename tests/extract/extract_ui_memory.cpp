// The front end's tables read with memory running out: the step fails with a message instead of
// an exception ending the program. Its own test program: every allocation of the program goes
// through the capped operator new of fixtures/memory_cap.cpp.
#include "extract/extract_ui.h"

#include "fixtures/child.h"
#include "fixtures/memory_cap.h"
#include "fixtures/synthetic_disc.h"
#include "fixtures/temp_dir.h"
#include "format/assets.h"
#include "game/exe.h"
#include "game/region.h"

#include <gtest/gtest.h>

#include <memory>

TEST(ExtractUi, MemoryRunningOutIsAFailedStep) {
    temp_dir t;
    ASSERT_TRUE(write_disc_folder(make_synthetic_disc(), t.file("disc")));
    std::string got = run_in_child([&] {
        mivo_region_install_detector();
        mivo_assets *a = mivo_assets_open(t.file("disc").c_str());
        size_t n = 0;
        if (!a || !mivo_exe_file(a, &n)) return std::string("no disc");
        std::unique_ptr<mivo_ui_def> ui(new mivo_ui_def());
        memory_cap_bytes(1);
        const bool ok = mivo_extract_ui(a, ui.get());
        memory_cap_bytes(0);
        mivo_assets_close(a);
        return std::string(ok ? "read" : "failed");
    });
    EXPECT_EQ(got, "failed");
}
