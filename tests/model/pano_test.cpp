// The panorama band against a transcription of its integer steps in Python (run by the
// system's python3 on the same cameras), the console normalisation, the half points and the
// yaw window, and the settings' defaults.
#include "model/pano.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>

#include "fixtures/oracle.h"
#include "script/content.h"

namespace {

// Checks the panorama band's arithmetic two ways. The first test feeds each camera to the builder
// and, as a line of text, to this script, then compares the printed results exactly. The script
// therefore has to keep the integer rules: tdiv truncates toward zero, >> rounds down, and s16
// wraps to 16 bits. The remaining tests use values worked by hand for the helpers, the defaults
// and the limits on a stage's parameters.
const char *REFERENCE = R"(
import math, sys

def tdiv(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q

def s16(v):
    return ((v + 32768) & 0xFFFF) - 32768

def c_round(v):
    return int(math.floor(v + 0.5)) if v >= 0 else -int(math.floor(-v + 0.5))

def ratan2(y, x):
    return c_round(math.atan2(y, x) * 2048.0 / math.pi)

def normal3(v):
    c = [s16(x) for x in v]
    s = (c[0] * c[0] + c[1] * c[1] + c[2] * c[2]) & 0xFFFFFFFF
    if s == 0:
        return list(v)
    z = (32 - s.bit_length()) & ~1
    sh = (31 - z) // 2
    m = s >> (24 - z) if z <= 23 else (s << (z - 24)) & 0xFFFFFFFF
    t = int(math.floor(math.sqrt(64.0 / m) * 4096.0))
    return [(x * t) >> sh for x in c]

def project(c):
    return (math.floor(c[0] / 4 + 160), math.floor(c[1] / 4 + 120))

for line in sys.stdin:
    f = [int(x) for x in line.split()]
    if not f:
        continue
    rot = [f[0:3], f[3:6], f[6:9]]
    trans, dist, tall, div, mask = f[9:12], f[12], f[13], f[14], f[15]
    a = ratan2(rot[2][2], rot[2][0])
    gate = -((a + 1536) & 4095)
    scroll = tdiv(gate, div if div > 0 else 2) & mask
    v = normal3([rot[2][0], 0, rot[2][2]])
    p0x, p0z = s16(v[0] * dist), s16(v[2] * dist)
    offs = [(p0x, 0, p0z), (s16(p0x + rot[0][0]), 0, s16(p0z + rot[0][2])), (p0x, 4096, p0z)]
    S = []
    for o in offs:
        c = [((rot[i][0] * o[0] + rot[i][1] * o[1] + rot[i][2] * o[2]) >> 12) + trans[i] for i in range(3)]
        S.append(project(c))
    d1 = normal3([S[1][0] - S[0][0], S[1][1] - S[0][1], 0])
    d2 = normal3([S[2][0] - S[0][0], S[2][1] - S[0][1], 0])
    e1x = S[0][0] - tdiv(d2[0], 64) + tdiv(scroll * d1[0], 2560)
    e1y = S[0][1] - tdiv(d2[1], 64) + tdiv(scroll * d1[1], 4096)
    bx, by = tdiv(d1[0], 10), tdiv(d1[1], 16)
    if tall == 0:
        cx, cy = tdiv(d2[0], 10), tdiv(d2[1], 16)
    else:
        cx, cy = tdiv(tall * tdiv(8 * d2[0], 5), 4096), tdiv(d2[1] * tall, 4096)
    e2x, e2y = e1x + cx, e1y + cy
    out = [gate]
    for k in range(6):
        out += [s16(e2x + (k - 4) * bx), s16(e2y + (k - 4) * by), bx, by, e1x - e2x, e1y - e2y, tall or 256]
    print(" ".join(str(x) for x in out))
)";

// Stands in for the perspective projection and ignores depth, so the script can repeat it in
// project(). The two formulas must change together. The fraction is kept here, while the script
// rounds it down.
void quarter_project(const s32 v[3], f32 *sx, f32 *sy, void *) {
    *sx = (f32)v[0] / 4 + 160;
    *sy = (f32)v[1] / 4 + 120;
}

TEST(Pano, BandMatchesTheReferenceTranscription) {
    // The table mixes zero and non-zero tall, both distances, several masks and a negative yaw.
    // The fourth camera has a scroll divisor of 0, which the script reads as 2.
    struct cam {
        s16 yaw, pitch;
        s32 trans[3];
        int dist;
        mivo_pano_form form;
    } cams[] = {
        {0, 0, {0, 0, 4000}, 4, {0, 2, 511}},     {300, -100, {10, -50, 3000}, 3, {0, 2, 511}},
        {1024, 60, {-300, 20, 5000}, 4, {300, 3, 255}}, {2500, -200, {0, 0, 2000}, 4, {0, 0, 511}},
        {3800, 150, {77, -77, 6000}, 3, {1200, 2, 1023}}, {-700, 0, {0, 100, 4500}, 4, {64, 5, 511}},
    };
    // The script reads its 16 numbers by position: nine matrix entries, three of translation, then
    // distance, tall, divisor and mask. Reordering the writes below breaks it.
    std::ostringstream in;
    std::vector<std::string> ours;
    for (const cam &c : cams) {
        // Both sides get this same integer matrix, so the rounding of the rotation itself is not
        // under test. The call takes pitch before yaw, the reverse of the table.
        mivo_gte_matrix g = mivo_gte_from_mat4(mat_rotate_ps1(c.pitch, c.yaw, 0));
        mivo_pano_band b;
        mivo_pano_band_build(g.r, c.trans, c.dist, &c.form, quarter_project, nullptr, &b);
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) in << g.r[i][j] << " ";
        in << c.trans[0] << " " << c.trans[1] << " " << c.trans[2] << " " << c.dist << " " << c.form.tall << " "
           << c.form.scroll_div << " " << c.form.scroll_mask << "\n";
        // Written in the layout the script prints: the gate, then seven numbers for each half. The
        // casts to long drop any fraction.
        std::ostringstream o;
        o << b.gate;
        for (const mivo_pano_half &h : b.half)
            o << " " << (long)h.ox << " " << (long)h.oy << " " << (long)h.bx << " " << (long)h.by << " " << (long)h.cx
              << " " << (long)h.cy << " " << h.ydiv;
        ours.push_back(o.str());
        // The script places half k at k - 4 steps from its base point, so the first half is number
        // -4.
        EXPECT_EQ(b.first, -4);
        // Guards against both sides agreeing on a band that has collapsed to nothing.
        EXPECT_NE(b.half[0].bx, 0) << "a band with a width";
    }
    std::string text = in.str();
    // One run serves all the cameras. For a third matrix row of (0, 0, 4096) the script finds
    // angle 1024 and gate -2560; divisor 2 and mask 511 then give a scroll of -1280 & 511 = 256.
    oracle_result r = python_oracle(REFERENCE, std::vector<u8>(text.begin(), text.end()));
    ASSERT_TRUE(r.ok) << r.error;
    std::istringstream lines(r.out);
    std::string line;
    for (size_t i = 0; i < ours.size(); i++) {
        ASSERT_TRUE(std::getline(lines, line));
        // Compared as text, so a difference of one in any number fails.
        EXPECT_EQ(ours[i], line) << "camera " << i;
    }
}

TEST(Pano, NormaliseHalfPointsAndYawWindow) {
    // By the script's steps, 5 has the square 25, which scales to 100; the factor is 3276, and 5 *
    // 3276 >> 2 = 4095. The table lookup's loss is why the length falls just short of 4096. A zero
    // vector comes back unchanged.
    struct {
        s32 in[3], out[3];
    } cases[] = {
        {{0, 0, 5}, {0, 0, 4095}},
        {{0, 0, 0}, {0, 0, 0}},
        {{70000, 0, 0}, {4095, 0, 0}},  // 70000 is 4464 in its low 16 bits
    };
    for (auto &c : cases) {
        s32 out[3];
        mivo_normal3(c.in, out);
        for (int i = 0; i < 3; i++) EXPECT_EQ(out[i], c.out[i]) << c.in[0] << "," << c.in[2];
    }
    // Each product is divided by 256 and truncated on its own before the sum. Here x is 3 + 10 + 0
    // = 13; dividing 900 - 200 in one go would give 12. y is 0 + 20 - 4 = 16.
    mivo_pano_half h{10, 20, 300, -40, 100, 512, 256};
    f32 sx, sy;
    mivo_pano_point(&h, 3, -2, &sx, &sy);
    EXPECT_EQ(sx, (f32)(300 * 3 / 256) + 10 + (f32)(100 * -2 / 256));
    EXPECT_EQ(sy, (f32)(-40 * 3 / 256) + 20 + (f32)(512 * -2 / 256));
    h.ydiv = 0;
    mivo_pano_point(&h, 0, 1, &sx, &sy);
    EXPECT_EQ(sy, 22) << "ydiv 0 reads as 256";
    mivo_pano_point(nullptr, 3, -2, &sx, &sy);
    EXPECT_EQ(sx, 0.0f) << "no half: the origin, not what was there before";
    EXPECT_EQ(sy, 0.0f);

    mivo_pano_def d;
    // The lookup fails but still fills d with the defaults, which the checks below go on to use.
    EXPECT_FALSE(mivo_pano_def_for(nullptr, &d));
    EXPECT_EQ(d.dist[0], 4);
    EXPECT_EQ(d.dist[1], 3);
    EXPECT_EQ(d.form[1].scroll_mask, 511);
    mivo_pano_band b{};
    b.gate = -1000;
    EXPECT_TRUE(mivo_pano_half_visible(&d, &b, 3)) << "no yaw window";
    // The slot's offset is base plus gate less slot * step, here 200 - 100 * slot, and it must be
    // below the span of 150. Compared as unsigned, a negative offset turns huge and fails the same
    // test.
    d.yaw_window = true;
    d.yaw_step = 100;
    d.yaw_base = 1200;
    d.yaw_span = 150;
    EXPECT_TRUE(mivo_pano_half_visible(&d, &b, 1));   // 100
    EXPECT_FALSE(mivo_pano_half_visible(&d, &b, 0));  // 200
    EXPECT_FALSE(mivo_pano_half_visible(&d, &b, 3));  // -100 as unsigned
}

// A stage's module may say anything: its layer count is kept to the two distances and forms a
// panorama has (a billion layers would ask the scripts for quads a billion times a frame), and
// a yaw window of huge steps still answers without overflowing.
TEST(Pano, AStagesModuleValuesAreKeptInRange) {
    // Counts above two are cut to two and negative ones to zero.
    struct {
        s32 layers;
        int want;
    } cases[] = {{1000000000, 2}, {3, 2}, {2, 2}, {1, 1}, {0, 0}, {-5, 0}};
    for (const auto &k : cases) {
        std::unique_ptr<mivo_content> c{new mivo_content()};
        c->stage_count = 1;
        snprintf(c->stage[0].code, sizeof c->stage[0].code, "PANO");
        c->stage[0].modules = 1u << MIVO_MOD_PANORAMA;
        c->stage[0].param_count = 2;
        c->stage[0].param[0] = {MIVO_MOD_PANORAMA, 1, "layers", {k.layers}};
        c->stage[0].param[1] = {MIVO_MOD_PANORAMA, 3, "yaw_window", {0x7FFFFFFF, 0x7FFFFFFF, 150}};
        mivo_content_commit(c.get());
        mivo_pano_def d;
        ASSERT_TRUE(mivo_pano_def_for("PANO", &d));
        EXPECT_EQ(d.layers, k.want) << k.layers << " layers";
        mivo_pano_band b{};
        // With this gate and the largest int in the window's parameters, the sum leaves 32 bits.
        // The answers are not compared; the calls only have to complete.
        b.gate = -0x7FFFFFFF;
        for (int h = 0; h < MIVO_PANO_SLOTS; h++) mivo_pano_half_visible(&d, &b, h);
    }
    // Commits blank content last, so later tests do not find the PANO stage.
    std::unique_ptr<mivo_content> empty{new mivo_content()};
    mivo_content_commit(empty.get());
}

}  // namespace
