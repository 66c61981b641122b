// padicons.cpp -- the pad-icon scheme of padicons.h over the installed pad-icon data.
#include "app/padicons.h"

#include "app/settings.h"

#include <cstring>
#include <initializer_list>

namespace {

// Chooses between the original button pictures, a pad layout's and keyboard keys, and answers
// lookups over the installed brand and layout tables. The tables are borrowed pointers with
// counts, so brands and layouts are found only after mivo_padicons_set_data.
// mivo_padicons_resolve_now combines settings, tables and the hand last used into the caller's
// scheme; it leaves g_scheme alone, so a result reaches mivo_padicons_scheme only through
// mivo_padicons_set_scheme.
const mivo_padicon_brand *g_brands;
int g_brand_count;
const mivo_padicon_layout *g_layouts;
int g_layout_count;
int g_hand = MIVO_HAND_KEYBOARD;
// Stays true once a pad was used, so a return to the keyboard does not bring the keyboard pictures
// back.
bool g_pad_used;
mivo_icons_scheme g_scheme = {MIVO_ICONS_ORIGINAL, -1, false, false};

// The slot of a face bit: 256 bottom 0, 512 right 1, 1024 left 2, 2048 top 3; else -1.
int face_slot(int bit) {
    switch (bit) {
    case 256: return 0;
    case 512: return 1;
    case 1024: return 2;
    case 2048: return 3;
    default: return -1;
    }
}

}  // namespace

void mivo_padicons_set_data(const mivo_padicon_brand *brands, int nb, const mivo_padicon_layout *layouts,
                            int nl) {
    g_brands = brands;
    // A null table gets count 0, which keeps the lookups from ever reading the pointer.
    g_brand_count = brands && nb > 0 ? nb : 0;
    g_layouts = layouts;
    g_layout_count = layouts && nl > 0 ? nl : 0;
}

void mivo_padicons_set_hand(int hand) {
    g_hand = hand;
    if (hand == MIVO_HAND_PAD) g_pad_used = true;
}

const mivo_icons_scheme *mivo_padicons_scheme(void) { return &g_scheme; }

void mivo_padicons_set_scheme(const mivo_icons_scheme *scheme) {
    if (scheme) g_scheme = *scheme;
}

mivo_icons_scheme *mivo_padicons_resolve_now(mivo_icons_scheme *scheme, const mivo_settings *s) {
    if (!scheme) return nullptr;
    const char *brand = mivo_settings_icon_brand(s);
    *scheme = {MIVO_ICONS_ORIGINAL, -1, mivo_settings_icon_text(s) != 0, g_hand == MIVO_HAND_TOUCH};
    // From here an early return leaves the original kind and layout -1, with text and touch
    // already filled in.
    if (strcmp(brand, "original") == 0) return scheme;
    // Comes before the brand lookup, so a brand named in the settings has no effect until a pad or
    // touch is used.
    if (mivo_padicons_keyboard_only()) {
        scheme->kind = MIVO_ICONS_KEYBOARD;
        return scheme;
    }
    int b = mivo_padicons_brand_find(brand);
    if (b < 0) b = g_brand_count > 0 ? 0 : -1;  // automatic: the first brand
    if (b < 0 || mivo_padicons_layouts(b) == 0) return scheme;
    const char *chosen = mivo_settings_icon_layout(s, mivo_padicons_brand_key(b));
    scheme->kind = MIVO_ICONS_PAD;
    scheme->layout = mivo_padicons_layout_at(b, 0);
    // The brand's first layout stands when no key matches the chosen one.
    for (int k = 0; k < mivo_padicons_layouts(b); k++) {
        int l = mivo_padicons_layout_at(b, k);
        if (strcmp(mivo_padicons_layout_key(l), chosen) == 0) scheme->layout = l;
    }
    return scheme;
}

int mivo_padicons_brands(void) { return g_brand_count; }

const char *mivo_padicons_brand_key(int b) {
    return b >= 0 && b < g_brand_count && g_brands[b].key ? g_brands[b].key : "";
}

const char *mivo_padicons_brand_name(int b) {
    return b >= 0 && b < g_brand_count && g_brands[b].name ? g_brands[b].name : "";
}

int mivo_padicons_brand_find(const char *key) {
    if (!key) return -1;
    for (int b = 0; b < g_brand_count; b++)
        if (strcmp(mivo_padicons_brand_key(b), key) == 0) return b;
    return -1;
}

int mivo_padicons_layouts(int brand) {
    int n = 0;
    for (int l = 0; l < g_layout_count; l++) n += brand >= 0 && g_layouts[l].brand == brand;
    return n;
}

int mivo_padicons_layout_at(int brand, int k) {
    if (brand < 0 || k < 0) return -1;
    // k counts down only on rows of this brand. With layout brands 0, 1, 0, asking for brand 0 and
    // k = 1 passes row 0, skips row 1 and answers 2.
    for (int l = 0; l < g_layout_count; l++)
        if (g_layouts[l].brand == brand && k-- == 0) return l;
    return -1;
}

const char *mivo_padicons_layout_key(int l) {
    return l >= 0 && l < g_layout_count && g_layouts[l].key ? g_layouts[l].key : "";
}

const char *mivo_padicons_layout_name(int l) {
    return l >= 0 && l < g_layout_count && g_layouts[l].name ? g_layouts[l].name : "";
}

const char *mivo_padicons_short(int l, int b) {
    if (l < 0 || l >= g_layout_count || b < 0 || b >= MIVO_PADICON_BUTTONS) return "";
    return g_layouts[l].shorts[b] ? g_layouts[l].shorts[b] : "";
}

bool mivo_padicons_keyboard_only(void) { return !g_pad_used && g_hand != MIVO_HAND_TOUCH; }

int mivo_padicons_button_of(u32 bit, const mivo_rebind *rebind) {
    mivo_rebind def;
    if (!rebind) {
        mivo_rebind_default(&def);
        rebind = &def;
    }
    switch (bit) {
    case 1: return face_slot(rebind->pad[0]);
    case 2: return face_slot(rebind->pad[1]);
    case 4: return face_slot(rebind->pad[2]);
    case 256:
        // Three bindings hold at most three of the four faces, so one is always free. With pad
        // {1024, 512, 2048} that is 256, slot 0; if pad[0] becomes 256, the free face is 1024,
        // slot 2.
        for (int face : {256, 512, 1024, 2048})
            if (rebind->pad[0] != face && rebind->pad[1] != face && rebind->pad[2] != face)
                return face_slot(face);
        return -1;
    case 8: return 4;
    case 4096: return 5;
    case 8192: return 6;
    case 16384: return 7;
    case 32768: return 8;
    case 16: return 10;
    case 32: return 11;
    case 64: return 12;
    case 128: return 13;
    default: return -1;
    }
}
