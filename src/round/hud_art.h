// hud_art.h -- the battle HUD in the disc's own artwork: an atlas built at load from the HUD
// sheet and page (art keys "hud_sheet", "hud_page", "no_pad"), each dancer's name picture, and
// the picture coordinates read from the game's executable (the table addresses are the art keys
// "hud_exe" and, on editions with the Japanese art set, "hud_exe_ja"). Drawing the banners,
// prompts, stock, level plates, combos, the finale flash and the battle's sprites and rings.
//
// One record per run, owned by the shell; a missing executable, sheet or page leaves the
// matching textures 0 and every draw that needs them does nothing (the art-free HUD takes
// over). Every cell read from outside bytes is checked against its picture before it is kept.
// Loading and drawing keep no module state. Main thread only.
#pragma once

#include "util/zobranavelisk.h"

struct mivo_renderer;
struct mivo_assets;
struct mivo_archive;
struct mivo_texture;
struct mivo_battle_state;
struct mivo_settings;
struct mivo_scene;

enum {
    MIVO_HUD_ART_CLUT_ROW = 6,   // the sheet's palette row of banners, words and digits
    MIVO_HUD_ART_NAMES = 64,     // dancers with a name picture
    MIVO_HUD_ART_RUNS = 16,      // ink runs (and capital letters) a banner word may have
    MIVO_HUD_ART_CUT_ROWS = 17,  // rows of a banner cell searched for ink
    MIVO_HUD_ART_T = 39,         // coordinates of the per-language cell table
};

// Indices into the integers of art key "hud_exe" (addresses in the executable).
enum {
    MIVO_HUD_EXE_NAMES = 0,      // the name table: 5 bytes per roster dancer
    MIVO_HUD_EXE_STOCK = 1,      // 4 signed stock frames
    MIVO_HUD_EXE_COMBO = 2,      // 7 x 4 combo cells
    MIVO_HUD_EXE_CELLS = 3,      // international: the cell table, entry j at 8 j + language
    MIVO_HUD_EXE_CD_U = 4,       // international: 10-byte tables of the digit cells
    MIVO_HUD_EXE_CD_W = 5,
    MIVO_HUD_EXE_RB_U = 6,
    MIVO_HUD_EXE_RB_W = 7,
    MIVO_HUD_EXE_DIGIT_U = 3,    // Japanese art: the shared digit u table
    MIVO_HUD_EXE_KEYS = 8,
};

// Indices into the integers of art key "hud_exe_ja": addresses of instruction words whose low
// bytes are the coordinates.
enum {
    MIVO_HUD_JA_DRAW = 0, MIVO_HUD_JA_OVER, MIVO_HUD_JA_LOSE, MIVO_HUD_JA_READY, MIVO_HUD_JA_GO,
    MIVO_HUD_JA_WINS, MIVO_HUD_JA_CD_LABEL, MIVO_HUD_JA_RB_LABEL,  // 4 words each
    MIVO_HUD_JA_CD_V, MIVO_HUD_JA_RB_V, MIVO_HUD_JA_CD_W1, MIVO_HUD_JA_CD_W, MIVO_HUD_JA_RB_W1,
    MIVO_HUD_JA_RB_W, MIVO_HUD_JA_KEYS
};

// Cells are {u, v, w, h} bytes in the sheet unless said.
struct mivo_hud_art {
    u32 tex;                        // the sheet; 0: the art is not loaded
    u8 combo_glyph[7][4];           // [0..2] the numbers 2..4, [4..6] 5..7
    u8 b_draw[4], b_over[4], b_lose[4], b_ready[4], b_go[4], b_wins[4];
    u32 tex_lvl;                    // the page with the level palette
    u32 tex_no_pad;
    int no_pad_w, no_pad_h;
    s8 stock_frame[4];              // the stock icon's frame for each beat of the bar
    u32 tex_btn;                    // the page with the button palette
    u32 tex_fx;                     // the page with the effects palette
    u8 cd_label[3];                 // u, v, w
    u8 cd_digit_v;
    u8 cd_digit_u[10], cd_digit_w[10];
    u8 cd_digit_v_low;              // not 0: the row of the digits 0..7
    u32 name_tex[MIVO_HUD_ART_NAMES];
    u16 name_w[MIVO_HUD_ART_NAMES]; // 0: no name picture
    u8 name_u[MIVO_HUD_ART_NAMES], name_v[MIVO_HUD_ART_NAMES], name_row[MIVO_HUD_ART_NAMES];
    u8 rb_label[4];
    u8 rb_digit_v;
    u8 rb_digit_u[10], rb_digit_w[10];
    u8 letter_u[26], letter_v[26], letter_w[26];  // A..Z cut from the banners; 0 width: none
};

// ---- Loading ----------------------------------------------------------------------------------

// Builds the atlas; with no executable or no sheet the record stays zero.
void mivo_hud_art_load(mivo_hud_art *a, mivo_assets *assets, mivo_renderer *r);
// Frees every texture and zeroes the record; null is allowed.
void mivo_hud_art_free(mivo_hud_art *a, mivo_renderer *r);
bool mivo_hud_art_ready(const mivo_hud_art *a);

// The cells and names read from an executable of `size` bytes (an open view, see game/exe.h),
// with the sheet's index pixels (sw x sh, may be null) for cutting letters; the textures are
// not touched. Names are kept only where the decoded name texture fits (mivo_hud_art_name_fits).
// Exposed for the tests; mivo_hud_art_load calls it.
struct mivo_exe;
void mivo_hud_art_read_exe(mivo_hud_art *a, const mivo_exe *e, const u8 *sheet_index, int sw, int sh);
// A name record (u, v, texture entry less 3, palette row, width) fits texture t.
bool mivo_hud_art_name_fits(const u8 rec[5], const mivo_texture *t);

// The palette entry `tim` (n bytes) applied to a decoded page: when it is a TIM with a 16-colour
// CLUT of N > 0 rows, the page has at least N palette rows and the bytes hold them, row i of the
// page takes its first 16 colours from CLUT row i. False (the page unchanged) otherwise.
bool mivo_hud_art_apply_palette(mivo_texture *page, const u8 *tim, size_t n);
// Entry `page` of archive ar decoded, given palette entry pal_sub (as above) and uploaded; 0
// when the page does not decode.
u32 mivo_hud_art_page_with_palette(mivo_archive *ar, mivo_renderer *r, int page, int pal_sub);
// Cuts the letters of `word` (its capitals, marks "!" and "?") from the ink runs of the cell
// (u, v, w) of a sw x sh index picture; the number of letters given a width (0 when the cell
// does not fit, has no ink or its runs do not match the word).
int mivo_hud_art_cut_letters(mivo_hud_art *a, const u8 *index, int sw, int sh, int u, int v, int w,
                             const char *word);

// The HUD page with the button or the effects palette, uploaded apart for the front end; 0 when
// "hud_page" names fewer than 3 pictures or its archive is missing.
u32 mivo_hud_art_icon_page(mivo_assets *assets, mivo_renderer *r);
u32 mivo_hud_art_fx_page(mivo_assets *assets, mivo_renderer *r);

// ---- Measures ---------------------------------------------------------------------------------

// The width of text in cut letters: 12 a space, each letter its width less 2 after a letter;
// -1 for any character that is neither a space nor a cut letter.
int mivo_hud_art_word_width(const mivo_hud_art *a, const char *text);
// The width of dancer m's name picture, 0 when none.
int mivo_hud_art_name_width(const mivo_hud_art *a, int m);
// Where the winner's name and WINS stand on the 512-wide composition.
void mivo_hud_art_wins_layout(const mivo_hud_art *a, int name_width, int *name_x, int *wins_x);

// ---- Drawing (positions are picture coordinates; the composition's left edge is origin x) ----

void mivo_hud_art_draw(const mivo_hud_art *a, mivo_renderer *r, const mivo_battle_state *b,
                       const mivo_settings *settings);
// Countdown digit n centred at hud.banner_y[0]; false when not loaded, n outside 0..9 or the
// digit has no width.
bool mivo_hud_art_draw_count(const mivo_hud_art *a, mivo_renderer *r, int n);
// The battle's spark sprites and glow rings seen through the scene's camera.
void mivo_hud_art_draw_fx(const mivo_hud_art *a, mivo_renderer *r, const mivo_scene *sc, const mivo_battle_state *b);
void mivo_hud_art_draw_fx_rings(mivo_renderer *r, const mivo_scene *sc, const mivo_battle_state *b);
// One prompt row (steps[0..len)) from x (counted from origin x) and its six beat markers.
void mivo_hud_art_prompt_row(const mivo_hud_art *a, mivo_renderer *r, int side, const u8 *steps, int len, int x,
                             int y, int clut_btn, int clut_dir, int done);
void mivo_hud_art_markers(const mivo_hud_art *a, mivo_renderer *r, int x, int y, bool hi, bool hi5, bool off);
// Single cells of the button page, the stock icon, the level plate and the no-controller
// picture, for the front end's screens.
void mivo_hud_art_icon(const mivo_hud_art *a, mivo_renderer *r, int x, int y, int u, int v, int row);
void mivo_hud_art_stock_icon(const mivo_hud_art *a, mivo_renderer *r, int x, int y, bool lit);
void mivo_hud_art_level_plate(const mivo_hud_art *a, mivo_renderer *r, int x, int y, int level);
bool mivo_hud_art_draw_no_pad(const mivo_hud_art *a, mivo_renderer *r);
