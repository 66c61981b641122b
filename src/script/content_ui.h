// content_ui.h -- the registry's record of the front end's disc geometry that the extraction
// writes into the language's front-end file: the four interface fonts, the credits font, the
// Dance View's moves, labels, presets and positions; and the content keys of the view's labels.
// Plain records: no ownership, no state.
#pragma once

#include "util/zobranavelisk.h"

enum {
    MIVO_UI_FONTS = 4,          // interface fonts
    MIVO_FONT_GLYPHS = 160,     // glyphs of a font, from code 0x20
    MIVO_CREDIT_GLYPHS = 96,    // glyphs of the credits font, from code 0x20
    MIVO_CREDIT_EMBLEMS = 45,   // the credits font's extra codes 0xb1..0xdd
    MIVO_VIEW_MOVES = 66,       // Dance View moves
    MIVO_VIEW_LABELS = 12,      // Dance View labels
    MIVO_VIEW_PRESETS = 8,
    MIVO_VIEW_CAMERA = 10,
    MIVO_UI_STR = 32,           // bytes of a text, terminator included
};

struct mivo_ui_def {
    bool present;
    u8 font_cell[MIVO_UI_FONTS];
    s16 font_face[MIVO_UI_FONTS][3];  // u, v, palette row
    u8 font_glyph[MIVO_UI_FONTS][MIVO_FONT_GLYPHS][3];  // u, v, w
    u8 credit_glyph[MIVO_CREDIT_GLYPHS][4];  // u, v, w, h
    s8 credit_emblem_off[MIVO_CREDIT_EMBLEMS][2];
    char view_move_name[MIVO_VIEW_MOVES][MIVO_UI_STR];
    u8 view_move_id[MIVO_VIEW_MOVES];
    u8 view_move_beats[MIVO_VIEW_MOVES];
    u8 view_preset_base[MIVO_VIEW_PRESETS];
    char view_label[MIVO_VIEW_LABELS][MIVO_UI_STR];
    s16 view_x_label, view_x_display, view_x_cross, view_x_onoff, view_x_onoff_free;
    s16 view_cam_pos[MIVO_VIEW_CAMERA];
    bool opt_available;  // the option pages were extracted
};

// The content key of Dance View label i (0..11); null outside.
const char *mivo_view_label_key(int i);
