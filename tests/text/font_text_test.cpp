// TrueType text: faces from the fonts folder, widths, line images with outline and density,
// and the cache of rendered lines against a recording stand-in renderer.
#include "text/font_text.h"
#include "text/ui_font.h"
#include "format/font.h"
#include "fixtures/font_fixture.h"
#include "fixtures/fonts_folder.h"
#include "fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cmath>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

// Stands in for the renderer behind the opaque handle the text modules take.
struct stand_in_gfx {
    u64 serial;
    f32 sx = 1, sy = 1;
    u32 next_id = 1;
    std::vector<u32> freed;
    int quads = 0;
    u32 last_colour = 0;
    u32 frame = 1;  // the frame being built, for a stand-in that reports frames
};

static stand_in_gfx *S(const mivo_renderer *r) { return (stand_in_gfx *)r; }
static mivo_renderer *R(stand_in_gfx &g) { return reinterpret_cast<mivo_renderer *>(&g); }


namespace {

mivo_text_gfx stand_in() {
    mivo_text_gfx ops{};
    ops.serial = [](const mivo_renderer *r) { return S(r)->serial; };
    ops.unit_pixels = [](const mivo_renderer *r, f32 *sx, f32 *sy) {
        *sx = S(r)->sx;
        *sy = S(r)->sy;
    };
    ops.upload_rgba = [](mivo_renderer *r, u8 *rgba, int, int) {
        mivo_free(rgba);
        return S(r)->next_id++;
    };
    ops.free_texture = [](mivo_renderer *r, u32 id) { S(r)->freed.push_back(id); };
    ops.upload_indexed = [](mivo_renderer *r, u8 *index, int, int, u16 *clut) {
        mivo_free(index);
        mivo_free(clut);
        return S(r)->next_id++;
    };
    ops.quad = [](mivo_renderer *r, u32, f32, f32, f32, f32, f32, f32, f32, f32, const u8 *c) {
        S(r)->quads++;
        S(r)->last_colour = (u32)c[0] << 16 | (u32)c[1] << 8 | c[2];
    };
    ops.view_width = [](const mivo_renderer *) { return 512; };
    return ops;
}

// A fonts folder whose texts go to the stand-in renderer.
struct stand_in_fonts : fonts_folder {
    stand_in_fonts() : fonts_folder(nullptr) {
        mivo_text_gfx o = stand_in();
        mivo_font_text_install_gfx(&o);
    }
};

}  // namespace

TEST(FontText, RemembersTheFolder) {
    EXPECT_STREQ(mivo_font_text_dir(), "");
    mivo_font_text_set_dir("/opt/z/fonts");
    EXPECT_STREQ(mivo_font_text_dir(), "/opt/z/fonts");
    mivo_font_text_set_dir(nullptr);
    EXPECT_STREQ(mivo_font_text_dir(), "");
    std::string long_dir(2000, 'f');
    mivo_font_text_set_dir(long_dir.c_str());
    EXPECT_EQ(std::string(mivo_font_text_dir()), long_dir.substr(0, 1023));
    mivo_font_text_set_dir("");
}

TEST(FontText, MissingFacesAreLoggedOnceAndMeasureZero) {
    temp_dir empty;
    mivo_font_text_reset();
    mivo_font_text_set_dir(empty.path.c_str());
    u32 before = mivo_log_count();
    for (int round = 0; round < 2; round++)
        for (int face = 0; face < MIVO_TF_COUNT; face++) {
            EXPECT_FALSE(mivo_font_text_available(face));
            EXPECT_EQ(mivo_font_text_width(nullptr, face, "Hello", 12), 0);
        }
    EXPECT_EQ(mivo_log_count() - before, (u32)MIVO_TF_COUNT);
    EXPECT_FALSE(mivo_font_text_available(7));
    mivo_font_text_set_dir("");
    mivo_font_text_reset();
}

TEST(FontText, CjkDetection) {
    struct row {
        const char *s;
        bool cjk;
    } rows[] = {{"plain", false}, {"\xE2\x80\xA6", false}, {"\xE3\x81\x82", true}, {"x\xEF\xBC\x81", true}};
    for (const row &r : rows) EXPECT_EQ(mivo_text_is_cjk(r.s), r.cjk) << r.s;
    EXPECT_FALSE(mivo_text_is_cjk(nullptr));
}

TEST(FontText, WidthsAndLineImages) {
    stand_in_fonts fonts;
    ASSERT_TRUE(mivo_font_text_available(MIVO_TF_DISPLAY));
    int w = mivo_font_text_width(nullptr, MIVO_TF_DISPLAY, "AV", 20);
    // DejaVu Sans: A 1401, V 1401 units, kerned -131 (2048 per em).
    EXPECT_EQ(w, (int)std::ceil((1401 + 1401 - 131) * 20.0 / 2048));
    EXPECT_GT(mivo_font_text_width(nullptr, MIVO_TF_JAPANESE, "\xE3\x81\x82", 9), 0);
    // Without outline: pads 1 and 2; with one at density 2 the outline is 2 output pixels thick.
    mivo_text_image plain, outlined;
    ASSERT_TRUE(mivo_font_text_image(MIVO_TF_DISPLAY, "l", 20, 1, 1, 0xFFFFFF, MIVO_FONT_NO_OUTLINE, &plain));
    EXPECT_EQ(plain.pad_x, 1);
    EXPECT_EQ(plain.pad_y, 2);
    ASSERT_TRUE(mivo_font_text_image(MIVO_TF_DISPLAY, "l", 20, 2, 2, 0xFFFFFF, 0, &outlined));
    EXPECT_EQ(outlined.pad_x, 3);
    EXPECT_EQ(outlined.pad_y, 4);
    // One row through the stem: black, black, white ..., black, black, then transparent.
    int y = outlined.h / 2, first = -1, white = 0, black = 0;
    for (int x = 0; x < outlined.w; x++) {
        const u8 *p = outlined.rgba + ((size_t)y * outlined.w + x) * 4;
        if (p[3] == 0) continue;
        if (first < 0) first = x;
        (p[0] == 255 ? white : black)++;
    }
    EXPECT_EQ(black, 4);
    EXPECT_GT(white, 0);
    for (size_t i = 0; i < (size_t)plain.w * plain.h; i++) EXPECT_TRUE(plain.rgba[i * 4 + 3] == 0 || plain.rgba[i * 4] == 255);
    mivo_free(plain.rgba);
    mivo_free(outlined.rgba);
    // 319 bytes draw, 320 do not; nor do empty texts or sizes of 0.
    mivo_text_image img;
    std::string t319(319, 'i'), t320(320, 'i');
    EXPECT_TRUE(mivo_font_text_image(MIVO_TF_PIXEL, t319.c_str(), 4, 1, 1, 0xFFFFFF, MIVO_FONT_NO_OUTLINE, &img));
    mivo_free(img.rgba);
    EXPECT_FALSE(mivo_font_text_image(MIVO_TF_PIXEL, t320.c_str(), 4, 1, 1, 0xFFFFFF, MIVO_FONT_NO_OUTLINE, &img));
    EXPECT_FALSE(mivo_font_text_image(MIVO_TF_PIXEL, "", 4, 1, 1, 0xFFFFFF, MIVO_FONT_NO_OUTLINE, &img));
    EXPECT_FALSE(mivo_font_text_image(MIVO_TF_PIXEL, "x", 0, 1, 1, 0xFFFFFF, MIVO_FONT_NO_OUTLINE, &img));
}

TEST(FontText, CacheHitsEvictionAndRendererIdentity) {
    stand_in_fonts fonts;
    stand_in_gfx r{1};
    auto draw = [&](mivo_renderer *g, const std::string &t, u32 rgb = 0xFFFFFF) {
        return mivo_font_text_draw(g, MIVO_TF_SMALL, t.c_str(), 10, 10, 12, rgb, MIVO_FONT_NO_OUTLINE);
    };
    ASSERT_TRUE(draw(R(r), "text 0"));
    ASSERT_TRUE(draw(R(r), "text 0"));  // a second draw uploads nothing
    EXPECT_EQ(mivo_font_text_stats().renders, 1);
    EXPECT_EQ(mivo_font_text_stats().hits, 1u);
    ASSERT_TRUE(draw(R(r), "text 0", 0xFF0000));  // another colour is another entry
    r.sx = r.sy = 2;
    ASSERT_TRUE(draw(R(r), "text 0"));  // another density too
    EXPECT_EQ(mivo_font_text_stats().renders, 3);
    r.sx = r.sy = 1;
    mivo_font_text_release(R(r));
    EXPECT_EQ(r.freed.size(), 3u);
    // 96 texts fill the cache; "text 0" is drawn again, so the 97th text evicts "text 1".
    for (int i = 0; i < 96; i++) ASSERT_TRUE(draw(R(r), "text " + std::to_string(i)));
    ASSERT_TRUE(draw(R(r), "text 0"));
    int renders = mivo_font_text_stats().renders;
    ASSERT_TRUE(draw(R(r), "text 96"));
    EXPECT_EQ(r.freed.size(), 4u);
    ASSERT_TRUE(draw(R(r), "text 0"));
    EXPECT_EQ(mivo_font_text_stats().renders, renders + 1);
    ASSERT_TRUE(draw(R(r), "text 1"));
    EXPECT_EQ(mivo_font_text_stats().renders, renders + 2);
    // A new renderer at the same address (serial 2) finds none of the old textures.
    renders = mivo_font_text_stats().renders;
    r.serial = 2;
    ASSERT_TRUE(draw(R(r), "text 5"));
    EXPECT_EQ(mivo_font_text_stats().renders, renders + 1);
    // Release frees only the live renderer's textures and empties all of its address' entries.
    size_t freed = r.freed.size();
    mivo_font_text_release(R(r));
    EXPECT_EQ(r.freed.size(), freed + 1);
    EXPECT_FALSE(mivo_font_text_draw(nullptr, MIVO_TF_SMALL, "x", 0, 0, 12, 0, 0));
}

// A frame that draws more distinct texts than the cache holds keeps every one of them: a text
// whose quad is queued keeps its texture (the cache grows); the next frame replaces again.
TEST(FontText, TextsQueuedInAFrameAreNeverEvicted) {
    stand_in_fonts fonts;
    mivo_text_gfx ops = stand_in();
    ops.frame = [](const mivo_renderer *r) { return S(r)->frame; };
    mivo_font_text_install_gfx(&ops);
    stand_in_gfx r{4};
    auto draw = [&](int i) {
        return mivo_font_text_draw(R(r), MIVO_TF_SMALL, ("line " + std::to_string(i)).c_str(), 10, 10, 12, 0xFFFFFF,
                                   MIVO_FONT_NO_OUTLINE);
    };
    const int texts = MIVO_FONT_TEXT_CACHE + 30;
    for (int i = 0; i < texts; i++) ASSERT_TRUE(draw(i));
    EXPECT_TRUE(r.freed.empty()) << r.freed.size() << " textures of queued texts freed";
    const int renders = mivo_font_text_stats().renders;
    for (int i = 0; i < texts; i++) ASSERT_TRUE(draw(i));
    EXPECT_EQ(mivo_font_text_stats().renders, renders) << "a text of the frame was rendered again";
    r.frame++;
    for (int i = 0; i < 2 * MIVO_FONT_TEXT_CACHE; i++) ASSERT_TRUE(draw(texts + i));
    EXPECT_FALSE(r.freed.empty()) << "the next frame replaces the texts of the last";
    mivo_font_text_release(R(r));
    mivo_text_gfx plain = stand_in();
    mivo_font_text_install_gfx(&plain);
}

// The cache's clock runs past 32 bits in a long run: the text used longest ago is still the one
// replaced, not the newest.
TEST(FontText, TheCacheClockOutlivesThirtyTwoBits) {
    stand_in_fonts fonts;
    stand_in_gfx r{3};
    auto draw = [&](const std::string &t) {
        return mivo_font_text_draw(R(r), MIVO_TF_SMALL, t.c_str(), 10, 10, 12, 0xFFFFFF, MIVO_FONT_NO_OUTLINE);
    };
    mivo_font_text_set_clock(0xFFFFFFFFull - 10);  // the 11th text's use passes 2^32
    for (int i = 0; i < 96; i++) ASSERT_TRUE(draw("text " + std::to_string(i)));
    const int renders = mivo_font_text_stats().renders;
    ASSERT_TRUE(draw("text 96"));
    for (int i : {95, 10, 1}) {
        ASSERT_TRUE(draw("text " + std::to_string(i)));
        EXPECT_EQ(mivo_font_text_stats().renders, renders + 1) << "text " << i << " was kept";
    }
    ASSERT_TRUE(draw("text 0"));
    EXPECT_EQ(mivo_font_text_stats().renders, renders + 2) << "the oldest text was the one replaced";
    mivo_font_text_release(R(r));
}

// The built-in UI font through the same renderer operations: one atlas per renderer, one quad
// per inked glyph and mark, colours scaled to 128, Japanese through the TrueType face.
TEST(FontText, UiFontDrawsThroughTheRenderer) {
    stand_in_fonts fonts;
    stand_in_gfx r{7};
    EXPECT_EQ(mivo_ui_text(R(r), 0, 0, nullptr, 0), 0);
    u32 atlas = mivo_ui_font_texture(R(r));
    EXPECT_EQ(atlas, 1u);
    EXPECT_EQ(mivo_ui_text(R(r), 10, 10, "A \xC3\x89", 0xFFFFFF), mivo_ui_text_width("A \xC3\x89"));
    EXPECT_EQ(r.quads, 3);  // A, E and its acute; the space draws nothing
    EXPECT_EQ(r.last_colour, 0x808080u);
    EXPECT_EQ(mivo_ui_font_texture(R(r)), atlas);  // uploaded once
    std::string long_text(300, 'x');
    EXPECT_EQ(mivo_ui_text(R(r), 0, 0, long_text.c_str(), 0xFF0000), mivo_ui_text_width(long_text.c_str()));
    EXPECT_EQ(r.last_colour, 0x800000u);
    int renders = mivo_font_text_stats().renders;
    EXPECT_GT(mivo_ui_text(R(r), 0, 0, "\xE3\x81\x82", 0xFFFFFF), 0);
    EXPECT_EQ(mivo_font_text_stats().renders, renders + 1);
    stand_in_gfx other{8};
    EXPECT_EQ(mivo_ui_font_texture(R(other)), 1u);  // another renderer, another atlas
    EXPECT_EQ(other.next_id, 2u);
    mivo_ui_font_free(R(r));  // not the owner any more: nothing freed, the atlas forgotten
    EXPECT_TRUE(r.freed.empty());
    EXPECT_EQ(mivo_ui_font_texture(R(other)), 2u);
    mivo_ui_font_free(R(other));
    EXPECT_EQ(other.freed.size(), 1u);
}

// A sheet of lines (three faces, outlined and not, densities 1 and 2, a Japanese line) matches
// the same lines composed from FreeType's glyphs after thresholding at half coverage: only
// pixels whose coverage lies within a few levels of the threshold may differ.
TEST(FontText, LinesMatchFreeTypeComposition) {
    stand_in_fonts fonts;
    FT_Library lib;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    struct line {
        int face;
        const char *path, *text;
        int size;
        f32 density;
        u32 outline;
    } lines[] = {
        {MIVO_TF_DISPLAY, MIVO_DEJAVU_SANS, "Hello, World! AV To", 16, 1, MIVO_FONT_NO_OUTLINE},
        {MIVO_TF_SMALL, MIVO_DEJAVU_SANS, "Quick brown fox", 12, 2, 0},
        {MIVO_TF_PIXEL, MIVO_DEJAVU_SANS, "OPTIONS 1234", 9, 2, MIVO_FONT_NO_OUTLINE},
        {MIVO_TF_JAPANESE, MIVO_DOTGOTHIC, "\xE3\x81\x82\xE3\x81\x84\xE6\x97\xA5\xE6\x9C\xAC", 16, 1, 0},
    };
    for (const line &l : lines) {
        mivo_text_image img;
        ASSERT_TRUE(mivo_font_text_image(l.face, l.text, l.size, l.density, l.density, 0xFFFFFF, l.outline, &img));
        FT_Face face;
        ASSERT_EQ(FT_New_Face(lib, l.path, 0, &face), 0);
        f32 px = (f32)l.size * l.density;
        FT_Set_Pixel_Sizes(face, 0, (FT_UInt)px);
        f32 k = px / (f32)face->units_per_EM, asc = (f32)face->ascender * k;
        std::vector<int> ref((size_t)img.w * img.h);
        f32 pen = 1.0f;
        int base = (int)std::ceil(asc) + img.pad_y;
        mivo_font *kern = mivo_font_load(l.path, nullptr, 0);  // pair kerning as checked against hb-shape
        FT_UInt prev = 0;
        for (const char *p = l.text; *p;) {
            u32 c = (u8)*p++;
            if (c >= 0xE0) {
                c = (c & 0x0F) << 12 | (u32)((u8)p[0] & 0x3F) << 6 | ((u8)p[1] & 0x3F);
                p += 2;
            }
            FT_UInt g = FT_Get_Char_Index(face, c);
            if (prev) pen += (f32)mivo_font_kerning(kern, (int)prev, (int)g) * k;
            prev = g;
            FT_Load_Glyph(face, g, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
            f32 fl = std::floor(pen);
            FT_Outline_Translate(&face->glyph->outline, (FT_Pos)std::lround((pen - fl) * 64), 0);
            FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
            const FT_Bitmap &bm = face->glyph->bitmap;
            for (int i = 0; i < (int)bm.rows; i++)
                for (int j = 0; j < (int)bm.width; j++) {
                    int x = img.pad_x + face->glyph->bitmap_left + (int)fl + j, y = base - face->glyph->bitmap_top + i;
                    if (x < 0 || y < 0 || x >= img.w || y >= img.h) continue;
                    int &d = ref[(size_t)y * img.w + x];
                    d = std::max(d, (int)bm.buffer[i * bm.pitch + j]);
                }
            pen += (f32)face->glyph->linearHoriAdvance / 65536.0f;  // the unhinted advance
        }
        int differ = 0, ink = 0;
        for (int y = 0; y < img.h; y++)
            for (int x = 0; x < img.w; x++) {
                const u8 *q = img.rgba + ((size_t)y * img.w + x) * 4;
                bool ours = q[3] == 255 && q[0] == 255, theirs = ref[(size_t)y * img.w + x] >= 128;
                ink += theirs;
                if (ours != theirs && std::abs(ref[(size_t)y * img.w + x] - 128) > 8) differ++;
            }
        EXPECT_GT(ink, 20) << l.text;
        EXPECT_EQ(differ, 0) << l.text;
        FT_Done_Face(face);
        mivo_font_close(kern);
        mivo_free(img.rgba);
    }
    FT_Done_FreeType(lib);
}
