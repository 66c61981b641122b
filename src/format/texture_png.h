// texture_png.h -- a console texture as PNG files and back, without loss: a direct-colour
// texture as one RGBA picture, a palette texture as a grey picture of its indices plus a
// palette picture 256 wide with one row per palette row. Every console colour, the
// semi-transparency bit and the transparent colour 0x0000 survive the round trip exactly.
// No state: safe on several threads at once.
#pragma once

#include "format/texture.h"

// The PNG form of a texture; both buffers belong to the caller (mivo_free).
struct mivo_texture_pngs {
    u8 *main_png;    // the RGBA picture, or the index picture of a palette texture
    size_t main_len;
    u8 *pal_png;     // the palette picture of a palette texture, null for direct colour
    size_t pal_len;
};

// Encodes a texture (out cleared first); on failure nothing stays allocated in `out`.
bool mivo_texture_encode(const mivo_texture *t, mivo_texture_pngs *out);
// Decodes a texture (cleared first, its id 0): with pal_png null the main picture must be
// RGBA, else it must be grey and the palette picture RGBA and 256 wide. On success the
// texture owns its buffers (mivo_texture_free).
bool mivo_texture_decode(const u8 *main_png, size_t main_len, const u8 *pal_png, size_t pal_len,
                         mivo_texture *out);
