// The UI recorder: merging, clipping, the hide mask, roles, linking into groups and plates,
// path keys and the JSON, which Python's strict json reader must accept whatever bytes the
// texts and roles held.
#include "ui/hit.h"
#include "ui/ui_record.h"
#include "ui/ui_tree.h"
#include "ui/template_look.h"
#include "gfx/gfx.h"
#include "text/font_gfx.h"
#include "fixtures/fonts_folder.h"
#include "fixtures/oracle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Rec : ::testing::Test {
    std::vector<mivo_ui_node> nodes = std::vector<mivo_ui_node>(64);
    int count = 0;
    void SetUp() override {
        mivo_ui_hide = 0;
        mivo_ui_set_clip(0, 0);
        mivo_ui_set_clip_x(0, 0);
        mivo_ui_record(nodes.data(), (int)nodes.size(), &count);
    }
    void TearDown() override {
        mivo_ui_record(nullptr, 0, nullptr);
        mivo_ui_hide = 0;
    }
    std::string key(int i) {
        char k[MIVO_UI_KEY_MAX];
        mivo_ui_key(nodes.data(), i, k, sizeof k);
        return k;
    }
    std::string json(int root, int n) {
        char *buf = nullptr;
        size_t len = 0;
        FILE *f = open_memstream(&buf, &len);
        mivo_ui_write_json(f, nodes.data(), n, root, 512, 256, nullptr);
        std::fclose(f);
        std::string s(buf, len);
        std::free(buf);
        return s;
    }
};

// Parses the document as strict UTF-8 JSON and checks ids, parent and children links and unique
// keys; prints "ok" or what is wrong.
const char *CHECK = R"(
import json, sys
d = json.loads(sys.stdin.buffer.read().decode('utf-8', 'strict'))
n = d['nodes']
assert all(x['id'] == i for i, x in enumerate(n)), 'ids'
keys = [x['key'] for x in n]
assert len(set(keys)) == len(keys), 'keys not unique: %r' % keys
for x in n:
    for c in x.get('children', []):
        assert n[c]['parent'] == x['id'], 'child %d of %d' % (c, x['id'])
    if x['parent'] >= 0:
        assert x['id'] in n[x['parent']].get('children', []), 'parent of %d' % x['id']
print('ok')
)";

void expect_valid(const std::string &doc) {
    oracle_result r = python_oracle(CHECK, std::vector<u8>(doc.begin(), doc.end()));
    EXPECT_TRUE(r.ok) << r.error << "\n" << doc;
    EXPECT_EQ(r.out, "ok\n");
}

TEST_F(Rec, PlateSlicesAndTouchingMarksMerge) {
    mivo_ui_plate("row.plate", 2, 0, 10, 20, 30, false, 0);
    mivo_ui_plate("row.plate", 2, 15, 10, 40, 30, false, 0);
    mivo_ui_plate("row.plate", 2, 40, 10, 60, 30, false, 0);
    mivo_ui_plate("row.plate", 2, 61, 10, 70, 30, false, 0);  // a gap: a new node
    mivo_ui_add(MIVO_UI_MARK, "bar", -1, 0, 0, 10, 2, 0, 0, nullptr);
    mivo_ui_add(MIVO_UI_MARK, "bar", -1, 10, 1, 20, 3, 0, 0, nullptr);  // touches the right edge
    mivo_ui_add(MIVO_UI_MARK, "bar", -1, 5, 3, 8, 6, 0, 0, nullptr);    // touches the bottom
    mivo_ui_add(MIVO_UI_MARK, "bar", -1, 30, 0, 40, 6, 0, 0, nullptr);  // apart
    ASSERT_EQ(count, 4);
    EXPECT_EQ(nodes[0].x0, 0);
    EXPECT_EQ(nodes[0].x1, 60);
    EXPECT_EQ(nodes[2].x1, 20);
    EXPECT_EQ(nodes[2].y1, 6);
    EXPECT_EQ(nodes[2].size, MIVO_UI_SIZE(1, 1));
}

TEST_F(Rec, ClipCutsAllButTargetsAndHideOnlyChangesTheAnswer) {
    mivo_ui_set_clip(40, 200);
    mivo_ui_hide = 1u << MIVO_UI_TEXT;
    EXPECT_FALSE(mivo_ui_add(MIVO_UI_TEXT, "value", -1, 0, 30, 50, 50, 1, 2, "A"));
    EXPECT_TRUE(mivo_ui_add(MIVO_UI_TARGET, "hit.menu", -1, 0, 30, 50, 50, 1, 2, nullptr));
    mivo_ui_add(MIVO_UI_TEXT, "value", -1, 0, 10, 50, 20, 1, 2, "B");  // wholly above: empty
    mivo_ui_set_clip(0, 0);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(nodes[0].y0, 40);
    EXPECT_EQ(nodes[0].flags, MIVO_UI_FLAG_CUT);
    EXPECT_EQ(nodes[0].size, MIVO_UI_SIZE(2, 1));
    EXPECT_EQ(nodes[1].y0, 30);
    EXPECT_EQ(nodes[1].flags, 0);
    EXPECT_EQ(nodes[2].y0, 40);
    EXPECT_EQ(nodes[2].y1, 40);
    EXPECT_TRUE(mivo_ui_recording());
    mivo_ui_record(nullptr, 0, nullptr);
    EXPECT_FALSE(mivo_ui_recording());
    EXPECT_FALSE(mivo_ui_add(MIVO_UI_TEXT, "x", -1, 0, 0, 1, 1, 0, 0, "x"));  // answered without recording
}

TEST_F(Rec, RolesFromWidgetAndRole) {
    const struct {
        const char *widget, *role, *want;
    } cases[] = {
        {nullptr, "label", "row.label"},
        {"slider", "knob", "slider.knob"},
        {"slider", nullptr, "slider"},
        {"slider", "", "slider"},
        {nullptr, nullptr, ""},
        {"", "", ""},
        {"abcdefghijklmnopqrstuvwxyz0123", "r", "abcdefghijklmnopqrstuvw"},
        {"abcdefghij", "0123456789abcdefghij", "abcdefghij.0123456789ab"},
        // a cut never splits a character: 'e' with acute is two bytes
        {"abcdefghijklmnopqrstuv\xC3\xA9", nullptr, "abcdefghijklmnopqrstuv"},
        {"w", "abcdefghijklmnopqrst\xE3\x81\x82", "w.abcdefghijklmnopqrst"},
    };
    for (const auto &c : cases) {
        mivo_ui_record(nodes.data(), (int)nodes.size(), &count);
        mivo_ui_set_role(c.widget, c.role, true, (u8)(4 | 1 << 4));
        mivo_ui_plate(nullptr, -1, 0, 0, 1, 1, false, 0);
        ASSERT_EQ(count, 1);
        EXPECT_STREQ(nodes[0].role, c.want);
        EXPECT_EQ(nodes[0].flags, MIVO_UI_FLAG_CENTRED);
        EXPECT_EQ(nodes[0].size, (u8)(4 | 1 << 4));
    }
}

TEST_F(Rec, LinkGroupsRowsPlatesAndKeys) {
    mivo_ui_plate("panel", -1, 0, 0, 200, 100, false, 0);
    mivo_ui_add(MIVO_UI_TEXT, "value", -1, 120, 10, 150, 20, 0, 0, "b");
    mivo_ui_add(MIVO_UI_TEXT, "value", -1, 10, 12, 40, 22, 0, 0, "a");
    mivo_ui_add(MIVO_UI_TEXT, "label", 3, 10, 150, 40, 160, 0, 0, "r");
    mivo_ui_add(MIVO_UI_ICON, "tabs.tab", -1, 300, 0, 320, 20, 0, 0, nullptr);
    mivo_ui_add(MIVO_UI_TARGET, "hit.list", -1, 0, 148, 60, 162, MIVO_HIT_LIST, 3, nullptr);
    int n = count;
    int root = mivo_ui_link(nodes.data(), &count, (int)nodes.size());
    ASSERT_GE(root, n);
    EXPECT_EQ(nodes[1].parent, 0);
    EXPECT_EQ(key(2), "plate:panel/text:value[0]");  // left first on one line
    EXPECT_EQ(key(1), "plate:panel/text:value[1]");
    EXPECT_EQ(key(3), "list/row3/text:label");
    EXPECT_EQ(key(4), "tabs/icon:tabs.tab");
    EXPECT_EQ(key(5), "list/row3/target:hit.list");  // the smallest group holding its centre
    EXPECT_EQ(key(root), "page");
    EXPECT_EQ(mivo_ui_row(nodes.data(), root, 3), nodes[3].parent);
    EXPECT_EQ(mivo_ui_find(nodes.data(), root, -1, MIVO_UI_TEXT, "value"), 2);
    EXPECT_EQ(mivo_ui_find(nodes.data(), root, 2, -1, "value"), 1);
    EXPECT_EQ(mivo_ui_find(nodes.data(), root, -1, -1, "tabs."), 4);
    expect_valid(json(root, count));
}

TEST_F(Rec, EmptyPageAndLinkingWithoutRoom) {
    int root = mivo_ui_link(nodes.data(), &count, (int)nodes.size());
    ASSERT_EQ(root, 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(json(root, count),
              "{\"w\": 512, \"h\": 256, \"root\": 0, \"nodes\": [\n"
              "  {\"id\": 0, \"kind\": \"group\", \"role\": \"page\", \"key\": \"page\", \"row\": -1, "
              "\"box\": [0, 0, 0, 0], \"parent\": -1, \"size\": [\"content\", \"content\"]}\n]}\n");
    EXPECT_EQ(json(-1, 0), "{\"w\": 512, \"h\": 256, \"root\": -1, \"nodes\": [\n]}\n");

    // Room for the root but not for the prefix group: -1 and the count as it was.
    mivo_ui_record(nodes.data(), 2, &count);
    mivo_ui_add(MIVO_UI_TEXT, "a.b", -1, 0, 0, 5, 5, 0, 0, "x");
    mivo_ui_add(MIVO_UI_TEXT, "c", -1, 0, 0, 5, 5, 0, 0, "y");
    mivo_ui_add(MIVO_UI_TEXT, "d", -1, 0, 0, 5, 5, 0, 0, "z");  // the array is full: dropped
    EXPECT_EQ(count, 2);
    EXPECT_EQ(mivo_ui_link(nodes.data(), &count, 3), -1);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(mivo_ui_link(nodes.data(), &count, 2), -1);
    EXPECT_EQ(count, 2);
}

TEST_F(Rec, TextsAndRolesFromAnywhereGiveValidJson) {
    // Texts are cut to MIVO_UI_TEXT_MAX - 1 bytes, never inside a character.
    const size_t keep = MIVO_UI_TEXT_MAX - 1;
    std::string letters;
    while (letters.size() < keep - 1) letters += "abcdefghijklmnopqrstuvwxyz0123456789";
    letters.resize(keep - 1);
    const std::string split = letters + "\xC3\xA9";  // the cut falls inside the last character
    const std::string longer = std::string(keep + 29, 'x') + "\xC3\xA9";
    std::string kana;
    while (kana.size() <= keep) kana += "\xE3\x81\x82";
    const char *texts[] = {
        split.c_str(),
        "\xFF\xFE bad \xC3 lone \xED\xA0\x80 surrogate \xF4\x90\x80\x80 high",
        "quote \" back \\ tab \t nl \n",
        longer.c_str(),
        kana.c_str(),
    };
    int y = 0;
    for (const char *t : texts) {
        mivo_ui_add(MIVO_UI_TEXT, t, -1, 0, y, 10, y + 8, 0, 0, t);
        y += 10;
    }
    mivo_ui_add(MIVO_UI_TARGET, "\x01\x02" "ctl\x1F", -1, 0, 0, 4, 4, 0, 0, nullptr);
    EXPECT_EQ(std::string(nodes[0].text), letters);
    EXPECT_EQ(std::string(nodes[3].text), std::string(keep, 'x'));
    EXPECT_EQ(std::string(nodes[4].text).size(), keep / 3 * 3);  // whole characters only
    int root = mivo_ui_link(nodes.data(), &count, (int)nodes.size());
    ASSERT_GE(root, 0);
    std::string doc = json(root, count);
    EXPECT_NE(doc.find("\"role\": \"??ctl?\""), std::string::npos);
    EXPECT_NE(doc.find("quote \\\" back \\\\ tab ? nl ?"), std::string::npos);
    EXPECT_NE(doc.find("\xEF\xBF\xBD\xEF\xBF\xBD bad \xEF\xBF\xBD lone"), std::string::npos);
    expect_valid(doc);
}

// A text that a TrueType face draws once reported is marked as the faces' (the picture gallery
// leaves its letters' forms out, as they take their pen's fraction of a pixel); one drawn in the
// game's own glyphs, or not drawn before the next element is reported, is not. The last text of a
// recording is settled when it ends.
TEST_F(Rec, TextsATrueTypeFaceDrewAreMarked) {
    mivo_renderer *r = mivo_gfx_create(512, 256);
    ASSERT_NE(r, nullptr);
    const auto marked = [&](bool faces) {
        std::unique_ptr<fonts_folder> folder;
        temp_dir empty;
        if (faces) {
            folder = std::make_unique<fonts_folder>(mivo_font_gfx_ops());
        } else {
            setenv("MIVO_FONTS", empty.path.c_str(), 1);
            mivo_font_text_reset();
        }
        mivo_ui_record(nodes.data(), (int)nodes.size(), &count);
        mivo_gfx_begin(r, 0);
        if (mivo_tpl_text_report("drawn", -1, 8, 8, "FACE", 2)) mivo_tpl_text(r, 8, 8, "FACE", 2, 0xFFFFFF);
        mivo_ui_add(MIVO_UI_TEXT, "ruled", -1, 8, 40, 40, 47, 0, 0, "LINE");
        mivo_gfx_draw_rect(r, 8, 40, 32, 7, 0xFFFFFF);
        mivo_ui_plate("plate", -1, 0, 60, 100, 80, false, 0);
        mivo_ui_add(MIVO_UI_TEXT, "unseen", -1, 8, 64, 40, 71, 0, 0, "NONE");
        mivo_ui_plate("plate", -1, 0, 90, 100, 110, false, 0);
        if (mivo_tpl_text_report("last", -1, 8, 92, "LAST", 2)) mivo_tpl_text(r, 8, 92, "LAST", 2, 0xFFFFFF);
        mivo_ui_record(nullptr, 0, nullptr);
        mivo_gfx_end(r);
        if (!faces) unsetenv("MIVO_FONTS");
        std::string out;
        for (int i = 0; i < count; i++)
            if (nodes[i].kind == MIVO_UI_TEXT && (nodes[i].flags & MIVO_UI_FLAG_FACE)) out += std::string(nodes[i].text) + " ";
        return out;
    };
    EXPECT_EQ(marked(true), "FACE LAST ") << "the texts a face drew, and only those";
    EXPECT_EQ(marked(false), "") << "without the faces the template's glyphs draw";
    mivo_ui_record(nodes.data(), (int)nodes.size(), &count);
    mivo_gfx_destroy(r);
}

}  // namespace
