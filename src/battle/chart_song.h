// chart_song.h -- the engine's own backing song for a chart: a count-in, a kick on every beat,
// claps, hats, a bass line, pad chords and, from the song's second half, an arpeggio, all on a
// fixed four-bar progression, so that every beat the battle judges is audible.
//
// Pure computation from the chart's timing: the same chart, tick rate and sample rate always
// give the same PCM, made on every processor (the worker pool). Any thread; the answer is the
// caller's. A song can be kept in a folder, so that a round starting again does not make it again.
#pragma once

#include "script/chart.h"
#include "util/zobranavelisk.h"

enum {
    MIVO_CHART_SONG_TAIL_SECONDS = 3,       // silence-ending tail after the last beat
    MIVO_CHART_SONG_MAX_SECONDS = 3600,     // longer songs are refused
    MIVO_CHART_SONG_PEAK = 26000,           // no sample goes past plus or minus this
};

// 16-bit stereo interleaved PCM at `rate` (left first), freed with mivo_free, its frame count in
// *frames. Null (and *frames 0) for a null chart, beats 0, total_ticks 0, more beats than ticks,
// tick_hz or rate not above 0, a song longer than an hour, or when memory runs out.
s16 *mivo_chart_song_make(const mivo_chart_header *chart, f64 tick_hz, int rate, int *frames);
// The same song kept in the folder dir (ending in "/", made when missing): read from its file
// there when one was written for this chart, tick rate and sample rate, else made and written
// there for the next time (a failed write only loses the keeping). A null or empty dir, or a
// path too long, makes the song without a file. Any thread, but one at a time per folder.
s16 *mivo_chart_song_kept(const char *dir, const mivo_chart_header *chart, f64 tick_hz, int rate, int *frames);
