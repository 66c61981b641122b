// The icon set written over synthetic art (an executable under each edition's name, a logo and a
// title in an archive) and read back by a PNG reader written in the test; without a title the
// last two files are left out; an output folder that is a file fails.
#include "ui/icons.h"

#include "fixtures/console_files.h"
#include "fixtures/game_files.h"
#include "fixtures/oracle.h"
#include "fixtures/temp_dir.h"
#include "format/assets.h"
#include "script/art.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(IconSet, TheSetIsWrittenAndReadsBack) {
    temp_dir t;
    std::vector<u8> exe(0x80056000 - 0x80010000 + 2048, 0);
    memcpy(exe.data(), "PS-X EXE", 8);
    for (const char *name : {"DISC_100.01", "DISC_200.02", "DISC_300.03"}) write_file_bytes(t.file(name), exe);
    std::vector<u16> clut(256);
    for (int i = 0; i < 256; i++) clut[i] = (u16)(i | 0x200);
    std::vector<std::vector<u8>> pics;
    for (int i = 0; i < 3; i++)
        pics.push_back(tim_file(tim_indexed(8, 32, 16, std::vector<u8>(32 * 16, (u8)(i + 3)), clut, 256, 1)));
    write_file_bytes(t.file("ART/ICON.DFS"), dfs_file(pics));
    mivo_assets *assets = mivo_assets_open(t.path.c_str());
    ASSERT_NE(assets, nullptr);
    EXPECT_EQ(mivo_icon_save_frames(nullptr), 0);
    EXPECT_EQ(mivo_icon_save_frames(assets), 0) << "an executable without a save header";
    int logo[1] = {0}, title[2] = {1, 2}, cut[5] = {0, 4, 2, 20, 12};
    mivo_art_set("icon_logo", "ART/ICON.DFS", logo, 1);
    mivo_art_set("title", "ART/ICON.DFS", title, 2);
    mivo_art_set("icon_logo_cut", "none", cut, 5);
    std::string out = t.file("set");
    EXPECT_EQ(mivo_icons_write(assets, out.c_str()), 20);
    oracle_result o = python_oracle(R"(
import sys, os, struct, zlib
root = sys.argv[1] if len(sys.argv) > 1 else sys.stdin.read().strip()
for dp, dn, fn in sorted(os.walk(root)):
    for f in sorted(fn):
        b = open(os.path.join(dp, f), 'rb').read()
        assert b[:8] == b'\x89PNG\r\n\x1a\n'
        pos, idat, w = 8, b'', 0
        while pos < len(b):
            n, = struct.unpack('>I', b[pos:pos + 4]); kind = b[pos + 4:pos + 8]; body = b[pos + 8:pos + 8 + n]
            assert zlib.crc32(kind + body) == struct.unpack('>I', b[pos + 8 + n:pos + 12 + n])[0]
            if kind == b'IHDR': w, h, depth, ctype = struct.unpack('>IIBB', body[:10])
            if kind == b'IDAT': idat += body
            pos += 12 + n
        assert len(zlib.decompress(idat)) == h * (1 + 4 * w) and depth == 8 and ctype == 6
        print(os.path.relpath(os.path.join(dp, f), root), w, h)
)", std::vector<u8>(out.begin(), out.end()));
    ASSERT_TRUE(o.ok) << o.error;
    for (const char *line : {"steam/icon_small_16.png 16 16", "steam/header_capsule.png 920 430",
                             "steam/page_background.png 1438 810", "ios/AppIcon60x60@3x.png 180 180",
                             "android/res/mipmap-xxxhdpi/ic_launcher_foreground.png 432 432"})
        EXPECT_NE(o.out.find(line), std::string::npos) << line << "\n" << o.out;
    // Without a title the last two are left out; an unwritable folder fails.
    mivo_art_set("title", "ART/ICON.DFS", title, 0);
    EXPECT_EQ(mivo_icons_write(assets, t.file("set2").c_str()), 18);
    write_text(t.file("blocked"), "a file, not a folder");
    EXPECT_EQ(mivo_icons_write(assets, t.file("blocked").c_str()), -1);
    mivo_art_clear();
    mivo_assets_close(assets);
}
