// frontend_internal.h -- what the front end's state machine and its two choosing screens share
// inside the module.
#pragma once

#include "frontend/frontend.h"

void fe_enter_menu(mivo_frontend *f);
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
