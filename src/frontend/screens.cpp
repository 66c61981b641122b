// screens.cpp -- what the screen painters share: dancers' shown names and the opening of a
// screen's layout tree. Stateless.
#include "frontend/screens_private.h"

#include "script/content.h"
#include "script/roster.h"

// Finds the name to show for a dancer, going from the content's texts down to the roster code, and
// opens the two nested boxes a screen's layout starts with.
const char *fe_dancer_code(int id) { return id >= 0 && id < MIVO_ROSTER_IDS ? mivo_roster_codes_store[id] : ""; }

const char *fe_display_name(int id) {
    const mivo_char_def *d = mivo_content_character_id(id);
    // An empty text counts as missing, so a character defined without names still shows its code.
    if (d && d->select_name[0]) return d->select_name;
    if (d && d->name[0]) return d->name;
    return fe_dancer_code(id);
}

const char *fe_plain_name(int id) {
    const mivo_char_def *d = mivo_content_character_id(id);
    return d && d->name[0] ? d->name : fe_dancer_code(id);
}

void fe_open_screen(mivo_ui_tree *t, mivo_ui_box *buf, int max, const char *root, const char *comp, int dx, int dy) {
    mivo_ui_tree_begin(t, buf, max);
    mivo_ui_box b{};
    b.role = root, b.dir = MIVO_UI_ROW, b.align_x = MIVO_UI_CENTRE;
    mivo_ui_open(t, &b);
    // The composition has a fixed size, so dx and dy shift it without changing the centring.
    mivo_ui_box c = fe_box(comp, FE_FIXED, 512, 256);
    c.dx = (s16)dx, c.dy = (s16)dy;
    mivo_ui_open(t, &c);
}
