// Mods: the scan and its order, zipped mods unpacked once (zips made by Info-ZIP and by Python),
// the overlay lookup, folder removal without following links, and replacement textures.
#include "script/mods.h"

#include "fixtures/child.h"
#include "fixtures/hostile_files.h"
#include "fixtures/oracle.h"
#include "fixtures/log_lines.h"
#include "fixtures/temp_dir.h"
#include "format/texture_png.h"
#include "pack/png.h"
#include "script/content.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

void make_mod(const temp_dir &t, const std::string &folder, const std::string &mvdt) {
    mkdir(t.file("mods").c_str(), 0777);
    mkdir(t.file("mods/" + folder).c_str(), 0777);
    if (!mvdt.empty()) {
        ASSERT_TRUE(write_text(t.file("mods/" + folder + "/mod.mvdt"), mvdt));
    }
}

// Points the mods root and the unpack folder into t and forgets any earlier scan.
void use_root(const temp_dir &t) {
    setenv("MIVO_MODS", t.file("mods").c_str(), 1);
    mivo_modfiles_set_dirs("", (t.path + "/data/").c_str());
    mivo_modfiles_reset();
}

std::string order_text() {
    std::string s;
    for (int i = 0; i < mivo_modfiles_count(); i++) s += std::string(mivo_modfiles_name(i)) + " ";
    return s;
}

std::vector<u8> rgba_png(u32 w, u32 h) {
    std::vector<u8> px(w * h * 4, 255);
    size_t len = 0;
    u8 *p = mivo_png_encode(px.data(), w, h, 4, &len);
    std::vector<u8> out(p, p + len);
    mivo_free(p);
    return out;
}

void write_bytes(const std::string &path, const std::vector<u8> &b) {
    ASSERT_TRUE(mivo_make_parents(path.c_str()));
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite(b.data(), 1, b.size(), f);
    fclose(f);
}

}  // namespace

TEST(Mods, LoadOrderNamesAndTheOverlay) {
    temp_dir t;
    std::string out = run_in_child([&] {
        make_mod(t, "low", "[mod]\nname = \"Low\"\norder = 5\nauthor = \"Ann\"\n");
        make_mod(t, "high", "[mod]\norder = 10\nlicense = \"CC0\"\n[credits: what who license]\n"
                            "pics \"Bo\" MIT\n");
        make_mod(t, "eq_a", "# no section\n");
        make_mod(t, "eq_b", "[mod]\nenabled = false\n");
        make_mod(t, "eq_c", "[mod]\nenabled = no\n");
        make_mod(t, "plain", "");
        make_mod(t, "broken", "[mod]\nname = \"open\n");
        mkdir(t.file("mods/low/data").c_str(), 0777);
        mkdir(t.file("mods/high/data").c_str(), 0777);
        write_text(t.file("mods/low/data/x.mvdt"), "low");
        write_text(t.file("mods/high/data/x.mvdt"), "high");
        write_text(t.file("mods/low/data/y.mvdt"), "low");
        use_root(t);
        mivo_content_set_engine_scripts("/eng");
        u32 first = mivo_log_count();
        std::string s = order_text();
        std::string log = logged_since(first);
        s += log.find("mods: " + t.file("mods/broken/mod.mvdt")) != std::string::npos ? "|parse-logged" : "|silent";
        s += log.find("plain") == std::string::npos ? "|plain-silent" : "|plain-logged";
        const mivo_mod_info *hi = mivo_modfiles_info(0);
        s += "|" + std::to_string(hi->credit_count) + " " + hi->credit[0].who + " " + hi->credit[0].license;
        char path[256];
        mivo_engine_file("data/x.mvdt", path, sizeof path);
        s += std::string("|") + (std::string(path) == t.file("mods/high/data/x.mvdt") ? "high" : path);
        mivo_engine_file("data/y.mvdt", path, sizeof path);
        s += std::string("|") + (std::string(path) == t.file("mods/low/data/y.mvdt") ? "low" : path);
        mivo_engine_file("data/z.mvdt", path, sizeof path);
        s += std::string("|") + path + "|" + mivo_modfiles_author_of("data/y.mvdt") + "|" +
             mivo_modfiles_author_of("data/z.mvdt") + "|" + (mivo_modfiles_dir(7) ? "?" : "null");
        return s;
    });
    EXPECT_EQ(out, "high Low eq_c eq_a |parse-logged|plain-silent|1 Bo MIT|high|low|/eng/data/z.mvdt|Ann||null");
}

TEST(Mods, SeventeenModsKeepTheFirstSixteenByName) {
    temp_dir t;
    std::string out = run_in_child([&] {
        // Made in reverse so that directory order and name order differ.
        for (int i = 16; i >= 0; i--) {
            char name[16];
            snprintf(name, sizeof name, "m%02d", i);
            make_mod(t, name, std::string("[mod]\nname = \"") + name + "\"\n");
        }
        use_root(t);
        std::string s = std::to_string(mivo_modfiles_count());
        for (int i = 0; i < mivo_modfiles_count(); i++)
            if (std::string(mivo_modfiles_name(i)) == "m16") s += " m16 kept";
        return s;
    });
    EXPECT_EQ(out, "16");
}

TEST(Mods, ZippedModsUnpackOnceAndAgainWhenChanged) {
    if (!tool_available("zip")) GTEST_SKIP() << "no zip";
    temp_dir t;
    std::string out = run_in_child([&] {
        std::string src = t.file("src/pack");
        mivo_make_parents((src + "/data/a.mvdt").c_str());
        write_text(src + "/mod.mvdt", "[mod]\norder = 1\n");
        write_text(src + "/data/a.mvdt", "one");
        mkdir(t.file("mods").c_str(), 0777);
        std::string zip = t.file("mods/pack.zip");
        std::string cmd = "cd " + t.file("src") + " && zip -qr " + zip + " pack";
        EXPECT_EQ(system(cmd.c_str()), 0);
        use_root(t);
        std::string s = order_text();
        std::string unpacked = t.path + "/data/mods/pack";
        s += read_text(unpacked + "/data/a.mvdt") + " ";
        s += read_text(unpacked + ".stamp").empty() ? "nostamp " : "stamp ";
        write_text(unpacked + "/marker", "m");
        mivo_modfiles_reset();
        mivo_modfiles_count();
        s += access((unpacked + "/marker").c_str(), F_OK) == 0 ? "kept " : "redone ";
        // A new zip with another size: unpacked again into an emptied folder.
        write_text(src + "/data/a.mvdt", "two, longer");
        unlink(zip.c_str());
        EXPECT_EQ(system(cmd.c_str()), 0);
        mivo_modfiles_reset();
        mivo_modfiles_count();
        s += access((unpacked + "/marker").c_str(), F_OK) == 0 ? "kept " : "redone ";
        s += read_text(unpacked + "/data/a.mvdt");
        return s;
    });
    EXPECT_EQ(out, "pack.zip one stamp kept redone two, longer");
}

TEST(Mods, HostileZipsAreSkippedWithoutAStamp) {
    temp_dir t;
    mkdir(t.file("mods").c_str(), 0777);
    for (const char *bad : {"../x", "/abs", "a/../../x", "a\\\\b"}) {
        std::string prog = "import zipfile\nz = zipfile.ZipFile('" + t.file("mods/bad.zip") +
                           "', 'w')\nz.writestr('mod.mvdt', '[mod]\\n')\nz.writestr('" + bad +
                           "', 'evil')\nz.close()\n";
        ASSERT_TRUE(python_oracle(prog).ok) << bad;
        std::string out = run_in_child([&] {
            use_root(t);
            u32 first = mivo_log_count();
            std::string s = std::to_string(mivo_modfiles_count());
            s += logged_since(first).find("mods: ") != std::string::npos ? " logged" : " silent";
            s += access((t.path + "/data/mods/bad.stamp").c_str(), F_OK) == 0 ? " stamp" : " nostamp";
            s += access(t.file("x").c_str(), F_OK) == 0 || access("/abs", F_OK) == 0 ? " escaped" : "";
            return s;
        });
        EXPECT_EQ(out, "0 logged nostamp") << bad;
    }
}

TEST(Mods, RemovingATreeNeverFollowsLinks) {
    temp_dir t;
    mkdir(t.file("outside").c_str(), 0777);
    ASSERT_TRUE(write_text(t.file("outside/keep.txt"), "keep"));
    ASSERT_TRUE(mivo_make_parents(t.file("tree/sub/f.txt").c_str()));
    write_text(t.file("tree/sub/f.txt"), "x");
    ASSERT_EQ(symlink(t.file("outside").c_str(), t.file("tree/link").c_str()), 0);
    ASSERT_EQ(symlink(t.file("outside").c_str(), t.file("tree/sub/link2").c_str()), 0);
    EXPECT_TRUE(mivo_remove_tree(t.file("tree").c_str()));
    EXPECT_NE(access(t.file("tree").c_str(), F_OK), 0);
    EXPECT_EQ(read_text(t.file("outside/keep.txt")), "keep");
}

TEST(Mods, ReplacementTexturesAreCheckedBySizeBeforeDecoding) {
    temp_dir t;
    std::string out = run_in_child([&] {
        make_mod(t, "a", "[mod]\norder = 3\n");
        make_mod(t, "b", "[mod]\norder = 2\n");
        make_mod(t, "c", "[mod]\norder = 1\n");
        // a: wrong size; b: a PNG header of the right size over a cut body; c: a good one.
        write_bytes(t.file("mods/a/textures/ARC/T.DFS/004.png"), rgba_png(8, 4));
        std::vector<u8> cut = rgba_png(16, 8);
        cut.resize(40);
        write_bytes(t.file("mods/b/textures/ARC/T.DFS/004.png"), cut);
        write_bytes(t.file("mods/c/textures/ARC/T.DFS/004.png"), rgba_png(16, 8));
        use_root(t);
        mivo_modfiles_install();
        mivo_texture orig{};
        orig.w = 16;
        orig.h = 8;
        mivo_texture got{};
        u32 first = mivo_log_count();
        std::string s = mivo_modfiles_texture("ARC/T.DFS", 4, &orig, &got) ? "replaced " : "kept ";
        s += std::to_string(got.w) + "x" + std::to_string(got.h) + (got.direct ? " direct" : "");
        mivo_texture_free(&got);
        std::string log = logged_since(first);
        s += log.find("a/textures/ARC/T.DFS/004.png is 8x4, the original 16x8: not used") != std::string::npos ? " size" : "";
        s += log.find("b/textures/ARC/T.DFS/004.png does not decode") != std::string::npos ? " corrupt" : "";
        s += mivo_modfiles_texture("ARC/T.DFS", 5, &orig, &got) ? " other" : " none";
        mivo_modfiles_reset();
        s += mivo_modfiles_texture("ARC/T.DFS", 4, &orig, &got) ? " after-reset" : " off";
        return s;
    });
    EXPECT_EQ(out, "replaced 16x8 direct size corrupt none off");
}

TEST(Mods, PngHeaderSize) {
    std::vector<u8> png = rgba_png(300, 7);
    u32 w = 0, h = 0;
    EXPECT_TRUE(mivo_png_header_size(png.data(), png.size(), &w, &h));
    EXPECT_EQ(w, 300u);
    EXPECT_EQ(h, 7u);
    EXPECT_FALSE(mivo_png_header_size(png.data(), 23, &w, &h));
    png[1] = 'X';
    EXPECT_FALSE(mivo_png_header_size(png.data(), png.size(), &w, &h));
}

// A mod whose mod.mvdt is a named pipe or a sparse file of gigabytes, or a zip of gigabytes of
// nothing: each is left out at once with a line naming the file, and the good mod still loads.
TEST(Mods, PipesAndHugeFilesAreLeftOutWithAMessage) {
    temp_dir t;
    make_mod(t, "fine", "[mod]\nname = \"fine\"\n");
    make_mod(t, "piped", "");
    make_mod(t, "huge", "");
    ASSERT_TRUE(make_pipe(t.file("mods/piped/mod.mvdt")));
    ASSERT_TRUE(make_sparse(t.file("mods/huge/mod.mvdt"), 6ull << 30));
    ASSERT_TRUE(make_sparse(t.file("mods/vast.zip"), 6ull << 30));
    std::string out = run_unblocked([&] {
        use_root(t);
        u32 first = mivo_log_count();
        std::string s = order_text() + "\n";
        const std::string logged = logged_since(first);
        for (const std::string &line :
             {t.file("mods/piped/mod.mvdt") + ": a named pipe, not a regular file: not used",
              t.file("mods/huge/mod.mvdt") + ": 6442450944 bytes, more than the 4 MiB such a file may hold: not read",
              t.file("mods/vast.zip") + ": not a zip archive"})
            s += logged.find(line) != std::string::npos ? "said\n" : "not said: " + line + "\n";
        return s;
    });
    EXPECT_EQ(out, "fine \nsaid\nsaid\nsaid\n");
}
