// texel_kinds.h -- what texels a polygon can meet: a per-texture summary by 4 x 4 cells of
// colour-0 (CLEAR), opaque and semi-transparent (STP) texels, the per-palette-row sets of CLEAR
// and STP index values, and a 256-entry memo of the frame's box lookups.
//
// Guarantees: every answer covers at least the kinds the box really holds; anything unknown (no
// summary, a bad row, a failed allocation) answers MIVO_TEXELS_ALL, the safe route. Versions are
// drawn from one counter per back end, so a (texture, version) pair never names two summaries.
// Main thread only.
#pragma once

#include "format/texture.h"
#include "util/zobranavelisk.h"

enum : u8 {
    MIVO_TEXELS_CLEAR = 1,   // some texel is 0x0000 (alpha 0 in a direct texture): never drawn
    MIVO_TEXELS_OPAQUE = 2,  // some texel is drawn opaque
    MIVO_TEXELS_STP = 4,     // some texel carries the STP bit (alpha 254 in a direct texture)
    MIVO_TEXELS_ALL = 7,     // every kind; also "unknown"
};

// A texture's texel kinds by 4 x 4 cells (row-major, ((w + 3) / 4) x ((h + 3) / 4) cells).
struct mivo_texels {
    bool wide;      // indexed with index values above 15: kinds kept per palette row
    u16 *cells16;   // narrow indexed: the index values 0..15 of each cell; direct: each cell's kinds
    u8 *kinds;      // wide: kind_rows grids of cell kinds, grid r through palette row r
    int kind_rows;
    int trans_rows; // rows of `trans`
    u64 *trans;     // 8 words a row: words 0..3 the CLEAR index set, 4..7 the STP index set
    u32 ver;        // version of the summary and row sets (0: never summarised)
};

enum { MIVO_TEXELS_MEMO = 256 };

struct mivo_texels_memo_entry {
    u32 id, ver;
    s16 box[4];     // x0, y0, x1, y1 in texels
    u16 row, tw, th, rows;
    u8 mode, kinds;
};
struct mivo_texels_memo {
    mivo_texels_memo_entry e[MIVO_TEXELS_MEMO];
};

// Brings the summary of `t` (tw x th texels, `rows` palette rows) up to date after its texels in
// the rectangle (x, y, w, h) changed; the first call summarises the whole texture. Answers the
// new version (taken from *count, which grows by 1) when anything changed, else 0. A summary
// that cannot be kept (no memory, rows the palette lacks) is dropped, and its version moves too.
u32 mivo_texels_cells(mivo_texels *k, const mivo_texture *t, int tw, int th, int rows, int x, int y, int w,
                      int h, u32 *count);
// Recomputes the per-row CLEAR and STP sets of an indexed texture's palette; the version moves
// (answered) when they differ from the stored ones or none were stored, or when they cannot be
// made (the stored ones are then dropped), else 0.
u32 mivo_texels_palette(mivo_texels *k, const mivo_texture *t, int rows, u32 *count);
// Whether a palette change of `t` leaves the summary valid (false: summarise it anew).
bool mivo_texels_palette_keeps(const mivo_texels *k, const mivo_texture *t, int rows);
// The kinds a polygon can meet in the texel box (x0, y0)-(x1, y1) through palette `row`; mode
// is 0 untextured, 1 indexed, 2 direct. A box outside the texture is answered for all of it.
u8 mivo_texels_of(const mivo_texels *k, int mode, int tw, int th, int rows, int row, int x0, int y0, int x1,
                  int y1);
// The same through the memo (a stale entry misses on its version).
u8 mivo_texels_memo_of(mivo_texels_memo *m, u32 id, const mivo_texels *k, int mode, int tw, int th, int rows,
                       int row, int x0, int y0, int x1, int y1);
// Frees the arrays and clears the summary; null is allowed.
void mivo_texels_free(mivo_texels *k);
// The per-row sets of a palette: 8 words a row into out (rows x 8 words).
void mivo_texels_rows_kinds(const mivo_texture *t, int rows, u64 *out);
