// content.h -- the content registry's chief header: the registry of what the game is made of
// (so far the dancers' file paths), where the engine's own scripts and data live, and how an
// engine-relative file is found (the engine scripts folder, and in time the mod overlay before
// it). Main thread only; the returned texts stay valid until the next call that sets them.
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

// A palette row rewritten from source rows in turn (the stage texture animation).
struct mivo_clut_cycler {
    u8 dst_res, dst_row, rows, trigger_tier;
    u16 first, step, after;
    u8 nsrc;                              // 1..64
    struct { u8 res, row; } src[64];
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
};

// The registry.
struct mivo_content {
    bool loaded;                                  // a load has been committed
    mivo_stage_def stage[MIVO_STAGES_MAX];        // stage slots
    int stage_count;                              // slots in use from 0
    mivo_char_def character[MIVO_CHARACTERS];     // dancer slots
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
