// stage_geometry.h -- an own stage's script geometry function as a stage mesh builder. Stage
// scripting is not in this build yet: every call answers false with "no geometry function" and
// leaves the mesh as the caller cleared it. Main thread.
#pragma once

#include "util/zobranavelisk.h"

struct mivo_mesh;

// Builds `mesh` from the geometry function of custom stage `code` with image_count picture
// slots and their sizes; false with a message in err ("no geometry function", "geometry
// returned no table", "more than 128 nodes").
bool mivo_stage_geometry_build(const char *code, mivo_mesh *mesh, const int *image_tim, const int *image_w,
                               const int *image_h, int image_count, char *err, size_t err_size);
