// Scene render pass: the full synthetic scene against golden pictures at two sizes with every
// measure group where it belongs; the stage switch keeping the panorama; shadows by the camera
// and the light; hidden and darkened dancers; a scene without a stage or actor nodes; and the
// lights blended between ticks.
#include "model/render_pass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "fixtures/golden.h"
#include "fixtures/scene_fixture.h"
#include "fixtures/vk_loader.h"
#include "gfx/gfx_vk.h"
#include "model/back_ends.h"
#include "model/pano_emit.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

// Renders a synthetic scene and checks what came out: the polygons emitted, the groups that drew,
// the order they drew in and the finished pixels. Most tests build a scene_fixture, change a few
// scene fields, call frame() and then read the results, which belong to that last frame. A
// poly_log collects polygons from the scene's emitter for as long as it lives, so its scope
// decides which frames it records. The lights test works on a bare scene without drawing, and the
// last tests compare OpenGL and Vulkan pictures with the software one.
struct poly_log {
    std::vector<mivo_poly> polys;
    mivo_emitter *em;
    // The emitter keeps this object's address, so a log must not be copied or moved while in use,
    // and the emitter has to outlive it.
    explicit poly_log(const mivo_scene *s) : em(s->emitter) { mivo_emit_set_sink(em, sink, this); }
    // Sets no sink instead of putting back an earlier one, so two logs on one emitter must not
    // overlap.
    ~poly_log() { mivo_emit_set_sink(em, nullptr, nullptr); }
    static void sink(void *u, const mivo_poly *p) { ((poly_log *)u)->polys.push_back(*p); }
};

bool measured(const scene_fixture &f, int group, mivo_gfx_measure *m = nullptr) {
    // The local measure lets callers that only want the yes or no leave out m.
    mivo_gfx_measure tmp{};
    return mivo_gfx_measured(f.r, group, m ? m : &tmp);
}

void expect_groups(const scene_fixture &f, std::vector<int> drawn) {
    // Walks the whole range of groups, so a group missing from the list must not have drawn; an
    // empty list means nothing drew.
    for (int g = MIVO_GROUP_STAGE; g <= MIVO_GROUP_COMPANION2; g++) {
        bool want = std::find(drawn.begin(), drawn.end(), g) != drawn.end();
        EXPECT_EQ(measured(f, g), want) << mivo_gfx_group_names[g];
    }
}

TEST(RenderPass, FullSceneAtTwoSizes) {
    const struct {
        int w, h;
        const char *golden;
    } sizes[] = {{512, 256, "model/golden/scene_512x256.png"}, {1920, 1080, "model/golden/scene_1920x1080.png"}};
    for (const auto &sz : sizes) {
        scene_fixture f(sz.w, sz.h);
        ASSERT_EQ(f.error, "");
        std::vector<int> order;
        // The observer is a plain function pointer without a scene, so the vector travels through
        // the user pointer.
        mivo_scene_set_group_observer([](void *u, int g) { ((std::vector<int> *)u)->push_back(g); }, &order);
        f.frame();
        // Taken off before order goes out of scope, as the observer would otherwise write to a
        // dead vector.
        mivo_scene_set_group_observer(nullptr, nullptr);
        // The floor interrupts the stage, so STAGE is announced a second time after it, while the
        // stage itself is drawn once. Shadows come before the dancers standing on them, and NONE
        // closes the last group.
        EXPECT_EQ(order, (std::vector<int>{MIVO_GROUP_STAGE, MIVO_GROUP_FLOOR, MIVO_GROUP_STAGE, MIVO_GROUP_SHADOW1,
                                           MIVO_GROUP_SHADOW2, MIVO_GROUP_DANCER1, MIVO_GROUP_DANCER2,
                                           MIVO_GROUP_COMPANION1, MIVO_GROUP_NONE}));
        EXPECT_EQ(f.stage_draws, 1);
        EXPECT_GT(f.pano_calls, 0);
        expect_groups(f, {MIVO_GROUP_STAGE, MIVO_GROUP_FLOOR, MIVO_GROUP_SHADOW1, MIVO_GROUP_SHADOW2, MIVO_GROUP_DANCER1,
                          MIVO_GROUP_DANCER2, MIVO_GROUP_COMPANION1});
        // The dancers stand left and right of the middle, the companion further left; the
        // stage spans both.
        mivo_gfx_measure d1{}, d2{}, c1{}, stage{};
        ASSERT_TRUE(measured(f, MIVO_GROUP_DANCER1, &d1) && measured(f, MIVO_GROUP_DANCER2, &d2));
        ASSERT_TRUE(measured(f, MIVO_GROUP_COMPANION1, &c1) && measured(f, MIVO_GROUP_STAGE, &stage));
        // Strict compares of the measured edges: dancer 1 must end before dancer 2 begins, with no
        // shared column.
        EXPECT_LT(d1.x1, d2.x0);
        EXPECT_LT(c1.x0, d1.x0);
        EXPECT_LT(stage.x0, d1.x0);
        EXPECT_GT(stage.x1, d2.x1);
        expect_golden_png(sz.golden, mivo_gfx_pixels(f.r), sz.w, sz.h);
    }
}

TEST(RenderPass, NoStageSwitchKeepsThePanorama) {
    scene_fixture f(512, 256);
    ASSERT_EQ(f.error, "");
    f.s->debug_no_stage = true;
    // With the dancers hidden as well, only the panorama is left to emit polygons.
    f.s->dancers_hidden = true;
    size_t pano_only;
    {
        // The inner block ends this log before the next one is set on the same emitter; ending
        // later, it would remove the other's sink.
        poly_log log(f.s.get());
        mat4 view = f.s->cam.view;
        // Emitting the panorama directly gives the count that a whole frame is then held to.
        mivo_scene_emit_panorama(f.r, f.s.get(), &view);
        pano_only = log.polys.size();
    }
    // Without this, a panorama that emits nothing would pass as 0 equal to 0.
    ASSERT_GT(pano_only, 0u);
    poly_log log(f.s.get());
    f.frame();
    EXPECT_EQ(log.polys.size(), pano_only) << "the panorama alone";
    EXPECT_EQ(f.stage_draws, 0);
    // The panorama's drawing is measured under the stage group, which is why that group shows up
    // although no stage was drawn.
    expect_groups(f, {MIVO_GROUP_STAGE});
    // Held, or without layers, the panorama goes too.
    f.pano.layers = 0;
    f.frame();
    expect_groups(f, {});
    // The layer is put back first, so that only the hold can be the reason nothing draws.
    f.pano.layers = 1;
    f.s->pano_hold = true;
    f.frame();
    expect_groups(f, {});
}

TEST(RenderPass, ShadowsByCameraLightAndHiding) {
    // Each row changes one condition and lists the groups that must remain. Hiding dancer 1 also
    // takes its shadow and companion 1 away, while hiding dancer 2 leaves that companion.
    const struct {
        const char *what;
        void (*set)(mivo_scene *s);
        std::vector<int> drawn;
    } cases[] = {
        {"eye at the floor", [](mivo_scene *s) { s->cam.eye.y = 0; },
         {MIVO_GROUP_DANCER1, MIVO_GROUP_DANCER2, MIVO_GROUP_COMPANION1}},
        {"dancer 1 lit from below",
         [](mivo_scene *s) { s->light[0].dir[0][1] = 0; },
         {MIVO_GROUP_SHADOW2, MIVO_GROUP_DANCER1, MIVO_GROUP_DANCER2, MIVO_GROUP_COMPANION1}},
        {"no light: the scene's shadow direction",
         [](mivo_scene *s) {
             // With the lights off, one direction serves both dancers, so both shadows go; in the
             // row before, only dancer 1's own light changed and shadow 2 stayed.
             s->light_on = false;
             s->shadow_dir[1] = -100;
         },
         {MIVO_GROUP_DANCER1, MIVO_GROUP_DANCER2, MIVO_GROUP_COMPANION1}},
        {"dancer 1 hidden", [](mivo_scene *s) { s->actor_hidden[0] = true; },
         {MIVO_GROUP_SHADOW2, MIVO_GROUP_DANCER2}},
        {"dancer 2 hidden for debugging", [](mivo_scene *s) { s->debug_hidden[1] = true; },
         {MIVO_GROUP_SHADOW1, MIVO_GROUP_DANCER1, MIVO_GROUP_COMPANION1}},
        {"companion hidden", [](mivo_scene *s) { s->companion_hidden[0] = true; },
         {MIVO_GROUP_SHADOW1, MIVO_GROUP_SHADOW2, MIVO_GROUP_DANCER1, MIVO_GROUP_DANCER2}},
        {"dancers hidden", [](mivo_scene *s) { s->dancers_hidden = true; }, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh fixture for every case keeps one row's change out of the next.
        scene_fixture f(512, 256);
        ASSERT_EQ(f.error, "");
        f.s->stage = nullptr;  // the stage's groups are not in question here
        c.set(f.s.get());
        f.frame();
        expect_groups(f, c.drawn);
        EXPECT_EQ(f.stage_draws, 0) << "no stage, no stage drawing";
    }
}

TEST(RenderPass, DarkeningTable) {
    mivo_light l = scene_fixture_light(0);
    // A small negative entry shows the rounding: half of -3 must become -1, cut toward zero, where
    // a plain right shift would give -2.
    l.lcm[1][2] = -3;
    // The factor is (128 - dark) / 128 and stops at zero. Dark 127 leaves 3400 / 128 = 26.6, cut
    // to 26, and 255 gives 0, not a negative colour.
    const struct {
        u8 dark;
        s16 lcm00, lcm12;
        u8 bk0;
    } cases[] = {{0, 3400, -3, 50}, {64, 1700, -1, 25}, {127, 26, 0, 0}, {128, 0, 0, 0}, {255, 0, 0, 0}};
    for (const auto &c : cases) {
        mivo_light d = mivo_light_darkened(l, c.dark);
        EXPECT_EQ(d.lcm[0][0], c.lcm00) << (int)c.dark;
        EXPECT_EQ(d.lcm[1][2], c.lcm12) << (int)c.dark;
        EXPECT_EQ(d.bk[0], c.bk0) << (int)c.dark;
        EXPECT_EQ(std::memcmp(d.dir, l.dir, sizeof l.dir), 0) << "directions stay";
    }
}

// Dark 64 halves dancer 1's lit colours; dancer 2 and the companion keep theirs.
TEST(RenderPass, DarkDancerOnly) {
    scene_fixture f(512, 256);
    ASSERT_EQ(f.error, "");
    f.s->stage = nullptr;
    // Shadows would add polygons of their own and upset the count of dancer 1's polygons.
    f.s->shadow_on = false;
    size_t first;  // polygons of dancer 1, drawn first
    {
        // With the others hidden, the log counts dancer 1 alone; as it is drawn first, its
        // polygons are those below this index in a full frame.
        f.s->actor_hidden[1] = f.s->companion_hidden[0] = true;
        poly_log log(f.s.get());
        f.frame();
        first = log.polys.size();
        f.s->actor_hidden[1] = f.s->companion_hidden[0] = false;
    }
    ASSERT_GT(first, 0u);
    auto draw = [&](u8 dark) {
        f.s->actor_dark[0] = dark;
        poly_log log(f.s.get());
        f.frame();
        // Returns a copy of the polygons, since the log ends with the call.
        return log.polys;
    };
    std::vector<mivo_poly> lit = draw(0), half = draw(64), dark = draw(200);
    // Polygons are compared by index, so darkening must not change how many are emitted.
    ASSERT_EQ(lit.size(), half.size());
    // Makes sure some polygons belong to the others, or the check that they stay the same would
    // compare nothing.
    ASSERT_GT(lit.size(), first);
    long sum_lit = 0, sum_half = 0, sum_dark = 0;
    for (size_t i = 0; i < lit.size(); i++) {
        for (int k = 0; k < 3; k++) {
            if (i < first) {
                sum_lit += lit[i].r[k] + lit[i].g[k] + lit[i].b[k];
                sum_half += half[i].r[k] + half[i].g[k] + half[i].b[k];
                sum_dark += dark[i].r[k] + dark[i].g[k] + dark[i].b[k];
            } else {
                ASSERT_EQ(lit[i].r[k], half[i].r[k]) << "polygon " << i;
                ASSERT_EQ(lit[i].g[k], half[i].g[k]) << "polygon " << i;
            }
        }
    }
    // Each colour is rounded on its own, so the sums only come close to one half.
    EXPECT_NEAR((double)sum_half / (double)sum_lit, 0.5, 0.03);
    // 200 is past 128, where the factor has reached zero, so all of dancer 1 is black.
    EXPECT_EQ(sum_dark, 0);
}

TEST(RenderPass, BadScenes) {
    scene_fixture f(512, 256);
    ASSERT_EQ(f.error, "");
    // No stage: no panorama, floor or stage drawing; the dancers as ever.
    f.s->stage = nullptr;
    f.frame();
    EXPECT_EQ(f.pano_calls, 0);
    EXPECT_EQ(f.stage_draws, 0);
    EXPECT_TRUE(measured(f, MIVO_GROUP_DANCER1));
    // Actors without nodes and a count past two draw nothing of theirs.
    for (mivo_mesh *m : {&f.s->actors[0].mesh, &f.s->actors[1].mesh, &f.s->companion[0].mesh}) {
        mivo_mesh_free(m);
        // Zeroing after the free leaves an empty mesh with no pointer to released memory, for the
        // frame below and the fixture's own cleanup.
        std::memset(m, 0, sizeof *m);
    }
    f.s->actor_count = 5;
    f.s->actor_dark[1] = 255;
    f.frame();
    expect_groups(f, {});
    f.s->actor_count = -1;
    // For the negative count and the null arguments below, it is enough that the calls return.
    f.frame();
    mivo_scene_render(nullptr, f.r);
    mivo_scene_render(f.s.get(), nullptr);
}

TEST(RenderPass, LightsBetweenTicks) {
    std::unique_ptr<mivo_scene> s(new mivo_scene);
    // The plain new does not clear the struct by itself, so init has to come before the first
    // field is used.
    mivo_scene_init(s.get());
    mivo_light a = scene_fixture_light(0), b = scene_fixture_light(1), st_a = scene_fixture_light(2);
    // The odd sums made by 171 and -1001 put the halfway values on a half, which brings out the
    // rounding.
    b.lcm[1][1] = 500, b.bk[2] = 171, b.dir[2][2] = -1001;
    mivo_light st_b = st_a;
    st_b.bk[0] = 0;
    auto note = [&](u32 tick, const mivo_light &l, const mivo_light &st) {
        // The lights must be in the scene before the note, because the note records what it finds
        // there.
        s->light[0] = s->light[1] = l;
        s->stage_light = st;
        mivo_scene_note_lights(s.get(), tick);
    };
    auto same = [](const mivo_light &x, const mivo_light &y) {
        // Compares the three arrays one by one, so other fields of the light play no part.
        return !std::memcmp(x.dir, y.dir, sizeof x.dir) && !std::memcmp(x.lcm, y.lcm, sizeof x.lcm) &&
               !std::memcmp(x.bk, y.bk, sizeof x.bk);
    };
    const mivo_light both_a[2] = {a, a}, both_b[2] = {b, b};
    // A note alone: the pictures after it hold its lights.
    note(10, a, st_a);
    mivo_scene_blend_lights(s.get(), 0.5f);
    // With no next lights told, there is nothing to blend towards and the noted ones stay.
    EXPECT_TRUE(same(s->light[0], a) && same(s->stage_light, st_a));
    mivo_scene_unblend_lights(s.get());
    // Told the next step's lights: halfway at w 0.5, and back exactly.
    mivo_scene_note_next_lights(s.get(), both_a, both_b, &st_b);
    mivo_scene_blend_lights(s.get(), 0.5f);
    ASSERT_TRUE(s->lights_blended);
    EXPECT_EQ(s->light[0].lcm[1][1], (a.lcm[1][1] + 500) / 2);
    // Half of 70 + 171 is 120.5, which goes up to 121.
    EXPECT_EQ(s->light[1].bk[2], 121) << "120.5 rounded away from 0";
    EXPECT_EQ(s->light[0].dir[2][2], std::lroundf((a.dir[2][2] - 1001) / 2.0f));
    // Components are blended one by one without restoring the length, so opposite directions meet
    // at 0.
    EXPECT_EQ(s->light[0].dir[0][0], 0) << "1800 and -1800";
    EXPECT_EQ(s->stage_light.bk[0], 25);
    mivo_scene_unblend_lights(s.get());
    EXPECT_FALSE(s->lights_blended);
    // The blend overwrites the scene's lights, so the next tick depends on getting the noted
    // values back to the last bit.
    EXPECT_TRUE(same(s->light[0], a) && same(s->light[1], a) && same(s->stage_light, st_a));
    // w outside 0..1 and a light changed since the note: nothing.
    for (f32 w : {1.0f, -0.1f}) {
        // The upper end is excluded: 1 itself is refused, like a negative weight.
        mivo_scene_blend_lights(s.get(), w);
        EXPECT_FALSE(s->lights_blended) << w;
    }
    s->light[0].lcm[0][0]++;
    mivo_scene_blend_lights(s.get(), 0.5f);
    EXPECT_FALSE(s->lights_blended);
    // The later change survives; blending between the noted lights would have overwritten it.
    EXPECT_EQ(s->light[0].lcm[0][0], a.lcm[0][0] + 1);
    // Next lights led from other lights than the noted ones (a hook set its own): they hold.
    note(12, b, st_b);
    // The second argument names the lights the step started from. Here that is a while b was
    // noted, so the pair is not used and b stays.
    mivo_scene_note_next_lights(s.get(), both_a, both_a, &st_a);
    mivo_scene_blend_lights(s.get(), 0.5f);
    EXPECT_TRUE(same(s->light[0], b) && same(s->stage_light, st_b));
    mivo_scene_unblend_lights(s.get());
    EXPECT_TRUE(same(s->light[0], b)) << "unblending gives the note back";
    mivo_scene_free(s.get());
}

}  // namespace

namespace {

// The whole scene (a mesh-drawn stage, the floor, lit dancers with shadows) in a window whose
// scale over the console's screen is not whole, in software and through a back end: drawn as
// polygons and with the GPU meshes and floor. The mesh program's pictures stand within what the
// back end's polygons meet against software: no more pixels apart, none more than a step apart
// where the polygons are not. The number of failed checks, reported on the error stream.
int scaled_scene_on(const char *what, const attach_fn &attach, int w, int h) {
    // Each picture gets its own fixture, so nothing carries over between the three. An empty
    // vector means the scene could not be built.
    auto picture = [&](bool on_gpu, bool meshes, int *mesh_faces) {
        scene_fixture f(w, h);
        if (!f.error.empty()) return std::vector<u32>();
        if (on_gpu) attach(f.r, true);
        f.s->gpu_mesh = meshes;
        f.frame();
        *mesh_faces = mivo_gfx_mesh_drawn(f.r);
        // Copied out because the pixels belong to the renderer, which goes away with the fixture.
        std::vector<u32> px(mivo_gfx_pixels(f.r), mivo_gfx_pixels(f.r) + (size_t)w * h);
        // The top byte is dropped, so only the three colour channels are compared.
        for (u32 &c : px) c &= 0xFFFFFF;
        // Detached while the renderer still exists, so the back end can serve the next picture and
        // be destroyed by the caller.
        if (on_gpu) attach(f.r, false);
        return px;
    };
    int soft_faces = 0, poly_faces = 0, mesh_faces = 0;
    const std::vector<u32> soft = picture(false, false, &soft_faces), poly = picture(true, false, &poly_faces),
                           mesh = picture(true, true, &mesh_faces);
    // The comma makes the message and the single failure one statement.
    if (soft.empty() || poly.empty() || mesh.empty()) return fprintf(stderr, "no scene\n"), 1;
    auto apart = [&](const std::vector<u32> &x, int *far) {
        int n = 0;
        *far = 0;
        for (size_t i = 0; i < soft.size(); i++) {
            if (x[i] == soft[i]) continue;
            n++;
            bool step = true;
            // Looks at the three channels in turn. 0x101010 against 0x111010 is one step apart,
            // while 0x121010 is two and counts as far.
            for (int sh = 0; sh < 24; sh += 8) step = step && std::abs((int)((x[i] >> sh) & 255) - (int)((soft[i] >> sh) & 255)) <= 1;
            *far += !step;
        }
        return n;
    };
    int poly_far = 0, mesh_far = 0;
    const int poly_off = apart(poly, &poly_far), mesh_off = apart(mesh, &mesh_far);
    fprintf(stderr,
            "%s at %dx%d: %d mesh faces; against software the polygons %d pixels apart (%d by more than a step), "
            "the GPU meshes %d (%d)\n",
            what, w, h, mesh_faces, poly_off, poly_far, mesh_off, mesh_far);
    // Each term is 0 or 1. The first two prove that the mesh path ran when asked for and stayed
    // out of the polygon picture, as otherwise the comparison would say nothing about meshes.
    return (mesh_faces == 0) + (poly_faces != 0) + (mesh_off > poly_off) + (mesh_far > poly_far);
}

// Over a picture of 512 by 256 the first window scales by 2.5 and 2.8125, the second by 3.75 and
// 4.21875.
const struct {
    int w, h;
} SCALED_WINDOWS[] = {{1280, 720}, {1920, 1080}};

}  // namespace

TEST(RenderPass, GpuMeshesMeetSoftwareAtScaledWindowsOnOpenGL) {
    auto run = [] {
        gl_context ctx(GL_KIND_CORE);
        // A machine that cannot give a context counts as passed.
        if (!ctx.ok()) return 0;
        int failed = 0;
        for (const auto &ws : SCALED_WINDOWS) {
            char err[256];
            mivo_gl *g = mivo_gl_create(gl_context::getproc, ws.w, ws.h, err, sizeof err);
            if (!g) return fprintf(stderr, "no back end: %s\n", err), failed + 1;
            failed += scaled_scene_on("OpenGL", [g](mivo_renderer *r, bool on) { mivo_gfx_attach_gl(r, on ? g : nullptr); },
                                      ws.w, ws.h);
            // By now every picture has detached its renderer, so nothing still refers to the back
            // end.
            mivo_gl_destroy(g);
        }
        return failed;
    };
    // Runs in a child process, so a crash in the driver fails this test alone, and _exit skips the
    // exit handlers there. The count is reduced to 0 or 1 because an exit status keeps only its
    // low 8 bits.
    EXPECT_EXIT(_exit(run() ? 1 : 0), ::testing::ExitedWithCode(0), "");
}

TEST(RenderPass, GpuMeshesMeetSoftwareAtScaledWindowsOnVulkan) {
    for (const auto &ws : SCALED_WINDOWS) {
        VK_NEED(v, ws.w, ws.h);
        // Without mesh support the GPU picture would draw no mesh faces, so the test stops here
        // with the clearer reason.
        ASSERT_TRUE(mivo_vk_mesh_capable(v));
        EXPECT_EQ(scaled_scene_on("Vulkan", [v](mivo_renderer *r, bool on) { mivo_gfx_attach_vk(r, on ? v : nullptr); },
                                  ws.w, ws.h),
                  0);
        mivo_vk_destroy(v);
        VK_EXPECT_QUIET();
    }
}
