// Texts and codes from the disc before they are written into content files: quotes and line
// breaks refused, codes that could leave their folder or name a special file refused.
#include "extract/content_text.h"

#include "fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ContentText, QuotedTextsAndCodes) {
    struct text_case {
        const char *text;
        bool ok;
    };
    // The empty text passes while a null pointer is refused below, so having no characters and
    // having no text are different cases.
    for (const text_case &c : {text_case{"STAGEE/ST_QUEX.DFS", true}, {"", true}, {"a\"b", false}, {"\"", false},
                               {"line\nbreak", false}, {"cr\r", false}})
        EXPECT_EQ(mivo_content_text_ok(c.text), c.ok) << c.text;
    EXPECT_FALSE(mivo_content_text_ok(nullptr));

    struct code_case {
        const char *code;
        const char *file;  // null: refused
    };
    // The limit passed with these is 7 characters: ABCDEFG just fits and ABCDEFGH is one too long.
    // Accepted codes come back in lower case.
    const code_case codes[] = {
        {"QUEX", "quex"}, {"Kuz9", "kuz9"}, {"ABCDEFG", "abcdefg"}, {"ABCDEFGH", nullptr}, {"", nullptr},
        {"A/B", nullptr}, {"A\\B", nullptr}, {"..", nullptr}, {"A.B", nullptr}, {"A B", nullptr},
        {"A_B", nullptr}, {"\xc3\x89T", nullptr},
    };
    for (const code_case &c : codes) {
        // Eight bytes hold seven characters and the terminator. Starting from "x" shows that a
        // refusal empties the buffer instead of leaving old text in it.
        char out[8] = "x";
        EXPECT_EQ(mivo_content_code_file(c.code, 7, out, sizeof out), c.file != nullptr) << c.code;
        EXPECT_STREQ(out, c.file ? c.file : "") << c.code;
    }
    // "quex" needs five bytes with its terminator, so four are one short.
    char small[4];
    EXPECT_FALSE(mivo_content_code_file("QUEX", 7, small, sizeof small)) << "does not fit";
    EXPECT_FALSE(mivo_content_code_ok(nullptr, 7));
}

TEST(ContentText, PutTextWritesOnlyWhatReadsBack) {
    temp_dir dir;
    const std::string path = dir.file("t.mvdt");
    FILE *f = fopen(path.c_str(), "w");
    ASSERT_TRUE(f);
    EXPECT_TRUE(mivo_content_put_text(f, "file", "STAGEE/ST_A.DFS"));
    EXPECT_FALSE(mivo_content_put_text(f, "bad", "say \"hi\""));
    // Closing flushes the buffered line, which must reach the disc before the file is read back.
    fclose(f);
    EXPECT_EQ(read_text(path), "file = \"STAGEE/ST_A.DFS\"\n") << "the refused text wrote nothing";
}

}  // namespace
