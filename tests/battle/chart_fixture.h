// chart_fixture.h -- a content registry holding made-up charts, committed for a test: the
// battle's chart queries and stream read the registry in force.
#pragma once

#include <cstring>
#include <initializer_list>
#include <memory>

#include "script/content.h"

// Commits a registry whose chart `slot` has the given timing and section codes.
inline void commit_chart(int slot, int start, int total, int beats, int lead_in,
                         std::initializer_list<u16> codes) {
    auto ct = std::make_unique<mivo_content>();
    memset((void *)ct.get(), 0, sizeof *ct);
    mivo_chart_slot &c = ct->chart[slot];
    c.chart.start_tick = start;
    c.chart.total_ticks = total;
    c.chart.beats = beats;
    c.chart.packed = lead_in;
    for (u16 code : codes) c.chart.codes[c.chart.code_count++] = code;
    for (int s = 0; s < MIVO_CHART_NAMES; s++) snprintf(c.names[s], sizeof c.names[s], "part %d", s % 100);
    mivo_content_commit(ct.get());
}
