// options.cpp -- the OPTIONS rows of options.h and the values the option pages edit.
//
// The rows are one constant table: a row is bound to a settings getter and setter (with the
// setting value of each choice when it is not the choice index), or carries callbacks for
// choices that depend on the display, the icon data or the device. Face rows (59..61) and key
// rows (39..58) follow their own rules over the context's rebinding and key map.
#include "options/options.h"

#include "ui/padicons.h"
#include "ui/volume_bar.h"
#include "format/lang.h"
#include "game/region.h"
#include "script/text.h"
#include "settings/display_modes.h"
#include "settings/settings_access.h"
#include "text/font_text.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

using ctx_t = const mivo_option_ctx;

// TEXTS_MAX fits the longest row of fixed texts, the five presets. A row with more choices needs a
// text callback instead, as the six languages have. TEXT_BUF bounds the two texts mivo_option_step
// compares.
enum { TEXTS_MAX = 5, TEXT_BUF = 128 };

// One row of the table, filled by position, so the order of the fields matters. The callbacks that
// take a context win over sget and sset wherever both are present, and trailing fields a row
// leaves out, such as below, are null.
struct option {
    const char *label;  // "settings.<name>" or "page.<name>"
    int count;          // fixed number of choices; 0 when count_of gives them, and for key, action, number rows
    // mivo_option_set hands the value straight to sset without asking mivo_option_allows. These
    // rows have a count of 0, so mivo_option_step refuses them.
    bool number;        // the value is set unchanged
    // Returns the stored setting value, not a choice index; mivo_option_get translates it through
    // order when the row has one.
    int (*sget)(const mivo_settings *);
    void (*sset)(mivo_settings *, int);
    // Unused places are null. With texts[0] null and no text callback the row's text is empty.
    const char *texts[TEXTS_MAX];  // text ids of the choices, in choice order
    // Needs at least count entries, since mivo_option_get scans that many. A stored value missing
    // from it reads as choice -1.
    const int *order;              // setting value of each choice, or null
    // Asked only after the choice is known to lie in [0, count), so a callback may index its order
    // table without a check of its own.
    bool (*allows)(ctx_t *, int);
    int (*count_of)(ctx_t *);
    // Already a choice index: order is not applied to it.
    int (*get)(ctx_t *);
    void (*set)(ctx_t *, int);
    // A negative choice asks for the text of the value now in force, which may be one that no
    // choice stands for.
    void (*text)(ctx_t *, int, char *, size_t);
    // A value that lies between two choices (a window size the player dragged): the choice just
    // below it, -1 below them all; -2 when the value is one of the choices. Null: always a choice.
    int (*below)(ctx_t *);
};

// bit is the value kept in the rebinding's pad array; picture becomes a letter counted from 'A' in
// the icon mark that mivo_option_text writes.
struct face {
    int bit, picture;
    const char *text;
};
// The place in this array is the choice index of a face row. There are four faces for three rows,
// so when the rows hold three different faces exactly one is free, and a step moves a row onto
// that one.
constexpr face FACES[4] = {
    {256, 0, "settings.bottom"}, {512, 1, "settings.right"}, {1024, 2, "settings.left"}, {2048, 3, "settings.top"}};

const char *tr(const char *id) { return mivo_text(id); }

// In this state row 6 edits the match times instead of the render scale, and the presets leave
// that row alone.
bool phone_not_presenting(const mivo_settings *s) {
    return mivo_settings_phone(s) && mivo_settings_output(s) != MIVO_OUTPUT_PRESENTATION;
}

// ---- Bound getters that are not plain accessors -------------------------------------------------

int vsync_get(const mivo_settings *s) { return mivo_settings_vsync(s) ? 1 : 0; }
// These wrappers give the table a getter of its signature whose result is the choice index itself,
// 0 or 1.
int tools_get(const mivo_settings *s) { return mivo_debug_tools_on(s) ? 1 : 0; }
int error_line_get(const mivo_settings *s) { return mivo_error_line_on(s) ? 1 : 0; }
int versus_unlock_get(const mivo_settings *s) { return mivo_versus_unlocked(s) ? 1 : 0; }

// ---- Preset (0) ---------------------------------------------------------------------------------

constexpr int PRESET_ORDER[5] = {MIVO_PRESET_ORIGINAL, MIVO_PRESET_PS1_CUSTOM, MIVO_PRESET_PERFORMANCE,
                                 MIVO_PRESET_ENHANCED, MIVO_PRESET_CUSTOM};

// A context setter gets the bare choice index, so the lookup in PRESET_ORDER happens here; the
// order field of the row serves only the way back, from setting to choice.
void preset_set(ctx_t *c, int v) {
    if (c->opened)
        mivo_settings_choose_preset(c->s, c->opened, PRESET_ORDER[v]);
    else
        mivo_settings_set_preset(c->s, PRESET_ORDER[v]);
}

// One of the rows a preset sets is listed (not hidden) on this device.
bool preset_members_listed(const mivo_settings *s) {
    // The two skips follow mivo_option_in_preset: a row that no preset sets on this device must
    // not count. On a phone rows 7 and 11 to 16 are hidden, so the answer there rests on rows 6
    // and 8 alone.
    for (int row : {6, 7, 8, 11, 12, 13, 14, 15, 16}) {
        if (row == 6 && phone_not_presenting(s)) continue;
        if (row == 8 && mivo_settings_mobile(s)) continue;
        if (!mivo_option_hidden(s, row)) return true;
    }
    return false;
}

// Custom is offered only where the player can reach at least one row that a preset sets; otherwise
// there would be nothing to customise.
bool preset_allows(ctx_t *c, int v) {
    int preset = PRESET_ORDER[v];
    if (preset == MIVO_PRESET_PS1_CUSTOM) return !mivo_settings_phone(c->s);
    if (preset == MIVO_PRESET_CUSTOM) return preset_members_listed(c->s);
    return true;
}

// ---- Window resolution (2) and output resolution (35) -------------------------------------------

// The choices a display offers (window sizes, frame rates), fetched fresh for each use.
template <class T, int N, int (*FETCH)(const mivo_settings *, T *, int)>
struct choice_list {
    T r[N];
    // Must stay declared after r. Members are initialised in declaration order, so with n first
    // the zeroing of r would wipe what FETCH had written.
    int n;
    explicit choice_list(const mivo_settings *s) : r{}, n(FETCH(s, r, N)) {}
};

using window_list = choice_list<mivo_resolution, MIVO_DISPLAY_MODES_MAX, mivo_settings_window_choices>;
using rate_list = choice_list<int, MIVO_RENDER_RATES_MAX, mivo_settings_rate_choices>;

// Each call asks the display again and returns a copy. A function that needs both the count and an
// entry keeps one copy, so that the index and the bound come from the same list.
window_list windows(const mivo_settings *s) { return window_list(s); }
rate_list rates(const mivo_settings *s) { return rate_list(s); }

// With fewer than two sizes there is nothing to choose, and a count of 0 makes mivo_option_step
// refuse the row.
int window_count(ctx_t *c) {
    int n = windows(c->s).n;
    return n < 2 ? 0 : n;
}

// The list runs from the largest size down while the choices run up, hence n - 1 - i. With
// 1920x1080, 1280x720 and 640x480 in the list, a 640x480 window is entry 2 and so choice 0.
int window_get(ctx_t *c) {
    window_list w = windows(c->s);
    if (w.n < 2) return -1;
    int pw = 0, ph = 0;
    mivo_settings_window_size(c->s, &pw, &ph);
    for (int i = 0; i < w.n; i++)
        if (w.r[i].width == pw && w.r[i].height == ph) return w.n - 1 - i;
    // A dragged size reports the largest choice here; mivo_option_step does not start from it but
    // from window_below.
    return w.n - 1;
}

// Tells mivo_option_step where a dragged window lies among the choices. With 1920x1080, 1280x720
// and 640x480 listed, a 1600x900 window has 1440000 pixels; the first smaller entry is 1280x720 at
// index 1, so the answer is choice 1.
int window_below(ctx_t *c) {
    window_list w = windows(c->s);
    int pw = 0, ph = 0;
    mivo_settings_window_size(c->s, &pw, &ph);
    // Too few sizes to step through counts as not lying between choices, in line with window_count
    // giving 0.
    if (w.n < 2) return -2;
    for (int i = 0; i < w.n; i++)
        if (w.r[i].width == pw && w.r[i].height == ph) return -2;
    // The choices run from the largest area down; the first smaller than the window is below it.
    const s64 area = (s64)pw * ph;
    // The comparison is strict, so a choice of equal area but another shape is not below the
    // window. The 64-bit product keeps large sizes from overflowing.
    for (int i = 0; i < w.n; i++)
        if ((s64)w.r[i].width * w.r[i].height < area) return w.n - 1 - i;
    return -1;
}

// The choice must be in range for the list as it is now. mivo_option_set has checked it against
// window_count just before.
void window_set(ctx_t *c, int v) {
    window_list w = windows(c->s);
    const mivo_resolution &r = w.r[w.n - 1 - v];
    mivo_settings_set_window_size(c->s, r.width, r.height);
}

void window_text(ctx_t *c, int v, char *out, size_t n) {
    int w = 0, h = 0;
    // The size the window really has, so a dragged 1000x700 window reads as 1000X700 although no
    // choice has that size.
    if (v < 0) {
        mivo_settings_window_size(c->s, &w, &h);
    } else {
        window_list l = windows(c->s);
        w = l.r[l.n - 1 - v].width;
        h = l.r[l.n - 1 - v].height;
    }
    mivo_put_text(out, n, "%dX%d", w, h);
}

// One more than the sizes, because choice 0 is automatic. Unlike the window row this one keeps the
// order of the list: choice 1 is its first entry.
int output_count(ctx_t *c) { return windows(c->s).n + 1; }

int output_get(ctx_t *c) {
    window_list w = windows(c->s);
    int ow = 0, oh = 0;
    mivo_settings_output_res(c->s, &ow, &oh);
    for (int i = 0; i < w.n; i++)
        if (w.r[i].width == ow && w.r[i].height == oh) return i + 1;
    // A stored size the display does not list reads as automatic here, while output_text with a
    // negative choice still shows the stored numbers.
    return 0;
}

void output_set(ctx_t *c, int v) {
    // Automatic is stored as 0 by 0, which output_text turns back into the word.
    if (v == 0) {
        mivo_settings_set_output_res(c->s, 0, 0);
        return;
    }
    window_list w = windows(c->s);
    mivo_settings_set_output_res(c->s, w.r[v - 1].width, w.r[v - 1].height);
}

void output_text(ctx_t *c, int v, char *out, size_t n) {
    // Choice 0 leaves both at zero and so falls through to the automatic text.
    int w = 0, h = 0;
    if (v < 0) {
        mivo_settings_output_res(c->s, &w, &h);
    } else if (v > 0) {
        window_list l = windows(c->s);
        w = l.r[v - 1].width;
        h = l.r[v - 1].height;
    }
    if (w > 0 && h > 0)
        mivo_put_text(out, n, "%dX%d", w, h);
    else
        mivo_put_text(out, n, "%s", tr("settings.auto"));
}

// ---- Display aspect (3), depth (13) --------------------------------------------------------------

void aspect_text(ctx_t *c, int v, char *out, size_t n) {
    // The row has no order table, so choice and setting value are the same number. The range test
    // keeps a stored value outside the names from indexing past them and gives an empty text.
    int a = v < 0 ? mivo_settings_display_aspect(c->s) : v;
    mivo_put_text(out, n, "%s", a >= 0 && a < MIVO_DISPLAY_ASPECTS ? mivo_display_aspect_names[a] : "");
}

// Buffer depth is deliberately not a choice here but can be the stored value. mivo_option_get then
// gives -1, the step starts from choice 0, and either direction lands on choice 1, refined.
constexpr int DEPTH_ORDER[2] = {MIVO_DEPTH_KIND_SORT, MIVO_DEPTH_KIND_REFINED};

// Names all three kinds, so a stored buffer depth is shown as what it is even though no choice
// leads to it.
void depth_text(ctx_t *c, int v, char *out, size_t n) {
    int d = v < 0 ? mivo_settings_depth(c->s) : DEPTH_ORDER[v];
    const char *id = d == MIVO_DEPTH_KIND_BUFFER    ? "settings.buffer"
                     : d == MIVO_DEPTH_KIND_REFINED ? "settings.depth_refined"
                                                    : "settings.sorted";
    mivo_put_text(out, n, "%s", tr(id));
}

// ---- Frame rate (4) ------------------------------------------------------------------------------

int rate_count(ctx_t *c) { return rates(c->s).n; }

int rate_get(ctx_t *c) {
    rate_list l = rates(c->s);
    int hz = mivo_settings_render_hz(c->s);
    for (int i = 0; i < l.n; i++)
        if (l.r[i] == hz) return i;
    // A rate the display does not list reads as the first choice, so a step goes on from there.
    return 0;
}

// The rate is stored first and then read back: the lock is switched on exactly when the rate that
// was stored equals the region's, and off for any other.
void rate_set(ctx_t *c, int v) {
    mivo_settings_set_render_rate(c->s, rates(c->s).r[v]);
    mivo_settings_set_lock_rate(c->s, mivo_settings_render_rate(c->s) == mivo_region_hz());
}

void rate_text(ctx_t *c, int v, char *out, size_t n) {
    // Rate 0 means unlimited and is shown as the maximum.
    int rate = v < 0 ? mivo_settings_render_hz(c->s) : rates(c->s).r[v], nominal = mivo_region_hz();
    if (rate == 0)
        mivo_put_text(out, n, "%s", tr("settings.max"));
    else if (rate == nominal)
        mivo_put_text(out, n, "%d (%s)", rate, tr(mivo_region_is_ntsc() ? "settings.ntsc" : "settings.pal"));
    else
        mivo_put_text(out, n, "%d", rate);
    // Only the current value gets the suffix. An unlocked 120 reads as "120", and the same rate
    // with the lock on in a 60 Hz region as "120 (LOCKED 60)".
    if (v < 0 && mivo_settings_lock_rate(c->s) && rate != nominal) {
        size_t len = strlen(out);
        // The suffix goes into what is left of the buffer; the test keeps n - len, an unsigned
        // difference, from wrapping round.
        if (len < n) mivo_put_text(out + len, n - len, " (LOCKED %d)", nominal);
    }
}

// ---- Render resolution (6) -----------------------------------------------------------------------

enum { RES_MATCH_TIMES, RES_TWO, RES_NINE };

// Decides which setting row 6 edits and what its choice numbers mean. res_count, res_get, res_set
// and res_text each ask again, so a choice number holds only until the preset, renderer or output
// changes.
int res_kind(const mivo_settings *s) {
    if (phone_not_presenting(s)) return RES_MATCH_TIMES;
    int r = mivo_settings_renderer(s);
    if (mivo_settings_preset(s) == MIVO_PRESET_PS1_CUSTOM || r == MIVO_RENDERER_SOFTWARE || r == MIVO_RENDERER_SDL)
        return RES_TWO;
    return RES_NINE;
}

int res_count(ctx_t *c) {
    int k = res_kind(c->s);
    // Match times run from 0 to 3, the pair is scale 1 or 2, and the full list runs from 0, match
    // the window, up to the largest scale.
    return k == RES_MATCH_TIMES ? 4 : k == RES_TWO ? 2 : MIVO_RENDER_SCALE_MAX + 1;
}

int res_get(ctx_t *c) {
    switch (res_kind(c->s)) {
    case RES_MATCH_TIMES: return mivo_settings_match_times(c->s);
    // Two choices stand for a scale of 1 and of 2. The PS1 custom preset reads the stored scale,
    // the other cases the scale in effect.
    case RES_TWO: {
        bool ps1 = mivo_settings_preset(c->s) == MIVO_PRESET_PS1_CUSTOM;
        int k = ps1 ? mivo_settings_render_scale(c->s) : mivo_settings_drawn_render_scale(c->s);
        // A scale of 0, matching the window, has no choice of its own here and counts as the
        // higher one, except under the PS1 custom preset, where the next line makes it the lower.
        // Any scale above 1 is the higher choice too: a scale of 5 gives choice 1.
        if (k == 0 && !ps1) return 1;
        return k <= 1 ? 0 : 1;
    }
    default: return mivo_settings_render_scale(c->s);
    }
}

void res_set(ctx_t *c, int v) {
    switch (res_kind(c->s)) {
    case RES_MATCH_TIMES: mivo_settings_set_match_times(c->s, v); break;
    // The inverse of res_get: choice 0 stores scale 1 and choice 1 stores scale 2.
    case RES_TWO: mivo_settings_set_render_scale(c->s, v + 1); break;
    default: mivo_settings_set_render_scale(c->s, v); break;
    }
}

// 0 is automatic and shows its line count, 1 is the bare word for matching, and a higher number
// adds its factor, so 3 ends in "3X".
void match_text(int m, char *out, size_t n) {
    if (m == 0)
        mivo_put_text(out, n, "%s %d", tr("settings.auto"), (int)MIVO_MATCH_AUTO_LINES);
    else if (m == 1)
        mivo_put_text(out, n, "%s", tr("settings.match"));
    else
        mivo_put_text(out, n, "%s %dX", tr("settings.match"), m);
}

void res_text(ctx_t *c, int v, char *out, size_t n) {
    if (v < 0) {
        // The current text comes from the scale being drawn, not from the stored one, so it can
        // differ from the text of the choice res_get reports.
        int k = mivo_settings_drawn_render_scale(c->s);
        // The times in effect: a desktop matches its window once, whatever a phone would use.
        if (k > 0)
            mivo_put_text(out, n, "PS1 %dX", k);
        else
            match_text(mivo_settings_drawn_match_times(c->s), out, n);
        return;
    }
    switch (res_kind(c->s)) {
    case RES_MATCH_TIMES: match_text(v, out, n); break;
    case RES_TWO: mivo_put_text(out, n, "PS1 %dX", v + 1); break;
    default:
        if (v == 0)
            mivo_put_text(out, n, "%s", tr("settings.match"));
        else
            mivo_put_text(out, n, "PS1 %dX", v);
    }
}

// ---- Renderer (8), touch buttons (24), language (38), disc (37) ------------------------------------

constexpr int RENDERER_ORDER[3] = {MIVO_RENDERER_SOFTWARE, MIVO_RENDERER_GL, MIVO_RENDERER_VULKAN};

// Only the software renderer is refused, and only on mobile devices.
bool renderer_allows(ctx_t *c, int v) {
    return !(RENDERER_ORDER[v] == MIVO_RENDERER_SOFTWARE && mivo_settings_mobile(c->s));
}

// The chosen renderer; when another one draws this run (Vulkan on a CPU device gives way to
// OpenGL at start), the one that draws after it.
void renderer_text(ctx_t *c, int v, char *out, size_t n) {
    // Must run in the same order as RENDERER_ORDER, since one index serves both arrays.
    const char *const NAMES[3] = {"settings.software", "settings.opengl", "settings.vulkan"};
    int i = v < 0 ? mivo_option_get(c, MIVO_SETTING_ROW_RENDERER) : v;
    // A stored renderer outside RENDERER_ORDER gives -1 and is named as the first entry.
    if (i < 0 || i > 2) i = 0;
    mivo_put_text(out, n, "%s", tr(NAMES[i]));
    int active = mivo_settings_active_renderer(c->live);
    // The running renderer is compared with the live settings, not with those being edited. The
    // note is left out when no active renderer is known, when it is the one named, or when the one
    // named is not what the live settings chose, as for a choice not yet taken over.
    if (active < 0 || active == RENDERER_ORDER[i] || RENDERER_ORDER[i] != mivo_settings_renderer(c->live)) return;
    for (int k = 0; k < 3; k++)
        if (RENDERER_ORDER[k] == active)
            mivo_put_text(out, n, "%s, %s %s", tr(NAMES[i]), tr(NAMES[k]), tr("settings.runs"));
}

// Hiding the buttons is refused on a phone held upright. This bars only a new choice: a Hide
// stored in landscape is not changed here when the orientation turns.
bool touch_allows(ctx_t *c, int v) {
    return !(v == MIVO_TOUCH_HIDE && mivo_settings_phone(c->s) &&
             mivo_settings_orientation(c->s) == MIVO_ORIENT_PORTRAIT);
}

// Choice 5 is open in every region; the others need a region that has the language.
bool language_allows(ctx_t *, int v) { return v == 5 || mivo_region_has_lang(v); }

void language_text(ctx_t *c, int v, char *out, size_t n) {
    const char *name = mivo_lang_name(v < 0 ? mivo_settings_language(c->s) : v);
    // Without the Japanese face its own name would be a blank: it is named in letters.
    if (mivo_text_is_cjk(name) && !mivo_font_text_available(MIVO_TF_JAPANESE)) name = "JAPANESE";
    mivo_put_text(out, n, "%s", name);
}

// The row has no choices, so the text ignores the choice asked for and shows a dash until a region
// has been detected.
void disc_text(ctx_t *, int, char *out, size_t n) {
    mivo_put_text(out, n, "%s", mivo_region_detected() ? mivo_region_name(mivo_region_get()) : "-");
}

// ---- Icons (18, 19, 20) and the confirm button (26) ------------------------------------------------

const char *brand_choice_key(int v) {
    // Choices 0 and 1 are fixed words and the brands follow, so choice 3 is brand 1. The setting
    // stores the key and not the number.
    return v == 0 ? "auto" : v == 1 ? "original" : mivo_padicons_brand_key(v - 2);
}

int brand_count(ctx_t *) { return 2 + mivo_padicons_brands(); }

int brand_get(ctx_t *c) {
    const char *brand = mivo_settings_icon_brand(c->s);
    for (int v = 0; v < 2 + mivo_padicons_brands(); v++)
        if (strcmp(brand_choice_key(v), brand) == 0) return v;
    // A stored key that matches no choice reads as automatic.
    return 0;
}

void brand_set(ctx_t *c, int v) { mivo_settings_set_icon_brand(c->s, brand_choice_key(v)); }

void brand_text(ctx_t *c, int v, char *out, size_t n) {
    if (v < 0) v = brand_get(c);
    mivo_put_text(out, n, "%s", v == 0 ? tr("settings.auto") : v == 1 ? tr("settings.original") : mivo_padicons_brand_name(v - 2));
}

// Negative for "auto" and "original", which are no brands; confirm_moot and mivo_option_lock rely
// on that sign.
int current_brand(const mivo_settings *s) { return mivo_padicons_brand_find(mivo_settings_icon_brand(s)); }

int layout_count(ctx_t *c) { return mivo_padicons_layouts(current_brand(c->s)); }

// Looks for the layout the icons resolve to at this moment, so the choice shown is the one in
// effect even when the player never picked one.
int layout_get(ctx_t *c) {
    mivo_icons_scheme now;
    mivo_padicons_resolve_now(&now, c->s);
    int b = current_brand(c->s);
    for (int k = 0; k < mivo_padicons_layouts(b); k++)
        if (mivo_padicons_layout_at(b, k) == now.layout) return k;
    return 0;
}

// Stored by keys under the brand's own key, so the choice is made for the current brand alone.
void layout_set(ctx_t *c, int v) {
    int b = current_brand(c->s);
    mivo_settings_set_icon_layout(c->s, mivo_padicons_brand_key(b),
                                  mivo_padicons_layout_key(mivo_padicons_layout_at(b, v)));
}

void layout_text(ctx_t *c, int v, char *out, size_t n) {
    if (v >= 0) {
        mivo_put_text(out, n, "%s", mivo_padicons_layout_name(mivo_padicons_layout_at(current_brand(c->s), v)));
        return;
    }
    // The current text names the kind of icons in use first: original and keyboard icons have no
    // layout name to show.
    mivo_icons_scheme now;
    mivo_padicons_resolve_now(&now, c->s);
    if (now.kind == MIVO_ICONS_ORIGINAL)
        mivo_put_text(out, n, "%s", tr("settings.original"));
    else if (now.kind == MIVO_ICONS_KEYBOARD)
        mivo_put_text(out, n, "%s", tr("settings.keyboard"));
    else
        mivo_put_text(out, n, "%s", mivo_padicons_layout_name(now.layout));
}

int icon_text_get(const mivo_settings *s) { return mivo_settings_icon_text(s) ? 1 : 0; }

// The confirm choice means nothing: automatic icons with only the keyboard in use.
bool confirm_moot(const mivo_settings *s) {
    const char *brand = mivo_settings_icon_brand(s);
    return strcmp(brand, "original") != 0 && mivo_padicons_brand_find(brand) < 0 && mivo_padicons_keyboard_only();
}

void confirm_text(ctx_t *c, int v, char *out, size_t n) {
    if (v < 0) {
        // The stored confirm choice still exists, but with no pad button to show for it the text
        // is a pair of dashes.
        if (confirm_moot(c->s)) {
            mivo_put_text(out, n, "--");
            return;
        }
        v = mivo_settings_menu_confirm(c->s);
    }
    // The button is looked up through the context's rebinding, so the picture follows the player's
    // own button layout.
    int picture = mivo_padicons_button_of(v == MIVO_MENU_CONFIRM_CIRCLE ? 2 : 256, c->rebind);
    const char *t = tr(v == MIVO_MENU_CONFIRM_CIRCLE ? "settings.japanese" : "settings.western");
    // Byte 1 followed by a letter marks an icon within the text: picture 2 gives 'C'.
    // mivo_option_plain undoes this mark. Without a picture the words stand alone.
    if (picture >= 0)
        mivo_put_text(out, n, "\x01%c%s", 'A' + picture, t);
    else
        mivo_put_text(out, n, "%s", t);
}

// ---- The table --------------------------------------------------------------------------------------

#define OFF_ON {"settings.off", "settings.on"}
// For rows whose first choice is on: choice 0 stores 1 and choice 1 stores 0.
constexpr int ON_OFF[2] = {1, 0};
constexpr int FIT_STRETCH[2] = {MIVO_PRESENT_FIT, MIVO_PRESENT_STRETCH};
constexpr int LIGHTING_ORDER[3] = {MIVO_LIGHTING_ORIGINAL, MIVO_LIGHTING_SOFT, MIVO_LIGHTING_OFF};
// The -1 here is a setting value. It reads back as choice 0, so it is not confused with the -1 by
// which mivo_option_get says that no choice fits.
constexpr int INTRO_POSES_ORDER[3] = {-1, MIVO_INTRO_POSES_PAL, MIVO_INTRO_POSES_NTSC};

// Key rows carry only their label; the face and key rules give the rest.
#define KEY(name) {"settings." name, 0, false, nullptr, nullptr, {}, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}
// Same shape as KEY but under its own name, because face rows take their count, value and text
// from FACES.
#define FACE(name) {"settings." name, 0, false, nullptr, nullptr, {}, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}
// A row without texts, for which mivo_option_text gives an empty string.
#define PLAIN(label, count, get, set) {label, count, false, get, set, {}, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}

// A row's number is its place here. The row constants and the bare numbers in mivo_option_hidden,
// mivo_option_lock, mivo_option_in_preset, mivo_option_stages and preset_members_listed all depend
// on it, so a row put in the middle shifts every one after it. A place left unfilled would have a
// null label, which the label and name functions read unchecked.
const option OPTIONS[MIVO_SETTING_ROW_COUNT] = {
    {"settings.graphics_type", 5, false, mivo_settings_preset, nullptr,
     {"settings.ps1_original", "settings.ps1_custom", "settings.performance", "settings.enhanced", "settings.custom"},
     PRESET_ORDER, preset_allows, nullptr, nullptr, preset_set, nullptr},
    {"settings.window_type", 3, false, mivo_settings_window_type, mivo_settings_set_window_type,
     {"settings.windowed", "settings.borderless", "settings.fullscreen"}, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"settings.window_resolution", 0, false, nullptr, nullptr, {}, nullptr, nullptr, window_count, window_get, window_set, window_text, window_below},
    {"settings.display_aspect", MIVO_DISPLAY_ASPECTS, false, mivo_settings_display_aspect, mivo_settings_set_display_aspect,
     {}, nullptr, nullptr, nullptr, nullptr, nullptr, aspect_text},
    {"settings.frame_rate", 0, false, nullptr, nullptr, {}, nullptr, nullptr, rate_count, rate_get, rate_set, rate_text},
    {"settings.vsync", 2, false, vsync_get, mivo_settings_set_vsync, OFF_ON, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"settings.render_resolution", 0, false, nullptr, nullptr, {}, nullptr, nullptr, res_count, res_get, res_set, res_text},
    {"settings.render_aspect", 2, false, mivo_settings_aspect, mivo_settings_set_aspect,
     {"settings.widescreen", "settings.4_3_original"}, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"settings.renderer", 3, false, mivo_settings_renderer, mivo_settings_choose_renderer,
     {"settings.software", "settings.opengl", "settings.vulkan"}, RENDERER_ORDER, renderer_allows, nullptr, nullptr, nullptr, renderer_text},
    {"settings.upscale_filter", 2, false, mivo_settings_filter, mivo_settings_set_filter,
     {"settings.nearest", "settings.linear"}, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"settings.fit_mode", 2, false, mivo_settings_present_mode, mivo_settings_set_present_mode,
     {"settings.fit", "settings.stretch"}, FIT_STRETCH, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"settings.vertex_precision", 2, false, mivo_settings_projection, mivo_settings_set_projection,
     {"settings.ps1_wobble", "settings.precise"}, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"settings.texture_correction", 2, false, mivo_settings_texturing, mivo_settings_set_texturing,
     {"settings.off_ps1", "settings.on"}, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"settings.depth", 2, false, mivo_settings_depth, mivo_settings_set_depth, {}, DEPTH_ORDER, nullptr, nullptr, nullptr,
     nullptr, depth_text},
    {"settings.colour_depth", 2, false, mivo_settings_ps1_colour, mivo_settings_set_ps1_colour,
     {"settings.24_bit", "settings.15_bit_ps1"}, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"settings.lighting", 3, false, mivo_settings_lighting, mivo_settings_set_lighting,
     {"settings.original", "settings.light_soft", "settings.off"}, LIGHTING_ORDER, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"settings.depth_fog", 2, false, mivo_settings_fog, mivo_settings_set_fog, {"settings.original", "settings.off"},
     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"settings.dithering", 2, false, mivo_settings_dither, mivo_settings_set_dither, OFF_ON, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr},
    {"settings.controller_icons", 0, false, nullptr, nullptr, {}, nullptr, nullptr, brand_count, brand_get, brand_set, brand_text},
    {"settings.icon_layout", 0, false, nullptr, nullptr, {}, nullptr, nullptr, layout_count, layout_get, layout_set, layout_text},
    {"settings.icons_as_text", 2, false, icon_text_get, mivo_settings_set_icon_text, OFF_ON, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr},
    {"settings.show_hud", 2, false, mivo_settings_show_hud, mivo_settings_set_show_hud, OFF_ON, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr},
    {"settings.show_score", 2, false, mivo_settings_show_score, mivo_settings_set_show_score, OFF_ON, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr},
    {"settings.show_fps", 2, false, mivo_settings_show_fps, mivo_settings_set_show_fps, OFF_ON, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr},
    {"settings.touch_buttons", 3, false, mivo_settings_touch_buttons, mivo_settings_set_touch_buttons,
     {"settings.auto", "settings.show", "settings.hide"}, nullptr, touch_allows, nullptr, nullptr, nullptr, nullptr},
    {"settings.touch_layout", 0, false, nullptr, nullptr, {"settings.edit"}, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"settings.confirm_button", 2, false, mivo_settings_menu_confirm, mivo_settings_set_menu_confirm, {}, nullptr, nullptr,
     nullptr, nullptr, nullptr, confirm_text},
    {"settings.menu_lettering", 2, false, mivo_settings_menu_lettering, mivo_settings_set_menu_lettering,
     {"settings.original", "settings.custom"}, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"settings.active_in_background", 2, false, mivo_settings_bg_active, mivo_settings_set_bg_active, OFF_ON, nullptr,
     nullptr, nullptr, nullptr, nullptr, nullptr},
    {"settings.mute_in_background", 2, false, mivo_settings_bg_mute, mivo_settings_set_bg_mute, OFF_ON, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr},
    {"settings.logos", 2, false, mivo_settings_show_logos, mivo_settings_set_show_logos, OFF_ON, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr},
    {"settings.intro_movie", 2, false, mivo_settings_show_intro, mivo_settings_set_show_intro, OFF_ON, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr},
    {"page.announce", 2, false, mivo_settings_announce, mivo_settings_set_announce, {}, ON_OFF, nullptr, nullptr, nullptr,
     nullptr, nullptr},
    {"settings.orientation", 2, false, mivo_settings_orientation, mivo_settings_set_orientation,
     {"settings.landscape", "settings.portrait"}, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"settings.display_out", 2, false, mivo_settings_display_out, mivo_settings_set_display_out,
     {"settings.mirror", "settings.extend"}, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"settings.output_resolution", 0, false, nullptr, nullptr, {}, nullptr, nullptr, output_count, output_get, output_set, output_text},
    {"settings.import_game_data", 0, false, nullptr, nullptr, {"settings.pick"}, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"settings.disc", 0, false, nullptr, nullptr, {}, nullptr, nullptr, nullptr, nullptr, nullptr, disc_text},
    {"settings.language", 6, false, mivo_settings_language, mivo_settings_set_language, {}, nullptr, language_allows,
     nullptr, nullptr, nullptr, language_text},
    KEY("confirm"), KEY("back"), KEY("pause"), KEY("up"), KEY("down"), KEY("left"), KEY("right"), KEY("dodge"),
    KEY("move_1"), KEY("attack"), KEY("move_2"), KEY("mode_previous"), KEY("mode_next"), KEY("level_skip"),
    KEY("help_costume"), KEY("escape"), KEY("menu_up"), KEY("menu_down"), KEY("menu_left"), KEY("menu_right"),
    FACE("pad_square"), FACE("pad_circle"), FACE("pad_triangle"),
    PLAIN("page.difficulty", 3, mivo_settings_difficulty, mivo_settings_set_difficulty),
    {"page.prompts", 2, false, mivo_settings_show_prompt, mivo_settings_set_show_prompt, {}, ON_OFF, nullptr, nullptr,
     nullptr, nullptr, nullptr},
    {"page.intro_poses", 3, false, mivo_settings_intro_poses_choice, mivo_settings_set_intro_poses, {}, INTRO_POSES_ORDER,
     nullptr, nullptr, nullptr, nullptr, nullptr},
    PLAIN("page.press_early", MIVO_PRESS_EARLY_MAX + 1, mivo_settings_press_early, mivo_settings_set_press_early),
    PLAIN("page.dancer_roam", MIVO_DANCER_ROAM_MAX + 1, mivo_settings_dancer_roam, mivo_settings_set_dancer_roam),
    PLAIN("page.fever_skip", 2, mivo_settings_fever_skip, mivo_settings_set_fever_skip),
    PLAIN("page.loss_countdown", 2, mivo_settings_loss_countdown, mivo_settings_set_loss_countdown),
    PLAIN("page.entered_steps", 2, mivo_settings_entered_steps, mivo_settings_set_entered_steps),
    PLAIN("page.attack_button", 2, mivo_settings_attack_button, mivo_settings_set_attack_button),
    {"page.music_volume", 0, true, mivo_settings_music_volume, mivo_settings_set_music_volume, {}, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr},
    {"page.sfx_volume", 0, true, mivo_settings_sfx_volume, mivo_settings_set_sfx_volume, {}, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr},
    {"page.bt_delay", 0, true, mivo_settings_bt_delay, mivo_settings_set_bt_delay, {}, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr},
    PLAIN("page.mono", 2, mivo_settings_mono, mivo_settings_set_mono),
    PLAIN("page.alt_song", 2, mivo_settings_alt_song, mivo_settings_set_alt_song),
    PLAIN("page.debug_tools", 2, tools_get, mivo_settings_set_debug_tools),
    PLAIN("page.error_line", 2, error_line_get, mivo_settings_set_error_line),
    PLAIN("page.versus_unlock", 2, versus_unlock_get, mivo_settings_set_versus_unlock),
};

bool valid(int row) { return row >= 0 && row < MIVO_SETTING_ROW_COUNT; }
// This test and the next need the face rows and the key rows each to stay in one unbroken run of
// the table.
bool is_face(int row) { return row >= MIVO_SETTING_ROW_FACE_SQUARE && row <= MIVO_SETTING_ROW_FACE_TRIANGLE; }
bool is_key(int row) { return row >= MIVO_SETTING_ROW_KEY_CONFIRM && row <= MIVO_SETTING_ROW_KEY_MENU_RIGHT; }

// A bit that is none of the four gives -1, which mivo_option_text shows as a dash.
int face_of_bit(int bit) {
    for (int f = 0; f < 4; f++)
        if (FACES[f].bit == bit) return f;
    return -1;
}

}  // namespace

// ---- Row operations -------------------------------------------------------------------------------

const char *mivo_option_label(int row) {
    // Rows under "page." have no label text here and give an empty string, as does a row out of
    // range.
    if (!valid(row) || strncmp(OPTIONS[row].label, "settings.", 9) != 0) return "";
    return mivo_text(OPTIONS[row].label);
}

const char *mivo_option_name(int row) {
    if (!valid(row)) return nullptr;
    // Skips the prefix up to and including the first dot; every label must contain one.
    return strchr(OPTIONS[row].label, '.') + 1;
}

// The prefix is not part of the name, so a "page." row and a "settings." row must not share the
// rest of their label: the first one would win.
int mivo_option_find(const char *name) {
    if (!name) return -1;
    for (int row = 0; row < MIVO_SETTING_ROW_COUNT; row++)
        if (strcmp(mivo_option_name(row), name) == 0) return row;
    return -1;
}

// By place in the table these are graphics type to dithering, then orientation, the two display
// output rows and language.
bool mivo_option_stages(int row) { return (row >= 0 && row <= 17) || row == 33 || row == 34 || row == 35 || row == 38; }

// The offset within the key rows is the action number, so those rows must stand in the order of
// the actions: row 39 is action 0 and row 58 action 19.
int mivo_option_action(int row) { return is_key(row) ? row - MIVO_SETTING_ROW_KEY_CONFIRM : -1; }

// The fit mode, row 10, lies within the range but belongs to no preset; mivo_option_lock leaves it
// out as well.
bool mivo_option_in_preset(const mivo_settings *s, int row) {
    if (row == 7 || row == 9 || (row >= 11 && row <= 16)) return true;
    if (row == 6) return !phone_not_presenting(s);
    if (row == 8) return !mivo_settings_mobile(s);
    return false;
}

bool mivo_option_is_number(int row) { return valid(row) && OPTIONS[row].number; }

// A negative number elsewhere means "the current value", but a number row may hold a negative
// value in earnest.
bool mivo_option_is_value(int row, int v) { return v >= 0 || mivo_option_is_number(row); }

// Rows with a count_of read through the context, so it must not be null for them.
int mivo_option_count(const mivo_option_ctx *ctx, int row) {
    if (!valid(row)) return 0;
    // The table says 0 for face rows; the real count is the size of FACES.
    if (is_face(row)) return 4;
    return OPTIONS[row].count_of ? OPTIONS[row].count_of(ctx) : OPTIONS[row].count;
}

int mivo_option_get(const mivo_option_ctx *ctx, int row) {
    if (!ctx || !valid(row)) return -1;
    const option &o = OPTIONS[row];
    // The rebinding holds a bit for each face row, and the choice is that bit's place in FACES.
    if (is_face(row)) return ctx->rebind ? face_of_bit(ctx->rebind->pad[row - MIVO_SETTING_ROW_FACE_SQUARE]) : -1;
    if (o.get) return o.get(ctx);
    if (!o.sget) return -1;
    int value = o.sget(ctx->s);
    if (!o.order) return value;
    for (int v = 0; v < o.count; v++)
        if (o.order[v] == value) return v;
    // The stored value is none of the choices; callers treat -1 as having no place in the list.
    return -1;
}

bool mivo_option_allows(const mivo_option_ctx *ctx, int row, int v) {
    if (!ctx || !valid(row) || v < 0) return false;
    if (is_face(row)) {
        if (v > 3 || !ctx->rebind) return false;
        int f = row - MIVO_SETTING_ROW_FACE_SQUARE;
        // A face already held by another of the three rows is refused, which keeps two rows from
        // ending on one button.
        for (int other = 0; other < 3; other++)
            if (other != f && ctx->rebind->pad[other] == FACES[v].bit) return false;
        return true;
    }
    // Comes before the callback, which trusts the index it is given.
    if (v >= mivo_option_count(ctx, row)) return false;
    return !OPTIONS[row].allows || OPTIONS[row].allows(ctx, v);
}

void mivo_option_set(const mivo_option_ctx *ctx, int row, int v) {
    if (!ctx || !valid(row)) return;
    const option &o = OPTIONS[row];
    if (o.number) {
        if (!o.sset) return;
        // Without a getter there is nothing to compare, and the overlay stays away.
        int before = o.sget ? o.sget(ctx->s) : v;
        o.sset(ctx->s, v);
        // A volume change raises the volume overlay with the level as it was stored.
        if ((row == MIVO_SETTING_ROW_MUSIC_VOLUME || row == MIVO_SETTING_ROW_SFX_VOLUME) && o.sget &&
            o.sget(ctx->s) != before)
            mivo_volume_bar_show(o.sget(ctx->s), MIVO_VOLUME_MAX);
        return;
    }
    // A refused choice is dropped silently. For face rows this is also what ensures that the
    // rebinding is there before it is written.
    if (!mivo_option_allows(ctx, row, v)) return;
    if (is_face(row))
        ctx->rebind->pad[row - MIVO_SETTING_ROW_FACE_SQUARE] = FACES[v].bit;
    else if (o.set)
        o.set(ctx, v);
    else if (o.sset)
        o.sset(ctx->s, o.order ? o.order[v] : v);
}

void mivo_option_text(const mivo_option_ctx *ctx, int row, int v, char *out, size_t n) {
    if (!out || !n) return;
    // Each path that finds nothing to say leaves this empty string.
    out[0] = 0;
    if (!ctx || !valid(row)) return;
    const option &o = OPTIONS[row];
    if (is_face(row)) {
        int f = v < 0 ? mivo_option_get(ctx, row) : v;
        if (f < 0 || f > 3) {
            mivo_put_text(out, n, "-");
        } else if (mivo_padicons_scheme()->touch) {
            mivo_put_text(out, n, "%s", tr(FACES[f].text));
        } else {
            mivo_put_text(out, n, "\x01%c%s", 'A' + FACES[f].picture, tr(FACES[f].text));
        }
        return;
    }
    if (is_key(row)) {
        // The context's key map comes first, then the one the option pages edit. Both may be
        // missing; the loop then does not run and the row shows a dash.
        const mivo_input_map *map = ctx->keys ? ctx->keys : mivo_page_values_input();
        std::string t;
        for (int place = 0; map && place < MIVO_ACTION_KEYS; place++) {
            int key = mivo_input_map_key(map, mivo_option_action(row), place);
            // An empty key place is skipped without leaving a gap, so keys in the first and third
            // place are joined by a single space.
            if (key < 0) continue;
            if (!t.empty()) t += ' ';
            t += mivo_key_name(key);
        }
        mivo_put_text(out, n, "%s", t.empty() ? "-" : t.c_str());
        return;
    }
    if (o.text) {
        o.text(ctx, v, out, n);
        return;
    }
    if (o.texts[0]) {
        int i = v < 0 ? mivo_option_get(ctx, row) : v;
        // This also serves the action rows, which have neither getter nor choices: their -1
        // becomes 0 and shows their only text, such as the one for picking a file.
        if (i < 0) i = 0;
        if (i < TEXTS_MAX && o.texts[i]) mivo_put_text(out, n, "%s", tr(o.texts[i]));
    }
}

// Moves a row to the next allowed choice in one direction, wrapping at the ends. Key, action and
// number rows have no choices and answer false at once.
bool mivo_option_step(const mivo_option_ctx *ctx, int row, int dir) {
    int n = mivo_option_count(ctx, row);
    if (n < 1) return false;
    char before[TEXT_BUF], after[TEXT_BUF];
    mivo_option_text(ctx, row, -1, before, sizeof before);
    int cand = mivo_option_get(ctx, row);
    if (cand < 0) cand = 0;
    // From between two choices the first step lands on the neighbour on that side.
    const int below = OPTIONS[row].below && !is_face(row) ? OPTIONS[row].below(ctx) : -2;
    // Places the start so that the loop's first move lands on the right neighbour. With 3 choices
    // and the value just above choice 1, forward starts at 1 and reaches 2, back starts at 2 and
    // reaches 1. Below all of them, -1, forward starts at 2 and wraps to 0.
    if (below >= -1) cand = dir >= 0 ? (below + n) % n : (below + 1) % n;
    // At most n moves, the last of which returns to the start, so the loop ends even when no
    // choice is allowed; nothing is stored then.
    for (int i = 0; i < n; i++) {
        cand = dir >= 0 ? (cand + 1) % n : (cand + n - 1) % n;
        if (mivo_option_allows(ctx, row, cand)) {
            mivo_option_set(ctx, row, cand);
            break;
        }
    }
    mivo_option_text(ctx, row, -1, after, sizeof after);
    // Answers whether the shown text changed, not whether a setting was stored.
    return strcmp(before, after) != 0;
}

// Rewrites a text in place, turning a leading icon mark into a short button name: the mark for
// picture 1 before a word becomes "O" and a space under the original icons. The result can be
// longer than the text was, so n must be the size of the whole buffer.
void mivo_option_plain(char *text, size_t n) {
    if (!text || !n || text[0] != 1 || text[1] < 'A') return;
    int button = text[1] - 'A';
    const mivo_icons_scheme *scheme = mivo_padicons_scheme();
    // Indexed by picture number, in the order FACES uses: bottom, right, left, top.
    static const char *const ORIGINAL[4] = {"X", "O", "SQ", "TR"};
    const char *original = button < 4 ? ORIGINAL[button] : "";
    const char *name = scheme->kind == MIVO_ICONS_ORIGINAL ? original : mivo_padicons_short(scheme->layout, button);
    // A layout that names no such button (no pad-icon data) still says which button it is.
    if (!name || !*name) name = original;
    // Built apart from the buffer, because the rest of the text is read from the very bytes that
    // are overwritten below.
    std::string built = std::string(name) + " " + (text + 2);
    if (built.size() > 63) built.resize(63);  // built in 64 bytes
    size_t len = built.size() < n - 1 ? built.size() : n - 1;
    memcpy(text, built.data(), len);
    text[len] = 0;
}

// Says whether a row is left out on this device altogether; a row that is shown but cannot be
// changed is the business of mivo_option_lock.
bool mivo_option_hidden(const mivo_settings *s, int row) {
    bool phone = mivo_settings_phone(s), mobile = mivo_settings_mobile(s) != 0;
    int output = mivo_settings_output(s);
    bool android = mivo_settings_mobile_os(s) == MIVO_OS_ANDROID;
    switch (row) {
    case 25: return !mivo_settings_has_touch(s);
    case 9: return !mivo_settings_ps1_look(s);
    // Without touch the row disappears only for desktop output; any other output keeps it.
    case 24: return output == MIVO_OUTPUT_DESKTOP && !mivo_settings_has_touch(s);
    case 28: case 29: return phone;
    // Away from a presentation a phone shows this row only for the match times, and only with
    // OpenGL or Vulkan and without the PS1 look.
    case 6: {
        if (!phone_not_presenting(s)) return false;
        int r = mivo_settings_renderer(s);
        return mivo_settings_ps1_look(s) || (r != MIVO_RENDERER_GL && r != MIVO_RENDERER_VULKAN);
    }
    case 7: case 11: case 12: case 13: case 14: case 15: case 16: case 17: return phone;
    case 10: case 5: return mobile;
    case 36: return !android;
    case 33: return !phone;
    // Display output needs both a phone and Android.
    case 34: case 35: return !(phone && android);
    case 2: return mobile || output == MIVO_OUTPUT_DEVICE;
    case 1: case 3: return output != MIVO_OUTPUT_DESKTOP;
    default: break;
    }
    // Off mobile the key rows are listed whether or not a keyboard is reported.
    if (is_key(row)) return mobile && !mivo_settings_has_keyboard(s);
    if (is_face(row)) return !mivo_settings_has_pad(s) && !mivo_settings_has_touch(s);
    return false;
}

// Gives a word for why a shown row cannot be changed, or null when it can. The row's own reasons
// come first; a case that breaks goes on to the preset test at the end, one that returns skips it.
const char *mivo_option_lock(const mivo_option_ctx *ctx, int row) {
    if (!ctx) return nullptr;
    const mivo_settings *s = ctx->s;
    switch (row) {
    case 2: case 3:
        if (mivo_settings_window_type(s) == MIVO_WINDOW_TYPE_BORDERLESS) return "borderless";
        break;
    case 4:
        // Counts the rates offered now, so the row opens up by itself once the display gives a
        // second one.
        if (rates(s).n < 2) return "one_choice";
        break;
    case 5:
        // A rate of 0 is the unlimited one, under which vsync has no say.
        if (mivo_settings_render_hz(s) == 0) return "unlimited";
        break;
    // The order matters: original and automatic icons have no brand, so their reasons are settled
    // before the brand's number of layouts is asked for.
    case 19: {
        const char *brand = mivo_settings_icon_brand(s);
        if (strcmp(brand, "original") == 0) return "icons_original";
        if (mivo_padicons_brand_find(brand) < 0) return "icons_auto";
        if (mivo_padicons_layouts(mivo_padicons_brand_find(brand)) < 2) return "one_choice";
        return nullptr;
    }
    case 20:
        if (strcmp(mivo_settings_icon_brand(s), "original") == 0) return "icons_original";
        return nullptr;
    case 26:
        if (confirm_moot(s)) return "keyboard_only";
        return nullptr;
    case 29:
        if (mivo_settings_bg_active(s) == 0) return "background";
        return nullptr;
    case 34:
        // The display rows look at the live settings, because what is connected and presented now
        // counts, not what is being edited.
        if (mivo_settings_external_count(ctx->live) == 0) return "no_display";
        return nullptr;
    case 35:
        if (!(mivo_settings_output(ctx->live) == MIVO_OUTPUT_PRESENTATION && mivo_settings_extend(ctx->live)))
            return "extend";
        // Presenting, but with no size listed to pick from, gives the same reason.
        if (windows(s).n == 0) return "extend";
        return nullptr;
    case 8:
        // Returning here keeps the renderer open on mobile under any preset, in line with
        // mivo_option_in_preset, which leaves it out there.
        if (mivo_settings_mobile(s)) return nullptr;
        break;
    default: break;
    }
    int preset = mivo_settings_preset(s);
    // The PS1 custom preset fixes only render aspect and renderer; the original preset below fixes
    // rows 6 to 16 except the fit mode.
    if (preset == MIVO_PRESET_PS1_CUSTOM && (row == 7 || row == 8)) return "graphics_type";
    if (preset == MIVO_PRESET_ORIGINAL && row >= 6 && row <= 16 && row != 10) return "graphics_type";
    return nullptr;
}

// ---- The values the option pages edit ---------------------------------------------------------

namespace {

// The three pointers are borrowed: nothing here frees them, so whoever sets one must keep its
// target alive or set it to null first.
mivo_settings *g_settings;
mivo_rebind *g_rebind;
mivo_input_map *g_input;

}  // namespace

void mivo_page_values_set_settings(mivo_settings *s) { g_settings = s; }

void mivo_page_values_set_rebind(mivo_rebind *r) { g_rebind = r; }

mivo_rebind *mivo_page_values_rebind(void) { return g_rebind; }

void mivo_page_values_set_input(mivo_input_map *map) { g_input = map; }

// A key map set on its own wins over the one within the settings. Null when neither has been set,
// which mivo_option_text allows for.
mivo_input_map *mivo_page_values_input(void) {
    if (g_input) return g_input;
    return g_settings ? mivo_settings_input_map(g_settings) : nullptr;
}

// Writes to the same place mivo_page_values_input reads from, so that what was put is what is read
// next. The separate map is overwritten whole, while the settings' map goes through its setter.
// With neither set, nothing happens.
void mivo_page_values_put_input(const mivo_input_map *map) {
    if (!map) return;
    if (g_input)
        memcpy(g_input, map, sizeof *g_input);
    else if (g_settings)
        mivo_settings_set_input_map(g_settings, map);
}

mivo_settings *mivo_page_values_settings(void) { return g_settings; }
