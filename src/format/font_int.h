// font_int.h -- the font record and what the reader shares with its CFF and GPOS parts and
// its rasteriser. Inside the format library only (and its tests).
//
// Invariants: every position kept in the record is a byte offset into `data`, and every
// (offset, length) pair kept lies inside it (checked in 64 bits, so offset + length cannot
// wrap). Readers still check each read with font_in before touching a byte.
#pragma once

#include "format/font.h"

#include <vector>

// A CFF INDEX: object i spans data + off[i] .. data + off[i + 1], offsets counting from 1.
struct font_cff_index {
    u32 count;    // objects
    u32 offsize;  // bytes per offset, 1..4
    u32 offs;     // position of the offset array
    u32 data;     // one before the first object's first byte
    u32 end;      // just after the last object
};

struct mivo_font {
    u8 *data;  // the whole file, owned
    u32 size;

    u32 glyf, glyf_len, loca, loca_len, hmtx, hmtx_len, kern, kern_len;
    u32 cmap, cmap_len;  // the chosen cmap subtable
    int cmap_format;     // 4, 6 or 12

    int units_per_em, loca_long, glyph_count, n_hmetrics;
    int ascender, descender, line_gap;
    bool truetype, cff;

    // CFF outlines (font_cff.cpp)
    u32 cff_off, cff_end;
    font_cff_index charstrings, gsubrs;
    int fd_count;
    font_cff_index *fd_subrs;  // one local Subrs INDEX per font DICT, owned
    u32 fdselect;              // 0 for a font that is not CID-keyed
    int fdselect_format;

    // GPOS kerning (font_gpos.cpp)
    u32 gpos, gpos_len, gpos_lookups;
    u16 *kern_lookups;  // ascending, no duplicates, owned
    int kern_lookup_count;
};

enum {
    FONT_MAX_DEPTH = 8,             // nesting of composite glyphs
    FONT_MAX_POINTS = 0x10000,      // points of one glyph outline
    FONT_MAX_COMPONENTS = 4096,     // components visited for one glyph, nesting included
    FONT_GROW_FIRST = 64,           // first capacity of a growable array
};

// Whether n bytes at off lie inside the file (no wrap: computed in 64 bits).
static inline bool font_in(const mivo_font *f, u64 off, u64 n) { return off + n <= f->size; }
static inline u32 font_u8(const mivo_font *f, u32 off) { return f->data[off]; }
static inline u32 font_u16(const mivo_font *f, u32 off) { return be16(f->data + off); }
static inline int font_s16(const mivo_font *f, u32 off) { return be16s(f->data + off); }
static inline u32 font_u32(const mivo_font *f, u32 off) { return be32(f->data + off); }

// x' = a x + c y + e, y' = b x + d y + f
struct font_xform {
    f32 a, b, c, d, e, f;
};

struct font_point {
    f32 x, y;
    u8 on;  // on the curve
};

// The points of one glyph as they are decoded.
struct font_outline {
    std::vector<font_point> p;
    std::vector<int> ends;  // index of the last point of each contour
    int components = 0;     // composite components visited so far
    bool bad = false;
};

// The edges of one glyph, four floats each (x0, y0, x1, y1) in the direction the outline runs.
// `trace`, when set, also receives the CFF interpreter's path in font units before it is
// transformed and flattened: {2, x, y} starts a contour, {0, x, y} ends a line, {1, x1, y1,
// x2, y2, x3, y3} is a cubic curve, so that its control points can be checked.
struct font_edges {
    f32 *e = nullptr;
    int n = 0;    // edges
    int cap = 0;  // capacity in floats
    bool bad = false;
    std::vector<f32> *trace = nullptr;
    ~font_edges() { mivo_free(e); }
};

// Bisection over `count` sorted range records of `stride` bytes at `at`, each starting with its
// first and last value (u32 each when `wide`, else u16): the position of the record holding v,
// 0 when none does. The caller has checked that the records lie inside the file.
u32 font_find_range(const mivo_font *f, u32 at, u32 count, u32 stride, bool wide, u32 v);
// Finds a table: true with its offset and length when the first record with the tag lies
// inside the file.
bool font_table(const mivo_font *f, const char *tag, u32 *off, u32 *len);
// Appends a TrueType glyph's points through m; marks o bad on any failure.
void font_add_glyph(const mivo_font *f, int glyph, const font_xform &m, int depth,
                    font_outline *o);
// Builds a glyph's edges at scale s (pixels per font unit) and shift; false on failure.
bool font_build_edges(const mivo_font *f, int glyph, f32 s, f32 shift, font_edges *E);

// Edges and curves (the rasteriser), shared with the CFF interpreter.
void font_edge(font_edges *E, f32 x0, f32 y0, f32 x1, f32 y1);
void font_cubic(font_edges *E, f32 x0, f32 y0, f32 x1, f32 y1, f32 x2, f32 y2, f32 x3, f32 y3);

// CFF outlines: opening sets *why to a message of its own or leaves it null.
bool font_cff_open(mivo_font *f, u32 off, u32 len, const char **why);
bool font_cff_edges(const mivo_font *f, int glyph, const font_xform &m, font_edges *E);
void font_cff_free(mivo_font *f);

// GPOS kerning lookups.
void font_gpos_open(mivo_font *f, u32 off, u32 len);
bool font_gpos_kerning(const mivo_font *f, int left, int right, int *value);
void font_gpos_free(mivo_font *f);
