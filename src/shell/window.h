// window.h -- the one window and the back end that draws into it: Vulkan, OpenGL, or the
// software rasteriser (optionally presented through an OpenGL context), chosen at opening with
// a fallback chain (Vulkan, then OpenGL, then software), switched when the renderer setting
// changes, the display facts handed to the settings, the renderer benchmark that picks the
// ENHANCED preset's back end (cached in "renderer_bench.txt" beside the slots), and the check of
// the GPU mesh path against the CPU's. Main thread.
#pragma once

#include "shell/app.h"

#include "settings/settings.h"
#include "gfx/backend.h"
#include "gfx/renderer_bench.h"

enum {
    // The settings' renderers are the back ends' kinds.
    MIVO_RENDERER_KIND_SOFTWARE = MIVO_GFX_KIND_SOFTWARE,
    MIVO_RENDERER_KIND_GL = MIVO_GFX_KIND_GL,
    MIVO_RENDERER_KIND_VULKAN = MIVO_GFX_KIND_VULKAN,
    MIVO_EXTERNAL_MODES_MAX = 32,
    MIVO_BENCH_WARM = 30,
    MIVO_BENCH_ROUNDS = 3,
    MIVO_BENCH_FRAMES = 100,
    MIVO_BENCH_ROUND_US = 200000,
    MIVO_BENCH_MIN_SIDE = 64,
    MIVO_BENCH_TICKS = 600,        // battle ticks run before the measured picture
};

// -1 when the window is ready, 1 when the run must end.
int mivo_open_window(mivo_app *a);
// Reopens the window for a back end of `kind` and attaches one made on it (software: none, the
// picture presented through GL when MIVO_PRESENT_GL asks); false (logged) when it cannot be.
// The one place besides start-up that chooses a back end by kind.
bool mivo_renderer_open(mivo_app *a, int kind);
void mivo_renderer_close(mivo_app *a);
// After a back end of kind `now` was opened in place of another: the settings' active renderer,
// the "renderer:" line, and the window's filter and vertical sync for the new back end.
void mivo_renderer_reopened(mivo_app *a, int now);
// Hands the settings' changed values (every value when `all`) to the platform, the window and the
// renderer of the app (settings_push.h). Owners made anew are handed everything with `all`.
void mivo_push_settings(mivo_app *a, bool all);
void mivo_apply_window(mivo_app *a);
// Places the view in the renderer's frame and rebuilds the scene's projections (perspective, or
// the enhanced or original projection); the scene may be null.
void mivo_apply_view(mivo_renderer *r, mivo_scene *scene, bool perspective, bool enhanced);
// Whether start-up goes on with Vulkan, given the kind of its device (MIVO_VK_PROBE_*, asked
// before the window opens, or the back end's once made; NONE when it could not be asked):
// always when Vulkan was chosen outright (MIVO_RENDERER, or the settings mark the player's pick),
// else unless the device is a CPU implementation, which draws slower than OpenGL on the same
// machine (start-up then tries OpenGL first and comes back to Vulkan without it).
bool mivo_shell_vk_start_kept(bool chosen, int device);
// Whether a renderer name of MIVO_RENDERER ("vulkan" or "vk") names Vulkan.
bool mivo_shell_names_vulkan(const char *name);
// The back end MIVO_RENDERER names (gl or opengl: OpenGL, vk or vulkan: Vulkan, software), -1
// when it is unset, MIVO_RENDERER_UNKNOWN for any other name (refused at start). It stands over
// the settings' renderer at start and at every later window change (a preset, the option page,
// the settings file).
enum { MIVO_RENDERER_UNKNOWN = -2 };
int mivo_shell_forced_renderer(void);
// Whether a wanted Vulkan is chosen outright: MIVO_RENDERER names it, or, without
// MIVO_RENDERER, the settings mark the renderer as the player's pick.
bool mivo_shell_vk_chosen(const mivo_settings *s);
// The back end that draws for the settings' renderer `want` when the window is reopened for it,
// by start-up's rule: Vulkan not chosen outright gives way to OpenGL on a CPU device (asked
// without a window), the setting staying Vulkan.
int mivo_renderer_kind_for(const mivo_app *a, int want);
// The warning line of a Vulkan back end that the window cannot have, into out: "Vulkan back end:
// <err>" when it does not start, "Vulkan: <err>" when it cannot take a surface of the window
// ("no surface on the window" when the surface gave no reason).
void mivo_shell_vk_failure_line(bool surface, const char *err, char *out, size_t n);
// When the attached back end lost its device (Vulkan can): it is closed and the window reopened
// for OpenGL, else software, as start-up falls back; true when the back end changed. The test
// hook MIVO_VK_FAKE_LOSS=N fakes the loss from loop N on.
bool mivo_vulkan_watch(mivo_app *a);
void mivo_give_display_modes(mivo_app *a);
// MIVO_PRESENT_GL starts with "1".
bool mivo_present_through_gl(void);
void mivo_renderer_benchmark(mivo_app *a);
// MIVO_GPU_MESH_CHECK (set, not "0"): every 250 battle ticks the battle picture is drawn with
// the CPU's mesh pass and with the GPU's, and the pixels that differ are counted in the log; a
// value longer than one character also names the two pictures' files, written once.
void mivo_shell_gpu_mesh_check(mivo_app *a);
// The check's count of pixels whose largest channel difference exceeds 1, 12 and 48.
void mivo_mesh_diff(const u32 *a, const u32 *b, size_t n, u32 over[3]);
// Closes the window and its back ends (nothing under --headless).
void mivo_close_window(mivo_app *a);

// The benchmark's choices, as pure functions of what they read.
struct mivo_bench_gate {
    bool headless, gl_arg, shot, auto_script, enhanced;
    int frames;
    const char *renderer_env;      // MIVO_RENDERER
    const char *bench_env;         // MIVO_RENDERER_BENCH
    const char *video_driver;      // SDL_VIDEODRIVER
    int display_hz;                // the display's refresh rate, 0 when the system does not tell
    int render_rate;               // the frame-rate setting
};
// Whether the benchmark runs at all (not headless, not switched off by "0...").
bool mivo_bench_enabled(const mivo_bench_gate *g);
// Whether a measurement is forced (MIVO_RENDERER_BENCH set, not starting with "0").
bool mivo_bench_forced(const mivo_bench_gate *g);
// The keep flag: MIVO_RENDERER set or --gl given.
bool mivo_bench_keep(const mivo_bench_gate *g);
// Whether to measure when no stored result holds (the size's sides checked apart).
bool mivo_bench_should_measure(const mivo_bench_gate *g);
// The mode key a stored result holds for: the size and the display's refresh rate (the
// frame-rate setting only where the system does not tell the display's).
void mivo_bench_mode_of(const mivo_bench_gate *g, int width, int height, char *out, size_t n);
// "renderer_bench.txt" in slot_dir, with a "/" between when needed.
void mivo_bench_file(const char *slot_dir, char *out, size_t n);
// The benchmark's renderer with `side` attached (null: detached), drawing the enhanced look's
// frame (depth mode SCENE, which only a GPU back end keeps).
void mivo_bench_attach(mivo_renderer *r, mivo_backend *side);
// The benchmark's frame time over the battle picture (the scene and the setup's attacks): the
// smallest round's milliseconds a frame, 0.001 when not positive; 0 (not measured) when the
// device was lost meanwhile: it drew nothing.
f32 mivo_bench_time(mivo_renderer *r, mivo_scene *scene, mivo_battle_setup *setup, mivo_battle_state *b);
