// fe_art_pictures.cpp -- the front end's pictures made from two archive entries: paired
// palettes, noise pictures and the option-label sheet with its recoloured English band.
#include "frontend/fe_art.h"
#include "frontend/fe_art_private.h"

#include "text/art_upload.h"
#include "format/lang.h"
#include "format/texture.h"
#include "gfx/gfx.h"
#include "script/art.h"

#include <cstring>

namespace {

// Row the recoloured band is drawn with. mivo_fe_load_option_labels sets it once it has uploaded a
// sheet; a load that gives up before that leaves the earlier value standing.
int g_swapped_row = MIVO_FE_SWAPPED_ROW_FROM;

constexpr int ROW = 256;  // colours of a palette row

}  // namespace

void mivo_fe_load_option_art(mivo_fe_art *a, mivo_renderer *r) {
    if (mivo_art_count("option_plate") >= 2) a->opt_plate = mivo_upload_art_paired(r, a->assets, "option_plate", 0, 1);
    int entries = mivo_art_count("option_page");
    if (entries > MIVO_FE_OPT_PAGES) entries = MIVO_FE_OPT_PAGES;
    int v[MIVO_FE_OPT_PAIRS];
    int n = mivo_art_ints("option_pairs", v, MIVO_FE_OPT_PAIRS);
    if (n < 2 || !mivo_art_archive(a->assets, "option_page", 0, nullptr)) return;
    // Reads whole pairs only: with five values the fifth has no partner and is ignored.
    for (int k = 0; k + 1 < n; k += 2) {
        int t = v[k], p = v[k + 1];
        // The cap on entries bounds both indices into opt_pair, and a pair that already has a
        // texture is not uploaded twice.
        if (t < 0 || t >= entries || p < 0 || p >= entries || a->opt_pair[t][p]) continue;
        a->opt_pair[t][p] = mivo_upload_art_paired(r, a->assets, "option_page", t, p);
    }
}

int mivo_fe_opt_sheet_swapped_row(void) { return g_swapped_row; }

// Counts the colour indices inside the rectangle, edges included and clipped to the picture, and
// writes the four commonest, most frequent first. Ties go to the lower index, and a rank without
// pixels gives 0: ten pixels each of 5 and 2 and three of 0 give 2, 5, 0, 0.
void mivo_fe_rank_indices(const u8 *index, int w, int h, int x0, int y0, int x1, int y1, int out[4]) {
    u32 count[ROW] = {};
    if (x0 < 0) x0 = 0;
    if (y0 < 0) y0 = 0;
    if (x1 > w - 1) x1 = w - 1;
    if (y1 > h - 1) y1 = h - 1;
    for (int y = y0; index && y <= y1; y++)
        for (int x = x0; x <= x1; x++) count[index[(size_t)y * (size_t)w + (size_t)x]]++;
    bool used[ROW] = {};
    for (int k = 0; k < 4; k++) {
        int best = -1;
        for (int i = 0; i < ROW; i++)
            if (!used[i] && (best < 0 || count[i] > count[best])) best = i;
        used[best] = true;
        out[k] = count[best] ? best : 0;
    }
}

u32 mivo_fe_load_option_labels(mivo_assets *assets, mivo_renderer *r, int *swapped_row) {
    mivo_texture t{};
    int lang = mivo_lang();
    if (!r || !mivo_art_texture(assets, "option_labels", lang, &t)) return 0;
    int swapped = MIVO_FE_SWAPPED_ROW_FROM;
    // Row 1 is read below, so the sheet needs a palette of at least two rows.
    if (lang == 0 && !t.direct && t.index && t.clut && t.clut_count >= 2) {
        int a[4], b[4];
        mivo_fe_rank_indices(t.index, (int)t.w, (int)t.h, 0, 18, 143, 35, a);
        mivo_fe_rank_indices(t.index, (int)t.w, (int)t.h, 0, 184, 136, 200, b);
        u32 rows = t.clut_count;
        auto *clut = (u16 *)mivo_alloc((size_t)(rows + 1) * ROW * sizeof(u16));
        if (clut) {  // without memory the sheet keeps its own rows
            memcpy(clut, t.clut, (size_t)rows * ROW * sizeof(u16));
            u16 *added = clut + (size_t)rows * ROW;
            const u16 *row1 = t.clut + ROW;
            memcpy(added, row1, ROW * sizeof(u16));
            // Matches the two bands by rank: with a = 7, 3 and b = 9, 4, index 9 takes row 1's
            // colour 7 and index 4 its colour 3. A rank of 0 is skipped, so entry 0 keeps its
            // colour.
            for (int k = 0; k < 4; k++)
                if (a[k] && b[k]) added[b[k]] = row1[a[k]];
            // Freed only now, because row1 points into the old palette.
            mivo_free(t.clut);
            t.clut = clut;
            t.clut_count = rows + 1;
            // Rows count from 0, so the added row's number is the old row count.
            swapped = (int)rows;
        }
    }
    u32 id = mivo_gfx_upload_texture(r, &t);
    mivo_texture_free(&t);
    g_swapped_row = swapped;
    if (swapped_row) *swapped_row = swapped;
    return id;
}

// The picture is entry 1's indices over two palette rows: row 0 from entry 0, row 1 from entry 1.
// Returns 0 when either is unusable.
u32 mivo_fe_noise_picture(mivo_assets *assets, mivo_renderer *r, const char *key) {
    if (!r || mivo_art_count(key) < 2) return 0;
    // Zeroed because both are freed at the end even when the second was never loaded.
    mivo_texture e0{}, e1{};
    u32 id = 0;
    if (mivo_art_texture(assets, key, 0, &e0) && mivo_art_texture(assets, key, 1, &e1) && e0.clut && e0.clut_count &&
        e1.clut && e1.clut_count && e1.index && !e1.direct) {
        auto *clut = (u16 *)mivo_alloc(2 * ROW * sizeof(u16));
        if (clut) {
            memcpy(clut, e0.clut, ROW * sizeof(u16));
            memcpy(clut + ROW, e1.clut, ROW * sizeof(u16));
            mivo_free(e1.clut);
            e1.clut = clut;
            e1.clut_count = 2;
            id = mivo_gfx_upload_texture(r, &e1);
        }
    }
    mivo_texture_free(&e0);
    mivo_texture_free(&e1);
    return id;
}
