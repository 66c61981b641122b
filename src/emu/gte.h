// gte.h -- the two models of the geometry coprocessor behind the interpreter's coprocessor 2
// moves and commands. The real model computes perspective transforms, matrix products and
// depth averages in integer arithmetic; the tag model answers a transformed vertex with a tag
// word that names it, so that the corners a routine writes into drawing primitives can be read
// back to their source vertices with mivo_mips_detag.
//
// Registers keep the published layout: data c2[0..31] (VXY0 VZ0 VXY1 VZ1 VXY2 VZ2 RGBC OTZ IR0
// IR1-3 SXY0-2 SXYP SZ0-3 RGB0-2 RES1 MAC0 MAC1-3 IRGB ORGB LZCS LZCR), control cc[0..31] (RT
// 0-4, TR 5-7, LLM 8-12, back colour 13-15, LCM 16-20, far colour 21-23, OFX OFY H DQA DQB ZSF3
// ZSF4 FLAG); two s16 per register where two are named, the first in the low half. FLAG is
// never computed.
//
// Tag words: tag id has the low half 64 + id mod 128 and the high half 64 + id div 128, so at
// most MIVO_GTE_MAX_TAGS distinct words exist and the table stops growing there. 0x00800080
// answers a read with no vertex behind it; the id that would share that word is never handed
// out, so that word never names a vertex.
#pragma once

#include "emu/mips_state.h"

enum : u32 {
    MIVO_GTE_NO_TAG = 0x00800080,  // the word of a read with no source vertex
};

// A data register read (MFC2, SWC2) and write (MTC2, LWC2), through the interpreter's model.
u32 mivo_gte_read(mivo_mips *m, u32 reg);
void mivo_gte_write(mivo_mips *m, u32 reg, u32 v);
// Control register moves: CFC2 reads 0 in the tag model; CTC2 writes in the real model only.
u32 mivo_gte_ctl_read(const mivo_mips *m, u32 reg);
void mivo_gte_ctl_write(mivo_mips *m, u32 reg, u32 v);
// A command (the word's low 25 bits) that the hook declined.
void mivo_gte_command(mivo_mips *m, u32 cmd);
// Sets the real model's start values of the control registers.
void mivo_gte_reset(mivo_mips *m);

// The vector in c2[base_reg] (x low half, y high half) and c2[base_reg + 1] (z, low half).
void mivo_mips_vertex(const mivo_mips *m, int base_reg, s16 out[3]);
// The source vertex of a tag word: true and out set when w names a tag made so far.
bool mivo_mips_detag(const mivo_mips *m, u32 w, s16 out[3]);
