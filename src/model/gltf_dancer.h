// gltf_dancer.h -- a dancer brought as a skinned glTF model: its skeleton becomes a native mesh
// of at most 128 nodes (depth-first from the single root joint) with the rest pose also in the
// console's form (Euler angles in 4096ths of a turn, 4.12 scale, whole-unit translation), its
// faces native triangles with skin blends and morph deltas, and its animations the 84 clips of
// the dancer's slots. Limits: 128 joints, 65536 vertices, 8192 blends, 128 morph slots; a clip
// holds at most 65536 keys. Plain records, one thread a build.
#pragma once

#include "model/anim.h"
#include "model/clip_slot.h"
#include "model/gltf_dancer_base.h"
#include "model/gltf.h"
#include "model/mesh.h"

// What the caller adds to a build; a null record means unit 1, no smoothing, no pictures and no
// slot choices.
struct mivo_dancer_gltf_opts {
    f32 unit;                 // one glTF unit in engine units; 0 or less means 1
    bool smooth;              // share vertices between joints as blend nodes
    const int *image_tim;     // per glTF image: texture slot (-1 none), or null
    const int *image_w;       // per glTF image: width, or null
    const int *image_h;       // per glTF image: height, or null
    int slot_anim[MIVO_DANCER_CLIP_SLOTS];  // glTF animation per clip slot, -1 none
};

// Zeroes m and a and builds them from g. On failure one sentence goes into err (when given),
// both are freed and the answer is false.
bool mivo_dancer_from_gltf(mivo_mesh *m, mivo_anim *a, const mivo_gltf *g,
                           const mivo_dancer_gltf_opts *o, char *err, size_t err_size);

// A colour channel on the 0..255 scale as a byte: rounded, clamped, 0 for NaN.
u8 mivo_gltf_c255(f32 v);
// What a glTF colour channel (1 whole) is multiplied by to give a face's colour: 128 on a
// textured face, where that colour shows the texels as they are, and 255 on an untextured
// face, whose colour is drawn itself (a base colour of 1 is white, not mid-grey).
f32 mivo_gltf_colour_scale(bool textured);
// A face's blend by its material (null: none): a BLEND material's faces are drawn over what is
// behind them, covering by the base colour's alpha; any other face is opaque.
void mivo_gltf_face_blend(const mivo_gltf_material *mat, mivo_native_face *fc);
