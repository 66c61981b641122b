// exe.h -- typed reads of the game's boot executable at PAL addresses, in whichever edition the
// disc is: every address is mapped to the current edition (region.h) before it is read.
//
// A mivo_exe is a view: it owns nothing. Over the assets it views the file in their cache,
// valid until 64 further files have entered the cache; over caller bytes, while the caller
// keeps them. Reads keep no state of their own and may run on any thread (they depend on the
// thread's overlay state only for dancer-slot and stage addresses). A read outside the file
// answers 0, false, null or an empty text.
#pragma once

#include "format/assets.h"

enum : u32 {
    MIVO_EXE_HEADER = 2048,       // bytes of the PS-X EXE header before the program image
    MIVO_EXE_BASE = 0x80010000,   // where the program image loads
};

// A view of a whole PS-X EXE file.
struct mivo_exe {
    const u8 *data;  // the file, header included (not owned)
    size_t size;     // its bytes
};

// The current edition's boot executable through the assets' cache (or its name with ";1"
// appended when the plain name is not found); null when neither is found.
const u8 *mivo_exe_file(mivo_assets *assets, size_t *size);
// Views that file; false (e cleared) unless it holds at least the header and begins
// "PS-X EXE".
bool mivo_exe_open(mivo_exe *e, mivo_assets *assets);
// Views bytes the caller holds, with the same checks.
bool mivo_exe_from_bytes(mivo_exe *e, const u8 *data, size_t size);

// len bytes at a PAL address exist in the file (the address mapped once, at its start).
bool mivo_exe_has(const mivo_exe *e, u32 vaddr, u32 len);
// A pointer into the file at a PAL address for len bytes, or null.
const u8 *mivo_exe_bytes(const mivo_exe *e, u32 vaddr, u32 len);
u8 mivo_exe_u8(const mivo_exe *e, u32 vaddr);
s8 mivo_exe_s8(const mivo_exe *e, u32 vaddr);
u16 mivo_exe_u16(const mivo_exe *e, u32 vaddr);
s16 mivo_exe_s16(const mivo_exe *e, u32 vaddr);
u32 mivo_exe_u32(const mivo_exe *e, u32 vaddr);
// The pointer stored at a PAL address, turned back into a PAL address; 0 when unreadable.
u32 mivo_exe_ptr(const mivo_exe *e, u32 vaddr);
// Copies the NUL-terminated text at a PAL address into out[n] (n >= 1), each byte's address
// mapped by itself; stops at a NUL, an unreadable byte or after n - 1 bytes; always terminated.
void mivo_exe_string(const mivo_exe *e, u32 vaddr, char *out, size_t n);
// Entry `index` of a table of text pointers at a PAL address: the pointer stored at
// table + 4 x index names a text whose bytes are copied into out[n] up to the first zero byte,
// the end of the file or n - 1 bytes, always terminated. Addresses are worked in signed 64-bit
// arithmetic and checked against the file, so a hostile pointer can neither wrap nor reach
// outside it. False (out empty) when the table entry or the text's start lies outside the file.
bool mivo_exe_table_text(const mivo_exe *e, u32 table, int index, char *out, size_t n);
