// The play key: Python's FNV-1a-64 reference for whole files and dancer keys, what leaves the
// key at 0, what changes it, the first mod winning a file name and the same key whatever order
// the folder lists its entries in.
#include "script/play_key.h"

#include "fixtures/child.h"
#include "fixtures/oracle.h"
#include "fixtures/temp_dir.h"
#include "script/content.h"
#include "script/mods.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// The reference composes the key from the rules above in Python; its fnv() has nothing to do
// with the engine's code.
const char *REFERENCE = R"PY(
import struct, sys
B, P, M = 0xCBF29CE484222325, 0x100000001B3, (1 << 64) - 1
def fnv(h, b):
    for c in b: h = ((h ^ c) * P) & M
    return h
def u64(v): return struct.pack('<Q', v & M)
def u32(v): return struct.pack('<I', v)
def text(s): return s.encode() + b'\0'
roster = open(sys.argv[1], 'rb').read()
# roster: a whole-text key
key = fnv(B, text('data/roster.mvdt') + u64(fnv(B, roster)))
# data/dancers/ann.mvdt: [dancer] needs_unlock = 3 stage = "park"; [rules: a b] 1 x
sec = fnv(B, text('needs_unlock') + u32(1) + u64(3) + text('stage') + u32(3) + text('park'))
rules = fnv(B, u32(1) + u64(1) + u32(2) + text('x'))
ann = fnv(fnv(B, text('dancer') + u64(sec)), text('rules') + u64(rules))
key = fnv(key, text('data/dancers/ann.mvdt') + u64(ann))
# data/dancers/bob.mvdt: [dancer] rules = 7
bob = fnv(B, text('dancer') + u64(fnv(B, text('rules') + u32(1) + u64(7))))
key = fnv(key, text('data/dancers/bob.mvdt') + u64(bob))
cs = fnv(B, open(sys.argv[2], 'rb').read())
key = fnv(key, u64(cs))
print('%016x %016x' % (ann, key))
)PY";

struct mods_fixture {
    temp_dir t;
    void engine(const std::string &rel, const std::string &text) const {
        ASSERT_TRUE(write_text_made(t.file("engine/" + rel), text));
    }
    void mod(const std::string &folder, const std::string &rel, const std::string &text) const {
        ASSERT_TRUE(write_text_made(t.file("mods/" + folder + "/" + rel), text));
    }
    void use() const {
        setenv("MIVO_MODS", t.file("mods").c_str(), 1);
        unsetenv("MIVO_ENGINE_SCRIPTS");
        mivo_modfiles_set_dirs("", (t.path + "/data/").c_str());
        mivo_content_set_engine_scripts(t.file("engine").c_str());
        mivo_modfiles_reset();
    }
};

std::string hex(u64 v) {
    char b[20];
    snprintf(b, sizeof b, "%016llx", (unsigned long long)v);
    return b;
}

u64 key_of(const char *rel, const std::string &s) { return mivo_play_key_mvdt(rel, s.data(), s.size()); }

}  // namespace

TEST(PlayKey, MatchesThePythonReference) {
    mods_fixture m;
    m.engine("data/roster.mvdt", "[dancers: code base]\nANN -\n");
    m.engine("data/dancers/ann.mvdt", "[dancer]\nneeds_unlock = 0\n");
    m.mod("a", "mod.mvdt", "[mod]\nname = \"A\"\n");
    m.mod("a", "data/roster.mvdt", "[dancers: code base]\nANN -\nBOB ANN\n");
    // Made in reverse name order: the key takes them sorted whatever the folder lists.
    m.mod("a", "data/dancers/bob.mvdt", "[dancer]\nrules = 7\ntexture = \"b.png\"\n");
    m.mod("a", "data/dancers/ann.mvdt",
          "[dancer]\nneeds_unlock = 3\ntexture = \"a.png\"\nstage = \"park\"\n[voice]\nx = 1\n"
          "[rules: a b]\n1 x\n");
    m.mod("a", "custom_stages.lua", "return { PARK = { base = \"S1\" } }\n");
    std::string out = run_in_child([&] {
        m.use();
        std::string ann = read_text(m.t.file("mods/a/data/dancers/ann.mvdt"));
        return hex(key_of("data/dancers/ann.mvdt", ann)) + " " + hex(mivo_play_key()) + "\n";
    });
    oracle_result ref = run_tool({"python3", "-c", REFERENCE, m.t.file("mods/a/data/roster.mvdt"),
                                  m.t.file("mods/a/custom_stages.lua")});
    ASSERT_TRUE(ref.ok) << ref.error;
    EXPECT_EQ(out, ref.out);
}

TEST(PlayKey, FileKeys) {
    const std::string base = "[dancer]\nneeds_unlock = 1\ntexture = \"a.png\"\n[rules]\nhp = 5\n";
    const u64 k = key_of("data/dancers/a.mvdt", base);
    EXPECT_NE(k, 0u);
    // Keys outside the list change nothing; a listed one does; so does the order of key lines.
    EXPECT_EQ(key_of("data/dancers/a.mvdt", "[dancer]\nneeds_unlock = 1\ntexture = \"b.png\"\n[rules]\nhp = 5\n"), k);
    EXPECT_NE(key_of("data/dancers/a.mvdt", "[dancer]\nneeds_unlock = 2\ntexture = \"a.png\"\n[rules]\nhp = 5\n"), k);
    EXPECT_NE(key_of("data/dancers/a.mvdt", "[dancer]\nstage = 1\nneeds_unlock = 1\n"),
              key_of("data/dancers/a.mvdt", "[dancer]\nneeds_unlock = 1\nstage = 1\n"));
    // A quoted 5 and the integer 5 differ.
    EXPECT_NE(key_of("data/dancers/a.mvdt", "[rules]\nhp = 5\n"), key_of("data/dancers/a.mvdt", "[rules]\nhp = \"5\"\n"));
    // Reordering two sections of one name changes the key.
    EXPECT_NE(key_of("data/stages/s.mvdt", "[chart]\na = 1\n[chart]\na = 2\n"),
              key_of("data/stages/s.mvdt", "[chart]\na = 2\n[chart]\na = 1\n"));
    // Nothing that counts, a text that does not parse, an empty whole file: 0.
    EXPECT_EQ(key_of("data/dancers/a.mvdt", "[dancer]\ntexture = \"a.png\"\n[voice]\nx = 1\n"), 0u);
    EXPECT_EQ(key_of("data/dancers/a.mvdt", "[dancer]\nneeds_unlock = \"open\n"), 0u);
    EXPECT_EQ(key_of("data/stages/s.mvdt", "[stage]\nname = \"x\"\n"), 0u);
    EXPECT_NE(key_of("data/stages/s.mvdt", "[stage]\nversus = 1\n"), 0u);
    EXPECT_EQ(key_of("data/roster.mvdt", ""), 0u);
    EXPECT_EQ(key_of("data/roster.mvdt", "x"), mivo_fnv64(MIVO_PLAY_KEY_BASIS, "x", 1));
    EXPECT_EQ(mivo_play_key_mvdt(nullptr, "x", 1), 0u);
}

TEST(PlayKey, WhatLeavesItAtZeroAndWhatCounts) {
    struct step {
        const char *what;
        const char *folder, *rel, *text;
        bool zero;  // the key after this step
    };
    const step steps[] = {
        {"no mods", nullptr, nullptr, nullptr, true},
        {"pictures and scripts only", "a", "textures/x.png", "png", true},
        // The select order only places the select's pictures: a look-only mod keeps the key.
        {"a select order", "a", "data/select_order.mvdt", "[select]\nslots = ANN\n", true},
        {"a copy of the roster", "a", "data/roster.mvdt", "[dancers: code base]\nANN -\n", true},
        {"a dancer changed outside the keys", "a", "data/dancers/ann.mvdt",
         "[dancer]\nneeds_unlock = 0\ntexture = \"new.png\"\n", true},
        {"a dancer with nothing that counts, no engine file", "a", "data/dancers/new.mvdt", "[voice]\nx = 1\n", true},
        {"the same name in a later mod", "b", "data/dancers/ann.mvdt", "[dancer]\nneeds_unlock = 9\n", true},
        {"one byte of the roster", "a", "data/roster.mvdt", "[dancers: code base]\nANN +\n", false},
    };
    mods_fixture m;
    m.engine("data/roster.mvdt", "[dancers: code base]\nANN -\n");
    m.engine("data/dancers/ann.mvdt", "[dancer]\nneeds_unlock = 0\n");
    for (const step &s : steps) {
        if (s.folder) {
            m.mod(s.folder, "mod.mvdt", std::string("[mod]\norder = ") + (s.folder[0] == 'a' ? "9" : "1") + "\n");
            m.mod(s.folder, s.rel, s.text);
        }
        std::string out = run_in_child([&] {
            m.use();
            return hex(mivo_play_key());
        });
        EXPECT_EQ(out == hex(0), s.zero) << s.what << ": " << out;
    }
}

TEST(PlayKey, ALargeFileIsKeyedByItsFirstFourMiB) {
    std::string big(MIVO_PLAY_KEY_READ_MAX, 'a');
    mods_fixture m;
    m.mod("a", "mod.mvdt", "[mod]\n");
    m.mod("a", "data/roster.mvdt", big + "tail");
    std::string out = run_in_child([&] {
        m.use();
        return hex(mivo_play_key());
    });
    u64 whole = mivo_fnv64(MIVO_PLAY_KEY_BASIS, big.data(), big.size());
    u64 h = mivo_fnv64(MIVO_PLAY_KEY_BASIS, "data/roster.mvdt", 17);
    u8 b[8];
    wr64(b, whole);
    EXPECT_EQ(out, hex(mivo_fnv64(h, b, 8)));
}
