// Stage texture animation read back from the renderer's texture table frame by frame: stepped
// and delayed palette cyclers, tier-triggered cyclers, an unreadable source row, texel moves
// applied once per frame.
#include "model/stage_anim.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "fixtures/console_files.h"
#include "fixtures/game_files.h"
#include "fixtures/temp_dir.h"
#include "format/assets.h"
#include "gfx/gfx.h"

namespace {

// Steps a stage's palette cyclers and texel moves frame by frame and reads the outcome back from
// the renderer's own copy of the texture. The fixture writes a two-image archive to a temporary
// folder, uploads the first image as the stage texture and registers a stage under the code ANM. A
// test fills in its cyclers or texel move, then calls start() to commit the registry and
// initialise the animation, and then runs frames. The first colour of a palette row tells which
// source row was copied there.
constexpr u16 MARK = 0x7C00;

// Entry 0: the stage texture (8 x 4 texels, 2 palette rows); entry 1: 4 source rows whose
// colour k of row n is 100 (n + 1) + k.
struct anim_fixture {
    temp_dir t;
    mivo_assets *assets = nullptr;
    mivo_renderer *r = nullptr;
    std::unique_ptr<mivo_content> reg{new mivo_content()};
    std::unique_ptr<mivo_stage> st{new mivo_stage()};
    mivo_stage_anim anim{};
    u32 id = 0;

    anim_fixture() {
        std::vector<u8> index(8 * 4);
        // Texel i holds index i, so a moved texel shows where it came from.
        for (size_t i = 0; i < index.size(); i++) index[i] = (u8)i;
        tim_desc dst = tim_indexed(8, 8, 4, index, std::vector<u16>(256 * 2, MARK), 256, 2);
        std::vector<u16> src(256 * 4);
        for (int n = 0; n < 4; n++)
            for (int k = 0; k < 256; k++) src[256 * n + k] = (u16)(100 * (n + 1) + k);
        tim_desc srct = tim_indexed(8, 8, 4, index, src, 256, 4);
        write_file_bytes(t.file("STAGEE/ST_ANM.DFS"), dfs_file({tim_file(dst), tim_file(srct)}));
        assets = mivo_assets_open(t.path.c_str());
        mivo_archive *ar = assets ? mivo_assets_archive(assets, "STAGEE/ST_ANM.DFS") : nullptr;
        r = mivo_gfx_create(64, 64);
        // A constructor cannot use ASSERT, so a failed set-up leaves id at 0, which the tests
        // check before going on.
        if (!ar || !r) return;
        id = mivo_upload_entry(r, ar, 0, nullptr, nullptr);
        st->archive = ar;
        st->tim_count = 1;
        st->tims[0].res_index = 0;
        st->tim_texture[0] = id;
        reg->loaded = true;
        reg->stage_count = 1;
        snprintf(reg->stage[0].code, sizeof reg->stage[0].code, "ANM");
    }
    ~anim_fixture() {
        // The body runs before the members are destroyed, so reg and st still exist while the
        // animation and the content are released.
        mivo_stage_anim_free(&anim);
        mivo_content_unload();
        mivo_gfx_destroy(r);
        mivo_assets_close(assets);
    }
    mivo_clut_cycler &cycler(int i) {
        // The count grows to cover the highest index asked for and never shrinks: cycler(0) then
        // cycler(1) leaves 2.
        reg->stage[0].cycler_count = i + 1 > reg->stage[0].cycler_count ? i + 1 : reg->stage[0].cycler_count;
        return reg->stage[0].cyclers[i];
    }
    void start() {
        // Init finds the stage by its code, so the registry must be filled and committed first.
        mivo_content_commit(reg.get());
        ASSERT_TRUE(mivo_stage_anim_init(&anim, "ANM", st.get()));
    }
    // Colour 0 of a palette row: 100 (n + 1) for source row n, MARK before any change.
    int row0(u32 row) {
        u16 c[16] = {};
        // -1 lies outside the u16 range, so an unreadable row cannot pass for a colour.
        if (!mivo_gfx_texture_clut_row(r, id, row, c, 16)) return -1;
        return c[0];
    }
};

// Sources all name archive entry 1, the four-row image; only the row differs.
void source(mivo_clut_cycler &c, const std::vector<int> &rows) {
    c.nsrc = (u8)rows.size();
    for (size_t k = 0; k < rows.size(); k++) c.src[k] = {1, (u8)rows[k]};
}

TEST(StageAnim, SteppedCyclerSelectsSourcesInTurn) {
    anim_fixture f;
    ASSERT_NE(f.id, 0u);
    mivo_clut_cycler &c = f.cycler(0);
    c.dst_res = 0;
    c.dst_row = 1;
    c.first = 10;
    c.after = 2;
    c.step = 4;
    source(c, {0, 1, 2});
    f.start();
    // Changes begin at first + after = 12; from there source (frame - 12) / 4 modulo 3 shows.
    // Frame 19 gives 1 (colour 200), 20 gives 2 (300), and 24 gives 3, which wraps to source 0
    // (100).
    struct {
        int frame, colour;
    } frames[] = {{11, MARK}, {12, 100}, {13, 100}, {16, 200}, {19, 200}, {20, 300}, {24, 100}};
    for (auto fr : frames) {
        mivo_stage_anim_frame(&f.anim, f.st.get(), f.r, fr.frame, 0);
        EXPECT_EQ(f.row0(1), fr.colour) << "frame " << fr.frame;
    }
    EXPECT_EQ(f.row0(0), MARK) << "other rows untouched";
}

TEST(StageAnim, DelayedCyclerAndAnUnreadableSource) {
    anim_fixture f;
    ASSERT_NE(f.id, 0u);
    mivo_clut_cycler &c = f.cycler(0);
    c.dst_row = 0;
    source(c, {3, 1});
    // With deltas each source has its own length: row 3 holds for 5 frames, row 1 for 3, and the
    // cycle repeats after 8. Frame 13 is therefore frame 5 of the second round.
    c.delta[0] = 5;
    c.delta[1] = 3;
    mivo_clut_cycler &bad = f.cycler(1);
    bad.dst_row = 1;
    bad.step = 1;
    source(bad, {9, 2});  // row 9 is past the source's 4 rows
    f.start();
    EXPECT_EQ(f.anim.row_of[1][0], -1);
    EXPECT_GE(f.anim.row_of[1][1], 0);
    struct {
        int frame, colour0;
    } frames[] = {{0, 400}, {4, 400}, {5, 200}, {7, 200}, {8, 400}, {13, 200}};
    int last1 = MARK;
    for (auto fr : frames) {
        mivo_stage_anim_frame(&f.anim, f.st.get(), f.r, fr.frame, 0);
        EXPECT_EQ(f.row0(0), fr.colour0) << "deltas (5, 3): frame " << fr.frame;
        // The other cycler shows its one readable source from the first odd frame on.
        if (fr.frame % 2 == 1) last1 = 300;
        EXPECT_EQ(f.row0(1), last1) << "frame " << fr.frame;
    }
}

TEST(StageAnim, TierTriggeredCyclerCountsFromTier2) {
    anim_fixture f;
    ASSERT_NE(f.id, 0u);
    mivo_clut_cycler &c = f.cycler(0);
    c.trigger_tier = 2;
    c.step = 2;
    source(c, {1, 2});
    f.start();
    for (int fr = 0; fr < 5; fr++) mivo_stage_anim_frame(&f.anim, f.st.get(), f.r, fr, 1);
    EXPECT_EQ(f.row0(0), MARK) << "nothing before tier 2";
    // Counting starts at the frame where tier 2 is first seen: (7 - 7) / 2 picks source 0, and
    // frame 9 picks source 1. Counted from frame 0 the two colours would be swapped.
    mivo_stage_anim_frame(&f.anim, f.st.get(), f.r, 7, 2);
    EXPECT_EQ(f.anim.tier_frame, 7);
    EXPECT_EQ(f.row0(0), 200);
    mivo_stage_anim_frame(&f.anim, f.st.get(), f.r, 9, 2);
    EXPECT_EQ(f.row0(0), 300);
    // Frame 11 would wrap back to source 0 (200), so a colour still at 300 shows the hold works.
    f.anim.clut_held = true;
    mivo_stage_anim_frame(&f.anim, f.st.get(), f.r, 11, 2);
    EXPECT_EQ(f.row0(0), 300) << "held palettes stay";
}

TEST(StageAnim, TexelMovesOncePerFrame) {
    anim_fixture f;
    ASSERT_NE(f.id, 0u);
    mivo_texel_move &m = f.reg->stage[0].texel[0];
    m = {0, 1, 0, 0, 1, 0, 4, 1, 3, 0};  // texels 0..3 of row 0 one to the right, at frame 3
    f.reg->stage[0].texel_count = 1;
    f.start();
    mivo_stage_anim_frame(&f.anim, f.st.get(), f.r, 2, 0);
    mivo_texture *tex = mivo_gfx_texture(f.r, f.id);
    ASSERT_NE(tex, nullptr);
    EXPECT_EQ(tex->index[1], 1);
    mivo_stage_anim_frame(&f.anim, f.st.get(), f.r, 3, 0);
    mivo_stage_anim_frame(&f.anim, f.st.get(), f.r, 3, 0);
    tex = mivo_gfx_texture(f.r, f.id);
    // A second move would give 0, 0, 0, 1, 2. The ranges overlap, so the old texels must be read
    // before they are overwritten.
    const u8 want[5] = {0, 0, 1, 2, 3};
    for (int i = 0; i < 5; i++) EXPECT_EQ(tex->index[i], want[i]) << "texel " << i << ": one move, not two";
    m.period = 10;
    EXPECT_EQ(mivo_stage_texel_for("ANM", nullptr), 1);
    EXPECT_EQ(mivo_stage_anim_for("NONE", nullptr), 0);
}

}  // namespace
