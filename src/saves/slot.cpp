// slot.cpp -- one save slot's record body, keys file, roster text, fingerprints and names.
// Readers treat every file as hostile: sizes and counts are checked before use, and a slot
// is changed only by a read that succeeded.
#include "saves/slot_internal.h"

#include "saves/save.h"
#include "script/content.h"
#include "script/roster.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

int read_failure(int e) { return e == ENOENT || e == ENOTDIR ? 0 : e; }

namespace {

constexpr char KEYS_MAGIC[4] = {'A', 'C', 'T', '1'};
// Each face rebind in the keys file is a key and a pad bit. The keyboard's face keys are the
// input map's, so the key is read past and written as the keys (space, z, x) it always held.
constexpr s32 FACE_FILE_KEYS[3] = {32, 122, 120};
enum { DISC_DANCERS = MIVO_RECORDS_DISC_DANCERS, FIRST_ADDED = 14 };

bool valid_name_char(int c) {
    return c == ' ' || c == '!' || c == '-' || c == '.' || c == '?' || (c >= '0' && c <= '9') ||
           (c >= 'A' && c <= 'Z');
}

void put32(u8 *p, s32 v) { wr32(p, (u32)v); }

void unpack_name(mivo_slot *slot, const u8 *p) {
    char name[MIVO_SLOT_NAME_MAX + 1] = {};
    for (int i = 0; i < MIVO_SLOT_NAME_MAX && p[i]; i++) {
        if (!valid_name_char(p[i])) return;  // one bad character: no name at all
        name[i] = (char)p[i];
    }
    memcpy(slot->name, name, sizeof name);
}

void unpack(mivo_slot *slot, const mivo_save &save) {
    const u8 *r = save.payload;
    mivo_progress &p = slot->progress;
    u8 format = r[MIVO_SAVE_FORMAT_OFFSET];
    const u8 *t = r + MIVO_SAVE_TOTALS_OFFSET;
    p.best_score = rds32(t);
    p.best_combo = rds32(t + 4);
    p.total_score = rds32(t + 8);
    p.last_dancer = rds32(t + 12);
    p.last_stage = rds32(t + 16);
    for (int i = 0; i < DISC_DANCERS; i++) {
        p.dancer[i].best_score = rds32(r + MIVO_SAVE_DANCERS_OFFSET + 8 * i);
        p.dancer[i].total_score = rds32(r + MIVO_SAVE_DANCERS_OFFSET + 8 * i + 4);
    }
    if (format == 0) {
        u16 master = mivo_save_master(&save);
        p.songs_played = master & 0xFF;
        p.songs_cleared = master >> 8;
        for (int i = 0; i < DISC_DANCERS; i++) p.dancer[i].played = mivo_save_dancer_flag(&save, i);
        return;
    }
    mivo_records_unpack(&p.records, r);
    p.difficulty = mivo_save_difficulty(&save);
    mivo_mods_unpack(&p.mods, r + MIVO_SAVE_MODS_OFFSET);
    mivo_mods_unpack_goofs(&p.mods, r + MIVO_SAVE_GOOFS_OFFSET);
    p.mods.stage_order = r[MIVO_SAVE_ORDER_OFFSET] == 2;
    p.story_wins = rds32(r + MIVO_SAVE_STORY_OFFSET);
    p.story_win_score = rds32(r + MIVO_SAVE_STORY_OFFSET + 4);
    if (p.story_wins < 0 || p.story_win_score < 0) p.story_wins = p.story_win_score = 0;
    unpack_name(slot, r + MIVO_SAVE_NAME_OFFSET);
    p.songs_played = rds32(r + MIVO_SAVE_SONGS_OFFSET);
    p.songs_cleared = rds32(r + MIVO_SAVE_SONGS_OFFSET + 4);
    for (int i = 0; i < DISC_DANCERS; i++) p.dancer[i].played = r[MIVO_SAVE_PLAYS_OFFSET + i];
}

// A bounded reader over a whole file.
struct reader {
    const u8 *p;
    size_t left;
    bool s32v(s32 *v) {
        if (left < 4) return false;
        *v = rds32(p);
        p += 4;
        left -= 4;
        return true;
    }
};

// Reads "<path>.keys" into the slot: the default map when it is missing or damaged. Answers the
// system's error number when the file is there and cannot be read, else 0.
int read_keys(mivo_slot *slot, const char *path) {
    char kpath[MIVO_PATH_MAX];
    mivo_input_map_default(&slot->input);
    blob b{};
    if (!mivo_fmt(kpath, sizeof kpath, "%s.keys", path)) return 0;
    if (!blob_read_file(&b, kpath)) return read_failure(errno);
    reader in{b.data, b.size};
    s32 count = 0;
    if (b.size >= 4 && memcmp(b.data, KEYS_MAGIC, 4) == 0) {
        in.p += 4, in.left -= 4;
        bool whole = in.s32v(&count) && (u32)count <= MIVO_KEYS_ACTIONS_MAX;
        for (int a = 0; whole && a < count; a++) {
            s32 k0, k1;
            whole = in.s32v(&k0) && in.s32v(&k1);
            // A file may declare more actions than the map has: those are read past.
            if (whole && a < MIVO_ACTION_COUNT) mivo_input_map_set(&slot->input, a, k0, k1);
        }
        if (whole && count <= 15)
            for (int a = 16; a < MIVO_ACTION_COUNT; a++) mivo_input_map_set(&slot->input, a, -1, -1);
        if ((u32)count <= MIVO_KEYS_ACTIONS_MAX) mivo_input_map_add_escape(&slot->input);
        if (!whole) {
            blob_free(&b);
            return 0;
        }
    } else {
        int table[MIVO_KEYS_LEGACY_MAX];
        for (int &t : table) t = -1;
        bool whole = b.size >= 4;
        if (whole) {
            in.s32v(&count);
            whole = (u32)count <= MIVO_KEYS_LEGACY_MAX;
        }
        for (u32 i = 0; whole && i < (u32)count; i++) {
            s32 key, action;
            whole = in.s32v(&key) && in.s32v(&action);
            if (whole && (u32)key < MIVO_KEYS_LEGACY_MAX) table[key] = action;
        }
        mivo_input_map_from_actions(&slot->input, table);
        // Keys moved between actions may leave back or pause without a key: complete the map as
        // every load does, so that the map read is the map the next read gives back.
        mivo_input_map_add_escape(&slot->input);
        if (!whole) {
            blob_free(&b);
            return 0;
        }
    }
    mivo_rebind r;
    mivo_rebind_default(&r);
    bool all = true;
    for (int i = 0; i < 3 && all; i++) {
        s32 key, pad;
        all = in.s32v(&key) && in.s32v(&pad);
        if (all) r.pad[i] = pad;
    }
    if (all && mivo_rebind_valid(&r)) slot->rebind = r;
    blob_free(&b);
    return 0;
}

static_assert((int)MIVO_ROSTER_IDS == (int)MIVO_PROGRESS_DANCERS && (int)MIVO_ROSTER_CODE == (int)MIVO_SLOT_ROSTER_CODE,
              "a slot's roster holds the roster's ids and codes");

bool roster_has_dancers(const mivo_slot_roster *r) {
    for (int id = FIRST_ADDED; id < MIVO_PROGRESS_DANCERS; id++)
        if (r->code[id][0]) return true;
    return false;
}

// The lowest id of r holding code, -1 for none.
int roster_id_of(const mivo_slot_roster *r, const char *code) {
    for (int id = 0; id < MIVO_PROGRESS_DANCERS; id++)
        if (r->code[id][0] && strcmp(r->code[id], code) == 0) return id;
    return -1;
}

// Parses "code cleared played best total" with single-space-or-more separators; every number
// must fit a signed 32-bit value.
bool parse_roster_line(std::string_view line, char *code, s32 *v) {
    size_t i = 0;
    auto skip = [&] {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) i++;
    };
    skip();
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') i++;
    if (i == start || i - start > 15) return false;
    memcpy(code, line.data() + start, i - start);
    code[i - start] = 0;
    for (int k = 0; k < 4; k++) {
        skip();
        size_t s = i;
        if (i < line.size() && (line[i] == '-' || line[i] == '+')) i++;
        size_t digits = i;
        while (i < line.size() && line[i] >= '0' && line[i] <= '9') i++;
        if (i == digits || i - digits > 10) return false;
        char num[16] = {};
        memcpy(num, line.data() + s, i - s);
        long long n = strtoll(num, nullptr, 10);
        if (n < INT32_MIN || n > INT32_MAX) return false;
        v[k] = (s32)n;
    }
    return true;
}

}  // namespace

int mivo_slot_name_char(int c) {
    if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
    return valid_name_char(c) ? c : 0;
}

void mivo_slot_reset(mivo_slot *slot) {
    if (!slot) return;
    memset(slot, 0, sizeof *slot);
    slot->progress.difficulty = 1;
    slot->progress.last_dancer = slot->progress.last_stage = -1;
    mivo_mods_default(&slot->progress.mods);
    mivo_input_map_default(&slot->input);
    mivo_rebind_default(&slot->rebind);
}

int mivo_progress_last_dancer(const mivo_progress *p) {
    if (!p || p->last_dancer < 0 || p->last_dancer >= MIVO_PROGRESS_DANCERS) return -1;
    return mivo_roster_has(p->last_dancer) ? p->last_dancer : -1;
}

int mivo_progress_last_stage(const mivo_progress *p) {
    if (!p || p->last_stage < 0 || p->last_stage >= mivo_content_stage_count()) return -1;
    return p->last_stage;
}

void slot_pack(const mivo_slot *slot, u8 *r) {
    mivo_save save;
    mivo_save_init(&save);
    u8 *s = save.payload;
    const mivo_progress &p = slot->progress;
    mivo_records_pack(&p.records, s);
    mivo_save_set_difficulty(&save, p.difficulty);
    mivo_mods_pack(&p.mods, s + MIVO_SAVE_MODS_OFFSET);
    mivo_mods_pack_goofs(&p.mods, s + MIVO_SAVE_GOOFS_OFFSET);
    put32(s + MIVO_SAVE_STORY_OFFSET, p.story_wins);
    put32(s + MIVO_SAVE_STORY_OFFSET + 4, p.story_win_score);
    s[MIVO_SAVE_ORDER_OFFSET] = (u8)(p.mods.stage_order + 1);
    const s32 totals[5] = {p.best_score, p.best_combo, p.total_score, p.last_dancer, p.last_stage};
    for (int i = 0; i < 5; i++) put32(s + MIVO_SAVE_TOTALS_OFFSET + 4 * i, totals[i]);
    for (int i = 0; i < MIVO_SLOT_NAME_MAX && slot->name[i]; i++) s[MIVO_SAVE_NAME_OFFSET + i] = (u8)slot->name[i];
    for (int i = 0; i < DISC_DANCERS; i++) {
        put32(s + MIVO_SAVE_DANCERS_OFFSET + 8 * i, p.dancer[i].best_score);
        put32(s + MIVO_SAVE_DANCERS_OFFSET + 8 * i + 4, p.dancer[i].total_score);
        s[MIVO_SAVE_PLAYS_OFFSET + i] = (u8)clampi(p.dancer[i].played, 0, 255);
    }
    put32(s + MIVO_SAVE_SONGS_OFFSET, p.songs_played);
    put32(s + MIVO_SAVE_SONGS_OFFSET + 4, p.songs_cleared);
    s[MIVO_SAVE_FORMAT_OFFSET] = MIVO_SAVE_SLOT_FORMAT;
    memcpy(r, s, MIVO_SAVE_PAYLOAD_SIZE);
}

bool slot_read(mivo_slot *slot, const char *path, bool *keys_failed) {
    if (keys_failed) *keys_failed = false;
    if (!slot || !path) return false;
    mivo_save save;
    errno = 0;
    if (!mivo_save_read(&save, path)) {
        errno = read_failure(errno);
        return false;
    }
    u8 format = save.payload[MIVO_SAVE_FORMAT_OFFSET];
    if (format != 0 && format != 2 && format != 3) {
        errno = 0;
        return false;
    }
    mivo_slot scratch = *slot;
    unpack(&scratch, save);
    if (const int e = read_keys(&scratch, path)) {
        if (keys_failed) *keys_failed = true;
        errno = e;
        return false;
    }
    *slot = scratch;
    return true;
}

void keys_emit(const mivo_slot *slot, mivo_sink *sink) {
    u8 buf[4 + 4 + MIVO_ACTION_COUNT * 8 + 3 * 8];
    u8 *p = buf;
    memcpy(p, KEYS_MAGIC, 4);
    wr32(p + 4, MIVO_ACTION_COUNT);
    p += 8;
    for (int a = 0; a < MIVO_ACTION_COUNT; a++, p += 8) {
        put32(p, mivo_input_map_key(&slot->input, a, 0));
        put32(p + 4, mivo_input_map_key(&slot->input, a, 1));
    }
    for (int i = 0; i < 3; i++, p += 8) {
        put32(p, FACE_FILE_KEYS[i]);
        put32(p + 4, slot->rebind.pad[i]);
    }
    mivo_sink_write(sink, buf, sizeof buf);
}

void slot_roster_take(mivo_slot_roster *r) {
    // Cleared whole first: the record is compared byte for byte, the bytes after each code too.
    memset(r, 0, sizeof *r);
    const int count = mivo_roster_count();
    for (int id = 0; id < MIVO_PROGRESS_DANCERS; id++)
        snprintf(r->code[id], sizeof r->code[id], "%.*s", (int)sizeof r->code[id] - 1,
                 id < count && mivo_roster_has(id) ? mivo_roster_codes_store[id] : "");
}

namespace {

// The roster file's text: a line per dancer of r added by content, then the kept text.
std::string roster_text(const mivo_slot *slot, const char *kept, const mivo_slot_roster *r) {
    const mivo_progress &p = slot->progress;
    std::string text;
    char line[MIVO_ROSTER_LINE + 2];
    for (int id = FIRST_ADDED; id < MIVO_PROGRESS_DANCERS; id++) {
        if (!r->code[id][0]) continue;
        snprintf(line, sizeof line, "%s %d %d %d %d\n", r->code[id], p.records.cleared[id] ? 1 : 0, p.dancer[id].played,
                 p.dancer[id].best_score, p.dancer[id].total_score);
        text += line;
    }
    if (kept) text += kept;
    return text;
}

}  // namespace

void roster_emit(const mivo_slot *slot, const char *kept, const mivo_slot_roster *r, mivo_sink *sink) {
    const std::string text = roster_text(slot, kept, r);
    mivo_sink_write(sink, text.data(), text.size());
}

bool roster_wanted(const char *kept, const mivo_slot_roster *r) { return (kept && kept[0]) || roster_has_dancers(r); }

namespace {

// Whether a file's bytes are what the slot set writes as that kind: a record begins with the
// save magic (a damaged save of ours is still one), a keys file with its tag, a roster is lines
// that parse as roster lines, "last" is a number and a line feed.
bool reads_as(slot_file_kind kind, std::string_view b) {
    switch (kind) {
    case SLOT_FILE_RECORD:
        return b.size() >= MIVO_SAVE_MAGIC_LEN && memcmp(b.data(), MIVO_SAVE_MAGIC, MIVO_SAVE_MAGIC_LEN) == 0;
    case SLOT_FILE_KEYS:
        return b.size() >= 4 && memcmp(b.data(), KEYS_MAGIC, 4) == 0;
    case SLOT_FILE_ROSTER:
        while (!b.empty()) {
            size_t end = b.find('\n');
            std::string_view line = b.substr(0, end);
            b.remove_prefix(end == std::string_view::npos ? b.size() : end + 1);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            char code[16];
            s32 v[4];
            if (line.size() > MIVO_ROSTER_LINE || !parse_roster_line(line, code, v)) return false;
        }
        return true;
    case SLOT_FILE_LAST: {
        size_t i = b.size() > 1 && b[0] == '-' ? 1 : 0, digits = i;
        while (i < b.size() && b[i] >= '0' && b[i] <= '9') i++;
        return i > digits && i < 12 && b.substr(i) == "\n";
    }
    }
    return false;
}

}  // namespace

bool slot_file_claim(const char *path, slot_file_kind kind) {
    auto ours = [](const u8 *data, size_t size, const void *ctx) {
        return reads_as(*(const slot_file_kind *)ctx, std::string_view((const char *)data, size));
    };
    // A "last" that is not the slot set's (the user's own, in a folder given with --settings) is
    // left alone; a record that does not read is a damaged save of ours, replaced.
    if (kind == SLOT_FILE_LAST && mivo_foreign_file(path, ours, &kind, "a save")) return false;
    return mivo_release_foreign_link(path, ours, &kind, "a save");
}

bool slot_write(const mivo_slot *slot, const char *path) {
    if (!slot || !path) return false;
    mivo_save save;
    slot_pack(slot, save.payload);
    char kpath[MIVO_PATH_MAX];
    if (!mivo_fmt(kpath, sizeof kpath, "%s.keys", path)) return false;
    if (!slot_file_claim(path, SLOT_FILE_RECORD) || !slot_file_claim(kpath, SLOT_FILE_KEYS)) return false;
    if (!mivo_save_write(&save, path)) return false;
    return mivo_sink_write_atomic(
        kpath, [](mivo_sink *o, const void *ctx) { keys_emit((const mivo_slot *)ctx, o); }, slot);
}

bool roster_write(const mivo_slot *slot, const char *path, const char *kept, const mivo_slot_roster *r) {
    if (!slot || !path || !r) return false;
    char rpath[MIVO_PATH_MAX];
    if (!mivo_fmt(rpath, sizeof rpath, "%s.roster", path)) return false;
    if (!roster_wanted(kept, r)) return remove(rpath) == 0 || errno == ENOENT;
    if (!slot_file_claim(rpath, SLOT_FILE_ROSTER)) return false;
    struct roster_of {
        const mivo_slot *slot;
        const char *kept;
        const mivo_slot_roster *r;
    } what{slot, kept, r};
    return mivo_sink_write_atomic(
        rpath,
        [](mivo_sink *o, const void *ctx) {
            const roster_of *w = (const roster_of *)ctx;
            roster_emit(w->slot, w->kept, w->r, o);
        },
        &what);
}

namespace {

// Reads roster text into the slot (dancers of r) and the kept text (the others);
// kept must not point into text.
void roster_parse(mivo_slot *slot, char *kept, std::string_view text, const mivo_slot_roster *r) {
    if (kept) kept[0] = 0;
    size_t kept_len = 0;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.size() > MIVO_ROSTER_LINE || line.find('\0') != std::string_view::npos) continue;
        char code[16];
        s32 v[4];
        if (!parse_roster_line(line, code, v)) continue;
        int id = roster_id_of(r, code);
        if (id >= FIRST_ADDED && id < MIVO_PROGRESS_DANCERS) {
            slot->progress.records.cleared[id] = v[0] != 0;
            slot->progress.dancer[id].played = v[1];
            slot->progress.dancer[id].best_score = v[2];
            slot->progress.dancer[id].total_score = v[3];
        } else if (id < 0 && kept && kept_len + line.size() + 1 <= MIVO_ROSTER_KEEP - 1) {
            memcpy(kept + kept_len, line.data(), line.size());
            kept_len += line.size();
            kept[kept_len++] = '\n';
            kept[kept_len] = 0;
        }
    }
}

}  // namespace

int roster_read(mivo_slot *slot, char *kept, const char *path, const mivo_slot_roster *r) {
    if (kept) kept[0] = 0;
    char rpath[MIVO_PATH_MAX];
    blob b{};
    if (!slot || !path || !r || !mivo_fmt(rpath, sizeof rpath, "%s.roster", path)) return 0;
    if (!blob_read_file(&b, rpath)) return read_failure(errno);
    roster_parse(slot, kept, std::string_view((const char *)b.data, b.size), r);
    blob_free(&b);
    return 0;
}

void roster_recode(mivo_slot *slot, char *kept, const mivo_slot_roster *from, const mivo_slot_roster *to) {
    if (!slot || !from || !to || memcmp(from, to, sizeof *from) == 0) return;
    // The figures go through the roster file's own text: what a save under `from` and a load
    // under `to` would make of them.
    const std::string text = roster_text(slot, kept, from);
    mivo_progress &p = slot->progress;
    const int last = p.last_dancer;
    for (int id = FIRST_ADDED; id < MIVO_PROGRESS_DANCERS; id++) {
        p.records.cleared[id] = 0;
        p.dancer[id] = mivo_dancer_progress{};
    }
    roster_parse(slot, kept, text, to);
    if (last >= FIRST_ADDED && last < MIVO_PROGRESS_DANCERS)
        p.last_dancer = from->code[last][0] ? roster_id_of(to, from->code[last]) : -1;
}

namespace {

void pair_into(const mivo_slot *slot, mivo_sink *sink) {
    u8 record[MIVO_SAVE_PAYLOAD_SIZE];
    slot_pack(slot, record);
    mivo_sink_write(sink, record, sizeof record);
    keys_emit(slot, sink);
}

}  // namespace

u64 slot_pair_fingerprint(const mivo_slot *slot) {
    mivo_sink sink;
    mivo_sink_init(&sink, nullptr);
    pair_into(slot, &sink);
    return sink.hash;
}

void slot_files_emit(const mivo_slot *slot, const char *kept, const mivo_slot_roster *r, mivo_sink *sink) {
    pair_into(slot, sink);
    if (roster_wanted(kept, r)) roster_emit(slot, kept, r, sink);
}

u64 slot_files_fingerprint(const mivo_slot *slot, const char *kept, const mivo_slot_roster *r) {
    mivo_sink sink;
    mivo_sink_init(&sink, nullptr);
    slot_files_emit(slot, kept, r, &sink);
    return sink.hash;
}
