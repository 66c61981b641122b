// art_font_compose.cpp -- the capitals and digits the header words never drew, composed from
// the letters the font has (copied, mirrored, turned, cut) or drawn from straight strokes, on a
// canvas of the build's own. Recipes run in a fixed order, so a letter composed early (V) is a
// source for later ones (X, Y, K).
#include "format/art_font_private.h"

#include <algorithm>
#include <cstring>

namespace {

// put drops writes at column 64 and beyond, so no composed letter is wider than that.
constexpr int CW = 64;  // canvas columns

// Holds one letter while it is built: 0 is transparent, 1 the edge, 2..4 the body. Clearing pixels
// does not shrink w, so a cut letter keeps the width of its source.
struct canvas {
    int w = 0, h = 0;  // w: one more than the rightmost written column
    u8 px[MIVO_ART_FONT_MAX_H][CW] = {};
};

struct quad {
    float x[4], y[4];
};

// A letter of the font as a source: its atlas rectangle.
struct letter {
    const mivo_art_font *f;
    const mivo_art_glyph *g;
    int w() const { return g->w; }
    // Anything outside the letter reads as transparent, so a recipe may ask for rows that a lower
    // letter does not have.
    u8 at(int r, int c) const {
        if (r < 0 || c < 0 || r >= g->h || c >= g->w || r + g->v >= (int)f->atlas.h) return 0;
        return f->atlas.index[(size_t)(r + g->v) * f->atlas.w + g->u + c];
    }
};

// A write onto the canvas: over ink only the colours 2..4 win.
void put(canvas &c, int y, int x, u8 v) {
    if (x < 0 || y < 0 || x >= CW || y >= c.h) return;
    u8 &p = c.px[y][x];
    // This lets parts overlap: a later body colour covers an earlier edge and opens the joint,
    // while a later edge never cuts into a body. A 1 put onto 3 leaves 3; a 3 put onto 1 gives 3.
    if (p && (v < 2 || v > 4)) return;
    p = v;
    c.w = std::max(c.w, x + 1);
}

// Rows r0 .. r0 + n - 1, columns c0 .. c1 of a letter to rows y.., columns x.. (mirrored: source
// column c lands at x + c1 - c).
void copy(canvas &c, const letter &l, int r0, int n, int c0, int c1, int y, int x, bool mirror = false) {
    for (int i = 0; i < n; i++)
        for (int s = c0; s <= c1; s++) {
            const u8 v = l.at(r0 + i, s);
            // With c0 = 0, c1 = 9 and x = 0, a mirrored column 9 lands at 0 and column 0 at 9.
            if (v) put(c, y + i, mirror ? x + c1 - s : x + s - c0, v);
        }
}
void whole(canvas &c, const letter &l) { copy(c, l, 0, l.g->h, 0, l.w() - 1, 0, 0); }

// Rows r0, r0 - 1, ..., r0 - n + 1, columns 0 .. c1 to canvas rows y, y + 1, ...
void copy_flip(canvas &c, const letter &l, int r0, int n, int c1, int y) {
    // Turns the part upside down without swapping left and right: r0 = 15, n = 3, y = 0 puts
    // source rows 15, 14, 13 at rows 0, 1, 2.
    for (int i = 0; i < n; i++)
        for (int s = 0; s <= c1; s++) {
            const u8 v = l.at(r0 - i, s);
            if (v) put(c, y + i, s, v);
        }
}

// Clears a rectangle; the ink left beside it gets an edge.
void cut(canvas &c, int x0, int x1, int y0, int y1) {
    x1 = std::min(x1, CW - 1);
    auto inside = [&](int x, int y) { return x >= x0 && x <= x1 && y >= y0 && y <= y1; };
    for (int y = std::max(0, y0); y <= y1 && y < c.h; y++)
        for (int x = std::max(0, x0); x <= x1; x++) c.px[y][x] = 0;
    // Runs after the clearing and tests the four direct neighbours: body that touches the
    // rectangle would otherwise end there without an edge.
    for (int y = 0; y < c.h; y++)
        for (int x = 0; x < CW; x++)
            if (c.px[y][x] >= 2 && c.px[y][x] <= 4 &&
                (inside(x - 1, y) || inside(x + 1, y) || inside(x, y - 1) || inside(x, y + 1)))
                c.px[y][x] = 1;
}

// The sign of each cross product tells on which side of that outline edge the point lies; a point
// inside never sees both signs. The corners must go around a convex shape in order, in either
// direction. A point exactly on an edge gives 0 and counts as inside.
bool in_quad(const quad &q, float px, float py) {
    bool neg = false, pos = false;
    for (int i = 0; i < 4; i++) {
        const int j = (i + 1) & 3;
        const float cross = (q.x[j] - q.x[i]) * (py - q.y[i]) - (q.y[j] - q.y[i]) * (px - q.x[i]);
        neg |= cross < 0, pos |= cross > 0;
    }
    return !(neg && pos);
}

// Fills the quadrilaterals with the body colour and rings them with the edge colour.
void strokes(canvas &c, std::initializer_list<quad> quads) {
    // All strokes enter one mask before anything is drawn, so no edge line runs through the place
    // where two of them meet. Pixels are sampled at their centres: a bar from y = 1 to y = 4 fills
    // rows 1, 2 and 3.
    bool body[MIVO_ART_FONT_MAX_H][CW] = {};
    for (int y = 0; y < c.h; y++)
        for (int x = 0; x < CW; x++)
            for (const quad &q : quads) body[y][x] |= in_quad(q, (float)x + 0.5f, (float)y + 0.5f);
    for (int y = 0; y < c.h; y++)
        for (int x = 0; x < CW; x++) {
            if (body[y][x]) {
                put(c, y, x, 4);
                continue;
            }
            bool ring = false;
            // Diagonal neighbours count too. A ring pixel off the canvas is lost, so a shape needs
            // one free pixel around it to be fully ringed.
            for (int yy = std::max(0, y - 1); yy <= std::min(c.h - 1, y + 1); yy++)
                for (int xx = std::max(0, x - 1); xx <= std::min(CW - 1, x + 1); xx++) ring |= body[yy][xx];
            if (ring) put(c, y, x, 1);
        }
}

// Body pixels on the border or beside transparency become edge.
void seal(canvas &c) {
    const canvas was = c;
    for (int y = 0; y < c.h; y++)
        for (int x = 0; x < c.w; x++) {
            const u8 p = was.px[y][x];
            if (p < 2 || p > 4) continue;
            // The right border is the written width c.w, not the canvas width.
            const bool border = y == 0 || y == c.h - 1 || x == 0 || x == c.w - 1;
            const bool open = (x > 0 && !was.px[y][x - 1]) || (x + 1 < CW && !was.px[y][x + 1]) ||
                              (y > 0 && !was.px[y - 1][x]) || (y + 1 < c.h && !was.px[y + 1][x]);
            if (border || open) c.px[y][x] = 1;
        }
}

// Half a turn within the written area: at width 20 and height 16 the pixel (2, 3) moves to (17,
// 12).
canvas turn(const canvas &c) {
    canvas t;
    t.w = c.w, t.h = c.h;
    for (int y = 0; y < c.h; y++)
        for (int x = 0; x < c.w; x++) t.px[c.h - 1 - y][c.w - 1 - x] = c.px[y][x];
    return t;
}

// Runs the recipes on one font. next_col points to the caller's first free atlas column and
// advances with each letter added; m is half the height, so at height 16 the lower half is rows
// 8..15.
struct composer {
    mivo_art_font *f;
    int *next_col;
    int h, m;

    bool has(char ch) const { return f->glyph[(int)ch].on; }
    letter L(char ch) const { return {f, &f->glyph[(int)ch]}; }
    canvas fresh() const {
        canvas c;
        c.h = h;
        return c;
    }

    void add(char ch, const canvas &c) {
        // A letter that is already there, is empty or no longer fits the atlas is passed over. It
        // then stays missing, and the recipes that need it skip themselves through their has
        // checks.
        if (has(ch) || c.w == 0 || *next_col + c.w > (int)f->atlas.w) return;
        for (int y = 0; y < c.h && y < (int)f->atlas.h; y++)
            memcpy(f->atlas.index + (size_t)y * f->atlas.w + *next_col, c.px[y], (size_t)c.w);
        // One empty column is left between letters: a letter of width 22 placed at column 100
        // moves the next one to 123.
        f->glyph[(int)ch] = {(u16)*next_col, 0, (u16)c.w, (u16)c.h, true, MIVO_ART_FONT_NONE, 0, 0};
        *next_col += c.w + 1;
    }

    // Builds B by squeezing the bowl of P into the upper half and reflecting it downwards.
    canvas b_from_p() const {
        canvas c = fresh();
        const letter p = L('P');
        int waist = 0;
        // Searches upwards for the lowest body pixel in the right half, the bottom of the bowl;
        // waist is the row just below it.
        for (int r = h - 1; r >= 1 && !waist; r--)
            for (int x = p.w() / 2; x < p.w(); x++)
                if (p.at(r, x) >= 2 && p.at(r, x) <= 4) {
                    waist = r + 1;
                    break;
                }
        copy(c, p, 0, 5, 0, p.w() - 1, 0, 0);
        // Rows between the top five and the bowl's end are left out. With h = 16, m = 8 and waist
        // = 10, P's rows 0..4 stay, rows 7..9 go to 5..7 and row 10 becomes the middle bar at 8.
        copy(c, p, waist - (m - 5), m - 5, 0, p.w() - 1, 5, 0);
        copy(c, p, waist, 1, 0, p.w() - 1, m, 0);
        // Reflects whole rows about the middle, transparent pixels included: at height 16 rows
        // 0..6 go to 15..9.
        for (int k = 0; h - 1 - k > m && k < m; k++) memcpy(c.px[h - 1 - k], c.px[k], CW);
        if (h - 1 - m > m) memcpy(c.px[m + 1], c.px[m], CW);
        // The reflected stem is overwritten with P's own lower stem, two columns short of the
        // width of I, so that the join to the lower bowl is kept.
        const int s = has('I') ? L('I').w() - 2 : p.w() / 2 - 2;
        for (int y = m + 1; y < h; y++)
            for (int x = 0; x < s && x < CW; x++) c.px[y][x] = p.at(y, x);
        return c;
    }

    // Narrows a wide O by taking columns out of the middle of its two side strokes, which keeps
    // the curves outside and inside them.
    canvas zero_from_o() const {
        canvas c = fresh();
        const letter o = L('O');
        const int w = o.w(), half = w / 2;
        int a = 0;
        while (a < half && !o.at(m, a)) a++;
        int end = a;
        while (end < half && o.at(m, end)) end++;
        if (a == half) end = half;
        // Middle of the left stroke as measured on row m; r below is the same for the right
        // stroke.
        const int l = end / 2;
        int b = w - 1;
        while (b > half && !o.at(m, b)) b--;
        int inner = b;
        while (inner > half && o.at(m, inner)) inner--;
        if (b == half) inner = half;
        const int r = (inner + 1 + w - 1) / 2;
        // k columns go from each side, which leaves 25 or 26. For w = 31, k is 3 and shift 1; with
        // l = 4 columns 3..5 are dropped, and the result is 25 wide. An O of up to 26 columns is
        // unchanged.
        const int k = w >= 24 ? (w - 25) / 2 : 0, shift = (w - 25) / 4;
        int out = 0;
        for (int x = 0; x < w; x++) {
            if (k > 0 && ((x >= l - shift && x < l - shift + k) || (x >= r - shift && x < r - shift + k))) continue;
            copy(c, o, 0, h, x, x, 0, out++);
        }
        // The dropped columns may have left body next to transparency.
        seal(c);
        return c;
    }

    // The closed lower half of 0 under the open upper half of C.
    canvas six() const {
        canvas c = fresh();
        const letter z = L('0'), cc = L('C');
        copy(c, z, m, h - m, 0, z.w() - 1, m, 0);
        copy(c, cc, 0, m, 0, cc.w() - 1, 0, 0);
        return c;
    }

    // The order carries dependencies: V comes before X and Y, X before K, U before J, Z before 2,
    // and 0 before 6 and 9. A recipe moved ahead of its source would be skipped when that source
    // was not cut from a word.
    void run() {
        const float hf = (float)h;
        if (!has('V')) {
            canvas c = fresh();
            strokes(c, {{{1, 9, 13, 9}, {1, 1, hf - 2, hf - 2}}, {{13, 21, 13, 9}, {1, 1, hf - 2, hf - 2}}});
            add('V', c);
        }
        if (!has('H') && has('I')) {
            canvas c = fresh();
            const letter i = L('I');
            const float iw = (float)i.w(), mf = (float)m;
            whole(c, i);
            copy(c, i, 0, i.g->h, 0, i.w() - 1, 0, i.w() + 3);
            // The bar reaches three columns into each stem so that its body covers their edges.
            // With I 9 wide, the second stem starts at 12 and the bar fills columns 6..14.
            strokes(c, {{{iw - 3, iw + 6, iw + 6, iw - 3}, {mf - 1, mf - 1, mf + 2, mf + 2}}});
            add('H', c);
        }
        if (!has('U') && has('I') && has('O')) {
            canvas c = fresh();
            const letter i = L('I'), o = L('O');
            // O's last column is left out so that its bowl ends where the right stem does: with O
            // 27 and I 9 wide, both end at column 25.
            copy(c, o, m + 1, h - 1 - m, 0, o.w() - 2, m + 1, 0);
            copy(c, i, 0, m + 1, 0, i.w() - 1, 0, 0);
            copy(c, i, 0, m + 1, 0, i.w() - 1, 0, o.w() - 1 - i.w());
            add('U', c);
        }
        if (!has('X') && has('V')) {
            canvas c = fresh();
            const letter v = L('V');
            copy(c, v, 0, m + 1, 0, v.w() - 1, 0, 0);
            // V's upper rows again, upside down. At height 16 rows 7..0 go to 8..15, and row 8 is
            // shared with the part above.
            copy_flip(c, v, h - 1 - m, h - m, v.w() - 1, m);
            add('X', c);
        }
        if (!has('Y') && has('V') && has('I')) {
            canvas c = fresh();
            const letter v = L('V'), i = L('I');
            copy(c, i, m - 1, h - m + 1, 0, i.w() - 1, m - 1, v.w() / 2 - i.w() / 2);
            copy(c, v, 0, m + 1, 0, v.w() - 1, 0, 0);
            add('Y', c);
        }
        if (!has('K') && has('I') && has('X')) {
            canvas c = fresh();
            const letter i = L('I'), x = L('X');
            whole(c, i);
            // Right half of X, pushed three columns into the stem to join them.
            copy(c, x, 0, x.g->h, x.w() / 2, x.w() - 1, 0, i.w() - 3);
            add('K', c);
        }
        if (!has('W') && has('M')) {
            canvas c = fresh();
            const letter mm = L('M');
            copy_flip(c, mm, h - 1, h, mm.w() - 1, 0);
            add('W', c);
        }
        if (!has('B') && has('P')) add('B', b_from_p());
        if (!has('F') && has('E') && has('I')) {
            canvas c = fresh();
            whole(c, L('E'));
            // Removes E's lower arm but not its stem, whose width is taken from I; at height 16
            // the cut covers rows 10..15.
            cut(c, L('I').w() - 1, CW - 1, 2 * h / 3, h - 1);
            add('F', c);
        }
        if (!has('J') && has('U')) {
            canvas c = fresh();
            whole(c, L('U'));
            // Takes away the upper left arm of U, leaving the hook below the middle.
            cut(c, 0, L('U').w() / 2 - 2, 0, m);
            add('J', c);
        }
        if (!has('Q') && has('O')) {
            canvas c = fresh();
            const float ow = (float)L('O').w();
            whole(c, L('O'));
            strokes(c, {{{0.55f * ow, 0.72f * ow, ow, 0.8f * ow}, {0.62f * hf, 0.55f * hf, hf - 1.5f, hf - 1.5f}}});
            add('Q', c);
        }
        if (!has('Z')) {
            canvas c = fresh();
            // The slant starts and ends inside the two bars, so the three strokes form one body.
            strokes(c, {{{1, 19, 19, 1}, {1, 1, 4, 4}},
                        {{1, 19, 19, 1}, {hf - 5, hf - 5, hf - 1, hf - 1}},
                        {{11, 19, 9, 1}, {3.5f, 3.5f, hf - 4, hf - 4}}});
            add('Z', c);
        }
        if (!has('0') && has('O')) add('0', zero_from_o());
        if (!has('1') && has('I')) {
            canvas c = fresh();
            whole(c, L('I'));
            add('1', c);
        }
        if (!has('2') && has('S') && has('Z')) {
            canvas c = fresh();
            const letter z = L('Z'), s = L('S');
            copy(c, z, m, h - m, 0, z.w() - 1, m, 0);
            // S's lower half turned upside down gives the top curve; it meets the base of Z on row
            // m.
            copy_flip(c, s, h - 1, m + 1, s.w() - 1, 0);
            add('2', c);
        }
        if (!has('3') && has('E')) {
            canvas c = fresh();
            const letter e = L('E');
            copy(c, e, 0, e.g->h, 0, e.w() - 1, 0, 0, true);
            add('3', c);
        }
        if (!has('4')) {
            canvas c = fresh();
            const float k = 0.62f * hf;
            strokes(c, {{{13, 20, 20, 13}, {1, 1, hf - 1, hf - 1}},
                        {{13, 18, 8, 3}, {1, 1, k, k}},
                        {{3, 20, 20, 3}, {k - 3.5f, k - 3.5f, k, k}}});
            add('4', c);
        }
        if (!has('5') && has('I') && has('E') && has('S')) {
            canvas c = fresh();
            const letter i = L('I'), e = L('E'), s = L('S');
            copy(c, s, m - 1, h - m + 1, 0, s.w() - 1, m - 1, 0);
            copy(c, i, 0, m, 0, i.w() - 1, 0, 0);
            // Only the top arm of E, without most of its stem, overlapping the short stem by three
            // columns.
            copy(c, e, 0, 5, i.w() - 3, e.w() - 1, 0, i.w() - 3);
            add('5', c);
        }
        if (has('C') && has('0')) {
            if (!has('6')) add('6', six());
            // Turns a freshly built 6, even when the font has a 6 of its own from the words.
            if (!has('9')) add('9', turn(six()));
        }
        if (!has('7')) {
            canvas c = fresh();
            strokes(c, {{{1, 19, 19, 1}, {1, 1, 4, 4}}, {{11, 19, 10, 3}, {3.5f, 3.5f, hf - 1, hf - 1}}});
            add('7', c);
        }
        if (!has('8') && has('E')) {
            canvas c = fresh();
            const letter e = L('E');
            copy(c, e, 0, e.g->h, 0, e.w() / 2, 0, 0);
            // The two halves share two columns: for E 20 wide, columns 0..10 are followed by their
            // mirror image at 9..19.
            copy(c, e, 0, e.g->h, 0, e.w() / 2, 0, e.w() / 2 - 1, true);
            add('8', c);
        }
    }
};

}  // namespace

void art_font_compose(mivo_art_font *f, int *next_col) {
    // The canvas has MIVO_ART_FONT_MAX_H rows, so a taller font is left as it is. next_col must
    // point to a valid column; it is not checked here.
    if (!f || !f->atlas.index || f->height <= 0 || f->height > MIVO_ART_FONT_MAX_H) return;
    composer c{f, next_col, f->height, f->height / 2};
    c.run();
}
