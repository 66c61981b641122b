// Glyph rendering (outline and coverage, unhinted) against FreeType's smooth rasteriser on the
// same glyphs of the same fonts, at 16 and 48 pixels per em, and cmap lookups against
// FreeType's. Items are glyphs (or lookups): compare items per second of a pair. Also the text
// cache: a miss (a 20-character line rendered at density 1, 2 or 4) and a hit.
#include "text/font_text.h"
#include "format/font.h"

#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <string>
#include <unistd.h>
#include <vector>

namespace {

const char *const FONTS[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/texmf/fonts/opentype/public/tex-gyre/texgyreheros-regular.otf",
};
const char TEXT[] = "The quick brown fox jumps over the lazy dog 0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ";

struct loaded {
    mivo_font *f = nullptr;
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    std::vector<int> glyphs;
    explicit loaded(const char *path) {
        f = mivo_font_load(path, nullptr, 0);
        FT_Init_FreeType(&lib);
        FT_New_Face(lib, path, 0, &face);
        for (const char *c = TEXT; *c; c++) glyphs.push_back(mivo_font_glyph(f, (u32)*c));
    }
    ~loaded() {
        mivo_font_close(f);
        if (face) FT_Done_Face(face);
        FT_Done_FreeType(lib);
    }
};

loaded &font(int i) {
    static loaded a(FONTS[0]), b(FONTS[1]);
    return i ? b : a;
}

void BM_Glyphs(benchmark::State &state) {
    loaded &L = font((int)state.range(0));
    if (!L.f) return state.SkipWithError("font missing");
    f32 px = (f32)state.range(1);
    for (auto _ : state)
        for (int g : L.glyphs) {
            mivo_font_bitmap b;
            mivo_font_render(L.f, g, px, 0.25f, &b);
            benchmark::DoNotOptimize(b.pixels);
            mivo_font_bitmap_free(&b);
        }
    state.SetItemsProcessed(state.iterations() * (s64)L.glyphs.size());
}

void BM_FreeTypeGlyphs(benchmark::State &state) {
    loaded &L = font((int)state.range(0));
    if (!L.face) return state.SkipWithError("font missing");
    FT_Set_Pixel_Sizes(L.face, 0, (FT_UInt)state.range(1));
    FT_Vector shift = {16, 0};  // a quarter pixel, as above
    FT_Set_Transform(L.face, nullptr, &shift);
    for (auto _ : state)
        for (int g : L.glyphs) {
            FT_Load_Glyph(L.face, (FT_UInt)g, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_RENDER);
            benchmark::DoNotOptimize(L.face->glyph->bitmap.buffer);
        }
    FT_Set_Transform(L.face, nullptr, nullptr);
    state.SetItemsProcessed(state.iterations() * (s64)L.glyphs.size());
}

void BM_Cmap(benchmark::State &state) {
    loaded &L = font((int)state.range(0));
    for (auto _ : state)
        for (u32 c = 0x20; c < 0x2000; c += 3) benchmark::DoNotOptimize(mivo_font_glyph(L.f, c));
    state.SetItemsProcessed(state.iterations() * ((0x2000 - 0x20 + 2) / 3));
}

void BM_FreeTypeCmap(benchmark::State &state) {
    loaded &L = font((int)state.range(0));
    for (auto _ : state)
        for (u32 c = 0x20; c < 0x2000; c += 3) benchmark::DoNotOptimize(FT_Get_Char_Index(L.face, c));
    state.SetItemsProcessed(state.iterations() * ((0x2000 - 0x20 + 2) / 3));
}

}  // namespace

// Stands in for the renderer behind the opaque handle the text modules take.
struct stand_in_gfx {
    f32 density;
};

static stand_in_gfx *S(const mivo_renderer *r) { return (stand_in_gfx *)r; }
static mivo_renderer *R(stand_in_gfx &g) { return reinterpret_cast<mivo_renderer *>(&g); }


namespace {

// A renderer that keeps nothing: the miss pays the line's rendering, not an upload.
void text_setup() {
    static bool done = false;
    if (done) return;
    done = true;
    if (!getenv("MIVO_FONTS")) {  // DejaVu Sans stands in for the display face
        static char dir[] = "/tmp/mivo-bench-fonts-XXXXXX";
        if (mkdtemp(dir)) {
            std::string link = std::string(dir) + "/Chango-Regular.ttf";
            if (symlink(FONTS[0], link.c_str()) == 0) setenv("MIVO_FONTS", dir, 1);
        }
    }
    mivo_text_gfx ops = {};
    ops.serial = [](const mivo_renderer *) { return (u64)1; };
    ops.unit_pixels = [](const mivo_renderer *r, f32 *sx, f32 *sy) { *sx = *sy = S(r)->density; };
    ops.upload_rgba = [](mivo_renderer *, u8 *rgba, int, int) {
        mivo_free(rgba);
        return 1u;
    };
    ops.free_texture = [](mivo_renderer *, u32) {};
    ops.quad = [](mivo_renderer *, u32, f32, f32, f32, f32, f32, f32, f32, f32, const u8 *) {};
    mivo_font_text_install_gfx(&ops);
}

// The display face: from MIVO_FONTS when set, else DejaVu Sans under its name.
void BM_TextLineMiss(benchmark::State &state) {
    text_setup();
    stand_in_gfx r{(f32)state.range(0)};
    if (!mivo_font_text_available(MIVO_TF_DISPLAY)) return state.SkipWithError("no display face in MIVO_FONTS");
    int i = 0;
    char text[32];
    for (auto _ : state) {
        snprintf(text, sizeof text, "Line of twenty %05d", i++);  // never the same: always a miss
        benchmark::DoNotOptimize(mivo_font_text_draw(R(r), MIVO_TF_DISPLAY, text, 0, 0, 16, 0xFFFFFF, 0));
    }
}

void BM_TextLineHit(benchmark::State &state) {
    text_setup();
    stand_in_gfx r{1};
    if (!mivo_font_text_available(MIVO_TF_DISPLAY)) return state.SkipWithError("no display face in MIVO_FONTS");
    for (auto _ : state)
        benchmark::DoNotOptimize(mivo_font_text_draw(R(r), MIVO_TF_DISPLAY, "Line of twenty chars", 0, 0, 16, 0xFFFFFF, 0));
}

BENCHMARK(BM_TextLineMiss)->Arg(1)->Arg(2)->Arg(4);
BENCHMARK(BM_TextLineHit);

// Arguments: font (0 DejaVu Sans, TrueType; 1 TeX Gyre Heros, CFF), pixels per em.
BENCHMARK(BM_Glyphs)->ArgsProduct({{0, 1}, {16, 48}});
BENCHMARK(BM_FreeTypeGlyphs)->ArgsProduct({{0, 1}, {16, 48}});
BENCHMARK(BM_Cmap)->Arg(0)->Arg(1);
BENCHMARK(BM_FreeTypeCmap)->Arg(0)->Arg(1);

}  // namespace
