// Attack-effect scripts: the integer rows against the stock lua5.4 and the documented examples,
// Lua's conversion rule for non-integral numbers, hooks that fail, loop, return text or queue
// too much, the call context outside hooks, parameters from the character modules, eval and
// run, and generators in look-ahead.
#include "stagescript/effect.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <string>

#include "battle/judge.h"
#include "fixtures/oracle.h"
#include "fixtures/temp_dir.h"
#include "game/battle_records.h"
#include "script/host.h"
#include "script/script.h"
#include "stagescript/draw_sets.h"
#include "stagescript_fixture.h"

namespace {

// The hooks leave what they saw in self, where the tests read it back with mivo_effect_eval. The
// event's arg picks the outcome: 1 returns text, 2 raises an error, 3 loops without end, and
// others return arg + 40, after five cues and five voices have been asked for. g is made once, so
// its sequence runs on from frame to frame.
const char *FX = R"(
local M = {}
function M.init(self, ctx) mivo.sound.cue(77); self.inited = (ctx.body == nil) end
function M.event(self, ctx, arg, timer, info)
  self.got = arg * 1000 + timer
  self.other_scale = info.other_scale
  self.own_x = info.own and info.own[1]
  for i = 1, 5 do mivo.sound.cue(arg + i, i) end
  for i = 1, 5 do mivo.sound.voice(i, -1) end
  if arg == 1 then return "text" end
  if arg == 2 then error("bad event", 0) end
  if arg == 3 then while true do end end
  return arg + 40
end
function M.frame(self, ctx, dt)
  self.dt = dt
  self.side_seen = ctx.side
  self.body_x = ctx.body and ctx.body.pos[1]
  local x, y, z = mivo.dancer.point(0, 5, 1, 2, 3)
  self.px = x
  self.p3 = mivo.dancer.point(3, 5, 1, 2, 3)
  self.hand = mivo.dancer.hand(0, 9)
  mivo.dancer.prop(true, 10, 20, 30)
  mivo.dancer.deform(1, true, 111, 222)
  mivo.dancer.deform(7, true, 1, 1)
  mivo.dancer.pin(0, 1)
  mivo.dancer.pin(5, 1)
  self.r = mivo.math.rand()
  if self.g == nil then self.g = mivo.math.rng(99) end
  self.gv = self.g:next()
  local s = mivo.math.shared_rng()
  self.sv = s and s:next()
end
function M.active(self) return self.params and self.params.k == 5 end
return M
)";

class EffectScripts : public ScriptFixture {
protected:
    // The base set-up comes first because module() needs the runtime it prepares. Only ZEFA has
    // parameters, and the k of 5 is what the script's active hook looks for.
    void SetUp() override {
        ScriptFixture::SetUp();
        module("fx", FX);
        module("character_modules", "return {ZEFA = {attack_effect = {k = 5}}}\n");
    }
};

TEST_F(EffectScripts, IntegerRowsMatchLuaAndTheExamples) {
    ASSERT_TRUE(tool_available("lua5.4"));
    // Each row beside its definition in plain Lua 5.4 (floor division and modulo, logical
    // shifts) over the same operands; both sides print one line of results.
    const std::string ops = R"(
local mn, mx = math.mininteger, math.maxinteger
local vals = {0, 1, -1, 2, -2, 7, -7, 3, 255, 256, -256, 65535, 65536, -32769, 2147483647, -2147483648,
              4294967296, mn, mx, mn + 1, 1234567, -7654321}
local shifts = {-5, -1, 0, 1, 11, 12, 31, 32, 62, 63, 64, 100}
local out = {}
local function put(v) out[#out + 1] = tostring(v) end
for _, a in ipairs(vals) do
  for _, b in ipairs(vals) do put(IDIV(a, b)); put(IMOD(a, b)) end
  for _, n in ipairs(shifts) do put(ASR(a, n)) end
  put(S16(a)); put(S32(a)); put(U8(a)); put(U16(a))
end
return table.concat(out, " ")
)";
    // Lua's // rounds down and its >> shifts in zeros, so both are corrected here. For IDIV(-7,
    // 2), -7 // 2 is -4, and as -4 * 2 is not -7 it becomes -3. For ASR(-8, 1), ~(-8) is 7,
    // shifted 3, and ~3 is -4.
    const std::string ref = R"(
local function IDIV(a, b)
  if b == 0 then return 0 end
  local q = a // b
  if q < 0 and q * b ~= a then q = q + 1 end
  if b == -1 then q = 0 - a end
  return q
end
local function IMOD(a, b) if b == 0 or b == -1 then return 0 end return a - IDIV(a, b) * b end
local function ASR(v, n) if n < 0 then n = 0 end if n > 63 then n = 63 end
  if n == 0 then return v end
  if v >= 0 then return v >> n end
  return ~((~v) >> n) end
local function S16(v) local w = v & 0xFFFF; if w >= 0x8000 then w = w - 0x10000 end return w end
local function S32(v) local w = v & 0xFFFFFFFF; if w >= 0x80000000 then w = w - 0x100000000 end return w end
local function U8(v) return v & 0xFF end
local function U16(v) return v & 0xFFFF end
)";
    // Binds the engine's functions to the names the reference defines, so the same ops text runs
    // unchanged on either side.
    const std::string ours = R"(
local M = mivo.math
local IDIV, IMOD, ASR, S16, S32, U8, U16 = M.idiv, M.imod, M.asr, M.s16, M.s32, M.u8, M.u16
)";
    // ops ends in a return, so it is wrapped in a function and its result written without a
    // newline. The line holds 22 * (44 + 12 + 4) = 1320 results.
    oracle_result r = run_tool({"lua5.4", "-e", "io.write((function() " + ref + ops + " end)())"});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(eval_text(ours + ops), r.out);

    // The documented examples.
    EXPECT_EQ(eval_text("return mivo.math.idiv(7, -2)"), "-3");
    // The remainder keeps the sign of the dividend: -7 - (-3 * 2) = -1, where Lua's own % would
    // give 1.
    EXPECT_EQ(eval_text("return mivo.math.imod(-7, 2)"), "-1");
    EXPECT_EQ(eval_text("return mivo.math.idiv(7, 0) .. mivo.math.imod(7, 0)"), "00");
    // The count is clamped to 63, which leaves only copies of the sign bit.
    EXPECT_EQ(eval_text("return mivo.math.asr(-1, 100)"), "-1");
    EXPECT_EQ(eval_text("return mivo.math.u8(-1) .. ' ' .. mivo.math.s16(65535)"), "255 -1");
    // A full turn is 4096 steps and 1.0 is 4096 as well: 1024 is a quarter turn, 2048 a half turn.
    EXPECT_EQ(eval_text("return mivo.math.sin(1024) .. ' ' .. mivo.math.cos(2048)"), "4096 -4096");
    // The positive counterpart does not fit in 64 bits, so the quotient wraps around to the same
    // number.
    EXPECT_EQ(eval_text("return mivo.math.idiv(math.mininteger, -1) == math.mininteger"), "true");
    EXPECT_EQ(eval_text("return mivo.math.asr(-8, -3)"), "-8");
    // With the angles at zero only the scale acts: 8192 / 4096 = 2, so (10, 20, 30) becomes (20,
    // 40, 60).
    EXPECT_EQ(eval_text("return select('#', mivo.math.rotate(0, 0, 0, 10, 20, 30, 8192)) .. ' ' .. "
                        "table.concat({mivo.math.rotate(0, 0, 0, 10, 20, 30, 8192)}, ',')"),
              "3 20,40,60");
    // Extreme operands saturate instead of reaching an undefined conversion.
    EXPECT_EQ(eval_text("local a, b, c = mivo.math.rotate_xyz(1, 2, 3, math.maxinteger, math.mininteger, 5, "
                        "math.maxinteger) return math.type(a) .. math.type(b) .. math.type(c)"),
              "integerintegerinteger");
}

TEST_F(EffectScripts, NonIntegralNumbersAreArgumentErrors) {
    for (const char *v : {"0/0", "1/0", "-1/0", "1e300", "2.5"})
        for (const char *row : {"idiv(%s, 1)", "asr(1, %s)", "s16(%s)", "sin(%s)", "rng(%s)"}) {
            char call[64], text[160];
            // row is itself the format and takes the number's text in its single %s, so the 25
            // pairs reach Lua as source and are evaluated there.
            snprintf(call, sizeof call, row, v);
            snprintf(text, sizeof text, "local ok, e = pcall(function() return mivo.math.%s end) return tostring(ok) .. ':' .. tostring(e)", call);
            std::string got = eval_text(text);
            EXPECT_EQ(got.rfind("false:", 0), 0u) << call << " -> " << got;
            // Looks for Lua's own wording, so a call that failed for some other reason does not
            // pass.
            EXPECT_NE(got.find("integer representation"), std::string::npos) << call << " -> " << got;
        }
    // A float with a whole value is accepted, and the answer prints as 3 rather than 3.0 because
    // it is an integer.
    EXPECT_EQ(eval_text("return mivo.math.s16(3.0)"), "3");
}

TEST_F(EffectScripts, HooksAndTheirContext) {
    mivo_attack a{};
    // Set before the effect is made; the script does not assign self.side, so the 1 read back
    // below comes from here.
    a.side = 1;
    ASSERT_TRUE(mivo_effect_make(&a, "fx", "ZEFA"));
    EXPECT_TRUE(a.scripted);
    EXPECT_EQ(a.cue_count, 0);  // sound.cue does nothing during init
    EXPECT_EQ(mivo_effect_eval(&a, "self.inited", -9), 1);
    EXPECT_EQ(mivo_effect_eval(&a, "self.side", -9), 1);
    EXPECT_EQ(mivo_effect_eval(&a, "self.params.k", -9), 5);
    EXPECT_TRUE(mivo_effect_active(&a));

    // Event: arguments, the info table, the result and the queue limits.
    s32 own[3] = {7, 8, 9};
    // The script returns 4 + 40 = 44 and stores 4 * 1000 + 5 = 4005. own[0] is Lua's own[1], hence
    // the 7.
    EXPECT_EQ(mivo_effect_event(&a, nullptr, 4, 5, own, nullptr, 321, false, nullptr, nullptr, nullptr), 44);
    EXPECT_EQ(mivo_effect_eval(&a, "self.got", 0), 4005);
    EXPECT_EQ(mivo_effect_eval(&a, "self.other_scale", 0), 321);
    EXPECT_EQ(mivo_effect_eval(&a, "self.own_x", 0), 7);
    // The hook asks for five cues, 5 to 9, and the queue keeps the first four: the last one held
    // is 4 + 4 = 8 in slot 4, and cue 9 is dropped.
    EXPECT_EQ(a.cue_count, 4);
    EXPECT_EQ(a.cues[3], 8);
    EXPECT_EQ(a.cue_slots[3], 4);
    EXPECT_EQ(a.voice_op_count, 4);
    EXPECT_EQ(a.voice_ops[0].vol_l, -1);

    // Text, an error and an endless loop are all "no cue"; the loop ends on the budget.
    a.cue_count = a.voice_op_count = 0;
    EXPECT_EQ(mivo_effect_event(&a, nullptr, 1, 0, nullptr, nullptr, 0, false, nullptr, nullptr, nullptr), -1);
    a.cue_count = 0;
    EXPECT_EQ(mivo_effect_event(&a, nullptr, 2, 0, nullptr, nullptr, 0, false, nullptr, nullptr, nullptr), -1);
    // A small budget ends the endless loop soon; the normal one is put back right after this
    // event.
    mivo_script_set_budget(s, 200000);
    a.cue_count = 0;
    EXPECT_EQ(mivo_effect_event(&a, nullptr, 3, 0, nullptr, nullptr, 0, false, nullptr, nullptr, nullptr), -1);
    mivo_script_set_budget(s, MIVO_SCRIPT_BUDGET);

    // Frame with one body: point, the missing body 3, hand, props, deformation, pins.
    test_body tb;
    mivo_attack_body body = tb.body();
    body.pos[0] = 1234;
    mivo_rng rng{1};
    mivo_effect_frame(&a, 2, &rng, false, &body, nullptr);
    EXPECT_EQ(mivo_effect_eval(&a, "self.dt", 0), 2);
    EXPECT_EQ(mivo_effect_eval(&a, "self.side_seen", 0), 1);
    EXPECT_EQ(mivo_effect_eval(&a, "self.body_x", 0), 1234);
    EXPECT_EQ(mivo_effect_eval(&a, "self.px", 0), 5 * 100 + 1);
    // Only one body is passed, so a point on body 3 is nil while the hook carries on.
    EXPECT_EQ(mivo_effect_eval(&a, "self.p3 == nil", 0), 1);
    EXPECT_EQ(mivo_effect_eval(&a, "self.hand", 0), 9 + 1000);
    EXPECT_TRUE(a.prop_on);
    EXPECT_EQ(a.prop_pos[2], 30);
    EXPECT_TRUE(a.other_deformed);
    EXPECT_EQ(a.other_z, 111);
    EXPECT_EQ(a.other_squash, 222);
    // Index 7 names no body, so that deform call changes nothing, and the pin call on 5 is
    // likewise without effect.
    EXPECT_FALSE(a.other2_deformed);
    EXPECT_EQ(a.pin[0], 1);
    mivo_rng expect{1};
    EXPECT_EQ(mivo_effect_eval(&a, "self.r", -1), mivo_rand(&expect));
    // Equal states mean that the frame drew from the battle's generator exactly once; the script's
    // own g must not touch it.
    EXPECT_EQ(rng.state, expect.state);
    EXPECT_EQ(mivo_effect_eval(&a, "self.sv == nil", 0), 1);

    mivo_effect_free(&a);
    EXPECT_FALSE(a.scripted);
    // A freed effect answers an eval with the caller's fallback and an event with -1.
    EXPECT_EQ(mivo_effect_eval(&a, "1", -3), -3);
    EXPECT_EQ(mivo_effect_event(&a, nullptr, 4, 5, nullptr, nullptr, 0, false, nullptr, nullptr, nullptr), -1);
}

TEST_F(EffectScripts, LookAheadLeavesEveryGeneratorAlone) {
    mivo_attack a{}, ahead{};
    ASSERT_TRUE(mivo_effect_make(&a, "fx", "ZEFA"));
    mivo_rng shared{555};
    mivo_effect_set_shared_rng(&shared);
    mivo_rng rng{1};
    mivo_effect_frame(&a, 2, &rng, false, nullptr, nullptr);
    long g1 = mivo_effect_eval(&a, "self.gv", -1);
    u32 shared_after = shared.state;

    // A look-ahead copy stepped on copies, as the attack stepping does.
    ASSERT_TRUE(mivo_effect_copy(&ahead, &a));
    // The look-ahead gets copies of both generators, so its draws advance these and leave the real
    // ones where they were.
    mivo_rng copy = shared, rcopy = rng;
    mivo_effect_set_shared_rng(&copy);
    mivo_effect_set_ahead(true);
    mivo_effect_frame(&ahead, 2, &rcopy, false, nullptr, nullptr);
    // The flag and the shared generator are put back before the real instance steps again, or its
    // frame would still run as a look-ahead on the copy.
    mivo_effect_set_ahead(false);
    mivo_effect_set_shared_rng(&shared);
    EXPECT_NE(copy.state, shared_after);
    EXPECT_EQ(shared.state, shared_after);

    // The real instance's own generator continues as if no look-ahead had run.
    mivo_effect_frame(&a, 2, &rng, false, nullptr, nullptr);
    mivo_rng own;
    mivo_rng_seed(&own, 99);
    int v1 = mivo_rand(&own);
    EXPECT_EQ(g1, v1);
    // This must be the second value of seed 99. Had the look-ahead advanced the real instance's g,
    // it would be the third.
    EXPECT_EQ(mivo_effect_eval(&a, "self.gv", -1), mivo_rand(&own));
    // The copy saw the same second value ahead of time. The fallbacks differ, so two failed evals
    // cannot pass as equal.
    EXPECT_EQ(mivo_effect_eval(&ahead, "self.gv", -1), mivo_effect_eval(&a, "self.gv", -2));
    // The pointer refers to a local variable, so it is cleared before that goes out of scope.
    mivo_effect_set_shared_rng(nullptr);
    mivo_effect_free(&a);
    mivo_effect_free(&ahead);
}

TEST_F(EffectScripts, EvalAndRunTakeTextOnly) {
    mivo_attack a{};
    ASSERT_TRUE(mivo_effect_make(&a, "fx", "ZEFA"));
    char out[128];
    // The length of 2 cuts the data to "ab", which stays in self for the next run.
    EXPECT_TRUE(mivo_effect_run(&a, "local self, data = ...; self.data = data", "=t", "abc", 2, out, sizeof out));
    EXPECT_STREQ(out, "");
    // Returned text lands in out and makes the call answer false, as an error does; an error's
    // text starts with "error: ".
    EXPECT_FALSE(mivo_effect_run(&a, "local self = ...; return self.data .. '!'", "=t", nullptr, 0, out, sizeof out));
    EXPECT_STREQ(out, "ab!");
    EXPECT_FALSE(mivo_effect_run(&a, "error('no', 0)", "=t", nullptr, 0, out, sizeof out));
    EXPECT_STREQ(out, "error: no");
    // An escape byte followed by Lua is the signature of a precompiled chunk, which is refused
    // because only source text is accepted.
    EXPECT_FALSE(mivo_effect_run(&a, "\x1bLua", "=t", nullptr, 0, out, sizeof out));
    EXPECT_EQ(std::string(out).rfind("error: ", 0), 0u);
    EXPECT_EQ(mivo_effect_eval(&a, "1 +", 6), 6);
    EXPECT_EQ(mivo_effect_eval(&a, "'x'", 6), 6);
    EXPECT_EQ(mivo_effect_eval(&a, std::string(600, '1').c_str(), 6), 6);
    mivo_effect_free(&a);
}

TEST_F(EffectScripts, ArtTablesAreCachedByContent) {
    module("artfx", R"(
local M = {}
function M.event(self, ctx)
  self.same = (ctx.art ~= nil and self.last == ctx.art)
  self.last = ctx.art
  return ctx.art and (ctx.art.tab[14] + ctx.art.uv[2][1] + ctx.art.points[4][3] + #ctx.art.cells) or -5
end
return M
)");
    mivo_attack a{};
    ASSERT_TRUE(mivo_effect_make(&a, "artfx", ""));
    mivo_attack_layout art{};
    // Lua counts from 1, so these are the script's tab[14], uv[2][1] and points[4][3].
    art.tab[13] = 70, art.uv[1][0] = 5, art.points[3][2] = 1000;
    auto event = [&](const mivo_attack_layout *l) {
        return mivo_effect_event(&a, l, 0, 0, nullptr, nullptr, 0, false, nullptr, nullptr, nullptr);
    };
    EXPECT_EQ(event(&art), 70 + 5 + 1000 + 16);
    // The same sum, 70 + 5 + 1000 + 16 = 1091, but only this second call can find ctx.art to be
    // the very table kept from the call before.
    EXPECT_EQ(event(&art), 70 + 5 + 1000 + 16);
    EXPECT_EQ(mivo_effect_eval(&a, "self.same", -1), 1);
    mivo_attack_layout other = art;
    other.tab[13] = 1;
    // One changed number must bring a different table: the sum falls to 1022 and self.same turns
    // false.
    EXPECT_EQ(event(&other), 1 + 5 + 1000 + 16);
    EXPECT_EQ(mivo_effect_eval(&a, "self.same", -1), 0);
    EXPECT_EQ(event(nullptr), -5);
    mivo_effect_free(&a);
}

TEST_F(EffectScripts, MissingModulesAndRuntime) {
    mivo_attack a{};
    EXPECT_FALSE(mivo_effect_make(&a, "", "ZEFA"));
    EXPECT_FALSE(mivo_effect_make(&a, "no_such_module", "ZEFA"));
    EXPECT_FALSE(a.scripted);
    // A module without hooks still makes an effect. NONE has no entry among the character modules,
    // so params is nil, and without an active hook the effect counts as inactive.
    module("plain", "return {}\n");
    ASSERT_TRUE(mivo_effect_make(&a, "plain", "NONE"));
    EXPECT_EQ(mivo_effect_eval(&a, "self.params == nil", 0), 1);
    EXPECT_FALSE(mivo_effect_active(&a));
    mivo_effect_free(&a);
}

}  // namespace
