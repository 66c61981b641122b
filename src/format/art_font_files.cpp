// art_font_files.cpp -- the art font as an editable pair: a PNG of the capitals and digits in
// palette row 1's colours and a text naming each letter's cell and the palette. The writer
// replaces the PNG first and the text last, each atomically, so a text that loads always has
// its PNG; the reader treats both files as hostile (bounded lines, checked numbers, every cell
// inside the picture).
#include "format/art_font.h"

#include "pack/png.h"
#include "util/utf8.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The writer places only these characters, one string per row of the PNG; the reader accepts cells
// for other printable characters too.
const char *const LINES[3] = {"ABCDEFGHIJKLM", "NOPQRSTUVWXYZ", "0123456789"};
constexpr int GAP = 4;  // margin and room between letters in the PNG

// An RGB555 colour as 8-bit components, each 5-bit value shifted up by 3.
void expand(u16 c, int rgb[3]) {
    // Red sits in the low bits and bit 15 is ignored. The brightest component is 31 << 3 = 248, so
    // 0x7FFF becomes 248, 248, 248.
    rgb[0] = (c & 31) << 3, rgb[1] = ((c >> 5) & 31) << 3, rgb[2] = ((c >> 10) & 31) << 3;
}

std::string pair_path(const char *dir, const char *name, const char *suffix) {
    return std::string(dir) + "/fonts/" + name + suffix;
}

// One integer token of a line; false when missing, not a number or outside int.
bool next_int(const char *&p, long *out, int base = 10) {
    while (*p == ' ' || *p == '\t') p++;
    // On failure p stays where it was. On success it stops right after the digits, so whatever
    // follows is left to the next call.
    if (!*p) return false;
    char *end = nullptr;
    // strtol sets errno only on an error, so an old ERANGE would otherwise reject a good number.
    errno = 0;
    const long v = strtol(p, &end, base);
    if (end == p || errno == ERANGE || v < -2147483647L || v > 2147483647L) return false;
    p = end;
    *out = v;
    return true;
}

// The keyword of a line followed by a blank, or null.
const char *after_word(const char *line, const char *word) {
    // The blank is required, so "heights 5" does not pass for "height".
    const size_t n = strlen(word);
    return strncmp(line, word, n) == 0 && (line[n] == ' ' || line[n] == '\t') ? line + n : nullptr;
}

// An overlap or a space wider than the largest picture is no letter spacing: such a line is
// ignored, so the widths and pens that add them up stay far from overflowing.
bool spacing(long v, const char *what) {
    // Negative values are accepted, down to -4096.
    if (v >= -(long)MIVO_ART_FONT_PNG_SIDE && v <= (long)MIVO_ART_FONT_PNG_SIDE) return true;
    mivo_log_at(MIVO_LOG_WARNING, "art font: %s %ld is past the picture's largest side; the line is ignored\n", what, v);
    return false;
}

// What the text says, gathered before the picture is known; cells and png_row are checked against
// the picture and the palette only after the last line.
struct parsed {
    int png_row;
    // One more than the highest row given: a lone "palette 7" line makes 8 rows, with 0..6 left at
    // zero.
    int pal_rows = 0;
    u16 pal[MIVO_ART_FONT_PAL_ROWS][5] = {};
    struct cell {
        long x, y, w, h;
    } cells[128] = {};
    bool has[128] = {};
};

void parse_line(mivo_art_font *f, parsed &p, const char *line) {
    // Lines may come in any order, and a later one replaces an earlier one of the same kind.
    // Comments and unknown keywords match no branch and have no effect.
    long v[5];
    const char *s;
    if ((s = after_word(line, "height")) && next_int(s, v)) {
        f->height = (int)v[0];
    } else if ((s = after_word(line, "overlap")) && next_int(s, v)) {
        if (spacing(v[0], "overlap")) f->overlap = (int)v[0];
    } else if ((s = after_word(line, "space")) && next_int(s, v)) {
        if (spacing(v[0], "space")) f->space = (int)v[0];
    } else if ((s = after_word(line, "png_row")) && next_int(s, v)) {
        p.png_row = (int)v[0];
    } else if ((s = after_word(line, "palette")) && next_int(s, v)) {
        long c[5];
        int n = 0;
        while (n < 5 && next_int(s, &c[n], 16) && c[n] >= 0 && c[n] <= 0xFFFF) n++;
        // A palette line counts only with all five hexadecimal colours, each 0..FFFF; a partial
        // one changes nothing.
        if (n < 5) return;
        if (v[0] < 0 || v[0] >= MIVO_ART_FONT_PAL_ROWS) {
            mivo_log_at(MIVO_LOG_WARNING, "art font: palette row %ld is not 0..15; the line is ignored\n", v[0]);
            return;
        }
        for (int i = 0; i < 5; i++) p.pal[v[0]][i] = (u16)c[i];
        if (v[0] + 1 > p.pal_rows) p.pal_rows = (int)v[0] + 1;
    } else if ((s = after_word(line, "glyph"))) {
        while (*s == ' ' || *s == '\t') s++;
        // The character is taken as it stands, so "glyph 1 4 4 9 16" describes the digit 1 and not
        // a number. The range check also keeps ch a valid index into the 128 cells.
        const u8 ch = (u8)*s;
        if (ch < '!' || ch > '~' || (s[1] != ' ' && s[1] != '\t')) return;
        s++;
        for (int i = 0; i < 4; i++)
            if (!next_int(s, &v[i])) return;
        p.cells[ch] = {v[0], v[1], v[2], v[3]};
        p.has[ch] = true;
    }
}

// The index 1..4 whose colour in the row is nearest (ties to the lower index).
u8 nearest(const u16 *row, const u8 *px) {
    // Index 0 is never returned, since it means transparent. The colours are expanded just as the
    // writer does it, so an unedited pixel has distance 0 to its own colour; if two entries share
    // a colour, the lower index is returned.
    u8 best = 1;
    long best_d = -1;
    for (int i = 1; i <= 4; i++) {
        int rgb[3];
        expand(row[i], rgb);
        long d = 0;
        for (int c = 0; c < 3; c++) d += (long)(px[c] - rgb[c]) * (px[c] - rgb[c]);
        if (best_d < 0 || d < best_d) best_d = d, best = (u8)i;
    }
    return best;
}

}  // namespace

const char *mivo_art_font_file_name(int style) {
    return style == MIVO_ART_FONT_HEADER ? "header" : style == MIVO_ART_FONT_ROW ? "row" : "font";
}

bool mivo_art_font_write(const mivo_art_font *f, const char *dir, const char *name) {
    if (!f || !dir || !name || !f->atlas.index || f->height <= 0) return false;
    const int h = f->height;
    int width = GAP;
    // The picture is as wide as its longest row: letters of 20 and 22 columns need 4 + 24 + 26 =
    // 54.
    for (const char *line : LINES) {
        int x = GAP;
        for (const char *c = line; *c; c++)
            if (f->glyph[(int)*c].on) x += f->glyph[(int)*c].w + GAP;
        width = std::max(width, x);
    }
    // Three rows of letters and four gaps of GAP; the 16 has to follow when GAP changes.
    const int height = 3 * h + 16;
    std::vector<u8> rgba((size_t)width * height * 4, 0);
    // Without palette row 1 the letters come out black, their shape carried by alpha alone.
    const u16 *row = f->atlas.clut_count > MIVO_ART_FONT_PAL_TITLE ? f->atlas.clut + (int)MIVO_ART_FONT_PAL_TITLE * MIVO_CLUT_ROW
                                                                   : nullptr;
    struct cell {
        int x, y, w, h;
    } cells[128] = {};
    bool placed[128] = {};
    for (int k = 0; k < 3; k++) {
        int x = GAP;
        // At height 16 the rows start at 4, 24 and 44 in a picture 64 high.
        const int y = GAP + k * (h + GAP);
        for (const char *c = LINES[k]; *c; c++) {
            const mivo_art_glyph &g = f->glyph[(int)*c];
            if (!g.on) continue;
            // A glyph taller than the font is clipped so that it cannot run into the row below.
            const int gh = std::min((int)g.h, h);
            for (int r = 0; r < gh && g.v + r < (int)f->atlas.h; r++)
                for (int q = 0; q < g.w && g.u + q < (int)f->atlas.w; q++) {
                    const u8 i = f->atlas.index[(size_t)(g.v + r) * f->atlas.w + g.u + q];
                    // The buffer starts out fully transparent, so index 0 needs no pixel.
                    if (!i) continue;
                    int rgb[3] = {0, 0, 0};
                    if (row) expand(row[i], rgb);
                    u8 *px = &rgba[((size_t)(y + r) * width + x + q) * 4];
                    px[0] = (u8)rgb[0], px[1] = (u8)rgb[1], px[2] = (u8)rgb[2], px[3] = 255;
                }
            cells[(int)*c] = {x, y, g.w, gh};
            placed[(int)*c] = true;
            x += g.w + GAP;
        }
    }
    size_t png_size = 0;
    u8 *png = mivo_png_encode(rgba.data(), (u32)width, (u32)height, 4, &png_size);
    if (!png) return false;
    const std::string folder = std::string(dir) + "/fonts";
    // The folder must exist before the PNG is written; if either step fails, the text is not
    // touched.
    const bool png_ok = mivo_make_dirs(folder.c_str()) && mivo_write_file_durable(pair_path(dir, name, ".png").c_str(), png, png_size);
    mivo_free(png);
    if (!png_ok) return false;

    std::string text =
        "# The PNG holds the alphabet (A..M, N..Z, 0..9) in the colours of palette row 1.\n"
        "# Each pixel maps back to the nearest of those colours; a transparent pixel is none.\n"
        "# Edit, replace or add letters freely: draw them in the PNG and give each a glyph line.\n";
    char line[128];
    // png_row names the row used for the colours above, so that the reader maps pixels back
    // through the same one.
    snprintf(line, sizeof line, "height %d\noverlap %d\nspace %d\npng_row %d\n", f->height, f->overlap, f->space,
             MIVO_ART_FONT_PAL_TITLE);
    text += line;
    const u32 rows = std::min<u32>(f->atlas.clut_count, MIVO_ART_FONT_PAL_ROWS);
    // Only the first five colours of a row are stored, as the lettering uses indices 0..4.
    for (u32 r = 0; r < rows; r++) {
        const u16 *c = f->atlas.clut + (size_t)r * MIVO_CLUT_ROW;
        snprintf(line, sizeof line, "palette %u %04x %04x %04x %04x %04x\n", r, c[0], c[1], c[2], c[3], c[4]);
        text += line;
    }
    text += "# glyph <char> <x> <y> <width> <height>: the letter's cell in the PNG\n";
    for (int ch = '!'; ch <= '~'; ch++)
        if (placed[ch]) {
            snprintf(line, sizeof line, "glyph %c %d %d %d %d\n", ch, cells[ch].x, cells[ch].y, cells[ch].w, cells[ch].h);
            text += line;
        }
    return mivo_write_file_durable(pair_path(dir, name, ".txt").c_str(), text.data(), text.size());
}

bool mivo_art_font_parse(mivo_art_font *f, const char *text, size_t text_size, const u8 *png, size_t png_size,
                         int style) {
    if (!f) return false;
    // Cleared before the other arguments are checked, so a failed call does not leave an earlier
    // font's values behind.
    memset((void *)f, 0, sizeof *f);
    if (!text) return false;
    std::unique_ptr<parsed> p(new (std::nothrow) parsed());
    if (!p) return false;
    // Default for a text without a png_row line; it has to be set before the lines are read, as
    // they may replace it.
    p->png_row = style == MIVO_ART_FONT_ROW ? 7 : 1;
    char line[MIVO_ART_FONT_LINE + 1];
    for (size_t at = 0; at < text_size;) {
        // The text is bounded by its size and need not end in a zero byte.
        const char *nl = (const char *)memchr(text + at, '\n', text_size - at);
        const size_t end = nl ? (size_t)(nl - text) : text_size;
        size_t n = end - at;
        // Accepts lines that end in "\r\n".
        if (n && text[at + n - 1] == '\r') n--;
        // Too long a line is dropped whole; cut short, it could yield a truncated number.
        if (n > MIVO_ART_FONT_LINE) {
            mivo_log_at(MIVO_LOG_WARNING, "art font: a line of %zu bytes is ignored\n", n);
        } else {
            memcpy(line, text + at, n);
            line[n] = 0;
            // A zero byte inside the line would hide the rest of it from the string functions, so
            // such a line is skipped.
            if (!memchr(line, 0, n)) parse_line(f, *p, line);
        }
        // Steps over the newline. After a last line without one, at becomes text_size + 1, which
        // also ends the loop.
        at = end + 1;
    }
    // At least one palette row is needed, and png_row must be among them; for the row style
    // without a png_row line, that means a palette line for row 7 or higher.
    if (p->pal_rows == 0 || p->png_row < 0 || p->png_row >= p->pal_rows || f->height <= 0) return false;
    // The picture's size is checked in its header before anything is decoded.
    if (!png || png_size < 24 || be32(png + 16) > MIVO_ART_FONT_PNG_SIDE || be32(png + 20) > MIVO_ART_FONT_PNG_SIDE)
        return false;
    mivo_image img{};
    if (!mivo_png_decode(png, png_size, &img)) return false;
    // Frees the decoded pixels on every return from here on.
    std::unique_ptr<u8, void (*)(void *)> pixels(img.pixels, mivo_free);
    // The loop below reads four bytes per pixel, so other channel counts are refused.
    if (img.channels != 4 || img.width > MIVO_ART_FONT_PNG_SIDE || img.height > MIVO_ART_FONT_PNG_SIDE ||
        f->height > (int)img.height)
        return false;
    mivo_texture &a = f->atlas;
    a.w = img.width, a.h = img.height;
    // Zeroed, so pixels that the loop below passes over stay transparent.
    a.index = (u8 *)mivo_calloc((size_t)a.w * a.h, 1);
    a.clut = (u16 *)mivo_calloc((size_t)p->pal_rows * MIVO_CLUT_ROW, sizeof(u16));
    // Either buffer may have been allocated alone; the release frees what is there.
    if (!a.index || !a.clut) return mivo_art_font_release(f), false;
    a.clut_count = (u32)p->pal_rows;
    for (int r = 0; r < p->pal_rows; r++) memcpy(a.clut + (size_t)r * MIVO_CLUT_ROW, p->pal[r], sizeof p->pal[r]);
    const u16 *row = p->pal[p->png_row];
    for (size_t i = 0; i < (size_t)a.w * a.h; i++) {
        const u8 *px = img.pixels + 4 * i;
        // Half-transparent pixels are decided here: alpha 128 is ink, 127 is none.
        if (px[3] >= 128) a.index[i] = nearest(row, px);
    }
    for (int ch = '!'; ch <= '~'; ch++) {
        if (!p->has[ch]) continue;
        const parsed::cell &c = p->cells[ch];
        // One bad cell loses only its own letter. In a picture 1024 wide, x = 1000 with w = 30
        // ends at 1030 and is skipped. Cells that pass fit u16, as no side exceeds 4096.
        if (c.x < 0 || c.y < 0 || c.w < 0 || c.h < 0 || c.x + c.w > (long)a.w || c.y + c.h > (long)a.h) {
            mivo_log_at(MIVO_LOG_WARNING, "art font: the cell of '%c' lies outside the picture; it is ignored\n", ch);
            continue;
        }
        f->glyph[ch] = {(u16)c.x, (u16)c.y, (u16)c.w, (u16)c.h, true, MIVO_ART_FONT_NONE, 0, 0};
    }
    // The space has no cell, but it must be on for mivo_art_font_covers to accept a text with
    // spaces.
    f->glyph[(int)' '] = {0, 0, 0, 0, true, MIVO_ART_FONT_NONE, 0, 0};
    f->words_cut = -1;
    return true;
}

bool mivo_art_font_read(mivo_art_font *f, const char *config_dir, const char *dir, int style) {
    if (!f) return false;
    memset((void *)f, 0, sizeof *f);
    const char *name = mivo_art_font_file_name(style);
    const std::string custom = std::string("/fonts/") + name + "-custom";
    std::string base;
    // The presence of the text alone decides: a custom text with a missing or bad PNG makes the
    // load fail and does not fall back to the plain pair.
    for (const char *d : {config_dir, dir}) {
        if (!d || !*d) continue;
        const std::string b = d + custom;
        if (mivo_file_readable((b + ".txt").c_str())) {
            base = b;
            break;
        }
    }
    // Only dir is searched for the plain pair, never config_dir.
    if (base.empty()) {
        if (!dir || !*dir) return false;
        base = std::string(dir) + "/fonts/" + name;
    }
    blob text{}, png{};
    if (!blob_read_file(&text, (base + ".txt").c_str())) return false;
    // A missing PNG is passed on as null, which makes the parse fail after it has read the text.
    const bool have_png = blob_read_file(&png, (base + ".png").c_str());
    // An editor may have begun the text with a byte-order mark.
    const size_t skip = mivo_text_start(text.data, text.size, nullptr);
    const bool ok = mivo_art_font_parse(f, (const char *)text.data + skip, text.size - skip, have_png ? png.data : nullptr,
                                        have_png ? png.size : 0, style);
    // The parsed font keeps no pointer into either file, so both can go before the result is used.
    blob_free(&text);
    if (have_png) blob_free(&png);
    if (!ok) mivo_log_at(MIVO_LOG_WARNING, "art font: %s.txt and its PNG do not hold a font\n", base.c_str());
    return ok;
}
