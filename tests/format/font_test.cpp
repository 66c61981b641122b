// The OpenType reader, outlines and rasteriser: checked against FreeType on free fonts (glyph
// indices, advances, outline points, coverage) and on crafted fonts for every failure.
#include "format/font_int.h"
#include "fixtures/font_fixture.h"
#include "fixtures/oracle.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cmath>
#include <cstring>
#include <string>

namespace {

struct font_ptr {
    mivo_font *f = nullptr;
    explicit font_ptr(mivo_font *p) : f(p) {}
    ~font_ptr() { mivo_font_close(f); }
    mivo_font *operator->() const { return f; }
    operator mivo_font *() const { return f; }
};

std::vector<u8> crafted(const char *name) {
    const std::string &dir = crafted_font_dir();
    return dir.empty() ? std::vector<u8>{} : font_file_bytes(dir + "/" + name);
}

std::string open_error(const std::vector<u8> &bytes) {
    char err[200] = "untouched";
    mivo_font *f = mivo_font_open(bytes.data(), bytes.size(), err, sizeof err);
    mivo_font_close(f);
    return f ? std::string("opened") : std::string(err);
}

// Byte position of a table record's tag in the directory.
size_t record_of(const std::vector<u8> &b, const char *tag) {
    u32 n = be16(b.data() + 4);
    for (u32 i = 0; i < n; i++)
        if (memcmp(b.data() + 12 + i * 16, tag, 4) == 0) return 12 + i * 16;
    return 0;
}
u32 table_pos(const std::vector<u8> &b, const char *tag) { return be32(b.data() + record_of(b, tag) + 8); }
void put16(std::vector<u8> &b, size_t at, u16 v) {
    b[at] = (u8)(v >> 8);
    b[at + 1] = (u8)v;
}

struct ft_lib {
    FT_Library lib = nullptr;
    ft_lib() { FT_Init_FreeType(&lib); }
    ~ft_lib() { FT_Done_FreeType(lib); }
};

struct ft_face {
    FT_Face face = nullptr;
    ft_face(FT_Library lib, const std::string &path) { FT_New_Face(lib, path.c_str(), 0, &face); }
    ~ft_face() {
        if (face) FT_Done_Face(face);
    }
};

// One font file opened by both readers.
struct both_readers {
    ft_lib ft;
    ft_face face;
    font_ptr f;
    explicit both_readers(const std::string &path) : face(ft.lib, path), f(mivo_font_load(path.c_str(), nullptr, 0)) {}
    bool ok() const { return face.face && f.f; }
};

// The glyph's points at 1:1 (font units, y up).
font_outline points_of(const mivo_font *f, int glyph) {
    font_outline o;
    font_add_glyph(f, glyph, {1, 0, 0, 1, 0, 0}, 0, &o);
    return o;
}

// ---- Opening and its failures --------------------------------------------------------------

TEST(Font, EveryFailureHasItsMessage) {
    std::vector<u8> tt = crafted("tt.ttf"), otf = crafted("cff.otf"), cid = crafted("cid.otf");
    ASSERT_FALSE(tt.empty());
    ASSERT_FALSE(otf.empty());
    auto patched = [](std::vector<u8> b, auto fn) {
        fn(b);
        return b;
    };
    struct row {
        std::vector<u8> bytes;
        const char *want;
    } rows[] = {
        {{1, 2, 3}, "not a font (too small)"},
        {patched(tt, [](auto &b) { memcpy(b.data(), "ttcf", 4); }), "a font collection (.ttc) is not read"},
        {patched(tt, [](auto &b) { memcpy(b.data(), "wOFF", 4); }), "not an OpenType font"},
        {patched(tt, [](auto &b) { put16(b, 4, 4000); }), "the table directory runs past the file"},
        {patched(tt, [](auto &b) { b[record_of(b, "head")] = 'x'; }), "no head table"},
        {patched(tt, [](auto &b) { put16(b, table_pos(b, "head") + 18, 15); }), "head: units per em out of range"},
        {patched(tt, [](auto &b) { put16(b, table_pos(b, "head") + 18, 16385); }), "head: units per em out of range"},
        {patched(tt, [](auto &b) { b[record_of(b, "maxp")] = 'x'; }), "no maxp table"},
        {patched(tt, [](auto &b) { b[record_of(b, "hhea")] = 'x'; }), "no hhea table"},
        {patched(tt, [](auto &b) { put16(b, table_pos(b, "hhea") + 34, 60000); }), "no hmtx table"},
        {patched(tt,
                 [](auto &b) {
                     u32 c = table_pos(b, "cmap");
                     for (u32 i = 0; i < be16(b.data() + c + 2); i++) put16(b, c + 4 + i * 8, 1);
                 }),
         "no Unicode cmap"},
        {patched(tt, [](auto &b) { b[record_of(b, "glyf")] = 'x'; }), "no outlines (glyf / loca or CFF)"},
        {patched(otf, [](auto &b) { b[record_of(b, "CFF ") + 3] = '2'; }), "CFF2 outlines (variable .otf) are not read"},
        {patched(otf, [](auto &b) { b[table_pos(b, "CFF ")] = 2; }), "CFF: not version 1"},
        {patched(otf, [](auto &b) { b[table_pos(b, "CFF ") + 2] = 0xF0; }), "malformed CFF table"},
        {patched(cid,
                 [](auto &b) {
                     // FDSelect sits after the charset; its format byte is the only 0 followed
                     // by the glyph count's FD numbers 0 1 0 ... 0 in the table.
                     u32 c = table_pos(b, "CFF ");
                     const u8 sel[] = {0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
                     u8 *p = (u8 *)memmem(b.data() + c, b.size() - c, sel, sizeof sel);
                     if (p) *p = 2;
                 }),
         "CFF: FDSelect format not 0 or 3"},
    };
    for (const row &r : rows) EXPECT_EQ(open_error(r.bytes), r.want);
    char err[64] = "x";
    EXPECT_EQ(mivo_font_load("/nonexistent/font.ttf", err, sizeof err), nullptr);
    EXPECT_STREQ(err, "cannot read the file");
    EXPECT_EQ(open_error(tt), "opened");
    mivo_font *f = mivo_font_open(tt.data(), tt.size(), err, sizeof err);
    EXPECT_STREQ(err, "");
    mivo_font_close(f);
    // unitsPerEm at both ends of its range is accepted.
    EXPECT_EQ(open_error(patched(tt, [](auto &b) { put16(b, table_pos(b, "head") + 18, 16); })), "opened");
    EXPECT_EQ(open_error(patched(tt, [](auto &b) { put16(b, table_pos(b, "head") + 18, 16384); })), "opened");
}

// A table record whose offset + length wraps past 2^32 must count as missing, not as inside.
TEST(Font, TableBoundsDoNotWrap) {
    std::vector<u8> tt = crafted("tt.ttf");
    ASSERT_FALSE(tt.empty());
    size_t r = record_of(tt, "head");
    tt[r + 12] = tt[r + 13] = tt[r + 14] = tt[r + 15] = 0xFF;  // length 0xFFFFFFFF
    EXPECT_EQ(open_error(tt), "no head table");
}

TEST(Font, CmapMetricsAndAdvances) {
    std::vector<u8> tt = crafted("tt.ttf");
    ASSERT_FALSE(tt.empty());
    font_ptr f(mivo_font_open(tt.data(), tt.size(), nullptr, 0));
    ASSERT_TRUE(f.f);
    EXPECT_EQ(f->cmap_format, 12);  // a format 12 subtable wins over format 4
    mivo_font_metrics m = mivo_font_get_metrics(f);
    EXPECT_EQ(m.units_per_em, 1000);
    EXPECT_EQ(m.ascender, 800);
    EXPECT_EQ(m.descender, -200);
    EXPECT_EQ(mivo_font_glyph(f, 'A'), 2);
    EXPECT_EQ(mivo_font_glyph(f, 0x1F600), 2);  // beyond U+FFFF through format 12
    EXPECT_EQ(mivo_font_glyph(f, 'q'), 0);
    EXPECT_EQ(mivo_font_advance(f, 2), 520);
    EXPECT_LT(f->n_hmetrics, m.glyph_count);
    EXPECT_EQ(mivo_font_advance(f, m.glyph_count - 1), 777);  // beyond the long entries
    EXPECT_EQ(mivo_font_advance(f, m.glyph_count), 0);
    EXPECT_EQ(mivo_font_advance(f, -1), 0);
    mivo_font_bitmap b;
    EXPECT_TRUE(mivo_font_render(f, mivo_font_glyph(f, ' '), 16, 0, &b));  // the space: empty
    EXPECT_EQ(b.w, 0);
    EXPECT_EQ(b.pixels, nullptr);
    EXPECT_GT(mivo_font_advance(f, mivo_font_glyph(f, ' ')), 0);
    // A cmap result not below numGlyphs gives glyph 0.
    put16(tt, table_pos(tt, "maxp") + 4, 2);
    font_ptr g(mivo_font_open(tt.data(), tt.size(), nullptr, 0));
    ASSERT_TRUE(g.f);
    EXPECT_EQ(mivo_font_glyph(g, 'B'), 0);
    EXPECT_EQ(mivo_font_get_metrics(nullptr).units_per_em, 0);
}

TEST(Font, CompositesDepthPointsAndTheFanOutBomb) {
    std::vector<u8> tt = crafted("tt.ttf");
    ASSERT_FALSE(tt.empty());
    font_ptr f(mivo_font_open(tt.data(), tt.size(), nullptr, 0));
    ASSERT_TRUE(f.f);
    // 'D' = A plus B moved by (300, 40).
    font_outline o = points_of(f, mivo_font_glyph(f, 'D'));
    ASSERT_FALSE(o.bad);
    ASSERT_EQ(o.p.size(), 8u);
    EXPECT_EQ(o.p[4].x, 300);
    EXPECT_EQ(o.p[4].y, 40);
    // 'E' places tri so that its point 1 lands on A's point 2 (100, 100).
    o = points_of(f, mivo_font_glyph(f, 'E'));
    ASSERT_FALSE(o.bad);
    ASSERT_EQ(o.p.size(), 7u);
    EXPECT_EQ(o.p[5].x, 100);
    EXPECT_EQ(o.p[5].y, 100);
    // deep8 is nested 8 deep (drawn); deep9 9 deep (fails).
    o = points_of(f, mivo_font_glyph(f, '8'));
    EXPECT_FALSE(o.bad);
    EXPECT_EQ(o.p.size(), 4u);
    EXPECT_TRUE(points_of(f, mivo_font_glyph(f, '9')).bad);
    mivo_font_bitmap b;
    EXPECT_FALSE(mivo_font_render(f, mivo_font_glyph(f, '9'), 16, 0, &b));
    // The bomb names 16^7 empty components: the component budget ends it at once.
    o = points_of(f, mivo_font_glyph(f, 'Z'));
    EXPECT_TRUE(o.bad);
    EXPECT_LE(o.components, FONT_MAX_COMPONENTS + 1);
}

// Every table cut at every length, and every third byte of the file flipped: the
// reader opens or refuses, and whatever opens renders without reading outside the file.
TEST(Font, TruncatedAndDamagedFontsAreSafe) {
    for (const char *name : {"tt.ttf", "gpos.ttf", "cff.otf", "cid3.otf"}) {
        std::vector<u8> full = crafted(name);
        ASSERT_FALSE(full.empty());
        auto exercise = [](const std::vector<u8> &b) {
            mivo_font *f = mivo_font_open(b.data(), b.size(), nullptr, 0);
            if (!f) return;
            // The first glyphs, leaving out the CFF one that spends the whole token budget.
            for (int g = 0; g < std::min(f->glyph_count, 12); g++) {
                if (f->cff && g == 4) continue;
                mivo_font_bitmap bm;
                if (mivo_font_render(f, g, 3, 0.25f, &bm)) mivo_font_bitmap_free(&bm);
                mivo_font_kerning(f, g, (g + 1) % f->glyph_count);
            }
            for (u32 c : {0x20u, 0x41u, 0x42u, 0x1F600u}) mivo_font_glyph(f, c);
            mivo_font_close(f);
        };
        for (size_t n = 0; n < full.size(); n++) exercise(std::vector<u8>(full.begin(), full.begin() + (long)n));
        for (size_t i = 0; i < full.size(); i += 3) {
            std::vector<u8> b = full;
            b[i] ^= 0xA5;
            exercise(b);
        }
    }
}

TEST(Font, LocaOutOfOrderFailsTheGlyph) {
    std::vector<u8> tt = crafted("tt.ttf");
    ASSERT_FALSE(tt.empty());
    font_ptr f0(mivo_font_open(tt.data(), tt.size(), nullptr, 0));
    ASSERT_TRUE(f0.f);
    int a = mivo_font_glyph(f0, 'A');
    u32 loca = table_pos(tt, "loca");
    bool lng = f0->loca_long;
    // glyph A's end before its start
    if (lng) {
        u32 s = be32(tt.data() + loca + a * 4);
        tt[loca + (a + 1) * 4] = tt[loca + (a + 1) * 4 + 1] = 0;
        put16(tt, loca + (a + 1) * 4 + 2, (u16)(s / 2));
    } else {
        put16(tt, loca + (a + 1) * 2, (u16)(be16(tt.data() + loca + a * 2) - 1));
    }
    font_ptr f(mivo_font_open(tt.data(), tt.size(), nullptr, 0));
    ASSERT_TRUE(f.f);
    mivo_font_bitmap b;
    EXPECT_FALSE(mivo_font_render(f, a, 16, 0, &b));
}

// ---- Against FreeType --------------------------------------------------------------------

void expect_same_as_freetype(const std::string &path, int glyphs = 1 << 30) {
    both_readers both(path);
    ASSERT_TRUE(both.ok()) << path;
    const ft_face &face = both.face;
    const font_ptr &f = both.f;
    ASSERT_EQ(f->glyph_count, (int)face.face->num_glyphs);
    FT_UInt gi;
    int mapped = 0;
    for (FT_ULong c = FT_Get_First_Char(face.face, &gi); gi; c = FT_Get_Next_Char(face.face, c, &gi), mapped++)
        ASSERT_EQ(mivo_font_glyph(f, (u32)c), (int)gi) << path << " U+" << std::hex << c;
    EXPECT_GT(mapped, 0);
    int failed = 0;
    for (int g = 0; g < std::min(f->glyph_count, glyphs) && failed < 5; g++) {
        ASSERT_EQ(FT_Load_Glyph(face.face, (FT_UInt)g, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING), 0);
        EXPECT_EQ(mivo_font_advance(f, g), face.face->glyph->metrics.horiAdvance) << path << " glyph " << g;
        const FT_Outline &ol = face.face->glyph->outline;
        font_outline o = points_of(f, g);
        if (o.bad || (int)o.p.size() != ol.n_points || (int)o.ends.size() != ol.n_contours) {
            ADD_FAILURE() << path << " glyph " << g << ": " << o.p.size() << " points, FreeType " << ol.n_points;
            failed++;
            continue;
        }
        for (int i = 0; i < ol.n_points; i++) {
            if (std::fabs(o.p[i].x - (f32)ol.points[i].x) > 1 || std::fabs(o.p[i].y - (f32)ol.points[i].y) > 1 ||
                (o.p[i].on != 0) != ((ol.tags[i] & 1) != 0)) {
                ADD_FAILURE() << path << " glyph " << g << " point " << i << ": (" << o.p[i].x << ", " << o.p[i].y
                              << ") FreeType (" << ol.points[i].x << ", " << ol.points[i].y << ")";
                failed++;
                break;
            }
        }
        for (int k = 0; k < ol.n_contours; k++) EXPECT_EQ(o.ends[k], ol.contours[k]);
    }
}

TEST(FontOracle, TrueTypeGlyphsAdvancesAndPointsEqualFreeType) {
    expect_same_as_freetype(MIVO_DEJAVU_SANS);
    expect_same_as_freetype(MIVO_DOTGOTHIC);
    // From glyph 16 on the crafted font nests too deep or explodes (the tests above).
    expect_same_as_freetype(crafted_font_dir() + "/tt.ttf", 16);
    // The faces in use, when a fonts folder is given (tools/fetch-fonts fills one).
    if (const char *dir = getenv("MIVO_FONTS"))
        for (const char *face : {"Chango-Regular.ttf", "RubikMonoOne-Regular.ttf", "PressStart2P-Regular.ttf"})
            expect_same_as_freetype(std::string(dir) + "/" + face);
}

// The CFF interpreter's path in font units as FreeType's outline lists it: per contour the
// start, then line ends and cubic control points, the last point dropped when it repeats the
// start.
struct cff_path {
    std::vector<f32> xy;
    std::vector<int> ends;
};

cff_path cff_points(const mivo_font *f, int glyph, bool *ok) {
    std::vector<f32> t;
    font_edges E;
    E.trace = &t;
    *ok = font_cff_edges(f, glyph, {1, 0, 0, 1, 0, 0}, &E);
    cff_path p;
    size_t start = 0;
    auto close = [&]() {
        size_t n = p.xy.size() / 2;
        if (n > start + 1 && p.xy[2 * (n - 1)] == p.xy[2 * start] && p.xy[2 * n - 1] == p.xy[2 * start + 1]) {
            p.xy.resize(p.xy.size() - 2);
            n--;
        }
        if (n > start) p.ends.push_back((int)n - 1);
        start = n;
    };
    for (size_t i = 0; i < t.size();) {
        int op = (int)t[i];
        if (op == 2) {
            if (p.xy.size() / 2 > start || !p.ends.empty() || start) close();
            p.xy.insert(p.xy.end(), {t[i + 1], t[i + 2]});
            i += 3;
        } else if (op == 0) {
            p.xy.insert(p.xy.end(), {t[i + 1], t[i + 2]});
            i += 3;
        } else {
            p.xy.insert(p.xy.end(), t.begin() + (long)i + 1, t.begin() + (long)i + 7);
            i += 7;
        }
    }
    close();
    return p;
}

void expect_cff_same_as_freetype(const std::string &path, int glyphs = 1 << 30) {
    both_readers both(path);
    ASSERT_TRUE(both.ok()) << path;
    const ft_face &face = both.face;
    const font_ptr &f = both.f;
    ASSERT_TRUE(f->cff);
    int failed = 0;
    for (int g = 0; g < std::min(f->glyph_count, glyphs) && failed < 5; g++) {
        if (FT_Load_Glyph(face.face, (FT_UInt)g, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) != 0) continue;
        EXPECT_EQ(mivo_font_advance(f, g), face.face->glyph->metrics.horiAdvance);
        const FT_Outline &ol = face.face->glyph->outline;
        bool ok;
        cff_path p = cff_points(f, g, &ok);
        EXPECT_TRUE(ok) << path << " glyph " << g;
        bool same = (int)p.xy.size() == 2 * ol.n_points && (int)p.ends.size() == ol.n_contours;
        for (int i = 0; same && i < ol.n_points; i++)
            same = std::fabs(p.xy[2 * i] - (f32)ol.points[i].x) <= 1 && std::fabs(p.xy[2 * i + 1] - (f32)ol.points[i].y) <= 1;
        if (!same) {
            ADD_FAILURE() << path << " glyph " << g << ": " << p.xy.size() / 2 << " points in " << p.ends.size()
                          << " contours, FreeType " << ol.n_points << " in " << ol.n_contours;
            failed++;
        }
    }
}

TEST(FontOracle, CffControlPointsEqualFreeType) {
    for (const char *name : {"texgyreheros-regular.otf", "texgyretermes-italic.otf", "texgyrechorus-mediumitalic.otf"})
        expect_cff_same_as_freetype(std::string(MIVO_TEXGYRE_DIR) + name);
    // The crafted fonts' glyphs from 4 on are hostile (CffGlyphs below).
    expect_cff_same_as_freetype(crafted_font_dir() + "/cid.otf", 4);
    expect_cff_same_as_freetype(crafted_font_dir() + "/cid3.otf", 4);
}

// Coverage of one glyph from FreeType's smooth rasteriser, unhinted, shifted right.
mivo_font_bitmap freetype_coverage(FT_Face face, int glyph, int px, f32 shift) {
    mivo_font_bitmap b = {};
    FT_Set_Pixel_Sizes(face, 0, (FT_UInt)px);
    if (FT_Load_Glyph(face, (FT_UInt)glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return b;
    FT_Outline_Translate(&face->glyph->outline, (FT_Pos)std::lround(shift * 64), 0);
    if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) return b;
    const FT_Bitmap &bm = face->glyph->bitmap;
    b.w = (int)bm.width;
    b.h = (int)bm.rows;
    b.left = face->glyph->bitmap_left;
    b.top = -face->glyph->bitmap_top;
    b.pixels = (u8 *)mivo_alloc((size_t)b.w * b.h);
    for (int y = 0; y < b.h; y++) memcpy(b.pixels + (size_t)y * b.w, bm.buffer + (ptrdiff_t)y * bm.pitch, (size_t)b.w);
    return b;
}

// FreeType's coverage at `k` times the size, averaged over k x k blocks: FreeType flattens
// curves only to a fraction of a pixel, so at the glyph's own size it is the less exact of the
// two; at k times the size its flattening error shrinks k-fold.
mivo_font_bitmap freetype_reference(FT_Face face, int glyph, int px, f32 shift, int k) {
    mivo_font_bitmap big = freetype_coverage(face, glyph, px * k, shift * (f32)k), b = {};
    if (!big.pixels) return b;
    auto fdiv = [k](int v) { return v >= 0 ? v / k : -((-v + k - 1) / k); };
    b.left = fdiv(big.left);
    b.top = fdiv(big.top);
    b.w = fdiv(big.left + big.w + k - 1) - b.left;
    b.h = fdiv(big.top + big.h + k - 1) - b.top;
    std::vector<int> sum((size_t)b.w * b.h);
    for (int y = 0; y < big.h; y++)
        for (int x = 0; x < big.w; x++)
            sum[(size_t)(fdiv(big.top + y) - b.top) * b.w + (fdiv(big.left + x) - b.left)] += big.pixels[(size_t)y * big.w + x];
    b.pixels = (u8 *)mivo_alloc(sum.size());
    for (size_t i = 0; i < sum.size(); i++) b.pixels[i] = (u8)((sum[i] + k * k / 2) / (k * k));
    mivo_font_bitmap_free(&big);
    return b;
}

int at(const mivo_font_bitmap &b, int x, int y) {
    x -= b.left;
    y -= b.top;
    return x < 0 || y < 0 || x >= b.w || y >= b.h ? 0 : b.pixels[(size_t)y * b.w + x];
}

// Mean and largest difference of two bitmaps over the union of their boxes.
void compare(const mivo_font_bitmap &a, const mivo_font_bitmap &b, f64 *mean, int *worst) {
    int x0 = std::min(a.left, b.left), y0 = std::min(a.top, b.top);
    int x1 = std::max(a.left + a.w, b.left + b.w), y1 = std::max(a.top + a.h, b.top + b.h);
    f64 sum = 0;
    *worst = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) {
            int d = std::abs(at(a, x, y) - at(b, x, y));
            sum += d;
            *worst = std::max(*worst, d);
        }
    *mean = (x1 > x0 && y1 > y0) ? sum / ((f64)(x1 - x0) * (y1 - y0)) : 0;
}

TEST(FontOracle, CoverageMatchesFreeTypeSmooth) {
    ft_lib ft;
    for (const char *path : {MIVO_DEJAVU_SANS, MIVO_TEXGYRE_DIR "texgyreheros-regular.otf"}) {
        ft_face face(ft.lib, path);
        ASSERT_TRUE(face.face);
        std::vector<u8> bytes = font_file_bytes(path);
        font_ptr f(mivo_font_open(bytes.data(), bytes.size(), nullptr, 0));
        ASSERT_TRUE(f.f);
        const char *text = "AgW@&Qs%8e,j";
        for (int px : {9, 16, 48, 200})
            for (f32 shift : {0.0f, 0.25f, 0.5f})
                for (const char *c = text; *c; c++) {
                    int g = mivo_font_glyph(f, (u32)*c);
                    mivo_font_bitmap ours, theirs = freetype_reference(face.face, g, px, shift, px >= 100 ? 4 : 8);
                    ASSERT_TRUE(mivo_font_render(f, g, (f32)px, shift, &ours));
                    f64 mean;
                    int worst;
                    compare(ours, theirs, &mean, &worst);
                    // The curve flattening leaves up to 1/32 pixel of chord error on the
                    // smallest sizes' short curves; from 48 px on it is far below a level.
                    EXPECT_LE(mean, px < 48 ? 2.5 : 1.0) << path << " '" << *c << "' at " << px << " px, shift " << shift
                                         << " (worst " << worst << ")";
                    mivo_font_bitmap_free(&ours);
                    mivo_font_bitmap_free(&theirs);
                }
    }
}

// Axis-aligned outlines (the crafted font's rectangles, DotGothic16's pixel shapes) come out
// as FreeType's to within its own rounding of points to 1/64 pixel (at most 1/128 pixel on each
// of two edges of a pixel: 4 levels).
TEST(FontOracle, AxisAlignedGlyphsEqualFreeType) {
    ft_lib ft;
    struct face_case {
        std::string path;
        std::vector<u32> chars;
    } cases[] = {{crafted_font_dir() + "/tt.ttf", {'A', 'B', 'D'}}, {MIVO_DOTGOTHIC, {'A', 'H', 0x3042, 0x65E5}}};
    for (const face_case &fc : cases) {
        ft_face face(ft.lib, fc.path);
        ASSERT_TRUE(face.face);
        std::vector<u8> bytes = font_file_bytes(fc.path);
        font_ptr f(mivo_font_open(bytes.data(), bytes.size(), nullptr, 0));
        ASSERT_TRUE(f.f);
        for (u32 c : fc.chars)
            for (int px : {9, 16, 48, 200})
                for (f32 shift : {0.0f, 0.25f, 0.5f}) {
                    int g = mivo_font_glyph(f, c);
                    mivo_font_bitmap ours, theirs = freetype_coverage(face.face, g, px, shift);
                    ASSERT_TRUE(mivo_font_render(f, g, (f32)px, shift, &ours));
                    f64 mean;
                    int worst;
                    compare(ours, theirs, &mean, &worst);
                    EXPECT_LE(worst, 4) << fc.path << " U+" << std::hex << c << std::dec << " at " << px << " px";
                    mivo_font_bitmap_free(&ours);
                    mivo_font_bitmap_free(&theirs);
                }
    }
}

// ---- CFF glyphs, kerning ------------------------------------------------------------------

TEST(FontCff, HostileAndOddCharstrings) {
    for (const char *name : {"cff.otf", "cid.otf", "cid3.otf"}) {
        std::vector<u8> bytes = crafted(name);
        ASSERT_FALSE(bytes.empty());
        font_ptr f(mivo_font_open(bytes.data(), bytes.size(), nullptr, 0));
        ASSERT_TRUE(f.f) << name;
        EXPECT_EQ(f->fdselect != 0, std::string(name) != "cff.otf");
        struct row {
            int glyph;
            bool ok;
            int contours;
            const char *what;
        } rows[] = {
            {1, true, 1, "a square"},
            {3, true, 1, "an odd hstem count: the first argument is the width"},
            {4, false, 0, "subroutines past the token budget"},
            {5, false, 0, "a subroutine calling itself"},
            {6, false, 0, "the div operator"},
            {7, true, 2, "a moveto closes the open contour, endchar the last"},
            {8, true, 1, "flex and hflex"},
            {9, false, 0, "callsubr with a biased index of -1"},
            {10, false, 0, "callsubr with a biased index of the count"},
        };
        for (const row &r : rows) {
            bool ok;
            cff_path p = cff_points(f, r.glyph, &ok);
            EXPECT_EQ(ok, r.ok) << name << ": " << r.what;
            if (r.ok) {
                EXPECT_EQ((int)p.ends.size(), r.contours) << name << ": " << r.what;
            }
        }
        bool ok;
        cff_path p = cff_points(f, 3, &ok);
        std::vector<f32> square = {0, 0, 100, 0, 100, 100, 0, 100};
        EXPECT_EQ(p.xy, square) << name;
        // Closing edges are emitted: the open contour 0,0 -> 100,0 -> 100,100 gets its way
        // back, so the rendered glyph is a filled triangle.
        mivo_font_bitmap b;
        ASSERT_TRUE(mivo_font_render(f, 7, 10, 0, &b));
        EXPECT_GT(b.w, 0);
        mivo_font_bitmap_free(&b);
    }
}

TEST(FontKerning, GposPairsClassesAndTheKernTable) {
    std::vector<u8> gp = crafted("gpos.ttf"), tt = crafted("tt.ttf");
    ASSERT_FALSE(gp.empty());
    font_ptr g(mivo_font_open(gp.data(), gp.size(), nullptr, 0));
    font_ptr k(mivo_font_open(tt.data(), tt.size(), nullptr, 0));
    ASSERT_TRUE(g.f && k.f);
    enum { A = 2, B = 3, C = 4, COMP = 5, TRI = 7 };
    struct row {
        const mivo_font *f;
        int l, r, want;
        const char *what;
    } rows[] = {
        {g, A, A, -40, "a listed pair"},
        {g, B, C, 25, "a listed pair before the class pair of the same lookup"},
        {g, A, C, -7, "a class pair (GPOS answers; the kern table's -77 is not read)"},
        {g, B, TRI, -7, "a class pair"},
        {g, A, B, -11, "a pair from a second kern feature block"},
        {g, A, COMP, 0, "a second glyph outside every class range: class 0"},
        {g, C, A, 0, "a first glyph not covered"},
        {g, -1, A, 0, "a negative glyph"},
        {k, A, B, -35, "two horizontal kern subtables add; the cross-stream one is ignored"},
        {k, B, A, 12, "the kern table"},
        {k, A, A, 0, "no pair"},
        {k, A, -2, 0, "a negative glyph"},
    };
    for (const row &r : rows) EXPECT_EQ(mivo_font_kerning(r.f, r.l, r.r), r.want) << r.what;
    EXPECT_EQ(mivo_font_kerning(nullptr, A, B), 0);
}

// A query tries a bounded number of subtables: a pair found only past 512 of them gives no
// kerning, however many a crafted font lists.
TEST(FontKerning, AQueryTriesABoundedNumberOfSubtables) {
    std::vector<u8> kb = crafted("kernbomb.ttf");
    ASSERT_FALSE(kb.empty());
    font_ptr f(mivo_font_open(kb.data(), kb.size(), nullptr, 0));
    ASSERT_TRUE(f.f);
    enum { A = 2, B = 3, C = 4 };
    EXPECT_EQ(mivo_font_kerning(f, C, C), 6) << "the first lookup, and the second's first subtable";
    EXPECT_EQ(mivo_font_kerning(f, A, B), 0) << "the pair behind 600 subtables";
}

// On DejaVu Sans every adjacent pair of a text moves the pen as hb-shape's advances say.
TEST(FontOracle, KerningEqualsHbShape) {
    std::string text;
    const char *letters = "AVTWYLPFawoyervkT.,";
    for (const char *a = letters; *a; a++)
        for (const char *b = letters; *b; b++) text += std::string{*a, *b, ' '};
    oracle_result r = run_tool({"hb-shape", "--font-size=2048", "--no-glyph-names", "--no-clusters",
                                "--features=-liga,-clig,-dlig,-calt,-ccmp,-locl,-mark,-mkmk",
                                "--output-format=text", MIVO_DEJAVU_SANS, text});
    ASSERT_TRUE(r.ok) << r.error;
    std::vector<u8> bytes = font_file_bytes(MIVO_DEJAVU_SANS);
    font_ptr f(mivo_font_open(bytes.data(), bytes.size(), nullptr, 0));
    ASSERT_TRUE(f.f);
    ASSERT_EQ(f->units_per_em, 2048);
    // [g+x,y|g+adv|...]: glyph, offset and advance of each glyph
    std::vector<int> glyph, adv, xoff;
    for (size_t i = 0; i < r.out.size();) {
        size_t e = r.out.find_first_of("|]", i);
        std::string item = r.out.substr(i, e - i);
        if (item[0] == '[') item.erase(0, 1);
        int g = 0, x = 0, y = 0, a = 0;
        bool offset = sscanf(item.c_str(), "%d@%d,%d+%d", &g, &x, &y, &a) == 4;
        if (!offset) x = 0;
        if (offset || sscanf(item.c_str(), "%d+%d", &g, &a) == 2) {
            glyph.push_back(g);
            adv.push_back(a);
            xoff.push_back(x);
        }
        if (e == std::string::npos || r.out[e] == ']') break;
        i = e + 1;
    }
    ASSERT_EQ(glyph.size(), text.size());
    int nonzero = 0;
    for (size_t i = 0; i + 1 < glyph.size(); i++) {
        int kern = mivo_font_kerning(f, glyph[i], glyph[i + 1]);
        nonzero += kern != 0;
        EXPECT_EQ(mivo_font_advance(f, glyph[i]) + kern, adv[i] + xoff[i + 1])
            << "pair " << text[i] << text[i + 1];
    }
    EXPECT_GT(nonzero, 20);
}

// ---- The rasteriser on its own ------------------------------------------------------------

TEST(FontRaster, SquareShiftAndLimits) {
    std::vector<u8> tt = crafted("tt.ttf");
    ASSERT_FALSE(tt.empty());
    font_ptr f(mivo_font_open(tt.data(), tt.size(), nullptr, 0));
    ASSERT_TRUE(f.f);
    int a = mivo_font_glyph(f, 'A');  // the square 0..100 units: 4 x 4 pixels at 40 px per em
    mivo_font_bitmap b;
    ASSERT_TRUE(mivo_font_render(f, a, 40, 0, &b));
    ASSERT_EQ(b.w, 4);
    ASSERT_EQ(b.h, 4);
    EXPECT_EQ(b.left, 0);
    EXPECT_EQ(b.top, -4);
    for (int i = 0; i < 16; i++) EXPECT_EQ(b.pixels[i], 255);
    mivo_font_bitmap_free(&b);
    ASSERT_TRUE(mivo_font_render(f, a, 40, 0.5f, &b));
    ASSERT_EQ(b.w, 5);
    for (int y = 0; y < 4; y++) {
        EXPECT_EQ(b.pixels[y * 5], 128);
        EXPECT_EQ(b.pixels[y * 5 + 4], 128);
        for (int x = 1; x < 4; x++) EXPECT_EQ(b.pixels[y * 5 + x], 255);
    }
    mivo_font_bitmap_free(&b);
    EXPECT_FALSE(mivo_font_render(f, a, 40, -0.1f, &b));
    EXPECT_FALSE(mivo_font_render(f, a, 40, 1.1f, &b));
    EXPECT_TRUE(mivo_font_render(f, a, 2048, 0, &b));
    mivo_font_bitmap_free(&b);
    EXPECT_FALSE(mivo_font_render(f, a, 2049, 0, &b));
    f32 *e = nullptr;
    int n = 0;
    ASSERT_TRUE(mivo_font_edges(f, a, 40, &e, &n));
    EXPECT_EQ(n, 2);  // the two vertical sides; the horizontal ones cover nothing
    mivo_free(e);
    // With 16 units per em the square is 12800 pixels wide at 2048 px: over the box limit.
    put16(tt, table_pos(tt, "head") + 18, 16);
    font_ptr small(mivo_font_open(tt.data(), tt.size(), nullptr, 0));
    ASSERT_TRUE(small.f);
    EXPECT_FALSE(mivo_font_render(small, a, 2048, 0, &b));
    EXPECT_TRUE(mivo_font_render(small, a, 40, 0, &b));
    mivo_font_bitmap_free(&b);
}

// A glyph drawn 131 million units to the right: at 1000 units an em it lies 52 million pixels
// away and renders; at 16 units an em its box is past the int coordinates of a bitmap and the
// glyph renders nothing.
TEST(FontRaster, AGlyphPastTheBitmapCoordinatesRendersNothing) {
    std::vector<u8> otf = crafted("cff.otf");
    ASSERT_FALSE(otf.empty());
    const int far = 11;
    mivo_font_bitmap b;
    {
        font_ptr f(mivo_font_open(otf.data(), otf.size(), nullptr, 0));
        ASSERT_TRUE(f.f);
        ASSERT_TRUE(mivo_font_render(f, far, 400, 0, &b));
        EXPECT_NEAR(b.left, 52428800, 8);
        EXPECT_GT(b.w, 0);
        mivo_font_bitmap_free(&b);
    }
    put16(otf, table_pos(otf, "head") + 18, 16);
    font_ptr small(mivo_font_open(otf.data(), otf.size(), nullptr, 0));
    ASSERT_TRUE(small.f);
    EXPECT_FALSE(mivo_font_render(small, far, 2048, 0, &b));
    EXPECT_EQ(b.pixels, nullptr);
}

}  // namespace
