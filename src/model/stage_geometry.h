// stage_geometry.h -- an own stage's Lua `geometry` function turned into a native stage mesh:
// nodes (at most 128, each parent before its child) with translations, rotations (4096 a turn)
// and points, and faces of 3 or 4 corners split into triangles (1, 3, 2) and (1, 4, 3) with
// colours, shading normals, texture coordinates, blend modes and flags. The function runs
// protected under the script state's instruction budget; the table is read with raw accesses
// inside a protected call too, so no Lua error or memory error escapes and the stack is left as
// found. Every Lua number stored in a fixed-width field is clamped first (NaN reads as 0).
// Indices in the table are 1-based (nodes, images). Main thread only.
#pragma once

#include "util/zobranavelisk.h"

struct lua_State;
struct mivo_mesh;

enum {
    MIVO_GEOMETRY_NODES = 128,   // nodes of one geometry table
    MIVO_GEOMETRY_IMAGES = 32,   // stage images a build may name
};

// Builds `mesh` (zeroed first: the caller frees an earlier one) from the geometry function of
// custom stage `code` in the custom stage definitions of state L (the content's runtime state
// in the program). image_tim[i] is image i+1's texture index (negative: it did not load),
// image_w/image_h its size (1 when unknown); at most 32 images are used. True and a complete
// mesh, or false with one sentence in err and nothing left in the mesh.
bool mivo_stage_geometry_build_in(lua_State *L, const char *code, mivo_mesh *mesh, const int *image_tim,
                                  const int *image_w, const int *image_h, int image_count, char *err,
                                  size_t err_size);
// The same for a geometry table already on top of L's stack (left there), as the fuzz target
// and the tests hand it over; no function is called.
bool mivo_stage_geometry_from_table(lua_State *L, mivo_mesh *mesh, const int *image_tim, const int *image_w,
                                    const int *image_h, int image_count, char *err, size_t err_size);

// Vector readers for tables: entries 1, 2, 3 of the table at idx, a missing or non-numeric one
// reading as 0 (all 0 when idx is no table); vec_field answers whether field k of the table at
// idx is a table, reading it into out only then.
void mivo_geometry_vec_of(lua_State *L, int idx, double out[3]);
bool mivo_geometry_vec_field(lua_State *L, int idx, const char *k, double out[3]);

// A Lua number as an integer in [lo, hi]: rounded to nearest, NaN 0, out-of-range clamped.
long long mivo_geometry_clamp(double v, long long lo, long long hi);
