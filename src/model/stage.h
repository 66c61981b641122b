// stage.h -- a stage from its disc archive: the TIMs with their texel origins, the stage mesh
// and the camera path; the camera path format, its sampling and the fixed-point playhead; and
// the small tables the content holds for the scene: the floor tiles of a stage, a dancer's
// hand swaps and shadow node lists.
//
// The camera path format (little-endian), sections each at a 4-byte boundary:
//   +0 u32 S (bytes after this word, at least 8); +4 u16 N records; +6 u16 flags: bit 15 a
//   roll in each record, bit 14 a target in each record (clear: one target for the section at
//   +8, 3 x s16), bits 0..11 the playback rate (0: 384). Records (stride 6, 12, 8 or 14 by bits
//   15..14) start at +8 with own targets, else +14: s16 eye x, y, z, [s16 target x, y, z],
//   [s16 roll]. S = N x stride + 4 (+ 6 without own targets); the next section is at
//   start + (S & ~3) + 4. The path ends with a u32 0 as the data's last 4 bytes, or with the
//   data. At most 24 sections; a section keeps at most 512 records (the rest are not played).
//
// Ownership: the stage refers to the archive's bytes (the archive must outlive it) and owns its
// mesh tables and `cam_owned`. Floor tables point into the loaded content and are valid until
// the next content commit. Main thread only.
#pragma once

#include "model/light.h"
#include "model/mesh.h"
#include "script/content.h"

struct mivo_archive;

enum {
    MIVO_STAGE_TIMS = 32,         // TIMs of one stage archive
    MIVO_CAM_SECTIONS = 24,       // sections of a camera path
    MIVO_CAM_RECORDS = 512,       // records kept of one section
    MIVO_CAM_DEFAULT_RATE = 384,  // phase per advance when the rate field is 0
    MIVO_CAM_PHASE_BITS = 12,
    MIVO_CAM_PHASE_ONE = 4096,    // one record of phase
    MIVO_CAM_OWN_TARGET = 0x4000, // section flags
    MIVO_CAM_ROLL = 0x8000,
    MIVO_STAGE_MESH_NODES = 64,   // nodes a stage mesh entry may declare
    MIVO_SHADOW_LIST = 20,        // nodes of a shadow list
};

struct mivo_stage_tim {
    u32 res_index;  // the archive entry
    u8 px_per_hw;   // texels per 16-bit word: 4, 2 or 1
};

struct mivo_cam_record {
    s16 eye[3], target[3], roll;
    bool has_roll;
};

struct mivo_cam_section {
    u16 flags;
    u32 record_count;  // N as declared; only min(N, 512) records are stored and played
    mivo_cam_record records[MIVO_CAM_RECORDS];
};

struct mivo_cam_path {
    u32 count;
    mivo_cam_section sections[MIVO_CAM_SECTIONS];
};

struct mivo_cam_playhead {
    u32 phase;    // 12-bit fraction of records: 4096 = one record
    int section;
};

// A stage's floor grid from the content.
struct mivo_floor_table {
    char code[MIVO_STAGE_CODE];
    s16 x0, z0, step;
    u8 cols, rows;
    s8 tim;
    bool eye_above;
    u8 colour;         // lit when non-zero
    u8 rgb[3];
    s16 normal[3];
    const u8 *uv;          // 8 bytes per tile: u, v per corner
    const u8 *clut_rows;   // per tile; 255: no tile
    const u8 *bins;        // per tile depth bin
};

struct mivo_floor_quad {
    s32 x[4], z[4];
    u8 u[4], v[4];
    int clut_row, bin;
};

struct mivo_stage {
    mivo_archive *archive;          // not owned
    const u8 *mesh_data;            // the mesh entry's bytes (the archive's)
    u32 mesh_size;
    mivo_mesh mesh;
    int tim_count;
    mivo_stage_tim tims[MIVO_STAGE_TIMS];
    u32 tim_texture[MIVO_STAGE_TIMS];  // renderer texture ids (the battle's set-up)
    s16 tim_uv0[MIVO_STAGE_TIMS][2];   // texel origin inside the texture page
    mivo_cam_path cam;
    bool has_cam;
    const u8 *cam_raw;              // the parsed entry
    u8 *cam_owned;                  // an owned copy when the path is not the archive's
    u32 cam_raw_size;
    // The floor, filled by the battle's set-up.
    int floor_step, floor_extent, floor_tim, floor_row, floor_grid;
    const mivo_floor_table *floor_tiles;
    int floor_tex_tim, floor_sort, custom_tim0;
    const u8 *floor_rows;
    // An own stage's animation.
    struct {
        mat4 *local;                // keys x nodes local matrices (owned)
        int keys, nodes;
        f32 fps, duration;
    } clip;
};

// Zeroes s and sorts the archive's entries into TIMs, the mesh and the first camera path that
// parses; false for a null archive or one without a mesh, else the mesh load's answer.
bool mivo_stage_load(mivo_stage *s, mivo_archive *ar);
// Frees cam_owned, the mesh and the own-stage matrices and clears them; null accepted.
void mivo_stage_free(mivo_stage *s);
// The face walk's texture map of the stage.
void mivo_stage_face_texmap(const mivo_stage *s, mivo_face_texmap *tm);
// The stage's floor parameters (each output may be null); false without a floor.
bool mivo_stage_floor_params(const char *code, int *step, int *extent, int *tim, int *row);

// Parses a camera path into cam (zeroed first): the number of sections, 0 when it does not parse.
int mivo_cam_parse(mivo_cam_path *cam, const u8 *data, size_t size);
// Eye, target and roll at t in 0..1 along a section; false out of range or without records.
bool mivo_cam_sample(const mivo_cam_path *cam, int section, f32 t, vec3 *eye, vec3 *target, f32 *roll);
void mivo_cam_playhead_start(mivo_cam_playhead *p, int section);
// One step at the section's rate; true when the playhead moved on to the next section.
bool mivo_cam_playhead_advance(mivo_cam_playhead *p, const mivo_cam_path *cam);
bool mivo_cam_playhead_sample(const mivo_cam_playhead *p, const mivo_cam_path *cam, vec3 *eye, vec3 *target,
                              f32 *roll);
// The same `sub` of a step further (0 <= sub < 1; a picture between two ticks), held at the
// section's end: the next section starts with the step that reaches it.
bool mivo_cam_playhead_sample_at(const mivo_cam_playhead *p, const mivo_cam_path *cam, f32 sub, vec3 *eye,
                                 vec3 *target, f32 *roll);

// The floor table of the stage with this code in the loaded content, refreshed on each call;
// null without one.
const mivo_floor_table *mivo_floor_tiles_for(const char *code);
// Tile k of a floor; false for a null table, k outside the grid or a tile without a CLUT row.
bool mivo_floor_quad_at(const mivo_floor_table *t, int k, const u8 *rows, int row_offset, mivo_floor_quad *q);
// The floor's colour under a light when the floor is lit, else its rgb.
void mivo_floor_colour(const mivo_floor_table *t, const mivo_light *l, u8 rgb[3]);

// The first hand row of the dancer with this command (parent and child may be null).
bool mivo_hand_swap_lookup(const char *code, u16 cmd, int *parent, int *child);
// The child of the first hand row with command 1 or 4 and this parent; -1 when none.
int mivo_hand_default(const char *code, int parent);
// The dancer's shadow node list and its count (null and 0 without the dancer; null when empty).
const u8 *mivo_shadow_nodes(const char *code, int *count);
// Every shadow write of this command sets list[piece] = node.
void mivo_shadow_apply(const char *code, u32 cmd, u8 *list);
// Commands 1 then 4.
void mivo_shadow_clip_start(const char *code, u8 *list);
