// art_font.h -- the menus' art font: letters cut out of the disc's word pictures into one
// palette atlas, the capitals and digits the words lack composed from other letters, the
// editable pair of files ("<dir>/fonts/<name>.png" and ".txt") written and read back, and the
// width of a text set in it.
//
// Every call works in buffers of its own (nothing module-wide), so builds and loads may run on
// several threads at once: the front end on the main thread while an import cuts the letters on
// its worker. The atlas belongs to the font (`atlas`) until a renderer takes its buffers over.
#pragma once

#include "format/assets.h"
#include "format/texture.h"

enum mivo_art_font_style {
    MIVO_ART_FONT_HEADER = 0,  // the menu headers' lettering: body index 4, edges 1..3
    MIVO_ART_FONT_ROW = 1,     // the menu rows' lettering: body 1..3, edges 4
    MIVO_ART_FONT_MENU = 2,    // the header lettering with the row font's "1" and "2"
};

enum {
    MIVO_ART_FONT_PAL_TITLE = 1,    // palette row of the header colours (and of the PNG)
    MIVO_ART_FONT_PAL_ROW_SEL = 11,  // the menu style's selected-row colours
    MIVO_ART_FONT_PAL_ROW = 12,      // the menu style's row colours

    MIVO_ART_FONT_WORDS = 16,     // words a list may name
    MIVO_ART_FONT_MAX_W = 256,    // widest word picture cut
    MIVO_ART_FONT_MAX_H = 20,     // highest word picture cut
    MIVO_ART_FONT_LETTERS = 12,   // letters in one word
    MIVO_ART_FONT_BLOBS = 64,     // ink blobs in one word
    MIVO_ART_FONT_ATLAS_W = 1024, // atlas width of a built font
    MIVO_ART_FONT_SRC = 8,        // words whose letters are remembered in `src`
    MIVO_ART_FONT_LINE = 255,     // longest line of a font text file
    MIVO_ART_FONT_PNG_SIDE = 4096,  // widest and tallest PNG a font is loaded from
    MIVO_ART_FONT_PAL_ROWS = 16,  // palette rows a font text file may give
    MIVO_ART_FONT_NONE = 255,     // `from` of a composed or loaded letter
};

struct mivo_art_glyph {
    u16 u, v, w, h;  // the letter's rectangle in the atlas (built fonts: v = 0)
    bool on;         // the font has this character
    u8 from;         // the word it was cut from, MIVO_ART_FONT_NONE when composed or loaded
    u8 at;           // its index inside that word
    u8 nbrs;         // letters directly beside it in that word, 0..2
};

// The letters cut from one word: their characters and left columns in the word picture.
struct mivo_art_src {
    int n;
    char ch[MIVO_ART_FONT_LETTERS];
    u16 x[MIVO_ART_FONT_LETTERS];
};

struct mivo_art_font {
    u32 tex;          // the renderer's texture id, 0 when none
    int height;       // the letters' height in pixels
    int overlap;      // columns consecutive letters share when set
    int space;        // the advance of a space
    mivo_art_glyph glyph[128];
    int dropped;      // ink pixels of the cut words that no letter took
    int words_cut;    // words whose letters were cut; -1 for a font loaded from files
    mivo_art_src src[MIVO_ART_FONT_SRC];
    mivo_texture atlas;  // 8-bit indices and palette rows, until a renderer takes them
};

// One word picture: where it lies on the disc and what it spells.
struct mivo_art_word {
    char archive[64];  // the archive's path
    u32 entry;         // the entry holding the texture
    s64 u, v, w, h;    // the word's rectangle in that texture, as listed (checked when cut)
    char text[32];     // capitals, digits and spaces as drawn
};

struct mivo_art_words {
    int n;
    mivo_art_word word[MIVO_ART_FONT_WORDS];
};

// Cuts the font of a style from the disc's word pictures into f (cleared first, without freeing:
// free an earlier font first): the header style from lists[0], the row style from lists[1], the
// menu style from both. True when at least one word was cut; the atlas stays in f->atlas.
bool mivo_art_font_cut(mivo_art_font *f, mivo_assets *assets, int style, const mivo_art_words lists[2]);
// Frees the atlas buffers the font still holds (the texture id is the renderer's); null is fine.
void mivo_art_font_release(mivo_art_font *f);

// True when s is not empty and every byte is below 128 with its glyph on.
bool mivo_art_font_covers(const mivo_art_font *f, const char *s);
// The width in pixels of s when set (0 for a null font or string).
int mivo_art_font_width(const mivo_art_font *f, const char *s);

// Writes the pair "<dir>/fonts/<name>.png" then "<dir>/fonts/<name>.txt", each through a
// temporary file, making the folder when missing. False when the font has no atlas, the PNG
// cannot be encoded, or a file cannot be written (the files written before stay).
bool mivo_art_font_write(const mivo_art_font *f, const char *dir, const char *name);
// The style's file name: "header", "row" or "font".
const char *mivo_art_font_file_name(int style);
// Loads a style's font from a pair into f (cleared first, without freeing): the "-custom" pair
// of config_dir, else that of dir, else the plain pair of dir (a null or empty folder is passed
// over). False when the text or its PNG cannot be read or does not hold a font; the atlas then
// stays empty (values parsed from the text may remain).
bool mivo_art_font_read(mivo_art_font *f, const char *config_dir, const char *dir, int style);
// The same from a text and PNG in memory (the fuzzed reader).
bool mivo_art_font_parse(mivo_art_font *f, const char *text, size_t text_size, const u8 *png, size_t png_size,
                         int style);
