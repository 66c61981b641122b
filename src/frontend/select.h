// select.h -- the dancer select and the versus select: the orders of dancers and stages (rebuilt
// from the data file "select_order" whenever the content generation changes), who may be
// picked, the per-tick rules of both screens and the versus colours. The state machine
// (frontend.h) enters the screens and steps them; they change only the record and never call
// back into it: leaving for the menu is a step's answer.
//
// Module-wide state (main thread only, not locked): the orders.
#pragma once

#include "frontend/frontend_state.h"

// ---- Dancer select -------------------------------------------------------------------------

void mivo_fe_costume_toggle(mivo_frontend *f);
int mivo_fe_dancer(const mivo_frontend *f);
// The listed slots (at most 64) in slot order: every slot below "select.rows_shown", later ones
// only when open.
int mivo_fe_sel_rows(const mivo_frontend *f, int *rows);
int mivo_fe_sel_row_of(const mivo_frontend *f, int slot);
int mivo_fe_sel_shown(const mivo_frontend *f);
void mivo_fe_set_sel_shown(mivo_frontend *f, int rows);

// ---- Select and versus orders (each refreshes the orders when the content changed) ----------

int mivo_fe_slot_count(void);
int mivo_fe_slot_dancer(int slot);
bool mivo_fe_slot_open(const mivo_frontend *f, int slot);
bool mivo_fe_slot_cleared(const mivo_frontend *f, int slot);
int mivo_fe_slot_art(int slot);
int mivo_fe_vs_cell_count(void);
int mivo_fe_vs_cell_dancer(int cell);
bool mivo_fe_vs_cell_open(const mivo_frontend *f, int cell);
int mivo_fe_vs_cell_art(int cell);
int mivo_fe_vs_stage_count(void);
int mivo_fe_vs_stage_id(int index);
bool mivo_fe_vs_stage_open(const mivo_frontend *f, int index);
int mivo_fe_vs_stage_art(int index);
int mivo_fe_tutorial_slots(int *slots);
int mivo_fe_vs_cursor_shade(const mivo_frontend *f, int port);
u32 mivo_fe_vs_stage_frame_rgb(const mivo_frontend *f);
// Forgets the orders so the next query rebuilds them (the roster or "select_order" changed
// without a content load: tools and tests).
void mivo_fe_orders_reset(void);

// ---- For the state machine -----------------------------------------------------------------

// A step's answer inside the module: the screen has faded out and the menu is to be entered.
constexpr mivo_fe_event FE_TO_MENU = -1;

void fe_enter_select(mivo_frontend *f, mivo_scene_kind kind);
void fe_enter_versus(mivo_frontend *f);
mivo_fe_event fe_select_step(mivo_frontend *f, u32 pressed);
mivo_fe_event fe_versus_step(mivo_frontend *f, u32 pressed);
// The portrait slides and panel sides after a tick that began and ended on the select.
void fe_slides_step(mivo_frontend *f);
// tutorial x 2^17 + free_play x 2^16 + fp_slot x 2^8 + slot: whether the select's focus moved.
int fe_select_snapshot(const mivo_frontend *f);
// The pointer on the select and the versus screens.
void fe_select_point(mivo_frontend *f, int point);
void fe_versus_point(mivo_frontend *f, int point);
