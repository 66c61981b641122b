// The synthesised sounds: the same samples on every build of a bank, the cue table of both
// banks, and the fallback bank's listed sound files (replacing synthesised cues, bad files
// skipped, paths that climb out of the mod's folder refused), and the banks made ahead on a
// worker, which are the banks made on the spot.
#include "ui/ui_sounds.h"

#include "ui/sound_prep.h"

#include "fixtures/temp_dir.h"
#include "script/content.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

struct sound_view {
    std::string name;
    std::vector<s16> pcm;
    u32 rate;
    u16 cue;
    int volume;
    bool operator==(const sound_view &) const = default;
};

std::vector<sound_view> view(const mivo_sound_bank &b) {
    std::vector<sound_view> out;
    for (int i = 0; i < b.cue_count; i++) {
        const mivo_sound_cue &c = b.cues[i];
        EXPECT_EQ(c.gain, MIVO_SOUND_GAIN_FULL);
        EXPECT_EQ(c.pan_tone, 64);
        EXPECT_EQ(c.bank, 0);
        const mivo_sound &s = b.sounds[c.sound];
        EXPECT_EQ(c.rate, s.rate);
        out.push_back({s.name, std::vector<s16>(s.pcm, s.pcm + s.frames), s.rate, c.cue, c.volume});
    }
    return out;
}

// A 16-bit mono WAVE file of n samples of one value (bits other than 16 make a refused file).
void write_wave(const std::string &path, s16 value, u32 n, u16 bits = 16, u32 rate = 11025) {
    std::string w = "RIFF....WAVEfmt ";
    auto put = [&](u32 v, int bytes) {
        for (int i = 0; i < bytes; i++) w.push_back((char)(v >> (8 * i)));
    };
    put(16, 4), put(1, 2), put(1, 2), put(rate, 4), put(rate * 2, 4), put(2, 2), put(bits, 2);
    w += "data", put(n * 2, 4);
    for (u32 i = 0; i < n; i++) put((u16)value, 2);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ASSERT_TRUE(write_text(path, w));
}

mivo_sound_file_row row(const char *cue, const char *file, const char *volume = "") {
    mivo_sound_file_row r{};
    snprintf(r.cue, sizeof r.cue, "%s", cue);
    snprintf(r.file, sizeof r.file, "%s", file);
    snprintf(r.volume, sizeof r.volume, "%s", volume);
    return r;
}

const sound_view *by_cue(const std::vector<sound_view> &v, u16 cue) {
    for (const sound_view &s : v)
        if (s.cue == cue) return &s;
    return nullptr;
}

}  // namespace

TEST(UiSounds, BanksAreTheSameOnEveryBuild) {
    mivo_sound_bank ui{}, fallback{}, again{};
    ASSERT_TRUE(mivo_ui_sounds_bank(&ui));
    ASSERT_TRUE(mivo_announcer_fallback_bank_rows(&fallback, "scripts/data/sound_files.mvdt", nullptr, 0));
    ASSERT_TRUE(mivo_ui_sounds_bank(&again));
    std::vector<sound_view> a = view(ui), b = view(again), f = view(fallback);
    EXPECT_TRUE(a == b) << "the generator starts from the same state";

    struct expect {
        u16 cue;
        const char *name;
        u32 frames;
    } ui_table[] = {{256, "ui_confirm", 6615},  {257, "ui_move", 1323}, {258, "ui_shut", 12127},
                    {259, "ui_shake", 17640},   {31, "ui_back", 6615},  {36, "ui_confirm_menu", 6615}};
    ASSERT_EQ(a.size(), 6u);
    for (size_t i = 0; i < 6; i++) {
        EXPECT_EQ(a[i].cue, ui_table[i].cue);
        EXPECT_EQ(a[i].name, ui_table[i].name);
        EXPECT_EQ(a[i].pcm.size(), ui_table[i].frames) << ui_table[i].name;
        EXPECT_EQ(a[i].rate, 22050u);
        EXPECT_EQ(a[i].volume, 100);
        s16 peak = 0;
        for (s16 s : a[i].pcm) peak = std::max<s16>(peak, (s16)std::abs(s));
        EXPECT_GT(peak, 3000) << ui_table[i].name << " is heard";
        EXPECT_LE(peak, 32112) << ui_table[i].name << " stays under 0.98";
        EXPECT_LE(std::abs(a[i].pcm.back()), 32767 / 64) << "faded out over the last 64 samples";
    }
    EXPECT_EQ(a[5].pcm, a[0].pcm) << "the menu confirm is the confirm sound";

    const u16 fallback_cues[] = {0, 1, 2, 3, 4, 15, 16, 17, 18, 21, 31, 32, 35, 36, 8};
    ASSERT_EQ(f.size(), 15u);
    for (size_t i = 0; i < 15; i++) EXPECT_EQ(f[i].cue, fallback_cues[i]);
    EXPECT_EQ(f[14].name, "clap");
    EXPECT_EQ(f[14].volume, 127);
    EXPECT_EQ(f[14].pcm.size(), 6615u);
    s16 clap_peak = 0;
    for (s16 s : f[14].pcm) clap_peak = std::max<s16>(clap_peak, (s16)std::abs(s));
    EXPECT_GT(clap_peak, 10000);
    EXPECT_LE(clap_peak, 24000) << "softly limited";
    EXPECT_EQ(by_cue(f, 31)->pcm, a[4].pcm) << "menu_back is ui_back";
    mivo_sound_bank_free(&ui);
    mivo_sound_bank_free(&fallback);
    mivo_sound_bank_free(&again);
}

TEST(UiSounds, ListedFilesReplaceSynthesisedCues) {
    temp_dir tmp;
    std::string mod = tmp.file("mods/one"), data = mod + "/data/sound_files.mvdt";
    write_wave(mod + "/data/clap.wav", 1000, 50);
    write_wave(mod + "/sounds/back.wav", -300, 40);
    write_wave(mod + "/data/eight.wav", 5, 10, 8);
    write_wave(tmp.file("mods/secret.wav"), 7, 10);  // beside the mod, not in it
    const mivo_sound_file_row rows[] = {
        row("8", "clap.wav"),
        row("0x1f", "../sounds/back.wav", "90"),
        row("16", "eight.wav"),                 // 8-bit: logged and left out
        row("17", "../../secret.wav"),          // climbs out of the mod: refused
        row("18", "../sounds/../../secret.wav"),
        row("21", (tmp.file("mods/secret.wav")).c_str()),  // an absolute path: refused
        row("", "clap.wav"),                    // no cue: skipped
        row("32", ""),                          // no file: skipped
    };
    mivo_sound_bank bank{};
    ASSERT_TRUE(mivo_announcer_fallback_bank_rows(&bank, data.c_str(), rows, (int)(sizeof rows / sizeof rows[0])));
    std::vector<sound_view> v = view(bank);
    ASSERT_EQ(v.size(), 2u + 13u) << "two files, thirteen synthesised sounds, no synthesised clap";
    EXPECT_EQ(v[0].cue, 8);
    EXPECT_EQ(v[0].name, "clap.wav");
    EXPECT_EQ(v[0].volume, 100);
    EXPECT_EQ(v[0].rate, 11025u);
    EXPECT_EQ(v[0].pcm, std::vector<s16>(50, 1000));
    EXPECT_EQ(v[1].cue, 31);
    EXPECT_EQ(v[1].name, "back.wav");
    EXPECT_EQ(v[1].volume, 90);
    EXPECT_EQ(by_cue(v, 16)->name, "result_other");
    EXPECT_EQ(by_cue(v, 17)->name, "result_ahead") << "the outside file was not taken";
    EXPECT_EQ(by_cue(v, 18)->name, "result_behind");
    EXPECT_EQ(by_cue(v, 21)->name, "miss");
    for (const sound_view &s : v) EXPECT_NE(s.name, "menu_back");
    mivo_sound_bank_free(&bank);

    // Without a list (or with one the reader cannot take) everything is synthesised.
    mivo_content_set_engine_scripts(tmp.file("engine").c_str());
    ASSERT_TRUE(mivo_announcer_fallback_bank(&bank));
    EXPECT_EQ(bank.count, 15);
    mivo_sound_bank_free(&bank);
    mivo_content_set_engine_scripts(nullptr);
}

TEST(UiSounds, TheSoundListIsAThreeColumnTable) {
    temp_dir tmp;
    struct {
        const char *text;
        int rows;
    } cases[] = {
        {"[sounds: cue file volume]\n8 clap.wav 90\n0x1f \"back.wav\" \"\"\n", 2},
        {"[sounds: cue file volume extra]\n8 clap.wav 90 1\n", -1},  // four columns: ignored whole
        {"[sounds: cue file volume]\n", -1},                         // no rows
        {"[other: cue file volume]\n8 clap.wav 90\n", -1},           // no "sounds" table
        {"[sounds: cue file volume]\n8 clap.wav\n", -1},             // does not parse
    };
    for (const auto &c : cases) {
        std::string path = tmp.file("sound_files.mvdt");
        ASSERT_TRUE(write_text(path, c.text));
        mivo_sound_file_row rows[4]{};
        EXPECT_EQ(mivo_sound_files_read(path.c_str(), rows, 4), c.rows) << c.text;
        if (c.rows == 2) {
            EXPECT_STREQ(rows[0].cue, "8");
            EXPECT_STREQ(rows[0].file, "clap.wav");
            EXPECT_STREQ(rows[0].volume, "90");
            EXPECT_STREQ(rows[1].cue, "0x1f");
            EXPECT_STREQ(rows[1].file, "back.wav");
            EXPECT_STREQ(rows[1].volume, "");
        }
    }
    EXPECT_EQ(mivo_sound_files_read(tmp.file("missing.mvdt").c_str(), nullptr, 4), -1);
}

// Rows without a cue or a file take no place among the 64 rows taken: a list with a blank row
// at its head still gives all 64 of its sounds, the last one included.
TEST(UiSounds, RowsWithoutASoundDoNotCountAgainstTheRowLimit) {
    temp_dir tmp;
    const std::string engine = tmp.file("engine");
    write_wave(engine + "/data/tick.wav", 321, 20);
    std::string list = "[sounds: cue file volume]\n\"\" tick.wav \"\"\n100 \"\" \"\"\n";
    for (int cue = 100; cue < 100 + MIVO_SOUND_FILE_ROWS; cue++) list += std::to_string(cue) + " tick.wav 80\n";
    ASSERT_TRUE(write_text(engine + "/data/sound_files.mvdt", list));
    mivo_content_set_engine_scripts(engine.c_str());
    mivo_sound_bank bank{};
    ASSERT_TRUE(mivo_announcer_fallback_bank(&bank));
    mivo_content_set_engine_scripts(nullptr);
    const std::vector<sound_view> v = view(bank);
    ASSERT_EQ(v.size(), (size_t)MIVO_SOUND_FILE_ROWS + 15) << "every listed file, the substitutes and the clap";
    for (u16 cue : {(u16)100, (u16)(100 + MIVO_SOUND_FILE_ROWS - 1)}) {
        const sound_view *s = by_cue(v, cue);
        ASSERT_NE(s, nullptr) << "cue " << cue << " is listed";
        EXPECT_EQ(s->name, "tick.wav");
        EXPECT_EQ(s->volume, 80);
        EXPECT_EQ(s->pcm, std::vector<s16>(20, 321));
    }
    mivo_sound_bank_free(&bank);
}

TEST(UiSounds, BanksMadeAheadAreTheBanksMadeOnTheSpot) {
    mivo_sound_bank ui{}, announcer{};
    ASSERT_TRUE(mivo_ui_sounds_bank(&ui));
    ASSERT_TRUE(mivo_announcer_fallback_bank(&announcer));
    const std::vector<sound_view> want[MIVO_PREP_BANKS] = {view(ui), view(announcer)};
    mivo_sound_bank_free(&ui);
    mivo_sound_bank_free(&announcer);
    // Each asked bank is taken once; one not asked for, or taken already, is not there; a bank
    // left untaken goes with the record (the leak checker sees to it).
    for (unsigned asked : {1u, 2u, 3u}) {
        mivo_sound_prep *p = mivo_sound_prep_start(asked);
        ASSERT_NE(p, nullptr) << asked;
        if (asked == 2) mivo_sound_prep_wait(p);  // a wait leaves the banks to be taken
        for (int b = 0; b < MIVO_PREP_BANKS; b++) {
            if (asked == 3 && b == MIVO_PREP_ANNOUNCER) continue;  // left to the destroy
            mivo_sound_bank got{};
            const bool there = (asked >> b) & 1;
            EXPECT_EQ(mivo_sound_prep_take(p, (mivo_sound_prep_bank)b, &got), there) << asked << " bank " << b;
            if (there) {
                EXPECT_TRUE(view(got) == want[b]) << "bank " << b << " as made on the spot";
            }
            mivo_sound_bank_free(&got);
            EXPECT_FALSE(mivo_sound_prep_take(p, (mivo_sound_prep_bank)b, &got)) << "taken once";
        }
        mivo_sound_prep_destroy(p);
    }
    mivo_sound_bank none{};
    EXPECT_EQ(mivo_sound_prep_start(0), nullptr) << "nothing asked, no worker";
    EXPECT_FALSE(mivo_sound_prep_take(nullptr, MIVO_PREP_UI, &none));
    mivo_sound_prep_destroy(nullptr);
    mivo_sound_prep_wait(nullptr);
}

// The synthesised sounds are the same samples whatever number of threads makes them, also when more
// join once someone waits.
TEST(UiSounds, SamplesAreTheSameOnAnyNumberOfThreads) {
    mivo_sound_bank ui{}, announcer{};
    ASSERT_TRUE(mivo_ui_sounds_bank(&ui, 1));
    ASSERT_TRUE(mivo_announcer_fallback_bank(&announcer, 1));
    const std::vector<sound_view> want_ui = view(ui), want_announcer = view(announcer);
    mivo_sound_bank_free(&ui);
    mivo_sound_bank_free(&announcer);
    // One thread hurried from the start takes on the processors' after its first sound.
    const std::atomic<bool> calm{false}, hurried{true};
    struct spread_case {
        int threads;
        const std::atomic<bool> *hurry;
    } cases[] = {{2, nullptr}, {3, nullptr}, {64, nullptr}, {0, nullptr}, {-1, nullptr}, {1, &calm}, {1, &hurried}};
    for (const spread_case &c : cases) {
        ASSERT_TRUE(mivo_ui_sounds_bank(&ui, c.threads, c.hurry)) << c.threads;
        ASSERT_TRUE(mivo_announcer_fallback_bank(&announcer, c.threads, c.hurry)) << c.threads;
        EXPECT_TRUE(view(ui) == want_ui) << c.threads << " threads, hurry " << (c.hurry == &hurried);
        EXPECT_TRUE(view(announcer) == want_announcer) << c.threads << " threads, hurry " << (c.hurry == &hurried);
        mivo_sound_bank_free(&ui);
        mivo_sound_bank_free(&announcer);
    }
}
