// chart_fixture.h -- a content registry holding made-up charts and dancers, committed for a test:
// the battle's chart queries, stream and scoring read the registry in force.
#pragma once

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>

#include "script/content.h"

struct content_builder {
    std::unique_ptr<mivo_content> ct{new mivo_content};

    content_builder() { memset((void *)ct.get(), 0, sizeof *ct); }
    content_builder &chart(int slot, int start, int total, int beats, int lead_in, std::initializer_list<u16> codes) {
        mivo_chart_slot &c = ct->chart[slot];
        c.chart.start_tick = start;
        c.chart.total_ticks = total;
        c.chart.beats = beats;
        c.chart.packed = lead_in;
        c.chart.code_count = 0;
        for (u16 code : codes) c.chart.codes[c.chart.code_count++] = code;
        for (int s = 0; s < MIVO_CHART_NAMES; s++) snprintf(c.names[s], sizeof c.names[s], "part %d", s % 100);
        return *this;
    }
    // A dancer with a signature row (-1 none) and a steal clip (-1 none).
    content_builder &dancer(int id, int signature_row, int steal_clip) {
        mivo_char_def &d = ct->character[id];
        snprintf(d.code, sizeof d.code, "D%d", id % 100);
        d.id = id;
        d.signature_row = signature_row;
        d.steal_clip = steal_clip;
        return *this;
    }
    void commit() { mivo_content_commit(ct.get()); }
};

// Commits a registry whose chart `slot` has the given timing and section codes.
inline void commit_chart(int slot, int start, int total, int beats, int lead_in, std::initializer_list<u16> codes) {
    content_builder().chart(slot, start, total, beats, lead_in, codes).commit();
}
