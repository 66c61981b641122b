// content.h -- the content registry's chief header: the registry of what the game is made of
// (stages, charts, dancers, the move table, the front end's disc data) with its read-only
// accessors, where the engine's own scripts and data live, and how an engine-relative file is
// found (the first enabled mod that has it, else the engine scripts folder). Main thread only;
// the returned texts stay valid until the next call that sets them.
//
// The registry is replaced whole by a load's commit and never written otherwise: readers never
// see a half-built registry, and a failed load leaves the previous one in place.
#pragma once

#include "script/content_stage.h"
#include "util/zobranavelisk.h"

enum {
    MIVO_ENGINE_DIR_MAX = 1024,  // bytes of the remembered folder, terminator included
    MIVO_CHARACTERS = 64,        // dancer slots
    MIVO_CHAR_CODE = 8,          // bytes of a dancer code, terminator included
    MIVO_CHAR_PATH = 32,         // bytes of a dancer's file path, terminator included
    MIVO_STAGES_MAX = 21,        // stage slots: 12 disc stages and 9 custom ones
    MIVO_STAGE_CODE = 8,         // bytes of a stage code, terminator included
    MIVO_CUSTOM_SLOTS = 9,       // custom stage slots, 12..20
    MIVO_CONTENT_CHARTS = 42,    // chart slots
    MIVO_CHART_SECTION_NAME = 16,
    MIVO_CHART_NAMES = 66,       // section names of a chart (0: the lead-in)
    MIVO_ROSTER_DISC = 14,       // disc dancers, ids 0..13
    MIVO_DISC_BYTES = 512,       // patch bytes of one stage
    MIVO_DISC_SPANS = 32,
    MIVO_CONTENT_CYCLERS = 32,
    MIVO_CONTENT_LAYERS = 4,
    MIVO_CONTENT_LAYER_OVER = 8,
    MIVO_CONTENT_TEXEL_MOVES = 64,
    MIVO_CONTENT_MODULE_PARAMS = 32,
    MIVO_STAGE_SCRIPTS = 8,      // scripted behaviours of one stage
    MIVO_STAGE_CUE_REMAPS = 16,
    MIVO_MOVE_COMMANDS = 36,
    MIVO_DANCER_SOUNDS = 24,      // own sounds of one dancer
    MIVO_CONTENT_HAND_SWAPS = 32,
    MIVO_SHADOW_PIECES = 20,
    MIVO_CONTENT_BLINKS = 16,
    MIVO_RIG_NODES = 64,
    MIVO_RIG_WRITES = 192,
    MIVO_CLIP_SLOTS = 84,         // clip slots "NEUTRAL" .. "FEVER2"
    MIVO_SHADOW_WRITES = 32,
};

struct mivo_hand_def {
    u16 cmd;
    u8 parent;   // the body node
    u8 child;    // the node that replaces the body node's first child
};

struct mivo_shadow_write {
    u32 cmd;
    u8 piece;    // below 20
    u8 node;
};

// Texels of the dancer's own textures copied on a command.
struct mivo_blink_copy {
    u16 cmd;        // 0x65..0x6d
    u8 src_tim;     // 0..2
    u8 dst_tim;     // 0 or 1
    s16 sx, sy, w, h, dx, dy;
};

// A rig node: first child, next sibling, and the nodes whose matrix and rest pose it takes
// (-1 none); rig writes address them as fields 0..3.
struct mivo_rig_node {
    s8 child, sibling, mat, rest;
};

struct mivo_rig_write {
    u32 cmd;
    u8 node;
    u8 field;   // 0 child, 1 sibling, 2 matrix, 3 rest
    s8 value;   // a node or -1
};

// The companion, a second figure.
struct mivo_companion_def {
    bool on;
    char rig[8];
    int mode;            // 1 follow, 2 mirror
    int entry;
    s32 home[2];
    s32 offset;
    int pair_clip;       // -1 none
    s32 pair_turn;
    bool carried;        // a release is given
    u32 release_cmd, release_rig;
    int release_combo, release_node, release_cue;
    s32 slide_lift, slide_x;
};

// A dangling chain.
struct mivo_dangle_def {
    int kind;            // 1 pendulum, 2 tail, 3 spring
    int count;           // 0..6 pieces
    struct { int node, plane, div; } piece[6];  // a div of 0 is stored as 1
    bool floor_first, wind;
    s32 tip;             // default 6281
    int chain;           // default 4
    int ref;
    s32 wind_push;       // default 60
    int wind_shift;      // default 8
};



// Built-in stage modules and their names in a stage's module list.
typedef int mivo_stage_module;
enum {
    MIVO_MOD_PANORAMA = 0,    // "panorama"
    MIVO_MOD_CLEAR_FADE = 1,  // "clear_fade"
    MIVO_MOD_CLEAR_TIER = 2,  // "clear_tier"
    MIVO_MODULES = 3,
};

// Dance View labels of the front-end file (their keys: mivo_view_label_key).
enum { MIVO_VIEW_S_ROUTE = 0, MIVO_VIEW_S_BACK = 11, MIVO_VIEW_LABELS = 12 };

enum {
    MIVO_UI_FONTS = 4,          // interface fonts
    MIVO_FONT_GLYPHS = 160,     // glyphs of a font, from code 0x20
    MIVO_CREDIT_GLYPHS = 96,    // glyphs of the credits font, from code 0x20
    MIVO_CREDIT_EMBLEMS = 45,   // the credits font's extra codes 0xb1..0xdd
    MIVO_VIEW_MOVES = 66,       // Dance View moves
    MIVO_VIEW_PRESETS = 8,
    MIVO_VIEW_CAMERA = 10,
    MIVO_UI_STR = 32,           // bytes of a text, terminator included
};

// The option pages as the game draws them: sprites, flat rectangles and texts per page state.
enum {
    MIVO_OPT_PRIMS = 32768,  // primitives of every state together
    MIVO_OPT_TEXTS = 2048,   // texts of every state together
    MIVO_OPT_SFX = 37,       // sound-effect names of the sound test
    MIVO_OPT_TESTS = 12,     // test-music tracks
    MIVO_OPT_FLAT = 255,     // `mat` of an untextured rectangle (its colour in u0, v0, u1)
    MIVO_OPT_SEMI = 0x80,    // added to `tmat` of a semi-transparent primitive
};

struct mivo_opt_prim {
    s16 x, y, w, h;
    u16 u0, v0, u1, v1;  // u1, v1 exclusive
    u8 mat;              // the palette's low 6 bits, or MIVO_OPT_FLAT
    u8 row;              // palette row
    u8 tmat;             // texture page bits, MIVO_OPT_SEMI added when semi-transparent
};

struct mivo_opt_text {
    s16 x, y;
    char s[MIVO_UI_STR];
    u8 font, pal;
};

// The primitives and texts of one page state: ranges of opt_prims and opt_texts.
struct mivo_opt_state {
    u16 pfirst, pn, tfirst, tn;
};

// The front end's disc data: the four interface fonts, the credits font, the Dance View's
// moves, labels, presets and positions, and the option pages' sprites and texts.
struct mivo_ui_def {
    bool present;        // false when the language's content was missing
    u8 font_cell[MIVO_UI_FONTS];
    s16 font_face[MIVO_UI_FONTS][3];  // u, v, palette row
    u8 font_glyph[MIVO_UI_FONTS][MIVO_FONT_GLYPHS][3];  // u, v, w
    u8 credit_glyph[MIVO_CREDIT_GLYPHS][4];  // u, v, w, h
    s8 credit_emblem_off[MIVO_CREDIT_EMBLEMS][2];
    char view_move_name[MIVO_VIEW_MOVES][MIVO_UI_STR];
    u8 view_move_id[MIVO_VIEW_MOVES];
    u8 view_move_beats[MIVO_VIEW_MOVES];
    u8 view_preset_base[MIVO_VIEW_PRESETS];
    char view_label[MIVO_VIEW_LABELS][MIVO_UI_STR];
    s16 view_x_label, view_x_display, view_x_cross, view_x_onoff, view_x_onoff_free;
    s16 view_cam_pos[MIVO_VIEW_CAMERA];
    mivo_opt_prim opt_prims[MIVO_OPT_PRIMS];
    mivo_opt_text opt_texts[MIVO_OPT_TEXTS];
    int opt_prim_count, opt_text_count;
    mivo_opt_state opt_page0[4];   // by cursor
    mivo_opt_state opt_page1[32];  // by 16 x mono + 8 x alt + cursor
    mivo_opt_state opt_page2[18];  // by 9 x prompts + 3 x difficulty + cursor
    mivo_opt_prim opt_tests[MIVO_OPT_TESTS][2];  // each test track's label sprites
    u8 opt_test_count[MIVO_OPT_TESTS];
    u8 opt_test_xa[MIVO_OPT_TESTS];
    mivo_opt_text opt_sfx[MIVO_OPT_SFX];
    bool opt_available;  // the option pages were extracted
};

struct mivo_module_param {
    u8 module;     // a mivo_stage_module
    u8 n;          // values held, 0..12
    char key[20];
    s32 v[12];     // disc descriptors already resolved to numbers
};

struct mivo_stage_sounds_def {
    bool present;
    int entry;                 // the stage archive's entry of the sound banks, 0..255
    int always[8], always_count;
    int pick[8], pick_count;
};

// Bytes of the stage's overlay supplied by its content file, read before the overlay itself.
struct mivo_disc_bytes {
    u8 bytes[MIVO_DISC_BYTES];
    struct { u32 off; u16 len; u16 at; } span[MIVO_DISC_SPANS];
    int count;
};

// One source of a palette row cycler: the archive entry of its TIM and its palette row.
struct mivo_anim_src {
    u8 res, row;
};

// A palette row rewritten from source rows in turn (the stage texture animation).
struct mivo_clut_cycler {
    u8 dst_res, dst_row, rows, trigger_tier;
    u16 first, step, after;
    u8 nsrc;                              // 1..64
    mivo_anim_src src[64];                // the source rows in turn
    u16 delta[64];                        // per-source delays when step is 0
};

// A block of texels moved on a period.
struct mivo_texel_move {
    u8 res, pxscale, sx, sy, dx, dy, w, h;
    u16 frame, period;
};

// The move table: every byte a clip slot 0..83 or 255 for none.
struct mivo_moves_def {
    bool present;
    u8 command[MIVO_MOVE_COMMANDS];
    u8 alt[15][4];
    u8 solo[9];
    u8 state[80];
    u8 pair_a[8], pair_b[8];
};

// One stage of the registry (so far what the lights need).
struct mivo_stage_def {
    int id;                        // its slot
    char code[MIVO_STAGE_CODE];    // stage code; empty for an empty slot
    mivo_lights_def lights;        // the light set
    mivo_lights_def lights_alt;    // the set taken when the other side leads
    mivo_light_retarget retargets[MIVO_CONTENT_RETARGETS];
    int retarget_count;
    int base;                      // the disc stage whose archive and sounds it uses
    bool own;                      // a custom stage with geometry of its own
    bool fallback;                 // the custom stage DEBUG: where dancers without a stage dance
    char name[32];                 // shown name of a custom stage
    char song[48];                 // song title
    char file[32];                 // archive file on the disc ("" for a stage of its own)
    int master;                    // master volume 0..127
    int alt_volume;                // 1..255
    int music_channel, alt_channel;
    int chart, alt_chart;          // chart slots of the song and the alternate song
    mivo_floor_def floor;
    mivo_stage_sounds_def sounds;
    u8 shadows;                    // 0 all, 1 none, 2 special
    u32 modules;                   // bit m: built-in module m
    int world_div;                 // 1..64
    bool camera_special;
    int needs_clear;               // 0, 1 or -1 (not said)
    int stage_depth;               // 0..1023
    bool versus;
    struct { int first, count; } dview_cameras;
    int floor_sort;                // 0..2047, -1 not given
    struct { bool on; int node; s32 scale; } markers;
    mivo_module_param param[MIVO_CONTENT_MODULE_PARAMS];
    int param_count;
    char scripts[MIVO_STAGE_SCRIPTS][48];
    int script_entry[MIVO_STAGE_SCRIPTS];
    int script_count;
    u16 cue_remap[MIVO_STAGE_CUE_REMAPS][2];
    int cue_remap_count;
    mivo_table_def tables[MIVO_CONTENT_TABLES];
    int table_count;
    mivo_disc_bytes disc;
    mivo_clut_cycler cyclers[MIVO_CONTENT_CYCLERS];
    int cycler_count;
    struct { int under; int over[MIVO_CONTENT_LAYER_OVER]; int over_count; } layers[MIVO_CONTENT_LAYERS];
    int layer_count;
    mivo_texel_move texel[MIVO_CONTENT_TEXEL_MOVES];
    int texel_count;
};

// One song's chart slot.
struct mivo_chart_slot {
    mivo_chart_def chart;                                    // ticks, beats and section codes
    char names[MIVO_CHART_NAMES][MIVO_CHART_SECTION_NAME];   // section names (0: the lead-in)
};

// One dancer of the registry.
struct mivo_char_def {
    int id;                                   // its slot
    char code[MIVO_CHAR_CODE];                // dancer code; empty for an empty slot
    int scale;                                // model scale 1..65535
    char texture[2][2][MIVO_CHAR_PATH];       // [costume A, B][player 1, 2]: the body's texture file
    char mesh[2][2][MIVO_CHAR_PATH];          // the same for the mesh file
    char mirror_as[MIVO_CHAR_CODE];           // the dancer whose mirrored form it uses
    char name[24];                            // display name
    char stage[MIVO_CHAR_CODE];               // the stage it dances on ("" its own code)
    char rules[MIVO_CHAR_CODE];               // the dancer whose battle rules it shares
    char base[MIVO_CHAR_CODE];                // a custom dancer's base dancer
    int stage_id;                             // resolved stage slot, -1 none
    mivo_hand_def hands[MIVO_CONTENT_HAND_SWAPS];
    int hand_count;
    s8 node_map[30];                          // work node to clip node group, -1 not clip-driven
    u8 shadow_nodes[MIVO_SHADOW_PIECES];
    int shadow_count;
    u8 head_nodes[2];
    mivo_shadow_write shadow_writes[MIVO_SHADOW_WRITES];
    int shadow_write_count;
    int voices[4];                            // voice banks
    u16 announce[2];                          // loading page name cues as player 1 and 2
    u16 cue_chance[4][2];                     // {cue, n}: played one time in n
    int cue_chance_count;
    u16 cue_dview_off[4];
    struct { u16 first; int count; } special_voice;
    int signature_row;                        // default -1
    int steal_clip;                           // default -1
    char ending[16];
    int announce_p2;                          // 1 (default) or 0
    int loading_name_x[2];                    // default 384 and 128
    int cue_dview_off_count;
    int aim_plus_scale;
    int attack_tex;                           // -1: the shared effects sheet
    bool attack_common;
    u8 attack_uv[14][2];
    u8 attack_origin[2];
    s16 attack_vec[2][3];
    u8 attack_rows[4];
    s16 attack_tab[14];
    s16 attack_cells[16][4];
    s16 attack_points[4][3];
    mivo_blink_copy blinks[MIVO_CONTENT_BLINKS];
    int blink_count;
    bool blink_b;
    u8 frame_rands;                           // 0..8
    u8 palette_copies[4][3];                  // {own TIM, source row, target row}
    int palette_copy_count;
    int voice_count;
    bool has_node_map;
    mivo_rig_node rig[MIVO_RIG_NODES];
    int rig_count;
    mivo_rig_write rig_writes[MIVO_RIG_WRITES];
    int rig_write_count;
    s8 companion_node_map[30];
    bool has_companion_node_map;
    mivo_companion_def companion;
    mivo_dangle_def dangle;
    struct { int count; struct { u32 on, off; int node; s32 rate; } node[2]; } spin;
    struct { int count; struct { u32 cmd; u8 source, target; } row[8]; } palette_swap;
    u32 clip_start[4];
    int clip_start_count;
    struct { bool on; u32 cmd; s32 amount; } camera_shake;
    struct { s32 x, y; } stand;               // x default 784
    struct { bool on; s32 marker_x, dance_view_x, partner_x, pair_shift; } couple;
    struct { bool on; int ready_anim, ready_clip; s32 raise; } special;
    struct { int clip, swap; } result_shot;   // clip default -1; swap 0 none, 1 far, 2 both
    char select_name[24];
    char author[48];
    bool props;
    int sets_unlock, needs_unlock, needs_clear;  // default -1
    struct { char script[48]; } attack_effect;
    struct { bool beam_ground, squash_companion; s32 head_offset[3], prop_scale_add, squash_floor; } target;
    char model[2][256];                       // glTF model paths for costumes A and B
    int sound_count;                          // 0..24
    u16 sound_cue[MIVO_DANCER_SOUNDS];
    u8 sound_volume[MIVO_DANCER_SOUNDS];
    char sound_file[MIVO_DANCER_SOUNDS][256];
    f32 model_unit;                           // default 1
    bool model_smooth;
    char clip_anim[MIVO_CLIP_SLOTS][32];      // glTF animation per clip slot ("" none)
};

// The registry.
struct mivo_content {
    bool loaded;                                  // a load has been committed
    mivo_stage_def stage[MIVO_STAGES_MAX];        // stage slots
    int stage_count;                              // slots in use from 0
    mivo_char_def character[MIVO_CHARACTERS];     // dancer slots
    mivo_ui_def ui;                               // front-end disc data
    mivo_moves_def moves;                         // the move table
    mivo_chart_slot chart[MIVO_CONTENT_CHARTS];   // chart slots
};

// The registry in force; never null (all empty before the first load).
const mivo_content *mivo_content_get(void);
// Raised by every commit; readers keep caches keyed on it.
u32 mivo_content_generation(void);
// A load's last step: copies the staged registry over the one in force in one block, points
// the retargets' codes at the stages in force, marks it loaded and raises the generation.
void mivo_content_commit(const mivo_content *staged);
// Clears the registry's loaded flag (a reload's first step): the records stay readable, the
// accessors answer as before any load until a load commits again.
void mivo_content_unload(void);
// The retarget count of the first stage coded `code`, and in *out (when not null) its rows;
// 0 when not loaded or no stage matches.
int mivo_content_light_retargets(const char *code, const mivo_light_retarget **out);

// ---- Accessors: each answers as the disc's own numbering before a load -----------------------

const mivo_stage_def *mivo_content_stage(int id);
int mivo_content_stage_count(void);
const char *mivo_stage_code(int id);
const char *mivo_content_song_title(int channel);
int mivo_stage_base(int id);
bool mivo_stage_camera_special(int id);
int mivo_stage_world_div(int id);
int mivo_debug_stage_id(void);
const mivo_char_def *mivo_content_character(const char *code);
const mivo_char_def *mivo_content_character_id(int id);
int mivo_dancer_stage(int id);
int mivo_dancer_mirror_id(int id);
int mivo_stage_dancer(int stage);
const u16 *mivo_content_table16(const char *stage_code, const char *name, int *count);
const u8 *mivo_content_table8(const char *stage_code, const char *name, int *count);
bool mivo_stage_has_module(const char *stage_code, int m);
int mivo_stage_module_params(const char *stage_code, int m, const char *key, s32 *out, int max);
s32 mivo_stage_module_param(const char *stage_code, int m, const char *key, s32 def);
// The key of Dance View label i (0..11) in the front-end file.
const char *mivo_view_label_key(int i);
// Writes "<root>/language-<letter>" for the current data language; the formatted length.
int mivo_content_language_dir(const char *root, char *out, size_t n);

// A code read from a list names files ("<code>.mvdt"): true when it is not empty and holds no
// "/", "\" or "..".
bool mivo_code_names_file(const char *code);
// Why the content load refuses `code` for a new dancer of the roster (file: the code also names
// its dancer file) or a custom stage, or null when it takes it. The mod checker asks the same.
const char *mivo_code_refusal(const char *code, bool file);
// The code (at most 15 characters) in lower case into out[n], as its files are named.
void mivo_code_lower(const char *code, char *out, size_t n);

// Remembers dir (copied, at most 1023 characters; null as "") as the engine scripts folder.
// Nothing is checked or loaded.
void mivo_content_set_engine_scripts(const char *dir);
// The engine scripts folder: MIVO_ENGINE_SCRIPTS when set and not empty, else the folder
// remembered above, else "scripts".
const char *mivo_content_engine_scripts(void);
// Writes "<folder>/<rel>" into out[n]: the folder is the first enabled mod (in load order)
// that has the file, else the engine scripts folder (whether or not the file exists there).
// False when out is null or n is 0, or the path was cut to fit.
bool mivo_engine_file(const char *rel, char *out, size_t n);
