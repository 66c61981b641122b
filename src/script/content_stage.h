// content_stage.h -- the registry's records of a disc stage that the extraction fills and writes
// into the stage's content file (charts, floor grid, light sets, light retargets, overlay
// tables), the names the content uses for lights and retarget triggers, and the content version.
// Plain records: no ownership, no state; the name lookups are constant tables.
#pragma once

#include "util/zobranavelisk.h"

enum {
    MIVO_CONTENT_VERSION = 97,       // the content version this system writes and expects
    MIVO_CONTENT_STAGES = 12,        // disc stages
    MIVO_CONTENT_FLOOR_TILES = 1024, // tiles of a floor grid at most
    MIVO_CONTENT_FLOOR_SKIP = 255,   // palette row of a tile the stage never draws
    MIVO_CONTENT_RETARGETS = 8,      // light retargets of a stage at most
    MIVO_CONTENT_TABLES = 24,        // named overlay tables of a stage at most
    MIVO_CONTENT_TABLE_VALUES = 64,  // values of one table at most
    MIVO_CONTENT_TABLE_NAME = 24,    // bytes of a table's name, terminator included
    MIVO_CHART_CODES = 64,           // step codes of a chart at most
};

// One of a stage's two charts.
struct mivo_chart_def {
    int start_tick, total_ticks, beats, packed;
    u16 codes[MIVO_CHART_CODES];
    int code_count;
};

// The floor grid: tile = cols * row + col from (x0, z0); corners 0 (low x, low z), 1 (high x,
// low z), 2 (low x, high z), 3 (high x, high z).
struct mivo_floor_def {
    bool present;
    s16 x0, z0, step;
    u8 cols, rows;
    u8 colour;        // 0: plain rgb, 1: lit through the console's NCDS
    s8 tim;           // the texture every tile uses
    bool eye_above;   // the stage's code tests whether the camera is above the floor
    u8 rgb[3];
    s16 normal[3];
    u8 uv[MIVO_CONTENT_FLOOR_TILES * 8];          // per tile: 4 corners x (u, v)
    u8 clut_rows[MIVO_CONTENT_FLOOR_TILES];       // MIVO_CONTENT_FLOOR_SKIP: never drawn
    u8 bins[MIVO_CONTENT_FLOOR_TILES];            // depth bin of the tile
};

// One light of a set, 4.12 fixed point: colour matrix (row = channel r, g, b; column = light),
// back colour, and a direction matrix (has_dir) or the two direction angle triples e0 and e2
// (4096 a turn).
struct mivo_light_def {
    s16 lcm[9];
    u8 bk[3];
    int has_dir;
    s16 e0[3], e2[3];
    s16 dir[9];
};

// A stage's light set: lights 0, 1, 2 are the content keys "light1", "light2", "light0".
struct mivo_lights_def {
    bool present;
    mivo_light_def light[3];
};

typedef int mivo_light_trigger;
enum {
    MIVO_LR_TIER1 = 0,
    MIVO_LR_TIER_NOT1 = 1,
    MIVO_LR_TIER2_EARLY = 2,
    MIVO_LR_TIER2_LATE = 3,
    MIVO_LR_FLICKER_A = 4,
    MIVO_LR_FLICKER_B = 5,
    MIVO_LR_PROP = 6,
};

// Which parts of a light a retarget blends.
enum {
    MIVO_LR_COLOUR = 1,
    MIVO_LR_MATRIX = 2,
    MIVO_LR_EULER = 4,
};

struct mivo_light_key {
    u8 bk[3];
    s16 lcm[9];
    s16 e0[3], e2[3];
};

// A target the stage's code moves its lights to on a trigger.
struct mivo_light_retarget {
    const char *code;             // the stage's code: inside the registry in force once committed
    mivo_light_trigger trigger;
    int blends;                   // MIVO_LR_COLOUR | MIVO_LR_MATRIX | MIVO_LR_EULER
    s32 interval;                 // frames of the blend
    mivo_light_key key[3];
    int nkeys;
    s32 beat;                     // the beat the late and early tier-2 triggers wait for
};

// A named table of overlay data.
struct mivo_table_def {
    char name[MIVO_CONTENT_TABLE_NAME];
    int count;
    u16 v16[MIVO_CONTENT_TABLE_VALUES];
    u8 v8[MIVO_CONTENT_TABLE_VALUES];
};

// The content version, MIVO_CONTENT_VERSION.
int mivo_content_version(void);
// The content name of a retarget trigger 0..6; null for any other value.
const char *mivo_light_trigger_name(int trigger);
// The key stem of light 0, 1, 2: "light1", "light2", "light0"; null for any other index.
const char *mivo_light_key_name(int i);
