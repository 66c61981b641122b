// setup_textures.h -- the textures stage scripts and the attacks ask the set-up for (two stage
// TIMs composed, archive pictures, the common sheet, palette rows) and the bounded readers of the
// TIM bytes behind them. Main thread only; textures belong to the set-up's renderer.
#pragma once

#include "game/battle.h"

// The four services below as the stage scripts' texture rows reach them; every set-up made by
// mivo_setup_init carries them.
const mivo_stage_textures *mivo_setup_stage_textures(void);
// Textures for stage scripts; 0 when there is none.
u32 mivo_setup_composed_texture(mivo_battle_setup *s, int image_tim, int clut_tim);
// Stage TIM image_tim's pixels with clut_tim's palette (its palette rows when it decodes as a
// texture, else its bytes read as a palette TIM), uploaded and not cached; 0 when either fails.
u32 mivo_setup_compose_texture(mivo_battle_setup *s, int image_tim, int clut_tim);
u32 mivo_setup_archive_texture(mivo_battle_setup *s, const char *path, int index);
u32 mivo_setup_common_texture(mivo_battle_setup *s);
// The sheet attacks' common quads sample: the common sheet, else the engine's plain sheet
// (mivo_plain_sheet), looked for once and kept with the set-up.
u32 mivo_setup_attack_common_texture(mivo_battle_setup *s);
// 16 colours (RGB555 as stored) of palette row `row` of stage TIM `tim`.
bool mivo_setup_stage_clut_row(mivo_battle_setup *s, int tim, int row, u16 out[16]);

// The byte readers behind them, for TIM bytes from outside:
// row `row` of a TIM's palette (magic 16, palette flag, width >= 16, row below the height, the
// bytes reaching the row's 16 colours).
bool mivo_tim_clut_row(const u8 *tim, size_t n, int row, u16 out[16]);
// The palette of a palette TIM (magic 16, palette flag, width > 15, height > 0, 2 x w x h bytes
// present) as `height` rows of 256 colours into t (its old palette freed); false changes nothing.
bool mivo_palette_tim_apply(mivo_texture *t, const u8 *tim, size_t n);
// The common sheet's palette TIM (width 16, at least 24 bytes, h rows, 1 <= h <= t's rows, 20 +
// 32 x h bytes present) laid over the first 16 colours of t's rows 0..h-1; false changes nothing.
bool mivo_common_sheet_palette(mivo_texture *t, const u8 *tim, size_t n);
// "DFS1/G_COMM_E.DFS" entry 1 with entry 4's palette laid over it; without that archive (no
// disc) a mod's picture of the entry (at most MIVO_ATTACK_SHEET_SIDE square); false when neither.
bool mivo_common_sheet(mivo_assets *assets, mivo_texture *out);
// The engine's own attack sheet, for an effect whose sheet the game's data and the mods lack:
// MIVO_ATTACK_SHEET_SIDE square, every texel a light grey with the semi-transparency bit, so
// each quad shows in its own shade and blend. False without memory.
bool mivo_plain_sheet(mivo_texture *out);
// An attack sheet is sampled by byte texel coordinates: nothing past this side is reached.
enum { MIVO_ATTACK_SHEET_SIDE = 256 };

// The first texture entry that decodes as an indexed 256 x 256 picture with a palette; -1 none.
int mivo_char_atlas_entry(mivo_archive *ar);
