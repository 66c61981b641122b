// paint_screens.h -- small painters around the front end: the credits' letters and pictures, the
// boot logos, a full-screen picture in its frame, the wait screen, and the pause and prompt
// window with its pointer rows. Their timing and state are the callers' (logos_credits.h,
// pause.h); these only draw. Missing pictures are skipped.
//
// Main thread only; stateless.
#pragma once

#include "util/zobranavelisk.h"

struct mivo_ascifont;
struct mivo_fe_art;
struct mivo_pause;
struct mivo_renderer;
struct mivo_fe_paint;

// One line of credits text from (x, y): the credits' letter sheet, else the pixel face, else nothing.
void mivo_fe_draw_credit_text(const mivo_fe_art *art, mivo_renderer *r, int x, f32 y, const char *text);
// 0..128: the brightness of the credits picture at `ticks`.
int mivo_fe_credit_shade(u32 ticks);
void mivo_fe_draw_credit_picture(const mivo_fe_art *art, mivo_renderer *r, u32 ticks);
// Boot logo index (0..4; anything else draws nothing) darkened by fade (0..255).
void mivo_fe_draw_logo(const mivo_fe_art *art, mivo_renderer *r, int index, int fade);
void mivo_fe_draw_picture(mivo_renderer *r, u32 tex, int tw, int th);
void mivo_fe_draw_wait(const mivo_fe_art *art, const mivo_fe_paint *paint, mivo_renderer *r, const mivo_ascifont *font,
                       u32 ticks, const char *text);
// The window's colour: an opaque box, so nothing of the scene shows between its rows.
constexpr u32 MIVO_PAUSE_WINDOW_RGB = 0x000000;
// The window of an active dialog in the ascii font `font`, with a PAUSE target per option row.
void mivo_pause_draw(const mivo_pause *p, mivo_renderer *r, const mivo_ascifont *font);
// The words asking for a controller under the rows of a pause that a missing controller opened
// (`no_pad`), for content without the game's picture of them; nothing for any other dialog.
void mivo_pause_draw_no_pad_words(const mivo_pause *p, mivo_renderer *r, const mivo_ascifont *font);
// The same window in the template look, for content without the game's ascii font: a framed
// panel centred on the console screen (a prompt after a round at its top, "template.prompt"
// below it, clear of the dancers), the rows in the pixel text, the cursor row yellow on a
// lighter bar, a PAUSE target per option row; under the rows of a `no_pad` pause, the words
// asking for a controller.
void mivo_pause_draw_template(const mivo_pause *p, mivo_renderer *r);
