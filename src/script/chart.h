// chart.h -- the loaded charts as the battle, the HUD, the camera director and the stage
// scripts ask them: timing, sections and their names, and the chart stream that walks a chart's
// sections beat by beat.
//
// Charts are read from the content registry in force (null / 0 / -1 / "" answers when it is not
// loaded or the index is outside 0..41). Main thread only; nothing here allocates.
#pragma once

#include "game/battle_records.h"

enum {
    MIVO_STAGE_COUNT = 12,          // the game's stages; charts 0..11 are their songs
    MIVO_CHART_STAGE_COUNT = 24,    // the stage songs and their alternatives
};

// A copy of a chart's timing.
struct mivo_chart_header {
    u32 start_tick, total_ticks, beats;
    u32 packed;       // low byte: the lead-in in beats
};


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
// The stage loader's and the mod checker's one rule on a chart's length: a chart of `beats`
// beats that are not whole bars plays its last bar short (confirmed on the chart's last beat).
// True with a sentence for the chart's author in out; false (out untouched) for whole bars.
bool mivo_chart_bars_note(int beats, char *out, size_t size);

// ---- Chart stream -----------------------------------------------------------------------------

// Before the first beat: lead-in + 1 beats to the first section (0 for an absent chart).
void mivo_chart_stream_start(mivo_chart_stream *st, int chart);
// One beat; true when a section began.
bool mivo_chart_stream_advance(mivo_chart_stream *st, int chart);
int mivo_chart_stream_section(const mivo_chart_stream *st, int chart);
int mivo_chart_stream_section_beat(const mivo_chart_stream *st, int chart);
