// Icons: the save icon's header checks and pixels, the scaler and the painted icon against a
// Python model, the fixed cases (exact 4x, centred 2x, the title capsule), art cuts, and the icon
// set's writer in icons_set_test.cpp.
#include "ui/icons.h"

#include "fixtures/oracle.h"
#include "format/texture.h"
#include "game/exe.h"
#include "game/region.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// Converts the save header's address into an offset in the executable file: the distance from the
// load base, plus the file's own header, which lies in front of the loaded image.
size_t header_offset() { return mivo_ra(MIVO_ICON_SAVE_ADDR) - MIVO_EXE_BASE + MIVO_EXE_HEADER; }

// An executable holding a save header with icon byte `kind` and `frames_kept` x 128 frame bytes.
std::vector<u8> exe_with_icon(u8 kind, size_t frame_bytes) {
    // The file ends exactly where the frame bytes end, so frame_bytes alone decides how many
    // frames are complete. It counts bytes, not frames, which lets a case stop one byte short. The
    // first 128 bytes at the offset hold the marks, the kind at byte 2 and the 16 palette entries
    // from byte 96.
    size_t off = header_offset();
    std::vector<u8> f(off + 128 + frame_bytes, 0);
    memcpy(f.data(), "PS-X EXE", 8);
    f[off] = 'S', f[off + 1] = 'C', f[off + 2] = kind;
    // Each entry is a 16-bit value stored low byte first, with red in bits 0 to 4 and blue in bits
    // 10 to 14. Doubling i keeps the reds distinct and within five bits: colour 15 gives 30.
    for (int i = 0; i < 16; i++) {  // palette: colour i = red i, colour 0 = blue 31
        u16 c = i ? (u16)(i * 2) : (u16)(31 << 10);
        f[off + 96 + 2 * i] = (u8)c, f[off + 96 + 2 * i + 1] = (u8)(c >> 8);
    }
    // The step of 7 gives frames 0 and 1 different first bytes, 0x10 and 0x90, so reading the
    // wrong frame shows up.
    for (size_t i = 0; i < frame_bytes; i++) f[off + 128 + i] = (u8)(i * 7 + 0x10);
    return f;
}

// The pixels are copied into a mivo_alloc block, and the caller releases it with mivo_icon_free.
// px must hold w x h x 4 bytes, which isn't checked here.
mivo_icon_image image(int w, int h, const std::vector<u8> &px) {
    mivo_icon_image im{w, h, (u8 *)mivo_alloc(px.size())};
    memcpy(im.rgba, px.data(), px.size());
    return im;
}

// Prints each byte as a decimal number followed by a space, the last one included. The model ends
// its lines with the same space, so the two strings can be compared whole.
std::string bytes_of(const mivo_icon_image &im) {
    std::ostringstream o;
    for (int i = 0; i < im.w * im.h * 4; i++) o << (int)im.rgba[i] << ' ';
    return o.str();
}

// Answers each request line with one line of RGBA bytes. render fits the source inside the output
// times fill: 5 x 3 into 17 x 11 scales by min(3.4, 3.67) = 3.4 and draws 17 x 10. Smooth
// enlargement blends four neighbours; everything else averages the covered source pixels,
// weighting colour by alpha so transparent ones add none. Without clear the result lies over
// opaque black. paint takes 16 samples per pixel, and the share that lands inside the shape
// becomes the alpha.
const char *MODEL = R"(
import sys, math
def rnd(v): return int(v + 0.5)
def render(sw, sh, src, ow, oh, fill, pix, clear):
    out = [0, 0, 0, 0 if clear else 255] * (ow * oh)
    s = min(ow * fill / sw, oh * fill / sh)
    if pix and s >= 1: s = math.floor(s)
    dw = max(int(sw * s + 0.5), 1); dh = max(int(sh * s + 0.5), 1)
    ox = (ow - dw) // 2; oy = (oh - dh) // 2
    T = lambda x, y: src[4 * (y * sw + x):4 * (y * sw + x) + 4]
    for y in range(dh):
        for x in range(dw):
            tx, ty = ox + x, oy + y
            if not (0 <= tx < ow and 0 <= ty < oh): continue
            if not pix and s > 1:
                fx = max((x + 0.5) / s - 0.5, 0.0); fy = max((y + 0.5) / s - 0.5, 0.0)
                x0 = min(int(fx), sw - 1); y0 = min(int(fy), sh - 1)
                x1 = min(x0 + 1, sw - 1); y1 = min(y0 + 1, sh - 1); ax = fx - x0; ay = fy - y0
                c = [(T(x0, y0)[k] * (1 - ax) + T(x1, y0)[k] * ax) * (1 - ay) +
                     (T(x0, y1)[k] * (1 - ax) + T(x1, y1)[k] * ax) * ay for k in range(4)]
            else:
                x0 = min(int(x / s), sw - 1); y0 = min(int(y / s), sh - 1)
                x1 = min(max(x0 + 1, int((x + 1) / s)), sw); y1 = min(max(y0 + 1, int((y + 1) / s)), sh)
                ps = [T(a, b) for b in range(y0, y1) for a in range(x0, x1)]
                sa = sum(p[3] for p in ps)
                c = [sum(p[k] * p[3] for p in ps) / sa if sa > 0 else 0 for k in range(3)] + [sa / len(ps)]
            i = 4 * (ty * ow + tx)
            if clear: out[i:i + 4] = [rnd(v) for v in c]
            else: out[i:i + 4] = [rnd(v * c[3] / 255) for v in c[:3]] + [255]
    return out
def paint(shape, w, h):
    u = 128 / min(w, h) * (1.5 if shape == 2 else 1)
    out = []
    for py in range(h):
        for px in range(w):
            acc = [0, 0, 0]; kept = 0
            for j in range(4):
                for i in range(4):
                    x = 64 + (px + (i + 0.5) / 4 - w / 2) * u; y = 64 + (py + (j + 0.5) / 4 - h / 2) * u
                    d = math.sqrt((x - 64) ** 2 + (y - 64) ** 2)
                    if d >= 44:
                        if shape == 2: continue
                        ex = max(abs(x - 64) - 34, 0); ey = max(abs(y - 64) - 34, 0)
                        if shape == 0 and ex * ex + ey * ey > 676: continue
                        t = min(max((x + y - 8) / 240, 0), 1); c = [58 - 43 * t, 20 - 15 * t, 102 - 66 * t]
                    else:
                        f = d / 44; c = [255, 154 - 93 * f, 31 + 96 * f]
                        if abs(d - 34) <= 1 or abs(d - 25) <= 1: c = [v + 0.35 * (D - v) for v, D in zip(c, (15, 5, 36))]
                        if d < 14: c = [15, 5, 36]
                        if x >= 58 and (72 - x) * 8 / 14 >= abs(y - 64): c = [255, 211, 77]
                    acc = [a + v for a, v in zip(acc, c)]; kept += 1
            out += [rnd(a / kept) if kept else 0 for a in acc] + [kept * 255 // 16]
    return out
for line in sys.stdin:
    v = line.split()
    if v[0] == 'paint':
        print(' '.join(map(str, paint(*map(int, v[1:4])))) + ' ')
    else:
        sw, sh, ow, oh = map(int, v[1:5]); fill = float(v[5]); pix, clear = int(v[6]), int(v[7])
        print(' '.join(map(str, render(sw, sh, list(map(int, v[8:])), ow, oh, fill, pix, clear))) + ' ')
)";

}  // namespace

TEST(Icons, SaveIconHeaderChecksAndPixels) {
    mivo_region_set(MIVO_REGION_PAL);
    struct {
        u8 kind;
        size_t frame_bytes;
        int frames;
    } cases[] = {
        {0x11, 128, 1}, {0x13, 384, 3}, {0x14, 512, 0}, {0x21, 128, 0}, {0x13, 383, 0}, {0x12, 0, 0},
    };
    // Kinds 0x11 to 0x13 yield one to three frames of 128 bytes each; 0x14 fails even with four
    // frames of data. Three frames need 384 bytes, so 383 gives 0 rather than the two that are
    // whole.
    for (const auto &c : cases) {
        std::vector<u8> f = exe_with_icon(c.kind, c.frame_bytes);
        EXPECT_EQ(mivo_icon_save_frames_in(f.data(), f.size()), c.frames) << std::hex << (int)c.kind;
    }
    std::vector<u8> f = exe_with_icon(0x12, 256);
    // 100 bytes reach past the marks and the kind but stop inside the palette, which runs from
    // byte 96 to 128.
    EXPECT_EQ(mivo_icon_save_frames_in(f.data(), header_offset() + 100), 0) << "header cut short";
    EXPECT_EQ(mivo_icon_save_frames_in(f.data(), 16), 0);
    mivo_icon_image im{};
    // Frames count from 0, so kind 0x12 has frames 0 and 1, and 2 is the first number refused.
    EXPECT_FALSE(mivo_icon_save_frame_in(f.data(), f.size(), 2, &im));
    ASSERT_TRUE(mivo_icon_save_frame_in(f.data(), f.size(), 1, &im));
    // Frame 1 byte 0 is 128 x 7 + 0x10 = 0x390 & 0xFF = 0x90: left pixel index 0, right index 9.
    const u8 blue[4] = {0, 0, 255, 255}, red9[4] = {(u8)(18 << 3 | 18 >> 2), 0, 0, 255};
    // Five-bit channels widen by repeating their top bits: red 18 becomes 144 + 4 = 148, and blue
    // 31 becomes 255.
    EXPECT_EQ(memcmp(im.rgba, blue, 4), 0) << "index 0 with a non-zero colour is opaque";
    EXPECT_EQ(memcmp(im.rgba + 4, red9, 4), 0);
    mivo_icon_free(&im);
    // Index 0 over colour 0 is the one transparent pixel.
    size_t off = header_offset();
    // Colour 0 was blue until here, which kept index 0 opaque; both bytes of the entry must be
    // zero for the pixel to vanish.
    f[off + 96] = f[off + 97] = 0;
    f[off + 128] = 0x00;
    ASSERT_TRUE(mivo_icon_save_frame_in(f.data(), f.size(), 0, &im));
    EXPECT_EQ(im.rgba[3], 0);
    mivo_icon_free(&im);
}

TEST(Icons, ScalerAndPaintedIconMatchAPythonModel) {
    // A 5 x 3 source with mixed alpha, rendered up and down, smooth and as pixel art.
    std::vector<u8> px;
    // Every fourth pixel, starting with the first, has alpha 0 but mostly still carries colour, so
    // a scaler that forgets to weight by alpha gives a different average.
    for (int i = 0; i < 15; i++) px.insert(px.end(), {(u8)(i * 17), (u8)(255 - i * 13), (u8)(i * 29 % 256), (u8)(i % 4 ? 255 - i * 9 : 0)});
    mivo_icon_image src = image(5, 3, px);
    // The cases reach each branch of the model. The 3 x 4 and 2 x 2 outputs shrink the source.
    // Pixel art at 16 x 16 drops from 3.2 to a whole 3 and draws 15 x 9 from (0, 3), while at 4 x
    // 2 the scale of 2/3 is below 1 and stays fractional.
    struct {
        int ow, oh;
        f32 fill;
        bool pix, clear;
    } cases[] = {{17, 11, 0.92f, false, true}, {17, 11, 1.0f, false, false}, {3, 4, 1.0f, false, true},
                 {2, 2, 0.66f, false, false}, {16, 16, 1.0f, true, true},  {4, 2, 1.0f, true, false}};
    std::ostringstream in;
    std::vector<std::string> got;
    for (const auto &c : cases) {
        in << "render 5 3 " << c.ow << ' ' << c.oh << ' ' << c.fill << ' ' << c.pix << ' ' << c.clear;
        for (u8 b : px) in << ' ' << (int)b;
        in << '\n';
        mivo_icon_image out{};
        ASSERT_TRUE(mivo_icon_render_wh(&src, c.ow, c.oh, c.fill, c.pix, c.clear, &out));
        got.push_back(bytes_of(out));
        mivo_icon_free(&out);
    }
    // The shape goes to the model as a number, and the model tests for 0 and 2, so the enum values
    // must agree with it. At 24 x 20 the shorter side sets the scale: 128 / 20 = 6.4 units per
    // pixel.
    for (int shape : {MIVO_ICON_PLATE, MIVO_ICON_SQUARE, MIVO_ICON_DISC}) {
        in << "paint " << shape << " 24 20\n";
        mivo_icon_image out{};
        ASSERT_TRUE(mivo_icon_paint(shape, 24, 20, &out));
        got.push_back(bytes_of(out));
        mivo_icon_free(&out);
    }
    const std::string text = in.str();
    // One Python run answers all requests, so its output lines come in the order in which got was
    // filled.
    oracle_result o = python_oracle(MODEL, std::vector<u8>(text.begin(), text.end()));
    ASSERT_TRUE(o.ok) << o.error;
    std::istringstream lines(o.out);
    std::string want;
    for (size_t i = 0; i < got.size(); i++) {
        // A missing line stops the test here instead of comparing against the previous answer.
        ASSERT_TRUE(std::getline(lines, want));
        EXPECT_EQ(got[i], want) << "case " << i;
    }
    mivo_icon_free(&src);
}

TEST(Icons, FixedScalesAndTheOwnIcon) {
    std::vector<u8> px(16 * 16 * 4);
    for (size_t i = 0; i < px.size(); i++) px[i] = (u8)(i * 31 % 251);
    // Full alpha in the source means that a 0 found in the output can only be margin.
    for (size_t i = 3; i < px.size(); i += 4) px[i] = 255;
    mivo_icon_image src = image(16, 16, px), out{};
    ASSERT_TRUE(mivo_icon_render(&src, 64, 1.0f, true, true, &out));
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++)
            ASSERT_EQ(memcmp(out.rgba + 4 * (y * 64 + x), src.rgba + 4 * ((y / 4) * 16 + x / 4), 4), 0) << x << "," << y;
    mivo_icon_free(&out);
    // 40 / 16 = 2.5 is cut to 2, so the picture is 32 wide with a margin of 4 and covers pixels 4
    // to 35; 36 is the first one outside.
    ASSERT_TRUE(mivo_icon_render(&src, 40, 1.0f, true, true, &out));
    EXPECT_EQ(out.rgba[4 * (3 * 40 + 3) + 3], 0) << "margin";
    EXPECT_EQ(memcmp(out.rgba + 4 * (4 * 40 + 4), src.rgba, 4), 0) << "a 2x blow-up from (4, 4)";
    EXPECT_EQ(out.rgba[4 * (36 * 40 + 36) + 3], 0);
    mivo_icon_free(&out);
    // The 512 x 256 title at 920 x 430: drawn 860 wide from x 30.
    std::vector<u8> white(512 * 256 * 4, 255);
    mivo_icon_image title = image(512, 256, white);
    // The height limits the scale: 430 / 256 = 1.68 against 920 / 512 = 1.80. That makes 512 x
    // 1.68 = 860 columns, 30 to 889, and the checks read the alpha on either side of both edges.
    ASSERT_TRUE(mivo_icon_render_wh(&title, 920, 430, 1.0f, false, false, &out));
    EXPECT_EQ(out.rgba[4 * 29], 0);
    EXPECT_EQ(out.rgba[4 * 30], 255);
    EXPECT_EQ(out.rgba[4 * 889], 255);
    EXPECT_EQ(out.rgba[4 * 890], 0);
    mivo_icon_free(&out);
    mivo_icon_free(&title);
    // Sizes of 0 and a source without size.
    EXPECT_FALSE(mivo_icon_render_wh(&src, 0, 10, 1.0f, false, true, &out));
    EXPECT_FALSE(mivo_icon_render_wh(&src, 10, 0, 1.0f, false, true, &out));
    // Only the width is cleared; the pixel block is still held and is released below.
    src.w = 0;
    EXPECT_FALSE(mivo_icon_render_wh(&src, 10, 10, 1.0f, false, true, &out));
    mivo_icon_free(&src);
    // No source: the PLATE icon; corners transparent, the centre in the play mark.
    ASSERT_TRUE(mivo_icon_render(nullptr, 64, 1.0f, false, true, &out));
    EXPECT_EQ(out.rgba[3], 0);
    EXPECT_EQ(out.rgba[4 * 63 + 3], 0);
    const u8 mark[4] = {255, 211, 77, 255};
    // At 64 pixels one pixel spans 2 units, so the samples of (32, 32) run from 64.25 to 65.75 on
    // both axes. All 16 fall inside the mark, which leaves its colour unmixed.
    EXPECT_EQ(memcmp(out.rgba + 4 * (32 * 64 + 32), mark, 4), 0);
    mivo_icon_free(&out);
    ASSERT_TRUE(mivo_icon_window(nullptr, 64, &out));
    EXPECT_EQ(out.w, 64);
    mivo_icon_free(&out);
}

TEST(Icons, CutsRefuseWhatTheTextureLacks) {
    mivo_texture t{};
    t.w = 4, t.h = 2, t.clut_count = 1;
    // Both arrays start zeroed, so every pixel has index 0 except the one at (1, 0), which gets
    // index 5.
    t.index = (u8 *)mivo_calloc(8, 1);
    t.clut = (u16 *)mivo_calloc(256, 2);
    t.index[1] = 5;
    t.clut[5] = 31;
    mivo_icon_image im{};
    EXPECT_FALSE(mivo_icon_cut(&t, 1, 0, 0, 2, 2, &im)) << "palette row beyond the texture";
    EXPECT_FALSE(mivo_icon_cut(&t, 0, 0, 0, 0, 2, &im));
    // This cut spans columns 1 to 4 and rows 1 to 2 of a 4 x 2 texture. Output pixel 3 falls on
    // column 4 and pixel 4 on row 2, each just past an edge; they come out opaque black and the
    // cut still succeeds.
    ASSERT_TRUE(mivo_icon_cut(&t, 0, 1, 1, 4, 2, &im));
    const u8 black[4] = {0, 0, 0, 255};
    EXPECT_EQ(memcmp(im.rgba + 4 * 3, black, 4), 0) << "outside the texture";
    EXPECT_EQ(memcmp(im.rgba + 4 * 4, black, 4), 0);
    mivo_icon_free(&im);
    // A negative start shifts the texture right in the cut: output pixel 2 is column 1, the one
    // with index 5.
    ASSERT_TRUE(mivo_icon_cut(&t, 0, -1, 0, 3, 1, &im));
    EXPECT_EQ(im.rgba[4 * 2], 255) << "index 5 is red";
    mivo_icon_free(&im);
    mivo_texture_free(&t);
}

