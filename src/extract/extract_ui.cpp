// extract_ui.cpp -- the front-end extraction: the font set-up routine run in the interpreter,
// the view and credits overlays read at their PAL addresses (mapped per mode overlay), and the
// writer of the front-end file.
#include "extract/extract_ui.h"
#include "extract/content_text.h"

#include "emu/overlay.h"
#include "format/art_font.h"
#include "script/art_words.h"
#include "game/exe.h"
#include "format/lang.h"
#include "game/region.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

// The addresses below are PAL ones and pass through mivo_ra (executable) or mivo_ra_ovl (overlay,
// with one of these two indexes) where they are used. The _JA tables are the exception: they are
// read as they stand and must never be mapped.
constexpr int OVL_ENDING = 1, OVL_VIEW = 4;  // mode overlays of the address map
constexpr u32 FONT_SETUP = 0x8001E860, FONT_SETUP_END = 0x8001E9DC;
// The stride of 484 leaves 480 bytes after the four leading ones, room for 160 glyphs of three
// bytes each.
constexpr u32 FONT_RECORDS = 0x80054558, FONT_RECORD = 484;
constexpr u32 FACE_RECORDS = 0x80068438;
constexpr u32 FONT_BUDGET = 100000;
// extract_fonts sizes its buffer and its count for three ranges, so a range added here needs both
// changed.
constexpr mivo_ovl_range FACE_NATIVE[] = {{0x8001EFB0, 0x8001F084}, {0x8004FAC0, 0x8004FAFC}, {0x8004FB00, 0x8004FB18}};
constexpr u32 VIEW_NAMES = 0x8009FDEC, VIEW_IDS = 0x8009FE00, VIEW_BEATS = 0x8009FE44, VIEW_PRESETS = 0x8009FE88;
constexpr u32 VIEW_X[5] = {0x8009FE90, 0x8009FE9C, 0x8009FEA8, 0x8009FEB4, 0x8009FF24};
constexpr u32 VIEW_CAMERA = 0x8009FEC0;
// Each entry is the address of a pointer to the text, so reading a label takes one more step than
// with LABELS_JA, whose entries are the addresses of the texts themselves.
constexpr u32 LABELS[12] = {0x800554BC, 0x80055838, 0x800554D0, 0x800554E4, 0x8005550C, 0x800554F8,
                            0x80055520, 0x80055534, 0x80055548, 0x8005555C, 0x80055570, 0x80055584};
constexpr u32 LABELS_JA[12] = {0x80098924, 0x8009892C, 0x80098934, 0x80098940, 0x80098950, 0x80098940,
                               0x80098958, 0x80098968, 0x80098970, 0x80098974, 0x80098980, 0x80098988};
constexpr s16 POSITIONS_JA[5] = {364, 76, 344, 232, 232};
// Values alternate between even and odd indexes as in the overlay's own table, where extract_view
// moves only the odd ones for NTSC. These are final and get no such shift.
constexpr s16 CAMERA_JA[10] = {16, 212, 144, 212, 340, 212, 144, 212, 340, 212};
constexpr u32 CREDIT_GLYPHS = 0x8009E59C, CREDIT_EMBLEMS = 0x8009EF14;

const char *HEAD =
    "# Generated from the disc's EXE and BIN1 overlays by mivo_content_extract: game data, never commit.\n";

// Ties the interpreter's memory to a scope, so every early return frees it. Copying is deleted
// because two owners would free the same memory twice.
struct machine {
    mivo_mips m{};
    explicit machine(mivo_gte_model g) { mivo_mips_init(&m, g); }
    ~machine() { mivo_mips_free(&m); }
    machine(const machine &) = delete;
    machine &operator=(const machine &) = delete;
};

// A string of at most 31 characters from the machine's memory.
void read_cstr(const mivo_mips *m, u32 a, char out[MIVO_UI_STR]) {
    int i = 0;
    // Address 0 gives an empty string, and a longer text is cut without an error. The loop stops
    // one short of MIVO_UI_STR to keep room for the closing zero.
    for (; a && i < MIVO_UI_STR - 1; i++) {
        const u8 c = mivo_mips_rb(m, a + (u32)i);
        if (!c) break;
        out[i] = (char)c;
    }
    out[i] = 0;
}

// A mode overlay's file copied, when it is one.
bool mode_overlay(mivo_assets *assets, const char *path, std::vector<u8> *out) {
    size_t n = 0;
    const u8 *d = mivo_assets_file(assets, path, &n);
    // The size is tested before memcmp reads the tag, so a tiny file is rejected without reading
    // past its end.
    if (!d || n < MIVO_DBI_HEADER || memcmp(d, "DBI_", 4) != 0) {
        mivo_log_at(MIVO_LOG_ERROR, "content: %s is missing or not an overlay\n", path);
        return false;
    }
    out->assign(d, d + n);
    return true;
}

// Supplies the stubbed calls of the font run with 1, whatever the arguments.
u32 stub_one(void *, u32) { return 1; }

// The executable ranges to interpret, mapped to the edition; a range whose mapped length differs
// from its PAL length by more than 256 bytes is dropped. The count kept in out.
u32 map_native(const mivo_ovl_range *pal, u32 n, mivo_ovl_range *out) {
    u32 kept = 0;
    for (u32 i = 0; i < n; i++) {
        const u32 from = mivo_ra(pal[i].from), to = mivo_ra(pal[i].to);
        // The mapped length is taken in u32 before widening, so a range whose ends map in reverse
        // wraps to a huge length and is dropped too. For a PAL range of 212 bytes, a mapped length
        // of 468 is kept and 469 is not. Kept ranges are packed together, so an output index need
        // not match the input index.
        const s64 drift = (s64)(to - from) - (s64)(pal[i].to - pal[i].from);
        if (drift <= 256 && drift >= -256) out[kept++] = {from, to};
    }
    return kept;
}

// Runs the game's own set-up routine and then reads the font records and faces it leaves in the
// machine's memory. Nothing is read from the file directly, since the results exist only after the
// run.
bool extract_fonts(const std::vector<u8> &exe, mivo_ui_def *ui) {
    machine k(MIVO_GTE_TAG);
    // The subtraction relies on extract_ui having refused a file shorter than the header;
    // otherwise the length would wrap.
    mivo_mips_load(&k.m, MIVO_EXE_BASE, exe.data() + MIVO_EXE_HEADER, exe.size() - MIVO_EXE_HEADER);
    mivo_ovl_range native[3];
    const u32 nnative = map_native(FACE_NATIVE, 3, native);
    mivo_ovl_run run{};
    // The start of the range is also the entry point of the call below, so it must stay the
    // routine's first instruction.
    run.code_lo = mivo_ra(FONT_SETUP);
    run.code_hi = mivo_ra(FONT_SETUP_END);
    run.max_instructions = FONT_BUDGET;
    run.native = native;
    run.native_count = nnative;
    run.stub_value = stub_one;
    // The header word at 0x1C is the size of the loaded image, which puts this bound at the
    // image's end.
    run.stub_hi = MIVO_EXE_BASE + rd32(exe.data() + 0x1C);
    // A null result means the routine finished; anything else is the text of the fault.
    if (const char *fault = mivo_ovl_call(&k.m, &run, run.code_lo, 0)) {
        mivo_log_at(MIVO_LOG_ERROR, "content: the font faces: %s\n", fault);
        return false;
    }
    for (u32 f = 0; f < MIVO_UI_FONTS; f++) {
        const u32 rec = mivo_ra(FONT_RECORDS) + FONT_RECORD * f, face = mivo_ra(FACE_RECORDS) + 8 * f;
        ui->font_cell[f] = mivo_mips_rb(&k.m, rec + 2);
        // Glyph bytes start four into the record: byte 0 of glyph 2 in font 1 is at 484 + 4 + 6 =
        // 494 from the first record.
        for (u32 g = 0; g < MIVO_FONT_GLYPHS; g++)
            for (u32 b = 0; b < 3; b++) ui->font_glyph[f][g][b] = mivo_mips_rb(&k.m, rec + 4 + 3 * g + b);
        ui->font_face[f][0] = (s16)mivo_mips_r(&k.m, face, 2);
        ui->font_face[f][1] = (s16)mivo_mips_r(&k.m, face + 2, 2);
        // The halfword is a palette id whose bits from 6 up hold the VRAM row; the face keeps that
        // row relative to 240. For example 15424 >> 6 is 241, stored as 1.
        ui->font_face[f][2] = (s16)((mivo_mips_r(&k.m, face + 6, 2) >> 6) - 240);
    }
    return true;
}

// Reads tables out of two overlays placed in machine memory, without running any code. Loading
// them through the interpreter makes pointers inside the overlays resolvable as ordinary
// addresses.
bool extract_view(const std::vector<u8> &exe, const std::vector<u8> &view, const std::vector<u8> &ending,
                  mivo_ui_def *ui) {
    machine k(MIVO_GTE_REAL);
    const u32 base = mivo_region_mode_overlay_base();
    u32 size = 0;
    if (!mivo_ovl_load(&k.m, exe.data(), exe.size(), view.data(), view.size(), base, &size)) return false;
    auto v8 = [&](u32 pal) { return mivo_mips_rb(&k.m, mivo_ra_ovl(OVL_VIEW, pal)); };
    auto v16 = [&](u32 pal) { return (s16)mivo_mips_r(&k.m, mivo_ra_ovl(OVL_VIEW, pal), 2); };
    // This is a pointer to an array of string pointers. If it is null, each name becomes empty,
    // while ids and beats are still read from their own tables.
    const u32 names = mivo_mips_r(&k.m, mivo_ra_ovl(OVL_VIEW, VIEW_NAMES), 4);
    for (u32 i = 0; i < MIVO_VIEW_MOVES; i++) {
        read_cstr(&k.m, names ? mivo_mips_r(&k.m, names + 4 * i, 4) : 0, ui->view_move_name[i]);
        ui->view_move_id[i] = v8(VIEW_IDS + i);
        ui->view_move_beats[i] = v8(VIEW_BEATS + i);
    }
    for (u32 i = 0; i < MIVO_VIEW_PRESETS; i++) ui->view_preset_base[i] = v8(VIEW_PRESETS + i);
    // The order must match VIEW_X and POSITIONS_JA, which the loop below walks with the same
    // index.
    s16 *xs[5] = {&ui->view_x_label, &ui->view_x_display, &ui->view_x_cross, &ui->view_x_onoff,
                  &ui->view_x_onoff_free};
    const bool ja = mivo_edition_get()->art == MIVO_ART_JA;
    for (int i = 0; i < MIVO_VIEW_LABELS; i++)
        read_cstr(&k.m, ja ? LABELS_JA[i] : mivo_mips_r(&k.m, mivo_ra(LABELS[i]), 4), ui->view_label[i]);
    for (int i = 0; i < 5; i++) *xs[i] = ja ? POSITIONS_JA[i] : v16(VIEW_X[i]);
    // On an NTSC edition other than the Japanese one, odd entries move down by 8, so a stored 200
    // becomes 208; even entries stay as they are.
    for (u32 i = 0; i < MIVO_VIEW_CAMERA; i++)
        ui->view_cam_pos[i] = ja ? CAMERA_JA[i]
                                 : (s16)(v16(VIEW_CAMERA + 2 * i) + ((i & 1) && mivo_region_is_ntsc() ? 8 : 0));

    // The second overlay loads at the same base as the first, so it gets its own machine instead
    // of overwriting the view data.
    machine e(MIVO_GTE_REAL);
    if (!mivo_ovl_load(&e.m, exe.data(), exe.size(), ending.data(), ending.size(), base, &size)) return false;
    for (u32 i = 0; i < MIVO_CREDIT_GLYPHS; i++)
        for (u32 b = 0; b < 4; b++)
            ui->credit_glyph[i][b] = mivo_mips_rb(&e.m, mivo_ra_ovl(OVL_ENDING, CREDIT_GLYPHS + 4 * i + b));
    // For the Japanese edition the loop does not run, and the offsets stay at the zeros set by
    // extract_ui.
    for (u32 i = 0; !ja && i < MIVO_CREDIT_EMBLEMS; i++)
        for (u32 b = 0; b < 2; b++)
            ui->credit_emblem_off[i][b] = (s8)mivo_mips_rb(&e.m, mivo_ra_ovl(OVL_ENDING, CREDIT_EMBLEMS + 2 * i + b));
    return true;
}

// ---- Option pages ----------------------------------------------------------------------------
// Each page state is drawn by running the page's draw routine of the attract overlay; the
// primitives it sets up, the draw modes it sets and the texts it prints are caught through the
// interpreter's hooks and kept as records with per-state ranges.

constexpr u32 OPT_BUDGET = 3000000;
constexpr u32 DRAW_MODE = 0x8004FD40;  // the library's draw-mode routine (PAL)
constexpr u32 PACKETS = 0x800C0000;    // where the runs build their primitives
// The hooks drop whatever comes after a full table without stopping the run, so a page that needs
// more entries would lose them silently.
constexpr int MAX_RUN_PRIMS = 1024, MAX_RUN_TEXTS = 64, MAX_RUN_MODES = 1024;
constexpr mivo_ovl_range MATH[] = {{0x8001DFAC, 0x8001E0C0}, {0x8004A700, 0x8004A900}, {0x8004B140, 0x8004B800},
                                   {0x8004BBB0, 0x8004BD00}, {0x8004C5B0, 0x8004C740}};
constexpr u16 CURSOR_U = 44, CURSOR_V = 217;

// The addresses the runs use in the edition at hand (0: none).
struct opt_edition {
    // entry and cursor are indexed by page. Zero in update, next_page or language makes opt_run
    // skip that call or write.
    u32 update, entry[3], cursor[3], page, next_page, mats, nmats, state_lo, state_hi;
    u32 text_print, font_sel, font_pal, text_rows, packet_ptr, language;
    u32 alt, mono, diff, prompts, test, sfx, test_xa, sfx_names;
    int rows[3];
    // Together these pick out the test-music label: opt_state leaves it out of the page records,
    // and extract_options collects it by palette id alone.
    int test_y, test_clut;
    bool lang_names, ja;
    // Added to each y that is kept, after all comparisons with raw coordinates such as test_y.
    int y_shift;
};

opt_edition opt_edition_init() {
    opt_edition e{};
    if (mivo_edition_get()->art == MIVO_ART_JA) {
        // The values are positional and follow the declaration order of opt_edition, so a field
        // inserted or moved there shifts everything after it here. These addresses belong to this
        // edition already and are not mapped.
        e = {0, {0x8009CB44, 0x8009DD4C, 0x800A0834}, {0x800A745C, 0x800A745E, 0x800A7460}, 0x800A7428, 0x800A742C,
             0x800A6018, 5, 0x800A73C4, 0x800A7500, 0x8001C334, 0x80075D78, 0x80075F10, 0x8006D2A0, 0x80052A74, 0,
             0x800A746C, 0x800A746E, 0x800A7464, 0x800A7466, 0x800A7472, 0x800A7476, 0x800A613C, 0x800A61F8,
             {mivo_edition_get()->option_page0_rows, 8, 3}, 103, 513, false, true, -8};
        return e;
    }
    auto adv = [](u32 a) { return mivo_ra_ovl(MIVO_OVL_ADVER, a); };
    e.update = adv(0x800A3570);
    const u32 entries[3] = {0x800A3898, 0x800A5618, 0x800A877C}, cursors[3] = {0x801A4528, 0x801A452A, 0x801A452C};
    for (int i = 0; i < 3; i++) e.entry[i] = adv(entries[i]), e.cursor[i] = adv(cursors[i]);
    e.page = adv(0x801A4508);
    e.mats = adv(0x800AE7FC), e.nmats = 13;
    // The block that opt_run zeroes before each draw. It covers the page, cursor and option words
    // on PAL, which is why those are written after the clearing.
    e.state_lo = adv(0x801A4500), e.state_hi = e.state_lo + 256;
    e.text_print = mivo_ra(0x8001EA68), e.font_sel = mivo_ra(0x80068458), e.font_pal = mivo_ra(0x8006845A);
    e.text_rows = mivo_ra(0x80067528), e.packet_ptr = mivo_ra(0x80056D9C), e.language = mivo_ra(0x80061498);
    e.alt = adv(0x801A4548), e.mono = adv(0x801A454A), e.diff = adv(0x801A4538), e.prompts = adv(0x801A453A);
    e.test = adv(0x801A454E), e.sfx = adv(0x801A4552), e.test_xa = adv(0x800AEC64), e.sfx_names = adv(0x800AED10);
    e.rows[0] = mivo_edition_get()->option_page0_rows, e.rows[1] = 8, e.rows[2] = 3;
    e.test_y = 116, e.test_clut = 520;
    e.lang_names = true;
    e.y_shift = mivo_region_is_ntsc() ? 8 : 0;
    return e;
}

struct opt_word {
    u32 at;
    u16 v;
};

// What one run caught.
struct opt_log {
    struct prim {
        u32 addr;
        u8 code;
    } prims[MAX_RUN_PRIMS];
    struct text {
        u32 row;
        char s[MIVO_UI_STR];
        u16 font, pal;
    } texts[MAX_RUN_TEXTS];
    struct mode {
        u32 packet;
        u16 tpage;
    } modes[MAX_RUN_MODES];
    int nprims, ntexts, nmodes;
    const opt_edition *ed;
    u32 draw_mode;
};

// Only the address and code are noted, because the routine may still fill in the packet after this
// call. Coordinates and colours are read from machine memory once the run has ended.
void opt_setpoly(void *user, u32 prim, u8 code) {
    opt_log &log = *(opt_log *)user;
    if (log.nprims < MAX_RUN_PRIMS) log.prims[log.nprims++] = {prim, code};
}

// Arguments come from the MIPS argument registers, r4 to r7. Here r4 is the draw-mode packet and
// r7 its texture page; for a text, r5 is the row and r6 the string.
void opt_call(void *user, mivo_mips *m) {
    opt_log &log = *(opt_log *)user;
    if (m->pc == log.draw_mode && log.nmodes < MAX_RUN_MODES) {
        log.modes[log.nmodes++] = {m->r[4], (u16)m->r[7]};
    } else if (m->pc == log.ed->text_print && log.ntexts < MAX_RUN_TEXTS) {
        opt_log::text &t = log.texts[log.ntexts++];
        t.row = m->r[5];
        // The string, font and palette are copied at the moment of the call, since a later print
        // may reuse the same memory with other values.
        read_cstr(m, m->r[6], t.s);
        t.font = (u16)mivo_mips_r(m, log.ed->font_sel, 2);
        t.pal = (u16)mivo_mips_r(m, log.ed->font_pal, 2);
    }
}

// One run of a page's draw routine on a fresh machine; false (logged) on a fault.
bool opt_run(const opt_edition &ed, mivo_mips *m, const std::vector<u8> &exe, const std::vector<u8> &adver, int page,
             int cursor, const std::vector<opt_word> &words, opt_log *log) {
    u32 size = 0;
    if (!mivo_ovl_load(m, exe.data(), exe.size(), adver.data(), adver.size(), mivo_region_mode_overlay_base(), &size))
        return false;
    mivo_ovl_range native[5];
    const u32 nnative = map_native(MATH, 5, native);
    mivo_ovl_run run{};
    run.code_lo = mivo_region_mode_overlay_base();
    run.code_hi = run.code_lo + size;
    run.max_instructions = OPT_BUDGET;
    // The update routine runs before the hooks are installed and before the state is cleared, so
    // nothing it draws is caught and its writes to that block do not survive. Without such a
    // routine the font selector is given 2 by hand.
    if (ed.update) {
        if (const char *fault = mivo_ovl_call(m, &run, ed.update, 0)) {
            mivo_log_at(MIVO_LOG_ERROR, "content: the option update: %s\n", fault);
            return false;
        }
    } else {
        mivo_mips_w(m, ed.font_sel, 2, 2);
    }
    // Clearing must come before the page, cursor and option words are written: they lie inside
    // this block, and clearing later would reset every run to the same state.
    for (u32 a = ed.state_lo; a < ed.state_hi; a++) mivo_mips_wb(m, a, 0);
    for (u32 a = 0; a < 30 * 128; a++) mivo_mips_wb(m, ed.text_rows + a, 0);
    if (ed.language) mivo_mips_wb(m, ed.language, (u8)mivo_lang());
    mivo_mips_w(m, ed.page, (u32)page, 2);
    if (ed.next_page) mivo_mips_w(m, ed.next_page, (u32)page, 2);
    mivo_mips_w(m, ed.cursor[page], (u32)cursor, 2);
    // Each material gets its own index as a marker that opt_rect and opt_tmat can read back from
    // the finished packets. Material 3 gets palette id 259 and texture page 3. The index must stay
    // below 32 to fit the five page bits, which 13 materials do.
    for (u32 k = 0; k < ed.nmats; k++) {
        mivo_mips_w(m, ed.mats + 48 * k + 20, 256 + k, 2);
        mivo_mips_w(m, ed.mats + 48 * k + 22, k, 2);
    }
    // The caller's words go in last among the settings, so they win over anything written above.
    for (const opt_word &w : words) mivo_mips_w(m, w.at, w.v, 2);
    mivo_mips_w(m, ed.packet_ptr, PACKETS, 4);
    // One log serves all runs, so its counts are reset here; the old entries behind them are
    // ignored.
    log->nprims = log->ntexts = log->nmodes = 0;
    log->ed = &ed;
    log->draw_mode = mivo_ra(DRAW_MODE);
    run.native = native;
    run.native_count = nnative;
    run.on_setpoly = opt_setpoly;
    run.on_exe_call = opt_call;
    run.user = log;
    if (const char *fault = mivo_ovl_call(m, &run, ed.entry[page], 0)) {
        mivo_log_at(MIVO_LOG_ERROR, "content: option page %d: %s\n", page, fault);
        return false;
    }
    return true;
}

s16 r16(const mivo_mips *m, u32 a) { return (s16)mivo_mips_r(m, a, 2); }

// A caught packet as a record; false for the codes that are not kept.
bool opt_rect(const mivo_mips *m, u32 p, u8 code, mivo_opt_prim *out) {
    *out = {};
    // A textured sprite carries its width and height, so the far texture edges are sums and
    // exclusive. They are u16 because an edge can pass a byte: u0 200 with width 56 gives 256.
    if (code == 0x64) {
        out->x = r16(m, p + 8), out->y = r16(m, p + 10), out->w = r16(m, p + 16), out->h = r16(m, p + 18);
        out->u0 = mivo_mips_rb(m, p + 12), out->v0 = mivo_mips_rb(m, p + 13);
        out->u1 = (u16)(out->u0 + out->w), out->v1 = (u16)(out->v0 + out->h);
    } else if (code == 0x2C || code == 0x28) {
        // A textured quad has a texture word after each corner, so corners are 8 bytes apart
        // instead of 4. The smallest and largest coordinates give the rectangle, whatever order
        // the corners come in.
        const u32 step = code == 0x2C ? 8 : 4;
        s16 x0 = 32767, y0 = 32767, x1 = -32768, y1 = -32768;
        for (u32 k = 0; k < 4; k++) {
            const s16 x = r16(m, p + 8 + step * k), y = r16(m, p + 10 + step * k);
            x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
        out->x = x0, out->y = y0, out->w = (s16)(x1 - x0), out->h = (s16)(y1 - y0);
        // A flat quad keeps its three colour bytes in u0, v0 and u1. It must return before the
        // palette is read, because offset 14 holds a corner's y in this packet.
        if (code == 0x28) {
            out->u0 = mivo_mips_rb(m, p + 4), out->v0 = mivo_mips_rb(m, p + 5), out->u1 = mivo_mips_rb(m, p + 6);
            out->mat = MIVO_OPT_FLAT;
            return true;
        }
        // When the first coordinate is the larger, the texture is mirrored and both go up by one:
        // 31 and 0 become 32 and 1. Otherwise the pair is kept as it is.
        auto pair = [](u16 a, u16 b, u16 *oa, u16 *ob) {
            *oa = a > b ? (u16)(a + 1) : a;
            *ob = a > b ? (u16)(b + 1) : b;
        };
        // The u pair comes from corners 0 and 1, the v pair from corners 0 and 2, the corners that
        // differ in that direction.
        pair(mivo_mips_rb(m, p + 12), mivo_mips_rb(m, p + 20), &out->u0, &out->u1);
        pair(mivo_mips_rb(m, p + 13), mivo_mips_rb(m, p + 29), &out->v0, &out->v1);
    } else {
        return false;
    }
    const u16 clut = (u16)mivo_mips_r(m, p + 14, 2);
    // Undoes the marker set in opt_run. A palette id of 387 gives material 387 & 63 = 3 and row
    // (387 - 256) >> 6 = 2, meaning that the page drew material 3 two palette rows down.
    out->mat = (u8)(clut & 0x3F);
    out->row = (u8)((clut - 256) >> 6);
    return true;
}

// The texture bits of a primitive (0 for a flat rectangle), semi-transparency added.
u8 opt_tmat(const mivo_mips *m, const opt_log &log, u32 p, u8 code, const mivo_opt_prim &r) {
    u8 t = 0;
    if (code == 0x2C) {
        // The low five bits are the texture page number, which opt_run set to the material's
        // index.
        t = (u8)(mivo_mips_r(m, p + 22, 2) & 0x1F);
    } else if (code == 0x64) {
        // A sprite packet has no texture page of its own. It is taken from a draw mode set in the
        // packet 8 bytes before it, the last match winning; with no match, the palette's material
        // stands.
        t = r.mat;
        for (int i = 0; i < log.nmodes; i++)
            if (log.modes[i].packet + 8 == p) t = (u8)log.modes[i].tpage;
    }
    // Semi-transparency is bit 2 of the code byte, read from memory because the code caught by
    // opt_setpoly predates any later change to it.
    return (u8)(t | (mivo_mips_rb(m, p + 7) & 2 ? MIVO_OPT_SEMI : 0));
}

// One page state into the records; false when a run fails or the records are full.
bool opt_state(const opt_edition &ed, const std::vector<u8> &exe, const std::vector<u8> &adver, int page, int cursor,
               const std::vector<opt_word> &words, opt_log *log, mivo_ui_def *out, mivo_opt_state *state) {
    // A new machine for each state keeps one run's leftovers out of the next. The records are
    // appended to shared arrays, and the state notes where its own stretch begins and how long it
    // is.
    machine k(MIVO_GTE_REAL);
    *state = {(u16)out->opt_prim_count, 0, (u16)out->opt_text_count, 0};
    if (!opt_run(ed, &k.m, exe, adver, page, cursor, words, log)) return false;
    for (int i = 0; i < log->nprims; i++) {
        const u32 p = log->prims[i].addr;
        const u8 code = log->prims[i].code;
        if (code == 0x40) continue;
        if (code == 0x64) {
            // The cursor sprite is recognised by its texture corner and its 4 by 8 size, and is
            // left out of the records like the label.
            const bool cursor_sprite = mivo_mips_rb(&k.m, p + 12) == CURSOR_U && mivo_mips_rb(&k.m, p + 13) == CURSOR_V &&
                                       r16(&k.m, p + 16) == 4 && r16(&k.m, p + 18) == 8;
            const bool label = r16(&k.m, p + 10) == ed.test_y && mivo_mips_r(&k.m, p + 14, 2) == (u32)ed.test_clut;
            if (cursor_sprite || label) continue;
        }
        mivo_opt_prim r;
        if (!opt_rect(&k.m, p, code, &r)) continue;
        // opt_rect has to come first, since opt_tmat falls back on the material it found for a
        // sprite.
        r.tmat = opt_tmat(&k.m, *log, p, code, r);
        r.y = (s16)(r.y + ed.y_shift);
        if (out->opt_prim_count >= MIVO_OPT_PRIMS - 1) return false;
        out->opt_prims[out->opt_prim_count++] = r;
        state->pn++;
    }
    for (int i = 0; i < log->ntexts; i++) {
        const opt_log::text &t = log->texts[i];
        // Font 3 marks the sound-test name, which extract_options reads separately for all sounds.
        if (t.font == 3) continue;
        if (out->opt_text_count >= MIVO_OPT_TEXTS - 1) return false;
        mivo_opt_text &o = out->opt_texts[out->opt_text_count++];
        // A text's position is not an argument of the print call but lies in its row record of 128
        // bytes: row 3 starts 384 bytes in.
        const u32 row = ed.text_rows + 128 * t.row;
        o.x = r16(&k.m, row + 4), o.y = (s16)(r16(&k.m, row + 6) + ed.y_shift);
        memcpy(o.s, t.s, sizeof o.s);
        o.font = (u8)t.font, o.pal = (u8)t.pal;
        state->tn++;
    }
    return true;
}

// Draws each combination of page, cursor and options once and stores the result under a fixed
// index. The last two parts reuse page 1, for the test-music labels and for the sound-test names.
// The first failure ends the whole extraction.
bool extract_options(const std::vector<u8> &exe, const std::vector<u8> &adver, mivo_ui_def *out) {
    const opt_edition ed = opt_edition_init();
    std::unique_ptr<opt_log> log(new (std::nothrow) opt_log());
    if (!log) {
        mivo_log_at(MIVO_LOG_ERROR, "content: memory ran out reading the option pages\n");
        errno = ENOMEM;
        return false;
    }
    std::vector<opt_word> extra;
    // These words go into the page 1 runs of the Japanese edition only; their addresses are final.
    if (ed.ja) extra = {{0x800A7470, 0x7F}, {0x800A7474, 0x1000}};
    // Logs how far the state got and returns false, so a caller can report and leave in one
    // expression.
    auto failed = [&](int page, int state, const mivo_opt_state &s) {
        mivo_log_at(MIVO_LOG_INFO, "content: option page %d state %d (%d packets, %d texts)\n", page, state, s.pn, s.tn);
        return false;
    };
    // opt_page0 is written out as four states, hence the second limit; with fewer rows the
    // remaining states stay zero.
    for (int c = 0; c < ed.rows[0] && c < 4; c++)
        if (!opt_state(ed, exe, adver, 0, c, {}, log.get(), out, &out->opt_page0[c])) return failed(0, c, out->opt_page0[c]);
    for (int mono = 0; mono < 2; mono++)
        for (int alt = 0; alt < 2; alt++)
            for (int c = 0; c < 8; c++) {
                std::vector<opt_word> w = {{ed.alt, (u16)alt}, {ed.mono, (u16)mono}};
                w.insert(w.end(), extra.begin(), extra.end());
                // The cursor varies fastest: mono 1, alt 0, cursor 5 gives 21, and the range is 0
                // to 31.
                const int i = 16 * mono + 8 * alt + c;
                if (!opt_state(ed, exe, adver, 1, c, w, log.get(), out, &out->opt_page1[i]))
                    return failed(1, i, out->opt_page1[i]);
            }
    for (int prompts = 0; prompts < 2; prompts++)
        for (int diff = 0; diff < 3; diff++)
            for (int c = 0; c < ed.rows[2] && c < 3; c++) {
                // Prompts 1, diff 2, cursor 1 gives 9 + 6 + 1 = 16, out of 0 to 17.
                const int i = 9 * prompts + 3 * diff + c;
                if (!opt_state(ed, exe, adver, 2, c, {{ed.diff, (u16)diff}, {ed.prompts, (u16)prompts}}, log.get(), out,
                               &out->opt_page2[i]))
                    return failed(2, i, out->opt_page2[i]);
            }
    for (int t = 0; t < MIVO_OPT_TESTS; t++) {
        machine k(MIVO_GTE_REAL);
        std::vector<opt_word> w = {{ed.test, (u16)t}};
        w.insert(w.end(), extra.begin(), extra.end());
        if (!opt_run(ed, &k.m, exe, adver, 1, 3, w, log.get())) return false;
        int n = 0;
        for (int i = 0; i < log->nprims; i++) {
            const u32 p = log->prims[i].addr;
            if (log->prims[i].code != 0x64 || mivo_mips_r(&k.m, p + 14, 2) != (u32)ed.test_clut) continue;
            // Only two sprites are stored, but counting goes on so that a third is noticed and
            // refused below.
            if (n < 2) {
                mivo_opt_prim &r = out->opt_tests[t][n];
                opt_rect(&k.m, p, 0x64, &r);
                r.y = (s16)(r.y + ed.y_shift);
                r.tmat = opt_tmat(&k.m, *log, p, 0x64, r);
            }
            n++;
        }
        if (n < 1 || n > 2) {
            mivo_log_at(MIVO_LOG_INFO, "content: test track %d: %d label sprites\n", t, n);
            return false;
        }
        out->opt_test_count[t] = (u8)n;
        out->opt_test_xa[t] = (u8)mivo_mips_r(&k.m, ed.test_xa + 4 * (u32)t, 4);
    }
    machine k(MIVO_GTE_REAL);
    std::vector<opt_word> w = {{ed.sfx, 0}};
    w.insert(w.end(), extra.begin(), extra.end());
    if (!opt_run(ed, &k.m, exe, adver, 1, 0, w, log.get())) return false;
    const opt_log::text *shown = nullptr;
    // The last text in font 3 wins when more than one is printed.
    for (int i = 0; i < log->ntexts; i++)
        if (log->texts[i].font == 3) shown = &log->texts[i];
    if (!shown) {
        mivo_log_at(MIVO_LOG_INFO, "content: the SE TEST name is not printed\n");
        return false;
    }
    const u32 row = ed.text_rows + 128 * shown->row;
    // With names per language, the table holds one block of MIVO_OPT_SFX pointers after another,
    // so language 2 starts at entry 2 * MIVO_OPT_SFX.
    const u32 first = ed.lang_names ? (u32)mivo_lang() * MIVO_OPT_SFX : 0;
    for (u32 i = 0; i < MIVO_OPT_SFX; i++) {
        mivo_opt_text &o = out->opt_sfx[i];
        // The one printed name supplies position, font and palette for all names; only the text
        // comes from the table.
        o.x = r16(&k.m, row + 4), o.y = (s16)(r16(&k.m, row + 6) + ed.y_shift);
        read_cstr(&k.m, mivo_mips_r(&k.m, ed.sfx_names + 4 * (first + i), 4), o.s);
        o.font = (u8)shown->font, o.pal = (u8)shown->pal;
    }
    // The run was made with sound 0, so the name it printed must equal the first table entry. A
    // difference means that the table address or the language block is wrong.
    if (strcmp(shown->s, out->opt_sfx[0].s) != 0) {
        mivo_log_at(MIVO_LOG_ERROR, "content: the SE TEST names' table does not match the printed name\n");
        return false;
    }
    return true;
}

// A text that can be written between quotes: no quote and no byte below 32.
bool writable(const char *t) {
    for (; *t; t++)
        if (*t == '"' || (u8)*t < 32) return false;
    return true;
}

}  // namespace

namespace {

bool extract_ui(mivo_assets *assets, mivo_ui_def *out);

}  // namespace

bool mivo_extract_ui(mivo_assets *assets, mivo_ui_def *out) {
    if (!out) return false;
    // The tables are read into vectors: memory running out is this step's failure, as it is the
    // rest of the import's, never an exception out of the module.
    try {
        return extract_ui(assets, out);
    } catch (const std::bad_alloc &) {
        // Discards whatever had been read before memory ran out, so the caller does not see a
        // half-filled result.
        memset(out, 0, sizeof *out);
        mivo_log_at(MIVO_LOG_ERROR, "content: out of memory reading the front end's tables\n");
        errno = ENOMEM;
        return false;
    }
}

namespace {

// Loads the executable and three overlays, then reads fonts, view and credits, and option pages in
// turn. Each step logs or returns its failure and the first one stops the rest.
bool extract_ui(mivo_assets *assets, mivo_ui_def *out) {
    memset(out, 0, sizeof *out);
    size_t n = 0;
    const u8 *x = assets ? mivo_exe_file(assets, &n) : nullptr;
    // extract_fonts subtracts the header size from the file's size and reads a header word, so
    // this check has to come before it.
    if (!x || n < MIVO_EXE_HEADER) {
        mivo_log_at(MIVO_LOG_ERROR, "content: the EXE is missing\n");
        return false;
    }
    const std::vector<u8> exe(x, x + n);
    std::vector<u8> adver, view, ending;
    if (!mode_overlay(assets, "BIN1/ADVER.DBI", &adver) || !mode_overlay(assets, "BIN1/VIEW.DBI", &view) ||
        !mode_overlay(assets, "BIN1/ENDING.DBI", &ending))
        return false;
    if (!extract_fonts(exe, out) || !extract_view(exe, view, ending, out) || !extract_options(exe, adver, out))
        return false;
    // Both flags are set last: after a failure some tables may be filled, but the flags are still
    // false from the memset.
    out->opt_available = true;
    out->present = true;
    return true;
}

}  // namespace

bool mivo_write_frontend(const mivo_ui_def *ui, const char *dir) {
    if (!ui || !dir) return false;
    const std::string path = std::string(dir) + "/frontend.mvdt";
    char tmp[PATH_MAX + MIVO_ATOMIC_TMP_EXTRA];
    FILE *f = mivo_content_file_open(path.c_str(), tmp, sizeof tmp);
    if (!f) return false;
    // A text that cannot be written only clears this flag. Writing goes on so that the file is
    // closed in one place, and the function still returns false at the end.
    bool texts_ok = true;
    auto text = [&](const char *t) {
        // The void() after the comma gives the lambda a void result, so printing and leaving fit
        // in one statement.
        if (writable(t)) return fprintf(f, "\"%s\"", t), void();
        texts_ok = false;
    };
    fputs(HEAD, f);
    fputs("\n[fonts: cell face_u face_v face_row]   # the four UI fonts\n", f);
    for (int i = 0; i < MIVO_UI_FONTS; i++)
        fprintf(f, "%d %d %d %d\n", ui->font_cell[i], ui->font_face[i][0], ui->font_face[i][1], ui->font_face[i][2]);
    fputs("\n[font_glyphs: font u v w]   # each font's glyphs from 0x20\n", f);
    for (int i = 0; i < MIVO_UI_FONTS; i++)
        for (const auto &g : ui->font_glyph[i]) fprintf(f, "%d %d %d %d\n", i, g[0], g[1], g[2]);
    fputs("\n[credit_glyphs: u v w h]   # from 0x20\n", f);
    for (const auto &g : ui->credit_glyph) fprintf(f, "%d %d %d %d\n", g[0], g[1], g[2], g[3]);
    fputs("\n[credit_emblem_offsets: dx dy]   # of the extra codes 0xb1..0xdd\n", f);
    for (const auto &o : ui->credit_emblem_off) fprintf(f, "%d %d\n", o[0], o[1]);
    fputs("\n[view]\npresets =", f);
    for (u8 p : ui->view_preset_base) fprintf(f, " %d", p);
    fputs("\ncamera =", f);
    for (s16 c : ui->view_cam_pos) fprintf(f, " %d", c);
    fprintf(f, "\nx_label = %d\nx_display = %d\nx_cross = %d\nx_onoff = %d\nx_onoff_free = %d\n", ui->view_x_label,
            ui->view_x_display, ui->view_x_cross, ui->view_x_onoff, ui->view_x_onoff_free);
    fputs("\n[view_labels]\n", f);
    for (int i = 0; i < MIVO_VIEW_LABELS; i++) {
        fprintf(f, "%s = ", mivo_view_label_key(i));
        text(ui->view_label[i]);
        fputc('\n', f);
    }
    fputs("\n[view_moves: name move beats]   # beats 0: natural speed\n", f);
    for (int i = 0; i < MIVO_VIEW_MOVES; i++) {
        text(ui->view_move_name[i]);
        fprintf(f, " %d %d\n", ui->view_move_id[i], ui->view_move_beats[i]);
    }
    // Without option data all the sections below are left out, rather than written as zeros.
    if (ui->opt_available) {
        // Shared by the page primitives and the test labels, so both have the same eleven columns;
        // a label line has the track number in front.
        auto prim = [&](const mivo_opt_prim &p) {
            fprintf(f, "%d %d %d %d %d %d %d %d %d %d %d\n", p.x, p.y, p.w, p.h, p.u0, p.v0, p.u1, p.v1, p.mat, p.row,
                    p.tmat);
        };
        auto texts = [&](const char *name, const mivo_opt_text *t, int n) {
            fprintf(f, "\n[%s: x y text font palette]\n", name);
            for (int i = 0; i < n; i++) {
                fprintf(f, "%d %d ", t[i].x, t[i].y);
                text(t[i].s);
                fprintf(f, " %d %d\n", t[i].font, t[i].pal);
            }
        };
        auto states = [&](const char *name, const mivo_opt_state *st, int n) {
            fprintf(f, "\n[%s: first_prim prims first_text texts]   # by state\n", name);
            for (int i = 0; i < n; i++) fprintf(f, "%d %d %d %d\n", st[i].pfirst, st[i].pn, st[i].tfirst, st[i].tn);
        };
        fputs("\n[options]\ntest_xa =", f);
        for (u8 x : ui->opt_test_xa) fprintf(f, " %d", x);
        fputs("\n\n[option_prims: x y w h u0 v0 u1 v1 material row text_material]   # u1 v1 exclusive\n", f);
        // The count is clamped to the array, as are the texts below, so a bad count in ui cannot
        // read past the end.
        for (int i = 0; i < ui->opt_prim_count && i < MIVO_OPT_PRIMS; i++) prim(ui->opt_prims[i]);
        texts("option_texts", ui->opt_texts, std::min(ui->opt_text_count, (int)MIVO_OPT_TEXTS));
        // The sizes 4, 32 and 18 are the index ranges extract_options uses. States it did not fill
        // come out as zeros, which keeps a line's position equal to its state index.
        states("option_page0", ui->opt_page0, 4);
        states("option_page1", ui->opt_page1, 32);
        states("option_page2", ui->opt_page2, 18);
        fputs("\n[option_tests: track x y w h u0 v0 u1 v1 material row text_material]   # the test-music label's "
              "sprites\n",
              f);
        for (int t = 0; t < MIVO_OPT_TESTS; t++)
            for (int i = 0; i < ui->opt_test_count[t] && i < 2; i++) {
                fprintf(f, "%d ", t);
                prim(ui->opt_tests[t][i]);
            }
        texts("option_sfx", ui->opt_sfx, MIVO_OPT_SFX);
    }
    // Closing happens before the text error is reported, and its result counts: a failed write
    // makes the function return false even if every text was fine.
    const bool written = mivo_content_file_close(f, tmp, path.c_str(), true);
    if (!texts_ok)
        mivo_log_at(MIVO_LOG_ERROR,
                    "content: a frontend text holds a quote or a control character and cannot be written\n");
    return written && texts_ok;
}

bool mivo_art_font_extract(mivo_assets *assets, const char *dir) {
    if (!assets || !dir) return false;
    std::unique_ptr<mivo_art_words[]> lists(new (std::nothrow) mivo_art_words[2]);
    std::unique_ptr<mivo_art_font> font(new (std::nothrow) mivo_art_font());
    // Nothing has been cut yet at this point, so leaving here needs no release; the smart pointers
    // free the plain storage.
    if (!lists || !font || !mivo_art_font_words(lists.get())) return false;
    const bool cut = mivo_art_font_cut(font.get(), assets, MIVO_ART_FONT_MENU, lists.get());
    const bool ok = cut && mivo_art_font_write(font.get(), dir, mivo_art_font_file_name(MIVO_ART_FONT_MENU));
    // Runs whether or not cutting or writing worked, because the font's destructor is not relied
    // on to free what the cut may have attached. It must follow the write, which still uses the
    // font.
    mivo_art_font_release(font.get());
    return ok;
}
