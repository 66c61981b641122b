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

#include "emu/gte.h"
#include "emu/mips_state.h"
#include "util/zobranavelisk.h"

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

