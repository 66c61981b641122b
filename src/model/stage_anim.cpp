// stage_anim.cpp -- texel moves and palette cyclers over the renderer's texture table.
#include "model/stage_anim.h"

#include <cstring>

#include "format/assets.h"
#include "gfx/gfx.h"

namespace {

constexpr u32 TIM_MAGIC = 0x10;
constexpr u32 TIM_HAS_CLUT = 8;
// Covers the header fields read_rows takes before it knows the palette's size, the last of them at
// offset 18.
constexpr u32 TIM_MIN = 28;
// A row copy takes 16 colours, so a narrower palette would run into the row after it.
constexpr u32 CLUT_MIN_WIDTH = 16;

const mivo_stage_def *stage_def(const char *code) {
    const mivo_content *c = mivo_content_get();
    if (!code || !code[0] || !c->loaded) return nullptr;
    for (int i = 0; i < c->stage_count && i < MIVO_STAGES_MAX; i++)
        if (!strcmp(c->stage[i].code, code)) return &c->stage[i];
    return nullptr;
}

// The texture id of the stage TIM whose archive entry is res; 0 without one.
u32 texture_of(const mivo_stage *st, int res) {
    // A negative res turns into a huge unsigned value here and matches no ordinary entry index.
    for (int i = 0; st && i < st->tim_count && i < MIVO_STAGE_TIMS; i++)
        if (st->tims[i].res_index == (u32)res) return st->tim_texture[i];
    return 0;
}

// Reads `count` palette rows from `row` of archive entry res into out (16 colours each).
bool read_rows(mivo_archive *ar, int res, int row, int count, u16 *out) {
    if (!ar) return false;
    if (mivo_archive_kind(ar, (u32)res) == MIVO_ENTRY_TEXTURE) {
        mivo_texture t{};
        if (!mivo_archive_texture(ar, (u32)res, &t)) return false;
        // Rows of a decoded texture lie 256 colours apart, however few are used; only the first 16
        // of each are copied.
        bool ok = t.clut && row + count <= (int)t.clut_count;
        for (int n = 0; ok && n < count; n++)
            memcpy(out + MIVO_CLUT_ROW_COLOURS * n, t.clut + 256 * (size_t)(row + n), 2 * MIVO_CLUT_ROW_COLOURS);
        // The colours are already in out, so the texture is released on success and failure alike.
        mivo_texture_free(&t);
        return ok;
    }
    u32 size = 0;
    const u8 *d = mivo_archive_raw(ar, (u32)res, &size);
    if (!d || size < TIM_MIN || rd32(d) != TIM_MAGIC || !(rd32(d + 4) & TIM_HAS_CLUT)) return false;
    u32 w = rd16(d + 16), h = rd16(d + 18);
    if (w < CLUT_MIN_WIDTH) return false;
    for (int i = 0; i < count; i++) {
        u32 n = (u32)(row + i);
        // The bytes needed are 20 before the colours, n full rows and 32 for this row's 16
        // colours: row 3 of a 16-wide palette needs 96 + 52 = 148. A negative row becomes huge as
        // unsigned and fails against h. Rows copied before a failure stay in out.
        if (n >= h || (u64)size < (u64)n * w * 2 + 52) return false;
        const u8 *p = d + 20 + (size_t)n * w * 2;
        for (int k = 0; k < MIVO_CLUT_ROW_COLOURS; k++) out[MIVO_CLUT_ROW_COLOURS * i + k] = rd16(p + 2 * k);
    }
    return true;
}

// The source a cycler shows at time t, or -1 for no change.
int cycler_source(const mivo_clut_cycler &c, s32 t) {
    int nsrc = c.nsrc < (int)MIVO_ANIM_SOURCES ? (int)c.nsrc : (int)MIVO_ANIM_SOURCES;
    if (nsrc <= 0) return -1;
    // With a step of 4 and 3 sources, t = 0, 4, 8, 12 give 0, 1, 2, 0, and the times between give
    // no change.
    if (c.step) return t % c.step == 0 ? (int)((t / c.step) % nsrc) : -1;
    s32 period = 0;
    for (int j = 0; j < nsrc; j++) period += c.delta[j];
    if (period < 1) return -1;
    t %= period;
    s32 sum = 0;
    for (int j = 0; j < nsrc; j++) {
        // Without a step, delta[j] is how long source j stays. Deltas 5, 3, 2 make a period of 10,
        // with changes at t = 0, 5 and 8. Only the exact time of a change matches.
        if (sum == t) return j;
        sum += c.delta[j];
    }
    return -1;
}

}  // namespace

namespace {

// One of a stage definition's row tables: its rows into out and its count (clamped to N).
template <typename T, size_t N>
int stage_rows(const char *code, T (mivo_stage_def::*rows)[N], int mivo_stage_def::*count, const T **out) {
    if (out) *out = nullptr;
    const mivo_stage_def *s = stage_def(code);
    if (!s || s->*count <= 0) return 0;
    if (out) *out = s->*rows;
    return s->*count < (int)N ? s->*count : (int)N;
}

}  // namespace

int mivo_stage_anim_for(const char *code, const mivo_clut_cycler **out) {
    return stage_rows(code, &mivo_stage_def::cyclers, &mivo_stage_def::cycler_count, out);
}

int mivo_stage_texel_for(const char *code, const mivo_texel_move **out) {
    return stage_rows(code, &mivo_stage_def::texel, &mivo_stage_def::texel_count, out);
}

bool mivo_stage_anim_init(mivo_stage_anim *a, const char *code, const mivo_stage *st) {
    if (!a) return false;
    memset(a, 0, sizeof *a);
    // -1 means no frame handled and no tier reached yet; a 0 would make frame 0 look already done.
    a->tier_frame = a->last_frame = -1;
    for (auto &row : a->row_of)
        for (int &k : row) k = -1;
    a->texel_count = mivo_stage_texel_for(code, &a->texel);
    a->count = mivo_stage_anim_for(code, &a->cyc);
    if (a->count > MIVO_STAGE_ANIM_CYCLERS) a->count = MIVO_STAGE_ANIM_CYCLERS;
    // Starting at 1 keeps the allocation from being empty when no cycler has a source. One row
    // from 4 sources and two rows from 3 make 1 + 4 + 6 = 11.
    int total = 1;
    for (int c = 0; c < a->count; c++) total += (a->cyc[c].rows ? a->cyc[c].rows : 1) * a->cyc[c].nsrc;
    if (a->count > 0) {
        a->rows = (u16 *)mivo_calloc((size_t)total * MIVO_CLUT_ROW_COLOURS, sizeof(u16));
        if (!a->rows) {
            // Without memory the cyclers are dropped, but the texel moves need no buffer and still
            // run.
            a->count = 0;
            return a->texel_count > 0;
        }
    }
    mivo_archive *ar = st ? st->archive : nullptr;
    for (int c = 0; c < a->count; c++) {
        const mivo_clut_cycler &cy = a->cyc[c];
        int per = cy.rows ? cy.rows : 1;
        for (int k = 0; k < cy.nsrc && k < MIVO_ANIM_SOURCES; k++) {
            if (a->rows_count + per > total) break;
            // A source that cannot be read keeps its -1 in row_of, and the next one overwrites
            // whatever it left in the buffer.
            if (!read_rows(ar, cy.src[k].res, cy.src[k].row, per, a->rows + (size_t)a->rows_count * MIVO_CLUT_ROW_COLOURS))
                continue;
            a->row_of[c][k] = a->rows_count;
            a->rows_count += per;
        }
    }
    return a->count > 0 || a->texel_count > 0;
}

// Zeroed counts make a later mivo_stage_anim_frame return at once.
void mivo_stage_anim_free(mivo_stage_anim *a) {
    if (!a) return;
    mivo_free(a->rows);
    memset(a, 0, sizeof *a);
}

void mivo_stage_anim_frame(mivo_stage_anim *a, const mivo_stage *st, mivo_renderer *r, int frame, int tier) {
    // Drawing the same frame again does nothing. Moves and palette changes match exact frames, so
    // a frame number that is skipped loses the changes due on it.
    if (!a || (a->count <= 0 && a->texel_count <= 0) || frame < 0 || frame == a->last_frame) return;
    a->last_frame = frame;
    for (int i = 0; i < a->texel_count; i++) {
        const mivo_texel_move &m = a->texel[i];
        // Period 60 with frame 10 moves at 10, 70, 130; without a period the move happens once.
        int at = m.period ? frame % m.period : frame;
        if (at != m.frame) continue;
        u32 id = texture_of(st, m.res);
        if (!id) continue;
        // Only x positions and the width are scaled to texels; y and height are already in lines.
        int px = m.pxscale;
        mivo_gfx_texture_copy_block(r, id, m.sx * px, m.sy, m.dx * px, m.dy, m.w * px, m.h);
    }
    // Latched the first time the tier passes 1; a later drop does not clear it. It comes before
    // the hold test, so the moment is recorded even while palettes are held.
    if (tier > 1 && a->tier_frame < 0) a->tier_frame = frame;
    // Time goes on during a hold: after it, a cycler's palette changes when its next change falls
    // due.
    if (a->clut_held) return;
    for (int c = 0; c < a->count; c++) {
        const mivo_clut_cycler &cy = a->cyc[c];
        s32 t = frame;
        if (cy.trigger_tier) {
            if (a->tier_frame < 0) continue;
            t = frame - a->tier_frame;
        }
        // With the tier reached at frame 300, first = 10 and after = 20, the cycle starts at frame
        // 330.
        t -= (s32)cy.first + cy.after;
        if (t < 0) continue;
        int k = cycler_source(cy, t);
        // A source that was not loaded leaves the previous palette showing.
        if (k < 0 || a->row_of[c][k] < 0) continue;
        u32 id = texture_of(st, cy.dst_res);
        if (!id) continue;
        int per = cy.rows ? cy.rows : 1;
        for (int i = 0; i < per; i++)
            mivo_gfx_texture_set_clut_row(r, id, (u32)(cy.dst_row + i),
                                          a->rows + (size_t)(a->row_of[c][k] + i) * MIVO_CLUT_ROW_COLOURS,
                                          MIVO_CLUT_ROW_COLOURS);
    }
}
