// exe.cpp -- reads of the boot executable. An edition address A lies at file offset
// A - 0x80010000 + 0x800 (modulo 2^32); the header's own load address is not consulted.
#include "game/exe.h"

#include "game/region.h"

#include <cstring>
#include <string>

namespace {

// Eight characters with no terminator, so sizeof MAGIC is exactly the length compared.
constexpr char MAGIC[8] = {'P', 'S', '-', 'X', ' ', 'E', 'X', 'E'};

bool valid(const u8 *data, size_t size) {
    // The size test comes before memcmp, so a short buffer is never read past its end.
    return data && size >= MIVO_EXE_HEADER && memcmp(data, MAGIC, sizeof MAGIC) == 0;
}

// The file bytes of len bytes at edition address a, or null.
const u8 *at_edition(const mivo_exe *e, u32 a, u32 len) {
    if (!e || !e->data) return nullptr;
    // Signed 64-bit arithmetic keeps an address below the base from wrapping: 0x80010010 gives
    // offset 0x810, while 0x8000FFFF gives 0x7FF, inside the header, and is refused below.
    s64 off = (s64)a - (s64)MIVO_EXE_BASE + (s64)MIVO_EXE_HEADER;
    if (off < (s64)MIVO_EXE_HEADER || off + (s64)len > (s64)e->size) return nullptr;
    return e->data + off;
}

}  // namespace

const u8 *mivo_exe_file(mivo_assets *assets, size_t *size) {
    if (size) *size = 0;
    const char *name = mivo_region_exe_name(mivo_region_get());
    const u8 *f = mivo_assets_file(assets, name, size);
    // The first lookup may have left its own value in size; this second one gets the same pointer.
    if (!f) f = mivo_assets_file(assets, (std::string(name) + ";1").c_str(), size);
    return f;
}

bool mivo_exe_open(mivo_exe *e, mivo_assets *assets) {
    size_t size = 0;
    const u8 *f = mivo_exe_file(assets, &size);
    // A null f from a failed lookup is refused by the header check, which leaves e cleared.
    return mivo_exe_from_bytes(e, f, size);
}

bool mivo_exe_from_bytes(mivo_exe *e, const u8 *data, size_t size) {
    if (!e) return false;
    *e = mivo_exe{};
    if (!valid(data, size)) return false;
    e->data = data;
    e->size = size;
    return true;
}

bool mivo_exe_has(const mivo_exe *e, u32 vaddr, u32 len) { return at_edition(e, mivo_ra(vaddr), len) != nullptr; }

const u8 *mivo_exe_bytes(const mivo_exe *e, u32 vaddr, u32 len) { return at_edition(e, mivo_ra(vaddr), len); }

u8 mivo_exe_u8(const mivo_exe *e, u32 vaddr) {
    const u8 *p = mivo_exe_bytes(e, vaddr, 1);
    // 0 also stands for an unreadable byte, so a caller that must tell the two apart asks
    // mivo_exe_has first, as mivo_steps_read does.
    return p ? *p : 0;
}

s8 mivo_exe_s8(const mivo_exe *e, u32 vaddr) { return (s8)mivo_exe_u8(e, vaddr); }

u16 mivo_exe_u16(const mivo_exe *e, u32 vaddr) {
    const u8 *p = mivo_exe_bytes(e, vaddr, 2);
    return p ? rd16(p) : 0;
}

s16 mivo_exe_s16(const mivo_exe *e, u32 vaddr) { return (s16)mivo_exe_u16(e, vaddr); }

u32 mivo_exe_u32(const mivo_exe *e, u32 vaddr) {
    const u8 *p = mivo_exe_bytes(e, vaddr, 4);
    return p ? rd32(p) : 0;
}

u32 mivo_exe_ptr(const mivo_exe *e, u32 vaddr) {
    const u8 *p = mivo_exe_bytes(e, vaddr, 4);
    // An unreadable pointer gives 0, which read_match_set takes as the end of a slot's records.
    return p ? mivo_ra_pal(rd32(p)) : 0;
}

void mivo_exe_string(const mivo_exe *e, u32 vaddr, char *out, size_t n) {
    if (!out || n == 0) return;
    size_t i = 0;
    // i + 1 < n keeps one byte for the terminator; with n = 1 nothing is copied and out is just
    // the NUL.
    for (; i + 1 < n; i++) {
        const u8 *p = mivo_exe_bytes(e, vaddr + (u32)i, 1);
        if (!p || *p == 0) break;
        out[i] = (char)*p;
    }
    out[i] = 0;
}

bool mivo_exe_table_text(const mivo_exe *e, u32 table, int index, char *out, size_t n) {
    if (!out || n == 0) return false;
    out[0] = 0;
    if (index < 0) return false;
    // Widened before multiplying, so a large index cannot wrap to a low address; index 3 reads at
    // table + 12.
    s64 slot = (s64)table + 4 * (s64)index;
    if (slot > 0xFFFFFFFFll) return false;
    const u8 *p = mivo_exe_bytes(e, (u32)slot, 4);
    if (!p) return false;
    // The stored pointer is the current edition's address of the text.
    const u8 *text = at_edition(e, rd32(p), 1);
    if (!text) return false;
    // At least 1, since at_edition has just confirmed the text's first byte.
    size_t room = (size_t)(e->data + e->size - text);
    size_t k = 0;
    while (k + 1 < n && k < room && text[k]) k++;
    memcpy(out, text, k);
    // k is at most n - 1 here, so the terminator fits.
    out[k] = 0;
    return true;
}
