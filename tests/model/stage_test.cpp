// Stage assets: camera paths built byte by byte (sizes, strides, the fixed target, the section
// limit, long sections played only as far as they are stored), sampling and the playhead; the
// archive sorted into TIMs, the mesh and the camera path; floor tiles, hand swaps and shadow
// lists from a committed registry.
#include "model/stage.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fixtures/console_files.h"
#include "fixtures/game_files.h"
#include "fixtures/le_bytes.h"
#include "fixtures/temp_dir.h"
#include "format/assets.h"

namespace {


// One section: n records, record r has eye (r, 2r, 3r), own target (r+100, ..) and roll 10r
// as the flags ask. size_adjust alters the size word only.
std::vector<u8> section(u32 n, u16 flags, int size_adjust = 0) {
    // The flags alone decide the layout: a record is 6 bytes for the eye, 6 more for its own
    // target and 2 more for a roll, so 6 to 14 bytes.
    bool own = flags & MIVO_CAM_OWN_TARGET, roll = flags & MIVO_CAM_ROLL;
    u32 stride = 6 + (own ? 6 : 0) + (roll ? 2 : 0);
    std::vector<u8> b;
    // The size word leaves itself out. It covers the count, the flags, the fixed target if there
    // is one, and the records: 3 records with target and roll give 3 * 14 + 4 = 46, one bare
    // record gives 6 + 4 + 6 = 16.
    put32(b, (u32)((int)(n * stride + 4 + (own ? 0 : 6)) + size_adjust));
    put16(b, n);
    put16(b, flags);
    // A section without own targets stores one target, (-7, -14, -21), ahead of its records.
    if (!own)
        for (int k = 0; k < 3; k++) put16(b, (u16)(s16)(-7 * (k + 1)));
    for (u32 r = 0; r < n; r++) {
        // Each value follows from its record number, so a test can tell from any sampled number
        // which record, or which blend of two, it came from.
        for (int k = 0; k < 3; k++) put16(b, (u16)(r * (k + 1)));
        if (own)
            for (int k = 0; k < 3; k++) put16(b, (u16)(r + 100 + k));
        if (roll) put16(b, (u16)(10 * r));
    }
    return b;
}

// Sections laid out where the reader looks for them: start + (S & ~3) + 4, which cuts the last
// two bytes of a section whose size is not a multiple of 4 when anything follows it.
std::vector<u8> path(const std::vector<std::vector<u8>> &sections, bool terminator = true) {
    // The resize to the next start, not the append, sets the spacing. A section of size 46 fills
    // 50 bytes, but the next starts at 44 + 4 = 48, so its last two bytes go. The final section
    // stays whole when no terminator follows.
    std::vector<u8> b;
    size_t at = 0;
    for (auto &s : sections) {
        b.resize(at);
        b.insert(b.end(), s.begin(), s.end());
        // This reads the size word as written, so each piece needs at least 4 bytes and an
        // adjusted size moves whatever follows. The piece {0, 0, 7, 0} reads as 0x70000 and must
        // therefore come last, without a terminator, or the path would be padded out to that
        // offset.
        at += (rd32(s.data()) & ~3u) + 4;
    }
    if (terminator) {
        b.resize(at);
        put32(b, 0);
    }
    return b;
}

std::unique_ptr<mivo_cam_path> parsed(const std::vector<u8> &data, int *count) {
    std::unique_ptr<mivo_cam_path> cam(new mivo_cam_path);
    *count = mivo_cam_parse(cam.get(), data.data(), data.size());
    return cam;
}

TEST(CamPath, ParseCases) {
    // 24 sections are the most a path may hold. One more rejects the whole path instead of
    // dropping the extra section.
    std::vector<std::vector<u8>> many(24, section(2, 0x4000));
    std::vector<std::vector<u8>> too_many(25, section(2, 0x4000));
    // The size word still says 46, so the section needs 50 bytes, but only 46 are left.
    std::vector<u8> cut = section(3, 0xC000);
    for (int i = 0; i < 4; i++) cut.pop_back();
    struct {
        const char *what;
        std::vector<u8> data;
        int sections;
    } cases[] = {
        {"own targets and rolls, 3 records: size 46", path({section(3, 0xC000)}, false), 1},
        {"one record, fixed target: size 16", path({section(1, 0)}), 1},
        {"size one too large", path({section(1, 0, 1)}), 0},
        {"size one too small", path({section(1, 0, -1)}), 0},
        {"size below 8", path({{4, 0, 0, 0, 0, 0, 0, 0}}), 0},
        {"a section past the end", cut, 0},
        {"without a terminator", path({section(2, 0x4000), section(1, 0x8000)}, false), 2},
        {"a section past the end record", path({section(1, 0), {0, 0, 0, 0}, section(1, 0)}, false), 0},
        {"one byte past the end record", path({section(1, 0), {0, 0, 0, 0}, {0, 0, 7, 0}}, false), 0},
        {"zero padding past the end record", path({section(1, 0), {0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}}, false), 1},
        {"24 sections", path(many), 24},
        {"a 25th section", path(too_many), 0},
        {"3 bytes", {1, 2, 3}, 0},
        {"the terminator alone", {0, 0, 0, 0}, 0},
    };
    for (auto &c : cases) {
        // Starts at a value that no case expects, so a count that was not written cannot pass.
        int n = -1;
        auto cam = parsed(c.data, &n);
        EXPECT_EQ(n, c.sections) << c.what;
        // The struct has to agree with the return value on failure too: with 25 sections, the
        // valid ones read before the limit must not stay counted.
        EXPECT_EQ((int)cam->count, c.sections) << c.what;
    }
}

TEST(CamPath, RecordsAndSampling) {
    int n = 0;
    // The first two sizes, 60 and 28, are multiples of 4, so path() cuts nothing from the sections
    // that have another behind them.
    auto cam = parsed(path({section(4, 0xC000), section(3, 0), section(1, 0x8000)}, false), &n);
    ASSERT_EQ(n, 3);
    // Record 2 holds eye (2, 4, 6), target (102, 103, 104) and roll 20.
    const mivo_cam_record &r2 = cam->sections[0].records[2];
    EXPECT_EQ(r2.eye[1], 4);
    EXPECT_EQ(r2.target[2], 104);
    EXPECT_EQ(r2.roll, 20);
    EXPECT_EQ(cam->sections[1].records[1].target[0], -7) << "the fixed target is copied into each record";
    EXPECT_FALSE(cam->sections[1].records[1].has_roll);
    vec3 eye, target;
    f32 roll;
    ASSERT_TRUE(mivo_cam_sample(cam.get(), 0, 1, &eye, &target, &roll));
    EXPECT_EQ(eye.y, 6) << "t = 1 is the last record exactly";
    EXPECT_EQ(roll, 30);
    ASSERT_TRUE(mivo_cam_sample(cam.get(), 1, 0.5f, &eye, &target, &roll));
    EXPECT_EQ(eye.z, 3) << "t = 0.5 over 3 records is record 1";
    EXPECT_EQ(target.x, -7);
    EXPECT_EQ(roll, 0) << "records without a roll";
    // t runs over the gaps between records, not over their number: 0.25 of the 3 gaps in a
    // 4-record section is position 0.75, which blends rolls 0 and 10 to 7.5 and target x 100 and
    // 101 to 100.75.
    ASSERT_TRUE(mivo_cam_sample(cam.get(), 0, 0.25f, &eye, &target, &roll));
    EXPECT_FLOAT_EQ(roll, 7.5f);
    EXPECT_FLOAT_EQ(target.x, 100.75f);
    ASSERT_TRUE(mivo_cam_sample(cam.get(), 2, 0.7f, &eye, &target, &roll));
    EXPECT_EQ(eye.x, 0) << "one record yields that record";
    // The first index past the end and a negative one are both refused, not clamped to a section.
    EXPECT_FALSE(mivo_cam_sample(cam.get(), 3, 0, &eye, &target, &roll));
    EXPECT_FALSE(mivo_cam_sample(cam.get(), -1, 0, &eye, &target, &roll));
}

TEST(CamPath, PlayheadSteps) {
    int n = 0;
    // The 0x100 in the second section's flags is its rate, 256 of phase a step. The first section
    // leaves that field at 0 and plays at 384.
    auto cam = parsed(path({section(2, 0x4000), section(3, 0x4100)}), &n);
    ASSERT_EQ(n, 2);
    mivo_cam_playhead p;
    mivo_cam_playhead_start(&p, 0);
    // Stays 0 until an advance reports a change of section, which also ends the loop, so the phase
    // below is the one right after the change.
    int moved_at = 0;
    for (int i = 1; i <= 11 && !moved_at; i++)
        if (mivo_cam_playhead_advance(&p, cam.get())) moved_at = i;
    EXPECT_EQ(moved_at, 11) << "11 x 384 = 4224 >= 4096";
    // One gap between records is 4096 of phase. The overshoot, 4224 - 4096 = 128, is carried into
    // the next section, not dropped.
    EXPECT_EQ(p.phase, 128u);
    EXPECT_EQ(p.section, 1);
    // Section 1 plays at rate 256 over a span of 2 records: 32 advances, then back to 0.
    for (int i = 1; i < 32; i++) EXPECT_FALSE(mivo_cam_playhead_advance(&p, cam.get()));
    // Section 1 spans 2 * 4096 = 8192. From the carried 128, 31 advances reach 8064 and the 32nd
    // reaches 8320, which crosses the end.
    EXPECT_TRUE(mivo_cam_playhead_advance(&p, cam.get()));
    EXPECT_EQ(p.section, 0) << "after the last section the playhead wraps";
    vec3 eye;
    mivo_cam_playhead_start(&p, 1);
    p.phase = 4096;
    ASSERT_TRUE(mivo_cam_playhead_sample(&p, cam.get(), &eye, nullptr, nullptr));
    EXPECT_EQ(eye.y, 2) << "phase 4096 of a 3-record section is record 1";
    // Between two steps: the fraction of a step further (256 of phase a step), held at the
    // section's end.
    vec3 between, ahead;
    // Half a step at rate 256 is 128 of phase, so this samples at 4224. The copy q is taken from p
    // afterwards, so the match below also needs this call to leave the playhead where it was.
    ASSERT_TRUE(mivo_cam_playhead_sample_at(&p, cam.get(), 0.5f, &between, nullptr, nullptr));
    mivo_cam_playhead q = p;
    q.phase += 128;
    ASSERT_TRUE(mivo_cam_playhead_sample(&q, cam.get(), &ahead, nullptr, nullptr));
    EXPECT_FLOAT_EQ(between.y, ahead.y);
    // 8092 plus three quarters of a step, 192, would be 8284, past the span of 8192. The sample
    // has to stop at the last record and not run on into section 0.
    q.phase = 2 * 4096 - 100;
    ASSERT_TRUE(mivo_cam_playhead_sample_at(&q, cam.get(), 0.75f, &between, nullptr, nullptr));
    ASSERT_TRUE(mivo_cam_sample(cam.get(), 1, 1, &ahead, nullptr, nullptr));
    EXPECT_FLOAT_EQ(between.y, ahead.y) << "held at the section's last record";
    // A null playhead has to be accepted without a crash; there is no result to check.
    mivo_cam_playhead_start(nullptr, 0);

    // The 46-byte section of own targets and rolls with a rate field of 0 plays at 384.
    auto rolls = parsed(path({section(3, 0xC000)}, false), &n);
    ASSERT_EQ(n, 1);
    // p still holds phase 4096 from above, so the 384 expected below also shows that a start
    // clears the phase.
    mivo_cam_playhead_start(&p, 0);
    EXPECT_FALSE(mivo_cam_playhead_advance(&p, rolls.get()));
    EXPECT_EQ(p.phase, 384u);
}

// A section declaring more records than are kept plays its first 512.
TEST(CamPath, LongSectionPlaysItsStoredRecords) {
    int n = 0;
    auto cam = parsed(path({section(600, 0x4000), section(2, 0x4000)}), &n);
    ASSERT_EQ(n, 2);
    // The declared count is kept as it was read, so it is no bound for indexing the stored
    // records.
    EXPECT_EQ(cam->sections[0].record_count, 600u);
    vec3 eye;
    ASSERT_TRUE(mivo_cam_sample(cam.get(), 0, 1, &eye, nullptr, nullptr));
    EXPECT_EQ(eye.x, 511) << "t = 1 is the last stored record";
    mivo_cam_playhead p;
    mivo_cam_playhead_start(&p, 0);
    // Counts the advances that stay in the section. The cap in the loop makes a playhead that
    // never moves on fail the test instead of hanging it.
    int steps = 0;
    while (!mivo_cam_playhead_advance(&p, cam.get()) && steps < 100000) steps++;
    // The one advance that changes section is added back. 511 gaps at 384 a step take 5451
    // advances, rounded up; a span taken from the declared 600 records would need 6390.
    EXPECT_EQ(steps + 1, (511 * 4096 + 383) / 384) << "the span is the stored records'";
}

TEST(Stage, ArchiveSorting) {
    temp_dir t;
    tim_desc d8 = tim_indexed(8, 4, 2, std::vector<u8>(8, 1), std::vector<u16>(256, 0x7FFF), 256, 1);
    d8.x = 64 + 5;
    d8.y = 256 + 17;
    tim_desc d4 = tim_indexed(4, 4, 2, std::vector<u8>(8, 1), std::vector<u16>(16, 0x7FFF), 16, 1);
    d4.x = 3;
    // Stands ahead of the valid mesh in the archive, so a sorter that accepted 65 nodes would take
    // this entry first.
    std::vector<u8> big(16 * 65 + 4, 0);
    big[0] = 65;
    // (A path whose first size word is 16 reads as a TIM, as the disc's own entries do.)
    std::vector<u8> cam = path({section(2, 0x4000)});
    // Has two sections where the first path has one, so the section count tells which of them was
    // kept.
    std::vector<u8> other_cam = path({section(3, 0), section(1, 0)});
    std::vector<u8> dfs = dfs_file({tim_file(d8), big, tim_file(d4), empty_disc_mesh(2), {1, 2, 3, 4, 5, 6, 7, 8},
                                    cam, other_cam});
    ASSERT_TRUE(write_file_bytes(t.file("STAGEE/ST_TEST.DFS"), dfs));
    mivo_assets *a = mivo_assets_open(t.path.c_str());
    ASSERT_NE(a, nullptr);
    mivo_archive *ar = mivo_assets_archive(a, "STAGEE/ST_TEST.DFS");
    ASSERT_NE(ar, nullptr);
    std::unique_ptr<mivo_stage> s(new mivo_stage);
    ASSERT_TRUE(mivo_stage_load(s.get(), ar));
    EXPECT_EQ(s->tim_count, 2);
    EXPECT_EQ(s->tims[0].res_index, 0u);
    EXPECT_EQ(s->tims[0].px_per_hw, 2);
    EXPECT_EQ(s->tim_uv0[0][0], 5 * 2) << "(x & 63) x texels per word";
    EXPECT_EQ(s->tim_uv0[0][1], 17);
    // This is the entry's place in the archive, not among the TIMs: the rejected entry between the
    // two TIMs still counts.
    EXPECT_EQ(s->tims[1].res_index, 2u);
    EXPECT_EQ(s->tims[1].px_per_hw, 4);
    EXPECT_EQ(s->tim_uv0[1][0], 12);
    EXPECT_EQ(s->mesh.node_count, 2) << "65 nodes is not a mesh entry";
    ASSERT_TRUE(s->has_cam);
    EXPECT_EQ(s->cam.count, 1u) << "the first path that parses";
    // The raw size takes in the end record as well as the section.
    EXPECT_EQ(s->cam_raw_size, cam.size());
    mivo_face_texmap tm;
    mivo_stage_face_texmap(s.get(), &tm);
    EXPECT_TRUE(tm.is_stage);
    EXPECT_EQ(tm.tim_count, 2);
    // Frees what the stage holds, not the struct, which the unique_ptr owns and which is loaded
    // again below.
    mivo_stage_free(s.get());
    mivo_stage_free(nullptr);

    // The TIM and the path are both valid, so only the absent mesh can make the load fail.
    std::vector<u8> no_mesh = dfs_file({tim_file(d4), cam});
    ASSERT_TRUE(write_file_bytes(t.file("STAGEE/ST_NOME.DFS"), no_mesh));
    mivo_archive *ar2 = mivo_assets_archive(a, "STAGEE/ST_NOME.DFS");
    ASSERT_NE(ar2, nullptr);
    EXPECT_FALSE(mivo_stage_load(s.get(), ar2)) << "an archive without a mesh";
    EXPECT_FALSE(mivo_stage_load(s.get(), nullptr));
    mivo_stage_free(s.get());
    mivo_assets_close(a);
}

// A registry with one stage that has a 3 x 2 floor and one dancer with hand and shadow rows.
struct registry {
    std::unique_ptr<mivo_content> c{new mivo_content()};
    registry() {
        c->loaded = true;
        c->stage_count = 1;
        mivo_stage_def &st = c->stage[0];
        snprintf(st.code, sizeof st.code, "FLR");
        mivo_floor_def &f = st.floor;
        f.present = true;
        f.x0 = -100;
        f.z0 = 50;
        f.step = 64;
        f.cols = 3;
        f.rows = 2;
        f.tim = 4;
        f.rgb[0] = 10;
        // Each tile gets its own CLUT row, bin and block of 16 texture values, so a wrong tile
        // index shows up in every field.
        for (int k = 0; k < 6; k++) {
            f.clut_rows[k] = (u8)(k + 1);
            f.bins[k] = (u8)(20 + k);
            for (int b = 0; b < 8; b++) f.uv[8 * k + b] = (u8)(16 * k + b);
        }
        f.clut_rows[4] = MIVO_CONTENT_FLOOR_SKIP;
        f.clut_rows[6] = 9;  // past the grid
        mivo_char_def &d = c->character[0];
        snprintf(d.code, sizeof d.code, "DAN");
        // A hand row is command, parent node, child node. Two rows share parent 12, with command 4
        // ahead of command 1, to test which one becomes the default.
        d.hands[0] = {7, 10, 11};
        d.hands[1] = {4, 12, 13};
        d.hands[2] = {1, 12, 14};
        d.hand_count = 3;
        d.shadow_nodes[0] = 3;
        d.shadow_nodes[1] = 5;
        d.shadow_count = 2;
        // A shadow row is command, piece, node. Piece 0 is written twice, so the order of the rows
        // decides its final node.
        d.shadow_writes[0] = {1, 0, 8};
        d.shadow_writes[1] = {4, 1, 9};
        d.shadow_writes[2] = {4, 0, 7};
        d.shadow_writes[3] = {4, 25, 1};  // a piece past the list
        d.shadow_write_count = 4;
        mivo_content_commit(c.get());
    }
    // The destructor's body runs before the members are destroyed, so the content object still
    // exists while it is being unloaded.
    ~registry() { mivo_content_unload(); }
};

TEST(Stage, FloorTiles) {
    registry r;
    EXPECT_EQ(mivo_floor_tiles_for("NONE"), nullptr);
    const mivo_floor_table *t = mivo_floor_tiles_for("FLR");
    ASSERT_NE(t, nullptr);
    int step, extent, tim, row = -1;
    ASSERT_TRUE(mivo_stage_floor_params("FLR", &step, &extent, &tim, &row));
    // The extent is half the width of the floor's columns: 3 tiles of 64 give 96.
    EXPECT_EQ(extent, 64 * 3 / 2);
    EXPECT_EQ(tim, 4);
    EXPECT_EQ(row, 0);
    mivo_floor_quad q;
    ASSERT_TRUE(mivo_floor_quad_at(t, 5, nullptr, 100, &q));
    // The base passed in is added to the tile's own row: 100 + 6.
    EXPECT_EQ(q.clut_row, 106);
    EXPECT_EQ(q.bin, 25);
    // Tile 5 is column 2, row 1; corner 0 is (0, 1), corner 3 is (1, 0).
    EXPECT_EQ(q.x[0], -100 + 64 * 2);
    EXPECT_EQ(q.z[0], 50 + 64 * 2);
    EXPECT_EQ(q.x[3], -100 + 64 * 3);
    EXPECT_EQ(q.z[3], 50 + 64 * 1);
    // The stored texture pairs are not in the quad's corner order: corner 0 takes its u from byte
    // 4 of the tile's eight, and corner 3 its v from byte 3.
    EXPECT_EQ(q.u[0], 16 * 5 + 4);
    EXPECT_EQ(q.v[3], 16 * 5 + 3);
    const u8 rows[6] = {40, 41, 42, 43, 44, 45};
    ASSERT_TRUE(mivo_floor_quad_at(t, 2, rows, 100, &q));
    // A row list passed by the caller replaces the table's rows and is used as it is, without the
    // base: 42, not 142 or 103.
    EXPECT_EQ(q.clut_row, 42);
    EXPECT_FALSE(mivo_floor_quad_at(t, 4, nullptr, 0, &q)) << "CLUT row 255: no tile";
    EXPECT_FALSE(mivo_floor_quad_at(t, 6, nullptr, 0, &q)) << "past rows x cols";
    EXPECT_FALSE(mivo_floor_quad_at(t, -1, nullptr, 0, &q));
    EXPECT_FALSE(mivo_floor_quad_at(nullptr, 0, nullptr, 0, &q));
    u8 rgb[3];
    mivo_floor_colour(t, nullptr, rgb);
    EXPECT_EQ(rgb[0], 10);
}

TEST(Stage, HandSwapsAndShadows) {
    registry r;
    int parent = -1, child = -1;
    ASSERT_TRUE(mivo_hand_swap_lookup("DAN", 7, &parent, &child));
    EXPECT_EQ(parent, 10);
    EXPECT_EQ(child, 11);
    EXPECT_FALSE(mivo_hand_swap_lookup("DAN", 99, nullptr, nullptr));
    EXPECT_FALSE(mivo_hand_swap_lookup("NOB", 7, nullptr, nullptr));
    EXPECT_EQ(mivo_hand_default("DAN", 12), 13) << "the first row with command 1 or 4";
    // Node 10 has a row, but its command is 7, which does not count as a default.
    EXPECT_EQ(mivo_hand_default("DAN", 10), -1);
    int count = -1;
    const u8 *nodes = mivo_shadow_nodes("DAN", &count);
    ASSERT_NE(nodes, nullptr);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(mivo_shadow_nodes("NOB", &count), nullptr);
    // The count is cleared for an unknown code as well, so a caller that loops over it does not
    // touch the null list.
    EXPECT_EQ(count, 0);
    u8 list[MIVO_SHADOW_LIST] = {};
    // The row for piece 25 is past the end of the list and has to be skipped, not written.
    mivo_shadow_clip_start("DAN", list);
    EXPECT_EQ(list[0], 7) << "command 4 after command 1";
    EXPECT_EQ(list[1], 9);
}

}  // namespace
