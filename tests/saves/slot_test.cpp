// One save slot: records of every format written by an independent Python writer read and
// written back byte for byte, every damaged record refused without touching the slot, the keys
// file's forms and counts, names, the roster text and the range checks of the last choices.
#include "saves/slot_internal.h"

#include "saves/save.h"
#include "pack/checksum.h"
#include "script/content.h"
#include "script/roster.h"

#include "fixtures/oracle.h"
#include "fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>

namespace {

std::vector<u8> from_hex(const std::string &h) {
    std::vector<u8> out;
    // A lone "-" stands for no bytes, because reading fields with >> cannot produce an empty one.
    // An odd digit at the end is dropped.
    if (h == "-") return out;
    for (size_t i = 0; i + 1 < h.size(); i += 2) out.push_back((u8)std::stoi(h.substr(i, 2), nullptr, 16));
    return out;
}

// Installs roster codes for one test: the disc's 14 dancers and three added ones (id 16 free).
struct roster_codes {
    roster_codes() {
        for (int i = 0; i < 14; i++) mivo_roster_set_code(i, ("D" + std::to_string(i)).c_str());
        mivo_roster_set_code(14, "ADD1");
        mivo_roster_set_code(15, "ADD2");
        mivo_roster_set_code(17, "ADD4");
    }
    // The codes are shared by the whole process, so every id is cleared, not just the ones set
    // above, or a later test would start with this roster.
    ~roster_codes() {
        for (int i = 0; i < MIVO_ROSTER_IDS; i++) mivo_roster_set_code(i, nullptr);
    }
};

// The roster in force, as the slot set takes it at a load.
mivo_slot_roster in_force() {
    mivo_slot_roster r;
    // This takes the roster as it is at the call, so a test that needs the codes has to construct
    // roster_codes first.
    slot_roster_take(&r);
    return r;
}

mivo_slot empty_slot() {
    mivo_slot s;
    mivo_slot_reset(&s);
    return s;
}

// A valid format-3 file of a slot with something in it.
std::vector<u8> record_file(u8 format = 3) {
    mivo_slot s = empty_slot();
    s.progress.songs_played = 12;
    strcpy(s.name, "ANNA");
    // save is not initialised here, so slot_pack has to fill all 256 bytes, magic included.
    mivo_save save;
    slot_pack(&s, save.payload);
    // The format is replaced before the checks are computed, so a file of any format carries a
    // matching XOR word. Format 3 alone gets the CRC and 264 bytes; the others end at 260.
    save.payload[MIVO_SAVE_FORMAT_OFFSET] = format;
    std::vector<u8> f(save.payload, save.payload + 256);
    u32 x = 0;
    for (int i = 0; i < 31; i++) x ^= rd32(save.payload + 4 * i);
    f.resize(format == 3 ? 264 : 260);
    wr32(f.data() + 256, x);
    if (format == 3) wr32(f.data() + 260, mivo_crc32(0, save.payload, 256));
    return f;
}

// The layout is "ACT1", a 32-bit count, one pair of 32-bit keys per action, then three pairs of
// face key and pad button. The count is passed apart from the pairs so that a test can make the
// header disagree with what follows.
std::vector<u8> keys_file(const std::vector<std::pair<int, int>> &acts, u32 count, bool rebinds = true) {
    std::vector<u8> k = {'A', 'C', 'T', '1', 0, 0, 0, 0};
    wr32(k.data() + 4, count);
    auto put = [&](s32 v) {
        u8 b[4];
        wr32(b, (u32)v);
        k.insert(k.end(), b, b + 4);
    };
    for (auto [a, b] : acts) put(a), put(b);
    if (rebinds) {
        const int rb[6] = {40, 256, 41, 512, 42, 1024};
        for (int v : rb) put(v);
    }
    return k;
}

}  // namespace

TEST(Slot, PythonFilesReadAndWrittenBackByteForByte) {
    roster_codes codes;
    const mivo_slot_roster roster = in_force();
    std::string program = read_text(std::string(MIVO_SOURCE_DIR) + "/tests/saves/slot_writer.py");
    oracle_result r = python_oracle(program, {'7'});
    ASSERT_TRUE(r.ok) << r.error;
    std::map<std::string, std::map<std::string, std::vector<u8>>> cases;
    std::istringstream lines(r.out);
    std::string name, kind, hex;
    while (lines >> name >> kind >> hex) cases[name][kind] = from_hex(hex);
    // Without this check, a script that printed nothing would leave the loop below with no cases
    // and the test would pass.
    ASSERT_EQ(cases.size(), 12u);
    temp_dir dir;
    for (auto &[c, files] : cases) {
        std::string in = dir.file(c + ".bin"), out = dir.file(c + ".out");
        ASSERT_TRUE(write_file_bytes(in, files["record"]));
        ASSERT_TRUE(write_file_bytes(in + ".keys", files["keys"]));
        ASSERT_TRUE(write_file_bytes(in + ".roster", files["roster"]));
        mivo_slot s = empty_slot();
        ASSERT_TRUE(slot_read(&s, in.c_str())) << c;
        char kept[MIVO_ROSTER_KEEP];
        // Lines whose code is not in the roster go into kept and are handed to roster_write, which
        // is how they survive a load and a save.
        roster_read(&s, kept, in.c_str(), &roster);
        ASSERT_TRUE(slot_write(&s, out.c_str())) << c;
        ASSERT_TRUE(roster_write(&s, out.c_str(), kept, &roster)) << c;
        // The record has an expected form of its own because a slot is written as format 3
        // whatever format it was read from; keys and roster must come back equal to their input.
        EXPECT_EQ(read_file_bytes(out), files["expect"]) << c << ": the record written back";
        EXPECT_EQ(read_file_bytes(out + ".keys"), files["keys"]) << c << ": the keys written back";
        EXPECT_EQ(read_file_bytes(out + ".roster"), files["roster"]) << c << ": the roster written back";
    }
}

TEST(Slot, DamagedRecordsAreRefusedAndLeaveTheSlotAlone) {
    temp_dir dir;
    std::string path = dir.file("slot0.bin");
    std::vector<u8> good = record_file();
    std::vector<std::pair<std::string, std::vector<u8>>> bad;
    for (size_t n = 0; n < 264; n++) bad.push_back({"cut to " + std::to_string(n), {good.begin(), good.begin() + n}});
    // XOR with 0x5A changes any byte. A flip in 0..255 breaks the CRC, one in 260..263 breaks the
    // stored CRC itself, and one in 256..259 is caught by the XOR word; the format byte 3 also
    // turns into 0x59, no known format.
    for (size_t i = 0; i < good.size(); i++) {
        std::vector<u8> f = good;
        f[i] ^= 0x5A;
        bad.push_back({"byte " + std::to_string(i) + " flipped", f});
    }
    // The XOR word is recomputed for these, so a stale checksum is not why they are refused.
    for (u8 format : {1, 4}) bad.push_back({"format " + std::to_string(format), record_file(format)});
    std::vector<u8> two = record_file(2);
    // The resize adds four zero bytes, giving 264, a length that format 2 does not accept.
    two.resize(264);
    bad.push_back({"format 2 with a CRC", two});

    // Progress, name and keys all differ from an empty slot, so both a reset and a partial unpack
    // before the refusal would show in the comparison.
    mivo_slot sentinel = empty_slot();
    sentinel.progress.songs_played = 999;
    strcpy(sentinel.name, "KEEP");
    sentinel.input.key[3][0] = 99;
    for (auto &[what, bytes] : bad) {
        ASSERT_TRUE(write_file_bytes(path, bytes));
        // A fresh copy for each case keeps a change made by one from being blamed on the next.
        mivo_slot s = sentinel;
        EXPECT_FALSE(slot_read(&s, path.c_str())) << what;
        EXPECT_EQ(memcmp(&s, &sentinel, sizeof s), 0) << what << ": the slot changed";
    }
    // Bytes after a whole record are not part of it: the record reads.
    std::vector<u8> longer = good;
    longer.push_back(0);
    ASSERT_TRUE(write_file_bytes(path, longer));
    mivo_slot read = sentinel;
    EXPECT_TRUE(slot_read(&read, path.c_str())) << "a record with a byte after it";
    for (u8 format : {0, 2, 3}) {
        ASSERT_TRUE(write_file_bytes(path, record_file(format)));
        mivo_slot s = empty_slot();
        EXPECT_TRUE(slot_read(&s, path.c_str())) << "format " << (int)format;
    }
}

TEST(Slot, FormatZeroTakesItsOwnFieldsAndIsWrittenAsFormatThree) {
    temp_dir dir;
    std::string path = dir.file("slot0.bin");
    mivo_save save;
    // Init leaves every byte after the magic at zero, the format byte included, which makes this a
    // format 0 record.
    mivo_save_init(&save);
    // Format 0 splits this value in two: the low byte 0x07 is the songs played, the high byte 0x05
    // the songs cleared.
    mivo_save_set_master(&save, 0x0507);
    for (int i = 0; i < 14; i++) save.payload[20 + i] = (u8)(i + 1);
    // The difficulty and name bytes are filled to show that a format 0 load ignores them.
    save.payload[40] = 2;
    memcpy(save.payload + 100, "ZED", 3);
    ASSERT_TRUE(mivo_save_write(&save, path.c_str()));
    mivo_slot s = empty_slot();
    ASSERT_TRUE(slot_read(&s, path.c_str()));
    EXPECT_EQ(s.progress.songs_played, 7);
    EXPECT_EQ(s.progress.songs_cleared, 5);
    EXPECT_EQ(s.progress.dancer[13].played, 14);
    EXPECT_EQ(s.progress.difficulty, 1) << "format 0 keeps the empty slot's difficulty";
    EXPECT_STREQ(s.name, "") << "format 0 has no name";
    // Bytes 20..33 are play counts in format 0, though mivo_records_unpack reads the same bytes as
    // cleared flags; byte 20 holds 1 here and must not mark dancer 0 as cleared.
    EXPECT_EQ(s.progress.records.cleared[0], 0);
    ASSERT_TRUE(slot_write(&s, path.c_str()));
    std::vector<u8> again = read_file_bytes(path);
    ASSERT_EQ(again.size(), 264u);
    EXPECT_EQ(again[255], 3);
}

TEST(Slot, NamesAndNameCharacters) {
    // The second value is the character to store, with lower case raised to upper case, or 0 for
    // one that a name cannot hold.
    const std::pair<int, int> chars[] = {{'a', 'A'}, {'z', 'Z'}, {'Q', 'Q'}, {' ', ' '}, {'!', '!'}, {'-', '-'},
                                         {'.', '.'}, {'7', '7'}, {'?', '?'}, {',', 0},   {'@', 0},   {0xE9, 0}};
    for (auto [c, want] : chars) EXPECT_EQ(mivo_slot_name_char(c), want) << (char)c;

    temp_dir dir;
    std::string path = dir.file("slot0.bin");
    // A stored name with one bad character is dropped whole: "A,B" gives an empty name, not "AB".
    // Lower case is not raised at a load as it is by mivo_slot_name_char, so "AnNA" is dropped
    // too.
    for (auto [stored, want] : {std::pair<const char *, const char *>{"ANNA-2!", "ANNA-2!"}, {"AnNA", ""},
                                {"ABCDEFGHIJ", "ABCDEFGHIJ"}, {"A,B", ""}}) {
        mivo_save save;
        mivo_slot s = empty_slot();
        slot_pack(&s, save.payload);
        // The name goes into the packed record before mivo_save_write computes the checks; changed
        // in the finished file, it would fail the CRC before the name was looked at.
        memcpy(save.payload + 100, stored, strlen(stored));
        ASSERT_TRUE(mivo_save_write(&save, path.c_str()));
        ASSERT_TRUE(slot_read(&s, path.c_str()));
        EXPECT_STREQ(s.name, want) << stored;
    }
}

TEST(Slot, KeysFileCountsAndForms) {
    temp_dir dir;
    std::string path = dir.file("slot0.bin");
    ASSERT_TRUE(write_file_bytes(path, record_file()));
    mivo_input_map defaults;
    mivo_input_map_default(&defaults);
    auto acts = [](int n) {
        std::vector<std::pair<int, int>> v;
        // Apart from action 15, the key is 97 plus the action number, so a value found in the map
        // tells which action it was read from.
        for (int a = 0; a < n; a++) v.push_back({a == 15 ? 27 : 97 + a, -1});
        return v;
    };
    auto read = [&](const std::vector<u8> &keys) {
        write_file_bytes(path + ".keys", keys);
        mivo_slot s = empty_slot();
        s.rebind.pad[0] = 77;  // a rebind the file may or may not replace
        // The load succeeds whatever the keys file holds, since bad keys cost the player the
        // bindings and not the progress.
        EXPECT_TRUE(slot_read(&s, path.c_str()));
        return s;
    };

    mivo_slot s = read(keys_file(acts(16), 16));
    for (int a = 16; a < 20; a++) EXPECT_EQ(s.input.key[a][0], defaults.key[a][0]) << "count 16 keeps action " << a;
    EXPECT_EQ(s.input.key[3][0], 97 + 3);
    EXPECT_EQ(s.rebind.pad[0], 256) << "valid rebinds are taken";

    // With 12 actions in the file, 16..19 copy actions 3..6, so action 16 gets 97 + 3 = 100 rather
    // than its default, while action 12 keeps its default.
    s = read(keys_file(acts(12), 12));
    for (int a = 16; a < 20; a++)
        EXPECT_EQ(s.input.key[a][0], s.input.key[a - 13][0]) << "count 12 empties action " << a << ", filled from its battle direction";
    EXPECT_EQ(s.input.key[12][0], defaults.key[12][0]);

    // 21 actions: the 21st is read past, so the rebinds after it are still found.
    std::vector<std::pair<int, int>> more = acts(20);
    more.push_back({98, 99});
    // The rebinds start at 8 + 21 * 8 = 176. A reader that stopped after 20 pairs would take 98
    // and 99 as the first rebind, and pad[2] would come out as 512 instead of 1024.
    s = read(keys_file(more, 21));
    EXPECT_EQ(s.input.key[19][0], 97 + 19);
    EXPECT_EQ(s.rebind.pad[2], 1024);

    // Too large a count rejects the whole file, even though 20 good pairs follow it. 0xFFFFFFFF
    // would be -1 as a signed number, and its size in bytes overflows 32 bits.
    for (u32 count : {65u, 0xFFFFFFFFu}) {
        s = read(keys_file(acts(20), count));
        EXPECT_EQ(memcmp(&s.input, &defaults, sizeof defaults), 0) << "count " << count << " keeps the defaults";
        EXPECT_EQ(s.rebind.pad[0], 77) << "count " << count << " reads no rebinds";
    }
    std::vector<u8> cut = keys_file(acts(20), 20);
    // 8 header bytes, five whole pairs and 3 bytes come to 51, so the cut falls inside the first
    // key of action 5.
    cut.resize(8 + 5 * 8 + 3);
    s = read(cut);
    EXPECT_EQ(s.input.key[4][0], 97 + 4) << "actions before the cut are applied";
    EXPECT_EQ(s.input.key[5][0], defaults.key[5][0]);
    EXPECT_EQ(s.rebind.pad[0], 77);

    // Rebinds that repeat a pad button are refused; a missing keys file gives the defaults.
    std::vector<u8> dup = keys_file(acts(20), 20, false);
    for (int v : {40, 256, 41, 256, 42, 1024}) dup.push_back((u8)v), dup.push_back((u8)(v >> 8)), dup.push_back(0), dup.push_back(0);
    // One repeated button refuses all three rebinds, so pad[0] keeps 77 although its own value 256
    // is valid.
    s = read(dup);
    EXPECT_EQ(s.rebind.pad[0], 77);
    // The face keys' fields are read past: the keyboard's face keys are the input map's.
    std::vector<u8> any_keys = keys_file(acts(20), 20, false);
    // The key fields hold -1 twice and an arbitrary 7; neither the repeat nor the values may stop
    // the pad buttons from being taken.
    for (int v : {-1, 256, -1, 512, 7, 1024}) {
        u8 b[4];
        wr32(b, (u32)v);
        any_keys.insert(any_keys.end(), b, b + 4);
    }
    s = read(any_keys);
    EXPECT_EQ(s.rebind.pad[0], 256) << "face rebinds refused for the keys beside them";
    remove((path + ".keys").c_str());
    s = empty_slot();
    // The stray key shows that a missing file puts the defaults in place and does not just leave
    // the map as it was.
    s.input.key[3][0] = 5;
    ASSERT_TRUE(slot_read(&s, path.c_str()));
    EXPECT_EQ(memcmp(&s.input, &defaults, sizeof defaults), 0);

    // The older form: key -> action pairs; actions outside 0..19 are ignored.
    std::vector<u8> old;
    auto put = [&](s32 v) {
        u8 b[4];
        wr32(b, (u32)v);
        old.insert(old.end(), b, b + 4);
    };
    // This form has no "ACT1" mark: the file opens with the number of pairs, and each pair is the
    // key first, then the action.
    put(4);
    for (auto [key, action] : {std::pair{'q', 3}, {'w', 25}, {'e', -7}, {1000, 4}}) put(key), put(action);
    s = read(old);
    EXPECT_TRUE(mivo_input_map_has(&s.input, 3, 'q'));
    for (int a = 0; a < 20; a++) {
        // The default map may already bind these keys, so a binding counts as an error only where
        // the defaults lack it.
        EXPECT_FALSE(mivo_input_map_has(&s.input, a, 'w') && !mivo_input_map_has(&defaults, a, 'w')) << a;
        EXPECT_FALSE(mivo_input_map_has(&s.input, a, 'e') && !mivo_input_map_has(&defaults, a, 'e')) << a;
    }
}

TEST(Slot, RosterTextKeepsUnknownLinesWithinItsLimit) {
    roster_codes codes;
    const mivo_slot_roster roster = in_force();
    temp_dir dir;
    std::string path = dir.file("slot0.bin");
    std::string text = "ADD1 1 4 500 900\n"
                       "D3 1 9 9 9\n"                          // a disc dancer: ignored
                       "ADD2 x 1 2 3\n"                        // does not parse
                       "OLD 1 2 3 4\n" +
                       std::string(130, 'Z') + " 1 2 3 4\n" +   // past 127 characters
                       "ADD4 0 1 2 99999999999\n";              // a number past 32 bits
    ASSERT_TRUE(write_text(path + ".roster", text));
    mivo_slot s = empty_slot();
    char kept_text[MIVO_ROSTER_KEEP];
    roster_read(&s, kept_text, path.c_str(), &roster);
    EXPECT_EQ(s.progress.records.cleared[14], 1);
    EXPECT_EQ(s.progress.dancer[14].total_score, 900);
    EXPECT_EQ(s.progress.dancer[3].played, 0);
    EXPECT_EQ(s.progress.dancer[15].played, 0);
    // A number that does not fit refuses the whole line instead of being cut down to 32 bits.
    EXPECT_EQ(s.progress.dancer[17].total_score, 0);
    // A line is kept when it parses and its code is unknown. Broken or overlong lines and those of
    // known dancers are not carried over.
    EXPECT_STREQ(kept_text, "OLD 1 2 3 4\n");

    std::string many;
    // The 400 lines come to 7490 bytes, well past the limit. Whole lines that fit in 4095 bytes
    // number 221 and take 4089, which is why the length must lie above 4000.
    for (int i = 0; i < 400; i++) many += "UNKNOWN" + std::to_string(i) + " 0 0 0 0\n";
    ASSERT_TRUE(write_text(path + ".roster", many));
    roster_read(&s, kept_text, path.c_str(), &roster);
    size_t kept = strlen(kept_text);
    EXPECT_LE(kept, 4095u);
    EXPECT_GT(kept, 4000u);
    EXPECT_EQ(many.compare(0, kept, kept_text), 0) << "whole lines are kept in order";
}

TEST(Slot, RosterFileOnlyWhenItHoldsSomething) {
    const mivo_slot_roster roster = in_force();
    temp_dir dir;
    std::string path = dir.file("slot0.bin");
    mivo_slot s = empty_slot();
    ASSERT_TRUE(write_text(path + ".roster", "OLD 1 2 3 4\n"));
    // The old file has to go, or the next load would bring its lines back.
    EXPECT_TRUE(roster_write(&s, path.c_str(), "", &roster));
    EXPECT_FALSE(file_exists(path + ".roster")) << "nothing to hold removes the old file";
    // Kept lines are reason enough to write the file, even when no added dancer has anything to
    // store.
    EXPECT_TRUE(roster_write(&s, path.c_str(), "KEPT 1 1 1 1\n", &roster));
    EXPECT_EQ(read_text(path + ".roster"), "KEPT 1 1 1 1\n");
    EXPECT_FALSE(file_exists(path + ".roster.tmp"));
}

TEST(Slot, WritesIntoAnUnusableFolderFailAndKeepTheOldFiles) {
    const mivo_slot_roster roster = in_force();
    temp_dir dir;
    ASSERT_TRUE(write_text(dir.file("file"), "x"));
    // A path through a regular file fails for every user, whereas a folder without write
    // permission would still let root write.
    std::string inside = dir.file("file") + "/slot0.bin";  // a folder that is a file
    mivo_slot s = empty_slot();
    EXPECT_FALSE(slot_write(&s, inside.c_str()));
    EXPECT_FALSE(roster_write(&s, inside.c_str(), "A 1 1 1 1\n", &roster));
    std::string path = dir.file("slot0.bin");
    ASSERT_TRUE(slot_write(&s, path.c_str()));
    // The name alone is MIVO_PATH_MAX long, so the full path cannot fit. It must be refused, not
    // shortened, because a shortened path names a different file.
    std::string longer(MIVO_PATH_MAX, 'a');
    EXPECT_FALSE(slot_write(&s, (dir.path + "/" + longer).c_str())) << "a path too long for its buffer is refused";
}

TEST(Slot, LastChoicesAreRangeChecked) {
    roster_codes codes;
    mivo_slot s = empty_slot();
    // Id 16 lies between used ids but has no code, so a range check is not enough: the id must
    // also belong to a dancer in the roster.
    const std::pair<int, int> dancers[] = {{-1, -1}, {0, 0}, {14, 14}, {16, -1}, {63, -1}, {64, -1}, {-5, -1}, {1 << 30, -1}};
    for (auto [stored, want] : dancers) {
        s.progress.last_dancer = stored;
        EXPECT_EQ(mivo_progress_last_dancer(&s.progress), want) << stored;
    }
    for (int stored : {-1, -100, 1 << 30}) {
        s.progress.last_stage = stored;
        EXPECT_EQ(mivo_progress_last_stage(&s.progress), -1) << stored;
    }
    s.progress.last_stage = 0;
    // The result depends on whether this process has a content with stages; with none, even stage
    // 0 is out of range.
    EXPECT_EQ(mivo_progress_last_stage(&s.progress), mivo_content_stage_count() > 0 ? 0 : -1);
    EXPECT_EQ(mivo_progress_last_dancer(nullptr), -1);
}

TEST(Slot, ModsAndGoofsBytesAreRangeChecked) {
    // Out-of-range choices fall to 0 (the 5 in the first row, the 7 in the second), while any
    // nonzero flag becomes 1, such as the 9. In the third row the first bytes are wrong, so the
    // values after them are ignored and defaults result.
    struct row {
        u8 mods[8], goofs[4];
        mivo_mods want;
    } rows[] = {
        {{77, 2, 5, 1, 9, 0, 3, 6}, {71, 4, 3, 3}, {{2, 0}, {1, 1}, {0, 1}, 6, 1, 1, 2, 0, 1}},
        {{77, 0, 0, 0, 0, 0, 0, 7}, {71, 0, 2, 0}, {{0, 0}, {0, 0}, {0, 0}, 0, 0, 0, 1, 0, 1}},
        {{76, 2, 2, 1, 1, 1, 1, 3}, {70, 1, 3, 2}, {{0, 0}, {0, 0}, {0, 0}, 0, 0, 0, 1, 0, 0}},
    };
    for (const row &r : rows) {
        // m is not initialised, so the two unpacks together must set every byte that memcmp
        // compares.
        mivo_mods m;
        mivo_mods_unpack(&m, r.mods);
        mivo_mods_unpack_goofs(&m, r.goofs);
        EXPECT_EQ(memcmp(&m, &r.want, sizeof m), 0) << "mods " << (int)r.mods[0] << " goofs " << (int)r.goofs[0];
    }
    mivo_records rec{};
    u8 payload[256] = {};
    payload[16] = 7;
    payload[33] = 200;
    // Added dancers have their cleared flags in the roster text, so unpacking the record must not
    // wipe them. Nonzero bytes become 1: 7 at byte 16, and 200 at byte 33, which is 20 + 13.
    rec.cleared[40] = 1;
    mivo_records_unpack(&rec, payload);
    EXPECT_EQ(rec.clear_a, 1);
    EXPECT_EQ(rec.cleared[13], 1);
    EXPECT_EQ(rec.cleared[40], 1) << "flags past the record's 14 are left alone";
}
