// Effect draw sets: the quads of a synthetic effect of every kind against the projection written
// out again in Python, the depth windows, handles, counts and kinds that do nothing, copies,
// stopping at the quad limit, and the pool charged to the script memory limit.
#include "stagescript/draw_sets.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fixtures/oracle.h"
#include "stagescript/effect.h"
#include "fx_quads_py.h"
#include "stagescript_fixture.h"

namespace {

// C++ division drops the fraction toward zero, so tdiv(-7, 2) is -3 where a flooring division
// gives -4. A zero divisor answers 0.
s32 tdiv(s32 a, s32 b) { return b ? a / b : 0; }

// The test projection: a pinhole at the origin, 256 units to the plane, depth = z.
bool proj(void *, const s32 p[3], s32 *sx, s32 *sy, s32 *otz) {
    // A point at or behind the origin is refused before any output is written, so after a false
    // sx, sy and otz are as the caller left them.
    if (p[2] <= 0) return false;
    *sx = 256 + tdiv(p[0] * 256, p[2]);
    *sy = 120 + tdiv(p[1] * 256, p[2]);
    *otz = p[2];
    return true;
}
// Pushes the point 50 units deeper, so a quad sent through the wrong callback lands elsewhere:
// (100, 0, 50) gives sx 256 + 512 = 768 through proj, but 256 + 256 = 512 here at depth 100.
bool proj_view(void *u, const s32 p[3], s32 *sx, s32 *sy, s32 *otz) {
    s32 q[3] = {p[0], p[1], p[2] + 50};
    return proj(u, q, sx, sy, otz);
}

// Flattens a quad to 48 numbers separated by single spaces. The test compares whole texts, so the
// order of the fields here must stay that of the Python side's output.
std::string line_of(const mivo_attack_quad &q) {
    std::string s;
    auto put = [&](long v) { s += (s.empty() ? "" : " ") + std::to_string(v); };
    for (int k = 0; k < 4; k++) put(q.x[k]);
    for (int k = 0; k < 4; k++) put(q.y[k]);
    for (int k = 0; k < 4; k++) put(q.u[k]);
    for (int k = 0; k < 4; k++) put(q.v[k]);
    for (int k = 0; k < 4; k++) put(q.shade[k]);
    put(q.row), put(q.abr), put(q.flat), put(q.rgb);
    for (int k = 0; k < 4; k++)
        for (int c = 0; c < 3; c++) put(q.col[k][c]);
    put(q.atlas), put(q.common), put(q.frame);
    for (int k = 0; k < 4; k++) put(q.fu[k]);
    for (int k = 0; k < 4; k++) put(q.fv[k]);
    put(q.otz);
    return s;
}

// A small generator for the synthetic effect's values.
struct gen {
    // The fixed seed makes each run build the same effect. Adding or removing a draw anywhere
    // shifts the values of all later records, on both sides alike.
    u32 s = 12345;
    // Both ends are included, and lo must not exceed hi, or the modulus goes wrong. From the seed,
    // the first step makes s 3554416254; shifted and taken modulo 4001 that is 968, so in(-2000,
    // 2000) answers -1032.
    int in(int lo, int hi) {
        s = s * 1103515245u + 12345u;
        return lo + (int)((s >> 8) % (u32)(hi - lo + 1));
    }
};

// The synthetic effect as commands for Python and as Lua calls for the engine.
struct synth {
    // The two texts grow in step from the same numbers: cmds is fed to Python, lua becomes the
    // body of the frame hook.
    std::string cmds, lua;
    int h = 0;
    // Opens a set on both sides. h predicts the handle the engine must answer: 1 for the first set
    // and one more for each further set, whatever its kind.
    void set(int kind, const std::vector<int> &opt, const std::string &ctor) {
        h++;
        cmds += "set " + std::to_string(kind);
        for (int v : opt) cmds += " " + std::to_string(v);
        cmds += "\n";
        // A wrong handle raises a Lua error that ends the hook there, so later records are not
        // sent to the wrong set.
        lua += "assert(mivo.draw." + ctor + " == " + std::to_string(h) + ")\n";
    }
    // An "r" line carries no handle and belongs to the latest "set" line, so a set's records must
    // be added before the next set is opened.
    void rec(const std::vector<int> &v, const std::string &call) {
        cmds += "r";
        for (int x : v) cmds += " " + std::to_string(x);
        cmds += "\n";
        lua += call + "\n";
    }
};

std::string args(const std::vector<int> &v) {
    std::string s;
    for (size_t i = 0; i < v.size(); i++) s += (i ? ", " : "") + std::to_string(v[i]);
    return s;
}

// Fills eight sets, handles 1 to 8, with values drawn in braced lists or separate statements,
// where C++ fixes the order. Some sets have more room than records, such as 30 billboards written
// out of 40; Python is told only of the written ones, so an unwritten record that drew would break
// the match.
synth build_effect() {
    synth e;
    gen g;
    // Billboards: the depth window's edges, then random ones, unturned and turned.
    for (int turned = 0; turned < 2; turned++) {
        std::string ctor = std::string("billboards(40, {turned = ") + (turned ? "true" : "false") + "})";
        e.set(0, {turned}, ctor);
        // The first five depths are chosen, one on either side of both edges, and -10 is a depth
        // that proj refuses.
        int zs[] = {95, 96, 4191, 4192, -10};
        for (int i = 1; i <= 30; i++) {
            int z = i <= 5 ? zs[i - 1] : g.in(50, 4300);
            std::vector<int> r = {g.in(-2000, 2000), g.in(-2000, 2000), z, g.in(0, 200), g.in(0, 200),
                                  g.in(1, 60), g.in(1, 60), g.in(100, 9000), g.in(0, 255), g.in(0, 15),
                                  g.in(-1, 3), g.in(-5000, 5000)};
            // Only the first ten values are positional. r[10] travels in the option table and
            // r[11] in a separate turn call, which is also made for the unturned set.
            std::vector<int> call(r.begin(), r.begin() + 10);
            e.rec(r, "mivo.draw.billboard(" + std::to_string(e.h) + ", " + std::to_string(i) + ", " + args(call) +
                         ", {abr = " + std::to_string(r[10]) + "}); mivo.draw.billboard_turn(" + std::to_string(e.h) +
                         ", " + std::to_string(i) + ", " + std::to_string(r[11]) + ")");
        }
    }
    // Sprites with an aspect and mirrored ones.
    e.set(2, {3, 2, 7}, "sprites(20, {mx = 3, dx = 2, bias = 7})");
    for (int i = 1; i <= 20; i++) {
        std::vector<int> r = {g.in(-900, 900), g.in(-900, 900), g.in(60, 4300), g.in(0, 90000), g.in(0, 90000),
                              g.in(0, 255), g.in(0, 255), g.in(0, 255), g.in(0, 255), g.in(0, 255), g.in(0, 15),
                              g.in(-1, 3), g.in(-3, 0), g.in(0, 3), g.in(0, 1)};
        // The last value is the mirror flag, a 0 or 1 for Python but a boolean for Lua, so it is
        // left out here and appended as a word.
        std::vector<int> call(r.begin(), r.end() - 1);
        e.rec(r, "mivo.draw.sprite(" + std::to_string(e.h) + ", " + std::to_string(i) + ", " + args(call) + ", " +
                     (r.back() ? "true" : "false") + ")");
    }
    // Quads: world, view-space, screen and back-faced ones, with upto, floor1 and a bias.
    for (int variant = 0; variant < 2; variant++) {
        int upto = variant, floor1 = variant, bias = variant ? -500 : 3;
        e.set(3, {upto, floor1, bias},
              "quads(30, {upto = " + std::string(upto ? "true" : "false") + ", floor1 = " +
                  (floor1 ? "true" : "false") + ", bias = " + std::to_string(bias) + "})");
        for (int i = 1; i <= 30; i++) {
            // The draws run left to right, and the one for view is skipped for a screen quad.
            // About one quad in five is a screen one, and a third of the others are in view space.
            bool screen = g.in(0, 4) == 0, view = !screen && g.in(0, 2) == 0, back = g.in(0, 1);
            int z0 = i == 1 ? 4192 : g.in(60, 4300);
            std::vector<int> r;
            for (int k = 0; k < 4; k++) {
                r.push_back(g.in(-1500, 1500));
                r.push_back(g.in(-1500, 1500));
                // Record 1 keeps all four corners at exactly 4192 unless it is a screen quad; the
                // others spread up to 40 units around z0, so their corners differ in depth.
                r.push_back(screen ? 0 : i == 1 ? z0 : z0 + g.in(-40, 40));
            }
            int flat = screen ? 0 : g.in(0, 1);
            std::vector<int> tail = {g.in(0, 255), g.in(0, 255), g.in(0, 255), g.in(0, 255), g.in(0, 255),
                                     g.in(0, 15), g.in(-1, 3)};
            r.insert(r.end(), tail.begin(), tail.end());
            // Drawn for all quads but sent to Lua only for screen ones. Python gets it regardless,
            // which keeps the columns of its record fixed.
            int sotz = g.in(0, 3000);
            std::vector<int> bk = {g.in(0, 255), g.in(0, 255), g.in(0, 255), g.in(0, 255)};
            // The Python record is 28 numbers long: 12 for the corners, 7 in tail, these 5, then
            // the 4 of the back face, present even when back is 0.
            r.push_back(flat), r.push_back(view), r.push_back(screen), r.push_back(sotz), r.push_back(back);
            r.insert(r.end(), bk.begin(), bk.end());
            std::string hi = std::to_string(e.h) + ", " + std::to_string(i) + ", ";
            std::string call;
            if (screen) {
                std::vector<int> xy;
                // Skips the zero depth of each corner, taking r[0], r[1], r[3], r[4] and so on up
                // to r[10].
                for (int k = 0; k < 4; k++) xy.push_back(r[3 * k]), xy.push_back(r[3 * k + 1]);
                call = "mivo.draw.quad_screen(" + hi + args(xy) + ", " + args(tail) + ", " + std::to_string(sotz) + ")";
            } else {
                call = "mivo.draw.quad(" + hi + args(std::vector<int>(r.begin(), r.begin() + 12)) + ", " + args(tail) +
                       ", " + (flat ? "true" : "false") + ", " + (view ? "true" : "false") + ")";
            }
            if (back) call += "; mivo.draw.quad_back(" + hi + args(bk) + ")";
            e.rec(r, call);
        }
    }
    // Bands, one with both ends at the same point.
    e.set(4, {5000}, "bands(12, {width = 5000})");
    for (int i = 1; i <= 12; i++) {
        std::vector<int> r = {g.in(-900, 900), g.in(-900, 900), g.in(80, 4300), 0, 0, 0,
                              g.in(0, 255), g.in(0, 255), g.in(0, 255), g.in(0, 255), g.in(0, 15), g.in(-1, 3)};
        // With equal ends both project to one pixel, so the difference between them is 0 in x and
        // in y.
        if (i == 1) r[3] = r[0], r[4] = r[1], r[5] = r[2];
        else r[3] = g.in(-900, 900), r[4] = g.in(-900, 900), r[5] = g.in(80, 4300);
        e.rec(r, "mivo.draw.band(" + std::to_string(e.h) + ", " + std::to_string(i) + ", " + args(r) + ")");
    }
    // Discs with an aspect.
    e.set(5, {30000, 5, 4, 3}, "discs(4, {radius = 30000, bias = 5, aspect = {4, 3}})");
    for (int i = 1; i <= 4; i++) {
        std::vector<int> r = {g.in(-500, 500), g.in(-500, 500), g.in(90, 3000), g.in(0, 255), g.in(0, 255),
                              g.in(0, 255), g.in(0, 255), g.in(0, 255), g.in(0, 255), g.in(-1, 3)};
        e.rec(r, "mivo.draw.disc(" + std::to_string(e.h) + ", " + std::to_string(i) + ", " + args(r) + ")");
    }
    // Ripples with lines.
    e.set(1, {100, 480, 20, 200, 6, 16, 90, 8, 300, 1, 4096, 700, 3, 1},
          "ripples(3, {near = 100, right = 480, rows = {20, 200, 6}, width = {16, 90}, shift = {8, 300}, "
          "lines = {4096, 700, 3, 1}})");
    for (int i = 1; i <= 3; i++) {
        std::vector<int> r = {g.in(-300, 300), 0, g.in(150, 2000), g.in(0, 4095), g.in(0, 9000)};
        e.rec(r, "mivo.draw.ripple(" + std::to_string(e.h) + ", " + std::to_string(i) + ", " + args(r) + ")");
    }
    return e;
}

// Makes the fixture's module() public, because run_build is a free function and calls it from
// outside the class.
class EffectDrawSets : public ScriptFixture {
public:
    using ScriptFixture::module;
};

// The effect builds its sets in its frame hook, where the draw rows act on its attack.
void run_build(EffectDrawSets *t, mivo_attack *a, const std::string &body) {
    t->module("synth", "local M = {}\nfunction M.frame(self, ctx)\n" + body + "\nend\nreturn M\n");
    ASSERT_TRUE(mivo_effect_make(a, "synth", ""));
    mivo_effect_frame(a, 2, nullptr, false, nullptr, nullptr);
}

// The buffer holds 4000 quads, so max must not be larger; the callers pass at most 3000. The lines
// follow the order in which the engine emitted the quads.
std::string draw_lines(mivo_attack *a, int max, int *count = nullptr) {
    std::vector<mivo_attack_quad> q(4000);
    int n = mivo_effect_draw(a, proj, proj_view, nullptr, q.data(), max);
    if (count) *count = n;
    std::string out;
    for (int i = 0; i < n; i++) out += line_of(q[i]) + "\n";
    return out;
}

TEST_F(EffectDrawSets, QuadsMatchTheProjectionWrittenInPython) {
    synth e = build_effect();
    mivo_attack a{};
    run_build(this, &a, e.lua);
    // The sets are built once and drawn twice, so drawing must leave them unchanged. Python gets
    // the same limit in the first line of its input and must stop at the same quad.
    for (int max : {3000, 117}) {
        std::string input = "max " + std::to_string(max) + "\n" + e.cmds;
        oracle_result r = python_oracle(FX_QUADS_PY, std::vector<u8>(input.begin(), input.end()));
        ASSERT_TRUE(r.ok) << r.error;
        int n = 0;
        std::string ours = draw_lines(&a, max, &n);
        EXPECT_EQ(ours, r.out) << "max " << max;
        // Without this, two empty outputs would count as a match.
        EXPECT_GT(n, 100);
        EXPECT_LE(n, max);
    }
    mivo_effect_free(&a);
}

TEST_F(EffectDrawSets, HandlesCountsAndKinds) {
    mivo_attack a{};
    run_build(this, &a, R"(
      self.bad = {mivo.draw.billboards(0), mivo.draw.billboards(4097), mivo.draw.discs(65)}
      self.h1 = mivo.draw.billboards(2)
      self.h2 = mivo.draw.quads(1)
      mivo.draw.billboard(self.h1, 1, 0, 0, 500, 0, 0, 8, 8, 4096, 128, 0)
      mivo.draw.billboard(self.h1, 3, 0, 0, 500, 0, 0, 8, 8, 4096, 128, 0)   -- past n
      mivo.draw.billboard(self.h2, 1, 0, 0, 500, 0, 0, 8, 8, 4096, 128, 0)   -- another kind
      mivo.draw.billboard(9, 1, 0, 0, 500, 0, 0, 8, 8, 4096, 128, 0)         -- no such set
      mivo.draw.quad_off(self.h1, 1)
      self.ok = pcall(mivo.draw.billboard, self.h1, 2, 0 / 0, 0, 500, 0, 0, 8, 8, 4096, 128, 0)
    )");
    // Counts of 0, 4097 and 65 discs are refused with nil, which leaves the table without
    // elements.
    EXPECT_EQ(mivo_effect_eval(&a, "#self.bad", -1), 0);
    // The three refused constructors used up no handle, so the first set that is made still gets
    // 1.
    EXPECT_EQ(mivo_effect_eval(&a, "self.h1", -1), 1);
    EXPECT_EQ(mivo_effect_eval(&a, "self.h2", -1), 2);
    // The NaN coordinate raises an error that pcall turns into false, read here as 0. The fallback
    // -1 would mean that the field was not set at all.
    EXPECT_EQ(mivo_effect_eval(&a, "self.ok", -1), 0);
    int n = 0;
    draw_lines(&a, 700, &n);
    // Only record 1 of the first set draws. Record 2 was given up with the error, the quad set has
    // no record written, and quad_off left the billboard alone because its handle is of another
    // kind.
    EXPECT_EQ(n, 1);
    // Outside a hook nothing is bound: constructors answer nil.
    EXPECT_EQ(eval_text("return tostring(mivo.draw.billboards(3))"), "nil");

    // A copy draws the same and survives its source's changes; a differing copy rebuilds.
    mivo_attack b{};
    ASSERT_TRUE(mivo_effect_copy(&b, &a));
    EXPECT_EQ(draw_lines(&b, 700), draw_lines(&a, 700));
    int live = mivo_objects_fx_live();
    // Copying again onto the same target must not leave its earlier sets behind, so the live count
    // stays as it was.
    ASSERT_TRUE(mivo_effect_copy(&b, &a));
    EXPECT_EQ(mivo_objects_fx_live(), live);
    mivo_effect_free(&a);
    // The source is gone by now, so b must draw from sets of its own; the count of 1 below rules
    // out two equal but empty drawings.
    EXPECT_EQ(draw_lines(&b, 700, &n), draw_lines(&b, 700));
    EXPECT_EQ(n, 1);
    mivo_effect_free(&b);
    EXPECT_EQ(mivo_objects_fx_live(), 0);
}

TEST_F(EffectDrawSets, ARunawayEffectMeetsTheMemoryLimit) {
    // The limit is set 4194304 bytes above what the runtime already uses, so the room for sets
    // does not depend on the size of the libraries loaded before.
    mivo_script_set_memory_limit(s, mivo_script_memory(s) + (4u << 20));
    mivo_attack a{};
    run_build(this, &a, R"(
      self.made = 0
      for i = 1, 100000 do
        if not mivo.draw.quads(1000) then break end
        self.made = self.made + 1
      end
    )");
    // The loop ends at the first nil. Reaching its 100000 passes would mean that no limit had been
    // applied.
    long made = mivo_effect_eval(&a, "self.made", -1);
    EXPECT_GT(made, 32);
    EXPECT_LT(made, 200);
    EXPECT_GE(mivo_objects_fx_capacity(), 64);  // the pool doubled on the way
    u64 held = mivo_script_memory(s);
    mivo_effect_free(&a);
    // More than 3 of the 4 MiB allowed above must come back when the attack is freed.
    EXPECT_LT(mivo_script_memory(s) + 3u * (1u << 20), held);  // freeing gives the bytes back
    mivo_script_set_memory_limit(s, MIVO_SCRIPT_MEMORY);
}

// Every tick copies and draws all of an attack's sets, so an effect that makes sets on every
// hook call is stopped by a count of sets and of records, well inside the memory limit.
TEST_F(EffectDrawSets, AnAttackHoldsBoundedSets) {
    // Small sets run into the bound on sets, large ones into the bound on records. The division
    // rounds down because a set that would pass the record bound is refused whole.
    struct {
        const char *ctor;
        int made;
    } cases[] = {
        {"billboards(1)", MIVO_FX_OWNER_SETS},
        {"discs(64)", MIVO_FX_OWNER_SETS},
        {"bands(4096)", MIVO_FX_OWNER_RECORDS / 4096},
        {"quads(3000)", MIVO_FX_OWNER_RECORDS / 3000},
    };
    int k = 0;
    for (const auto &c : cases) {
        // Gives the modules the names bound0 to bound3, so no case can run the source of another.
        std::string name = "bound" + std::to_string(k++);
        module(name, std::string("local M = {}\nfunction M.frame(self, ctx)\nself.made = 0 for i = 1, 1000 do") +
                         " if not mivo.draw." + c.ctor + " then break end self.made = self.made + 1 end\n" +
                         "end\nreturn M\n");
        mivo_attack a{};
        ASSERT_TRUE(mivo_effect_make(&a, name.c_str(), ""));
        mivo_effect_frame(&a, 2, nullptr, false, nullptr, nullptr);
        EXPECT_EQ(mivo_effect_eval(&a, "self.made", -1), c.made) << c.ctor;
        // The look-ahead copy holds the same sets, and freeing the source does not lift the bound.
        mivo_attack b{};
        ASSERT_TRUE(mivo_effect_copy(&b, &a));
        // A copy has its own entries in the pool, so the count doubles here and falls back to
        // c.made once the source is freed.
        EXPECT_EQ(mivo_objects_fx_live(), 2 * c.made) << c.ctor;
        mivo_effect_free(&a);
        EXPECT_EQ(mivo_objects_fx_live(), c.made) << c.ctor;
        mivo_effect_free(&b);
    }
    EXPECT_EQ(mivo_objects_fx_live(), 0);
}

}  // namespace
