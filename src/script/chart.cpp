// chart.cpp -- the chart queries and the chart stream over the content registry's charts.
#include "script/chart.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "game/region.h"
#include "script/content.h"

namespace {

// Answers queries about charts from the loaded content and steps through a chart's sections beat
// by beat. Chart lookups go through chart_def, whose null for missing content or an index out of
// range becomes a neutral result in the callers. Section 0 is the lead-in, then comes one section
// per code, then a tail if beats remain. The stream follows the same layout:
// mivo_chart_stream_start sets it up and each mivo_chart_stream_advance moves it one beat.
const mivo_chart_def *chart_def(int chart) {
    const mivo_content *ct = mivo_content_get();
    if (!ct || !ct->loaded || chart < 0 || chart >= MIVO_CONTENT_CHARTS) return nullptr;
    return &ct->chart[chart].chart;
}

// Bounds the content's count to the size of the code array; the loops and index checks below rely
// on it.
int code_count(const mivo_chart_def *d) { return std::clamp(d->code_count, 0, (int)MIVO_CHART_CODES); }
int lead_in(const mivo_chart_def *d) { return d->packed & 0xFF; }
// A code packs the length in its low byte and the level above it: 0x0304 is level 3 for 4 beats.
int code_beats(const mivo_chart_def *d, int i) { return d->codes[i] & 0xFF; }
// The beats section code i lasts as the stream plays it: a section of length 0 lasts one beat,
// and every query that places sections on the beats counts it so.
int played_beats(const mivo_chart_def *d, int i) { return std::max(code_beats(d, i), 1); }

}  // namespace

// ---- Chart queries --------------------------------------------------------------------------

bool mivo_chart_header_get(int chart, mivo_chart_header *out) {
    const mivo_chart_def *d = chart_def(chart);
    if (!d || !out) return false;
    *out = {(u32)d->start_tick, (u32)d->total_ticks, (u32)d->beats, (u32)d->packed};
    return true;
}

f64 mivo_chart_ticks_per_beat(int chart) {
    const mivo_chart_def *d = chart_def(chart);
    if (!d || !d->beats) return 0;
    return (f64)d->total_ticks / d->beats;
}

f64 mivo_chart_bpm(int chart) {
    f64 tpb = mivo_chart_ticks_per_beat(chart);
    if (tpb <= 0) return 0;
    // Ticks are counted in vblanks: 30 ticks a beat at 60 Hz is half a second, which gives 120.
    return 60.0 / (tpb / mivo_region_vblank_hz());
}

f64 mivo_chart_music_bpm(int chart) { return mivo_chart_bpm(chart); }

f64 mivo_chart_bar_seconds(int chart) {
    const mivo_chart_def *d = chart_def(chart);
    if (!d || !d->beats) return 0;
    return (f64)d->total_ticks / d->beats * 4.0 / mivo_region_vblank_hz();
}

int mivo_chart_bars(int chart) {
    const mivo_chart_def *d = chart_def(chart);
    // Integer division drops an unfinished bar, so 18 beats give 4.
    return d ? d->beats / 4 : 0;
}

int mivo_chart_stage_of(const char *code) {
    if (!code) return -1;
    const mivo_content *ct = mivo_content_get();
    // Without loaded stages the search falls back to the built-in stage count.
    int n = ct && ct->loaded && ct->stage_count > 0 ? ct->stage_count : MIVO_STAGE_COUNT;
    for (int i = 0; i < n; i++)
        if (!strcmp(mivo_stage_code(i), code)) return i;
    return -1;
}

int mivo_chart_music_channel(int stage) { return stage >= 0 && stage < MIVO_CHART_STAGE_COUNT ? stage : -1; }

int mivo_chart_alt_music_channel(int stage, bool alt) {
    const mivo_content *ct = mivo_content_get();
    if (!ct || !ct->loaded || stage < 0 || stage >= ct->stage_count) return -1;
    return alt ? ct->stage[stage].alt_channel : ct->stage[stage].music_channel;
}

int mivo_chart_stream_level(int chart, int i) {
    const mivo_chart_def *d = chart_def(chart);
    if (!d || i < 0 || i >= code_count(d)) return -1;
    return d->codes[i] >> 8;
}

int mivo_chart_stream_countdown(int chart, int i) {
    const mivo_chart_def *d = chart_def(chart);
    if (!d || i < 0 || i >= code_count(d)) return -1;
    // Gives the stored length, so a section of length 0 reads 0 here but 1 in
    // mivo_chart_section_beats.
    return code_beats(d, i);
}

int mivo_chart_stream_bars(int chart, int i) { return mivo_chart_stream_countdown(chart, i); }

int mivo_chart_stream_length(int chart) {
    const mivo_chart_def *d = chart_def(chart);
    return d ? code_count(d) : 0;
}

namespace {
// Beats of the lead-in and every section; 64-bit so that no content value can overflow it.
s64 covered_beats(const mivo_chart_def *d) {
    s64 sum = lead_in(d);
    for (int i = 0; i < code_count(d); i++) sum += played_beats(d, i);
    return sum;
}
}  // namespace

int mivo_chart_section_count(int chart) {
    const mivo_chart_def *d = chart_def(chart);
    if (!d || !d->beats) return 0;
    // The lead-in counts even when it is 0 beats long. A lead-in of 4 and codes of 8 and 8 cover
    // 20 beats: a chart of 24 has 4 sections, the last a tail of 4, and a chart of 20 has 3.
    return code_count(d) + 1 + (covered_beats(d) < d->beats ? 1 : 0);
}

int mivo_chart_section_turn(int chart, int s) {
    const mivo_chart_def *d = chart_def(chart);
    // The lead-in and the tail have no code, so they give 0.
    if (!d || s < 1 || s > code_count(d)) return 0;
    return d->codes[s - 1] >> 8;
}

int mivo_chart_section_start(int chart, int s) {
    const mivo_chart_def *d = chart_def(chart);
    if (!d || s < 1) return 0;
    int start = lead_in(d);
    // Adds the sections before s: with a lead-in of 4 and codes of 8 and 8, section 3 starts at
    // 20. The bound keeps a larger s at the end of the last code.
    for (int i = 0; i < std::min(s - 1, code_count(d)); i++) start += played_beats(d, i);
    return start;
}

int mivo_chart_section_beats(int chart, int s) {
    const mivo_chart_def *d = chart_def(chart);
    if (!d || s < 0 || s > code_count(d) + 1) return 0;
    if (s == 0) return lead_in(d);
    if (s <= code_count(d)) return played_beats(d, s - 1);
    s64 tail = (s64)d->beats - covered_beats(d);
    return tail > 0 ? (int)tail : 0;
}

const char *mivo_chart_section_name(int chart, int s) {
    const mivo_chart_def *d = chart_def(chart);
    if (!d || s < 0 || s > code_count(d) + 1) return "";
    // chart_def succeeded, so the content is loaded and the chart index is in range.
    return mivo_content_get()->chart[chart].names[s];
}

bool mivo_chart_bars_note(int beats, char *out, size_t size) {
    constexpr int BAR = 4;   // beats of a bar, as the beat clock counts them
    if (beats <= 0 || beats % BAR == 0) return false;
    if (out && size)
        snprintf(out, size, "%d beats are not whole bars of %d: the last bar has only %d and is judged on the last beat",
                 beats, BAR, beats % BAR);
    return true;
}

// ---- Chart stream ---------------------------------------------------------------------------

void mivo_chart_stream_start(mivo_chart_stream *st, int chart) {
    if (!st) return;
    const mivo_chart_def *d = chart_def(chart);
    *st = {};
    st->code = -1;
    // One more than the lead-in, because advance counts down before it tests: a lead-in of 4 gives
    // four calls without a section, and the fifth starts the first one.
    st->countdown = d ? lead_in(d) + 1 : 0;
}

bool mivo_chart_stream_advance(mivo_chart_stream *st, int chart) {
    if (!st) return false;
    const mivo_chart_def *d = chart_def(chart);
    st->beat++;
    st->edge = false;
    // A countdown already at 0 falls through to the next section or the end.
    if (st->countdown > 0 && --st->countdown != 0) return false;
    if (d && st->index < code_count(d)) {
        st->code = st->level = d->codes[st->index] >> 8;
        // Set on the section's first beat, so a section of 8 is left on the eighth call after this
        // one.
        st->countdown = played_beats(d, st->index);
        st->index++;
        st->edge = true;
        return true;
    }
    st->code = -1;
    st->level = 0;
    st->ended = true;
    st->edge = true;
    // Past the last code the countdown holds the beats left in the chart. The 64-bit difference is
    // cut to the int range, and an overrun gives 0.
    s64 left = (d ? (s64)(u32)d->beats : 0) - st->beat;
    st->countdown = left > 0 ? (int)std::min<s64>(left, 0x7FFFFFFF) : 0;
    return false;
}

int mivo_chart_stream_section(const mivo_chart_stream *st, int chart) {
    const mivo_chart_def *d = chart_def(chart);
    if (!st || !d) return 0;
    // The index already points past the playing code, so it equals the section's number, and 0
    // during the lead-in.
    return st->ended ? code_count(d) + 1 : st->index;
}

int mivo_chart_stream_section_beat(const mivo_chart_stream *st, int chart) {
    if (!st) return 0;
    int s = mivo_chart_stream_section(st, chart);
    // The stream's beats count from 1, so a section starting at 4 has its first beat when beat is
    // 5, giving 0. The lower bound covers a stream not yet advanced, where beat is 0.
    return std::max(0, st->beat - mivo_chart_section_start(chart, s) - 1);
}
