// overlay.h -- calls one routine of a game overlay (a DBI file loaded above the executable) in
// the interpreter the way the game would: calls into the graphics library's primitive set-up
// routines are carried out and reported, calls into chosen ranges of the executable are
// interpreted, and every other call into the executable returns at once with a value the
// caller chooses. Also walks a packed run of drawing primitives built in memory.
//
// DBI file: "DBI_", 12 header bytes that are not read, then the overlay's bytes.
// Per interpreter on the calling thread; the primitive set-up addresses are mapped to the
// current edition through the calling thread's overlay state (game/region.h).
#pragma once

#include "emu/mips.h"

enum : u32 {
    MIVO_DBI_HEADER = 16,          // bytes before an overlay's image in its DBI file
    MIVO_OVL_STACK = 0x801FFC00,   // sp at the start of a call
    MIVO_OVL_RETURN = 0xDEADBEEC,  // ra at the start of a call: reaching it ends the call
};

// One range {from, to} (to exclusive) of the executable whose code is interpreted.
struct mivo_ovl_range {
    u32 from, to;
};

// One call's settings, filled by the caller.
struct mivo_ovl_run {
    u32 code_lo, code_hi;    // the overlay's code range (edition addresses), hi exclusive
    u32 max_instructions;    // the call's budget of steps (as executed counts them)
    // Told of each primitive set up through the intercepted library routines.
    void (*on_setpoly)(void *user, u32 prim, u8 code);
    // Told when the routine reaches the executable below the stub limit (before the call is
    // handled); it may change the interpreter's state.
    void (*on_exe_call)(void *user, mivo_mips *m);
    void *user;                      // handed to the callbacks
    const mivo_ovl_range *native;    // executable ranges to interpret, tested in order
    u32 native_count;
    u32 (*stub_value)(void *user, u32 addr);  // r[2] of a stubbed call (0 without it)
    u32 stub_hi;             // calls into 0x80010000..stub_hi - 1 are stubbed; 0: code_lo
    u64 executed;            // out: steps the call counted: instructions, stub and set-up answers
};

// A primitive found in memory: its address, code byte and size in bytes (tag included).
struct mivo_ovl_prim {
    u32 addr;
    u8 code;
    u8 size;
};

// Copies the executable's bytes after its 2048-byte header to 0x80010000 and the DBI file's
// bytes after its header to load_base; *code_size = dbi_size - 16. False, loading nothing, on
// an executable under 2048 bytes, a DBI file under 16 bytes or without its magic; false also
// when the memory cap stopped the copy.
bool mivo_ovl_load(mivo_mips *m, const u8 *exe, size_t exe_size, const u8 *dbi, size_t dbi_size,
                   u32 load_base, u32 *code_size);
// Calls entry with a0: null when it returned, else the failure text (the interpreter's fault).
const char *mivo_ovl_call(mivo_mips *m, mivo_ovl_run *run, u32 entry, u32 a0);
// The primitives packed from base on, at most max of them.
u32 mivo_ovl_prims(const mivo_mips *m, u32 base, mivo_ovl_prim *out, u32 max);
