// The content extraction started on two threads at once (the start-up pipeline and the import
// worker can both reach it): one waits for the other (their log lines do not interleave), and
// both content directories come out whole and alike.
#include "extract/content_disc.h"

#include <algorithm>
#include <thread>

namespace {

std::string slurp(const std::string &path) { return read_text(path); }

TEST(ContentThreads, TwoExtractionsAtOnceTakeTurns) {
    NEED_STAGE();
    content_disc d;
    d.write();
    const std::string out[2] = {d.dir.file("one"), d.dir.file("two")};
    bool ok[2] = {};
    auto run = [&](int i) {
        mivo_assets *assets = mivo_assets_open(d.disc.c_str());
        ok[i] = mivo_content_extract(assets, out[i].c_str());
        mivo_assets_close(assets);
    };
    const u32 first = mivo_log_count();
    std::thread a(run, 0), b(run, 1);
    a.join();
    b.join();
    ASSERT_TRUE(ok[0] && ok[1]);
    // One whole run's lines, then the other's: every stage's warning comes before the run's last
    // line (the art font's).
    std::string sequence;
    char line[MIVO_LOG_LINE];
    for (u32 n = first; n < mivo_log_count(); n++)
        if (mivo_log_get(n, line, sizeof line, nullptr))
            sequence += strstr(line, "no floor") ? 'f' : strstr(line, "fonts") ? 'E' : '\0';
    sequence.erase(std::remove(sequence.begin(), sequence.end(), '\0'), sequence.end());
    EXPECT_EQ(sequence, std::string(12, 'f') + "E" + std::string(12, 'f') + "E");
    for (const char *rel : {"stages/stgc.mvdt", "dancers/dna.mvdt", "moves.mvdt", "music.mvdt", "stages/stages.mvdt",
                            "language-e/version.mvdt"}) {
        EXPECT_FALSE(slurp(out[0] + "/" + rel).empty()) << rel;
        EXPECT_EQ(slurp(out[0] + "/" + rel), slurp(out[1] + "/" + rel)) << rel;
    }
}

}  // namespace
