// mips.h -- an interpreter of the game's R3000 code: the integer instruction set with branch
// delay slots, a sparse 32-bit memory and the geometry coprocessor's register moves and
// commands (gte.h). It is not a console emulator: no exceptions, interrupts, timers, caches or
// load delays; an instruction outside the modelled set stops the run with a fault text.
//
// Ownership: the caller owns a mivo_mips (on its stack or heap) and releases its memory with
// mivo_mips_free. One interpreter is used by one thread; separate interpreters share nothing.
//
// Memory: 1024 page tables of 1024 pages of 4096 bytes, created zero-filled on first write and
// kept until mivo_mips_free; unwritten memory reads as 0. Addresses are used as they are
// (0x80010000 and 0xA0010000 are different memory). At most MIVO_MIPS_MAX_PAGES pages exist:
// a store of the interpreted code that would create one more stops the run with a fault that
// names the store's address, so a runaway routine cannot exhaust the host.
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

// Zeroes the interpreter and selects the GTE model (the real model also sets its control
// registers' start values). Always true.
bool mivo_mips_init(mivo_mips *m, mivo_gte_model gte);
// Frees every page, page table and the tag table, and zeroes the interpreter (null is fine).
void mivo_mips_free(mivo_mips *m);
// Copies size bytes to memory from base on; false when pages could not all be made (the
// memory cap or an allocation failure), the bytes up to there being copied.
bool mivo_mips_load(mivo_mips *m, u32 base, const void *data, size_t size);

// Direct memory access for the caller (no on_store32; a write that needs a page that cannot be
// made is dropped).
u8 mivo_mips_rb(const mivo_mips *m, u32 a);
void mivo_mips_wb(mivo_mips *m, u32 a, u8 v);
// The little-endian value of n bytes (1..4) at a / writes the low n bytes of v there.
u32 mivo_mips_r(const mivo_mips *m, u32 a, int n);
void mivo_mips_w(mivo_mips *m, u32 a, u32 v, int n);

// Runs from pc while pc lies in lo..hi - 1 and fewer than max instructions were counted (a
// taken branch with its delay slot counts 1). Answers the count; *ok becomes false on a fault,
// with fault set and pc left at the faulting instruction (at the branch for a fault in its
// delay slot). ok may be null.
u32 mivo_mips_run(mivo_mips *m, u32 lo, u32 hi, u32 max, bool *ok);
// Executes the instruction at pc (a taken branch together with its delay slot); false on a
// fault.
bool mivo_mips_step(mivo_mips *m);

// The vector in c2[base_reg] (x low half, y high half) and c2[base_reg + 1] (z, low half).
void mivo_mips_vertex(const mivo_mips *m, int base_reg, s16 out[3]);
// The source vertex of a tag word (gte.h): true and out set when w names a tag made so far.
bool mivo_mips_detag(const mivo_mips *m, u32 w, s16 out[3]);
