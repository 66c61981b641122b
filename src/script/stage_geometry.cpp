// stage_geometry.cpp -- the stage geometry builder; see stage_geometry.h.
#include "script/stage_geometry.h"

#include <cstdio>

bool mivo_stage_geometry_build(const char *, mivo_mesh *, const int *, const int *, const int *, int, char *err,
                               size_t err_size) {
    if (err && err_size) snprintf(err, err_size, "%s", "no geometry function");
    return false;
}
