// math.cpp -- the float kit and the console's fixed-point geometry routines.
//
// The three computed tables are built at compile time, so concurrent first uses need no
// guard. The arc tangent's table comes from the game's executable at run time.
#include "util/math.h"

#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>

namespace {

// ---- Tables ------------------------------------------------------------------------------

constexpr long double PI_L = 3.14159265358979323846264338327950288L;

// Taylor series of sin and cos about 0, for |x| <= pi/4, in extended precision so that the
// rounded table entries equal those computed from the double-precision library sine.
constexpr long double series_sin(long double x) {
    long double term = x, sum = x;
    for (int k = 1; k < 16; k++) {
        term *= -x * x / ((2 * k) * (2 * k + 1));
        sum += term;
    }
    return sum;
}

constexpr long double series_cos(long double x) {
    long double term = 1, sum = 1;
    for (int k = 1; k < 16; k++) {
        term *= -x * x / ((2 * k - 1) * (2 * k));
        sum += term;
    }
    return sum;
}

struct sin_table {
    s16 v[1024];
};

constexpr sin_table build_sin_table() {
    sin_table t{};
    for (int i = 0; i < 1024; i++) {
        // Angles past an eighth of a turn are taken as the cosine of the rest of the quarter.
        long double s = i <= 512 ? series_sin(i * 2 * PI_L / 4096)
                                 : series_cos((1024 - i) * 2 * PI_L / 4096);
        long double scaled = 4096 * s + 0.5L;  // s >= 0: halves round away from zero
        int r = (int)scaled;
        t.v[i] = (s16)(r > 4096 ? 4096 : r);
    }
    return t;
}

constexpr sin_table SIN_TABLE = build_sin_table();

// Entry k: the largest t with t * t * (k + 64) <= 2^30, the normalisation factor.
// Entry k of the square-root table: the largest t with t * t <= (k + 64) * 2^18.
struct root_tables {
    s16 vns[192];
    s16 sqrt0[192];
};

// The largest t with t * t * scale <= limit, by bisection so that building the tables stays
// within every compiler's constant-evaluation step limit.
constexpr s64 largest_root(s64 limit, s64 scale) {
    s64 lo = 0, hi = 1;
    while (hi * hi * scale <= limit) hi *= 2;
    while (hi - lo > 1) {
        s64 mid = lo + (hi - lo) / 2;
        if (mid * mid * scale <= limit) lo = mid; else hi = mid;
    }
    return lo;
}

constexpr root_tables build_root_tables() {
    root_tables t{};
    for (int k = 0; k < 192; k++) {
        t.vns[k] = (s16)largest_root((s64)1 << 30, k + 64);
        t.sqrt0[k] = (s16)largest_root((s64)(k + 64) << 18, 1);
    }
    return t;
}

constexpr root_tables ROOTS = build_root_tables();

static_assert(SIN_TABLE.v[0] == 0 && SIN_TABLE.v[512] == 2896 && SIN_TABLE.v[1020] == 4096);
static_assert(ROOTS.vns[0] == 4096 && ROOTS.sqrt0[0] == 4096);

s16 g_ratan_tab[MIVO_RATAN_ENTRIES];
std::atomic<bool> g_ratan_ready{false};

// ---- Fixed-point helpers ---------------------------------------------------------------------

// The console's count of leading sign bits: the bits from bit 31 down that equal bit 31.
// Only called when not all 32 bits are equal.
int leading_sign_bits(s32 v) {
    u32 u = (u32)v;
    return std::countl_zero(v < 0 ? ~u : u);
}

bool all_bits_equal(s32 v) { return v == 0 || v == -1; }

// A 64-bit sum of 4.12 products brought back to a 16-bit entry, saturating.
s16 sat16(s64 v) {
    if (v < -((s64)1 << 27)) return -32768;
    if ((v >> 12) > 32767) return 32767;
    return (s16)(v >> 12);
}

// Angles below -0x7FFFFFFF have no positive twin; they are taken as the nearest that does.
s32 magnitude(s32 v) {
    if (v == INT32_MIN) return INT32_MAX;
    return v < 0 ? -v : v;
}

}  // namespace

const s16 mivo_sin_tab[1024] = {
#define ROW(i) SIN_TABLE.v[i], SIN_TABLE.v[i + 1], SIN_TABLE.v[i + 2], SIN_TABLE.v[i + 3]
#define ROW16(i) ROW(i), ROW(i + 4), ROW(i + 8), ROW(i + 12)
#define ROW64(i) ROW16(i), ROW16(i + 16), ROW16(i + 32), ROW16(i + 48)
#define ROW256(i) ROW64(i), ROW64(i + 64), ROW64(i + 128), ROW64(i + 192)
    ROW256(0), ROW256(256), ROW256(512), ROW256(768)
#undef ROW256
#undef ROW64
#undef ROW16
#undef ROW
};

// ---- Float kit ---------------------------------------------------------------------------

vec3 v3(f32 x, f32 y, f32 z) { return vec3{x, y, z}; }
vec3 v3_add(vec3 a, vec3 b) { return vec3{a.x + b.x, a.y + b.y, a.z + b.z}; }
vec3 v3_sub(vec3 a, vec3 b) { return vec3{a.x - b.x, a.y - b.y, a.z - b.z}; }
vec3 v3_scale(vec3 a, f32 s) { return vec3{a.x * s, a.y * s, a.z * s}; }
f32 v3_dot(vec3 a, vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

vec3 v3_cross(vec3 a, vec3 b) {
    return vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

f32 v3_len(vec3 a) { return sqrtf(v3_dot(a, a)); }

vec3 v3_norm(vec3 a) {
    f32 len = v3_len(a);
    return len > 1e-8f ? v3_scale(a, 1.0f / len) : a;
}

mat4 mat_identity(void) {
    mat4 r{};
    for (int i = 0; i < 4; i++) r.m[i][i] = 1.0f;
    return r;
}

mat4 mat_mul(mat4 a, mat4 b) {
    mat4 r{};
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) {
            f32 s = 0;
            for (int k = 0; k < 4; k++) s += a.m[i][k] * b.m[k][j];
            r.m[i][j] = s;
        }
    return r;
}

mat4 mat_translate(f32 x, f32 y, f32 z) {
    mat4 r = mat_identity();
    r.m[0][3] = x;
    r.m[1][3] = y;
    r.m[2][3] = z;
    return r;
}

mat4 mat_scale(f32 x, f32 y, f32 z) {
    mat4 r{};
    r.m[0][0] = x;
    r.m[1][1] = y;
    r.m[2][2] = z;
    r.m[3][3] = 1.0f;
    return r;
}

namespace {

struct float_angles {
    f32 sx, cx, sy, cy, sz, cz;
};

float_angles float_sincos(s16 rx, s16 ry, s16 rz) {
    const f32 unit = 0.0015339808f;  // 2 pi / 4096
    f32 ax = (f32)rx * unit, ay = (f32)ry * unit, az = (f32)rz * unit;
    return float_angles{sinf(ax), cosf(ax), sinf(ay), cosf(ay), sinf(az), cosf(az)};
}

mat4 rotation_rows(const f32 rows[3][3]) {
    mat4 r = mat_identity();
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) r.m[i][j] = rows[i][j];
    return r;
}

}  // namespace

mat4 mat_rotate_ps1(s16 rx, s16 ry, s16 rz) {
    float_angles a = float_sincos(rx, ry, rz);
    const f32 rows[3][3] = {
        {a.cy * a.cz, a.sy * a.cz * a.sx - a.cx * a.sz, a.sy * a.cz * a.cx + a.sx * a.sz},
        {a.sz * a.cy, a.sy * a.sz * a.sx + a.cx * a.cz, a.sy * a.sz * a.cx - a.cz * a.sx},
        {-a.sy, a.sx * a.cy, a.cx * a.cy},
    };
    return rotation_rows(rows);
}

mat4 mat_rotate_xyz(s16 rx, s16 ry, s16 rz) {
    float_angles a = float_sincos(rx, ry, rz);
    const f32 rows[3][3] = {
        {a.cy * a.cz, -a.cy * a.sz, a.sy},
        {a.sx * a.sy * a.cz + a.cx * a.sz, a.cx * a.cz - a.sx * a.sy * a.sz, -a.sx * a.cy},
        {-a.cx * a.sy * a.cz + a.sx * a.sz, a.sx * a.cz + a.cx * a.sy * a.sz, a.cx * a.cy},
    };
    return rotation_rows(rows);
}

vec3 mat_transform_point(mat4 m, vec3 p) {
    return vec3{m.m[0][0] * p.x + m.m[0][1] * p.y + m.m[0][2] * p.z + m.m[0][3],
                m.m[1][0] * p.x + m.m[1][1] * p.y + m.m[1][2] * p.z + m.m[1][3],
                m.m[2][0] * p.x + m.m[2][1] * p.y + m.m[2][2] * p.z + m.m[2][3]};
}

vec3 mat_transform_dir(mat4 m, vec3 p) {
    return vec3{m.m[0][0] * p.x + m.m[0][1] * p.y + m.m[0][2] * p.z,
                m.m[1][0] * p.x + m.m[1][1] * p.y + m.m[1][2] * p.z,
                m.m[2][0] * p.x + m.m[2][1] * p.y + m.m[2][2] * p.z};
}

mat4 mat_inverse_affine(mat4 m) {
    const f32(*a)[4] = m.m;
    f32 c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1];
    f32 c01 = a[1][2] * a[2][0] - a[1][0] * a[2][2];
    f32 c02 = a[1][0] * a[2][1] - a[1][1] * a[2][0];
    f32 det = a[0][0] * c00 + a[0][1] * c01 + a[0][2] * c02;
    if (fabsf(det) < 1e-12f) return mat_identity();
    f32 id = 1.0f / det;
    mat4 r = mat_identity();
    r.m[0][0] = c00 * id;
    r.m[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) * id;
    r.m[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) * id;
    r.m[1][0] = c01 * id;
    r.m[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) * id;
    r.m[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) * id;
    r.m[2][0] = c02 * id;
    r.m[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) * id;
    r.m[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) * id;
    for (int i = 0; i < 3; i++)
        r.m[i][3] = -(r.m[i][0] * a[0][3] + r.m[i][1] * a[1][3] + r.m[i][2] * a[2][3]);
    return r;
}

namespace {

// The determinant of m with row `skip_r` and column `skip_c` removed.
f32 minor3(const mat4 &m, int skip_r, int skip_c) {
    f32 s[3][3];
    for (int i = 0, si = 0; i < 4; i++) {
        if (i == skip_r) continue;
        for (int j = 0, sj = 0; j < 4; j++) {
            if (j == skip_c) continue;
            s[si][sj++] = m.m[i][j];
        }
        si++;
    }
    return s[0][0] * (s[1][1] * s[2][2] - s[1][2] * s[2][1]) -
           s[0][1] * (s[1][0] * s[2][2] - s[1][2] * s[2][0]) +
           s[0][2] * (s[1][0] * s[2][1] - s[1][1] * s[2][0]);
}

}  // namespace

mat4 mat_invert(mat4 m) {
    f32 cof[4][4];
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) cof[i][j] = ((i + j) & 1 ? -1.0f : 1.0f) * minor3(m, i, j);
    f32 det = 0;
    for (int j = 0; j < 4; j++) det += m.m[0][j] * cof[0][j];
    if (fabsf(det) < 1e-20f) return mat_identity();
    f32 id = 1.0f / det;
    mat4 r;
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) r.m[i][j] = cof[j][i] * id;
    return r;
}

void mivo_project(mat4 view, mat4 proj, vec3 model, vec3 *view_out, f32 *sx, f32 *sy,
                  f32 *inv_z) {
    vec3 p = mat_transform_point(view, model);
    if (view_out) *view_out = p;
    f32 iz = 1.0f / (p.z > 1.0f ? p.z : 1.0f);
    const f32(*q)[4] = proj.m;
    if (sx) *sx = (q[0][0] * p.x + q[0][1] * p.y + q[0][2] * p.z + q[0][3]) * iz;
    if (sy) *sy = (q[1][0] * p.x + q[1][1] * p.y + q[1][2] * p.z + q[1][3]) * iz;
    if (inv_z) *inv_z = iz;
}

f32 mivo_asin(f32 v) { return asinf(v); }
f32 mivo_acos(f32 v) { return acosf(v); }
f32 mivo_atan2(f32 y, f32 x) { return atan2f(y, x); }

// ---- Console fixed point -------------------------------------------------------------------
// Every negated term is negated before its shift, never after: the two round differently.

void mivo_rot_matrix_gte(const s16 r[3], mivo_gte_matrix *m) {
    s32 sx = mivo_sin(r[0]), cx = mivo_cos(r[0]);
    s32 sy = mivo_sin(r[1]), cy = mivo_cos(r[1]);
    s32 sz = mivo_sin(r[2]), cz = mivo_cos(r[2]);
    s32 czsy = (cz * sy) >> 12;
    s32 sysz = (sy * sz) >> 12;
    m->r[0][0] = (s16)((cy * cz) >> 12);
    m->r[0][1] = (s16)((((-cx) * sz) >> 12) + ((sx * czsy) >> 12));
    m->r[0][2] = (s16)(((cx * czsy) >> 12) + ((sx * sz) >> 12));
    m->r[1][0] = (s16)((cy * sz) >> 12);
    m->r[1][1] = (s16)(((cx * cz) >> 12) + ((sx * sysz) >> 12));
    m->r[1][2] = (s16)(((cx * sysz) >> 12) + (((-sx) * cz) >> 12));
    m->r[2][0] = (s16)-sy;
    m->r[2][1] = (s16)((sx * cy) >> 12);
    m->r[2][2] = (s16)((cx * cy) >> 12);
}

void mivo_rot_matrix_libgte(const s16 r[3], mivo_gte_matrix *m) {
    s32 sx = mivo_sin(r[0]), cx = mivo_cos(r[0]);
    s32 sy = mivo_sin(r[1]), cy = mivo_cos(r[1]);
    s32 sz = mivo_sin(r[2]), cz = mivo_cos(r[2]);
    s32 czmsy = (cz * -sy) >> 12;
    s32 szmsy = (-sy * sz) >> 12;
    m->r[0][0] = (s16)((cy * cz) >> 12);
    m->r[0][1] = (s16)((-(cy * sz)) >> 12);
    m->r[0][2] = (s16)sy;
    m->r[1][0] = (s16)(((cx * sz) >> 12) - ((sx * czmsy) >> 12));
    m->r[1][1] = (s16)(((cx * cz) >> 12) + ((sx * szmsy) >> 12));
    m->r[1][2] = (s16)((-(sx * cy)) >> 12);
    m->r[2][0] = (s16)(((cx * czmsy) >> 12) + ((sx * sz) >> 12));
    m->r[2][1] = (s16)(((sx * cz) >> 12) - ((cx * szmsy) >> 12));
    m->r[2][2] = (s16)((cx * cy) >> 12);
}

namespace {

void rotate_rows(s32 a, mivo_gte_matrix *m, int first, int second) {
    s32 s = mivo_sin(a), c = mivo_cos(a);
    for (int j = 0; j < 3; j++) {
        s32 u = m->r[first][j], v = m->r[second][j];
        m->r[first][j] = (s16)((c * u - s * v) >> 12);
        m->r[second][j] = (s16)((s * u + c * v) >> 12);
    }
}

}  // namespace

void mivo_rot_matrix_z_apply(s32 a, mivo_gte_matrix *m) { rotate_rows(a, m, 0, 1); }

void mivo_rot_matrix_x_apply(s32 a, mivo_gte_matrix *m) { rotate_rows(a, m, 1, 2); }

void mivo_apply_matrix_lv(const mivo_gte_matrix *m, const s32 v[3], s32 out[3]) {
    // Split each component by magnitude into bits 15 and up and bits 0..14, both signed, so
    // that no product leaves the 32 bits the console multiplies in.
    s64 hi[3], lo[3];
    for (int i = 0; i < 3; i++) {
        s64 mag = v[i] < 0 ? -(s64)v[i] : (s64)v[i];
        hi[i] = v[i] < 0 ? -(mag >> 15) : mag >> 15;
        lo[i] = v[i] < 0 ? -(mag & 0x7FFF) : mag & 0x7FFF;
    }
    s32 result[3];
    for (int r = 0; r < 3; r++) {
        s64 h = 0, l = 0;
        for (int k = 0; k < 3; k++) {
            h += (s64)m->r[r][k] * hi[k];
            l += (s64)m->r[r][k] * lo[k];
        }
        result[r] = (s32)(u32)(u64)((l >> 12) + 8 * h);
    }
    memcpy(out, result, sizeof result);
}

void mivo_gte_comp(const mivo_gte_matrix *a, const mivo_gte_matrix *b, mivo_gte_matrix *out) {
    mivo_gte_matrix o;
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
            s64 sum = 0;
            for (int k = 0; k < 3; k++) sum += (s64)a->r[i][k] * b->r[k][j];
            o.r[i][j] = sat16(sum);
        }
        // The console passes the translation through 16-bit registers.
        s64 sum = 0;
        for (int k = 0; k < 3; k++) sum += (s64)a->r[i][k] * (s16)(u16)(u32)b->t[k];
        o.t[i] = (s32)(u32)(u64)((sum >> 12) + a->t[i]);
    }
    *out = o;
}

void mivo_gte_scale(mivo_gte_matrix *m, const s32 s[3]) {
    for (int i = 0; i < 3; i++) {
        s32 f = (s16)(u16)(u32)s[i];
        for (int j = 0; j < 3; j++) m->r[j][i] = sat16((s64)m->r[j][i] * f);
    }
}

namespace {

// Nearest integer, ties to even, held inside [lo, hi]; NaN as 0.
s32 round_clamp(f32 v, s32 lo, s32 hi) {
    if (std::isnan(v)) return 0;
    f32 r = nearbyintf(v);
    if (r >= (f32)hi) return hi;
    if (r <= (f32)lo) return lo;
    return (s32)r;
}

}  // namespace

mivo_gte_matrix mivo_gte_from_mat4(mat4 m) {
    mivo_gte_matrix g;
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) g.r[i][j] = (s16)round_clamp(m.m[i][j] * 4096.0f, -32768, 32767);
        // Translations are not clamped; only values no s32 can hold are held at its ends.
        g.t[i] = round_clamp(m.m[i][3], INT32_MIN, INT32_MAX);
    }
    return g;
}

mat4 mivo_gte_to_mat4(const mivo_gte_matrix *g) {
    mat4 m = mat_identity();
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) m.m[i][j] = (f32)g->r[i][j] * (1.0f / 4096.0f);
        m.m[i][3] = (f32)g->t[i];
    }
    return m;
}

void mivo_vector_normal_s(const s16 in[3], s16 out[3]) {
    // The console sums the squares in 32 bits; the sum wraps there for the longest vectors.
    u32 sum = 0;
    for (int i = 0; i < 3; i++) sum += (u32)((s32)in[i] * (s32)in[i]);
    s32 n = (s32)sum;
    int shift;
    if (all_bits_equal(n)) {
        shift = 31;
        n = (s32)((u32)n << 8);
    } else {
        int e = leading_sign_bits(n) & ~1;
        shift = (31 - e) >> 1;
        n = e >= 24 ? (s32)((u32)n << (e - 24)) : n >> (24 - e);
    }
    s32 f = ROOTS.vns[clampi(n - 64, 0, 191)];
    s16 r[3];
    for (int i = 0; i < 3; i++) r[i] = (s16)(((s32)in[i] * f) >> shift);
    memcpy(out, r, sizeof r);
}

s32 mivo_square_root0(s32 v) {
    if (all_bits_equal(v)) return 0;
    int e = leading_sign_bits(v) & ~1;
    int shift = (31 - e) >> 1;
    v = e > 23 ? (s32)((u32)v << (e - 24)) : v >> (24 - e);
    u32 root = (u32)ROOTS.sqrt0[clampi(v - 64, 0, 191)] << shift;
    return (s32)(root >> 12);
}

void mivo_ratan2_set_table(const s16 *tab) {
    if (!tab) return;
    memcpy(g_ratan_tab, tab, sizeof g_ratan_tab);
    g_ratan_ready.store(true, std::memory_order_release);
}

s32 mivo_ratan2(s32 y, s32 x) {
    if (!g_ratan_ready.load(std::memory_order_acquire))
        return (s32)std::round(atan2((double)y, (double)x) * 2048.0 / M_PI);
    s32 ax = magnitude(x), ay = magnitude(y);
    if (ax == 0 && ay == 0) return 0;
    const s32 wide = 0x7FE00000;  // bits 21..30: ay * 1024 would leave 32 bits
    s32 a;
    if (ay < ax) {
        s32 index = (ay & wide) ? ay / (ax >> 10) : ay * 1024 / ax;
        a = g_ratan_tab[index];
    } else {
        s32 index = (ax & wide) ? ax / (ay >> 10) : ax * 1024 / ay;
        a = 1024 - g_ratan_tab[index];
    }
    if (x < 0) a = 2048 - a;
    return y < 0 ? -a : a;
}

namespace {

// The division's reciprocal seeds: entry i = max(0, ((0x40000 / (i + 256) + 1) >> 1) - 257).
struct unr_table {
    u8 v[257];
    constexpr unr_table() : v{} {
        for (int i = 0; i <= 256; i++) {
            int e = ((0x40000 / (i + 256) + 1) >> 1) - 257;
            v[i] = (u8)(e < 0 ? 0 : e);
        }
    }
};
constexpr unr_table unr_tab;

}  // namespace

s32 mivo_gte_div(u32 h, u32 sz3) {
    sz3 &= 0xFFFFu;
    if (h >= 2 * sz3) return 0x1FFFF;
    int z = std::countl_zero((u16)sz3);
    u32 d = sz3 << z;  // normalised into 0x8000..0xFFFF
    u32 n = h << z;
    s32 u = unr_tab.v[((d & 0x7FFF) + 0x40) >> 7] + 0x101;
    // Two Newton steps on the seed; the products stay below 2^26, so 32 bits hold them.
    s32 e = ((0x80 - (s32)d * u) >> 8) & 0x1FFFF;
    e = (u * e + 0x80) >> 8;
    u64 r = ((u64)n * (u64)(u32)e + 0x8000) >> 16;
    return r > 0x1FFFF ? 0x1FFFF : (s32)r;
}
