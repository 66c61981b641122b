// placement.cpp -- the picture rectangle, the hinge, the window clamp, the ring length and the
// display-mode list: integer and single-precision arithmetic on sizes only.
#include "platform/placement.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The cast truncates toward zero, so adding a half rounds to nearest only for values that are not
// negative.
int round_half(float v) { return (int)(v + 0.5f); }

// The largest rectangle of aspect a inside aw x ah (both positive, a positive).
void fit_aspect(int aw, int ah, float a, int *w, int *h) {
    // An output no wider than the aspect is bound by its width, otherwise by its height: 1920 x
    // 1080 at 4/3 (1.78 > 1.33) keeps h 1080 and gets w 1440.
    if ((float)aw / (float)ah <= a) {
        *w = aw;
        *h = round_half((float)aw / a);
    } else {
        *h = ah;
        *w = round_half((float)ah * a);
    }
}

// A hinge number is usable when it is finite and small enough that the arithmetic on it stays
// inside int; a text could otherwise carry "nan" or "1e30" into a conversion.
bool sane(float v) { return std::isfinite(v) && std::fabs(v) < 1e6f; }

}  // namespace

bool mivo_hinge_take(const int in[4], int ow, int oh, int rect[4], bool *across) {
    // Widened to 64 bits so that x + w and the products by ten cannot overflow, whatever ints the
    // text held.
    s64 x = in[0], y = in[1], w = in[2], h = in[3];
    bool ok, ac = false;
    // The thinner side tells the direction; a square band counts as across. The strict comparisons
    // below leave output on both sides of the band, and a thickness of 0 passes.
    if (w < h) {
        ok = h * 10 >= (s64)oh * 9 && x > 0 && x + w < ow;
    } else {
        ok = w * 10 >= (s64)ow * 9 && y > 0 && y + h < oh;
        ac = true;
    }
    if (w < 0 || h < 0) ok = false;  // a negative thickness ("across 0.5,-40") is no band
    for (int i = 0; i < 4; i++) rect[i] = ok ? in[i] : 0;
    if (across) *across = ok && ac;
    return ok;
}

bool mivo_hinge_parse(const char *text, int ow, int oh, int rect[4], bool *across) {
    int band[4] = {0, 0, 0, 0};
    bool parsed = false;
    if (text) {
        bool is_across = !strncmp(text, "across", 6), is_along = !strncmp(text, "along", 5);
        if (is_across || is_along) {
            float f = 0, t = 0;
            int got = sscanf(text + (is_across ? 6 : 5), " %f , %f", &f, &t);
            if (got < 2) t = 0;
            // The product is checked as well as its factors, since two numbers in range can still
            // multiply past what int holds.
            if (got >= 1 && sane(f) && sane(t) && sane(f * (float)(is_across ? oh : ow))) {
                int thick = (int)t;
                if (is_across) {
                    // The fraction places the band's middle: "across 0.5,40" on 1920 x 1080 gives
                    // 0, 520, 1920, 40.
                    band[0] = 0, band[1] = (int)((float)oh * f) - thick / 2, band[2] = ow, band[3] = thick;
                } else {
                    band[0] = (int)((float)ow * f) - thick / 2, band[1] = 0, band[2] = thick, band[3] = oh;
                }
                parsed = true;
            }
        } else {
            int end = 0;
            // %n stores how far the scan got and is not counted in the result, so that only blanks
            // may follow the fourth number.
            if (sscanf(text, "%d , %d , %d , %d%n", &band[0], &band[1], &band[2], &band[3], &end) == 4) {
                while (text[end] == ' ' || text[end] == '\t') end++;
                parsed = text[end] == 0;
            }
        }
    }
    if (!parsed) {
        for (int i = 0; i < 4; i++) rect[i] = 0;
        if (across) *across = false;
        return false;
    }
    return mivo_hinge_take(band, ow, oh, rect, across);
}

mivo_rect mivo_hinge_fit(const int hinge[4], bool across, float aspect, int ow, int oh, int safe_top) {
    int aw = across ? ow : hinge[0], ah = across ? hinge[1] : oh;
    mivo_rect r{0, 0, aw, ah};
    // Written as a negation so that a NaN aspect is caught too; the whole part before the hinge is
    // then the answer.
    if (aw < 1 || ah < 1 || !(aspect > 0)) return r;
    fit_aspect(aw, ah, aspect, &r.w, &r.h);
    r.x = (aw - r.w) / 2;
    if (across) {
        // The inset is capped at the spare height, so the picture is not pushed down into the
        // hinge.
        r.y = ah - r.h < safe_top ? ah - r.h : safe_top;
    } else {
        r.y = (ah - r.h) / 2;
    }
    return r;
}

mivo_picture mivo_picture_place(const mivo_picture_ask *ask, int ow, int oh) {
    mivo_picture out{};
    out.pic = {0, 0, ow, oh};
    float a = ask->aspect;
    // With neither a usable forced aspect nor a frame height, a stays 0 and the picture remains
    // the whole output.
    if (!(a > 0)) a = ask->frame_h > 0 ? (float)ask->frame_w / (float)ask->frame_h : 0;
    if (ask->fit != MIVO_FIT_STRETCH && a > 0 && ow > 0 && oh > 0) {
        int w, h;
        fit_aspect(ow, oh, a, &w, &h);
        if (ask->fit == MIVO_FIT_INTEGER) {
            int base = ask->full_height >= 1 ? ask->full_height : ask->frame_h;
            // With steps of 480, a fitted height of 1080 becomes 960; an output too low for one
            // step keeps the plain fit.
            if (base > 0 && h / base >= 1) {
                h = base * (h / base);
                w = round_half((float)h * a);
            }
        }
        out.pic = {(ow - w) / 2, (oh - h) / 2, w, h};
        if ((ask->top || (ow < oh && ask->mobile)) && h < oh) out.pic.y = oh - h < ask->safe_top ? oh - h : ask->safe_top;
    }
    bool hinged = mivo_hinge_parse(ask->hinge, ow, oh, out.hinge, &out.across);
    // A hinge replaces the placement above entirely, integer steps included; under stretch it is
    // still reported but moves nothing.
    if (hinged && ask->fit != MIVO_FIT_STRETCH && a > 0) out.pic = mivo_hinge_fit(out.hinge, out.across, a, ow, oh, ask->safe_top);
    return out;
}

void mivo_window_size_fit(int *w, int *h) {
    if (*w < 1) *w = 1;
    if (*h < 1) *h = 1;
    int larger = *w > *h ? *w : *h;
    if (larger > MIVO_WINDOW_SIDE_MAX) {
        *w = (int)((s64)*w * MIVO_WINDOW_SIDE_MAX / larger);
        *h = (int)((s64)*h * MIVO_WINDOW_SIDE_MAX / larger);
        // The division can take a thin side to 0: 32768 x 1 scales to 16384 x 0.
        if (*w < 1) *w = 1;
        if (*h < 1) *h = 1;
    }
}

void mivo_window_fit_usable(int *w, int *h, int uw, int uh) {
    if (uw <= 0 || uh <= 0 || *w <= 0 || *h <= 0) return;
    // The tighter axis sets one scale for both sides; a scale of 1 or more changes nothing, so
    // windows are not enlarged.
    double s = std::min(0.95 * uw / *w, 0.95 * uh / *h);
    if (s < 1) {
        *w = std::max(1, (int)(*w * s));
        *h = std::max(1, (int)(*h * s));
    }
}

int mivo_present_ring_length(const char *text) {
    if (!text || !text[0]) return MIVO_PRESENT_RING_MAX;
    // Text without a leading number reads as 0 and so gives 1, unlike empty text, which gives the
    // maximum.
    long v = strtol(text, nullptr, 10);
    return v < 1 ? 1 : v > MIVO_PRESENT_RING_MAX ? MIVO_PRESENT_RING_MAX : (int)v;
}

int mivo_display_modes_add(mivo_display_mode *out, int n, int max, int w, int h, float hz, float scale) {
    if (n >= max) return n;
    // Repeats are compared after scaling and rounding, so 59.94 Hz and 60 Hz at one size become a
    // single entry.
    mivo_display_mode m{round_half((float)w * scale), round_half((float)h * scale), (int)(hz + 0.5f)};
    for (int i = 0; i < n; i++)
        if (out[i].width == m.width && out[i].height == m.height && out[i].hz == m.hz) return n;
    out[n] = m;
    return n + 1;
}
