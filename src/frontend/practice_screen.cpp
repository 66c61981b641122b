// practice_screen.cpp -- the practice screens' texts and positions from labels, layout keys
// and the executable's tables (every read checked against the file), and the beat bar.
#include "frontend/practice_screen.h"

#include "app/labels.h"
#include "format/lang.h"
#include "frontend/paint.h"
#include "game/exe.h"
#include "game/region.h"
#include "gfx/gfx.h"
#include "script/layout.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

namespace {

const u32 CHECK = 0x80055A8C;   // two bytes that exist only where the tables do

struct text_field {
    size_t off, size;
    const char *label;
    u32 table;   // pointer per language at table + 4 x L
};

#define FIELD(f) offsetof(mivo_practice_screen, f), sizeof(mivo_practice_screen::f)
const text_field TEXTS[] = {
    {FIELD(practice), "practice.title", 0x8005567C},   {FIELD(select), "practice.select", 0x80055690},
    {FIELD(result), "practice.result", 0x800556A8},    {FIELD(dance_score), "practice.dance_score", 0x800556BC},
    {FIELD(dance_rate), "practice.dance_rate", 0x800556D0}, {FIELD(finish), "practice.finish", 0x800556E4},
    {FIELD(total), "practice.total", 0x800556F8},      {FIELD(retry), "pause.retry", 0x800555D4},
    {FIELD(quit), "pause.quit", 0x800555AC},           {FIELD(level), "practice.level", 0x800555E8},
    {FIELD(points), "practice.points", 0x800555FC},    {FIELD(rest), "practice.rest", 0x80055610},
    {FIELD(level_up), "practice.level_up", 0x80055628}, {FIELD(max_level), "practice.max_level", 0x80055648},
    {FIELD(great), "practice.great", 0x80055668},
};
#undef FIELD
const char *const MSG_LABEL[3] = {"hud.miss", "practice.dancin", "practice.input_miss"};

char *field(mivo_practice_screen *s, const text_field &f) { return (char *)s + f.off; }

void read_text(const mivo_exe *exe, u32 at, char *out, size_t n) {
    if (!mivo_exe_has(exe, at, 4)) return;
    u32 p = mivo_exe_ptr(exe, at);
    if (p) mivo_exe_string(exe, p, out, n);
}

void read_x(const mivo_exe *exe, u32 at, int *out) {
    if (mivo_exe_has(exe, at, 2)) *out = mivo_exe_u16(exe, at);
}

} // namespace

void mivo_practice_screen_init(mivo_practice_screen *s, const mivo_exe *exe) {
    if (!s) return;
    *s = mivo_practice_screen{};
    const s16 *w = mivo_layv("practice.words_x"), *p = mivo_layv("practice.play_x");
    int *words[6] = {&s->practice_x, &s->select_x, &s->result_x, &s->retry_x, &s->quit_x, &s->sel_w};
    int *play[8] = {&s->lu_x[0], &s->lu_x[1], &s->maxlv_x, &s->great_x[0], &s->great_x[1],
                    &s->msg_x[0], &s->msg_x[1], &s->msg_x[2]};
    for (int i = 0; i < 6; i++) *words[i] = w[i];
    for (int i = 0; i < 8; i++) *play[i] = p[i];
    for (const text_field &f : TEXTS) {
        const char *l = mivo_label(f.label);
        if (l != f.label) snprintf(field(s, f), f.size, "%s", l);
    }
    for (int i = 0; i < 3; i++) {
        const char *l = mivo_label(MSG_LABEL[i]);
        if (l != MSG_LABEL[i]) snprintf(s->msg[i], sizeof s->msg[i], "%s", l);
    }
    if (!exe || mivo_edition_get()->art == MIVO_ART_JA || !mivo_exe_has(exe, CHECK, 2)) return;
    u32 L = (u32)mivo_lang();
    for (int i = 0; i < 6; i++) read_x(exe, 0x80055A50 + 12 * (u32)i + 2 * L, words[i]);
    for (int i = 0; i < 4; i++) read_x(exe, 0x80055A0C + 16 * (u32)i + 2 * L, play[i]);
    read_x(exe, 0x80055A46 + 2 * L, &s->great_x[1]);
    const u32 msg_x[3] = {0x800559E8, 0x80055A00, 0x800559F4};
    for (int i = 0; i < 3; i++) read_x(exe, msg_x[i] + 2 * L, &s->msg_x[i]);
    for (const text_field &f : TEXTS) read_text(exe, f.table + 4 * L, field(s, f), f.size);
    for (u32 i = 0; i < 3; i++) read_text(exe, 0x80054FE8 + 12 * L + 4 * i, s->msg[i], sizeof s->msg[i]);
}

bool mivo_practice_window(int bw, s64 t0, s64 t3, s64 t4, int scan_frames, int scan_skip, int *s, int *e) {
    s64 span = t4 - t0;
    if (span <= 0 || !s || !e) return false;
    s64 a = (s16)((t3 + 5 - scan_frames - scan_skip - t0) * 4096 / span);
    s64 b = (s16)((t3 + 5 - scan_skip - t0) * 4096 / span);
    *s = (int)(bw * a / 4096 + 4);
    *e = (int)(bw * b / 4096 + 5);
    return *e > *s;
}

int mivo_practice_playhead_x(int at, int bw) {
    if (at < 0) at = 0;
    return at > bw - 2 ? bw - 2 : at;
}

bool mivo_practice_banner_shown(int timer) { return ((timer % 10) + 10) % 10 <= 4; }

void mivo_practice_draw_bar_at(mivo_renderer *r, int x, int y, int bw, int bh, int window_s, int window_e,
                               int mark, int playhead) {
    if (!r) return;
    int ox = mivo_gfx_origin_x(r) + x, oy = mivo_gfx_origin_y(r) + y;
    mivo_fe_fill_blend(r, ox, oy, bw, bh, 0x808080, MIVO_BLEND_SUBTRACTIVE);
    if (window_e > window_s) mivo_fe_fill(r, ox + window_s, oy, window_e - window_s, bh, 0x00A825);
    mivo_fe_fill(r, ox + mark, oy, 2, bh, 0xFFFFFF);
    mivo_fe_fill(r, ox + mivo_practice_playhead_x(playhead, bw), oy, 2, bh, 0x808080);
}
