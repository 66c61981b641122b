// The translation tables: file lines taken and skipped, the spelling of menu texts for the game
// fonts (checked against a Python model built on Unicode decomposition), recording and the
// dump, a full table, and the lifetimes of texts across reloads.
#include "text/translate.h"

#include "format/lang.h"
#include "script/layout.h"

#include "fixtures/oracle.h"
#include "fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

namespace {

// A scripts folder with the given menu and sentence files for one language letter; the text
// language is chosen for the test and set back to English afterwards.
struct lang_folder {
    temp_dir dir;
    explicit lang_folder(int choice) { mivo_lang_choose(choice); }
    // The chosen language, the table, the recording flag and the parsed interface texts outlive a
    // test, so each is put back here. Without this the next test could start with French chosen or
    // recording still on.
    ~lang_folder() {
        mivo_tr_free();
        mivo_tr_record(false);
        mivo_lang_choose(0);
        mivo_menu_files_reset();  // the interface texts mivo_tr_text read are parsed once and kept
    }
    // Only writes the file; a test sees its lines once it calls mivo_tr_load or mivo_tr_reload on
    // the folder.
    void menu(char letter, const std::string &text) { write_file_bytes(dir.file(std::string("lang/") + letter + ".txt"), {text.begin(), text.end()}); }
    void sentences(char letter, const std::string &text) {
        write_file_bytes(dir.file(std::string("lang/") + letter + "_text.txt"), {text.begin(), text.end()});
    }
};

}  // namespace

TEST(Translate, EnglishReadsNothingAndRecordsCapitalLabels) {
    lang_folder f(0);
    f.menu('e', "OPTIONS=NOPE\n");
    // The file for e has a usable line, so a count of 0 shows that it is not taken while English
    // is chosen.
    EXPECT_EQ(mivo_tr_load(f.dir.path.c_str()), 0);
    const char *s = "OPTIONS";
    // Both sides are const char pointers, so this compares addresses: an untranslated text comes
    // back as the caller's own pointer, not a copy.
    EXPECT_EQ(mivo_tr(s), s);
    EXPECT_EQ(mivo_tr(nullptr), nullptr);
    // Of the four requests that follow, one line reaches the dump: the repeat of SOUND TEST is
    // folded into the first, and the two labels with lower-case letters are left out. OPTIONS,
    // asked for before recording began, is missing too.
    mivo_tr_record(true);
    mivo_tr("SOUND TEST");
    mivo_tr("Sound");
    mivo_tr("aBc");
    mivo_tr("SOUND TEST");
    std::string dump = f.dir.file("dump.txt");
    ASSERT_TRUE(mivo_tr_dump(dump.c_str()));
    EXPECT_EQ(read_text(dump),
              "# Strings the port asked for with no translation: KEY=TEXT (fill in the text after the =).\n"
              "SOUND TEST=\n");
    EXPECT_FALSE(mivo_tr_dump(f.dir.file("no/such/folder/dump.txt").c_str()));
}

TEST(Translate, DumpWithoutATableHoldsTheHeadingOnly) {
    lang_folder f(0);
    std::string dump = f.dir.file("dump.txt");
    ASSERT_TRUE(mivo_tr_dump(dump.c_str()));
    EXPECT_EQ(read_text(dump),
              "# Strings the port asked for with no translation: KEY=TEXT (fill in the text after the =).\n");
}

TEST(Translate, MenuLinesTakenSkippedAndSpelled) {
    lang_folder f(1);  // French
    // The line of 600 L's is followed by a good one, so its tail must not be read as a line of its
    // own. FULL= is 5 bytes and its text 506, 511 together; the carriage return makes 512 and must
    // be dropped without costing the text a character.
    f.menu('f', "# a comment=yes\n"
                "=no key\n"
                "EMPTY=\n"
                "no equals sign\n"
                "SETTINGS=Réglages\r\n"
                "TWICE=first\n"
                "TWICE=second = with = signs \n"
                "MARK=©\n" +
                std::string(600, 'L') + "=too long\n"
                "AFTER=après\n"
                "FULL=" + std::string(506, 'x') + "\r\n");  // 511 bytes before the line's end
    EXPECT_EQ(mivo_tr_load(f.dir.path.c_str()), 6);
    // The accent is written after its capital: é becomes E} and, in AFTER below, è becomes E`.
    EXPECT_STREQ(mivo_tr("SETTINGS"), "RE}GLAGES");
    // The later of two lines with one key wins. Only the first = separates key from text, and the
    // trailing space is kept.
    EXPECT_STREQ(mivo_tr("TWICE"), "SECOND = WITH = SIGNS ");
    EXPECT_STREQ(mivo_tr("MARK"), "MARK") << "a text of dropped characters leaves the key as it is";
    EXPECT_STREQ(mivo_tr("AFTER"), "APRE`S") << "a line past the limit is skipped whole";
    EXPECT_STREQ(mivo_tr("EMPTY"), "EMPTY");
    EXPECT_EQ(mivo_tr("FULL"), std::string(506, 'X')) << "a line of 511 bytes and its carriage return";
    EXPECT_STREQ(mivo_tr("# a comment"), "# a comment");
    EXPECT_STREQ(mivo_tr_text("AFTER"), "APRE`S");
    // Nothing is looked up between here and the dump, so MARK= appears there without a request
    // made while recording.
    mivo_tr_record(true);
    std::string dump = f.dir.file("dump.txt");
    ASSERT_TRUE(mivo_tr_dump(dump.c_str()));
    EXPECT_NE(read_text(dump).find("\nMARK=\n"), std::string::npos);
}

TEST(Translate, SentencesAndJapaneseAreTakenAsWritten) {
    {
        // The inner block matters: this folder's destructor sets the language back to English,
        // which has to happen before the Japanese folder chooses its own.
        lang_folder f(2);  // German
        f.menu('g', "STREET=Straße\n");
        f.sentences('g', "Street=Straße über\nNAME=Größe\n");
        // The count covers the menu file alone; the two sentence lines are loaded but not
        // included.
        EXPECT_EQ(mivo_tr_load(f.dir.path.c_str()), 1);
        EXPECT_STREQ(mivo_tr("STREET"), "STRASSE");
        EXPECT_STREQ(mivo_tr_sentence("Street"), "Straße über");
        EXPECT_STREQ(mivo_tr_sentence("Other"), "Other");
        // Looks the text up by its id in the sentence file and falls back to the second argument
        // when the id is empty or unknown.
        EXPECT_STREQ(mivo_tr_id("NAME", "Size"), "Größe");
        EXPECT_STREQ(mivo_tr_id("", "Size"), "Size");
        EXPECT_STREQ(mivo_tr_id("MISSING", "Size"), "Size");
    }
    lang_folder f(5);  // Japanese
    f.menu('j', "START=スタート abc\n");
    EXPECT_EQ(mivo_tr_load(f.dir.path.c_str()), 1);
    // Even the ASCII letters stay lower-case, where a French or German menu text would be
    // capitalised.
    EXPECT_STREQ(mivo_tr("START"), "スタート abc");
}

TEST(Translate, NormalisationMatchesTheDecompositionModel) {
    // Every Latin-1 letter, then random texts of Latin-1, other scripts and ASCII.
    std::vector<std::string> texts;
    std::string latin;
    // Two-byte UTF-8 by hand: U+00E9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
    for (char32_t c = 0xA0; c <= 0xFF; c++) latin += (char)(0xC0 | c >> 6), latin += (char)(0x80 | (c & 0x3F));
    texts.push_back(latin);
    // The fixed seed makes every run test the same texts.
    std::mt19937 rng(51);
    auto utf8 = [](char32_t c) {
        std::string s;
        if (c < 0x80) s += (char)c;
        else if (c < 0x800) s += (char)(0xC0 | c >> 6), s += (char)(0x80 | (c & 0x3F));
        else if (c < 0x10000) s += (char)(0xE0 | c >> 12), s += (char)(0x80 | (c >> 6 & 0x3F)), s += (char)(0x80 | (c & 0x3F));
        else s += (char)(0xF0 | c >> 18), s += (char)(0x80 | (c >> 12 & 0x3F)), s += (char)(0x80 | (c >> 6 & 0x3F)), s += (char)(0x80 | (c & 0x3F));
        return s;
    };
    for (int t = 0; t < 200; t++) {
        std::string s;
        int n = 1 + (int)(rng() % 120);
        for (int i = 0; i < n; i++) {
            char32_t c;
            // None of the four ranges holds a line feed or a surrogate, so each text is valid
            // UTF-8 and ends only at the line feed added later.
            switch (rng() % 4) {
            case 0: c = 0x20 + rng() % 0x5F; break;
            case 1: c = 0xA0 + rng() % 0x60; break;
            case 2: c = 0x100 + rng() % 0x2F00; break;
            default: c = 0x10000 + rng() % 0x1000; break;
            }
            if (c == '=' || c == '#') c = 'x';
            s += utf8(c);
        }
        texts.push_back(s);
    }
    std::string input, menu;
    for (size_t i = 0; i < texts.size(); i++) {
        input += texts[i] + "\n";
        // The 8 spare bytes cover the key and its =, at most 5 bytes as in K200=. The model gets
        // every text, even one too long for the menu, so its output lines keep the same indices.
        if (texts[i].size() + 8 <= MIVO_TR_MENU_LINE) menu += "K" + std::to_string(i) + "=" + texts[i] + "\n";
    }
    oracle_result r = python_oracle(read_text(std::string(MIVO_SOURCE_DIR) + "/tests/text/tr_normalise.py"),
                                    std::vector<u8>(input.begin(), input.end()));
    ASSERT_TRUE(r.ok) << r.error;
    lang_folder f(3);  // Italian
    f.menu('i', menu);
    mivo_tr_load(f.dir.path.c_str());
    std::istringstream lines(r.out);
    std::string hex;
    int checked = 0;
    for (size_t i = 0; i < texts.size() && lines >> hex; i++) {
        // Must match the condition that built the menu. The model's word for this text has already
        // been read by the loop condition, so skipping keeps both in step.
        if (texts[i].size() + 8 > MIVO_TR_MENU_LINE) continue;
        std::string want;
        // Two hex digits make one byte, so 5245 becomes RE. A lone - stands for an empty result,
        // for which the key itself is expected below.
        for (size_t k = 0; hex != "-" && k + 1 < hex.size(); k += 2) want += (char)std::stoi(hex.substr(k, 2), nullptr, 16);
        std::string key = "K" + std::to_string(i);
        const char *got = mivo_tr(key.c_str());
        EXPECT_EQ(want.empty() ? key : want, got) << "text " << i;
        checked++;
    }
    // The loop ends quietly if the model's output runs short; this catches a run that compared too
    // little.
    EXPECT_GT(checked, 150);
}

TEST(Translate, InvalidUtf8IsDroppedByteWise) {
    lang_folder f(1);
    // The literal is split because \xC3b would be read as a single hex escape.
    f.menu('f', "A=a\xC3" "b\n"           // 0xC3 without a continuation: dropped alone
                "B=x\xE2\x80\x99y\n"       // a curly quote vanishes whole
                "C=\x80\x80z\xFF\n"        // stray continuation and 0xFF bytes
                "D=\xC2\xA9\xC3\xB7\xC3\xBF\n");  // ©, ÷ dropped; ÿ is Y
    EXPECT_EQ(mivo_tr_load(f.dir.path.c_str()), 4);
    EXPECT_STREQ(mivo_tr("A"), "AB");
    EXPECT_STREQ(mivo_tr("B"), "XY");
    EXPECT_STREQ(mivo_tr("C"), "Z");
    EXPECT_STREQ(mivo_tr("D"), "Y");
}

TEST(Translate, AFullTableIgnoresTheRestAndStillAnswers) {
    lang_folder f(1);
    std::string menu;
    // One line more than the table takes: KEY4095 is the last one stored, and KEY4096 answers with
    // its own name like any unknown key.
    for (int i = 0; i < 4097; i++) menu += "KEY" + std::to_string(i) + "=t" + std::to_string(i) + "\n";
    f.menu('f', menu);
    EXPECT_EQ(mivo_tr_load(f.dir.path.c_str()), 4096);
    EXPECT_STREQ(mivo_tr("KEY0"), "T0");
    EXPECT_STREQ(mivo_tr("KEY4095"), "T4095");
    EXPECT_STREQ(mivo_tr("KEY4096"), "KEY4096");
    EXPECT_STREQ(mivo_tr("UNKNOWN"), "UNKNOWN");
}

TEST(Translate, HandedOutTextsOutliveEightReloads) {
    lang_folder f(1);
    f.menu('f', "HELLO=bonjour\n");
    f.sentences('f', "Hello=Bonjour\n");
    std::vector<const char *> handed;
    for (int reload = 0; reload < 20; reload++) {
        int n = reload == 0 ? mivo_tr_load(f.dir.path.c_str()) : mivo_tr_reload(f.dir.path.c_str());
        EXPECT_EQ(n, 1);
        // Keeps the pointer itself, not a copy, so the checks below read the table's own memory.
        handed.push_back(mivo_tr("HELLO"));
        EXPECT_STREQ(mivo_tr_sentence("Hello"), "Bonjour");
        // Under AddressSanitizer a freed text would be caught here: the live table and the last 8
        // retired ones must all be readable.
        size_t first = handed.size() > 9 ? handed.size() - 9 : 0;
        // After the thirteenth load, for example, first is 4 and the pointers 4 to 12 are read:
        // eight retired tables and the live one.
        for (size_t i = first; i < handed.size(); i++) EXPECT_STREQ(handed[i], "BONJOUR") << reload << " " << i;
    }
    mivo_lang_choose(0);
    // Going to English retires the French table too, so its last text must still be readable
    // although lookups no longer find it.
    EXPECT_EQ(mivo_tr_reload(f.dir.path.c_str()), 0);
    EXPECT_STREQ(mivo_tr_sentence("Hello"), "Hello");
    EXPECT_STREQ(handed.back(), "BONJOUR");
}
