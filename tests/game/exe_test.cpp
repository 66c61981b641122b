// Reads of the boot executable at PAL addresses: the file checks, every typed read at its edges,
// pointers mapped back to PAL, texts, step sequences, and the file found through the assets.
#include "game/data.h"
#include "game/region.h"

#include "fixtures/synthetic_disc.h"
#include "fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// Builds small executables in memory and reads them back through PAL addresses, where 0x80010000
// is the first byte after the 2048-byte header. An opened mivo_exe points into the vector it was
// given, so that vector must outlive the reads. The selected region is shared by all tests and
// decides how addresses and file names are mapped, so it is put back to PAL around each test. The
// detector installed in the set-up lets opening the assets change that region.
struct Exe : ::testing::Test {
    void SetUp() override {
        mivo_region_install_detector();
        mivo_region_set(MIVO_REGION_PAL);
    }
    void TearDown() override { mivo_region_set(MIVO_REGION_PAL); }
};

// A small image: values at 0x80010000, a text, a pointer, 0xFFFFFFFF and sequences.
exe_image small_image() {
    exe_image img;
    img.put32(0x80010000, 0x89ABCDEF);
    img.put_text(0x80010010, "ZEFA");
    img.put_ptr(0x80010020, 0x80010010);
    img.put32(0x80010024, 0xFFFFFFFF);
    img.put(0x80010030, {7, 0xFF});                  // a sequence of no steps
    // The 25 bytes end at 0x80010058 and the 0xFF below lies one byte further, so a reader that
    // looks one step too far would find an end and wrongly succeed.
    std::vector<u8> long_seq(25, 3);                 // n and 24 steps without an end
    img.put(0x80010040, long_seq);
    img.put8(0x80010059, 0xFF);
    std::vector<u8> full(24, 4);                     // n and 23 steps, then the end
    full.push_back(0xFF);
    img.put(0x80010060, full);
    return img;
}

TEST_F(Exe, FileChecks) {
    std::vector<u8> f = small_image().build();
    mivo_exe e;
    EXPECT_TRUE(mivo_exe_from_bytes(&e, f.data(), f.size()));
    EXPECT_TRUE(mivo_exe_from_bytes(&e, f.data(), 2048)) << "a header alone";
    EXPECT_FALSE(mivo_exe_from_bytes(&e, f.data(), 2047));
    EXPECT_EQ(e.data, nullptr) << "cleared on failure";
    // Spoils one letter of the "PS-X EXE" signature while the size stays valid, so only the
    // signature check can refuse the file.
    f[3] = 'Y';
    EXPECT_FALSE(mivo_exe_from_bytes(&e, f.data(), f.size()));
    EXPECT_FALSE(mivo_exe_from_bytes(&e, nullptr, 4096));
    EXPECT_FALSE(mivo_exe_from_bytes(nullptr, f.data(), f.size()));
    EXPECT_EQ(mivo_exe_u32(nullptr, 0x80010000), 0u);
    EXPECT_FALSE(mivo_exe_has(nullptr, 0x80010000, 1));
}

TEST_F(Exe, TypedReadsAtTheirEdges) {
    std::vector<u8> f = small_image().build();
    mivo_exe e;
    ASSERT_TRUE(mivo_exe_from_bytes(&e, f.data(), f.size()));
    EXPECT_EQ(mivo_exe_u32(&e, 0x80010000), 0x89ABCDEFu);
    // The word is stored little-endian as EF CD AB 89, so its upper half starts at +2 and its top
    // byte is at +3. Both have the high bit set, which makes the signed reads below negative and
    // tests sign extension.
    EXPECT_EQ(mivo_exe_u16(&e, 0x80010002), 0x89ABu);
    EXPECT_EQ(mivo_exe_s16(&e, 0x80010002), (s16)0x89AB);
    EXPECT_EQ(mivo_exe_u8(&e, 0x80010003), 0x89u);
    EXPECT_EQ(mivo_exe_s8(&e, 0x80010003), (s8)0x89);
    EXPECT_EQ(mivo_exe_u32(&e, 0xA0010000), 0x89ABCDEFu) << "a KSEG1 address reads the same bytes";
    EXPECT_EQ(mivo_exe_bytes(&e, 0x80010000, 4), f.data() + 2048);
    // The first address past the file's contents; the header is subtracted because it has no
    // address of its own.
    u32 end = 0x80010000 + (u32)(f.size() - 2048);
    EXPECT_TRUE(mivo_exe_has(&e, end - 4, 4));
    EXPECT_FALSE(mivo_exe_has(&e, end - 3, 4));
    EXPECT_FALSE(mivo_exe_has(&e, end, 1));
    // Two of the four bytes exist, yet the result is 0 and not a partial value.
    EXPECT_EQ(mivo_exe_u32(&e, end - 2), 0u);
    EXPECT_FALSE(mivo_exe_has(&e, 0x8000FFFF, 1)) << "below the load address";
    // In 32 bits 0x80010000 + 0xFFFFFFFF wraps to 0x8000FFFF, below the start, so a bounds check
    // on the plain sum would accept it.
    EXPECT_FALSE(mivo_exe_has(&e, 0x80010000, 0xFFFFFFFF)) << "a length that would wrap";
    EXPECT_EQ(mivo_exe_u8(&e, 0x1000), 0u);
}

TEST_F(Exe, PointersAndTexts) {
    std::vector<u8> f = small_image().build();
    mivo_exe e;
    ASSERT_TRUE(mivo_exe_from_bytes(&e, f.data(), f.size()));
    EXPECT_EQ(mivo_exe_ptr(&e, 0x80010020), 0x80010010u);
    EXPECT_EQ(mivo_exe_ptr(&e, 0x80010024), 0xFFFFFFFFu) << "outside the mapped range: kept";
    EXPECT_EQ(mivo_exe_ptr(&e, 0x80800000), 0u) << "unreadable";
    char out[16];
    mivo_exe_string(&e, 0x80010010, out, sizeof out);
    EXPECT_STREQ(out, "ZEFA");
    // The size counts the terminator, so 3 leaves room for two letters.
    mivo_exe_string(&e, 0x80010010, out, 3);
    EXPECT_STREQ(out, "ZE");
    out[0] = 'x';
    mivo_exe_string(&e, 0x80010010, out, 1);
    EXPECT_STREQ(out, "") << "n = 1 writes only the terminator";
    u32 end = 0x80010000 + (u32)(f.size() - 2048);
    e.data = f.data();
    std::vector<u8> g = f;
    // Fills the last three bytes with letters so that no terminator comes before the end of the
    // file; the string read must stop by the file's size.
    for (int i = 1; i <= 3; i++) g[g.size() - (size_t)i] = 'A';
    ASSERT_TRUE(mivo_exe_from_bytes(&e, g.data(), g.size()));
    mivo_exe_string(&e, end - 3, out, sizeof out);
    EXPECT_STREQ(out, "AAA") << "stops at the end of the file";
    mivo_exe_string(&e, 0x80010010, nullptr, 5);
}

TEST_F(Exe, StepSequences) {
    std::vector<u8> f = small_image().build();
    mivo_exe e;
    ASSERT_TRUE(mivo_exe_from_bytes(&e, f.data(), f.size()));
    mivo_steps s;
    ASSERT_TRUE(mivo_steps_read(&e, 0x80010030, &s));
    EXPECT_EQ(s.n, 7);
    EXPECT_EQ(s.len, 0) << "a first step of 0xFF";
    EXPECT_FALSE(mivo_steps_read(&e, 0x80010040, &s)) << "24 steps and no 0xFF";
    // The count byte 3 was there to read, so this shows that a failed read does not leave it
    // behind.
    EXPECT_EQ(s.n, 0) << "left empty";
    ASSERT_TRUE(mivo_steps_read(&e, 0x80010060, &s)) << "the end in the 24th place";
    EXPECT_EQ(s.len, 23);
    EXPECT_EQ(s.step[22], 4);
    u32 end = 0x80010000 + (u32)(f.size() - 2048);
    // Only the count byte fits before the end, with no room for a first step or an 0xFF.
    EXPECT_FALSE(mivo_steps_read(&e, end - 1, &s)) << "two bytes must exist";
    EXPECT_FALSE(mivo_steps_read(&e, 0, &s));
    EXPECT_FALSE(mivo_steps_read(&e, 0x80010000, nullptr));
}

TEST_F(Exe, NtscReadsAtTheMappedOffset) {
    exe_image img;
    img.put8(0x80054CE8, 0x5A);
    std::vector<exe_range> map;
    for (int i = 0; i < mivo_region_ntsc_exe_count; i++)
        map.push_back({mivo_region_ntsc_exe[i].pal_lo, mivo_region_ntsc_exe[i].pal_hi, mivo_region_ntsc_exe[i].lo});
    // Lays the byte out where the NTSC-U map puts it, while the reads below still name its PAL
    // address.
    std::vector<u8> f = img.build_shifted(map);
    mivo_exe e;
    ASSERT_TRUE(mivo_exe_from_bytes(&e, f.data(), f.size()));
    // The region is switched after the executable was opened, so the mapping has to happen at each
    // read.
    mivo_region_set(MIVO_REGION_NTSC_U);
    EXPECT_EQ(mivo_exe_u8(&e, 0x80054CE8), 0x5A);
    // PAL 0x80054CE8 maps to 0x80054B94, 0x154 bytes lower, which is file offset 0x44B94 + 0x800 =
    // 0x45394.
    EXPECT_EQ(mivo_exe_bytes(&e, 0x80054CE8, 1), f.data() + (0x80054B94 - 0x80010000 + 0x800));
}

TEST_F(Exe, TheBootExecutableThroughTheAssets) {
    temp_dir tmp;
    std::filesystem::create_directories(tmp.file("disc"));
    std::vector<u8> f = small_image().build();
    ASSERT_TRUE(write_text(tmp.file("disc/DISC_200.02;1"), std::string(f.begin(), f.end())));
    mivo_assets *a = mivo_assets_open(tmp.file("disc").c_str());
    // Opening the folder must have switched the region from PAL, since the lookups below depend on
    // it.
    ASSERT_EQ(mivo_region_get(), MIVO_REGION_NTSC_U);
    size_t n = 0;
    EXPECT_NE(mivo_exe_file(a, &n), nullptr) << "found by its ISO 9660 name";
    EXPECT_EQ(n, f.size());
    mivo_exe e;
    ASSERT_TRUE(mivo_exe_open(&e, a));
    EXPECT_EQ(mivo_exe_u32(&e, 0x80010000), 0x89ABCDEFu);
    // The same open assets are asked again under another region: the executable's name is chosen
    // at each call, not fixed when the folder was opened.
    mivo_region_set(MIVO_REGION_PAL);
    EXPECT_FALSE(mivo_exe_open(&e, a)) << "the PAL disc's executable is not there";
    mivo_assets_close(a);
}

}  // namespace
