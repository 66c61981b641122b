// The disc animation reader: clips built byte by byte decode to the values, events and flags
// they hold; cut and gapped files keep what was read; the channel queries clamp and miss
// cleanly; the wrap test follows the clip's phase; a dancer's scale and node map come from its
// definition in the loaded content.
#include "model/anim.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <vector>

#include "fixtures/le_bytes.h"
#include "script/content.h"

namespace {

struct track {
    s16 seed;
    std::vector<u8> deltas;
};

struct clip_spec {
    u16 keyframes = 10;
    u8 rate = 2;
    std::vector<u8> nodes;
    std::vector<track> tracks;
    s16 phase = 0;
    std::vector<u16> sync;            // stored after the header (N = size + 1)
    u8 no_wrap = 0, hold = 0;
    std::vector<std::array<u16, 3>> events;
    bool terminate = true;
};


// One clip block: header, node list, track area right after, event header after the tracks.
std::vector<u8> block(const clip_spec &s) {
    std::vector<u8> body;  // from block start + 4
    const u32 base = 4 + 8 + (u32)s.nodes.size();
    put32(body, base);
    put16(body, s.keyframes);
    body.push_back(s.rate);
    body.push_back((u8)s.nodes.size());
    body.insert(body.end(), s.nodes.begin(), s.nodes.end());
    std::vector<u8> area;
    put32(area, 0);
    put32(area, 0);  // H, patched below
    for (const track &t : s.tracks) {
        put16(area, 4 + (u32)t.deltas.size());
        put16(area, (u16)t.seed);
        area.insert(area.end(), t.deltas.begin(), t.deltas.end());
    }
    put16(area, 0);  // a length below 4 ends the tracks
    const u32 h = (u32)area.size() - 4;
    area[4] = (u8)h, area[5] = (u8)(h >> 8), area[6] = (u8)(h >> 16), area[7] = (u8)(h >> 24);
    put16(area, (u16)s.phase);
    put16(area, (u32)s.sync.size() + 1);
    area.push_back(s.no_wrap);
    area.push_back(s.hold);
    for (u16 v : s.sync) put16(area, v);
    for (const auto &e : s.events)
        for (u16 v : e) put16(area, v);
    if (s.terminate) put16(area, 0), put16(area, 0), put16(area, 0);
    body.insert(body.end(), area.begin(), area.end());
    std::vector<u8> out;
    put32(out, (u32)body.size());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

struct loaded {
    std::unique_ptr<mivo_anim> a{new mivo_anim()};
    bool ok;
    explicit loaded(const std::vector<u8> &bytes) { ok = mivo_anim_load(a.get(), bytes.data(), bytes.size()); }
    ~loaded() { mivo_anim_free(a.get()); }
};

std::vector<s32> values(const mivo_channel &c) { return std::vector<s32>(c.values, c.values + c.count); }

TEST(Anim, TracksDecodeUnderBothCodings) {
    clip_spec s;
    s.nodes = {7};
    s.tracks = {{10, {0x05, 0x80, 0x01, 0x00, 0xFF}},  // root: +5, escape +256, -1
                {0, {0x80, 0x01}},                     // a cut escape is dropped
                {-3, {}},
                {100, {0x78, 0xF8, 0x01, 0xF0, 0x01, 0x79}},  // group: 0, -2047, +1, +1
                {0, {0xEF, 0x00}},                            // 119, -120
                {5, {0xF3}}};                                 // a cut escape
    loaded l(block(s));
    ASSERT_TRUE(l.ok);
    const mivo_clip &c = l.a->clips[0];
    EXPECT_EQ(c.nchannels, 6);
    EXPECT_EQ(values(c.channels[0]), (std::vector<s32>{10, 15, 271, 270}));
    EXPECT_EQ(values(c.channels[1]), (std::vector<s32>{0}));
    EXPECT_EQ(values(c.channels[2]), (std::vector<s32>{-3}));
    EXPECT_EQ(values(c.channels[3]), (std::vector<s32>{100, 100, -1947, -1946, -1945}));
    EXPECT_EQ(values(c.channels[4]), (std::vector<s32>{0, 119, -1}));
    EXPECT_EQ(values(c.channels[5]), (std::vector<s32>{5}));
    EXPECT_EQ(mivo_anim_count_deltas(s.tracks[0].deltas.data(), 5, true), 3);
    EXPECT_EQ(mivo_anim_count_deltas(s.tracks[3].deltas.data(), 6, false), 4);

    s32 root[3];
    mivo_anim_root(&c, 99, root);  // past the end: each channel's last value
    EXPECT_EQ(root[0], 270);
    EXPECT_EQ(root[2], -3);
    s16 e[3];
    EXPECT_TRUE(mivo_anim_node_euler(&c, 7, 2, e));
    EXPECT_EQ(e[0], -1947);
    EXPECT_EQ(e[1], -1);
    EXPECT_FALSE(mivo_anim_node_euler(&c, 8, 2, e));
    EXPECT_EQ(e[0], 0);
    s32 t[3], sc[3];
    EXPECT_FALSE(mivo_anim_node_trs(&c, 7, 0, t, sc));
    EXPECT_EQ(sc[0], 4096);
}

TEST(Anim, HeaderFlagsSyncAndEvents) {
    clip_spec s;
    s.rate = 0;
    s.tracks = {{1, {1}}};
    s.phase = 2;
    s.sync = {3, 6};
    s.hold = 1;
    s.events = {{1, 4, 0x1234}, {2, 5, 7}};
    loaded l(block(s));
    ASSERT_TRUE(l.ok);
    const mivo_clip &c = l.a->clips[0];
    EXPECT_EQ(c.nchannels, 3);  // no groups: the root's three
    EXPECT_EQ(c.rate, 1);
    EXPECT_EQ(c.phase, 2);
    EXPECT_TRUE(c.hold);
    EXPECT_FALSE(c.no_wrap);
    EXPECT_EQ(c.nsync, 3);
    EXPECT_EQ(c.sync[0], 3);
    EXPECT_EQ(c.sync[1], 6);
    ASSERT_EQ(c.nevents, 2);
    EXPECT_EQ(c.events[0].arg, 0x1234);
    EXPECT_EQ(c.events[1].type, 2);
    EXPECT_EQ(c.channels[1].count, 0);  // tracks that are not there stay empty

    // Thirty-five events without a terminator: the first 32 are kept.
    s.events.assign(35, {1, 0, 9});
    s.terminate = false;
    loaded many(block(s));
    ASSERT_TRUE(many.ok);
    EXPECT_EQ(many.a->clips[0].nevents, MIVO_MAX_CLIP_EVENTS);
}

TEST(Anim, GapsCutsAndLimits) {
    clip_spec s;
    s.tracks = {{1, {1, 2}}};
    const std::vector<u8> one = block(s);
    struct {
        const char *what;
        std::vector<u8> bytes;
        int clips;
    } cases[] = {
        {"two blocks", [&] { auto b = one; b.insert(b.end(), one.begin(), one.end()); return b; }(), 2},
        {"a gap then a block",
         [&] { std::vector<u8> b(16, 0); b.insert(b.end(), one.begin(), one.end()); return b; }(), 1},
        {"two zero words end the file",
         [&] { auto b = one; b.resize(b.size() + 20, 0); b.insert(b.end(), one.begin(), one.end()); return b; }(), 1},
        {"a block past the end", [&] { auto b = one; b.insert(b.end(), one.begin(), one.end() - 1); return b; }(), 1},
        {"nothing", {}, 0},
        {"a size word alone", {9, 0, 0, 0, 1, 2, 3, 4}, 0},
    };
    for (auto &c : cases) {
        loaded l(c.bytes);
        EXPECT_EQ(l.a->clip_count, c.clips) << c.what;
        EXPECT_EQ(l.ok, c.clips > 0) << c.what;
    }
    std::vector<u8> full;
    for (int i = 0; i < 130; i++) full.insert(full.end(), one.begin(), one.end());
    loaded l(full);
    EXPECT_EQ(l.a->clip_count, MIVO_MAX_CLIPS);
}

TEST(Anim, WrapFollowsThePhase) {
    mivo_clip c{};
    c.keyframes = 10;
    c.phase = 2;
    struct {
        int prev, cur;
        bool wrapped;
    } cases[] = {{7, 8, true}, {6, 7, false}, {8, 9, false}, {17, 18, true}};
    for (auto &w : cases) EXPECT_EQ(mivo_clip_wrapped(&c, w.prev, w.cur), w.wrapped) << w.prev << " " << w.cur;
    c.no_wrap = true;
    EXPECT_FALSE(mivo_clip_wrapped(&c, 7, 8));
    EXPECT_FALSE(mivo_clip_wrapped(nullptr, 7, 8));
    EXPECT_EQ(mivo_char_scale("NONE"), 131);
}

// Posing animates only node 0 of a dancer without a node map, so a map the definition gives
// must reach the actor.
TEST(Anim, ScaleAndNodeMapComeFromTheDancersDefinition) {
    std::unique_ptr<mivo_content> c{new mivo_content()};
    mivo_char_def &mapped = c->character[0], &plain = c->character[1];
    snprintf(mapped.code, sizeof mapped.code, "MAPD");
    mapped.scale = 140;
    for (int i = 0; i < 30; i++) mapped.node_map[i] = (s8)(i % 3 ? i : -1);
    mapped.has_node_map = true;
    snprintf(plain.code, sizeof plain.code, "PLAN");
    for (int i = 0; i < 30; i++) plain.node_map[i] = 7;  // present but not declared
    mivo_content_commit(c.get());
    struct {
        const char *code;
        int scale, count;
        const s8 *map;
    } cases[] = {{"MAPD", 140, 30, mivo_content_get()->character[0].node_map},
                 {"PLAN", 131, 0, nullptr},
                 {"NONE", 131, 0, nullptr},
                 {"", 131, 0, nullptr}};
    for (auto &k : cases) {
        int count = -1;
        EXPECT_EQ(mivo_char_node_map(k.code, &count), k.map) << k.code;
        EXPECT_EQ(count, k.count) << k.code;
        EXPECT_EQ(mivo_char_scale(k.code), k.scale) << k.code;
    }
    EXPECT_EQ(mivo_char_node_map(nullptr, nullptr), nullptr);
    mivo_content_unload();
    int count = -1;
    EXPECT_EQ(mivo_char_node_map("MAPD", &count), nullptr) << "no content loaded: no map";
    EXPECT_EQ(count, 0);
}

}  // namespace
