// stage_layers.cpp -- the stage file stack, its merge rule and the stage parse, section by
// section. Every step stops the parse at its first recorded error; nothing is stored before its
// count has been checked against the record's array.
#include "script/stage_layers.h"

#include "game/region.h"
#include "script/chart.h"
#include "script/custom_stages.h"
#include "script/mods.h"
#include "script/mvdt.h"

#include <lua.hpp>

#include <cctype>
#include <cstdarg>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace {

// A lookup result: the file and the index of the section in it. A null f with sec -1 means nothing
// was found, so f has to be tested before sec is used. The files stay owned by the mivo_layers.
struct found {
    const mvdt *f;
    int sec;
};

// The last file that has section `sec` (and the key, when given).
found lay_find(const mivo_layers *L, const char *sec, const char *key) {
    // Walks from the last file added to the first, so later files win. With a key the merge is per
    // key: if the last file's [stage] has only song, music still comes from a file below it.
    // Without a key the last file having the section supplies it whole, and rows of lower files
    // are not mixed in.
    for (int i = L->n - 1; i >= 0; i--) {
        int s = mvdt_section(L->f[i], sec);
        if (s >= 0 && (!key || mvdt_has(L->f[i], s, key))) return {L->f[i], s};
    }
    return {nullptr, -1};
}

// Counts an empty section as present, since no key is asked for.
bool has_any(const mivo_layers *L, const char *sec) { return lay_find(L, sec, nullptr).f != nullptr; }

// Null for an empty stack; lay_open refuses such a stack, so a parse after it has a file to name
// in its messages.
const mvdt *last_file(const mivo_layers *L) { return L->n > 0 ? L->f[L->n - 1] : nullptr; }

// The file a message names: f, else the last file of the stack.
const mvdt *at(const mivo_layers *L, const mvdt *f) { return f ? f : last_file(L); }

// The error text doubles as the stop flag. Readers that return nothing report failure only through
// it, so the caller has to test this after each one before going on.
bool failed(const mivo_layers *L) { return L->err[0] != 0; }

// Exactly n values of a merged key; "[sec] key: n values are required" when absent.
bool lay_need(mivo_layers *L, const char *sec, const char *key, s64 *out, int n, s64 lo, s64 hi) {
    // A negative count means lay_ints has already recorded its message, so only 0, the absent key,
    // gets a message here. The result is true only when out is completely filled.
    int got = lay_ints(L, sec, key, out, n, true, lo, hi);
    if (got == 0) mvdt_failf(last_file(L), 0, L->err, sizeof L->err, "[%s] %s: %d values are required", sec, key, n);
    return got == n;
}

// One value of a merged key, or def when absent; false on error.
bool lay_one(mivo_layers *L, const char *sec, const char *key, s64 lo, s64 hi, s64 def, s64 *v) {
    // *v receives the default only for an absent key. A value that is present but out of range is
    // an error and is never replaced by the default.
    int got = lay_ints(L, sec, key, v, 1, true, lo, hi);
    if (got == 0) *v = def;
    return got >= 0;
}

// The merged key's first value as text; false when absent.
bool lay_text(const mivo_layers *L, const char *sec, const char *key, char *out, size_t n) {
    // out becomes an empty string when the key is absent, so callers may compare it without
    // testing the result first; a required word then fails its comparison like an unknown one.
    found x = lay_find(L, sec, key);
    out[0] = 0;
    return x.f && mvdt_text(x.f, x.sec, key, out, n);
}

// Line of the merged key for a message, or 0 when no file has it, the same value messages about a
// whole section pass.
int lay_line(const mivo_layers *L, const char *sec, const char *key) {
    found x = lay_find(L, sec, key);
    return x.f ? mvdt_key_line(x.f, x.sec, key) : 0;
}

// A key of one section of one file: exactly n integers lo..hi, required ("<key> is required").
bool need_in(mivo_layers *L, const mvdt *f, int sec, const char *key, s64 *out, int n, s64 lo, s64 hi) {
    // Reads from the one section given and does not fall back to lower files: repeated groups such
    // as [cycler] are taken from a single file, so a key missing there is an error even if another
    // file has it.
    int got = mvdt_check_ints(f, sec, key, out, n, true, lo, hi, L->err, sizeof L->err);
    if (got == 0) mvdt_failf(at(L, f), mvdt_item_line(f, sec, 0), L->err, sizeof L->err, "%s is required", key);
    return got == n;
}

// The casts cut silently, so the range has to be checked before the copy; callers pass limits of
// -32768 .. 32767 here and 0 .. 255 to copy_u8.
void copy_s16(s16 *dst, const s64 *src, int n) {
    for (int i = 0; i < n; i++) dst[i] = (s16)src[i];
}
void copy_u8(u8 *dst, const s64 *src, int n) {
    for (int i = 0; i < n; i++) dst[i] = (u8)src[i];
}

// Whole text as a decimal number (strtod), into *v.
bool decimal(const char *text, f64 *v) {
    // strtod on an empty string consumes nothing and leaves end at the terminator, which the test
    // below would accept as the number 0.
    if (!*text) return false;
    char *end = nullptr;
    *v = strtod(text, &end);
    // The whole text has to be used up, so "120x" is refused, and so are the infinities and NaN
    // that strtod can answer.
    return end && *end == 0 && std::isfinite(*v);
}

// Fills the floor from the merged [floor] keys and the [floor_tiles] rows. It returns at the first
// error, and present is set last, so a floor that was only partly read is never marked present.
void read_floor(mivo_layers *L, mivo_floor_def *fl) {
    s64 v[9];
    static const char *const keys[] = {"x0", "z0", "step", "cols", "rows", "tim"};
    s64 k[6];
    for (int i = 0; i < 6; i++) {
        // The values are held in 64 bits until the checks below, so the product cols x rows cannot
        // overflow and nothing is narrowed before its range is known.
        if (!lay_need(L, "floor", keys[i], v, 1, -32768, 32767)) return;
        k[i] = v[0];
    }
    // The grid's sides are held in bytes: a side above 255 would be stored cut (256 as 0).
    if (k[3] < 1 || k[4] < 1 || k[3] > 255 || k[4] > 255 || k[3] * k[4] > MIVO_CONTENT_FLOOR_TILES) {
        mvdt_failf(at(L, lay_find(L, "floor", "cols").f), lay_line(L, "floor", "cols"), L->err, sizeof L->err, "[floor] cols x rows out of range");
        return;
    }
    fl->x0 = (s16)k[0];
    fl->z0 = (s16)k[1];
    fl->step = (s16)k[2];
    fl->cols = (u8)k[3];
    fl->rows = (u8)k[4];
    fl->tim = (s8)k[5];
    char word[16];
    // A missing colour leaves word empty, which matches neither name, so the key is required.
    lay_text(L, "floor", "colour", word, sizeof word);
    if (strcmp(word, "rgb") != 0 && strcmp(word, "ncds") != 0) {
        mvdt_failf(at(L, lay_find(L, "floor", "colour").f), lay_line(L, "floor", "colour"), L->err, sizeof L->err, "[floor] colour: rgb or ncds");
        return;
    }
    // Only rgb and ncds get this far, so the first letter is enough to tell them apart.
    fl->colour = word[0] == 'n';
    if (!lay_need(L, "floor", "rgb", v, 3, 0, 255)) return;
    copy_u8(fl->rgb, v, 3);
    // The normal is optional: 0 values leaves the field as it was, zero in a slot cleared by
    // parse_stage_layers.
    int got = lay_ints(L, "floor", "normal", v, 3, true, -32768, 32767);
    if (got < 0) return;
    if (got == 3) copy_s16(fl->normal, v, 3);
    if (!lay_one(L, "floor", "eye_above", 0, 1, 0, v)) return;
    fl->eye_above = v[0] != 0;
    // The tiles come whole from one file, while cols and rows are merged key by key and may come
    // from another. A file that changes only cols therefore fails the row count below unless the
    // product stays the same: 4 x 3 needs 12 rows.
    found t = lay_find(L, "floor_tiles", nullptr);
    int tiles = fl->cols * fl->rows;
    int cols = t.f ? mvdt_columns(t.f, t.sec) : 0;
    if (!t.f || (cols != 9 && cols != 10) || mvdt_rows(t.f, t.sec) != tiles) {
        mvdt_failf(at(L, t.f), 0, L->err, sizeof L->err, "[floor_tiles]: one row of 9 or 10 per tile");
        return;
    }
    for (int r = 0; r < tiles; r++) {
        s64 cell[10] = {};
        int line = mvdt_row_line(t.f, t.sec, r);
        // The section has one column count, but each row is checked again, because a row may hold
        // fewer integers or a value that is not one.
        if (mvdt_row_ints(t.f, t.sec, r, cell, 10) != cols) {
            mvdt_failf(at(L, t.f), line, L->err, sizeof L->err, "9 or 10 bytes are required");
            return;
        }
        for (int i = 0; i < cols; i++)
            if (cell[i] < 0 || cell[i] > 255) {
                mvdt_failf(at(L, t.f), line, L->err, sizeof L->err, "bytes are required");
                return;
            }
        // Each tile takes 8 bytes of uv, so tile 2 starts at byte 16. The ninth value goes to
        // clut_rows and the optional tenth to bins, which is 0 in a table of nine columns.
        copy_u8(&fl->uv[r * 8], cell, 8);
        fl->clut_rows[r] = (u8)cell[8];
        fl->bins[r] = cols == 10 ? (u8)cell[9] : 0;
    }
    fl->present = true;
}

// The last file's sections `name` (a repeated group); none after "too many [name] sections".
found repeated(mivo_layers *L, const char *name, int max) {
    // Starts at the first section found in the winning file and follows its namesakes in that file
    // only. A later file with one such section therefore replaces the whole group of the files
    // below it.
    found x = lay_find(L, name, nullptr);
    int count = 0;
    // For an absent section x.f is null and the count stays 0, so x is returned as not found with
    // no error recorded. Callers return on a null f in both cases, and failed() tells the two
    // apart.
    for (int s = x.sec; x.f && s >= 0; s = mvdt_section_next(x.f, s, name)) count++;
    if (count <= max) return x;
    mvdt_failf(x.f, 0, L->err, sizeof L->err, "too many [%s] sections", name);
    return {nullptr, -1};
}

// Reads the four keys of one light by its stem: "light1" gives light1_bk, light1_lcm, light1_e0
// and light1_e2. On an error the key stays partly filled, so the caller must test failed() before
// counting it.
void read_light(mivo_layers *L, const mvdt *f, int sec, const char *stem, mivo_light_key *k) {
    char key[32];
    s64 v[9];
    snprintf(key, sizeof key, "%s_bk", stem);
    if (!need_in(L, f, sec, key, v, 3, 0, 255)) return;
    copy_u8(k->bk, v, 3);
    snprintf(key, sizeof key, "%s_lcm", stem);
    if (!need_in(L, f, sec, key, v, 9, -32768, 32767)) return;
    copy_s16(k->lcm, v, 9);
    snprintf(key, sizeof key, "%s_e0", stem);
    if (!need_in(L, f, sec, key, v, 3, -32768, 32767)) return;
    copy_s16(k->e0, v, 3);
    snprintf(key, sizeof key, "%s_e2", stem);
    if (!need_in(L, f, sec, key, v, 3, -32768, 32767)) return;
    copy_s16(k->e2, v, 3);
}

void read_retargets(mivo_layers *L, mivo_stage_def *st) {
    found x = repeated(L, "retarget", MIVO_CONTENT_RETARGETS);
    if (!x.f) return;
    static const char *const blend_words[] = {"colour", "matrix", "euler"};
    for (int s = x.sec; s >= 0 && !failed(L); s = mvdt_section_next(x.f, s, "retarget")) {
        // Fills the next free slot in place and raises the count only at the end, so a retarget
        // that fails halfway is not counted. The group was limited to the array's size by
        // repeated().
        mivo_light_retarget &r = st->retargets[st->retarget_count];
        memset(&r, 0, sizeof r);
        // A pointer into the stage record, not a copy of the text: the retarget is valid only
        // while that record stays where it is.
        r.code = st->code;
        char word[32] = "";
        mvdt_text(x.f, s, "trigger", word, sizeof word);
        r.trigger = -1;
        // Turns the word into its index among the seven trigger names. No match leaves -1, which
        // is reported below.
        for (int t = 0; t < 7; t++)
            if (strcmp(word, mivo_light_trigger_name(t)) == 0) r.trigger = t;
        if (r.trigger < 0) {
            mvdt_failf(at(L, x.f), mvdt_key_line(x.f, s, "trigger"), L->err, sizeof L->err, "an unknown trigger");
            return;
        }
        s64 v[9];
        if (!need_in(L, x.f, s, "interval", v, 1, INT32_MIN, INT32_MAX)) return;
        r.interval = (s32)v[0];
        // Only the two TIER2 triggers need a beat; with the others a beat key is not read and the
        // field stays 0.
        if (r.trigger == MIVO_LR_TIER2_EARLY || r.trigger == MIVO_LR_TIER2_LATE) {
            if (!need_in(L, x.f, s, "beat", v, 1, -32768, 32767)) return;
            r.beat = (s32)v[0];
        }
        int nb = mvdt_count(x.f, s, "blends");
        for (int i = 0; i < nb; i++) {
            mvdt_text_at(x.f, s, "blends", i, word, sizeof word);
            int bit = 0;
            for (int b = 0; b < 3; b++)
                if (strcmp(word, blend_words[b]) == 0) bit = 1 << b;
            if (!bit) {
                mvdt_failf(at(L, x.f), mvdt_key_line(x.f, s, "blends"), L->err, sizeof L->err, "colour, matrix or euler");
                return;
            }
            // Blends combine as bits: colour is 1, matrix 2 and euler 4, so "colour euler" gives
            // 5. With no blends key the loop does not run and the mask stays 0.
            r.blends |= bit;
        }
        read_light(L, x.f, s, "light1", &r.key[0]);
        read_light(L, x.f, s, "light2", &r.key[1]);
        r.nkeys = 2;
        // light0 is optional and recognised by its _bk key alone; once that is there, the other
        // three are required. It is stored third, after light1 and light2, so key[2] is valid only
        // when nkeys is 3.
        if (!failed(L) && mvdt_has(x.f, s, "light0_bk")) {
            read_light(L, x.f, s, "light0", &r.key[2]);
            r.nkeys = 3;
        }
        if (!failed(L)) st->retarget_count++;
    }
}

void read_tables(mivo_layers *L, mivo_stage_def *st) {
    found x = lay_find(L, "tables", nullptr);
    if (!x.f) return;
    // Each key of the section is one table, its name the table's name and its values the entries.
    // The section is taken whole from the last file that has it, so tables of lower files are
    // dropped.
    int keys = mvdt_keys(x.f, x.sec);
    if (keys > MIVO_CONTENT_TABLES) {
        mvdt_failf(at(L, x.f), mvdt_item_line(x.f, x.sec, MIVO_CONTENT_TABLES), L->err, sizeof L->err, "too many tables");
        return;
    }
    for (int i = 0; i < keys; i++) {
        mivo_table_def &t = st->tables[i];
        int line = mvdt_item_line(x.f, x.sec, i);
        int n = mvdt_key_count(x.f, x.sec, i);
        // Checked before any value is stored, since the loop below writes straight into the fixed
        // arrays.
        if (n > MIVO_CONTENT_TABLE_VALUES) {
            mvdt_failf(at(L, x.f), line, L->err, sizeof L->err, "a table of values 0 .. 65535, not too long");
            return;
        }
        mvdt_key_name(x.f, x.sec, i, t.name, sizeof t.name);
        for (int j = 0; j < n; j++) {
            s64 v = 0;
            if (mvdt_key_value(x.f, x.sec, i, j, &v, nullptr, 0) != MVDT_INT || v < 0 || v > 65535) {
                mvdt_failf(at(L, x.f), line, L->err, sizeof L->err, "a value 0 .. 65535 is required");
                return;
            }
            // Both widths are kept so that a table can be read either way. v8 holds just the low
            // byte: 300 is stored as 300 in v16 and as 44 in v8.
            t.v16[j] = (u16)v;
            t.v8[j] = (u8)v;
        }
        t.count = n;
        // Raised after each complete table, so the count never includes one whose values failed.
        st->table_count = i + 1;
    }
}

// Packs the runs one after another into d->bytes, each span recording its offset, length and start
// there. Runs "0aff" and "10" give spans of 2 bytes at 0 and 1 byte at 2. d must arrive cleared,
// because spans are appended to its count while total starts at 0.
void read_disc_bytes(mivo_layers *L, mivo_disc_bytes *d) {
    found x = lay_find(L, "disc_bytes", nullptr);
    if (!x.f) return;
    int total = 0;
    for (int r = 0; r < mvdt_rows(x.f, x.sec); r++) {
        int line = mvdt_row_line(x.f, x.sec, r);
        s64 off = 0;
        char text[1100];
        if (mvdt_row_value(x.f, x.sec, r, 0, &off, nullptr, 0) != MVDT_INT ||
            mvdt_row_value(x.f, x.sec, r, 1, nullptr, text, sizeof text) != MVDT_STRING) {
            mvdt_failf(at(L, x.f), line, L->err, sizeof L->err, "[disc_bytes]: an offset and a string of hex bytes are required");
            return;
        }
        // Two digits make a byte, so an odd length is refused, as is an empty run. The span count
        // and the byte total are both checked before anything is written.
        size_t len = strlen(text);
        // Offsets are held in 32 bits: a larger one would name another place of the overlay.
        if (off < 0 || off > (s64)UINT32_MAX || len < 2 || len % 2 || d->count >= MIVO_DISC_SPANS ||
            total + (int)(len / 2) > MIVO_DISC_BYTES) {
            mvdt_failf(at(L, x.f), line, L->err, sizeof L->err, "[disc_bytes]: a bad or too long run");
            return;
        }
        // The digits are checked in a pass of their own, so a run with a bad one takes no span and
        // stores no bytes.
        for (size_t i = 0; i < len; i++)
            if (mivo_hex_digit(text[i]) < 0) {
                mvdt_failf(at(L, x.f), line, L->err, sizeof L->err, "[disc_bytes]: not hex");
                return;
            }
        auto &span = d->span[d->count++];
        span.off = (u32)off;
        span.len = (u16)(len / 2);
        span.at = (u16)total;
        for (size_t i = 0; i < len; i += 2) d->bytes[total++] = (u8)(mivo_hex_digit(text[i]) << 4 | mivo_hex_digit(text[i + 1]));
    }
}

void read_cyclers(mivo_layers *L, mivo_stage_def *st) {
    found x = repeated(L, "cycler", MIVO_CONTENT_CYCLERS);
    if (!x.f) return;
    for (int s = x.sec; s >= 0 && !failed(L); s = mvdt_section_next(x.f, s, "cycler")) {
        mivo_clut_cycler &c = st->cyclers[st->cycler_count];
        memset(&c, 0, sizeof c);
        // Room for 64 pairs, the most that sources may hold; the count is checked before the array
        // is filled.
        s64 v[128];
        if (!need_in(L, x.f, s, "dst", v, 2, 0, 255)) return;
        c.dst_res = (u8)v[0];
        c.dst_row = (u8)v[1];
        if (!need_in(L, x.f, s, "rows", v, 1, 0, 255)) return;
        c.rows = (u8)v[0];
        if (!need_in(L, x.f, s, "tier", v, 1, 0, 255)) return;
        c.trigger_tier = (u8)v[0];
        if (!need_in(L, x.f, s, "first", v, 1, 0, 65535)) return;
        c.first = (u16)v[0];
        if (!need_in(L, x.f, s, "step", v, 1, 0, 65535)) return;
        c.step = (u16)v[0];
        // A negative count stands for a missing key, which has no line of its own, so the message
        // then points at the section's first item.
        int n = mvdt_count(x.f, s, "sources");
        if (n < 2 || n > 128 || n % 2) {
            mvdt_failf(at(L, x.f), n < 0 ? mvdt_item_line(x.f, s, 0) : mvdt_key_line(x.f, s, "sources"), L->err, sizeof L->err, "1 .. 64 entry row pairs");
            return;
        }
        if (mvdt_check_ints(x.f, s, "sources", v, n, true, 0, 255, L->err, sizeof L->err) != n) return;
        // The values are entry and row in turn: six of them make three sources, source 1 taking
        // v[2] and v[3].
        c.nsrc = (u8)(n / 2);
        for (int i = 0; i < c.nsrc; i++) {
            c.src[i].res = (u8)v[2 * i];
            c.src[i].row = (u8)v[2 * i + 1];
        }
        // Delays are read only when step is 0; with any other step the key is ignored and delta
        // stays zero.
        if (c.step == 0 && mvdt_has(x.f, s, "delays")) {
            // -2 marks a wrong number of delays, which still needs a message. Any other failure
            // has been reported by mvdt_check_ints, and its text must not be overwritten.
            int got = mvdt_count(x.f, s, "delays") == c.nsrc
                          ? mvdt_check_ints(x.f, s, "delays", v, c.nsrc, true, 0, 65535, L->err, sizeof L->err)
                          : -2;
            if (got == -2) mvdt_failf(at(L, x.f), mvdt_key_line(x.f, s, "delays"), L->err, sizeof L->err, "one delay per source");
            if (got != c.nsrc) return;
            for (int i = 0; i < c.nsrc; i++) c.delta[i] = (u16)v[i];
        }
        st->cycler_count++;
    }
}

void read_layers(mivo_layers *L, mivo_stage_def *st) {
    found x = repeated(L, "layer", MIVO_CONTENT_LAYERS);
    if (!x.f) return;
    for (int s = x.sec; s >= 0 && !failed(L); s = mvdt_section_next(x.f, s, "layer")) {
        auto &ly = st->layers[st->layer_count];
        memset(&ly, 0, sizeof ly);
        s64 v[8];
        if (!need_in(L, x.f, s, "under", v, 1, 0, 127)) return;
        ly.under = (int)v[0];
        // The count is checked first because it decides how many values are written to v and then
        // to ly.over.
        int n = mvdt_count(x.f, s, "over");
        if (n < 1 || n > MIVO_CONTENT_LAYER_OVER) {
            mvdt_failf(at(L, x.f), n < 0 ? mvdt_item_line(x.f, s, 0) : mvdt_key_line(x.f, s, "over"), L->err, sizeof L->err, "[layer] over: 1 .. 8 nodes");
            return;
        }
        if (mvdt_check_ints(x.f, s, "over", v, n, true, 0, 127, L->err, sizeof L->err) != n) return;
        for (int i = 0; i < n; i++) ly.over[i] = (int)v[i];
        ly.over_count = n;
        st->layer_count++;
    }
}

void read_texel_moves(mivo_layers *L, mivo_stage_def *st) {
    found x = lay_find(L, "texel_moves", nullptr);
    if (!x.f) return;
    int rows = mvdt_rows(x.f, x.sec);
    // The column count is tested once for the section, before the rows, so a table of the wrong
    // width is refused as a whole.
    if (mvdt_columns(x.f, x.sec) != 10 || rows > MIVO_CONTENT_TEXEL_MOVES) {
        mvdt_failf(at(L, x.f), 0, L->err, sizeof L->err, "[texel_moves]: rows of 10, not too many");
        return;
    }
    for (int r = 0; r < rows; r++) {
        s64 v[10];
        if (mvdt_row_ints(x.f, x.sec, r, v, 10) != 10) {
            mvdt_failf(at(L, x.f), mvdt_row_line(x.f, x.sec, r), L->err, sizeof L->err, "integers are required");
            return;
        }
        // Each value fits its field whole: a coordinate of 300 kept in 8 bits would move other texels.
        for (int i = 0; i < 10; i++)
            if (v[i] < 0 || v[i] > (i < 8 ? 255 : 65535)) {
                mvdt_failf(at(L, x.f), mvdt_row_line(x.f, x.sec, r), L->err, sizeof L->err,
                           "%lld is outside its field: 0 .. 255, frame and period 0 .. 65535", (long long)v[i]);
                return;
            }
        mivo_texel_move &m = st->texel[r];
        m = {(u8)v[0], (u8)v[1], (u8)v[2], (u8)v[3], (u8)v[4], (u8)v[5], (u8)v[6], (u8)v[7], (u16)v[8], (u16)v[9]};
        // The count follows the rows already stored, so after an error it covers just the good
        // rows before the bad one.
        st->texel_count = r + 1;
    }
}

void read_cue_remap(mivo_layers *L, mivo_stage_def *st) {
    found x = lay_find(L, "cue_remap", nullptr);
    if (!x.f) return;
    int rows = mvdt_rows(x.f, x.sec);
    for (int r = 0; r < rows; r++) {
        s64 v[2];
        // The width is tested inside the loop, so an empty section passes and leaves no remaps.
        if (mvdt_columns(x.f, x.sec) != 2 || mvdt_row_ints(x.f, x.sec, r, v, 2) != 2) {
            mvdt_failf(at(L, x.f), mvdt_row_line(x.f, x.sec, r), L->err, sizeof L->err, "a cue and its replacement");
            return;
        }
        if (v[0] < 0 || v[0] > 65535 || v[1] < 0 || v[1] > 65535) {
            mvdt_failf(at(L, x.f), mvdt_row_line(x.f, x.sec, r), L->err, sizeof L->err,
                       "a cue and its replacement, 0 .. 65535 each");
            return;
        }
        // Rows beyond the array are still checked, so a bad one is an error, but good ones are
        // dropped without a message. The texel moves differ: too many rows there stop the parse.
        if (r >= MIVO_STAGE_CUE_REMAPS) continue;
        st->cue_remap[r][0] = (u16)v[0];
        st->cue_remap[r][1] = (u16)v[1];
        st->cue_remap_count = r + 1;
    }
}

// A chart whose beats are not whole bars plays, with a short last bar: said, not refused.
void note_bars(const mivo_layers *L, const char *code, const char *sec, int beats) {
    char note[160];
    // Set by mivo_stage_layers_check, so that checking files does not write to the log.
    if (L->quiet) return;
    if (mivo_chart_bars_note(beats, note, sizeof note))
        mivo_log_at(MIVO_LOG_WARNING, "content: stage %s: [%s] %s\n", code, sec, note);
}

}  // namespace

// Answers the number of values read, 0 when no file has the key, or a negative number with the
// message in L->err. Callers rely on 0 and negative being different: absent may be allowed, wrong
// is not.
int lay_ints(mivo_layers *L, const char *sec, const char *key, s64 *out, int n, bool exact, s64 lo, s64 hi) {
    found x = lay_find(L, sec, key);
    if (!x.f) return 0;
    return mvdt_check_ints(x.f, x.sec, key, out, n, exact, lo, hi, L->err, sizeof L->err);
}

bool lay_open(mivo_layers *L, const char *base_file, const char *code, lua_State *ls, bool mods) {
    // Forgets any files L still holds without freeing them, so an L in use has to go through
    // lay_close first.
    memset(L, 0, sizeof *L);
    char err[MIVO_LAYERS_ERR] = "";
    if (code && !mivo_code_names_file(code)) {
        snprintf(L->err, sizeof L->err, "%.40s: a code that names its files is required", code);
        return false;
    }
    if (base_file) {
        mvdt *f = mvdt_load(base_file, err, sizeof err);
        // A null file with an empty err is taken as missing; with text in it, the file was there
        // but could not be read, and that message is passed on. On failure the files opened so far
        // stay in L for lay_close.
        if (!f) {
            if (err[0]) snprintf(L->err, sizeof L->err, "%s", err);
            else snprintf(L->err, sizeof L->err, "%.250s: missing", base_file);
            return false;
        }
        L->f[L->n++] = f;
    }
    char lower[16], rel[64], path[MIVO_CUSTOM_PATH];
    mivo_code_lower(code, lower, sizeof lower);
    snprintf(rel, sizeof rel, "data/stages/%s.mvdt", lower);
    // Remembers whether a mod supplies this stage file; never true when mods are left out.
    L->mod_overlay = mods && mivo_modfiles_find(rel) != nullptr;
    // With mods the lookup may lead to a mod's copy; without them the path is built straight from
    // the engine's scripts folder. snprintf answers the full length wanted, so a path that would
    // be cut counts as not found.
    bool named = mods ? mivo_engine_file(rel, path, sizeof path)
                      : snprintf(path, sizeof path, "%s/%s", mivo_content_engine_scripts(), rel) < (int)sizeof path;
    if (named) {
        err[0] = 0;
        mvdt *f = mvdt_load(path, err, sizeof err);
        // This layer is optional: a missing file is skipped, but one with an error stops the
        // opening.
        if (f) L->f[L->n++] = f;
        else if (err[0]) {
            snprintf(L->err, sizeof L->err, "%s", err);
            return false;
        }
    }
    if (ls && code) {
        // The stack height is kept so that one lua_settop below removes whatever was pushed,
        // whether or not the definition is a table.
        int top = lua_gettop(ls);
        mivo_custom_stage_push_defs(ls);
        lua_pushstring(ls, code);
        // A raw read runs no metamethods, so looking up a definition cannot call into script code.
        lua_rawget(ls, -2);
        std::string data, dir;
        if (lua_istable(ls, -1)) {
            lua_pushliteral(ls, "data");
            // The text is copied into a std::string before the pop, because Lua may free its own
            // string once nothing refers to it.
            if (lua_rawget(ls, -2) == LUA_TSTRING) data = lua_tostring(ls, -1);
            lua_pop(ls, 1);
        }
        lua_settop(ls, top);
        if (!data.empty()) {
            dir = mivo_custom_stage_dir_in(ls, code);
            // The name comes from a script, so it has to resolve inside the stage's folder before
            // it is opened.
            if (!mivo_custom_resolve(dir.c_str(), data.c_str(), 600, path, sizeof path)) {
                snprintf(L->err, sizeof L->err, "custom stages: %.250s: outside its mod's folder", data.c_str());
                return false;
            }
            err[0] = 0;
            // Unlike the engine's stage file, this one was named by the definition, so its absence
            // is an error. It is added last and therefore wins over the others.
            mvdt *f = mvdt_load(path, err, sizeof err);
            if (!f) {
                if (err[0]) snprintf(L->err, sizeof L->err, "%s", err);
                else snprintf(L->err, sizeof L->err, "custom stages: %.250s: missing", path);
                return false;
            }
            L->f[L->n++] = f;
        }
    }
    if (L->n == 0) {
        snprintf(L->err, sizeof L->err, "no data: a stage of its own needs its definition's `data`");
        return false;
    }
    return true;
}

void lay_close(mivo_layers *L) {
    // Frees the files; setting n to 0 afterwards makes a second call harmless. It is also needed
    // after a failed lay_open, which may leave files open.
    for (int i = 0; i < L->n; i++) mvdt_free(L->f[i]);
    L->n = 0;
}

bool lay_lights(mivo_layers *L, const char *sec, mivo_lights_def *d) {
    // An absent section is no error and leaves *d untouched, so the caller must have cleared it
    // for present to read false.
    if (!has_any(L, sec)) return true;
    memset(d, 0, sizeof *d);
    for (int i = 0; i < 3 && !failed(L); i++) {
        const char *stem = mivo_light_key_name(i);
        mivo_light_def &l = d->light[i];
        char key[32];
        s64 v[9];
        snprintf(key, sizeof key, "%s_lcm", stem);
        if (!lay_need(L, sec, key, v, 9, -32768, 32767)) break;
        copy_s16(l.lcm, v, 9);
        snprintf(key, sizeof key, "%s_bk", stem);
        if (!lay_need(L, sec, key, v, 3, 0, 255)) break;
        copy_u8(l.bk, v, 3);
        snprintf(key, sizeof key, "%s_dir", stem);
        // A light gives its direction in one of two ways: nine _dir values, marked by has_dir, or
        // the _e0 and _e2 triples. When _dir is there the triples are not read; when it is absent
        // both are required.
        int got = lay_ints(L, sec, key, v, 9, true, -32768, 32767);
        if (got < 0) break;
        if (got == 9) {
            l.has_dir = 1;
            copy_s16(l.dir, v, 9);
            continue;
        }
        snprintf(key, sizeof key, "%s_e0", stem);
        if (!lay_need(L, sec, key, v, 3, -32768, 32767)) break;
        copy_s16(l.e0, v, 3);
        snprintf(key, sizeof key, "%s_e2", stem);
        if (!lay_need(L, sec, key, v, 3, -32768, 32767)) break;
        copy_s16(l.e2, v, 3);
    }
    d->present = !failed(L);
    return !failed(L);
}

// Accepts two forms. With a sections table its rows give packed and the codes; without one the
// packed, codes and beats keys do. Timing comes from bpm if that key exists, else from tick
// counts.
bool lay_chart(mivo_layers *L, const char *sec, const char *sections, mivo_chart_slot *c) {
    memset(c, 0, sizeof *c);
    if (!has_any(L, sec)) {
        mvdt_failf(last_file(L), 0, L->err, sizeof L->err, "a [%s] section is required", sec);
        return false;
    }
    mivo_chart_def &ch = c->chart;
    found t = lay_find(L, sections, nullptr);
    int span = 0;
    if (t.f) {
        int rows = mvdt_rows(t.f, t.sec);
        // One row more than there are codes, because the first row goes to packed.
        if (rows < 1 || rows > MIVO_CHART_CODES + 1) {
            mvdt_failf(at(L, t.f), 0, L->err, sizeof L->err, "[%s]: 1 .. %d rows are required", sections, MIVO_CHART_CODES + 1);
            return false;
        }
        for (int r = 0; r < rows; r++) {
            int line = mvdt_row_line(t.f, t.sec, r);
            char word[32] = "", name[64] = "";
            s64 turn = -1, beats = 0;
            int kind = mvdt_row_value(t.f, t.sec, r, 0, &turn, word, sizeof word);
            // The turn may be a word or its number: free is 0, p1 is 1, p2 is 2. Anything else
            // becomes -1 and fails the row check.
            if (kind == MVDT_WORD) turn = !strcmp(word, "free") ? 0 : !strcmp(word, "p1") ? 1 : !strcmp(word, "p2") ? 2 : -1;
            else if (kind != MVDT_INT) turn = -1;
            bool ok = turn >= 0 && turn <= 2 && mvdt_row_value(t.f, t.sec, r, 1, &beats, nullptr, 0) == MVDT_INT &&
                      beats >= 1 && beats <= 255;
            int nk = mvdt_row_value(t.f, t.sec, r, 2, nullptr, name, sizeof name);
            // A missing name is allowed; a long one is refused here so that the copy below never
            // cuts it.
            if (ok && nk != MVDT_NONE && strlen(name) > MIVO_CHART_SECTION_NAME - 1) ok = false;
            if (!ok) {
                mvdt_failf(at(L, t.f), line, L->err, sizeof L->err, "[%s]: a row is a turn (free, p1, p2), 1 .. 255 beats and a name (or -)", sections);
                return false;
            }
            if (r == 0 && turn != 0) {
                mvdt_failf(at(L, t.f), line, L->err, sizeof L->err, "[%s]: the first row is the free lead-in", sections);
                return false;
            }
            if (strcmp(name, "-") != 0) snprintf(c->names[r], sizeof c->names[r], "%.15s", name);
            // The turn goes in the high byte and the beats in the low one, which is why beats stop
            // at 255. Rows free 4, p1 8, p2 8 give packed 4, codes 264 and 520, and a span of 20.
            if (r == 0) ch.packed = (int)beats;
            else ch.codes[ch.code_count++] = (u16)(turn * 256 + beats);
            span += (int)beats;
        }
    }
    s64 v[MIVO_CHART_CODES];
    // The rows' sum is used only when no file has a beats key; such a key wins even from a file
    // below the one with the sections.
    if (t.f && !lay_find(L, sec, "beats").f) {
        ch.beats = span;
    } else {
        if (!lay_need(L, sec, "beats", v, 1, 1, 32767)) return false;
        ch.beats = (int)v[0];
    }
    // A bpm key anywhere in the stack decides the timing, and start_tick and total_ticks are then
    // not read, even if a later file has them.
    found bpm = lay_find(L, sec, "bpm");
    if (bpm.f) {
        // Without a first_beat key the first beat falls at 5 seconds.
        char tempo_text[64] = "", first_text[64] = "5";
        mvdt_text(bpm.f, bpm.sec, "bpm", tempo_text, sizeof tempo_text);
        found fb = lay_find(L, sec, "first_beat");
        if (fb.f) mvdt_text(fb.f, fb.sec, "first_beat", first_text, sizeof first_text);
        f64 tempo = 0, first = 0;
        if (!decimal(tempo_text, &tempo) || !decimal(first_text, &first) || tempo < 20 || tempo > 400 || first < 0 ||
            first > 600) {
            mvdt_failf(at(L, bpm.f), mvdt_key_line(bpm.f, bpm.sec, "bpm"), L->err, sizeof L->err, "[%s] bpm 20 .. 400 and first_beat 0 .. 600 seconds are required", sec);
            return false;
        }
        f64 hz = mivo_region_vblank_hz();
        // Seconds become vertical blanks, rounded to the nearest. At 60 Hz, 64 beats at 120 bpm
        // last 32 seconds, so 1920 ticks, and the default first beat gives a start of 300.
        ch.start_tick = (int)floor(first * hz + 0.5);
        ch.total_ticks = (int)floor(ch.beats * 60.0 / tempo * hz + 0.5);
    } else {
        if (!lay_need(L, sec, "start_tick", v, 1, INT32_MIN, INT32_MAX)) return false;
        ch.start_tick = (int)v[0];
        if (!lay_need(L, sec, "total_ticks", v, 1, INT32_MIN, INT32_MAX)) return false;
        ch.total_ticks = (int)v[0];
    }
    if (!t.f) {
        if (!lay_need(L, sec, "packed", v, 1, INT32_MIN, INT32_MAX)) return false;
        ch.packed = (int)v[0];
        // Up to MIVO_CHART_CODES values are taken, and an absent key leaves a chart without codes.
        int n = lay_ints(L, sec, "codes", v, MIVO_CHART_CODES, false, 0, 65534);
        if (n < 0) return false;
        for (int i = 0; i < n; i++) ch.codes[i] = (u16)v[i];
        ch.code_count = n;
    }
    return true;
}

// Parses the merged stack into stage slot id and its two chart slots. Success is an empty L->err,
// and after an error the slots hold whatever was read before it. An own stage needs its code
// written to the slot beforehand.
void parse_stage_layers(mivo_layers *L, mivo_content *c, int id, int chart, int alt_chart, int base, bool own) {
    if (!c || id < 0 || id >= MIVO_STAGES_MAX || chart < 0 || chart >= MIVO_CONTENT_CHARTS || alt_chart < 0 ||
        alt_chart >= MIVO_CONTENT_CHARTS) {
        snprintf(L->err, sizeof L->err, "a stage slot or chart slot out of range");
        return;
    }
    mivo_stage_def *st = &c->stage[id];
    // The slot starts clean (a stage of its own keeps the code its caller wrote), so the lists
    // appended below never run past their arrays when a slot is parsed again.
    char own_code[MIVO_STAGE_CODE];
    memcpy(own_code, st->code, sizeof own_code);
    memset(st, 0, sizeof *st);
    if (own) memcpy(st->code, own_code, sizeof own_code);
    st->id = id;
    // A world_div of zero would be no divisor, so the slot holds 1 even if the parse stops before
    // the key is read.
    st->world_div = 1;
    st->own = own;
    s64 v[16];
    // 2. Code and archive.
    if (!own) {
        char code[64], file[64];
        bool have = lay_text(L, "stage", "code", code, sizeof code) && lay_text(L, "stage", "file", file, sizeof file);
        // have is tested first: when code is missing, the && above skips the read of file, and its
        // buffer is not filled. Lengths are checked so that the copies below do not cut the names.
        if (!have || !code[0] || !file[0] || strlen(code) > 7 || strlen(file) > 31) {
            mvdt_failf(last_file(L), 0, L->err, sizeof L->err, "[stage] code and file are required");
            return;
        }
        snprintf(st->code, sizeof st->code, "%.7s", code);
        snprintf(st->file, sizeof st->file, "%.31s", file);
    } else {
        st->file[0] = 0;
    }
    // 3. Music channels and slots.
    int got = lay_ints(L, "stage", "music", v, 2, true, -1, 255);
    if (got < 0) return;
    if (got == 2) {
        st->music_channel = (int)v[0];
        st->alt_channel = (int)v[1];
    }
    st->chart = chart;
    st->alt_chart = alt_chart;
    st->base = base;
    // 4. Charts.
    if (!lay_chart(L, "chart", "sections", &c->chart[chart])) return;
    note_bars(L, st->code, "chart", c->chart[chart].chart.beats);
    // Only an own stage may omit the second chart, and it then gets a copy of the first, so both
    // slots are filled either way.
    if (!own || has_any(L, "alt_chart")) {
        if (!lay_chart(L, "alt_chart", "alt_sections", &c->chart[alt_chart])) return;
        note_bars(L, st->code, "alt_chart", c->chart[alt_chart].chart.beats);
    } else {
        c->chart[alt_chart] = c->chart[chart];
    }
    // 5.-7. Floor, sounds, cue remaps.
    if (has_any(L, "floor")) read_floor(L, &st->floor);
    if (failed(L)) return;
    if (has_any(L, "sounds")) {
        mivo_stage_sounds_def &so = st->sounds;
        if (!lay_need(L, "sounds", "entry", v, 1, 0, 255)) return;
        so.entry = (int)v[0];
        // A list of up to 8; absent gives 0 entries, and only a negative count stops the parse.
        if ((got = lay_ints(L, "sounds", "always", v, 8, false, 0, 255)) < 0) return;
        for (int i = 0; i < got; i++) so.always[i] = (int)v[i];
        so.always_count = got;
        if ((got = lay_ints(L, "sounds", "pick", v, 8, false, 0, 255)) < 0) return;
        for (int i = 0; i < got; i++) so.pick[i] = (int)v[i];
        so.pick_count = got;
        so.present = true;
    }
    read_cue_remap(L, st);
    if (failed(L)) return;
    // 8.-12. The [stage] keys.
    char word[64];
    bool has_shadows = lay_text(L, "stage", "shadows", word, sizeof word);
    // An own stage casts all shadows unless told otherwise. For other stages a missing key leaves
    // word empty and ends in the error below.
    if (!has_shadows && own) snprintf(word, sizeof word, "all");
    if (!strcmp(word, "all")) st->shadows = 0;
    else if (!strcmp(word, "none")) st->shadows = 1;
    else if (!strcmp(word, "special")) st->shadows = 2;
    else {
        mvdt_failf(at(L, lay_find(L, "stage", "shadows").f), lay_line(L, "stage", "shadows"), L->err, sizeof L->err, "[stage] shadows: all, none or special");
        return;
    }
    if (lay_text(L, "stage", "song", word, sizeof word)) snprintf(st->song, sizeof st->song, "%.47s", word);
    if (!lay_one(L, "stage", "master", 0, 127, 80, v)) return;
    st->master = (int)v[0];
    if (!lay_one(L, "stage", "alt_volume", 1, 255, 225, v)) return;
    st->alt_volume = (int)v[0];
    if (!lay_one(L, "stage", "world_div", 1, 64, 1, v)) return;
    st->world_div = (int)v[0];
    if (lay_text(L, "stage", "camera", word, sizeof word) && strcmp(word, "normal") != 0) {
        if (strcmp(word, "special") != 0) {
            mvdt_failf(at(L, lay_find(L, "stage", "camera").f), lay_line(L, "stage", "camera"), L->err, sizeof L->err, "[stage] camera: normal or special");
            return;
        }
        st->camera_special = true;
    }
    // The default -1 lies outside the allowed 0 and 1, so the record can still tell that the key
    // was not given; floor_sort does the same.
    if (!lay_one(L, "stage", "needs_clear", 0, 1, -1, v)) return;
    st->needs_clear = (int)v[0];
    if (!lay_one(L, "stage", "versus", 0, 1, 1, v)) return;
    st->versus = v[0] != 0;
    if (!lay_one(L, "stage", "stage_depth", 0, 1023, 0, v)) return;
    st->stage_depth = (int)v[0];
    if ((got = lay_ints(L, "stage", "dview_cameras", v, 2, true, 0, 255)) < 0) return;
    if (got == 2) st->dview_cameras = {(int)v[0], (int)v[1]};
    if (!lay_one(L, "stage", "floor_sort", 0, 2047, -1, v)) return;
    st->floor_sort = (int)v[0];
    if ((got = lay_ints(L, "stage", "markers", v, 2, true, INT32_MIN, INT32_MAX)) < 0) return;
    // The leading true marks the markers as given, since any pair of 32-bit values is allowed and
    // none could stand for absent.
    if (got == 2) st->markers = {true, (int)v[0], (s32)v[1]};
    // 13.-19.
    if (!lay_lights(L, "lights", &st->lights) || !lay_lights(L, "lights_alt", &st->lights_alt)) return;
    // These readers append to lists or store counts without returning a result, so each is
    // followed by a test of failed() to keep the first error from being passed over.
    read_retargets(L, st);
    if (failed(L)) return;
    read_tables(L, st);
    if (failed(L)) return;
    read_disc_bytes(L, &st->disc);
    if (failed(L)) return;
    read_cyclers(L, st);
    if (failed(L)) return;
    read_layers(L, st);
    if (failed(L)) return;
    read_texel_moves(L, st);
}

// Parses the files as an own stage into a throwaway record and answers whether that worked, with
// the reason in why. Files are stacked in the order given, so later ones win; an empty list
// passes.
bool mivo_stage_layers_check(const char *const *files, int n, char *why, size_t why_n) {
    if (why_n) why[0] = 0;
    mivo_layers L{};
    L.quiet = true;
    bool ok = true;
    for (int i = 0; ok && files && i < n && i < MIVO_LAYERS; i++) {
        char err[MIVO_LAYERS_ERR] = "";
        if (mvdt *f = mvdt_load(files[i], err, sizeof err)) {
            L.f[L.n++] = f;
        } else {
            // With no message from the loader the file's name is given as the reason.
            snprintf(why, why_n, "%s", err[0] ? err : files[i]);
            ok = false;
        }
    }
    if (ok && L.n > 0) {
        // A content record of its own (large: on the heap), the stage in its first slot.
        std::unique_ptr<mivo_content> c(new (std::nothrow) mivo_content());
        if (c) {
            // Written before the parse, which keeps the code of an own stage and does not read one
            // from the files.
            snprintf(c->stage[0].code, sizeof c->stage[0].code, "CHECK");
            parse_stage_layers(&L, c.get(), 0, 0, 1, 0, true);
            if (L.err[0]) snprintf(why, why_n, "%s", L.err);
            ok = !L.err[0];
        }
    }
    // Reached on success and failure alike, since the loop may have opened some files before one
    // failed.
    lay_close(&L);
    return ok;
}
