// art_font.cpp -- cutting the art font's letters out of word pictures, placing them in the
// atlas, and the width and coverage of texts. Composing missing letters is in
// art_font_compose.cpp, the file pair in art_font_files.cpp.
//
// Each build works in a record of its own (`cut_work`), so two builds never share a buffer.
#include "format/art_font.h"

#include "format/art_font_private.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int W = MIVO_ART_FONT_MAX_W, H = MIVO_ART_FONT_MAX_H;
constexpr int OVERLAP_SAMPLES = 64, GAP_SAMPLES = 8;

struct blob_span {
    int left, right, id;
};

// One word's work picture and its labels.
struct cut_work {
    u8 px[H][W];          // palette indices 0..4
    s8 blob[H][W];        // fill blob of each pixel, -1 none
    s8 letter_of[H][W];   // letter of each fill pixel, -1 none
    u16 owner[H][W];      // bit set of the letters owning each pixel
    int w, h;
    int overlaps[OVERLAP_SAMPLES], noverlap;
    int gaps[GAP_SAMPLES], ngap;
};

bool is_fill(int style, u8 p) { return style == MIVO_ART_FONT_HEADER ? p == 4 : p >= 1 && p <= 3; }

// The word's rectangle inside its texture, computed wide so no sum wraps.
bool fits(const mivo_art_word &wd, const mivo_texture &t) {
    return wd.u >= 0 && wd.v >= 0 && wd.w > 0 && wd.h > 0 && wd.w <= W && wd.h <= H && wd.u + wd.w <= (s64)t.w &&
           wd.v + wd.h <= (s64)t.h;
}

// Labels the fill pixels into 4-connected blobs; their spans, or -1 when over the limit.
int find_blobs(cut_work &k, int style, blob_span *spans) {
    memset(k.blob, -1, sizeof k.blob);
    int n = 0;
    std::vector<std::pair<int, int>> stack;
    for (int y = 0; y < k.h; y++)
        for (int x = 0; x < k.w; x++) {
            if (!is_fill(style, k.px[y][x]) || k.blob[y][x] >= 0) continue;
            if (n == MIVO_ART_FONT_BLOBS) return -1;
            blob_span s{x, x, n};
            k.blob[y][x] = (s8)n;
            stack.assign(1, {x, y});
            while (!stack.empty()) {
                const auto [cx, cy] = stack.back();
                stack.pop_back();
                s.left = std::min(s.left, cx), s.right = std::max(s.right, cx);
                const int nx[4] = {cx - 1, cx + 1, cx, cx}, ny[4] = {cy, cy, cy + 1, cy - 1};
                for (int i = 0; i < 4; i++) {
                    if (nx[i] < 0 || ny[i] < 0 || nx[i] >= k.w || ny[i] >= k.h) continue;
                    if (!is_fill(style, k.px[ny[i]][nx[i]]) || k.blob[ny[i]][nx[i]] >= 0) continue;
                    k.blob[ny[i]][nx[i]] = (s8)n;
                    stack.push_back({nx[i], ny[i]});
                }
            }
            spans[n++] = s;
        }
    return n;
}

// Groups blobs left to right into letters; the letter count, or -1 when over the limit.
int group_letters(cut_work &k, blob_span *spans, int nblobs) {
    std::stable_sort(spans, spans + nblobs, [](const blob_span &a, const blob_span &b) { return a.left < b.left; });
    int letter_of_blob[MIVO_ART_FONT_BLOBS];
    int letters = 0, right = 0;
    for (int i = 0; i < nblobs; i++) {
        if (letters > 0 && spans[i].left < right - 1) {
            right = std::max(right, spans[i].right);
        } else {
            if (letters == MIVO_ART_FONT_LETTERS) return -1;
            letters++;
            right = spans[i].right;
        }
        letter_of_blob[spans[i].id] = letters - 1;
    }
    for (int y = 0; y < k.h; y++)
        for (int x = 0; x < k.w; x++) k.letter_of[y][x] = (s8)(k.blob[y][x] < 0 ? -1 : letter_of_blob[k.blob[y][x]]);
    return letters;
}

// Header style: a non-fill ink pixel goes to the letter with the nearest fill in reach.
void own_header(cut_work &k, int *dropped) {
    for (int y = 0; y < k.h; y++)
        for (int x = 0; x < k.w; x++) {
            if (!k.px[y][x] || k.letter_of[y][x] >= 0) continue;
            int best = -1, best_d = 99;
            for (int yy = std::max(0, y - 4); yy <= std::min(k.h - 1, y + 4); yy++)
                for (int xx = std::max(0, x - 4); xx <= std::min(k.w - 1, x + 4); xx++) {
                    const int l = k.letter_of[yy][xx];
                    if (l < 0) continue;
                    const int d = std::max(std::abs(yy - y), std::abs(xx - x));
                    if (d < best_d || (d == best_d && l < best)) best = l, best_d = d;
                }
            if (best < 0)
                ++*dropped;
            else
                k.owner[y][x] |= (u16)(1u << best);
        }
}

// True when letter l (or, with other, any letter but l) has fill inside the square of radius r.
bool fill_near(const cut_work &k, int x, int y, int r, int l, bool other) {
    for (int yy = std::max(0, y - r); yy <= std::min(k.h - 1, y + r); yy++)
        for (int xx = std::max(0, x - r); xx <= std::min(k.w - 1, x + r); xx++) {
            const int o = k.letter_of[yy][xx];
            if (o >= 0 && (other ? o != l : o == l)) return true;
        }
    return false;
}

// Row style: edges reached from a letter's fill, then grown through the outline colour.
void own_row(cut_work &k, int letters, int *dropped) {
    for (int l = 0; l < letters; l++) {
        const u16 bit = (u16)(1u << l);
        bool row_fill[H] = {};
        for (int y = 0; y < k.h; y++)
            for (int x = 0; x < k.w; x++)
                if (k.letter_of[y][x] == l) row_fill[y] = true;
        for (int y = 0; y < k.h; y++)
            for (int x = 0; x < k.w; x++) {
                if (!k.px[y][x]) continue;
                bool near = false;
                for (int d = -2; d <= 2 && !near; d++)
                    near = x + d >= 0 && x + d < k.w && k.letter_of[y][x + d] == l;
                for (int d = -1; d <= 1 && !near; d += 2)
                    near = y + d >= 0 && y + d < k.h && k.letter_of[y + d][x] == l;
                if (near) k.owner[y][x] |= bit;
            }
        for (int pass = 0; pass < 4; pass++)
            for (int y = 0; y < k.h; y++)
                for (int x = 0; x < k.w; x++) {
                    if (k.px[y][x] != 4 || (k.owner[y][x] & bit) || !fill_near(k, x, y, 2, l, false)) continue;
                    const bool touches = (x > 0 && (k.owner[y][x - 1] & bit)) ||
                                         (x + 1 < k.w && (k.owner[y][x + 1] & bit)) ||
                                         (y > 0 && (k.owner[y - 1][x] & bit)) ||
                                         (y + 1 < k.h && (k.owner[y + 1][x] & bit));
                    if ((touches && !row_fill[y]) || !fill_near(k, x, y, 4, l, true)) k.owner[y][x] |= bit;
                }
    }
    for (int y = 0; y < k.h; y++)
        for (int x = 0; x < k.w; x++)
            if (k.px[y][x] && !k.owner[y][x]) ++*dropped;
}

// The atlas of the first accepted word: 1024 columns of its height, its palette copied.
bool make_atlas(mivo_art_font *f, const mivo_texture &t, int h) {
    mivo_texture &a = f->atlas;
    a.w = MIVO_ART_FONT_ATLAS_W, a.h = (u32)h;
    a.index = (u8 *)mivo_calloc((size_t)a.w * a.h, 1);
    a.clut_count = t.clut_count;
    a.clut = (u16 *)mivo_calloc((size_t)(t.clut_count ? t.clut_count : 1) * MIVO_CLUT_ROW, sizeof(u16));
    if (!a.index || !a.clut) return false;
    if (t.clut && t.clut_count) memcpy(a.clut, t.clut, (size_t)t.clut_count * MIVO_CLUT_ROW * sizeof(u16));
    f->height = h;
    return true;
}

// Cuts one word into the font; false when it is passed over.
bool cut_word(mivo_art_font *f, int style, const mivo_art_word &wd, int index, const mivo_texture &t, cut_work &k,
              int *next_col) {
    k.w = (int)wd.w, k.h = (int)wd.h;
    for (int y = 0; y < k.h; y++)
        for (int x = 0; x < k.w; x++) {
            const u8 p = t.index[(size_t)(wd.v + y) * t.w + (size_t)(wd.u + x)];
            k.px[y][x] = p > 4 ? 0 : p;
        }
    char chars[MIVO_ART_FONT_LETTERS];
    int count = 0, pos[MIVO_ART_FONT_LETTERS];
    const int len = (int)strnlen(wd.text, sizeof wd.text);
    for (int i = 0; i < len; i++)
        if (wd.text[i] != ' ') {
            if (count == MIVO_ART_FONT_LETTERS) return false;
            pos[count] = i, chars[count++] = wd.text[i];
        }
    blob_span spans[MIVO_ART_FONT_BLOBS];
    const int nblobs = find_blobs(k, style, spans);
    if (nblobs < 0) return false;
    const int letters = group_letters(k, spans, nblobs);
    if (letters != count || letters <= 0) return false;
    memset(k.owner, 0, sizeof k.owner);
    for (int y = 0; y < k.h; y++)
        for (int x = 0; x < k.w; x++)
            if (k.letter_of[y][x] >= 0) k.owner[y][x] = (u16)(1u << k.letter_of[y][x]);
    if (style == MIVO_ART_FONT_HEADER)
        own_header(k, &f->dropped);
    else
        own_row(k, letters, &f->dropped);
    int left[MIVO_ART_FONT_LETTERS], right[MIVO_ART_FONT_LETTERS];
    for (int l = 0; l < letters; l++) {
        left[l] = W, right[l] = -1;
        for (int y = 0; y < k.h; y++)
            for (int x = 0; x < k.w; x++)
                if (k.owner[y][x] & (1u << l)) left[l] = std::min(left[l], x), right[l] = std::max(right[l], x);
    }
    f->words_cut++;
    if (index < MIVO_ART_FONT_SRC) {
        mivo_art_src &s = f->src[index];
        s.n = letters;
        for (int l = 0; l < letters; l++) s.ch[l] = chars[l], s.x[l] = (u16)(left[l] < W ? left[l] : 0);
    }
    const int rows = std::min(k.h, f->height);
    for (int l = 0; l < letters; l++) {
        const u8 c = (u8)chars[l];
        const int nbrs = (pos[l] > 0 && wd.text[pos[l] - 1] != ' ') + (pos[l] + 1 < len && wd.text[pos[l] + 1] != ' ');
        if (c >= 128) continue;
        mivo_art_glyph &g = f->glyph[c];
        if (g.on && nbrs >= g.nbrs) continue;
        const int width = right[l] - left[l] + 1;
        if (right[l] < left[l] || *next_col + width > MIVO_ART_FONT_ATLAS_W) continue;
        for (int y = 0; y < rows; y++)
            for (int x = left[l]; x <= right[l]; x++) {
                if (!(k.owner[y][x] & (1u << l))) continue;
                const bool other_fill = k.letter_of[y][x] >= 0 && k.letter_of[y][x] != l;
                f->atlas.index[(size_t)y * f->atlas.w + (size_t)(*next_col + x - left[l])] = other_fill ? 4 : k.px[y][x];
            }
        g = {(u16)*next_col, 0, (u16)width, (u16)k.h, true, (u8)index, (u8)l, (u8)nbrs};
        *next_col += width + 1;
    }
    for (int l = 0; l + 1 < letters; l++) {
        if (right[l] < left[l] || right[l + 1] < left[l + 1]) continue;
        if (pos[l + 1] == pos[l] + 1) {
            if (k.noverlap < OVERLAP_SAMPLES) k.overlaps[k.noverlap++] = right[l] + 1 - left[l + 1];
        } else if (k.ngap < GAP_SAMPLES) {
            k.gaps[k.ngap++] = left[l + 1] - right[l] - 1;
        }
    }
    return true;
}

// Builds a header or row font from a word list.
bool build(mivo_art_font *f, mivo_assets *assets, int style, const mivo_art_words *words) {
    memset((void *)f, 0, sizeof *f);
    if (!words || words->n <= 0) return false;
    std::unique_ptr<cut_work> k(new (std::nothrow) cut_work());
    if (!k) return false;
    int next_col = 0;
    const int n = std::min(words->n, (int)MIVO_ART_FONT_WORDS);
    for (int i = 0; i < n; i++) {
        const mivo_art_word &wd = words->word[i];
        mivo_archive *ar = assets && wd.archive[0] ? mivo_assets_archive(assets, wd.archive) : nullptr;
        mivo_texture t{};
        if (!ar || !mivo_archive_texture(ar, wd.entry, &t)) continue;
        const bool usable = !t.direct && t.index && fits(wd, t);
        if (usable && !f->atlas.index && !make_atlas(f, t, (int)wd.h)) {
            mivo_texture_free(&t);
            mivo_art_font_release(f);
            return false;
        }
        if (usable) cut_word(f, style, wd, i, t, *k, &next_col);
        mivo_texture_free(&t);
    }
    if (f->words_cut <= 0) return false;
    if (style == MIVO_ART_FONT_HEADER) art_font_compose(f, &next_col);
    std::sort(k->overlaps, k->overlaps + k->noverlap);
    f->overlap = k->noverlap ? k->overlaps[k->noverlap / 2] : 0;
    f->space = (k->ngap ? k->gaps[0] : 4) + f->overlap;
    f->glyph[(int)' '] = {0, 0, 0, 0, true, MIVO_ART_FONT_NONE, 0, 0};
    return true;
}

// The row font's "1" and "2" placed after everything else, bottom-aligned, colours swapped.
void take_row_digits(mivo_art_font *f, const mivo_art_font &row) {
    static constexpr u8 SWAP[5] = {0, 4, 3, 2, 1};
    for (const char c : {'1', '2'}) {
        const mivo_art_glyph &s = row.glyph[(int)c];
        if (!s.on || !row.atlas.index) continue;
        int col = 0;
        for (const mivo_art_glyph &g : f->glyph) col = std::max(col, g.on ? g.u + g.w : 0);
        col += 1;
        if (col + s.w > MIVO_ART_FONT_ATLAS_W) continue;
        const int drop = f->height - s.h;
        for (int y = 0; y < s.h; y++) {
            const int ty = y + drop, sy = s.v + y;
            if (ty < 0 || ty >= (int)f->atlas.h || sy >= (int)row.atlas.h) continue;
            for (int x = 0; x < s.w; x++) {
                const u8 p = row.atlas.index[(size_t)sy * row.atlas.w + s.u + x];
                f->atlas.index[(size_t)ty * f->atlas.w + (size_t)(col + x)] = p > 4 ? 0 : SWAP[p];
            }
        }
        f->glyph[(int)c] = {(u16)col, 0, s.w, (u16)f->height, true, s.from, s.at, s.nbrs};
    }
}

// Rows 11 and 12 from the colours of rows 6 and 7, when the atlas has 8 to 12 rows.
bool extend_palette(mivo_texture &a) {
    if (a.clut_count < 8 || a.clut_count > 12) return true;
    u16 *clut = (u16 *)mivo_calloc((size_t)13 * MIVO_CLUT_ROW, sizeof(u16));
    if (!clut) return false;
    memcpy(clut, a.clut, (size_t)a.clut_count * MIVO_CLUT_ROW * sizeof(u16));
    static constexpr int ORDER[5] = {0, 4, 3, 2, 1};
    for (int i = 0; i < 5; i++) {
        clut[(int)MIVO_ART_FONT_PAL_ROW_SEL * MIVO_CLUT_ROW + i] = a.clut[6 * MIVO_CLUT_ROW + ORDER[i]];
        clut[(int)MIVO_ART_FONT_PAL_ROW * MIVO_CLUT_ROW + i] = a.clut[7 * MIVO_CLUT_ROW + ORDER[i]];
    }
    for (int i = 5; i < MIVO_CLUT_ROW; i++)
        clut[(int)MIVO_ART_FONT_PAL_ROW_SEL * MIVO_CLUT_ROW + i] = clut[(int)MIVO_ART_FONT_PAL_ROW * MIVO_CLUT_ROW + i] = 0;
    mivo_free(a.clut);
    a.clut = clut;
    a.clut_count = 13;
    return true;
}

}  // namespace

bool mivo_art_font_cut(mivo_art_font *f, mivo_assets *assets, int style, const mivo_art_words lists[2]) {
    if (!f) return false;
    if (!lists) return memset((void *)f, 0, sizeof *f), false;
    if (style == MIVO_ART_FONT_HEADER || style == MIVO_ART_FONT_ROW) return build(f, assets, style, &lists[style]);
    if (style != MIVO_ART_FONT_MENU) return memset((void *)f, 0, sizeof *f), false;
    if (!build(f, assets, MIVO_ART_FONT_HEADER, &lists[0])) return false;
    std::unique_ptr<mivo_art_font> row(new (std::nothrow) mivo_art_font());
    if (row && build(row.get(), assets, MIVO_ART_FONT_ROW, &lists[1])) take_row_digits(f, *row);
    if (row) mivo_art_font_release(row.get());
    if (!extend_palette(f->atlas)) return mivo_art_font_release(f), false;
    return true;
}

void mivo_art_font_release(mivo_art_font *f) {
    if (f) mivo_texture_free(&f->atlas);
}

bool mivo_art_font_covers(const mivo_art_font *f, const char *s) {
    if (!f || !s || !*s) return false;
    for (; *s; s++)
        if ((u8)*s >= 128 || !f->glyph[(u8)*s].on) return false;
    return true;
}

int mivo_art_font_width(const mivo_art_font *f, const char *s) {
    if (!f || !s) return 0;
    int w = 0;
    bool after_letter = false;
    for (; *s; s++) {
        const u8 c = (u8)*s & 127;
        if (c == ' ') {
            w += f->space - (after_letter ? f->overlap : 0);
            after_letter = false;
        } else if (f->glyph[c].on) {
            w += f->glyph[c].w - (after_letter ? f->overlap : 0);
            after_letter = true;
        }
    }
    return w;
}
