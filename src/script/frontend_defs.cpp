// frontend_defs.cpp -- the front-end file's tables, the move table and the built-in Dance View
// data. Table-level messages sit at line 0 of the file, row messages at the row's line.
#include "script/frontend_defs.h"

#include "game/clip_labels.h"
#include "script/mvdt.h"

#include <cstdarg>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Exactly n integers of a [view]-like key; "<key>: <n> integers are required" otherwise.
bool key_ints(const mvdt *f, int sec, const char *key, s64 *out, int n, char *err, size_t es) {
    // The count is compared before anything is read, so a key with too many integers is refused
    // instead of being cut to n. A wrong count and a failed read both end as -1 and share one
    // message. The caller's array must hold n values; read_ui passes one of 16.
    int got = mvdt_count(f, sec, key) == n ? mvdt_ints(f, sec, key, out, n) : -1;
    if (got != n) mvdt_failf(f, mvdt_key_line(f, sec, key), err, es, "%s: %d integers are required", key, n);
    return got == n;
}

// Takes 11 values in column order: four signed 16-bit, four unsigned 16-bit, three bytes. The
// casts keep only the low bits and no range is checked here. An [option_tests] row has its track
// number in front, so read_ui passes r + 1 for it.
mivo_opt_prim prim_of(const s64 *v) {
    return {(s16)v[0], (s16)v[1], (s16)v[2], (s16)v[3], (u16)v[4], (u16)v[5], (u16)v[6], (u16)v[7],
            (u8)v[8],  (u8)v[9],  (u8)v[10]};
}

struct view_move {
    const char *name;
    u8 id, beats;
};

// Indexed by i - 36 in write_builtin_view, so the order here is the order of view positions 36 to
// 65, and the array needs an entry for each position from 36 to MIVO_VIEW_MOVES - 1. The ids do
// not follow the positions: entry 0 is position 36 but id 50.
const view_move LATER_MOVES[30] = {
    {"SOLO 4 A", 50, 4},   {"SOLO 4 B", 60, 4},   {"SOLO 4 C", 70, 4},   {"SOLO 8 A", 51, 8},
    {"SOLO 8 B", 61, 8},   {"SOLO 8 C", 71, 8},   {"SOLO 16 A", 52, 16}, {"SOLO 16 B", 62, 16},
    {"SOLO 16 C", 72, 16}, {"WAIT", 106, 0},      {"WALK", 100, 0},      {"INDIVIDUAL", 105, 0},
    {"ATTACK 1", 110, 4},  {"ATTACK 2", 111, 4},  {"DODGE", 170, 4},     {"HIT 1", 120, 0},
    {"HIT 2", 121, 0},     {"HIT 3", 122, 4},     {"CAUGHT", 124, 0},    {"TIRED", 123, 0},
    {"DOWN 1", 200, 8},    {"DOWN 2", 201, 8},    {"DOWN 3", 202, 8},    {"WIN 1", 140, 0},
    {"WIN 2", 141, 0},     {"WIN 3", 142, 0},     {"LOSE 1", 150, 0},    {"LOSE 2", 151, 0},
    {"FEVER 1", 160, 32},  {"FEVER 2", 161, 32},
};

// The label of move command i (0..28): "NEUTRAL", "A" .. "Z", "ZZ", "ZZZ".
void command_label(int i, char *out, size_t n) {
    // Index 1 gives 'A' and 26 gives 'Z'; 27 is "ZZ" and anything above is "ZZZ". builtin_moves
    // looks clips up by these same texts, so changing one alters more than the name shown in the
    // view.
    if (i == 0) snprintf(out, n, "NEUTRAL");
    else if (i <= 26) snprintf(out, n, "%c", 'A' + i - 1);
    else snprintf(out, n, "%s", i == 27 ? "ZZ" : "ZZZ");
}

// Writes only the view fields and leaves fonts, glyphs and options alone, which lets view_defaults
// call it on a record that already holds other data.
void write_builtin_view(mivo_ui_def *u) {
    for (int i = 0; i < MIVO_VIEW_MOVES; i++) {
        // Three ranges share the table. Positions 0 to 28 are the commands and 29 to 35 the
        // finishes, both with the position as id: 29 becomes "FINISH 1" with id 29 and 8 beats.
        // From 36 on, name, id and beats come from LATER_MOVES.
        if (i <= 28) {
            command_label(i, u->view_move_name[i], MIVO_UI_STR);
            u->view_move_id[i] = (u8)i;
            u->view_move_beats[i] = 4;
        } else if (i <= 35) {
            snprintf(u->view_move_name[i], MIVO_UI_STR, "FINISH %d", i - 28);
            u->view_move_id[i] = (u8)i;
            u->view_move_beats[i] = 8;
        } else {
            const view_move &m = LATER_MOVES[i - 36];
            snprintf(u->view_move_name[i], MIVO_UI_STR, "%s", m.name);
            u->view_move_id[i] = m.id;
            u->view_move_beats[i] = m.beats;
        }
    }
    static const u8 presets[MIVO_VIEW_PRESETS] = {1, 2, 4, 7, 11, 16, 22, 29};
    memcpy(u->view_preset_base, presets, sizeof presets);
    static const char *const labels[MIVO_VIEW_LABELS] = {"ROUTE", "NO.%2d", "SPEED",    "CAMERA",  "RANDOM", "CAMERA",
                                                         "MOVE",  "MENU",  "OK",       "ZOOM OUT", "ZOOM IN", "BACK"};
    // Each label goes through "%s", so the "%2d" in "NO.%2d" is stored as plain text and not
    // expanded here.
    for (int i = 0; i < MIVO_VIEW_LABELS; i++) snprintf(u->view_label[i], MIVO_UI_STR, "%s", labels[i]);
    u->view_x_label = 364;
    u->view_x_display = 76;
    u->view_x_cross = 344;
    u->view_x_onoff = 232;
    u->view_x_onoff_free = 232;
    static const s16 cams[MIVO_VIEW_CAMERA] = {16, 212, 144, 212, 340, 212, 144, 212, 340, 212};
    memcpy(u->view_cam_pos, cams, sizeof cams);
}

// The built-in view moves, made once in a record of their own for the name lookups.
const mivo_ui_def &builtin_view() {
    // Built on the first call and kept for the rest of the run. make_unique zeroes the record, so
    // whatever write_builtin_view does not touch reads as zero.
    static std::unique_ptr<mivo_ui_def> u;
    if (!u) {
        u = std::make_unique<mivo_ui_def>();
        write_builtin_view(u.get());
    }
    return *u;
}

// A label without a clip becomes 255, the same value builtin_moves fills its record with, so "not
// found" and "never set" look alike to a reader of the table.
u8 slot_of(const char *label) {
    int s = mivo_dancer_clip_slot(label);
    return s < 0 ? 255 : (u8)s;
}

}  // namespace

// Reads a whole table into out, row after row, and returns the row count or -1 with err set. With
// need below 0 up to max rows are accepted; otherwise exactly need rows are, and max is not
// consulted. tc is the text column, or -1 for none, in which case str may be null. A failure
// halfway leaves the earlier rows written.
int ui_table(const mvdt *f, const char *name, int cols, int tc, s64 *out, char (*str)[MIVO_UI_STR], int max, int need,
             char *err, size_t es) {
    int sec = mvdt_section(f, name);
    if (sec < 0 || mvdt_columns(f, sec) != cols) {
        mvdt_failf(f, 0, err, es, "the table [%s] of %d columns is required", name, cols);
        return -1;
    }
    int rows = mvdt_rows(f, sec);
    // Checked before the first write, because the callers size out and str by max or need and
    // nothing further down guards those bounds.
    if ((need < 0 && rows > max) || (need >= 0 && rows != need)) {
        mvdt_failf(f, 0, err, es, "[%s] has %d rows (%d %s)", name, rows, need < 0 ? max : need,
              need < 0 ? "at most" : "are required");
        return -1;
    }
    for (int r = 0; r < rows; r++) {
        int line = mvdt_row_line(f, sec, r);
        for (int c = 0; c < cols; c++) {
            s64 v = 0;
            char text[MIVO_UI_STR] = "";
            int kind = mvdt_row_value(f, sec, r, c, &v, c == tc ? text : nullptr, c == tc ? sizeof text : 0);
            bool is_text = kind == MVDT_WORD || kind == MVDT_STRING;
            // The text column accepts a bare word or a quoted string, the others only an integer.
            // The message counts columns from 1.
            if (c == tc ? !is_text : kind != MVDT_INT) {
                mvdt_failf(f, line, err, es, "[%s]: column %d is %s", name, c + 1, c == tc ? "a text" : "an integer");
                return -1;
            }
            if (c == tc) memcpy(str[r], text, sizeof text);
            // The text column still takes a place in out, as 0, so offsets match the file's
            // columns: with 5 columns, row 2 column 3 is at 13.
            out[(size_t)r * (size_t)cols + (size_t)c] = c == tc ? 0 : v;
        }
    }
    return rows;
}

// Each row is two runs, a start and a count in the primitives, then the same in the texts. With 10
// primitives, start 8 count 2 passes, start 8 count 3 fails, and start 10 count 0 is a valid empty
// run. Both list counts in u must be set before this is called.
bool ui_states(const mvdt *f, const char *name, mivo_opt_state *st, int n, const mivo_ui_def *u, char *err, size_t es) {
    std::vector<s64> v((size_t)n * 4);
    if (ui_table(f, name, 4, -1, v.data(), nullptr, n, n, err, es) != n) return false;
    int sec = mvdt_section(f, name);
    for (int i = 0; i < n; i++) {
        const s64 *r = &v[(size_t)i * 4];
        // Compared without a sum: the file's integers may be as large as 64 bits hold.
        bool ok = r[0] >= 0 && r[1] >= 0 && r[2] >= 0 && r[3] >= 0 && r[0] <= u->opt_prim_count &&
                  r[1] <= u->opt_prim_count - r[0] && r[2] <= u->opt_text_count && r[3] <= u->opt_text_count - r[2];
        if (!ok) {
            mvdt_failf(f, mvdt_row_line(f, sec, i), err, es, "[%s]: a state outside the lists", name);
            return false;
        }
        st[i] = {(u16)r[0], (u16)r[1], (u16)r[2], (u16)r[3]};
    }
    return true;
}

bool ui_texts(const mvdt *f, const char *name, mivo_opt_text *out, int max, int need, int *count, char *err, size_t es) {
    int cap = need < 0 ? max : need;
    // The spare row here and in str keeps both arrays non-empty when cap is 0.
    std::vector<s64> v((size_t)cap * 5 + 5);
    std::unique_ptr<char[][MIVO_UI_STR]> str(new char[(size_t)cap + 1][MIVO_UI_STR]());
    int rows = ui_table(f, name, 5, 2, v.data(), str.get(), max, need, err, es);
    if (rows < 0) return false;
    for (int i = 0; i < rows; i++) {
        const s64 *r = &v[(size_t)i * 5];
        mivo_opt_text &t = out[i];
        t.x = (s16)r[0];
        t.y = (s16)r[1];
        // Copies the full size of t.s, so that field must not be longer than MIVO_UI_STR.
        memcpy(t.s, str[(size_t)i], sizeof t.s);
        t.font = (u8)r[3];
        t.pal = (u8)r[4];
    }
    // Written only on success, and the caller may pass null when it has no use for the number.
    if (count) *count = rows;
    return true;
}

// Fills u in file order and stops at the first error, leaving what was already stored, so the
// record counts only when true is returned. opt_test_count is incremented from the value it
// arrives with, so u must come in zeroed.
bool read_ui(const mvdt *f, mivo_ui_def *u, char *err, size_t es) {
    // One buffer serves all the tables read directly here. ui_table checks rows against the limit
    // passed to it, not against this size, so a larger table or a raised constant must still fit
    // in MIVO_OPT_PRIMS * 11 values.
    std::vector<s64> v((size_t)MIVO_OPT_PRIMS * 11);
    if (ui_table(f, "fonts", 4, -1, v.data(), nullptr, 4, 4, err, es) < 0) return false;
    for (int i = 0; i < MIVO_UI_FONTS; i++) {
        u->font_cell[i] = (u8)v[(size_t)i * 4];
        for (int k = 0; k < 3; k++) u->font_face[i][k] = (s16)v[(size_t)i * 4 + 1 + (size_t)k];
    }
    const int glyphs = MIVO_UI_FONTS * MIVO_FONT_GLYPHS;
    if (ui_table(f, "font_glyphs", 4, -1, v.data(), nullptr, glyphs, glyphs, err, es) < 0) return false;
    for (int r = 0; r < glyphs; r++) {
        const s64 *row = &v[(size_t)r * 4];
        // The first column must name the font that the row's position implies: rows 0 to
        // MIVO_FONT_GLYPHS - 1 say 0, the next block says 1. The glyph within the font is taken
        // from the position alone.
        if (row[0] != r / MIVO_FONT_GLYPHS) {
            mvdt_failf(f, mvdt_row_line(f, mvdt_section(f, "font_glyphs"), r), err, es,
                  "[font_glyphs]: the fonts' glyphs in font order are required");
            return false;
        }
        for (int k = 0; k < 3; k++) u->font_glyph[r / MIVO_FONT_GLYPHS][r % MIVO_FONT_GLYPHS][k] = (u8)row[1 + k];
    }
    if (ui_table(f, "credit_glyphs", 4, -1, v.data(), nullptr, MIVO_CREDIT_GLYPHS, MIVO_CREDIT_GLYPHS, err, es) < 0)
        return false;
    for (int r = 0; r < MIVO_CREDIT_GLYPHS; r++)
        for (int k = 0; k < 4; k++) u->credit_glyph[r][k] = (u8)v[(size_t)r * 4 + (size_t)k];
    if (ui_table(f, "credit_emblem_offsets", 2, -1, v.data(), nullptr, MIVO_CREDIT_EMBLEMS, MIVO_CREDIT_EMBLEMS, err,
                 es) < 0)
        return false;
    for (int r = 0; r < MIVO_CREDIT_EMBLEMS; r++)
        for (int k = 0; k < 2; k++) u->credit_emblem_off[r][k] = (s8)v[(size_t)r * 2 + (size_t)k];
    int view = mvdt_section(f, "view"), labels = mvdt_section(f, "view_labels");
    if (view < 0 || labels < 0) {
        mvdt_fail(f, 0, err, es, "[view] and [view_labels] are required");
        return false;
    }
    s64 k[16];  // the longest key: 12 test channels
    if (!key_ints(f, view, "presets", k, MIVO_VIEW_PRESETS, err, es)) return false;
    for (int i = 0; i < MIVO_VIEW_PRESETS; i++) u->view_preset_base[i] = (u8)k[i];
    if (!key_ints(f, view, "camera", k, MIVO_VIEW_CAMERA, err, es)) return false;
    for (int i = 0; i < MIVO_VIEW_CAMERA; i++) u->view_cam_pos[i] = (s16)k[i];
    // xs and xkeys run in parallel and the loop's 5 is their length; a new position needs an entry
    // in both and a higher bound.
    s16 *xs[] = {&u->view_x_label, &u->view_x_display, &u->view_x_cross, &u->view_x_onoff, &u->view_x_onoff_free};
    const char *xkeys[] = {"x_label", "x_display", "x_cross", "x_onoff", "x_onoff_free"};
    for (int i = 0; i < 5; i++) {
        if (!key_ints(f, view, xkeys[i], k, 1, err, es)) return false;
        *xs[i] = (s16)k[0];
    }
    for (int i = 0; i < MIVO_VIEW_LABELS; i++)
        if (!mvdt_text(f, labels, mivo_view_label_key(i), u->view_label[i], MIVO_UI_STR)) {
            mvdt_fail(f, 0, err, es, "[view_labels]: a label is missing");
            return false;
        }
    {
        std::unique_ptr<char[][MIVO_UI_STR]> names(new char[MIVO_VIEW_MOVES][MIVO_UI_STR]());
        if (ui_table(f, "view_moves", 3, 0, v.data(), names.get(), MIVO_VIEW_MOVES, MIVO_VIEW_MOVES, err, es) < 0)
            return false;
        for (int i = 0; i < MIVO_VIEW_MOVES; i++) {
            memcpy(u->view_move_name[i], names[(size_t)i], MIVO_UI_STR);
            u->view_move_id[i] = (u8)v[(size_t)i * 3 + 1];
            u->view_move_beats[i] = (u8)v[(size_t)i * 3 + 2];
        }
    }
    int opt = mvdt_section(f, "options");
    // The options are optional: without the section the read succeeds here. Once it exists, every
    // option table below is required.
    if (opt < 0) return true;
    u->opt_available = true;
    if (!key_ints(f, opt, "test_xa", k, MIVO_OPT_TESTS, err, es)) return false;
    for (int i = 0; i < MIVO_OPT_TESTS; i++) {
        if (k[i] < 0 || k[i] > 15) {
            mvdt_fail(f, mvdt_key_line(f, opt, "test_xa"), err, es, "test_xa: a channel is 0..15");
            return false;
        }
        u->opt_test_xa[i] = (u8)k[i];
    }
    int n = ui_table(f, "option_prims", 11, -1, v.data(), nullptr, MIVO_OPT_PRIMS, -1, err, es);
    if (n < 0) return false;
    for (int i = 0; i < n; i++) u->opt_prims[i] = prim_of(&v[(size_t)i * 11]);
    // The primitive and text counts have to be in place before the three ui_states calls, which
    // check each state against them.
    u->opt_prim_count = n;
    if (!ui_texts(f, "option_texts", u->opt_texts, MIVO_OPT_TEXTS, -1, &u->opt_text_count, err, es)) return false;
    if (!ui_states(f, "option_page0", u->opt_page0, 4, u, err, es) ||
        !ui_states(f, "option_page1", u->opt_page1, 32, u, err, es) ||
        !ui_states(f, "option_page2", u->opt_page2, 18, u, err, es))
        return false;
    n = ui_table(f, "option_tests", 12, -1, v.data(), nullptr, 2 * MIVO_OPT_TESTS, -1, err, es);
    if (n < 0) return false;
    for (int i = 0; i < n; i++) {
        const s64 *r = &v[(size_t)i * 12];
        // The track is range-checked before it is used as an index. Rows of one track need not be
        // adjacent: tracks 3, 5, 3 fill [3][0], [5][0] and [3][1], and another row for 3 would be
        // refused.
        if (r[0] < 0 || r[0] >= MIVO_OPT_TESTS || u->opt_test_count[r[0]] >= 2) {
            mvdt_failf(f, mvdt_row_line(f, mvdt_section(f, "option_tests"), i), err, es,
                  "[option_tests]: 12 tracks of up to two sprites (none: the song title in text)");
            return false;
        }
        u->opt_tests[r[0]][u->opt_test_count[r[0]]++] = prim_of(r + 1);
    }
    int sfx = 0;
    return ui_texts(f, "option_sfx", u->opt_sfx, MIVO_OPT_SFX, MIVO_OPT_SFX, &sfx, err, es);
}

// Without a single non-empty label, the whole view is replaced by the built-in one, move names and
// positions included. One label is enough to keep the file's view, and then only empty move names
// are filled in.
void view_defaults(mivo_ui_def *ui) {
    bool has_labels = false;
    for (const auto &l : ui->view_label) has_labels = has_labels || l[0];
    if (!has_labels) {
        write_builtin_view(ui);
        return;
    }
    const mivo_ui_def &b = builtin_view();
    for (int i = 0; i < MIVO_VIEW_MOVES; i++) {
        if (ui->view_move_name[i][0]) continue;
        // Matched by id and not by position, since the file may order its moves differently: an
        // unnamed move with id 52 gets "SOLO 16 A". An id the built-in view lacks keeps its empty
        // name.
        for (int j = 0; j < MIVO_VIEW_MOVES; j++)
            if (b.view_move_id[j] == ui->view_move_id[i]) {
                memcpy(ui->view_move_name[i], b.view_move_name[j], MIVO_UI_STR);
                break;
            }
    }
}

bool read_moves(const mvdt *f, mivo_moves_def *m, char *err, size_t es) {
    // Clearing first and setting present last means a failed read leaves the record marked as
    // absent, even if some arrays are already filled.
    memset(m, 0, sizeof *m);
    int sec = mvdt_section(f, "moves");
    if (sec < 0) {
        mvdt_fail(f, 0, err, es, "a [moves] section is required");
        return false;
    }
    struct {
        const char *key;
        u8 *out;
        int n;
    } keys[] = {{"commands", m->command, MIVO_MOVE_COMMANDS}, {"solos", m->solo, 9}, {"states", m->state, 80},
                {"pairs_first", m->pair_a, 8},                {"pairs_second", m->pair_b, 8}};
    // Sized for the longest key, the 80 states, and reused for the rows of [alternates]; a longer
    // key needs a larger array.
    s64 v[80];
    for (const auto &k : keys) {
        int got = mvdt_count(f, sec, k.key) == k.n ? mvdt_ints(f, sec, k.key, v, k.n) : -1;
        // A value outside 0 to 255 turns got into -1, which ends the loop and joins the
        // wrong-count case under one message. Nothing reaches k.out until the whole key has
        // passed.
        for (int i = 0; got == k.n && i < k.n; i++)
            if (v[i] < 0 || v[i] > 255) got = -1;
        if (got != k.n) {
            mvdt_failf(f, mvdt_key_line(f, sec, k.key), err, es, "%s: %d bytes are required", k.key, k.n);
            return false;
        }
        for (int i = 0; i < k.n; i++) k.out[i] = (u8)v[i];
    }
    int alt = mvdt_section(f, "alternates");
    if (alt < 0 || mvdt_columns(f, alt) != 4 || mvdt_rows(f, alt) != 15) {
        mvdt_fail(f, 0, err, es, "[alternates]: 15 rows are required");
        return false;
    }
    for (int r = 0; r < 15; r++) {
        bool ok = mvdt_row_ints(f, alt, r, v, 4) == 4;
        for (int i = 0; ok && i < 4; i++) ok = v[i] >= 0 && v[i] <= 255;
        if (!ok) {
            mvdt_fail(f, mvdt_row_line(f, alt, r), err, es, "bytes are required");
            return false;
        }
        for (int i = 0; i < 4; i++) m->alt[r][i] = (u8)v[i];
    }
    m->present = true;
    return true;
}

void builtin_moves(mivo_moves_def *m) {
    // Filled with 255 and not 0, because 0 is a valid slot. Positions that no label below covers
    // therefore read as "no clip". The fill also runs over present, which is set at the end.
    memset(m, 255, sizeof *m);
    char label[32];
    for (int i = 0; i <= 28; i++) {
        command_label(i, label, sizeof label);
        m->command[i] = slot_of(label);
    }
    // FINISH1 to FINISH7 land at 29 to 35, right after the 29 commands. Clip labels have no space,
    // unlike the view's "FINISH 1".
    for (int i = 1; i <= 7; i++) {
        snprintf(label, sizeof label, "FINISH%d", i);
        m->command[28 + i] = slot_of(label);
    }
    int rows = 0;
    // Commands without an "_alt" clip are skipped, so the rows are packed in command order: if
    // only B and D had one, they would take rows 0 and 1. The limit of 15 keeps writes inside the
    // array, and unused rows stay 255.
    for (int i = 1; i <= 28 && rows < 15; i++) {
        char alt[48];
        command_label(i, label, sizeof label);
        snprintf(alt, sizeof alt, "%s_alt", label);
        u8 a = slot_of(alt);
        if (a == 255) continue;
        u8 c = m->command[i];
        m->alt[rows][0] = c;
        m->alt[rows][1] = a;
        m->alt[rows][2] = c;
        m->alt[rows][3] = a;
        rows++;
    }
    static const int sizes[3] = {4, 8, 16};
    for (int letter = 0; letter < 3; letter++)
        for (int size = 0; size < 3; size++) {
            snprintf(label, sizeof label, "SOLO_%d_%c", sizes[size], 'A' + letter);
            // Grouped by letter, then size: "SOLO_8_B" goes to 1 * 3 + 1 = 4.
            m->solo[letter * 3 + size] = slot_of(label);
        }
    static const struct {
        int id;
        const char *label;
    } states[] = {{100, "WALK"},   {105, "INDIVIDUAL"}, {106, "WAIT"},  {110, "ATTACK1"}, {111, "ATTACK2"},
                  {120, "HIT1"},   {121, "HIT2"},       {122, "HIT3"},  {123, "TIRED"},   {124, "CAUGHT"},
                  {130, "DOWN1"},  {131, "DOWN1b"},     {132, "DOWN2"}, {133, "DOWN2b"},  {134, "DOWN3"},
                  {135, "DOWN3b"}, {140, "WIN1"},       {141, "WIN2"},  {142, "WIN3"},    {150, "LOSE1"},
                  {151, "LOSE2"},  {160, "FEVER1"},     {161, "FEVER2"}, {170, "DODGE"}};
    // The index is the id less 100, so WAIT (106) is at 6 and DODGE (170) at 70. An id added above
    // must lie in 100 to 179 to stay within the 80 states.
    for (const auto &s : states) m->state[s.id - 100] = slot_of(s.label);
    // The same index joins the two halves: DOWN2 in pair_a[1] goes with DOWN2b in pair_b[1]. Only
    // 3 of the 8 pairs are set; the rest stay 255.
    for (int i = 1; i <= 3; i++) {
        snprintf(label, sizeof label, "DOWN%d", i);
        m->pair_a[i - 1] = slot_of(label);
        snprintf(label, sizeof label, "DOWN%db", i);
        m->pair_b[i - 1] = slot_of(label);
    }
    m->present = true;
}
