// texture.h -- the decoded game texture shared by the whole system, and the console's TIM
// picture format that most textures come from. Pure functions over caller memory: no state,
// safe on several threads at once; buffers a decode makes belong to the texture.
#pragma once

#include "util/zobranavelisk.h"

enum {
    MIVO_CLUT_ROW = 256,  // colours in one palette row of a texture
};

// A decoded texture. Console colours are 16-bit: red bits 0-4, green 5-9, blue 10-14 and the
// semi-transparency bit (STP) 15; 0x0000 is the transparent colour.
// Invariant: palette textures have `index` and `clut`, direct ones `rgba`, never both.
struct mivo_texture {
    u32 id;          // 0 from a decoder; the renderer's texture table writes its id here
    u32 w, h;        // size in pixels
    bool direct;     // true for 16- and 24-bit textures (rgba), false for palette ones
    u8 *index;       // palette textures: one index byte per pixel, w x h, rows top to bottom
    u8 *rgba;        // direct textures: R, G, B, A per pixel; A is 0 for the colour 0x0000,
                     // 254 for a colour with STP set, else 255
    u32 clut_count;  // palette rows
    u16 *clut;       // clut_count rows of 256 console colours
};

// Frees the buffers and clears the texture; null is allowed.
void mivo_texture_free(mivo_texture *t);

// What tim_parse finds in a TIM; every pointer lies inside the parsed data, and every block
// it names was checked to fit.
struct tim_info {
    u32 flags;          // the flags word
    u32 pmode;          // pixel mode: 0 4-bit, 1 8-bit, 2 16-bit, 3 24-bit
    bool has_clut;      // a CLUT block follows the header
    u32 clut_size;      // the CLUT block's length, its 12-byte head included
    u32 clut_w;         // colours per CLUT row
    u32 clut_h;         // CLUT rows
    const u8 *clut;     // the CLUT colours (clut_w x clut_h u16), or null
    u32 image_w;        // image width in 16-bit units
    u32 image_h;        // image height in rows
    const u8 *pixels;   // the image data, image_h rows of 2 x image_w bytes
};

// Reads and checks a TIM's header, CLUT and image block; false when any is missing or does
// not fit in the data.
bool tim_parse(const u8 *data, size_t size, tim_info *t);
// Decodes a whole TIM into a texture (cleared first). False, with nothing left allocated, for
// a TIM that does not parse, a palette mode without a usable CLUT, or lack of memory.
bool mivo_tim_decode(const u8 *tim, size_t tim_size, mivo_texture *out);
// One console colour as R, G, B, A by the rule of 16-bit textures.
void rgb555_to_rgba(u16 c, u8 out[4]);
// Decodes a parsed TIM of pixel mode 0, 1 or 2 straight to RGBA, palette modes through CLUT
// row `row`; the bytes written, or 0 (nothing written) for mode 3, an empty picture, a
// buffer under 4 x width x height bytes, or in palette modes a missing CLUT or a row past it.
size_t tim_decode_rgba(const tim_info *t, u32 row, u8 *out, size_t max_bytes);
