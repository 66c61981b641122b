// The glTF reader's JSON parser: what it refuses, how deep it nests, the lookups' absent
// answers and string decoding; numbers stop at the text's end and ignore the locale.
#include "model/json.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

struct parsed {
    std::string text;  // the values point into it
    jparser j;
    bool ok;
    explicit parsed(std::string s) : text(std::move(s)) {
        ok = jparse_object(&j, text.data(), text.size());
    }
    ~parsed() { jfree(&j); }
};

std::string nested(int arrays) {
    return "{\"a\":" + std::string(arrays, '[') + std::string(arrays, ']') + "}";
}

} // namespace

TEST(Json, AcceptsAndRefuses)
{
    const struct { std::string text; bool ok; } cases[] = {
        {"{}", true},
        {" {\"a\": [1, 2.5e3, -0.5, true, false, null, \"x\"]} trailing junk", true},
        {"[1]", false},                       // the root must be an object
        {"{\"a\": [1, 2,]}", false},          // a comma before the close
        {"{\"a\": \"open}", false},           // unterminated string
        {"{\"a\": \"ends in \\", false},      // an escape cut by the end
        {"{\"a\" 1}", false},
        {"{\"a\": 1,}", false},
        {"{1: 2}", false},
        {"{\"a\": tru}", false},
        {"{\"a\": +}", false},
        {"{\"a\": 1", false},
        {"", false},
        {nested(64), true},
        {nested(65), false},
    };
    for (const auto &c : cases) {
        parsed p(c.text);
        EXPECT_EQ(p.ok, c.ok) << c.text;
    }
}

TEST(Json, Lookups)
{
    parsed p("{\"t\": true, \"f\": false, \"r\": 7.9, \"n\": -0.5, \"big\": 2147483648,"
             " \"low\": -2147483648, \"s\": \"x\", \"k\\u0041\": 1, \"d\": 1, \"d\": 2,"
             " \"a\": [10, 20, 30], \"o\": {}}");
    ASSERT_TRUE(p.ok);
    const jparser *j = &p.j;
    const struct { const char *key; int flag; } flags[] = {
        {"t", 1}, {"f", 0}, {"r", 7}, {"n", 0}, {"big", -1}, {"low", -2147483647 - 1},
        {"s", -1}, {"absent", -1},
    };
    for (const auto &f : flags) EXPECT_EQ(jflag(j, 0, f.key), f.flag) << f.key;
    EXPECT_EQ(jget(j, 0, "kA"), -1) << "keys are compared raw";
    EXPECT_EQ(jint(j, 0, "d", -1), 1) << "the first of duplicate keys";
    const int a = jget(j, 0, "a");
    EXPECT_EQ(jcount(j, a), 3);
    EXPECT_EQ(jnum(j, jat(j, a, 0), 0), 10);
    EXPECT_EQ(jnum(j, jat(j, a, -5), 0), 10);
    EXPECT_EQ(jnum(j, jat(j, a, 2), 0), 30);
    EXPECT_EQ(jat(j, a, 3), -1);
    EXPECT_EQ(jat(j, 0, 0), -1) << "jat on an object";
    EXPECT_EQ(jcount(j, jget(j, 0, "o")), 0);
    EXPECT_EQ(jcount(j, -1), 0);
    EXPECT_EQ(jnum(j, -1, 4.5), 4.5);
    EXPECT_EQ(jget(j, -1, "a"), -1);
    EXPECT_TRUE(jstreq(j, jget(j, 0, "s"), "x"));
    EXPECT_FALSE(jstreq(j, jget(j, 0, "r"), "x"));
}

TEST(Json, StringDecoding)
{
    parsed p("{\"s\": \"a\\nb\\tc\\\"d\\\\e\\/f\\u00e9g\\bh\", \"n\": 1}");
    ASSERT_TRUE(p.ok);
    char out[64];
    jstr(&p.j, jget(&p.j, 0, "s"), out, sizeof out);
    EXPECT_STREQ(out, "a\nb\tc\"d\\e/f?gbh");
    jstr(&p.j, jget(&p.j, 0, "s"), out, 4);
    EXPECT_STREQ(out, "a\nb");
    jstr(&p.j, jget(&p.j, 0, "n"), out, sizeof out);
    EXPECT_STREQ(out, "");
}

TEST(Json, NumbersStopAtTheEndAndIgnoreTheLocale)
{
    // The text is cut inside a number that goes on in memory: only what lies inside counts.
    const char buf[] = "{\"a\":[12345]}";
    jparser j;
    jinit(&j, buf, 9);  // {"a":[123
    EXPECT_EQ(jvalue(&j, 0), -1);
    jfree(&j);
    const char tail[] = "1234";
    jinit(&j, tail, 2);
    ASSERT_EQ(jvalue(&j, 0), 0);
    EXPECT_EQ(j.v[0].num, 12);
    jfree(&j);

    // A decimal comma locale must not change how "2.5" reads.
    const char *old = setlocale(LC_NUMERIC, nullptr);
    const std::string saved = old ? old : "C";
    if (setlocale(LC_NUMERIC, "de_DE.UTF-8") || setlocale(LC_NUMERIC, "fr_FR.UTF-8")) {
        parsed p("{\"x\": 2.5}");
        EXPECT_EQ(jnum(&p.j, jget(&p.j, 0, "x"), 0), 2.5);
    }
    setlocale(LC_NUMERIC, saved.c_str());
    parsed huge("{\"x\": 1e999, \"y\": -1e999}");
    ASSERT_TRUE(huge.ok);
    EXPECT_EQ(jflag(&huge.j, 0, "x"), -1);
    EXPECT_LT(jnum(&huge.j, jget(&huge.j, 0, "y"), 0), -1e300);

    // Past the double's range on the small side a number reads as zero of its sign, never as
    // an infinity; on the large side as the infinity, however its digits are spread.
    const struct {
        const char *text;
        double want;
        bool negative;
    } ranges[] = {
        {"1e-400", 0.0, false},   {"-1e-400", 0.0, true},    {"0.000001e-320", 0.0, false},
        {"123e-500", 0.0, false}, {"1e400", HUGE_VAL, false}, {"-0.001e312", -HUGE_VAL, true},
        {"1000e-2", 10.0, false},
    };
    for (const auto &c : ranges) {
        parsed p(std::string("{\"x\": ") + c.text + "}");
        ASSERT_TRUE(p.ok) << c.text;
        const double got = jnum(&p.j, jget(&p.j, 0, "x"), 7);
        EXPECT_EQ(got, c.want) << c.text;
        EXPECT_EQ(std::signbit(got), c.negative) << c.text;
    }
}

TEST(Json, GrowsPastTheFirstCapacity)
{
    std::string s = "{\"a\":[";
    for (int i = 0; i < 5000; i++) s += std::to_string(i) + (i + 1 < 5000 ? "," : "");
    s += "]}";
    parsed p(s);
    ASSERT_TRUE(p.ok);
    const int a = jget(&p.j, 0, "a");
    EXPECT_EQ(jcount(&p.j, a), 5000);
    EXPECT_EQ(jnum(&p.j, jat(&p.j, a, 4999), 0), 4999);
}
