// The README and the program agree: the keys player 2 plays on while no second controller is
// plugged in are the ones the key table's last column lists, button by button, and the lines a
// demo run logs are explained.
#include "settings/input_map.h"
#include "shell/input_frame.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string readme() {
    std::ifstream f(std::string(MIVO_SOURCE_DIR) + "/README.md");
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The cells of the key table's row that begins with `button`, "" when there is none.
std::string row_of(const std::string &text, const std::string &button) {
    const size_t at = text.find("\n| " + button + " |");
    if (at == std::string::npos) return "";
    return text.substr(at + 1, text.find('\n', at + 1) - at - 1);
}

// The row's last cell, trimmed.
std::string last_cell(const std::string &row) {
    const size_t end = row.rfind('|'), begin = row.rfind('|', end - 1);
    if (end == std::string::npos || begin == std::string::npos) return "";
    std::string cell = row.substr(begin + 1, end - begin - 1);
    cell.erase(0, cell.find_first_not_of(' '));
    cell.erase(cell.find_last_not_of(' ') + 1);
    return cell;
}

std::string p2_key(u32 bit) {
    for (const mivo_key_bit &k : mivo_p2_keys)
        if (k.bit == bit) return mivo_key_name(k.key);
    return "";
}

}  // namespace

TEST(Readme, TheKeyTableListsPlayerTwosKeys) {
    const std::string text = readme();
    ASSERT_FALSE(text.empty());
    ASSERT_NE(text.find("| player 2 on the keyboard |"), std::string::npos) << "the key table has player 2's column";
    const struct {
        const char *button;
        std::string keys;
    } rows[] = {
        {"up, down, left, right", p2_key(MIVO_PAD_UP) + ", " + p2_key(MIVO_PAD_DOWN) + ", " + p2_key(MIVO_PAD_LEFT) +
                                      ", " + p2_key(MIVO_PAD_RIGHT)},
        {"cross", p2_key(MIVO_PAD_CROSS)},       {"circle", p2_key(MIVO_PAD_CIRCLE)},
        {"square", p2_key(MIVO_PAD_SQUARE)},     {"triangle", p2_key(MIVO_PAD_TRIANGLE)},
        {"start", p2_key(MIVO_PAD_START)},
    };
    for (const auto &r : rows) EXPECT_EQ(last_cell(row_of(text, r.button)), r.keys) << r.button;
}

// The lines a run of the demo pack logs for what the pack lacks beside a disc are explained by
// the README, each by its own words.
TEST(Readme, TheDemoRunsLogLinesAreExplained) {
    const std::string text = readme();
    for (const char *line : {"content: no moves.mvdt", "pad icons: no assets/icons/icons.mvdt",
                             "icons: no picture for the UP button in this icon set", "music: no XA/",
                             "content: no frontend", "no stages", "no dancers"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
}
