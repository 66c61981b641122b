// fuzz_records.cpp -- the story records, the gameplay mods and their extras read from an arbitrary
// 256-byte save record. What is read must settle at once: packed into a fresh record and read
// back, every field is the same, and packing that again writes the same bytes.
#include "battle/records.h"
#include "saves/save.h"
#include "saves/slot.h"

#include <cstdlib>
#include <cstring>

namespace {

struct read_back {
    mivo_records r;
    mivo_mods m;
};

read_back read(const u8 *rec) {
    read_back b;
    mivo_records_init(&b.r);
    mivo_records_unpack(&b.r, rec);
    mivo_mods_unpack(&b.m, rec + MIVO_SAVE_MODS_OFFSET);
    mivo_mods_unpack_goofs(&b.m, rec + MIVO_SAVE_GOOFS_OFFSET);
    return b;
}

void write(const read_back &b, u8 *rec) {
    mivo_records_pack(&b.r, rec);
    mivo_mods_pack(&b.m, rec + MIVO_SAVE_MODS_OFFSET);
    mivo_mods_pack_goofs(&b.m, rec + MIVO_SAVE_GOOFS_OFFSET);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    u8 rec[MIVO_SAVE_PAYLOAD_SIZE] = {};
    if (size) memcpy(rec, data, size < sizeof rec ? size : sizeof rec);
    read_back first = read(rec);
    // Every value read is one the named mods accept.
    const char *names[MIVO_MODS_NAMED] = {"player_attacks", "cpu_attacks", "player_start", "cpu_start",
                                          "player_growth",  "cpu_growth",  "limit",        "broken",
                                          "self_attack",    "giant",       "free_play_curve", "stage_order"};
    for (const char *n : names) {
        int v = mivo_mods_get(&first.m, n);
        if (v < 0 || v >= mivo_mods_count(n)) abort();
    }
    u8 once[MIVO_SAVE_PAYLOAD_SIZE] = {}, twice[MIVO_SAVE_PAYLOAD_SIZE] = {};
    write(first, once);
    read_back second = read(once);
    write(second, twice);
    if (memcmp(&first, &second, sizeof first) || memcmp(once, twice, sizeof once)) abort();
    mivo_mods_any(&first.m);
    return 0;
}
