// The front end's tables read with memory running out: the step fails with a message instead of
// an exception ending the program. Its own test program: every allocation of the program goes
// through the operator new below, which throws while armed.
#include "extract/extract_ui.h"

#include "fixtures/child.h"
#include "fixtures/synthetic_disc.h"
#include "fixtures/temp_dir.h"
#include "format/assets.h"
#include "game/exe.h"
#include "game/region.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

// The replaced operators pair malloc with free, which the compiler cannot see through gtest's
// inlined new and delete.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
std::atomic<bool> g_out_of_memory{false};  // every allocation throws while set
}

// Every plain form of the operators, so that no block crosses from these to the runtime's own.
void *operator new(size_t n) {
    void *p = g_out_of_memory ? nullptr : malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    return p;
}
void *operator new[](size_t n) { return operator new(n); }
void *operator new(size_t n, const std::nothrow_t &) noexcept { return g_out_of_memory ? nullptr : malloc(n ? n : 1); }
void *operator new[](size_t n, const std::nothrow_t &) noexcept { return operator new(n, std::nothrow); }
void operator delete(void *p) noexcept { free(p); }
void operator delete[](void *p) noexcept { free(p); }
void operator delete(void *p, size_t) noexcept { free(p); }
void operator delete[](void *p, size_t) noexcept { free(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { free(p); }

TEST(ExtractUi, MemoryRunningOutIsAFailedStep) {
    temp_dir t;
    ASSERT_TRUE(write_disc_folder(make_synthetic_disc(), t.file("disc")));
    std::string got = run_in_child([&] {
        mivo_region_install_detector();
        mivo_assets *a = mivo_assets_open(t.file("disc").c_str());
        size_t n = 0;
        if (!a || !mivo_exe_file(a, &n)) return std::string("no disc");
        std::unique_ptr<mivo_ui_def> ui(new mivo_ui_def());
        g_out_of_memory = true;
        const bool ok = mivo_extract_ui(a, ui.get());
        g_out_of_memory = false;
        mivo_assets_close(a);
        return std::string(ok ? "read" : "failed");
    });
    EXPECT_EQ(got, "failed");
}
