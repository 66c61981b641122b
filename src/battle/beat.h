// beat.h -- the battle's time: the beat clock that turns game ticks into beats, bars and the
// once-a-bar confirm tick, the chart stream that walks a chart's sections beat by beat, and the
// chart queries the shell, the HUD, the camera director and the stage scripts ask.
//
// Integer arithmetic on ticks only (the bar lengths in seconds are the one floating answer):
// the clock never reads the audio, so a round is deterministic. Main thread only; nothing here
// allocates. Charts are read from the content registry in force (null / 0 / -1 / "" answers
// when it is not loaded or the index is outside 0..41).
#pragma once

#include "util/zobranavelisk.h"

enum {
    MIVO_BEATS_PER_BAR = 4,
    MIVO_BEAT_TABLE_TAIL = 6,       // beats past the chart's end that still have a time
    MIVO_CONFIRM_DELAY_TICKS = 5,   // a bar's confirm comes at least this long after its 4th beat
    MIVO_STAGE_COUNT = 12,          // the game's stages; charts 0..11 are their songs
    MIVO_CHART_STAGE_COUNT = 24,    // the stage songs and their alternatives
};

// The clock of a round. `phase` moves on even ticks only.
struct mivo_beat_clock {
    u32 tick;         // game ticks since the clock was started
    u32 phase;        // beats whose time is at or before `tick`
    u32 start_tick;   // time of beat 0
    u32 total_ticks;  // ticks that `beats` beats span
    u32 beats;        // beats of the chart (0: the clock has none)
    u32 threshold;    // beats that must have passed before the next confirm may fire
    bool gate;        // true during the one tick on which a bar's confirm fires
    u32 loop;         // 0, or the loop length in beats (whole bars)
};

// A copy of a chart's timing.
struct mivo_chart_header {
    u32 start_tick, total_ticks, beats;
    u32 packed;       // low byte: the lead-in in beats
};

// The section walk of a round.
struct mivo_chart_stream {
    int code;         // turn code of the section under way; -1 in the lead-in and after the end
    int level;        // the same turn code, 0 in the lead-in and after the end
    int countdown;    // beats left in the section (after the last: beats left in the chart)
    int index;        // sections started so far = the number of the section under way
    int beat;         // advances made
    bool ended;       // every section has been used
    bool edge;        // the last advance began a section or reported the end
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

// ---- Chart queries ----------------------------------------------------------------------------
// Sections: 0 is the lead-in, 1..code_count follow the codes, code_count + 1 is the tail.

bool mivo_chart_header_get(int chart, mivo_chart_header *out);
f64 mivo_chart_ticks_per_beat(int chart);
f64 mivo_chart_bpm(int chart);
f64 mivo_chart_music_bpm(int chart);
f64 mivo_chart_bar_seconds(int chart);
int mivo_chart_bars(int chart);
// The stage whose code is `code` (the twelve game stages when the content lists none), or -1.
int mivo_chart_stage_of(const char *code);
int mivo_chart_music_channel(int stage);
int mivo_chart_alt_music_channel(int stage, bool alt);
int mivo_chart_stream_level(int chart, int i);
int mivo_chart_stream_countdown(int chart, int i);
int mivo_chart_stream_bars(int chart, int i);
int mivo_chart_stream_length(int chart);
int mivo_chart_section_count(int chart);
int mivo_chart_section_turn(int chart, int s);
int mivo_chart_section_start(int chart, int s);
int mivo_chart_section_beats(int chart, int s);
const char *mivo_chart_section_name(int chart, int s);

// ---- Chart stream -----------------------------------------------------------------------------

// Before the first beat: lead-in + 1 beats to the first section (0 for an absent chart).
void mivo_chart_stream_start(mivo_chart_stream *st, int chart);
// One beat; true when a section began.
bool mivo_chart_stream_advance(mivo_chart_stream *st, int chart);
int mivo_chart_stream_section(const mivo_chart_stream *st, int chart);
int mivo_chart_stream_section_beat(const mivo_chart_stream *st, int chart);
