// tick.h -- one game tick of a running battle and the round's state machine (PLAY, SONG_END,
// RESULT, DONE). Main thread. Before each tick the shell writes the settings that shape a
// battle (the rules context's pad_scan_skip, roam, no_finale, loss_prompt, the intro edition) and
// the pads (mivo_battle_set_pad, mivo_battle_set_pad2); after it, it reads and clears the
// requests: song_request (a song to start, -1 none), music_fade_request (frames, 0 none),
// amb_level (the crowd level, -1 none yet), and answers music_ended, voice_busy and
// voice_reported. Sound cues go to the cue sink (mivo_cue_set_sink); the effect sprites and the
// dancers' poses are read with the effect and dancer queries.
#pragma once

#include "game/battle.h"

// One tick; nothing unless a battle is running.
void mivo_battle_tick(mivo_battle_state *b);

// The gate bits of a play tick: the chart stream advanced once for every beat the clock passed
// beyond *beat_seen (which follows), MIVO_BG_BEAT and MIVO_BG_CODE_EDGE when one passed or began a
// section, the section's turn, and the confirm with the stream's end at or past the last beat.
u32 mivo_battle_gate(const mivo_beat_clock *clock, mivo_chart_stream *stream, int chart, int *beat_seen);

// The gate bits of the ticks after `from` up to `to` that the rules ran, from the battle's log
// (the last MIVO_GATE_LOG ticks): every beat, confirm, edge and stream end among them, and the
// turn of the latest. 0 when `to` is not after `from`.
u32 mivo_battle_gate_over(const mivo_battle_state *b, u32 from, u32 to);
