// battle_sim -- plays one round on the tests' made-up content from a per-tick pad script and
// writes the per-tick trace (rule tables in which dancers 2 and 7 dance the move tree's path
// to a special with directions and a cross) (phase, gate, generator, scores, gauges, combos, levels, both
// dancers' clips and positions, the intro, continue and finale steps, requests and cues).
//   battle_sim MODE [TICKS] [--json] < script
// MODE is story, versus, practice, tutorial, demo or free; each script line holds the game pad
// bits of both players for one tick ("held1 [held2]", decimal or 0x hexadecimal); missing
// lines hold nothing. --json writes the round's start for the Python transcription first.
#include "battle/battle_sim.h"

#include <cstdio>
#include <cstring>
#include <iostream>

int main(int argc, char **argv) {
    const char *modes[] = {"story", "versus", "practice", "tutorial", "demo", "free"};
    sim_scenario sc;
    int mode = -1;
    for (int i = 0; i < 6; i++)
        if (argc > 1 && !strcmp(argv[1], modes[i])) mode = i;
    if (mode < 0) {
        fprintf(stderr, "usage: battle_sim story|versus|practice|tutorial|demo|free [ticks] [--json] < script\n");
        return 2;
    }
    sc.mode = (sim_mode)mode;
    bool json = false;
    sc.ticks = 4000;
    for (int i = 2; i < argc; i++) {
        if (!strcmp(argv[i], "--json"))
            json = true;
        else
            sc.ticks = (u32)std::min(strtoul(argv[i], nullptr, 0), 1000000ul);
    }
    std::string line;
    while (sc.pad0.size() < sc.ticks && std::getline(std::cin, line)) {
        char *end = nullptr;
        sc.pad0.push_back((u32)strtoul(line.c_str(), &end, 0));
        sc.pad1.push_back((u32)strtoul(end, nullptr, 0));
    }
    battle_content c(true, generous_tables);
    std::string start;
    std::vector<std::string> trace = sim_run(c.b.get(), sc, json ? &start : nullptr);
    if (json) printf("%s\n", start.c_str());
    for (const std::string &l : trace) printf("%s\n", l.c_str());
    return 0;
}
