// icons.cpp -- the save icon reader, art cuts, the scaler, the painted icon and the icon-set writer.
#include "ui/icons.h"

#include "format/texture.h"
#include "game/exe.h"
#include "pack/png.h"
#include "script/art.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Decodes the save icon and palette-texture cuts into RGBA pictures, scales or paints pictures to
// a wanted size, and writes a set of them as PNG files. The picture makers get their pixels from
// alloc and build on its zeroed, fully transparent start. mivo_icon_render_wh is the meeting
// point: it scales a source that has pixels and paints the built-in icon for one that has none, so
// a failed read can be passed straight on. mivo_icons_write reads its sources first, then renders,
// encodes and frees one output at a time. Nothing is kept between calls.
constexpr int SAVE_PALETTE = 96, SAVE_FRAMES = 128, SAVE_FRAME_BYTES = 128;

// Clears *out without freeing it, so a picture still holding pixels must go through mivo_icon_free
// first. On failure the record stays empty, which callers rely on when they free or test it
// afterwards.
bool alloc(mivo_icon_image *out, int w, int h) {
    *out = mivo_icon_image{};
    if (w <= 0 || h <= 0 || w > MIVO_ICON_SIDE_MAX || h > MIVO_ICON_SIDE_MAX) return false;
    out->rgba = (u8 *)mivo_calloc((size_t)w * (size_t)h, 4);
    if (!out->rgba) return false;
    out->w = w, out->h = h;
    return true;
}

// A console colour widened to 8 bits a component.
void widen(u16 c, u8 *px) {
    for (int k = 0; k < 3; k++) {
        int v = (c >> (5 * k)) & 31;
        // Repeating the top three bits at the bottom spreads 0..31 over the whole of 0..255: 31
        // gives 248 | 7 = 255 and 16 gives 128 | 4 = 132. A plain shift would leave white at 248.
        px[k] = (u8)(v << 3 | v >> 2);
    }
    px[3] = 255;
}

// The save header's file offset, or -1 when the file holds no valid header. The executable
// reader maps the address to the edition and checks every range in signed 64-bit arithmetic.
s64 save_header(const u8 *exe, size_t size, int *frames) {
    *frames = 0;
    mivo_exe e;
    if (!mivo_exe_from_bytes(&e, exe, size)) return -1;
    const u8 *h = mivo_exe_bytes(&e, MIVO_ICON_SAVE_ADDR, SAVE_FRAMES);
    // The third byte's limits hold the frame count taken from its low nibble to 1..3.
    if (!h || h[0] != 'S' || h[1] != 'C' || h[2] < 0x11 || h[2] > 0x13) return -1;
    int n = h[2] & 0x0F;
    // The range is asked for again because the first request covered just the 128 bytes before the
    // frames. With three frames it is 128 + 3 * 128 = 512 bytes, and callers index frames below n
    // without another check.
    if (!mivo_exe_bytes(&e, MIVO_ICON_SAVE_ADDR, SAVE_FRAMES + (u32)n * SAVE_FRAME_BYTES)) return -1;
    *frames = n;
    return h - exe;
}

// Rounds halves up by truncation, so it is right only for values of 0 and above, which is what the
// colour sums here give.
int rnd(double v) { return (int)(v + 0.5); }

// The painted icon at one sample point (design units); false when the sample is left out.
bool paint_sample(int shape, double x, double y, double *rgb) {
    double dx = x - 64, dy = y - 64, d = std::sqrt(dx * dx + dy * dy);
    // The design is 128 units wide with a disc of radius 44 at its middle (64, 64). This branch
    // handles the background around it, the rest of the function the disc.
    if (d >= 44) {
        if (shape == MIVO_ICON_DISC) return false;
        // Distance past a straight part of 34 units to each side of the centre. Corners are arcs
        // of radius 26 (676 = 26 * 26), so the plate reaches 34 + 26 = 60 units out, from 4 to
        // 124.
        double ex = std::max(std::fabs(dx) - 34, 0.0), ey = std::max(std::fabs(dy) - 34, 0.0);
        if (shape == MIVO_ICON_PLATE && ex * ex + ey * ey > 676) return false;
        // The diagonal gradient runs from 0 at the plate corner (4, 4) to 1 at (124, 124). The
        // clamp holds the end colours for samples beyond them, which a square or an oblong picture
        // has.
        double t = std::clamp((x + y - 8) / 240, 0.0, 1.0);
        rgb[0] = 58 - 43 * t, rgb[1] = 20 - 15 * t, rgb[2] = 102 - 66 * t;
        return true;
    }
    double f = d / 44;
    rgb[0] = 255, rgb[1] = 154 - 93 * f, rgb[2] = 31 + 96 * f;
    static const double DARK[3] = {15, 5, 36};
    // Two rings, each 2 units wide, at radii 34 and 25, mixed 35 percent towards the dark colour
    // so that the disc's own gradient still shows through.
    if (std::fabs(d - 34) <= 1 || std::fabs(d - 25) <= 1)
        for (int k = 0; k < 3; k++) rgb[k] += 0.35 * (DARK[k] - rgb[k]);
    if (d < 14)
        for (int k = 0; k < 3; k++) rgb[k] = DARK[k];
    // The play mark comes last so that it lies over the dark hub. Its left edge is at x = 58 with
    // a half height of 14 * 8 / 14 = 8, narrowing to a point at x = 72; beyond that the left side
    // is negative and no sample passes.
    if (x >= 58 && (72 - x) * 8 / 14 >= std::fabs(dy)) rgb[0] = 255, rgb[1] = 211, rgb[2] = 77;
    return true;
}

bool has_pixels(const mivo_icon_image *src) { return src && src->rgba; }


// One picture to the set: rendered, encoded, written; false at any failure.
bool put(const char *out, const char *folder, const char *name, const mivo_icon_image &im) {
    std::string dir = std::string(out) + "/" + folder;
    if (!mivo_make_dirs(dir.c_str())) return false;
    size_t n = 0;
    u8 *png = mivo_png_encode(im.rgba, (u32)im.w, (u32)im.h, 4, &n);
    if (!png) return false;
    std::string path = dir + "/" + name;
    bool ok = mivo_write_file(path.c_str(), png, n, true);
    mivo_free(png);
    if (ok) mivo_log("  %s/%s (%d x %d)", folder, name, im.w, im.h);
    return ok;
}

}  // namespace

void mivo_icon_free(mivo_icon_image *im) {
    if (!im) return;
    mivo_free(im->rgba);
    *im = mivo_icon_image{};
}

// ---- The save icon ------------------------------------------------------------------------------

int mivo_icon_save_frames_in(const u8 *exe, size_t size) {
    int n;
    // Offset 0 counts as found, so the test is against negative values. n is set even on failure,
    // because save_header zeroes it before its first check.
    return save_header(exe, size, &n) >= 0 ? n : 0;
}

bool mivo_icon_save_frame_in(const u8 *exe, size_t size, int frame, mivo_icon_image *out) {
    if (!out) return false;
    *out = mivo_icon_image{};
    int n;
    s64 off = save_header(exe, size, &n);
    // The allocation stands last in the chain, so a bad header or frame number leaves nothing to
    // free.
    if (off < 0 || frame < 0 || frame >= n || !alloc(out, MIVO_ICON_SAVE_SIDE, MIVO_ICON_SAVE_SIDE)) return false;
    // The palette's sixteen 2-byte colours fill bytes 96 to 127 and end exactly where frame 0
    // begins.
    const u8 *pal = exe + off + SAVE_PALETTE, *pix = exe + off + SAVE_FRAMES + (s64)frame * SAVE_FRAME_BYTES;
    for (int i = 0; i < MIVO_ICON_SAVE_SIDE * MIVO_ICON_SAVE_SIDE; i++) {
        // Two pixels share a byte, the even one in the low nibble: pixel 5 is the high nibble of
        // pix[2].
        int idx = (pix[i / 2] >> (i & 1 ? 4 : 0)) & 15;
        u16 c = rd16(pal + 2 * idx);
        // Skipping leaves the zeroes of alloc in place. Colour 0 at another index still goes
        // through widen and comes out as opaque black.
        if (idx == 0 && c == 0) continue;  // the only transparent pixel
        widen(c, out->rgba + 4 * i);
    }
    return true;
}

int mivo_icon_save_frames(mivo_assets *assets) {
    size_t size = 0;
    const u8 *f = assets ? mivo_exe_file(assets, &size) : nullptr;
    return mivo_icon_save_frames_in(f, size);
}

bool mivo_icon_save_frame(mivo_assets *assets, int frame, mivo_icon_image *out) {
    size_t size = 0;
    const u8 *f = assets ? mivo_exe_file(assets, &size) : nullptr;
    if (!f) {
        // mivo_icon_save_frame_in, which otherwise clears the picture, is not reached on this
        // path.
        if (out) *out = mivo_icon_image{};
        return false;
    }
    return mivo_icon_save_frame_in(f, size, frame, out);
}

bool mivo_icon_save_image(mivo_assets *assets, mivo_icon_image *out) { return mivo_icon_save_frame(assets, 0, out); }

// ---- Art cuts -----------------------------------------------------------------------------------

bool mivo_icon_cut(const mivo_texture *t, int row, int x, int y, int w, int h, mivo_icon_image *out) {
    if (!out) return false;
    *out = mivo_icon_image{};
    if (!t || t->direct || !t->index || !t->clut || row < 0 || (u32)row >= t->clut_count) return false;
    if (!alloc(out, w, h)) return false;
    const u16 *pal = t->clut + (size_t)row * MIVO_CLUT_ROW;
    for (int j = 0; j < h; j++)
        for (int i = 0; i < w; i++) {
            // Worked in 64 bits because x + i could overflow an int when the cut starts near the
            // top of the int range.
            s64 sx = (s64)x + i, sy = (s64)y + j;
            u8 *px = out->rgba + 4 * ((size_t)j * w + i);
            if (sx < 0 || sy < 0 || sx >= t->w || sy >= t->h) {
                px[3] = 255;  // opaque black outside the texture
                continue;
            }
            widen(pal[t->index[(size_t)sy * t->w + sx]], px);
        }
    return true;
}

bool mivo_icon_logo_image(mivo_assets *assets, mivo_icon_image *out) {
    if (!out) return false;
    *out = mivo_icon_image{};
    int cut[6];
    // There is room for six values although five are wanted, so that a key with one too many is
    // refused rather than read as its first five.
    if (!assets || mivo_art_ints("icon_logo_cut", cut, 6) != 5) return false;
    mivo_texture t{};
    if (!mivo_art_texture(assets, "icon_logo", 0, &t)) return false;
    bool ok = mivo_icon_cut(&t, cut[0], cut[1], cut[2], cut[3], cut[4], out);
    mivo_texture_free(&t);
    return ok;
}

bool mivo_icon_title_image(mivo_assets *assets, mivo_icon_image *out) {
    if (!out) return false;
    *out = mivo_icon_image{};
    if (!assets || !alloc(out, 512, 256)) return false;
    for (int half = 0; half < 2; half++) {
        mivo_texture t{};
        mivo_icon_image part{};
        bool ok = mivo_art_texture(assets, "title", half, &t) && mivo_icon_cut(&t, 0, 0, 0, 256, 256, &part);
        // The texture is freed before the result is looked at, so both outcomes release it. The
        // cut has its own pixels by then.
        mivo_texture_free(&t);
        if (!ok) {
            // A missing second half also discards the first: the caller gets the whole title or an
            // empty picture.
            mivo_icon_free(out);
            return false;
        }
        // Rows are copied one at a time because the target is twice as wide as the part. Row 1 of
        // the right half starts at pixel 512 + 256 = 768.
        for (int j = 0; j < 256; j++) memcpy(out->rgba + 4 * ((size_t)j * 512 + half * 256), part.rgba + 4 * j * 256, 4 * 256);
        mivo_icon_free(&part);
    }
    return true;
}

// ---- Rendering ----------------------------------------------------------------------------------

bool mivo_icon_paint(int shape, int w, int h, mivo_icon_image *out) {
    if (!out || !alloc(out, w, h)) return false;
    // Design units per output pixel, fitted to the shorter side. DISC takes 1.5 times as many,
    // which draws the disc at two thirds size: at 108 x 108 it is about 50 pixels across instead
    // of 74.
    double u = 128.0 / std::min(w, h) * (shape == MIVO_ICON_DISC ? 1.5 : 1.0);
    for (int py = 0; py < h; py++)
        for (int px = 0; px < w; px++) {
            double sum[3] = {}, rgb[3];
            int kept = 0;
            for (int j = 0; j < 4; j++)
                for (int i = 0; i < 4; i++) {
                    // Sixteen samples a pixel, at 1/8, 3/8, 5/8 and 7/8 of its width and height,
                    // measured from the picture's centre.
                    double x = 64 + (px + (i + 0.5) / 4 - w / 2.0) * u, y = 64 + (py + (j + 0.5) / 4 - h / 2.0) * u;
                    if (!paint_sample(shape, x, y, rgb)) continue;
                    for (int k = 0; k < 3; k++) sum[k] += rgb[k];
                    kept++;
                }
            u8 *o = out->rgba + 4 * ((size_t)py * w + px);
            // The colour is averaged over the kept samples alone, so an edge pixel is not darkened
            // by those left out; coverage goes into alpha instead. With 8 of 16 kept, alpha is 8 *
            // 255 / 16 = 127. With none kept the division is skipped and the pixel stays
            // transparent.
            for (int k = 0; k < 3 && kept; k++) o[k] = (u8)rnd(sum[k] / kept);
            o[3] = (u8)(kept * 255 / 16);
        }
    return true;
}

bool mivo_icon_render_wh(const mivo_icon_image *src, int ow, int oh, f32 fill, bool pixel_art, bool clear,
                         mivo_icon_image *out) {
    if (!out) return false;
    *out = mivo_icon_image{};
    if (ow <= 0 || oh <= 0 || ow > MIVO_ICON_SIDE_MAX || oh > MIVO_ICON_SIDE_MAX) return false;
    if (!has_pixels(src)) return mivo_icon_paint(clear ? MIVO_ICON_PLATE : MIVO_ICON_SQUARE, ow, oh, out);
    if (src->w <= 0 || src->h <= 0 || !std::isfinite(fill) || !(fill > 0)) return false;
    if (!alloc(out, ow, oh)) return false;
    if (!clear)
        for (size_t i = 0; i < (size_t)ow * oh; i++) out->rgba[4 * i + 3] = 255;
    const int sw = src->w, sh = src->h;
    double s = std::min((double)ow * fill / sw, (double)oh * fill / sh);
    // Whole factors keep source pixels equally large: a 16-pixel icon in a 50-pixel box has s =
    // 3.125, is drawn at 48 and gets a border of 1. Below 1 the floor would be 0, so shrinking
    // keeps its fraction.
    if (pixel_art && s >= 1) s = std::floor(s);
    int dw = std::max((int)(sw * s + 0.5), 1), dh = std::max((int)(sh * s + 0.5), 1);
    // Both offsets turn negative when fill is above 1 and the drawing outgrows the picture. The
    // range tests on ty and tx then crop it.
    int ox = (ow - dw) / 2, oy = (oh - dh) / 2;
    bool smooth = !pixel_art && s > 1;
    auto texel = [&](int x, int y) { return src->rgba + 4 * ((size_t)y * sw + x); };
    for (int y = 0; y < dh; y++) {
        int ty = oy + y;
        if (ty < 0 || ty >= oh) continue;
        for (int x = 0; x < dw; x++) {
            int tx = ox + x;
            if (tx < 0 || tx >= ow) continue;
            double c[4] = {};
            if (smooth) {
                // Maps pixel centres onto texel centres. At s = 2, x = 1 gives 1.5 / 2 - 0.5 =
                // 0.25, a quarter of the way from texel 0 to texel 1; x = 0 would give -0.25 and
                // is held at 0.
                double fx = std::max((x + 0.5) / s - 0.5, 0.0), fy = std::max((y + 0.5) / s - 0.5, 0.0);
                int x0 = std::min((int)fx, sw - 1), y0 = std::min((int)fy, sh - 1);
                int x1 = std::min(x0 + 1, sw - 1), y1 = std::min(y0 + 1, sh - 1);
                double ax = fx - x0, ay = fy - y0;
                for (int k = 0; k < 4; k++) {
                    double top = texel(x0, y0)[k] * (1 - ax) + texel(x1, y0)[k] * ax;
                    double bot = texel(x0, y1)[k] * (1 - ax) + texel(x1, y1)[k] * ax;
                    c[k] = top * (1 - ay) + bot * ay;
                }
            } else {
                int x0 = std::min((int)(x / s), sw - 1), y0 = std::min((int)(y / s), sh - 1);
                // The box covers the source texels below this output pixel, and at least one. At s
                // = 0.5, x = 3 averages texels 6 and 7. For enlarged pixel art at s = 3, x = 4
                // takes texel 1 alone, so this path also serves as the nearest-texel copy.
                int x1 = std::min(std::max(x0 + 1, (int)((x + 1) / s)), sw);
                int y1 = std::min(std::max(y0 + 1, (int)((y + 1) / s)), sh);
                double sa = 0, sc[3] = {};
                int n = 0;
                for (int yy = y0; yy < y1; yy++)
                    for (int xx = x0; xx < x1; xx++, n++) {
                        const u8 *p = texel(xx, yy);
                        sa += p[3];
                        // Weighting by alpha keeps the hidden colour of transparent texels out of
                        // the edges. One opaque texel of 200 among three transparent ones still
                        // gives 200, with alpha 255 / 4.
                        for (int k = 0; k < 3; k++) sc[k] += (double)p[k] * p[3];
                    }
                c[3] = n ? sa / n : 0;
                for (int k = 0; k < 3; k++) c[k] = sa > 0 ? sc[k] / sa : 0;
            }
            u8 *o = out->rgba + 4 * ((size_t)ty * ow + tx);
            if (clear) {
                for (int k = 0; k < 4; k++) o[k] = (u8)rnd(c[k]);
            } else {
                // Blends over black: a component of 200 at alpha 128 becomes 200 * 128 / 255,
                // rounded to 100.
                for (int k = 0; k < 3; k++) o[k] = (u8)rnd(c[k] * c[3] / 255);
                o[3] = 255;
            }
        }
    }
    return true;
}

bool mivo_icon_render(const mivo_icon_image *src, int size, f32 fill, bool pixel_art, bool clear,
                      mivo_icon_image *out) {
    return mivo_icon_render_wh(src, size, size, fill, pixel_art, clear, out);
}

bool mivo_icon_window(mivo_assets *assets, int size, mivo_icon_image *out) {
    mivo_icon_image save{};
    // The result is not needed: on failure save stays empty and the render below paints the plate
    // instead.
    if (assets) mivo_icon_save_image(assets, &save);
    bool ok = mivo_icon_render(&save, size, 1.0f, true, true, out);
    mivo_icon_free(&save);
    return ok;
}

// ---- The icon set -------------------------------------------------------------------------------

int mivo_icons_write(mivo_assets *assets, const char *out) {
    if (!out) return -1;
    mivo_icon_image save{}, logo{}, title{};
    mivo_icon_save_image(assets, &save);
    mivo_icon_logo_image(assets, &logo);
    mivo_log("icons: %s, %s", logo.rgba ? "the stage logo" : "no logo art: the engine's icon",
             save.rgba ? "the save's icon" : "no save icon: the engine's");
    int written = 0, why = 0;  // why: the system's reason of the write that failed
    bool failed = false;
    // One file: the source rendered (or the given fallback shape painted when there is none).
    auto one = [&](const char *folder, const std::string &name, const mivo_icon_image &src, int w, int h, f32 fill,
                   bool pixel_art, bool clear, int fallback) {
        // After the first failure the remaining calls do nothing, so why keeps the reason of that
        // failure.
        if (failed) return;
        mivo_icon_image im{};
        bool ok = src.rgba ? mivo_icon_render_wh(&src, w, h, fill, pixel_art, clear, &im)
                           : mivo_icon_paint(fallback, w, h, &im);
        // Cleared after rendering so that why can only come from put, and read before
        // mivo_icon_free has a chance to change it.
        errno = 0;
        ok = ok && put(out, folder, name.c_str(), im);
        why = errno;
        mivo_icon_free(&im);
        if (ok)
            written++;
        else
            failed = true;
    };
    bool with_logo = logo.rgba != nullptr;
    for (int s : {16, 32, 64})
        one("steam", "icon_small_" + std::to_string(s) + ".png", save, s, s, 1.0f, true, true, MIVO_ICON_PLATE);
    for (int s : {32, 184, 256})
        one("steam", "icon_" + std::to_string(s) + ".png", logo, s, s, 0.92f, false, !with_logo, MIVO_ICON_PLATE);
    static const char *const DPI[5] = {"mipmap-mdpi", "mipmap-hdpi", "mipmap-xhdpi", "mipmap-xxhdpi", "mipmap-xxxhdpi"};
    static const int LAUNCHER[5] = {48, 72, 96, 144, 192};
    for (int i = 0; i < 5; i++) {
        std::string folder = std::string("android/res/") + DPI[i];
        one(folder.c_str(), "ic_launcher.png", logo, LAUNCHER[i], LAUNCHER[i], 0.66f, false, !with_logo,
            MIVO_ICON_PLATE);
        // Foreground pictures are 108 units wide where the launcher icon is 48, so the sizes come
        // out as 108, 162, 216, 324 and 432.
        int fg = LAUNCHER[i] * 108 / 48;
        one(folder.c_str(), "ic_launcher_foreground.png", logo, fg, fg, 0.58f, false, !with_logo, MIVO_ICON_DISC);
    }
    for (int k : {2, 3})
        one("ios", "AppIcon60x60@" + std::to_string(k) + "x.png", logo, 60 * k, 60 * k, 0.88f, false, false,
            MIVO_ICON_SQUARE);
    // A missing title is no failure. The set is then 18 files instead of 20.
    if (!failed && mivo_icon_title_image(assets, &title)) {
        // The 2:1 title meets the width first: 1438 x 719, with black bars of 45 rows above and 46
        // below. In the 920 x 430 capsule it meets the height first and is 860 wide, with 30 black
        // columns on each side.
        one("steam", "page_background.png", title, 1438, 810, 1.0f, false, false, MIVO_ICON_SQUARE);
        one("steam", "header_capsule.png", title, 920, 430, 1.0f, false, false, MIVO_ICON_SQUARE);
    }
    mivo_icon_free(&save);
    mivo_icon_free(&logo);
    mivo_icon_free(&title);
    char because[128];
    if (failed)
        mivo_log_at(MIVO_LOG_ERROR, "icons: cannot write the icon set below %s%s\n", out, mivo_because(why, because, sizeof because));
    // Files written before a failure stay on disk; the count of them is not reported.
    return failed ? -1 : written;
}
