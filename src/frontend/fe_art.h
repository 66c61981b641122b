// fe_art.h -- every texture and font of the front end's disc-art look in one record: the
// persistent group (fonts, title texts, menu and option pictures, the HUD pages, the menu
// noise), loaded once, and the screen pictures (title, select, versus, logos, credits), which
// are given back before a battle and loaded again afterwards; and the portraits alone, for the
// manual's dancer cards while the screen pictures are away.
//
// Every picture field is a renderer texture id, 0 when absent; nothing here reports failure,
// a missing key, archive, entry or palette only leaves its field 0. Main thread only.
#pragma once

#include "text/ascifont.h"
#include "format/art_font.h"
#include "util/zobranavelisk.h"

struct mivo_renderer;
struct mivo_assets;

enum {
    MIVO_FE_DANCERS = 14,           // portraits, emblems and versus cells
    MIVO_FE_STAGES = 11,            // versus stage pictures
    MIVO_FE_LOGOS = 10,
    MIVO_FE_CREDIT_PICS = 12,
    MIVO_FE_CREDIT_EMBLEMS = 5,
    MIVO_FE_OPT_PAGES = 5,          // option-page entries that may pair
    MIVO_FE_OPT_PAIRS = 16,         // integers of "option_pairs" read
    MIVO_FE_TITLE_TEXT = 40,        // bytes of a title text, terminator included
    MIVO_FE_SEL_FONT_ROW = 14,      // the ascii font's palette row given the select colours
    MIVO_FE_SWAPPED_ROW_FROM = 1,   // the option sheet's recoloured row without English art
};

constexpr u32 MIVO_FE_PUSH_TABLE = 0x80055810u;  // per-language pointers to the push-start text
constexpr u32 MIVO_FE_DEMO_TABLE = 0x800555C0u;  // and to the demo text

struct mivo_fe_art {
    u32 title[2];
    int title_h;  // 256 until loaded
    u32 title_legal;
    mivo_ascifont font;
    char push_text[MIVO_FE_TITLE_TEXT];
    char demo_text[MIVO_FE_TITLE_TEXT];
    mivo_art_font art_font;  // empty with the Japanese art set
    u32 panel;
    u32 sheet;
    u32 opt_sheet;
    u32 opt_plate;
    u32 opt_pair[MIVO_FE_OPT_PAGES][MIVO_FE_OPT_PAGES];
    u32 sel_sheet;
    int sel_font_row;  // 1 until set
    u32 sel_portrait[MIVO_FE_DANCERS];
    int sel_portrait_w[MIVO_FE_DANCERS], sel_portrait_h[MIVO_FE_DANCERS];
    u32 sel_titlebar;
    u32 icons;
    u32 icons_fx;
    u32 sel_noise;
    u32 sel_right;
    u32 sel_curtain;
    u32 sel_emblem[MIVO_FE_DANCERS];
    u32 vs_panel;
    u32 vs_sheet;
    u32 vs_cell[MIVO_FE_DANCERS];
    u32 vs_stage[MIVO_FE_STAGES];
    u32 vs_noise;
    u32 menu_noise;
    u32 logo[MIVO_FE_LOGOS];
    int logo_h[MIVO_FE_LOGOS];  // 256 until loaded
    u32 credit_font;
    u32 credit_pic[MIVO_FE_CREDIT_PICS];
    u32 credit_emblem[MIVO_FE_CREDIT_EMBLEMS];
    int credit_emblem_w[MIVO_FE_CREDIT_EMBLEMS], credit_emblem_h[MIVO_FE_CREDIT_EMBLEMS];
    bool screens;    // the screen pictures are loaded
    bool portraits;  // the portraits alone are loaded
    mivo_assets *assets;  // where the art came from; not owned
};

// Clears the record (keeping assets) and loads both groups.
void mivo_fe_art_load(mivo_fe_art *art, mivo_assets *assets, mivo_renderer *r);
// Frees every texture and both fonts, then clears the whole record.
void mivo_fe_art_free(mivo_fe_art *art, mivo_renderer *r);
// Loads the screen pictures when they are not loaded and assets is set (dropping separate
// portraits first); archives opened for it are closed again.
void mivo_fe_art_ensure_screens(mivo_fe_art *art, mivo_renderer *r);
// Frees the screen pictures (and the versus screen's custom stage pictures) when loaded.
void mivo_fe_art_release_screens(mivo_fe_art *art, mivo_renderer *r);
// Loads the 14 portraits alone, only when neither group holds them and assets is set.
void mivo_fe_art_ensure_portraits(mivo_fe_art *art, mivo_renderer *r);
// Frees separately loaded portraits.
void mivo_fe_art_release_portraits(mivo_fe_art *art, mivo_renderer *r);

// The option-label sheet of the data language; with English art its lower band is recoloured
// into an added palette row, written to *swapped_row (when given) and kept for
// mivo_fe_opt_sheet_swapped_row. 0 when it cannot be had.
u32 mivo_fe_load_option_labels(mivo_assets *assets, mivo_renderer *r, int *swapped_row);
// The palette row of the option-label sheet holding the recoloured band.
int mivo_fe_opt_sheet_swapped_row(void);
// The four most frequent palette indices of rows y0..y1 and columns x0..x1 (inclusive, clipped
// to the picture), most frequent first, the lower index first among equals; 0 for a rank
// whose count is 0.
void mivo_fe_rank_indices(const u8 *index, int w, int h, int x0, int y0, int x1, int y1, int out[4]);
// A noise picture: the second picture's texels of key with a two-row palette (the first rows
// of the first and the second picture); 0 unless the key lists two pictures with palettes.
u32 mivo_fe_noise_picture(mivo_assets *assets, mivo_renderer *r, const char *key);
// The title texts from the executable's per-language pointer tables (or left empty).
void mivo_fe_exe_title_texts(const u8 *exe, size_t size, int lang, char *push, char *demo);
