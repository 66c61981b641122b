// fuzz_slot_files.cpp -- one save slot's record, keys file and roster text from arbitrary
// bytes. Two little-endian u16 give the record's and the keys file's lengths; the rest is the
// roster. Besides never crashing, a slot read and written once must read back to the same
// files: what the reader accepts settles at once.
#include "saves/slot_internal.h"

#include "script/roster.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

const std::string &scratch(const char *what) {
    static std::string base = [] {
        const char *dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        return std::string(dir) + "/fuzz_slot." + std::to_string(getpid());
    }();
    static std::string names[2] = {base + ".in", base + ".out"};
    return what[0] == 'i' ? names[0] : names[1];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static mivo_slot_roster roster = [] {
        mivo_roster_set_code(0, "D0");
        mivo_roster_set_code(14, "ADD1");
        mivo_roster_set_code(16, "ADD3");
        mivo_slot_roster r{};
        slot_roster_take(&r);
        return r;
    }();
    if (size < 4) return 0;
    size_t rec = rd16(data), keys = rd16(data + 2);
    data += 4, size -= 4;
    rec = rec < size ? rec : size;
    keys = keys < size - rec ? keys : size - rec;
    const std::string &in = scratch("in"), &out = scratch("out");
    mivo_write_file(in.c_str(), data, rec, false);
    mivo_write_file((in + ".keys").c_str(), data + rec, keys, false);
    mivo_write_file((in + ".roster").c_str(), data + rec + keys, size - rec - keys, false);

    mivo_slot s;
    mivo_slot_reset(&s);
    bool read = slot_read(&s, in.c_str());
    static char kept[MIVO_ROSTER_KEEP], kept_again[MIVO_ROSTER_KEEP];
    roster_read(&s, kept, in.c_str(), &roster);
    if (read && slot_write(&s, out.c_str()) && roster_write(&s, out.c_str(), kept, &roster)) {
        u64 first = slot_files_fingerprint(&s, kept, &roster);
        mivo_slot again;
        mivo_slot_reset(&again);
        if (!slot_read(&again, out.c_str())) {
            fprintf(stderr, "fuzz_slot_files: a written slot does not read\n");
            abort();
        }
        roster_read(&again, kept_again, out.c_str(), &roster);
        if (slot_files_fingerprint(&again, kept_again, &roster) != first) {
            fprintf(stderr, "fuzz_slot_files: the slot read back writes differently\n");
            abort();
        }
    }
    for (const char *suffix : {"", ".keys", ".roster"}) {
        remove((in + suffix).c_str());
        remove((out + suffix).c_str());
    }
    return 0;
}
