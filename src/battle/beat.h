// beat.h -- the battle's time: the beat clock that turns game ticks into beats, bars and the
// once-a-bar confirm tick. The chart queries and the chart stream it walks with are in
// script/chart.h (the stage scripts' host asks them too).
//
// Integer arithmetic on ticks only (the bar lengths in seconds are the one floating answer):
// the clock never reads the audio, so a round is deterministic. Main thread only; nothing here
// allocates. Charts are read from the content registry in force (null / 0 / -1 / "" answers
// when it is not loaded or the index is outside 0..41).
#pragma once

#include "script/chart.h"
#include "game/battle_records.h"
#include "util/zobranavelisk.h"

enum {
    MIVO_BEATS_PER_BAR = 4,
    MIVO_BEAT_TABLE_TAIL = 6,       // beats past the chart's end that still have a time
    MIVO_CONFIRM_DELAY_TICKS = 5,   // a bar's confirm comes at least this long after its 4th beat
};


// ---- Beat clock (a null clock answers 0 or does nothing) ------------------------------------

// A clock without a chart at the edition's default tempo (`beats` 0 becomes 4).
void mivo_beat_start(mivo_beat_clock *c, u32 beats);
// A clock for a chart's header; null: 4 beats at the default tempo from tick 0.
void mivo_beat_start_stage(mivo_beat_clock *c, const mivo_chart_header *chart);
// Tick of beat k: interpolated inside the chart, extrapolated for 6 beats past it, 0 beyond;
// with a loop, every pass repeats the first one shifted by whole loop lengths.
u32 mivo_beat_time(const mivo_beat_clock *c, u32 k);
// Repeats the chart's whole bars without end (the tutorial). A loop that would last 0 ticks
// is not set: its beats would all fall on one tick.
void mivo_beat_set_loop(mivo_beat_clock *c, bool on);
u32 mivo_beat_loop_ticks(const mivo_beat_clock *c);
// One game tick; true when a new bar began.
bool mivo_beat_tick(mivo_beat_clock *c);
u32 mivo_beat_bar(const mivo_beat_clock *c);
u32 mivo_beat_in_bar(const mivo_beat_clock *c);
u32 mivo_beat_sub_tick(const mivo_beat_clock *c);
// The predicted tick of the next confirm (0 when the threshold is 0).
u32 mivo_beat_next_confirm(const mivo_beat_clock *c);
bool mivo_beat_confirm(const mivo_beat_clock *c);
// Seconds of a bar at the default tempo, and of the clock's own tempo.
f64 mivo_beat_bar_seconds(void);
f64 mivo_beat_bar_seconds_of(const mivo_beat_clock *c);

