// settings.h -- the user's settings: one record with its defaults, copies, change protocol,
// held copy, framebuffer size and presets. Built on it, each with its own header: the typed
// accessors and presets (settings_access.h), the display facts, window and frame rates
// (display_modes.h) and the settings file (settings_file.h).
//
// Ownership: the slot set owns the run's live object; clones, defaults and saved views are new
// objects the caller destroys; the held copy belongs to its object. Main thread only: the change
// handler runs synchronously inside the operation that reports the change. Every operation
// accepts a null object: queries answer 0, false or null unless stated, changes do nothing.
#pragma once

#include "settings/input_map.h"
#include "util/display_mode.h"
#include "util/zobranavelisk.h"

enum {
    MIVO_FRAME_SIDE_MAX = 16384,     // largest framebuffer side
    MIVO_WINDOW_PLACE_MAX = 65536,   // farthest a kept window place lies from the desktop's origin
    MIVO_RENDER_SCALE_MATCH = 0,     // render scale: match the window
    MIVO_RENDER_SCALE_MAX = 8,       // render scale n: n times the console's 256 lines
    MIVO_MATCH_AUTO = 0,             // match times on phones: automatic
    MIVO_MATCH_TIMES_MAX = 3,        // match times n: n times the screen height
    MIVO_MATCH_AUTO_LINES = 1440,    // automatic match: twice the screen, at most this
    MIVO_DISPLAY_MODES_MAX = 64,     // display modes kept
    MIVO_ICON_LAYOUTS = 8,           // icon layout entries
    MIVO_ICON_NAME = 24,             // bytes of a brand or layout key, terminator included
    MIVO_TOUCH_BLOCKS = 4,           // touch blocks per orientation
    MIVO_PRESET_COUNT = 5,
    MIVO_PRESET_VALUES = 11,         // ints of preset_values
    MIVO_DIFFICULTY_COUNT = 3,
    MIVO_DIFFICULTY_DEFAULT = 1,
    MIVO_PRESS_EARLY_MAX = 5,
    MIVO_DANCER_ROAM_MAX = 2,
    MIVO_BT_DELAY_MIN = -200,        // Bluetooth audio delay, ms
    MIVO_BT_DELAY_MAX = 500,
    MIVO_DISPLAY_ASPECTS = 5,
    MIVO_SHADER_CHOICE_MAX = 1536,   // bytes of the shader effects' choice, terminator included
};

enum { MIVO_ORIENT_LANDSCAPE = 0, MIVO_ORIENT_PORTRAIT = 1 };
enum {
    MIVO_TOUCH_BLOCK_DPAD = 0,
    MIVO_TOUCH_BLOCK_FACE = 1,
    MIVO_TOUCH_BLOCK_START = 2,
    MIVO_TOUCH_BLOCK_SELECT = 3,
};
enum {
    MIVO_WINDOW_TYPE_WINDOWED = 0,
    MIVO_WINDOW_TYPE_BORDERLESS = 1,
    MIVO_WINDOW_TYPE_FULLSCREEN = 2,
};
enum {
    MIVO_DISPLAY_ASPECT_4_3 = 0,
    MIVO_DISPLAY_ASPECT_16_9 = 1,
    MIVO_DISPLAY_ASPECT_16_10 = 2,
    MIVO_DISPLAY_ASPECT_21_9 = 3,
    MIVO_DISPLAY_ASPECT_32_9 = 4,
};
enum { MIVO_OUTPUT_DESKTOP = 0, MIVO_OUTPUT_DEVICE = 1, MIVO_OUTPUT_PRESENTATION = 2 };
enum { MIVO_OS_ANDROID = 1, MIVO_OS_IOS = 2 };
enum { MIVO_PRESENT_FIT = 0, MIVO_PRESENT_STRETCH = 2 };
enum { MIVO_TOUCH_AUTO = 0, MIVO_TOUCH_SHOW = 1, MIVO_TOUCH_HIDE = 2 };
enum { MIVO_DISPLAY_OUT_MIRROR = 0, MIVO_DISPLAY_OUT_EXTEND = 1 };
enum { MIVO_MENU_LETTERING_ORIGINAL = 0, MIVO_MENU_LETTERING_CUSTOM = 1 };
enum { MIVO_MENU_CONFIRM_CROSS = 0, MIVO_MENU_CONFIRM_CIRCLE = 1 };
enum { MIVO_INTRO_POSES_PAL = 0, MIVO_INTRO_POSES_NTSC = 1 };
enum { MIVO_FILTER_NEAREST = 0, MIVO_FILTER_LINEAR = 1 };
enum {
    MIVO_RENDERER_SOFTWARE = 0,
    MIVO_RENDERER_SDL = 1,
    MIVO_RENDERER_GL = 2,
    MIVO_RENDERER_VULKAN = 3,
};
enum { MIVO_ASPECT_FILL = 0, MIVO_ASPECT_4_3 = 1 };
enum { MIVO_PROJECTION_ORIGINAL = 0, MIVO_PROJECTION_ENHANCED = 1 };
enum { MIVO_DEPTH_KIND_SORT = 0, MIVO_DEPTH_KIND_BUFFER = 1, MIVO_DEPTH_KIND_REFINED = 2 };
enum { MIVO_LIGHTING_ORIGINAL = 0, MIVO_LIGHTING_OFF = 1, MIVO_LIGHTING_SOFT = 2 };
enum { MIVO_FOG_ORIGINAL = 0, MIVO_FOG_OFF = 1 };
enum { MIVO_TEXTURING_AFFINE = 0, MIVO_TEXTURING_PERSPECTIVE = 1 };
enum {
    MIVO_PRESET_ORIGINAL = 0,
    MIVO_PRESET_CUSTOM = 1,
    MIVO_PRESET_ENHANCED = 2,
    MIVO_PRESET_PERFORMANCE = 3,
    MIVO_PRESET_PS1_CUSTOM = 4,
};

// Change flags: what the owner must do after a change.
enum {
    MIVO_SETTING_NONE = 0,
    MIVO_SETTING_RESIZE = 1,     // the framebuffer or window changed
    MIVO_SETTING_REPROJECT = 2,  // projection and view must be rebuilt
    MIVO_SETTING_RESTART = 4,    // the renderer back end must be restarted
    MIVO_SETTING_ORIENT = 8,     // the orientation changed
};

struct mivo_resolution {
    int width;   // pixels
    int height;  // pixels
};


struct mivo_audio_levels {
    int music;  // 0..100
    int sfx;    // 0..100
};

// The switches of the picture, the front end and the battle (39 ints).
struct mivo_display_options {
    int show_fps;        // 0/1
    int touch_buttons;   // MIVO_TOUCH_AUTO, SHOW, HIDE
    int bg_active;       // keep running in the background, 0/1
    int bg_mute;         // mute in the background, 0/1
    int display_out;     // MIVO_DISPLAY_OUT_MIRROR or EXTEND
    int menu_lettering;  // MIVO_MENU_LETTERING_ORIGINAL or CUSTOM
    int menu_confirm;    // -1 follows the edition, else MIVO_MENU_CONFIRM_CROSS or CIRCLE
    int language;        // text choice 0..5
    int show_logos;      // 0/1
    int show_intro;      // 0/1
    int announce;        // round announcer, 0/1
    int show_score;      // 0/1
    int show_hud;        // 0/1
    int show_prompt;     // 0/1
    int intro_poses;     // -1 follows the edition, else MIVO_INTRO_POSES_PAL or NTSC
    int press_early;     // ticks 0..MIVO_PRESS_EARLY_MAX
    int fever_skip;      // 0/1
    int attack_button;   // 0/1
    int entered_steps;   // 0/1
    int loss_countdown;  // 0/1
    int dancer_roam;     // 0..MIVO_DANCER_ROAM_MAX
    int debug_tools;     // -1 unset, 0, 1
    int error_line;      // -1 unset, 0, 1
    int versus_unlock;   // -1 unset, 0, 1
    int menu_help;       // 0/1
    int vsync;           // 0/1
    int filter;          // MIVO_FILTER_NEAREST or LINEAR
    int renderer;        // MIVO_RENDERER_*
    int render_rate;     // Hz, 0 unlimited
    int lock_rate;       // 0/1
    int ps1_colour;      // 15-bit colour, 0/1
    int dither;          // 0/1
    int aspect;          // MIVO_ASPECT_FILL or 4_3
    int projection;      // MIVO_PROJECTION_*
    int depth;           // MIVO_DEPTH_KIND_*
    int lighting;        // MIVO_LIGHTING_*
    int fog;             // MIVO_FOG_*
    int texturing;       // MIVO_TEXTURING_*
    int preset;          // MIVO_PRESET_*
};

// The values a preset sets, in this order.
struct preset_values {
    int render_scale;  // 0..8
    int present_mode;  // 0 or 2
    int filter;        // 0..1
    int ps1_colour;    // 0..1
    int aspect;        // 0..1
    int projection;    // 0..1
    int depth;         // 0..2
    int texturing;     // 0..1
    int fog;           // 0..1
    int lighting;      // 0..2
    int renderer;      // 0..3
};

// The icon layout chosen for one brand; an empty brand is a free entry.
struct mivo_icon_layout {
    char brand[MIVO_ICON_NAME];   // brand key
    char layout[MIVO_ICON_NAME];  // layout key
};

struct mivo_settings;

// Called with the user pointer and the flags one change raised; 0 withdraws those flags.
typedef int (*mivo_settings_handler)(void *user, int flags);

// The whole record. It is plain data: clones copy it byte for byte.
struct mivo_settings {
    mivo_resolution resolution;       // framebuffer size, derived from the fields below
    int frame_limit;                  // largest side the renderer accepts; <= 0: 16384
    int render_scale;                 // 0 match the window, n: n x 256 lines (0..8)
    int match_times;                  // phones: 0 automatic, n x the screen height (0..3)
    int orientation;                  // MIVO_ORIENT_*
    float touch_block[2][MIVO_TOUCH_BLOCKS][3];  // [upright][block] x, y, size in 0..1
    int window_type;                  // MIVO_WINDOW_TYPE_*
    mivo_resolution window;           // window size
    int window_x, window_y;           // where the windowed window stood on the desktop, when window_placed
    bool window_placed;               // the player's window has a place to reopen at (else centred)
    bool window_maximised;            // the windowed window was maximised by the desktop when last seen
    mivo_resolution output_res;       // mode of a presentation display, 0 x 0 automatic
    mivo_resolution window_by_type[3];  // last window size per window type; width 0 none
    int display_aspect;               // MIVO_DISPLAY_ASPECT_*
    mivo_display_mode modes[MIVO_DISPLAY_MODES_MAX];  // the display's modes
    int mode_count;                   // entries of modes
    mivo_resolution desktop;          // desktop size
    int output;                       // MIVO_OUTPUT_*
    bool has_touch;                   // a touch screen is present
    bool has_keyboard;                // a keyboard is present
    bool has_pad;                     // a gamepad is present
    int mobile;                       // 0 none, MIVO_OS_ANDROID, MIVO_OS_IOS
    int mobile_renderer;              // mobile: 2 GL or 3 Vulkan, 0 not chosen
    int renderer_chosen;              // desktop: 1 when the player chose the renderer outright
    int external_count;               // external displays attached
    bool desktop_mode;                // a mobile device runs in desktop mode
    int active_renderer;              // the renderer running, -1 before a window opens
    int present_mode;                 // MIVO_PRESENT_FIT or STRETCH
    bool present_chosen;              // present_mode was chosen (only then it is written)
    char icon_brand[MIVO_ICON_NAME];  // controller-icon brand; empty reads as "auto"
    char icon_brand_before[MIVO_ICON_NAME];  // brand before an original-look preset
    mivo_icon_layout icon_layout[MIVO_ICON_LAYOUTS];  // chosen layout per brand
    int icon_text;                    // button names as text, 0/1
    int difficulty;                   // 0..2
    int mono;                         // mono sound, 0/1
    int bt_delay;                     // Bluetooth audio delay, ms -200..500
    int alt_song;                     // alternative songs, 0/1
    char shader_choice[MIVO_SHADER_CHOICE_MAX];  // the shader effects chosen: lines the effects
                                      // module writes and reads, one a line ("" none); kept in the
                                      // effects' own choice file, never in the settings file
    int shader_choice_known;          // shader_choice holds a choice: taken from the effects at
                                      // start-up or set by the option page (0: the effects keep theirs)
    mivo_audio_levels audio;          // volumes
    mivo_display_options display;     // the switches
    mivo_input_map input;             // key bindings
    struct {
        preset_values v;              // CUSTOM values remembered while another preset is used
        int valid;                    // v holds values
    } before_preset;
    int applying_preset;              // set while a preset's values are applied
    int ps1_custom[MIVO_PRESET_VALUES];  // PS1 CUSTOM values, preset_values order
    int ps1_custom_valid;             // ps1_custom holds values
    int changes;                      // pending change flags
    u32 revision;                     // counts reported changes
    mivo_settings *held;              // the held copy, owned; null when none
    mivo_settings_handler handler;    // the one change handler, or null
    void *handler_user;               // handler's user pointer
};

// The five display aspect ratios' names: "4:3", "16:9", "16:10", "21:9", "32:9".
extern const char *const mivo_display_aspect_names[MIVO_DISPLAY_ASPECTS];

// ---- Object ----------------------------------------------------------------------------------

// A new object with every default and its framebuffer computed; null when memory runs out.
mivo_settings *mivo_settings_create(void);
// Frees the held copy and the object.
void mivo_settings_destroy(mivo_settings *s);
// A copy of every field without handler and held copy, with no pending change.
mivo_settings *mivo_settings_clone(const mivo_settings *s);
// A copy of `like` whose file, system and graphics values are a fresh object's; the device
// facts, display modes, output, frame limit, touch blocks and input map stay `like`'s.
mivo_settings *mivo_settings_defaults(const mivo_settings *like);

// ---- Change protocol -------------------------------------------------------------------------

// Installs the one handler (null removes it).
void mivo_settings_set_change_handler(mivo_settings *s, mivo_settings_handler handler, void *user);
// The pending flags, cleared.
int mivo_settings_take_changes(mivo_settings *s);
// Grows by one with every reported change.
u32 mivo_settings_revision(const mivo_settings *s);

// ---- Held copy: run-only changes stay out of the file until committed ------------------------

void mivo_settings_hold(mivo_settings *s);
bool mivo_settings_held(const mivo_settings *s);
// The current values become the saved ones; answers s.
mivo_settings *mivo_settings_commit_held(mivo_settings *s);
// The held system values come back; the copy is freed.
void mivo_settings_revert_held(mivo_settings *s);
// With a held copy, a new object to save in place of s; else null.
mivo_settings *mivo_settings_saved_view(const mivo_settings *s);

// ---- Copies and comparisons --------------------------------------------------------------------

void mivo_settings_copy_graphics(mivo_settings *dst, const mivo_settings *src);
void mivo_settings_copy_system(mivo_settings *dst, const mivo_settings *src);
// Brings a page's copies up to the live settings after a change made outside the page (a key
// that toggles fullscreen, a window dragged, a language reloaded): every system value of
// `opened` becomes the live one, and so does `staged`'s where it still equals `opened`'s (the
// player did not change it on the page). The framebuffers follow; no change is reported.
void mivo_settings_follow_system(mivo_settings *opened, mivo_settings *staged, const mivo_settings *live);
bool mivo_settings_graphics_equal(const mivo_settings *a, const mivo_settings *b);
bool mivo_settings_system_equal(const mivo_settings *a, const mivo_settings *b);
// Continues the 32-bit FNV-1a hash h over the whole record (to notice changes within a run).
u32 mivo_settings_fold(const mivo_settings *s, u32 h);

// ---- Orientation and touch blocks ------------------------------------------------------------

void mivo_settings_set_orientation(mivo_settings *s, int o);
// v = {x, y, size} of one block; zeros for a null object or a block outside 0..3.
void mivo_settings_touch_block(const mivo_settings *s, int upright, int block, float v[3]);
// Stores one block, each value clamped to 0..1; no report.
void mivo_settings_set_touch_block(mivo_settings *s, int upright, int block, const float v[3]);

// ---- Framebuffer -----------------------------------------------------------------------------

// The framebuffer size (either pointer may be null); false for a null object.
bool mivo_settings_resolution(const mivo_settings *s, int *w, int *h);
// The size the picture is made for; a null object leaves the outputs untouched.
void mivo_settings_window_size(const mivo_settings *s, int *w, int *h);
// Where the windowed window reopens: true with its desktop place in *x, *y when it has one (else
// it opens centred); whether it reopens maximised. Neither changes the picture: setting them
// counts as a change to save and flags nothing to redo.
bool mivo_settings_window_place(const mivo_settings *s, int *x, int *y);
void mivo_settings_set_window_place(mivo_settings *s, int x, int y);
bool mivo_settings_window_maximised(const mivo_settings *s);
void mivo_settings_set_window_maximised(mivo_settings *s, bool on);
// The largest framebuffer side, 1..16384.
int mivo_settings_frame_limit(const mivo_settings *s);
void mivo_settings_set_frame_limit(mivo_settings *s, int side);
// The render scale in effect after device and renderer limits (1 for null).
int mivo_settings_drawn_render_scale(const mivo_settings *s);
// The match times in effect (1 unless on a phone in a modern-look preset).
int mivo_settings_drawn_match_times(const mivo_settings *s);
// The lines a screen of `screen` lines is matched with.
int mivo_settings_match_lines(int screen, int times);
// The display aspect 0..4 of a size, -1 when none is within 3 %.
int mivo_display_aspect_of(int w, int h);

// ---- Presets as data -------------------------------------------------------------------------

// The renderer of the ENHANCED preset for this program, GL (2) or Vulkan (3).
int mivo_settings_enhanced_renderer(void);
