// setup_textures.cpp -- the textures stage scripts ask the set-up for (two stage TIMs composed,
// archive pictures, the common sheet, palette rows) and the bounded readers of the TIM bytes
// behind them; see setup_textures.h. Every reader checks the bytes before it reads them.
#include "round/setup_textures.h"

#include "format/assets.h"
#include "gfx/gfx.h"
#include "model/stage.h"
#include "script/mods.h"
#include "stagescript/stage_api.h"

#include <algorithm>
#include <cstring>

namespace {

// Turns TIM bytes and archive pictures into uploaded textures, keeping most ids with the set-up so
// that a repeated request finds its texture again. Composed and common sheets are decoded into a
// temporary mivo_texture, given their palette, uploaded and then freed. An id of 0 means no
// texture and also marks a free cache slot. The TIM palette readers share palette_head, and those
// that change a texture finish their checks first, so a refusal leaves its palette as it was.
const u32 TIM_MAGIC = 16, TIM_CLUT_FLAG = 8;

// The raw bytes of stage TIM `tim`; null when it is not in the stage's list.
const u8 *stage_tim_bytes(const mivo_battle_setup *s, int tim, u32 *n) {
    *n = 0;
    // The index must pass two limits, the stage's own count and MIVO_STAGE_TIMS, so a count above
    // that constant still cannot lead past it.
    if (!s || !s->stage || !s->stage_loaded || !s->stage->archive || tim < 0 || tim >= s->stage->tim_count ||
        tim >= MIVO_STAGE_TIMS)
        return nullptr;
    return mivo_archive_raw(s->stage->archive, s->stage->tims[tim].res_index, n);
}

// Width and height sit at bytes 16 and 18 and the colours begin at byte 20, so 20 bytes are needed
// even if min is lower. w and h are written only on true.
bool palette_head(const u8 *tim, size_t n, size_t min, u32 *w, u32 *h) {
    if (!tim || n < min || n < 20 || rd32(tim) != TIM_MAGIC || !(rd32(tim + 4) & TIM_CLUT_FLAG)) return false;
    *w = rd16(tim + 16);
    *h = rd16(tim + 18);
    return true;
}

}  // namespace

bool mivo_tim_clut_row(const u8 *tim, size_t n, int row, u16 out[16]) {
    u32 w = 0, h = 0;
    if (!out || row < 0 || !palette_head(tim, n, 20, &w, &h) || w < 16 || (u32)row >= h) return false;
    // Rows lie w colours apart although just 16 are taken: with w 16, row 2 starts at 20 + 64 = 84
    // and needs n >= 116; with w 256, row 1 starts at 532.
    const size_t at = 20 + 2 * (size_t)row * w;
    if (n < at + 32) return false;
    for (int i = 0; i < 16; i++) out[i] = rd16(tim + at + 2 * (size_t)i);
    return true;
}

bool mivo_palette_tim_apply(mivo_texture *t, const u8 *tim, size_t n) {
    u32 w = 0, h = 0;
    if (!t || !palette_head(tim, n, 20, &w, &h) || w <= 15 || h == 0 || n < 20 + 2 * (size_t)w * h) return false;
    // The new block is filled before the old palette goes, so a failed allocation leaves t whole.
    // It starts zeroed: with w 16, colours 16..255 of each row stay 0. Past w 256 the extra
    // colours are dropped, but the source still advances by w.
    u16 *clut = (u16 *)mivo_calloc((size_t)h * 256, sizeof(u16));
    if (!clut) return false;
    const u32 take = std::min<u32>(w, 256);
    for (u32 r = 0; r < h; r++)
        for (u32 i = 0; i < take; i++) clut[(size_t)r * 256 + i] = rd16(tim + 20 + 2 * ((size_t)r * w + i));
    mivo_free(t->clut);
    t->clut = clut;
    t->clut_count = h;
    return true;
}

bool mivo_common_sheet_palette(mivo_texture *t, const u8 *tim, size_t n) {
    u32 w = 0, h = 0;
    if (!t || !t->clut || !palette_head(tim, n, 24, &w, &h) || w != 16 || h == 0 || h > t->clut_count ||
        n < 20 + 32 * (size_t)h)
        return false;
    // Rows are 256 colours apart in t and 16 in the TIM: row 3, colour 5 goes from byte 20 + 96 +
    // 10 = 126 to clut[773]. Colours 16..255 keep their values.
    for (u32 r = 0; r < h; r++)
        for (u32 i = 0; i < 16; i++) t->clut[(size_t)r * 256 + i] = rd16(tim + 20 + 32 * (size_t)r + 2 * i);
    return true;
}

bool mivo_common_sheet(mivo_assets *assets, mivo_texture *out) {
    if (!out) return false;
    memset(out, 0, sizeof *out);
    static const char *const SHEET = "DFS1/G_COMM_E.DFS";
    mivo_archive *ar = assets ? mivo_assets_archive(assets, SHEET) : nullptr;
    // A mod that replaces the sheet on the disc ships the same picture: it serves without one.
    if (!ar) return mivo_modfiles_picture(SHEET, 1, MIVO_ATTACK_SHEET_SIDE, out);
    if (!mivo_archive_texture(ar, 1, out)) return false;
    u32 n = 0;
    // The overlay is optional: when entry 4 is absent or refused, the sheet keeps its decoded
    // palette and still counts as found.
    if (const u8 *pal = mivo_archive_raw(ar, 4, &n)) mivo_common_sheet_palette(out, pal, n);
    return true;
}

bool mivo_plain_sheet(mivo_texture *out) {
    if (!out) return false;
    memset(out, 0, sizeof *out);
    const size_t n = (size_t)MIVO_ATTACK_SHEET_SIDE * MIVO_ATTACK_SHEET_SIDE;
    out->rgba = (u8 *)mivo_alloc(n * 4);
    if (!out->rgba) return false;
    out->w = out->h = MIVO_ATTACK_SHEET_SIDE;
    out->direct = true;
    for (size_t i = 0; i < n; i++) {
        u8 *p = out->rgba + i * 4;
        p[0] = p[1] = p[2] = 192, p[3] = 254;  // 254: the semi-transparency bit set
    }
    return true;
}

int mivo_char_atlas_entry(mivo_archive *ar) {
    const u32 n = mivo_archive_count(ar);
    for (u32 i = 0; i < n; i++) {
        if (mivo_archive_kind(ar, i) != MIVO_ENTRY_TEXTURE) continue;
        mivo_texture t{};
        bool atlas = mivo_archive_texture(ar, i, &t) && !t.direct && t.w == 256 && t.h == 256 && t.clut_count >= 1;
        // The verdict is taken before this free because it reads t's fields; t is freed on a
        // mismatch too, as the next turn starts with a new one.
        mivo_texture_free(&t);
        if (atlas) return (int)i;
    }
    return -1;
}

bool mivo_setup_stage_clut_row(mivo_battle_setup *s, int tim, int row, u16 out[16]) {
    u32 n = 0;
    const u8 *bytes = stage_tim_bytes(s, tim, &n);
    return bytes && mivo_tim_clut_row(bytes, n, row, out);
}

u32 mivo_setup_compose_texture(mivo_battle_setup *s, int image_tim, int clut_tim) {
    u32 ni = 0, nc = 0;
    // These lookups also vet the stage and both indexes, which the direct uses of s->stage->tims
    // below rely on.
    const u8 *image = stage_tim_bytes(s, image_tim, &ni), *clut = stage_tim_bytes(s, clut_tim, &nc);
    if (!image || !clut) return 0;
    mivo_texture t{}, p{};
    bool ok = mivo_archive_texture(s->stage->archive, s->stage->tims[image_tim].res_index, &t);
    if (ok && mivo_archive_texture(s->stage->archive, s->stage->tims[clut_tim].res_index, &p) && p.clut_count > 0) {
        // The decoded palette changes owner: t takes p's pointer and p's is nulled, so freeing p
        // below does not release what t still needs for the upload.
        mivo_free(t.clut);
        t.clut = p.clut;
        t.clut_count = p.clut_count;
        p.clut = nullptr;
        p.clut_count = 0;
    } else if (ok) {
        ok = mivo_palette_tim_apply(&t, clut, nc);
    }
    mivo_texture_free(&p);
    u32 id = ok ? mivo_gfx_upload_texture(s->r, &t) : 0;
    mivo_texture_free(&t);
    return id;
}

u32 mivo_setup_composed_texture(mivo_battle_setup *s, int image_tim, int clut_tim) {
    if (!s) return 0;
    for (const auto &c : s->composed)
        if (c.tex && c.image == image_tim && c.clut == clut_tim) return c.tex;
    int slot = -1;
    for (int i = 0; i < MIVO_SETUP_COMPOSED && slot < 0; i++)
        if (!s->composed[i].tex) slot = i;
    // With no slot left it gives up before composing, so no texture is uploaded that the cache
    // could not hold; pairs already held are still served. A failed composition takes no slot and
    // is tried again on the next request.
    if (slot < 0) return 0;
    u32 id = mivo_setup_compose_texture(s, image_tim, clut_tim);
    if (id) s->composed[slot] = {image_tim, clut_tim, id};
    return id;
}

u32 mivo_setup_archive_texture(mivo_battle_setup *s, const char *path, int index) {
    if (!s || !path || index < 0 || strlen(path) >= MIVO_SETUP_SCRIPT_PATH) return 0;
    int slot = -1;
    for (int i = 0; i < MIVO_SETUP_SCRIPT_TEX; i++) {
        auto &e = s->script_tex[i];
        if (e.tex && e.index == index && !strcmp(e.path, path)) return e.tex;
        // The first gap is noted but the search goes on, since a match may sit in a later slot.
        if (!e.tex && slot < 0) slot = i;
    }
    if (slot < 0 || !s->assets) return 0;
    mivo_archive *ar = mivo_assets_archive(s->assets, path);
    if (!ar || mivo_archive_kind(ar, (u32)index) != MIVO_ENTRY_TEXTURE) return 0;
    u32 id = mivo_upload_entry(s->r, ar, (u32)index, nullptr, nullptr);
    if (!id) return 0;
    auto &e = s->script_tex[slot];
    snprintf(e.path, sizeof e.path, "%s", path);
    e.index = index;
    e.tex = id;
    return id;
}

u32 mivo_setup_common_texture(mivo_battle_setup *s) {
    if (!s) return 0;
    if (s->common_tex) return s->common_tex;
    mivo_texture t{};
    // On failure common_tex stays 0, so the next call searches again.
    if (mivo_common_sheet(s->assets, &t)) s->common_tex = mivo_gfx_upload_texture(s->r, &t);
    mivo_texture_free(&t);
    return s->common_tex;
}

u32 mivo_setup_attack_common_texture(mivo_battle_setup *s) {
    if (!s) return 0;
    // Tested before plain_sheet, so a common sheet obtained later through
    // mivo_setup_common_texture takes over from the plain one.
    if (s->common_tex) return s->common_tex;
    // Asked once: a missing sheet is not looked for again at every picture.
    if (s->plain_sheet || mivo_setup_common_texture(s)) return s->common_tex ? s->common_tex : s->plain_sheet;
    mivo_texture t{};
    if (mivo_plain_sheet(&t)) s->plain_sheet = mivo_gfx_upload_texture(s->r, &t);
    mivo_texture_free(&t);
    return s->plain_sheet;
}

const mivo_stage_textures *mivo_setup_stage_textures(void) {
    // The initialisers are positional and must follow the field order of mivo_stage_textures.
    static constexpr mivo_stage_textures services{mivo_setup_common_texture, mivo_setup_archive_texture,
                                                  mivo_setup_composed_texture, mivo_setup_stage_clut_row};
    return &services;
}
