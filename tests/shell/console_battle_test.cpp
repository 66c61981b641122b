// Console battles on made-up content: a single battle of a named human against a stage of the
// run, and a story ladder from a run stage number alone, sought to its opponent.
#include "battle/battle_content.h"
#include "shell/console_pump.h"

#include <gtest/gtest.h>

namespace {
struct begun {
    mivo_console_start s;
    std::string line;
};

begun start(mivo_battle_state *b, const char *words, int human) {
    mivo_console c;
    mivo_console_init(&c);
    char out[256];
    EXPECT_TRUE(mivo_console_exec(&c, words, out, sizeof out)) << out;
    temp_dir d;
    std::string path = d.file("out.txt");
    FILE *f = fopen(path.c_str(), "w");
    u32 seed = 5;
    begun r{mivo_console_battle_begin(&c.want_battle, b, nullptr, &human, 1, &seed, f), ""};
    fclose(f);
    r.line = read_text(path);
    EXPECT_EQ(seed, 12u);
    return r;
}

bool in_row(const mivo_battle_state *b, int at, int dancer) {
    for (int r = 0; r < 4; r++)
        if (b->data.ladder_len[r] > at && b->data.ladder[r][at] == dancer) return true;
    return false;
}
} // namespace

TEST(ConsoleBattle, SingleAgainstARunStage) {
    battle_content c;
    mivo_battle_state *b = c.b.get();
    begun r = start(b, "battle p1 zefa 3 single", 5);
    EXPECT_EQ(r.s.human, 0);
    EXPECT_FALSE(r.s.story);
    EXPECT_EQ(r.s.page_round, -1);
    EXPECT_EQ(b->ctx.moveset[1], r.s.opponent);
    EXPECT_TRUE(in_row(b, 2, r.s.opponent));
    EXPECT_EQ(b->stage, mivo_dancer_stage(r.s.opponent));
    EXPECT_NE(r.line.find(" (single)\n"), std::string::npos) << r.line;
    EXPECT_EQ(r.line.rfind("console: battle ", 0), 0u);
}

TEST(ConsoleBattle, StoryLadderFromARunStage) {
    battle_content c;
    mivo_battle_state *b = c.b.get();
    begun r = start(b, "battle 4", 99);
    EXPECT_EQ(r.s.human, 0);  // outside the roster
    EXPECT_TRUE(r.s.story);
    EXPECT_EQ(r.s.page_round, b->ladder.cursor);
    EXPECT_EQ(b->ctx.moveset[1], r.s.opponent);
    EXPECT_EQ(b->ladder.moveset[1], r.s.opponent);
    EXPECT_EQ(r.line.find("(single)"), std::string::npos) << r.line;
}

// A battle number past the ladder is said, and the battle still begins.
TEST(ConsoleBattle, ANumberPastTheLadderIsSaid) {
    battle_content c;
    mivo_battle_state *b = c.b.get();
    // The command line hands its number over as it is (the console's own command takes 1..12).
    mivo_console_battle req{};
    req.on = true;
    req.number = 99;
    req.stage = req.p1 = req.p2 = req.announcer = -1;
    temp_dir d;
    const std::string path = d.file("out.txt");
    FILE *f = fopen(path.c_str(), "w");
    int human = 0;
    u32 seed = 5;
    mivo_console_battle_begin(&req, b, nullptr, &human, 1, &seed, f);
    fclose(f);
    const std::string line = read_text(path);
    EXPECT_EQ(line.rfind("warning: battle 99: the ladder has ", 0), 0u) << line;
    EXPECT_NE(line.find(" battles; the default stage plays\n"), std::string::npos) << line;
    EXPECT_NE(line.find("console: battle "), std::string::npos) << line;
    begun in = start(b, "battle 1", 0);
    EXPECT_EQ(in.line.find("warning:"), std::string::npos) << in.line;
}
