// The environment switches: one table, read only through mivo_env, listed by the README as the
// table says, and every switch the sources name is in it (and every row is read somewhere).
#include "util/env.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string read_all(const fs::path &p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::set<std::string> table_names() {
    int n = 0;
    const mivo_env_switch *t = mivo_env_switches(&n);
    std::set<std::string> names;
    for (int i = 0; i < n; i++) names.insert(t[i].name);
    return names;
}

// Every string literal of capitals, digits and underscores ("MIVO_PACK", "HOME").
std::set<std::string> quoted_names(const std::string &text) {
    std::set<std::string> out;
    for (size_t i = text.find('"'); i != std::string::npos; i = text.find('"', i + 1)) {
        size_t j = i + 1;
        while (j < text.size() && (isupper((unsigned char)text[j]) || isdigit((unsigned char)text[j]) || text[j] == '_')) j++;
        if (j > i + 1 && j < text.size() && text[j] == '"' && isupper((unsigned char)text[i + 1])) {
            out.insert(text.substr(i + 1, j - i - 1));
            i = j;
        }
    }
    return out;
}

} // namespace

TEST(Env, ReadsOnlyTheTablesNames) {
    setenv("MIVO_RENDERER", "software", 1);
    EXPECT_STREQ(mivo_env("MIVO_RENDERER"), "software");
    unsetenv("MIVO_RENDERER");
    EXPECT_EQ(mivo_env("MIVO_RENDERER"), nullptr);
    int n = 0;
    const mivo_env_switch *t = mivo_env_switches(&n);
    EXPECT_EQ((int)table_names().size(), n) << "a name listed twice";
    for (int i = 0; i < n; i++) {
        EXPECT_TRUE(t[i].meaning && *t[i].meaning && t[i].fallback && *t[i].fallback) << t[i].name;
    }
    setenv("MIVO_NOT_A_SWITCH", "1", 1);
    EXPECT_DEBUG_DEATH(EXPECT_EQ(mivo_env("MIVO_NOT_A_SWITCH"), nullptr), "table");
    unsetenv("MIVO_NOT_A_SWITCH");
}

// The three readings of a value: set and not empty; an on/off switch off by default; one on by
// default that a leading '0' turns off.
TEST(Env, ValueReadings) {
    struct row {
        const char *value;  // null: unset
        bool nonempty, on, off;
    } rows[] = {
        {nullptr, false, false, false}, {"", false, false, false}, {"1", true, true, false},
        {"0", true, false, true},       {"07", true, false, true}, {"yes", true, true, false},
    };
    for (const row &r : rows) {
        if (r.value) setenv("MIVO_RENDERER", r.value, 1);
        else unsetenv("MIVO_RENDERER");
        EXPECT_EQ(mivo_env_nonempty("MIVO_RENDERER") != nullptr, r.nonempty) << (r.value ? r.value : "unset");
        EXPECT_EQ(mivo_env_on("MIVO_RENDERER"), r.on) << (r.value ? r.value : "unset");
        EXPECT_EQ(mivo_env_off("MIVO_RENDERER"), r.off) << (r.value ? r.value : "unset");
    }
    unsetenv("MIVO_RENDERER");
}

// Every "MIVO_..." name the program's sources hold is a switch of the table, nothing reads the
// environment past mivo_env, and every row is read somewhere.
TEST(Env, TheSourcesReadNothingUnlisted) {
    const std::set<std::string> names = table_names();
    std::set<std::string> seen;
    const fs::path src = fs::path(MIVO_SOURCE_DIR) / "src";
    for (const auto &e : fs::recursive_directory_iterator(src)) {
        const std::string ext = e.path().extension().string();
        if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
        const std::string rel = e.path().lexically_relative(src).string();
        const std::string text = read_all(e.path());
        // The table's own file, and an automation script's env(), which reads what its user names.
        if (rel != "util/env.cpp" && rel != "script/auto.cpp") {
            EXPECT_EQ(text.find("getenv("), std::string::npos) << rel << " reads the environment past mivo_env";
        }
        if (rel == "util/env.cpp") continue;
        for (const std::string &name : quoted_names(text)) {
            if (name.rfind("MIVO_", 0) == 0) {
                EXPECT_TRUE(names.count(name)) << rel << " names " << name << ", not in the table";
            }
            if (names.count(name)) seen.insert(name);
        }
    }
    for (const std::string &n : names) EXPECT_TRUE(seen.count(n)) << n << " is listed but nothing reads it";
}

// The README's list is the table, row for row.
TEST(Env, TheReadmeListsTheTable) {
    const std::string readme = read_all(fs::path(MIVO_SOURCE_DIR) / "README.md");
    const size_t at = readme.find("### Environment switches\n");
    ASSERT_NE(at, std::string::npos);
    std::string listed, want;
    std::istringstream lines(readme.substr(at));
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("| `", 0) == 0) {
            listed += line + "\n";
        } else if (!listed.empty() && line.empty()) {
            break;
        }
    }
    int n = 0;
    const mivo_env_switch *t = mivo_env_switches(&n);
    for (int i = 0; i < n; i++) want += std::string("| `") + t[i].name + "` | " + t[i].meaning + " | " + t[i].fallback + " |\n";
    EXPECT_EQ(listed, want);
}
