// raster.cpp -- the software rasteriser's driver: the ended frame's entries drawn in order into
// the framebuffer with the console's look (palette textures, per-texel semi-transparency, colour
// modulation, the five blends, 15-bit colour with its 4 x 4 ordered dither, affine or
// perspective texturing, masks and the depth modes).
//
// The framebuffer is cut into horizontal bands drawn in parallel on the worker pool; every band
// walks, in order, the entries whose rows meet it (listed per band before the bands start), so
// the painter's order holds in each band without locks, and a band writes only its own rows of
// the framebuffer, depth buffer and mask. The rows themselves are raster_internal.h's, built here for
// the base x86-64 and in raster_avx2.cpp for AVX2.
#include "gfx/raster_internal.h"
#include "pack/cpu_features.h"
#include "util/pool.h"
#include "util/env.h"

#include <algorithm>
#include <mutex>

#if defined(__SSE2__)
dither_phase raster_dither_sse[5][4];  // process-wide: filled once by ps1_tab_init
#endif
u8 raster_ps1_tab[9][512];           // process-wide: filled once by ps1_tab_init
const u8 *raster_ps1_rows[5][4];     // process-wide: filled once by ps1_tab_init

void raster_band_base(void *ctx, int band) { draw_band(ctx, band); }

namespace {

constexpr s64 MIVO_RASTER_PIXELS_PER_THREAD = 0x20000;
constexpr int RASTER_MAX_THREADS = 16;
constexpr int RASTER_MAX_BANDS = 256;  // bands ordered by their work (draw_software) at most
constexpr s64 MIVO_RASTER_BAND_BYTES = 1 << 19;  // the framebuffer bytes of a band at most, where bands allow

// The console's ordered dither, [y & 3][x & 3] of the framebuffer pixel.
constexpr s8 dither_matrix[4][4] = {{-4, 0, -3, 1}, {2, -2, 3, -1}, {-3, 1, -4, 0}, {3, -1, 2, -2}};

std::once_flag ps1_once;  // process-wide: guards the tables' one filling

// The bands an entry's rows meet, as [*lo, *hi]; false when none.
bool entry_bands(const mivo_renderer *r, const gfx_entry &e, int rows, int *lo, int *hi) {
    if (!e.draw) return false;
    int y0 = std::max(e.y0, 0), y1 = std::min(e.y1, r->height - 1);
    if (y0 > y1) return false;
    *lo = y0 / rows, *hi = y1 / rows;
    return true;
}

// Lists each band's entries in drawing order (a counting pass, then a filling pass), so that a
// band visits only the entries that meet it. False when memory runs out: the bands then walk
// every entry. The counting pass keeps each item's bands in the sort's scratch (free once the
// items are in order, four words an item), so that the filling pass reads neither the entries
// again nor divides.
bool bin_entries(mivo_renderer *r, int rows, int tasks) {
    if (!gfx_grow(&r->bin_first, &r->bin_first_cap, (u32)tasks + 1, 128)) return false;
    u32 *first = r->bin_first;
    u32 *span = r->sort_keys;  // item i meets bands span[2i] .. span[2i + 1] (none when first > last)
    std::fill_n(first, tasks + 1, 0u);
    u64 total = 0;
    for (u32 i = 0; i < r->item_count; i++) {
        int lo, hi;
        if (!entry_bands(r, r->ents[r->item_ref[r->order[i]]], rows, &lo, &hi)) {
            span[2 * i] = 1, span[2 * i + 1] = 0;
            continue;
        }
        span[2 * i] = (u32)lo, span[2 * i + 1] = (u32)hi;
        for (int b = lo; b <= hi; b++) first[b + 1]++;
        total += (u64)(hi - lo + 1);
    }
    if (total > 0xFFFFFFFFu || !gfx_grow(&r->bin_ent, &r->bin_ent_cap, (u32)total, 1024)) return false;
    for (int b = 0; b < tasks; b++) first[b + 1] += first[b];
    // first[b] now starts band b; filling advances it to band b + 1's start, so shift back after.
    for (u32 i = 0; i < r->item_count; i++) {
        const u32 k = r->item_ref[r->order[i]];
        for (u32 b = span[2 * i]; b <= span[2 * i + 1]; b++) r->bin_ent[first[b]++] = k;
    }
    for (int b = tasks; b > 0; b--) first[b] = first[b - 1];
    first[0] = 0;
    return true;
}

int raster_threads(const mivo_renderer *r) {
    const char *env = mivo_env("MIVO_RASTER_THREADS");
    if (env) {
        long t = strtol(env, nullptr, 10);
        if (t > 0) return t > RASTER_MAX_THREADS ? RASTER_MAX_THREADS : (int)t;
    }
    // The scene and the flat layer are drawn in every frame: one pool sized for the larger
    // serves both, instead of a pool made anew for each.
    s64 px = std::max<s64>((s64)r->width * r->height, r->flat_fb ? (s64)r->flat_fb_size : 0);
    s64 t = (px + MIVO_RASTER_PIXELS_PER_THREAD - 1) / MIVO_RASTER_PIXELS_PER_THREAD;
    t = std::min<s64>(t, mivo_pool_processors());
    return (int)std::clamp<s64>(t, 1, RASTER_MAX_THREADS);
}

}  // namespace

void ps1_tab_init(void) {
    std::call_once(ps1_once, [] {
        for (int d = -4; d <= 4; d++)
            for (int v = 0; v < 512; v++) {
                int c = std::clamp(std::min(v, 255) + d, 0, 255);
                raster_ps1_tab[d + 4][v] = (u8)(((c >> 3) << 3) | (c >> 5));
            }
        for (int t = 0; t < 5; t++)
            for (int k = 0; k < 4; k++) raster_ps1_rows[t][k] = raster_ps1_tab[4 + (t ? dither_matrix[t - 1][k] : 0)];
#if defined(__SSE2__)
        for (int t = 0; t < 5; t++)
            for (int p = 0; p < 4; p++) {
                short d[4];
                for (int j = 0; j < 4; j++) d[j] = t ? dither_matrix[t - 1][(p + j) & 3] : 0;
                raster_dither_sse[t][p].lo = _mm_set_epi16(0, d[1], d[1], d[1], 0, d[0], d[0], d[0]);
                raster_dither_sse[t][p].hi = _mm_set_epi16(0, d[3], d[3], d[3], 0, d[2], d[2], d[2]);
                alignas(16) u8 up[16] = {}, down[16] = {};
                for (int j = 0; j < 4; j++)
                    for (int c = 0; c < 3; c++)
                        up[j * 4 + c] = (u8)std::max(d[j], (short)0), down[j * 4 + c] = (u8)std::max(-d[j], 0);
                raster_dither_sse[t][p].up = _mm_load_si128((const __m128i *)up);
                raster_dither_sse[t][p].down = _mm_load_si128((const __m128i *)down);
            }
#endif
    });
}

void raster_set_plain(mivo_renderer *r, bool on) {
    if (r) r->plain_rows = on;
}

void raster_free(mivo_renderer *r) {
    mivo_pool_destroy(r->pool);
    r->pool = nullptr;
    r->pool_asked = 0;
    mivo_free(r->bin_first);
    mivo_free(r->bin_ent);
    r->bin_first = r->bin_ent = nullptr;
    r->bin_first_cap = r->bin_ent_cap = 0;
}

void draw_software(mivo_renderer *r) {
    // The pool is made again only when another count is asked for: one that got fewer threads
    // than asked (the system refused some) is kept, not made again every frame.
    int t = raster_threads(r);
    if (r->pool_asked != t) {
        mivo_pool_destroy(r->pool);
        r->pool = t > 1 ? mivo_pool_create(t) : nullptr;
        r->pool_asked = t;
    }
    int threads = mivo_pool_threads(r->pool);
    // Eight bands a thread, so that a thread that finishes early takes another; and bands that
    // fit a core's cache even on one thread, so that a band's pixels stay there while its
    // polygons are drawn.
    s64 fb_bytes = (s64)r->width * r->height * (s64)sizeof(u32);
    s64 cached = (fb_bytes + MIVO_RASTER_BAND_BYTES - 1) / MIVO_RASTER_BAND_BYTES;
    int n = (int)std::max<s64>(threads > 1 ? 8 * threads : 1, cached);
    if (r->height / 8 < n) n = r->height < 8 ? 1 : r->height / 8;
    band_job job{r, (r->height + n - 1) / n, false, r->clear_pending, nullptr};
    int tasks = (r->height + job.rows - 1) / job.rows;
    job.binned = tasks > 1 && bin_entries(r, job.rows, tasks);
    // The bands with the most entries first, so that the last to be taken are short and the
    // threads finish together (the bands write disjoint rows: their order changes no pixel).
    u8 order[RASTER_MAX_BANDS];
    if (job.binned && threads > 1 && tasks <= RASTER_MAX_BANDS) {
        for (int b = 0; b < tasks; b++) order[b] = (u8)b;
        const u32 *first = r->bin_first;
        std::stable_sort(order, order + tasks,
                         [first](u8 a, u8 b) { return first[a + 1] - first[a] > first[b + 1] - first[b]; });
        job.order = order;
    }
    r->clear_pending = false;
    // the AVX2 build where the processor has it (and the codecs' extensions are not switched off)
    bool avx2 = raster_avx2_built() && mivo_cpu_has_avx2();
    mivo_pool_run(r->pool, avx2 ? raster_band_avx2 : raster_band_base, &job, tasks);
}
