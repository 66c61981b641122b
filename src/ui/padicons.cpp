// padicons.cpp -- the controller-picture store of padicons.h: brands, layouts and pictures read
// once from "icons/icons" and "icons/pads", pad matching with a one-entry cache, the icon
// scheme, and the pictures' three levels drawn as textured quads. Picture names are outside
// input: one that climbs out of "assets/icons/" ("..", absolute) is refused and logged.
#include "ui/padicons.h"

#include "settings/settings_access.h"
#include "format/texture.h"
#include "gfx/draw2d.h"
#include "pack/png.h"
#include "platform/pad.h"
#include "script/content.h"
#include "script/layout.h"
#include "script/mvdt.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

// Loads controller brands, button layouts and their pictures from content files, picks the layout
// that suits a pad or the settings, and draws a button's picture. Lookups call load, which fills
// the store g once until mivo_padicons_reset empties it. A picture is decoded by prepare at its
// first use, and one of its levels becomes a texture only when drawn at that size. Texture ids
// belong to one renderer at a time, recorded in g. None of the shared state is locked. The array's
// order is the button slot used as an index throughout, with the four face buttons first.
const char *const btn_key[MIVO_BTN_COUNT] = {"bottom", "right", "left", "top",  "start", "select", "l1",
                                             "r1",     "l2",    "r2",   "up",   "down",  "dleft",  "dright"};

struct brand_t {
    char key[24], name[32];
};
// One controller's buttons. brand indexes the store's brands; pic and sym index its pictures, with
// -1 for none. sym has entries for the four face slots alone.
struct layout_t {
    char key[24], name[32];
    int brand;
    s16 pic[MIVO_BTN_COUNT], sym[4];
    char text[MIVO_BTN_COUNT][24], shorttext[MIVO_BTN_COUNT][12];
};
// A picture shared by the layouts that name it. tried without ok marks one that could not be read,
// which is not attempted again before a reset. The pixels are owned here; a tex of 0 means that
// level is not uploaded.
struct pic_t {
    char file[96];
    bool tried, ok;
    int w[MIVO_PADICON_LEVELS], h[MIVO_PADICON_LEVELS];
    u8 *rgba[MIVO_PADICON_LEVELS];
    u32 tex[MIVO_PADICON_LEVELS];
};
struct store_t {
    bool loaded;
    brand_t brands[MIVO_PADICON_BRANDS_MAX];
    layout_t layouts[MIVO_PADICON_LAYOUTS_MAX];
    pic_t pics[MIVO_PADICON_PICS_MAX];
    int nbrands, nlayouts, npics;
    // The layout for pads that no rule matches; -1 when no layout was loaded.
    int fallback;
    // The renderer whose ids the pictures hold, with its serial: an address reused by a new
    // renderer never matches.
    const mivo_renderer *owner;
    u64 owner_serial;
};

store_t g;
mivo_icons_scheme g_scheme = {MIVO_ICONS_ORIGINAL, -1, false, false};
// The input device last reported by mivo_padicons_set_hand. has_pad is not cleared once a pad has
// been seen.
struct {
    bool keyboard = true, has_pad, touch;
    mivo_pad pad;
} g_hand;
// The last pad matched and its answer. valid is a field of its own because -1 is a proper answer
// too.
struct {
    bool valid;
    mivo_pad pad;
    int layout;
} g_match;

// A bounded copy, cut to fit (the texts are copied between fields of the one store).
void copy(char *dst, size_t n, const char *src) {
    size_t i = 0;
    // Takes at most n - 1 characters, so n must be at least 1 for the terminator. A null src gives
    // an empty text.
    for (; src && i + 1 < n && src[i]; i++) dst[i] = src[i];
    dst[i] = 0;
}

// A picture file name that stays below its folder: not empty, not absolute, no ".." part and
// no backslash or drive colon.
bool safe_name(const char *f) {
    if (!*f || f[0] == '/' || strchr(f, '\\') || strchr(f, ':')) return false;
    // Looks at whole parts between slashes: "a/../b" is refused at its second part, while "a..b"
    // is one part of four characters and passes.
    for (const char *p = f; *p;) {
        const char *e = strchr(p, '/');
        size_t n = e ? (size_t)(e - p) : strlen(p);
        if (n == 2 && p[0] == '.' && p[1] == '.') return false;
        p += n + (e != nullptr);
    }
    return true;
}

int add_pic(const char *file) {
    if (!*file) return -1;
    if (!safe_name(file)) {
        mivo_log_at(MIVO_LOG_WARNING, "pad icons: %s: refused picture name\n", file);
        return -1;
    }
    // Layouts that name the same file share one entry, and with it one decode and one set of
    // textures.
    for (int i = 0; i < g.npics; i++)
        if (strcmp(g.pics[i].file, file) == 0) return i;
    if (g.npics >= MIVO_PADICON_PICS_MAX) return -1;
    pic_t &p = g.pics[g.npics];
    p = pic_t{};
    copy(p.file, sizeof p.file, file);
    return g.npics++;
}

void load_layout(const mvdt *f, int sec) {
    char key[24], brand[24];
    if (!mvdt_text(f, sec, "key", key, sizeof key) || !mvdt_text(f, sec, "brand", brand, sizeof brand)) return;
    int b = -1;
    // The brand must be in the store already, which is why load reads the brand sections first.
    for (int i = 0; i < g.nbrands; i++)
        if (strcmp(g.brands[i].key, brand) == 0) b = i;
    if (b < 0) {
        mivo_log_at(MIVO_LOG_WARNING, "pad icons: layout %s: no brand %s\n", key, brand);
        return;
    }
    if (g.nlayouts >= MIVO_PADICON_LAYOUTS_MAX) return;
    layout_t &l = g.layouts[g.nlayouts++];
    l = layout_t{};
    copy(l.key, sizeof l.key, key);
    if (!mvdt_text(f, sec, "name", l.name, sizeof l.name)) copy(l.name, sizeof l.name, key);
    l.brand = b;
    for (int s = 0; s < MIVO_BTN_COUNT; s++) {
        char file[96] = "";
        // Each button key holds up to three values: picture file, text and short text. A missing
        // file leaves the name empty, which add_pic turns into -1.
        mvdt_text_at(f, sec, btn_key[s], 0, file, sizeof file);
        l.pic[s] = (s16)add_pic(file);
        if (!mvdt_text_at(f, sec, btn_key[s], 1, l.text[s], sizeof l.text[s])) copy(l.text[s], 24, btn_key[s]);
        // Without a short text the full one is cut to 11 characters: "Left trigger" becomes "Left
        // trigge".
        if (!mvdt_text_at(f, sec, btn_key[s], 2, l.shorttext[s], sizeof l.shorttext[s]))
            copy(l.shorttext[s], 12, l.text[s]);
        if (s < 4) {
            char sk[32], sym[96] = "";
            snprintf(sk, sizeof sk, "sym_%s", btn_key[s]);
            mvdt_text(f, sec, sk, sym, sizeof sym);
            l.sym[s] = (s16)add_pic(sym);
        }
    }
}

void load() {
    if (g.loaded) return;
    // Set before any reading, since mivo_padicons_layout_find further down calls load again and
    // must return at once. It also keeps a missing file from being looked for and logged at each
    // lookup.
    g.loaded = true;
    g.fallback = -1;
    const mvdt *f = mivo_asset_file("icons/icons");
    if (!f) {
        mivo_log_at(MIVO_LOG_WARNING, "pad icons: no assets/icons/icons.mvdt\n");
        return;
    }
    for (int sec = mvdt_section(f, "brand"); sec >= 0; sec = mvdt_section_next(f, sec, "brand")) {
        if (g.nbrands >= MIVO_PADICON_BRANDS_MAX) break;
        // The section is read into the next free slot, but the count goes up only once a key was
        // found. A section without a key leaves its slot to the next one.
        brand_t &b = g.brands[g.nbrands];
        if (!mvdt_text(f, sec, "key", b.key, sizeof b.key)) continue;
        if (!mvdt_text(f, sec, "name", b.name, sizeof b.name)) copy(b.name, sizeof b.name, b.key);
        g.nbrands++;
    }
    for (int sec = mvdt_section(f, "layout"); sec >= 0; sec = mvdt_section_next(f, sec, "layout"))
        load_layout(f, sec);
    // The first layout serves as the fallback unless the pads file names another that exists.
    if (g.nlayouts > 0) g.fallback = 0;
    const mvdt *pads = mivo_asset_file("icons/pads");
    char def[24];
    int sec = pads ? mvdt_section(pads, "default") : -1;
    if (sec >= 0 && mvdt_text(pads, sec, "layout", def, sizeof def)) {
        int l = mivo_padicons_layout_find(def);
        if (l >= 0) g.fallback = l;
    }
}

bool contains_nocase(const char *hay, const char *needle) {
    size_t n = strlen(needle);
    // An empty needle matches nothing; otherwise an empty name in a rule would fit any pad.
    if (n == 0) return false;
    for (const char *p = hay; *p; p++) {
        size_t i = 0;
        while (i < n && p[i] && tolower((u8)p[i]) == tolower((u8)needle[i])) i++;
        if (i == n) return true;
    }
    return false;
}

bool pad_matches(const mvdt *f, int sec, const mivo_pad *pad, int *layout) {
    char text[MIVO_PAD_NAME_MAX];
    // The conditions a rule gives must all hold, and those it leaves out are not tested, so a rule
    // with a layout alone fits any pad. *layout is also written on some failing paths and counts
    // only when the answer is true.
    if (!mvdt_text(f, sec, "layout", text, sizeof text) || (*layout = mivo_padicons_layout_find(text)) < 0)
        return false;
    if (mvdt_has(f, sec, "vendor") && mvdt_int(f, sec, "vendor", -1) != pad->vendor) return false;
    s64 ids[16];
    if (mvdt_has(f, sec, "product")) {
        int n = mvdt_ints(f, sec, "product", ids, 16);
        bool any = false;
        // One listed product is enough. The not_product list below works the other way round: one
        // hit there refuses the rule.
        for (int i = 0; i < n; i++) any |= ids[i] == pad->product;
        if (!any) return false;
    }
    if (mvdt_has(f, sec, "not_product")) {
        int n = mvdt_ints(f, sec, "not_product", ids, 16);
        for (int i = 0; i < n; i++)
            if (ids[i] == pad->product) return false;
    }
    if (mvdt_has(f, sec, "type")) {
        bool any = false;
        for (int i = 0; i < mvdt_count(f, sec, "type"); i++)
            any |= mvdt_text_at(f, sec, "type", i, text, sizeof text) && strcmp(text, pad->type) == 0;
        if (!any) return false;
    }
    if (mvdt_has(f, sec, "name")) {
        bool any = false;
        for (int i = 0; i < mvdt_count(f, sec, "name"); i++)
            any |= mvdt_text_at(f, sec, "name", i, text, sizeof text) && contains_nocase(pad->name, text);
        if (!any) return false;
    }
    if (mvdt_has(f, sec, "south")) {
        mvdt_text(f, sec, "south", text, sizeof text);
        int want = strcmp(text, "a") == 0 ? MIVO_PAD_LABEL_A
                   : strcmp(text, "b") == 0 ? MIVO_PAD_LABEL_B
                   : strcmp(text, "cross") == 0 ? MIVO_PAD_LABEL_CROSS
                                                : -1;
        if (want != pad->south) return false;
    }
    return true;
}

// Compares the same fields that pad_matches tests. A rule condition on a further field needs that
// field here too, or the cached answer would be given to a pad that differs in it.
bool same_pad(const mivo_pad &a, const mivo_pad &b) {
    return a.vendor == b.vendor && a.product == b.product && a.south == b.south && strcmp(a.type, b.type) == 0 &&
           strcmp(a.name, b.name) == 0;
}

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

void forget_textures() {
    // Drops the ids without freeing them, because they were given out by a renderer other than the
    // one now drawing.
    for (int i = 0; i < g.npics; i++)
        for (u32 &t : g.pics[i].tex) t = 0;
}

bool owned_by(const mivo_renderer *r) { return r && g.owner == r && g.owner_serial == mivo_gfx_serial(r); }

void free_pic(pic_t &p) {
    for (u8 *&px : p.rgba) {
        mivo_free(px);
        px = nullptr;
    }
}

void prepare(pic_t &p) {
    if (p.tried) return;
    // Set before the work so that a failed picture costs one attempt and one warning, not one for
    // each frame drawn.
    p.tried = true;
    char rel[128], path[1200] = "";
    snprintf(rel, sizeof rel, "assets/icons/%s", p.file);
    blob b{};
    if (!mivo_engine_file(rel, path, sizeof path) || !blob_read_file(&b, path)) {
        mivo_log_at(MIVO_LOG_WARNING, "pad icons: %s: not read\n", path);
        return;
    }
    mivo_image im{};
    bool png = mivo_png_decode(b.data, b.size, &im);
    blob_free(&b);
    if (!png || im.channels != 4) {
        if (png) mivo_free(im.pixels);
        mivo_log_at(MIVO_LOG_WARNING, "pad icons: %s: not an 8-bit RGBA PNG\n", path);
        return;
    }
    // The picture takes over the decoded pixels; free_pic releases them.
    p.rgba[0] = im.pixels;
    p.w[0] = (int)im.width, p.h[0] = (int)im.height;
    for (int k = 1; k < MIVO_PADICON_LEVELS; k++) {
        // Each level halves the one before, rounding down but not below 1: 96 x 64 goes to 48 x 32
        // and then 24 x 16.
        p.w[k] = p.w[k - 1] / 2 > 0 ? p.w[k - 1] / 2 : 1;
        p.h[k] = p.h[k - 1] / 2 > 0 ? p.h[k - 1] / 2 : 1;
        p.rgba[k] = (u8 *)mivo_alloc((size_t)p.w[k] * p.h[k] * 4);
        if (!p.rgba[k]) {
            free_pic(p);
            return;
        }
        mivo_padicons_halve(p.rgba[k - 1], p.w[k - 1], p.h[k - 1], p.rgba[k]);
    }
    // The cut waits until the levels are made, because halving needs the soft alpha. Alphas of
    // 100, 100, 255 and 255 average 177 and end opaque; cut beforehand they would be 0, 0, 255 and
    // 255, average 127 and end transparent.
    for (int k = 0; k < MIVO_PADICON_LEVELS; k++) mivo_padicons_alpha_cut(p.rgba[k], p.w[k], p.h[k]);
    p.ok = true;
}

pic_t *picture_of(int layout, int btn, bool symbol) {
    load();
    if (layout < 0 || layout >= g.nlayouts || btn < 0 || btn >= MIVO_BTN_COUNT) return nullptr;
    if (symbol && btn >= 4) return nullptr;
    // The index can be -1 for a button without a picture. That case, a slot out of range and a
    // file that could not be decoded all answer null.
    int i = symbol ? g.layouts[layout].sym[btn] : g.layouts[layout].pic[btn];
    if (i < 0) return nullptr;
    prepare(g.pics[i]);
    return g.pics[i].ok ? &g.pics[i] : nullptr;
}

}  // namespace

void mivo_padicons_halve(const u8 *src, int w, int h, u8 *dst) {
    int dw = w / 2 > 0 ? w / 2 : 1, dh = h / 2 > 0 ? h / 2 : 1;
    for (int y = 0; y < dh; y++)
        for (int x = 0; x < dw; x++) {
            u32 sum[3] = {}, alpha = 0;
            for (int dy = 0; dy < 2; dy++)
                for (int dx = 0; dx < 2; dx++) {
                    // Clamped so that a side of 1 reads its single row or column twice. With an
                    // odd side above 1 the last one is not read: a width of 5 gives 2 pixels from
                    // columns 0 to 3.
                    int sx = 2 * x + dx < w ? 2 * x + dx : w - 1, sy = 2 * y + dy < h ? 2 * y + dy : h - 1;
                    const u8 *s = src + ((size_t)sy * w + sx) * 4;
                    // Colours are weighted by alpha so that transparent texels do not tint the
                    // edges. The sum is at most 4 * 255 * 255 = 260100, well within 32 bits.
                    for (int c = 0; c < 3; c++) sum[c] += (u32)s[c] * s[3];
                    alpha += s[3];
                }
            u8 *d = dst + ((size_t)y * dw + x) * 4;
            for (int c = 0; c < 3; c++) d[c] = (u8)(alpha ? sum[c] / alpha : 0);
            d[3] = (u8)(alpha / 4);
        }
}

void mivo_padicons_alpha_cut(u8 *rgba, int w, int h) {
    for (size_t i = 0; i < (size_t)w * h; i++) rgba[4 * i + 3] = rgba[4 * i + 3] < 128 ? 0 : 255;
}

void mivo_padicons_reset(void) {
    for (int i = 0; i < g.npics; i++) free_pic(g.pics[i]);
    const mivo_renderer *owner = g.owner;
    u64 serial = g.owner_serial;
    // Clears loaded as well, so the next lookup reads the content files again.
    g = store_t{};
    // Ids still on the owner are lost with the pictures; the owner is kept so that a release
    // after a reset stays harmless.
    g.owner = owner, g.owner_serial = serial;
    // The cached answer is an index into the layouts just dropped.
    g_match.valid = false;
}

void mivo_padicons_release(mivo_renderer *r) {
    // Ids are freed only on the renderer that gave them out; a call for another one changes
    // nothing.
    if (!r || !owned_by(r)) return;
    for (int i = 0; i < g.npics; i++)
        for (u32 &t : g.pics[i].tex)
            if (t) mivo_gfx_free_texture(r, t), t = 0;
    g.owner = nullptr;
    g.owner_serial = 0;
}

int mivo_padicons_brands(void) { return load(), g.nbrands; }

const char *mivo_padicons_brand_key(int b) { return load(), b >= 0 && b < g.nbrands ? g.brands[b].key : ""; }

const char *mivo_padicons_brand_name(int b) { return load(), b >= 0 && b < g.nbrands ? g.brands[b].name : ""; }

int mivo_padicons_brand_find(const char *key) {
    load();
    if (!key) return -1;
    for (int b = 0; b < g.nbrands; b++)
        if (strcmp(g.brands[b].key, key) == 0) return b;
    return -1;
}

int mivo_padicons_layouts(int brand) {
    load();
    int n = 0;
    for (int l = 0; l < g.nlayouts; l++) n += brand >= 0 && g.layouts[l].brand == brand;
    return n;
}

int mivo_padicons_layout_at(int brand, int k) {
    load();
    if (brand < 0 || k < 0) return -1;
    // k goes down only at layouts of the brand, because the left test fails first for the others.
    // With k = 1 the brand's first layout is passed over and its second returned.
    for (int l = 0; l < g.nlayouts; l++)
        if (g.layouts[l].brand == brand && k-- == 0) return l;
    return -1;
}

int mivo_padicons_layout_find(const char *key) {
    load();
    if (!key) return -1;
    for (int l = 0; l < g.nlayouts; l++)
        if (strcmp(g.layouts[l].key, key) == 0) return l;
    return -1;
}

int mivo_padicons_layout_brand(int l) { return load(), l >= 0 && l < g.nlayouts ? g.layouts[l].brand : -1; }

const char *mivo_padicons_layout_key(int l) { return load(), l >= 0 && l < g.nlayouts ? g.layouts[l].key : ""; }

const char *mivo_padicons_layout_name(int l) {
    return load(), l >= 0 && l < g.nlayouts ? g.layouts[l].name : "";
}

const char *mivo_padicons_text(int l, int b) {
    load();
    return l >= 0 && l < g.nlayouts && b >= 0 && b < MIVO_BTN_COUNT ? g.layouts[l].text[b] : "";
}

const char *mivo_padicons_short(int l, int b) {
    load();
    return l >= 0 && l < g.nlayouts && b >= 0 && b < MIVO_BTN_COUNT ? g.layouts[l].shorttext[b] : "";
}

int mivo_padicons_layout_for_pad(const mivo_pad *pad) {
    load();
    if (!pad) return -1;
    // A repeated question about the same pad is answered without going through the rules. Edited
    // rules therefore show only after a reset or once another pad has been asked about.
    if (g_match.valid && same_pad(g_match.pad, *pad)) return g_match.layout;
    int answer = g.fallback;
    const mvdt *f = mivo_asset_file("icons/pads");
    // Rules are tried in file order and the first that fits wins, so a narrow rule has to stand
    // before a general one.
    for (int sec = f ? mvdt_section(f, "pad") : -1; sec >= 0; sec = mvdt_section_next(f, sec, "pad")) {
        int l;
        if (pad_matches(f, sec, pad, &l)) {
            answer = l;
            break;
        }
    }
    g_match.valid = true;
    g_match.pad = *pad;
    // same_pad does not compare the handle, and the copy can outlast the device it was taken from.
    g_match.pad.handle = nullptr;
    g_match.layout = answer;
    return answer;
}

void mivo_padicons_set_hand(bool keyboard_last, const mivo_pad *pad, bool touch) {
    g_hand.keyboard = keyboard_last;
    g_hand.touch = touch;
    // A null pad leaves the last one in place, so its pictures remain available after the player
    // turns to the keyboard.
    if (pad) {
        g_hand.has_pad = true;
        g_hand.pad = *pad;
        g_hand.pad.handle = nullptr;
    }
}

bool mivo_padicons_keyboard_only(void) { return !g_hand.has_pad && !g_hand.touch; }

const mivo_icons_scheme *mivo_padicons_scheme(void) { return &g_scheme; }

void mivo_padicons_set_scheme(const mivo_icons_scheme *scheme) {
    if (scheme) g_scheme = *scheme;
}

mivo_icons_scheme *mivo_padicons_resolve(mivo_icons_scheme *scheme, const mivo_settings *s, bool keyboard_last,
                                         const mivo_pad *pad) {
    if (!scheme) return nullptr;
    load();
    int pad_layout = pad ? mivo_padicons_layout_for_pad(pad) : -1;
    *scheme = {MIVO_ICONS_ORIGINAL, pad_layout, mivo_settings_icon_text(s) != 0, false};
    const char *brand = mivo_settings_icon_brand(s);
    // The kind stays original here, but the layout is still that of the pad, or -1 without one.
    if (strcmp(brand, "original") == 0) return scheme;
    int b = mivo_padicons_brand_find(brand);
    // A brand that is unknown or has no layouts is treated as an automatic choice and falls
    // through to the code below.
    if (b >= 0 && mivo_padicons_layouts(b) > 0) {
        scheme->kind = MIVO_ICONS_PAD;
        int chosen = mivo_padicons_layout_find(mivo_settings_icon_layout(s, brand));
        // The layout chosen in the settings comes first if it belongs to the brand, then the pad's
        // own if it does, then the brand's first. A layout of -1 has brand -1 and so cannot equal
        // b.
        scheme->layout = mivo_padicons_layout_brand(chosen) == b       ? chosen
                         : mivo_padicons_layout_brand(pad_layout) == b ? pad_layout
                                                                       : mivo_padicons_layout_at(b, 0);
        return scheme;
    }
    // The automatic choice: keyboard when it was used last or no pad is known, otherwise the pad's
    // pictures.
    scheme->kind = keyboard_last || !pad ? MIVO_ICONS_KEYBOARD : MIVO_ICONS_PAD;
    scheme->layout = pad_layout >= 0 ? pad_layout : g.fallback;
    // A pad no layout describes (no pad-icon data) has neither pictures nor button names: it is
    // shown the game's own symbols.
    if (scheme->kind == MIVO_ICONS_PAD && scheme->layout < 0) scheme->kind = MIVO_ICONS_ORIGINAL;
    return scheme;
}

mivo_icons_scheme *mivo_padicons_resolve_now(mivo_icons_scheme *scheme, const mivo_settings *s) {
    if (!g_hand.touch) return mivo_padicons_resolve(scheme, s, g_hand.keyboard, g_hand.has_pad ? &g_hand.pad : nullptr);
    // Touch is resolved as if no pad were there, so an automatic choice comes back as keyboard and
    // is turned into the original symbols below. A brand picked in the settings keeps its
    // pictures.
    if (!mivo_padicons_resolve(scheme, s, false, nullptr)) return nullptr;
    if (scheme->kind == MIVO_ICONS_KEYBOARD) scheme->kind = MIVO_ICONS_ORIGINAL, scheme->layout = -1;
    scheme->touch = true;
    return scheme;
}

int mivo_padicons_button_of(u32 bit, const mivo_rebind *rebind) {
    mivo_rebind def;
    if (!rebind) {
        mivo_rebind_default(&def);
        rebind = &def;
    }
    switch (bit) {
    // The three rebindable actions show the face button they are bound to now, not the one their
    // bit suggests.
    case 1: return face_slot(rebind->pad[0]);
    case 2: return face_slot(rebind->pad[1]);
    case 4: return face_slot(rebind->pad[2]);
    case 256:
        // This action takes the first face button that none of the three bindings uses: with 256,
        // 512 and 1024 taken, it is 2048 and the answer is slot 3.
        for (int face : {256, 512, 1024, 2048})
            if (rebind->pad[0] != face && rebind->pad[1] != face && rebind->pad[2] != face)
                return face_slot(face);
        return -1;
    // The remaining bits are not rebound and map straight to positions in btn_key. Slot 9 has no
    // bit here.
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

const u8 *mivo_padicons_level(int layout, int btn, int k, int *w, int *h) {
    pic_t *p = picture_of(layout, btn, false);
    if (!p || k < 0 || k >= MIVO_PADICON_LEVELS) return nullptr;
    if (w) *w = p->w[k];
    if (h) *h = p->h[k];
    // The pixels stay the store's property and are gone after mivo_padicons_reset. Where null is
    // returned, *w and *h are left as they were.
    return p->rgba[k];
}

int mivo_padicons_draw(mivo_renderer *r, int layout, int btn, bool symbol, int x, int y, int h, s32 depth,
                       int shade, bool draw) {
    if (h < 1) return 0;
    pic_t *p = picture_of(layout, btn, symbol);
    if (!p) return 0;
    // Width keeps the picture's proportions times 3/2: a square picture at h = 12 is 18 wide. The
    // 64-bit factors keep the product from overflowing an int.
    int w = (int)(3LL * h * p->w[0] / (2LL * p->h[0]));
    if (w < 1) w = 1;
    // With draw false the call only measures. The picture has to be decoded for that as well,
    // since its size gives the width.
    if (!draw || !r) return w;
    if (!owned_by(r)) {
        forget_textures();  // the previous owner's ids mean nothing here
        g.owner = r;
        g.owner_serial = mivo_gfx_serial(r);
    }
    f32 ux, uy;
    mivo_gfx_unit_pixels(r, &ux, &uy);
    int px = (int)((f32)h * uy);
    // Picks by height in output pixels, so that a level is not enlarged while a larger one exists.
    // With levels 64, 32 and 16 high, 40 pixels take level 0, 32 take level 1 and 16 take level 2.
    int k = px > p->h[1] ? 0 : px <= p->h[2] ? 2 : 1;
    if (!p->tex[k]) {
        mivo_texture t{};
        t.w = (u32)p->w[k], t.h = (u32)p->h[k];
        t.direct = true;
        t.rgba = (u8 *)mivo_alloc((size_t)p->w[k] * p->h[k] * 4);
        if (!t.rgba) return w;
        // The texture record gets a copy, so that freeing it after the upload leaves the store's
        // pixels alone. They are needed again for another renderer.
        memcpy(t.rgba, p->rgba[k], (size_t)p->w[k] * p->h[k] * 4);
        p->tex[k] = mivo_gfx_upload_texture(r, &t);
        mivo_texture_free(&t);
        // The width is still returned, so the text around the picture keeps its place. The id
        // stays 0 and the next draw tries the upload again.
        if (!p->tex[k]) return w;
    }
    mivo_texture_box(r, {.at = {(f32)x, (f32)y, (f32)(x + w), (f32)(y + h)}, .u1 = (f32)p->w[k], .v1 = (f32)p->h[k],
                         .texture = p->tex[k], .colour = mivo_shade(shade), .depth = depth});
    return w;
}
