// Fuzz target: a stage overlay of any bytes and a disc descriptor of any text through the stage
// extraction: the floor and light runs in the interpreter, the retarget and table reads and the
// descriptor marking end with an answer, never a crash, and every failed floor names a reason.
// The input is the descriptor up to its first line feed, then the overlay's body.
#include "extract/floor.h"
#include "extract/stage_file.h"
#include "extract/stage_lights.h"
#include "extract/stage_tables.h"
#include "game/region.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr u32 BASE = 0x80010000, OVERLAY = 0x801E182C;

void put32(std::vector<u8> &exe, u32 addr, u32 v) { wr32(exe.data() + 2048 + (addr - BASE), v); }

// An executable whose stage 0 runs its setup at the overlay's start and its frame routine 64
// bytes on, with its texture records in free memory.
const std::vector<u8> &executable() {
    static const std::vector<u8> exe = [] {
        std::vector<u8> e(2048 + (0x80097A30 - BASE), 0);
        memcpy(e.data(), "PS-X EXE", 8);
        put32(e, 0x8005901C, OVERLAY);
        put32(e, 0x80056DD0, OVERLAY + 64);
        put32(e, 0x80058FEC, 0x80180000);
        put32(e, 0x80097A2C, 0x80180000);
        put32(e, 0x8003A7DC, 0x24040030);
        put32(e, 0x8003AA38, 0x24050048);
        return e;
    }();
    return exe;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0 || size > 1 << 16) return 0;
    mivo_region_set(MIVO_REGION_PAL);
    mivo_extract_set_budget(20000);  // looping inputs end quickly
    const u8 *nl = (const u8 *)memchr(data, '\n', size);
    const size_t text_len = nl ? (size_t)(nl - data) : 0;
    const std::string text((const char *)data, text_len);
    std::vector<u8> dbi = {'D', 'B', 'I', '_', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    dbi.insert(dbi.end(), data + (nl ? text_len + 1 : 0), data + size);
    const size_t body = dbi.size() - 16;

    std::vector<u8> marks(body, 0);
    mivo_stage_mark_descriptor(marks.data(), marks.size(), text.c_str());

    mivo_light_retarget retargets[MIVO_CONTENT_RETARGETS];
    mivo_table_def tables[MIVO_CONTENT_TABLES];
    for (const char *code : {"TUMI", "ZEFA", "ORVO", "QUEX", "GOTA"}) {
        if (mivo_extract_light_retargets(dbi.data(), dbi.size(), code, retargets, MIVO_CONTENT_RETARGETS) >
            MIVO_CONTENT_RETARGETS)
            __builtin_trap();
        if (mivo_extract_stage_tables(dbi.data(), dbi.size(), code, tables, MIVO_CONTENT_TABLES) > MIVO_CONTENT_TABLES)
            __builtin_trap();
    }

    const std::vector<u8> &exe = executable();
    auto floor = std::make_unique<mivo_floor_def>();
    char why[MIVO_FLOOR_ERR];
    const bool ok = mivo_extract_floor(exe.data(), exe.size(), dbi.data(), dbi.size(), 0, floor.get(), why, sizeof why);
    if (ok != floor->present || (!ok && !why[0])) __builtin_trap();
    if (ok && (floor->cols * floor->rows > MIVO_CONTENT_FLOOR_TILES || floor->step <= 0)) __builtin_trap();
    mivo_lights_def set, alt;
    mivo_extract_stage_lights(exe.data(), exe.size(), dbi.data(), dbi.size(), 0, &set, &alt);
    return 0;
}
