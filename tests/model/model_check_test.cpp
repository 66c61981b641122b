// The model checker on the sample dancer: slot states, [clips] rows good and bad, the slot
// table and the summary; files that cannot be read or parsed; and its findings inside a mod
// check without the slot table.
#include "model/model_check.h"

#include "fixtures/glb_writer.h"
#include "fixtures/hostile_files.h"
#include "fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct heard {
    std::vector<std::string> lines;
    static void say(void *user, int level, const char *text) {
        ((heard *)user)->lines.push_back(std::string(level == 3 ? "E " : level == 2 ? "W " : "N ") + text);
    }
    bool has(const std::string &l) const {
        for (const std::string &x : lines)
            if (x == l) return true;
        return false;
    }
    std::string text() const {
        std::string s;
        for (const std::string &l : lines) s += l + "\n";
        return s;
    }
};

}  // namespace

TEST(ModelCheck, SlotsRowsAndTheSummary) {
    temp_dir t;
    std::string glb = t.file("d.glb");
    ASSERT_TRUE(write_file_bytes(glb, glb_sample_dancer()));
    heard plain;
    int filled = -1;
    EXPECT_TRUE(mivo_model_check(glb.c_str(), nullptr, 0, heard::say, &plain, &filled));
    EXPECT_EQ(filled, 2);  // clip05_x and walk (the WALK slot) by their names
    EXPECT_EQ(plain.lines.size(), 1u + 84 + 1 + 1) << plain.text();
    EXPECT_TRUE(plain.has("W " + glb + ": no idle (WAIT): the first animation stands in for every slot without its own"));
    EXPECT_TRUE(plain.has("W " + glb + ": 2 of 84 clip slots have an animation of their own, 82 play a stand-in; 0 animations unused"))
        << plain.text();

    const mivo_clip_row rows[] = {{"WAIT", "walk"}, {"0x3", "clip05_x"}, {"99", "walk"}, {"E", "nope"}, {"", "walk"}};
    heard h;
    EXPECT_FALSE(mivo_model_check(glb.c_str(), rows, 5, heard::say, &h, &filled));
    EXPECT_EQ(filled, 4);
    EXPECT_TRUE(h.has("E [clips] 99: not a clip slot (0 .. 83 or a label)"));
    EXPECT_TRUE(h.has("E [clips] : not a clip slot (0 .. 83 or a label)"));
    EXPECT_TRUE(h.has("E [clips] E: the model has no animation named nope"));
    EXPECT_TRUE(h.has("N   slot 60 WAIT       [clips]:  walk")) << h.text();
    EXPECT_TRUE(h.has("N   slot  5 " + std::string(mivo_dancer_clip_label(5)) +
                      std::string(10 - strlen(mivo_dancer_clip_label(5)), ' ') + " its own: clip05_x"));
    EXPECT_FALSE(h.has("W " + glb + ": no idle (WAIT): the first animation stands in for every slot without its own"));
    EXPECT_TRUE(h.has("W " + glb + ": 4 of 84 clip slots have an animation of their own, 80 play a stand-in; 0 animations unused"))
        << h.text();
}

TEST(ModelCheck, FilesThatDoNotRead) {
    temp_dir t;
    heard h;
    EXPECT_FALSE(mivo_model_check(t.file("none.glb").c_str(), nullptr, 0, heard::say, &h, nullptr));
    ASSERT_TRUE(write_text(t.file("bad.glb"), "glTF but not really"));
    EXPECT_FALSE(mivo_model_check(t.file("bad.glb").c_str(), nullptr, 0, heard::say, &h, nullptr));
    ASSERT_EQ(h.lines.size(), 2u);
    EXPECT_EQ(h.lines[0], "E " + t.file("none.glb") + ": cannot be read");
    EXPECT_EQ(h.lines[1].rfind("E " + t.file("bad.glb") + ": ", 0), 0u) << h.lines[1];
    // A model named on the command line that is a pipe is not waited on, and says what it is.
    ASSERT_TRUE(make_pipe(t.file("pipe.glb")));
    std::string said = run_unblocked([&] {
        heard p;
        mivo_model_check(t.file("pipe.glb").c_str(), nullptr, 0, heard::say, &p, nullptr);
        return p.text();
    });
    EXPECT_EQ(said, "E " + t.file("pipe.glb") + ": a named pipe, not a regular file: not used\n");
}

TEST(ModelCheck, InsideAModCheckWithoutTheSlotTable) {
    temp_dir t;
    ASSERT_TRUE(write_text_made(t.file("mod.mvdt"), "[mod]\nname = \"D\"\nauthor = \"A\"\nlicense = \"CC0\"\n"
                                                    "[credits: what who license]\nall \"A\" CC0\n"));
    ASSERT_TRUE(write_text_made(t.file("data/roster.mvdt"), "[dancers: code base]\nDEE -\n"));
    ASSERT_TRUE(write_text_made(t.file("data/dancers/dee.mvdt"),
                                "[dancer]\nmodel = \"../models/dee.glb\"\nstage = \"park\"\n"
                                "[clips: slot animation]\nWAIT walk\nXX walk\n"));
    ASSERT_TRUE(write_file_bytes(t.file("data/models/dee.glb"), glb_sample_dancer()));
    heard h;
    mivo_mod_report rep{};
    EXPECT_TRUE(mivo_mod_check(t.path.c_str(), nullptr, &rep, heard::say, &h));
    for (const std::string &l : h.lines) EXPECT_EQ(l.find("  slot "), std::string::npos) << l;
    EXPECT_TRUE(h.has("E [clips] XX: not a clip slot (0 .. 83 or a label)")) << h.text();
    // The engine's reader refuses the row too, and the dancer with it: the check says so.
    EXPECT_TRUE(h.has("E data/dancers/dee.mvdt:6: a clip slot 0 .. 83 or its label (the engine leaves this dancer out)"))
        << h.text();
    EXPECT_TRUE(h.has("N D: 4 files: 0 stages, 1 dancers, 2 data files, 0 scripts, 0 textures, 0 unused; 2 errors, 1 warnings"))
        << h.text();
}

namespace {

// The sample dancer with `from` replaced by `to` in its JSON chunk (the BIN chunk kept).
std::vector<u8> sample_with(const std::string &from, const std::string &to) {
    const std::vector<u8> glb = glb_sample_dancer();
    const u32 json_len = (u32)glb[12] | (u32)glb[13] << 8 | (u32)glb[14] << 16 | (u32)glb[15] << 24;
    std::string json(glb.begin() + 20, glb.begin() + 20 + json_len);
    const size_t at = json.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) json.replace(at, from.size(), to);
    const size_t bin_at = 20 + json_len;
    const u32 bin_len = (u32)glb[bin_at] | (u32)glb[bin_at + 1] << 8 | (u32)glb[bin_at + 2] << 16 | (u32)glb[bin_at + 3] << 24;
    return glb_container(json, std::vector<u8>(glb.begin() + bin_at + 8, glb.begin() + bin_at + 8 + bin_len));
}

}  // namespace

// Texture coordinates the file has and the round leaves out are said: a TEXCOORD_0 that does not
// read (drawn untextured), a picture that takes another set than TEXCOORD_0.
TEST(ModelCheck, SaysWhichTextureCoordinatesTheRoundLeavesOut) {
    temp_dir t;
    const struct {
        const char *name;
        std::vector<u8> bytes;
        const char *said;  // "" when nothing is said of texture coordinates
    } rows[] = {
        {"plain.glb", glb_sample_dancer(), ""},
        {"unread.glb", sample_with("\"TEXCOORD_0\":1", "\"TEXCOORD_0\":99"),
         ": the texture coordinates (TEXCOORD_0) of 1 primitive do not read: they are drawn untextured"},
        {"set1.glb", sample_with("\"baseColorTexture\":{\"index\":0}", "\"baseColorTexture\":{\"index\":0,\"texCoord\":1}"),
         ": 1 material takes another set of texture coordinates than TEXCOORD_0, which is the only set read: they are "
         "drawn by TEXCOORD_0"},
    };
    for (const auto &row : rows) {
        ASSERT_TRUE(write_file_bytes(t.file(row.name), row.bytes));
        heard h;
        EXPECT_TRUE(mivo_model_check(t.file(row.name).c_str(), nullptr, 0, heard::say, &h, nullptr)) << h.text();
        const std::string all = h.text();
        if (row.said[0]) {
            EXPECT_TRUE(h.has("W " + t.file(row.name) + row.said)) << all;
        } else {
            EXPECT_EQ(all.find("texture coordinates"), std::string::npos) << all;
        }
    }
}
