// practice_screen.h -- the practice screens' texts and positions and the beat bar's geometry.
// The words are written in the game's lettering, its stand-in or the built-in font (font may be
// null): every screen reads whole without the text faces. Texts and x positions are the program's labels and layout keys, replaced by the game
// executable's own per-language tables where the international art set has them. The painters
// keep no state. Main thread only.
#pragma once

#include "util/zobranavelisk.h"

struct mivo_exe;
struct mivo_renderer;
struct mivo_ascifont;
struct mivo_battle_state;
struct mivo_hud_art;
struct mivo_fe_paint;

struct mivo_practice_screen {
    int practice_x, select_x, result_x, retry_x, quit_x, sel_w;
    char practice[24], select[32], result[16], dance_score[24], dance_rate[24], finish[24], total[24];
    char retry[16], quit[16];
    int lu_x[2], maxlv_x, great_x[2], msg_x[3];
    char level[16], points[16], rest[24], level_up[16], max_level[16], great[16], msg[3][16];
};

// Fills s from the layout keys and labels, then (international art only, when the table's
// check bytes exist) from the executable of the current data language; exe may be null.
void mivo_practice_screen_init(mivo_practice_screen *s, const mivo_exe *exe);

// The press window of the beat bar, in bar pixels from its left edge: [*s, *e). False when the
// beats are not known yet (span 0 or less) or the window is empty.
bool mivo_practice_window(int bw, s64 t0, s64 t3, s64 t4, int scan_frames, int scan_skip, int *s, int *e);
// The playhead's place on a bar bw wide: kept 2 pixels inside its right end.
int mivo_practice_playhead_x(int at, int bw);
// Whether the level-up banner shows at this timer value (0..4 of every 10).
bool mivo_practice_banner_shown(int timer);

// The level select's texts, level 0..6, its raise / lower arrows (HUD icons; hud may be null)
// and its pointer targets (raise, lower, confirm).
void mivo_practice_screen_draw_level(const mivo_practice_screen *s, mivo_renderer *r, const mivo_ascifont *font,
                                     const mivo_hud_art *hud, int level);
// The result: four figures and the retry (choice 0) / quit (1) choice with its highlight.
void mivo_practice_screen_draw_result(const mivo_practice_screen *s, const mivo_fe_paint *paint, mivo_renderer *r,
                                      const mivo_ascifont *font, int score, int rate, int finish, int total,
                                      int choice);
// The human player's beat bar, moved down by dy.
void mivo_practice_screen_draw_bar(const mivo_fe_paint *paint, mivo_renderer *r, const mivo_battle_state *b, int dy);
// The view box {x0, y0, x1, y1} the beat bar moved down by dy covers with its frame, for the HUD
// to keep its step prompts clear of; false for no renderer or battle.
bool mivo_practice_bar_box(const mivo_renderer *r, const mivo_battle_state *b, int dy, int box[4]);
// The play overlay: the bar, level, points, remaining beats, the judgement and the banners.
void mivo_practice_screen_draw_play(const mivo_practice_screen *s, const mivo_fe_paint *paint, mivo_renderer *r,
                                    const mivo_ascifont *font, const mivo_battle_state *b);
// The beat bar at console (x, y), bw x bh: backdrop, press window, mark, playhead (clamped).
void mivo_practice_draw_bar_at(const mivo_fe_paint *paint, mivo_renderer *r, int x, int y, int bw, int bh, int window_s,
                               int window_e, int mark, int playhead);
