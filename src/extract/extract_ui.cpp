// extract_ui.cpp -- the front-end extraction: the font set-up routine run in the interpreter,
// the view and credits overlays read at their PAL addresses (mapped per mode overlay), and the
// writer of the front-end file.
#include "extract/extract_ui.h"

#include "emu/overlay.h"
#include "format/art_font.h"
#include "script/art_words.h"
#include "game/exe.h"
#include "game/region.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int OVL_ENDING = 1, OVL_VIEW = 4;  // mode overlays of the address map
constexpr u32 FONT_SETUP = 0x8001E860, FONT_SETUP_END = 0x8001E9DC;
constexpr u32 FONT_RECORDS = 0x80054558, FONT_RECORD = 484;
constexpr u32 FACE_RECORDS = 0x80068438;
constexpr u32 FONT_BUDGET = 100000;
constexpr mivo_ovl_range FACE_NATIVE[] = {{0x8001EFB0, 0x8001F084}, {0x8004FAC0, 0x8004FAFC}, {0x8004FB00, 0x8004FB18}};
constexpr u32 VIEW_NAMES = 0x8009FDEC, VIEW_IDS = 0x8009FE00, VIEW_BEATS = 0x8009FE44, VIEW_PRESETS = 0x8009FE88;
constexpr u32 VIEW_X[5] = {0x8009FE90, 0x8009FE9C, 0x8009FEA8, 0x8009FEB4, 0x8009FF24};
constexpr u32 VIEW_CAMERA = 0x8009FEC0;
constexpr u32 LABELS[12] = {0x800554BC, 0x80055838, 0x800554D0, 0x800554E4, 0x8005550C, 0x800554F8,
                            0x80055520, 0x80055534, 0x80055548, 0x8005555C, 0x80055570, 0x80055584};
constexpr u32 LABELS_JA[12] = {0x80098924, 0x8009892C, 0x80098934, 0x80098940, 0x80098950, 0x80098940,
                               0x80098958, 0x80098968, 0x80098970, 0x80098974, 0x80098980, 0x80098988};
constexpr s16 POSITIONS_JA[5] = {364, 76, 344, 232, 232};
constexpr s16 CAMERA_JA[10] = {16, 212, 144, 212, 340, 212, 144, 212, 340, 212};
constexpr u32 CREDIT_GLYPHS = 0x8009E59C, CREDIT_EMBLEMS = 0x8009EF14;

const char *HEAD =
    "# Generated from the disc's EXE and BIN1 overlays by mivo_content_extract: game data, never commit.\n";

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
    if (!d || n < MIVO_DBI_HEADER || memcmp(d, "DBI_", 4) != 0) {
        mivo_log_at(MIVO_LOG_ERROR, "content: %s is missing or not an overlay\n", path);
        return false;
    }
    out->assign(d, d + n);
    return true;
}

u32 stub_one(void *, u32) { return 1; }

bool extract_fonts(const std::vector<u8> &exe, mivo_ui_def *ui) {
    machine k(MIVO_GTE_TAG);
    mivo_mips_load(&k.m, MIVO_EXE_BASE, exe.data() + MIVO_EXE_HEADER, exe.size() - MIVO_EXE_HEADER);
    mivo_ovl_range native[3];
    u32 nnative = 0;
    for (const mivo_ovl_range &r : FACE_NATIVE) {
        const u32 from = mivo_ra(r.from), to = mivo_ra(r.to);
        const s64 drift = (s64)(to - from) - (s64)(r.to - r.from);
        if (drift <= 256 && drift >= -256) native[nnative++] = {from, to};
    }
    mivo_ovl_run run{};
    run.code_lo = mivo_ra(FONT_SETUP);
    run.code_hi = mivo_ra(FONT_SETUP_END);
    run.max_instructions = FONT_BUDGET;
    run.native = native;
    run.native_count = nnative;
    run.stub_value = stub_one;
    run.stub_hi = MIVO_EXE_BASE + rd32(exe.data() + 0x1C);
    if (const char *fault = mivo_ovl_call(&k.m, &run, run.code_lo, 0)) {
        mivo_log_at(MIVO_LOG_ERROR, "content: the font faces: %s\n", fault);
        return false;
    }
    for (u32 f = 0; f < MIVO_UI_FONTS; f++) {
        const u32 rec = mivo_ra(FONT_RECORDS) + FONT_RECORD * f, face = mivo_ra(FACE_RECORDS) + 8 * f;
        ui->font_cell[f] = mivo_mips_rb(&k.m, rec + 2);
        for (u32 g = 0; g < MIVO_FONT_GLYPHS; g++)
            for (u32 b = 0; b < 3; b++) ui->font_glyph[f][g][b] = mivo_mips_rb(&k.m, rec + 4 + 3 * g + b);
        ui->font_face[f][0] = (s16)mivo_mips_r(&k.m, face, 2);
        ui->font_face[f][1] = (s16)mivo_mips_r(&k.m, face + 2, 2);
        ui->font_face[f][2] = (s16)((mivo_mips_r(&k.m, face + 6, 2) >> 6) - 240);
    }
    return true;
}

bool extract_view(const std::vector<u8> &exe, const std::vector<u8> &view, const std::vector<u8> &ending,
                  mivo_ui_def *ui) {
    machine k(MIVO_GTE_REAL);
    const u32 base = mivo_region_mode_overlay_base();
    u32 size = 0;
    if (!mivo_ovl_load(&k.m, exe.data(), exe.size(), view.data(), view.size(), base, &size)) return false;
    auto v8 = [&](u32 pal) { return mivo_mips_rb(&k.m, mivo_ra_ovl(OVL_VIEW, pal)); };
    auto v16 = [&](u32 pal) { return (s16)mivo_mips_r(&k.m, mivo_ra_ovl(OVL_VIEW, pal), 2); };
    const u32 names = mivo_mips_r(&k.m, mivo_ra_ovl(OVL_VIEW, VIEW_NAMES), 4);
    for (u32 i = 0; i < MIVO_VIEW_MOVES; i++) {
        read_cstr(&k.m, names ? mivo_mips_r(&k.m, names + 4 * i, 4) : 0, ui->view_move_name[i]);
        ui->view_move_id[i] = v8(VIEW_IDS + i);
        ui->view_move_beats[i] = v8(VIEW_BEATS + i);
    }
    for (u32 i = 0; i < MIVO_VIEW_PRESETS; i++) ui->view_preset_base[i] = v8(VIEW_PRESETS + i);
    s16 *xs[5] = {&ui->view_x_label, &ui->view_x_display, &ui->view_x_cross, &ui->view_x_onoff,
                  &ui->view_x_onoff_free};
    const bool ja = mivo_edition_get()->art == MIVO_ART_JA;
    for (int i = 0; i < MIVO_VIEW_LABELS; i++)
        read_cstr(&k.m, ja ? LABELS_JA[i] : mivo_mips_r(&k.m, mivo_ra(LABELS[i]), 4), ui->view_label[i]);
    for (int i = 0; i < 5; i++) *xs[i] = ja ? POSITIONS_JA[i] : v16(VIEW_X[i]);
    for (u32 i = 0; i < MIVO_VIEW_CAMERA; i++)
        ui->view_cam_pos[i] = ja ? CAMERA_JA[i]
                                 : (s16)(v16(VIEW_CAMERA + 2 * i) + ((i & 1) && mivo_region_is_ntsc() ? 8 : 0));

    machine e(MIVO_GTE_REAL);
    if (!mivo_ovl_load(&e.m, exe.data(), exe.size(), ending.data(), ending.size(), base, &size)) return false;
    for (u32 i = 0; i < MIVO_CREDIT_GLYPHS; i++)
        for (u32 b = 0; b < 4; b++)
            ui->credit_glyph[i][b] = mivo_mips_rb(&e.m, mivo_ra_ovl(OVL_ENDING, CREDIT_GLYPHS + 4 * i + b));
    for (u32 i = 0; !ja && i < MIVO_CREDIT_EMBLEMS; i++)
        for (u32 b = 0; b < 2; b++)
            ui->credit_emblem_off[i][b] = (s8)mivo_mips_rb(&e.m, mivo_ra_ovl(OVL_ENDING, CREDIT_EMBLEMS + 2 * i + b));
    return true;
}

// A text that can be written between quotes: no quote and no byte below 32.
bool writable(const char *t) {
    for (; *t; t++)
        if (*t == '"' || (u8)*t < 32) return false;
    return true;
}

}  // namespace

bool mivo_extract_ui(mivo_assets *assets, mivo_ui_def *out) {
    if (!out) return false;
    memset(out, 0, sizeof *out);
    size_t n = 0;
    const u8 *x = assets ? mivo_exe_file(assets, &n) : nullptr;
    if (!x || n < MIVO_EXE_HEADER + 4) {
        mivo_log_at(MIVO_LOG_ERROR, "content: the EXE is missing\n");
        return false;
    }
    const std::vector<u8> exe(x, x + n);
    std::vector<u8> adver, view, ending;
    if (!mode_overlay(assets, "BIN1/ADVER.DBI", &adver) || !mode_overlay(assets, "BIN1/VIEW.DBI", &view) ||
        !mode_overlay(assets, "BIN1/ENDING.DBI", &ending))
        return false;
    if (!extract_fonts(exe, out) || !extract_view(exe, view, ending, out)) return false;
    out->present = true;
    return true;
}

bool mivo_write_frontend(const mivo_ui_def *ui, const char *dir) {
    if (!ui || !dir) return false;
    const std::string path = std::string(dir) + "/frontend.mvdt";
    char tmp[1100];
    FILE *f = mivo_atomic_open(path.c_str(), tmp, sizeof tmp, "w");
    if (!f) return false;
    bool texts_ok = true;
    auto text = [&](const char *t) {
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
    const bool written = mivo_atomic_close(f, tmp, path.c_str(), !ferror(f));
    if (!texts_ok)
        mivo_log_at(MIVO_LOG_ERROR,
                    "content: a frontend text holds a quote or a control character and cannot be written\n");
    return written && texts_ok;
}

bool mivo_art_font_extract(mivo_assets *assets, const char *dir) {
    if (!assets || !dir) return false;
    std::unique_ptr<mivo_art_words[]> lists(new (std::nothrow) mivo_art_words[2]);
    std::unique_ptr<mivo_art_font> font(new (std::nothrow) mivo_art_font());
    if (!lists || !font || !mivo_art_font_words(lists.get())) return false;
    const bool cut = mivo_art_font_cut(font.get(), assets, MIVO_ART_FONT_MENU, lists.get());
    const bool ok = cut && mivo_art_font_write(font.get(), dir, mivo_art_font_file_name(MIVO_ART_FONT_MENU));
    mivo_art_font_release(font.get());
    return ok;
}
