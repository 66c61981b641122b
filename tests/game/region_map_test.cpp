// The address maps: the tables' shape, the forward map on the rows and bands the editions are
// known by, reports of unmapped addresses once per thread, the inverse map's agreement with the
// forward one, the mode overlays, and inverse tables built by racing threads.
#include "game/region.h"
#include "game/region_tables.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Edition, slot overlay and stage overlay are process-wide, and -1 means no overlay. They must be
// cleared between tests because a slot left set turns a plain shift of its band into a table
// lookup, which changes both results and log lines.
struct Map : ::testing::Test {
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() {
        mivo_region_set(MIVO_REGION_PAL);
        mivo_region_set_slot(-1);
        mivo_region_set_stage(-1);
    }
};

// The log lines written while fn runs.
template <class F>
std::vector<std::string> logged(F fn) {
    // Log lines are numbered by a running count, so the count before the call is the index of the
    // first new line. Lines from other threads count too if they are written before fn returns.
    u32 from = mivo_log_count();
    fn();
    std::vector<std::string> lines;
    char line[MIVO_LOG_LINE];
    int level;
    for (u32 i = from; i < mivo_log_count(); i++)
        if (mivo_log_get(i, line, sizeof line, &level)) lines.push_back(line);
    return lines;
}

// Rows are half open, from pal_lo up to but not including pal_hi, while lo and hi are both inside
// the band. That is why 1 is taken off pal_hi before it is compared with hi.
void expect_table(const char *what, const mivo_region_range *t, int n, u32 lo, u32 hi) {
    for (int i = 0; i < n; i++) {
        EXPECT_LT(t[i].pal_lo, t[i].pal_hi) << what << " row " << i;
        EXPECT_GE(t[i].pal_lo, lo) << what << " row " << i;
        EXPECT_LE(t[i].pal_hi - 1, hi) << what << " row " << i;
        if (i > 0) {
            // Equality is allowed, as a row may start at the very address where the one before it
            // ends.
            EXPECT_LE(t[i - 1].pal_hi, t[i].pal_lo) << what << ": sorted, no overlap at row " << i;
        }
    }
}

TEST_F(Map, TablesAreSortedAndInsideTheirBands) {
    using region_tables::MAPS;
    // Starts at 1 to leave out PAL, whose addresses map to themselves.
    for (int e = 1; e < MIVO_REGION_COUNT; e++) {
        expect_table("executable", MAPS[e].exe, MAPS[e].exe_n, 0x80010000, 0x801D9FFF);
        for (int o = 0; o < MIVO_OVL_MODE_COUNT; o++)
            expect_table("mode overlay", MAPS[e].mode[o], MAPS[e].mode_n[o], 0x80010000, 0x801D9FFF);
    }
    for (int s = 0; s < MIVO_JA_SLOTS; s++) {
        expect_table("slot", mivo_region_ja_slot[s].r, mivo_region_ja_slot[s].n, 0x801DA000, 0x801E1827);
        // ASSERT, because the checks below read row 0.
        ASSERT_GT(mivo_region_ja_slot[s].n, 0);
        EXPECT_EQ(mivo_region_ja_slot[s].r[0].pal_lo, 0x801DA7F0u);
        // The first row moves by 0x801DA7F0 - 0x801D5888 = 0x4F68, the same shift the band has
        // when no slot overlay is set.
        EXPECT_EQ(mivo_region_ja_slot[s].r[0].lo, 0x801D5888u);
    }
    for (int s = 0; s < MIVO_JA_STAGES; s++) {
        expect_table("stage", mivo_region_ja_stage[s].r, mivo_region_ja_stage[s].n, 0x801E1828, 0x801FFFFF);
        // This is the start of the stage band less its shift: 0x801E1828 - 0x4A30 = 0x801DCDF8.
        EXPECT_EQ(mivo_region_ja_stage[s].r[0].lo, 0x801DCDF8u);
    }
    EXPECT_EQ(mivo_region_ntsc_exe_count, 3);
    EXPECT_EQ(MAPS[MIVO_REGION_NTSC_U].mode_n[MIVO_OVL_ADVER], mivo_region_ntsc_adver_count);
}

TEST_F(Map, ForwardOnTheTellingRowsAndBands) {
    for (int e = 0; e < MIVO_REGION_COUNT; e++) {
        mivo_region_set(e);
        // Folding takes the place of translating. Under NTSC-U the address 0x80054CE8 maps to
        // 0x80054B94, yet its KSEG1 form comes out as plain 0x80054CE8. The inverse map relies on
        // this for addresses that have no PAL counterpart.
        EXPECT_EQ(mivo_ra(0xA0054CE8), 0x80054CE8u) << "KSEG1 is folded, edition " << e;
        // This address and the next lie just below and just above the mapped range, 0x80010000 to
        // 0x801FFFFF, and pass through unchanged.
        EXPECT_EQ(mivo_ra(0x8000F000), 0x8000F000u) << e;
        EXPECT_EQ(mivo_ra(0x80200000), 0x80200000u) << e;
    }
    mivo_region_set(MIVO_REGION_PAL);
    EXPECT_EQ(mivo_ra(0x80054CE8), 0x80054CE8u);
    EXPECT_EQ(mivo_region_mode_overlay_base(), 0x8009CCA8u);

    mivo_region_set(MIVO_REGION_NTSC_U);
    EXPECT_EQ(mivo_region_mode_overlay_base(), 0x8009CC50u);
    // Executable rows have shifts of their own, 0x154 for 0x80054CE8 and 0x58 for 0x800608F8. The
    // addresses from 0x801DA7E4 up all move by 0x78, on both sides of the border between the slot
    // and stage bands at 0x801E1828.
    struct {
        u32 pal, want;
    } ntsc[] = {
        {0x80054CE8, 0x80054B94}, {0x800608F8, 0x800608A0}, {0x80010000, 0x80010000},
        {0x801DA800, 0x801DA788}, {0x801DE01C, 0x801DA788 + 0x381C}, {0x801E2000, 0x801E1F88},
        {0x801DA7E4, 0x801DA76C}, {0x801E1828, 0x801E17B0}, {0x801E182C, 0x801E17B4},
    };
    for (const auto &c : ntsc) EXPECT_EQ(mivo_ra(c.pal), c.want) << std::hex << c.pal;

    mivo_region_set(MIVO_REGION_JA);
    EXPECT_EQ(mivo_region_mode_overlay_base(), 0x80098758u);
    EXPECT_EQ(mivo_ra(0x80054F80), 0x800512A0u);
    EXPECT_EQ(mivo_ra(0x800608F8), 0x8005BF00u);
    std::vector<std::string> lines = logged([] { EXPECT_EQ(mivo_ra(0x801DA900), 0x801DA900u - 0x4F68); });
    EXPECT_TRUE(lines.empty()) << "no slot overlay: the band's shift, no report";
    EXPECT_EQ(mivo_ra(0x801E2000), 0x801E2000u - 0x4A30);
    mivo_region_set_slot(0);
    // The address is in no row of the table and still gets the band's shift, so the result equals
    // the one above. The log line is what shows that the table was consulted.
    lines = logged([] { EXPECT_EQ(mivo_ra(0x801DA900), 0x801DA900u - 0x4F68); });
    ASSERT_EQ(lines.size(), 1u) << "with slot overlay 0 the address is looked up in its table";
    EXPECT_EQ(lines[0], "region: the PAL address 0x801da900 has no JA equivalent in the map; used as is");
    // Two bytes into the first row, so two bytes past its target 0x801D5888. The offset within a
    // row is kept.
    EXPECT_EQ(mivo_ra(0x801DA7F2), 0x801D588Au) << "a row of the slot table";
    EXPECT_EQ(mivo_ra(0x801DA7F0), 0x801D5888u);
    mivo_region_set_stage(3);
    EXPECT_EQ(mivo_region_stage(), 3);
    EXPECT_EQ(mivo_ra(0x801E182E), 0x801DCDFEu) << "a row of the stage table";
    mivo_region_set_stage(12);
    EXPECT_EQ(mivo_region_stage(), 12) << "kept as set";
    lines = logged([] { EXPECT_EQ(mivo_ra(0x801E9000), 0x801E9000u - 0x4A30); });
    EXPECT_TRUE(lines.empty()) << "an id outside 0..11 is no overlay";
}

TEST_F(Map, UnmappedAddressesAreReportedOncePerThread) {
    mivo_region_set(MIVO_REGION_NTSC_U);
    // A fresh thread: this one may have used up its memory of reported addresses in other tests.
    std::vector<std::string> lines = logged([] {
        // Joining inside the callback puts the thread's lines within the span that logged() reads.
        std::thread([] {
            EXPECT_EQ(mivo_ra(0x80020000), 0x80020000u) << "a gap is used as is";
            EXPECT_EQ(mivo_ra(0x80020000), 0x80020000u);
        }).join();
    });
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "region: the PAL address 0x80020000 has no NTSC-U equivalent in the map; used as is");
    lines = logged([] { std::thread([] { mivo_ra(0x80020000); }).join(); });
    EXPECT_EQ(lines.size(), 1u) << "another thread reports it again";
    // A thread remembers 32 addresses; past that every new one is logged each time.
    lines = logged([] {
        std::thread([] {
            for (u32 i = 0; i < 32; i++) mivo_ra(0x80030000 + 4 * i);
            mivo_ra(0x80040000);
            mivo_ra(0x80040000);
            mivo_ra(0x80030000);
        }).join();
    });
    // The first 32 addresses give a line each and fill the memory. 0x80040000 no longer fits and
    // is logged twice, while 0x80030000 is remembered and stays silent: 32 + 2 + 0 = 34.
    EXPECT_EQ(lines.size(), 34u);
}

TEST_F(Map, InverseAgreesWithForward) {
    for (int e = 1; e < MIVO_REGION_COUNT; e++) {
        mivo_region_set(e);
        const region_tables::edition_map &m = region_tables::MAPS[e];
        for (int i = 0; i < m.exe_n; i++) {
            const mivo_region_range &r = m.exe[i];
            // The first, a middle and the last address of the row; pal_hi itself is already
            // outside. The round trip would fail at a probe where two rows landed on the same
            // address.
            for (u32 p : {r.pal_lo, r.pal_lo + (r.pal_hi - r.pal_lo) / 2, r.pal_hi - 1})
                EXPECT_EQ(mivo_ra_pal(mivo_ra(p)), p) << "edition " << e << std::hex << " PAL " << p;
        }
    }
    mivo_region_set(MIVO_REGION_NTSC_U);
    // The KSEG1 form marks an address as already belonging to the edition. Given back in its plain
    // form, it could be translated a second time by mivo_ra.
    EXPECT_EQ(mivo_ra_pal(0x80020000), 0xA0020000u) << "inside no inverse row: the KSEG1 form";
    EXPECT_EQ(mivo_ra(mivo_ra_pal(0x80020000)), 0x80020000u) << "which the forward map folds back";
    EXPECT_EQ(mivo_ra_pal(0x80054F70), 0xA0054F70u) << "just past a row";
    EXPECT_EQ(mivo_ra_pal(0xFFFFFFFF), 0xFFFFFFFFu) << "outside the range";
    EXPECT_EQ(mivo_ra_pal(0), 0u);
    for (u32 p : {0x801DA900u, 0x801DE01Cu, 0x801E2000u, 0x801FFF00u, 0x801E1828u})
        EXPECT_EQ(mivo_ra_pal(mivo_ra(p)), p) << std::hex << p;

    mivo_region_set(MIVO_REGION_JA);
    EXPECT_EQ(mivo_ra_pal(mivo_ra(0x801DA900)), 0x801DA900u) << "no overlay: the band's shift both ways";
    mivo_region_set_slot(4);
    EXPECT_EQ(mivo_ra_pal(0x801D588A), 0x801DA7F2u) << "a row of slot table 4";
    // The two directions differ here: for a gap the forward map falls back to the band's shift,
    // while the inverse, with an overlay set, gives the KSEG1 form.
    EXPECT_EQ(mivo_ra_pal(0x801D5900), 0xA01D5900u) << "inside no row of it";
    mivo_region_set_stage(0);
    EXPECT_EQ(mivo_ra_pal(0x801DCDFC), 0x801E182Cu);
    // In the second slot's band: moved to the first, found in no row there: the KSEG1 form of
    // the moved address plus the slot's PAL distance.
    EXPECT_EQ(mivo_ra_pal(0x801DA000), (0xA01DA000u - 0x3AB8) + 0x381C);
    mivo_region_set(MIVO_REGION_PAL);
    EXPECT_EQ(mivo_ra_pal(0x801D588A), 0x801D588Au);
}

TEST_F(Map, ModeOverlays) {
    EXPECT_EQ(mivo_ra_ovl(MIVO_OVL_ADVER, 0x8009CD00), 0x8009CD00u) << "PAL";
    EXPECT_EQ(mivo_ra_ovl_pal(MIVO_OVL_ADVER, 0x8009CD00), 0x8009CD00u);
    mivo_region_set(MIVO_REGION_NTSC_U);
    // The offset from the overlay's base is kept: 0x8009CD00 is 0x58 past the PAL base, and 0x58
    // past the NTSC-U base is 0x8009CCA8. That number is also the PAL base, so an address means
    // nothing without knowing which edition it belongs to.
    EXPECT_EQ(mivo_ra_ovl(MIVO_OVL_ADVER, 0x8009CD00), 0x8009CD00u - 0x8009CCA8 + 0x8009CC50);
    EXPECT_EQ(mivo_ra_ovl_pal(MIVO_OVL_ADVER, 0x8009CCA8), 0x8009CD00u);
    std::vector<std::string> lines = logged([] {
        // An address in the mode area is not handed on to the executable's map, even when the
        // overlay has no rows. It comes back unchanged and is reported.
        EXPECT_EQ(mivo_ra_ovl(MIVO_OVL_ENDING, 0x8009CD00), 0x8009CD00u) << "an empty table in the mode area";
    });
    EXPECT_EQ(lines.size(), 1u);
    EXPECT_EQ(mivo_ra_ovl(MIVO_OVL_ADVER, 0x80054CE8), 0x80054B94u) << "outside the mode area: the executable's map";
    // An id that names no mode overlay uses the executable's map, in both directions.
    EXPECT_EQ(mivo_ra_ovl(7, 0x80054CE8), 0x80054B94u);
    EXPECT_EQ(mivo_ra_ovl_pal(7, 0x80054B94), 0x80054CE8u);
    EXPECT_EQ(mivo_ra_ovl_pal(MIVO_OVL_VIEW, 0x80054B94), 0x80054CE8u) << "no row: the executable's inverse";
    mivo_region_set(MIVO_REGION_JA);
    EXPECT_EQ(mivo_ra_ovl(MIVO_OVL_ADVER, 0x8009CE67), 0x80098758u + 0x8009CE67 - 0x8009CCA8);
    EXPECT_EQ(mivo_ra_ovl_pal(MIVO_OVL_ADVER, 0x80098758), 0x8009CCA8u);
}

// Threads that map their first inverse addresses at the same moment build the inverse tables
// side by side; each gets the same answers.
TEST_F(Map, InverseTablesBuiltByRacingThreads) {
    mivo_region_set(MIVO_REGION_NTSC_U);
    std::vector<std::thread> threads;
    // Sized before the threads start, so that nothing reallocates. Each thread writes its own
    // element and the joins come before the reads, so no lock is needed.
    std::vector<u32> got(8);
    for (int t = 0; t < 8; t++)
        threads.emplace_back([t, &got] {
            // One sum covers both the executable's inverse and the overlay's. It runs past 32 bits
            // and wraps to 0x000F1990, as the expected sum does.
            got[t] = mivo_ra_pal(0x80054B94) + mivo_ra_ovl_pal(MIVO_OVL_ADVER, 0x8009CC50);
        });
    for (std::thread &t : threads) t.join();
    for (u32 v : got) EXPECT_EQ(v, 0x80054CE8u + 0x8009CCA8u);
}

}  // namespace
