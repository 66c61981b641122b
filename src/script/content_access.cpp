// content_access.cpp -- the registry's read-only accessors. Each answers a neutral value for a
// registry not yet loaded, a bad index or an unknown code; codes compare exactly.
#include "format/lang.h"
#include "script/content.h"
#include "script/roster.h"

#include <cstring>

namespace {

// The commit copies a new registry over the same object, so a pointer taken from here stays valid
// across a load, but what it points at changes.
const mivo_content &reg() { return *mivo_content_get(); }
bool loaded() { return reg().loaded; }

// The slot of a used stage or dancer, or null.
const mivo_stage_def *used_stage(int id) {
    // The second bound holds even if stage_count were larger than the array, so the index stays
    // inside stage[].
    if (!loaded() || id < 0 || id >= reg().stage_count || id >= MIVO_STAGES_MAX) return nullptr;
    return reg().stage[id].code[0] ? &reg().stage[id] : nullptr;
}

const mivo_stage_def *stage_by_code(const char *code) {
    if (!loaded() || !code) return nullptr;
    for (int i = 0; i < reg().stage_count && i < MIVO_STAGES_MAX; i++)
        if (strcmp(reg().stage[i].code, code) == 0) return &reg().stage[i];
    return nullptr;
}

// Clears *count before any lookup, so a caller that gets null also reads a length of 0.
const mivo_table_def *table(const char *stage_code, const char *name, int *count) {
    if (count) *count = 0;
    const mivo_stage_def *st = stage_by_code(stage_code);
    if (!st || !name) return nullptr;
    for (int i = 0; i < st->table_count && i < MIVO_CONTENT_TABLES; i++)
        if (strcmp(st->tables[i].name, name) == 0) {
            if (count) *count = st->tables[i].count;
            return &st->tables[i];
        }
    return nullptr;
}

// An empty code is turned away first, because unused slots hold empty codes and would match it.
// The loaded flag is left to the callers to test.
int dancer_with_code(const char *code) {
    for (int i = 0; code && code[0] && i < MIVO_CHARACTERS; i++)
        if (strcmp(reg().character[i].code, code) == 0) return i;
    return -1;
}

}  // namespace

const mivo_stage_def *mivo_content_stage(int id) { return used_stage(id); }

int mivo_content_stage_count(void) { return loaded() ? reg().stage_count : 0; }

const char *mivo_stage_code(int id) {
    // Slots below stage_count answer from the registry. An id past them falls through to the
    // roster's codes, so with 5 stages loaded, id 7 still gets a roster code while id 15 gets "".
    if (loaded() && id < reg().stage_count) return id < 0 ? "" : reg().stage[id].code;
    return id >= 0 && id <= 11 ? mivo_roster_codes_store[id] : "";
}

const char *mivo_content_song_title(int channel) {
    if (loaded() && channel < reg().stage_count) {
        if (channel < 0) return "";
        const mivo_stage_def &st = reg().stage[channel];
        // A stage without a song title shows its code instead.
        return st.song[0] ? st.song : st.code;
    }
    return mivo_stage_code(channel);
}

int mivo_stage_base(int id) {
    if (loaded() && id < reg().stage_count) return id < 0 ? -1 : reg().stage[id].base;
    return id >= 0 && id <= 11 ? id : -1;
}

bool mivo_stage_camera_special(int id) {
    const mivo_stage_def *st = used_stage(id);
    return st && st->camera_special;
}

int mivo_stage_world_div(int id) {
    const mivo_stage_def *st = used_stage(id);
    // The result is at least 1, whatever the record holds, so a caller can divide by it.
    return st && st->world_div > 1 ? st->world_div : 1;
}

int mivo_debug_stage_id(void) {
    if (!loaded()) return -1;
    for (int i = 0; i < reg().stage_count && i < MIVO_STAGES_MAX; i++)
        if (reg().stage[i].fallback) return i;
    return -1;
}

const mivo_char_def *mivo_content_character(const char *code) {
    if (!loaded()) return nullptr;
    int id = dancer_with_code(code);
    return id >= 0 ? &reg().character[id] : nullptr;
}

const mivo_char_def *mivo_content_character_id(int id) {
    if (!loaded() || id < 0 || id >= MIVO_CHARACTERS || !reg().character[id].code[0]) return nullptr;
    return &reg().character[id];
}

int mivo_dancer_stage(int id) {
    if (loaded() && (id < 0 || id >= MIVO_CHARACTERS)) return -1;
    // A used dancer's stage_id is returned as it is, -1 included. An empty slot 0..11 goes on to
    // the line below and answers its own number, as before a load.
    if (const mivo_char_def *c = mivo_content_character_id(id)) return c->stage_id;
    return id >= 0 && id <= 11 ? id : -1;
}

int mivo_dancer_mirror_id(int id) {
    const mivo_char_def *c = mivo_content_character_id(id);
    if (!c || !c->mirror_as[0]) return id;
    int m = mivo_roster_id(c->mirror_as);
    // A mirror code the roster does not know leaves the dancer as its own mirror.
    return m >= 0 ? m : id;
}

int mivo_stage_dancer(int stage) {
    if (!loaded()) return stage >= 0 && stage <= 11 ? stage : -1;
    const mivo_stage_def *st = used_stage(stage);
    if (!st) return -1;
    int id = dancer_with_code(st->code);
    if (id >= 0) return id;
    // With no dancer of the stage's own code, the base stage's code is tried. For a stage in slot
    // 12 with base 3, the dancer coded like stage 3 wins over one whose stage_id is 12. used_stage
    // also screens out a base of -1.
    if (st->base != stage && used_stage(st->base)) {
        id = dancer_with_code(reg().stage[st->base].code);
        if (id >= 0) return id;
    }
    // Last resort: the lowest slot resolved to this stage. The code test skips empty slots, since
    // a zero-filled one would pass for a dancer of stage 0.
    for (int i = 0; i < MIVO_CHARACTERS; i++)
        if (reg().character[i].code[0] && reg().character[i].stage_id == stage) return i;
    return -1;
}

const u16 *mivo_content_table16(const char *stage_code, const char *name, int *count) {
    const mivo_table_def *t = table(stage_code, name, count);
    return t ? t->v16 : nullptr;
}

const u8 *mivo_content_table8(const char *stage_code, const char *name, int *count) {
    const mivo_table_def *t = table(stage_code, name, count);
    return t ? t->v8 : nullptr;
}

bool mivo_stage_has_module(const char *stage_code, int m) {
    const mivo_stage_def *st = stage_by_code(stage_code);
    // The mask keeps the shift count within 0..31, as a shift by 32 or more is undefined for a
    // 32-bit value.
    return st && (st->modules >> ((unsigned)m & 31u) & 1u);
}

int mivo_stage_module_params(const char *stage_code, int m, const char *key, s32 *out, int max) {
    const mivo_stage_def *st = stage_by_code(stage_code);
    if (!st || !key) return 0;
    for (int i = 0; i < st->param_count && i < MIVO_CONTENT_MODULE_PARAMS; i++) {
        const mivo_module_param &p = st->param[i];
        if (p.module != m || strcmp(p.key, key) != 0) continue;
        // The count is the smallest of the values held, max and the 12 that v can store: 5 held
        // with max 3 gives 3. A null out still gets this count with nothing copied, and a negative
        // max ends as 0.
        int n = p.n < max ? p.n : max;
        if (n > 12) n = 12;
        for (int k = 0; k < n && out; k++) out[k] = p.v[k];
        return n < 0 ? 0 : n;
    }
    return 0;
}

s32 mivo_stage_module_param(const char *stage_code, int m, const char *key, s32 def) {
    s32 v = 0;
    // Asking for one value makes 1 the only success, so a missing key or a row holding no values
    // gives def, and further values are ignored.
    return mivo_stage_module_params(stage_code, m, key, &v, 1) == 1 ? v : def;
}

const char *mivo_view_label_key(int i) {
    // The order is fixed by the label indices: "route" must stay at MIVO_VIEW_S_ROUTE (0) and
    // "back" at MIVO_VIEW_S_BACK (11).
    static const char *const keys[MIVO_VIEW_LABELS] = {"route",  "no_fmt", "speed",       "camera",
                                                       "random", "camera2", "move",       "display",
                                                       "cross_label", "zoom_out", "zoom_in", "back"};
    return i >= 0 && i < MIVO_VIEW_LABELS ? keys[i] : nullptr;
}

int mivo_content_language_dir(const char *root, char *out, size_t n) {
    // Setting bit 0x20 lowers an ASCII capital, as 'E' (0x45) becomes 'e' (0x65). A null out
    // passes size 0, so nothing is written and the needed length still comes back; a result of n
    // or more means the path was cut.
    return snprintf(out, out ? n : 0, "%s/language-%c", root ? root : "", (char)(mivo_lang_letter() | 0x20));
}
