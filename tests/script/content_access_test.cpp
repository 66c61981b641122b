// The registry's accessors before any load (the disc's own numbering) and over a committed
// registry with empty slots, a custom stage, tables, module parameters and dancers.
#include "script/content.h"

#include "fixtures/child.h"
#include "script/roster.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The trailing space separates neighbouring numbers in the joined result, so -1 then 7 reads "-1 7
// " and the expected strings must carry it too.
std::string n(int v) { return std::to_string(v) + " "; }

}  // namespace

TEST(ContentAccess, BeforeAnyLoad) {
    std::string out = run_in_child([] {
        // With nothing committed, the roster code is what stage 3 answers for both its code and
        // its song title. Numbers 0 to 11 stand for themselves (base 5 is 5, dancer 11 is 11),
        // while 12 and 40 give -1.
        mivo_roster_set_code(3, "DUNE");
        std::string s = mivo_stage_code(3) + std::string("|") + mivo_stage_code(12) + "|" + mivo_content_song_title(3) + "|";
        s += n(mivo_stage_base(5)) + n(mivo_stage_base(12)) + n(mivo_dancer_stage(7)) + n(mivo_dancer_stage(40));
        s += n(mivo_stage_dancer(11)) + n(mivo_stage_dancer(12)) + n(mivo_content_stage_count()) + n(mivo_debug_stage_id());
        s += n(mivo_stage_world_div(0)) + n(mivo_dancer_mirror_id(4));
        int count = 9;
        // The || chain reaches the table lookup only when the two lookups before it return null.
        // The count starts at 9 and must come back as 0, which shows that a failed lookup still
        // writes it.
        s += mivo_content_stage(0) || mivo_content_character("DUNE") || mivo_content_table16("ZEFA", "t", &count) ? "x" : "null";
        s += n(count);
        return s;
    });
    EXPECT_EQ(out, "DUNE||DUNE|5 -1 7 -1 11 -1 0 -1 1 4 null0 ");
}

TEST(ContentAccess, AfterACommit) {
    std::string out = run_in_child([] {
        // Static storage starts zeroed, so each slot not filled below keeps an empty code and
        // counts as empty.
        static mivo_content c;
        // The count is one past the highest slot used, 12, and not the number of stages: slot 11
        // is a gap inside it.
        c.stage_count = 13;
        for (int i = 0; i < 11; i++) {  // slot 11 stays empty
            c.stage[i].id = i;
            c.stage[i].base = i;
            strcpy(c.stage[i].code, ("S" + std::to_string(i)).c_str());
        }
        strcpy(c.stage[2].song, "Song Two");
        c.stage[4].world_div = 0;
        c.stage[5].world_div = 4;
        c.stage[5].camera_special = true;
        mivo_stage_def &cu = c.stage[12];
        strcpy(cu.code, "DEBUG");
        cu.base = 3;
        cu.fallback = true;
        cu.modules = 1u << MIVO_MOD_CLEAR_TIER;
        cu.param_count = 1;
        cu.param[0] = {MIVO_MOD_CLEAR_TIER, 3, "speed", {7, 8, 9}};
        cu.table_count = 1;
        strcpy(cu.tables[0].name, "t");
        cu.tables[0].count = 2;
        cu.tables[0].v16[1] = 0x1234;
        cu.tables[0].v8[1] = 0x34;
        strcpy(c.character[3].code, "S3");
        c.character[3].stage_id = 3;
        strcpy(c.character[20].code, "NEW");
        c.character[20].stage_id = 12;
        strcpy(c.character[20].mirror_as, "S3");
        strcpy(c.character[21].code, "ODD");
        strcpy(c.character[21].mirror_as, "NONE");
        mivo_roster_set_code(3, "S3");
        mivo_content_commit(&c);
        // Stage 4 has no song title and answers its code S4; the empty slot 11 and the index -1
        // both give an empty code.
        std::string s = mivo_stage_code(11) + std::string("|") + mivo_stage_code(-1) + "|" + mivo_stage_code(12) + "|" +
                        mivo_content_song_title(2) + "|" + mivo_content_song_title(4) + "|";
        s += (mivo_content_stage(11) ? "used " : "empty ") + n(mivo_content_stage_count());
        // A divisor of 0, as on stage 4, is read back as 1, and the 4 of stage 5 is kept.
        s += n(mivo_stage_world_div(4)) + n(mivo_stage_world_div(5)) + (mivo_stage_camera_special(5) ? "special " : "");
        s += n(mivo_debug_stage_id()) + n(mivo_stage_base(12)) + n(mivo_stage_base(-1));
        s += n(mivo_dancer_stage(5)) + n(mivo_dancer_stage(40)) + n(mivo_dancer_stage(20));
        // Stage 12 answers dancer 3, the dancer of its base 3, although NEW in slot 20 names stage
        // 12.
        s += n(mivo_stage_dancer(12)) + n(mivo_stage_dancer(3)) + n(mivo_stage_dancer(11)) + n(mivo_stage_dancer(7));
        // NEW mirrors as S3 and gets id 3; ODD names a code that no dancer has, so it keeps its
        // own id 21.
        s += n(mivo_dancer_mirror_id(20)) + n(mivo_dancer_mirror_id(21));
        s32 v[3] = {};
        // Room for one value is offered while the parameter holds three: the call returns 1, v[0]
        // becomes 7 and v[1] stays 0.
        s += n(mivo_stage_module_params("DEBUG", MIVO_MOD_CLEAR_TIER, "speed", v, 1));
        s += n(v[0]) + n(v[1]);
        s += n(mivo_stage_module_param("DEBUG", MIVO_MOD_CLEAR_TIER, "speed", -5)) +
             n(mivo_stage_module_param("DEBUG", MIVO_MOD_PANORAMA, "speed", -5));
        s += (mivo_stage_has_module("DEBUG", MIVO_MOD_CLEAR_TIER + 32) ? "has " : "not ");
        s += n(mivo_content_table16("DEBUG", "t", nullptr)[1]);
        int count = 0;
        s += n(mivo_content_table8("DEBUG", "t", &count)[1]);
        s += n(count);
        // Unused character slots have an empty code too, yet a search for the empty code must find
        // none of them.
        s += mivo_content_character("") ? "x" : "none";
        return s;
    });
    EXPECT_EQ(out, "||DEBUG|Song Two|S4|empty 13 1 4 special 12 3 -1 5 -1 12 3 3 -1 -1 3 21 1 7 0 7 -5 has 4660 52 2 none");
}

TEST(ContentAccess, KeysAndLanguageFolder) {
    EXPECT_STREQ(mivo_view_label_key(MIVO_VIEW_S_ROUTE), "route");
    EXPECT_STREQ(mivo_view_label_key(8), "cross_label");
    EXPECT_STREQ(mivo_view_label_key(MIVO_VIEW_S_BACK), "back");
    char out[32];
    // The return value is the length without the terminator: 2 for "/c" and 11 for "/language-e".
    EXPECT_EQ(mivo_content_language_dir("/c", out, sizeof out), 13);
    EXPECT_STREQ(out, "/c/language-e");
}
