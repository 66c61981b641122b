// oracle_lines.h -- runs a Python transcription on a JSON input and compares its output with
// the engine's lines one by one (the first difference stops the comparison). Header only.
#pragma once

#include "fixtures/oracle.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

inline void expect_oracle_lines(const std::string &program, const std::string &input,
                                const std::vector<std::string> &mine) {
    oracle_result res = python_oracle(program, std::vector<u8>(input.begin(), input.end()));
    ASSERT_TRUE(res.ok) << res.error;
    std::istringstream in(res.out);
    std::string line;
    size_t i = 0;
    while (std::getline(in, line)) {
        ASSERT_LT(i, mine.size()) << "the reference wrote more lines";
        ASSERT_EQ(mine[i], line) << "line " << i << (i ? " (after: " + mine[i - 1] + ")" : std::string());
        i++;
    }
    EXPECT_EQ(i, mine.size()) << "the reference wrote fewer lines";
}
