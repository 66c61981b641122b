// renderer_bench.h -- the stored result of the renderer measurement: how long a frame took under
// OpenGL and under Vulkan on the named devices, in the named display mode and program build, and
// which renderer was picked. Kept in "renderer_bench.txt" (replaced atomically) so later runs
// measure again only when a device, the mode or the build changes.
//
// Reading treats the file as outside input: every line is cut to its field's size, anything
// unknown is ignored, and a file without a mode or a renderer of 2 or 3 does not load.
#pragma once

#include "util/zobranavelisk.h"

enum {
    MIVO_BENCH_OPENGL = 2,
    MIVO_BENCH_VULKAN = 3,
};

struct mivo_bench_result {
    char gl_name[256];  // the OpenGL device as the driver names it
    char vk_name[256];  // the Vulkan device's name
    char mode[160];     // the mode key (mivo_bench_mode)
    int renderer;       // the pick: 2 OpenGL, 3 Vulkan; -1 when the file had none
    f32 gl_ms, vk_ms;   // milliseconds a frame; 0 or less: not measured
};

// "%d x %d at %d Hz, build %s" with line feeds and carriage returns made blanks; nothing for a
// null buffer or a size of 0.
void mivo_bench_mode(char *out, size_t n, int width, int height, int hz);
// The build's date and time ("Mmm dd yyyy hh:mm:ss").
const char *mivo_bench_build(void);
// True when the file was read and has a mode and a renderer of 2 or 3; a file that cannot be
// opened leaves out untouched.
bool mivo_bench_load(const char *path, mivo_bench_result *out);
// Parses a file's text (the reader behind mivo_bench_load).
bool mivo_bench_parse(const char *text, size_t size, mivo_bench_result *out);
bool mivo_bench_save(const char *path, const mivo_bench_result *r);
// Whether a stored result still holds for the running device of the asked back end and mode.
bool mivo_bench_holds(const mivo_bench_result *r, bool vulkan, const char *running_name, const char *mode);
// Vulkan when it was measured and OpenGL was not, or OpenGL is more than 5 % slower.
int mivo_bench_pick(f32 gl_ms, f32 vk_ms);
