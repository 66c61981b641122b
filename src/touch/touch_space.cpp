// touch_space.cpp -- the touch space of the output and the conversions over it.
#include "touch/touch_space.h"

#include "settings/settings_access.h"
#include "gfx/gfx.h"
#include "platform/sdl.h"

#include <algorithm>
#include <cmath>

int mivo_touch_scale(int v, int num, int den) { return den > 0 ? (int)((s64)v * num / den) : v; }

void mivo_touch_space_of(const mivo_platform *p, const mivo_renderer *r, const mivo_settings *s,
                         mivo_touch_space *out) {
    mivo_touch_space t{};
    t.r_w = r ? mivo_gfx_width(r) : 0, t.r_h = r ? mivo_gfx_height(r) : 0;
    t.view_top = r ? mivo_gfx_view_top(r) : 0;
    bool extend = p && p->extend;
    if (p) {
        t.out_w = p->drawable_w, t.out_h = p->drawable_h;
        t.pic_x = p->pic_x, t.pic_y = p->pic_y, t.pic_w = p->pic_w, t.pic_h = p->pic_h;
        t.fb_w = p->width, t.fb_h = p->height;
    }
    t.upright = s && mivo_settings_phone(s) && !extend && t.out_h > t.out_w;
    t.screen = !extend && r && mivo_gfx_screen_layer(r) && t.out_w > 0 && t.out_h > 0 && t.pic_w > 0 &&
               t.pic_h > 0 && t.fb_w > 0 && t.fb_h > 0;
    if (t.screen && !mivo_platform_mobile()) {
        // A desktop window: the picture's drawing units spread over the whole output, so that
        // the controls stand where, and are as large as, they are over the picture of a back end
        // without a screen layer.
        t.w = std::max(1, mivo_touch_scale(t.out_w, t.r_w, t.pic_w));
        t.h = std::max(1, mivo_touch_scale(t.out_h, t.r_h, t.pic_h));
    } else if (t.screen) {
        int shorter = std::min(t.out_w, t.out_h);
        t.w = t.out_w == shorter ? MIVO_TOUCH_UNITS : t.out_w * MIVO_TOUCH_UNITS / shorter;
        t.h = t.out_h == shorter ? MIVO_TOUCH_UNITS : t.out_h * MIVO_TOUCH_UNITS / shorter;
    }
    if (t.screen) {
        int top = 0;
        bool hinge = p->hinge[2] > 0 && p->hinge[3] > 0 && p->hinge[2] > p->hinge[3];
        if (hinge) top = p->hinge[1] + p->hinge[3];
        else if (t.upright) top = t.pic_y + t.pic_h;
        t.area = std::max(0, mivo_touch_scale(top, t.h, t.out_h));
    } else {
        t.w = t.r_w, t.h = t.r_h;
    }
    *out = t;
}

void mivo_touch_space_to_draw(const mivo_touch_space *t, int tx, int ty, int *x, int *y) {
    if (t->screen && t->w > 0 && t->h > 0 && t->pic_w > 0 && t->pic_h > 0 && t->fb_w > 0 && t->fb_h > 0) {
        // Output pixel, then frame pixel, then drawing unit, each in double to keep the pair exact.
        double ox = (double)tx * t->out_w / t->w, oy = (double)ty * t->out_h / t->h;
        double fx = (ox - t->pic_x) * t->fb_w / t->pic_w, fy = (oy - t->pic_y) * t->fb_h / t->pic_h;
        *x = (int)std::lround(fx * t->r_w / std::max(1, t->fb_w));
        *y = (int)std::lround(fy * t->r_h / std::max(1, t->fb_h)) + t->view_top;
        return;
    }
    *x = tx;
    *y = ty + t->view_top;
}

void mivo_touch_space_from_frame(const mivo_touch_space *t, int fx, int fy, int *tx, int *ty) {
    if (t->screen && t->out_w > 0 && t->out_h > 0 && t->fb_w > 0 && t->fb_h > 0) {
        *tx = (int)std::floor(((double)fx * t->pic_w / t->fb_w + t->pic_x) * t->w / t->out_w);
        *ty = (int)std::floor(((double)fy * t->pic_h / t->fb_h + t->pic_y) * t->h / t->out_h);
        return;
    }
    *tx = mivo_touch_scale(fx, t->r_w, std::max(1, t->fb_w));
    *ty = mivo_touch_scale(fy, t->r_h, std::max(1, t->fb_h));
}
