// Projections: the division and the integer projection bit-exact against the plain reference,
// the worked values and saturations, the float projections against float64, and the clipper.
#include "model/projection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <random>

#include "fixtures/gte_reference.h"

namespace {

// Checks model projections by running each one on chosen and random vertices and comparing the
// result with a second calculation. Integer results must equal ref_gte_div and ref_project
// exactly, while float results are held to double-precision formulas built on view_of, within a
// tolerance. Most tests create a projection, set h or x_shift on it, and call it through its own
// function pointers with a world matrix. The clipper tests need no projection: they build corner
// lists, cut them at a near plane and look at the corners that come back. Random tests use fixed
// seeds.
mat4 translated(f32 x, f32 y, f32 z) { return mat_translate(x, y, z); }

// world x [v, 1] in double.
void view_of(const mat4 &w, vec3 v, f64 out[3]) {
    // Widening to double first makes the product of two floats exact, so only the additions round.
    const f64 comp[3] = {v.x, v.y, v.z};
    for (int i = 0; i < 3; i++) {
        out[i] = w.m[i][3];
        for (int j = 0; j < 3; j++) out[i] += (f64)w.m[i][j] * comp[j];
    }
}

TEST(Projection, DivisionMatchesTheReferenceOverEveryScreenZ) {
    // The values crowd around powers of two and 384, and the last two need more than 16 bits. Each
    // runs against all 65536 screen z values.
    const u32 hs[] = {0, 1, 2, 3, 127, 128, 255, 256, 383, 384, 385, 511, 512, 777, 1000, 2048,
                      4095, 16384, 32767, 65535, 65536, 0x1FFFE};
    // ASSERT leaves the test at the first mismatch, so a broken division prints one h and sz
    // instead of a flood.
    for (u32 h : hs)
        for (u32 sz = 0; sz < 65536; sz++)
            ASSERT_EQ(mivo_gte_div(h, sz), ref_gte_div(h, sz)) << "h " << h << " sz " << sz;
    // Only the low 16 bits of sz count.
    EXPECT_EQ(mivo_gte_div(384, 0x10000 + 500), mivo_gte_div(384, 500));
}

TEST(Projection, WorkedValues) {
    // The quotient has 16 fraction bits, so 384 / 384 gives 1.0, which is 0x10000.
    EXPECT_EQ(mivo_gte_div(384, 384), 0x10000);
    EXPECT_EQ(mivo_gte_div(0, 1), 0);
    EXPECT_EQ(mivo_gte_div(0, 65535), 0);
    // A zero sz must not reach a real division; it gives the same ceiling as a quotient that is
    // too large.
    EXPECT_EQ(mivo_gte_div(384, 0), 0x1FFFF);
    // 384 / 192 is exactly 2, or 0x20000, one more than the largest result 0x1FFFF.
    EXPECT_EQ(mivo_gte_div(384, 192), 0x1FFFF) << "h >= 2 sz saturates";

    mivo_projection p = mivo_projection_original();
    s32 im[3][4] = {};
    // Matrix entries carry 12 fraction bits, so the shift turns 65535 into a whole translation. It
    // still fits an s32, and the zero rotation leaves it as the only term of the sum.
    im[2][3] = 65535 << 12;  // every vertex at screen z 65535
    mivo_projected o{};
    p.project_im(&p, im, v3(0, 0, 0), &o);
    // 65535 * 341 / 4096 is about 5455.9, cut to 5455.
    EXPECT_EQ(o.depth, 5455);
    EXPECT_EQ(o.sz, 65535);
    EXPECT_FALSE(o.flag_error);
    EXPECT_EQ(o.x, 256.0f);
    EXPECT_EQ(o.y, 128.0f);
}

// A table of integer projections where one value saturates; the reference checks each whole.
TEST(Projection, IntegerSaturationsAndFlag) {
    struct row {
        const char *what;
        f32 tx, ty, tz;  // the translation: the vertex is at the origin
        int x_shift;
        bool overlay;
        bool behind, flag;
        f32 x, y;
        s32 sz;
    };
    // With h 384 and z 384 the scale is 1, so x 767 lands on 767 + 256 = 1023 and stays, while 768
    // lands on 1024, clamps and raises the flag. The shift is added after that clamp, giving 1023
    // + 10 = 1033. In the MAC1 row 32768 is first cut to 32767, and 32767 * 384 / 65535 + 256 is
    // just under 448, so x is 447 and only the flag tells of the cut.
    const row rows[] = {
        {"centre", 0, 0, 384, 0, false, false, false, 256, 128, 384},
        {"x shift after the clamp", 4000, 0, 384, 10, false, false, true, 1033, 128, 384},
        {"sx 1024 clamps", 768, 0, 384, 0, false, false, true, 1023, 128, 384},
        {"sx 1023 stays", 767, 0, 384, 0, false, false, false, 1023, 128, 384},
        {"MAC1 beyond 32767 inside the clamp", 32768, 0, 65535, 0, false, false, true, 447, 128, 65535},
        {"negative MAC3", 500, 500, -10, 0, false, true, true, 1023, 1023, 0},
        {"negative MAC3, overlay", 500, 500, -10, 0, true, true, true, 1023, 1023, 1},
        {"zero MAC3", 0, 0, 0, 0, false, true, true, 256, 128, 0},
        {"far beyond 65535", 0, 0, 70000, 0, false, false, true, 256, 128, 65535},
    };
    for (const row &r : rows) {
        // The two kinds differ here in the lowest screen z they report: 0 for the original and 1
        // for the overlay, as the two negative MAC3 rows show.
        mivo_projection p = r.overlay ? mivo_projection_overlay() : mivo_projection_original();
        p.x_shift = r.x_shift;
        mat4 w = translated(r.tx, r.ty, r.tz);
        mivo_projected o{};
        p.project(&p, &w, v3(0, 0, 0), &o, p.user);
        EXPECT_EQ(o.behind, r.behind) << r.what;
        EXPECT_EQ(o.flag_error, r.flag) << r.what;
        EXPECT_EQ(o.x, r.x) << r.what;
        EXPECT_EQ(o.y, r.y) << r.what;
        EXPECT_EQ(o.sz, r.sz) << r.what;
        s32 im[3][4] = {};
        // The reference takes integers, so the float matrix is rounded to 12 fraction bits. The
        // largest entry, 70000 * 4096 = 286720000, fits an s32.
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 4; j++) im[i][j] = (s32)lrintf(w.m[i][j] * 4096.0f);
        ref_projected want = ref_project(im, 0, 0, 0, 384, r.x_shift, r.overlay ? 1 : 0);
        EXPECT_EQ(o.x, (f32)want.x) << r.what;
        EXPECT_EQ(o.flag_error, want.flag) << r.what;
    }
}

// Vertices and matrix entries at the ends of their ranges: the integer sum keeps the bits the
// screen z is read from, as it does below them, without overflowing.
TEST(Projection, IntegerSumsAtTheEndsOfTheRanges) {
    s32 im[3][4];
    // Only row 2 feeds the screen z; the other rows are filled so that reading the wrong one would
    // also meet extreme values.
    for (auto &row : im)
        for (s32 &v : row) v = INT32_MAX;
    im[2][3] = INT32_MIN;
    im[2][1] = INT32_MIN + 1;
    // 3e9 lies outside the s32 range on both sides, and 2147483520 is the largest float below
    // 2^31.
    const vec3 vs[] = {v3(3e9f, -3e9f, 3e9f), v3(-3e9f, -3e9f, -3e9f), v3(2147483520.0f, 1, 2147483520.0f), v3(1, 2, 3)};
    for (vec3 v : vs) {
        const s64 c[3] = {mivo_trunc_s32(v.x), mivo_trunc_s32(v.y), mivo_trunc_s32(v.z)};
        // One product can come near 2^62, so three of them can pass the 64-bit range; 128 bits
        // hold the exact sum.
        const __int128 sum = (__int128)c[0] * im[2][0] + im[2][3] + (__int128)c[1] * im[2][1] + (__int128)c[2] * im[2][2];
        // Keeps bits 12 to 43 of the sum and reads them as signed, so higher bits are dropped, not
        // saturated. For the vertex (1, 2, 3) the sum is 2147483646, the shift gives 524287 and
        // the clamp 65535.
        const s32 mac = (s32)(u32)(u64)(sum >> 12);
        EXPECT_EQ(mivo_projection_sz_im(im, v), std::clamp(mac, 0, 65535)) << v.x << " " << v.y << " " << v.z;
    }
}

TEST(Projection, IntegerMatchesTheReferenceOverRandomMatrices) {
    std::mt19937 rng(24);
    // The z translation runs from behind the camera to past 65535, so both ends of the screen z
    // clamp are reached.
    std::uniform_real_distribution<f32> rot(-2.0f, 2.0f), pos(-3000.0f, 3000.0f), far(-500.0f, 70000.0f);
    std::uniform_int_distribution<int> hs(0, 1200), shift(-64, 64), coord(-2000, 2000);
    mivo_projection orig = mivo_projection_original(), over = mivo_projection_overlay();
    for (int m = 0; m < 400; m++) {
        mat4 w = mat_identity();
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) w.m[i][j] = rot(rng);
        w.m[0][3] = pos(rng);
        w.m[1][3] = pos(rng);
        w.m[2][3] = far(rng);
        // An h of 0 stands for the default 384, which the reference has to be told outright
        // further down. At least every third matrix takes that path.
        orig.h = over.h = m % 3 == 0 ? 0 : hs(rng);
        orig.x_shift = over.x_shift = shift(rng);
        s32 im[3][4];
        orig.matrix(&w, im);
        // Many vertices share one matrix, so the projection can reuse its converted copy and the
        // reuse is checked too.
        for (int v = 0; v < 50; v++) {
            // The fractions make the rounding direction matter: -2000 + 0.75 is -1999.25, which
            // truncates to -1999 where rounding down would give -2000.
            vec3 p = v3((f32)coord(rng) + 0.75f, (f32)coord(rng) - 0.5f, (f32)coord(rng));
            // Truncation toward zero of the coordinates.
            s32 ix = (s32)p.x, iy = (s32)p.y, iz = (s32)p.z;
            u32 h = orig.h ? (u32)orig.h : 384;
            // The loop value is handed to the reference as the lowest screen z, 0 for the original
            // and 1 for the overlay.
            for (int floor = 0; floor < 2; floor++) {
                mivo_projection &pr = floor ? over : orig;
                mivo_projected got{}, im_got{};
                pr.project(&pr, &w, p, &got, pr.user);
                ref_projected want = ref_project(im, ix, iy, iz, h, pr.x_shift, floor);
                ASSERT_EQ(got.x, (f32)want.x) << m << "/" << v;
                ASSERT_EQ(got.y, (f32)want.y) << m << "/" << v;
                ASSERT_EQ(got.sz, want.sz);
                ASSERT_EQ(got.depth, want.depth);
                ASSERT_EQ(got.behind, want.behind);
                ASSERT_EQ(got.flag_error, want.flag);
                if (!floor) {
                    orig.project_im(&orig, im, p, &im_got);
                    // Comparing whole structs also covers fields that have no check of their own
                    // above; both start from {} so that untouched fields agree.
                    ASSERT_EQ(memcmp(&got, &im_got, sizeof got), 0) << "cached path equals project_im";
                    ASSERT_EQ(mivo_projection_sz_im(im, p), want.sz < 0 ? 0 : want.sz);
                }
            }
        }
    }
}

TEST(Projection, CacheFollowsEveryBitOfTheMatrix) {
    mivo_projection p = mivo_projection_original();
    mat4 a = translated(0, 0, 1000), b = a;
    b.m[0][0] = std::nextafter(1.0f, 2.0f) * 40.0f;  // a change only the bitwise compare sees
    mivo_projected oa{}, ob{};
    // The same projection sees a, b and a again. For a, x is 100 * 384 / 1000 + 256, cut to 294;
    // for b it runs past the clamp to 1023. A stale matrix would repeat the previous x in either
    // later call.
    p.project(&p, &a, v3(100, 0, 0), &oa, nullptr);
    p.project(&p, &b, v3(100, 0, 0), &ob, nullptr);
    EXPECT_NE(oa.x, ob.x);
    p.project(&p, &a, v3(100, 0, 0), &ob, nullptr);
    EXPECT_EQ(oa.x, ob.x);
}

// The enhanced projection against the same formulas in double, within single-precision error.
TEST(Projection, EnhancedAndPerspectiveAgainstDouble) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<f32> c(-3000.0f, 3000.0f), z(1.0f, 60000.0f);
    mivo_projection e = mivo_projection_enhanced();
    e.x_shift = 12;
    mivo_projection ps = mivo_projection_perspective_view(0.9f, 1.0f, 320, 256, 1.25f);
    // The calls below go through this pointer, so the test stops here if creation gave none.
    ASSERT_NE(ps.project, nullptr);
    ps.x_shift = 3;
    mat4 w = mat_rotate_ps1(100, 200, 300);
    w.m[0][3] = 5;
    w.m[2][3] = 400;
    for (int i = 0; i < 2000; i++) {
        vec3 v = v3(c(rng), c(rng), z(rng));
        mivo_projected o{};
        e.project(&e, &w, v, &o, e.user);
        f64 vw[3];
        view_of(w, v, vw);
        f64 vx = vw[0], vy = vw[1], vz = vw[2];
        // Points nearer than 192, half of 384, are projected as if at 192, which keeps the scale k
        // at 2 or less.
        f64 d = std::max(192.0, vz), k = 384.0 / d;
        // The tolerance grows with the distance from the centre, since float error is relative;
        // the 300 covers the added centre, so it is never below 0.003 pixels.
        f64 tol = 1e-5 * (std::fabs(vx * k) + 300);
        EXPECT_NEAR(o.x, vx * k + 256 + 12, tol);
        EXPECT_NEAR(o.y, vy * k + 128, tol);
        EXPECT_EQ(o.behind, vz < 192.0);
        f64 depth = std::min(d * 341 / 4096, 65535.0);
        // Float rounding close to a whole number can tip the truncation either way, so a
        // difference of one is accepted.
        EXPECT_LE(std::fabs(o.depth - std::trunc(depth)), 1);
        EXPECT_NEAR(o.vz, d, 1e-6 * d);

        // The perspective camera looks down +z with y down, as the enhanced one does.
        mivo_projected q{};
        ps.project(&ps, &w, v, &q, ps.user);
        // Half the height over the tangent of half the 0.9 angle gives the focal length in pixels,
        // about 265. The near plane is 1 here, not 192.
        f64 focal = 128.0 / std::tan(0.45), dist = std::max(1.0, vz);
        f64 tol2 = 1e-5 * (std::fabs(focal * vx / dist) + std::fabs(focal * vy / dist) + 300);
        // The pixel aspect narrows x only; 160 and 128 are the middle of the 320 by 256 picture.
        EXPECT_NEAR(q.x, focal / 1.25 * vx / dist + 160 + 3, tol2);
        EXPECT_NEAR(q.y, 128 + focal * vy / dist, tol2);
        EXPECT_LE(std::fabs(q.depth - std::trunc(std::min(dist * 341 / 4096, 65535.0))), 1)
            << "the ordering depth grows with distance";
        // Within 0.01 of the near plane, single precision may put the point on the other side, so
        // behind is not compared there.
        if (std::fabs(vz - 1.0) > 0.01) {
            EXPECT_EQ(q.behind, vz < 1.0);
        }
        EXPECT_FALSE(q.flag_error);
    }
    // Destroying clears the pointers, and a null projection is accepted.
    mivo_projection_destroy(&ps);
    EXPECT_EQ(ps.project, nullptr);
    EXPECT_EQ(ps.user, nullptr);
    mivo_projection_destroy(nullptr);
}

TEST(Projection, EnhancedNearPlaneAndFlag) {
    mivo_projection e = mivo_projection_enhanced_overlay();
    mivo_projected o{};
    e.project_view(&e, v3(96, 0, 100), &o, e.user);
    EXPECT_TRUE(o.behind);
    EXPECT_EQ(o.vz, 192.0f) << "projected at the near plane";
    // The point is drawn from z 192, not 100: 96 * 384 / 192 = 192 right of the centre.
    EXPECT_EQ(o.x, 256.0f + 192.0f);
    e.project_view(&e, v3(0, 0, 192), &o, e.user);
    EXPECT_FALSE(o.behind);
    // On the plane a point is no longer behind, yet 384 / 192 is 2, where the division saturates
    // and flags. At 193 the quotient drops below 2.
    EXPECT_TRUE(o.flag_error) << "exactly H / 2";
    e.project_view(&e, v3(0, 0, 193), &o, e.user);
    EXPECT_FALSE(o.flag_error);
    e.h = 512;
    // 512 / 200 is 2.56 and flags, while the default 384 would give 1.92 and pass.
    e.project_view(&e, v3(0, 0, 200), &o, e.user);
    EXPECT_TRUE(o.flag_error) << "h overrides the state's 384";
    // A z short of the near plane gives the plane's own screen z, so 100 and 192 agree; 4096 is
    // past it and comes back unchanged.
    EXPECT_EQ(mivo_projection_sz_view(&e, 100), mivo_projection_sz_view(&e, 192));
    EXPECT_EQ(mivo_projection_sz_view(&e, 4096), 4096);
}

TEST(Projection, NearClipper) {
    auto poly = [](std::initializer_list<f32> zs) {
        std::vector<mivo_clip_vtx> v;
        int i = 0;
        for (f32 z : zs) {
            mivo_clip_vtx c{};
            // Points (i, i * i) lie on a parabola, so each polygon is convex in x and y. The other
            // attributes grow evenly with i, which makes interpolated values easy to predict.
            c.p = v3((f32)i, (f32)(i * i), z);
            c.u = (f32)(10 * i);
            c.c[0] = (f32)i;
            v.push_back(c);
            i++;
        }
        return v;
    };
    struct row {
        const char *what;
        std::vector<mivo_clip_vtx> in;
        int want;
    };
    // Between three and seven corners are accepted, else the result is 0. One cut adds at most one
    // corner to a convex polygon, hence 8 from seven. The folded one crosses the plane six times
    // and would need 4 + 6 = 10 corners, so it is dropped whole.
    const row rows[] = {
        {"all inside", poly({5, 6, 7}), 3},
        {"all outside", poly({0, 1, 2}), 0},
        {"one inside", poly({5, 1, 2}), 3},
        {"two inside", poly({5, 6, 2}), 4},
        {"on the plane is inside", poly({4, 4, 4}), 3},
        {"seven-gon cut across", poly({5, 6, 7, 8, 1, 2, 3}), 6},
        {"seven-gon, one outside", poly({5, 6, 7, 8, 9, 9, 1}), 8},
        {"two corners", poly({5, 6}), 0},
        {"eight corners", poly({5, 6, 7, 8, 9, 9, 9, 9}), 0},
        {"folded seven-gon", poly({5, 1, 5, 1, 5, 1, 5}), 0},
    };
    for (const row &r : rows) {
        mivo_clip_vtx out[MIVO_CLIP_MAX + 4];
        int n = mivo_clip_near(r.in.data(), (int)r.in.size(), 4.0f, out);
        EXPECT_EQ(n, r.want) << r.what;
        for (int i = 0; i < n; i++) EXPECT_GE(out[i].p.z, 4.0f) << r.what;
    }
    // The cut corner lies on the plane, attributes interpolated with it.
    std::vector<mivo_clip_vtx> t = poly({8, 0, 8});
    mivo_clip_vtx out[MIVO_CLIP_MAX];
    // The output keeps the input order: corner 0, the cut towards corner 1, the cut towards corner
    // 2, corner 2.
    ASSERT_EQ(mivo_clip_near(t.data(), 3, 4.0f, out), 4);
    EXPECT_EQ(out[0].p.z, 8.0f);
    EXPECT_EQ(out[1].p.z, 4.0f);
    // From z 8 to z 0 the plane at 4 is halfway, so x goes from 0 to 0.5, u from 0 to 5 and c[0]
    // from 0 to 0.5.
    EXPECT_FLOAT_EQ(out[1].p.x, 0.5f);
    EXPECT_FLOAT_EQ(out[1].u, 5.0f);
    EXPECT_FLOAT_EQ(out[1].c[0], 0.5f);
    EXPECT_EQ(memcmp(&out[0], &t[0], sizeof out[0]), 0) << "inside corners copied unchanged";
}

// Two faces sharing an edge that crosses the near plane list it in opposite directions (as
// neighbouring floor tiles do): both cut it at the same corner, bit for bit, so the seam has no
// hole and no overlap. Random edges, one end in front and one behind.
TEST(Projection, ASharedEdgeIsCutAtOneCornerFromBothFaces) {
    std::mt19937 rng(139);
    // The gap between 3.9 and 4.5 keeps each end clearly on its side of the plane at 4, so every
    // triangle gives exactly four corners.
    std::uniform_real_distribution<f32> xy(-3000.0f, 3000.0f), front(4.5f, 3000.0f), behind(-3000.0f, 3.9f);
    auto corner = [](f32 x, f32 y, f32 z) {
        mivo_clip_vtx c{};
        c.p = v3(x, y, z);
        return c;
    };
    int apart = 0;
    for (int i = 0; i < 40000; i++) {
        const mivo_clip_vtx p = corner(xy(rng), xy(rng), front(rng)), q = corner(xy(rng), xy(rng), behind(rng));
        const mivo_clip_vtx r = corner(xy(rng), xy(rng), front(rng)), s = corner(xy(rng), xy(rng), front(rng));
        // a runs the edge from p to q and b from q to p. Interpolating from whichever end comes
        // first would round differently in the two faces.
        const mivo_clip_vtx a[3] = {p, q, r}, b[3] = {q, p, s};
        mivo_clip_vtx oa[MIVO_CLIP_MAX], ob[MIVO_CLIP_MAX];
        // a: p, the cut of p-q, the cut of q-r, r; b: the cut of q-p, p, s, the cut of s-q
        ASSERT_EQ(mivo_clip_near(a, 3, 4.0f, oa), 4);
        ASSERT_EQ(mivo_clip_near(b, 3, 4.0f, ob), 4);
        // The exact compare counts even a last-bit difference, and counting lets the failure
        // report how many edges split.
        apart += oa[1].p.x != ob[0].p.x || oa[1].p.y != ob[0].p.y || oa[1].p.z != ob[0].p.z;
    }
    EXPECT_EQ(apart, 0) << "shared edges cut at two corners";
}

}  // namespace

// The square-pixel perspective projects every point as the view form with pixel aspect 1.
TEST(Projection, SquarePixelPerspectiveIsTheViewFormAtAspectOne) {
    mivo_projection a = mivo_projection_perspective(0.9f, 1.0f, 320, 256);
    mivo_projection b = mivo_projection_perspective_view(0.9f, 1.0f, 320, 256, 1.0f);
    // The control: if the pixel aspect were ignored, the equalities below would hold for this one
    // as well.
    mivo_projection c = mivo_projection_perspective_view(0.9f, 1.0f, 320, 256, 1.25f);
    ASSERT_NE(a.project, nullptr);
    mat4 w = mat_rotate_ps1(100, 200, 300);
    w.m[2][3] = 400;
    bool differs = false;
    for (vec3 v : {v3(0, 0, 0), v3(100, -50, 30), v3(-2000, 700, -900), v3(5, 5, 395)}) {
        mivo_projected pa{}, pb{}, pc{};
        a.project(&a, &w, v, &pa, a.user);
        b.project(&b, &w, v, &pb, b.user);
        c.project(&c, &w, v, &pc, c.user);
        EXPECT_EQ(pa.x, pb.x);
        EXPECT_EQ(pa.y, pb.y);
        EXPECT_EQ(pa.depth, pb.depth);
        EXPECT_EQ(pa.behind, pb.behind);
        // A point on the camera axis lands in the middle at any aspect, so one differing point
        // among the four is enough.
        differs = differs || pa.x != pc.x;
    }
    EXPECT_TRUE(differs) << "another pixel aspect moves the picture";
    mivo_projection_destroy(&a);
    mivo_projection_destroy(&b);
    mivo_projection_destroy(&c);
}
