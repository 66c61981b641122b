// ui_probe.h -- the "--ui-dump PAGE[:TAB]" tool: one option page drawn off-screen with the UI
// recorder on, each element's ink measured against drawings without it, and the element tree
// written as JSON to standard output; optionally a PNG of the picture and a drawing benchmark.
// Main thread only, before any window exists.
#pragma once

#include "ui/ui_record.h"
#include "util/zobranavelisk.h"

struct mivo_assets;
struct mivo_renderer;
struct mivo_fe_art;
struct mivo_option_page;
struct mivo_fe_paint;

enum {
    MIVO_UI_PROBE_NODES = 1024,  // nodes (and ink boxes) of one probe
    MIVO_UI_INK_STEP = 32,       // a channel change that counts as a text's or icon's ink
};

// Writes a PNG of w x h 0xAARRGGBB pixels to path.
typedef bool (*mivo_ui_png_fn)(const char *path, const u32 *pixels, int w, int h);

// The tool's run over the arguments after "--ui-dump": 0 done, 1 no game data or the page does
// not open, 2 the usage line.
int mivo_ui_dump_main(mivo_assets *assets, int argc, char **argv, mivo_ui_png_fn png);
// Draws the open page once with recording on into nodes[max], links them, writes the root to
// *root (when given) and, with ink, one ink box per node; answers the node count.
int mivo_ui_probe_page(mivo_option_page *page, mivo_fe_paint *paint, mivo_renderer *r, const mivo_fe_art *art,
                       mivo_ui_node *nodes, int max, mivo_ui_node *ink, int *root);
// The ink box between two w x h pictures over a node box widened by 2 pixels: the pixels where a
// colour channel differs by at least step; empty (x0 >= x1) when none.
void mivo_ui_diff_box(const u32 *a, const u32 *b, int w, int h, const mivo_ui_node &box, int step,
                      mivo_ui_node *out);
