// calibrate.cpp -- the output-delay calibration page: its input rules, the slider, the clap
// schedule under the platform's latencies and its drawing over the option page.
#include "frontend/calibrate.h"

#include "frontend/button_icons.h"
#include "options/options.h"

#include "settings/settings.h"
#include "settings/settings_access.h"
#include "ui/ui_record.h"
#include "format/sfx.h"
#include "frontend/frontend.h"
#include "frontend/list.h"
#include "frontend/option_page.h"
#include "gfx/gfx.h"
#include "script/layout.h"
#include "script/text.h"
#include "util/input_codes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Runs a page on which a line sweeps a bar while a clap is scheduled to be heard as the line
// crosses a mark, so the player can tune the output delay by ear. Opening takes a copy of the clap
// and the stored delay; input, pointer and slider calls change only the page's own value, and
// applying writes it to the settings. The sweep and the clap times derive from the same start
// time, so the sound side (due, then buffer) and the drawing side stay in step if given the same
// clock. Times are in seconds, the delay in milliseconds.
constexpr double PERIOD = 1.5, VISUAL = 0.75, LEAD_IN = 0.5, AHEAD = 0.06, LATE = 0.02;

// The page owns the clip. Clearing the pointer and counts makes a second call harmless and lets
// mivo_calibrate_buffer see that there is no sound.
void drop_clap(mivo_calibrate *c) {
    mivo_free(c->clap);
    c->clap = nullptr;
    c->clap_frames = c->clap_rate = 0;
}

void shut(mivo_calibrate *c) {
    drop_clap(c);
    c->open = false;
}

}  // namespace

// The old clip is freed before the state is wiped, or its pointer would be lost. This reads
// c->clap, so c must be zeroed before its first open. Without a clip the page still opens, only
// silent; without settings it starts at 0.
void mivo_calibrate_open(mivo_calibrate *c, mivo_settings *settings, mivo_sfx *sfx, double now) {
    if (!c) return;
    drop_clap(c);
    *c = {};
    if (sfx) c->clap = mivo_sfx_cue_clip(sfx, MIVO_CUE_CLAP, &c->clap_frames, &c->clap_rate, &c->clap_volume);
    if (!c->clap) c->clap_frames = c->clap_rate = 0;
    c->settings = settings;
    c->value = settings ? mivo_settings_bt_delay(settings) : 0;
    c->open = true;
    // The first sweep begins half a second after opening; until then mivo_calibrate_line stays at
    // 0.
    c->start = now + LEAD_IN;
    c->cursor = MIVO_CALIBRATE_ROW_SLIDER;
}

// Leaves without saving: a changed delay is dropped, as only the apply row writes it.
void mivo_calibrate_close(mivo_calibrate *c) {
    if (c) shut(c);
}

// Handles one action per call, in this order: leave, move, adjust, confirm. Returns true when the
// press was used; c->cue then holds the sound to play, or 0 for a slider step.
bool mivo_calibrate_input(mivo_calibrate *c, u32 buttons) {
    if (!c || !c->open) return false;
    c->cue = 0;
    if (buttons & (MIVO_PAD_CIRCLE | MIVO_PAD_TRIANGLE)) {
        shut(c);
        c->cue = mivo_fe_leave_cue();
        return true;
    }
    if (buttons & (MIVO_PAD_UP | MIVO_PAD_DOWN)) {
        // Going up adds one less than the row count, which under the remainder is a step back
        // without a negative number: with three rows, row 0 goes to (0 + 2) % 3 = 2.
        int step = buttons & MIVO_PAD_UP ? MIVO_CALIBRATE_ROWS - 1 : 1;
        c->cursor = (c->cursor + step) % MIVO_CALIBRATE_ROWS;
        c->cue = MIVO_FE_SEL_CUE_MOVE;
        return true;
    }
    if ((buttons & (MIVO_PAD_LEFT | MIVO_PAD_RIGHT)) && c->cursor == MIVO_CALIBRATE_ROW_SLIDER) {
        int d = buttons & MIVO_PAD_LEFT ? -MIVO_CALIBRATE_STEP : MIVO_CALIBRATE_STEP;
        c->value = std::clamp(c->value + d, (int)MIVO_BT_DELAY_MIN, (int)MIVO_BT_DELAY_MAX);
        return true;
    }
    // Confirm on the slider row is not used and returns false. The other two rows both close the
    // page, and only apply stores the value first.
    if ((buttons & (MIVO_PAD_CROSS | MIVO_PAD_START)) && c->cursor != MIVO_CALIBRATE_ROW_SLIDER) {
        if (c->cursor == MIVO_CALIBRATE_ROW_APPLY && c->settings) mivo_settings_set_bt_delay(c->settings, c->value);
        shut(c);
        c->cue = MIVO_FE_SEL_CUE_CONFIRM;
        return true;
    }
    return false;
}

bool mivo_calibrate_point(mivo_calibrate *c, int row) {
    if (!c || !c->open || row < 0 || row >= MIVO_CALIBRATE_ROWS) return false;
    c->cursor = row;
    return true;
}

// Sets the delay from a pointer position along the track, 0 to 1000. Negative positions are
// ignored and larger ones cut to 1000; the cursor jumps to the slider row.
void mivo_calibrate_slide(mivo_calibrate *c, int permille) {
    if (!c || permille < 0) return;
    c->cursor = MIVO_CALIBRATE_ROW_SLIDER;
    permille = std::min(permille, 1000);
    // Maps the track onto 700 ms from -200 and rounds to the nearest 5: 333 gives 233, then (233 +
    // 2) / 5 * 5 = 235, so 35 ms. The 700 and -200 must agree with mivo_calibrate_permille and the
    // delay limits, or the knob would part from the pointer.
    c->value = std::min(((permille * 700 / 1000) + 2) / 5 * 5 - 200, (int)MIVO_BT_DELAY_MAX);
}

int mivo_calibrate_permille(int value) { return (value - MIVO_BT_DELAY_MIN) * 1000 / 700; }

// When clap k must be handed to the output so that it is heard as the line reaches the mark. A
// late picture pushes it back; output latency and the chosen delay pull it forward. With start 10,
// no latencies and a delay of 200, clap 0 falls at 10 + 1.125 - 0.2 = 10.925.
double mivo_calibrate_clap_time(const mivo_calibrate *c, int k, double output, double picture) {
    if (!c) return 0;
    return c->start + (k + VISUAL) * PERIOD + picture - output - c->value / 1000.0;
}

// Says whether a clap should be queued now and how long it must still wait. Each is offered once,
// because c->next moves on before the answer, so a caller that gets true must play it or lose it.
bool mivo_calibrate_due(mivo_calibrate *c, double now, double output, double picture, double *wait) {
    if (wait) *wait = 0;
    if (!c || !c->open) return false;
    for (;;) {
        double p = mivo_calibrate_clap_time(c, c->next, output, picture);
        // A clap is taken from 0.06 before its time to 0.02 after. For one due at 10.925, a call
        // at 10.875 returns a wait of 0.05, while a call at 10.96 skips it. After a stall the loop
        // passes over all the missed ones instead of playing them in a burst.
        if (now < p - AHEAD) return false;
        c->next++;
        if (now > p + LATE) continue;  // too late to sound on time: skipped
        if (wait) *wait = std::max(0.0, p - now);
        return true;
    }
}

double mivo_calibrate_line(const mivo_calibrate *c, double now) {
    if (!c) return 0;
    double t = (now - c->start) / PERIOD;
    // Written as a negation so that a NaN, for which comparisons are false, also gives 0.
    if (!(t >= 0)) return 0;
    return t - std::floor(t);
}

// Builds a clip with the wait as leading silence, so the clap's timing is exact to a sample and
// not tied to the frame rate. Samples are mono. The caller owns the buffer, while the page keeps
// its clip for the next clap; null with 0 frames means nothing to play.
s16 *mivo_calibrate_buffer(const mivo_calibrate *c, double wait, u32 *frames) {
    if (frames) *frames = 0;
    if (!c || !c->clap || !c->clap_rate || !c->clap_frames) return nullptr;
    // A wait of 0.05 at 44100 gives 2205 silent samples.
    u32 pad = (u32)std::clamp(wait * c->clap_rate, 0.0, (double)c->clap_rate);  // at most a second
    u32 n = pad + c->clap_frames;
    s16 *buf = (s16 *)mivo_alloc((size_t)n * sizeof(s16));
    if (!buf) return nullptr;
    std::memset(buf, 0, (size_t)pad * sizeof(s16));
    std::memcpy(buf + pad, c->clap, (size_t)c->clap_frames * sizeof(s16));
    if (frames) *frames = n;
    return buf;
}

// Draws over the art list and returns false when the page is closed, or when the list could not be
// drawn, in which case it also closes the page.
bool mivo_calibrate_draw_art(mivo_calibrate *c, mivo_fe_paint *paint, mivo_renderer *r, const mivo_fe_art *art,
                             u32 ticks, double now) {
    if (!c || !c->open) return false;
    char value[16];
    std::snprintf(value, sizeof value, "%d MS", c->value);
    mivo_fe_widget slider{};
    slider.kind = MIVO_FE_WIDGET_SLIDER;
    slider.permille = mivo_calibrate_permille(c->value);
    // The rows must stand in the order of the MIVO_CALIBRATE_ROW_ numbers, because the cursor
    // indexes them and input acts on those numbers.
    const mivo_fe_list_row rows[MIVO_CALIBRATE_ROWS] = {
        {mivo_text("calibrate.delay"), value, true, false, false, &slider},
        {mivo_text("calibrate.apply"), nullptr, true, false, false, nullptr},
        {mivo_text("calibrate.discard"), nullptr, true, false, false, nullptr},
    };
    if (!mivo_fe_draw_list(art, paint, r, ticks, mivo_text("calibrate.title"), rows, MIVO_CALIBRATE_ROWS, c->cursor)) {
        // Unseen, the page would still take the pad: it is refused rather than left invisible.
        mivo_log("calibrate: no front-end art or font to draw the page; closed");
        shut(c);
        return false;
    }
    const s16 *bar = mivo_layv("practice.bar"), *cal = mivo_layv("calibrate.bar");
    int bw = bar[3], bh = bar[4], gw = cal[1];
    int x = mivo_gfx_width(r) / 2 - bw / 2, y = mivo_gfx_view_bottom(r) - cal[0];
    // The beat bar, reported as the plain page reports it.
    if (mivo_ui_plate("calibrate.bar", -1, x, y, x + bw + 2, y + bh + 2, false, 0)) {
        mivo_gfx_tile(r, x, y, bw, bh, 0x808080, 0, MIVO_BLEND_SUBTRACTIVE);
        // The green mark is centred at three quarters of the bar. The 0.75 must equal VISUAL, or
        // the claps would be timed to another spot than the one shown.
        mivo_gfx_tile(r, x + (int)(bw * 0.75) - gw / 2, y, gw, bh, 0x00A825, 0, MIVO_BLEND_OPAQUE);
        // Scaled by bw - 2 so that the line, 2 wide, stays inside the bar at the end of its sweep.
        mivo_gfx_tile(r, x + (int)((bw - 2) * mivo_calibrate_line(c, now)), y, 2, bh, 0xFFFFFF, 0, MIVO_BLEND_OPAQUE);
        mivo_gfx_tile(r, x, y, bw + 2, 2, 0xFFFF00, 0, MIVO_BLEND_OPAQUE);
        mivo_gfx_tile(r, x, y + bh, bw + 2, 2, 0xFFFF00, 0, MIVO_BLEND_OPAQUE);
        mivo_gfx_tile(r, x, y, 2, bh + 2, 0xFFFF00, 0, MIVO_BLEND_OPAQUE);
        mivo_gfx_tile(r, x + bw, y, 2, bh + 2, 0xFFFF00, 0, MIVO_BLEND_OPAQUE);
    }
    return true;
}

// The plain look of the same page, for use without the art. It takes the state as const, so unlike
// the art version it never closes the page.
void mivo_calibrate_draw(const mivo_calibrate *c, mivo_renderer *r, double now) {
    if (!c || !c->open || !r) return;
    const int top = mivo_gfx_view_top(r), bottom = mivo_gfx_view_bottom(r), w = mivo_gfx_width(r);
    mivo_gfx_draw_rect(r, 0, top, w, bottom - top, 0x101010);
    mivo_option_page_layout_t l;
    mivo_option_page_layout(w, bottom - top, &l);
    const int mark = mivo_lay_i("settings.mark", 0);
    mivo_option_plain_text(r, "title", -1, l.x, top + l.title_y, mivo_text("calibrate.title"), 0xFFFF00);
    mivo_fe_list_clear_sliders();
    char value[16];
    std::snprintf(value, sizeof value, "%d MS", c->value);
    const char *labels[MIVO_CALIBRATE_ROWS] = {mivo_text("calibrate.delay"), mivo_text("calibrate.apply"),
                                               mivo_text("calibrate.discard")};
    // The loop index is both the label's place and the row number given to the pointer target, so
    // labels must keep the row numbers' order.
    for (int i = 0; i < MIVO_CALIBRATE_ROWS; i++) {
        const int y = top + l.rows_y + i * l.line;
        const u32 colour = i == c->cursor ? 0xFFFFFF : 0x808080;
        mivo_option_plain_row_target(i, l, y, l.line, w);
        if (i == c->cursor) mivo_option_plain_text(r, "cursor", i, l.x - mark, y, ">", colour);
        mivo_option_plain_text(r, "label", i, l.x, y, labels[i], colour);
        if (i == MIVO_CALIBRATE_ROW_SLIDER) {
            mivo_option_plain_text(r, "value", i, l.value_x, y, value, colour);
            mivo_option_plain_slider(r, i, l, y, w, mivo_calibrate_permille(c->value), colour);
        }
    }
    // The beat bar where the art look puts it; on the plain dark page its darkening becomes a
    // dark grey track.
    const s16 *bar = mivo_layv("practice.bar"), *cal = mivo_layv("calibrate.bar");
    const int bw = bar[3], bh = bar[4], gw = cal[1];
    const int x = w / 2 - bw / 2, y = bottom - cal[0];
    if (mivo_ui_plate("calibrate.bar", -1, x, y, x + bw + 2, y + bh + 2, false, 0)) {
        mivo_gfx_draw_rect(r, x, y, bw, bh, 0x303030);
        mivo_gfx_draw_rect(r, x + (int)(bw * VISUAL) - gw / 2, y, gw, bh, 0x00A825);
        mivo_gfx_draw_rect(r, x + (int)((bw - 2) * mivo_calibrate_line(c, now)), y, 2, bh, 0xFFFFFF);
        mivo_gfx_draw_rect(r, x, y, bw + 2, 2, 0xFFFF00);
        mivo_gfx_draw_rect(r, x, y + bh, bw + 2, 2, 0xFFFF00);
        mivo_gfx_draw_rect(r, x, y, 2, bh + 2, 0xFFFF00);
        mivo_gfx_draw_rect(r, x + bw, y, 2, bh + 2, 0xFFFF00);
    }
    char footer[96];
    // No confirm text is passed, so the footer names only the way back; its button is given as
    // circle, which mivo_calibrate_input takes as leaving.
    mivo_fe_plain_footer(mivo_page_values_settings(), mivo_page_values_rebind(), nullptr, mivo_text("bar.back"), footer,
                         sizeof footer);
    mivo_option_plain_button(r, "footer", l.x, top + l.footer_y, footer, 0x606060, MIVO_PAD_CIRCLE);
}
