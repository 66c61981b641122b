// fuzz_exe_tables.cpp -- the executable's tables read from a fuzzed PS-X EXE: the game data
// (ladders, moves and their step sequences, match sets, names), step sequences at addresses
// the input picks, the camera director's tables and the HUD art's cut records. The input is the
// file itself, and tiled over a file long enough to hold every table, for every edition: what
// is read is either refused or stays within its counted fields.
#include "round/hud_art.h"
#include "game/camdir.h"
#include "game/data.h"
#include "game/exe.h"
#include "game/region.h"

#include "fuzz_reader.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr size_t TILED = 0xA0000;  // past the highest table of any edition

void check(const std::vector<u8> &file, fuzz_reader r) {
    mivo_exe e;
    if (!mivo_exe_from_bytes(&e, file.data(), file.size())) return;
    static mivo_data d;
    if (mivo_data_load(&d, &e)) {
        for (const mivo_steps &s : d.move_steps)
            if (s.len > MIVO_STEPS_MAX) abort();
        for (int i = 0; i < MIVO_DATA_DANCERS; i++)
            if (!memchr(d.name[i], 0, sizeof d.name[i])) abort();
        if (d.ladder_rows > MIVO_DATA_LADDERS) abort();
        mivo_data_load_lang(&d, &e);
        if (!memchr(d.miss, 0, sizeof d.miss)) abort();
    }
    mivo_data_free(&d);
    for (int i = 0; i < 8; i++) {
        mivo_steps s;
        if (mivo_steps_read(&e, MIVO_EXE_BASE + r.u32v() % (u32)file.size(), &s) && s.len > MIVO_STEPS_MAX) abort();
    }
    static mivo_camdir c;
    mivo_camdir_load(&c, &e);
    static mivo_hud_art a;
    a = mivo_hud_art{};
    u8 index[64 * 64];
    for (size_t i = 0; i < sizeof index; i++) index[i] = r.u8v();
    mivo_hud_art_read_exe(&a, &e, (r.u8v() & 1) ? index : nullptr, 64, 64);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > 65536) return 0;
    std::vector<u8> file(data, data + size);
    if (file.size() < MIVO_EXE_HEADER) file.resize(MIVO_EXE_HEADER);
    memcpy(file.data(), "PS-X EXE", 8);
    std::vector<u8> tiled(TILED);
    for (size_t i = MIVO_EXE_HEADER; i < TILED; i++) tiled[i] = data[(i - MIVO_EXE_HEADER) % size];
    memcpy(tiled.data(), "PS-X EXE", 8);
    for (mivo_region reg : {MIVO_REGION_PAL, MIVO_REGION_NTSC_U, MIVO_REGION_JA}) {
        mivo_region_set(reg);
        check(file, fuzz_reader{data, size});
        check(tiled, fuzz_reader{data, size});
    }
    mivo_region_set(MIVO_REGION_PAL);
    return 0;
}
