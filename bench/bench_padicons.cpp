// A controller button picture prepared as the pad-icon store prepares it (decode, two halvings,
// the alpha cut) against libpng decoding the same file with the same halvings and cut; the
// "ratio" counter is our time over the reference's.
#include "ui/padicons.h"
#include "pack/png.h"

#include "bench_ratio.h"

#include <benchmark/benchmark.h>
#include <png.h>

#include <vector>

namespace {

// A 128 x 128 button: a soft disc with a symbol stroke on a transparent ground.
const std::vector<u8> &button_png() {
    // Built once on first use, so the encoding stays out of later iterations and both benchmarks
    // decode the same bytes.
    static std::vector<u8> file = [] {
        const int n = 128;
        std::vector<u8> px((size_t)n * n * 4);
        for (int y = 0; y < n; y++)
            for (int x = 0; x < n; x++) {
                int dx = x - 64, dy = y - 64, d2 = dx * dx + dy * dy;
                u8 *p = &px[((size_t)y * n + x) * 4];
                // Two diagonal bands, |x - y| < 6 and |x + y - 128| < 6, cross at the centre.
                bool stroke = (x - y < 6 && y - x < 6) || (x + y - 128 < 6 && 128 - x - y < 6);
                p[0] = stroke ? 240 : 40, p[1] = stroke ? 240 : (u8)(80 + y / 2), p[2] = stroke ? 240 : 160;
                // Opaque inside radius 58, then a ramp out to radius 62: d2 = 3364 gives 255 and
                // d2 = 3843 gives 255 - 479 / 2 = 16, so the value never leaves the byte range.
                p[3] = d2 < 58 * 58 ? 255 : d2 < 62 * 62 ? (u8)(255 - (d2 - 58 * 58) / 2) : 0;
            }
        png_image img{};
        img.version = PNG_IMAGE_VERSION;
        img.width = img.height = n;
        img.format = PNG_FORMAT_RGBA;
        png_alloc_size_t size = 0;
        // With no buffer, libpng only reports the size needed; the second call writes the file and
        // sets size to the bytes used.
        png_image_write_to_memory(&img, nullptr, &size, 0, px.data(), 0, nullptr);
        std::vector<u8> out(size);
        png_image_write_to_memory(&img, out.data(), &size, 0, px.data(), 0, nullptr);
        out.resize(size);
        return out;
    }();
    return file;
}

// Both halvings come before either cut, because l2 is made from l1 and must see its uncut alpha. A
// 128 x 128 picture gives 64 x 64 and 32 x 32 levels.
void levels(const u8 *px, int w, int h, std::vector<u8> &l1, std::vector<u8> &l2) {
    l1.resize((size_t)(w / 2) * (h / 2) * 4);
    l2.resize((size_t)(w / 4) * (h / 4) * 4);
    mivo_padicons_halve(px, w, h, l1.data());
    mivo_padicons_halve(l1.data(), w / 2, h / 2, l2.data());
    mivo_padicons_alpha_cut(l1.data(), w / 2, h / 2);
    mivo_padicons_alpha_cut(l2.data(), w / 4, h / 4);
}

void BM_ButtonPicture_Mivo(benchmark::State &state) {
    const std::vector<u8> &file = button_png();
    std::vector<u8> l1, l2;
    iteration_clock clock;
    for (auto _ : state) {
        mivo_image img;
        if (!mivo_png_decode(file.data(), file.size(), &img)) state.SkipWithError("decode failed");
        levels(img.pixels, (int)img.width, (int)img.height, l1, l2);
        // The full-size picture is cut last, since levels reads its uncut alpha.
        mivo_padicons_alpha_cut(img.pixels, (int)img.width, (int)img.height);
        mivo_free(img.pixels);
    }
    keep_ours("button", clock.per_iteration(state));
}

void BM_ButtonPicture_Libpng(benchmark::State &state) {
    const std::vector<u8> &file = button_png();
    std::vector<u8> px, l1, l2;
    iteration_clock clock;
    for (auto _ : state) {
        png_image img{};
        img.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&img, file.data(), file.size())) state.SkipWithError("begin");
        // Set after the header is read, which fills in the file's own format, and before
        // PNG_IMAGE_SIZE, which depends on it: 128 * 128 * 4 = 65536 bytes.
        img.format = PNG_FORMAT_RGBA;
        px.resize(PNG_IMAGE_SIZE(img));
        if (!png_image_finish_read(&img, nullptr, px.data(), 0, nullptr)) state.SkipWithError("decode failed");
        levels(px.data(), (int)img.width, (int)img.height, l1, l2);
        mivo_padicons_alpha_cut(px.data(), (int)img.width, (int)img.height);
    }
    report_ratio(state, "button", clock.per_iteration(state));
}

}  // namespace

// Registered ahead of the libpng run, whose ratio needs the time kept under "button".
BENCHMARK(BM_ButtonPicture_Mivo);
BENCHMARK(BM_ButtonPicture_Libpng);
