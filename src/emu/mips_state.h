// mips_state.h -- the interpreter's record: registers, sparse memory, the geometry
// coprocessor's registers and tag table, and the hooks. The interpreter (mips.h) and the
// coprocessor's models (gte.h) both work on it; neither needs the other's header for it.
#pragma once

#include "util/zobranavelisk.h"

enum : u32 {
    MIVO_MIPS_PAGE = 4096,           // bytes of a memory page
    MIVO_MIPS_MAX_PAGES = 16384,     // pages at most: 64 MiB, 32 times the console's memory
    MIVO_MIPS_FAULT = 96,            // characters of a fault text, NUL included
    MIVO_GTE_MAX_TAGS = 128 * 128,   // distinct tag words (gte.h)
};

// Which model of the geometry coprocessor an interpreter uses (gte.h).
typedef int mivo_gte_model;
enum {
    MIVO_GTE_TAG = 0,   // transforms answer tag words naming their source vertices
    MIVO_GTE_REAL = 1,  // transforms are computed
};

struct mivo_mips;
// Offered every coprocessor 2 command (the word's low 25 bits) first; true: it was handled.
typedef bool (*mivo_gte_hook)(mivo_mips *m, u32 cmd, void *user);
// Told of every 32-bit store of the interpreted code before it happens, with the address and
// the word as finally stored.
typedef void (*mivo_store32_fn)(void *user, u32 addr, u32 value);

struct mivo_mips {
    u8 **dir[1024];          // page tables by address bits 22-31; each holds 1024 pages or null
    u32 pages;               // pages created so far (at most MIVO_MIPS_MAX_PAGES)
    u32 r[32];               // general registers; r[0] is forced to 0 after every instruction
    u32 hi, lo;              // multiply and divide results
    u32 pc;                  // address of the next instruction
    u32 c2[32];              // geometry coprocessor data registers
    u32 cc[32];              // geometry coprocessor control registers (real model only)
    mivo_gte_model gte;      // MIVO_GTE_TAG or MIVO_GTE_REAL
    mivo_gte_hook hook;      // optional, offered every coprocessor 2 command first
    void *hook_user;
    mivo_store32_fn on_store32;  // optional, told of every 32-bit store of interpreted code
    void *store_user;
    s16 pending[3][3];       // tag model: source vertices of SXY0..SXY2
    bool pending_set[3];     // tag model: which of pending hold a vertex
    s16 *tags;               // tag model: 3 s16 per tag, mivo_alloc'd
    u32 tag_count, tag_cap;  // tags made; room in tags (256 at first, doubling)
    char fault[MIVO_MIPS_FAULT];  // the text of the last failure
    u32 fetch_tag;           // instruction fetch cache: page number + 1, 0 when empty
    const u8 *fetch_page;    // the cached page's bytes (a shared zero page for unwritten ones)
};
