// dance_view.h -- the Dance View: one dancer performs a routine of up to 15 chosen moves (or a
// preset) on a loaded round while the user picks the speed and the camera in a menu, or flies a
// hand-held orbit camera. This module holds the view's record, its menu steps, the move
// sequencing and the camera shots; the shell draws the menu and builds the scene camera from
// the placement given here. Main thread only.
#pragma once

#include "text/ascifont.h"
#include "model/camera.h"
#include "util/input_codes.h"
#include "util/zobranavelisk.h"

#include <cstddef>

struct mivo_battle_state;
struct mivo_battle_setup;
struct mivo_assets;
struct mivo_renderer;

enum {
    MIVO_DVIEW_SLOTS = 15,
    MIVO_DVIEW_ROWS = 19,            // 0..14 slots, 15 preset, 16 speed, 17 camera, 18 free camera
    MIVO_DVIEW_DISTANCE_START = 3500,
    MIVO_DVIEW_OWN_SHOTS = 9,
    MIVO_DVIEW_OWN_TICKS = 400,
    MIVO_DVIEW_MOVES = 66,
    MIVO_DVIEW_PRESET_TOP = 64,
    MIVO_DVIEW_IDLE_MOVE = 106,      // the animation between moves and of empty slots
    MIVO_DVIEW_ROW_PRESET = 15,
    MIVO_DVIEW_ROW_SPEED = 16,
    MIVO_DVIEW_ROW_CAMERA = 17,
    MIVO_DVIEW_ROW_FREE = 18,
};

// Held buttons as the shell's input step gives them: the pad bits (MIVO_PAD_*) and two zoom
// bits (R1 or R2 and their keys).
enum : u32 {
    MIVO_DVIEW_ZOOM_OUT = 0x10000,
    MIVO_DVIEW_ZOOM_IN = 0x20000,
};

struct mivo_dance_view {
    bool active;
    s16 slot[MIVO_DVIEW_SLOTS];  // a move 0..65 or -1 empty
    int row;
    bool menu, free_cam;
    int speed;                   // 4..60
    int preset;                  // 0..64, 0 none
    int cam, cam_last, cam_extra;
    bool own_cams;               // the director is off: the view's own shots serve
    int own_shot, own_t;
    int cur;
    bool first;
    s16 yaw, pitch;              // 4096 a turn
    int dist;
    u8 hold[MIVO_DVIEW_ROWS];
    u32 prev, seen;
    int wheel;
    // The content's moves: animation and length in beats of each, and the preset base.
    u8 move_id[MIVO_DVIEW_MOVES], move_beats[MIVO_DVIEW_MOVES], preset_base[8];
    // The moves the viewed dancer has a clip for (all while no round tells), and their count:
    // slots and presets offer only these.
    bool move_ok[MIVO_DVIEW_MOVES];
    int moves_ok;
    // Loaded once at start-up (kept across starts): the ascii font and the "dview_ui" art.
    mivo_ascifont font;
    u32 ui;
};

// Opens the view on the loaded round: dancers placed for viewing, every slot empty, the menu
// shown; own_cams when no director takes the camera; the content's moves copied in, with the
// ones the human's dancer can dance; then
// MIVO_DVIEW_PRESET, MIVO_DVIEW_CAM, MIVO_DVIEW_FREE and MIVO_DVIEW_MENU.
void mivo_dview_start(mivo_dance_view *v, mivo_battle_state *b, mivo_battle_setup *setup, int cam_extra,
                      bool own_cams);
// One view frame over the buttons held; true when the user leaves (START).
bool mivo_dview_frame(mivo_dance_view *v, u32 held, mivo_battle_state *b, mivo_battle_setup *setup);
// Once per battle tick: gathers buttons, runs a frame on even ticks, advances the clock a tick.
bool mivo_dview_step(mivo_dance_view *v, u32 held, mivo_battle_state *b, mivo_battle_setup *setup);
void mivo_dview_wheel(mivo_dance_view *v, int notches);
// Fills the slots from the preset (0 empties all fifteen); a move past the last, or one the
// dancer cannot dance, is left empty.
void mivo_dview_fill_preset(mivo_dance_view *v);
// Steps row's value by dir (+1 or -1), wrapping; a slot steps over the moves the dancer cannot
// dance.
void mivo_dview_row_step(mivo_dance_view *v, int row, int dir);
// The view places the camera itself (free camera, or an own shot with cam > 0).
bool mivo_dview_places_camera(const mivo_dance_view *v);
// The placement of the view's own camera (free camera or own shot), `ticks_on` ticks after the
// view's last frame (0 up to its two ticks): an own shot that turns stands that much further on
// in a picture between two frames.
mivo_camera_placement mivo_dview_placement(const mivo_dance_view *v, f32 ticks_on);
// The camera row's last fixed camera (beyond it the row shows RANDOM).
int mivo_dview_last_fixed_camera(const mivo_dance_view *v);

// ---- The shell's entry points -----------------------------------------------------------------

// At start-up: clears the record, loads the ascii font and the "dview_ui" art (either may be
// missing: the menu then draws with stand-ins).
void mivo_dview_load(mivo_dance_view *v, mivo_assets *assets, mivo_renderer *r);
// Frees the font and the art; the view is no longer active.
void mivo_dview_free(mivo_dance_view *v, mivo_renderer *r);
// The battle side of opening the view on a dancer: the battle started again on the dancer's
// versus stage with Dance View placement and the setup marked as the view's. The caller then
// begins the round load and, once it has loaded, calls mivo_dance_view_begin.
void mivo_dance_view_round(mivo_battle_state *b, mivo_battle_setup *s, mivo_assets *assets, u32 seed, int dancer,
                           int difficulty, bool costume_b);
// Once the view's round has loaded: the view starts with the stage's own Dance View cameras,
// and its own shots when the director does not take the camera. The font and art stay.
void mivo_dance_view_begin(mivo_dance_view *v, mivo_battle_state *b, mivo_battle_setup *s);
// Once a picture: when the view places the camera itself, its placement is built into the
// scene's camera (the battle camera is then left alone).
void mivo_dview_camera(const mivo_dance_view *v, mivo_battle_setup *s);
// The menu over the picture (only while active and shown), with its pointer hit rectangles;
// without the disc's front-end data (the moves and labels it shows), a template panel saying that
// the menu needs the disc and how to leave the view.
void mivo_dview_draw(const mivo_dance_view *v, mivo_renderer *r);
// A number through the content's format when that format's one conversion is an int's ("%d",
// with at most the flags "-+ 0" and a width and precision of two digits: "NO.%2d"); else the
// bare number.
void mivo_dview_number(char *out, size_t n, const char *fmt, int value);
// Whether the menu takes the directions and CROSS of the keyboard's menu keys (the input
// step's rule: the menu shows and the free camera is off).
bool mivo_dance_view_menu_keys(const mivo_dance_view *v);
