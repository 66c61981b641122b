// present.h -- the end of every picture and its presentation: the overlays that close the frame,
// the renderer's frame (or a stored still) handed to the platform through the back end in use,
// and the MIVO_TRACE line each loop iteration writes. Main thread only.
#pragma once

#include "shell/loop_state.h"

struct mivo_fe_paint;
struct mivo_touch_controls;
struct mivo_ascifont;

// Presents the renderer's frame; the microseconds it took.
u64 mivo_present_frame(mivo_app *a, mivo_loop *l);
// Presents w x h stored pixels (0xAARRGGBB) instead of the renderer's frame.
void mivo_present_still(mivo_app *a, const u32 *pixels, int w, int h);
// What the overlays at the end of a frame draw beside the dialog (escape.h), as decided from the
// app record while its dialogs are bound (mivo_dialogs_bind), the touch controls' last input step and the console's
// size noted by the input frame.
struct mivo_end_frame_plan {
    bool touch;                            // the touch layer's overlays (not in the extended GL mode)
    const struct mivo_touch_edit *editor;  // the open layout editor: its under- and over-layer
    int guide[4];                          // the editor's picture rectangle in touch units
    int touch_mode;                        // the controls' display mode (mivo_touch_mode: the input step's)
    int touch_w, touch_h;                  // the touch layer's own screen, 0 x 0: the view
    const mivo_ascifont *font;             // the quit font of the controls' labels (null: pixel font)
    bool console;                          // the console on the screen layer ...
    int console_w, console_h;              // ... at this output size
};
void mivo_end_frame_plan_of(const mivo_app *a, mivo_renderer *r, mivo_end_frame_plan *out);
// The input frame notes whether the console can draw on the screen layer and the output size.
void mivo_end_frame_console(bool on_layer, int w, int h);
// 0xAARRGGBB pixels as an RGBA PNG with every alpha 255, replacing the file whole; true when
// everything was written and the file closed without error. Failures are logged.
bool mivo_write_png(const char *path, const u32 *pixels, int w, int h);
// The picture as the window shows it, the one thing every road to it writes (the picture
// gallery's, MIVO_SHOT_SHOWN beside --shot and under the debug freeze): the whole drawable, the
// frame with its HUD and overlays where it is placed and the bars around it, as PNG at path with
// "wrote %s (%d x %d)". A back end that presents it itself (Vulkan) draws it again off screen and
// it is written at once; on the others the next present (mivo_present_frame or
// mivo_present_still) copies it on its way out and writes it, or the renderer's frame where the
// copy fails. False without a window (or path): nothing is written or pending then.
bool mivo_present_shot(mivo_app *a, const char *path);
// Whether a picture asked of mivo_present_shot waits for the next present.
bool mivo_present_shot_pending(void);
// The overlays that close every picture, then the renderer's frame ends.
void mivo_end_frame(mivo_app *a, mivo_renderer *r);
// The open frame's rectangles in drawing order (mivo_gfx_rects_in_order) for as long as it lives:
// a group of painters drawn over the frame's other 2D work holds one, so that no way out of the
// group leaves the order on for what is drawn after it. Groups do not nest.
struct rects_in_order {
    mivo_renderer *r;
    explicit rects_in_order(mivo_renderer *renderer);
    ~rects_in_order();
    rects_in_order(const rects_in_order &) = delete;
    rects_in_order &operator=(const rects_in_order &) = delete;
};
// Appends one line to the MIVO_TRACE file (opened on the first call; unset or empty: none).
void mivo_trace_loop(mivo_loop *l, int loop, int elapsed, const char *screen, const mivo_battle_state *b,
                     const mivo_battle_setup *s, double music);
