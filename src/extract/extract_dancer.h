// extract_dancer.h -- facts about a disc dancer that only its overlay's code knows, learnt by
// running that code in the interpreter against a prepared image of the game's dancer record and
// reading back what it wrote: the node map, shadow pieces and head nodes, hand swaps and shadow
// writes per command, and the rig after the loader with its re-links per command.
//
// Each takes the raw executable file (more than 2048 bytes), the dancer's main archive (its
// first "DBI_" entry is the overlay) and the dancer id, with the dancer's slot selected
// (mivo_region_set_slot). Only the overlay's own code runs: a call into the executable returns
// at once with 0. Every run is capped at MIVO_DANCER_STEPS instructions; a machine is made and
// freed for each run. Failures answer false, 0 or -1 and log nothing. Any thread.
#pragma once

#include "script/content.h"  // the dancer records the runs fill

enum {
    MIVO_DANCER_STEPS = 20000,   // instructions of one run at most
    MIVO_NODE_MAP = 30,          // rig nodes of a node map
};

// A palette row copied within an own texture at the round's start.
struct mivo_palette_copy {
    u8 own_tim, source_row, target_row;
};

bool mivo_extract_node_map(const u8 *exe, size_t exe_size, const u8 *dfs, size_t dfs_size, int id, s8 out[30]);
// Dancer 5 only: its companion's node map, by the companion's own init.
bool mivo_extract_companion_node_map(const u8 *exe, size_t exe_size, const u8 *dfs, size_t dfs_size, int id,
                                     s8 out[30]);
// The body node of each shadow piece (count of them, 1..20) and the two head nodes.
bool mivo_extract_shadow_nodes(const u8 *exe, size_t exe_size, const u8 *dfs, size_t dfs_size, int id, u8 out[20],
                               int *count, u8 head[2]);
int mivo_extract_hands(const u8 *exe, size_t exe_size, const u8 *dfs, size_t dfs_size, int id, mivo_hand_def *out,
                       int max);
int mivo_extract_shadow_writes(const u8 *exe, size_t exe_size, const u8 *dfs, size_t dfs_size, int id,
                               mivo_shadow_write *out, int max);
// The rig from the mesh's node directory (dir: u32 count 1..64, a word, then 16 bytes a node:
// sibling, child, third link, a word; the last node's fourth word need not be there) after init
// and post-build, into base; and per command of cmds the last store to each node's field (at most
// max_writes, their number in *nwrites). The node count, or 0.
int mivo_extract_rig(const u8 *exe, size_t exe_size, const u8 *dfs, size_t dfs_size, int id, const u8 *dir,
                     size_t dir_size, const u32 *cmds, int ncmd, mivo_rig_node base[64], mivo_rig_write *writes,
                     int max_writes, int *nwrites);
// The copies of the blink commands 101..109 in costume `variant` (0 A, 1 B); -1 when the own
// textures or the handler are missing.
int mivo_extract_blinks(const u8 *exe, size_t exe_size, const u8 *dfs, size_t dfs_size, int id, int variant,
                        mivo_blink_copy *out, int max);
// Dancer 8's palette row copies at the round's start (0 for other dancers); -1 when missing.
int mivo_extract_palette_copies(const u8 *exe, size_t exe_size, const u8 *dfs, size_t dfs_size, int id,
                                mivo_palette_copy *out, int max);

// The attack effect's art of dancer id, read from its overlay without running it: the texture
// entry (-1 the shared effects sheet), 14 frames' u v, the page origin, two node offsets, rows,
// a table of 14, 16 cells (u v w h) and 4 offsets. False when the overlay or the raw executable
// is missing or a site of the dancer does not lie inside the overlay.
struct mivo_attack_art {
    int texture;
    int uv[28];
    int origin[2];
    int vec[2][3];
    int rows[4];
    int tab[14];
    int cells[16][4];
    int points[4][3];
};
bool mivo_extract_attack(const u8 *exe, size_t exe_size, const u8 *dfs, size_t dfs_size, int id, mivo_attack_art *out);
