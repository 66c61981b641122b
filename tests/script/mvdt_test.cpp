// The .mvdt reader: every refusal's exact message, token kinds, the accessors' answers and
// their "none" values, and a corpus read, printed and read again without change.
#include "script/mvdt.h"

#include "fixtures/mvdt_print.h"
#include "fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

// Frees through mvdt_free, so a test that an ASSERT leaves early still releases its file.
struct file_deleter {
    void operator()(mvdt *f) const { mvdt_free(f); }
};
using file_ptr = std::unique_ptr<mvdt, file_deleter>;

// Passes the text's size, so a text with zero bytes inside reaches the parser whole. A refused
// text gives a null pointer, with the message in err if the caller asked for it.
file_ptr parse(const std::string &text, std::string *err = nullptr, const char *name = "t.mvdt") {
    // The buffer starts as "junk", so a caller that expects an empty message also proves that a
    // successful parse clears it.
    char e[256] = "junk";
    file_ptr f(mvdt_parse(text.data(), text.size(), name, e, sizeof e));
    if (err) *err = e;
    return f;
}

std::string cell(const mvdt *f, int sec, int row, int col) {
    char out[64];
    return mvdt_row_text(f, sec, row, col, out, sizeof out) ? out : "<none>";
}

}  // namespace

TEST(Mvdt, EveryRefusalHasItsExactMessage) {
    using namespace std::string_literals;  // the texts in UTF-16 and UTF-32 hold zero bytes
    // The text is a std::string because the UTF-16 and UTF-32 cases would end at their first zero
    // byte as plain C strings. The file name in the messages is the default one of parse(). The
    // encoding refusals carry no line number, as they concern the whole file.
    struct refusal {
        std::string text;
        const char *message;
    } cases[] = {
        {"[a]\nk = \"open", "t.mvdt:2: an unclosed string"},
        {"[a]\n\"open", "t.mvdt:2: an unclosed string"},
        {"\n  [a", "t.mvdt:2: a section without its ]"},
        {"[]", "t.mvdt:1: a section's name is one word"},
        {"[a b]", "t.mvdt:1: a section's name is one word"},
        {"[#a]", "t.mvdt:1: a section's name is one word"},
        {"[a:]", "t.mvdt:1: a table without its columns"},
        {"[a:  # x]", "t.mvdt:1: a table without its columns"},
        {"[a]\nk j = 1", "t.mvdt:2: a key is one word"},
        {"[a]\n = 1", "t.mvdt:2: a key is one word"},
        {"# note\nk = 1", "t.mvdt:2: a line before any section"},
        {"word", "t.mvdt:1: a line before any section"},
        {"[t: a b]\nx=1", "t.mvdt:2: a table's row cannot be a key"},
        {"[a]\nx y", "t.mvdt:2: a key = values line is required"},
        {"[a]\n\"k\" = 1", "t.mvdt:2: a key = values line is required"},
        {"[t: a b]\n1 2\r\n3", "t.mvdt:3: 1 values for 2 columns"},
        {"[t: a b]\n1 2 3", "t.mvdt:2: 3 values for 2 columns"},
        // a byte-order mark is skipped, so the line count is the editor's
        {"\xEF\xBB\xBF[a]\nx y", "t.mvdt:2: a key = values line is required"},
        {"\xFF\xFE[\0a\0]\0"s, "t.mvdt: saved as UTF-16: the engine reads UTF-8 text (save it again as UTF-8)"},
        {"[\0a\0]\0"s, "t.mvdt: saved as UTF-16: the engine reads UTF-8 text (save it again as UTF-8)"},
        {"\xFF\xFE\0\0[\0\0\0"s, "t.mvdt: saved as UTF-32: the engine reads UTF-8 text (save it again as UTF-8)"},
    };
    // EXPECT rather than ASSERT, so one wrong message does not hide the cases after it.
    for (const refusal &c : cases) {
        std::string err;
        EXPECT_EQ(parse(c.text, &err), nullptr) << c.text;
        EXPECT_EQ(err, c.message) << c.text;
    }
    std::string err;
    char e[64];
    // A null name is accepted and shown as "?" in the message.
    EXPECT_EQ(mvdt_parse("[", 1, nullptr, e, sizeof e), nullptr);
    EXPECT_STREQ(e, "?:1: a section without its ]");
    // A short buffer holds the start of the message, terminated.
    char small[8];
    // The full message would begin "long-name:1:"; 8 bytes leave room for 7 characters and the
    // end, hence "long-na".
    EXPECT_EQ(mvdt_parse("[", 1, "long-name", small, sizeof small), nullptr);
    EXPECT_STREQ(small, "long-na");
}

// The printed form quotes section and column names, drops comments and keeps repeated keys and
// sections in their order. Text after a section's ] is ignored, even an open quote. In a table, a
// quoted = is data and does not make the row a key, and w"s" splits into two values, which is how
// it fills two columns.
TEST(Mvdt, AcceptedTextsAndTheirShape) {
    struct accepted {
        const char *text;
        const char *printed;
    } cases[] = {
        {"", ""},
        {"  \n# only a comment\n\t\r\n", ""},
        {"# before\n[a] trailing \"text ignored\n", "[\"a\"]\n"},
        {"[a]\nk =\nk = 2\n", "[\"a\"]\nk =\nk = 2\n"},
        {"[a]\nk = \"x = y\" z=w # c=d\n", "[\"a\"]\nk = \"x = y\" z=w\n"},
        {"[a]\nname[] = a.b x:y\n", "[\"a\"]\nname[] = a.b x:y\n"},
        {"[t: a b]\n\"x=1\" 2\n# = comment\n1 2 # a=3\n", "[\"t\": \"a\" \"b\"]\n\"x=1\" 2\n1 2\n"},
        {"[t: a b]\nw\"s\"\n", "[\"t\": \"a\" \"b\"]\nw \"s\"\n"},
        {"[\"q n\": \"c d\" e]\n\"\" 1\n", "[\"q n\": \"c d\" \"e\"]\n\"\" 1\n"},
        {"[a]\r\nk = 1\r\n[a]\r\nk = 2", "[\"a\"]\nk = 1\n[\"a\"]\nk = 2\n"},
    };
    for (const accepted &c : cases) {
        std::string err;
        file_ptr f = parse(c.text, &err);
        // A refusal must stop here, since the lines below work on the parsed file; the message is
        // printed to show why.
        ASSERT_NE(f, nullptr) << c.text << ": " << err;
        EXPECT_EQ(err, "");
        EXPECT_EQ(mvdt_print(f.get()), c.printed) << c.text;
    }
}

TEST(Mvdt, TokenKindsAndIntegers) {
    // An integer is an optional minus, then decimal, 0x hex or 0 octal digits that fill the whole
    // token, in at most 31 characters; anything else unquoted is a word. So 010 is 8, but 08 has
    // no octal reading and stays a word. Values are read as unsigned 64-bit and then taken as
    // signed: 18446744073709551615 is 2^64 - 1 and comes out as -1.
    struct kind {
        const char *token;
        int kind;
        s64 value;
    } cases[] = {
        {"12", MVDT_INT, 12},
        {"-7", MVDT_INT, -7},
        {"0x1F", MVDT_INT, 31},
        {"-0x10", MVDT_INT, -16},
        {"010", MVDT_INT, 8},
        {"0", MVDT_INT, 0},
        {"18446744073709551615", MVDT_INT, -1},
        {"99999999999999999999", MVDT_INT, -1},  // saturates before the sign
        {"-9223372036854775808", MVDT_INT, INT64_MIN},
        {"0000000000000000000000000000001", MVDT_INT, 1},  // 31 characters
        {"00000000000000000000000000000001", MVDT_WORD, 0},  // 32
        {"+5", MVDT_WORD, 0},
        {"08", MVDT_WORD, 0},
        {"0x", MVDT_WORD, 0},
        {"1e5", MVDT_WORD, 0},
        {"12abc", MVDT_WORD, 0},
        {"--5", MVDT_WORD, 0},
        {"-", MVDT_WORD, 0},
        {"\"5\"", MVDT_STRING, 0},
    };
    for (const kind &c : cases) {
        // The 1 after the token shows that the token ends at the space and that value 0 is the one
        // read.
        file_ptr f = parse(std::string("[a]\nk = ") + c.token + " 1\n");
        ASSERT_NE(f, nullptr) << c.token;
        // Starts at 99, so the 0 expected for words and strings must have been written by the
        // call.
        s64 num = 99;
        char text[64];
        EXPECT_EQ(mvdt_key_value(f.get(), 0, 0, 0, &num, text, sizeof text), c.kind) << c.token;
        EXPECT_EQ(num, c.value) << c.token;
        // mvdt_int gives its default for anything but an integer: 0x1F answers 31, while 08 and
        // "5" in quotes answer 42.
        EXPECT_EQ(mvdt_int(f.get(), 0, "k", 42), c.kind == MVDT_INT ? c.value : 42) << c.token;
        std::string written = c.token;
        // The quotes are not part of a string's text, so they are taken off before the comparison.
        if (c.kind == MVDT_STRING) written = written.substr(1, written.size() - 2);
        EXPECT_STREQ(text, written.c_str()) << "the text is the token as written";
    }
}

TEST(Mvdt, KeySectionAccessors) {
    file_ptr f = parse("[s]\nk = 1 2 w\nk = 9\nempty =\nq = \"5\" x\n[t: a b]\n1 2\n[s]\nk = 3\n");
    ASSERT_NE(f, nullptr);
    const mvdt *m = f.get();
    EXPECT_EQ(mvdt_sections(m), 3);
    EXPECT_EQ(mvdt_section(m, "s"), 0);
    // The search starts after the section given: from 0 it passes the table and finds 2, and from
    // 2 nothing is left. Looping until -1 visits the sections that share a name.
    EXPECT_EQ(mvdt_section_next(m, 0, "s"), 2);
    EXPECT_EQ(mvdt_section_next(m, 2, "s"), -1);
    EXPECT_EQ(mvdt_section(m, "t"), 1);
    EXPECT_EQ(mvdt_section(m, "x"), -1);

    // Lookups by key see the first line; lookups by index reach both.
    EXPECT_EQ(mvdt_count(m, 0, "k"), 3);
    EXPECT_EQ(mvdt_int(m, 0, "k", -1), 1);
    // A repeated key counts again: k, k, empty and q make 4.
    EXPECT_EQ(mvdt_keys(m, 0), 4);
    char name[8];
    ASSERT_TRUE(mvdt_key_name(m, 0, 1, name, sizeof name));
    EXPECT_STREQ(name, "k");
    EXPECT_EQ(mvdt_key_count(m, 0, 1), 1);
    EXPECT_EQ(mvdt_key_line(m, 0, "k"), 2);
    EXPECT_EQ(mvdt_item_line(m, 0, 3), 5);

    s64 v[4] = {};
    // The size given limits how many values are looked at: with 2 the word w in third place is
    // never reached.
    EXPECT_EQ(mvdt_ints(m, 0, "k", v, 2), 2);
    EXPECT_EQ(v[1], 2);
    // With room for 4 the read comes to w and the whole call answers -1, not the two integers
    // before it.
    EXPECT_EQ(mvdt_ints(m, 0, "k", v, 4), -1);
    // Fewer values than there is room for is no failure: the second k line holds one value and the
    // answer is 1.
    EXPECT_EQ(mvdt_key_ints(m, 0, 1, v, 4), 1);
    EXPECT_EQ(mvdt_ints(m, 0, "none", v, 4), -1);

    // A key with no values, and a quoted number.
    char text[8] = "keep";
    // A key that is there without values counts 0, not -1, yet has no first value, so reading its
    // text fails and mvdt_int gives the default.
    EXPECT_EQ(mvdt_count(m, 0, "empty"), 0);
    EXPECT_FALSE(mvdt_text(m, 0, "empty", text, sizeof text));
    EXPECT_EQ(mvdt_int(m, 0, "empty", 7), 7);
    // A quoted number is a string: as an integer it falls back to 7, though its text reads 5.
    EXPECT_EQ(mvdt_int(m, 0, "q", 7), 7);
    ASSERT_TRUE(mvdt_text(m, 0, "q", text, sizeof text));
    EXPECT_STREQ(text, "5");
    ASSERT_TRUE(mvdt_text_at(m, 0, "q", 1, text, sizeof text));
    EXPECT_STREQ(text, "x");
    EXPECT_FALSE(mvdt_text_at(m, 0, "q", 2, text, sizeof text));
    EXPECT_FALSE(mvdt_text_at(m, 0, "q", -1, text, sizeof text));
    // A buffer of no bytes makes the call fail, while one byte is enough to succeed with an empty,
    // terminated string; a true answer therefore does not mean that the text was whole.
    EXPECT_FALSE(mvdt_text(m, 0, "q", text, 0));
    ASSERT_TRUE(mvdt_text(m, 0, "k", text, 1));
    EXPECT_STREQ(text, "");

    // A table section has no keys.
    EXPECT_FALSE(mvdt_has(m, 1, "1"));
    EXPECT_EQ(mvdt_keys(m, 1), 0);
    // The number and text pointers may be null when only the kind is wanted.
    EXPECT_EQ(mvdt_key_value(m, 1, 0, 0, nullptr, nullptr, 0), MVDT_NONE);
}

TEST(Mvdt, TableSectionAccessors) {
    file_ptr f = parse("[s]\nk = 1\n[t: id name]\n1 one\n0x2 \"two words\"\nw 3\n");
    ASSERT_NE(f, nullptr);
    const mvdt *m = f.get();
    EXPECT_EQ(mvdt_columns(m, 1), 2);
    EXPECT_EQ(mvdt_column(m, 1, "name"), 1);
    // Column names match whole; a prefix such as "nam" finds nothing.
    EXPECT_EQ(mvdt_column(m, 1, "nam"), -1);
    char col[8];
    EXPECT_TRUE(mvdt_column_name(m, 1, 0, col, sizeof col));
    EXPECT_STREQ(col, "id");
    EXPECT_FALSE(mvdt_column_name(m, 1, 2, col, sizeof col));
    EXPECT_EQ(mvdt_rows(m, 1), 3);
    EXPECT_EQ(cell(m, 1, 1, 1), "two words");
    // Three ways to have no cell: a row past the last of 3, a column past the last of 2, and a
    // section that holds keys instead of rows.
    EXPECT_EQ(cell(m, 1, 3, 0), "<none>");
    EXPECT_EQ(cell(m, 1, 0, 2), "<none>");
    EXPECT_EQ(cell(m, 0, 0, 0), "<none>");
    s64 v[2] = {};
    // Row 1 is 0x2 and a string. Asking for one integer stops before the string and gives 2;
    // asking for two meets it and answers -1.
    EXPECT_EQ(mvdt_row_ints(m, 1, 1, v, 1), 1);
    EXPECT_EQ(v[0], 2);
    EXPECT_EQ(mvdt_row_ints(m, 1, 1, v, 2), -1);
    // Here the first cell, w, is already no integer.
    EXPECT_EQ(mvdt_row_ints(m, 1, 2, v, 2), -1);
    s64 num = 5;
    EXPECT_EQ(mvdt_row_value(m, 1, 2, 1, &num, nullptr, 0), MVDT_INT);
    EXPECT_EQ(num, 3);
    EXPECT_EQ(mvdt_row_line(m, 1, 2), 6);
    // 0 can stand for "no line" because real lines start at 1.
    EXPECT_EQ(mvdt_row_line(m, 0, 0), 0);
    EXPECT_EQ(mvdt_rows(m, 0), 0);
    EXPECT_EQ(mvdt_columns(m, 0), 0);
}

TEST(Mvdt, NullFileAndBadIndicesAnswerNone) {
    // The "keep" set here must still be there at the end, which shows that the failed reads leave
    // the caller's buffer alone.
    char out[8] = "keep";
    s64 v[1];
    const mvdt *none = nullptr;
    EXPECT_EQ(mvdt_sections(none), 0);
    EXPECT_EQ(mvdt_section(none, "a"), -1);
    EXPECT_FALSE(mvdt_section_name(none, 0, out, sizeof out));
    EXPECT_EQ(mvdt_count(none, 0, "k"), -1);
    EXPECT_EQ(mvdt_int(none, 0, "k", 3), 3);
    EXPECT_EQ(mvdt_rows(none, 0), 0);
    EXPECT_EQ(mvdt_item_line(none, 0, 0), 0);
    file_ptr f = parse("[a]\nk = 1\n");
    // One below the first section, one past the last and one far out. The same numbers then serve
    // as a bad item index and a bad value index in section 0, which exists.
    for (int sec : {-1, 1, 1000}) {
        EXPECT_FALSE(mvdt_section_name(f.get(), sec, out, sizeof out));
        EXPECT_EQ(mvdt_keys(f.get(), sec), 0);
        EXPECT_EQ(mvdt_key_ints(f.get(), sec, 0, v, 1), -1);
        EXPECT_EQ(mvdt_key_count(f.get(), 0, sec), -1);
        EXPECT_EQ(mvdt_key_value(f.get(), 0, 0, sec, nullptr, out, sizeof out), MVDT_NONE);
    }
    EXPECT_STREQ(out, "keep");
}

TEST(Mvdt, FailKeepsTheFirstComplaint) {
    file_ptr f = parse("[a]\n", nullptr, "data/x.mvdt");
    char err[64] = "";
    mvdt_fail(f.get(), 0, err, sizeof err, "no rows");
    // The buffer already holds a message, so this one is dropped; a caller may run several checks
    // in a row and still report the first failure.
    mvdt_fail(f.get(), 3, err, sizeof err, "second");
    EXPECT_STREQ(err, "data/x.mvdt: no rows");
    // An empty buffer is what lets the next complaint in, so a caller must clear it before the
    // first check.
    err[0] = 0;
    mvdt_fail(f.get(), 3, err, sizeof err, "bad value");
    EXPECT_STREQ(err, "data/x.mvdt:3: bad value");
    err[0] = 0;
    mvdt_fail(nullptr, 2, err, sizeof err, "m");
    EXPECT_STREQ(err, "?:2: m");
}

TEST(Mvdt, LoadTellsAMissingFileFromABadOne) {
    temp_dir dir;
    // Both failures return null, and the message alone tells them apart: empty for a missing file,
    // filled for a refused one. Starting from "junk" proves that a missing file clears the buffer.
    char err[128] = "junk";
    EXPECT_EQ(mvdt_load(dir.file("none.mvdt").c_str(), err, sizeof err), nullptr);
    EXPECT_STREQ(err, "");
    ASSERT_TRUE(write_text(dir.file("bad.mvdt"), "[a]\nrow\n"));
    EXPECT_EQ(mvdt_load(dir.file("bad.mvdt").c_str(), err, sizeof err), nullptr);
    EXPECT_EQ(std::string(err), dir.file("bad.mvdt") + ":2: a key = values line is required");
    // The last line has no newline and must still be read.
    ASSERT_TRUE(write_text(dir.file("good.mvdt"), "[a]\nk = 4"));
    file_ptr f(mvdt_load(dir.file("good.mvdt").c_str(), err, sizeof err));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(mvdt_int(f.get(), 0, "k", 0), 4);
    // The name is the path, cut to 127 characters.
    std::string longname(300, 'n');
    char e2[400];
    // The buffer of 400 bytes has room for the whole 300-character name, so the cut to 127 comes
    // from the reader and not from the buffer.
    EXPECT_EQ(mvdt_parse("x", 1, longname.c_str(), e2, sizeof e2), nullptr);
    EXPECT_EQ(std::string(e2), longname.substr(0, 127) + ":1: a line before any section");
}

// A corpus shaped like the files the engine keeps: every construct, printed canonically, read
// again and printed the same; CRLF and LF copies read alike.
TEST(Mvdt, CorpusRoundTrip) {
    std::string corpus =
        "# stage definition\n"
        "[stage]\n"
        "code = ST01 # the code\n"
        "name = \"Neon Hall\" \"\"\n"
        "floor = 0x10 -3 010 word\n"
        "light1 = @light(1 2) a=b\n"
        "texts[] = \"a # not a comment\" \"x=y\"\n"
        "\n"
        "[moves: id steps name]\n"
        "0 \"U D L R\" idle\n"
        "1 -1 \"two words\"\n"
        "[stage]\n"
        "code = ST02\n"
        "[empty]\n"
        "[\"odd name\": \"col one\" col:two]\n"
        "1 2\n";
    // Each turn adds a table of one row; for i = 2 it is [row2: a b c] with the row 2 "t2" w14.
    for (int i = 0; i < 50; i++)
        corpus += "[row" + std::to_string(i) + ": a b c]\n" + std::to_string(i) + " \"t" + std::to_string(i) +
                  "\" w" + std::to_string(i * 7) + "\n";
    std::string crlf;
    for (char c : corpus) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    file_ptr f = parse(corpus), g = parse(crlf);
    ASSERT_NE(f, nullptr);
    ASSERT_NE(g, nullptr);
    std::string printed = mvdt_print(f.get());
    // The carriage returns must not end up in the last value of a line, or the two prints would
    // differ.
    EXPECT_EQ(mvdt_print(g.get()), printed);
    std::string err;
    file_ptr again = parse(printed, &err);
    ASSERT_NE(again, nullptr) << err;
    // The second print is compared with the first, not with the corpus, because comments, blank
    // lines and number signs aside, printing also adds quotes around names.
    EXPECT_EQ(mvdt_print(again.get()), printed);
    // The 5 sections written out above, with [stage] counted twice, and the 50 from the loop.
    EXPECT_EQ(mvdt_sections(again.get()), 55);
    EXPECT_EQ(cell(again.get(), 1, 1, 2), "two words");
}

namespace {

// An audit notes the lines the readers take: a key asked for (its values or its presence), a row
// a cell after the first of which is read (a search reads only the first), a one-column table's
// row whole; what is left is listed in file order with its section.
TEST(Mvdt, AnAuditListsTheLinesNoReaderTook) {
    file_ptr f = parse("[a]\nread = 1\nasked = x\nleft = 2\n"        // lines 1-4
                       "[t: id text]\nfound \"F\"\nsearched \"S\"\n"  // lines 5-7
                       "[one: word]\nw\n[b]\nlater = 3\n");           // lines 8-11
    ASSERT_NE(f, nullptr);
    // Asks for entries 0, 1, 2 and so on until the answer is no longer a line number, and joins
    // them as "section:line". It runs afresh at each call, so it shows the state after the reads
    // made so far.
    auto untaken = [&] {
        std::string out;
        char sec[16];
        for (int i = 0, line; (line = mvdt_audit_untaken(f.get(), i, sec, sizeof sec)) > 0; i++)
            out += std::string(out.empty() ? "" : " ") + sec + ":" + std::to_string(line);
        return out;
    };
    EXPECT_EQ(untaken(), "") << "no audit, nothing listed";
    ASSERT_TRUE(mvdt_audit_begin(f.get()));
    EXPECT_EQ(untaken(), "a:2 a:3 a:4 t:6 t:7 one:9 b:11");
    const int a = mvdt_section(f.get(), "a"), t = mvdt_section(f.get(), "t");
    EXPECT_EQ(mvdt_int(f.get(), a, "read", 0), 1);
    // Asking whether a key exists takes its line, although its value is never read; a key that is
    // absent takes nothing.
    EXPECT_TRUE(mvdt_has(f.get(), a, "asked"));
    EXPECT_FALSE(mvdt_has(f.get(), a, "absent"));
    for (int r = 0; r < mvdt_rows(f.get(), t); r++)
        if (cell(f.get(), t, r, 0) == "found") cell(f.get(), t, r, 1);
    cell(f.get(), mvdt_section(f.get(), "one"), 0, 0);
    EXPECT_EQ(untaken(), "a:4 t:7 b:11");
    ASSERT_TRUE(mvdt_audit_begin(f.get()));
    EXPECT_EQ(untaken(), "a:2 a:3 a:4 t:6 t:7 one:9 b:11") << "a new audit starts afresh";
    EXPECT_FALSE(mvdt_audit_begin(nullptr));
}

}  // namespace
