// present.cpp -- the frame's end, its presentation through the back end in use and the trace
// line (see present.h).
#include "shell/present.h"

#include "shell/console.h"
#include "shell/escape.h"
#include "shell/notices.h"
#include "touch/touch_controls.h"
#include "shell/window.h"

#include "ui/hit.h"
#include "ui/volume_bar.h"
#include "touch/touch.h"
#include "touch/touch_edit.h"
#include "round/posing.h"
#include "battle/state.h"
#include "gfx/backend.h"
#include "gfx/gfx.h"
#include "frontend/help_bar.h"
#include "model/scene.h"
#include "pack/png.h"
#include "platform/sdl.h"
#include "util/env.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string g_shot;  // the picture as shown that the next present writes, "" none

// The pending picture from the copy the present made, else from the frame.
void write_pending_shot(mivo_app *a) {
    if (g_shot.empty()) return;
    int w = 0, h = 0;
    u32 *px = mivo_platform_take_capture(a->plat, &w, &h);
    if (!px) w = mivo_gfx_pixel_width(a->r), h = mivo_gfx_pixel_height(a->r);
    const bool ok = mivo_write_png(g_shot.c_str(), px ? px : mivo_gfx_pixels(a->r), w, h);
    mivo_free(px);
    if (ok) printf("wrote %s (%d x %d)\n", g_shot.c_str(), w, h);
    g_shot.clear();
}

// A back end that presents the window's picture itself (Vulkan) can draw it again off screen
// at any time; the others' pictures are copied as a present sends them.
bool window_readable(const mivo_app *a) {
    mivo_backend *be = a ? mivo_gfx_backend(a->r) : nullptr;
    return be && !mivo_backend_window_swaps(be);
}

}  // namespace

bool mivo_write_png(const char *path, const u32 *pixels, int w, int h) {
    errno = 0;
    const bool ok = mivo_png_write_argb(path, pixels, w, h);
    char why[128];
    if (!ok) mivo_log_at(MIVO_LOG_ERROR, "cannot write %s%s\n", path ? path : "", mivo_because(errno, why, sizeof why));
    return ok;
}

bool mivo_present_shot(mivo_app *a, const char *path) {
    if (!a || !path || !*path || !a->window_open || !a->plat) return false;
    if (window_readable(a)) {
        int w = 0, h = 0;
        u32 *px = mivo_platform_read_window(a->plat, mivo_gfx_backend(a->r), &w, &h);
        const bool ok = px && mivo_write_png(path, px, w, h);
        mivo_free(px);
        if (ok) printf("wrote %s (%d x %d)\n", path, w, h);
        return ok;
    }
    g_shot = path;
    mivo_platform_capture_next(a->plat);
    return true;
}

bool mivo_present_shot_pending(void) { return !g_shot.empty(); }

u64 mivo_present_frame(mivo_app *a, mivo_loop *l) {
    const u64 t0 = mivo_platform_micros();
    mivo_backend *be = mivo_gfx_backend(a->r);
    if (mivo_backend_kind(be) != MIVO_GFX_KIND_SOFTWARE) {
        mivo_platform_present_gpu(a->plat, be);
    } else {
        // The software picture as presented: the flat layer's size when one is set.
        int w = 0, h = 0;
        const u32 *px = mivo_gfx_present_pixels(a->r, &w, &h);
        if (px && w > 0 && h > 0) mivo_present_still(a, px, w, h);
    }
    write_pending_shot(a);
    const u64 took = mivo_platform_micros() - t0;
    if (l) {
        l->tl_present_us += took;
        if (took > l->tl_present_max) l->tl_present_max = took;
    }
    return took;
}

void mivo_present_still(mivo_app *a, const u32 *pixels, int w, int h) {
    // Through the renderer's back end (the software one hands the picture to its presenter).
    if (mivo_backend *be = mivo_gfx_backend(a->r)) {
        mivo_backend_upload_frame(be, pixels, w, h);
        mivo_platform_present_gpu(a->plat, be);
    } else {
        mivo_platform_present_sized(a->plat, pixels, w, h);
    }
    write_pending_shot(a);
}

namespace {
// The console's place as the last input frame noted it.
bool g_con_layer;
int g_con_w, g_con_h;
}  // namespace

void mivo_end_frame_console(bool on_layer, int w, int h) { g_con_layer = on_layer, g_con_w = w, g_con_h = h; }

void mivo_end_frame_plan_of(const mivo_app *app, mivo_renderer *r, mivo_end_frame_plan *out) {
    *out = mivo_end_frame_plan{};
    const mivo_touch_controls *tc = &app->touch;
    const mivo_app *a = app->dialogs_bound ? app : nullptr;
    const mivo_platform *p = a ? a->plat : nullptr;
    // In the extended mode the controls and the bar go to the other display instead.
    out->touch = !(p && p->extend && mivo_gfx_backend_kind(r) == MIVO_GFX_KIND_GL);
    out->editor = mivo_touch_editor(tc, out->guide);
    out->touch_mode = mivo_touch_mode(tc);
    mivo_touch_screen_size(tc, &out->touch_w, &out->touch_h);
    out->font = a ? mivo_quit_font(a) : nullptr;
    out->console = g_con.open && g_con_layer && g_con_w > 0 && g_con_h > 0;
    out->console_w = g_con_w, out->console_h = g_con_h;
}

rects_in_order::rects_in_order(mivo_renderer *renderer) : r(renderer) { mivo_gfx_rects_in_order(r, true); }

rects_in_order::~rects_in_order() { mivo_gfx_rects_in_order(r, false); }

void mivo_end_frame(mivo_app *a, mivo_renderer *r) {
    mivo_fe_paint *paint = &a->fe_paint;
    const mivo_touch_controls *tc = &a->touch;
    mivo_end_frame_plan plan;
    mivo_end_frame_plan_of(a, r, &plan);
    const bool layer = mivo_gfx_flat_begin(r);
    mivo_dialogs_draw_bound(a, r);
    if (plan.touch) {
        // The editor darkens what is under the controls and outlines them over it; while it is
        // open every control shows, whatever the setting.
        const mivo_touch_overlay *ov = &tc->overlay;
        if (plan.editor)
            mivo_touch_edit_draw_under(plan.editor, r, ov->w, ov->h, plan.guide[0], plan.guide[1], plan.guide[2],
                                       plan.guide[3]);
        mivo_touch_overlay_draw(ov, plan.touch_mode, r, plan.font);
        if (plan.editor) mivo_touch_edit_draw_over(plan.editor, r, plan.font, ov->w, ov->h, ov->text_xs);
        mivo_volume_bar_draw(r, plan.touch_w, plan.touch_h);
    }
    if (plan.console) mivo_console_draw(&g_con, r, plan.console_w, plan.console_h);
    mivo_fe_frame_end(paint, r);
    // The notice and the error line close the picture: their rectangles in order with the
    // polygons, over the front end's backdrop, their words' pictures (a face's lettering) with them.
    {
        const rects_in_order in_order(r);
        mivo_notices_end_frame(r);
    }
    if (layer) mivo_gfx_flat_end(r);
    mivo_gfx_end(r);
    mivo_hit_begin();
}

// ---- Trace --------------------------------------------------------------------------------------------

void mivo_trace_loop(mivo_loop *l, int loop, int elapsed, const char *screen, const mivo_battle_state *b,
                     const mivo_battle_setup *s, double music) {
    if (l->trace_state < 0) {
        l->trace_state = 0;
        if (const char *path = mivo_env_nonempty("MIVO_TRACE")) {
            char err[MIVO_PATH_MAX + 200];
            l->trace = mivo_file_create(path, MIVO_FILE_FOLLOW, err, sizeof err);
            if (!l->trace) mivo_log_at(MIVO_LOG_WARNING, "trace: %s; no trace is written\n", err);
            if (l->trace) {
                l->trace_state = 1;
                mivo_log_at(MIVO_LOG_INFO, "trace: %s\n", path);
            }
        }
    }
    if (l->trace_state != 1) return;
    FILE *f = l->trace;
    fprintf(f, "loop=%d\tus=%llu\tframes=%d\theld=%d\tscreen=%s\tmusic=%.3f", loop,
            (unsigned long long)mivo_platform_micros(), elapsed, l->held ? 1 : 0, screen ? screen : "", music);
    if (b) {
        fprintf(f, "\tstage=%d\tladder=%d/%d\tphase=%d\ttick=%u\tbeat=%d\tintro=%d,%d\thud=%d\tfin=%d\tresult=%d\tfree=%d",
                b->stage, b->ladder.row, b->ladder.cursor, (int)b->phase, b->clock.tick, b->stream.beat, b->intro[0],
                b->intro[1], mivo_battle_hud_on(b) ? 1 : 0, b->fin_state, (int)b->result, b->free_play ? 1 : 0);
        fprintf(f, "\tscore=%d,%d\ttier=%d\trng=%08x", (int)b->ctx.score[0], (int)b->ctx.score[1],
                mivo_stage_tier(b->ctx.score[b->human]), (unsigned)b->ctx.rng.state);
        for (int p = 0; p < 2; p++) {
            const mivo_battle_dancer &d = b->dancer[p];
            fprintf(f, "\tp%d=anim:%d,clip:%d,t:%d/%u,fin:%d,loop:%d,pos:%d/%d/%d,xf:%d/%d/%d,bl:%d/%d", p, d.anim,
                    d.clip, (int)(b->clock.tick - d.start_tick), (unsigned)d.length, d.finished ? 1 : 0,
                    d.looping ? 1 : 0, (int)d.pos[0], (int)d.pos[1], (int)d.pos[2], (int)d.xform_t[0],
                    (int)d.xform_t[1], (int)d.xform_t[2], d.blend, d.blend_cap);
        }
    }
    if (s && s->scene) {
        const auto &c = s->camera;
        fprintf(f, "\tcam=%.0f/%.0f/%.0f>%.0f/%.0f/%.0f", c.eye.x, c.eye.y, c.eye.z, c.target.x, c.target.y,
                c.target.z);
        // The head point only reads the set-up's scene and definitions.
        mivo_battle_setup *rs = const_cast<mivo_battle_setup *>(s);
        for (int p = 0; p < 2; p++) {
            s32 head[3];
            if (mivo_setup_head_point(rs, p, head)) fprintf(f, "\thead%d=%d/%d/%d", p, head[0], head[1], head[2]);
        }
        for (int p = 0; p < 2 && b; p++) {
            const s32 *home = b->dancer[p].home;
            fprintf(f, "\thome%d=%d/%d/%d", p, home[0], home[1], home[2]);
            vec3 root{};
            if (p < s->scene->actor_count && mivo_scene_node_point(s->scene, p, 0, vec3{0, 0, 0}, &root))
                fprintf(f, "\troot%d=%.1f/%.1f/%.1f", p, root.x, root.y, root.z);
        }
    }
    if (l->trace_draw == 1 && s && s->r) {
        fprintf(f, "\tfb=%dx%d", l->trace_fb_w, l->trace_fb_h);
        for (int p = 0; p < 2; p++) {
            mivo_gfx_measure m{};
            if (!mivo_gfx_measured(s->r, MIVO_GROUP_DANCER1 + p, &m) || m.count <= 0) continue;
            fprintf(f, "\tbox%d=%.1f/%.1f/%.1f/%.1f/%.1f/%.1f", p + 1, m.x0, m.y0, m.x1, m.y1, m.sx / m.count,
                    m.sy / m.count);
        }
    }
    fputc('\n', f);
    fflush(f);
}
