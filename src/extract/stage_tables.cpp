// stage_tables.cpp -- light retargets and named tables of the stage overlays. An address of the
// overlay is mapped to the current edition by itself; a byte outside the body reads 0.
#include "extract/stage_tables.h"

#include "extract/stage_run.h"

#include <cstdio>
#include <cstring>

namespace {

struct retarget_site {
    const char *code;
    mivo_light_trigger trigger;
    u32 colour, matrix, euler;  // tables of the three lights' targets; 0: none
    s32 interval;
    u32 beat;                   // the instruction whose immediate is the beat; 0: none
};

constexpr retarget_site RETARGETS[] = {
    {"NIVA", MIVO_LR_TIER1, 0, 0x801E2998, 0x801E29F8, 60, 0},
    {"NIVA", MIVO_LR_TIER_NOT1, 0, 0x801E2A40, 0, 60, 0},
    {"ZEFA", MIVO_LR_TIER1, 0x801E47C0, 0x801E47CC, 0x801E482C, 60, 0},
    {"ZEFA", MIVO_LR_TIER_NOT1, 0x801E4874, 0x801E4880, 0x801E48E0, 60, 0},
    {"ZEFA", MIVO_LR_PROP, 0x801E4928, 0x801E4934, 0, 60, 0},
    {"LIRO", MIVO_LR_TIER1, 0x801E392C, 0x801E3938, 0, 60, 0},
    {"LIRO", MIVO_LR_TIER_NOT1, 0x801E3998, 0x801E39A4, 0x801E3A04, 60, 0},
    {"GOTA", MIVO_LR_TIER_NOT1, 0x801E4DBC, 0x801E4DC8, 0x801E4E28, 60, 0},
    {"SAVU", MIVO_LR_TIER_NOT1, 0, 0x801E356C, 0, 60, 0},
    {"MEKA", MIVO_LR_TIER1, 0x801E4984, 0x801E4990, 0x801E49F0, 60, 0},
    {"MEKA", MIVO_LR_TIER_NOT1, 0x801E4A38, 0x801E4A44, 0x801E4AA4, 60, 0},
    {"TUMI", MIVO_LR_TIER2_LATE, 0x801E4518, 0x801E4524, 0x801E4584, 60, 0x801E2F88},
    {"TUMI", MIVO_LR_TIER2_EARLY, 0x801E45CC, 0x801E45D8, 0x801E4638, 60, 0x801E2F88},
    {"ORVO", MIVO_LR_FLICKER_A, 0, 0x801E4974, 0, 4, 0},
    {"ORVO", MIVO_LR_FLICKER_B, 0, 0x801E4A1C, 0, 4, 0},
};

struct table_site {
    const char *code, *name;
    u32 addr;
    int count, elem, stride;
};

constexpr table_site TABLES[] = {
    {"GOTA", "pano_a_sprite_pos", 0x801E4EF4, 4, 2, 2},
    {"GOTA", "pano_a_sprite_uv", 0x801E4EFC, 8, 2, 2},
    {"GOTA", "pano_a_points", 0x801E4F0C, 36, 2, 2},
    {"GOTA", "pano_a_quad_idx", 0x801E4F54, 20, 1, 1},
    {"GOTA", "pano_a_quad_row", 0x801E4F68, 5, 1, 1},
    {"GOTA", "pano_a_quad_uv", 0x801E4F70, 20, 1, 2},
    {"GOTA", "pano_b_tile_pos", 0x801E4F98, 8, 2, 2},
    {"GOTA", "pano_b_sprite_pos", 0x801E4FA8, 4, 2, 2},
    {"GOTA", "pano_b_sprite_uv", 0x801E4FB0, 8, 2, 2},
    {"GOTA", "pano_b_points", 0x801E4FC0, 24, 2, 2},
    {"GOTA", "pano_b_quad_idx", 0x801E4FF0, 16, 1, 1},
    {"GOTA", "pano_b_quad_row", 0x801E5000, 4, 1, 1},
    {"GOTA", "pano_b_quad_uv", 0x801E5004, 16, 1, 2},
    {"KUZ", "pano_a_points", 0x801E3FA4, 54, 2, 2},
    {"KUZ", "pano_a_quad_idx", 0x801E4010, 40, 1, 1},
    {"KUZ", "pano_a_quad_row", 0x801E4038, 20, 1, 1},
    {"KUZ", "pano_a_quad_rec", 0x801E404C, 50, 2, 2},
    {"KUZ", "pano_b_points", 0x801E40B0, 48, 2, 2},
    {"KUZ", "pano_b_quad_idx", 0x801E4110, 36, 1, 1},
    {"KUZ", "pano_b_quad_row", 0x801E4134, 18, 1, 1},
    {"KUZ", "pano_b_quad_rec", 0x801E4148, 45, 2, 2},
    {"ZEFA", "pano_a_points", 0x801E4A44, 28, 2, 2},
    {"ZEFA", "pano_a_quad_idx", 0x801E4A7C, 24, 1, 1},
    {"ZEFA", "pano_a_quad_row", 0x801E4A95, 6, 1, 2},
    {"ZEFA", "pano_a_quad_rec", 0x801E4AA0, 30, 2, 2},
    {"ZEFA", "pano_b_points", 0x801E4ADC, 28, 2, 2},
    {"ZEFA", "pano_b_quad_idx", 0x801E4B14, 24, 1, 1},
    {"ZEFA", "pano_b_quad_row", 0x801E4B2D, 6, 1, 2},
    {"ZEFA", "pano_b_quad_rec", 0x801E4B38, 30, 2, 2},
    {"ZEFA", "clear_colours", 0x801E4B74, 6, 2, 2},
    {"MEKA", "pano_na_points", 0x801E4BD4, 12, 2, 2},
    {"MEKA", "pano_na_quad_idx", 0x801E4BEC, 8, 1, 1},
    {"MEKA", "pano_na_quad_row", 0x801E4BF4, 2, 1, 1},
    {"MEKA", "pano_nb_points", 0x801E4BF8, 20, 2, 2},
    {"MEKA", "pano_nb_quad_idx", 0x801E4C20, 16, 1, 1},
    {"MEKA", "pano_nb_quad_row", 0x801E4C30, 4, 1, 1},
    {"QUEX", "pano_a_points", 0x801E5D94, 52, 2, 2},
    {"QUEX", "pano_a_quad_idx", 0x801E5DFC, 40, 1, 1},
    {"QUEX", "pano_a_quad_row", 0x801E5E24, 10, 1, 1},
    {"QUEX", "pano_b_points", 0x801E5E30, 54, 2, 2},
    {"QUEX", "pano_b_quad_idx", 0x801E5E9C, 40, 1, 1},
    {"QUEX", "pano_b_quad_row", 0x801E5EC4, 10, 1, 1},
    {"QUEX", "walker_node", 0x801E5B6C, 12, 1, 4},
    {"QUEX", "walker_row", 0x801E5B6E, 12, 1, 4},
    {"QUEX", "walker_smoke_cell", 0x801E5B9C, 64, 2, 2},
    {"QUEX", "walker_cue", 0x801E5C1C, 5, 2, 2},
    {"QUEX", "walker_flash_bk", 0x801E5ED0, 3, 1, 1},
    {"QUEX", "walker_flash_col", 0x801E5ED4, 16, 2, 2},
};

// The byte of the overlay body at a PAL address; 0 outside the body.
u8 ovl_u(const u8 *dbi, size_t size, u32 pal) {
    const u32 off = mivo_ra(pal) - mivo_ra(stage_run::OVERLAY);
    const size_t body = size - MIVO_DBI_HEADER;
    return off < body ? dbi[MIVO_DBI_HEADER + off] : 0;
}

u16 ovl_u16(const u8 *dbi, size_t size, u32 pal) {
    return (u16)(ovl_u(dbi, size, pal) | ovl_u(dbi, size, pal + 1) << 8);
}

void ovl_s16(const u8 *dbi, size_t size, u32 pal, s16 *out, int n) {
    for (int i = 0; i < n; i++) out[i] = (s16)ovl_u16(dbi, size, pal + 2u * (u32)i);
}

bool same_code(const char *a, const char *b) { return a && b && strcmp(a, b) == 0; }

}  // namespace

int mivo_extract_light_retargets(const u8 *dbi, size_t dbi_size, const char *code, mivo_light_retarget *out,
                                 int max) {
    if (!stage_run::is_overlay(dbi, dbi_size) || !out) return 0;
    static const u32 SOURCE[3] = {1, 2, 0};
    int found = 0;
    for (const retarget_site &r : RETARGETS) {
        if (found >= max) break;
        if (!same_code(r.code, code)) continue;
        mivo_light_retarget &t = out[found++];
        memset(&t, 0, sizeof t);
        t.code = code;  // the caller's code outlives the rows it is handed
        t.trigger = r.trigger;
        t.interval = r.interval;
        t.blends = (r.colour ? MIVO_LR_COLOUR : 0) | (r.matrix ? MIVO_LR_MATRIX : 0) | (r.euler ? MIVO_LR_EULER : 0);
        t.nkeys = 3;
        if (r.beat) t.beat = (s16)ovl_u16(dbi, dbi_size, r.beat);
        for (int k = 0; k < 3; k++) {
            const u32 s = SOURCE[k];
            mivo_light_key &key = t.key[k];
            if (r.colour)
                for (u32 i = 0; i < 3; i++) key.bk[i] = ovl_u(dbi, dbi_size, r.colour + 4 * s + i);
            if (r.matrix) ovl_s16(dbi, dbi_size, r.matrix + 32 * s, key.lcm, 9);
            if (r.euler) {
                ovl_s16(dbi, dbi_size, r.euler + 24 * s, key.e0, 3);
                ovl_s16(dbi, dbi_size, r.euler + 24 * s + 16, key.e2, 3);
            }
        }
    }
    return found;
}

int mivo_extract_stage_tables(const u8 *dbi, size_t dbi_size, const char *code, mivo_table_def *out, int max) {
    if (!stage_run::is_overlay(dbi, dbi_size) || !out) return 0;
    int found = 0;
    for (const table_site &r : TABLES) {
        if (found >= max) break;
        if (!same_code(r.code, code) || r.count > MIVO_CONTENT_TABLE_VALUES) continue;
        mivo_table_def &t = out[found++];
        memset(&t, 0, sizeof t);
        snprintf(t.name, sizeof t.name, "%s", r.name);
        t.count = r.count;
        for (int k = 0; k < r.count; k++) {
            const u32 a = r.addr + (u32)(k * r.stride);
            const u16 v = r.elem == 2 ? ovl_u16(dbi, dbi_size, a) : ovl_u(dbi, dbi_size, a);
            t.v16[k] = v;
            t.v8[k] = (u8)v;
        }
    }
    return found;
}
