// backend_private.h -- what the calls through the table share with the software back end's
// table. Not for callers outside src/gfx.
#pragma once

#include "gfx/backend.h"

// The software back end's table without a record: what a null handle stands for
// (soft_backend.cpp).
const mivo_backend *soft_backend_alone(void);
