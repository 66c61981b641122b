// screens_private.h -- what the screen painters share inside the front-end module: dancers'
// shown names, the fade shade of an angle and a shorthand for the layout tree's boxes.
#pragma once

#include "ui/ui_record.h"
#include "ui/ui_tree.h"
#include "util/math.h"
#include "util/zobranavelisk.h"

// The roster code of dancer id ("" when unknown).
const char *fe_dancer_code(int id);
// select_name, else name, else the roster code.
const char *fe_display_name(int id);
// name, else the roster code (the template look's).
const char *fe_plain_name(int id);
// sin(angle) >> 5: 0..128 while the angle runs 0..1024 (4096 a turn).
inline int fe_fade_shade(int angle) { return mivo_sin(angle) >> 5; }
inline int fe_cos_shade(int angle) { return mivo_cos(angle) >> 5; }

// A box of role `role`, sizes by mode (MIVO_UI_SIZE) and w x h, floating on its parent at
// (fx, fy) when `floating`.
inline mivo_ui_box fe_box(const char *role, u8 size, int w, int h, bool floating = false, int fx = 0, int fy = 0) {
    mivo_ui_box b{};
    b.role = role, b.size = size, b.min_w = (s16)w, b.min_h = (s16)h;
    b.floating = floating ? MIVO_UI_ON_PARENT : MIVO_UI_IN_FLOW, b.fx = (s16)fx, b.fy = (s16)fy;
    return b;
}
constexpr u8 FE_FIXED = MIVO_UI_SIZE(MIVO_UI_FIXED, MIVO_UI_FIXED);
constexpr u8 FE_CONTENT = MIVO_UI_SIZE(MIVO_UI_CONTENT, MIVO_UI_CONTENT);

// The root (w x h, its child centred along the row) and the 512 x 256 composition moved by
// (dx, dy); both left open.
void fe_open_screen(mivo_ui_tree *t, mivo_ui_box *buf, int max, const char *root, const char *comp, int dx, int dy);
inline int fe_leaf(mivo_ui_tree *t, mivo_ui_box b) { return mivo_ui_leaf(t, &b); }
inline int fe_open(mivo_ui_tree *t, mivo_ui_box b) { return mivo_ui_open(t, &b); }
