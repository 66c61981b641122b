// floor.cpp -- the floor grid from the polygon packets of a stage's setup and frame routines.
// The setup builds the tiles' packets with their palette words; the frame routine writes each
// tile's corners (through the geometry coprocessor, whose tag model names every corner's source
// vertex), texture coordinates, texture page, depth bin and colour. A flat packet (four corners
// at height 0) is a tile; the tiles lie in the packets in grid order, once or twice over.
#include "extract/floor.h"

#include "extract/stage_run.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr u32 CAMERA_Y = 0x80061474;  // the camera's height word the stage's code tests
constexpr u32 NCDS = 0x13;             // the lighting command's function code
constexpr u32 LIT = 0xA0;              // third byte of a colour that names an NCDS log entry

struct ncds_log {
    s16 normal[MIVO_FLOOR_NCDS][3];
    u32 base[MIVO_FLOOR_NCDS];
    u32 count;
};

// The work records of one call.
struct work {
    mivo_ovl_prim setup[MIVO_FLOOR_PRIMS];
    u16 setup_clut[MIVO_FLOOR_PRIMS];
    u32 setup_count;
    mivo_ovl_prim frame[MIVO_FLOOR_PRIMS];
    u32 frame_count;
    s16 vert[MIVO_FLOOR_PRIMS][4][3];
    bool flat[MIVO_FLOOR_PRIMS];
    s16 xs[MIVO_FLOOR_PRIMS * 4], zs[MIVO_FLOOR_PRIMS * 4];
    ncds_log ncds;
};

bool ncds_hook(mivo_mips *m, u32 cmd, void *user) {
    if ((cmd & 0x3F) != NCDS) return false;
    ncds_log *log = (ncds_log *)user;
    u32 index = MIVO_FLOOR_NCDS - 1;
    if (log->count < MIVO_FLOOR_NCDS) {
        index = log->count++;
        mivo_mips_vertex(m, 0, log->normal[index]);
        log->base[index] = m->c2[6] & 0xFFFFFF;  // RGBC
    }
    for (int r = 20; r <= 22; r++) m->c2[r] = LIT << 16 | index;  // RGB0..RGB2
    return true;
}

int cmp_s16(const void *a, const void *b) { return *(const s16 *)a - *(const s16 *)b; }

// Sorts v[n] and removes duplicates; the distinct count.
u32 uniq(s16 *v, u32 n) {
    qsort(v, n, sizeof *v, cmp_s16);
    u32 k = 0;
    for (u32 i = 0; i < n; i++)
        if (k == 0 || v[k - 1] != v[i]) v[k++] = v[i];
    return k;
}

// The camera test: a load of the camera's height word (lui and lw of its address) followed
// within 24 instructions by a branch on that register being negative.
bool eye_above(const u8 *body, u32 size) {
    const u32 c = mivo_ra(CAMERA_Y), hi = (c + 0x8000) >> 16, lo = c & 0xFFFF;
    const u32 words = size / 4;
    for (u32 i = 0; i + 1 < words; i++) {
        const u32 w = rd32(body + 4 * i), l = rd32(body + 4 * i + 4);
        if (w >> 26 != 0x0F || (w & 0xFFFF) != hi) continue;
        const u32 rt = w >> 16 & 31;
        if (l >> 26 != 0x23 || (l >> 21 & 31) != rt || (l & 0xFFFF) != lo) continue;
        const u32 rd = l >> 16 & 31;
        for (u32 j = i + 2; j < words && j < i + 2 + 24; j++) {
            const u32 b = rd32(body + 4 * j);
            if (b >> 26 == 1 && (b >> 16 & 31) == 0 && (b >> 21 & 31) == rd) return true;
        }
    }
    return false;
}

bool fail(char *err, size_t n, const char *why) {
    if (err && n) snprintf(err, n, "%s", why);
    return false;
}

// Steps 6 to 10 over the two runs' primitives: the grid, its order and every tile.
bool read_floor(const mivo_mips *m, work *w, mivo_floor_def *out, char *err, size_t n) {
    u32 corners = 0, flat_count = 0;
    for (u32 i = 0; i < w->frame_count; i++) {
        const u32 p = w->frame[i].addr;
        bool flat = true;
        for (u32 k = 0; k < 4 && flat; k++)
            flat = mivo_mips_detag(m, mivo_mips_r(m, p + 8 + 8 * k, 4), w->vert[i][k]) && w->vert[i][k][1] == 0;
        w->flat[i] = flat;
        if (!flat) continue;
        flat_count++;
        for (u32 k = 0; k < 4; k++) {
            w->xs[corners] = w->vert[i][k][0];
            w->zs[corners++] = w->vert[i][k][2];
        }
    }
    if (flat_count == 0) return fail(err, n, "no floor tiles");
    const u32 nx = uniq(w->xs, corners), nz = uniq(w->zs, corners);
    if (nx < 2 || nz < 2) return fail(err, n, "a degenerate grid");
    const s32 step = w->xs[1] - w->xs[0];
    // A step or a size that the record cannot hold would be written wrong: refused as well.
    if (step > 32767) return fail(err, n, "a degenerate grid");
    for (u32 i = 1; i < nx; i++)
        if (w->xs[i] - w->xs[i - 1] != step) return fail(err, n, "an uneven x step");
    for (u32 i = 1; i < nz; i++)
        if (w->zs[i] - w->zs[i - 1] != step) return fail(err, n, "an uneven z step");
    const s32 cols = (s32)nx - 1, rows = (s32)nz - 1, tiles = cols * rows;
    if (tiles > MIVO_CONTENT_FLOOR_TILES || cols > 255 || rows > 255) return fail(err, n, "too many tiles");
    const s32 x0 = w->xs[0], z0 = w->zs[0];

    auto lowest = [&](u32 i, s32 *lx, s32 *lz) {
        *lx = *lz = 32767;
        for (u32 k = 0; k < 4; k++) {
            *lx = std::min<s32>(*lx, w->vert[i][k][0]);
            *lz = std::min<s32>(*lz, w->vert[i][k][2]);
        }
    };
    auto place = [&](u32 i) {
        s32 lx, lz;
        lowest(i, &lx, &lz);
        return cols * ((lz - z0) / step) + (lx - x0) / step;
    };
    s64 first = INT64_MAX;
    for (u32 i = 0; i < w->frame_count; i++)
        if (w->flat[i]) first = std::min<s64>(first, (s64)i - place(i));
    for (u32 i = 0; i < w->frame_count; i++) {
        if (!w->flat[i]) continue;
        const s64 k = (s64)i - place(i);
        if (k != first && k != first + tiles) return fail(err, n, "a tile out of the grid's order");
    }
    if (first < 0 || (s64)w->frame_count < first + 2 * (s64)tiles) return fail(err, n, "the grid overruns the packets");

    out->rows = (u8)rows;
    out->cols = (u8)cols;
    out->step = (s16)step;
    out->x0 = (s16)x0;
    out->z0 = (s16)z0;
    memset(out->clut_rows, MIVO_CONTENT_FLOOR_SKIP, sizeof out->clut_rows);
    static const int DX[4] = {0, 1, 0, 1}, DZ[4] = {1, 1, 0, 0}, CORNER[4] = {2, 3, 0, 1};
    int drawn = 0, tim = -1;
    bool lit = false;
    u32 colour = 0;
    s16 normal[3] = {0, 0, 0};
    for (s32 t = 0; t < tiles; t++) {
        u32 i = (u32)(first + t);
        if (!w->flat[i]) i += (u32)tiles;
        if (!w->flat[i]) continue;
        const u32 p = w->frame[i].addr;
        s32 lx, lz;
        lowest(i, &lx, &lz);
        for (int k = 0; k < 4; k++)
            if (w->vert[i][k][0] != lx + DX[k] * step || w->vert[i][k][2] != lz + DZ[k] * step)
                return fail(err, n, "a tile's corners are not in the packet order");
        const s32 tile = place(i);
        for (int k = 0; k < 4; k++) {
            out->uv[tile * 8 + CORNER[k] * 2] = mivo_mips_rb(m, p + 12 + 8 * k);
            out->uv[tile * 8 + CORNER[k] * 2 + 1] = mivo_mips_rb(m, p + 13 + 8 * k);
        }
        const u32 page = mivo_mips_r(m, p + 22, 2);
        u32 s = 0;
        while (s < w->setup_count && w->setup[s].addr != p) s++;
        if (s == w->setup_count) return fail(err, n, "a tile the setup did not build");
        const s32 offset = (s32)w->setup_clut[s] - (s32)page - 256;
        if (offset < 0 || offset > 4095) return fail(err, n, "a CLUT row out of range");
        if (tim >= 0 && (u32)tim != page) return fail(err, n, "more than one TIM");
        tim = (int)page;
        out->clut_rows[tile] = (u8)(offset / 64);
        const u32 bin = mivo_mips_r(m, p + 30, 2);
        if (bin > 255) return fail(err, n, "a tile's bin word out of range");
        out->bins[tile] = (u8)bin;
        const u32 word = mivo_mips_r(m, p + 4, 4);
        const bool tile_lit = (word >> 16 & 0xFF) == LIT && (word & 0xFFFF) < w->ncds.count;
        const u32 c = tile_lit ? w->ncds.base[word & 0xFFFF] : word & 0xFFFFFF;
        const s16 zero[3] = {0, 0, 0};
        const s16 *nrm = tile_lit ? w->ncds.normal[word & 0xFFFF] : zero;
        if (drawn && (tile_lit != lit || c != colour || memcmp(nrm, normal, sizeof normal) != 0))
            return fail(err, n, "more than one colour");
        lit = tile_lit;
        colour = c;
        memcpy(normal, nrm, sizeof normal);
        drawn++;
    }
    if (!drawn) return fail(err, n, "no drawn tile");
    for (int k = 0; k < 3; k++) out->rgb[k] = (u8)(colour >> 8 * k);
    memcpy(out->normal, normal, sizeof normal);
    out->tim = (s8)tim;
    out->colour = lit ? 1 : 0;
    out->present = true;
    return true;
}

// Collects the primitives packed at the primitive base; the count.
u32 collect(const mivo_mips *m, mivo_ovl_prim *out) {
    return mivo_ovl_prims(m, stage_run::PRIMS, out, MIVO_FLOOR_PRIMS);
}

}  // namespace

bool mivo_extract_floor(const u8 *exe, size_t exe_size, const u8 *dbi, size_t dbi_size, int stage_id,
                        mivo_floor_def *out, char *err, size_t err_size) {
    if (err && err_size) err[0] = 0;
    if (!out) return fail(err, err_size, "no memory");
    memset(out, 0, sizeof *out);
    if (!stage_run::is_overlay(dbi, dbi_size)) return fail(err, err_size, "no overlay");
    work *w = (work *)mivo_calloc(1, sizeof(work));
    if (!w) return fail(err, err_size, "no memory");
    mivo_mips m;
    mivo_mips_init(&m, MIVO_GTE_TAG);
    m.hook = ncds_hook;
    m.hook_user = &w->ncds;
    bool ok = false;
    u32 code_size = 0;
    if (!stage_run::load(&m, exe, exe_size, dbi, dbi_size, stage_id, &code_size)) {
        fail(err, err_size, "no memory");
    } else {
        out->eye_above = eye_above(dbi + MIVO_DBI_HEADER, code_size);
        mivo_ovl_run run = stage_run::settings(code_size);
        const char *fault = mivo_ovl_call(&m, &run, stage_run::table_word(&m, stage_run::SETUP, stage_id),
                                          stage_run::PRIMS);
        if (!fault) {
            w->setup_count = collect(&m, w->setup);
            for (u32 i = 0; i < w->setup_count; i++) {
                const u8 code = w->setup[i].code & 0xF4;
                w->setup_clut[i] = code == 0x24 || code == 0x34 ? (u16)mivo_mips_r(&m, w->setup[i].addr + 14, 2) : 0;
            }
            fault = mivo_ovl_call(&m, &run, stage_run::table_word(&m, stage_run::FRAME, stage_id),
                                  mivo_mips_r(&m, mivo_ra(stage_run::FRAME_ARG), 4));
        }
        if (fault) {
            fail(err, err_size, fault);
        } else {
            w->frame_count = collect(&m, w->frame);
            ok = w->frame_count ? read_floor(&m, w, out, err, err_size) : fail(err, err_size, "no floor tiles");
        }
    }
    if (!ok) out->present = false;
    mivo_mips_free(&m);
    mivo_free(w);
    return ok;
}
