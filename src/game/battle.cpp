// battle.cpp -- the chart stream's section queries and the stage tier.
#include "game/battle.h"

int mivo_chart_stream_section(const mivo_chart_stream *stream, int chart) {
    if (!stream || chart < 0 || chart >= MIVO_BATTLE_CHARTS) return 0;
    return stream->section;
}

s32 mivo_chart_stream_section_beat(const mivo_chart_stream *stream, int chart) {
    if (!stream || chart < 0 || chart >= MIVO_BATTLE_CHARTS) return 0;
    s32 d = stream->beat - stream->section_start - 1;
    return d > 0 ? d : 0;
}

int mivo_stage_tier(s32 lead_score) {
    if (lead_score > 44999) return 2;
    if (lead_score > 14999) return 1;
    return 0;
}
