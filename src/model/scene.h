// scene.h -- the scene: the one record holding what the scene pass draws (the stage, the
// projections, the camera, two dancers and their companions with their positions, lights and
// their tick copies, fog, the panorama and the stage scripts' pose operations), and the
// geometric queries on actors and stage nodes: placement, points on nodes, the ground drop,
// the Y turn and the in-between of two stage node matrices.
//
// The scene belongs to the main thread. The mesh-thread setting (the pool the mesh emission
// runs its pieces on) must not change while an emission runs.
#pragma once

#include "model/anim.h"
#include "model/camera.h"
#include "model/emit.h"
#include "model/light.h"
#include "model/mesh.h"
#include "model/pano.h"
#include "model/projection.h"
#include "script/content.h"

enum {
    MIVO_SCENE_ACTORS = 2,      // player sides
    MIVO_POSE_OPS = 96,         // stage-script node pose operations of one frame
    MIVO_POSE_MATS = 32,        // stage-script matrices
    MIVO_STAGE_NODES = 128,     // stage node world matrices
    MIVO_ACTOR_SHADOWS = 20,    // nodes casting the body shadow
    MIVO_ACTOR_CUES = 8,        // fired sound cues waiting for the battle
    MIVO_ACTOR_ATTACKS = 4,     // fired attacks waiting
    MIVO_ACTOR_HAND_CMDS = 8,   // fired hand commands waiting
    MIVO_DANGLES = 6,           // dangle pieces of one actor
    MIVO_RIG_WALK_STEPS = 512,  // links the rig walk follows at most (posing and dangles)
};

struct mivo_stage;  // a loaded stage: its meshes, textures, camera path and floor
struct mivo_renderer;

// The kinds of pose operation.
enum {
    MIVO_POSE_HINGE = 1,    // turned about its hinge, under `parent`'s pose when not -1
    MIVO_POSE_TURN_Y = 2,   // the rest turned about the world's y by rot[1]
    MIVO_POSE_SET = 3,      // local from t, rot, scale / scale_div
    MIVO_POSE_WORLD = 4,    // world = pose_mats[scale_div]
    MIVO_POSE_HIDE = 5,     // not drawn
    MIVO_POSE_SPIN = 6,     // rot over the rest linear part
    MIVO_POSE_SUBTREE = 7,  // the subtree takes pose_mats[scale_div] times its rest
    MIVO_POSE_UNDER = 8,    // local under parent's posed world (rot replacing when scale_div 1)
};

// One node pose operation written by a stage script.
struct mivo_pose_op {
    u8 kind;
    s16 node, parent;
    s16 rot[3];
    s32 t[3];
    s32 scale[3];
    s32 scale_div;
};

// The built camera.
struct mivo_camera {
    mat4 view;
    vec3 eye, target;
    f32 roll;
};

// A dancer or companion as the scene poses and draws it.
struct mivo_actor {
    char code[MIVO_CHAR_CODE];  // the dancer code
    int scale;                  // 4.12 model scale; 0: the dancer's scale from the content
    bool no_shadow;
    mivo_mesh mesh;
    mivo_anim anim;
    const s8 *node_map;         // channel group of each node; null when the group is the node
    int node_map_count;
    u32 texture, texture2, texture3;  // texture ids of TIM 0, 1, 2
    u32 gltf_tex[16];
    int gltf_tex_count;
    f32 morph[MIVO_MESH_MORPHS];      // current morph weights
    bool morph_valid;
    mat4 pose[MIVO_MESH_NODES];       // posed node matrices in model space
    s16 euler[MIVO_MESH_NODES][3];    // node angles of the last pose
    bool posed;
    int clip, keyframe;               // the clip played (-1 none) and its keyframe
    mat4 rot_out[MIVO_MESH_NODES];    // local rotations of the last pose
    bool rot_valid;
    // Blending from an earlier pose.
    bool blend_clock;                 // blends follow the actor's own clock
    bool blend_per_tick;
    u32 blend_tick, blend_frame;
    bool base_valid;
    mat4 rot_base[MIVO_MESH_NODES];
    f32 morph_base[MIVO_MESH_MORPHS];
    // Blending once a frame (not per tick): the pose of frame `frame_of`'s own, even tick, the
    // next frame's source whether or not the odd tick between was posed.
    bool frame_valid;
    u32 frame_of;
    mat4 rot_frame[MIVO_MESH_NODES];
    f32 morph_frame[MIVO_MESH_MORPHS];
    // Drawing between ticks.
    f32 draw_sub;
    int draw_f0, draw_f1;
    f32 draw_frac;
    // The arguments of the last full pose, reused while they hold.
    bool tk_valid, tk_had_out;
    u32 tk_frame;
    int tk_clip, tk_f0, tk_f1, tk_blend;
    f32 tk_frac;
    u8 hand_alt[MIVO_MESH_NODES];     // per node, the alternate hand mesh shown (0 default)
    u8 shadow_list[MIVO_ACTOR_SHADOWS];
    int shadow_count;
    // Events fired up to (ev_clip, ev_frame), waiting for the battle.
    int ev_clip;
    f32 ev_frame;
    u16 cues[MIVO_ACTOR_CUES];
    int cue_count;
    u16 attacks[MIVO_ACTOR_ATTACKS];
    int attack_count;
    u16 hand_cmds[MIVO_ACTOR_HAND_CMDS];
    int hand_cmd_count;
    mivo_mesh prop;
    bool prop_on;
    bool deformed;
    s32 scale_z;                      // 4.12 depth scale when deformed
    s32 squash;                       // 4.12 vertical squash
    f32 ground_drop;
    mat4 place;                       // the placement the dangles are computed in
    bool place_valid;
    // Dangles.
    f32 dangle_tip[MIVO_DANGLES][3], dangle_vel[MIVO_DANGLES][3];
    f32 dangle_yaw;
    int dangle_lean;
    bool dangle_valid, dangle_wind;
    u32 dangle_ticks, dangle_frame, dangle_last;
    vec3 dangle_aim[MIVO_DANGLES][2];
    bool dangle_aimed[MIVO_DANGLES];
    vec3 dangle_aim_prev[MIVO_DANGLES][2];
    bool dangle_aimed_prev[MIVO_DANGLES];
    f32 dangle_w;                     // a picture's weight of the newer aims, 0..1; -1 the newer alone
    bool rig_on;
    mivo_rig_node rig[MIVO_MESH_NODES];
    bool rig_hide[MIVO_MESH_NODES];
    // Spins.
    int spin_node[2];
    bool spin_on[2];
    s16 spin_angle[2];
    s32 spin_next[2];
    u32 spin_frame;
    // Props' placement.
    s32 prop_pos[3], prop_scale[3];
    s16 prop_rot[3];
    bool prop2_on;
    s32 prop2_pos[3], prop2_scale[3];
};

typedef int (*mivo_pano_content_fn)(void *user, int layer, int key, mivo_pano_quad *out, int max);
typedef void (*mivo_stage_draw_fn)(void *user, mivo_renderer *r, const mat4 *view);

// The stage pose's working matrices of a frame and the props' smoothing history, kept between
// frames (model/stage_pose.h).
struct mivo_stage_pose_state {
    // Per frame.
    mat4 opw[MIVO_MESH_NODES];
    bool opw_on[MIVO_MESH_NODES];
    mivo_gte_matrix hw[MIVO_MESH_NODES];
    bool hset[MIVO_MESH_NODES];
    // Smoothing history.
    const mivo_stage *cur_stage;
    u32 cur_tick;                       // 0xFFFFFFFF: none yet
    mat4 cur_w[MIVO_MESH_NODES], prev_w[MIVO_MESH_NODES];
    bool cur_on[MIVO_MESH_NODES], prev_on[MIVO_MESH_NODES];       // away from the rest pose and shown
    bool cur_shown[MIVO_MESH_NODES], prev_shown[MIVO_MESH_NODES]; // not hidden by an operation
    u32 node_tick[MIVO_MESH_NODES];
    int node_gap[MIVO_MESH_NODES];
};

struct mivo_scene {
    mivo_stage *stage;                  // not owned
    mivo_emitter *emitter;              // owned: made by mivo_scene_init, freed by mivo_scene_free
    mivo_projection projection;
    bool gte_chain;                     // the stage mesh goes through the console matrix chain
    mivo_projection overlay_projection; // for everything drawn over the models
    bool persp_texture, gpu_mesh, measure_meshes;
    mivo_camera_impl camera;
    mivo_actor actors[MIVO_SCENE_ACTORS];
    int actor_count;
    bool debug_hidden[MIVO_SCENE_ACTORS];
    bool debug_no_shadow, debug_no_stage;
    bool broken, dancers_hidden;
    u8 actor_dark[MIVO_SCENE_ACTORS];   // dancers lit by (128 - dark) / 128
    vec3 player_pos[MIVO_SCENE_ACTORS], dancer_pos[MIVO_SCENE_ACTORS];
    f32 player_yaw[MIVO_SCENE_ACTORS];  // degrees
    mivo_actor companion[MIVO_SCENE_ACTORS];
    vec3 companion_pos[MIVO_SCENE_ACTORS];
    bool companion_hidden[MIVO_SCENE_ACTORS], actor_hidden[MIVO_SCENE_ACTORS];
    f32 companion_yaw[MIVO_SCENE_ACTORS];
    mivo_camera cam;
    s16 shadow_dir[3];
    bool shadow_on;
    mivo_light light[MIVO_SCENE_ACTORS];
    bool light_on;
    mivo_light stage_light;
    bool stage_light_on;
    mivo_light light_cur[MIVO_SCENE_ACTORS], light_next[MIVO_SCENE_ACTORS];  // noted, and one light step on
    mivo_light stage_light_cur, stage_light_next;
    u32 light_tick;                     // the tick of the note
    bool lights_blended;
    bool light_enabled;                 // true after init
    int light_model;                    // 1 soft lighting, else the console lighting
    bool fog_enabled;
    const mivo_pano_def *pano_def;
    bool pano_hold, pano_form_set;
    mivo_pano_form pano_form;
    bool depth_window_off;              // floor tiles take any positive depth
    bool clear_held;
    mivo_pano_content_fn pano_content;  // installed by the stage scripts
    mivo_stage_draw_fn stage_draw;
    void *stage_draw_user;
    u32 pano_tex[8];
    mivo_pano_state pano;
    mat4 stage_world[MIVO_STAGE_NODES]; // node world matrices of an animated own stage
    bool stage_world_on;
    s32 stage_depth_shift;
    struct {
        int count;
        s16 under[MIVO_DRAW_LAYERS];    // node per layer
        s8 of[MIVO_STAGE_NODES];        // layer per node, -1 none
    } layers;
    mivo_pose_op pose_ops[MIVO_POSE_OPS];
    int pose_op_count;
    mat4 pose_mats[MIVO_POSE_MATS];
    int pose_mat_count;
    bool smooth_props;
    u32 pose_tick, pose_update_tick;    // ticks of the last pose and the last pose change
    f32 draw_sub;                       // the fraction of a tick being drawn
    int tier;
    mivo_stage_pose_state stage_pose;
};

// Zeroes the scene; lights enabled; every actor's clip and event clip -1 (none played yet); the
// original projections and camera; a new emitter (null when it cannot be made: nothing is then
// emitted).
void mivo_scene_init(mivo_scene *s);
// Destroys both projections, the camera and the emitter and frees every actor's mesh, prop and animation
// and the companions' mesh and animation; null accepted.
void mivo_scene_free(mivo_scene *s);

// With a placement, copies its eye, target and roll into c and, with an implementation, lets
// it write c->view. Nothing happens without a placement.
void mivo_camera_build(mivo_camera *c, const mivo_camera_impl *impl,
                       const mivo_camera_placement *placement);
mat4 mivo_camera_view(const mivo_camera *c);
mat4 mivo_scene_view(const mivo_scene *s);

// The placement of actor `player` at its position and yaw.
mat4 mivo_scene_placement(const mivo_scene *s, int player);
// The placement of an actor at pos, turned yaw_deg degrees about Y.
mat4 mivo_actor_placement(const mivo_actor *a, vec3 pos, f32 yaw_deg);
// The world position of a model-space point on a node of dancer `actor` (posed when it is,
// else the node's rest matrix); false for a null scene, an actor past actor_count or a node
// outside the mesh.
bool mivo_scene_node_point(const mivo_scene *s, int actor, int node, vec3 model, vec3 *out);
// The same for companion `side` (0 or 1).
bool mivo_scene_companion_point(const mivo_scene *s, int side, int node, vec3 model, vec3 *out);

// Rotation parts within 0.00001 and translations within 0.05 element by element.
bool mivo_scene_world_same(mat4 a, mat4 b);
// A turn about Y by `angle` (4096 a turn) whose translation is `rest` turned in integers.
mat4 mivo_scene_turn_y(s32 angle, vec3 rest);
// The screw in-between of two rigid-with-scale matrices at w in 0..1; for a quarter turn or
// more, a small turn or no axis, when the translations are within 2000, the rotation turned
// along the shorter arc with the scale and translation blended (a linear blend of the entries
// only for a matrix without a rotation); false (out untouched) otherwise.
bool mivo_scene_stage_node_between(mat4 a, mat4 b, f32 w, mat4 *out);
