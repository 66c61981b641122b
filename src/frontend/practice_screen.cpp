// practice_screen.cpp -- the practice screens' texts and positions from labels, layout keys
// and the executable's tables (every read checked against the file), and the beat bar.
#include "frontend/practice_screen.h"

#include "text/ascifont.h"
#include "ui/ui_record.h"
#include "ui/hit.h"
#include "round/hud_art.h"
#include "text/labels.h"
#include "text/ui_font.h"
#include "text/translate.h"
#include "battle/beat.h"
#include "battle/state.h"
#include "format/lang.h"
#include "frontend/paint.h"
#include "game/exe.h"
#include "game/region.h"
#include "gfx/gfx.h"
#include "script/layout.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace {

// This is also the address of the selection width's entry for language 0, the sixth row read in
// mivo_practice_screen_init (0x80055A50 + 5 x 12), so the probe tests an address that the reads
// use.
const u32 CHECK = 0x80055A8C;   // two bytes that exist only where the tables do

// Ties one text member of the screen record to its label key and its table in the executable. The
// member is held as offset and size, so one loop can fill members of different lengths.
struct text_field {
    size_t off, size;
    const char *label;
    u32 table;   // pointer per language at table + 4 x L
};

// Yields the first two members of a text_field together, so that the size given to the copy is
// that of the member at the offset.
#define FIELD(f) offsetof(mivo_practice_screen, f), sizeof(mivo_practice_screen::f)
// Each address is the language 0 entry; language 2 of the practice title is read at 0x8005567C + 8
// = 0x80055684.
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
// The order is that of practice_msg_show, which indexes msg and msg_x when the play screen is
// drawn.
const char *const MSG_LABEL[3] = {"hud.miss", "practice.dancin", "practice.input_miss"};

char *field(mivo_practice_screen *s, const text_field &f) { return (char *)s + f.off; }

// Follows the pointer stored at `at` to its string. An entry outside the file or a zero pointer
// leaves `out` as it was, which is how the label text survives as the fallback.
void read_text(const mivo_exe *exe, u32 at, char *out, size_t n) {
    if (!mivo_exe_has(exe, at, 4)) return;
    u32 p = mivo_exe_ptr(exe, at);
    if (p) mivo_exe_string(exe, p, out, n);
}

// Overwrites *out only when both bytes lie in the file, so the layout value stays otherwise.
void read_x(const mivo_exe *exe, u32 at, int *out) {
    if (mivo_exe_has(exe, at, 2)) *out = mivo_exe_u16(exe, at);
}

} // namespace

// Fills the record in layers: zeroes, then layout positions and labels, then the executable's
// values over them. The order matters because a failed table read relies on the earlier layer. The
// language is read here, so a change of language takes effect only after another call.
void mivo_practice_screen_init(mivo_practice_screen *s, const mivo_exe *exe) {
    if (!s) return;
    *s = mivo_practice_screen{};
    const s16 *w = mivo_layv("practice.words_x"), *p = mivo_layv("practice.play_x");
    // The order of these pointers must match both the layout key and the executable's rows, since
    // the same index walks all three.
    int *words[6] = {&s->practice_x, &s->select_x, &s->result_x, &s->retry_x, &s->quit_x, &s->sel_w};
    int *play[8] = {&s->lu_x[0], &s->lu_x[1], &s->maxlv_x, &s->great_x[0], &s->great_x[1],
                    &s->msg_x[0], &s->msg_x[1], &s->msg_x[2]};
    for (int i = 0; i < 6; i++) *words[i] = w[i];
    for (int i = 0; i < 8; i++) *play[i] = p[i];
    for (const text_field &f : TEXTS) {
        const char *l = mivo_label(f.label);
        // This compares pointers, not text: when the lookup hands back the key itself the field
        // stays empty, and the key's name does not reach the screen.
        if (l != f.label) snprintf(field(s, f), f.size, "%s", l);
    }
    for (int i = 0; i < 3; i++) {
        const char *l = mivo_label(MSG_LABEL[i]);
        if (l != MSG_LABEL[i]) snprintf(s->msg[i], sizeof s->msg[i], "%s", l);
    }
    // Without an executable, with Japanese art or with the check address outside the file, the
    // layout and label values are final.
    if (!exe || mivo_edition_get()->art == MIVO_ART_JA || !mivo_exe_has(exe, CHECK, 2)) return;
    u32 L = (u32)mivo_lang();
    for (int i = 0; i < 6; i++) read_x(exe, 0x80055A50 + 12 * (u32)i + 2 * L, words[i]);
    // Only the first four targets lie 16 bytes apart. The fifth, great_x[1], starts 10 bytes after
    // the fourth and needs its own read below.
    for (int i = 0; i < 4; i++) read_x(exe, 0x80055A0C + 16 * (u32)i + 2 * L, play[i]);
    read_x(exe, 0x80055A46 + 2 * L, &s->great_x[1]);
    // The second and third addresses are not in ascending order; they follow the message index.
    const u32 msg_x[3] = {0x800559E8, 0x80055A00, 0x800559F4};
    for (int i = 0; i < 3; i++) read_x(exe, msg_x[i] + 2 * L, &s->msg_x[i]);
    for (const text_field &f : TEXTS) read_text(exe, f.table + 4 * L, field(s, f), f.size);
    // This table is grouped by language, three pointers each, unlike the tables in TEXTS: language
    // 2, message 1 is at 0x80054FE8 + 24 + 4 = 0x80055004.
    for (u32 i = 0; i < 3; i++) read_text(exe, 0x80054FE8 + 12 * L + 4 * i, s->msg[i], sizeof s->msg[i]);
}

// Maps the input window around t3 onto a bar that runs from t0 to t4, in 1/4096 parts of the span.
// With bw 128, times 0, 90 and 120, scan_frames 10 and scan_skip 2, the parts are 2833 and 3174,
// which gives *s = 92 and *e = 104. An empty or reversed span leaves *s and *e untouched.
bool mivo_practice_window(int bw, s64 t0, s64 t3, s64 t4, int scan_frames, int scan_skip, int *s, int *e) {
    s64 span = t4 - t0;
    if (span <= 0 || !s || !e) return false;
    // The 16-bit part holds points less than eight spans away from t0.
    s64 a = (s16)((t3 + 5 - scan_frames - scan_skip - t0) * 4096 / span);
    s64 b = (s16)((t3 + 5 - scan_skip - t0) * 4096 / span);
    *s = (int)(bw * a / 4096 + 4);
    *e = (int)(bw * b / 4096 + 5);
    return *e > *s;
}

// Keeps the 2-pixel playhead inside the bar: for a width of 128 the result runs from 0 to 126.
int mivo_practice_playhead_x(int at, int bw) {
    if (at < 0) at = 0;
    return at > bw - 2 ? bw - 2 : at;
}

// Blinks with a period of ten: timer 13 leaves 3 and shows the banner, timer 17 leaves 7 and hides
// it.
bool mivo_practice_banner_shown(int timer) { return timer % 10 <= 4; }

// Takes x and y relative to the screen's origin and adds the origin itself. The window, mark and
// playhead are offsets from the bar's left edge.
void mivo_practice_draw_bar_at(const mivo_fe_paint *paint, mivo_renderer *r, int x, int y, int bw, int bh, int window_s,
                               int window_e, int mark, int playhead) {
    if (!r) return;
    int ox = mivo_gfx_origin_x(r) + x, oy = mivo_gfx_origin_y(r) + y;
    // The track darkens what is behind it, so it goes first. The playhead goes last and covers the
    // mark where they meet.
    mivo_fe_fill_blend(paint, r, ox, oy, bw, bh, 0x808080, MIVO_BLEND_SUBTRACTIVE);
    if (window_e > window_s) mivo_fe_fill(paint, r, ox + window_s, oy, window_e - window_s, bh, 0x00A825);
    mivo_fe_fill(paint, r, ox + mark, oy, 2, bh, 0xFFFFFF);
    mivo_fe_fill(paint, r, ox + mivo_practice_playhead_x(playhead, bw), oy, 2, bh, 0x808080);
}

namespace {

// Takes x and y without the screen's origin, whereas the marks, icons and hit areas in these
// screens have it added by their callers.
void text(mivo_renderer *r, const mivo_ascifont *font, const char *role, int x, int y, const char *t, int size = 2,
          int pal = 0) {
    mivo_fe_screen_text(r, font, role, x, y, t, size, pal);
}

} // namespace

// Shows the zero-based level one higher, so level 0 reads "1". The arrows need the HUD art, but
// the texts and pointer targets are placed without it.
void mivo_practice_screen_draw_level(const mivo_practice_screen *s, mivo_renderer *r, const mivo_ascifont *font,
                                     const mivo_hud_art *hud, int level) {
    if (!s || !r) return;
    const s16 *R = mivo_layv("practice.level_rows"), *H = mivo_layv("practice.level_hits");
    const s16 *A = mivo_layv("practice.level_arrows");
    const int gw = mivo_lay_i("hud_art.glyph", 0), gh = mivo_lay_i("hud_art.glyph", 1);
    char num[16];
    snprintf(num, sizeof num, "%d", level + 1);
    // The title and its line stand centred over the level and its two arrows, in whatever
    // lettering draws them (fixed places suit one lettering's widths only).
    const int cx = (std::min(A[0], A[1]) + std::max(A[0], A[1]) + gw) / 2;
    text(r, font, "practice.level", cx - mivo_ascifont_width(s->practice, 2) / 2, R[0], s->practice);
    text(r, font, "practice.level", cx - mivo_ascifont_width(s->select, 2) / 2, R[1], s->select);
    text(r, font, "practice.level", R[2], R[3], num);
    int ox = mivo_gfx_origin_x(r), oy = mivo_gfx_origin_y(r);
    // How the level changes, under it: the arrows alone did not say it.
    const char *hint = mivo_tr_text("tpl.left_right");
    const int hint_y = mivo_lay_i("practice.level_hint", 0);
    // A layout value of 0 or less leaves the hint out.
    if (hint_y > 0)
        mivo_fe_ui_text(r, "practice.hint", -1, ox + cx - mivo_ui_text_width(hint) / 2, oy + hint_y, hint, 0xFFFF00);
    // The icons take view coordinates: the arrows stand beside the text on a wide view too.
    if (hud && level < 6 &&
        mivo_ui_add(MIVO_UI_ICON, "practice.arrow", -1, ox + A[0], oy + A[2], ox + A[0] + gw, oy + A[2] + gh, 0, 0, nullptr))
        mivo_hud_art_icon(hud, r, ox + A[0], oy + A[2], A[3], A[5], 1);
    // The first arrow goes away at level 6 and this one at level 0, the two ends of the range.
    if (hud && level > 0 &&
        mivo_ui_add(MIVO_UI_ICON, "practice.arrow", -1, ox + A[1], oy + A[2], ox + A[1] + gw, oy + A[2] + gh, 0, 0, nullptr))
        mivo_hud_art_icon(hud, r, ox + A[1], oy + A[2], A[4], A[5], 1);
    // The targets stay at both ends of the range, even where the arrow is not drawn. The last one
    // answers with 256, the bit pause.cpp uses for CROSS.
    mivo_hit_add(MIVO_HIT_PAD, 128, ox + H[0], oy + H[6], ox + H[1], oy + H[7]);
    mivo_hit_add(MIVO_HIT_PAD, 64, ox + H[2], oy + H[6], ox + H[3], oy + H[7]);
    mivo_hit_add(MIVO_HIT_PAD, 256, ox + H[4], oy + H[6], ox + H[5], oy + H[7]);
}

// Draws the four figures and the two choices, where choice 0 is retry and any other value quit.
// paint must not be null, as the cursor reads its depth.
void mivo_practice_screen_draw_result(const mivo_practice_screen *s, const mivo_fe_paint *paint, mivo_renderer *r,
                                      const mivo_ascifont *font, int score, int rate, int finish, int total,
                                      int choice) {
    if (!s || !r) return;
    const s16 *R = mivo_layv("practice.result_rows"), *C = mivo_layv("practice.result_choice");
    int ox = mivo_gfx_origin_x(r), oy = mivo_gfx_origin_y(r);
    const char *labels[4] = {s->dance_score, s->dance_rate, s->finish, s->total};
    const int values[4] = {score, rate, finish, total};
    char nums[4][16];
    // The title stands centred over its rows, from the labels' left to the longest row's end.
    int right = R[6];
    // Measures every row before the title is drawn, because its centre depends on the widest one.
    // With labels at 100, the longest row ending at 300 and a title 60 wide, the title starts at
    // 170.
    for (int i = 0; i < 4; i++) {
        snprintf(nums[i], sizeof nums[i], "%d", values[i]);
        right = std::max({right, R[5] + mivo_ascifont_width(labels[i], 2), R[6] + mivo_ascifont_width(nums[i], 2)});
    }
    text(r, font, "practice.result", (R[5] + right) / 2 - mivo_ascifont_width(s->result, 2) / 2, R[0], s->result);
    for (int i = 0; i < 4; i++) {
        text(r, font, "practice.result", R[5], R[i + 1], labels[i]);
        text(r, font, "practice.result", R[6], R[i + 1], nums[i]);
    }
    // Retry's cursor follows the word's own x, while quit's is centred in its area: from 256, 200
    // wide, with sel_w 80, it starts at 316.
    int hx = choice == 0 ? C[8] + s->retry_x : C[2] + (C[3] - s->sel_w) / 2;
    if (mivo_ui_add(MIVO_UI_MARK, "practice.cursor", -1, ox + hx, oy + C[0], ox + hx + s->sel_w + 16, oy + C[0] + C[1], 0,
                    0, nullptr))
        mivo_gfx_tile(r, ox + hx, oy + C[0], s->sel_w + 16, C[1], 0x0000FF, paint->depth, MIVO_BLEND_AVG);
    text(r, font, "practice.result", C[5] + s->retry_x, C[4], s->retry);
    text(r, font, "practice.result", C[2] + s->quit_x, C[4], s->quit);
    mivo_hit_add(MIVO_HIT_CHOICE, 64, ox + s->retry_x - 1, oy + C[6], ox + s->retry_x + s->sel_w + 16, oy + C[7]);
    mivo_hit_add(MIVO_HIT_CHOICE, 128, ox + C[2], oy + C[6], ox + 512, oy + C[7]);
}

// Draws the bar for the human player's side, moved right by B[1] for player 1 and down by dy.
void mivo_practice_screen_draw_bar(const mivo_fe_paint *paint, mivo_renderer *r, const mivo_battle_state *b, int dy) {
    if (!r || !b) return;
    const s16 *B = mivo_layv("practice.bar"), *M = mivo_layv("practice.bar_marks");
    int p = b->human == 1 ? 1 : 0, c = b->practice_cursor;
    int x = B[0] + p * B[1], y = dy + B[2], bw = B[3], bh = B[4];
    int ws = 0, we = 0;
    // The bar spans the four beats up to the cursor, with the window around the third: cursor 8
    // uses beats 4, 7 and 8. Before cursor 4 there is no such span, and the zero window draws
    // nothing.
    if (c >= 4)
        mivo_practice_window(bw, mivo_beat_time(&b->clock, (u32)(c - 4)), mivo_beat_time(&b->clock, (u32)(c - 1)),
                             mivo_beat_time(&b->clock, (u32)c), b->ctx.pad_scan_frames, b->ctx.pad_scan_skip, &ws,
                             &we);
    int ox = mivo_gfx_origin_x(r), oy = mivo_gfx_origin_y(r);
    // The bar (its track, window, mark and playhead) and the four strokes of its frame.
    if (mivo_ui_plate("practice.bar", -1, ox + x, oy + y, ox + x + bw, oy + y + bh, false, 0))
        mivo_practice_draw_bar_at(paint, r, x, y, bw, bh, ws, we, b->practice_mark,
                                  mivo_practice_playhead_at(b, b->render_sub));
    // Each stroke is x, y, width, height. M[0] and M[3] are places on the screen, not offsets from
    // the bar, so they take the side shift and dy directly.
    const int frame[4][4] = {{p * B[1] + M[0], y, 2, M[1]}, {x, y, 2, M[1]}, {x, y, M[2], 2}, {x, dy + M[3], M[2], 2}};
    for (const auto &f : frame)
        if (mivo_ui_add(MIVO_UI_MARK, "practice.frame", -1, ox + f[0], oy + f[1], ox + f[0] + f[2], oy + f[1] + f[3], 0, 0,
                        nullptr))
            mivo_fe_fill(paint, r, ox + f[0], oy + f[1], f[2], f[3], 0xFFFF00);
}

// Gives left, top, right and bottom in view coordinates, with the right and bottom ends exclusive.
// It repeats the geometry of the drawing, so a change to the frame there must be made here too.
bool mivo_practice_bar_box(const mivo_renderer *r, const mivo_battle_state *b, int dy, int box[4]) {
    if (!r || !b || !box) return false;
    const s16 *B = mivo_layv("practice.bar"), *M = mivo_layv("practice.bar_marks");
    const int p = b->human == 1 ? 1 : 0, x = B[0] + p * B[1], y = dy + B[2];
    const int ox = mivo_gfx_origin_x(r), oy = mivo_gfx_origin_y(r);
    // The bar and the four strokes of its frame, as mivo_practice_screen_draw_bar places them.
    box[0] = ox + std::min(x, p * B[1] + M[0]);
    box[1] = oy + y;
    box[2] = ox + std::max({x + B[3], p * B[1] + M[0] + 2, x + M[2]});
    box[3] = oy + std::max({y + B[4], y + M[1], dy + M[3] + 2});
    return box[2] > box[0] && box[3] > box[1];
}

// Draws nothing outside the play phase of a practice battle.
void mivo_practice_screen_draw_play(const mivo_practice_screen *s, const mivo_fe_paint *paint, mivo_renderer *r,
                                    const mivo_ascifont *font, const mivo_battle_state *b) {
    if (!s || !r || !b || !b->practice || b->phase != MIVO_PHASE_PLAY) return;
    mivo_practice_screen_draw_bar(paint, r, b, 0);
    const s16 *S = mivo_layv("practice.stats"), *B = mivo_layv("practice.bar");
    // The statistics shift for player 0, the reverse of the bar, which shifts for player 1.
    int p = b->human == 1 ? 1 : 0, a = p == 0 ? S[0] : 0;
    int level = b->ctx.ps[p].level + 1;
    char num[16];
    // The figures' column stands a space right of the widest label, as LEVEL's and POINTS'
    // do at the layout's column: a long label ("BEATS LEFT") never runs into its figure.
    const int labels_end =
        a + S[1] + std::max({mivo_ascifont_width(s->level, 2), mivo_ascifont_width(s->points, 2), mivo_ascifont_width(s->rest, 2)});
    const int vx = std::max(a + S[2], labels_end + MIVO_ASCIFONT_GAP);
    text(r, font, "practice.stats", a + S[1], S[3], s->level);
    // Level 7 would read 8, so the figure stops at 7; the maximum banner below tells it from level
    // 6.
    snprintf(num, sizeof num, "%d", level > 7 ? 7 : level);
    text(r, font, "practice.stats", vx, S[4], num);
    text(r, font, "practice.stats", a + S[1], S[5], s->points);
    snprintf(num, sizeof num, "%d", (int)b->ctx.score[p]);
    text(r, font, "practice.stats", vx, S[6], num);
    text(r, font, "practice.stats", a + S[1], S[7], s->rest);
    // Both counts become int before the subtraction, so a counter past the last beat gives a
    // negative figure and does not wrap.
    snprintf(num, sizeof num, "%d", (int)b->clock.beats - (int)b->ctx.beat_counter);
    text(r, font, "practice.stats", vx, S[8], num);
    int show = b->practice_msg_show;
    // Values outside 0 to 2 mean no message and must not index the arrays.
    if (show >= 0 && show <= 2)
        text(r, font, "practice.message", p * B[1] + s->msg_x[show], mivo_layv("practice.msg_y")[0], s->msg[show], 1);
    if (b->levelup_shown) {
        const s16 *N = mivo_layv("practice.banners");
        if (b->ctx.ps[p].level > 6) {
            // The maximum level's banner has one x that is shifted by side, while great_x and lu_x
            // hold a full x per player. Only the level-up banner blinks.
            text(r, font, "practice.banner", p * B[1] + s->maxlv_x, N[1], s->max_level, 2, 4);
            text(r, font, "practice.banner", s->great_x[p], N[2], s->great, 2, 4);
        } else if (mivo_practice_banner_shown(b->levelup_timer)) {
            text(r, font, "practice.banner", s->lu_x[p], N[0], s->level_up, 2, 4);
        }
    }
}
