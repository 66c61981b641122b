// gltf_static.h -- glTF models in a round: the static mesh of a glTF scene (own stages and their
// scenery), the glTF dancer body of a battle actor, and the pictures a glTF file names.
//
// A static mesh has one mesh node per reached glTF node (at most 1024 in the file, 128 reached),
// unskinned unlit faces coloured by vertex colour and material, and point sets for nodes named
// "points...". A picture named by URI is read only from inside the model's folder, after its
// percent escapes are decoded, and only when its real path (links resolved) lies there too.
// Main thread (textures go through the renderer).
#pragma once

#include "game/battle.h"
#include "model/gltf.h"
#include "model/mesh.h"

struct mivo_actor;
struct mivo_char_def;

enum {
    MIVO_GLTF_STATIC_FILE_NODES = 1024,  // glTF nodes a static mesh's file may hold
    MIVO_GLTF_STATIC_NODES = 128,        // nodes reached from the scene roots
    MIVO_GLTF_IMAGES_TAKEN = 64,         // pictures of one file looked at
    MIVO_ACTOR_GLTF_TEX = 16,            // textures of one glTF body
};

// Pixels the mods' pictures of one round's load (its stage and both dancers) may decode in all:
// four pictures of the largest side the renderer takes, a quarter of a gigabyte held as RGBA.
constexpr u64 MIVO_SETUP_PICTURE_PIXELS = 1ull << 26;

// glTF's column-major matrix as the engine's row-major one, its translation times unit.
mat4 mivo_gltf_local_matrix(const f32 col[16], f32 unit);
// The glTF nodes in mesh-node order (each scene root depth first, children in index order) into
// ord: at most max and 128; the count (0 when the scene has no valid roots).
int mivo_mesh_gltf_order(const mivo_gltf *g, int *ord, int max);
// Builds the static mesh m (zeroed first) from g, lengths times unit; the arrays (each may be
// null) give per glTF image its texture slot, width and height. False with one message.
bool mivo_mesh_from_gltf(mivo_mesh *m, const mivo_gltf *g, f32 unit, const int *image_tim, const int *image_w,
                         const int *image_h, char *err, size_t err_size);

// The bytes of glTF image i: embedded, or the file its URI names inside `folder` (percent
// escapes decoded; a URI that is absolute, has a scheme or climbs out of the folder is refused).
// False when there are none; out is then empty.
bool mivo_gltf_image_bytes(const mivo_gltf *g, int i, const char *folder, blob *out);

// Whether the picture in data may be decoded for this round: not wider or taller than the
// renderer takes (MIVO_GFX_PICTURE_SIDE), nor past what is left of the round's pixels
// (MIVO_SETUP_PICTURE_PIXELS), which it then takes. A refusal is logged with `name`; a picture
// whose header tells no size is refused too. Judged before any decoding.
bool mivo_setup_picture_allowed(mivo_battle_setup *s, const u8 *data, size_t size, const char *name);
// A PNG or JPEG uploaded on the setup's renderer: its texture id and size, 0 when unreadable.
u32 mivo_setup_upload_image(mivo_battle_setup *s, const u8 *data, size_t size, int *w, int *h);
// Loads the glTF dancer at `path` into actor a for definition d: textures (at most 16), the
// mesh, the 84 clips by the definition's animation names, and an identity node map.
bool mivo_setup_load_gltf_body(mivo_battle_setup *s, mivo_actor *a, const mivo_char_def *d, const char *path,
                               char *err, size_t err_size);
// Frees the actor's glTF textures; gltf_tex_count becomes 0.
void mivo_setup_free_gltf_body(mivo_battle_setup *s, mivo_actor *a);
