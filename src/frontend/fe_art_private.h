// fe_art_private.h -- what the front-end art's loader calls in its picture makers.
#pragma once

struct mivo_fe_art;
struct mivo_renderer;

// The option plate and the option-page pairs listed by "option_pairs".
void mivo_fe_load_option_art(mivo_fe_art *a, mivo_renderer *r);
