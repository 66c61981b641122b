// slots.cpp -- the slot set: folders, the load with its recovery order, the progress
// comparison of a slot and its autosave copy, autosave, save, erase, conflicts and names.
#include "saves/slots.h"

#include "saves/slot_internal.h"
#include "text/translate.h"
#include "settings/settings_access.h"
#include "settings/settings_file.h"
#include "util/runs.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <chrono>
#include <initializer_list>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

// A save begun: the set as it stood then (a copy of its own, settings included) and the
// thread that writes its files. The writer touches nothing but the copy (and the kept roster
// texts, which nothing changes before the save is waited for); the main thread reads the copy
// only after the writer is joined.
struct mivo_slots_job {
    mivo_slots *copy = nullptr;  // written by the writer; the outcome is read from it
    bool autosave = false;       // an autosave, else a save into `dir`
    char dir[MIVO_PATH_MAX] = {};
    u64 fp = 0;                  // the autosave's fingerprint
    // The set's last autosave once this save is written, for the change test meanwhile.
    u64 saved_hash = 0;
    bool saved_valid = false;
    bool ok = false;             // the writer's answer, set before `done`
    std::atomic<bool> done{false};
    std::thread writer;
};

namespace {

bool bad(const mivo_slots *s, int slot) { return !s || slot < 0 || slot >= MIVO_SLOT_COUNT; }

void settle(mivo_slots *s);


// The slot folder: the content's folder below dir, or dir itself. False without a folder or
// when it does not fit its buffer.
bool slot_folder(const mivo_slots *s, char *out) {
    if (!s->dir[0]) return false;
    if (s->content)
        return mivo_fmt(out, MIVO_SLOT_DIR_MAX, "%s/content/%016llx", s->dir, (unsigned long long)s->content);
    return mivo_fmt(out, MIVO_SLOT_DIR_MAX, "%s", s->dir);
}

bool record_path(const char *sd, int i, char *out) { return mivo_fmt(out, MIVO_PATH_MAX, "%s/slot%d.bin", sd, i); }

bool with_suffix(const char *path, const char *suffix, char *out) {
    return mivo_fmt(out, MIVO_PATH_MAX, "%s%s", path, suffix);
}

void store_difficulty(mivo_slots *s, mivo_slot *slot) { slot->progress.difficulty = mivo_settings_difficulty(s->settings); }

// The settings as they are saved: held run-only values kept out; a projection forced for this
// run replaced by the file's own while the player has not changed it.
struct saved_settings {
    mivo_settings *copy;
    const mivo_settings *view;
    int projection = -1, preset = -1;
    explicit saved_settings(const mivo_slots *s) : copy(mivo_settings_saved_view(s->settings)) {
        view = copy ? copy : s->settings;
        if (s->run_projection >= 0 && mivo_settings_projection(view) == s->run_projection &&
            mivo_settings_preset(view) == s->run_preset) {
            projection = s->file_projection;
            preset = s->file_preset;
        }
    }
    ~saved_settings() { mivo_settings_destroy(copy); }
    saved_settings(const saved_settings &) = delete;
    saved_settings &operator=(const saved_settings &) = delete;
};

bool save_settings(const mivo_slots *s, const char *path) {
    saved_settings v(s);
    if (v.projection >= 0) return mivo_settings_save_with_projection(v.view, path, v.projection, v.preset);
    return mivo_settings_save(v.view, path);
}

// The settings as they would be saved, hashed.
u64 settings_fingerprint(const mivo_slots *s) {
    saved_settings v(s);
    return mivo_settings_fingerprint(v.view, v.projection, v.preset);
}

// The saves lock of a folder ("<dir>/.saves.lock") for a scope. The set's own folder's lock is
// taken once: a scope inside another of the same set holds nothing more. A folder that is not
// there, or where no lock file can be made, is read and written without one (its writes fail
// on their own).
class saves_lock {
  public:
    saves_lock(mivo_slots *s, const char *dir) {
        const bool own = strcmp(dir, s->dir) == 0;
        if (own && s->lock >= 0) return;
        char path[MIVO_PATH_MAX];
        struct stat st;
        if (!dir[0] || stat(dir, &st) != 0 || !S_ISDIR(st.st_mode) || !mivo_fmt(path, sizeof path, "%s/.saves.lock", dir))
            return;
        fd_ = mivo_lock_take(path, "saving the settings or a slot", true);
        if (own && fd_ >= 0) held_ = &s->lock, *held_ = fd_;
    }
    ~saves_lock() {
        if (held_) *held_ = -1;
        mivo_lock_give(fd_);
    }
    saves_lock(const saves_lock &) = delete;
    saves_lock &operator=(const saves_lock &) = delete;

  private:
    int fd_ = -1;
    int *held_ = nullptr;
};

// The settings, `current` and the slot's files, hashed as they would be written.
u64 slots_fingerprint(const mivo_slots *s, const mivo_slot *slot) {
    saved_settings v(s);
    u8 head[16];
    wr64(head, mivo_settings_fingerprint(v.view, v.projection, v.preset));
    wr64(head + 8, (u64)(s64)s->current);
    mivo_sink sink;
    mivo_sink_init(&sink, nullptr);
    mivo_sink_write(&sink, head, sizeof head);
    slot_files_emit(slot, s->current, &s->roster, &sink);
    return sink.hash;
}

bool settings_path(const char *dir, char *out) { return mivo_fmt(out, MIVO_PATH_MAX, "%s/settings.txt", dir); }

bool write_last(const mivo_slots *s) {
    char sd[MIVO_SLOT_DIR_MAX], path[MIVO_PATH_MAX], tmp[PATH_MAX + MIVO_ATOMIC_TMP_EXTRA];
    if (s->current < 0 || s->last_unreadable || !slot_folder(s, sd) || !mivo_make_dirs(sd)) return false;
    if (!mivo_fmt(path, sizeof path, "%s/last", sd) || !slot_file_claim(path, SLOT_FILE_LAST)) return false;
    FILE *f = mivo_atomic_open(path, tmp, sizeof tmp, "wb");
    if (!f) return false;
    bool ok = fprintf(f, "%d\n", s->current) > 0;
    return mivo_atomic_close(f, tmp, path, ok);
}

int lowest_used(const mivo_slots *s) {
    for (int i = 0; i < MIVO_SLOT_COUNT; i++)
        if (s->slots[i].used) return i;
    return -1;
}

// Which of slot and copy holds progress the other lacks.
int compare_progress(const mivo_progress &a, const mivo_progress &c) {
    int r = 0;
    auto num = [&](s32 sv, s32 cv) { r |= (cv > sv ? AHEAD_COPY : 0) | (sv > cv ? AHEAD_SLOT : 0); };
    auto flag = [&](u8 sv, u8 cv) { r |= (cv & ~sv ? AHEAD_COPY : 0) | (sv & ~cv ? AHEAD_SLOT : 0); };
    num(a.songs_played, c.songs_played);
    num(a.songs_cleared, c.songs_cleared);
    num(a.best_score, c.best_score);
    num(a.best_combo, c.best_combo);
    num(a.total_score, c.total_score);
    num(a.story_wins, c.story_wins);
    num(a.story_win_score, c.story_win_score);
    for (int i = 0; i < MIVO_RECORDS_DISC_DANCERS; i++) {
        const mivo_dancer_progress &x = a.dancer[i], &y = c.dancer[i];
        num(x.played, y.played);
        num(x.cleared, y.cleared);
        num(x.best_score, y.best_score);
        num(x.best_combo, y.best_combo);
        num(x.total_score, y.total_score);
    }
    flag(a.records.clear_a, c.records.clear_a);
    flag(a.records.clear_b, c.records.clear_b);
    flag(a.records.unlock5, c.records.unlock5);
    flag(a.records.unlock3, c.records.unlock3);
    for (int i = 0; i < MIVO_RECORDS_DANCERS; i++) flag(a.records.cleared[i], c.records.cleared[i]);
    return r;
}

void empty_slot(mivo_slots *s, int i) {
    mivo_slot_reset(&s->slots[i]);
    slot_kept(i)[0] = 0;
    s->file_valid[i] = false;
    s->file_hash[i] = 0;
    s->conflict[i] = false;
    s->unreadable[i] = 0;
}

// Slot i's file at path is there and could not be read (error e): the slot stands empty and
// is left alone in this run.
void unreadable_slot(mivo_slots *s, int i, const char *path, int e) {
    empty_slot(s, i);
    s->unreadable[i] = e;
    char why[128];
    mivo_log_at(MIVO_LOG_ERROR, "slots: slot %d cannot be read (%s%s): it is left as it is and not written in this run\n",
                i + 1, path, mivo_because(e, why, sizeof why));
}

void load_one(mivo_slots *s, const char *sd, int i) {
    char p[MIVO_PATH_MAX], tmp[MIVO_PATH_MAX], tmp_keys[MIVO_PATH_MAX], keys[MIVO_PATH_MAX], a[MIVO_PATH_MAX];
    empty_slot(s, i);
    if (!record_path(sd, i, p) || !with_suffix(p, ".tmp", tmp) || !with_suffix(p, ".tmp.keys", tmp_keys) ||
        !with_suffix(p, ".keys", keys) || !with_suffix(p, ".autosave", a))
        return;
    mivo_slot &slot = s->slots[i];
    // Whether a staged pair is there decides what is recovered, moved or ignored: one whose
    // presence cannot be told is not taken as absent.
    const int staged_keys = mivo_file_there(tmp_keys);
    if (staged_keys < 0) return unreadable_slot(s, i, tmp_keys, errno);
    const int staged = mivo_file_there(tmp);
    if (staged < 0) return unreadable_slot(s, i, tmp, errno);
    // An autosave replaces the record, then its keys: a ".tmp.keys" without its ".tmp" is the
    // second half of a pair whose first half is already in place.
    if (staged_keys && !staged && slot_file_claim(keys, SLOT_FILE_KEYS) && mivo_replace_file(tmp_keys, keys))
        mivo_log("slots: slot %d keys completed from an interrupted save", i + 1);
    const int pair_staged = staged_keys ? mivo_file_there(tmp_keys) : 0;
    if (pair_staged < 0) return unreadable_slot(s, i, tmp_keys, errno);
    // Only a file that is missing or damaged is recovered from the others: one that is there and
    // cannot be read may hold the newest progress, so nothing is written before all are read.
    bool keys_failed = false;
    bool main_read = slot_read(&slot, p, &keys_failed);
    // The file named is the one whose read failed (a passing error would read at a second try).
    if (const int e = main_read ? 0 : errno) return unreadable_slot(s, i, keys_failed ? keys : p, e);
    // A ".tmp" counts only beside its ".tmp.keys": the autosave removes a stale ".tmp.keys"
    // before it stages the record and writes the keys after it, so a ".tmp" alone is a staging
    // cut short, whose keys are lost.
    bool from_tmp = !main_read && pair_staged && slot_read(&slot, tmp);
    if (const int e = main_read || from_tmp ? 0 : errno; e && pair_staged) return unreadable_slot(s, i, tmp, e);
    mivo_slot copy;
    mivo_slot_reset(&copy);
    bool copy_read = slot_read(&copy, a);
    if (const int e = copy_read ? 0 : errno) return unreadable_slot(s, i, a, e);
    {
        mivo_slot roster = slot;
        char rpath[MIVO_PATH_MAX];
        if (const int e = roster_read(&roster, i, p, &s->roster); e && with_suffix(p, ".roster", rpath))
            return unreadable_slot(s, i, rpath, e);
    }
    if (!main_read && !from_tmp) {
        if (!copy_read) {
            empty_slot(s, i);
            return;
        }
        slot = copy;
        mivo_log("slots: slot %d was damaged or missing, restored from its autosave copy", i + 1);
        slot_write(&slot, p);
    } else if (!copy_read) {
        slot_write(&slot, a);
    } else if (slot_pair_fingerprint(&slot) != slot_pair_fingerprint(&copy)) {
        int ahead = compare_progress(slot.progress, copy.progress);
        if (ahead == AHEAD_BOTH) {
            s->conflict[i] = true;
            mivo_log("slots: slot %d and its autosave copy each hold progress the other lacks: the player chooses", i + 1);
        } else if (ahead == AHEAD_COPY) {
            slot = copy;
            mivo_log("slots: slot %d was behind its autosave copy, the copy taken", i + 1);
            slot_write(&slot, p);
        } else {
            slot_write(&slot, a);
        }
    }
    roster_read(&slot, i, p, &s->roster);
    slot.used = true;
    s->file_valid[i] = main_read;
    s->file_hash[i] = main_read ? slot_files_fingerprint(&slot, i, &s->roster) : 0;
}

// Removes the temporaries of durable writes into the slot folder that a killed run left (the
// caller holds the saves lock, so no run is writing them): no load reads them and every write
// makes its own afresh. The autosave's staged pair ("slotN.bin.tmp" and "slotN.bin.tmp.keys")
// stays, as the load may recover from it. A staged record without its keys is a stage cut
// short, which the load never reads: it goes too. Earlier versions named a temporary
// "<file>.tmp" (the staged record's own was "slotN.bin.tmp.tmp"); those go as well.
void remove_stale_temporaries(const char *sd) {
    static const char *const SUFFIXES[] = {"", ".keys", ".roster", ".autosave", ".autosave.keys", ".tmp", ".tmp.keys"};
    constexpr size_t PER_SLOT = sizeof SUFFIXES / sizeof SUFFIXES[0];
    char names[1 + MIVO_SLOT_COUNT * PER_SLOT][32];
    const char *list[1 + MIVO_SLOT_COUNT * PER_SLOT];
    size_t n = 0;
    snprintf(names[n], sizeof names[n], "last");
    list[n] = names[n], n++;
    char p[MIVO_PATH_MAX], f[MIVO_PATH_MAX], keys[MIVO_PATH_MAX];
    if (mivo_fmt(f, sizeof f, "%s/last.tmp", sd)) unlink(f);
    for (int i = 0; i < MIVO_SLOT_COUNT; i++) {
        for (const char *suffix : SUFFIXES) {
            snprintf(names[n], sizeof names[n], "slot%d.bin%s", i, suffix);
            list[n] = names[n], n++;
        }
        if (!record_path(sd, i, p)) continue;
        for (const char *suffix : {".tmp.tmp", ".tmp.keys.tmp", ".keys.tmp", ".roster.tmp", ".autosave.tmp",
                                   ".autosave.keys.tmp"})
            if (with_suffix(p, suffix, f)) unlink(f);
        if (with_suffix(p, ".tmp", f) && with_suffix(p, ".tmp.keys", keys) && mivo_file_there(keys) == 0) unlink(f);
    }
    mivo_atomic_clear(sd, list, n);
}

void load_slot_files(mivo_slots *s) {
    // The progress read now is numbered by the roster in force.
    slot_roster_take(&s->roster);
    char sd[MIVO_SLOT_DIR_MAX];
    bool have = slot_folder(s, sd);
    if (!have && s->dir[0]) mivo_log_at(MIVO_LOG_ERROR, "slots: the content folder below %s is too long\n", s->dir);
    if (have) remove_stale_temporaries(sd);
    for (int i = 0; i < MIVO_SLOT_COUNT; i++) {
        if (have)
            load_one(s, sd, i);
        else
            empty_slot(s, i);
    }
    s->current = -1;
    char path[MIVO_PATH_MAX];
    blob b{};
    int last = -1;
    s->last_unreadable = 0;
    if (have && mivo_fmt(path, sizeof path, "%s/last", sd)) {
        if (blob_read_file(&b, path)) {
            char *end = nullptr;
            long v = strtol((const char *)b.data, &end, 10);
            if (end != (const char *)b.data && v >= 0 && v < MIVO_SLOT_COUNT) last = (int)v;
            blob_free(&b);
        } else if (const int e = read_failure(errno)) {
            // The player's last slot is not known: this run does not answer for it either.
            char why[128];
            s->last_unreadable = e;
            mivo_log_at(MIVO_LOG_WARNING, "slots: %s cannot be read%s: the file is left as it is\n", path,
                        mivo_because(e, why, sizeof why));
        }
    }
    // The player's slot: the one `last` names, else the first slot there. When it could not be
    // read, or `last` could not be read and there is more than one slot to guess from, no other
    // slot is taken in its place: it may be another player's, and `last` would be written to it.
    int first = -1, there = 0;
    for (int i = 0; i < MIVO_SLOT_COUNT; i++)
        if (s->slots[i].used || s->unreadable[i]) {
            if (first < 0) first = i;
            there++;
        }
    const int own = last >= 0 && (s->slots[last].used || s->unreadable[last]) ? last : first;
    s->current_unreadable = (s->last_unreadable && there > 1) || (own >= 0 && s->unreadable[own]);
    s->current = s->current_unreadable ? -1 : own;
    if (s->current_unreadable)
        mivo_log_at(MIVO_LOG_WARNING, "slots: this player's slot is not known to be readable: no slot is taken in "
                    "its place until the player chooses one\n");
    s->saved_valid = s->current >= 0;
    for (int i = 0; i < MIVO_SLOT_COUNT; i++)
        s->slot_stamp[i] = have && record_path(sd, i, path) ? mivo_file_stamp_of(path) : mivo_file_stamp{};
    if (s->current >= 0) {
        mivo_settings_set_difficulty(s->settings, s->slots[s->current].progress.difficulty);
        s->saved_hash = slots_fingerprint(s, &s->slots[s->current]);
    }
}

enum staging { STAGED, STAGE_NOT_WRITTEN, STAGE_NOT_REPLACED };

// Writes the record at P and its keys through "<P>.tmp" and "<P>.tmp.keys": a stale
// ".tmp.keys" goes first, the record is replaced before its keys, and a load that finds a
// ".tmp.keys" without its ".tmp" completes the pair. A kill at any step leaves a record beside
// the keys of the same save, or one whose keys the next load completes.
staging write_pair_staged(const mivo_slot *slot, const char *p) {
    char tmp[MIVO_PATH_MAX], tmp_keys[MIVO_PATH_MAX], keys[MIVO_PATH_MAX];
    if (!with_suffix(p, ".tmp", tmp) || !with_suffix(p, ".tmp.keys", tmp_keys) || !with_suffix(p, ".keys", keys) ||
        (remove(tmp_keys) != 0 && errno != ENOENT) || !slot_write(slot, tmp))
        return STAGE_NOT_WRITTEN;
    return slot_file_claim(p, SLOT_FILE_RECORD) && slot_file_claim(keys, SLOT_FILE_KEYS) &&
                   mivo_replace_file(tmp, p) && mivo_replace_file(tmp_keys, keys)
               ? STAGED
               : STAGE_NOT_REPLACED;
}

// A slot's files in the autosave's order: the record and keys, the roster, then the copy.
bool slot_files_write(mivo_slots *s, int i, const char *sd) {
    char p[MIVO_PATH_MAX], a[MIVO_PATH_MAX];
    if (!record_path(sd, i, p) || !with_suffix(p, ".autosave", a)) return false;
    return write_pair_staged(&s->slots[i], p) == STAGED && roster_write(&s->slots[i], p, slot_kept(i), &s->roster) &&
           slot_write(&s->slots[i], a);
}

// An autosave's failure, logged once until the same write succeeds again (told is the flag of
// that write: the slot's files or the settings file): the autosave is retried every second, and
// a folder that cannot be written fails the same way each time.
void autosave_failed(bool *told, const char *format, const char *path, const char *why) {
    if (*told) return;
    *told = true;
    mivo_log_at(MIVO_LOG_ERROR, format, path, why);
}

bool make_dir_logged(mivo_slots *s, const char *dir) {
    errno = 0;
    if (mivo_make_dirs(dir)) return true;
    s->save_error = errno;
    char why[128];
    autosave_failed(&s->failure_told, "autosave: could not make %s%s\n", dir, mivo_because(errno, why, sizeof why));
    return false;
}

// The settings file as this run read it: its stamp, the settings' fingerprint, and
// whether the file holds exactly what this run would save (a file of an earlier version, edited
// by hand, or no settings file at all is written at the next save, in this version's form).
void settings_seen(mivo_slots *s, const char *path) {
    s->settings_stamp = mivo_file_stamp_of(path);
    s->settings_hash = settings_fingerprint(s);
    blob b{};
    mivo_sink file;
    mivo_sink_init(&file, nullptr);
    const bool read = blob_read_file_max(&b, path, MIVO_SETTINGS_FILE_MAX, nullptr, 0);
    if (read) mivo_sink_write(&file, b.data, b.size);
    blob_free(&b);
    s->settings_valid = read && file.hash == s->settings_hash;
}

// The set's own settings file when it is no settings file (zeros a crash left, a file cut in its
// first line, garbage): damaged. What it held was read at the load; the file goes aside under a
// free name beside it ("settings.txt.damaged", then "-2" to "-9", the last replaced once all are
// taken), as a slot's damaged file is never silently lost, and the next save writes a whole
// file in its place. False, errno set, when it could not be moved.
bool keep_damaged_settings(mivo_slots *s, const char *path) {
    enum { DAMAGED_NAMES = 9 };
    char aside[MIVO_PATH_MAX];
    for (int k = 1; k <= DAMAGED_NAMES; k++) {
        const bool named = k == 1 ? mivo_fmt(aside, sizeof aside, "%s.damaged", path)
                                  : mivo_fmt(aside, sizeof aside, "%s.damaged-%d", path, k);
        if (!named) {
            errno = ENAMETOOLONG;
            return false;
        }
        struct stat st;
        if (k < DAMAGED_NAMES && lstat(aside, &st) == 0) continue;
        if (rename(path, aside) != 0) return false;
        // A fixed buffer: GCC 12 at -O3 misreads std::string's concatenation here as an
        // overlapping copy (-Wrestrict), which fails the Release build.
        char suffix[16] = "";
        if (k > 1) mivo_fmt(suffix, sizeof suffix, "-%d", k);
        mivo_put_text(s->settings_aside, sizeof s->settings_aside, "settings.txt.damaged%s", suffix);
        mivo_log_at(MIVO_LOG_WARNING, "slots: %s is damaged (it is no settings file): what it held is read, it is kept "
                    "as %s, and a whole file is written at the next save\n", path, aside);
        return true;
    }
    return false;
}

// Writes the set's own settings file when this run's settings differ from what it last read or
// wrote there: a copy of the game that changed no setting leaves the file, and another copy's
// changes in it, as they are. A file another copy (or a hand) changed since this run read it is
// replaced, and that is logged. True when nothing needed writing or the write succeeded.
bool settings_write(mivo_slots *s, const char *path) {
    // What could not be read is never written over: the player was told the defaults stand.
    if (s->settings_unreadable) return true;
    const u64 fp = settings_fingerprint(s);
    if (s->settings_valid && fp == s->settings_hash) return !(s->settings_failed = false);
    s->settings_failed = true;
    if (mivo_settings_file_foreign(path)) {
        // In a folder the player named, a file of that name that is no settings file is the
        // player's own: left as it is, said once (the write is tried again every second).
        if (s->named_folder) {
            if (!s->settings_foreign)
                mivo_log_at(MIVO_LOG_WARNING, "slots: %s is a file that is not a settings file: it is left as it "
                            "is, and the settings are not written\n", path);
            s->settings_foreign = true;
            errno = 0;
            return false;
        }
        if (!keep_damaged_settings(s, path)) return false;
    }
    s->settings_foreign = false;
    // A file the player made read-only is the player's word that it stays as it is: the
    // replacement through a temporary would go round it, and is not made.
    struct stat st;
    s->settings_read_only = lstat(path, &st) == 0 && S_ISREG(st.st_mode) && !(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH));
    if (s->settings_read_only) {
        errno = EACCES;
        return false;
    }
    const bool elsewhere = !mivo_file_stamp_same(mivo_file_stamp_of(path), s->settings_stamp);
    if (!save_settings(s, path)) return false;
    s->settings_failed = false;
    if (elsewhere) {
        mivo_log_at(MIVO_LOG_WARNING,
                    "slots: %s was changed since this copy of the game read it (by another copy, or by hand): this "
                    "copy's settings replace it\n",
                    path);
        s->settings_replaced = true;
    }
    // The file now holds exactly the text fp was taken of: nothing to read back.
    s->settings_stamp = mivo_file_stamp_of(path);
    s->settings_hash = fp;
    s->settings_valid = true;
    return true;
}

// Before slot i's files are written at p: whether another copy of the game saved them since this
// run read or wrote them (their record's stamp changed).
bool saved_elsewhere(const mivo_slots *s, int i, const char *p) {
    return !mivo_file_stamp_same(mivo_file_stamp_of(p), s->slot_stamp[i]);
}

// After slot i's files were written at p: the record's new stamp, and when another copy's save
// was replaced, the log line and the shell's word.
void slot_written(mivo_slots *s, int i, const char *p, bool elsewhere) {
    s->slot_stamp[i] = mivo_file_stamp_of(p);
    if (!elsewhere) return;
    s->replaced = i + 1;
    mivo_log_at(MIVO_LOG_WARNING,
                "slots: slot %d was saved by another copy of the game since this copy read it: this copy's progress "
                "replaces it\n",
                i + 1);
}

}  // namespace

mivo_slots *mivo_slots_create(void) {
    mivo_slots *s = (mivo_slots *)mivo_calloc(1, sizeof(mivo_slots));
    if (!s) return nullptr;
    s->settings = mivo_settings_create();
    if (!s->settings) {
        mivo_free(s);
        return nullptr;
    }
    s->current = -1;
    s->lock = -1;
    s->run_projection = s->file_projection = s->file_preset = s->run_preset = -1;
    for (mivo_slot &slot : s->slots) mivo_slot_reset(&slot);
    return s;
}

void mivo_slots_destroy(mivo_slots *s) {
    if (!s) return;
    // A save being written is finished first, and one queued behind it is made: nothing asked
    // for is lost when the set ends.
    settle(s);
    if (s->queued == 1) mivo_slots_autosave(s);
    if (s->queued == 2) mivo_slots_save(s, s->queued_dir);
    mivo_settings_destroy(s->settings);
    mivo_free(s);
}

bool mivo_slots_load(mivo_slots *s, const char *dir) {
    if (!s || !dir) return false;
    if (strlen(dir) >= MIVO_SLOT_DIR_MAX) {
        mivo_log_at(MIVO_LOG_ERROR, "slots: the folder %.200s... is too long\n", dir);
        return false;
    }
    settle(s);
    snprintf(s->dir, sizeof s->dir, "%s", dir);
    saves_lock lock(s, s->dir);
    char path[MIVO_PATH_MAX] = "", tmp[MIVO_PATH_MAX];
    if (settings_path(s->dir, path)) {
        // A settings write cut short by a kill (under the lock, no write is live).
        if (with_suffix(path, ".tmp", tmp)) unlink(tmp);
        const char *const names[] = {"settings.txt"};
        mivo_atomic_clear(s->dir, names, 1);
        errno = 0;
        s->settings_unreadable = mivo_settings_load(s->settings, path) ? 0 : read_failure(errno);
        s->settings_aside[0] = 0;
        s->settings_foreign = false;
        char why[128];
        if (s->settings_unreadable)
            mivo_log_at(MIVO_LOG_ERROR, "slots: %s cannot be read%s: this run plays on the defaults and does not write "
                        "the file\n", path, mivo_because(s->settings_unreadable, why, sizeof why));
        else if (!s->named_folder && mivo_settings_file_foreign(path) && !keep_damaged_settings(s, path))
            mivo_log_at(MIVO_LOG_ERROR, "slots: %s is damaged (it is no settings file) and cannot be kept aside%s: "
                        "what it held is read, and it is replaced at the next save\n", path,
                        mivo_because(errno, why, sizeof why));
    }
    load_slot_files(s);
    // Seen after the slots: the current slot's difficulty is part of the settings as saved.
    settings_seen(s, path);
    return true;
}

bool mivo_slots_set_content(mivo_slots *s, u64 key) {
    if (!s || key == s->content) return false;
    settle(s);
    s->content = key;
    if (s->dir[0]) {
        saves_lock lock(s, s->dir);
        load_slot_files(s);
        return true;
    }
    for (int i = 0; i < MIVO_SLOT_COUNT; i++) empty_slot(s, i);
    s->current = -1;
    s->saved_valid = false;
    return true;
}

void mivo_slots_run_projection(mivo_slots *s, int kind) {
    if (!s) return;
    if (s->run_projection < 0) {
        s->file_projection = mivo_settings_projection(s->settings);
        s->file_preset = mivo_settings_preset(s->settings);
    }
    s->run_projection = kind;
    mivo_settings_set_projection(s->settings, kind);
    s->run_preset = mivo_settings_preset(s->settings);
}

bool mivo_slots_select(mivo_slots *s, int slot) {
    if (bad(s, slot) || s->unreadable[slot]) return false;
    settle(s);
    if (s->current >= 0) store_difficulty(s, &s->slots[s->current]);
    s->current = slot;
    s->current_unreadable = false;
    {
        saves_lock lock(s, s->dir);
        write_last(s);
    }
    if (s->slots[slot].used) mivo_settings_set_difficulty(s->settings, s->slots[slot].progress.difficulty);
    return true;
}

mivo_slot *mivo_slots_current(mivo_slots *s) { return s && s->current >= 0 ? &s->slots[s->current] : nullptr; }

bool mivo_slots_changed(mivo_slots *s) {
    if (!s || !s->dir[0] || s->current < 0) return false;
    if (!(s->job ? s->job->saved_valid : s->saved_valid)) return true;
    mivo_slot copy = s->slots[s->current];
    store_difficulty(s, &copy);
    return slots_fingerprint(s, &copy) != (s->job ? s->job->saved_hash : s->saved_hash);
}

namespace {

enum autosave_need { AUTOSAVE_REFUSED, AUTOSAVE_UNCHANGED, AUTOSAVE_WRITE };

// An autosave's first step, on the set itself: the current slot is marked used and takes the
// difficulty, and its fingerprint (in *fp) tells whether anything needs writing.
autosave_need autosave_ready(mivo_slots *s, u64 *fp) {
    if (!s->dir[0] || s->current < 0) return AUTOSAVE_REFUSED;
    const int cur = s->current;
    mivo_slot &slot = s->slots[cur];
    slot.used = true;
    store_difficulty(s, &slot);
    *fp = slots_fingerprint(s, &slot);
    // A slot that came from its ".tmp" or its copy has no good main file yet: write it even
    // though nothing changed since the load.
    return s->saved_valid && s->file_valid[cur] && *fp == s->saved_hash ? AUTOSAVE_UNCHANGED : AUTOSAVE_WRITE;
}

// The autosave's writes, after autosave_ready found something to write (fp its fingerprint).
bool autosave_write(mivo_slots *s, u64 fp) {
    const int cur = s->current;
    mivo_slot &slot = s->slots[cur];
    char sd[MIVO_SLOT_DIR_MAX], path[MIVO_PATH_MAX], why[128];
    if (!make_dir_logged(s, s->dir)) return false;
    saves_lock lock(s, s->dir);
    // The settings file is written on a save that changed it, but the slot does not depend on
    // it, nor it on the slot: a file that cannot be written (read-only, say) must not make each
    // later autosave write the slot again, and a slot that is not written (unreadable, or in
    // conflict with its copy) must not keep a settings change from the file. Its failure fails
    // the autosave all the same, so the change is told and tried again at the next autosave and
    // at the exit.
    errno = 0;
    const bool settings_ok = settings_path(s->dir, path) && settings_write(s, path);
    const int settings_error = settings_ok ? 0 : errno;
    if (!settings_ok)
        autosave_failed(&s->settings_failure_told, "autosave: could not write %s/settings.txt%s\n", s->dir,
                        mivo_because(settings_error, why, sizeof why));
    else
        s->settings_failure_told = false;
    if (s->unreadable[cur]) {
        s->save_error = s->unreadable[cur];
        autosave_failed(&s->failure_told, "autosave: slot %s could not be read: it is not written over%s\n",
                        std::to_string(cur + 1).c_str(), mivo_because(s->unreadable[cur], why, sizeof why));
        return false;
    }
    // Writing the slot would write its copy over: the progress only the copy holds would go.
    if (s->conflict[cur]) {
        s->save_error = 0;
        autosave_failed(&s->failure_told, "autosave: slot %s and its autosave copy each hold progress the other "
                        "lacks: neither is written until the player chooses%s\n", std::to_string(cur + 1).c_str(), "");
        return false;
    }
    if (!slot_folder(s, sd)) {
        s->save_error = ENAMETOOLONG;
        autosave_failed(&s->failure_told, "autosave: could not make the content folder below %s%s\n", s->dir,
                        ": its path is too long");
        return false;
    }
    if (!make_dir_logged(s, sd)) return false;
    // A save of the settings alone leaves the slot's files as they are: another copy of the game
    // may have saved progress in them since.
    const u64 slot_fp = slot_files_fingerprint(&slot, cur, &s->roster);
    bool ok = true;
    const bool slot_due = !s->file_valid[cur] || slot_fp != s->file_hash[cur];
    if (slot_due) {
        char p[MIVO_PATH_MAX] = "", a[MIVO_PATH_MAX];
        const bool have = record_path(sd, cur, p) && with_suffix(p, ".autosave", a);
        const bool elsewhere = have && saved_elsewhere(s, cur, p);
        errno = 0;
        staging staged = have ? write_pair_staged(&slot, p) : STAGE_NOT_WRITTEN;
        if (staged == STAGE_NOT_WRITTEN) {
            s->save_error = errno;
            autosave_failed(&s->failure_told, "autosave: could not write %s.tmp%s\n", p, mivo_because(errno, why, sizeof why));
            return false;
        }
        if (staged == STAGED && roster_write(&slot, p, slot_kept(cur), &s->roster)) {
            errno = 0;
            ok = slot_write(&slot, a);
            if (!ok) s->save_error = errno;
            if (!ok)
                autosave_failed(&s->failure_told, "autosave: could not write %s%s\n", a, mivo_because(errno, why, sizeof why));
        } else {
            s->save_error = errno;
            autosave_failed(&s->failure_told, "autosave: could not replace %s%s\n", p, mivo_because(errno, why, sizeof why));
            ok = false;
        }
        slot_written(s, cur, p, elsewhere && staged == STAGED);
    }
    if (ok) s->failure_told = false, s->save_error = settings_error;
    // A retry of the settings file alone leaves `last` as it is, as it leaves the slot. A `last`
    // not written would open another slot at the next start: it fails the autosave too (one this
    // run could not read is left as it is on purpose).
    bool last_ok = true;
    if (slot_due || settings_ok) {
        errno = 0;
        last_ok = write_last(s) || s->last_unreadable;
        if (!last_ok) {
            if (ok && settings_ok) s->save_error = errno;
            autosave_failed(&s->failure_told, "autosave: could not write %s/last%s\n", sd, mivo_because(errno, why, sizeof why));
        }
    }
    // The slot's files stand for the slot; the autosave as a whole only when the settings and
    // `last` were written too (else the change test stays true and the next autosave tries again).
    s->saved_valid = ok && settings_ok && last_ok;
    s->saved_hash = fp;
    s->file_valid[cur] = ok;
    s->file_hash[cur] = slot_fp;
    return ok && settings_ok && last_ok;
}

bool save_now(mivo_slots *s, const char *dir);

bool autosave_now(mivo_slots *s) {
    u64 fp = 0;
    const autosave_need need = autosave_ready(s, &fp);
    // Without a current slot the settings (and any other slot changed) are still kept.
    if (need == AUTOSAVE_REFUSED && s->dir[0]) return save_now(s, s->dir);
    return need == AUTOSAVE_WRITE ? autosave_write(s, fp) : need == AUTOSAVE_UNCHANGED;
}

// Every used slot but the current one whose files differ from what was last read or written,
// written into the set's own folder; true when all of them were.
bool changed_slots_write(mivo_slots *s) {
    char sd[MIVO_SLOT_DIR_MAX];
    bool have = slot_folder(s, sd);
    saves_lock lock(s, s->dir);
    bool ok = true;
    for (int i = 0; i < MIVO_SLOT_COUNT; i++) {
        if (i == s->current || !s->slots[i].used || s->unreadable[i] || s->conflict[i]) continue;
        u64 fp = slot_files_fingerprint(&s->slots[i], i, &s->roster);
        if (s->file_valid[i] && fp == s->file_hash[i]) continue;
        char p[MIVO_PATH_MAX];
        const bool named = have && record_path(sd, i, p);
        const bool elsewhere = named && saved_elsewhere(s, i, p);
        errno = 0;
        bool w = have && mivo_make_dirs(sd) && slot_files_write(s, i, sd);
        if (!w) s->save_error = errno;
        if (named) slot_written(s, i, p, elsewhere && w);
        s->file_valid[i] = w;
        s->file_hash[i] = fp;
        ok = ok && w;
    }
    return ok;
}

bool save_now(mivo_slots *s, const char *dir) {
    char sd[MIVO_SLOT_DIR_MAX], path[MIVO_PATH_MAX];
    bool own = dir[0] && strcmp(dir, s->dir) == 0;
    if (s->current >= 0 && own) {
        bool ok = autosave_now(s);
        ok = changed_slots_write(s) && ok;
        if (ok) s->save_error = 0;
        return ok;
    }
    if (own) {
        // No slot holds this run's progress (the player's own could not be read, and none was
        // taken in its place): what is kept is written, and the answer says the rest was not.
        errno = 0;
        if (make_dir_logged(s, s->dir)) {
            saves_lock lock(s, s->dir);
            if (!settings_path(s->dir, path) || !settings_write(s, path)) s->save_error = errno;
        }
        changed_slots_write(s);
        autosave_failed(&s->failure_told, "slots: no slot in %s holds this run's progress%s: it is not kept\n", s->dir,
                        "");
        return false;
    }
    // The first failure's reason is kept for the player.
    int first = 0;
    auto step = [&](bool done) {
        if (!done && !first) first = errno;
        return done;
    };
    errno = 0;
    if (!step(mivo_make_dirs(dir))) {
        s->save_error = first;
        return false;
    }
    saves_lock lock(s, dir);
    if (s->current >= 0) store_difficulty(s, &s->slots[s->current]);
    // Into the set's own folder the settings file is written as an autosave writes it; into
    // another folder everything is.
    errno = 0;
    bool ok = step(settings_path(dir, path) && (own ? settings_write(s, path) : save_settings(s, path)));
    bool target = own ? slot_folder(s, sd) : mivo_fmt(sd, sizeof sd, "%s", dir);
    // A failed settings write still counts against the result, but the slots are written.
    errno = target ? 0 : ENAMETOOLONG;
    ok = step(target && mivo_make_dirs(sd)) && ok;
    for (int i = 0; target && i < MIVO_SLOT_COUNT; i++) {
        errno = 0;
        if (s->slots[i].used && !s->unreadable[i]) ok = step(slot_files_write(s, i, sd)) && ok;
    }
    write_last(s);
    s->save_error = ok ? 0 : first;
    return ok;
}

void job_free(mivo_slots_job *j) {
    if (j->copy) mivo_settings_destroy(j->copy->settings);
    mivo_free(j->copy);
    delete j;
}

void job_write(mivo_slots_job *j) {
    j->ok = j->autosave ? autosave_write(j->copy, j->fp) : save_now(j->copy, j->dir);
    j->done.store(true, std::memory_order_release);
}

// A save of the set as it stands begun on a writer thread; null when it cannot be (memory, a
// thread, a folder too long), and the caller then saves at once.
mivo_slots_job *job_begin(mivo_slots *s, bool autosave, const char *dir, u64 fp, bool saved_valid) {
    if (dir && strlen(dir) >= MIVO_PATH_MAX) return nullptr;
    mivo_slots_job *j = new (std::nothrow) mivo_slots_job();
    if (!j) return nullptr;
    // The settings as they are saved: a held copy's run-only values are kept out of the file.
    mivo_settings *view = mivo_settings_saved_view(s->settings);
    if (!view) view = mivo_settings_clone(s->settings);
    j->copy = view ? (mivo_slots *)mivo_alloc(sizeof(mivo_slots)) : nullptr;
    if (!j->copy) {
        mivo_settings_destroy(view);
        job_free(j);
        return nullptr;
    }
    memcpy((void *)j->copy, (const void *)s, sizeof(mivo_slots));
    j->copy->settings = view;
    j->copy->job = nullptr;
    j->copy->finished = 0;
    j->copy->replaced = 0;  // the shell may tell and clear the set's own meanwhile
    j->copy->settings_replaced = false;
    j->autosave = autosave;
    if (dir) snprintf(j->dir, sizeof j->dir, "%s", dir);
    j->fp = fp;
    j->saved_hash = fp;
    j->saved_valid = saved_valid;
    try {
        j->writer = std::thread(job_write, j);
    } catch (const std::system_error &) {
        job_free(j);
        return nullptr;
    }
    return j;
}

// The outcome of a save written on the copy c taken into the set: what the save made at once
// would have left there.
void take_outcome(mivo_slots *s, const mivo_slots *c) {
    memcpy(s->file_hash, c->file_hash, sizeof s->file_hash);
    memcpy(s->file_valid, c->file_valid, sizeof s->file_valid);
    memcpy(s->conflict, c->conflict, sizeof s->conflict);
    for (int i = 0; i < MIVO_SLOT_COUNT; i++) s->slot_stamp[i] = c->slot_stamp[i];
    s->saved_hash = c->saved_hash;
    s->saved_valid = c->saved_valid;
    s->settings_hash = c->settings_hash;
    s->settings_valid = c->settings_valid;
    s->settings_stamp = c->settings_stamp;
    s->settings_failure_told = c->settings_failure_told;
    s->settings_failed = c->settings_failed;
    s->settings_foreign = c->settings_foreign;
    s->settings_read_only = c->settings_read_only;
    if (c->settings_replaced) s->settings_replaced = true;
    memcpy(s->settings_aside, c->settings_aside, sizeof s->settings_aside);
    s->failure_told = c->failure_told;
    s->save_error = c->save_error;
    if (c->replaced) s->replaced = c->replaced;
}

// A save's answer, kept in `finished` until collected: a failure not yet told is not replaced by
// a later save's success (the player would never hear of it).
void finish(mivo_slots *s, bool ok) {
    if (s->finished != 2) s->finished = ok ? 1 : 2;
}

// Waits for a save being written and takes its outcome in; its answer waits in `finished`.
void settle(mivo_slots *s) {
    mivo_slots_job *j = s->job;
    if (!j) return;
    j->writer.join();
    s->job = nullptr;
    take_outcome(s, j->copy);
    finish(s, j->ok);
    job_free(j);
}

}  // namespace

bool mivo_slots_autosave(mivo_slots *s) {
    if (!s) return false;
    settle(s);
    if (s->queued == 1) s->queued = 0;  // this autosave is the one asked for
    return autosave_now(s);
}

bool mivo_slots_save(mivo_slots *s, const char *dir) {
    if (!s || !dir) return false;
    settle(s);
    // A save into the set's own folder writes all an autosave would; one into the folder
    // queued is the one asked for.
    const bool own = dir[0] && strcmp(dir, s->dir) == 0;
    if ((s->queued == 1 && own) || (s->queued == 2 && strcmp(dir, s->queued_dir) == 0)) s->queued = 0;
    return save_now(s, dir);
}

namespace {

// Whether a save is being written: a save asked for now is queued behind it.
bool queue_behind(mivo_slots *s, const char *dir) {
    if (!s->job || s->job->done.load(std::memory_order_acquire)) return false;
    if (dir) {
        s->queued = 2;
        snprintf(s->queued_dir, sizeof s->queued_dir, "%s", dir);
    } else if (!s->queued) {
        s->queued = 1;
    }
    return true;
}

// The save queued behind the one just taken in, begun now (it may be done at once).
void begin_queued(mivo_slots *s) {
    const int kind = s->queued;
    s->queued = 0;
    if (kind == 1) mivo_slots_autosave_begin(s);
    if (kind == 2) {
        char dir[MIVO_SLOT_DIR_MAX];
        memcpy(dir, s->queued_dir, sizeof dir);
        mivo_slots_save_begin(s, dir);
    }
}

}  // namespace

void mivo_slots_autosave_begin(mivo_slots *s) {
    if (!s || queue_behind(s, nullptr)) return;
    settle(s);
    u64 fp = 0;
    const autosave_need need = autosave_ready(s, &fp);
    if (need == AUTOSAVE_REFUSED && s->dir[0]) return mivo_slots_save_begin(s, s->dir);
    if (need != AUTOSAVE_WRITE) {
        finish(s, need == AUTOSAVE_UNCHANGED);
        return;
    }
    s->job = job_begin(s, true, nullptr, fp, true);
    if (!s->job) finish(s, autosave_write(s, fp));
}

void mivo_slots_save_begin(mivo_slots *s, const char *dir) {
    if (!s || (dir && strlen(dir) < MIVO_SLOT_DIR_MAX && queue_behind(s, dir))) return;
    settle(s);
    if (!dir) {
        finish(s, false);
        return;
    }
    // What the save stores in the set itself is stored before the set is copied.
    u64 fp = s->saved_hash;
    bool valid = s->saved_valid;
    if (dir[0] && strcmp(dir, s->dir) == 0 && autosave_ready(s, &fp) != AUTOSAVE_REFUSED)
        valid = true;
    else if (s->current >= 0)
        store_difficulty(s, &s->slots[s->current]);
    s->job = job_begin(s, false, dir, fp, valid);
    if (!s->job) finish(s, save_now(s, dir));
}

bool mivo_slots_collect(mivo_slots *s, bool wait, bool *ok) {
    if (!s) return false;
    if (s->job && (wait || s->job->done.load(std::memory_order_acquire))) {
        settle(s);
        begin_queued(s);
        if (wait) settle(s);
    }
    if (!s->finished) return false;
    if (ok) *ok = s->finished == 1;
    s->finished = 0;
    return true;
}

bool mivo_slots_save_within(mivo_slots *s, const char *dir, int max_ms, bool *ok) {
    if (ok) *ok = false;
    if (!s || !dir) return true;
    mivo_slots_save_begin(s, dir);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(max_ms);
    while (s->job || s->queued) {
        if (s->job && s->job->done.load(std::memory_order_acquire)) {
            settle(s);
            begin_queued(s);
            continue;
        }
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    bool written = false;
    if (mivo_slots_collect(s, false, &written) && ok) *ok = written;
    return true;
}

const char *mivo_slots_failed_what(const mivo_slots *s) {
    if (!s || !s->settings_failed) return "the slots";
    for (int i = 0; i < MIVO_SLOT_COUNT; i++)
        if (s->slots[i].used && !s->unreadable[i] && (!s->file_valid[i] || s->conflict[i]))
            return "the slots and the settings file";
    return "the settings file";
}

bool mivo_slots_delete(mivo_slots *s, int slot) {
    if (bad(s, slot) || s->unreadable[slot]) return false;
    settle(s);
    char sd[MIVO_SLOT_DIR_MAX], p[MIVO_PATH_MAX], f[MIVO_PATH_MAX];
    if (slot_folder(s, sd) && record_path(sd, slot, p)) {
        saves_lock lock(s, s->dir);
        // Staging files and the copy go first, so that an interrupted erase never leaves a copy
        // that would bring the slot back half.
        for (const char *suffix : {".tmp", ".tmp.keys", ".autosave", ".autosave.keys", "", ".keys", ".roster"})
            if (with_suffix(p, suffix, f)) remove(f);
        s->slot_stamp[slot] = mivo_file_stamp_of(p);
    }
    empty_slot(s, slot);
    if (s->current == slot) {
        s->saved_valid = false;
        s->current = lowest_used(s);
        // The slot that becomes current brings its difficulty, as a load or a select does; the
        // next autosave would write the erased slot's into it otherwise.
        if (s->current >= 0) mivo_settings_set_difficulty(s->settings, s->slots[s->current].progress.difficulty);
    }
    return true;
}

bool mivo_slots_copy_current(mivo_slots *s, int slot) {
    if (bad(s, slot) || s->current < 0 || s->current == slot || s->unreadable[slot]) return false;
    settle(s);
    const int cur = s->current;
    // The live difficulty first, or the copy carries the one stored at the last select.
    store_difficulty(s, &s->slots[cur]);
    s->slots[slot] = s->slots[cur];
    s->slots[slot].used = true;
    memcpy(slot_kept(slot), slot_kept(cur), MIVO_ROSTER_KEEP);
    // Slot i's files on disk hold what was there before: the next save writes them all.
    s->file_valid[slot] = false;
    s->conflict[slot] = false;
    return mivo_slots_select(s, slot);
}

bool mivo_slots_follow_roster(mivo_slots *s) {
    if (!s) return false;
    mivo_slot_roster now{};
    slot_roster_take(&now);
    if (memcmp(&now, &s->roster, sizeof now) == 0) return false;
    settle(s);
    for (int i = 0; i < MIVO_SLOT_COUNT; i++)
        if (s->slots[i].used && !s->unreadable[i]) roster_recode(&s->slots[i], i, &s->roster, &now);
    s->roster = now;
    mivo_log("slots: the content numbers its dancers anew: each dancer's progress stays with its code");
    return true;
}

int mivo_slots_conflict(mivo_slots *s) {
    for (int i = 0; s && i < MIVO_SLOT_COUNT; i++)
        if (s->conflict[i]) return i;
    return -1;
}

bool mivo_slots_resolve(mivo_slots *s, int slot, bool use_copy) {
    if (bad(s, slot)) return false;
    settle(s);
    if (!s->conflict[slot] || !s->dir[0]) return false;
    char sd[MIVO_SLOT_DIR_MAX], p[MIVO_PATH_MAX], a[MIVO_PATH_MAX];
    if (!slot_folder(s, sd) || !record_path(sd, slot, p) || !with_suffix(p, ".autosave", a)) return false;
    saves_lock lock(s, s->dir);
    bool ok;
    if (use_copy) {
        mivo_slot copy;
        mivo_slot_reset(&copy);
        // A copy that cannot be read now is not given up for the slot: the choice stays open and
        // neither file is written until it is made.
        errno = 0;
        if (!slot_read(&copy, a)) {
            s->save_error = errno;
            char why[128];
            mivo_log_at(MIVO_LOG_ERROR, "slots: the autosave copy of slot %d cannot be read%s: the choice stays open\n",
                        slot + 1, mivo_because(errno, why, sizeof why));
            return false;
        }
        // The copy has no roster of its own: dancers added by content keep the slot's figures.
        roster_read(&copy, slot, p, &s->roster);
        copy.used = true;
        s->slots[slot] = copy;
        ok = slot_write(&s->slots[slot], p);
        s->slot_stamp[slot] = mivo_file_stamp_of(p);
        mivo_log("slots: slot %d %s", slot + 1, "takes its autosave copy");
    } else {
        ok = slot_write(&s->slots[slot], a);
        mivo_log("slots: slot %d %s", slot + 1, "kept, its autosave copy written again");
    }
    s->conflict[slot] = false;
    if (slot == s->current) {
        mivo_settings_set_difficulty(s->settings, s->slots[slot].progress.difficulty);
        // Only the slot's files were written: settings the file does not hold yet stay due.
        s->saved_valid = ok && s->settings_valid && settings_fingerprint(s) == s->settings_hash;
        s->saved_hash = slots_fingerprint(s, &s->slots[slot]);
    }
    return ok;
}

void mivo_slots_slot_name(const mivo_slots *s, int slot, char *out, int out_size) {
    if (!out || out_size <= 0) return;
    out[0] = 0;
    if (bad(s, slot)) return;
    if (s->slots[slot].name[0])
        snprintf(out, (size_t)out_size, "%s", s->slots[slot].name);
    else
        snprintf(out, (size_t)out_size, "%s %d", mivo_tr_text("slots.slot"), slot + 1);
}

bool mivo_slots_set_name(mivo_slots *s, int slot, const char *name) {
    if (bad(s, slot)) return false;
    char out[MIVO_SLOT_NAME_MAX + 1] = {};
    int n = 0;
    for (const char *c = name; c && *c && n < MIVO_SLOT_NAME_MAX; c++) {
        int ch = mivo_slot_name_char((u8)*c);
        if (!ch || (ch == ' ' && n == 0)) continue;
        out[n++] = (char)ch;
    }
    while (n > 0 && out[n - 1] == ' ') out[--n] = 0;
    memcpy(s->slots[slot].name, out, sizeof out);
    return true;
}
