// dancer_defs.cpp -- the disc dancer reader, the glTF part of a dancer file, the roster of
// custom dancers, stage and rules resolution and the names file. Every table is checked for its
// columns and rows before anything is stored.
#include "script/dancer_defs.h"

#include "game/clip_labels.h"
#include "script/mods.h"
#include "script/mvdt.h"
#include "script/rules.h"

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// The overlay's "data/dancers/<code lower case>.mvdt" into path; true when it fits.
bool dancer_file(const char *code, char *path, size_t n) {
    // The code takes at most 15 characters here, so the relative name needs at most 33 and always
    // fits in rel. What can still fail is mivo_engine_file, whose result is passed on.
    char lc[16], rel[64];
    mivo_code_lower(code, lc, sizeof lc);
    snprintf(rel, sizeof rel, "data/dancers/%s.mvdt", lc);
    return mivo_engine_file(rel, path, n);
}

// For example "a/b/x.mvdt" gives "a/b", "/x.mvdt" gives "/", and a name without a slash, the empty
// one included, gives ".".
std::string folder_of(const char *path) {
    const char *slash = strrchr(path, '/');
    if (!slash) return ".";
    return slash == path ? "/" : std::string(path, (size_t)(slash - path));
}

// A file name of a dancer file in folder D: "/..." as it stands, else "<D>/<name>"; false when
// D is a mod's folder and the result leaves it, or when the whole path does not fit (a cut path
// would name another file).
// `mod`, when given, is the mod folder the file must stay in (else the scan's mods decide).
bool resolve(const std::string &dir, const char *name, char *out, size_t n, const char *mod) {
    const bool fit = name[0] == '/' ? mivo_fmt(out, n, "%s", name) : mivo_fmt(out, n, "%s/%s", dir.c_str(), name);
    if (!fit) {
        mivo_log_at(MIVO_LOG_ERROR, "content: %.200s/%.100s: the path is longer than %d characters\n", dir.c_str(), name,
                    (int)n - 1);
        // A refused path is emptied so that no cut name stays behind. A path refused by the folder
        // test below keeps its full text, so callers must go by the result and not by the contents
        // of out.
        out[0] = 0;
        return false;
    }
    return mod ? mivo_modfiles_inside(mod, out) : mivo_modfiles_confined(dir.c_str(), out);
}

// Exactly n integers lo..hi; any other form records msg.
bool exact_ints(const mvdt *f, int sec, const char *key, s64 *out, int n, s64 lo, s64 hi, const char *msg, char *err,
                size_t es) {
    // The count is compared before the values are read, so a list that is too long is refused and
    // not cut to its first n values. A value outside lo..hi sets got to -1, which ends the loop
    // and leads to the same message.
    int got = mvdt_count(f, sec, key) == n ? mvdt_ints(f, sec, key, out, n) : -1;
    for (int i = 0; got == n && i < n; i++)
        if (out[i] < lo || out[i] > hi) got = -1;
    if (got != n) mvdt_fail(f, mvdt_key_line(f, sec, key), err, es, msg);
    return got == n;
}

// The result is an index into c->character, which also serves as the dancer's id. Free slots have
// an empty code, so a null or empty code has to find nothing; otherwise it would match a free
// slot.
int find_dancer(const mivo_content *c, const char *code) {
    for (int i = 0; code && *code && i < MIVO_CHARACTERS; i++)
        if (c->character[i].code[0] && strcmp(c->character[i].code, code) == 0) return i;
    return -1;
}

// A costume row: costume A or B and player 1 or 2 into (k, p); false for another row.
bool costume_row(const mvdt *f, int sec, int r, int *k, int *p, char *tex, char *mesh) {
    // On false k and p may be unset or -1, and tex and mesh are not written, so a caller must not
    // use them. Costume A for player 2 gives k = 0 and p = 1.
    char costume[8] = "", player[8] = "";
    if (mvdt_columns(f, sec) != 4) return false;
    mvdt_row_text(f, sec, r, 0, costume, sizeof costume);
    mvdt_row_text(f, sec, r, 1, player, sizeof player);
    *k = !strcmp(costume, "A") ? 0 : !strcmp(costume, "B") ? 1 : -1;
    *p = !strcmp(player, "1") ? 0 : !strcmp(player, "2") ? 1 : -1;
    if (*k < 0 || *p < 0) return false;
    char t[64] = "", m[64] = "";
    mvdt_row_text(f, sec, r, 2, t, sizeof t);
    mvdt_row_text(f, sec, r, 3, m, sizeof m);
    // Names are cut to 31 characters. Both outputs are written with a size of MIVO_CHAR_PATH, so
    // callers must pass buffers of that size.
    snprintf(tex, MIVO_CHAR_PATH, "%.31s", t);
    snprintf(mesh, MIVO_CHAR_PATH, "%.31s", m);
    return true;
}

// Reads the optional tables into d one after another; a table that is absent counts 0 rows. A
// failure returns at once with the earlier tables already stored, so d is usable only after true.
bool read_tables(const mvdt *f, mivo_char_def *d, char *err, size_t es) {
    // One buffer serves each table in turn. dancer_rows is told the row limit but not the size of
    // this buffer, so a new table or a raised limit needs rows times columns to stay within it.
    s64 v[MIVO_RIG_WRITES * 4];
    int n = dancer_rows(f, "cue_chance", v, 2, 4, 0, UINT16_MAX, "16 bits", err, es);
    if (n < 0) return false;
    for (int i = 0; i < n; i++) d->cue_chance[i][0] = (u16)v[2 * i], d->cue_chance[i][1] = (u16)v[2 * i + 1];
    d->cue_chance_count = n;

    int sec = mvdt_section(f, "hand_swaps");
    // The wide range refuses only what does not fit 32 bits, written signed or unsigned. The
    // limits of the single columns are checked row by row below, where the message can say what
    // the row should hold.
    if ((n = dancer_rows(f, "hand_swaps", v, 3, MIVO_CONTENT_HAND_SWAPS, INT32_MIN, UINT32_MAX, "32 bits", err, es)) < 0) return false;
    for (int i = 0; i < n; i++) {
        const s64 *r = &v[3 * i];
        if (r[0] < 0 || r[0] > 65535 || r[1] < 0 || r[1] > 255 || r[2] < 0 || r[2] > 255) {
            mvdt_fail(f, mvdt_row_line(f, sec, i), err, es, "a command and two nodes are required");
            return false;
        }
        d->hands[i] = {(u16)r[0], (u8)r[1], (u8)r[2]};
    }
    d->hand_count = n;

    sec = mvdt_section(f, "rig");
    if ((n = dancer_rows(f, "rig", v, 5, MIVO_RIG_NODES, INT32_MIN, UINT32_MAX, "32 bits", err, es)) < 0) return false;
    for (int i = 0; i < n; i++) {
        const s64 *r = &v[5 * i];
        // Rows must stand in node order, and a link may point forward, since it is compared with
        // the row count and not with i. In a rig of 3 rows the links may be -1, 0, 1 or 2.
        bool ok = r[0] == i;
        for (int k = 1; k < 5; k++) ok = ok && r[k] >= -1 && r[k] < n;
        if (!ok) {
            mvdt_fail(f, mvdt_row_line(f, sec, i), err, es, "the node's index, then node ids or -1");
            return false;
        }
        d->rig[i] = {(s8)r[1], (s8)r[2], (s8)r[3], (s8)r[4]};
    }
    d->rig_count = n;

    // This table has to follow the rig, because its node columns are checked against the rig_count
    // just stored. Without a rig the count is 0 and a row here is refused.
    sec = mvdt_section(f, "rig_writes");
    if ((n = dancer_rows(f, "rig_writes", v, 4, MIVO_RIG_WRITES, INT32_MIN, UINT32_MAX, "32 bits", err, es)) < 0) return false;
    for (int i = 0; i < n; i++) {
        const s64 *r = &v[4 * i];
        if (r[0] < 0 || r[0] > (s64)UINT32_MAX || r[1] < 0 || r[1] >= d->rig_count || r[2] < 0 || r[2] > 3 ||
            r[3] < -1 || r[3] >= d->rig_count) {
            mvdt_fail(f, mvdt_row_line(f, sec, i), err, es, "a node, a field 0..3 and a node or -1 are required");
            return false;
        }
        d->rig_writes[i] = {(u32)r[0], (u8)r[1], (u8)r[2], (s8)r[3]};
    }
    d->rig_write_count = n;

    // The range given to dancer_rows is already that of a byte, so the casts below lose nothing
    // and no check per row is needed.
    if ((n = dancer_rows(f, "palette_copies", v, 3, 4, 0, UINT8_MAX, "a byte", err, es)) < 0) return false;
    for (int i = 0; i < n; i++)
        for (int k = 0; k < 3; k++) d->palette_copies[i][k] = (u8)v[3 * i + k];
    d->palette_copy_count = n;

    // Columns are not stored in file order: column 6, the target 0 or 1, moves up to third place
    // beside the source in column 1, and columns 2 to 5, 7 and 8 follow. A change of the table or
    // the struct must keep this mapping.
    sec = mvdt_section(f, "blinks");
    if ((n = dancer_rows(f, "blinks", v, 9, MIVO_CONTENT_BLINKS, INT16_MIN, INT16_MAX, "16 bits", err, es)) < 0) return false;
    for (int i = 0; i < n; i++) {
        const s64 *r = &v[9 * i];
        if (r[0] < 0x65 || r[0] > 0x6d || r[1] < 0 || r[1] > 2 || r[6] < 0 || r[6] > 1) {
            mvdt_fail(f, mvdt_row_line(f, sec, i), err, es,
                      "commands 0x65..0x6d from own TIMs 0..2 to 0 or 1 are required");
            return false;
        }
        d->blinks[i] = {(u16)r[0], (u8)r[1], (u8)r[6], (s16)r[2], (s16)r[3], (s16)r[4], (s16)r[5], (s16)r[7], (s16)r[8]};
    }
    d->blink_count = n;

    sec = mvdt_section(f, "shadow_writes");
    if ((n = dancer_rows(f, "shadow_writes", v, 3, MIVO_SHADOW_WRITES, 0, UINT32_MAX, "32 bits", err, es)) < 0) return false;
    for (int i = 0; i < n; i++) {
        const s64 *r = &v[3 * i];
        // The test uses the constant while the message spells the limit out, so the two have to be
        // changed together.
        if (r[1] < 0 || r[1] >= MIVO_SHADOW_PIECES) {
            mvdt_fail(f, mvdt_row_line(f, sec, i), err, es, "a piece below 20 is required");
            return false;
        }
        // The three columns share one range in dancer_rows, and the first needs all 32 bits. The
        // byte limit of the last column is therefore checked here, with a message in the same
        // form.
        if (r[2] > UINT8_MAX) {
            mvdt_failf(f, mvdt_row_line(f, sec, i), err, es, "[shadow_writes] %lld is outside 0 .. 255 (a byte)", (long long)r[2]);
            return false;
        }
        d->shadow_writes[i] = {(u32)r[0], (u8)r[1], (u8)r[2]};
    }
    d->shadow_write_count = n;
    return true;
}

// A file without the section succeeds and leaves the defaults in d. Once the section exists,
// frames, origin, vectors and rows must be complete, while table, cells and points may yield 0
// values and then copy nothing.
bool read_attack(const mvdt *f, mivo_char_def *d, char *err, size_t es) {
    int sec = mvdt_section(f, "attack");
    if (sec < 0) return true;
    s64 v[64];
    // An entry of the dancer's archive (the one after it is its second sheet), -1 the common one.
    const s64 tex = mvdt_int(f, sec, "texture", -1);
    char why[160];
    // The upper limit is one below INT32_MAX because the entry after this one is used too, and its
    // number must still fit an int.
    if (!mvdt_in_range("texture", &tex, 1, -1, INT32_MAX - 1, "an entry of the dancer's archive, or -1", why, sizeof why)) {
        mvdt_failf(f, mvdt_key_line(f, sec, "texture"), err, es, "[attack] %s", why);
        return false;
    }
    d->attack_tex = (int)tex;
    d->attack_common = d->attack_tex < 0;
    if (!exact_ints(f, sec, "frames", v, 28, 0, 255, "attack frames: 14 u v pairs are required", err, es)) return false;
    // The list is flat, u before v: frame 3 takes v[6] and v[7].
    for (int i = 0; i < 14; i++) d->attack_uv[i][0] = (u8)v[2 * i], d->attack_uv[i][1] = (u8)v[2 * i + 1];
    if (!exact_ints(f, sec, "origin", v, 2, 0, 255, "attack origin: u v is required", err, es)) return false;
    d->attack_origin[0] = (u8)v[0];
    d->attack_origin[1] = (u8)v[1];
    if (!exact_ints(f, sec, "vectors", v, 6, -32768, 32767, "attack vectors: 6 integers are required", err, es)) return false;
    // Six values make two vectors of three, so value 4 goes to attack_vec[1][1].
    for (int i = 0; i < 6; i++) d->attack_vec[i / 3][i % 3] = (s16)v[i];
    if (!exact_ints(f, sec, "rows", v, 4, 0, 255, "attack rows: 4 integers are required", err, es)) return false;
    for (int i = 0; i < 4; i++) d->attack_rows[i] = (u8)v[i];
    int n;
    if ((n = mvdt_check_ints(f, sec, "table", v, 14, true, -32768, 32767, err, es)) < 0) return false;
    for (int i = 0; i < n; i++) d->attack_tab[i] = (s16)v[i];
    if ((n = mvdt_check_ints(f, sec, "cells", v, 64, true, -32768, 32767, err, es)) < 0) return false;
    // 64 values make 16 rows of four, so value 5 goes to attack_cells[1][1].
    for (int i = 0; i < n; i++) d->attack_cells[i / 4][i % 4] = (s16)v[i];
    if ((n = mvdt_check_ints(f, sec, "points", v, 12, true, -32768, 32767, err, es)) < 0) return false;
    for (int i = 0; i < n; i++) d->attack_points[i / 3][i % 3] = (s16)v[i];
    return true;
}

}  // namespace

// Gives the record a state in which counts are 0 and texts are empty. Fields where 0 would be a
// real index, such as stage_id, get -1 for none. Both the disc reader and custom dancers without a
// base start from here.
void mivo_dancer_defaults(mivo_char_def *d) {
    memset(d, 0, sizeof *d);
    d->stage_id = -1;
    d->sets_unlock = d->needs_unlock = d->needs_clear = -1;
    d->signature_row = -1;
    d->steal_clip = -1;
    d->announce_p2 = 1;
    d->loading_name_x[0] = 384;
    d->loading_name_x[1] = 128;
    d->stand.x = 784;
    d->result_shot.clip = -1;
    d->attack_tex = -1;
}

// Reads a whole table of integers into out, row after row, and returns the number of rows: 0 when
// the table is absent, -1 with err filled when something is wrong. The caller provides room for
// max times cols values. After a failure out may hold the rows read so far.
int dancer_rows(const mvdt *f, const char *table, s64 *out, int cols, int max, s64 lo, s64 hi, const char *what,
                char *err, size_t es) {
    int sec = mvdt_section(f, table);
    if (sec < 0) return 0;
    if (mvdt_columns(f, sec) != cols) {
        mvdt_failf(f, 0, err, es, "[%s] has %d columns, %d are required", table, mvdt_columns(f, sec), cols);
        return -1;
    }
    int rows = mvdt_rows(f, sec);
    if (rows > max) {
        mvdt_failf(f, 0, err, es, "[%s]: at most %d rows", table, max);
        return -1;
    }
    char why[160];
    for (int r = 0; r < rows; r++) {
        // With 5 columns, row 2 begins at out[10]; callers index the buffer in the same way.
        s64 *row = out + (size_t)r * (size_t)cols;
        if (mvdt_row_ints(f, sec, r, row, cols) != cols) {
            mvdt_fail(f, mvdt_row_line(f, sec, r), err, es, "integers are required");
            return -1;
        }
        // Every cell within the fields the table's rows are read into: refused, never narrowed.
        if (!mvdt_in_range(table, row, cols, lo, hi, what, why, sizeof why)) {
            // The offset skips the table's name at the head of why, at most 60 characters of it,
            // and one character more, 4 in all for "rig". The name already stands in the brackets.
            mvdt_failf(f, mvdt_row_line(f, sec, r), err, es, "[%s]%s", table, why + strnlen(table, 60) + 1);
            return -1;
        }
    }
    return rows;
}

int dancer_ints(const mvdt *f, const char *sec, const char *key, s64 *out, int n, bool exact, s64 lo, s64 hi,
                char *err, size_t es) {
    return mvdt_check_ints(f, mvdt_section(f, sec), key, out, n, exact, lo, hi, err, es);
}

// Returns true with d untouched when the file names no model. Otherwise it fills a copy of d and
// stores it only at the end, so a failure leaves d whole; read_disc_dancer relies on this to keep
// the disc body. The folder of `file` is where relative names start.
bool read_gltf_dancer(const mvdt *f, const char *file, const char *mod, mivo_char_def *d, char *err, size_t es) {
    int sec = mvdt_section(f, "dancer");
    char model[256] = "";
    if (sec < 0 || !mvdt_text(f, sec, "model", model, sizeof model) || !model[0]) return true;
    auto tmp = std::make_unique<mivo_char_def>(*d);
    mivo_char_def &g = *tmp;
    std::string dir = folder_of(file ? file : "");
    // The text buffer is longer than the limit, so a name that is too long is noticed and refused
    // here instead of being cut to another name.
    if (strlen(model) > 199) {
        mvdt_fail(f, mvdt_key_line(f, sec, "model"), err, es, "model: at most 199 characters");
        return false;
    }
    char model_b[256] = "";
    mvdt_text(f, sec, "model_b", model_b, sizeof model_b);
    // Without a model_b the second entry repeats the first, so both entries of model hold a path
    // after success.
    if (!model_b[0]) snprintf(model_b, sizeof model_b, "%s", model);
    if (strlen(model_b) > 199 || !resolve(dir, model, g.model[0], sizeof g.model[0], mod) ||
        !resolve(dir, model_b, g.model[1], sizeof g.model[1], mod)) {
        mvdt_fail(f, mvdt_key_line(f, sec, "model"), err, es, "model: a file inside the mod's folder is required");
        return false;
    }
    g.model_unit = 1;
    char text[64];
    if (mvdt_text(f, sec, "unit", text, sizeof text)) {
        char *end = nullptr;
        double u = strtod(text, &end);
        // The whole text must be a number: "12cm" stops at the c and is refused. Writing !(u > 0)
        // instead of u <= 0 also refuses a NaN, for which both comparisons are false.
        if (!text[0] || *end || !(u > 0) || !std::isfinite(u)) {
            mvdt_fail(f, mvdt_key_line(f, sec, "unit"), err, es, "unit: a positive number is required");
            return false;
        }
        g.model_unit = (f32)u;
    }
    g.model_smooth = false;
    if (mvdt_text(f, sec, "skinning", text, sizeof text)) {
        if (strcmp(text, "smooth") != 0 && strcmp(text, "rigid") != 0) {
            mvdt_fail(f, mvdt_key_line(f, sec, "skinning"), err, es, "skinning: rigid or smooth");
            return false;
        }
        // The text is known to be "smooth" or "rigid" at this point, so its first letter decides.
        g.model_smooth = text[0] == 's';
    }
    // A dancer copied from a base brings the base's clips along. They are cleared, and the file
    // has to supply its own table, because the animation names belong to the model.
    memset(g.clip_anim, 0, sizeof g.clip_anim);
    int cs = mvdt_section(f, "clips");
    if (cs < 0 || mvdt_columns(f, cs) != 2) {
        mvdt_fail(f, 0, err, es, "[clips: slot animation] is required");
        return false;
    }
    for (int r = 0; r < mvdt_rows(f, cs); r++) {
        char slot_text[64] = "", anim[64] = "";
        mvdt_row_text(f, cs, r, 0, slot_text, sizeof slot_text);
        mvdt_row_text(f, cs, r, 1, anim, sizeof anim);
        char *end = nullptr;
        // strtoul reports overflow only through errno and never resets it, so it is cleared first.
        errno = 0;
        unsigned long n = strtoul(slot_text, &end, 0);
        // Base 0 accepts "16" and "0x10" for the same slot, and "010" for 8. strtoul would wrap a
        // negative number, so a leading minus goes to the label lookup, as does text that is not
        // wholly a number. Large numbers are brought down to 1000 before the conversion to long,
        // which still fails the range test below.
        long slot = slot_text[0] && *end == 0 && slot_text[0] != '-' && errno == 0 ? (long)(n > 1000 ? 1000 : n)
                                                                                   : mivo_dancer_clip_slot(slot_text);
        if (slot < 0 || slot >= MIVO_CLIP_SLOTS) {
            mvdt_fail(f, mvdt_row_line(f, cs, r), err, es, "a clip slot 0 .. 83 or its label");
            return false;
        }
        // A later row for the same slot replaces the earlier one.
        snprintf(g.clip_anim[slot], sizeof g.clip_anim[slot], "%.31s", anim);
    }
    // Sounds copied from a base are dropped even when the file has no [sounds] table.
    g.sound_count = 0;
    int ss = mvdt_section(f, "sounds");
    if (ss >= 0 && mvdt_columns(f, ss) < 2) {
        mvdt_fail(f, 0, err, es, "[sounds: cue file volume] is required");
        return false;
    }
    // Reading stops when MIVO_DANCER_SOUNDS sounds are stored; rows after that are not looked at.
    for (int r = 0; ss >= 0 && r < mvdt_rows(f, ss) && g.sound_count < MIVO_DANCER_SOUNDS; r++) {
        s64 cue = -1, vol = 100;
        char name[256] = "";
        int line = mvdt_row_line(f, ss, r);
        bool ok = mvdt_row_value(f, ss, r, 0, &cue, nullptr, 0) == MVDT_INT && cue >= 0 && cue <= 65535;
        ok = ok && mvdt_row_text(f, ss, r, 1, name, sizeof name) && name[0] && strlen(name) <= 199;
        if (!ok) {
            mvdt_fail(f, line, err, es, "a sound is a cue id 0 .. 0xffff, a file and a volume 0 .. 127");
            return false;
        }
        // The volume is optional. The value is set again here because the failed read may have
        // changed it, and a number outside 0..127 also becomes 100.
        if (mvdt_row_value(f, ss, r, 2, &vol, nullptr, 0) != MVDT_INT || vol < 0 || vol > 127) vol = 100;
        int k = g.sound_count;
        if (!resolve(dir, name, g.sound_file[k], sizeof g.sound_file[k], mod)) {
            mivo_log_at(MIVO_LOG_ERROR, "content: %s:%d: the sound %.200s is outside its mod's folder (left out)\n",
                        file ? file : "?", line, name);
            // Only this sound is dropped, not the dancer. sound_count is not raised, so the next
            // good row takes the same place and the list has no gaps.
            g.sound_file[k][0] = 0;
            continue;
        }
        g.sound_cue[k] = (u16)cue;
        g.sound_volume[k] = (u8)vol;
        g.sound_count++;
    }
    // These tables and node maps describe the disc body's nodes and textures. With a model in its
    // place they no longer apply, so whatever came from the disc file or the base is cleared.
    g.palette_copy_count = g.blink_count = g.shadow_write_count = g.shadow_count = 0;
    g.hand_count = g.rig_write_count = g.rig_count = 0;
    g.has_companion_node_map = g.has_node_map = false;
    g.head_nodes[0] = g.head_nodes[1] = 0;
    *d = g;
    return true;
}

// Fills d from the disc dancer's file, then lets an overlay file replace the body. On false d may
// be partly filled and must not be used.
bool read_disc_dancer(const mvdt *f, const char *code, int id, mivo_char_def *d, char *err, size_t es) {
    mivo_dancer_defaults(d);
    d->id = id;
    int sec = mvdt_section(f, "dancer");
    if (sec < 0) {
        mvdt_fail(f, 0, err, es, "a [dancer] section is required");
        return false;
    }
    char text[64] = "";
    // The limit of 7 is tested on the longer buffer, so a long code is refused and not shortened
    // into another dancer's code.
    if (!mvdt_text(f, sec, "code", text, sizeof text) || !text[0] || strlen(text) > 7) {
        mvdt_fail(f, mvdt_key_line(f, sec, "code"), err, es, "code is required");
        return false;
    }
    snprintf(d->code, sizeof d->code, "%.7s", text);
    s64 v[32];
    if (!exact_ints(f, sec, "scale", v, 1, 1, 65535, "scale is required", err, es)) return false;
    d->scale = (int)v[0];
    if (mvdt_text(f, sec, "name", text, sizeof text)) snprintf(d->name, sizeof d->name, "%.23s", text);
    int n;
    if ((n = mvdt_check_ints(f, sec, "announce", v, 2, true, 0, 65535, err, es)) < 0) return false;
    // The key is optional: a count of 0 is no error and leaves the defaults, which is why n is
    // compared with 2 again.
    if (n == 2) d->announce[0] = (u16)v[0], d->announce[1] = (u16)v[1];
    // Here exact is false: one to four voices are accepted, and voice_count tells how many were
    // given.
    if ((n = mvdt_check_ints(f, sec, "voices", v, 4, false, 0, 65535, err, es)) < 0) return false;
    for (int i = 0; i < n; i++) d->voices[i] = (int)v[i];
    d->voice_count = n;
    if ((n = mvdt_check_ints(f, sec, "node_map", v, 30, true, -1, 127, err, es)) < 0) return false;
    if (n == 30) {
        for (int i = 0; i < 30; i++) d->node_map[i] = (s8)v[i];
        // The flag tells a map that was given from one left at zero, since 0 is itself a valid
        // node.
        d->has_node_map = true;
    }
    if ((n = mvdt_check_ints(f, sec, "companion_node_map", v, 30, true, -1, 127, err, es)) < 0) return false;
    if (n == 30) {
        for (int i = 0; i < 30; i++) d->companion_node_map[i] = (s8)v[i];
        d->has_companion_node_map = true;
    }
    if ((n = mvdt_check_ints(f, sec, "head_nodes", v, 2, true, 0, 255, err, es)) < 0) return false;
    if (n == 2) d->head_nodes[0] = (u8)v[0], d->head_nodes[1] = (u8)v[1];
    if ((n = mvdt_check_ints(f, sec, "shadow_nodes", v, MIVO_SHADOW_PIECES, false, 0, 255, err, es)) < 0) return false;
    for (int i = 0; i < n; i++) d->shadow_nodes[i] = (u8)v[i];
    d->shadow_count = n;
    d->blink_b = mvdt_int(f, sec, "blink_b", 0) != 0;
    s64 rands = mvdt_int(f, sec, "frame_rands", 0);
    // Values outside 0..8 are brought to the nearest limit without a message: -3 becomes 0 and 12
    // becomes 8.
    d->frame_rands = (u8)(rands < 0 ? 0 : rands > 8 ? 8 : rands);
    // Costumes: all four are required.
    int cs = mvdt_section(f, "costumes");
    // Marks the pairs seen. A repeated row overwrites the earlier one, so counting rows would not
    // show that a pair is missing.
    bool have[2][2] = {};
    for (int r = 0; cs >= 0 && r < mvdt_rows(f, cs); r++) {
        int k, p;
        char tex[MIVO_CHAR_PATH], mesh[MIVO_CHAR_PATH];
        if (!costume_row(f, cs, r, &k, &p, tex, mesh)) {
            mvdt_fail(f, mvdt_row_line(f, cs, r), err, es, "costume A or B, player 1 or 2");
            return false;
        }
        memcpy(d->texture[k][p], tex, sizeof tex);
        memcpy(d->mesh[k][p], mesh, sizeof mesh);
        have[k][p] = true;
    }
    if (!(have[0][0] && have[0][1] && have[1][0] && have[1][1])) {
        mvdt_fail(f, 0, err, es, "[costumes] needs A and B for players 1 and 2");
        return false;
    }
    if (!read_tables(f, d, err, es) || !read_attack(f, d, err, es)) return false;
    // d->code is not empty by now, so a null code from the caller ends in this refusal too.
    if (strcmp(d->code, code ? code : "") != 0) {
        mvdt_fail(f, mvdt_key_line(f, sec, "code"), err, es, "its code is not the list's");
        return false;
    }
    // The rules are kept per dancer id outside d. Loading them after the checks means that a file
    // refused above does not touch them.
    if (!mivo_rules_load_dancer(f, id, err, es)) return false;
    char path[MIVO_ENGINE_DIR_MAX + 64], oerr[MIVO_DANCER_ERR] = "";
    if (dancer_file(d->code, path, sizeof path)) {
        mvdt *g = mvdt_load(path, oerr, sizeof oerr);
        // A bad overlay file is only a warning: d still holds the complete disc dancer, and the
        // function goes on to return true.
        if (g && !read_gltf_dancer(g, path, nullptr, d, oerr, sizeof oerr))
            mivo_log_at(MIVO_LOG_WARNING, "content: dancer %s keeps its disc body: %s\n", d->code, oerr);
        mvdt_free(g);
    }
    return true;
}

// Adds the custom dancers to the free slots after the disc ones. The possible bases must already
// be in c, because a row is refused when its base is not found. Each accepted row is stored before
// the next is read, so a later row may build on an earlier one. A refused row is logged and leaves
// its slot free.
void read_roster(mivo_content *c) {
    char path[MIVO_ENGINE_DIR_MAX + 64], err[MIVO_DANCER_ERR] = "";
    if (!mivo_engine_file("data/roster.mvdt", path, sizeof path)) return;
    mvdt *f = mvdt_load(path, err, sizeof err);
    if (!f) {
        if (err[0]) mivo_log_at(MIVO_LOG_ERROR, "content: %s\n", err);
        return;
    }
    int sec = mvdt_section(f, "dancers");
    if (sec < 0 || mvdt_columns(f, sec) != 2) {
        mivo_log_at(MIVO_LOG_ERROR, "content: %s: [dancers: code base] is required\n", path);
        mvdt_free(f);
        return;
    }
    // One record is reused for the rows. Both branches below overwrite it entirely, so nothing of
    // a refused row reaches the next one.
    auto rec = std::make_unique<mivo_char_def>();
    for (int r = 0; r < mvdt_rows(f, sec); r++) {
        char code[64] = "", base[64] = "";
        int line = mvdt_row_line(f, sec, r);
        mvdt_row_text(f, sec, r, 0, code, sizeof code);
        mvdt_row_text(f, sec, r, 1, base, sizeof base);
        bool own = strcmp(base, "-") == 0;
        const char *base_why = own ? nullptr : mivo_code_refusal(base, false);
        // -2 stands for no base, -1 for a base that is malformed or not found, and any other value
        // is the base's slot.
        int from = own ? -2 : base_why ? -1 : find_dancer(c, base);
        int slot = -1;
        for (int i = MIVO_ROSTER_DISC; i < MIVO_CHARACTERS && slot < 0; i++)
            if (!c->character[i].code[0]) slot = i;
        // The first reason that applies is the one logged. A malformed base is tested before from
        // == -1, because it gives -1 as well and would otherwise get the less exact message.
        const char *why = mivo_code_refusal(code, true) ? mivo_code_refusal(code, true)
                          : base_why                    ? "its base is not a code of at most 7 characters"
                          : find_dancer(c, code) >= 0  ? "the code is taken"
                          : from == -1                 ? "its base is not a dancer of this content"
                          : slot < 0                   ? "the roster is full"
                                                       : nullptr;
        if (why) {
            mivo_log_at(MIVO_LOG_ERROR, "content: %s:%d: custom dancer %s is left out: %s\n", path, line, code, why);
            continue;
        }
        mivo_char_def &d = *rec;
        if (from == -2) {
            mivo_dancer_defaults(&d);
            d.scale = 131;
        } else {
            d = c->character[from];
            snprintf(d.base, sizeof d.base, "%s", c->character[from].code);
        }
        d.id = slot;
        snprintf(d.code, sizeof d.code, "%.7s", code);
        // The base's names must not appear under the new code. The name can be set afterwards by
        // apply_names.
        d.select_name[0] = d.name[0] = 0;
        char dpath[MIVO_ENGINE_DIR_MAX + 64], derr[MIVO_DANCER_ERR] = "";
        if (dancer_file(code, dpath, sizeof dpath)) {
            mvdt *g = mvdt_load(dpath, derr, sizeof derr);
            // No record and no text in derr is not an error: the dancer then stays as prepared
            // above, which for one with a base is a copy under a new code.
            if (!g && derr[0]) {
                mivo_log_at(MIVO_LOG_ERROR, "content: custom dancer %s is left out: %s\n", code, derr);
                continue;
            }
            if (g) {
                int ds = mvdt_section(g, "dancer");
                s64 v = 0;
                // An absent or unfit scale is ignored, leaving the base's scale, or 131 without a
                // base.
                if (mvdt_count(g, ds, "scale") == 1 && mvdt_ints(g, ds, "scale", &v, 1) == 1 && v >= 1 && v <= 65535)
                    d.scale = (int)v;
                int cs = mvdt_section(g, "costumes");
                for (int k2 = 0; cs >= 0 && k2 < mvdt_rows(g, cs); k2++) {
                    int k, p;
                    char tex[MIVO_CHAR_PATH], mesh[MIVO_CHAR_PATH];
                    // Unlike the disc reader, this one skips unfit rows and does not ask for all
                    // four pairs; a pair that is not given keeps what the record already holds.
                    if (!costume_row(g, cs, k2, &k, &p, tex, mesh)) continue;
                    memcpy(d.texture[k][p], tex, sizeof tex);
                    memcpy(d.mesh[k][p], mesh, sizeof mesh);
                }
                bool ok = read_gltf_dancer(g, dpath, nullptr, &d, derr, sizeof derr);
                mvdt_free(g);
                if (!ok) {
                    mivo_log_at(MIVO_LOG_ERROR, "content: custom dancer %s is left out: %s\n", code, derr);
                    continue;
                }
            }
        }
        // Without a base there is no disc body to fall back on, so a model is required. The test
        // is made here because the file may be absent or may name no model.
        if (from == -2 && !d.model[0][0]) {
            mivo_log_at(MIVO_LOG_ERROR, "content: %s:%d: custom dancer %s is left out: base - needs a model in its file\n",
                        path, line, code);
            continue;
        }
        c->character[slot] = d;
        // Rules are kept by slot and are not part of the copied record, so the new slot has to be
        // tied to its base's.
        if (from >= 0) mivo_rules_share(slot, from);
    }
    mvdt_free(f);
}

// Gives each dancer its stage and applies its `rules` entry. The codes of dancers sent to the
// debug stage are appended to homeless, which is not cleared first.
void resolve_dancers(mivo_content *c, std::string *homeless) {
    for (int pass = 0; pass < 2; pass++) {
        for (int id = 0; id < MIVO_CHARACTERS; id++) {
            mivo_char_def &d = c->character[id];
            // Pass 0 takes the dancers without a base and pass 1 those with one, so that the
            // base's stage is known when it is inherited. Within pass 1 ids rise, and a base from
            // an earlier roster row has the lower slot.
            if (!d.code[0] || (d.base[0] != 0) != (pass == 1)) continue;
            d.stage_id = -1;
            int count = c->stage_count < MIVO_STAGES_MAX ? c->stage_count : MIVO_STAGES_MAX;
            const char *want = d.stage[0] ? d.stage : d.code;
            for (int s = 0; s < count && d.stage_id < 0; s++)
                if (c->stage[s].code[0] && strcmp(c->stage[s].code, want) == 0) d.stage_id = s;
            // The base's stage is inherited only when the dancer names none. A named stage that is
            // not found goes to the debug stage below, so that the warning about it is not lost.
            if (d.stage_id < 0 && !d.stage[0] && d.base[0]) {
                int b = find_dancer(c, d.base);
                if (b >= 0) d.stage_id = c->character[b].stage_id;
            }
            if (d.rules[0]) {
                int from = find_dancer(c, d.rules);
                if (from >= 0) mivo_rules_share(id, from);
                else mivo_log_at(MIVO_LOG_ERROR, "content: dancer %s: rules = %s is not a dancer\n", d.code, d.rules);
            }
        }
    }
    // The debug stage is given out only after both passes. Done earlier, a dancer would inherit it
    // from its base as if it were a proper stage and would be missing from homeless.
    int debug = -1;
    for (int s = 0; s < MIVO_STAGES_MAX && debug < 0; s++)
        if (c->stage[s].fallback && c->stage[s].code[0]) debug = s;
    for (int id = 0; id < MIVO_CHARACTERS; id++) {
        mivo_char_def &d = c->character[id];
        if (!d.code[0] || d.stage_id >= 0) continue;
        d.stage_id = debug;
        if (debug >= 0) {
            // A code the author gave and the content lacks (a misspelt stage) is named.
            if (d.stage[0])
                mivo_log_at(MIVO_LOG_WARNING, "content: dancer %s: stage = %s is not a stage of this content: it plays on the debug stage\n",
                            d.code, d.stage);
            if (!homeless->empty()) *homeless += ", ";
            *homeless += d.code;
            continue;
        }
        // Reached only when there is no debug stage either; stage_id stays -1.
        mivo_log_at(MIVO_LOG_WARNING, "content: dancer %s has no stage (%s%s is not a stage of this content): %s\n", d.code,
                    d.stage[0] ? "its stage = " : "", d.stage[0] ? d.stage : d.code, "a round against it cannot start");
    }
}

// Replaces dancer names and song titles by code. It has to run after the dancers and stages are in
// c, since a row whose code is not there yet is reported and dropped.
void apply_names(mivo_content *c) {
    char path[MIVO_ENGINE_DIR_MAX + 64], err[MIVO_DANCER_ERR] = "";
    if (!mivo_engine_file("data/names.mvdt", path, sizeof path)) return;
    mvdt *f = mvdt_load(path, err, sizeof err);
    if (!f) {
        if (err[0]) mivo_log_at(MIVO_LOG_ERROR, "content: %s\n", err);
        return;
    }
    static const struct {
        const char *sec, *col, *what;
    } parts[] = {{"dancers", "name", "dancer"}, {"songs", "title", "stage"}};
    for (int k = 0; k < 2; k++) {
        int sec = mvdt_section(f, parts[k].sec);
        if (sec < 0) continue;
        if (mvdt_columns(f, sec) != 2) {
            mivo_log_at(MIVO_LOG_ERROR, "content: %s: [%s: code %s] is required\n", path, parts[k].sec, parts[k].col);
            // Only this section is skipped; the other one is still read.
            continue;
        }
        for (int r = 0; r < mvdt_rows(f, sec); r++) {
            char code[64] = "", name[64] = "";
            mvdt_row_text(f, sec, r, 0, code, sizeof code);
            mvdt_row_text(f, sec, r, 1, name, sizeof name);
            bool named = false;
            if (k == 0) {
                // The loop does not stop at the first match, so entries that share a code all get
                // the name.
                for (mivo_char_def &d : c->character)
                    if (d.code[0] && strcmp(d.code, code) == 0) {
                        snprintf(d.name, sizeof d.name, "%.23s", name);
                        named = true;
                    }
            } else {
                for (mivo_stage_def &s : c->stage)
                    if (s.code[0] && strcmp(s.code, code) == 0) {
                        snprintf(s.song, sizeof s.song, "%.47s", name);
                        named = true;
                    }
            }
            if (!named)
                mivo_log_at(MIVO_LOG_WARNING, "content: %s:%d: no %s %s (the row is left out)\n", path,
                            mvdt_row_line(f, sec, r), parts[k].what, code);
        }
    }
    mvdt_free(f);
}
