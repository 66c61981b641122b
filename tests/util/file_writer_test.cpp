// The writer thread of small whole files: asking never waits on the file (a disk that stands
// holds only the writer), the latest text asked for wins, a failure is answered with the
// system's reason until a later write succeeds, and the end writes what is still asked for.
#include "util/file_writer.h"

#include "fixtures/file_faults.h"
#include "fixtures/temp_dir.h"
#include "util/files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>

namespace {

bool put(mivo_file_writer *w, const temp_dir &dir, const std::string &path, const std::string &text) {
    return mivo_file_writer_put(w, dir.path.c_str(), path.c_str(), text.data(), text.size());
}

TEST(FileWriter, AskingNeverWaitsAndTheLatestTextWins) {
    temp_dir dir;
    const std::string path = dir.file("sub/shaders.txt");
    mivo_file_writer *w = mivo_file_writer_create();
    ASSERT_NE(w, nullptr);
    {
        held_commits disk;
        ASSERT_TRUE(mivo_file_writer_put(w, dir.file("sub").c_str(), path.c_str(), "one\n", 4));
        disk.wait_reached();
        EXPECT_EQ(mivo_file_writer_state(w, path.c_str(), nullptr), MIVO_FILE_WRITING);
        // Asked while the disk stands: the calls return at once.
        ASSERT_TRUE(mivo_file_writer_put(w, dir.file("sub").c_str(), path.c_str(), "two\n", 4));
        ASSERT_TRUE(mivo_file_writer_put(w, dir.file("sub").c_str(), path.c_str(), "three\n", 6));
        EXPECT_FALSE(mivo_file_writer_wait(w, 0)) << "nothing is written while the disk stands";
        disk.release();
        EXPECT_TRUE(mivo_file_writer_wait(w, -1));
        EXPECT_FALSE(disk.gave_up()) << "a call waited on the disk";
    }
    EXPECT_EQ(read_text(path), "three\n");
    EXPECT_EQ(mivo_file_writer_state(w, path.c_str(), nullptr), MIVO_FILE_WRITTEN);
    mivo_file_writer_destroy(w);
}

TEST(FileWriter, AFailureIsAnsweredUntilAWriteSucceeds) {
    const struct {
        const char *name;
        mivo_file_call call;
        int e;
    } cases[] = {
        {"a full folder", MIVO_FILE_CALL_WRITE, ENOSPC},
        {"a stale share", MIVO_FILE_CALL_WRITE, ESTALE},
        {"a commit's I/O error", MIVO_FILE_CALL_SYNC, EIO},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir dir;
        const std::string path = dir.file("mod_settings.txt");
        ASSERT_TRUE(write_text(path, "old\n"));
        mivo_file_writer *w = mivo_file_writer_create();
        {
            file_faults faults;
            faults.fail(c.call, "mod_settings.txt", c.e);
            ASSERT_TRUE(put(w, dir, path, "new\n"));
            ASSERT_TRUE(mivo_file_writer_wait(w, -1));
            int e = 0;
            EXPECT_EQ(mivo_file_writer_state(w, path.c_str(), &e), MIVO_FILE_NOT_WRITTEN);
            EXPECT_EQ(e, c.e);
            EXPECT_EQ(read_text(path), "old\n") << "the old file stays whole";
        }
        ASSERT_TRUE(put(w, dir, path, "new\n"));
        mivo_file_writer_destroy(w);  // the end writes what is asked for
        EXPECT_EQ(read_text(path), "new\n");
    }
}

}  // namespace
