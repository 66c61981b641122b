// The import with memory running out, as under a container's address-space limit: the disc
// window's import and the in-game worker each end with their words for it, and an allocation
// failing anywhere on their road fails the import cleanly, never ends the program. Its own test
// program: every allocation goes through the capped operator new of fixtures/memory_cap.cpp.
#include "import/disc_import.h"
#include "import/game_import.h"

#include "fixtures/child.h"
#include "fixtures/disc_image.h"
#include "fixtures/memory_cap.h"
#include "fixtures/synthetic_disc.h"
#include "fixtures/temp_dir.h"
#include "game/region.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

namespace {

// How an import ended in a child: its words, and the allocations made from the cap on.
struct ending {
    std::string words;  // "<child failed>" when the child did not end normally
    long allocations = 0;
};

// Runs an import in a child with the cap set just before it starts.
ending in_child(const std::function<std::string()> &import, const std::function<void()> &cap) {
    const std::string got = run_in_child([&] {
        mivo_lang_choose(0);
        mivo_region_install_detector();
        cap();
        std::string words = import();
        const long made = memory_cap_count();
        memory_cap_bytes(0);
        return std::to_string(made) + " " + words;
    });
    const size_t space = got.find(' ');
    if (space == std::string::npos) return {got, 0};
    return {got.substr(space + 1), atol(got.c_str())};
}

struct ImportMemory : ::testing::Test {
    temp_dir tmp;
    disc_image_files img;
    std::string packs, dest, work;
    void SetUp() override {
        ASSERT_TRUE(write_disc_folder(make_synthetic_disc({0, "E"}), tmp.file("disc.src")));
        img = make_disc_images(tmp.file("disc.src"), {}, tmp.path, "disc");
        ASSERT_EQ(img.error, "");
        packs = tmp.file("packs");
        dest = tmp.file("worker/DISC_100.01.mivopak");
        work = tmp.file("work");
        ASSERT_TRUE(mivo_make_dirs(tmp.file("worker").c_str()));
    }
    // The disc window's import: "<result> <sentence>".
    std::string window() {
        setenv("MIVO_PACKS_DIR", packs.c_str(), 1);
        char err[512] = "";
        const mivo_import_result r = mivo_disc_import(img.cue.c_str(), nullptr, nullptr, 0, err, sizeof err);
        return std::to_string(r) + " " + err;
    }
    // The in-game worker: "done" or its reason.
    std::string worker() {
        if (!mivo_import_start(img.bin.c_str(), -1, "disc.bin", dest.c_str(), work.c_str())) return "no start";
        const char *why = nullptr;
        mivo_import_phase ph;
        while ((ph = mivo_import_status(nullptr, nullptr, &why)) != MIVO_IMPORT_PHASE_DONE && ph != MIVO_IMPORT_PHASE_FAILED)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        mivo_import_reset();
        return ph == MIVO_IMPORT_PHASE_DONE ? "done" : why ? why : "no reason";
    }
};

}  // namespace

// Large blocks failing first: the front end's record of the extraction (some 740 KB) is the
// first such block of the import.
TEST_F(ImportMemory, LargeBlocksFailingEndTheImportWithItsWords) {
    const auto cap = [] { memory_cap_bytes(512 << 10); };
    EXPECT_EQ(in_child([&] { return window(); }, cap).words, "2 There is not enough memory to import the disc");
    EXPECT_EQ(in_child([&] { return worker(); }, cap).words, "import.no_memory");
}

// One allocation failing anywhere on the road, at points spread over a whole import: each run
// fails cleanly with its words for memory (or gets past it), never ends the program.
TEST_F(ImportMemory, AnyAllocationFailingFailsTheImportCleanly) {
    const struct {
        const char *road;
        std::function<std::string()> import;
        std::vector<std::string> ends;  // what a run may end with, the whole import's first
    } roads[] = {
        {"window", [&] { return window(); }, {"0 ", "2 There is not enough memory to import the disc"}},
        {"worker", [&] { return worker(); }, {"done", "no start", "import.no_memory"}},
    };
    constexpr int POINTS = 16;
    for (const auto &r : roads) {
        const ending whole = in_child(r.import, [] { memory_cap_nth(0); });
        ASSERT_EQ(whole.words, r.ends[0]) << r.road << ": an import with memory to spare";
        ASSERT_GT(whole.allocations, 100) << r.road;
        for (int i = 0; i < POINTS; i++) {
            const long nth = 1 + whole.allocations * i / POINTS;
            const std::string got = in_child(r.import, [&] { memory_cap_nth(nth); }).words;
            EXPECT_NE(std::find(r.ends.begin(), r.ends.end(), got), r.ends.end())
                << r.road << ": allocation " << nth << " of " << whole.allocations << " failing ended it with " << got;
        }
    }
}
