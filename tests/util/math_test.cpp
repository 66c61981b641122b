// The float kit and the console's fixed-point routines, with the worked values they must hit.
#include "util/math.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

namespace {

// Fills only r. The braces after m zero the translation and any entry a caller leaves out. Nothing
// bounds i and j, so pass at most three rows of three, with values that fit s16 because the cast
// would quietly wrap them.
mivo_gte_matrix rotation(std::initializer_list<std::initializer_list<int>> rows) {
    mivo_gte_matrix m{};
    int i = 0;
    for (auto row : rows) {
        int j = 0;
        for (int v : row) m.r[i][j++] = (s16)v;
        i++;
    }
    return m;
}

// Rotation entries carry 12 fraction bits, so 4096 stands for 1.0 and a product of two entries
// needs a shift right by 12.
mivo_gte_matrix identity_gte() { return rotation({{4096, 0, 0}, {0, 4096, 0}, {0, 0, 4096}}); }

// Compares r alone. Tests that care about the translation t must check it separately, as several
// below do.
bool same_rotation(const mivo_gte_matrix &a, const mivo_gte_matrix &b) {
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            if (a.r[i][j] != b.r[i][j]) return false;
    return true;
}

}  // namespace

TEST(FixedSine, TableEqualsTheDoublePrecisionSine) {
    // The 1024 entries cover the first quarter turn, at 4096 steps to the full turn. The peak at
    // step 1024 lies outside this loop; WorkedValues checks it through mivo_sin.
    for (int i = 0; i < 1024; i++) {
        double v = 4096.0 * sin(i * 2.0 * M_PI / 4096.0);
        int expect = (int)std::round(v);
        if (expect > 4096) expect = 4096;
        ASSERT_EQ(mivo_sin_table()[i], expect) << "entry " << i;
    }
}

TEST(FixedSine, WorkedValues) {
    struct sine_case {
        // Angles count 4096 to a turn, so 512 is 45 degrees and 4096 * 0.70711 = 2896.3 gives
        // 2896. The last row is -19968, five turns back plus 512, and must give the same pair.
        s32 ang, sin, cos;
    } cases[] = {
        {0, 0, 4096},       {1024, 4096, 0},  {2048, 0, -4096}, {3072, -4096, 0},
        {512, 2896, 2896},  {4096, 0, 4096},  {-1024, -4096, 0}, {-4096 * 5 + 512, 2896, 2896},
    };
    for (const sine_case &c : cases) {
        EXPECT_EQ(mivo_sin(c.ang), c.sin) << "sin " << c.ang;
        EXPECT_EQ(mivo_cos(c.ang), c.cos) << "cos " << c.ang;
    }
    // Four whole turns around zero. Masking with 4095 also wraps negative angles: -1 becomes 4095.
    // The half-turn check demands exact negation, so negative halves must not round differently
    // from positive ones.
    for (s32 a = -8192; a < 8192; a++) {
        ASSERT_EQ(mivo_sin(a), mivo_sin(a & 4095)) << a;
        ASSERT_EQ(mivo_cos(a), mivo_sin(a + 1024)) << a;
        ASSERT_EQ(mivo_sin(a + 2048), -mivo_sin(a)) << a;
    }
    // INT_MIN is a multiple of 4096 and so lands on angle 0. It is also the value that cannot be
    // negated in 32 bits.
    EXPECT_EQ(mivo_sin(INT_MIN), mivo_sin(0));
}

TEST(FixedRotation, WorkedMatrices) {
    const s16 zero[3] = {0, 0, 0};
    mivo_gte_matrix m{};
    mivo_rot_matrix_gte(zero, &m);
    EXPECT_TRUE(same_rotation(m, identity_gte()));
    mivo_rot_matrix_libgte(zero, &m);
    EXPECT_TRUE(same_rotation(m, identity_gte()));

    const s16 quarter_x[3] = {1024, 0, 0};
    // Set before the build, so that a builder clearing or rewriting t would show in the check
    // below.
    m.t[0] = 7;
    mivo_rot_matrix_gte(quarter_x, &m);
    EXPECT_TRUE(same_rotation(m, rotation({{4096, 0, 0}, {0, 0, -4096}, {0, 4096, 0}})));
    EXPECT_EQ(m.t[0], 7) << "the translation is not touched";
}

// With one angle set, the other two axis rotations are the identity, so the order in which a
// builder multiplies them cannot matter. With quarter turns about both x and y the order shows,
// and the two builders must differ. They are not interchangeable.
TEST(FixedRotation, BuildersAgreeOnOneAxisOnly) {
    for (int axis = 0; axis < 3; axis++)
        for (int a = -4096; a <= 4096; a++) {
            s16 r[3] = {0, 0, 0};
            r[axis] = (s16)a;
            mivo_gte_matrix g{}, l{};
            mivo_rot_matrix_gte(r, &g);
            mivo_rot_matrix_libgte(r, &l);
            ASSERT_TRUE(same_rotation(g, l)) << "axis " << axis << " angle " << a;
        }
    const s16 both[3] = {1024, 1024, 0};
    mivo_gte_matrix g{}, l{};
    mivo_rot_matrix_gte(both, &g);
    mivo_rot_matrix_libgte(both, &l);
    EXPECT_FALSE(same_rotation(g, l));
}

// The negation comes before the shift: (-(a*b)) >> 12 and -((a*b) >> 12) differ for odd
// products. These angles give entries where the two orders disagree.
TEST(FixedRotation, NegationBeforeShift) {
    // The right shift rounds down, which is why the order counts: for a product of 4097, (-4097)
    // >> 12 is -2 but -(4097 >> 12) is -1. Products that are multiples of 4096 give the same
    // either way, so replacement angles must avoid them; the EXPECT_NE below guards this.
    const s16 r[3] = {100, 200, 300};
    mivo_gte_matrix g{}, l{};
    mivo_rot_matrix_gte(r, &g);
    mivo_rot_matrix_libgte(r, &l);
    s32 sy = mivo_sin(200), cy = mivo_cos(200), sz = mivo_sin(300), sx = mivo_sin(100);
    EXPECT_EQ(l.r[0][1], (s16)((-(cy * sz)) >> 12));
    EXPECT_NE((-(cy * sz)) >> 12, -((cy * sz) >> 12)) << "the case must tell the orders apart";
    EXPECT_EQ(l.r[1][2], (s16)((-(sx * cy)) >> 12));
    // This entry is a lone sine with no product to shift, so its negation is exact.
    EXPECT_EQ(g.r[2][0], -sy);
}

TEST(FixedRotation, ApplyAboutZAndX) {
    mivo_gte_matrix m = identity_gte();
    m.t[2] = 99;
    mivo_rot_matrix_z_apply(1024, &m);
    EXPECT_TRUE(same_rotation(m, rotation({{0, -4096, 0}, {4096, 0, 0}, {0, 0, 4096}})));
    mivo_gte_matrix x = identity_gte();
    mivo_rot_matrix_x_apply(1024, &x);
    const s16 quarter_x[3] = {1024, 0, 0};
    mivo_gte_matrix built{};
    mivo_rot_matrix_gte(quarter_x, &built);
    EXPECT_TRUE(same_rotation(x, built));
    EXPECT_EQ(m.t[2], 99);
}

TEST(FixedMatrix, ApplyLongVector) {
    mivo_gte_matrix id = identity_gte();
    // The identity must hand back each component unchanged. 32768 and -100000 do not fit 16 bits,
    // and -1 would turn into 0 if a negative value were rounded towards zero after being split or
    // shifted.
    const s32 v[3] = {-1, 32768, -100000};
    s32 out[3];
    mivo_apply_matrix_lv(&id, v, out);
    EXPECT_EQ(out[0], -1);
    EXPECT_EQ(out[1], 32768);
    EXPECT_EQ(out[2], -100000);
    // INT_MIN * 4096 is -2^43, so the products need more than 32 bits even though the results fit.
    const s32 extreme[3] = {INT_MIN, INT_MAX, 0};
    mivo_apply_matrix_lv(&id, extreme, out);
    EXPECT_EQ(out[0], INT_MIN);
    EXPECT_EQ(out[1], INT_MAX);
}

TEST(FixedMatrix, CompositionSaturatesRotationsOnly) {
    mivo_gte_matrix id = identity_gte();
    // Row 0 times column 0 of b is 3 * 32767 * 32767, which after the shift is about 786,000 and
    // clamps to 32767; row 1 clamps at the other end. Row 2 stays small, to show an unclamped
    // result being rounded down.
    mivo_gte_matrix a = rotation({{32767, 32767, 32767}, {-32768, -32768, -32768}, {1, 0, 0}});
    mivo_gte_matrix b = rotation({{32767, 0, 0}, {32767, 0, 0}, {32767, 0, 0}});
    a.t[0] = 5;
    b.t[0] = 65537;  // acts as 1 through the 16-bit registers
    b.t[1] = 40000;  // acts as 40000 - 65536
    b.t[2] = 3;
    mivo_gte_matrix out{};
    mivo_gte_comp(&a, &b, &out);
    EXPECT_EQ(out.r[0][0], 32767);
    EXPECT_EQ(out.r[1][0], -32768);
    EXPECT_EQ(out.r[2][0], 7);  // 32767 >> 12
    // The sum is 32767 * (1 - 25536 + 3) = -836607044, which shifts down to -204250. The
    // translation of a is added after the shift, giving -204245. The 64-bit casts keep the
    // expected value itself from overflowing.
    s64 t0 = ((s64)32767 * 1 + (s64)32767 * (40000 - 65536) + (s64)32767 * 3) >> 12;
    EXPECT_EQ(out.t[0], (s32)(t0 + 5)) << "translations are not saturated";
    s64 t1 = ((s64)-32768 * 1 + (s64)-32768 * (40000 - 65536) + (s64)-32768 * 3) >> 12;
    EXPECT_EQ(out.t[1], (s32)t1);
    EXPECT_GT(t1, 32767) << "the case must pass 16 bits";

    // The identity on the left must reproduce r with its translation, which makes left the
    // reference for the in-place call that follows.
    mivo_gte_matrix r{};
    const s16 angles[3] = {300, 700, 1100};
    mivo_rot_matrix_gte(angles, &r);
    r.t[0] = 10;
    mivo_gte_matrix left{};
    mivo_gte_comp(&id, &r, &left);
    EXPECT_TRUE(same_rotation(left, r));
    EXPECT_EQ(left.t[0], 10);
    mivo_gte_comp(&r, &id, &r);
    EXPECT_TRUE(same_rotation(r, left)) << "out may be an input";
}

TEST(FixedMatrix, ScaleUsesTheLow16Bits) {
    mivo_gte_matrix m = identity_gte();
    // The third factor, 67584, keeps 2048 in its low 16 bits. The middle one doubles: 4096 * 8192
    // >> 12 = 8192.
    const s32 s[3] = {65536, 8192, 65536 + 2048};
    mivo_gte_scale(&m, s);
    EXPECT_EQ(m.r[0][0], 0) << "65,536 acts as 0";
    EXPECT_EQ(m.r[1][1], 8192);
    EXPECT_EQ(m.r[2][2], 2048);
    mivo_gte_matrix sat = identity_gte();
    // One times either end of the signed 16-bit range must come back as that same end, without
    // wrapping.
    const s32 huge[3] = {32767, -32768, 1};
    mivo_gte_scale(&sat, huge);
    EXPECT_EQ(sat.r[0][0], 32767);
    EXPECT_EQ(sat.r[1][1], -32768);
}

TEST(FixedMatrix, FromAndToFloat) {
    mat4 f = mat_identity();
    // Rotation entries are multiplied by 4096 and clamped to 16 bits: 8.0 gives 32768, one too
    // many, and becomes 32767, while -9.0 gives -36864 and becomes -32768. Of the two ties below,
    // the first rules out rounding halves up and the second rules out truncation.
    f.m[0][0] = 8.0f;
    f.m[0][1] = 0.5f / 4096.0f;   // a tie, rounded to even: 0
    f.m[0][2] = 1.5f / 4096.0f;   // a tie, rounded to even: 2
    f.m[1][0] = -9.0f;
    f.m[0][3] = 2.5f;             // ties to even, not clamped
    f.m[1][3] = 100000.4f;
    // Translations are not scaled by 4096 and may pass 16 bits, but a value beyond the 32-bit
    // range stops at INT_MAX.
    f.m[2][3] = 1e20f;
    mivo_gte_matrix g = mivo_gte_from_mat4(f);
    EXPECT_EQ(g.r[0][0], 32767);
    EXPECT_EQ(g.r[0][1], 0);
    EXPECT_EQ(g.r[0][2], 2);
    EXPECT_EQ(g.r[1][0], -32768);
    EXPECT_EQ(g.r[1][1], 4096);
    EXPECT_EQ(g.t[0], 2);
    EXPECT_EQ(g.t[1], 100000);
    EXPECT_EQ(g.t[2], INT_MAX);
    mat4 back = mivo_gte_to_mat4(&g);
    EXPECT_FLOAT_EQ(back.m[1][1], 1.0f);
    EXPECT_FLOAT_EQ(back.m[1][3], 100000.0f);
    EXPECT_FLOAT_EQ(back.m[3][3], 1.0f);
}

TEST(FixedVector, Normalise) {
    struct normal_case {
        s16 in[3], out[3];
    } cases[] = {
        {{0, 0, 0}, {0, 0, 0}},
        {{4096, 0, 0}, {4096, 0, 0}},
        {{0, -4096, 0}, {0, -4096, 0}},
        {{1, 0, 0}, {4096, 0, 0}},
        {{3, 4, 0}, {2457, 3276, 0}},
    };
    // Results are scaled to length 4096 and cut, not rounded: for (3, 4, 0) the length is 5, so 3
    // * 4096 / 5 = 2457.6 gives 2457. The zero vector has no direction and must stay zero.
    for (const normal_case &c : cases) {
        s16 out[3];
        mivo_vector_normal_s(c.in, out);
        EXPECT_EQ(out[0], c.out[0]) << c.in[0] << "," << c.in[1] << "," << c.in[2];
        EXPECT_EQ(out[1], c.out[1]);
        EXPECT_EQ(out[2], c.out[2]);
    }
    // The longest vectors wrap the 32-bit sum of squares; that must stay defined.
    const s16 longest[3] = {-32768, -32768, -32768};
    s16 out[3];
    // Only completion is asked of this call; out is filled again from in_place before it is read.
    mivo_vector_normal_s(longest, out);
    const s16 in_place[3] = {300, -400, 1200};
    s16 same[3] = {300, -400, 1200};
    mivo_vector_normal_s(same, same);
    mivo_vector_normal_s(in_place, out);
    EXPECT_EQ(same[2], out[2]) << "out may be the input";
}

TEST(FixedScalar, SquareRoot) {
    struct root_case {
        s32 v, root;
    } cases[] = {{0, 0},      {-1, 0},     {100, 10},     {99, 9}, {16777216, 4096},
                 {4, 2},      {1, 1},      {65536, 256},  {INT_MAX, 46152}};
    // Roots are whole numbers, with 99 giving 9, and negative input gives 0. The INT_MAX row holds
    // the routine's own approximation: the true root is about 46340, yet 46152 is expected. A more
    // exact square root would fail here.
    for (const root_case &c : cases) EXPECT_EQ(mivo_square_root0(c.v), c.root) << c.v;
}

TEST(FixedScalar, ArcTangent) {
    // These three checks must run before mivo_ratan2_set_table, since the table it installs
    // changes the path later calls take.
    EXPECT_EQ(mivo_ratan2(1, 1), 512) << "before any table the float path serves";
    EXPECT_EQ(mivo_ratan2(0, -5), 2048);
    EXPECT_EQ(mivo_ratan2(-1, 0), -1024);

    // A table shaped like the game's: entry i the angle of the slope i / 1024.
    std::vector<s16> tab(MIVO_RATAN_ENTRIES);
    // Entry 0 is raised from 0 to 3 so that a lookup there can be seen: (0, -5) must now give
    // 2045, where the float path gave 2048. The origin must still give 0, so it cannot come from
    // that entry.
    for (int i = 0; i < MIVO_RATAN_ENTRIES; i++)
        tab[i] = (s16)std::lround(atan(i / 1024.0) * 2048.0 / M_PI) + (i == 0 ? 3 : 0);
    mivo_ratan2_set_table(tab.data());
    EXPECT_EQ(mivo_ratan2(0, 0), 0);
    EXPECT_EQ(mivo_ratan2(0, -5), 2048 - tab[0]);
    EXPECT_EQ(mivo_ratan2(-1, 1), -mivo_ratan2(1, 1));
    // On the diagonal the angle is taken back from the quarter turn: tab[1024] is 512, and 1024 -
    // 512 is 512 again.
    EXPECT_EQ(mivo_ratan2(1, 1), 1024 - tab[1024]);
    // Scaling y by 1024 first would need 2^35, too wide for 32 bits. Scaling x down instead keeps
    // the index: 2^26 / 1024 = 65536, and 2^25 / 65536 = 512.
    EXPECT_EQ(mivo_ratan2(1 << 25, 1 << 26), tab[512]) << "wide values divide the other way";
    // INT_MIN has no positive counterpart in 32 bits, so taking magnitudes is the risk here.
    // Whatever the inputs, the angle must stay within half a turn either way.
    for (s32 y : {INT_MIN, INT_MIN + 1, -1, 0, 1, INT_MAX})
        for (s32 x : {INT_MIN, INT_MIN + 1, -1, 0, 1, INT_MAX}) {
            s32 a = mivo_ratan2(y, x);
            EXPECT_TRUE(a >= -2048 && a <= 2048) << y << "," << x;
        }
}

TEST(FloatKit, VectorsAndMatrices) {
    vec3 zero = v3(0, 0, 0);
    // A zero vector has no length to divide by; it must come back as zero, not as NaN.
    vec3 n = v3_norm(zero);
    EXPECT_EQ(n.x, 0.0f);
    vec3 u = v3_norm(v3(3, 0, 4));
    EXPECT_FLOAT_EQ(u.x, 0.6f);
    EXPECT_FLOAT_EQ(v3_len(v3_cross(v3(1, 0, 0), v3(0, 1, 0))), 1.0f);
    EXPECT_FLOAT_EQ(v3_dot(v3_sub(v3(2, 2, 2), v3(1, 1, 1)), v3_add(v3(1, 0, 0), v3(0, 1, 0))), 2.0f);

    // An all-zero matrix has no inverse. Both inversion functions answer with the identity, so
    // callers get finite numbers but no sign of failure.
    mat4 singular{};
    mat4 inv = mat_invert(singular);
    mat4 id = mat_identity();
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) {
            EXPECT_EQ(inv.m[i][j], id.m[i][j]);
            EXPECT_EQ(mat_inverse_affine(singular).m[i][j], id.m[i][j]);
        }

    // Scale applies first, then rotation, then translation. The bottom row stays 0, 0, 0, 1, as
    // the affine inverse needs, and the uneven scale means a transposed rotation would not do as
    // the inverse.
    mat4 m = mat_mul(mat_translate(5, -2, 7), mat_mul(mat_rotate_ps1(300, 1000, -200), mat_scale(2, 3, 4)));
    for (mat4 r : {mat_invert(m), mat_inverse_affine(m)}) {
        mat4 p = mat_mul(m, r);
        for (int i = 0; i < 4; i++)
            for (int j = 0; j < 4; j++) EXPECT_NEAR(p.m[i][j], i == j ? 1.0f : 0.0f, 1e-5f);
    }
    // A point takes the translation, so z is 1 + 3 = 4; a direction ignores it and keeps 1.
    vec3 q = mat_transform_point(mat_translate(1, 2, 3), v3(1, 1, 1));
    EXPECT_FLOAT_EQ(q.z, 4.0f);
    vec3 d = mat_transform_dir(mat_translate(1, 2, 3), v3(1, 1, 1));
    EXPECT_FLOAT_EQ(d.z, 1.0f);
}

// Each float builder has one fixed-point partner with the same axis order: mat_rotate_ps1 with the
// gte builder, mat_rotate_xyz with the libgte one. The allowance of 3 units in 4096 absorbs the
// rounded sines and the shifts.
TEST(FloatKit, RotationsMatchTheFixedPointBuilders) {
    const s16 angles[3] = {300, -700, 1500};
    mivo_gte_matrix g{}, l{};
    mivo_rot_matrix_gte(angles, &g);
    mivo_rot_matrix_libgte(angles, &l);
    mat4 fg = mat_rotate_ps1(angles[0], angles[1], angles[2]);
    mat4 fl = mat_rotate_xyz(angles[0], angles[1], angles[2]);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            EXPECT_NEAR(fg.m[i][j] * 4096, g.r[i][j], 3) << i << j;
            EXPECT_NEAR(fl.m[i][j] * 4096, l.r[i][j], 3) << i << j;
        }
}

TEST(FloatKit, ProjectDividesByAtLeastOne) {
    mat4 proj{};
    proj.m[0][0] = 100;
    proj.m[1][1] = 100;
    proj.m[0][3] = 256;
    vec3 view;
    f32 sx, sy, iz;
    // The depth 0.5 is raised to 1 for the divide only, and view.z still reports 0.5. The 256 is
    // part of the projected x before the divide: (100 * 1 + 256) * 1 = 356.
    mivo_project(mat_identity(), proj, v3(1, 2, 0.5f), &view, &sx, &sy, &iz);
    EXPECT_FLOAT_EQ(iz, 1.0f);
    EXPECT_FLOAT_EQ(sx, 356.0f);
    EXPECT_FLOAT_EQ(sy, 200.0f);
    EXPECT_FLOAT_EQ(view.z, 0.5f);
    // Here the depth is 1 + 3 = 4, so the 256 shrinks along with the rest and sx is 89. The view
    // output is optional and may be null.
    mivo_project(mat_translate(0, 0, 3), proj, v3(1, 2, 1), nullptr, &sx, &sy, &iz);
    EXPECT_FLOAT_EQ(iz, 0.25f);
    EXPECT_FLOAT_EQ(sx, (100 + 256) * 0.25f);
}

// The single-precision arc functions are the library's own, bit for bit, across their domain,
// at its edges and outside it.
TEST(FloatKit, ArcFunctionsAreTheLibrarys) {
    const f32 args[] = {-1.5f, -1.0f, -0.999f, -0.5f, -1e-7f, 0.0f, 1e-7f, 0.25f, 0.5f, 0.70710677f, 0.999f, 1.0f, 1.5f};
    for (f32 v : args) {
        SCOPED_TRACE(v);
        const f32 s = mivo_asin(v), c = mivo_acos(v);
        // NaN never equals itself, so the EXPECT_EQ checks below cannot serve outside -1 to 1. Arc
        // sine and arc cosine share that domain, so one test covers both.
        if (std::isnan(asinf(v))) {
            EXPECT_TRUE(std::isnan(s));
            EXPECT_TRUE(std::isnan(c));
            continue;
        }
        EXPECT_EQ(s, asinf(v));
        EXPECT_EQ(c, acosf(v));
    }
    const f32 pairs[][2] = {{0, 1}, {1, 0}, {0, -1}, {-1, 0}, {1, 1}, {-1, -1}, {3, -4}, {-0.0f, -1}, {0, 0}, {1e-30f, 1e30f}};
    for (const auto &p : pairs) {
        SCOPED_TRACE(testing::Message() << p[0] << ", " << p[1]);
        EXPECT_EQ(mivo_atan2(p[0], p[1]), atan2f(p[0], p[1]));
        // Positive and negative zero compare equal, so the sign bit needs its own check. The sign
        // of a zero y also matters: (-0.0, -1) gives minus pi where (0, -1) gives plus pi.
        EXPECT_EQ(std::signbit(mivo_atan2(p[0], p[1])), std::signbit(atan2f(p[0], p[1])));
    }
    // Literal values of pi / 4 and pi, which do not lean on the library calls used as the
    // reference above.
    EXPECT_FLOAT_EQ(mivo_atan2(1, 1), 0.78539819f);
    EXPECT_FLOAT_EQ(mivo_acos(-1), 3.14159274f);
}
