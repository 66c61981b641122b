// The mod packer and the removal of a folder with memory running out at every allocation in
// turn: each ends with its sentence or its answer, never ends the program, and the pack leaves
// no temporary beside its zip. Its own test program: every allocation goes through the capped
// operator new of fixtures/memory_cap.cpp.
#include "script/mod_check.h"
#include "util/runs.h"

#include "fixtures/child.h"
#include "fixtures/memory_cap.h"
#include "fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <string>

namespace {

// The names in a folder ending with ".tmp".
std::string temporaries(const std::string &dir) {
    std::string s;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            const std::string n = e->d_name;
            if (n.size() > 4 && n.compare(n.size() - 4, 4, ".tmp") == 0) s += n + " ";
        }
        closedir(d);
    }
    return s;
}

// A small mod of a few files in folders.
void make_mod(const std::string &dir) {
    ASSERT_TRUE(write_text_made(dir + "/mod.mvdt", "[mod]\nname = \"Small\"\n"));
    for (const char *f : {"data/a.mvdt", "data/deep/b.mvdt", "textures/x/000.png"})
        ASSERT_TRUE(write_text_made(dir + "/" + f, "some bytes"));
}

}  // namespace

TEST(ScriptMemory, APackWithoutMemoryEndsWithItsSentence) {
    temp_dir t;
    const std::string mod = t.file("mod"), zip = t.file("mod.zip");
    ASSERT_NO_FATAL_FAILURE(make_mod(mod));
    // Every allocation from the first on fails once, in turn, until a pack makes none that fails.
    for (long nth = 1;; nth++) {
        const std::string got = run_in_child([&] {
            char err[400] = "";
            memory_cap_nth(nth);
            const int files = mivo_mod_pack(mod.c_str(), zip.c_str(), err, sizeof err);
            const long made = memory_cap_count();
            memory_cap_nth(0);
            return std::string(made < nth ? "done " : "cut ") + std::to_string(files) + " " + err;
        });
        ASSERT_NE(got, "<child failed>") << "allocation " << nth;
        EXPECT_EQ(temporaries(t.path), "") << "allocation " << nth;
        if (got.rfind("done ", 0) == 0) {
            EXPECT_EQ(got, "done 4 ") << nth;
            break;
        }
        const bool packed = got == "cut 4 ";
        EXPECT_TRUE(packed || got == "cut -1 " + zip + ": not written: out of memory") << got;
        ASSERT_LT(nth, 100000);
    }
}

TEST(ScriptMemory, AFolderIsRemovedOrLeftWithoutMemory) {
    temp_dir t;
    for (long nth = 1; nth <= 64; nth++) {
        const std::string dir = t.file("f" + std::to_string(nth));
        ASSERT_NO_FATAL_FAILURE(make_mod(dir));
        const std::string got = run_in_child([&] {
            memory_cap_nth(nth);
            const bool gone = mivo_remove_folder(dir.c_str());
            memory_cap_nth(0);
            return std::string(gone ? "gone" : "left");
        });
        EXPECT_TRUE(got == "gone" || got == "left") << "allocation " << nth << ": " << got;
    }
}
