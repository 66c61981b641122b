// The content's two roads with memory running out: its extraction from a disc and its load
// with the engine's scripts. One allocation failing anywhere on either, at points spread over a
// whole run, fails the step with its message, never ends the program (an exception out of the
// road would). Built into the program of the capped operator new (fixtures/memory_cap.cpp).
#include "extract/content_disc.h"
#include "fixtures/child.h"
#include "fixtures/memory_cap.h"
#include "script/content_pipeline.h"
#include "script/mods.h"

#include <cstdlib>
#include <functional>

namespace {

TEST(ContentMemory, AnyAllocationFailingFailsTheStepCleanly) {
    NEED_STAGE();
    content_disc d;
    d.write();
    const std::string content = d.dir.file("content"), nomods = d.dir.file("nomods");
    // Each road in a child, the cap set once its inputs are ready: "<ok|failed> <allocations>".
    const auto run = [&](const std::function<bool()> &road, long nth) {
        return run_in_child([&] {
            mivo_region_install_detector();
            unsetenv("MIVO_SCRIPTS");
            setenv("MIVO_MODS", nomods.c_str(), 1);
            setenv("MIVO_ENGINE_SCRIPTS", MIVO_SCRIPTS_DIR, 1);
            mivo_modfiles_reset();
            memory_cap_nth(nth);
            const bool ok = road();
            const long made = memory_cap_count();
            memory_cap_nth(0);
            return std::string(ok ? "ok " : "failed ") + std::to_string(made);
        });
    };
    const struct {
        const char *road;
        std::function<bool()> step;
    } roads[] = {
        {"extraction",
         [&] {
             mivo_assets *a = mivo_assets_open(d.disc.c_str());
             const bool ok = mivo_content_extract(a, d.out.c_str());
             mivo_assets_close(a);
             return ok;
         }},
        {"load", [&] { return mivo_content_ensure(nullptr, MIVO_SCRIPTS_DIR, content.c_str()); }},
    };
    constexpr int POINTS = 16;
    for (const auto &r : roads) {
        const std::string whole = run(r.step, 0);
        ASSERT_EQ(whole.rfind("ok ", 0), 0u) << r.road << ": with memory to spare: " << whole;
        const long total = atol(whole.c_str() + 3);
        ASSERT_GT(total, 30) << r.road;
        for (int i = 0; i < POINTS; i++) {
            const long nth = 1 + total * i / POINTS;
            const std::string got = run(r.step, nth);
            EXPECT_TRUE(got.rfind("ok ", 0) == 0 || got.rfind("failed ", 0) == 0)
                << r.road << ": allocation " << nth << " of " << total << " failing ended it with " << got;
        }
    }
}

}  // namespace
