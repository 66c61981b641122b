// ui_record.h -- the UI recorder: painters report each element (text, plate, icon, mark, pointer
// target) before drawing it and draw it only when the answer is true; while recording is on the
// elements are kept in the caller's node array, linked afterwards into a tree (list rows, groups
// named by role prefixes, plates holding what lies on them), given stable path keys and written
// as JSON. Recorded texts and roles are cut on UTF-8 character boundaries and the JSON writes
// invalid bytes as U+FFFD, so the document is always valid UTF-8 JSON.
//
// Main thread only: module-wide state, no locks. Recording allocates nothing; linking allocates
// one work block.
#pragma once

#include "util/zobranavelisk.h"

#include <cstdio>

struct mivo_ascifont;
struct mivo_renderer;

enum mivo_ui_kind {
    MIVO_UI_TEXT = 0, MIVO_UI_PLATE = 1, MIVO_UI_ICON = 2, MIVO_UI_MARK = 3, MIVO_UI_TARGET = 4,
    MIVO_UI_GROUP = 5, MIVO_UI_KINDS = 6,
};
enum {
    MIVO_UI_ROLE_MAX = 24,  // role bytes with the NUL
    MIVO_UI_TEXT_MAX = 96,  // text bytes with the NUL: a help box's line whole
    MIVO_UI_FLAG_CENTRED = 1,
    MIVO_UI_FLAG_CUT = 2,
    MIVO_UI_FLAG_FACE = 4,  // a text a TrueType face drew (not the game's lettering)
    MIVO_UI_KEY_PARTS = 16,
    MIVO_UI_KEY_PART_MAX = 47,
    MIVO_UI_KEY_MAX = 256,  // the key buffer the JSON writer uses
};

struct mivo_ui_node {
    s16 x0, y0, x1, y1;         // the box, x1 and y1 exclusive
    s16 row;                    // list row, -1 for none
    s16 font;                   // a text's font; a target's hit kind
    s16 pal;                    // a text's palette; a target's index
    s16 parent, child, next;    // tree links (set by linking), -1 for none
    u8 kind;                    // MIVO_UI_TEXT ..
    u8 flags;                   // MIVO_UI_FLAG_CENTRED, MIVO_UI_FLAG_CUT, MIVO_UI_FLAG_FACE
    u8 size;                    // size modes as in the layout tree (0 none)
    char role[MIVO_UI_ROLE_MAX];
    char text[MIVO_UI_TEXT_MAX];
};

// Bit k set hides elements of kind k (the dump probe sets it); 0 normally.
extern u32 mivo_ui_hide;

void mivo_ui_record(mivo_ui_node *nodes, int max, int *count);
// Whether recording is on (a query for tools).
bool mivo_ui_recording(void);
void mivo_ui_set_clip(int y0, int y1);
void mivo_ui_set_clip_x(int x0, int x1);
void mivo_ui_set_role(const char *widget, const char *role, bool centred, u8 size);
bool mivo_ui_add(int kind, const char *role, int row, int x0, int y0, int x1, int y1, int font, int pal,
                 const char *text);
bool mivo_ui_plate(const char *role, int row, int x0, int y0, int x1, int y1, bool centred, u8 size);
// A text of the game's lettering `font` at (x, y) from the origin (ox, oy), as mivo_ascifont_draw
// takes them, reported first (role `role`, list row `row`, boxed to its cells at `size` in view
// units, `size` and `pal` as its font and palette) and drawn only when the recorder answers true;
// that answer (false for no renderer or text).
bool mivo_ui_ascifont_text(mivo_renderer *r, const mivo_ascifont *font, const char *role, int row, int ox, int oy,
                           int x, int y, const char *text, int size, int pal);

const char *mivo_ui_size_name(int mode);
int mivo_ui_size_of(const char *name);
const char *mivo_ui_kind_name(int kind);

// Links nodes[0..*count) into a tree, appending groups up to max nodes in all; the root's index,
// or -1 with *count unchanged.
int mivo_ui_link(mivo_ui_node *nodes, int *count, int max);
int mivo_ui_next(const mivo_ui_node *nodes, int under, int i);
int mivo_ui_find(const mivo_ui_node *nodes, int under, int after, int kind, const char *role);
int mivo_ui_row(const mivo_ui_node *nodes, int root, int row);
void mivo_ui_key(const mivo_ui_node *nodes, int i, char *out, size_t size);
// ink: null, or one box per node (x0 < x1 when present).
void mivo_ui_write_json(FILE *file, const mivo_ui_node *nodes, int count, int root, int w, int h,
                        const mivo_ui_node *ink);
