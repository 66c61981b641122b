// The dancer runs over a synthetic dancer overlay (compiled for the R3000; it proves the
// machinery, not the game's code): what its init, post-build and command routines write comes
// back as node maps, shadow pieces, hand swaps, shadow writes and the rig with its re-links; a
// routine outside the overlay or one that never returns gives nothing; and the dancer file of
// the whole extraction carries the sections.
#include "extract/content_disc.h"
#include "extract/extract_dancer.h"

namespace {

// Expands to two statements, and the skip returns from the enclosing function, so it belongs at
// the top of a test body and not under an unbraced if. The last statement has no semicolon; the
// caller supplies it.
#define NEED_DANCER()                                                                                    \
    NEED_STAGE();                                                                                        \
    if (!synthetic_dancer_program().error.empty()) GTEST_SKIP() << synthetic_dancer_program().error

// The executable with dancer `id`'s routines planted, and a main file holding the overlay.
struct dancer_files {
    // A copy of the shared executable, so planting routines or patching words in one test leaves
    // the other tests' bytes alone.
    std::vector<u8> exe = synthetic_stage_programs().exe, main;
    // The region and slot are set outside the object, so the dancer constructed last decides them.
    // Each test finishes one dancer's extractions before it constructs the next.
    explicit dancer_files(int id, bool spin = false) {
        mivo_region_set(MIVO_REGION_PAL);
        mivo_region_set_slot(id);
        synthetic_dancer_program().plant(exe, id);
        const std::vector<u8> tim = synthetic_dancer_overlay::own_texture();
        // Entry 0 is the overlay and entries 1 to 3 are its own textures 0 to 2. Three are needed
        // because command 105 reads across textures 0 and 1 and writes to texture 2.
        main = dfs_file({synthetic_dancer_program().overlay(spin), tim, tim, tim});
    }
};

TEST(DancerRuns, RoutinesGiveTheirWrites) {
    NEED_DANCER();
    dancer_files f(0);
    s8 map[30];
    ASSERT_TRUE(mivo_extract_node_map(f.exe.data(), f.exe.size(), f.main.data(), f.main.size(), 0, map));
    // The init stores 0 to 3 and fills the rest of the 30 entries with 0xFF, which reads as -1 in
    // a signed byte.
    EXPECT_EQ(std::vector<s8>(map, map + 6), (std::vector<s8>{0, 1, 2, 3, -1, -1}));
    EXPECT_FALSE(mivo_extract_companion_node_map(f.exe.data(), f.exe.size(), f.main.data(), f.main.size(), 0, map))
        << "dancer 5 only";

    u8 pieces[20], head[2];
    int count = 0;
    ASSERT_TRUE(mivo_extract_shadow_nodes(f.exe.data(), f.exe.size(), f.main.data(), f.main.size(), 0, pieces, &count,
                                          head));
    // The init writes 3 and 7 into the first two places and the post-build routine puts 9 in the
    // third, so the two must run in that order with the registers kept between them.
    EXPECT_EQ(std::vector<u8>(pieces, pieces + count), (std::vector<u8>{3, 7, 9}))
        << "the post-build's piece too, from the a1 the init left";
    EXPECT_EQ(head[0], 5);
    EXPECT_EQ(head[1], 6);

    mivo_hand_def hands[32];
    // Both rows come from command 5, which links node 2's child to node 3 and then to node 1. Each
    // store gives a row, in the order made; the sibling link that command 6 stores is not among
    // them.
    ASSERT_EQ(mivo_extract_hands(f.exe.data(), f.exe.size(), f.main.data(), f.main.size(), 0, hands, 32), 2);
    EXPECT_EQ(hands[0].cmd, 5);
    EXPECT_EQ(hands[0].parent, 2);
    EXPECT_EQ(hands[0].child, 3);
    EXPECT_EQ(hands[1].child, 1);
    // With room for one row the result is the number kept, 1, and not the number found.
    EXPECT_EQ(mivo_extract_hands(f.exe.data(), f.exe.size(), f.main.data(), f.main.size(), 0, hands, 1), 1);

    mivo_shadow_write sw[32];
    // The piece is the offset from the first shadow byte, 0x36D2: command 65537 writes 0x36D3, so
    // piece 1. That command number does not fit in 16 bits and would come back as 1 if it were
    // cut.
    ASSERT_EQ(mivo_extract_shadow_writes(f.exe.data(), f.exe.size(), f.main.data(), f.main.size(), 0, sw, 32), 2);
    EXPECT_EQ(sw[0].cmd, 4u);
    EXPECT_EQ(sw[0].node, 2);
    EXPECT_EQ(sw[1].cmd, 65537u);
    EXPECT_EQ(sw[1].piece, 1);
    EXPECT_EQ(sw[1].node, 8);

    // The directory up to the last node's third link: its fourth word is never read.
    std::vector<u8> dir = synthetic_dancer_overlay::node_directory();
    dir.resize(16 * 4 + 4);
    // The handler does nothing for command 1, and 4 and 65537 touch shadow pieces only, so just 5
    // and 6 can add rig writes.
    const u32 cmds[] = {1, 4, 65537, 5, 6};
    mivo_rig_node rig[64];
    mivo_rig_write writes[8];
    int nwrites = 0;
    ASSERT_EQ(mivo_extract_rig(f.exe.data(), f.exe.size(), f.main.data(), f.main.size(), 0, dir.data(), dir.size(),
                               cmds, 5, rig, writes, 8, &nwrites),
              4);
    // Columns are child, sibling, matrix and rest matrix, with -1 for no link. Node 1 has matrix 2
    // but rest 1 because the post-build routine points it 64 bytes past the matrix base, and a
    // matrix takes 32 bytes.
    const s8 expected[4][4] = {{1, -1, 0, 0}, {-1, 2, 2, 1}, {-1, -1, 2, 2}, {-1, -1, 3, 3}};
    for (int n = 0; n < 4; n++) {
        EXPECT_EQ(rig[n].child, expected[n][0]) << n;
        EXPECT_EQ(rig[n].sibling, expected[n][1]) << n;
        EXPECT_EQ(rig[n].mat, expected[n][2]) << n;
        EXPECT_EQ(rig[n].rest, expected[n][3]) << n;
    }
    // Unlike the hand swaps, which list both stores of command 5, the rig keeps the link's final
    // value, 1. Field 0 is the child link and field 1 the sibling.
    ASSERT_EQ(nwrites, 2) << "two stores to one child link: the last is kept";
    EXPECT_EQ(writes[0].cmd, 5u);
    EXPECT_EQ(writes[0].node, 2);
    EXPECT_EQ(writes[0].field, 0);
    EXPECT_EQ(writes[0].value, 1);
    EXPECT_EQ(writes[1].cmd, 6u) << "300 stores the rig does not keep leave room for the one it keeps";
    EXPECT_EQ(writes[1].node, 3);
    EXPECT_EQ(writes[1].field, 1);
    EXPECT_EQ(writes[1].value, 0);
    // One byte less cuts into the last link that is read, and the whole rig is refused with 0
    // instead of coming back with three nodes.
    dir.pop_back();
    EXPECT_EQ(mivo_extract_rig(f.exe.data(), f.exe.size(), f.main.data(), f.main.size(), 0, dir.data(), dir.size(),
                               cmds, 5, rig, writes, 8, &nwrites),
              0)
        << "a directory short of the last node's links";
}

TEST(DancerRuns, BlinksAndPaletteCopiesBetweenOwnTextures) {
    NEED_DANCER();
    dancer_files f(0);
    mivo_blink_copy b[16];
    ASSERT_EQ(mivo_extract_blinks(f.exe.data(), f.exe.size(), f.main.data(), f.main.size(), 0, 0, b, 16), 1)
        << "the copy straddling two textures is not kept";
    EXPECT_EQ(b[0].cmd, 102);
    EXPECT_EQ(b[0].src_tim, 0);
    EXPECT_EQ(b[0].dst_tim, 1);
    // Places are relative to the texture and horizontal ones count 4-bit texels, four to a
    // video-memory word: the routine's x + 1 and width 2 become 4 and 8. Rows are not scaled, so y
    // + 2 and height 3 stay as they are.
    EXPECT_EQ((std::vector<int>{b[0].sx, b[0].sy, b[0].w, b[0].h, b[0].dx, b[0].dy}),
              (std::vector<int>{4, 2, 8, 3, 0, 1}));
    EXPECT_EQ(mivo_extract_blinks(f.exe.data(), f.exe.size(), f.main.data(), f.main.size(), 0, 1, b, 16), 0)
        << "costume B copies nothing";
    const std::vector<u8> no_textures = dfs_file({synthetic_dancer_program().overlay()});
    // A main file with the overlay but no textures gives -1, which keeps a failure apart from the
    // 0 of a costume that copies nothing.
    EXPECT_EQ(mivo_extract_blinks(f.exe.data(), f.exe.size(), no_textures.data(), no_textures.size(), 0, 0, b, 16), -1);

    mivo_palette_copy p[4];
    EXPECT_EQ(mivo_extract_palette_copies(f.exe.data(), f.exe.size(), f.main.data(), f.main.size(), 0, p, 4), 0)
        << "dancer 8 only";
    dancer_files eight(8);
    ASSERT_EQ(mivo_extract_palette_copies(eight.exe.data(), eight.exe.size(), eight.main.data(), eight.main.size(), 8,
                                          p, 4),
              1);
    // The overlay copies one row from palette row 1 to row 2, both counted from the top of its own
    // texture 0's palette.
    EXPECT_EQ(p[0].own_tim, 0);
    EXPECT_EQ(p[0].source_row, 1);
    EXPECT_EQ(p[0].target_row, 2);
}

TEST(DancerRuns, AttackArtFromTheOverlaysSites) {
    NEED_DANCER();
    mivo_attack_art art;
    dancer_files four(4);  // no sites, the shared sheet
    ASSERT_TRUE(mivo_extract_attack(four.exe.data(), four.exe.size(), four.main.data(), four.main.size(), 4, &art));
    // -1 stands for the shared sheet; an own texture gives its entry in the main file, as dancer 9
    // does below.
    EXPECT_EQ(art.texture, -1);
    EXPECT_EQ(art.origin[0], 0);
    dancer_files zero(0);  // its frames lie past this overlay's end
    EXPECT_FALSE(mivo_extract_attack(zero.exe.data(), zero.exe.size(), zero.main.data(), zero.main.size(), 0, &art));

    // Dancer 9: a table, cells and points, and no frames.
    dancer_files nine(9);
    std::vector<u8> dbi = synthetic_dancer_program().overlay();
    // Takes an address as the overlay sees it, turns it into an offset from the load address,
    // grows the bytes with zeros to reach it and stores the value low byte first.
    auto put16 = [&](u32 pal, int v) {
        const size_t at = pal - SYNTHETIC_DANCER_OVERLAY;
        if (dbi.size() < at + 2) dbi.resize(at + 2, 0);
        dbi[at] = (u8)v, dbi[at + 1] = (u8)(v >> 8);
    };
    // The value does not matter here, only the growth: four points 16 bytes apart, the last
    // needing its first three words, end at 3 * 16 + 12 = 60.
    put16(0x801DCF7C + 60 - 2, 0);  // the points' end
    put16(0x801DCF44 + 4 * 13, -7);
    // Cells are 8 bytes apart. The low byte, 2, is the value expected back; the 3 beside it would
    // show up if the field were read as 16 bits.
    put16(0x801DCEC4 + 8 * 15, 0x0302);  // the last cell's u (and the byte after it)
    put16(0x801DCEC4 + 8 * 15 + 6, 40);
    put16(0x801DCF7C + 16 * 3 + 8, 99);
    const std::vector<u8> main = dfs_file({dbi});
    // The word holds y 7 in its high half and x 0x41 in its low half, x in video-memory words. As
    // 4-bit texels that is 4 * 65 = 260, which wraps within a 256-texel page to 4.
    exe_put32(nine.exe, 0x8005937C + 4, (7u << 16) | 0x41);  // own texture 0's image place
    ASSERT_TRUE(mivo_extract_attack(nine.exe.data(), nine.exe.size(), main.data(), main.size(), 9, &art));
    EXPECT_EQ(art.texture, 1) << "no named records: entry 0 + 1";
    EXPECT_EQ(art.origin[0], 4 * 0x41 & 0xFF);
    EXPECT_EQ(art.origin[1], 7);
    EXPECT_EQ(art.tab[13], -7);
    EXPECT_EQ(art.cells[15][0], 2);
    EXPECT_EQ(art.cells[15][3], 40);
    EXPECT_EQ(art.points[3][2], 99);
    EXPECT_EQ(art.uv[0], 0);
}

TEST(DancerRuns, NothingFromRoutinesThatCannotRun) {
    NEED_DANCER();
    s8 map[30];
    {
        dancer_files spin(0, true);  // the init never returns within the budget
        EXPECT_FALSE(
            mivo_extract_node_map(spin.exe.data(), spin.exe.size(), spin.main.data(), spin.main.size(), 0, map));
        u8 pieces[20], head[2];
        int count = 0;
        EXPECT_FALSE(mivo_extract_shadow_nodes(spin.exe.data(), spin.exe.size(), spin.main.data(), spin.main.size(), 0,
                                               pieces, &count, head));
    }
    dancer_files f(1);
    // The table has one 4-byte routine address per dancer, so + 4 is dancer 1's entry.
    exe_put32(f.exe, 0x80057F1C + 4, 0x80020000);  // a routine outside the overlay
    EXPECT_FALSE(mivo_extract_node_map(f.exe.data(), f.exe.size(), f.main.data(), f.main.size(), 1, map));
    const std::vector<u8> no_overlay = dfs_file({{1, 2, 3, 4}});
    EXPECT_FALSE(mivo_extract_node_map(f.exe.data(), f.exe.size(), no_overlay.data(), no_overlay.size(), 1, map));
    mivo_hand_def hands[4];
    // Only the first 2048 bytes are offered, the size of the header of an executable on this
    // platform. The result is -1, not a count of 0.
    EXPECT_EQ(mivo_extract_hands(f.exe.data(), 2048, f.main.data(), f.main.size(), 1, hands, 4), -1);

    dancer_files five(5);  // the companion's init at its fixed place
    ASSERT_TRUE(mivo_extract_companion_node_map(five.exe.data(), five.exe.size(), five.main.data(), five.main.size(), 5,
                                                map));
    // The companion's init counts down from 29 to 0, so its map cannot be mistaken for the main
    // init's 0, 1, 2, 3, -1, and checking both ends covers the full 30 entries.
    EXPECT_EQ(map[0], 29);
    EXPECT_EQ(map[29], 0);
}

TEST(DancerRuns, TheDancerFileCarriesWhatTheRunsFound) {
    NEED_DANCER();
    content_disc d;
    d.write();
    ASSERT_TRUE(d.extract());
    mvdt_ptr f = d.read("dancers/dna.mvdt");
    EXPECT_EQ(ints(f.get(), "dancer", "node_map").size(), 30u);
    EXPECT_EQ(ints(f.get(), "dancer", "shadow_nodes"), (std::vector<s64>{3, 7, 9}));
    EXPECT_EQ(ints(f.get(), "dancer", "head_nodes"), (std::vector<s64>{5, 6}));
    EXPECT_EQ(mvdt_rows(f.get(), mvdt_section(f.get(), "rig")), 4);
    ASSERT_EQ(mvdt_rows(f.get(), mvdt_section(f.get(), "rig_writes")), 1) << "command 5 comes from the animation";
    // The file keeps command numbers as hexadecimal text, so the cell is compared as a string.
    EXPECT_EQ(cell(f.get(), "rig_writes", 0, 0), "0x5");
    EXPECT_EQ(mvdt_rows(f.get(), mvdt_section(f.get(), "hand_swaps")), 2);
    EXPECT_EQ(mvdt_rows(f.get(), mvdt_section(f.get(), "shadow_writes")), 2);
    mvdt_ptr other = d.read("dancers/dnb.mvdt");  // no main file: no run
    EXPECT_EQ(mvdt_section(other.get(), "rig"), -1);
    // -999 is what the reading helper gives for a key that is absent, so this checks that the key
    // was left out, not that it holds a number.
    EXPECT_EQ(ints(other.get(), "dancer", "node_map"), std::vector<s64>{-999});

    // An init that runs out of steps: the keys and sections it feeds are left out, the file stays.
    content_disc s;
    // Has to be set before write(), which puts the overlay's bytes on the disc.
    s.spin = true;
    s.write();
    ASSERT_TRUE(s.extract());
    mvdt_ptr cut = s.read("dancers/dna.mvdt");
    EXPECT_EQ(ints(cut.get(), "dancer", "node_map"), std::vector<s64>{-999});
    EXPECT_EQ(ints(cut.get(), "dancer", "shadow_nodes"), std::vector<s64>{-999});
    EXPECT_EQ(mvdt_section(cut.get(), "rig"), -1);
    // The hand swaps need only the command handler, so they survive an init that fails, while the
    // rig above is lost with it.
    EXPECT_EQ(mvdt_rows(cut.get(), mvdt_section(cut.get(), "hand_swaps")), 2) << "the handler still runs";
}

}  // namespace
