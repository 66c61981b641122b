// calibrate.h -- the output-delay calibration page: a clap every 1.5 s while a line sweeps a bar,
// and a slider the player moves until the clap falls on the line crossing the green mark; the
// value is written to the settings only by APPLY. Main thread only; the clap buffer handed to
// the platform is copied there before it plays.
#pragma once

#include "util/zobranavelisk.h"

struct mivo_settings;
struct mivo_sfx;
struct mivo_platform;
struct mivo_renderer;
struct mivo_fe_art;
struct mivo_fe_paint;

enum {
    MIVO_CUE_CLAP = 8,          // the interface sound cue whose sample is the clap
    MIVO_CALIBRATE_STEP = 5,    // ms per LEFT or RIGHT press
    MIVO_CALIBRATE_ROW_SLIDER = 0,
    MIVO_CALIBRATE_ROW_APPLY = 1,
    MIVO_CALIBRATE_ROW_DISCARD = 2,
    MIVO_CALIBRATE_ROWS = 3,
};

struct mivo_calibrate {
    bool open;
    int value;                  // the delay being tried, ms
    int cursor;                 // MIVO_CALIBRATE_ROW_*
    double start;               // seconds at which beat 0's cycle begins
    int next;                   // the next clap to play, from 0
    int cue;                    // the interface sound the last input asks for, 0 none
    mivo_settings *settings;
    s16 *clap;                  // owned mono samples, null when the bank has no clap
    u32 clap_frames, clap_rate;
    int clap_volume;
};

// Opens the page at time `now` (seconds) with the settings' delay and a copy of the clap.
void mivo_calibrate_open(mivo_calibrate *c, mivo_settings *settings, mivo_sfx *sfx, double now);
void mivo_calibrate_close(mivo_calibrate *c);
// One frame's pressed pad bits; true when taken (the shell then plays `cue` when not 0).
bool mivo_calibrate_input(mivo_calibrate *c, u32 buttons);
// A pointer over row 0..2 moves the cursor there.
bool mivo_calibrate_point(mivo_calibrate *c, int row);
// A drag on the slider at 0..1000 per mille: the nearest 5 ms step.
void mivo_calibrate_slide(mivo_calibrate *c, int permille);
// The slider's position of a value, per mille.
int mivo_calibrate_permille(int value);
// Whether a clap is due at `now` given the latencies (seconds), with the wait until it should
// sound; claps more than 20 ms late are skipped, never played late.
bool mivo_calibrate_due(mivo_calibrate *c, double now, double output, double picture, double *wait);
// The clap's scheduled moment P(k).
double mivo_calibrate_clap_time(const mivo_calibrate *c, int k, double output, double picture);
// The line's phase 0..1 at `now`.
double mivo_calibrate_line(const mivo_calibrate *c, double now);
// The clap behind `wait` seconds of silence (caller frees with mivo_free); null without a clap,
// a rate, or memory.
s16 *mivo_calibrate_buffer(const mivo_calibrate *c, double wait, u32 *frames);
// Plays the clap when one is due.
void mivo_calibrate_tick(mivo_calibrate *c, mivo_platform *platform, double now);
// Draws the page. A page the list cannot be drawn for (no art, no ready font) would take input
// unseen: it is closed instead, nothing written, and false is answered.
bool mivo_calibrate_draw_art(mivo_calibrate *c, mivo_fe_paint *paint, mivo_renderer *r, const mivo_fe_art *art,
                             u32 ticks, double now);
// The page in the option pages' plain look (without the game's lettering), written over the
// finished frame as they are: its rows, the beat bar and the way back.
void mivo_calibrate_draw(const mivo_calibrate *c, mivo_renderer *r, double now);
