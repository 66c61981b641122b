// extract_dancer.cpp -- the dancer runs: a fresh interpreter per run over the executable's text
// and the dancer's overlay, the dancer record laid out as the game's loader leaves it, and the
// routine called with the record in a0 until it returns to a marker address.
#include "extract/extract_dancer.h"

#include "emu/mips.h"
#include "format/archive.h"
#include "game/region.h"

#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace {

constexpr u32 OVERLAY = 0x801DA7E4;     // the dancer slot's overlay band (header included)
// Addresses in this block below 0x80110000, the stack and the return marker are used as they
// stand. The routine and table addresses are PAL ones and go through mivo_ra before they are
// compared or read.
constexpr u32 RECORD = 0x80100000;      // the dancer record
constexpr u32 NODES = 0x80100014;       // node record n at NODES + 256n
constexpr u32 NODE_SIZE = 256;
constexpr u32 MATRICES = 0x80102F14;    // node n's matrix at MATRICES + 32n
// The upper half is a tag and the lower half the node number, so a rest word that a routine moves
// to another node still tells where it came from: 0x52490005 is node 5's.
constexpr u32 REST = 0x52490000;        // node n's rest word REST + n
constexpr u32 NODE_MAP = 0x801036B4;    // 30 bytes
constexpr u32 SHADOWS = 0x801036D2;     // 20 bytes
constexpr u32 HEADS = 0x801036F2;       // 2 bytes
constexpr u32 STACK = 0x801FFC00;
// Lies above the overlay, so the run loop never takes it for executable code, and is tested before
// each step, so nothing is ever fetched from it.
constexpr u32 RETURN = 0xDEADBEEC;
constexpr u32 INIT = 0x80057F1C;        // per dancer: its routines
constexpr u32 POST_BUILD = 0x80057F8C;
constexpr u32 COMMAND = 0x8005940C;
constexpr u32 COMPANION_INIT = 0x801DAA68;
constexpr u32 COMPANION = 5;
constexpr u32 SIBLING = 0xE4, CHILD = 0xE8, THIRD = 0xEC, MATRIX = 0x28;
// Equal to NODES + THIRD (0x80100014 + 0xEC), so it must move with either of them.
constexpr u32 FIRST_CHAIN = 0x80100100;  // node 0's third link
constexpr u32 SHADOW_COMMAND_LAST = 65537;
constexpr int MAX_LOG = 256;
constexpr u32 RECORD_TABLES = 0x80057EAC;  // per dancer: its texture record table
constexpr u32 PLACES = 0x8005937C;         // per own texture: CLUT place word, image place word
constexpr u32 NAMED = 0x800591FC;          // the named texture records, 48 bytes each
constexpr u32 NAMED_MAX = 16;
constexpr u32 VRAM_COPY = 0x8004D198;      // the library routine that copies a VRAM rectangle
constexpr u32 BLINK_FIRST = 101, BLINK_LAST = 109;
constexpr u32 PALETTE_DANCER = 8;
constexpr u32 PALETTE_START = 0x801DBB14;
constexpr int OWN_TEXTURES = 3;

// An own texture's places in video memory.
struct own_tim {
    int x, y, w, h, cx, cy, crows;
    bool ok;
};

// The raw executable, the overlay and the dancer: what every run starts from.
struct dancer_code {
    const u8 *exe = nullptr;
    size_t exe_size = 0;
    std::vector<u8> overlay;
    u32 base = 0;  // where the overlay is loaded
    int id = 0;

    // The first test must come first: below base the unsigned subtraction would wrap to a large
    // offset.
    bool inside(u32 a) const { return a >= base && a - base < overlay.size(); }
    // A word of the executable's text at a PAL address (0 past the file).
    u32 exe_word(u32 pal) const {
        // The text follows a 2048-byte file header, so the address 0x80010000 reads file byte
        // 2048. The sum is 64 bits wide and is used only after the range test in the next
        // statement.
        const u64 at = (u64)mivo_ra(pal) - MIVO_EXE_BASE_ADDR + 2048;
        return mivo_ra(pal) >= MIVO_EXE_BASE_ADDR && at + 4 <= exe_size ? rd32(exe + at) : 0;
    }
    // The dancer's routine of a per-dancer table, when it lies in the overlay; else 0.
    u32 routine(u32 table) const {
        const u32 f = exe_word(table + 4u * (u32)id);
        return inside(f) ? f : 0;
    }
    static constexpr u32 MIVO_EXE_BASE_ADDR = 0x80010000;
};

// Fills c with the first archive entry that starts with "DBI_". The overlay is copied, but exe is
// only borrowed and must outlive c. False when an input is missing, the archive does not open or
// no such entry is found.
bool open_code(dancer_code *c, const u8 *exe, size_t exe_size, const u8 *dfs, size_t dfs_size, int id) {
    if (!exe || exe_size <= 2048 || !dfs) return false;
    dfs_archive a{};
    if (!dfs_open(&a, dfs, dfs_size)) return false;
    for (u32 i = 0; i < a.count && c->overlay.empty(); i++) {
        u32 n = 0;
        const u8 *e = dfs_entry_data(&a, i, &n);
        if (e && n > 3 && !memcmp(e, "DBI_", 4)) c->overlay.assign(e, e + n);
    }
    dfs_close(&a);
    c->exe = exe;
    c->exe_size = exe_size;
    // The entry is kept with its header, so overlay byte 0 sits at the start of the band and an
    // address becomes an offset by subtracting base alone.
    c->base = mivo_ra(OVERLAY);
    c->id = id;
    return !c->overlay.empty();
}

// A machine per run, freed with it.
struct machine {
    // Holds a reference to the code, so the dancer_code must outlive the machine. Copying is
    // forbidden because the destructor frees the emulator state, and two copies would free it
    // twice.
    mivo_mips m{};
    const dancer_code &code;
    explicit machine(const dancer_code &c) : code(c) {
        mivo_mips_init(&m, MIVO_GTE_TAG);
        // The file header is skipped so that the text lands on its own addresses; open_code has
        // already made sure that the file is longer than the header.
        mivo_mips_load(&m, dancer_code::MIVO_EXE_BASE_ADDR, c.exe + 2048, c.exe_size - 2048);
        mivo_mips_load(&m, c.base, c.overlay.data(), c.overlay.size());
    }
    ~machine() { mivo_mips_free(&m); }
    machine(const machine &) = delete;
    machine &operator=(const machine &) = delete;

    void fill(u32 at, u32 n, u8 v) {
        for (u32 i = 0; i < n; i++) mivo_mips_wb(&m, at + i, v);
    }
    void (*on_copy)(mivo_mips *m, void *user) = nullptr;  // told of each VRAM copy call
    void *copy_user = nullptr;

    // Calls pc with the record in a0 until it returns; false at a fault or the budget. A command
    // handler gets its command in a1; any other routine finds a1 as the run before left it, as
    // the game calls them one after the other.
    bool run(u32 pc) {
        // Only pc and these three registers are set. Memory and the other registers keep what an
        // earlier run on the same machine left, which the callers that run init and then
        // post-build depend on.
        m.pc = pc;
        m.r[4] = RECORD;
        m.r[29] = STACK;
        m.r[31] = RETURN;
        for (int step = 0; step < MIVO_DANCER_STEPS; step++) {
            if (m.pc == RETURN) return true;
            // A call out of the overlay into the executable is not carried out: v0 becomes 0 and
            // control goes to ra. Each such call still uses one step of the budget. The copy hook
            // sees the argument registers before anything is changed.
            if (m.pc > 0x8000FFFF && m.pc < code.base) {  // the executable's code: returns at once
                if (on_copy && m.pc == mivo_ra(VRAM_COPY)) on_copy(&m, copy_user);
                m.r[2] = 0;
                m.pc = m.r[31];
                continue;
            }
            if (!mivo_mips_step(&m)) return false;
        }
        // Catches a routine that reaches the marker on the very last step allowed, which the test
        // at the top of the loop would miss.
        return m.pc == RETURN;
    }
    bool run(u32 pc, u32 a1) {
        m.r[5] = a1;
        return run(pc);
    }
};

// Runs one routine on a fresh machine and reads the map it leaves. The bytes start as 0xFF, so an
// entry the routine does not write comes out as -1. On failure out is not touched.
bool node_map_of(const dancer_code &c, u32 routine, s8 out[30]) {
    if (!routine) return false;
    machine k(c);
    k.fill(NODE_MAP, MIVO_NODE_MAP, 0xFF);
    if (!k.run(routine)) return false;
    for (u32 i = 0; i < MIVO_NODE_MAP; i++) out[i] = (s8)mivo_mips_rb(&k.m, NODE_MAP + i);
    return true;
}

// The commands the handler is asked about for hands and shadow writes.
std::vector<u32> handler_commands(bool with_last) {
    std::vector<u32> out;
    for (u32 c = 1; c <= 106; c++) out.push_back(c);
    for (u32 c = 0x700; c <= 0x71F; c++) out.push_back(c);
    if (with_last) out.push_back(SHADOW_COMMAND_LAST);
    return out;
}

// The node index of a node record address below count, else -1.
int node_of(u32 v, int count) {
    // With a count of 10, NODES + 0x300 is node 3, NODES + 0x310 is -1 for not being on a record's
    // start, and 0 is -1 for lying below NODES.
    const u32 off = v - NODES;
    return v >= NODES && off % NODE_SIZE == 0 && off / NODE_SIZE < (u32)count ? (int)(off / NODE_SIZE) : -1;
}

struct hand_log {
    u32 cmd;
    std::vector<mivo_hand_def> *out;
};

// Keeps a store into a node's child link whose value is a node record. NODES ends in 0x14, so a
// child link at offset 0xE8 has an address ending in 0xFC. The 0x4000 bytes cover 64 records.
void hand_store(void *user, u32 addr, u32 value) {
    hand_log *h = (hand_log *)user;
    if (addr < NODES || addr >= NODES + 0x4000 || (addr & 0xFF) != 0xFC) return;
    const u32 off = value - NODES;
    if (value < NODES || off >= 0x4000 || (off & 0xFF) != 0) return;
    // A store of NODES + 0x500 at 0x801003FC gives node 3 and node 5, since (0x3FC - 0x14) / 256
    // is 3. A null link is below NODES and was dropped above, and repeated stores are all kept.
    h->out->push_back({(u16)h->cmd, (u8)((addr - NODES) / NODE_SIZE), (u8)(off / NODE_SIZE)});
}

// The rig's machine: the record, the node records from the directory, init (which must
// succeed), the cut chain and post-build.
bool rig_machine(machine &k, const dancer_code &c, const u8 *dir, int count) {
    mivo_mips_wb(&k.m, RECORD + 2, (u8)c.id);
    mivo_mips_wb(&k.m, RECORD + 3, 0);
    for (int n = 0; n < count; n++) {
        const u32 rec = NODES + NODE_SIZE * (u32)n;
        mivo_mips_w(&k.m, rec, REST + (u32)n, 4);
        mivo_mips_w(&k.m, rec + MATRIX, MATRICES + 32u * (u32)n, 4);
        const u32 links[3] = {SIBLING, CHILD, THIRD};
        for (int l = 0; l < 3; l++) {
            // Entry n of the directory starts at byte 4 + 16n, after the count word, and its three
            // links follow its first word. An index that is negative or not below count becomes a
            // null link.
            const s32 v = (s32)rd32(dir + 8 + 16 * n + 4 * l);
            mivo_mips_w(&k.m, rec + links[l], v >= 0 && v < count ? NODES + NODE_SIZE * (u32)v : 0, 4);
        }
    }
    k.fill(NODE_MAP, MIVO_NODE_MAP, 0xFF);
    const u32 init = c.routine(INIT), post = c.routine(POST_BUILD);
    if (!init || !k.run(init)) return false;
    // Starts at the node in node 0's third link and follows child links, clearing each one it
    // passes. The next address has to be read before the clearing, or the walk would end at once.
    // A null or foreign address ends it, and count bounds it.
    u32 at = mivo_mips_r(&k.m, FIRST_CHAIN, 4);
    for (int i = 0; i < count && node_of(at, count) >= 0; i++) {
        const u32 next = mivo_mips_r(&k.m, at + CHILD, 4);
        mivo_mips_w(&k.m, at + CHILD, 0, 4);
        at = next;
    }
    return !post || k.run(post);
}

// A logged store as a field and value; false when it is not one the rig keeps.
bool rig_field(u32 addr, u32 value, int count, u8 *node, u8 *field, s8 *out) {
    *node = (u8)((addr - NODES) / NODE_SIZE);
    // The caller must have checked that addr lies in the node records, since the subtraction has
    // no guard here. The field numbers are 0 child, 1 sibling, 2 matrix and 3 rest.
    const u32 off = (addr - NODES) % NODE_SIZE;
    if (off == CHILD || off == SIBLING) {
        const int n = node_of(value, count);
        // Zero is a valid store, an unlinking, and is reported as -1. Any other value that is not
        // a node record is refused.
        if (value != 0 && n < 0) return false;
        *field = off == CHILD ? 0 : 1;
        *out = (s8)(value ? n : -1);
        return true;
    }
    if (off == MATRIX) {
        // The value must be the exact start of a node's matrix: MATRICES + 96 gives 3, while
        // MATRICES + 100 is refused.
        const u32 k = (value - MATRICES) / 32;
        if (value < MATRICES || (value - MATRICES) % 32 || k >= (u32)count) return false;
        *field = 2, *out = (s8)k;
        return true;
    }
    // The tag in the upper half tells a rest word from any other value written to the record's
    // first word.
    if (off == 0 && (value >> 16) == (REST >> 16) && (value & 0xFFFF) < (u32)count) {
        *field = 3, *out = (s8)(value & 0xFF);
        return true;
    }
    return false;
}

struct rig_log {
    int count;
    std::vector<std::pair<u32, u32>> stores;  // (address, value)
};

// Only the stores the rig keeps are logged: other stores into the node records do not use up
// the log's room.
void rig_store(void *user, u32 addr, u32 value) {
    // The range test comes before rig_field, which relies on it. The decoded values are only a
    // filter here; the raw pair is logged and decoded again later. Once MAX_LOG stores are held,
    // further ones are dropped.
    rig_log *l = (rig_log *)user;
    u8 node, field;
    s8 v;
    if (addr >= NODES && addr < NODES + NODE_SIZE * (u32)l->count && l->stores.size() < MAX_LOG &&
        rig_field(addr, value, l->count, &node, &field, &v))
        l->stores.push_back({addr, value});
}

// The named texture records: the leading ones whose first word points at a non-empty text of
// the executable file (at most 16).
u32 named_records(const dancer_code &c) {
    // The count is also the offset at which the dancer's own textures begin in the archive, so
    // own_textures and mivo_extract_attack both depend on it.
    u32 named = 0;
    while (named < NAMED_MAX) {
        // The pointer comes out of this executable and is already in its own addresses, so it does
        // not go through mivo_ra. Past the end of the file exe_word gives 0, which ends the count.
        const u32 p = c.exe_word(NAMED + 48 * named);
        const u64 at = (u64)p - dancer_code::MIVO_EXE_BASE_ADDR + 2048;
        if (p < dancer_code::MIVO_EXE_BASE_ADDR || at >= c.exe_size || c.exe[at] == 0) break;
        named++;
    }
    return named;
}

// The own textures: the main file's entries after the named ones, placed by the executable.
bool own_textures(const dancer_code &c, const u8 *dfs, size_t dfs_size, own_tim out[OWN_TEXTURES]) {
    const u32 named = named_records(c);
    dfs_archive a{};
    if (!dfs_open(&a, dfs, dfs_size)) return false;
    bool any = false;
    for (int k = 0; k < OWN_TEXTURES; k++) {
        own_tim &t = out[k];
        t = {};
        u32 n = 0;
        // One entry is passed over after the named ones: with 4 named records the own textures are
        // entries 5, 6 and 7.
        const u8 *e = dfs_entry_data(&a, named + 1 + (u32)k, &n);
        if (!e || n < 20 || e[0] != 0x10) continue;
        // In a TIM the first block starts at byte 8. When the flag bit 8 is set that block is the
        // CLUT, its first word is its length, and the image block follows it. The row count of the
        // CLUT is at byte 18.
        u64 image = 8;
        if (e[4] & 8) {
            t.crows = rd16(e + 18);
            image = 8 + (u64)rd32(e + 8);
        }
        // The image header must fit before its sizes are read. The offset is 64 bits wide, so a
        // huge CLUT length cannot wrap round and pass.
        if (image + 12 > n) continue;
        const u32 clut_place = c.exe_word(PLACES + 8u * (u32)k), image_place = c.exe_word(PLACES + 8u * (u32)k + 4);
        // The position stored inside the TIM is ignored. The executable's place words decide, with
        // x in the low half and y in the high half.
        t.cx = (int)(clut_place & 0xFFFF), t.cy = (int)(clut_place >> 16);
        t.x = (int)(image_place & 0xFFFF), t.y = (int)(image_place >> 16);
        t.w = rd16(e + image + 8), t.h = rd16(e + image + 10);
        t.ok = any = true;
    }
    dfs_close(&a);
    return any;
}

// The three texture records as the game's loader leaves them.
void fill_records(machine &k, u32 table, const own_tim tims[OWN_TEXTURES]) {
    for (int i = 0; i < OWN_TEXTURES; i++) {
        const own_tim &t = tims[i];
        const u32 r = table + 6 + 48u * (u32)i;
        mivo_mips_w(&k.m, r, (u32)t.cx, 2);
        mivo_mips_w(&k.m, r + 2, (u32)t.cy, 2);
        mivo_mips_w(&k.m, r + 4, (u32)t.x, 2);
        mivo_mips_w(&k.m, r + 6, (u32)t.y, 2);
        // Horizontal places count 16-bit video memory words, each holding four 4-bit texels, so
        // the texel column in the page is 4x cut to a byte: x 336 gives 1344, stored as 64.
        mivo_mips_wb(&k.m, r + 8, (u8)(4 * t.x));
        mivo_mips_wb(&k.m, r + 9, (u8)t.y);
        // The GPU's CLUT number: y in units of 64 plus x / 16. A palette at x 32, y 480 gives 480
        // * 64 + 2 = 30722.
        mivo_mips_w(&k.m, r + 14, (u32)((t.cy << 6) | (t.cx >> 4)), 2);
        // The GPU's texture page: the low four bits are x / 64 and bit 4 is set for the lower half
        // of video memory. An image at x 384, y 256 gives 16 + 6 = 22.
        mivo_mips_w(&k.m, r + 16, (u32)(((t.y >> 4) & 0x10) | ((t.x >> 6) & 0xF)), 2);
        // Two rectangles in a row, the palette's (16 words wide) and the image's, each as x, y,
        // width and height.
        const int rects[8] = {t.cx, t.cy, 16, t.crows, t.x, t.y, t.w, t.h};
        for (int j = 0; j < 8; j++) mivo_mips_w(&k.m, r + 26 + 2u * (u32)j, (u32)rects[j], 2);
    }
}

// The last own texture that wholly holds the rectangle; -1 when none does.
int holder(const own_tim tims[OWN_TEXTURES], int x, int y, int w, int h) {
    int found = -1;
    for (int i = 0; i < OWN_TEXTURES; i++) {
        const own_tim &t = tims[i];
        if (t.ok && x >= t.x && y >= t.y && x + w <= t.x + t.w && y + h <= t.y + t.h) found = i;
    }
    return found;
}

struct copy_capture {
    const own_tim *tims;
    u32 cmd;
    std::vector<mivo_blink_copy> *blinks;
    std::vector<mivo_palette_copy> *palettes;
};

// Called in place of the library routine: a0 points at four halfwords, x, y, width and height, and
// a1 and a2 hold the destination. A set blinks list selects texture copies; otherwise palette
// copies are gathered.
void on_copy(mivo_mips *m, void *user) {
    copy_capture *c = (copy_capture *)user;
    const u32 a0 = m->r[4];
    const int x = (s16)mivo_mips_r(m, a0, 2), y = (s16)mivo_mips_r(m, a0 + 2, 2);
    const int w = (s16)mivo_mips_r(m, a0 + 4, 2), h = (s16)mivo_mips_r(m, a0 + 6, 2);
    const int dx = (s16)m->r[5], dy = (s16)m->r[6];
    if (c->blinks) {
        // The destination has the source's size. A copy with either end outside the own textures
        // is dropped.
        const int src = holder(c->tims, x, y, w, h), dst = holder(c->tims, dx, dy, w, h);
        if (src < 0 || dst < 0) return;
        const own_tim &s = c->tims[src], &d = c->tims[dst];
        // Positions become relative to their texture, and horizontal values are turned from words
        // into 4-bit texels: x 340 in a texture at 336 gives 16. Rows need no scaling.
        c->blinks->push_back({(u16)c->cmd, (u8)src, (u8)dst, (s16)(4 * (x - s.x)), (s16)(y - s.y), (s16)(4 * w),
                              (s16)h, (s16)(4 * (dx - d.x)), (s16)(dy - d.y)});
        return;
    }
    for (int k = 0; k < OWN_TEXTURES && c->palettes; k++) {
        const own_tim &t = c->tims[k];
        // A palette copy moves one row within one texture's CLUT, so both ends must have that
        // CLUT's x and lie in its rows. The first texture that fits takes the copy.
        if (!t.ok || h != 1 || x != t.cx || dx != t.cx) continue;
        if (y < t.cy || y >= t.cy + t.crows || dy < t.cy || dy >= t.cy + t.crows) continue;
        c->palettes->push_back({(u8)k, (u8)(y - t.cy), (u8)(dy - t.cy)});
        return;
    }
}
}  // namespace

bool mivo_extract_node_map(const u8 *exe, size_t exe_size, const u8 *dfs, size_t dfs_size, int id, s8 out[30]) {
    dancer_code c;
    return out && open_code(&c, exe, exe_size, dfs, dfs_size, id) && node_map_of(c, c.routine(INIT), out);
}

bool mivo_extract_companion_node_map(const u8 *exe, size_t exe_size, const u8 *dfs, size_t dfs_size, int id,
                                     s8 out[30]) {
    dancer_code c;
    // The companion's routine is at a fixed overlay address and not in the per-dancer table, so
    // only this dancer's overlay may be run with it.
    if (!out || id != (int)COMPANION || !open_code(&c, exe, exe_size, dfs, dfs_size, id)) return false;
    const u32 routine = mivo_ra(COMPANION_INIT);
    // The address did not come through routine(), so it is checked here before it is run.
    return c.inside(routine) && node_map_of(c, routine, out);
}

bool mivo_extract_shadow_nodes(const u8 *exe, size_t exe_size, const u8 *dfs, size_t dfs_size, int id, u8 out[20],
                               int *count, u8 head[2]) {
    dancer_code c;
    if (!out || !count || !head || !open_code(&c, exe, exe_size, dfs, dfs_size, id)) return false;
    const u32 init = c.routine(INIT), post = c.routine(POST_BUILD);
    if (!init) return false;
    machine k(c);
    // Covers the node map and the shadow list in one go, since 30 + 20 bytes lie back to back. The
    // two head bytes lie beyond this range.
    k.fill(NODE_MAP, 50, 0xFF);
    // Both routines run on the same machine, so post-build sees the record as init left it.
    if (!k.run(init) || (post && !k.run(post))) return false;
    *count = 0;
    for (u32 i = 0; i < MIVO_SHADOW_PIECES; i++) {
        const u8 b = mivo_mips_rb(&k.m, SHADOWS + i);
        // The list ends at the first byte still 0xFF; pieces after a gap are not read. An empty
        // list makes the function return false with a count of 0.
        if (b == 0xFF) break;
        out[(*count)++] = b;
    }
    head[0] = mivo_mips_rb(&k.m, HEADS);
    head[1] = mivo_mips_rb(&k.m, HEADS + 1);
    return *count > 0;
}

int mivo_extract_hands(const u8 *exe, size_t exe_size, const u8 *dfs, size_t dfs_size, int id, mivo_hand_def *out,
                       int max) {
    dancer_code c;
    if (!out || !open_code(&c, exe, exe_size, dfs, dfs_size, id)) return -1;
    const u32 handler = c.routine(COMMAND);
    if (!handler) return -1;
    std::vector<mivo_hand_def> found;
    for (u32 cmd : handler_commands(false)) {
        // A new machine for each command, so that what one command stores cannot show up under the
        // next.
        machine k(c);
        hand_log log{cmd, &found};
        k.m.on_store32 = hand_store;
        k.m.store_user = &log;
        k.run(handler, cmd);  // a run cut short still counts what it stored
    }
    // The result is cut to max, and the caller is not told of hands that did not fit.
    const int n = (int)found.size() < max ? (int)found.size() : max;
    if (n > 0) memcpy(out, found.data(), sizeof(mivo_hand_def) * (size_t)n);
    return n;
}

int mivo_extract_shadow_writes(const u8 *exe, size_t exe_size, const u8 *dfs, size_t dfs_size, int id,
                               mivo_shadow_write *out, int max) {
    dancer_code c;
    if (!out || !open_code(&c, exe, exe_size, dfs, dfs_size, id)) return -1;
    const u32 handler = c.routine(COMMAND);
    if (!handler) return -1;
    int n = 0;
    for (u32 cmd : handler_commands(true)) {
        machine k(c);
        // The bytes are compared after the run and not logged as they are stored, so only a
        // piece's last value counts, and a stored 0xFF looks the same as no write.
        k.fill(SHADOWS, MIVO_SHADOW_PIECES, 0xFF);
        k.run(handler, cmd);
        for (u32 p = 0; p < MIVO_SHADOW_PIECES && n < max; p++)
            if (const u8 b = mivo_mips_rb(&k.m, SHADOWS + p); b != 0xFF) out[n++] = {cmd, (u8)p, b};
    }
    return n;
}

int mivo_extract_rig(const u8 *exe, size_t exe_size, const u8 *dfs, size_t dfs_size, int id, const u8 *dir,
                     size_t dir_size, const u32 *cmds, int ncmd, mivo_rig_node base[64], mivo_rig_write *writes,
                     int max_writes, int *nwrites) {
    // Cleared before any check, so a caller that gets 0 back also reads no writes.
    if (nwrites) *nwrites = 0;
    dancer_code c;
    if (!dir || dir_size < 4 || !base || !open_code(&c, exe, exe_size, dfs, dfs_size, id)) return 0;
    const u32 count = rd32(dir);
    // The last link read ends exactly at 16 * count + 4: for 2 nodes it is the word at byte 32,
    // ending at 36. A shorter directory is refused before rig_machine reads it.
    if (count < 1 || count > MIVO_RIG_NODES || dir_size < 16 * (u64)count + 4) return 0;
    {
        machine k(c);
        if (!rig_machine(k, c, dir, (int)count)) return 0;
        for (u32 n = 0; n < count; n++) {
            const u32 rec = NODES + NODE_SIZE * n;
            // -1 is a null link and -2 a value that names no node, so the two can be told apart.
            // The matrix and rest fields use -2 in the same way.
            auto link = [&](u32 v) {
                return (s8)(v == 0 ? -1 : node_of(v, (int)count) >= 0 ? node_of(v, (int)count) : -2);
            };
            base[n].child = link(mivo_mips_r(&k.m, rec + CHILD, 4));
            base[n].sibling = link(mivo_mips_r(&k.m, rec + SIBLING, 4));
            const u32 mat = mivo_mips_r(&k.m, rec + MATRIX, 4), rest = mivo_mips_r(&k.m, rec, 4);
            base[n].mat = (s8)(mat >= MATRICES && (mat - MATRICES) % 32 == 0 && (mat - MATRICES) / 32 < count
                                   ? (int)((mat - MATRICES) / 32) : -2);
            base[n].rest = (s8)((rest >> 16) == (REST >> 16) && (rest & 0xFFFF) < count ? (int)(rest & 0xFF) : -2);
        }
    }
    const u32 handler = c.routine(COMMAND);
    int kept = 0;
    for (int i = 0; handler && writes && i < ncmd && kept < max_writes; i++) {
        // Each command starts from a freshly built rig, so its writes are changes to the base and
        // not to what the command before it left.
        machine k(c);
        if (!rig_machine(k, c, dir, (int)count)) continue;
        rig_log log{(int)count, {}};
        // Set only after rig_machine has run, so that the stores made by init and post-build are
        // not counted as the command's.
        k.m.on_store32 = rig_store;
        k.m.store_user = &log;
        k.run(handler, cmds[i]);
        std::map<std::pair<u8, u8>, s8> last;   // (node, field) -> the last value, in order of first store
        std::vector<std::pair<u8, u8>> order;
        for (const auto &[addr, value] : log.stores) {
            u8 node, field;
            s8 v;
            if (!rig_field(addr, value, (int)count, &node, &field, &v)) continue;
            // A field stored more than once gives one write, in its first place with its last
            // value: child 5, sibling 2, child 7 on one node gives child 7 and then sibling 2.
            if (!last.count({node, field})) order.push_back({node, field});
            last[{node, field}] = v;
        }
        for (const auto &key : order) {
            // The limit can fall in the middle of a command, whose remaining writes are then left
            // out.
            if (kept >= max_writes) break;
            writes[kept++] = {cmds[i], key.first, key.second, last[key]};
        }
    }
    if (nwrites) *nwrites = kept;
    return (int)count;
}

int mivo_extract_blinks(const u8 *exe, size_t exe_size, const u8 *dfs, size_t dfs_size, int id, int variant,
                        mivo_blink_copy *out, int max) {
    dancer_code c;
    own_tim tims[OWN_TEXTURES];
    if (!out || !open_code(&c, exe, exe_size, dfs, dfs_size, id) || !own_textures(c, dfs, dfs_size, tims)) return -1;
    const u32 handler = c.routine(COMMAND), table = c.exe_word(RECORD_TABLES + 4u * (u32)id);
    if (!handler || !table) return -1;
    std::vector<mivo_blink_copy> found;
    for (u32 cmd = BLINK_FIRST; cmd <= BLINK_LAST; cmd++) {
        machine k(c);
        mivo_mips_wb(&k.m, RECORD + 3, 0);
        mivo_mips_wb(&k.m, RECORD + 4, (u8)variant);
        // The handler finds its texture places in these records, so they must be laid out before
        // it runs, or its copies would not fall inside the textures that on_copy compares them
        // with.
        fill_records(k, table, tims);
        // For 101, 104 and 107 the command after it (102, 105, 108) runs first on the same
        // machine. The hook is not set yet, so its copies are not recorded, but the state it
        // leaves is there for the command itself.
        if ((cmd - BLINK_FIRST) % 3 == 0) k.run(handler, cmd + 1);
        copy_capture cap{tims, cmd, &found, nullptr};
        k.on_copy = on_copy;
        k.copy_user = &cap;
        k.run(handler, cmd);
    }
    const int n = (int)found.size() < max ? (int)found.size() : max;
    if (n > 0) memcpy(out, found.data(), sizeof(mivo_blink_copy) * (size_t)n);
    return n;
}

int mivo_extract_palette_copies(const u8 *exe, size_t exe_size, const u8 *dfs, size_t dfs_size, int id,
                                mivo_palette_copy *out, int max) {
    // Any other dancer has no palette copies, which is an empty result and not a failure; -1 is
    // kept for bad input.
    if (id != (int)PALETTE_DANCER) return 0;
    dancer_code c;
    own_tim tims[OWN_TEXTURES];
    if (!out || !open_code(&c, exe, exe_size, dfs, dfs_size, id) || !own_textures(c, dfs, dfs_size, tims)) return -1;
    const u32 start = mivo_ra(PALETTE_START), table = c.exe_word(RECORD_TABLES + 4u * (u32)id);
    if (!c.inside(start) || !table) return -1;
    machine k(c);
    fill_records(k, table, tims);
    // Post-build runs before the hook is set, so only the copies of the start routine are
    // gathered. Its success is not required.
    if (const u32 post = c.routine(POST_BUILD)) k.run(post);
    std::vector<mivo_palette_copy> found;
    copy_capture cap{tims, 0, nullptr, &found};
    k.on_copy = on_copy;
    k.copy_user = &cap;
    // A run that faults or uses up its budget still counts the copies it made until then.
    k.run(start);
    const int n = (int)found.size() < max ? (int)found.size() : max;
    if (n > 0) memcpy(out, found.data(), sizeof(mivo_palette_copy) * (size_t)n);
    return n;
}

namespace {

// Where each dancer's attack art lies in its overlay (PAL addresses, 0 none).
struct attack_sites {
    // An index among the own textures, or -1 for a dancer without attack art in one.
    int texture;
    u32 frames, vec_a, vec_b, rows, table, cells, points;
    // Set when the vector components lie 4 bytes apart instead of 2.
    bool word_stride;
};
// Indexed by the dancer's id, so the order of the rows is fixed. Only row 9 uses table, cells and
// points; rows 7 and 11 give both vectors the same address.
constexpr attack_sites PORTS[14] = {
    {1, 0x801DCA90, 0, 0, 0, 0, 0, 0, false},
    {1, 0, 0x801DBCFC, 0x801DBD04, 0x801DBCF8, 0, 0, 0, false},
    {1, 0, 0, 0, 0, 0, 0, 0, false},
    {1, 0, 0x801DBF20, 0x801DBF28, 0, 0, 0, 0, false},
    {-1, 0, 0, 0, 0, 0, 0, 0, false},
    {1, 0, 0, 0, 0, 0, 0, 0, false},
    {1, 0, 0, 0, 0, 0, 0, 0, false},
    {1, 0, 0x801DC7BC, 0x801DC7BC, 0, 0, 0, 0, false},
    {1, 0, 0, 0, 0, 0, 0, 0, false},
    {0, 0, 0, 0, 0, 0x801DCF44, 0x801DCEC4, 0x801DCF7C, false},
    {1, 0, 0, 0, 0, 0, 0, 0, false},
    {1, 0, 0x801DC9AC, 0x801DC9AC, 0, 0, 0, 0, true},
    {1, 0, 0, 0, 0, 0, 0, 0, false},
    {1, 0, 0x801DBD4C, 0x801DBD54, 0, 0, 0, 0, false},
};

// Reads of the overlay at PAL addresses; past its end a read is 0.
struct overlay_view {
    const dancer_code &c;
    u64 off(u32 pal) const { return (u64)mivo_ra(pal) - c.base; }
    // An address of 0 means the dancer has no such data and passes. Any other must lie in the
    // overlay with all len bytes.
    bool holds(u32 pal, u32 len) const {
        return !pal || (mivo_ra(pal) >= c.base && off(pal) + len <= c.overlay.size());
    }
    u32 u8_at(u32 pal) const { return off(pal) < c.overlay.size() ? c.overlay[off(pal)] : 0; }
    int s16_at(u32 pal) const { return off(pal) + 2 <= c.overlay.size() ? (s16)rd16(c.overlay.data() + off(pal)) : 0; }
};

}  // namespace

bool mivo_extract_attack(const u8 *exe, size_t exe_size, const u8 *dfs, size_t dfs_size, int id, mivo_attack_art *out) {
    dancer_code c;
    if (!out || id < 0 || id >= 14 || !open_code(&c, exe, exe_size, dfs, dfs_size, id)) return false;
    // Parts the dancer does not have stay 0, since the loops below skip them.
    memset(out, 0, sizeof *out);
    const attack_sites &p = PORTS[id];
    const overlay_view v{c};
    // The lengths span what the loops read: 56 is 14 values at a step of 4, 128 is 16 cells of 8
    // bytes, and 60 holds 4 points at a step of 16, whose last read ends at byte 58. Nothing is
    // filled in when one does not fit.
    if (!v.holds(p.frames, 28) || !v.holds(p.vec_a, 6) || !v.holds(p.vec_b, 6) || !v.holds(p.rows, 4) ||
        !v.holds(p.table, 56) || !v.holds(p.cells, 128) || !v.holds(p.points, 60))
        return false;
    const u32 named = named_records(c);
    // The same archive entry that own_textures reads: with 4 named records, own texture 1 is entry
    // 6.
    out->texture = p.texture < 0 ? -1 : (int)named + p.texture + 1;
    if (p.texture >= 0) {
        const u32 place = c.exe_word(PLACES + 8u * (u32)p.texture + 4);
        // The texel column within its page, cut to a byte: a place of x 340 gives 1360, stored as
        // 80.
        out->origin[0] = (u8)(4 * (place & 0xFFFF));
        out->origin[1] = (u8)(place >> 16);
    }
    // The address in the loop's condition makes the loop do nothing when it is 0; the loops below
    // use the same form.
    for (int i = 0; p.frames && i < 28; i++) out->uv[i] = (int)v.u8_at(p.frames + (u32)i);
    const u32 vecs[2] = {p.vec_a, p.vec_b};
    for (int k = 0; k < 2; k++)
        for (int i = 0; vecs[k] && i < 3; i++) out->vec[k][i] = v.s16_at(vecs[k] + (u32)i * (p.word_stride ? 4 : 2));
    for (int i = 0; p.rows && i < 4; i++) out->rows[i] = (int)v.u8_at(p.rows + (u32)i);
    for (int i = 0; p.table && i < 14; i++) out->tab[i] = v.s16_at(p.table + 4u * (u32)i);
    for (int i = 0; p.cells && i < 16; i++) {
        // A cell is two unsigned bytes at offsets 0 and 2, then two signed halfwords at 4 and 6.
        // The bytes at 1 and 3 are not read.
        const u32 a = p.cells + 8u * (u32)i;
        out->cells[i][0] = (int)v.u8_at(a);
        out->cells[i][1] = (int)v.u8_at(a + 2);
        out->cells[i][2] = v.s16_at(a + 4);
        out->cells[i][3] = v.s16_at(a + 6);
    }
    for (int i = 0; p.points && i < 4; i++)
        for (int j = 0; j < 3; j++) out->points[i][j] = v.s16_at(p.points + 16u * (u32)i + 4u * (u32)j);
    return true;
}
