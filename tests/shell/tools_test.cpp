// The tools that act alone, run through the real program on fixture mods: the check's lines and
// exit code, the packer (trailing slashes, the zip beside the folder or named, refused on an
// error; the zip passes unzip -t), the installer, and the model check of a file that is no model.
#include "fixtures/synthetic_disc.h"
#include "fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/wait.h>
#include <string>

namespace {

const char *GOOD_MOD = "[mod]\nname = \"Good\"\nauthor = \"Ann\"\nlicense = \"CC0\"\n"
                       "[credits: what who license]\nall \"Ann\" CC0\n";

struct result {
    int rc;
    std::string out;
};

// The program with the words (quoted for the test's shell), its standard output captured.
result run(const temp_dir &d, const std::string &words) {
    std::string cmd = "cd '" + d.path + "' && XDG_CONFIG_HOME='" + d.file("config") + "' XDG_DATA_HOME='" +
                      d.file("data") + "' XDG_STATE_HOME='" + d.file("state") +
                      "' SDL_AUDIO_DRIVER=dummy '" MIVO_SHELL_EXE "' " + words +
                      " > out.txt 2> err.txt";
    int st = system(cmd.c_str());
    return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, read_text(d.file("out.txt"))};
}

bool zip_tests_clean(const std::string &zip) {
    return system(("unzip -tq '" + zip + "' > /dev/null 2>&1").c_str()) == 0;
}

} // namespace

TEST(ShellTools, CheckPackAndInstall) {
    temp_dir d;
    write_text_made(d.file("good/mod.mvdt"), GOOD_MOD);
    write_text_made(d.file("good/data/notes.txt"), "hello\n");
    write_text_made(d.file("bad/mod.mvdt"), "[mod]\nversion = 1\n");
    write_text_made(d.file("bad/data/roster.mvdt"), "[dancers: code base]\nANN -\n");

    result good = run(d, "--check-mod good");
    EXPECT_EQ(good.rc, 0) << good.out;
    EXPECT_EQ(good.out.find("error: "), std::string::npos) << good.out;
    result bad = run(d, "--check-mod bad");
    EXPECT_EQ(bad.rc, 1);
    EXPECT_NE(bad.out.find("error: data/roster.mvdt"), std::string::npos) << bad.out;
    EXPECT_NE(bad.out.find("warning: mod.mvdt: no author"), std::string::npos) << bad.out;

    // Three trailing slashes: the zip is the folder's name plus ".zip".
    result packed = run(d, "--pack-mod good///");
    EXPECT_EQ(packed.rc, 0) << packed.out;
    EXPECT_NE(packed.out.find("packed 2 files into good.zip\n"), std::string::npos) << packed.out;
    EXPECT_TRUE(zip_tests_clean(d.file("good.zip")));
    result named = run(d, "--pack-mod good other.zip");
    EXPECT_EQ(named.rc, 0);
    EXPECT_TRUE(zip_tests_clean(d.file("other.zip")));
    result refused = run(d, "--pack-mod bad");
    EXPECT_EQ(refused.rc, 1);
    EXPECT_NE(refused.out.find("not packed: the mod has errors\n"), std::string::npos);
    EXPECT_FALSE(file_exists(d.file("bad.zip")));

    // The zip checks like the folder, and installs into the mods folder.
    result zipped = run(d, "--check-mod good.zip");
    EXPECT_EQ(zipped.rc, 0) << zipped.out;
    result inst = run(d, "--install-mod good.zip");
    EXPECT_EQ(inst.rc, 0) << inst.out;
    EXPECT_NE(inst.out.find("installed good.zip into " + d.file("config") + "/zobranavelisk/mods"), std::string::npos)
        << inst.out;
    EXPECT_TRUE(file_exists(d.file("config/zobranavelisk/mods/good.zip")));
    result missing = run(d, "--install-mod nothing-here");
    EXPECT_EQ(missing.rc, 1);
    EXPECT_EQ(missing.out.rfind("error: ", 0), 0u) << missing.out;

    write_text(d.file("not.glb"), "not a model");
    EXPECT_EQ(run(d, "--check-model not.glb").rc, 1);
}

// The page probe: the usage line for a missing page or a size outside 64..4096, no game data,
// and on a synthetic disc the sound page's JSON (read back by python3's json), its picture and
// the bench line.
TEST(ShellTools, UiDump) {
    temp_dir d;
    const std::string usage = "--ui-dump PAGE[:TAB] [--size WxH]";
    for (const char *words : {"--ui-dump", "--ui-dump --touch", "--ui-dump sound --size 63x256",
                              "--ui-dump sound --size 4097x256", "--ui-dump sound --size 10x"}) {
        EXPECT_EQ(run(d, words).rc, 2) << words;
        EXPECT_EQ(read_text(d.file("err.txt")).find(usage), 0u) << words;
    }
    EXPECT_EQ(run(d, "--ui-dump sound --size 64x64 --disc " + std::string(600, 'x')).rc, 1);
    EXPECT_EQ(read_text(d.file("err.txt")), "ui-dump: no game data\n");

    ASSERT_TRUE(write_disc_folder(make_synthetic_disc(), d.file("disc")));
    EXPECT_EQ(run(d, "--ui-dump no_such_page --disc disc").rc, 1);
    EXPECT_NE(read_text(d.file("err.txt")).find("ui-dump: page \"no_such_page\" does not open\n"), std::string::npos);
    result dump = run(d, "--ui-dump sound --disc disc --cursor 99 --lang x --png page.png --bench 3");
    ASSERT_EQ(dump.rc, 0) << read_text(d.file("err.txt"));
    size_t bench = dump.out.rfind("bench: sound drawn in ");
    ASSERT_NE(bench, std::string::npos) << dump.out;
    EXPECT_TRUE(write_text_made(d.file("page.json"), dump.out.substr(0, bench)));
    EXPECT_EQ(system(("python3 -c 'import json,sys; json.load(open(sys.argv[1]))' '" + d.file("page.json") + "'").c_str()),
              0);
    EXPECT_TRUE(file_exists(d.file("page.png")));
}
