// PNG: round trips, the filter choice, what the decoder refuses, and independent tools
// (pngcheck, Python's PIL, ImageMagick) as checkers, decoders and encoders.
#include "pack/png.h"

#include "fixtures/oracle.h"
#include "fixtures/temp_dir.h"
#include "pack/checksum.h"
#include "pack/deflate.h"
#include "pack/inflate.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<u8>;

// mt19937 has a standard-defined sequence, so the same seed gives the same bytes on every platform
// and a failing case can be rerun exactly. The low 8 bits of each draw are kept.
bytes noise_pixels(u32 w, u32 h, int ch, u32 seed) {
    std::mt19937 rng(seed);
    bytes p((size_t)w * h * ch);
    for (u8 &b : p) b = (u8)rng();
    return p;
}

// Smooth gradients with a little noise: every filter has something to win on.
bytes photo_pixels(u32 w, u32 h, int ch) {
    std::mt19937 rng(3);
    bytes p((size_t)w * h * ch);
    // The sum is cut to 8 bits, so the gradients wrap: x=100, y=50, c=2 gives 300 + 100 = 400 plus
    // 0 to 3 of noise, stored as 144 to 147. The generator is reseeded on each call, so equal
    // sizes give equal pictures.
    for (u32 y = 0; y < h; y++)
        for (u32 x = 0; x < w; x++)
            for (int c = 0; c < ch; c++)
                p[((size_t)y * w + x) * ch + c] = (u8)(x * (c + 1) + y * 2 + (rng() & 3));
    return p;
}

// Copies the encoder's buffer into a vector and releases it, so tests don't own raw memory. A null
// result becomes an empty vector, which is how callers see a refusal.
bytes encode(const bytes &px, u32 w, u32 h, int ch) {
    size_t len = 0;
    u8 *p = mivo_png_encode(px.data(), w, h, ch, &len);
    bytes out;
    if (p) out.assign(p, p + len);
    mivo_free(p);
    return out;
}

// Decodes and checks the failure contract; false on failure.
bool decode(const bytes &png, mivo_image *img, bytes *px) {
    // Filling the struct with 0x55 first means the null pointer and zero width checked after a
    // failure must have been written by the decoder, not left over from the caller.
    memset(img, 0x55, sizeof *img);
    bool ok = mivo_png_decode(png.data(), png.size(), img);
    if (!ok) {
        EXPECT_EQ(img->pixels, nullptr);
        EXPECT_EQ(img->width, 0u);
        return false;
    }
    // The cast makes the whole product size_t arithmetic. After the free, img->pixels dangles:
    // callers may use the width, height and channels, and must take the pixels from px.
    px->assign(img->pixels, img->pixels + (size_t)img->width * img->height * img->channels);
    mivo_free(img->pixels);
    return true;
}

// One PNG chunk without its length and CRC. png_of works both out again, so a test can edit type
// or data freely and still get a consistent file.
struct chunk {
    std::string type;
    bytes data;
};

// Walks the file from just after the 8-byte signature. Lengths are used as read and CRCs are not
// compared, so the input has to be a whole PNG such as encode returns. An empty vector gives an
// empty list.
std::vector<chunk> chunks_of(const bytes &png) {
    std::vector<chunk> out;
    for (size_t pos = 8; pos + 12 <= png.size();) {
        u32 len = be32(png.data() + pos);
        out.push_back({std::string((const char *)png.data() + pos + 4, 4),
                       bytes(png.begin() + (long)pos + 8, png.begin() + (long)(pos + 8 + len))});
        // 12 is the length, type and CRC at 4 bytes each. A 13-byte IHDR thus takes 25 bytes, and
        // the next chunk starts at offset 33.
        pos += 12 + len;
    }
    return out;
}

// Gives each chunk a correct length and CRC, whatever its content. When the decoder refuses such a
// file, the cause is therefore the content or order of the chunks and not a checksum.
bytes png_of(const std::vector<chunk> &chunks) {
    bytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    for (const chunk &c : chunks) {
        u32 len = (u32)c.data.size();
        for (int s = 24; s >= 0; s -= 8) out.push_back((u8)(len >> s));
        bytes body(c.type.begin(), c.type.end());
        // The CRC covers type and data but not the length, so those two are joined in body before
        // it is computed.
        body.insert(body.end(), c.data.begin(), c.data.end());
        out.insert(out.end(), body.begin(), body.end());
        u32 crc = mivo_crc32(0, body.data(), body.size());
        for (int s = 24; s >= 0; s -= 8) out.push_back((u8)(crc >> s));
    }
    return out;
}

// Builds the 13 bytes of IHDR: big-endian width and height, then depth, colour type, compression,
// filter method and interlace. Bytes 10 and 11 stay 0, the one value PNG defines for each.
bytes ihdr(u32 w, u32 h, u8 depth, u8 colour, u8 interlace = 0) {
    bytes d(13, 0);
    for (int i = 0; i < 4; i++) {
        d[i] = (u8)(w >> (24 - 8 * i));
        d[4 + i] = (u8)(h >> (24 - 8 * i));
    }
    d[8] = depth;
    d[9] = colour;
    d[12] = interlace;
    return d;
}

bytes zlib(const bytes &raw) {
    size_t len = 0;
    u8 *z = mivo_zlib_compress(raw.data(), raw.size(), &len);
    bytes out(z, z + len);
    mivo_free(z);
    return out;
}

// The filter byte of every row of one of our PNGs.
std::vector<int> row_filters(const bytes &png, u32 h, size_t row_bytes) {
    // The IDAT payloads together form one zlib stream, so they are joined before inflating.
    bytes z;
    for (const chunk &c : chunks_of(png))
        if (c.type == "IDAT") z.insert(z.end(), c.data.begin(), c.data.end());
    // Each row is stored as one filter byte followed by its pixels. A 16x4 RGB picture has 48-byte
    // rows, so raw is 4 * 49 = 196 bytes and the filter bytes sit at 0, 49, 98 and 147.
    bytes raw(h * (row_bytes + 1));
    size_t got = 0;
    EXPECT_TRUE(mivo_zlib_decompress(z.data(), z.size(), raw.data(), raw.size(), &got));
    std::vector<int> f;
    for (u32 y = 0; y < h; y++) f.push_back(raw[y * (row_bytes + 1)]);
    return f;
}

std::string as_text(const bytes &b) { return std::string(b.begin(), b.end()); }

// PIL's reading of a PNG: "mode width height" then the raw pixels.
oracle_result pil_read(const bytes &png) {
    // The PNG goes in on stdin. Image.open only reads the header, so load() is what forces the
    // pixels to be decoded. The pixels are binary and may contain newlines, so callers must split
    // at the first one only.
    return python_oracle(
        "import sys, io\n"
        "from PIL import Image\n"
        "im = Image.open(io.BytesIO(sys.stdin.buffer.read()))\n"
        "im.load()\n"
        "sys.stdout.buffer.write(('%s %d %d\\n' % (im.mode, im.width, im.height)).encode())\n"
        "sys.stdout.buffer.write(im.tobytes())\n",
        png);
}

}  // namespace

TEST(Png, RoundTrips) {
    // The sizes cover single pixels, one row and one column. The pixel {9, 8, 7, 0} is fully
    // transparent, and its colour has to survive all the same.
    struct pic {
        u32 w, h;
        int ch;
        bytes px;
    } cases[] = {
        {1, 1, 1, {200}},
        {1, 1, 3, {1, 2, 3}},
        {1, 1, 4, {9, 8, 7, 0}},
        {17, 5, 1, photo_pixels(17, 5, 1)},
        {33, 20, 3, photo_pixels(33, 20, 3)},
        {64, 64, 4, photo_pixels(64, 64, 4)},
        {31, 7, 4, noise_pixels(31, 7, 4, 1)},
        {300, 1, 3, noise_pixels(300, 1, 3, 2)},
        {1, 300, 1, noise_pixels(1, 300, 1, 3)},
    };
    for (const pic &p : cases) {
        bytes png = encode(p.px, p.w, p.h, p.ch);
        ASSERT_FALSE(png.empty()) << p.w << "x" << p.h << "x" << p.ch;
        mivo_image img;
        bytes back;
        ASSERT_TRUE(decode(png, &img, &back)) << p.w << "x" << p.h << "x" << p.ch;
        EXPECT_EQ(img.width, p.w);
        EXPECT_EQ(img.height, p.h);
        EXPECT_EQ(img.channels, p.ch);
        EXPECT_TRUE(back == p.px) << p.w << "x" << p.h << "x" << p.ch;
        // Exactly the chunks IHDR, one IDAT, IEND.
        std::vector<chunk> c = chunks_of(png);
        ASSERT_EQ(c.size(), 3u);
        EXPECT_EQ(c[0].type + c[1].type + c[2].type, "IHDRIDATIEND");
        // 0x78 0xDA is the zlib header for deflate with a 32 KB window and the strongest
        // compression level. Read as one number it is 30938 = 31 * 998, a multiple of 31 as zlib
        // requires.
        EXPECT_EQ(c[1].data[0], 0x78);
        EXPECT_EQ(c[1].data[1], 0xDA);
    }
    // Starts at a nonzero value so that the zero checked after the first refusal must come from
    // the encoder.
    size_t len = 5;
    u8 px[4] = {};
    EXPECT_EQ(mivo_png_encode(px, 0, 1, 1, &len), nullptr);
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(mivo_png_encode(px, 1, 0, 1, &len), nullptr);
    EXPECT_EQ(mivo_png_encode(px, 1, 1, 2, &len), nullptr);
    EXPECT_EQ(mivo_png_encode(nullptr, 1, 1, 1, &len), nullptr);
}

TEST(Png, FilterChoice) {
    // All zero: every filter costs 0, so filter 0 everywhere.
    bytes zero(16 * 4 * 3, 0);
    EXPECT_EQ(row_filters(encode(zero, 16, 4, 3), 4, 48), (std::vector<int>{0, 0, 0, 0}));
    // A nonzero row repeated: the repeats cost 0 under Up and under Paeth, and Up wins as the
    // lower number.
    bytes rows;
    // Rows alternate 100, 101. Row 0 has nothing above it to repeat, so only rows 1 and 2 are
    // checked.
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 10; x++) rows.push_back((u8)(100 + (x & 1)));
    std::vector<int> f = row_filters(encode(rows, 10, 3, 1), 3, 10);
    EXPECT_EQ(f[1], 2);
    EXPECT_EQ(f[2], 2);
    // A ramp along the row: Sub leaves small differences.
    bytes ramp;
    // Sub turns 0, 3, 6, ... 189 into one 0 and 63 threes. With no row above, Paeth predicts from
    // the left too and leaves the same bytes, so expecting 1 also relies on ties going to the
    // lower number.
    for (int x = 0; x < 64; x++) ramp.push_back((u8)(x * 3));
    EXPECT_EQ(row_filters(encode(ramp, 64, 1, 1), 1, 64)[0], 1);
}

TEST(Png, SplitDataAndAncillaryChunks) {
    bytes px = photo_pixels(20, 10, 3);
    std::vector<chunk> c = chunks_of(encode(px, 20, 10, 3));
    bytes z = c[1].data;
    size_t third = z.size() / 3;
    // The zlib stream is cut in mid-data, with an empty IDAT and an ancillary chunk between the
    // halves, so the decoder has to join the pieces across both. A lower-case first letter marks a
    // chunk as ancillary. JUNK starts with a capital and would count as an unknown critical chunk,
    // like ABCD in the next test, if it were read.
    std::vector<chunk> split = {
        c[0],
        {"tEXt", {'a', 0, 'b'}},
        {"IDAT", bytes(z.begin(), z.begin() + (long)third)},
        {"IDAT", {}},
        {"zzZz", {1, 2, 3}},
        {"IDAT", bytes(z.begin() + (long)third, z.end())},
        c[2],
        {"JUNK", {1}},  // after IEND: never read
    };
    mivo_image img;
    bytes back;
    ASSERT_TRUE(decode(png_of(split), &img, &back));
    EXPECT_TRUE(back == px);
}

TEST(Png, RefusesWhatItDoesNotRead) {
    bytes px = photo_pixels(8, 4, 3);
    bytes good = encode(px, 8, 4, 3);
    std::vector<chunk> c = chunks_of(good);
    // Swaps the header but keeps the pixel data of the good 8x4 RGB picture.
    auto with_header = [&](const bytes &h) { return png_of({{"IHDR", h}, c[1], c[2]}); };
    // Builds an all-zero picture whose data matches its header, give or take extra bytes. 8x4 RGB
    // needs 4 * 25 = 100 bytes, so extra of -1 or 1 gives 99 or 101. The sum is done in signed
    // long because extra can be negative.
    auto with_rows = [&](u32 w, u32 h, u8 colour, int channels, long extra) {
        bytes raw((size_t)((long)h * (long)(w * channels + 1) + extra), 0);
        return png_of({{"IHDR", ihdr(w, h, 8, colour)}, {"IDAT", zlib(raw)}, {"IEND", {}}});
    };
    bytes bad_filter_raw(4 * (8 * 3 + 1), 0);
    // Index 25 is the filter byte of the second row. PNG defines filters 0 to 4, so 5 is the first
    // invalid one.
    bad_filter_raw[8 * 3 + 1] = 5;

    struct bad {
        const char *name;
        bytes data;
    } cases[] = {
        {"empty", {}},
        {"signature only", bytes(good.begin(), good.begin() + 8)},
        {"no IEND", bytes(good.begin(), good.end() - 12)},
        {"no IHDR", png_of({c[1], c[2]})},
        {"no IDAT", png_of({c[0], c[2]})},
        {"only empty IDAT", png_of({c[0], {"IDAT", {}}, c[2]})},
        {"PLTE", png_of({c[0], {"PLTE", {0, 0, 0}}, c[1], c[2]})},
        {"unknown critical chunk", png_of({c[0], {"ABCD", {}}, c[1], c[2]})},
        {"16-bit", with_header(ihdr(8, 4, 16, 2))},
        {"colour type 3", with_header(ihdr(8, 4, 8, 3))},
        {"colour type 4", with_header(ihdr(8, 4, 8, 4))},
        {"interlaced", with_header(ihdr(8, 4, 8, 2, 1))},
        {"IHDR of 14 bytes", with_header([] { bytes h = ihdr(8, 4, 8, 2); h.push_back(0); return h; }())},
        {"zero width", with_header(ihdr(0, 4, 8, 2))},
        {"width 65537", with_rows(65537, 1, 0, 1, 0)},
        {"one byte short", with_rows(8, 4, 2, 3, -1)},
        {"one byte long", with_rows(8, 4, 2, 3, 1)},
        {"filter 5", png_of({c[0], {"IDAT", zlib(bad_filter_raw)}, c[2]})},
        {"more pixels than the system uses", with_header(ihdr(8192, 8193, 8, 0))},
        {"more rows than the data can hold", with_header(ihdr(8192, 8192, 8, 0))},
        {"chunk longer than the file", [&] {
             // 8 + 25 is where the IDAT chunk starts, and 3 more reaches the low byte of its
             // length. The claimed 255 bytes run past the end of a file whose picture is only 100
             // bytes before compression.
             bytes d = good;
             d[8 + 25 + 3] = 0xFF;
             return d;
         }()},
    };
    for (const bad &b : cases) {
        mivo_image img;
        bytes back;
        EXPECT_FALSE(decode(b.data, &img, &back)) << b.name;
    }

    // A damaged byte anywhere, an ancillary chunk included, is refused.
    bytes with_text = png_of({c[0], {"tEXt", {'k', 0, 'v'}}, c[1], c[2]});
    // Flips one bit at each position in turn: signature, lengths, types, data and CRCs. Damage
    // inside the tEXt text changes no pixel, so the decoder has to check the CRC of chunks it
    // otherwise ignores.
    for (size_t i = 0; i < with_text.size(); i++) {
        bytes d = with_text;
        d[i] ^= 0x10;
        mivo_image img;
        bytes back;
        EXPECT_FALSE(decode(d, &img, &back)) << "damaged byte " << i;
    }
    // Every cut is refused.
    for (size_t n = 0; n < good.size(); n++) {
        bytes d(good.begin(), good.begin() + (long)n);
        mivo_image img;
        bytes back;
        EXPECT_FALSE(decode(d, &img, &back)) << "cut at " << n;
    }
}

// Pairs with the refused width of 65537 to fix the limit at exactly 65536. With its filter byte
// the row is 65537 bytes, more than the 65535 a single stored deflate block can hold.
TEST(Png, WidestPictureAccepted) {
    bytes px = noise_pixels(65536, 1, 1, 9);
    bytes png = encode(px, 65536, 1, 1);
    mivo_image img;
    bytes back;
    ASSERT_TRUE(decode(png, &img, &back));
    EXPECT_TRUE(back == px);
}

TEST(Png, ToolsReadOurPictures) {
    if (!tool_available("pngcheck")) GTEST_SKIP() << "pngcheck is not installed";
    // L, RGB and RGBA are PIL's names for 1, 3 and 4 channels, so comparing the mode also checks
    // the colour type written in the header.
    struct pic {
        u32 w, h;
        int ch;
        const char *mode;
    } cases[] = {{1, 1, 1, "L"}, {37, 11, 1, "L"}, {29, 13, 3, "RGB"}, {40, 40, 4, "RGBA"}};
    for (const pic &p : cases) {
        bytes px = photo_pixels(p.w, p.h, p.ch);
        bytes png = encode(px, p.w, p.h, p.ch);
        temp_dir dir;
        write_text(dir.file("a.png"), as_text(png));
        oracle_result check = run_tool({"pngcheck", "-q", dir.file("a.png")});
        EXPECT_TRUE(check.ok) << p.mode << ": " << check.error << check.out;
        oracle_result r = pil_read(png);
        ASSERT_TRUE(r.ok) << r.error;
        std::string head = std::string(p.mode) + " " + std::to_string(p.w) + " " + std::to_string(p.h) + "\n";
        // Has to be an ASSERT: it proves the output is at least as long as head, without which the
        // substr below could throw.
        ASSERT_EQ(r.out.substr(0, head.size()), head);
        EXPECT_TRUE(r.out.substr(head.size()) == as_text(px)) << p.mode << ": PIL reads other pixels";
    }
}

TEST(Png, ReadsPicturesOfOtherEncoders) {
    // PIL at several compression levels and filter strategies, then ImageMagick (libpng).
    oracle_result made = python_oracle(
        "import sys, io, random\n"
        "from PIL import Image\n"
        "random.seed(4)\n"
        "out = sys.stdout.buffer\n"
        "for mode, w, h in (('L', 23, 9), ('RGB', 31, 17), ('RGBA', 16, 16)):\n"
        "    n = len(mode)\n"
        "    px = bytes((x * 7 + y * 3 + c * 50 + random.randrange(4)) & 255\n"
        "               for y in range(h) for x in range(w) for c in range(n))\n"
        "    im = Image.frombytes(mode, (w, h), px)\n"
        "    for kw in ({}, {'compress_level': 0}, {'compress_level': 9}, {'optimize': True}):\n"
        "        b = io.BytesIO()\n"
        "        im.save(b, 'PNG', **kw)\n"
        "        png = b.getvalue()\n"
        "        out.write(b'%d %d %d %d %d\\n' % (n, w, h, len(png), len(px)))\n"
        "        out.write(png)\n"
        "        out.write(px)\n");
    ASSERT_TRUE(made.ok) << made.error;
    size_t pos = 0;
    int files = 0;
    // The output is a run of records: a text line with channels, width, height and two byte
    // counts, then the PNG, then the raw pixels. The binary parts are stepped over by their
    // counts, not searched for a newline.
    while (pos < made.out.size()) {
        int n = 0, w = 0, h = 0;
        size_t len = 0, pxlen = 0;
        size_t eol = made.out.find('\n', pos);
        ASSERT_EQ(sscanf(made.out.c_str() + pos, "%d %d %d %zu %zu", &n, &w, &h, &len, &pxlen), 5);
        pos = eol + 1;
        bytes png(made.out.begin() + (long)pos, made.out.begin() + (long)(pos + len));
        std::string want = made.out.substr(pos + len, pxlen);
        pos += len + pxlen;
        mivo_image img;
        bytes back;
        ASSERT_TRUE(decode(png, &img, &back)) << "PIL file " << files;
        EXPECT_EQ(img.channels, n);
        EXPECT_TRUE(as_text(back) == want) << "PIL file " << files;
        files++;
    }
    // Three modes times four save settings. Without this count, empty output from the script would
    // skip the loop and pass.
    EXPECT_EQ(files, 12);

    // The PIL half has already run here, so its failures still count when ImageMagick is absent.
    if (!tool_available("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    temp_dir dir;
    struct magick {
        // The format prefix makes ImageMagick write 8-bit RGB or RGBA. The gradient is opaque, so
        // without it the alpha channel could be left out.
        const char *format;
        int channels;
    } kinds[] = {{"PNG24", 3}, {"PNG32", 4}};
    for (const magick &k : kinds) {
        std::string out = std::string(k.format) + ":" + dir.file(std::string(k.format) + ".png");
        // For PNG, quality 95 means zlib level 9 with adaptive filtering, so rows may differ in
        // their filters.
        oracle_result r = run_tool({"convert", "-size", "45x21", "gradient:red-blue", "-depth", "8",
                                    "-quality", "95", out});
        ASSERT_TRUE(r.ok) << r.error;
        bytes png;
        std::string s = read_text(dir.file(std::string(k.format) + ".png"));
        png.assign(s.begin(), s.end());
        mivo_image img;
        bytes back;
        ASSERT_TRUE(decode(png, &img, &back)) << k.format;
        EXPECT_EQ(img.channels, k.channels);
        // The source pixels are not known here, so PIL's reading of the same file is the
        // reference.
        oracle_result pil = pil_read(png);
        ASSERT_TRUE(pil.ok) << pil.error;
        EXPECT_TRUE(pil.out.substr(pil.out.find('\n') + 1) == as_text(back)) << k.format;
    }
    // Colour type 0 and depth 8 are requested because the decoder refuses 16-bit files and the
    // test expects a single channel.
    oracle_result grey = run_tool({"convert", "-size", "30x30", "gradient:", "-depth", "8", "-type",
                                   "Grayscale", "-define", "png:color-type=0", dir.file("g.png")});
    ASSERT_TRUE(grey.ok) << grey.error;
    std::string s = read_text(dir.file("g.png"));
    mivo_image img;
    bytes back;
    ASSERT_TRUE(decode(bytes(s.begin(), s.end()), &img, &back)) << "ImageMagick grey";
    EXPECT_EQ(img.channels, 1);
    oracle_result pil = pil_read(bytes(s.begin(), s.end()));
    ASSERT_TRUE(pil.ok) << pil.error;
    EXPECT_TRUE(pil.out.substr(pil.out.find('\n') + 1) == as_text(back));
}
