// The slot set: the torn-write matrix of recovery with its log lines, autosave writing only what
// changed (a settings file that cannot be written not counting against it), the forced
// projection, names, erasing, conflicts, over-long folders, a full disk, crash safety under
// SIGKILL and at every step of the shut-down save, files that are symbolic links (to saves of
// ours or to anything else) and the temporaries a kill leaves.
#include "saves/slots.h"
#include "text/translate.h"
#include "script/layout.h"

#include "saves/save.h"
#include "saves/slot_internal.h"

#include "fixtures/child.h"
#include "fixtures/file_faults.h"
#include "fixtures/temp_dir.h"
#include "settings/settings_access.h"
#include "settings/settings_file.h"
#include "util/runs.h"
#include "script/roster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct set_ptr {
    mivo_slots *s = mivo_slots_create();
    ~set_ptr() { mivo_slots_destroy(s); }
    mivo_slots *operator->() const { return s; }
    operator mivo_slots *() const { return s; }
};

mivo_slot slot_with(int songs, int dancer_cleared = -1) {
    mivo_slot s;
    mivo_slot_reset(&s);
    s.progress.songs_played = songs;
    if (dancer_cleared >= 0) s.progress.records.cleared[dancer_cleared] = 1;
    s.used = true;
    return s;
}

// Files of the folder with their change time and inode, to see that nothing was written.
std::map<std::string, std::pair<long long, long long>> stamps(const std::string &dir) {
    std::map<std::string, std::pair<long long, long long>> m;
    DIR *d = opendir(dir.c_str());
    while (d) {
        dirent *e = readdir(d);
        if (!e) break;
        struct stat st;
        std::string p = dir + "/" + e->d_name;
        if (e->d_name[0] != '.' && stat(p.c_str(), &st) == 0)
            m[e->d_name] = {(long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec, (long long)st.st_ino};
    }
    if (d) closedir(d);
    return m;
}

// The slot files of a folder with their bytes: what a run wrote anywhere shows in them.
std::map<std::string, std::string> all_texts(const temp_dir &dir) {
    std::map<std::string, std::string> m;
    for (auto &[name, stamp] : stamps(dir.path))
        if (name != "content") m[name] = read_text(dir.file(name));
    return m;
}

// One whole save of slot 0 with that many songs in a fresh set on the folder.
void save_slot0(const std::string &dir, int songs) {
    set_ptr s;
    ASSERT_TRUE(mivo_slots_load(s, dir.c_str()));
    mivo_slots_select(s, 0);
    s->slots[0].progress.songs_played = songs;
    ASSERT_TRUE(mivo_slots_autosave(s));
}

std::string logs_since(u32 first) {
    std::string all;
    char line[MIVO_LOG_LINE];
    int level;
    for (u32 n = first; n < mivo_log_count(); n++)
        if (mivo_log_get(n, line, sizeof line, &level)) all += std::string(line) + "\n";
    return all;
}

enum state { MISSING, DAMAGED, BEHIND, SAME, AHEAD, BOTH_AHEAD, OTHER_NAME, RECORD_ONLY };

// Writes one of main, ".tmp" or the copy of slot 0 in a state relative to the base slot (5 songs).
void put(const std::string &path, state st) {
    remove(path.c_str());
    remove((path + ".keys").c_str());
    mivo_slot s = slot_with(5);
    switch (st) {
    case MISSING: return;
    case DAMAGED: write_text(path, "not a record"); return;
    case BEHIND: s = slot_with(4); break;
    case SAME: break;
    case AHEAD: s = slot_with(6); break;
    case BOTH_AHEAD: s = slot_with(4, 3); break;
    case OTHER_NAME:
        strcpy(s.name, "OTHER");
        s.input.key[3][0] = 200;
        break;
    case RECORD_ONLY: s = slot_with(6); break;  // a staging cut short before its keys
    }
    ASSERT_TRUE(slot_write(&s, path.c_str()));
    if (st == RECORD_ONLY) remove((path + ".keys").c_str());
}

// Every rename of this test program passes here, so that a child can stop dead at any step of
// a save: armed with n, the process kills itself just before its n-th rename, where a SIGKILL
// between two steps would leave the folder.
int g_renames_left = 0;

}  // namespace

int rename(const char *from, const char *to) noexcept {
    if (g_renames_left > 0 && --g_renames_left == 0) raise(SIGKILL);
    return renameat(AT_FDCWD, from, AT_FDCWD, to);
}

TEST(Slots, TornWriteMatrix) {
    struct row {
        state main, tmp, copy;
        bool used;
        int songs;           // the slot's songs after the load
        bool conflict;
        bool file_valid;
        int copy_songs;      // the copy's songs after the load, -1 when it is not readable
        const char *log;     // a line the load must log, or ""
    } rows[] = {
        {SAME, MISSING, SAME, true, 5, false, true, 5, ""},
        {SAME, MISSING, MISSING, true, 5, false, true, 5, ""},
        {SAME, MISSING, DAMAGED, true, 5, false, true, 5, ""},
        {MISSING, MISSING, SAME, true, 5, false, false, 5, "slots: slot 1 was damaged or missing, restored from its autosave copy"},
        {DAMAGED, MISSING, BEHIND, true, 4, false, false, 4, "slots: slot 1 was damaged or missing, restored from its autosave copy"},
        {DAMAGED, SAME, DAMAGED, true, 5, false, false, 5, ""},
        {MISSING, AHEAD, BEHIND, true, 6, false, false, 6, ""},
        {MISSING, RECORD_ONLY, SAME, true, 5, false, false, 5, "slots: slot 1 was damaged or missing, restored from its autosave copy"},
        {MISSING, MISSING, MISSING, false, 0, false, false, -1, ""},
        {DAMAGED, DAMAGED, DAMAGED, false, 0, false, false, -1, ""},
        {SAME, MISSING, AHEAD, true, 6, false, true, 6, "slots: slot 1 was behind its autosave copy, the copy taken"},
        {AHEAD, MISSING, SAME, true, 6, false, true, 6, ""},
        {SAME, MISSING, BEHIND, true, 5, false, true, 5, ""},
        {SAME, MISSING, BOTH_AHEAD, true, 5, true, true, 4, "slots: slot 1 and its autosave copy each hold progress the other lacks: the player chooses"},
        {SAME, MISSING, OTHER_NAME, true, 5, false, true, 5, ""},
    };
    for (const row &r : rows) {
        temp_dir dir;
        std::string p = dir.file("slot0.bin");
        put(p, r.main);
        put(p + ".tmp", r.tmp);
        put(p + ".autosave", r.copy);
        auto before = stamps(dir.path);
        u32 first = mivo_log_count();
        set_ptr s;
        ASSERT_TRUE(mivo_slots_load(s, dir.path.c_str()));
        std::string where = "row main " + std::to_string(r.main) + " tmp " + std::to_string(r.tmp) + " copy " +
                            std::to_string(r.copy);
        EXPECT_EQ(s->slots[0].used, r.used) << where;
        EXPECT_EQ(s->slots[0].progress.songs_played, r.songs) << where;
        EXPECT_EQ(s->conflict[0], r.conflict) << where;
        EXPECT_EQ(mivo_slots_conflict(s), r.conflict ? 0 : -1) << where;
        EXPECT_EQ(s->file_valid[0], r.file_valid) << where;
        if (r.log[0]) {
            EXPECT_NE(logs_since(first).find(r.log), std::string::npos) << where;
        }
        mivo_slot copy;
        mivo_slot_reset(&copy);
        bool copy_read = slot_read(&copy, (p + ".autosave").c_str());
        EXPECT_EQ(copy_read ? copy.progress.songs_played : -1, r.copy_songs) << where;
        if (r.copy == OTHER_NAME) {
            EXPECT_STREQ(copy.name, "") << "the copy is rewritten from the slot";
        }
        if (r.used && !r.file_valid) {
            // The next save writes the main file.
            ASSERT_TRUE(mivo_slots_save(s, dir.path.c_str())) << where;
            mivo_slot main;
            mivo_slot_reset(&main);
            EXPECT_TRUE(slot_read(&main, p.c_str())) << where;
            EXPECT_EQ(main.progress.songs_played, r.songs) << where;
        }
        if (r.main == SAME && r.copy == SAME) {
            EXPECT_EQ(stamps(dir.path), before) << "nothing changed, nothing written";
            EXPECT_FALSE(mivo_slots_changed(s));
            EXPECT_TRUE(mivo_slots_autosave(s));
            auto after = stamps(dir.path);
            EXPECT_EQ(after, before) << "an autosave with nothing changed writes nothing";
        }
    }
}

TEST(Slots, InterruptedPairIsCompletedOnLoad) {
    temp_dir dir;
    std::string p = dir.file("slot0.bin");
    mivo_slot old = slot_with(5), fresh = slot_with(6);
    fresh.input.key[11][0] = 150;
    ASSERT_TRUE(slot_write(&old, p.c_str()));
    ASSERT_TRUE(slot_write(&old, (p + ".autosave").c_str()));
    // The autosave got as far as its first replace: a new record beside the old keys.
    ASSERT_TRUE(slot_write(&fresh, (p + ".tmp").c_str()));
    ASSERT_EQ(rename((p + ".tmp").c_str(), p.c_str()), 0);
    u32 first = mivo_log_count();
    set_ptr s;
    ASSERT_TRUE(mivo_slots_load(s, dir.path.c_str()));
    EXPECT_EQ(s->slots[0].progress.songs_played, 6);
    EXPECT_EQ(s->slots[0].input.key[11][0], 150) << "the keys of the new record";
    EXPECT_FALSE(file_exists(p + ".tmp.keys"));
    EXPECT_NE(logs_since(first).find("slots: slot 1 keys completed from an interrupted save"), std::string::npos);
}

// A staged pair whose files cannot be looked at (their status fails, as on a failing disk) is
// not taken as absent: nothing is removed or moved, and the slot stands unreadable for the run.
TEST(Slots, AStagedPairThatCannotBeLookedAtIsLeftAsItIs) {
    const struct {
        const char *fails;  // the file whose status fails
        const char *what;
    } cases[] = {
        {"slot0.bin.tmp.keys", "the staged record would be removed as a stage cut short"},
        {"slot0.bin.tmp", "the staged keys would be moved beside the old record"},
    };
    for (const auto &c : cases) {
        temp_dir dir;
        const std::string p = dir.file("slot0.bin");
        mivo_slot old = slot_with(5), fresh = slot_with(6);
        fresh.input.key[11][0] = 150;
        ASSERT_TRUE(slot_write(&old, p.c_str()));
        ASSERT_TRUE(slot_write(&old, (p + ".autosave").c_str()));
        // An autosave cut after staging its pair, before the first replace.
        ASSERT_TRUE(slot_write(&fresh, (p + ".tmp").c_str()));
        const auto before = all_texts(dir);
        {
            file_faults faults;
            faults.fail(MIVO_FILE_CALL_STAT, "/" + std::string(c.fails), EIO);
            const u32 first = mivo_log_count();
            set_ptr s;
            ASSERT_TRUE(mivo_slots_load(s, dir.path.c_str()));
            EXPECT_EQ(s->unreadable[0], EIO) << c.what;
            EXPECT_NE(logs_since(first).find("slots: slot 1 cannot be read (" + dir.file(c.fails)), std::string::npos)
                << c.what << "\n" << logs_since(first);
        }
        EXPECT_EQ(all_texts(dir), before) << c.what;
        // The record stands whole with its own keys.
        set_ptr s;
        ASSERT_TRUE(mivo_slots_load(s, dir.path.c_str()));
        EXPECT_EQ(s->slots[0].progress.songs_played, 5) << c.what;
        EXPECT_EQ(s->slots[0].input.key[11][0], old.input.key[11][0]) << c.what;
    }
}

TEST(Slots, AutosaveWritesWhatChangedWhateverTheSettingsFile) {
    temp_dir dir;
    set_ptr s;
    ASSERT_TRUE(mivo_slots_load(s, dir.path.c_str()));
    EXPECT_EQ(s->current, -1);
    EXPECT_FALSE(mivo_slots_autosave(s)) << "no current slot";
    ASSERT_TRUE(mivo_slots_select(s, 2));
    EXPECT_TRUE(mivo_slots_changed(s)) << "nothing autosaved yet";
    s->slots[2].progress.songs_played = 3;
    ASSERT_TRUE(mivo_slots_autosave(s));
    EXPECT_FALSE(mivo_slots_changed(s));
    EXPECT_EQ(read_text(dir.file("last")), "2\n");
    EXPECT_EQ(read_text(dir.file("settings.txt")).rfind("# zobranavelisk settings", 0), 0u);
    EXPECT_TRUE(file_exists(dir.file("slot2.bin.autosave.keys")));
    EXPECT_FALSE(file_exists(dir.file("slot2.bin.tmp")));
    EXPECT_FALSE(file_exists(dir.file("slot2.bin.tmp.keys")));
    mivo_settings_set_difficulty(s->settings, 2);
    EXPECT_TRUE(mivo_slots_changed(s)) << "the difficulty travels with the slot";

    // A settings file that cannot be replaced is logged and fails the autosave (so the player is
    // told), but the slot is saved all the same. The change stays pending: a second later the
    // file is tried again and nothing else is written again; the first save that can writes it.
    ASSERT_EQ(remove(dir.file("settings.txt").c_str()), 0);
    ASSERT_EQ(mkdir(dir.file("settings.txt").c_str(), 0755), 0);
    write_text(dir.file("settings.txt/keep"), "x");
    mivo_settings_set_music_volume(s->settings, 33);
    u32 first = mivo_log_count();
    EXPECT_FALSE(mivo_slots_autosave(s));
    EXPECT_NE(logs_since(first).find("autosave: could not write " + dir.path + "/settings.txt"), std::string::npos);
    EXPECT_TRUE(mivo_slots_changed(s)) << "the settings change is still to be written";
    auto before = stamps(dir.path);
    EXPECT_FALSE(mivo_slots_autosave(s));
    EXPECT_EQ(stamps(dir.path), before) << "a second later only the settings file is tried again";
    remove(dir.file("settings.txt/keep").c_str());
    rmdir(dir.file("settings.txt").c_str());
    EXPECT_TRUE(mivo_slots_save(s, dir.path.c_str())) << "the exit save writes it";
    EXPECT_FALSE(mivo_slots_changed(s));

    set_ptr again;
    ASSERT_TRUE(mivo_slots_load(again, dir.path.c_str()));
    EXPECT_EQ(again->current, 2);
    EXPECT_EQ(again->slots[2].progress.songs_played, 3);
    EXPECT_EQ(mivo_settings_difficulty(again->settings), 2);
    EXPECT_EQ(mivo_settings_music_volume(again->settings), 33) << "the change was kept";
}

TEST(Slots, LastFallsBackToTheLowestUsedSlot) {
    for (const char *last : {"4\n", "garbage", "-3\n", "9\n", ""}) {
        temp_dir dir;
        mivo_slot a = slot_with(1), b = slot_with(2);
        slot_write(&a, dir.file("slot1.bin").c_str());
        slot_write(&b, dir.file("slot3.bin").c_str());
        write_text(dir.file("last"), last);
        set_ptr s;
        ASSERT_TRUE(mivo_slots_load(s, dir.path.c_str()));
        EXPECT_EQ(s->current, 1) << last;
    }
}

TEST(Slots, AForcedProjectionStaysOutOfTheSettingsFile) {
    temp_dir dir;
    set_ptr s;
    ASSERT_TRUE(mivo_slots_load(s, dir.path.c_str()));
    int projection = mivo_settings_projection(s->settings), preset = mivo_settings_preset(s->settings);
    int forced = projection == MIVO_PROJECTION_ORIGINAL ? MIVO_PROJECTION_ENHANCED : MIVO_PROJECTION_ORIGINAL;
    mivo_slots_run_projection(s, forced);
    ASSERT_TRUE(mivo_slots_select(s, 0));
    ASSERT_TRUE(mivo_slots_autosave(s));
    set_ptr again;
    ASSERT_TRUE(mivo_slots_load(again, dir.path.c_str()));
    EXPECT_EQ(mivo_settings_projection(again->settings), projection);
    EXPECT_EQ(mivo_settings_preset(again->settings), preset);
}

TEST(Slots, NamesErasingAndConflicts) {
    temp_dir dir;
    set_ptr s;
    ASSERT_TRUE(mivo_slots_load(s, dir.path.c_str()));
    ASSERT_TRUE(mivo_slots_set_name(s, 1, "  hi, bob  "));
    EXPECT_STREQ(s->slots[1].name, "HI BOB");
    ASSERT_TRUE(mivo_slots_set_name(s, 1, "abcdefghijklmno"));
    EXPECT_STREQ(s->slots[1].name, "ABCDEFGHIJ");
    char name[32];
    mivo_slots_slot_name(s, 1, name, sizeof name);
    EXPECT_STREQ(name, "ABCDEFGHIJ");
    // An erased name reads as the interface's word for a slot and the slot's number: whatever the
    // word is where the test runs (the engine's text, or its id where no scripts folder is found).
    mivo_slots_set_name(s, 1, nullptr);
    mivo_slots_slot_name(s, 1, name, sizeof name);
    EXPECT_EQ(std::string(name), std::string(mivo_tr_text("slots.slot")) + " 2");
    mivo_menu_files_reset();  // the text's data file, read where a scripts folder was found
    EXPECT_FALSE(mivo_slots_set_name(s, 6, "X"));

    // Two used slots; erasing the current one moves to the lowest used.
    mivo_slots_select(s, 1);
    s->slots[1].progress.songs_played = 1;
    ASSERT_TRUE(mivo_slots_autosave(s));
    mivo_slots_select(s, 3);
    s->slots[3].progress.songs_played = 2;
    ASSERT_TRUE(mivo_slots_autosave(s));
    ASSERT_TRUE(mivo_slots_delete(s, 3));
    EXPECT_EQ(s->current, 1);
    EXPECT_FALSE(s->slots[3].used);
    mivo_slots_collect(s, true, nullptr);  // the erase's files go on the writer
    for (const char *f : {"slot3.bin", "slot3.bin.keys", "slot3.bin.autosave", "slot3.bin.autosave.keys"})
        EXPECT_FALSE(file_exists(dir.file(f))) << f;

    // A copy ahead in one count and behind in one flag: the player chooses.
    mivo_slot mine = slot_with(1, 2), theirs = slot_with(9);
    slot_write(&mine, dir.file("slot1.bin").c_str());
    slot_write(&theirs, dir.file("slot1.bin.autosave").c_str());
    set_ptr t;
    ASSERT_TRUE(mivo_slots_load(t, dir.path.c_str()));
    ASSERT_EQ(mivo_slots_conflict(t), 1);
    EXPECT_FALSE(mivo_slots_resolve(t, 0, true)) << "no conflict there";
    ASSERT_TRUE(mivo_slots_resolve(t, 1, true));
    mivo_slots_collect(t, true, nullptr);  // the copy is read on the writer
    EXPECT_EQ(t->slots[1].progress.songs_played, 9);
    EXPECT_EQ(mivo_slots_conflict(t), -1);
    mivo_slot main;
    mivo_slot_reset(&main);
    ASSERT_TRUE(slot_read(&main, dir.file("slot1.bin").c_str()));
    EXPECT_EQ(main.progress.songs_played, 9);
}

// Choosing the autosave copy when it cannot be read (a passing error) leaves the choice open,
// and no save writes over the copy while it is open (a straight battle plays over a conflict
// the same way); the choice made later takes the copy whole.
TEST(Slots, ACopyThatCannotBeReadIsNotWrittenOver) {
    temp_dir dir;
    mivo_slot mine = slot_with(1, 2), theirs = slot_with(9);
    theirs.progress.best_score = 900;
    ASSERT_TRUE(slot_write(&mine, dir.file("slot1.bin").c_str()));
    ASSERT_TRUE(slot_write(&theirs, dir.file("slot1.bin.autosave").c_str()));
    ASSERT_TRUE(write_text(dir.file("last"), "1\n"));
    set_ptr s;
    ASSERT_TRUE(mivo_slots_load(s, dir.path.c_str()));
    ASSERT_EQ(mivo_slots_conflict(s), 1);
    ASSERT_EQ(s->current, 1);
    const std::string copy = read_text(dir.file("slot1.bin.autosave"));
    {
        file_faults faults;
        faults.fail(MIVO_FILE_CALL_READ, "/slot1.bin.autosave", EIO, 1);
        EXPECT_TRUE(mivo_slots_resolve(s, 1, true)) << "the choice is asked for";
        mivo_slots_collect(s, true, nullptr);
    }
    EXPECT_EQ(mivo_slots_conflict(s), 1) << "the choice stays open";
    EXPECT_EQ(s->refused, 2) << "and the player is told";
    EXPECT_EQ(s->save_error, EIO);
    s->slots[1].progress.best_score = 100;
    s->slots[1].progress.songs_played = 2;
    EXPECT_FALSE(mivo_slots_autosave(s)) << "the slot is not saved over its copy";
    EXPECT_FALSE(mivo_slots_save(s, dir.path.c_str()));
    EXPECT_EQ(read_text(dir.file("slot1.bin.autosave")), copy);
    ASSERT_TRUE(mivo_slots_resolve(s, 1, true));
    mivo_slots_collect(s, true, nullptr);
    EXPECT_EQ(s->slots[1].progress.best_score, 900);
    EXPECT_EQ(mivo_slots_conflict(s), -1);
}

// Erasing the current slot makes the lowest used slot current with its own difficulty, as
// loading or selecting it would: the erased slot's difficulty never reaches it.
TEST(Slots, ErasingTheCurrentSlotTakesTheNextOnesDifficulty) {
    temp_dir dir;
    set_ptr s;
    ASSERT_TRUE(mivo_slots_load(s, dir.path.c_str()));
    mivo_slots_select(s, 1);
    s->slots[1].used = true;
    mivo_settings_set_difficulty(s->settings, 0);
    ASSERT_TRUE(mivo_slots_autosave(s));
    mivo_slots_select(s, 3);
    s->slots[3].used = true;
    mivo_settings_set_difficulty(s->settings, 2);
    ASSERT_TRUE(mivo_slots_autosave(s));
    ASSERT_TRUE(mivo_slots_delete(s, 3));
    ASSERT_EQ(s->current, 1);
    EXPECT_EQ(mivo_settings_difficulty(s->settings), 0) << "the settings hold the erased slot's difficulty";
    ASSERT_TRUE(mivo_slots_autosave(s));
    set_ptr again;
    ASSERT_TRUE(mivo_slots_load(again, dir.path.c_str()));
    EXPECT_EQ(again->slots[1].progress.difficulty, 0) << "slot 2 was written with the erased slot's difficulty";
}

// A settings file and a slot that cannot be written are told apart: each failure is logged
// once, the one does not hide the other, and a slot written again does not make the settings
// failure be told anew at every autosave.
TEST(Slots, SettingsAndSlotFailuresAreToldOnceEach) {
    temp_dir dir;
    set_ptr s;
    ASSERT_TRUE(mivo_slots_load(s, dir.path.c_str()));
    ASSERT_TRUE(mivo_slots_select(s, 0));
    // Folders where the files go: neither the settings nor the slot's staging file can be written.
    for (const char *f : {"settings.txt", "slot0.bin.tmp"}) {
        ASSERT_EQ(mkdir(dir.file(f).c_str(), 0755), 0);
        write_text(dir.file(std::string(f) + "/keep"), "x");
    }
    const u32 first = mivo_log_count();
    s->slots[0].progress.songs_played = 1;
    EXPECT_FALSE(mivo_slots_autosave(s));
    remove(dir.file("slot0.bin.tmp/keep").c_str());
    rmdir(dir.file("slot0.bin.tmp").c_str());
    for (int songs : {2, 3}) {
        s->slots[0].progress.songs_played = songs;
        EXPECT_FALSE(mivo_slots_autosave(s)) << "the settings file still fails: " << songs;
        EXPECT_TRUE(s->file_valid[0]) << "the slot was written: " << songs;
    }
    const std::string logs = logs_since(first);
    auto count = [&](const std::string &what) {
        int n = 0;
        for (size_t at = logs.find(what); at != std::string::npos; at = logs.find(what, at + 1)) n++;
        return n;
    };
    EXPECT_EQ(count("autosave: could not write " + dir.path + "/settings.txt"), 1) << logs;
    EXPECT_EQ(count("autosave: could not write " + dir.file("slot0.bin.tmp")), 1) << logs;
    remove(dir.file("settings.txt/keep").c_str());
    rmdir(dir.file("settings.txt").c_str());
}

TEST(Slots, ContentFoldersAndOverLongFolders) {
    temp_dir dir;
    set_ptr s;
    ASSERT_TRUE(mivo_slots_load(s, dir.path.c_str()));
    ASSERT_TRUE(mivo_slots_set_content(s, 0xABCDEFull));
    EXPECT_FALSE(mivo_slots_set_content(s, 0xABCDEFull));
    mivo_slots_select(s, 0);
    ASSERT_TRUE(mivo_slots_autosave(s));
    EXPECT_TRUE(file_exists(dir.file("content/0000000000abcdef/slot0.bin")));
    EXPECT_TRUE(file_exists(dir.file("settings.txt"))) << "the settings stay in the folder itself";

    std::string longer = dir.path + "/" + std::string(600, 'x');
    set_ptr l;
    EXPECT_FALSE(mivo_slots_load(l, longer.c_str()));
    EXPECT_FALSE(mivo_slots_autosave(l));
    std::string near = dir.path + "/" + std::string(500 - dir.path.size(), 'y');
    ASSERT_TRUE(mivo_slots_load(l, near.c_str()));
    mivo_slots_set_content(l, 1);
    mivo_slots_select(l, 0);
    EXPECT_FALSE(mivo_slots_autosave(l)) << "a content folder past the buffer is refused, not cut";
    auto files = stamps(dir.path);
    for (auto &[name, stamp] : files) EXPECT_TRUE(name == "content" || name == "settings.txt" || name == "y" || name[0] == 'y' || name == "last" || name.rfind("slot", 0) == 0) << name;
}

// The files of slot 2 (index 1) as a load finds them, with its settings and `last` beside.
std::map<std::string, std::string> folder_texts(const temp_dir &dir) {
    std::map<std::string, std::string> m;
    for (const char *name : {"settings.txt", "last", "slot1.bin", "slot1.bin.keys", "slot1.bin.autosave",
                             "slot1.bin.roster"})
        m[name] = read_text(dir.file(name));
    return m;
}

TEST(Slots, ASlotThatCannotBeReadIsNeverWrittenOver) {
    struct fault_case {
        const char *file;
        int e;
    };
    const fault_case cases[] = {{"slot1.bin", EIO},          {"slot1.bin", EACCES},       {"slot1.bin", ESTALE},
                                {"slot1.bin.keys", EIO},     {"slot1.bin.autosave", EIO}, {"slot1.bin.roster", EIO}};
    for (const fault_case &c : cases) {
        const std::string where = std::string(c.file) + " " + strerror(c.e);
        temp_dir dir;
        {
            set_ptr s;
            ASSERT_TRUE(mivo_slots_load(s, dir.path.c_str()));
            mivo_slots_select(s, 0);
            s->slots[0].progress.songs_played = 3;
            ASSERT_TRUE(mivo_slots_autosave(s));
            mivo_slots_select(s, 1);
            s->slots[1].progress.songs_played = 7;
            ASSERT_TRUE(mivo_slots_autosave(s));
        }
        ASSERT_TRUE(write_text(dir.file("slot1.bin.roster"), "ZZZZ 1 2 3 4\n"));
        auto before = folder_texts(dir);
        {
            file_faults faults;
            faults.fail(MIVO_FILE_CALL_READ, "/" + std::string(c.file), c.e);
            const u32 first = mivo_log_count();
            set_ptr s;
            ASSERT_TRUE(mivo_slots_load(s, dir.path.c_str()));
            EXPECT_GT(faults.failed(), 0) << where;
            EXPECT_FALSE(s->slots[1].used) << where;
            EXPECT_EQ(s->unreadable[1], c.e) << where;
            const std::string logged = logs_since(first);
            EXPECT_NE(logged.find("slots: slot 2 cannot be read (" + dir.file(c.file) + ": " + strerror(c.e)),
                      std::string::npos)
                << where << "\n" << logged;
            // `last` named slot 2: no other slot is taken in its place, and the saves say the run's
            // progress had nowhere to go.
            EXPECT_EQ(s->current, -1) << where;
            EXPECT_TRUE(s->current_unreadable) << where;
            EXPECT_FALSE(mivo_slots_autosave(s)) << where;
            EXPECT_FALSE(mivo_slots_save(s, dir.path.c_str())) << where;
            EXPECT_EQ(folder_texts(dir), before) << where;
            // The player takes slot 1 by their word. Nothing of this run reaches slot 2: not a save,
            // a copy, a select or an erase.
            ASSERT_TRUE(mivo_slots_select(s, 0)) << where;
            EXPECT_FALSE(s->current_unreadable) << where;
            s->slots[0].progress.songs_played = 4;
            EXPECT_TRUE(mivo_slots_save(s, dir.path.c_str())) << where;
            EXPECT_FALSE(mivo_slots_copy_current(s, 1)) << where;
            EXPECT_FALSE(mivo_slots_select(s, 1)) << where;
            EXPECT_FALSE(mivo_slots_delete(s, 1)) << where;
            EXPECT_TRUE(mivo_slots_autosave(s)) << where;
            // A page that marks it used still does not make a save write it.
            s->slots[1].used = true;
            EXPECT_TRUE(mivo_slots_save(s, dir.path.c_str())) << where;
        }
        auto after = folder_texts(dir);
        after["last"] = before["last"];  // the current slot is written there
        EXPECT_EQ(after, before) << where;
        // A run that can read it finds the slot as it was.
        set_ptr s;
        ASSERT_TRUE(mivo_slots_load(s, dir.path.c_str()));
        EXPECT_TRUE(s->slots[1].used) << where;
        EXPECT_EQ(s->slots[1].progress.songs_played, 7) << where;
        EXPECT_EQ(s->slots[0].progress.songs_played, 4) << where;
    }
}

TEST(Slots, APlayersSlotThatCannotBeReadTakesNoOtherPlayersSlot) {
    struct own_case {
        const char *what;
        std::vector<int> slots;  // the slots there, with songs played 3, 7, ...
        const char *last;        // the text of `last`, null for none
        const char *fails;       // the file whose first read fails with EIO
        int current;             // the slot taken, -1 none
        const char *logged;      // the file the log names, null when none is logged
    };
    const own_case cases[] = {
        {"last names slot 2, whose record fails once", {0, 1}, "1\n", "/slot1.bin", -1, "slot1.bin"},
        {"last names slot 2, whose keys fail", {0, 1}, "1\n", "/slot1.bin.keys", -1, "slot1.bin.keys"},
        {"last cannot be read, two slots there", {0, 1}, "1\n", "/last", -1, nullptr},
        {"the only slot cannot be read", {0}, "0\n", "/slot0.bin", -1, "slot0.bin"},
        {"no last, the first slot there cannot be read", {0, 1}, nullptr, "/slot0.bin", -1, "slot0.bin"},
        {"last cannot be read, one slot there", {1}, "1\n", "/last", 1, nullptr},
        {"another slot cannot be read", {0, 1}, "0\n", "/slot1.bin", 0, "slot1.bin"},
    };
    for (const own_case &c : cases) {
        temp_dir dir;
        int songs = 3;
        for (int i : c.slots) {
            set_ptr s;
            ASSERT_TRUE(mivo_slots_load(s, dir.path.c_str()));
            ASSERT_TRUE(mivo_slots_select(s, i));
            s->slots[i].progress.songs_played = songs;
            songs += 4;
            ASSERT_TRUE(mivo_slots_autosave(s));
        }
        if (c.last)
            ASSERT_TRUE(write_text(dir.file("last"), c.last));
        else
            remove(dir.file("last").c_str());
        const auto before = all_texts(dir);
        {
            file_faults faults;
            faults.fail(MIVO_FILE_CALL_READ, c.fails, EIO, 1);
            const u32 first = mivo_log_count();
            set_ptr s;
            ASSERT_TRUE(mivo_slots_load(s, dir.path.c_str()));
            EXPECT_EQ(s->current, c.current) << c.what;
            EXPECT_EQ(s->current_unreadable, c.current < 0) << c.what;
            const std::string logged = logs_since(first);
            if (c.logged) {
                EXPECT_NE(logged.find("cannot be read (" + dir.file(c.logged) + ": "), std::string::npos)
                    << c.what << "\n" << logged;
            }
            if (c.current >= 0) continue;
            // The run goes on without a slot: whatever it plays, no file of any slot is written.
            EXPECT_FALSE(mivo_slots_changed(s)) << c.what;
            EXPECT_FALSE(mivo_slots_autosave(s)) << c.what;
            mivo_slots_autosave_begin(s);
            bool ok = true;
            EXPECT_TRUE(mivo_slots_collect(s, true, &ok)) << c.what;
            EXPECT_FALSE(ok) << c.what;
            EXPECT_FALSE(mivo_slots_save(s, dir.path.c_str())) << "the progress was not kept: " << c.what;
            EXPECT_NE(logs_since(first).find("holds this run's progress: it is not kept"), std::string::npos) << c.what;
        }
        EXPECT_EQ(all_texts(dir), before) << c.what;
        // The next run that reads it all finds the player's slot where it was.
        set_ptr s;
        ASSERT_TRUE(mivo_slots_load(s, dir.path.c_str()));
        EXPECT_EQ(s->current, c.last ? atoi(c.last) : c.slots.front()) << c.what;
    }
}

TEST(Slots, SettingsThatCannotBeReadAreNeverWrittenOver) {
    temp_dir dir;
    {
        set_ptr s;
        ASSERT_TRUE(mivo_slots_load(s, dir.path.c_str()));
        mivo_slots_select(s, 0);
        mivo_settings_set_music_volume(s->settings, 55);
        ASSERT_TRUE(mivo_slots_autosave(s));
    }
    const std::string before = read_text(dir.file("settings.txt"));
    {
        file_faults faults;
        faults.fail(MIVO_FILE_CALL_READ, "/settings.txt", EIO);
        const u32 first = mivo_log_count();
        set_ptr s;
        ASSERT_TRUE(mivo_slots_load(s, dir.path.c_str()));
        EXPECT_EQ(s->settings_unreadable, EIO);
        EXPECT_NE(mivo_settings_music_volume(s->settings), 55) << "the defaults stand";
        EXPECT_NE(logs_since(first).find("slots: " + dir.file("settings.txt") + " cannot be read: " + strerror(EIO)),
                  std::string::npos);
        // The read comes back at the save; the defaults still do not replace the file.
        faults.clear();
        mivo_settings_set_music_volume(s->settings, 60);
        s->slots[0].progress.songs_played = 2;
        EXPECT_TRUE(mivo_slots_autosave(s));
        EXPECT_TRUE(mivo_slots_save(s, dir.path.c_str()));
    }
    EXPECT_EQ(read_text(dir.file("settings.txt")), before);
    set_ptr s;
    ASSERT_TRUE(mivo_slots_load(s, dir.path.c_str()));
    EXPECT_EQ(mivo_settings_music_volume(s->settings), 55);
    EXPECT_EQ(s->slots[0].progress.songs_played, 2) << "the slot was saved";
}

TEST(Slots, AFullDiskLosesNothing) {
    temp_dir dir;
    ASSERT_NO_FATAL_FAILURE(save_slot0(dir.path, 7));
    // Up to 263 bytes the record cannot be written; at 300 the slot's files fit and only the
    // settings file does not, which leaves the slot saved.
    for (rlim_t limit : {0, 100, 200, 263, 300}) {
        std::string r = run_in_child([&] {
            signal(SIGXFSZ, SIG_IGN);
            rlimit rl{limit, limit};
            setrlimit(RLIMIT_FSIZE, &rl);
            set_ptr s;
            mivo_slots_load(s, dir.path.c_str());
            s->slots[0].progress.songs_played = 8;
            s->slots[0].progress.records.clear_a = 1;
            return std::string(mivo_slots_autosave(s) ? "saved" : "failed");
        });
        EXPECT_EQ(r, limit < 300 ? "failed" : "saved") << limit;
        set_ptr s;
        ASSERT_TRUE(mivo_slots_load(s, dir.path.c_str()));
        ASSERT_TRUE(s->slots[0].used) << limit;
        int songs = s->slots[0].progress.songs_played;
        EXPECT_TRUE(songs == 7 || songs == 8) << limit;
        EXPECT_EQ(s->slots[0].progress.records.clear_a, songs == 8 ? 1 : 0) << "record and copy agree";
        mivo_settings *check = mivo_settings_create();
        EXPECT_TRUE(mivo_settings_load(check, dir.file("settings.txt").c_str()));
        mivo_settings_destroy(check);
    }
}

TEST(Slots, KilledAutosavesLeaveWholeSlots) {
    temp_dir dir;
    std::mt19937 rng(5151);
    // Five seconds of kills, but never fewer than 25 however loaded the machine is (within a
    // minute).
    auto start = std::chrono::steady_clock::now();
    auto deadline = start + std::chrono::seconds(5), hard_stop = start + std::chrono::seconds(60);
    int kills = 0;
    int last_seen = 1;
    {
        // One whole save first, so that every kill lands on a slot that exists.
        set_ptr s;
        ASSERT_TRUE(mivo_slots_load(s, dir.path.c_str()));
        mivo_slots_select(s, 0);
        s->slots[0].progress.songs_played = 1;
        s->slots[0].input.key[MIVO_ACTION_L1][0] = 101;
        ASSERT_TRUE(mivo_slots_autosave(s));
    }
    auto more = [&] {
        auto now = std::chrono::steady_clock::now();
        return kills < 200 && (now < deadline || (kills < 25 && now < hard_stop));
    };
    while (more()) {
        // The child says when its load is done and when each autosave is, so that the kill lands
        // at a random point of an autosave however slowly the machine writes.
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        pid_t pid = start_child([&] {
            close(ready[0]);
            set_ptr s;
            mivo_slots_load(s, dir.path.c_str());
            if (s->current < 0) mivo_slots_select(s, 0);
            mivo_slot *cur = mivo_slots_current(s);
            for (;;) {
                if (write(ready[1], "s", 1) != 1) _exit(1);
                int n = ++cur->progress.songs_played;
                cur->input.key[MIVO_ACTION_L1][0] = (s16)(100 + n % 150);
                mivo_settings_set_difficulty(s->settings, n % 3);
                mivo_slots_autosave(s);
            }
        });
        ASSERT_GT(pid, 0);
        close(ready[1]);
        auto signal_at = [&] {
            char c;
            pollfd pf{ready[0], POLLIN, 0};
            if (poll(&pf, 1, 5000) == 1 && read(ready[0], &c, 1) == 1) return std::chrono::steady_clock::now();
            return std::chrono::steady_clock::time_point{};
        };
        auto loaded = signal_at();
        auto saved = signal_at();
        long long period = std::chrono::duration_cast<std::chrono::microseconds>(saved - loaded).count();
        period = std::clamp(period, 100LL, 200000LL);
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % (period * 3 / 2)));
        close(ready[0]);
        kill_child(pid);
        kills++;
        set_ptr s;
        ASSERT_TRUE(mivo_slots_load(s, dir.path.c_str()));
        ASSERT_TRUE(s->slots[0].used) << "a slot that existed was lost after " << kills << " kills";
        const mivo_slot &slot = s->slots[0];
        int n = slot.progress.songs_played;
        EXPECT_GE(n, last_seen) << "progress went back";
        last_seen = n;
        ASSERT_EQ(slot.input.key[MIVO_ACTION_L1][0], 100 + n % 150) << "record and keys of one save, after " << kills << " kills";
        mivo_slot main;
        mivo_slot_reset(&main);
        EXPECT_TRUE(slot_read(&main, dir.file("slot0.bin").c_str()));
        mivo_settings *check = mivo_settings_create();
        EXPECT_TRUE(mivo_settings_load(check, dir.file("settings.txt").c_str()));
        EXPECT_EQ(read_text(dir.file("settings.txt")).rfind("# zobranavelisk settings", 0), 0u);
        mivo_settings_destroy(check);
    }
    RecordProperty("kills", kills);
    EXPECT_GE(kills, 25);
    EXPECT_GT(last_seen, 1) << "the children saved";
}

TEST(Slots, SaveWritesChangedSlotsAndCopiesIntoAnotherFolder) {
    temp_dir dir, other;
    set_ptr s;
    ASSERT_TRUE(mivo_slots_load(s, dir.path.c_str()));
    for (int i : {0, 4}) {
        mivo_slots_select(s, i);
        s->slots[i].progress.songs_played = 10 + i;
        ASSERT_TRUE(mivo_slots_autosave(s));
    }
    s->slots[0].progress.songs_played = 20;  // a slot that is not current changed
    ASSERT_TRUE(mivo_slots_save(s, dir.path.c_str()));
    mivo_slot back;
    mivo_slot_reset(&back);
    ASSERT_TRUE(slot_read(&back, dir.file("slot0.bin").c_str()));
    EXPECT_EQ(back.progress.songs_played, 20);
    auto before = stamps(dir.path);
    ASSERT_TRUE(mivo_slots_save(s, dir.path.c_str()));
    EXPECT_EQ(stamps(dir.path), before) << "nothing changed, nothing written";

    ASSERT_TRUE(mivo_slots_save(s, other.path.c_str()));
    for (const char *f : {"settings.txt", "slot0.bin", "slot0.bin.keys", "slot4.bin.autosave", "slot4.bin.autosave.keys"})
        EXPECT_TRUE(file_exists(other.file(f))) << f;
    EXPECT_FALSE(file_exists(other.file("slot1.bin"))) << "unused slots are not written";
    EXPECT_EQ(read_text(dir.file("last")), "4\n") << "last stays in the set's own folder";
}

TEST(Slots, AShutDownSaveCutAtAnyStepLeavesWholePairs) {
    // Slots 0 (current) and 3 hold one song and key 101 on disc; the shut-down save writes two
    // songs and key 102 into both. Cut before each of its renames in turn and loaded again, every
    // slot holds the record of one save beside that save's keys.
    auto keyed = [](mivo_slot &slot, int n) {
        slot.progress.songs_played = n;
        slot.input.key[MIVO_ACTION_L1][0] = (s16)(100 + n);
    };
    for (int cut = 1;; cut++) {
        ASSERT_LT(cut, 100) << "the save never ended";
        temp_dir dir;
        {
            set_ptr s;
            ASSERT_TRUE(mivo_slots_load(s, dir.path.c_str()));
            for (int i : {3, 0}) {
                mivo_slots_select(s, i);
                keyed(s->slots[i], 1);
                ASSERT_TRUE(mivo_slots_autosave(s));
            }
        }
        std::string r = run_in_child([&] {
            set_ptr s;
            mivo_slots_load(s, dir.path.c_str());
            for (int i : {0, 3}) keyed(s->slots[i], 2);
            g_renames_left = cut;
            bool ok = mivo_slots_save(s, dir.path.c_str());
            g_renames_left = 0;
            return std::string(ok ? "saved" : "failed");
        });
        set_ptr s;
        ASSERT_TRUE(mivo_slots_load(s, dir.path.c_str()));
        for (int i : {0, 3}) {
            const mivo_slot &slot = s->slots[i];
            ASSERT_TRUE(slot.used) << "slot " << i << ", cut before rename " << cut;
            int n = slot.progress.songs_played;
            EXPECT_TRUE(n == 1 || n == 2) << "slot " << i << ", cut before rename " << cut;
            EXPECT_EQ(slot.input.key[MIVO_ACTION_L1][0], 100 + n)
                << "record and keys of one save: slot " << i << ", cut before rename " << cut;
            if (r == "saved") {
                EXPECT_EQ(n, 2) << "slot " << i;
            }
        }
        if (r == "saved") break;
        ASSERT_EQ(r, "<child failed>") << "cut before rename " << cut;
    }
}

TEST(Slots, SaveMakesTheContentFolderWhenTheSettingsCannotBeWritten) {
    temp_dir dir;
    set_ptr s;
    ASSERT_TRUE(mivo_slots_load(s, dir.path.c_str()));
    ASSERT_TRUE(mivo_slots_set_content(s, 0x5EEDull));
    s->slots[2] = slot_with(3);   // used, and no slot current: the save writes every used slot
    ASSERT_EQ(mkdir(dir.file("settings.txt").c_str(), 0755), 0);
    write_text(dir.file("settings.txt/keep"), "x");
    EXPECT_FALSE(mivo_slots_save(s, dir.path.c_str())) << "the settings were not written";
    mivo_slot back;
    mivo_slot_reset(&back);
    EXPECT_TRUE(slot_read(&back, dir.file("content/0000000000005eed/slot2.bin").c_str())) << "the slot was";
    EXPECT_EQ(back.progress.songs_played, 3);
}

// Each file of the set may be a symbolic link (to a synced folder, say): every write, the
// autosave's, the shut-down save's and the load's repairs, goes to the link's target and the
// link stays.
TEST(Slots, LinkedFilesStayLinked) {
    temp_dir dir;
    ASSERT_EQ(mkdir(dir.file("real").c_str(), 0700), 0);
    const std::vector<std::string> names = {"settings.txt", "last", "slot0.bin", "slot0.bin.keys", "slot0.bin.roster",
                                            "slot0.bin.autosave", "slot0.bin.autosave.keys", "slot1.bin",
                                            "slot1.bin.keys", "slot1.bin.autosave", "slot1.bin.autosave.keys"};
    for (const std::string &n : names) ASSERT_EQ(symlink(("real/" + n).c_str(), dir.file(n).c_str()), 0) << n;
    auto all_linked = [&](const char *when) {
        for (const std::string &n : names) {
            struct stat st;
            EXPECT_TRUE(lstat(dir.file(n).c_str(), &st) == 0 && S_ISLNK(st.st_mode)) << n << " " << when;
            EXPECT_TRUE(file_exists(dir.file("real/" + n))) << n << " " << when;
        }
    };
    {
        set_ptr s;
        ASSERT_TRUE(mivo_slots_load(s, dir.path.c_str()));
        mivo_slots_select(s, 0);
        s->slots[0].progress.songs_played = 7;
        snprintf(s->kept[0], MIVO_ROSTER_KEEP, "ZZZZ 1 2 3 4\n");  // a dancer of other content
        ASSERT_TRUE(mivo_slots_autosave(s));
        s->slots[1] = slot_with(9);
        s->slots[0].progress.songs_played = 8;
        ASSERT_TRUE(mivo_slots_save(s, dir.path.c_str()));
    }
    all_linked("after the saves");
    EXPECT_EQ(read_text(dir.file("real/slot0.bin.roster")), "ZZZZ 1 2 3 4\n");
    // A damaged record is restored from its copy, and an interrupted pair completed, through
    // the links.
    ASSERT_TRUE(write_text(dir.file("real/slot1.bin"), std::string(MIVO_SAVE_MAGIC) + " damaged"));
    mivo_slot fresh = slot_with(8);
    fresh.input.key[MIVO_ACTION_L1][0] = 150;
    ASSERT_TRUE(slot_write(&fresh, dir.file("slot0.bin.tmp").c_str()));
    ASSERT_EQ(remove(dir.file("slot0.bin.tmp").c_str()), 0);
    set_ptr s;
    ASSERT_TRUE(mivo_slots_load(s, dir.path.c_str()));
    EXPECT_EQ(s->slots[0].progress.songs_played, 8);
    EXPECT_EQ(s->slots[0].input.key[MIVO_ACTION_L1][0], 150);
    EXPECT_EQ(s->slots[1].progress.songs_played, 9);
    all_linked("after the repairs");
    mivo_slot back;
    mivo_slot_reset(&back);
    EXPECT_TRUE(slot_read(&back, dir.file("real/slot1.bin").c_str()));
}

// Files of the slot folder that are links to somebody's files, none of them a save: the load's
// repair, the autosave and the save put files of their own in the links' place, leave the
// linked files as they were and say so once for each link.
TEST(Slots, LinksToFilesThatAreNoSaveAreReplacedNotWrittenThrough) {
    temp_dir dir;
    ASSERT_EQ(mkdir(dir.file("theirs").c_str(), 0700), 0);
    // Slot 0 is repaired from its copy by the load, slot 1 is autosaved, slot 2 written by the
    // shut-down save.
    const std::vector<std::string> names = {"settings.txt", "last", "slot0.bin", "slot0.bin.keys", "slot1.bin",
                                            "slot1.bin.keys", "slot1.bin.roster", "slot1.bin.autosave",
                                            "slot1.bin.autosave.keys", "slot2.bin", "slot2.bin.keys",
                                            "slot2.bin.autosave"};
    auto theirs = [&](const std::string &n) { return "somebody's notes, kept as " + n + "\n"; };
    for (const std::string &n : names) {
        ASSERT_TRUE(write_text(dir.file("theirs/" + n), theirs(n)));
        ASSERT_EQ(symlink(("theirs/" + n).c_str(), dir.file(n).c_str()), 0) << n;
    }
    mivo_slot copy = slot_with(4);
    ASSERT_TRUE(slot_write(&copy, dir.file("slot0.bin.autosave").c_str()));
    u32 first = mivo_log_count();
    {
        set_ptr s;
        ASSERT_TRUE(mivo_slots_load(s, dir.path.c_str()));
        EXPECT_EQ(s->slots[0].progress.songs_played, 4) << "restored from its copy";
        ASSERT_TRUE(mivo_slots_select(s, 1));
        s->slots[1] = slot_with(7);
        snprintf(s->kept[1], MIVO_ROSTER_KEEP, "ZZZZ 1 2 3 4\n");
        ASSERT_TRUE(mivo_slots_autosave(s));
        s->slots[2] = slot_with(9);
        ASSERT_TRUE(mivo_slots_save(s, dir.path.c_str()));
        s->kept[1][0] = 0;
    }
    std::string log = logs_since(first);
    for (const std::string &n : names) {
        EXPECT_EQ(read_text(dir.file("theirs/" + n)), theirs(n)) << n << " was written through its link";
        struct stat st;
        EXPECT_TRUE(lstat(dir.file(n).c_str(), &st) == 0 && S_ISREG(st.st_mode)) << n << " is not a file of its own";
        std::string said = dir.file(n) + (n == "settings.txt" ? " linked to a file that is not a settings file"
                                                              : " linked to a file that is not a save");
        size_t at = log.find(said);
        EXPECT_NE(at, std::string::npos) << n << "\n" << log;
        EXPECT_EQ(log.find(said, at + 1), std::string::npos) << n << " said more than once";
    }
    set_ptr s;
    ASSERT_TRUE(mivo_slots_load(s, dir.path.c_str()));
    EXPECT_EQ(s->slots[0].progress.songs_played, 4);
    EXPECT_EQ(s->slots[1].progress.songs_played, 7);
    EXPECT_EQ(s->slots[2].progress.songs_played, 9);
    EXPECT_EQ(s->current, 1);
    EXPECT_EQ(read_text(dir.file("slot1.bin.roster")), "ZZZZ 1 2 3 4\n");
    s->kept[1][0] = 0;
}

// What a kill leaves of a durable write in the folder and in a content folder is removed by the
// next load; the autosave's staged pair, which the load may recover from, and files that are
// not ours stay.
TEST(Slots, TemporariesLeftByAKillAreRemovedAtLoad) {
    temp_dir dir;
    ASSERT_NO_FATAL_FAILURE(save_slot0(dir.path, 3));
    mivo_slot staged = slot_with(5);
    ASSERT_TRUE(slot_write(&staged, dir.file("slot1.bin.tmp").c_str()));
    const std::string content = "content/0000000000abcdef/";
    const std::vector<std::string> stale = {"settings.txt.tmp",
                                            "last.tmp",
                                            "slot0.bin.tmp.tmp",
                                            "slot0.bin.tmp.keys.tmp",
                                            "slot0.bin.keys.tmp",
                                            "slot0.bin.roster.tmp",
                                            "slot0.bin.autosave.tmp",
                                            "slot0.bin.autosave.keys.tmp",
                                            "slot5.bin.keys.tmp",
                                            content + "slot2.bin.tmp.tmp",
                                            content + "last.tmp",
                                            // a stage cut short before its keys: no load reads it
                                            "slot2.bin.tmp",
                                            content + "slot3.bin.tmp",
                                            // this version's temporaries, each a writer's own
                                            "settings.txt.a1B2c3.tmp",
                                            "last.ZZZZZZ.tmp",
                                            "slot0.bin.Qw3rty.tmp",
                                            "slot1.bin.tmp.000000.tmp",
                                            "slot4.bin.autosave.keys.xYz123.tmp",
                                            content + "slot2.bin.roster.abcdef.tmp"};
    const std::vector<std::string> kept = {"slot1.bin.tmp", "slot1.bin.tmp.keys", "notes.tmp", "slot0.bin.old.tmp",
                                           "slot0.bin.short.tmp", "notes.txt.a1B2c3.tmp"};
    for (const std::string &n : stale) ASSERT_TRUE(write_text_made(dir.file(n), "cut short")) << n;
    for (const char *theirs : {"notes.tmp", "slot0.bin.old.tmp", "slot0.bin.short.tmp", "notes.txt.a1B2c3.tmp"})
        ASSERT_TRUE(write_text(dir.file(theirs), "theirs"));
    set_ptr s;
    ASSERT_TRUE(mivo_slots_load(s, dir.path.c_str()));
    ASSERT_TRUE(mivo_slots_set_content(s, 0xABCDEFull));
    for (const std::string &n : stale) EXPECT_FALSE(file_exists(dir.file(n))) << n << " was left";
    for (const std::string &n : kept) EXPECT_TRUE(file_exists(dir.file(n))) << n << " was removed";
    mivo_slots_set_content(s, 0);
    EXPECT_EQ(s->slots[0].progress.songs_played, 3);
}

namespace {

// A copy of the game on the folder: it loads the slots, stops at "loaded" until the test lets it
// play, plays `songs` songs in slot 0 and autosaves with the stop points `save_stops`. Answers
// "saved" or "failed", the slot it says it replaced, and the errors it logged.
stopping_run copy_of_the_game(const std::string &dir, int songs, const char *save_stops) {
    return stopping_run("loaded", [=] {
        set_ptr s;
        mivo_slots_load(s, dir.c_str());
        mivo_slots_select(s, 0);
        mivo_stop_point("loaded");
        mivo_stop_point_set(save_stops);
        const u32 first = mivo_log_count();
        s->slots[0].progress.songs_played = songs;
        std::string out = mivo_slots_autosave(s) ? "saved" : "failed";
        if (s->replaced) out += ", replaced slot " + std::to_string(s->replaced);
        char line[MIVO_LOG_LINE];
        int level;
        for (u32 n = first; n < mivo_log_count(); n++)
            if (mivo_log_get(n, line, sizeof line, &level) && level == MIVO_LOG_ERROR) out += std::string("; ") + line;
        return out;
    });
}

}  // namespace

// Three copies of the game on one folder, each with its own progress in slot 0, save at once:
// while the first writes, the second waits for it (the third saves after both). Every copy is
// told the truth: each save succeeded, and the later two say they replaced a save another copy
// made since they read the slot; the last save is the slot, whole, and no temporary is left.
TEST(Slots, ThreeCopiesSavingOneSlotAtOnce) {
    temp_dir dir;
    ASSERT_NO_FATAL_FAILURE(save_slot0(dir.path, 5));
    stopping_run first = copy_of_the_game(dir.path, 10, "durable write");
    ASSERT_TRUE(first.stopped());
    stopping_run second = copy_of_the_game(dir.path, 20, "lock wait");
    ASSERT_TRUE(second.stopped());
    stopping_run third = copy_of_the_game(dir.path, 30, "");
    ASSERT_TRUE(third.stopped());
    first.go_on();
    ASSERT_TRUE(first.stopped()) << "the first copy did not stop in its save";
    second.go_on();
    ASSERT_TRUE(second.stopped()) << "the second copy saved over the first's save in the middle of it";
    EXPECT_EQ(first.finish(), "saved");
    EXPECT_EQ(second.finish(), "saved, replaced slot 1");
    EXPECT_EQ(third.finish(), "saved, replaced slot 1");
    set_ptr s;
    ASSERT_TRUE(mivo_slots_load(s, dir.path.c_str()));
    EXPECT_EQ(s->slots[0].progress.songs_played, 30);
    EXPECT_EQ(names_in(dir.path),
              ".saves.lock\nlast\nsettings.txt\nslot0.bin\nslot0.bin.autosave\nslot0.bin.autosave.keys\nslot0.bin.keys\n");
}

// Two copies on one folder, one after the other: a copy saves what it changed, and only that. The
// settings alone changed leave the slot's files; a copy that changed no setting leaves the
// settings another copy saved as they are; one that changed a setting writes its own over them,
// and says so.
TEST(Slots, ACopyWritesTheSettingsOnlyWhenItChangedThem) {
    temp_dir dir;
    ASSERT_NO_FATAL_FAILURE(save_slot0(dir.path, 5));
    set_ptr first, second;
    ASSERT_TRUE(mivo_slots_load(first, dir.path.c_str()));
    ASSERT_TRUE(mivo_slots_load(second, dir.path.c_str()));
    const auto before = stamps(dir.path);
    mivo_settings_set_match_times(first->settings, mivo_settings_match_times(first->settings) + 1);
    ASSERT_TRUE(mivo_slots_autosave(first));
    EXPECT_EQ(stamps(dir.path).at("slot0.bin"), before.at("slot0.bin")) << "a save of the settings alone wrote the slot";
    const std::string firsts = read_text(dir.file("settings.txt"));
    second->slots[0].progress.songs_played = 6;
    u32 log_from = mivo_log_count();
    ASSERT_TRUE(mivo_slots_autosave(second));
    EXPECT_EQ(read_text(dir.file("settings.txt")), firsts) << "the second copy wrote settings it never changed";
    EXPECT_EQ(logs_since(log_from).find("this copy's settings replace it"), std::string::npos);
    mivo_settings_set_render_scale(second->settings, mivo_settings_render_scale(second->settings) + 1);
    ASSERT_TRUE(mivo_slots_autosave(second));
    EXPECT_NE(read_text(dir.file("settings.txt")), firsts);
    EXPECT_NE(logs_since(log_from).find(dir.file("settings.txt") + " was changed since this copy of the game read it (by "
                                                                   "another copy, or by hand): this copy's settings replace it"),
              std::string::npos)
        << logs_since(log_from);
}

namespace {

// Roster ids 14 and up with these codes ("" none) in force for a scope; all cleared after.
struct roster_in_force {
    explicit roster_in_force(std::initializer_list<const char *> added) { set(added); }
    ~roster_in_force() {
        for (int i = 0; i < MIVO_ROSTER_IDS; i++) mivo_roster_set_code(i, nullptr);
    }
    void set(std::initializer_list<const char *> added) {
        for (int i = 0; i < MIVO_ROSTER_IDS; i++) mivo_roster_set_code(i, nullptr);
        for (int i = 0; i < 14; i++) mivo_roster_set_code(i, ("D" + std::to_string(i)).c_str());
        int id = 14;
        for (const char *code : added) mivo_roster_set_code(id++, code);
    }
};

}  // namespace

// Content that numbers its dancers otherwise (a mod whose roster replaces the engine's) does not
// give one dancer's progress to another: each keeps its figures under its code, one the content
// lost waits as text and comes back with it.
TEST(Slots, AContentChangeKeepsEachDancersProgressWithItsCode) {
    temp_dir dir;
    roster_in_force roster({"DEMA", "DEMB"});
    set_ptr s;
    ASSERT_TRUE(mivo_slots_load(s, dir.path.c_str()));
    ASSERT_TRUE(mivo_slots_select(s, 0));
    mivo_progress &p = s->slots[0].progress;
    p.dancer[14].played = 5, p.dancer[14].best_score = 900, p.dancer[14].total_score = 1000;
    p.records.cleared[14] = 1;
    p.dancer[15].played = 2, p.dancer[15].best_score = 300, p.dancer[15].total_score = 400;
    p.last_dancer = 15;
    ASSERT_TRUE(mivo_slots_autosave(s));
    ASSERT_EQ(read_text(dir.file("slot0.bin.roster")), "DEMA 1 5 900 1000\nDEMB 0 2 300 400\n");

    roster.set({"ZED", "DEMA"});
    EXPECT_TRUE(mivo_slots_follow_roster(s));
    EXPECT_FALSE(mivo_slots_follow_roster(s)) << "nothing changed since";
    // The record taken is the same whatever its bytes held before: a reload that changed nothing
    // is no renumbering.
    mivo_slot_roster dirty, clean;
    memset(&dirty, 0xAA, sizeof dirty);
    memset(&clean, 0, sizeof clean);
    slot_roster_take(&dirty);
    slot_roster_take(&clean);
    EXPECT_EQ(memcmp(&dirty, &clean, sizeof dirty), 0) << "bytes after a code are compared too";
    EXPECT_EQ(p.dancer[15].best_score, 900) << "DEMA's figures under DEMA's new id";
    EXPECT_EQ(p.records.cleared[15], 1);
    EXPECT_EQ(p.dancer[14].played, 0) << "the new dancer starts afresh";
    EXPECT_EQ(p.records.cleared[14], 0);
    EXPECT_EQ(p.last_dancer, -1) << "the last dancer is gone with its content";
    ASSERT_TRUE(mivo_slots_autosave(s));
    EXPECT_EQ(read_text(dir.file("slot0.bin.roster")), "ZED 0 0 0 0\nDEMA 1 5 900 1000\nDEMB 0 2 300 400\n");

    roster.set({"DEMA", "DEMB"});
    EXPECT_TRUE(mivo_slots_follow_roster(s));
    EXPECT_EQ(p.dancer[14].best_score, 900);
    EXPECT_EQ(p.dancer[15].best_score, 300) << "DEMB came back from the kept text";
    ASSERT_TRUE(mivo_slots_autosave(s));
    EXPECT_EQ(read_text(dir.file("slot0.bin.roster")), "DEMA 1 5 900 1000\nDEMB 0 2 300 400\nZED 0 0 0 0\n");
}

namespace {

// A disk whose first commit of a durable write waits until the test lets it go: a save begun on
// the writer thread stands still there while the main thread goes on.
struct held_commit {
    std::mutex m;
    std::condition_variable cv;
    bool reached = false, released = false;
    held_commit() { mivo_file_fault_set(answer, this); }
    ~held_commit() {
        release();
        mivo_file_fault_set(nullptr, nullptr);
    }
    static int answer(void *user, mivo_file_call call, const char *) {
        held_commit *h = (held_commit *)user;
        if (call != MIVO_FILE_CALL_SYNC) return 0;
        std::unique_lock<std::mutex> lock(h->m);
        h->reached = true;
        h->cv.notify_all();
        h->cv.wait(lock, [h] { return h->released; });
        return 0;
    }
    void wait_reached() {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [this] { return reached; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(m);
        released = true;
        cv.notify_all();
    }
};

}  // namespace

// A save writes the data as it stood when it began: a content reload while it is being written
// (the roster rewritten) does not reach its files.
TEST(Slots, ASaveBegunWritesTheRosterAsItStoodThen) {
    temp_dir dir;
    roster_in_force roster({"DEMA", "DEMB"});
    set_ptr s;
    ASSERT_TRUE(mivo_slots_load(s, dir.path.c_str()));
    ASSERT_TRUE(mivo_slots_select(s, 0));
    s->slots[0].progress.dancer[14].best_score = 900;
    {
        held_commit disk;
        mivo_slots_autosave_begin(s);
        disk.wait_reached();
        roster.set({"ZED"});
        disk.release();
        bool ok = false;
        ASSERT_TRUE(mivo_slots_collect(s, true, &ok));
        EXPECT_TRUE(ok);
    }
    EXPECT_EQ(read_text(dir.file("slot0.bin.roster")), "DEMA 0 0 900 0\nDEMB 0 0 0 0\n");
}

namespace {

int count_of(const std::string &text, const std::string &what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

}  // namespace

// A settings file in the set's own folder that a crash or a disk damaged (all zeros, cut in its
// first line, garbage with a line of ours in it) is read for what it holds, kept aside under a
// name of its own, said once as damaged, and a whole file is written at the next save.
TEST(Slots, ADamagedSettingsFileIsKeptAsideAndWrittenWhole) {
    const struct {
        const char *what;
        std::string bytes;
        int volume;  // the music volume read from it
    } cases[] = {
        {"zeros", std::string(700, '\0'), 80},
        {"cut in its first line", "# zobranav", 80},
        {"garbage", "music_volume 33\n\x89PNG junk\nmore junk\nand more\n", 33},
    };
    for (const auto &c : cases) {
        temp_dir dir;
        ASSERT_TRUE(write_text(dir.file("settings.txt"), c.bytes));
        const u32 first = mivo_log_count();
        set_ptr s;
        ASSERT_TRUE(mivo_slots_load(s, dir.path.c_str()));
        EXPECT_EQ(s->settings_unreadable, 0) << c.what;
        EXPECT_STREQ(s->settings_aside, "settings.txt.damaged") << c.what;
        EXPECT_EQ(read_text(dir.file("settings.txt.damaged")), c.bytes) << c.what << ": the damaged file is kept whole";
        EXPECT_EQ(mivo_settings_music_volume(s->settings), c.volume) << c.what;
        EXPECT_EQ(count_of(logs_since(first), "is damaged (it is no settings file)"), 1) << c.what;
        ASSERT_TRUE(mivo_slots_select(s, 0));
        mivo_settings_set_sfx_volume(s->settings, 41);
        for (int i = 0; i < 3; i++) EXPECT_TRUE(mivo_slots_autosave(s)) << c.what << ": the save " << i;
        EXPECT_FALSE(s->settings_failed) << c.what;
        EXPECT_EQ(read_text(dir.file("settings.txt")).rfind("# zobranavelisk settings\n", 0), 0u) << c.what;
        set_ptr again;
        ASSERT_TRUE(mivo_slots_load(again, dir.path.c_str()));
        EXPECT_EQ(mivo_settings_sfx_volume(again->settings), 41) << c.what;
        EXPECT_EQ(mivo_settings_music_volume(again->settings), c.volume) << c.what;
        EXPECT_STREQ(again->settings_aside, "") << c.what;
    }
}

// In a folder the player named, a file of the settings file's name that is no settings file is
// the player's: never written over, said once however often the save is tried again, and the
// exit's word names the settings file, not the slots that were written.
TEST(Slots, APlayersOwnFileInANamedFolderIsLeftAndToldOnce) {
    temp_dir dir;
    const std::string mine = "my shopping list\nmilk\neggs\n";
    ASSERT_TRUE(write_text(dir.file("settings.txt"), mine));
    set_ptr s;
    s->named_folder = true;
    const u32 first = mivo_log_count();
    ASSERT_TRUE(mivo_slots_load(s, dir.path.c_str()));
    EXPECT_STREQ(s->settings_aside, "");
    ASSERT_TRUE(mivo_slots_select(s, 0));
    for (int i = 1; i <= 3; i++) {
        mivo_settings_set_sfx_volume(s->settings, 40 + i);
        s->slots[0].progress.songs_played = i;
        EXPECT_FALSE(mivo_slots_autosave(s)) << i;
        EXPECT_TRUE(s->settings_foreign) << i;
    }
    EXPECT_FALSE(mivo_slots_save(s, dir.path.c_str()));
    EXPECT_STREQ(mivo_slots_failed_what(s), "the settings file");
    EXPECT_EQ(read_text(dir.file("settings.txt")), mine);
    EXPECT_EQ(count_of(logs_since(first), "is a file that is not a settings file"), 1) << logs_since(first);
    set_ptr again;
    ASSERT_TRUE(mivo_slots_load(again, dir.path.c_str()));
    EXPECT_EQ(again->slots[0].progress.songs_played, 3) << "the slot was written";
}

// A slot in conflict with its copy is not written until the player chooses, but a settings
// change made meanwhile is: and the choice, made while the settings file could not be written,
// leaves that change due for the next save.
TEST(Slots, AConflictNeverKeepsTheSettingsFromTheFile) {
    temp_dir dir;
    set_ptr s;
    ASSERT_TRUE(mivo_slots_load(s, dir.path.c_str()));
    ASSERT_TRUE(mivo_slots_select(s, 0));
    s->slots[0].progress.songs_played = 4;
    ASSERT_TRUE(mivo_slots_autosave(s));
    s->conflict[0] = true;
    mivo_settings_set_sfx_volume(s->settings, 41);
    EXPECT_FALSE(mivo_slots_autosave(s)) << "the slot waits for the player's choice";
    {
        set_ptr next;
        ASSERT_TRUE(mivo_slots_load(next, dir.path.c_str()));
        EXPECT_EQ(mivo_settings_sfx_volume(next->settings), 41) << "the settings were written all the same";
    }
    // The settings file cannot be written while the player chooses.
    mivo_settings_set_sfx_volume(s->settings, 42);
    ASSERT_EQ(rename(dir.file("settings.txt").c_str(), dir.file("aside").c_str()), 0);
    ASSERT_EQ(mkdir(dir.file("settings.txt").c_str(), 0755), 0);
    EXPECT_FALSE(mivo_slots_autosave(s));
    EXPECT_TRUE(mivo_slots_resolve(s, 0, false));
    EXPECT_TRUE(mivo_slots_changed(s)) << "the settings the file lacks are still due";
    ASSERT_EQ(rmdir(dir.file("settings.txt").c_str()), 0);
    EXPECT_TRUE(mivo_slots_save(s, dir.path.c_str()));
    set_ptr next;
    ASSERT_TRUE(mivo_slots_load(next, dir.path.c_str()));
    EXPECT_EQ(mivo_settings_sfx_volume(next->settings), 42);
}

// A settings file the player made read-only is left as it is and the save says it failed; a
// copy that replaces settings another copy changed since it read them says so to the shell.
TEST(Slots, AReadOnlySettingsFileIsLeftAndAReplacedOneIsTold) {
    temp_dir dir;
    ASSERT_NO_FATAL_FAILURE(save_slot0(dir.path, 5));
    {
        set_ptr s;
        ASSERT_TRUE(mivo_slots_load(s, dir.path.c_str()));
        ASSERT_TRUE(mivo_slots_select(s, 0));
        const std::string before = read_text(dir.file("settings.txt"));
        ASSERT_EQ(chmod(dir.file("settings.txt").c_str(), 0444), 0);
        mivo_settings_set_sfx_volume(s->settings, 33);
        EXPECT_FALSE(mivo_slots_autosave(s));
        EXPECT_TRUE(s->settings_read_only);
        EXPECT_EQ(read_text(dir.file("settings.txt")), before);
        struct stat st;
        ASSERT_EQ(stat(dir.file("settings.txt").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0444u) << "the file is the player's as it was";
        ASSERT_EQ(chmod(dir.file("settings.txt").c_str(), 0644), 0);
        EXPECT_TRUE(mivo_slots_autosave(s)) << "written once it may be";
        EXPECT_FALSE(s->settings_read_only);
    }
    set_ptr first, second;
    ASSERT_TRUE(mivo_slots_load(first, dir.path.c_str()));
    ASSERT_TRUE(mivo_slots_load(second, dir.path.c_str()));
    mivo_settings_set_music_volume(first->settings, 20);
    ASSERT_TRUE(mivo_slots_autosave(first));
    EXPECT_FALSE(first->settings_replaced);
    mivo_settings_set_sfx_volume(second->settings, 21);
    ASSERT_TRUE(mivo_slots_autosave(second));
    EXPECT_TRUE(second->settings_replaced) << "the shell is told";
}

namespace {

// The settings kept in the settings file beside the volumes (the touch layout, the key map) follow
// its rule: a write that fails is logged once however often the autosave tries it again, the
// change stays due, and the first write that succeeds puts it in the file.
TEST(Slots, TheTouchLayoutAndTheKeyMapFollowTheSettingsFilesRule) {
    const struct {
        const char *name;
        void (*change)(mivo_settings *);
        const char *line;  // what the file holds once written
    } cases[] = {
        {"a sound volume", [](mivo_settings *st) { mivo_settings_set_sfx_volume(st, 33); }, "sfx_volume 33"},
        {"the touch layout",
         [](mivo_settings *st) {
             const float v[3] = {0.25f, 0.5f, 1.0f};
             mivo_settings_set_touch_block(st, 0, 1, v);
         },
         "touch_block 0 1 "},
        {"the key map",
         [](mivo_settings *st) {
             mivo_input_map map = *mivo_settings_input_map(st);
             mivo_input_map_set(&map, 0, 'q', 'w');
             mivo_settings_set_input_map(st, &map);
         },
         "bind 0 113 119"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir dir;
        set_ptr s;
        ASSERT_TRUE(mivo_slots_load(s, dir.path.c_str()));
        ASSERT_TRUE(mivo_slots_select(s, 0));
        ASSERT_TRUE(mivo_slots_autosave(s));
        const std::string before = read_text(dir.file("settings.txt"));
        c.change(s->settings);
        const u32 first = mivo_log_count();
        {
            file_faults faults;
            faults.fail(MIVO_FILE_CALL_WRITE, "/settings.txt", EIO);
            for (int i = 0; i < 3; i++) {
                EXPECT_TRUE(mivo_slots_changed(s)) << "still due: " << i;
                EXPECT_FALSE(mivo_slots_autosave(s)) << i;
            }
        }
        const std::string logs = logs_since(first);
        size_t told = 0;
        for (size_t at = logs.find("could not write"); at != std::string::npos; at = logs.find("could not write", at + 1))
            told++;
        EXPECT_EQ(told, 1u) << logs;
        EXPECT_EQ(read_text(dir.file("settings.txt")), before) << "the old file stays whole";
        EXPECT_TRUE(mivo_slots_autosave(s)) << "written once the folder answers";
        EXPECT_FALSE(mivo_slots_changed(s));
        const std::string after = read_text(dir.file("settings.txt"));
        EXPECT_NE(after, before);
        EXPECT_NE(after.find(c.line), std::string::npos) << after;
    }
}

}  // namespace
