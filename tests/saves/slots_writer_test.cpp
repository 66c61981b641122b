// The slot set's writer thread: a save begun is written off the calling thread, the set's end
// waits for it (the files on disk are whole and the newest), a load right after it sees it, and
// a failure is told when the save is collected, as a save made at once answers it.
#include "saves/slots.h"
#include "saves/slot_internal.h"

#include "fixtures/file_faults.h"
#include "fixtures/temp_dir.h"
#include "settings/settings_access.h"
#include "settings/settings_file.h"
#include "script/roster.h"
#include "util/files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Slow storage: every durable write's commit takes a while, and the threads that made them are
// noted. The delay only widens the time a save is being written; no result depends on it.
class slow_sync {
  public:
    slow_sync() { mivo_file_fault_set(answer, this); }
    ~slow_sync() { mivo_file_fault_set(nullptr, nullptr); }
    slow_sync(const slow_sync &) = delete;
    slow_sync &operator=(const slow_sync &) = delete;
    std::vector<std::thread::id> threads() {
        std::lock_guard<std::mutex> hold(m_);
        return threads_;
    }

  private:
    static int answer(void *user, mivo_file_call call, const char *) {
        if (call != MIVO_FILE_CALL_SYNC) return 0;
        slow_sync *s = (slow_sync *)user;
        {
            std::lock_guard<std::mutex> hold(s->m_);
            s->threads_.push_back(std::this_thread::get_id());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return 0;
    }
    std::mutex m_;
    std::vector<std::thread::id> threads_;
};

// A set loaded from dir with slot 1 current and holding `songs` songs played and difficulty 2;
// with `saved` of 0 or more, that many were saved at once first.
mivo_slots *set_with(const temp_dir &dir, int songs, int saved = -1) {
    mivo_slots *s = mivo_slots_create();
    EXPECT_TRUE(mivo_slots_load(s, dir.path.c_str()));
    EXPECT_TRUE(mivo_slots_select(s, 0));
    mivo_settings_set_difficulty(s->settings, 2);
    if (saved >= 0) {
        s->slots[0].progress.songs_played = saved;
        EXPECT_TRUE(mivo_slots_autosave(s));
    }
    s->slots[0].progress.songs_played = songs;
    return s;
}

int songs_on_disk(const temp_dir &dir) {
    mivo_slot slot;
    mivo_slot_reset(&slot);
    return slot_read(&slot, dir.file("slot0.bin").c_str()) ? slot.progress.songs_played : -1;
}

TEST(SlotsWriter, SavesAreWrittenOffTheCallingThread) {
    temp_dir dir;
    mivo_slots *s = set_with(dir, 5);
    slow_sync slow;
    mivo_slots_autosave_begin(s);
    // The change test compares with the save being written, as if it succeeded.
    EXPECT_FALSE(mivo_slots_changed(s));
    s->slots[0].progress.songs_played = 6;
    EXPECT_TRUE(mivo_slots_changed(s));
    bool ok = false;
    ASSERT_TRUE(mivo_slots_collect(s, true, &ok));
    EXPECT_TRUE(ok);
    EXPECT_FALSE(mivo_slots_collect(s, true, &ok)) << "told once";
    const std::vector<std::thread::id> ids = slow.threads();
    EXPECT_GE(ids.size(), 4u) << "settings, record, keys, copy";
    for (const std::thread::id &id : ids) EXPECT_NE(id, std::this_thread::get_id());
    EXPECT_EQ(songs_on_disk(dir), 5);
    EXPECT_TRUE(mivo_slots_changed(s)) << "the progress made meanwhile is still to save";
    mivo_slots_destroy(s);
}

TEST(SlotsWriter, TheSetsEndWaitsForASaveBeingWritten) {
    temp_dir dir;
    {
        mivo_slots *s = set_with(dir, 42, 1);
        slow_sync slow;
        mivo_slots_autosave_begin(s);
        mivo_slots_destroy(s);
    }
    // Read without the set (and its lock): what stands on disk once the set has ended.
    EXPECT_EQ(songs_on_disk(dir), 42);
    mivo_slot copy;
    mivo_slot_reset(&copy);
    ASSERT_TRUE(slot_read(&copy, dir.file("slot0.bin.autosave").c_str()));
    EXPECT_EQ(copy.progress.songs_played, 42);
    mivo_settings *check = mivo_settings_create();
    EXPECT_TRUE(mivo_settings_load(check, dir.file("settings.txt").c_str()));
    EXPECT_EQ(mivo_settings_difficulty(check), 2);
    mivo_settings_destroy(check);
    EXPECT_EQ(names_in(dir.path).find(".tmp"), std::string::npos) << names_in(dir.path);
}

TEST(SlotsWriter, ALoadRightAfterASaveSeesIt) {
    temp_dir dir;
    mivo_slots *s = set_with(dir, 43, 1);
    {
        slow_sync slow;
        mivo_slots_autosave_begin(s);
        ASSERT_TRUE(mivo_slots_load(s, dir.path.c_str()));
    }
    EXPECT_EQ(s->slots[0].progress.songs_played, 43);
    bool ok = false;
    ASSERT_TRUE(mivo_slots_collect(s, false, &ok)) << "the load waited for the save";
    EXPECT_TRUE(ok);
    EXPECT_FALSE(mivo_slots_changed(s));
    mivo_slots_destroy(s);
}

TEST(SlotsWriter, AFailureIsToldWhenCollected) {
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
        mivo_slots *s = set_with(dir, 2, 1);
        bool ok = true;
        {
            file_faults faults;
            faults.fail(c.call, "/slot0.bin.tmp", c.e);
            mivo_slots_autosave_begin(s);
            ASSERT_TRUE(mivo_slots_collect(s, true, &ok));
            EXPECT_GE(faults.failed(), 1);
        }
        EXPECT_FALSE(ok);
        EXPECT_EQ(s->save_error, c.e);
        EXPECT_EQ(songs_on_disk(dir), 1) << "the old record stays";
        EXPECT_TRUE(mivo_slots_changed(s)) << "tried again at the next autosave";
        // The next save succeeds and says so; the error is gone with it.
        mivo_slots_autosave_begin(s);
        ASSERT_TRUE(mivo_slots_collect(s, true, &ok));
        EXPECT_TRUE(ok);
        EXPECT_EQ(s->save_error, 0);
        EXPECT_EQ(songs_on_disk(dir), 2);
        mivo_slots_destroy(s);
    }
}

namespace {

// A disk whose n-th durable commit (counted from 1, of any file) fails with EIO; 0 fails none.
// It counts every commit, for a first pass that learns how many a save makes.
class nth_commit_fails {
  public:
    explicit nth_commit_fails(int n) : n_(n) { mivo_file_fault_set(answer, this); }
    ~nth_commit_fails() { mivo_file_fault_set(nullptr, nullptr); }
    nth_commit_fails(const nth_commit_fails &) = delete;
    nth_commit_fails &operator=(const nth_commit_fails &) = delete;
    int seen() const { return seen_; }

  private:
    static int answer(void *user, mivo_file_call call, const char *) {
        nth_commit_fails *f = (nth_commit_fails *)user;
        if (call != MIVO_FILE_CALL_SYNC) return 0;
        return ++f->seen_ == f->n_ ? EIO : 0;
    }
    int n_;
    std::atomic<int> seen_{0};
};

}  // namespace

// Every step of a save begun (the settings file, the record, its keys, the roster, the copy and
// `last`, which names the slot the next start opens) failing in turn: the save answers false, the
// slot on disk is whole (the old progress or the new, record and copy agreeing), the change is
// still pending, and the next save writes it.
TEST(SlotsWriter, EveryStepOfASaveFailingInTurnLeavesWholeFilesAndIsTold) {
    int steps = 0;
    {
        temp_dir dir;
        mivo_slots *s = set_with(dir, 2, 1);
        mivo_settings_set_music_volume(s->settings, 31);
        nth_commit_fails count(0);
        mivo_slots_autosave_begin(s);
        bool ok = false;
        ASSERT_TRUE(mivo_slots_collect(s, true, &ok));
        EXPECT_TRUE(ok);
        steps = count.seen();
        mivo_slots_destroy(s);
    }
    ASSERT_GE(steps, 5) << "settings, record, keys, copy and its keys at least";
    for (int n = 1; n <= steps; n++) {
        SCOPED_TRACE("commit " + std::to_string(n) + " of " + std::to_string(steps) + " fails");
        temp_dir dir;
        mivo_slots *s = set_with(dir, 2, 1);
        mivo_settings_set_music_volume(s->settings, 31);
        bool ok = true;
        {
            nth_commit_fails fail(n);
            mivo_slots_autosave_begin(s);
            ASSERT_TRUE(mivo_slots_collect(s, true, &ok));
        }
        EXPECT_FALSE(ok);
        EXPECT_TRUE(mivo_slots_changed(s)) << "still to be written";
        mivo_slots *seen = mivo_slots_create();
        ASSERT_TRUE(mivo_slots_load(seen, dir.path.c_str()));
        const mivo_slot &slot = seen->slots[0];
        EXPECT_TRUE(slot.progress.songs_played == 1 || slot.progress.songs_played == 2);
        EXPECT_EQ(mivo_slots_conflict(seen), -1);
        mivo_slots_destroy(seen);
        mivo_slots_autosave_begin(s);
        ASSERT_TRUE(mivo_slots_collect(s, true, &ok));
        EXPECT_TRUE(ok);
        EXPECT_EQ(songs_on_disk(dir), 2);
        EXPECT_EQ(read_text(dir.file("last")), "0\n");
        mivo_slots *after = mivo_slots_create();
        ASSERT_TRUE(mivo_slots_load(after, dir.path.c_str()));
        EXPECT_EQ(mivo_settings_music_volume(after->settings), 31) << "the settings reached the file";
        mivo_slots_destroy(after);
        mivo_slots_destroy(s);
    }
}

// A save that failed and was not collected yet (a slot renamed on the page, the page closed in
// the same frame) is not answered over by the next save that finds nothing to write: the
// failure is still told.
TEST(SlotsWriter, AFailureNotToldYetIsNotAnsweredOver) {
    temp_dir dir;
    mivo_slots *s = set_with(dir, 1, 1);
    ASSERT_TRUE(mivo_slots_autosave(s));
    s->slots[1].used = true;
    ASSERT_TRUE(mivo_slots_set_name(s, 1, "OTHER"));
    {
        file_faults faults;
        faults.fail(MIVO_FILE_CALL_WRITE, "/slot1.bin.tmp", EIO);
        mivo_slots_save_begin(s, dir.path.c_str());
        // Nothing of the current slot changed: this one needs no writing.
        mivo_slots_autosave_begin(s);
        bool ok = true;
        ASSERT_TRUE(mivo_slots_collect(s, true, &ok));
        EXPECT_FALSE(ok) << "the rename's failure is told";
        EXPECT_EQ(s->save_error, EIO);
    }
    mivo_slots_destroy(s);
}

// A save asked for while another is being written is not waited on: it is queued, and begun
// with the set as it stands when the first is taken in (the latest state wins); a save asked
// for over a queued autosave takes its place, and the set's end makes a queued save.
TEST(SlotsWriter, ASaveAskedForMeanwhileIsQueuedNotWaitedOn) {
    temp_dir dir;
    mivo_slots *s = set_with(dir, 5, 1);
    {
        held_commits disk;
        mivo_slots_autosave_begin(s);
        disk.wait_reached();
        s->slots[0].progress.songs_played = 6;
        mivo_slots_autosave_begin(s);  // returns at once: the disk stands
        mivo_settings_set_sfx_volume(s->settings, 44);
        s->slots[0].progress.songs_played = 7;
        EXPECT_EQ(s->queued, 1);
        disk.release();
        bool ok = false;
        ASSERT_TRUE(mivo_slots_collect(s, true, &ok));
        EXPECT_TRUE(ok);
        EXPECT_FALSE(disk.gave_up()) << "the second save waited for the first";
    }
    EXPECT_EQ(s->queued, 0);
    EXPECT_EQ(songs_on_disk(dir), 7) << "the queued save wrote the latest state";
    EXPECT_FALSE(mivo_slots_changed(s));
    {
        held_commits disk;
        s->slots[0].progress.songs_played = 8;
        mivo_slots_autosave_begin(s);
        disk.wait_reached();
        s->slots[0].progress.songs_played = 9;
        mivo_slots_autosave_begin(s);
        mivo_slots_save_begin(s, dir.path.c_str());
        EXPECT_EQ(s->queued, 2);
        disk.release();
        mivo_slots_destroy(s);
        EXPECT_FALSE(disk.gave_up());
    }
    EXPECT_EQ(songs_on_disk(dir), 9) << "the set's end made the queued save";
    mivo_settings *check = mivo_settings_create();
    EXPECT_TRUE(mivo_settings_load(check, dir.file("settings.txt").c_str()));
    EXPECT_EQ(mivo_settings_sfx_volume(check), 44);
    mivo_settings_destroy(check);
}

}  // namespace

namespace {

// The exit's save after a log-out's signal is waited for only so long: a folder that does not
// answer leaves the wait with false (the writer goes on; the test lets the disk go and takes it
// in), and a folder that answers gives the save's answer.
TEST(SlotsWriter, TheExitsSaveIsWaitedForOnlySoLong) {
    temp_dir dir;
    mivo_slots *s = set_with(dir, 5, 1);
    {
        held_commits disk;
        bool ok = true;
        EXPECT_FALSE(mivo_slots_save_within(s, dir.path.c_str(), 50, &ok)) << "the folder never answered";
        EXPECT_FALSE(ok);
        disk.release();
        ASSERT_TRUE(mivo_slots_collect(s, true, &ok));
        EXPECT_TRUE(ok);
    }
    EXPECT_EQ(songs_on_disk(dir), 5);
    s->slots[0].progress.songs_played = 6;
    bool ok = false;
    EXPECT_TRUE(mivo_slots_save_within(s, dir.path.c_str(), 600000, &ok));
    EXPECT_TRUE(ok);
    EXPECT_EQ(songs_on_disk(dir), 6);
    mivo_slots_destroy(s);
}

}  // namespace

namespace {

// The player's choices on the slots and a content's new roster never wait on the folder: each,
// asked while a save stands on a disk that does not answer, returns at once (a build where it
// waits stands until the disk's long bound, which the test reports), and its file work is done
// by the writer after that save, once the disk answers. Slot 2 is used and saved; slot 5 and
// its copy each hold progress the other lacks.
TEST(SlotsWriter, ThePlayersChoicesNeverWaitOnTheFolder) {
    const struct {
        const char *name;
        void (*act)(mivo_slots *);
        void (*check)(const temp_dir &, mivo_slots *);
    } cases[] = {
        {"a select", [](mivo_slots *s) { EXPECT_TRUE(mivo_slots_select(s, 2)); },
         [](const temp_dir &dir, mivo_slots *s) {
             EXPECT_EQ(s->current, 2);
             EXPECT_EQ(read_text(dir.file("last")), "2\n");
         }},
        {"an erase", [](mivo_slots *s) { EXPECT_TRUE(mivo_slots_delete(s, 1)); },
         [](const temp_dir &dir, mivo_slots *s) {
             EXPECT_FALSE(s->slots[1].used);
             for (const char *f : {"slot1.bin", "slot1.bin.keys", "slot1.bin.autosave"})
                 EXPECT_FALSE(file_exists(dir.file(f))) << f;
         }},
        {"a copy", [](mivo_slots *s) { EXPECT_TRUE(mivo_slots_copy_current(s, 3)); },
         [](const temp_dir &dir, mivo_slots *s) {
             EXPECT_EQ(s->current, 3);
             EXPECT_EQ(read_text(dir.file("last")), "3\n");
         }},
        {"a conflict's choice", [](mivo_slots *s) { EXPECT_TRUE(mivo_slots_resolve(s, 4, true)); },
         [](const temp_dir &dir, mivo_slots *s) {
             EXPECT_EQ(mivo_slots_conflict(s), -1);
             EXPECT_EQ(s->slots[4].progress.best_score, 900) << "the copy is the slot now";
             mivo_slot back;
             mivo_slot_reset(&back);
             ASSERT_TRUE(slot_read(&back, dir.file("slot4.bin").c_str()));
             EXPECT_EQ(back.progress.best_score, 900);
         }},
        {"a new roster",
         [](mivo_slots *s) {
             mivo_roster_set_code(14, "NEWBIE");
             EXPECT_TRUE(mivo_slots_follow_roster(s));
         },
         [](const temp_dir &, mivo_slots *s) { EXPECT_STREQ(s->roster.code[14], "NEWBIE"); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir dir;
        mivo_slot mine, theirs;
        mivo_slot_reset(&mine);
        mivo_slot_reset(&theirs);
        mine.progress.songs_played = 2;
        theirs.progress.songs_played = 1;
        theirs.progress.best_score = 900;
        ASSERT_TRUE(slot_write(&mine, dir.file("slot4.bin").c_str()));
        ASSERT_TRUE(slot_write(&theirs, dir.file("slot4.bin.autosave").c_str()));
        mivo_slots *s = set_with(dir, 4, 1);
        ASSERT_EQ(mivo_slots_conflict(s), 4);
        s->slots[1].used = true;
        ASSERT_TRUE(mivo_slots_save(s, dir.path.c_str()));
        ASSERT_TRUE(file_exists(dir.file("slot1.bin")));
        s->slots[0].progress.songs_played = 5;  // a round played: the autosave has something to write
        {
            held_commits disk;
            mivo_slots_autosave_begin(s);
            disk.wait_reached();
            c.act(s);  // returns at once: the disk stands
            disk.release();
            bool ok = false;
            ASSERT_TRUE(mivo_slots_collect(s, true, &ok));
            EXPECT_TRUE(ok);
            EXPECT_FALSE(disk.gave_up()) << "the choice waited for the save being written";
        }
        mivo_slots_collect(s, true, nullptr);
        c.check(dir, s);
        EXPECT_EQ(songs_on_disk(dir), 5) << "the save written meanwhile";
        mivo_slots_destroy(s);
        mivo_roster_set_code(14, nullptr);
    }
}

}  // namespace
