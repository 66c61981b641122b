// The scene record and its queries: init and free, the camera hand-over, the mesh-thread
// setting, placement and points on nodes, the ground drop, the Y turn and the screw in-between
// of two stage node matrices checked against matrices built independently.
#include "model/actor_emit.h"
#include "model/emit.h"
#include "model/pose.h"
#include "model/scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "util/math.h"

namespace {

// Returns an initialised scene. The pointer frees only the record itself, so a test still calls
// mivo_scene_free for what mivo_scene_init set up.
std::unique_ptr<mivo_scene> new_scene() {
    std::unique_ptr<mivo_scene> s(new mivo_scene);
    mivo_scene_init(s.get());
    return s;
}

// Compares all sixteen elements and names the one that differs. A tolerance of 0 asks for equal
// values.
void expect_mat_near(const mat4 &a, const mat4 &b, f32 tol, const char *what) {
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) EXPECT_NEAR(a.m[i][j], b.m[i][j], tol) << what << " [" << i << "][" << j << "]";
}

// Built from the float sine and cosine, so expected values don't rest on the code under test. A
// positive angle turns +z towards +x: at 90 degrees (0, 0, 1) becomes (1, 0, 0).
mat4 rot_y_deg(f32 deg) {
    f32 r = deg * 3.14159265f / 180.0f, c = std::cos(r), s = std::sin(r);
    mat4 m = mat_identity();
    m.m[0][0] = c, m.m[0][2] = s, m.m[2][0] = -s, m.m[2][2] = c;
    return m;
}

// A turn about the Y axis through point p.
mat4 turn_about(vec3 p, f32 deg) {
    // Read from right to left: p is moved to the origin, the turn is made and p is moved back, so
    // p itself stays put. A half turn about (100, 0, 0) takes the origin to (200, 0, 0).
    return mat_mul(mat_translate(p.x, p.y, p.z), mat_mul(rot_y_deg(deg), mat_translate(-p.x, -p.y, -p.z)));
}

TEST(Scene, InitAndFree) {
    auto s = new_scene();
    EXPECT_TRUE(s->light_enabled);
    EXPECT_EQ(s->actors[0].clip, -1);
    EXPECT_EQ(s->actors[1].clip, -1);
    EXPECT_NE(s->projection.project, nullptr);
    EXPECT_NE(s->overlay_projection.project, nullptr);
    EXPECT_NE(s->camera.build, nullptr);
    mivo_scene_free(s.get());
    // The record can still be read here because mivo_scene_free clears its contents and leaves the
    // memory to the unique_ptr.
    EXPECT_EQ(s->projection.project, nullptr);
    mivo_scene_free(nullptr);
}

TEST(Scene, CameraBuildHandsThePlacementOver) {
    mivo_camera c{};
    // The 7 is a marker: a build that wrote to the view would replace it.
    c.view.m[0][0] = 7;
    mivo_camera_build(&c, nullptr, nullptr);
    EXPECT_EQ(c.view.m[0][0], 7) << "no placement: nothing happens";
    mivo_camera_placement pl{v3(0, 0, -100), v3(0, 0, 0), 5};
    mivo_camera_impl look = mivo_camera_lookat();
    mivo_camera_build(&c, &look, &pl);
    EXPECT_EQ(c.eye.z, -100);
    EXPECT_EQ(c.roll, 5);
    // The implementation is run directly on the same placement, and tolerance 0 then demands that
    // the camera holds exactly that matrix.
    mat4 expect{};
    look.build(&look, &pl, &expect, look.user);
    expect_mat_near(mivo_camera_view(&c), expect, 0, "view");
    mivo_camera_build(&c, nullptr, &pl);
    EXPECT_EQ(c.eye.z, -100) << "a placement without an implementation is still copied";
}

// The setting reads -1 until a count is chosen. A count above 16 is cut to 16, and 0 withdraws the
// choice, which brings back -1 and clears the forced flag.
TEST(Scene, MeshThreads) {
    std::unique_ptr<mivo_scene> s(new mivo_scene);
    mivo_scene_init(s.get());
    mivo_emitter *em = s->emitter;
    ASSERT_NE(em, nullptr);
    EXPECT_EQ(mivo_emitter_threads(em), -1);
    mivo_emitter_set_threads(em, 40);
    EXPECT_EQ(mivo_emitter_threads(em), 16);
    EXPECT_TRUE(mivo_emitter_forced(em));
    EXPECT_NE(mivo_emitter_pool(em), nullptr);
    // Going from 16 threads to 1 also has to drop the pool that the larger count created.
    mivo_emitter_set_threads(em, 1);
    EXPECT_EQ(mivo_emitter_threads(em), 1);
    EXPECT_EQ(mivo_emitter_pool(em), nullptr) << "one thread makes no pool";
    mivo_emitter_set_threads(em, 0);
    EXPECT_EQ(mivo_emitter_threads(em), -1);
    EXPECT_FALSE(mivo_emitter_forced(em));
    // Freeing the scene frees its emitter too, so em must not be used after this.
    mivo_scene_free(s.get());
    EXPECT_EQ(s->emitter, nullptr);
}

TEST(Scene, TurnYTurnsTheRestPointInIntegers) {
    // Angles count 4096 to the turn, so 1024 is a quarter turn. It takes the rest point (100, 5,
    // 0) to (0, 5, -100), which becomes the translation, and the height passes through unchanged.
    mat4 m = mivo_scene_turn_y(1024, v3(100, 5, 0));
    const f32 rows[3][4] = {{0, 0, 1, 0}, {0, 1, 0, 5}, {-1, 0, 0, -100}};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 4; j++) EXPECT_EQ(m.m[i][j], rows[i][j]) << i << "," << j;
    // A turn of 45 degrees: translation from the rounded integer sine (2896) shifted down.
    m = mivo_scene_turn_y(512, v3(1000, 0, 0));
    // 2896 * 1000 / 4096 is 707.03, which the shift cuts to 707. The negative product below is
    // shifted down to -708, not -707, so the two results are not mirror images.
    EXPECT_EQ(m.m[0][3], (f32)((2896 * 1000) >> 12));
    EXPECT_EQ(m.m[2][3], (f32)((-2896 * 1000) >> 12));
}

// Translation and rotation elements have separate tolerances. A shift of 0.04 passes and 0.06 does
// not, while a rotation element may differ by 0.000005 but not by 0.0001.
TEST(Scene, WorldSameTolerances) {
    mat4 a = mat_translate(1, 2, 3), b = a;
    b.m[0][3] += 0.04f;
    b.m[1][1] += 0.000005f;
    EXPECT_TRUE(mivo_scene_world_same(a, b));
    b.m[2][3] += 0.06f;
    EXPECT_FALSE(mivo_scene_world_same(a, b));
    // Starting again from a leaves the rotation element as the sole difference, so the refusal
    // can't come from the earlier shift.
    b = a;
    b.m[0][1] = 0.0001f;
    EXPECT_FALSE(mivo_scene_world_same(a, b));
}

TEST(Scene, StageNodeBetweenLinearCases) {
    mat4 out = mat_identity();
    ASSERT_TRUE(mivo_scene_stage_node_between(mat_translate(0, 0, 0), mat_translate(10, 0, 0), 0.3f, &out));
    expect_mat_near(out, mat_translate(3, 0, 0), 1e-5f, "same rotation, 10 apart: linear");
    // A scale of 9 resembles neither input nor any blend of them, so a write to out before the
    // refusal would show.
    mat4 keep = mat_scale(9, 9, 9);
    out = keep;
    EXPECT_FALSE(mivo_scene_stage_node_between(mat_translate(0, 0, 0), mat_translate(3000, 0, 0), 0.5f, &out));
    expect_mat_near(out, keep, 0, "false leaves out untouched");
    // A half turn is past the screw path (cs < 0) and falls back to the element blend.
    ASSERT_TRUE(mivo_scene_stage_node_between(mat_identity(), rot_y_deg(180), 0.5f, &out));
    // The two ends hold 1 and -1 in this element, and halfway between them is 0.
    EXPECT_NEAR(out.m[0][0], 0, 1e-5f);
}

// The in-between has to follow the arc around the pivot and not the straight line between the two
// positions. At 40 degrees and w = 0.5 the node is about 124 units from the axis, so a straight
// blend would miss by about 7 units, far more than the tolerance of 2e-3.
TEST(Scene, StageNodeBetweenScrewsAboutTheAxis) {
    const vec3 pivot = v3(100, 0, 0);
    struct {
        f32 deg, w;
    } cases[] = {{40, 0.5f}, {40, 0.25f}, {70, 0.9f}, {20, 0}, {20, 1}};
    for (auto c : cases) {
        mat4 a = mat_translate(-20, 7, 30);
        // The start lies off the axis and at a height of its own, so the pivot has to be worked
        // out from both matrices and can't be read from either translation.
        mat4 b = mat_mul(turn_about(pivot, c.deg), a);
        mat4 out{};
        ASSERT_TRUE(mivo_scene_stage_node_between(a, b, c.w, &out)) << c.deg;
        // The angle grows evenly with w: 40 degrees at 0.25 gives 10, and 70 at 0.9 gives 63.
        // Weights 0 and 1 must return the two ends.
        expect_mat_near(out, mat_mul(turn_about(pivot, c.deg * c.w), a), 2e-3f, "screw about the pivot");
    }
    // A screw with a slide along the axis and a growing scale.
    mat4 a = mat_scale(2, 2, 2);
    mat4 b = mat_mul(mat_translate(0, 50, 0), mat_mul(turn_about(pivot, 30), mat_scale(4, 4, 4)));
    mat4 out{};
    ASSERT_TRUE(mivo_scene_stage_node_between(a, b, 0.5f, &out));
    // At w = 0.5 each part is halfway on its own: a slide of 25 out of 50, a turn of 15 degrees
    // out of 30 and a scale of 3 between 2 and 4.
    mat4 expect = mat_mul(mat_translate(0, 25, 0), mat_mul(turn_about(pivot, 15), mat_scale(3, 3, 3)));
    expect_mat_near(out, expect, 2e-3f, "slide and stretch follow w");
}

// A native mesh of one node whose rest matrix is a translation, with one face.
void one_node_mesh(mivo_mesh *m, vec3 at, f32 face_y) {
    // Only the fields the tests rely on are filled, so the mesh has to be zeroed beforehand. The
    // face array comes from the heap and is released along with the mesh.
    m->native = true;
    m->node_count = 1;
    // -1 stands for no link, as 0 would name the node itself.
    m->nodes[0].parent = m->nodes[0].sibling = m->nodes[0].child = m->nodes[0].root_link = -1;
    m->nodes[0].world = mat_translate(at.x, at.y, at.z);
    m->native_face_count = 1;
    m->native_faces = (mivo_native_face *)mivo_calloc(1, sizeof(mivo_native_face));
    mivo_native_face &f = m->native_faces[0];
    for (int c = 0; c < 3; c++) {
        f.vnode[c] = 0;
        // Corners are stored relative to the node, so at.y is taken off here and comes back
        // through the rest matrix. Corner c then rests at (at.x + c, face_y, at.z), which makes
        // face_y a height in model space.
        f.local[c] = v3((f32)c, face_y - at.y, 0);
        f.shade[c] = -1;
    }
    f.tim = -1;
}

TEST(Scene, NodePointsAndPlacement) {
    auto s = new_scene();
    s->actor_count = 1;
    mivo_actor &a = s->actors[0];
    // Scales are fixed point with 4096 as one, so the actor keeps its size.
    a.scale = 4096;
    one_node_mesh(&a.mesh, v3(1, 2, 3), 0);
    s->player_pos[0] = v3(10, 20, 30);
    s->player_yaw[0] = 90;
    vec3 p{};
    ASSERT_TRUE(mivo_scene_node_point(s.get(), 0, 0, v3(0, 0, 0), &p));
    // The yaw of 90 degrees becomes 1024 in console angle units. The turn acts on the node's rest
    // position (1, 2, 3) before the player's position is added.
    vec3 want = mat_transform_point(mat_mul(mat_translate(10, 20, 30), mat_rotate_ps1(0, 1024, 0)), v3(1, 2, 3));
    EXPECT_NEAR(p.x, want.x, 1e-4f);
    EXPECT_NEAR(p.z, want.z, 1e-4f);
    // The record has a slot for actor 1, but actor_count is 1, so the count decides and not the
    // storage.
    EXPECT_FALSE(mivo_scene_node_point(s.get(), 1, 0, v3(0, 0, 0), &p)) << "actor 1 with one actor";
    EXPECT_FALSE(mivo_scene_node_point(s.get(), 0, 1, v3(0, 0, 0), &p)) << "node past the mesh";
    EXPECT_FALSE(mivo_scene_node_point(nullptr, 0, 0, v3(0, 0, 0), &p));
    a.posed = true;
    a.pose[0] = mat_translate(0, 100, 0);
    ASSERT_TRUE(mivo_scene_node_point(s.get(), 0, 0, v3(0, 0, 0), &p));
    // The pose takes the place of the rest matrix and is not added to it: 20 + 100 = 120, without
    // the rest height of 2.
    EXPECT_NEAR(p.y, 120, 1e-4f) << "a posed actor's points follow the pose";
    // Deformed: depth scale and squash.
    a.deformed = true;
    a.scale_z = 8192;
    a.squash = 2048;
    a.ground_drop = 4;
    mat4 pl = mivo_scene_placement(s.get(), 0);
    // The depth scale of 8192 / 4096 = 2 acts first, along the actor's own z before the yaw. The
    // ground drop lowers the height from 20 to 16. The squash of one half comes last, so it also
    // halves that height, to 8.
    mat4 expect = mat_mul(mat_scale(1, 0.5f, 1),
                          mat_mul(mat_translate(10, 16, 30), mat_mul(mat_rotate_ps1(0, 1024, 0), mat_scale(1, 1, 2))));
    expect_mat_near(pl, expect, 1e-5f, "deformed placement");

    mivo_actor &c = s->companion[1];
    c.scale = 8192;
    one_node_mesh(&c.mesh, v3(1, 0, 0), 0);
    s->companion_pos[1] = v3(5, 0, 0);
    ASSERT_TRUE(mivo_scene_companion_point(s.get(), 1, 0, v3(0, 0, 0), &p));
    // The companion's scale of 2 doubles the node offset of 1 before its position of 5 is added.
    // Companion 1 answers although actor_count is 1, so that count doesn't limit companions.
    EXPECT_NEAR(p.x, 7, 1e-4f);
    EXPECT_FALSE(mivo_scene_companion_point(s.get(), 2, 0, v3(0, 0, 0), &p));
    mivo_scene_free(s.get());
}

// The drop is the scaled height of the mesh plus the stand height. It needs clip index 60, so at
// least 61 clips, and a result of 8 or less counts as no drop.
TEST(Scene, GroundDropNeedsTheWaitingClip) {
    std::unique_ptr<mivo_actor> a(new mivo_actor());
    one_node_mesh(&a->mesh, v3(0, 0, 0), 1000);
    a->anim.clip_count = 60;
    EXPECT_EQ(mivo_actor_ground_drop(a.get(), 0), 0) << "60 clips: no waiting clip";
    a->anim.clip_count = 61;
    // The dancer's scale without content is 131: 131 x 1000 / 4096 plus the stand height.
    EXPECT_NEAR(mivo_actor_ground_drop(a.get(), 2), 131.0f * 1000 / 4096 + 2, 1e-3f);
    EXPECT_FALSE(a->place_valid);
    // With a stand height of -30 the sum is about 1.98, which falls under the limit and gives
    // exactly 0.
    EXPECT_EQ(mivo_actor_ground_drop(a.get(), -30), 0) << "a drop of 8 or less is none";
    // The count was raised without any clips behind it, so it is set back before clean-up.
    a->anim.clip_count = 0;
    mivo_mesh_free(&a->mesh);
}

// A native corner stands under the actor's pose (the rest matrices until posed) with its morph
// offset added in the node's space; faces and corners out of range have none.
TEST(Scene, NativeCornersFollowPoseAndMorph) {
    std::unique_ptr<mivo_actor> a(new mivo_actor());
    one_node_mesh(&a->mesh, v3(1, 2, 3), 0);
    vec3 p{};
    for (int k = 0; k < 3; k++) {
        ASSERT_TRUE(mivo_actor_native_corner(&p, a.get(), 0, k));
        // Corner k is stored as (k, -2, 0), and the rest translation (1, 2, 3) brings it to (k +
        // 1, 0, 3).
        EXPECT_NEAR(p.x, k + 1.0f, 1e-5f);
        EXPECT_NEAR(p.y, 0.0f, 1e-5f);
        EXPECT_NEAR(p.z, 3.0f, 1e-5f);
    }
    a->posed = true;
    a->pose[0] = mat_translate(0, 100, 0);
    ASSERT_TRUE(mivo_actor_native_corner(&p, a.get(), 0, 2));
    EXPECT_NEAR(p.x, 2.0f, 1e-5f);
    // The stored height of -2 now goes through the pose alone: -2 + 100 = 98.
    EXPECT_NEAR(p.y, 98.0f, 1e-5f);
    // Corner 1 reads shade entry 0, which morph target 0 moves by (0, 0, 8) at weight one half.
    mivo_morph_delta delta{0, 0, v3(0, 0, 8)};
    a->mesh.native_faces[0].shade[1] = 0;
    a->mesh.native_vert_count = 1;
    a->mesh.native_morph = &delta;
    a->mesh.native_morph_delta_count = 1;
    a->morph[0] = 0.5f;
    a->morph_valid = true;
    ASSERT_TRUE(mivo_actor_native_corner(&p, a.get(), 0, 1));
    // Half of the offset of 8 is 4, and the pose adds nothing along z.
    EXPECT_NEAR(p.z, 4.0f, 1e-5f);
    ASSERT_TRUE(mivo_actor_native_corner(&p, a.get(), 0, 0));
    EXPECT_NEAR(p.z, 0.0f, 1e-5f) << "a corner without a shade entry keeps its place";
    // The delta lives on the stack, so the mesh has to let go of it before mivo_mesh_free runs.
    a->mesh.native_morph = nullptr;
    a->mesh.native_morph_delta_count = 0;
    // The mesh has one face with three corners, so face 1 and corner 3 are each the first index
    // past the end.
    EXPECT_FALSE(mivo_actor_native_corner(&p, a.get(), 1, 0));
    EXPECT_FALSE(mivo_actor_native_corner(&p, a.get(), 0, 3));
    EXPECT_FALSE(mivo_actor_native_corner(&p, a.get(), -1, 0));
    EXPECT_FALSE(mivo_actor_native_corner(nullptr, a.get(), 0, 0));
    EXPECT_FALSE(mivo_actor_native_corner(&p, nullptr, 0, 0));
    mivo_mesh_free(&a->mesh);
}

}  // namespace
