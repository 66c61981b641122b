// ui_probe.cpp -- the "--ui-dump" tool. The benchmark begins renderer frames that it never ends
// (only the page's drawing call is timed); the software renderer's frame start drops whatever an
// unended frame queued, so repeated runs never grow.
#include "shell/ui_probe.h"

#include "shell/input_frame.h"

#include "frontend/fe_art.h"
#include "ui/hit.h"
#include "ui/padicons.h"
#include "options/page.h"
#include "settings/settings.h"
#include "ui/template_look.h"
#include "settings/settings_access.h"
#include "text/translate.h"
#include "battle/records.h"
#include "format/lang.h"
#include "frontend/help_bar.h"
#include "frontend/option_page.h"
#include "frontend/paint.h"
#include "gfx/gfx.h"
#include "script/content.h"
#include "script/content_pipeline.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace {

// Draws one option page outside the game loop and writes its recorded nodes as JSON, each with the
// box of pixels it really changed. The command entry sets up language, content, settings, icons
// and renderer, opens the page and passes it to the probe. The probe draws once to record and link
// the nodes, then redraws with more kinds hidden and compares the pictures to find the ink. All
// drawing goes to one renderer and obeys the global mivo_ui_hide, so pictures are copied out
// between draws and the mask is restored afterwards.
const char USAGE[] =
    "--ui-dump PAGE[:TAB] [--size WxH] [--touch] [--phone] [--cursor N] [--lang E|F|G|I|S] [--png FILE] [--bench N]\n";

struct Options {
    char page[32] = "";
    char tab[32] = "";
    int w = 512, h = 256;
    bool touch = false, phone = false;
    int cursor = -1;
    int lang = 0;
    const char *png = nullptr;
    int bench = 0;
};

// The first argument without a leading dash names the page and later ones are ignored. Options
// that are not recognised are skipped without an error.
void parse(int argc, char **argv, Options &o) {
    bool have_page = false;
    for (int i = 0; i < argc; i++) {
        const char *a = argv[i];
        bool more = i + 1 < argc;
        if (a[0] != '-') {
            if (have_page) continue;
            have_page = true;
            const char *colon = strchr(a, ':');
            // With "abc:de" the colon gives n = 3, so page becomes "abc" and tab "de". Both are
            // cut to 31 characters to leave room for the terminator.
            size_t n = colon ? (size_t)(colon - a) : strlen(a);
            snprintf(o.page, sizeof o.page, "%.*s", (int)(n < 31 ? n : 31), a);
            if (colon) snprintf(o.tab, sizeof o.tab, "%.31s", colon + 1);
        } else if (strcmp(a, "--touch") == 0) {
            o.touch = true;
        } else if (strcmp(a, "--phone") == 0) {
            o.phone = o.touch = true;
        } else if (!more) {
            continue;  // an option that needs a value but stands last
        } else if (strcmp(a, "--size") == 0) {
            int w = 0, h = 0;
            // An unreadable size leaves zeros, which the range check refuses.
            if (sscanf(argv[++i], "%dx%d", &w, &h) != 2) w = h = 0;
            o.w = w;
            o.h = h;
        } else if (strcmp(a, "--cursor") == 0) {
            o.cursor = atoi(argv[++i]);
        } else if (strcmp(a, "--lang") == 0) {
            // The position in "EFGIS" is the language number, so G gives 2. strchr also finds the
            // terminator when the argument is empty, hence the test of *p; that case and unknown
            // letters give 0.
            const char *p = strchr("EFGIS", argv[++i][0]);
            o.lang = p && *p ? (int)(p - "EFGIS") : 0;
        } else if (strcmp(a, "--png") == 0) {
            o.png = argv[++i];
        } else if (strcmp(a, "--bench") == 0) {
            o.bench = atoi(argv[++i]);
        } else if (strcmp(a, "--disc") == 0 || strcmp(a, "--pack") == 0) {
            // Steps over the value of these options, which would otherwise be taken for the page
            // name.
            i++;
        }
    }
}

// Passes the same constants on every call, so that two pictures of an unchanged page differ
// through mivo_ui_hide alone.
void draw_once(mivo_option_page *pg, mivo_fe_paint *paint, mivo_renderer *r, const mivo_fe_art *art) {
    mivo_hit_begin();
    mivo_gfx_begin(r, 0);
    mivo_fe_frame_end(paint, r);
    mivo_option_page_draw_art(pg, paint, r, art, 0);
    mivo_option_page_draw(pg, r);
    mivo_fe_frame_end(paint, r);
    mivo_gfx_end(r);
}

// The largest difference among the three low bytes; the top byte is ignored. For 0x102030 against
// 0x102835 the differences are 5, 8 and 0, so the result is 8.
int channel_diff(u32 a, u32 b) {
    int m = 0;
    for (int s = 0; s < 24; s += 8) {
        int d = (int)((a >> s) & 255) - (int)((b >> s) & 255);
        if (d < 0) d = -d;
        if (d > m) m = d;
    }
    return m;
}

}  // namespace

void mivo_ui_diff_box(const u32 *a, const u32 *b, int w, int h, const mivo_ui_node &box, int step,
                      mivo_ui_node *out) {
    // The search box widened by 2 and clamped to the picture; a box wholly outside it searches
    // nothing (its right end not left of its left end), so the answer below is empty too.
    int sx0 = std::clamp(box.x0 - 2, 0, std::max(w, 0)), sx1 = std::clamp(box.x1 + 2, sx0, std::max(w, sx0));
    int sy0 = std::clamp(box.y0 - 2, 0, std::max(h, 0)), sy1 = std::clamp(box.y1 + 2, sy0, std::max(h, sy0));
    // Starts inside out, so the first differing pixel sets all four edges. If none differs the box
    // keeps x0 >= x1, which callers read as empty: a search from 8 to 22 leaves x0 = 22 and x1 =
    // 8.
    int x0 = sx1, x1 = sx0, y0 = sy1, y1 = sy0;
    for (int y = sy0; y < sy1; y++)
        for (int x = sx0; x < sx1; x++) {
            size_t i = (size_t)y * (size_t)w + (size_t)x;
            if (channel_diff(a[i], b[i]) < step) continue;
            if (x < x0) x0 = x;
            // Right and bottom ends are exclusive: a lone change at (10, 4) gives x 10 to 11 and y
            // 4 to 5.
            if (x + 1 > x1) x1 = x + 1;
            if (y < y0) y0 = y;
            if (y + 1 > y1) y1 = y + 1;
        }
    *out = {};
    out->x0 = (s16)x0;
    out->x1 = (s16)x1;
    out->y0 = (s16)y0;
    out->y1 = (s16)y1;
}

// Returns the number of nodes, or 0 when the page, renderer or node array is missing. ink may be
// null, which skips the comparison draws; otherwise it needs room for as many entries as nodes.
int mivo_ui_probe_page(mivo_option_page *pg, mivo_fe_paint *paint, mivo_renderer *r, const mivo_fe_art *art,
                       mivo_ui_node *nodes, int max, mivo_ui_node *ink, int *root) {
    if (!pg || !r || !nodes || max <= 0) return 0;
    u32 hide = mivo_ui_hide;
    mivo_ui_hide = 0;
    int count = 0;
    mivo_ui_record(nodes, max, &count);
    draw_once(pg, paint, r, art);
    // Recording stops here so that the comparison draws below don't record the page again.
    mivo_ui_record(nullptr, 0, nullptr);
    int top = mivo_ui_link(nodes, &count, max);
    if (root) *root = top;
    int w = mivo_gfx_pixel_width(r), h = mivo_gfx_pixel_height(r);
    size_t n = (size_t)(w > 0 ? w : 0) * (size_t)(h > 0 ? h : 0);
    // One block holds all three pictures. If it can't be allocated the nodes are still returned
    // and ink is left untouched.
    std::unique_ptr<u32[]> pics(n && ink ? new (std::nothrow) u32[3 * n] : nullptr);
    if (pics) {
        u32 *pa = pics.get(), *pb = pa + n, *pc = pb + n;
        const u32 *px = mivo_gfx_pixels(r);
        if (px) memcpy(pa, px, n * sizeof *pa);
        // The second picture lacks text and icons, the third lacks plates as well. Text and icon
        // ink is the change from first to second, plate ink from second to third, so text lying on
        // a plate doesn't count towards the plate's box.
        mivo_ui_hide = 1u << MIVO_UI_TEXT | 1u << MIVO_UI_ICON;
        draw_once(pg, paint, r, art);
        if ((px = mivo_gfx_pixels(r))) memcpy(pb, px, n * sizeof *pb);
        mivo_ui_hide |= 1u << MIVO_UI_PLATE;
        draw_once(pg, paint, r, art);
        if ((px = mivo_gfx_pixels(r))) memcpy(pc, px, n * sizeof *pc);
        for (int i = 0; i < count; i++) {
            ink[i] = {};
            int kind = nodes[i].kind;
            if (kind == MIVO_UI_TEXT || kind == MIVO_UI_ICON)
                mivo_ui_diff_box(pa, pb, w, h, nodes[i], MIVO_UI_INK_STEP, &ink[i]);
            else if (kind == MIVO_UI_PLATE)
                mivo_ui_diff_box(pb, pc, w, h, nodes[i], 1, &ink[i]);
        }
        // Groups from the last down: inner groups are complete before those that hold them.
        for (int g = count - 1; g >= 0; g--) {
            if (nodes[g].kind != MIVO_UI_GROUP) continue;
            mivo_ui_node u{};
            bool any = false;
            for (int c = nodes[g].child; c >= 0 && c < count; c = nodes[c].next) {
                const mivo_ui_node &b = ink[c];
                // An empty child is passed over, since its coordinates would distort the union.
                if (b.x0 >= b.x1) continue;
                if (!any) {
                    // The first child with ink seeds the box; growing it from zeros would stretch
                    // every group to the picture's corner. Children at x 10 to 20 and 15 to 40
                    // then give 10 to 40, and a group without inked children stays all zero.
                    u.x0 = b.x0, u.y0 = b.y0, u.x1 = b.x1, u.y1 = b.y1;
                    any = true;
                    continue;
                }
                if (b.x0 < u.x0) u.x0 = b.x0;
                if (b.y0 < u.y0) u.y0 = b.y0;
                if (b.x1 > u.x1) u.x1 = b.x1;
                if (b.y1 > u.y1) u.y1 = b.y1;
            }
            ink[g] = u;
        }
    }
    mivo_ui_hide = hide;
    return count;
}

// Returns 2 for unusable options, 1 when the data, settings, renderer or page can't be had, and 0
// after a dump.
int mivo_ui_dump_main(mivo_assets *assets, int argc, char **argv, mivo_ui_png_fn png) {
    Options o;
    if (argc > 0 && argv) parse(argc, argv, o);
    if (!o.page[0] || o.w < 64 || o.w > 4096 || o.h < 64 || o.h > 4096) {
        fputs(USAGE, stderr);
        return 2;
    }
    // The language first, as the game's start sets it: the content made ready below (its
    // extracted texts and art-font pair) is then the language's own.
    mivo_lang_set(o.lang);
    if (!assets || !mivo_content_ensure_default(assets)) {
        fputs("ui-dump: no game data\n", stderr);
        return 1;
    }
    mivo_tr_reload(mivo_content_engine_scripts());

    mivo_settings *s = mivo_settings_create();
    if (!s) {
        fputs("ui-dump: no game data\n", stderr);
        return 1;
    }
    if (o.phone) mivo_settings_set_device(s, MIVO_OS_ANDROID, false);
    mivo_settings_set_has_touch(s, o.touch);
    mivo_padicons_set_hand(false, nullptr, o.touch);
    mivo_icons_scheme scheme{};
    mivo_padicons_set_scheme(mivo_padicons_resolve_now(&scheme, s));
    // The action icons as the game's loop fills them: the settings' keys, the default faces.
    mivo_input_action_icons(s, mivo_settings_input_map(s), nullptr);
    mivo_page_values_set_settings(s);
    static mivo_mods mods;
    static mivo_records records;
    mivo_mods_default(&mods);
    records = {};

    static mivo_ui_node nodes[MIVO_UI_PROBE_NODES], ink[MIVO_UI_PROBE_NODES];
    static mivo_fe_art art;
    static mivo_option_page page;
    mivo_fe_paint paint;
    mivo_renderer *r = mivo_gfx_create(o.w, o.h);
    int rc = 0;
    if (r) {
        mivo_fe_art_load(&art, assets, r);
        mivo_option_page_open(&page, o.page, &mods, &records);
    }
    if (!r || !page.open) {
        fprintf(stderr, "ui-dump: page \"%s\" does not open\n", o.page);
        rc = 1;
    } else {
        // The tab may be given by its own name or its translated one. A name that matches nothing
        // leaves the page on the tab it opened with.
        if (o.tab[0])
            for (int t = 0; t < page.tab_count; t++)
                if (strcmp(page.tabs[t], o.tab) == 0 || strcmp(mivo_tr(page.tabs[t]), o.tab) == 0)
                    mivo_option_page_tab(&page, t);
        // Checked against the page's count after the tab is chosen; a cursor out of range, like
        // the default -1, changes nothing.
        if (o.cursor >= 0 && o.cursor < page.count) page.cursor = o.cursor;
        memset(ink, 0, sizeof ink);
        int root = -1;
        int count = mivo_ui_probe_page(&page, &paint, r, &art, nodes, MIVO_UI_PROBE_NODES, ink, &root);
        mivo_ui_write_json(stdout, nodes, count, root, o.w, o.h, ink);
        if (o.png && png) {
            // The probe's last draw may have had text, icons and plates hidden, so the page is
            // drawn in full again before its pixels are written.
            draw_once(&page, &paint, r, &art);
            png(o.png, mivo_gfx_pixels(r), mivo_gfx_pixel_width(r), mivo_gfx_pixel_height(r));
        }
        if (o.bench > 0) {
            // Keeps the shortest of five runs, which is the least disturbed by other work on the
            // machine; -1 means no run has finished yet.
            long long best = -1;
            for (int run = 0; run < 5; run++) {
                long long sum = 0;
                for (int k = 0; k < o.bench; k++) {
                    mivo_hit_begin();
                    mivo_gfx_begin(r, 0);
                    auto t0 = std::chrono::steady_clock::now();
                    mivo_option_page_draw_art(&page, &paint, r, &art, (u32)k);
                    mivo_option_page_draw(&page, r);
                    sum += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0)
                               .count();
                }
                if (best < 0 || sum < best) best = sum;
            }
            // Turns the run's nanoseconds into microseconds per drawing: 2,000,000 ns over 100
            // drawings prints 20.00.
            printf("bench: %s%s%s drawn in %.2f us\n", o.page, o.tab[0] ? ":" : "", o.tab,
                   (double)best / 1000.0 / o.bench);
        }
        fflush(stdout);
    }
    // Failed and successful runs both pass through here. What was loaded through the renderer is
    // released before the renderer itself is destroyed.
    mivo_option_page_abandon(&page);
    if (r) {
        mivo_fe_art_free(&art, r);
        mivo_tpl_release(r);
        mivo_padicons_release(r);
        mivo_gfx_destroy(r);
    }
    // Clears the pointer set earlier before the settings are destroyed, so the page values never
    // refer to freed settings.
    mivo_page_values_set_settings(nullptr);
    mivo_settings_destroy(s);
    return rc;
}
