// api.cpp -- the script API: its documentation table (every function a content script may call
// on the global table `mivo`, in module order), the installer of registration rows into a state,
// and the `--dump-api` listing. The rows that implement the functions live with their groups'
// code and are installed into the states that need them; this table only documents.
#include "script/script.h"

#include <lua.hpp>

#include <cstring>

namespace {

// Each row holds four texts in this order: table path, function name, argument list and
// description. The lookups below compare only the first two, whole and case-sensitively; the other
// two are just printed by the dump. The path is written in full here, "mivo.math", so that is the
// spelling mivo_api_has and mivo_api_table expect. Row order is the index order of mivo_api_at and
// the line order of the listing, so moving a row changes both. The texts are string literals, so
// pointers to them stay valid for the whole run.
const mivo_api_fn FNS[] = {
    {"mivo.math", "sin", "(a) -> s",
     "the console sine of angle a (4096 per turn) in 4.12 from the quarter-wave table"},
    {"mivo.math", "cos", "(a) -> c",
     "the same for sin(a + 1024)"},
    {"mivo.math", "ratan2", "(y, x)",
     "the angle of the point (x, y) through the game's arctangent table, 4096 per turn"},
    {"mivo.math", "sqrt0", "(n) -> r",
     "the console's integer square root through its table"},
    {"mivo.math", "idiv", "(a, b)",
     "integer division truncated toward zero (0 for b = 0)"},
    {"mivo.math", "imod", "(a, b)",
     "the remainder of that division, with the dividend's sign (0 for b = 0)"},
    {"mivo.math", "asr", "(v, n) -> r",
     "arithmetic shift right"},
    {"mivo.math", "s16", "(v) -> w",
     "v wrapped to that width and signedness"},
    {"mivo.math", "s32", "(v) -> w",
     "v wrapped to that width and signedness"},
    {"mivo.math", "u8", "(v) -> w",
     "v wrapped to that width and signedness"},
    {"mivo.math", "u16", "(v) -> w",
     "v wrapped to that width and signedness"},
    {"mivo.math", "rand", "() -> r",
     "the next value (0..32767) of the call's generator, 0 when the call has none"},
    {"mivo.math", "rng", "(seed)",
     "a rand() stream of its own: r:next(), r:set(state), r:state()"},
    {"mivo.math", "rotate", "(rx, ry, rz, x, y, z [, scale 4096]) -> x', y', z'",
     "the vector (x, y, z) x scale / 4096 turned by the console rotation of the angles (rx, ry, rz) in float, each ..."},
    {"mivo.math", "rotate_xyz", "(rx, ry, rz, x, y, z[, scale])",
     "the same with the rotation X then Y then Z (mat_rotate_xyz)"},
    {"mivo.math", "shared_rng", "()",
     "the game's one rand() stream, nil without a battle"},
    {"mivo.math", "rotate_f", "(rx, ry, rz (integers), x, y, z) -> x', y', z' (floats)",
     "the direction (x, y, z) through the float rotation matrix built in the console's rotation order from the ..."},
    {"mivo.math", "yaw_scale", "(rx, ry, rz (numbers: a rest point), yaw, scale, dx, dz (integers)) -> matrix",
     "mivo_yaw_scale: a turn about y by yaw and a uniform scale of scale/4096 about the rest point, moved by (dx, ..."},
    {"mivo.math", "mat_mul", "(a, b (matrices)[, out (table)]) -> matrix",
     "a x b"},
    {"mivo.math", "mat_inv", "(m) -> matrix",
     "the inverse of the matrix"},
    {"mivo.math", "transform", "(m, x, y, z) -> x', y', z'",
     "the point through the matrix, in floats"},
    {"mivo.math", "rot_xyz", "(rx, ry, rz, scale (integers)) -> matrix",
     "the rotation in x, y, z order times a uniform scale of scale/4096, no translation"},
    {"mivo.mesh", "node_count", "() -> integer",
     "the stage mesh's nodes, 0 before the stage loads"},
    {"mivo.mesh", "hinge", "(node, rx, ry, rz[, parent])",
     "appends MIVO_POSE_HINGE {node, rot, parent (default -1)}: the node turned about its hinge, under the parent's ..."},
    {"mivo.mesh", "node_vertices", "(node) -> { { x, y, z, pad }, ... } or nil",
     "the points of a point-list node (node type 3), at most 1024, as integers"},
    {"mivo.mesh", "turn_y", "(node, angle)",
     "appends MIVO_POSE_TURN_Y {node, rot[1] = angle}: the node's rest turned about the world's y axis"},
    {"mivo.mesh", "set", "(node, { t = { x, y, z }, rot = { x, y, z }, scale = { x, y, z }, scale_div }) or (node, tx, ty, tz, rx, ry, rz[, sx, sy, sz[, scale_div]])",
     "sets a node's translation, rotation and scale for this frame"},
    {"mivo.mesh", "root_node", "(slot) -> integer",
     "the node of the mesh's slot-th root along its root chain, -1 when none or no stage"},
    {"mivo.mesh", "node_translation", "(node) -> { x, y, z } or nil",
     "the rest world translation, each rounded to an integer"},
    {"mivo.mesh", "clips_load", "(entry) -> handle or nil",
     "loads the stage archive's raw entry as an animation set into the next of the 2 clip-set places"},
    {"mivo.mesh", "clip_count", "(handle) -> integer",
     "the clips of a loaded set, 0 for a bad handle"},
    {"mivo.mesh", "clip_length", "(handle, clip) -> keyframes, ticks",
     "the clip's keyframe count and keyframes x its rate (a rate of 0 counts 1)"},
    {"mivo.mesh", "clip_pose", "(handle, clip, keyframe, map[, root_shift[, frac]])",
     "poses stage nodes 0..#map-1 from the clip (Algorithms)"},
    {"mivo.mesh", "hide", "(node)",
     "appends MIVO_POSE_HIDE: the node is not drawn this frame"},
    {"mivo.mesh", "spin", "(node, rx, ry, rz)",
     "appends MIVO_POSE_SPIN: the rotation over the rest linear part at the rest translation"},
    {"mivo.mesh", "node_world", "(node) -> matrix or nil",
     "the node's rest world matrix"},
    {"mivo.mesh", "subtree", "(node, m)",
     "stores m and appends MIVO_POSE_SUBTREE: the node and its subtree take m times their rest"},
    {"mivo.mesh", "under", "(node, parent[, rx, ry, rz])",
     "appends MIVO_POSE_UNDER {node, parent}: the node's local under the parent's world as posed this frame (-1: ..."},
    {"mivo.mesh", "world", "(node, m)",
     "stores m in pose_mats and appends MIVO_POSE_WORLD {node, scale_div = its index}: the node's world is m"},
    {"mivo.mesh", "node_parent", "(node) -> integer",
     "the node's parent, -1 for a root, a bad node or no stage"},
    {"mivo.dancer", "point", "(which, node, x, y, z) -> x, y, z",
     "the world position of an offset in a body node's space"},
    {"mivo.dancer", "hand", "(which, parent) -> node",
     "body which's hand operation"},
    {"mivo.dancer", "to_view", "(which, x, y, z) -> x, y, z or nil",
     "body which's to_view operation (a world point in view space)"},
    {"mivo.dancer", "prop", "(on [, px, py, pz, sx, sy, sz, rx, ry, rz])",
     "sets prop_on, and each given position, scale and rotation component (missing ones keep their value)"},
    {"mivo.dancer", "prop2", "(on [, px, py, pz, sx, sy, sz])",
     "the same for the second prop"},
    {"mivo.dancer", "deform", "(k, on [, z, squash])",
     "k 1: other_deformed, other_z, other_squash"},
    {"mivo.dancer", "pin", "(k, v)",
     "pin[k] = v for k 0 or 1"},
    {"mivo.dancer", "special", "() -> x, z, height or nil",
     "of the dancer whose giant flag is set (the later player's when both are): its battle position x and z and its ..."},
    {"mivo.dancer", "flag5", "(player (1 or 2)) -> boolean",
     "the dancer's giant_slot flag (a special pose's slot)"},
    {"mivo.dancer", "offset", "(player (1 or 2), x, y, z)",
     "moves the dancer by (x, y, z) from where the battle places it until set again (Algorithms)"},
    {"mivo.light", "column", "(light (0..2), column (1..3), r, g, b)",
     "writes one column of a light's colour matrix: entry [row][column] = r, g, b for rows 0, 1, 2"},
    {"mivo.light", "on", "() -> boolean",
     "whether the stage's light animation runs: the scene's light_on and the animation's on"},
    {"mivo.light", "turn_y", "(d)",
     "while the light animation is on and its first euler blend is idle, adds d to the y angle of both euler sets ..."},
    {"mivo.light", "get", "(dancer (1 or 2)) -> bk, lcm or nil",
     "the dancer light's back colour { r, g, b } (0..255) and colour matrix (9 integers, row-major)"},
    {"mivo.light", "set", "(dancer (1 or 2), bk, lcm)",
     "writes the dancer light's back colour (each clamped to 0..255) and colour matrix (9 integers)"},
    {"mivo.light", "prop", "(on (boolean))",
     "while the scene's lights are on, hands the prop flag to the light animation, which retargets on a change"},
    {"mivo.vram", "move_image", "(tim, sx, sy, w, h, dx, dy[, src_tim])",
     "the console's image move on a stage TIM: x coordinates and the width are VRAM half-words and are multiplied ..."},
    {"mivo.vram", "copy_block", "(tim, sx, sy, dx, dy, w, h[, src_tim])",
     "a w x h block of texels copied within the TIM, or from another indexed stage TIM's texture as it stands ..."},
    {"mivo.vram", "clut_copy", "(src_tim, row, dst_tim[, dst_row])",
     "the 16 colours of CLUT row row of src_tim as its TIM file holds them written over row dst_row (default row) ..."},
    {"mivo.vram", "clut_cyclers", "(on (boolean))",
     "the stage's extracted CLUT cyclers run (true) or stop (false), a script then copying rows itself"},
    {"mivo.vram", "texture", "(archive, entry) -> texture id",
     "'common': the shared effects sheet"},
    {"mivo.vram", "composed_texture", "(image_tim, clut_tim) -> texture id",
     "a texture of one stage TIM's pixels with another's palette, 0 on failure"},
    {"mivo.sound", "cue", "(cue [, slot -1])",
     "queues a cue on the attack (at most 4 per call context's attack"},
    {"mivo.sound", "voice", "(slot, vol_l [, vol_r 0])",
     "queues a voice volume change (at most 4)"},
    {"mivo.sound", "play", "(slot, cue[, vol_l[, vol_r]])",
     "plays a stage sound cue through the cue sink: a mivo_cue {voice_slot = slot (-1 the first free), sfx_id = ..."},
    {"mivo.view", "x_shift", "() -> integer",
     "what the overlay projection adds to x on a picture wider than the console's 512 (its x_shift), 0 without a ..."},
    {"mivo.view", "project", "(x, y, z) -> sx, sy, depth, behind, flag_error, otz or nil",
     "the world point through the overlay projection with the bound view: screen x and y (numbers), depth ..."},
    {"mivo.view", "screen_size", "() -> width, height",
     "the drawing space of the bound renderer"},
    {"mivo.view", "screen_lines", "() -> integer",
     "240 on an NTSC edition, else 256"},
    {"mivo.view", "project_camera", "(x, y, z) -> sx, sy, depth, behind, vz or nil",
     "the world point through the scene's mesh projection under the stage camera's view matrix: screen x, y on the ..."},
    {"mivo.immediate", "world_quad", "(p1, p2, p3, p4 (tables { x, y, z }, ring order), u0, u1, v0, v1 (numbers), tim, row (integers)[, blend[, shade (default 128)]])",
     "a textured quad of a stage TIM (index into the stage's TIMs) in CLUT row row"},
    {"mivo.immediate", "colour_quad", "(p1, p2, p3, p4, r, g, b[, blend] or p1, p2, p3, p4, colours[, blend])",
     "an untextured quad: one colour for all corners, or colours = { { r, g, b } x 4 } one a corner"},
    {"mivo.immediate", "sprite", "(x, y, z, x1, x2, x3, x4, y1, y2, y3, y4 (integers), u0, u1, v0, v1, tim, row[, blend[, shade (128)[, nearer (0)]]])",
     "a screen-aligned textured quad whose corners are the integer offsets (x1, y1) .. (x4, y4) from the screen ..."},
    {"mivo.immediate", "screen_poly", "{ x, y, u, v, colour or shade, depth, tim or texture or frame, row, blend }",
     "draws one polygon in screen coordinates"},
    {"mivo.stage", "floor_grid", "() -> integer",
     "the floor's tiles across (the stage's floor_grid), 0 without a loaded stage"},
    {"mivo.stage", "floor_rows", "(rows (table) or nothing)",
     "the floor tiles' CLUT rows in grid order (row-major): up to the first 256 values are copied as bytes into the ..."},
    {"mivo.stage", "release_panorama", "()",
     "sets / clears the scene's pano_hold: a held panorama (its after-wall layers) is not drawn until released"},
    {"mivo.stage", "pano", "(layer, key, list)",
     "replaces the panorama quads of this instance for a layer and slot key with up to 48 quad tables"},
    {"mivo.stage", "hold_panorama", "()",
     "sets / clears the scene's pano_hold: a held panorama (its after-wall layers) is not drawn until released"},
    {"mivo.stage", "pano_form", "(tall, scroll_div (default 2), scroll_mask (default 511))",
     "every band of the panorama drawn in that form (mivo_pano_form)"},
    {"mivo.stage", "hold_clear", "()",
     "sets / clears the scene's clear_held: the stage's clear-tier colour is not applied (the clear stays black) ..."},
    {"mivo.stage", "release_clear", "()",
     "sets / clears the scene's clear_held: the stage's clear-tier colour is not applied (the clear stays black) ..."},
    {"mivo.stage", "smooth", "() -> boolean",
     "the scene's smooth_props setting (a script may sample between its keys)"},
    {"mivo.stage", "floor_row", "(row)",
     "the CLUT row offset of every floor tile (the stage's floor_row)"},
    {"mivo.stage", "table", "(name) -> { v1, ... } or nil",
     "the stage's u16 table of that name"},
    {"mivo.stage", "wind", "(on (boolean))",
     "the stage's wind on the dancers' secondary motion (stage_wind)"},
    {"mivo.stage", "chart", "() -> table or nil",
     "the round's chart: beats, start_tick, total_ticks, ticks_per_beat (= total_ticks / beats), bpm (= beats x 60 ..."},
    {"mivo.stage", "camera", "() -> ex, ey, ez, tx, ty, tz, roll",
     "the camera placement as last stepped"},
    {"mivo.stage", "set_camera", "(ex, ey, ez, tx, ty, tz[, roll (default 0)])",
     "the script holds the camera at this placement in place of the director's cuts, the stage path and the camera ..."},
    {"mivo.scene", "billboards", "(n[, opts])",
     "a new set of n records of that kind owned by the calling instance"},
    {"mivo.scene", "billboard", "(set, i, x, y, z, u, v, w, h, scale, row, tim, texture, blend[, shade (128)])",
     "billboard i placed anew at the world point, with texels (u, v, w, h), scale, CLUT row, stage TIM, texture id ..."},
    {"mivo.scene", "billboard_at", "(set, i, x, y, z[, turn[, a, b]])",
     "billboard i moved"},
    {"mivo.scene", "billboard_extent", "(set, i, a, b)",
     "both extents, now and before (not blended)"},
    {"mivo.scene", "billboard_turn", "(set, i, turn)",
     "the turn, now and before (not blended)"},
    {"mivo.scene", "billboard_spawn", "(set, i, x, y, z[, turn[, a, b]])",
     "billboard i placed anew as a spawn: cur = the point, pt = last (the tick of its last move) and ppt none, so ..."},
    {"mivo.scene", "billboard_swing", "(set, i, cx, cz, rx, rz)",
     "the swing centre and radii of a swing set's billboard"},
    {"mivo.scene", "billboard_scale", "(set, i, scale)",
     "scale, kx and ky recomputed from w and h"},
    {"mivo.scene", "billboard_cell", "(set, i, u, v, w, h)",
     "texels, kx and ky recomputed from the scale"},
    {"mivo.scene", "billboard_depth", "(set, i, less)",
     "bias: a depth = 'ot' set's billboard drawn that many bins nearer"},
    {"mivo.scene", "billboard_size", "(set, i, kx, ky)",
     "the half sizes directly (drawn as kx / otz by ky / otz)"},
    {"mivo.scene", "billboard_colour", "(set, i, r, g, b)",
     "colour (each taken as its low 8 bits)"},
    {"mivo.scene", "billboard_row", "(set, i, row)",
     "CLUT row"},
    {"mivo.scene", "billboard_texture", "(set, i, tim, texture, blend)",
     "stage TIM, texture id and blend"},
    {"mivo.scene", "billboard_show", "(set, i[, on])",
     "drawn or not (show takes a truth value)"},
    {"mivo.scene", "billboard_off", "(set, i[, on])",
     "drawn or not (show takes a truth value)"},
    {"mivo.scene", "quads", "(n[, opts])",
     "a new set of n records of that kind owned by the calling instance"},
    {"mivo.scene", "quad", "(set, i, p1, p2, p3, p4, u0, u1, v0, v1, tim, texture, row, blend[, back_u0 (-1), back_u1 (-1)[, shade (128)]])",
     "quad i on: corners are tables { x, y, z } (missing entries 0), texels, stage TIM, texture (an id, or the ..."},
    {"mivo.scene", "quad_row", "(set, i, row)",
     "CLUT row"},
    {"mivo.scene", "quad_cell", "(set, i, u0, u1, v0, v1, tim, row)",
     "texels, stage TIM and CLUT row"},
    {"mivo.scene", "quad_shade", "(set, i, shade)",
     "grey"},
    {"mivo.scene", "quads_flip", "(set, du, dv, tim)",
     "for the whole quad set: every quad drawn with its u moved by du, its v by dv, and from stage TIM tim (-1: its ..."},
    {"mivo.scene", "quad_colours", "(set, i, r, g, b, r2, g2, b2)",
     "top edge colour and bottom edge colour"},
    {"mivo.scene", "quad_at", "(set, i, p1, p2, p3, p4)",
     "quad i's corners moved: prev_p, prev_face and prev_rgb take the current ones, ppt = pt, pt = the battle tick"},
    {"mivo.scene", "quad_face", "(set, i, x, y, z)",
     "the face point"},
    {"mivo.scene", "quad_show", "(set, i[, on])",
     "drawn or not"},
    {"mivo.scene", "quad_off", "(set, i[, on])",
     "drawn or not"},
    {"mivo.scene", "lines", "(n[, opts])",
     "a new set of n records of that kind owned by the calling instance"},
    {"mivo.scene", "line", "(set, i, ax, ay, az, bx, by, bz, blend, r, g, b[, r2, g2, b2])",
     "line i placed anew between two world points, colour a = (r, g, b), colour b = (r2, g2, b2) or colour a"},
    {"mivo.scene", "line_at", "(set, i, ax, ay, az, bx, by, bz)",
     "both ends moved"},
    {"mivo.scene", "line_off", "(set, i)",
     "not drawn"},
    {"mivo.scene", "tris", "(n[, opts])",
     "a new set of n records of that kind owned by the calling instance"},
    {"mivo.scene", "tri", "(set, i, ax, ay, az, bx, by, bz, cx, cy, cz, blend, r1, g1, b1, r2, g2, b2, r3, g3, b3[, er, eg, eb])",
     "triangle i on with its corners and their colours"},
    {"mivo.scene", "tri_off", "(set, i)",
     "not drawn"},
    {"mivo.scene", "flares", "(n[, opts])",
     "a new set of n records of that kind owned by the calling instance"},
    {"mivo.scene", "flare_point", "(set, i, x, y, z)",
     "sparkle i on at the world point"},
    {"mivo.scene", "cones", "(n[, opts])",
     "a new set of n records of that kind owned by the calling instance"},
    {"mivo.scene", "cone_show", "(set, i, on)",
     "cone i drawn or not"},
    {"mivo.scene", "rig", "(node)",
     "a new rig on a loaded stage node's rest frame: world = the node's rest world matrix, rest = its rest point, ..."},
    {"mivo.scene", "rig_yaw_scale", "(rig, yaw, scale, dx, dz)",
     "the rig moved: prev = cur, ppt = pt, pt = the battle tick, cur = the four integers"},
    {"mivo.draw", "billboards", "(n (1..4096), {turned})",
     "A billboard set"},
    {"mivo.draw", "billboard", "(h, i, x, y, z, u, v, w, h', scale, bright, row [, opts or common])",
     "fills the record and turns it on"},
    {"mivo.draw", "billboard_at", "(h, i, x, y, z)",
     "moves it"},
    {"mivo.draw", "billboard_look", "(h, i, u, v, w, h', scale, bright, row [, angle])",
     "changes its look (and angle when given)"},
    {"mivo.draw", "billboard_turn", "(h, i, angle)",
     "sets its angle"},
    {"mivo.draw", "billboard_off", "(h, i)",
     "turns it off"},
    {"mivo.draw", "sprites", "(n (1..4096), {mx (1), dx (1; 0 becomes 1), bias, common, atlas})",
     "A sprite set: aspect_mul = mx, aspect_div = dx, otz_bias = bias, screen = common, view = atlas"},
    {"mivo.draw", "sprite", "(h, i, x, y, z, kx, ky, u0, u1, v0, v1, shade, row, abr [, ya -1, yb 1, mirror])",
     "fills and turns on"},
    {"mivo.draw", "sprite_shades", "(h, i, s0, s1, s2, s3)",
     "the four corner shades"},
    {"mivo.draw", "sprite_off", "(h, i)",
     "off"},
    {"mivo.draw", "quads", "(n (1..4096), {upto, floor1, bias, common, atlas})",
     "A quad set: upto, floor1, otz_bias = bias, turned = common, view = atlas"},
    {"mivo.draw", "quad", "(h, i, 12 corner coordinates, u0, u1, v0, v1, shade, row, abr, flat, view)",
     "fills and turns on: texels u = (u0, u1, u0, u1), v = (v0, v0, v1, v1), four equal shades, flat, the last ..."},
    {"mivo.draw", "quad_screen", "(h, i, x0, y0, x1, y1, x2, y2, x3, y3, u0, u1, v0, v1, shade, row, abr, sotz)",
     "A quad in screen coordinates (z 0) with ordering depth sotz"},
    {"mivo.draw", "quad_back", "(h, i, u0, u1, v0, v1)",
     "back-face texels bu = (u0, u1, u0, u1), bv = (v0, v0, v1, v1) and back true"},
    {"mivo.draw", "quad_off", "(h, i)",
     "off"},
    {"mivo.draw", "bands", "(n (1..4096), {width (4608)})",
     "A band set"},
    {"mivo.draw", "band", "(h, i, ax, ay, az, bx, by, bz, u0, u1, v0, v1, row, abr)",
     "fills and turns on: u = (u0, u0, u1, u1), v = (v0, v1, v0, v1), shade 128"},
    {"mivo.draw", "band_off", "(h, i)",
     "off"},
    {"mivo.draw", "discs", "(n (1..64), {radius (30000), bias, aspect = {mul, div}})",
     "A disc set (aspect 1/1"},
    {"mivo.draw", "disc", "(h, i, x, y, z, cr, cg, cb, rr, rg, rb, abr)",
     "fills and turns on"},
    {"mivo.draw", "disc_off", "(h, i)",
     "off"},
    {"mivo.draw", "ripples", "(n (1..64), opts (a table, required): near (0), right (511), rows = {first, last, step}, width = {base, mid}, shift = {div, step}, lines = {amp, step, mul, abr})",
     "A ripple set"},
    {"mivo.draw", "ripple", "(h, i, x, y, z, phase, amp)",
     "fills and turns on"},
    {"mivo.draw", "ripple_off", "(h, i)",
     "off"},
    {"mivo.settings", "get", "(name)",
     "a mod's own setting (<mod>.<name>) or one of the engine's a script may read: a choice from 0 or the number; nil for another"},
    {"mivo.ui", "look", "(key[, n (1..40, default 1)])",
     "the current look's integers for a key"},
    {"mivo.ui", "has", "(texels, palette)",
     "whether an option art page exists"},
    {"mivo.ui", "sprite", "(texels, palette, row, x, y, u, v, w, h[, shade (128)])",
     "draws a piece of an art page"},
    {"mivo.ui", "pieces", "(key, x, y)",
     "draws the pictures of an art key"},
    {"mivo.ui", "picture", "(texels, palette, x, y)",
     "draws a whole art page"},
    {"mivo.ui", "fill", "(x, y, w, h, rgb)",
     "fills a rectangle with a colour"},
    {"mivo.ui", "pill", "(x, y, w, h[, rgb (0: the default colour)])",
     "draws a rounded bar"},
    {"mivo.ui", "section", "(x, y, w[, shade (128)])",
     "draws a section band"},
    {"mivo.ui", "text", "(s, x, y, font[, palette (0)])",
     "draws text in one of the four fonts"},
    {"mivo.ui", "width", "(s, font) -> the text's width (mivo_lst_width)",
     "the width of a text in a font"},
    {"mivo.ui", "cell", "(font) -> the font's line height (mivo_lst_cell)",
     "a font's line height"},
    {"mivo.ui", "fit", "(s, room, font)",
     "a text cut from its end until it fits"},
    {"mivo.ui", "tick", "() -> the row's ticks, the menus' clock",
     "the menus' clock in ticks"},
    {"mivo.ui", "icon", "(button ('confirm' or 'stop')[, x, y[, draw]])",
     "a pad button's icon: its width, drawn when asked"},
    {"mivo.ui", "tap_choice", "(k, x0, y0, x1, y1)",
     "a touch area that picks choice k"},
    {"mivo.ui", "tap_button", "(button ('confirm' or 'stop'), x0, y0, x1, y1)",
     "a touch area that acts as a pad button"},
    {"mivo.ui", "tap_slider", "(x, w, y0, y1, reach)",
     "a touch area that drags a slider"},
    {"mivo.ui", "tap_row", "(x0, y0, x1, y1)",
     "a touch area that selects the row"},
    {"mivo.ui", "clip", "([x0, x1])",
     "limits drawing to a column range, or lifts the limit"},
    {"mivo.ui", "tap_swipe", "(x0, y0, x1, y1)",
     "a touch area that swipes the choices"},
    {"mivo.ui", "role", "(name[, centred[, width[, height]]])",
     "names the next box's role in the layout tree"},
    {"mivo.ui", "open", "(box[, w[, h]]) -> the new box's index",
     "opens a box of the layout tree"},
    {"mivo.ui", "close", "()",
     "closes the open box"},
    {"mivo.ui", "leaf", "(box[, w[, h]]) -> index (open and close in one)",
     "a box without children"},
    {"mivo.ui", "layout", "(x, y, w, h) -> false when the tree did not fit",
     "lays the tree out in a rectangle"},
    {"mivo.ui", "box", "(index) -> x, y, w, h of a laid-out box",
     "a laid-out box's place"},
};

// Worked out from the array itself, so it follows the table when rows come or go. The cast makes
// it an int like the index of mivo_api_at, which keeps that range check free of signed and
// unsigned comparison.
constexpr int FN_COUNT = (int)(sizeof FNS / sizeof FNS[0]);
// Adding or removing a row stops the build until this number is changed with it, so a row lost in
// an edit cannot go unnoticed. It checks the number of rows only: two rows with the same table and
// name would still pass.
static_assert(FN_COUNT == 180, "every documented function has its row");

// Leaves mivo[table] on the stack, making `mivo` and the sub-table when they are not tables.
// Raw accesses through the globals table itself: a script may have replaced `mivo` or set a
// metatable on the globals or on a sub-table, and none of its metamethods runs here.
void push_subtable(lua_State *L, const char *table) {
    // The globals are fetched from the registry by their fixed index, which leaves the stack at
    // [globals]. The negative indices below count from this point, so a push added in between
    // shifts every one of them.
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    lua_pushliteral(L, "mivo");
    // lua_rawget replaces the key with the value found and returns its type, so absence and a
    // wrong type are caught by the same test. If a script has set mivo = 5, the type is a number,
    // the 5 is dropped and a fresh table takes its place; whatever the script kept under that name
    // is gone from the globals.
    if (lua_rawget(L, -2) != LUA_TTABLE) {
        // The nil or foreign value has to go before the new table is made, otherwise the -4 below
        // would point at that value and not at the globals.
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushliteral(L, "mivo");
        // lua_rawset consumes both the key and the value, so the table is pushed a second time.
        // One copy is stored and the other stays on the stack for the rest of the function.
        lua_pushvalue(L, -2);
        // The stack is [globals, new table, "mivo", new table] here, so -4 is the globals. After
        // the store it is [globals, new table], the same shape as when the table was already
        // there, and both paths can go on alike.
        lua_rawset(L, -4);
    }
    // Takes the globals out from under the mivo table, so the second half starts from a single
    // table just as the first half did.
    lua_remove(L, -2);
    // The name is used as one key below mivo and is not split at dots: "math" reaches mivo.math,
    // while "mivo.math" would make an entry with a dot in its name. Registration rows therefore
    // carry the short name, unlike the documentation rows above.
    lua_pushstring(L, table);
    // The same steps one level down. An existing sub-table is kept with everything in it, which
    // lets several registrations add to one table, while a value of another type is replaced by an
    // empty table.
    if (lua_rawget(L, -2) != LUA_TTABLE) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushstring(L, table);
        lua_pushvalue(L, -2);
        // With [mivo, new table, name, new table] on the stack, -4 is now the mivo table, so the
        // sub-table is stored there and one copy remains on top.
        lua_rawset(L, -4);
    }
    // Drops the mivo table, so the function leaves exactly one value more than it found. Callers
    // count on that: register_rows pops one value for each row.
    lua_remove(L, -2);
}

// Carries the two arguments of mivo_api_register through lua_pcall as one pointer. It lives in
// that function's frame and is read only while the protected call runs, so it must not be kept in
// the state for later.
struct api_rows {
    const mivo_api_reg *regs;
    int n;
};

// [1] api_rows: installs them. Run protected: making a table may meet the memory limit.
int register_rows(lua_State *L) {
    // The argument is a light userdata, a bare pointer that Lua neither owns nor frees. Nothing
    // checks its type here, so this function may only be called with an api_rows pointer, as
    // mivo_api_register does.
    const api_rows *rows = (const api_rows *)lua_touserdata(L, 1);
    // The table is looked up anew for each row, so rows of different tables may stand in any
    // order. There is no undoing: when an error ends the loop at row 3, rows 0 to 2 stay
    // installed.
    for (int i = 0; i < rows->n; i++) {
        push_subtable(L, rows->regs[i].table);
        // Lua keeps its own copy of the string, and the next line stores the function pointer by
        // value. Nothing in the state refers to the row array afterwards, so the caller need not
        // keep it for the state's sake.
        lua_pushstring(L, rows->regs[i].name);
        lua_pushcfunction(L, rows->regs[i].fn);
        // The stack is [rows, sub-table, name, function], so -3 is the sub-table. An entry already
        // there under that name is overwritten, and of two rows with the same table and name the
        // later one wins.
        lua_rawset(L, -3);
        // Removes the sub-table, which brings the stack back to the one argument. Without this
        // each row would leave a value behind, and a long list would run past the slots a C
        // function is given.
        lua_pop(L, 1);
    }
    return 0;
}

// The question passed to installed_row, packed for the same reason as api_rows. It is filled by
// position in mivo_api_installed, table first and then name; both are const char pointers, so
// swapping them would compile without a word.
struct api_row_name {
    const char *table, *name;
};

// [1] api_row_name: whether mivo[table][name] is a function, read raw.
int installed_row(lua_State *L) {
    // Unlike push_subtable, this function creates nothing: a missing table is an answer, and
    // asking must not change what a script sees. It still has to run protected, because pushing
    // the two names can allocate and so raise a memory error.
    const api_row_name *row = (const api_row_name *)lua_touserdata(L, 1);
    // The two names are pushed first so that they sit at the fixed indices 2 and 3. The lookups
    // below can then copy them by absolute index, however many values have piled up above.
    lua_pushstring(L, row->table);
    lua_pushstring(L, row->name);
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    lua_pushliteral(L, "mivo");
    // Each step runs only if the one before it found a table, since lua_rawget must not be used on
    // any other value. With mivo = 5, yes becomes false here, both blocks below are skipped and
    // false is returned.
    bool yes = lua_rawget(L, -2) == LUA_TTABLE;
    if (yes) {
        lua_pushvalue(L, 2);
        yes = lua_rawget(L, -2) == LUA_TTABLE;
    }
    if (yes) {
        lua_pushvalue(L, 3);
        // Any function counts, one written in Lua as well as a C function. True therefore means
        // that the name can be called, not that it still holds the function a registration row put
        // there.
        yes = lua_rawget(L, -2) == LUA_TFUNCTION;
    }
    lua_pushboolean(L, yes);
    // Only the top value is handed back. Lua discards the names and tables left below it, so no
    // path through the function needs pops of its own.
    return 1;
}

}  // namespace

// Installs n rows into the state and leaves its stack as it was, whether that works or not. A
// failure is only logged and the caller gets no result, so code that depends on a function being
// there has to ask mivo_api_installed. A null state, null rows or a count of zero or less does
// nothing and logs nothing.
void mivo_api_register(lua_State *L, const mivo_api_reg *regs, int n) {
    // lua_checkstack comes last because it needs a valid state, and it answers false where it
    // cannot grow the stack and does not raise an error. The eight slots are for this function's
    // own pushes; register_rows gets a stack frame of its own.
    if (!L || !regs || n <= 0 || !lua_checkstack(L, 8)) return;
    api_rows rows{regs, n};
    // A C function without upvalues and a light userdata are plain values that need no allocation,
    // so these two pushes cannot raise a memory error. That matters because they still run outside
    // the protected call.
    lua_pushcfunction(L, register_rows);
    lua_pushlightuserdata(L, &rows);
    // One argument, no results and no message handler. On success the function and its argument
    // are gone and the stack is as found; on failure exactly one error object lies on top, which
    // the last line of the block pops.
    if (lua_pcall(L, 1, 0, 0) != LUA_OK) {
        // An error object can be of any type, and lua_tostring gives null for a table or nil,
        // which must not reach %s. Testing for a string first also keeps lua_tostring from
        // converting a number in place, which could allocate outside protection.
        mivo_log_at(MIVO_LOG_ERROR, "script: the API could not be installed: %s\n",
                    lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "(error object)");
        lua_pop(L, 1);
    }
}

// Asks the state itself, not the documentation table, so the answer can differ from that of
// mivo_api_has and can change as scripts run. The table is given by its short name, such as "math"
// for mivo.math. Null arguments, a stack that cannot grow and an error during the lookup all
// answer false.
bool mivo_api_installed(lua_State *L, const char *table, const char *name) {
    if (!L || !table || !name || !lua_checkstack(L, 8)) return false;
    api_row_name row{table, name};
    lua_pushcfunction(L, installed_row);
    lua_pushlightuserdata(L, &row);
    // The status is tested first, because after a failure the top value is the error object, and a
    // string there would count as true. Success leaves one result and failure one error object, so
    // the single pop below fits both.
    bool yes = lua_pcall(L, 1, 1, 0) == LUA_OK && lua_toboolean(L, -1);
    lua_pop(L, 1);
    return yes;
}

// The upper bound for walking the table with mivo_api_at: valid indices run from 0 to one less
// than this, which is 179 for 180 rows.
int mivo_api_count(void) { return FN_COUNT; }

// An index below 0 or at the count and beyond gives null and no read past the array, so a caller
// may also step upward until null comes back. The pointer leads into the constant table itself and
// is not to be freed.
const mivo_api_fn *mivo_api_at(int i) { return i >= 0 && i < FN_COUNT ? &FNS[i] : nullptr; }

// Tells whether a function is documented, whatever any state has installed. Both texts must match,
// since names repeat between tables: "quads" stands under mivo.scene and under mivo.draw. The
// table is given in full, so ("mivo.math", "sin") is found and ("math", "sin") is not.
bool mivo_api_has(const char *table, const char *name) {
    if (!table || !name) return false;
    // A plain walk over all rows, with up to two string comparisons for each. The table is in
    // module order and not sorted by name, so a binary search would not work on it.
    for (const mivo_api_fn &f : FNS)
        if (!strcmp(f.table, table) && !strcmp(f.name, name)) return true;
    return false;
}

// True when at least one row belongs to the table, so a table exists here only through its
// functions. The whole path has to match: "mivo.ui" is found, while "mivo" alone or "mivo.u" is
// not.
bool mivo_api_table(const char *table) {
    if (!table) return false;
    for (const mivo_api_fn &f : FNS)
        if (!strcmp(f.table, table)) return true;
    return false;
}

// Writes one line for each row, in table order. The stream stays the caller's: it is neither
// flushed nor closed here, and write errors are not reported.
void mivo_api_dump(FILE *out) {
    if (!out) return;
    // The argument text follows the name with no space, so it has to bring its own opening
    // bracket; the first line starts "mivo.math.sin(a) -> s". A tab divides signature and
    // description, so a tab or line break inside a row's texts would upset anything that splits
    // the listing. The texts are passed as arguments and not as the format, so a percent sign in
    // them prints as it is.
    for (const mivo_api_fn &f : FNS) fprintf(out, "%s.%s%s\t%s\n", f.table, f.name, f.args, f.doc);
}
