// The battle's scene in frames of every shape and render scale: start-up makes the renderer at
// the frame's size, and the settings pass must still place the view and the scene's projections
// on it, so that the point the camera looks at lands on the console screen's centre inside the
// frame (its centre, up to the view's whole-unit shift) on the software renderer, OpenGL and
// Vulkan, with the demo round's stage and dancers drawn around it; and that in a window taller
// than wide the stage fills the whole frame, its near ground and walls kept.
#include "shell/loop.h"

#include "demo_content.h"
#include "fixtures/child.h"
#include "fixtures/gl_context.h"
#include "fixtures/temp_dir.h"
#include "fixtures/vk_loader.h"

#include "settings/display_modes.h"
#include "settings/settings.h"
#include "settings/settings_access.h"
#include "round/setup.h"
#include "battle/state.h"
#include "gfx/gfx.h"
#include "gfx/gfx_gl.h"
#include "gfx/gfx_vk.h"
#include "model/render_pass.h"
#include "model/scene.h"
#include "script/roster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace {

struct frame_case {
    int win_w, win_h, scale;
    bool perspective;
};

// 4:3, 16:9, 21:9 and a tall phone window at 1x, 2x and 4x, the perspective view on two.
const frame_case CASES[] = {
    {640, 480, 1, false},   {640, 480, 2, false},  {640, 480, 4, false}, {1280, 720, 1, false},
    {1280, 720, 2, false},  {1280, 720, 4, false}, {2560, 1080, 2, false}, {720, 1280, 2, false},
    {1280, 720, 2, true},   {720, 1280, 1, true},
};

// Makes a back end for a frame of w x h and attaches it (null: software); false when it cannot.
using attach_fn = std::function<bool(mivo_renderer *, int w, int h)>;

// The demo round set up in a frame of the case's shape as start-up does (the renderer at the
// frame's size from the start, never resized, its view and projections placed by the settings
// pass), handed to `body`; the body's answer, or why the round could not be had, after the case.
using round_fn = std::function<std::string(mivo_app &, mivo_scene *)>;
std::string on_demo_round(const frame_case &c, const attach_fn &attach, const round_fn &body) {
    mivo_app a{};
    mivo_app_defaults(&a);
    a.args.headless = true;
    a.perspective = c.perspective;
    a.settings = mivo_settings_create();
    mivo_settings_set_window_size(a.settings, c.win_w, c.win_h);
    mivo_settings_set_render_scale(a.settings, c.scale);
    mivo_settings_take_changes(a.settings);
    mivo_settings_resolution(a.settings, &a.scr_w, &a.scr_h);
    a.r = mivo_gfx_create(a.scr_w, a.scr_h);
    char what[96];
    snprintf(what, sizeof what, "%d x %d window at %dx%s (%d x %d frame): ", c.win_w, c.win_h, c.scale,
             c.perspective ? ", perspective" : "", a.scr_w, a.scr_h);
    std::string res;
    std::unique_ptr<mivo_scene> scene(new mivo_scene());
    std::unique_ptr<mivo_battle_state> b(new mivo_battle_state());
    std::unique_ptr<mivo_battle_setup> s(new mivo_battle_setup());
    mivo_scene_init(scene.get());
    mivo_setup_init(s.get(), nullptr, a.r, scene.get());
    mivo_battle_start(b.get(), nullptr, 12345, mivo_roster_id("DEMA"), 1, mivo_debug_stage_id());
    a.scene = scene.get(), a.battle = b.get(), a.setup = s.get();
    mivo_loop l;
    mivo_loop_init(&l);
    if (!attach(a.r, a.scr_w, a.scr_h)) {
        res = "no back end";
    } else if (!mivo_setup_load_round(s.get(), b.get())) {
        res = std::string("the demo round did not load: ") + s->load_error;
    } else {
        mivo_loop_settings(&a, &l, 0);
        res = body(a, scene.get());
    }
    attach(a.r, 0, 0);
    mivo_loop_close(&l);
    mivo_setup_free(s.get());
    mivo_battle_free(b.get());
    mivo_scene_free(scene.get());
    mivo_gfx_destroy(a.r);
    mivo_settings_destroy(a.settings);
    return res.empty() ? res : what + res + "\n";
}

// One frame of the demo round seen from a camera looking at `target`, which every projection must
// see in front of the camera and the way the console's projection does, with a small green square
// on the projected target: where the square's pixels lie against where the console screen's
// centre falls in the frame. An empty text on success, else what went wrong.
std::string look_at_centre(const frame_case &c, const attach_fn &attach) {
    return on_demo_round(c, attach, [](mivo_app &a, mivo_scene *scene) {
        // Level from the audience's side, so that the console camera's whole-step angles aim it
        // exactly at the target (a slanted aim may miss it by a step, up to a view unit).
        const vec3 target = v3(0, 700, 0);
        const mivo_camera_placement pl{v3(0, 700, 3600), target, 0};
        mivo_camera_build(&scene->cam, &scene->camera, &pl);
        mivo_projected pt{}, off{}, con_pt{}, con_off{};
        const mivo_projection &pr = scene->projection;
        pr.project(&pr, &scene->cam.view, target, &pt, pr.user);
        // A point off the target to the side and in height lies in front too, on the same side of
        // the target on the screen as the console's own projection puts it.
        const vec3 aside = v3(300, 400, 0);
        pr.project(&pr, &scene->cam.view, aside, &off, pr.user);
        const mivo_projection con = mivo_projection_original();
        con.project(&con, &scene->cam.view, target, &con_pt, con.user);
        con.project(&con, &scene->cam.view, aside, &con_off, con.user);
        if (pt.behind || off.behind) return std::string("the looked-at point is behind the camera");
        if ((off.x < pt.x) != (con_off.x < con_pt.x) || (off.y < pt.y) != (con_off.y < con_pt.y))
            return std::string("the picture is mirrored against the console's");
        mivo_gfx_begin(a.r, 0x000000);
        mivo_scene_render(scene, a.r);
        mivo_poly mark{};
        mivo_poly_quad(&mark, pt.x - 3, pt.y - 3, pt.x + 3, pt.y + 3);
        mivo_poly_flat(&mark, 0, 255, 0, 0);
        mivo_gfx_submit_front(a.r, &mark);
        mivo_gfx_end(a.r);
        const int W = mivo_gfx_pixel_width(a.r), H = mivo_gfx_pixel_height(a.r);
        const u32 *px = mivo_gfx_pixels(a.r);
        double sx = 0, sy = 0, n = 0, others = 0;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                const u32 p = px[(size_t)y * W + x];
                const bool green = ((p >> 8) & 255) > 200 && ((p >> 16) & 255) < 60 && (p & 255) < 60;
                if (green) sx += x + 0.5, sy += y + 0.5, n++;
                else others += (p & 0xFFFFFF) != 0;
            }
        // The console screen's centre (256, 128) in view units, shifted by the view's
        // whole-unit offsets, in framebuffer pixels; within half a view unit of the frame's.
        const double vw = mivo_gfx_width(a.r), vh = mivo_gfx_height(a.r);
        const double ux = W / vw, uy = H / vh;
        const double cx = (mivo_gfx_origin_x(a.r) + 256) * ux;
        const double cy = (mivo_gfx_origin_y(a.r) + 128 - mivo_gfx_view_top(a.r)) * uy;
        char b2[256];
        if (n < 4) {
            snprintf(b2, sizeof b2, "the mark is not in the frame (%.0f pixels)", n);
            return std::string(b2);
        }
        if (std::fabs(sx / n - cx) > 1 || std::fabs(sy / n - cy) > 1 || std::fabs(cx - W * 0.5) > ux * 0.5 + 0.01 ||
            std::fabs(cy - H * 0.5) > uy * 0.5 + 0.01) {
            snprintf(b2, sizeof b2, "the mark at (%.1f, %.1f), the screen's centre (%.1f, %.1f), the frame's (%.1f, %.1f)",
                     sx / n, sy / n, cx, cy, W * 0.5, H * 0.5);
            return std::string(b2);
        }
        if (others < (double)W * H / 4) return std::string("the stage does not fill the frame");
        return std::string();
    });
}

// Every case through one back end, in a child with the demo content; the failures' lines.
using check_fn = std::function<std::string(const frame_case &, const attach_fn &)>;
template <size_t N>
std::string every_case(const frame_case (&cases)[N], const std::function<std::string(const frame_case &)> &one) {
    temp_dir t;
    return run_in_child([&] {
        if (!demo_content_ready(t)) return std::string("no demo content");
        std::string out;
        for (const frame_case &c : cases) out += one(c);
        return out;
    });
}

template <size_t N> std::string in_software(const frame_case (&cases)[N], const check_fn &check) {
    return every_case(cases, [&](const frame_case &c) { return check(c, [](mivo_renderer *, int, int) { return true; }); });
}

// An empty answer also when no OpenGL context can be had here.
template <size_t N> std::string on_opengl(const frame_case (&cases)[N], const check_fn &check) {
    return every_case(cases, [&](const frame_case &c) {
        gl_context ctx(GL_KIND_CORE);
        if (!ctx.ok()) return std::string();
        mivo_gl *g = nullptr;
        return check(c, [&](mivo_renderer *r, int w, int h) {
            if (w == 0) {
                mivo_gfx_attach_gl(r, nullptr);
                mivo_gl_destroy(g);
                return true;
            }
            char err[256];
            g = mivo_gl_create(gl_context::getproc, w, h, err, sizeof err);
            mivo_gfx_attach_gl(r, g);
            return g != nullptr;
        });
    });
}

// Begins with "no Vulkan" when there is no loader or device here.
template <size_t N> std::string on_vulkan(const frame_case (&cases)[N], const check_fn &check) {
    return every_case(cases, [&](const frame_case &c) {
        if (!vk_test_loader().ok()) return std::string("no Vulkan loader\n");
        mivo_vk *v = nullptr;
        std::string missing;
        std::string res = check(c, [&](mivo_renderer *r, int w, int h) {
            if (w == 0) {
                mivo_gfx_attach_vk(r, nullptr);
                mivo_vk_destroy(v);
                return true;
            }
            char err[256];
            v = mivo_vk_create(vk_test_loader().getproc, nullptr, 0, w, h, err, sizeof err);
            if (!v && strstr(err, "no device")) missing = std::string("no Vulkan device: ") + err + "\n";
            mivo_gfx_attach_vk(r, v);
            return v != nullptr;
        });
        return missing.empty() ? res : missing;
    });
}

TEST(SceneView, TheLookedAtPointIsTheFramesCentreInSoftware) { EXPECT_EQ(in_software(CASES, look_at_centre), ""); }

TEST(SceneView, TheLookedAtPointIsTheFramesCentreOnOpenGL) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no display (run under xvfb-run)";
    EXPECT_EQ(on_opengl(CASES, look_at_centre), "");
}

TEST(SceneView, TheLookedAtPointIsTheFramesCentreOnVulkan) {
    VK_QUIET();
    const std::string out = on_vulkan(CASES, look_at_centre);
    if (out.rfind("no Vulkan", 0) == 0) GTEST_SKIP() << out;
    EXPECT_EQ(out, "");
}

// A window taller than wide (a phone held upright) shows more of the stage above and below the
// console screen: near the camera the hall's ground and walls are drawn as polygons far taller
// than the console's, which the view must keep. Seen from low and close cameras (the views of a
// round's steps and of its result), no part of the frame is left at the clear colour.
const frame_case TALL[] = {{720, 1280, 1, false}, {720, 1280, 2, false}};

std::string stage_fills_the_frame(const frame_case &c, const attach_fn &attach) {
    return on_demo_round(c, attach, [](mivo_app &a, mivo_scene *scene) {
        const mivo_camera_placement cameras[] = {
            {v3(0, 350, 1300), v3(0, 500, 0), 0},     // low, in front of the dancers
            {v3(700, 600, 2200), v3(0, 400, 0), 0},   // low, from the side
            {v3(0, 900, 2400), v3(0, 700, -600), 0},  // level, further back
        };
        const u32 clear = 0xFF00FF;
        std::string out;
        for (const mivo_camera_placement &pl : cameras) {
            mivo_camera_build(&scene->cam, &scene->camera, &pl);
            mivo_gfx_begin(a.r, clear);
            mivo_scene_render(scene, a.r);
            mivo_gfx_end(a.r);
            const int W = mivo_gfx_pixel_width(a.r), H = mivo_gfx_pixel_height(a.r);
            const u32 *px = mivo_gfx_pixels(a.r);
            // The unfilled pixels of each quarter of the frame: a wedge left by a dropped polygon
            // covers thousands, cracks where polygons meet at most a pixel a column.
            long quarter[4] = {};
            for (int y = 0; y < H; y++)
                for (int x = 0; x < W; x++)
                    if ((px[(size_t)y * W + x] & 0xFFFFFF) == clear) quarter[(y * 2 / H) * 2 + x * 2 / W]++;
            for (int q = 0; q < 4; q++) {
                if (quarter[q] <= W / 2) continue;
                char b[160];
                snprintf(b, sizeof b, "camera at (%.0f, %.0f, %.0f): %ld pixels unfilled in the %s %s quarter; ",
                         pl.eye.x, pl.eye.y, pl.eye.z, quarter[q], q < 2 ? "top" : "bottom", q % 2 ? "right" : "left");
                out += b;
            }
        }
        return out;
    });
}

TEST(SceneView, TheStageFillsATallFrameInSoftware) { EXPECT_EQ(in_software(TALL, stage_fills_the_frame), ""); }

TEST(SceneView, TheStageFillsATallFrameOnOpenGL) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no display (run under xvfb-run)";
    EXPECT_EQ(on_opengl(TALL, stage_fills_the_frame), "");
}

TEST(SceneView, TheStageFillsATallFrameOnVulkan) {
    VK_QUIET();
    const std::string out = on_vulkan(TALL, stage_fills_the_frame);
    if (out.rfind("no Vulkan", 0) == 0) GTEST_SKIP() << out;
    EXPECT_EQ(out, "");
}

}  // namespace
