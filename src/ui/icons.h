// icons.h -- the program's icons from the player's disc: the memory-card save icon in the boot
// executable, the stage logo and the title picture cut from the art archives, each scaled into an
// RGBA picture; without them the system's own icon (a disc with a play mark) is painted. Also the
// writer of a whole icon set of PNG files.
//
// No state: any thread may call the pure functions; those taking assets are for the main thread.
// Pictures returned belong to the caller (mivo_icon_free). Executable bytes are outside input:
// every offset is worked in signed 64-bit arithmetic and checked against the file.
//
// The save header in the executable: "SC", an icon byte 0x11..0x13 (low nibble: frames), a
// 16-colour RGB555 palette at +96, then from +128 the frames, 128 bytes each: 16 x 16 pixels of
// 4 bits, the left pixel of a byte in its low nibble.
#pragma once

#include "util/zobranavelisk.h"

struct mivo_assets;
struct mivo_texture;

enum : u32 {
    MIVO_ICON_SAVE_ADDR = 0x80055044,  // the save header's address in the PAL executable
};

enum {
    MIVO_ICON_SAVE_SIDE = 16,    // a save icon frame is 16 x 16
    MIVO_ICON_SIDE_MAX = 8192,   // the largest picture side made
    MIVO_ICON_WINDOW = 64,       // the window icon's side
};

// Shapes of the system's own icon.
enum {
    MIVO_ICON_PLATE = 0,   // the disc on a rounded square plate
    MIVO_ICON_SQUARE = 1,  // the disc on a full square
    MIVO_ICON_DISC = 2,    // the disc alone, transparent around it
};

struct mivo_icon_image {
    int w, h;
    u8 *rgba;  // w x h pixels of R, G, B, A, rows top to bottom; owned
};

// Frees the pixels and clears the record (null ignored).
void mivo_icon_free(mivo_icon_image *im);

// ---- The save icon ----------------------------------------------------------------------------
// Over a whole PS-X EXE file's bytes (the header's place mapped to the current edition).
int mivo_icon_save_frames_in(const u8 *exe, size_t size);
bool mivo_icon_save_frame_in(const u8 *exe, size_t size, int frame, mivo_icon_image *out);
// The same through the assets' boot executable; false when it or a valid header is missing.
// The save icon's frame count through the assets (0 when the executable or a valid header is
// missing).
int mivo_icon_save_frames(mivo_assets *assets);
bool mivo_icon_save_frame(mivo_assets *assets, int frame, mivo_icon_image *out);
bool mivo_icon_save_image(mivo_assets *assets, mivo_icon_image *out);

// ---- Art cuts ---------------------------------------------------------------------------------
// The w x h rectangle at (x, y) of a palette texture in palette row `row`, opaque, parts outside
// the texture black; false for a direct texture, no palette, a row beyond it, or a bad size.
bool mivo_icon_cut(const mivo_texture *t, int row, int x, int y, int w, int h, mivo_icon_image *out);
// Art key "icon_logo" entry 0 cut by the five integers of "icon_logo_cut" (row, x, y, w, h).
bool mivo_icon_logo_image(mivo_assets *assets, mivo_icon_image *out);
// 512 x 256: the 256 x 256 squares of art key "title" entries 0 and 1 side by side.
bool mivo_icon_title_image(mivo_assets *assets, mivo_icon_image *out);

// ---- Rendering --------------------------------------------------------------------------------
// src drawn centred into a new ow x oh picture at fill x the fitting scale (whole scales for
// pixel art that is not shrunk), bilinear when enlarging smoothly, else a box average; on a
// transparent (clear) or opaque black background. With no source (null or without pixels) the
// system's own icon, PLATE when clear, else SQUARE. False for a size of 0 or above
// MIVO_ICON_SIDE_MAX, a source with pixels but without size, or no memory.
bool mivo_icon_render_wh(const mivo_icon_image *src, int ow, int oh, f32 fill, bool pixel_art, bool clear,
                         mivo_icon_image *out);
bool mivo_icon_render(const mivo_icon_image *src, int size, f32 fill, bool pixel_art, bool clear,
                      mivo_icon_image *out);
// The system's own icon of a shape at w x h.
bool mivo_icon_paint(int shape, int w, int h, mivo_icon_image *out);
// The window icon: the save icon's frame 0 at size x size as pixel art on transparency, else PLATE.
bool mivo_icon_window(mivo_assets *assets, int size, mivo_icon_image *out);

// Writes the icon set below the folder `out` ("steam", "android/res/mipmap-*", "ios"); answers
// the number of files written, or -1 at the first that cannot be made, put in a folder or written.
int mivo_icons_write(mivo_assets *assets, const char *out);
