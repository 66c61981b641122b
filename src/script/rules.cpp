// rules.cpp -- the rule tables' text form: the writer, the staged reader with its exact
// messages, the template for dancers without rules, the derived matcher lists and the copies
// handed to battles. Readers check every count and range before storing a value.
#include "script/rules.h"

#include "game/gauge.h"
#include "script/content.h"
#include "script/mvdt.h"
#include "util/math.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Moves the rule tables through two static copies: loading fills g_stage, and mivo_rules_commit
// hands it to g_rules, which the queries and the battle copies read. A load runs mivo_rules_begin,
// the dancer files and shares, then mivo_rules_load_shared, whose [moves] complete the free lists
// that dancers left to be derived. The default dancers and ladder need those shared rules, so they
// follow, and the commit ends the load. Numbers are checked against VALUE_FIELDS before they are
// kept in narrow fields, while moves that cannot be entered are only logged.
constexpr u32 RATAN_AT = 0x800608F8;  // PAL address of the executable's arc tangent table

// What one load produces. release and mivo_rules_commit treat it as plain bytes, so a member with
// a constructor would break them. dancer[id] says that id's rows in d are filled, derive_free[id]
// that its free lists still wait for the shared [moves].
struct rules {
    bool present, camera;
    mivo_data d;
    bool dancer[MIVO_DATA_DANCERS];
    bool has_ratan;
    s16 ratan[MIVO_RATAN_TABLE];
    u16 tl_tab[MIVO_CAM_TL_ENTRIES];
    u8 cut_rows[MIVO_CAM_MAX_CUT_ROWS][MIVO_CAM_CUT_ROW_SIZE];
    int cut_row_count;
    s32 neutral_eye[3], neutral_target[3];
    bool derive_free[MIVO_DATA_DANCERS];
    bool defaults;
    bool has_template;
    mivo_move_entry t_set[MIVO_SET_MOVES];
    mivo_steps t_steps[MIVO_SET_MOVES];
    s8 t_idle[MIVO_IDLE_ANIMS];
    u8 t_attack[2];
    u16 t_win;
};

rules g_stage, g_rules;

// Frees what d owns before zeroing, since the memset wipes the pointers. It also runs on a struct
// that was never filled, as on the first mivo_rules_begin.
void release(rules *r) {
    mivo_data_free(&r->d);
    memset(r, 0, sizeof *r);
}

// ---- Writing ---------------------------------------------------------------------------------

void put_steps(FILE *f, const mivo_steps &s) {
    // n is written as stored, while the number of steps follows len, which the reader gets back by
    // counting the line. With n 2 and steps 16 and 1 the text is "2 16 1".
    fprintf(f, " %d", s.n);
    for (int i = 0; i < s.len && i < MIVO_STEPS_MAX; i++) fprintf(f, " %d", s.step[i]);
}

// Names the present slots first because r_set accepts a rec[] line only for a slot listed there.
// Code 110 in slot 7 with n 1 and the one step 1 becomes "rec[] = 7 110 1 1".
void put_set(FILE *f, const char *name, const mivo_match_set &set) {
    fprintf(f, "\n[%s]\nslots =", name);
    for (int s = 0; s < MIVO_MATCH_SLOTS; s++)
        if (set.slot[s].present) fprintf(f, " %d", s);
    fputc('\n', f);
    for (int s = 0; s < MIVO_MATCH_SLOTS; s++) {
        const mivo_match_slot &sl = set.slot[s];
        if (!sl.present) continue;
        for (int r = 0; r < sl.count && r < MIVO_MATCH_RECS; r++) {
            fprintf(f, "rec[] = %d %d", s, (int)sl.rec[r].code);
            put_steps(f, sl.rec[r].steps);
            fputc('\n', f);
        }
    }
}

// ---- Reading ---------------------------------------------------------------------------------

// A list key: the word itself or the word followed by "[]".
bool list_key(const char *key, const char *word) {
    size_t n = strlen(word);
    return strncmp(key, word, n) == 0 && (key[n] == 0 || strcmp(key + n, "[]") == 0);
}

// A step list: n then at most 24 steps, n 0..255, steps 0..254.
bool r_steps(const s64 *v, int count, mivo_steps *out) {
    if (count < 1 || count > MIVO_STEPS_MAX + 1 || v[0] < 0 || v[0] > 255) return false;
    // Built aside and stored only when every step fits, so a refused list leaves *out as it was.
    // len comes from the line and not from n: the values 3 16 1 give n 3 and len 2.
    mivo_steps s{};
    s.n = (u8)v[0];
    for (int i = 1; i < count; i++) {
        if (v[i] < 0 || v[i] > 254) return false;
        s.step[i - 1] = (u8)v[i];
    }
    s.len = (u8)(count - 1);
    *out = s;
    return true;
}

// Key line i's integers (at most max); -1 when one is not an integer.
int line_ints(const mvdt *f, int sec, int i, s64 *out, int max) {
    // An overlong line returns max + 1 and leaves out with its former contents. With max 40 that
    // is 41, of which the readers pass 38 or 39 on as step values, and r_steps refuses a count
    // above MIVO_STEPS_MAX + 1.
    int n = mvdt_key_count(f, sec, i);
    if (n < 0 || n > max) return n > max ? max + 1 : -1;
    return mvdt_key_ints(f, sec, i, out, max) == n ? n : -1;
}

bool r_set(const mvdt *f, const char *name, mivo_match_set *set, char *err, size_t es) {
    memset(set, 0, sizeof *set);
    int sec = mvdt_section(f, name);
    if (sec < 0) {
        mvdt_fail(f, 0, err, es, "[free_lists] and [turn_lists] are required with [rules]");
        return false;
    }
    s64 v[40];
    // Eleven values are asked for so that a list longer than the ten slots shows as n above 10. A
    // missing key passes with no slot listed, after which a rec[] line is refused.
    int n = mvdt_ints(f, sec, "slots", v, 11);
    bool listed[MIVO_MATCH_SLOTS] = {};
    if (n > 10 || (n < 0 && mvdt_has(f, sec, "slots"))) {
        mvdt_fail(f, mvdt_key_line(f, sec, "slots"), err, es, "slots: 0 .. 9");
        return false;
    }
    for (int i = 0; i < n; i++) {
        if (v[i] < 0 || v[i] > 9) {
            mvdt_fail(f, mvdt_key_line(f, sec, "slots"), err, es, "slots: 0 .. 9");
            return false;
        }
        listed[v[i]] = true;
        set->slot[v[i]].present = true;
    }
    for (int k = 0; k < mvdt_keys(f, sec); k++) {
        char key[32];
        if (!mvdt_key_name(f, sec, k, key, sizeof key) || !list_key(key, "rec")) continue;
        int line = mvdt_item_line(f, sec, k);
        int c = line_ints(f, sec, k, v, 40);
        if (c < 3 || v[0] < 0 || v[0] > 9 || !listed[v[0]]) {
            mvdt_fail(f, line, err, es, "rec[]: a listed slot, a code and the steps");
            return false;
        }
        mivo_match_slot &sl = set->slot[v[0]];
        if (sl.count >= MIVO_MATCH_RECS) {
            mvdt_fail(f, line, err, es, "rec[]: too many in the slot");
            return false;
        }
        mivo_match_rec rec{};
        rec.code = (s32)v[1];
        if (!r_steps(v + 2, c - 2, &rec.steps)) {
            mvdt_fail(f, line, err, es, "rec[]: n and at most 24 steps 0 .. 254");
            return false;
        }
        sl.rec[sl.count++] = rec;
    }
    return true;
}

// Exactly `want` integers under key, into out; false (a message at the key's line) otherwise.
bool exact(const mvdt *f, int sec, const char *key, s64 *out, int want, char *err, size_t es,
           const char *msg) {
    // Asking for want + 1 makes an overlong list show as a wrong count, so out needs room for one
    // value more than want: idle_anim wants 8 and must offer 9.
    if (mvdt_ints(f, sec, key, out, want + 1) == want) return true;
    mvdt_fail(f, mvdt_key_line(f, sec, key), err, es, msg);
    return false;
}

// 12 move-set entries of a [moveset] section; false with the message.
bool r_moveset(const mvdt *f, int sec, mivo_move_entry *set, mivo_steps *steps, char *err, size_t es) {
    // Entries are kept in their order in the section, and that place later decides the code in
    // mivo_rules_derive_turn. The got test refuses a thirteenth entry, the test after the loop
    // fewer than 12.
    int got = 0;
    s64 v[40];
    for (int k = 0; k < mvdt_keys(f, sec); k++) {
        char key[32];
        if (!mvdt_key_name(f, sec, k, key, sizeof key) || !list_key(key, "entry")) continue;
        int c = line_ints(f, sec, k, v, 40);
        mivo_steps s{};
        if (c < 3 || got >= MIVO_SET_MOVES || !r_steps(v + 2, c - 2, &s)) {
            mvdt_fail(f, mvdt_item_line(f, sec, k), err, es, "[moveset] entry[]: 12 of enth score n steps...");
            return false;
        }
        set[got] = {(s16)v[0], (s16)v[1], 0};
        steps[got++] = s;
    }
    if (got < MIVO_SET_MOVES) {
        mvdt_fail(f, 0, err, es, "[moveset]: 12 entries are required");
        return false;
    }
    return true;
}

// ---- Deriving --------------------------------------------------------------------------------

struct filed {
    mivo_match_rec rec;
    int score;
};

// The matcher slot a derived record is filed under by its last step: one face button alone
// (1, 2, 4, 8 file under 7, 9, 6, 8); -1 for any other byte.
int face_slot(u8 last) { return last == 1 ? 7 : last == 2 ? 9 : last == 4 ? 6 : last == 8 ? 8 : -1; }

// Files one move under the slot of its last step, and drops it when it has no steps, does not end
// on one face button or meets a full slot. A slot's first move is preceded by a decoy of code -1,
// which takes one of the MIVO_MATCH_RECS places: ending on 1 puts 1 1 1 1 first in slot 7, ending
// on 2 puts 2 2 2 first in slot 9.
void put_rec(std::vector<filed> (&slots)[MIVO_MATCH_SLOTS], const mivo_steps &st, s32 code, int score) {
    if (st.len == 0) return;
    u8 last = st.step[st.len - 1];
    int slot = face_slot(last);
    if (slot < 0) return;
    std::vector<filed> &s = slots[slot];
    if (s.size() >= MIVO_MATCH_RECS) return;
    if (s.empty()) {
        filed decoy{};
        decoy.rec.code = -1;
        int n = last == 1 ? 4 : 3;
        decoy.rec.steps.n = decoy.rec.steps.len = (u8)n;
        for (int i = 0; i < n; i++) decoy.rec.steps.step[i] = last;
        s.push_back(decoy);
    }
    filed r{};
    r.rec.steps = st;
    r.rec.code = code;
    r.score = score;
    s.push_back(r);
}

void sort_set(std::vector<filed> (&slots)[MIVO_MATCH_SLOTS], mivo_match_set *out) {
    memset(out, 0, sizeof *out);
    for (int i = 0; i < MIVO_MATCH_SLOTS; i++) {
        std::vector<filed> &s = slots[i];
        if (s.empty()) continue;
        // Sorting starts behind the decoy, so it stays first. Longer lists come before shorter
        // ones, then higher scores, then lower codes: four steps scoring 10 go ahead of three
        // scoring 50, and between two three-step moves scoring 50, code 4 precedes code 9.
        std::stable_sort(s.begin() + 1, s.end(), [](const filed &a, const filed &b) {
            if (a.rec.steps.len != b.rec.steps.len) return a.rec.steps.len > b.rec.steps.len;
            if (a.score != b.score) return a.score > b.score;
            return a.rec.code < b.rec.code;
        });
        out->slot[i].present = true;
        out->slot[i].count = (int)s.size();
        for (size_t r = 0; r < s.size(); r++) out->slot[i].rec[r] = s[r].rec;
    }
}

// The step lists of one kind of line in a rules text: the section, the list key, the values
// before the step list, the value that names the move (-1: the line's place among its kind)
// and whether its moves are filed by their last step.
struct step_lines {
    const char *section, *key;
    int lead, name;
    bool filed;
};

// For "move[] = 5 10 20 2 16 1", lead 3 skips code, enth and score, so the step list starts at n
// 2, and name 0 reports the move as 5. The list sections carry the slot in the line itself, so
// their last step is not tested for a face button.
const step_lines STEP_LINES[] = {
    {"moves", "move", 3, 0, true},
    {"moveset", "entry", 2, -1, true},
    {"free_lists", "rec", 2, 1, false},
    {"turn_lists", "rec", 2, 1, false},
};

bool all_zero(const u8 *p, size_t n) {
    for (size_t i = 0; i < n; i++)
        if (p[i]) return false;
    return true;
}

bool valid_id(int id) { return id >= 0 && id < MIVO_DATA_DANCERS; }

// The reader's word on a move that can never be entered: a warning of the content load.
void log_dead_move(void *, const char *text) { mivo_log_at(MIVO_LOG_WARNING, "content: %s\n", text); }

// ---- The fields of a rules text ----------------------------------------------------------------

// Each value a rules text holds, the field it is stored in and the range in which it means
// something in play. A value outside it is refused, never narrowed: a threshold of 34000 kept in
// 16 bits would be -31536, below every gauge. The list keys match as `list_key` does; a key of
// null stands for every row of a table section (its first `count` cells). Step lists, move
// codes and match slots are refused by the readers themselves.
struct value_field {
    const char *section, *key;
    int first, count;   // the values first .. first + count - 1 of the line (count -1: to its end)
    s64 lo, hi;
    const char *range;  // what the range is, for the message
};

constexpr s64 S16_LO = -32768, S16_HI = 32767, S32_LO = INT32_MIN, S32_HI = INT32_MAX;

// The loaders cast these values to narrow fields without testing their range again, so a new
// narrowed field needs a row here too. A move line is checked from value 1 on, since the loader
// tests its code against MIVO_MOVES.
const value_field VALUE_FIELDS[] = {
    {"rules", "level_thresh", 0, MIVO_LEVELS, 0, MIVO_GAUGE_WHOLE, "the gauge's range"},
    {"rules", "slot_mask", 0, MIVO_SLOT_MASKS, 0, 255, "a byte"},
    {"rules", "combo_effect", 0, MIVO_COMBO_EFFECTS, 0, 65535, "a 16-bit voice id"},
    {"rules", "idle_anim", 0, MIVO_IDLE_ANIMS, -128, 127, "a signed byte"},
    {"rules", "attack_anim", 0, 2, 0, 255, "a byte"},
    {"rules", "win_reaction", 0, 1, 0, 65535, "a 16-bit voice id"},
    {"rules", "name_x_p1", 0, 1, -128, 127, "a signed byte"},
    {"dancer", "idle_anim", 0, MIVO_IDLE_ANIMS, -128, 127, "a signed byte"},
    {"dancer", "attack_anim", 0, 2, 0, 255, "a byte"},
    {"dancer", "win_reaction", 0, 1, 0, 65535, "a 16-bit voice id"},
    {"moves", "move", 1, 2, S16_LO, S16_HI, "16 bits"},
    {"moveset", "entry", 0, 2, S16_LO, S16_HI, "16 bits"},
    {"free_lists", "rec", 1, 1, S32_LO, S32_HI, "32 bits"},
    {"turn_lists", "rec", 1, 1, S32_LO, S32_HI, "32 bits"},
    {"signature", nullptr, 0, 3, 0, 255, "a byte"},
    {"camera", "neutral_eye", 0, 3, S32_LO, S32_HI, "32 bits"},
    {"camera", "neutral_target", 0, 3, S32_LO, S32_HI, "32 bits"},
    {"camera", "timeline", 0, -1, 0, 65535, "16 bits"},
    {"camera", "cut", 0, -1, 0, 255, "a byte"},
    {"ratan", nullptr, 0, 1, S16_LO, S16_HI, "16 bits"},
};

struct fault_count {
    mivo_rules_say say;
    void *user;
    int found;
};

void tell_fault(fault_count &c, const mvdt *f, int line, const char *fmt, ...) MIVO_PRINTF(4, 5);
void tell_fault(fault_count &c, const mvdt *f, int line, const char *fmt, ...) {
    char msg[256], text[400] = "";
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(msg, sizeof msg, fmt, ap);
    va_end(ap);
    mvdt_fail(f, line, text, sizeof text, msg);
    c.found++;
    if (c.say) c.say(c.user, text);
}

// One line's values against its field; `key` names it in the message.
void check_values(fault_count &c, const mvdt *f, int line, const char *key, const value_field &vf, const s64 *v, int n) {
    // A short line is checked as far as it goes, and an n of -1 gives no pass at all, so malformed
    // lines are left to the readers. In "move[] = 5 40000 20 1 1" values 1 and 2 are tested, and
    // 40000 is reported against 32767.
    const int end = vf.count < 0 ? n : std::min(n, vf.first + vf.count);
    for (int i = vf.first; i < end; i++)
        if (v[i] < vf.lo || v[i] > vf.hi)
            tell_fault(c, f, line, "[%s] %s: %lld is outside %lld .. %lld (%s)", vf.section, key, (long long)v[i],
                       (long long)vf.lo, (long long)vf.hi, vf.range);
}

// Values read of one line: more than any line the readers take (a cut row's 194).
constexpr int LINE_VALUES = 256;

}  // namespace

// Goes field by field through each section of that name, repeated ones included. It does not stop
// at a fault, so a caller can show the whole list or, like values_fit, keep the first. A null say
// still gets the count.
int mivo_rules_range_faults(const mvdt *f, mivo_rules_say say, void *user) {
    if (!f) return 0;
    fault_count c{say, user, 0};
    std::vector<s64> v(LINE_VALUES);
    for (const value_field &vf : VALUE_FIELDS) {
        for (int sec = mvdt_section(f, vf.section); sec >= 0; sec = mvdt_section_next(f, sec, vf.section)) {
            if (!vf.key) {
                for (int row = 0; row < mvdt_rows(f, sec); row++) {
                    const int n = mvdt_row_ints(f, sec, row, v.data(), vf.count);
                    check_values(c, f, mvdt_row_line(f, sec, row), vf.section, vf, v.data(), n);
                }
                continue;
            }
            for (int k = 0; k < mvdt_keys(f, sec); k++) {
                char key[32];
                if (!mvdt_key_name(f, sec, k, key, sizeof key) || !list_key(key, vf.key)) continue;
                const int n = line_ints(f, sec, k, v.data(), LINE_VALUES);
                // A line of more than LINE_VALUES integers comes back as 257 with v still holding
                // earlier values, so it is passed over instead of reporting numbers that are not
                // in it.
                if (n <= LINE_VALUES) check_values(c, f, mvdt_item_line(f, sec, k), key, vf, v.data(), n);
            }
        }
    }
    // A level begins where the one below it has begun: with a threshold below the one before,
    // the level below could never be stood at.
    const int rs = mvdt_section(f, "rules");
    s64 t[MIVO_LEVELS + 1];
    // A list of the wrong length is left to the loader's own message. Equal neighbours pass: 100
    // followed by 100 is accepted, 100 followed by 90 is reported.
    if (rs >= 0 && mvdt_ints(f, rs, "level_thresh", t, MIVO_LEVELS + 1) == MIVO_LEVELS)
        for (int i = 1; i < MIVO_LEVELS; i++)
            if (t[i] < t[i - 1])
                tell_fault(c, f, mvdt_key_line(f, rs, "level_thresh"),
                           "[rules] level_thresh: %lld after %lld: each level's threshold is at least the one before",
                           (long long)t[i], (long long)t[i - 1]);
    return c.found;
}

namespace {

// The first fault of a rules text into err (a message "<file>:<line>: ..."); false when there is one.
bool values_fit(const mvdt *f, char *err, size_t es) {
    // The callback captures nothing and gets its target through the user pointer. It writes only
    // while err is empty, which keeps the first message over later ones; a caller whose err
    // already holds text gets false but no new message.
    struct first {
        char *err;
        size_t es;
    } into{err, es};
    const int found = mivo_rules_range_faults(
        f,
        [](void *u, const char *text) {
            first &w = *static_cast<first *>(u);
            if (w.err && w.es && !w.err[0]) snprintf(w.err, w.es, "%s", text);
        },
        &into);
    return found == 0;
}

}  // namespace

// ---- Moves that can never be entered ------------------------------------------------------------

const char *mivo_rules_steps_fault(const mivo_steps *s, bool filed) {
    // Null means no fault, also for a missing or empty list. The high four bits of a step are the
    // direction and the low four the face buttons, so 0x11 is refused while 0x10 and 0x01 pass.
    // With filed set, a list ending on 0x10 fails because no slot takes it, and so does one ending
    // on 3, which is two buttons.
    if (!s || s->len == 0) return nullptr;
    const int len = std::min((int)s->len, (int)MIVO_STEPS_MAX);
    for (int i = 0; i < len; i++)
        if ((s->step[i] & 0xF0) && (s->step[i] & 0x0F))
            return "a step holds a direction and a face button together, which the matcher never takes";
    if (filed && face_slot(s->step[len - 1]) < 0) return "the last step is not one face button, so no matcher slot files it";
    return nullptr;
}

namespace {

// The dummy prompt (the first prompt of practice and of every free section) is entered as a
// move of the free lists, which are the [moves] when the text has them: a prompt the player can
// read but no move has scores nothing. Answers 1 when it is dead (told to `say`), else 0.
int dead_dummy(const mvdt *f, mivo_rules_say say, void *user) {
    const int sec = mvdt_section(f, "rules");
    if (sec < 0 || !mvdt_has(f, sec, "dummy_steps")) return 0;
    s64 v[40];
    mivo_steps dummy{};
    if (!r_steps(v, mvdt_ints(f, sec, "dummy_steps", v, 40), &dummy) || dummy.len == 0) return 0;
    const char *why = mivo_rules_steps_fault(&dummy, true);
    const int moves = mvdt_section(f, "moves");
    // Without [moves] there is nothing to compare with, so only the shape test counts. The match
    // is on length and step bytes and ignores n: a dummy of 1 16 1 equals a move listed as 2 16 1.
    if (!why && moves >= 0) {
        bool known = false;
        for (int k = 0; k < mvdt_keys(f, moves) && !known; k++) {
            char key[32];
            if (!mvdt_key_name(f, moves, k, key, sizeof key) || !list_key(key, "move")) continue;
            mivo_steps st{};
            const int c = line_ints(f, moves, k, v, 40);
            known = c > 3 && r_steps(v + 3, c - 3, &st) && st.len == dummy.len &&
                    memcmp(st.step, dummy.step, std::min((size_t)dummy.len, sizeof st.step)) == 0;
        }
        if (!known) why = "no move of [moves] has these steps, so entering them scores nothing";
    }
    if (!why) return 0;
    char text[400] = "";
    mvdt_failf(f, mvdt_key_line(f, sec, "dummy_steps"), text, sizeof text, "[rules] dummy_steps can never be entered: %s", why);
    if (say) say(user, text);
    return 1;
}

}  // namespace

// Returns how many moves have steps that cannot be matched, dummy prompt included. The loaders
// only log them, so such a move costs a warning and does not by itself refuse the file.
int mivo_rules_dead_moves(const mvdt *f, mivo_rules_say say, void *user) {
    if (!f) return 0;
    int found = 0;
    s64 v[40];
    for (const step_lines &kind : STEP_LINES) {
        for (int sec = mvdt_section(f, kind.section); sec >= 0; sec = mvdt_section_next(f, sec, kind.section)) {
            for (int k = 0, place = 0; k < mvdt_keys(f, sec); k++) {
                char key[32];
                if (!mvdt_key_name(f, sec, k, key, sizeof key) || !list_key(key, kind.key)) continue;
                const int c = line_ints(f, sec, k, v, 40);
                const long long name = kind.name < 0 ? place : c > kind.name ? v[kind.name] : -1;
                // Counted before the steps are parsed, so a malformed entry[] still takes its
                // place and the third entry is named 2 either way.
                place++;
                mivo_steps st{};
                // A move line with just code, enth and score has c equal to lead: it has no steps,
                // which is no fault. Lines that do not parse are left to the loaders.
                if (c <= kind.lead || !r_steps(v + kind.lead, c - kind.lead, &st)) continue;
                const char *why = mivo_rules_steps_fault(&st, kind.filed);
                if (!why) continue;
                found++;
                char text[400] = "";
                mvdt_failf(f, mvdt_item_line(f, sec, k), text, sizeof text, "[%s] %s %lld can never be entered: %s",
                           kind.section, kind.key, name, why);
                if (say) say(user, text);
            }
        }
    }
    found += dead_dummy(f, say, user);
    return found;
}

// ---- Writing -------------------------------------------------------------------------------------

bool mivo_rules_write(const char *dir, const mivo_data *d, const mivo_camdir *cam, const s16 *ratan,
                      const char (*codes)[8], int ncodes) {
    if (!dir || !d) return false;
    char path[1200], tmp[PATH_MAX + MIVO_ATOMIC_TMP_EXTRA];
    snprintf(path, sizeof path, "%s/rules.mvdt", dir);
    // Writing goes to the temporary name in tmp until mivo_atomic_close, which is told whether the
    // stream had an error. A return added between the two calls would leave the file unfinished
    // and open.
    FILE *f = mivo_atomic_open(path, tmp, sizeof tmp, "w");
    if (!f) return false;
    fputs("# Generated from the disc's EXE by mivo_content_extract: game data, never commit.\n\n", f);
    fputs("[rules]  # the executable's level, matcher and combo tables\nlevel_thresh =", f);
    for (s16 v : d->level_thresh) fprintf(f, " %d", v);
    fputs("\nslot_mask =", f);
    for (u8 v : d->slot_mask) fprintf(f, " 0x%x", v);
    fputs("\ncombo_effect =", f);
    for (u16 v : d->combo_effect) fprintf(f, " 0x%x", v);
    fputs("\ndummy_steps =", f);
    put_steps(f, d->dummy_steps);
    fputs("\n\n[ladder]  # the story ladder's opponents by dancer code\n", f);
    for (int r = 0; r < MIVO_RULES_LADDER_ROWS; r++) {
        fputs("row[] =", f);
        for (int i = 0; i < d->ladder_len[r] && i < MIVO_LADDER_LEN; i++) {
            int id = d->ladder[r][i];
            // The ladder is stored by id but written by code, which read_ladder turns back into
            // ids through its callback. An id at or past ncodes has no code to write, so its row
            // comes out shorter.
            if (id < 128 && id < ncodes && codes) fprintf(f, " %.7s", codes[id]);
        }
        fputc('\n', f);
    }
    fputs("\n[signature: move_a move_b move_c]\n", f);
    for (int r = 0; r < MIVO_SIGNATURES; r++)
        fprintf(f, "%d %d %d\n", d->signature[r][0], d->signature[r][1], d->signature[r][2]);
    fputs("\n[moves]  # code, enth, score, n and the steps\n", f);
    for (int i = 0; i < MIVO_MOVES; i++) {
        fprintf(f, "move[] = %d %d %d", i, d->move[i].enth, d->move[i].score);
        put_steps(f, d->move_steps[i]);
        fputc('\n', f);
    }
    if (cam) {  // without the tables the section is left out and the director uses its defaults
        fprintf(f, "\n[camera]  # the camera director's tables\nneutral_eye = %d %d %d\n",
                (int)cam->neutral_eye[0], (int)cam->neutral_eye[1], (int)cam->neutral_eye[2]);
        fprintf(f, "neutral_target = %d %d %d\ntimeline =", (int)cam->neutral_target[0],
                (int)cam->neutral_target[1], (int)cam->neutral_target[2]);
        for (u16 v : cam->tl_tab) fprintf(f, " 0x%x", v);
        fputc('\n', f);
        for (int r = 0; r < cam->cut_row_count && r < MIVO_CAM_MAX_CUT_ROWS; r++) {
            fputs("cut[] =", f);
            for (u8 b : cam->cut_rows[r]) fprintf(f, " %d", b);
            fputc('\n', f);
        }
    }
    if (ratan) {
        fputs("\n[ratan: value]  # the executable's arc tangent table\n", f);
        for (int i = 0; i < MIVO_RATAN_TABLE; i++) fprintf(f, "%d\n", ratan[i]);
    }
    return mivo_atomic_close(f, tmp, path, !ferror(f));
}

bool mivo_rules_extract(const mivo_exe *exe, const mivo_data *d, const char *dir,
                        const char (*codes)[8], int ncodes) {
    if (!exe) return false;
    mivo_camdir *cam = (mivo_camdir *)mivo_calloc(1, sizeof *cam);
    if (!cam) return false;
    // The rules reader takes a file without [camera] (the director then uses its neutral shot
    // and generated cuts), so tables that cannot be read cost that section, not the rules.
    bool camera = mivo_camdir_load(cam, exe);
    if (!camera) mivo_log_at(MIVO_LOG_WARNING, "content: the camera director's tables are not in the executable: rules.mvdt goes without [camera]\n");
    s16 ratan[MIVO_RATAN_TABLE];
    const u8 *t = mivo_exe_bytes(exe, RATAN_AT, 2 * MIVO_RATAN_TABLE);
    // A null t skips the copy and leaves ratan unset, which is why the array is passed on only
    // when t is set; the [ratan] section is then left out.
    for (int i = 0; t && i < MIVO_RATAN_TABLE; i++) ratan[i] = rds16(t + 2 * i);
    bool ok = mivo_rules_write(dir, d, camera ? cam : nullptr, t ? ratan : nullptr, codes, ncodes);
    mivo_free(cam);
    return ok;
}

// Appends to the caller's open file and leaves closing to the caller. The name is examined before
// the first write, so a refusal adds nothing to f.
bool mivo_rules_extract_dancer(FILE *f, const mivo_data *d, int id) {
    if (!f || !d || id < 0 || id >= MIVO_DATA_EXE_DANCERS) return false;
    const char *name = d->name[id];
    size_t len = strnlen(name, MIVO_NAME_LEN);
    // A quote or a line break would end the text early and corrupt the file.
    for (size_t i = 0; i < len; i++)
        if (name[i] == '"' || name[i] == '\n' || name[i] == '\r') return false;
    fputs("\n[rules]  # the dancer's clips and name\nidle_anim =", f);
    for (s8 v : d->idle_anim[id]) fprintf(f, " %d", v);
    fprintf(f, "\nattack_anim = %d %d\nwin_reaction = 0x%x\nhud_name = \"%.*s\"\nname_x_p1 = %d\n",
            d->attack_anim[id][0], d->attack_anim[id][1], d->win_reaction[id], (int)len, name,
            d->name_x_p1[id]);
    fputs("\n[moveset]  # enth, score, n and the steps\n", f);
    for (int i = 0; i < MIVO_SET_MOVES; i++) {
        fprintf(f, "entry[] = %d %d", d->set[id][i].enth, d->set[id][i].score);
        put_steps(f, d->set_steps[id][i]);
        fputc('\n', f);
    }
    // Null list pointers are written as sections without records. Leaving both sections out would
    // mean something else to mivo_rules_load_dancer, which derives the lists when it finds
    // neither.
    static const mivo_match_set empty{};
    put_set(f, "free_lists", d->free_lists ? d->free_lists[id] : empty);
    put_set(f, "turn_lists", d->turn_lists ? d->turn_lists[id] : empty);
    return !ferror(f);
}

// ---- Loading -------------------------------------------------------------------------------------

bool mivo_rules_begin(void) {
    release(&g_stage);
    g_stage.d.free_lists = (mivo_match_set *)mivo_calloc(MIVO_DATA_DANCERS, sizeof(mivo_match_set));
    g_stage.d.turn_lists = (mivo_match_set *)mivo_calloc(MIVO_DATA_DANCERS, sizeof(mivo_match_set));
    if (!g_stage.d.free_lists || !g_stage.d.turn_lists) {
        release(&g_stage);
        return false;
    }
    return true;
}

// Reads one dancer's sections into row id of the stage. A file without [rules], an id out of range
// or no open load returns true, meaning nothing to load and not an error. dancer[id] is set at the
// very end, so a file refused halfway does not mark the id.
bool mivo_rules_load_dancer(const mvdt *f, int id, char *err, size_t es) {
    int sec = mvdt_section(f, "rules");
    if (sec < 0 || !valid_id(id) || !g_stage.d.free_lists) return true;
    mivo_rules_dead_moves(f, log_dead_move, nullptr);
    // Has to come before the casts below: an attack_anim of 300 would otherwise be kept in its
    // byte as 44.
    if (!values_fit(f, err, es)) return false;
    mivo_data &d = g_stage.d;
    s64 v[40];
    if (!exact(f, sec, "idle_anim", v, 8, err, es, "[rules] idle_anim: 8 clips")) return false;
    for (int i = 0; i < 8; i++) d.idle_anim[id][i] = (s8)v[i];
    if (!exact(f, sec, "attack_anim", v, 2, err, es, "[rules] attack_anim: a clip and an effect")) return false;
    d.attack_anim[id][0] = (u8)v[0];
    d.attack_anim[id][1] = (u8)v[1];
    d.win_reaction[id] = (u16)mvdt_int(f, sec, "win_reaction", 0);
    char name[MIVO_NAME_LEN] = "";
    if (mvdt_text(f, sec, "hud_name", name, sizeof name)) memcpy(d.name[id], name, sizeof name);
    d.name_x_p1[id] = (s8)mvdt_int(f, sec, "name_x_p1", 0);
    int ms = mvdt_section(f, "moveset");
    if (ms < 0) {
        mvdt_fail(f, 0, err, es, "[moveset] is required with [rules]");
        return false;
    }
    if (!r_moveset(f, ms, d.set[id], d.set_steps[id], err, es)) return false;
    if (mvdt_section(f, "free_lists") < 0 && mvdt_section(f, "turn_lists") < 0) {
        // Turn lists need just the move set read above, so they are made at once. Free lists come
        // from the shared [moves], so derive_free leaves them to mivo_rules_load_shared, which has
        // to run after the dancers. With one list section present, the other is required.
        mivo_rules_derive_turn(&d, id, &d.turn_lists[id]);
        g_stage.derive_free[id] = true;
    } else {
        if (!r_set(f, "free_lists", &d.free_lists[id], err, es)) return false;
        if (!r_set(f, "turn_lists", &d.turn_lists[id], err, es)) return false;
    }
    g_stage.dancer[id] = true;
    return true;
}

// Gives id the rules already staged for from, which must be loaded first. The match sets hold
// their records in place, so assignment copies them whole. Turn codes depend on the place in the
// move set and not on the id, so lists derived for one fit the other.
void mivo_rules_share(int id, int from) {
    if (!valid_id(id) || !valid_id(from) || id == from || !g_stage.dancer[from] || !g_stage.d.free_lists) return;
    mivo_data &d = g_stage.d;
    memcpy(d.set[id], d.set[from], sizeof d.set[id]);
    memcpy(d.set_steps[id], d.set_steps[from], sizeof d.set_steps[id]);
    memcpy(d.idle_anim[id], d.idle_anim[from], sizeof d.idle_anim[id]);
    memcpy(d.attack_anim[id], d.attack_anim[from], sizeof d.attack_anim[id]);
    d.win_reaction[id] = d.win_reaction[from];
    d.name_x_p1[id] = d.name_x_p1[from];
    d.free_lists[id] = d.free_lists[from];
    d.turn_lists[id] = d.turn_lists[from];
    // Free lists still to be derived (the shared rules not read yet) are derived for both.
    g_stage.derive_free[id] = g_stage.derive_free[from];
    if (!d.name[id][0]) memcpy(d.name[id], d.name[from], sizeof d.name[id]);
    g_stage.dancer[id] = true;
}

// Acts only on a dancer already staged, so it has to follow the load or share of that id. A null
// or empty name keeps the present one, and a longer one is cut to 15 characters.
void mivo_rules_set_name(int id, const char *name) {
    if (!valid_id(id) || !name || !*name || !g_stage.dancer[id]) return;
    snprintf(g_stage.d.name[id], sizeof g_stage.d.name[id], "%.15s", name);
}

namespace {

// The ladder rows of one file; false (the ladder unchanged) when it yields none.
bool read_ladder(const mvdt *f, int sec, mivo_rules_code_id code_id, void *user) {
    mivo_data &d = g_stage.d;
    // Rows are gathered in locals and copied over only when at least one holds a dancer. This lets
    // data/ladder.mvdt replace the whole ladder of the rules file, or leave it alone when none of
    // its codes is known.
    u8 rows[MIVO_DATA_LADDERS][MIVO_LADDER_LEN] = {};
    u8 lens[MIVO_DATA_LADDERS] = {};
    int nrows = 0;
    for (int k = 0; k < mvdt_keys(f, sec) && nrows < MIVO_RULES_LADDER_ROWS; k++) {
        char key[32];
        if (!mvdt_key_name(f, sec, k, key, sizeof key) || strncmp(key, "row", 3) != 0) continue;
        int n = 0;
        for (int j = 0; j < mvdt_key_count(f, sec, k) && n < MIVO_LADDER_LEN; j++) {
            char code[16];
            if (!mvdt_key_value(f, sec, k, j, nullptr, code, sizeof code)) continue;
            int id = code_id ? code_id(code, user) : -1;
            if (valid_id(id)) rows[nrows][n++] = (u8)id;
        }
        // A row without a known code gives its place to the next: when the second of three rows is
        // empty, the first and third become 0 and 1.
        if (n == 0) continue;
        lens[nrows++] = (u8)n;
    }
    if (nrows == 0) return false;
    memset(d.ladder, 0, sizeof d.ladder);
    memset(d.ladder_len, 0, sizeof d.ladder_len);
    memcpy(d.ladder, rows, sizeof rows);
    memcpy(d.ladder_len, lens, sizeof lens);
    d.ladder_rows = (u8)nrows;
    return true;
}

// Keeps the move set and clips for dancers without rules. A bad [moveset] or a value out of range
// means no template, not a failed load, so has_template is set last.
void read_template(const mvdt *f) {
    rules &r = g_stage;
    int ms = mvdt_section(f, "moveset");
    char err[8] = "";
    // r_moveset narrows its values before values_fit has run here, so its result waits in these
    // locals until the range check has passed.
    mivo_move_entry set[MIVO_SET_MOVES];
    mivo_steps steps[MIVO_SET_MOVES];
    if (ms < 0 || !r_moveset(f, ms, set, steps, err, sizeof err)) return;
    char fault[300] = "";
    if (!values_fit(f, fault, sizeof fault)) {
        mivo_log("content: %s", fault);
        return;
    }
    memcpy(r.t_set, set, sizeof set);
    memcpy(r.t_steps, steps, sizeof steps);
    memset(r.t_idle, 0, sizeof r.t_idle);
    r.t_attack[0] = 0;
    r.t_attack[1] = 255;
    r.t_win = 0;
    int ds = mvdt_section(f, "dancer");
    s64 v[9];
    if (mvdt_ints(f, ds, "idle_anim", v, 9) == 8)
        for (int i = 0; i < 8; i++) r.t_idle[i] = (s8)v[i];
    if (mvdt_ints(f, ds, "attack_anim", v, 3) == 2) {
        r.t_attack[0] = (u8)v[0];
        r.t_attack[1] = (u8)v[1];
    }
    r.t_win = (u16)mvdt_int(f, ds, "win_reaction", 0);
    r.has_template = true;
}

// An optional engine or mod data file: null when missing; logged and null when it does not parse.
mvdt *optional_file(const char *rel) {
    char path[1400], err[300];
    mivo_engine_file(rel, path, sizeof path);
    mvdt *f = mvdt_load(path, err, sizeof err);
    if (!f && err[0]) mivo_log("content: %s", err);
    return f;
}

}  // namespace

// Reads the shared rules from dir's rules.mvdt, or from data/rules_default.mvdt when there is
// none. The default file is opened in both cases because it also carries the dancer template. True
// can also mean that neither file gave rules, which leaves present unset.
bool mivo_rules_load_shared(const char *dir, mivo_rules_code_id code_id, void *user, char *err, size_t es) {
    if (err && es) err[0] = 0;
    if (!dir || !g_stage.d.free_lists) return true;
    rules &r = g_stage;
    mivo_data &d = r.d;
    mvdt *defaults = optional_file("data/rules_default.mvdt");
    if (defaults) {
        read_template(defaults);
        mivo_rules_dead_moves(defaults, log_dead_move, nullptr);
    }
    char path[1200];
    snprintf(path, sizeof path, "%s/rules.mvdt", dir);
    mvdt *f = mvdt_load(path, err, es);
    if (!f && err && err[0]) {
        mvdt_free(defaults);
        return false;
    }
    if (!f) {
        if (!defaults) return true;
        f = defaults;
        defaults = nullptr;
        r.defaults = true;
    } else {
        mivo_rules_dead_moves(f, log_dead_move, nullptr);
    }
    mvdt_free(defaults);
    bool ok = false;
    s64 v[MIVO_CAM_CUT_ROW_SIZE + 1];
    // Runs once, so that a break from a failed check reaches the single mvdt_free with ok still
    // false. Tables stored before it stay in the stage, but present is not set. Inner loops set
    // bad because their own break leaves only the loop.
    do {
        if (!values_fit(f, err, es)) break;
        int sec = mvdt_section(f, "rules");
        if (sec < 0) {
            mvdt_fail(f, 0, err, es, "a [rules] section is required");
            break;
        }
        if (!exact(f, sec, "level_thresh", v, 7, err, es, "level_thresh: 7 values")) break;
        for (int i = 0; i < 7; i++) d.level_thresh[i] = (s16)v[i];
        if (!exact(f, sec, "slot_mask", v, 10, err, es, "slot_mask: 10 values")) break;
        for (int i = 0; i < 10; i++) d.slot_mask[i] = (u8)v[i];
        if (!exact(f, sec, "combo_effect", v, 10, err, es, "combo_effect: 10 values")) break;
        for (int i = 0; i < 10; i++) d.combo_effect[i] = (u16)v[i];
        if (mvdt_has(f, sec, "dummy_steps")) {
            int c = mvdt_ints(f, sec, "dummy_steps", v, 40);
            if (!r_steps(v, c, &d.dummy_steps)) {
                mvdt_fail(f, mvdt_key_line(f, sec, "dummy_steps"), err, es, "dummy_steps: n and the steps");
                break;
            }
        }
        read_ladder(f, mvdt_section(f, "ladder"), code_id, user);
        if (mvdt *lf = optional_file("data/ladder.mvdt")) {
            read_ladder(lf, mvdt_section(lf, "ladder"), code_id, user);
            mvdt_free(lf);
        }
        int sg = mvdt_section(f, "signature");
        for (int row = 0; row < MIVO_SIGNATURES && row < mvdt_rows(f, sg); row++)
            if (mvdt_row_ints(f, sg, row, v, 3) == 3)
                for (int i = 0; i < 3; i++) d.signature[row][i] = (u8)v[i];
        int mv = mvdt_section(f, "moves");
        if (mv < 0) {
            mvdt_fail(f, 0, err, es, "a [moves] section is required");
            break;
        }
        bool bad = false;
        for (int k = 0; k < mvdt_keys(f, mv) && !bad; k++) {
            char key[32];
            if (!mvdt_key_name(f, mv, k, key, sizeof key) || !list_key(key, "move")) continue;
            int line = mvdt_item_line(f, mv, k);
            int c = line_ints(f, mv, k, v, 40);
            if (c < 3 || v[0] < 0 || v[0] >= MIVO_MOVES) {
                mvdt_fail(f, line, err, es, "move[]: code 0 .. 35, enth, score, n and the steps");
                bad = true;
                break;
            }
            // Stored by code, so the lines may come in any order and a later line for the same
            // code replaces enth and score. With c equal to 3 the steps stay as they were; if
            // empty, mivo_rules_derive_free files nothing for the move.
            d.move[v[0]].enth = (s16)v[1];
            d.move[v[0]].score = (s16)v[2];
            if (c > 3 && !r_steps(v + 3, c - 3, &d.move_steps[v[0]])) {
                mvdt_fail(f, line, err, es, "move[]: at most 24 steps 0 .. 254");
                bad = true;
            }
        }
        if (bad) break;
        int cam = mvdt_section(f, "camera");
        // The section may be missing, and mivo_rules_camdir then supplies its own shot. Once
        // present it must be whole, and camera is set only after its parts are read, because
        // mivo_rules_camdir copies them all on that flag.
        if (cam >= 0) {
            int rows = 0;
            for (int k = 0; k < mvdt_keys(f, cam) && !bad; k++) {
                char key[32];
                if (!mvdt_key_name(f, cam, k, key, sizeof key) || !list_key(key, "cut")) continue;
                if (rows >= MIVO_CAM_MAX_CUT_ROWS ||
                    line_ints(f, cam, k, v, MIVO_CAM_CUT_ROW_SIZE) != MIVO_CAM_CUT_ROW_SIZE) {
                    mvdt_fail(f, mvdt_item_line(f, cam, k), err, es, "cut[]: 194 bytes, at most 8 rows");
                    bad = true;
                    break;
                }
                for (int i = 0; i < MIVO_CAM_CUT_ROW_SIZE; i++) r.cut_rows[rows][i] = (u8)v[i];
                rows++;
            }
            if (bad) break;
            s64 eye[4], tgt[4];
            if (mvdt_ints(f, cam, "neutral_eye", eye, 3) != 3 || mvdt_ints(f, cam, "neutral_target", tgt, 3) != 3 ||
                mvdt_ints(f, cam, "timeline", v, MIVO_CAM_TL_ENTRIES + 1) != MIVO_CAM_TL_ENTRIES || rows == 0) {
                mvdt_fail(f, 0, err, es, "[camera]: neutral_eye, neutral_target, timeline (162) and cut[] rows");
                break;
            }
            for (int i = 0; i < MIVO_CAM_TL_ENTRIES; i++) r.tl_tab[i] = (u16)v[i];
            for (int i = 0; i < 3; i++) {
                r.neutral_eye[i] = (s32)eye[i];
                r.neutral_target[i] = (s32)tgt[i];
            }
            r.cut_row_count = rows;
            r.camera = true;
        }
        int rt = mvdt_section(f, "ratan");
        // Taken only with exactly MIVO_RATAN_TABLE rows; any other number is passed over without a
        // message.
        if (mvdt_rows(f, rt) == MIVO_RATAN_TABLE) {
            for (int i = 0; i < MIVO_RATAN_TABLE; i++) {
                s64 x = 0;
                mvdt_row_ints(f, rt, i, &x, 1);
                r.ratan[i] = (s16)x;
            }
            r.has_ratan = true;
        }
        bool any = false;
        for (bool b : r.derive_free) any = any || b;
        // Derived free lists depend on the shared moves alone, so one set serves each waiting
        // dancer. This must follow the [moves] loop, which fills its input.
        if (any) {
            mivo_match_set free_set;
            mivo_rules_derive_free(&d, &free_set);
            for (int id = 0; id < MIVO_DATA_DANCERS; id++)
                if (r.derive_free[id]) d.free_lists[id] = free_set;
        }
        r.present = true;
        ok = true;
    } while (false);
    mvdt_free(f);
    return ok;
}

bool mivo_rules_staged_dancer(int id) { return valid_id(id) && g_stage.dancer[id]; }

// Gives the template to an id that has no staged rules. It needs the shared rules present, since
// their moves make the free lists, and the template's move set must be copied before the turn
// lists are derived from it. The name is not set here.
void mivo_rules_default_dancer(int id) {
    rules &r = g_stage;
    if (!valid_id(id) || !r.present || !r.has_template || r.dancer[id] || !r.d.free_lists) return;
    memcpy(r.d.set[id], r.t_set, sizeof r.t_set);
    memcpy(r.d.set_steps[id], r.t_steps, sizeof r.t_steps);
    memcpy(r.d.idle_anim[id], r.t_idle, sizeof r.t_idle);
    memcpy(r.d.attack_anim[id], r.t_attack, sizeof r.t_attack);
    r.d.win_reaction[id] = r.t_win;
    r.d.name_x_p1[id] = 0;
    mivo_rules_derive_free(&r.d, &r.d.free_lists[id]);
    mivo_rules_derive_turn(&r.d, id, &r.d.turn_lists[id]);
    r.dancer[id] = true;
}

// Makes a single row from ids when no file gave a ladder. It has to run after
// mivo_rules_load_shared, which sets present and ladder_rows. Ids out of range are skipped without
// leaving a gap.
void mivo_rules_default_ladder(const int *ids, int n) {
    mivo_data &d = g_stage.d;
    if (!g_stage.present || d.ladder_rows != 0 || !ids) return;
    int k = 0;
    for (int i = 0; i < n && k < MIVO_LADDER_LEN; i++)
        if (valid_id(ids[i])) d.ladder[0][k++] = (u8)ids[i];
    d.ladder_len[0] = (u8)k;
    d.ladder_rows = 1;
}

// The assignment hands the list pointers to g_rules, so the stage is cleared with memset and not
// with release, which would free lists now in use. Another load has to start again at
// mivo_rules_begin.
void mivo_rules_commit(void) {
    release(&g_rules);
    g_rules = g_stage;
    memset(&g_stage, 0, sizeof g_stage);  // the lists now belong to the committed copy
    if (g_rules.has_ratan) mivo_ratan2_set_table(g_rules.ratan);
}

// ---- The committed rules -------------------------------------------------------------------------

bool mivo_rules_present(void) { return g_rules.present; }

bool mivo_rules_dancer(int id) { return g_rules.present && valid_id(id) && g_rules.dancer[id]; }

bool mivo_rules_defaults(void) { return g_rules.present && g_rules.defaults; }

// Gives the caller a copy with lists of its own, to be released with mivo_data_free. On false a
// non-null out is all zero and holds nothing to free.
bool mivo_rules_data(mivo_data *out) {
    if (!out) return false;
    memset(out, 0, sizeof *out);
    if (!g_rules.present || !g_rules.d.free_lists) return false;
    *out = g_rules.d;
    // The struct copy above brought the committed list pointers along. Both are overwritten before
    // the failure test, so the mivo_data_free below frees the new blocks and not those of g_rules.
    out->free_lists = (mivo_match_set *)mivo_calloc(MIVO_DATA_DANCERS, sizeof(mivo_match_set));
    out->turn_lists = (mivo_match_set *)mivo_calloc(MIVO_DATA_DANCERS, sizeof(mivo_match_set));
    if (!out->free_lists || !out->turn_lists) {
        mivo_data_free(out);
        memset(out, 0, sizeof *out);
        return false;
    }
    // Only the pieces that hold something: most dancer ids have no lists.
    const size_t size = MIVO_DATA_DANCERS * sizeof(mivo_match_set), piece = 4096;
    const mivo_match_set *src[2] = {g_rules.d.free_lists, g_rules.d.turn_lists};
    mivo_match_set *dst[2] = {out->free_lists, out->turn_lists};
    for (int l = 0; l < 2; l++)
        for (size_t at = 0; at < size; at += piece) {
            size_t n = std::min(piece, size - at);
            const u8 *s = (const u8 *)src[l] + at;
            // Skipping a zero piece loses nothing because calloc already left that stretch of dst
            // zero.
            if (!all_zero(s, n)) memcpy((u8 *)dst[l] + at, s, n);
        }
    return true;
}

void mivo_rules_camdir(mivo_camdir *c) {
    if (!c) return;
    memset(c, 0, sizeof *c);
    mivo_camdir_sine(c);
    if (g_rules.camera) {
        memcpy(c->tl_tab, g_rules.tl_tab, sizeof c->tl_tab);
        memcpy(c->cut_rows, g_rules.cut_rows, sizeof c->cut_rows);
        c->cut_row_count = g_rules.cut_row_count;
        memcpy(c->neutral_eye, g_rules.neutral_eye, sizeof c->neutral_eye);
        memcpy(c->neutral_target, g_rules.neutral_target, sizeof c->neutral_target);
        return;
    }
    // Without stored tables tl_from_beats is set and the neutral shot is fixed: eye and target
    // share 752 on the second axis and lie 4000 apart on the third, so the view is level.
    c->tl_from_beats = true;
    const s32 eye[3] = {0, 752, 4000}, tgt[3] = {0, 752, 0};
    memcpy(c->neutral_eye, eye, sizeof eye);
    memcpy(c->neutral_target, tgt, sizeof tgt);
}

// ---- Deriving ------------------------------------------------------------------------------------

void mivo_rules_derive_free(const mivo_data *d, mivo_match_set *out) {
    if (!d || !out) return;
    std::vector<filed> slots[MIVO_MATCH_SLOTS];
    for (int m = 1; m < MIVO_MOVES; m++) put_rec(slots, d->move_steps[m], m, d->move[m].score);
    mivo_steps attack{}, steal{};
    attack.n = attack.len = 1;
    attack.step[0] = 1;
    steal.n = steal.len = 1;
    steal.step[0] = 8;
    put_rec(slots, attack, 110, 0);
    put_rec(slots, steal, 170, 0);
    sort_set(slots, out);
}

// The place in the move set gives the code, in groups of four: 0 to 3 become 50 to 53, 4 to 7
// become 60 to 63, 8 to 11 become 70 to 73. Place 6 is 50 + 10 * 1 + 2 = 62. Only the dancer's own
// move set is read, so this can run before the shared rules are loaded.
void mivo_rules_derive_turn(const mivo_data *d, int id, mivo_match_set *out) {
    if (!d || !out || !valid_id(id)) return;
    std::vector<filed> slots[MIVO_MATCH_SLOTS];
    for (int i = 0; i < MIVO_SET_MOVES; i++)
        put_rec(slots, d->set_steps[id][i], 50 + 10 * (i / 4) + i % 4, d->set[id][i].score);
    sort_set(slots, out);
}
