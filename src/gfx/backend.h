// backend.h -- the GPU back ends as the platform layer sees them: opaque records passed to the
// present calls. A back end draws the renderer's finished frame into the window's picture
// rectangle (window pixels from the top left; a side below 1 means the whole window).
#pragma once

#include "util/zobranavelisk.h"

struct mivo_gl;
struct mivo_vk;

// Draws into the default framebuffer of win_w x win_h, cleared to black; does not swap.
// Nothing happens without a back end.
void mivo_gl_present(mivo_gl *gl, int win_w, int win_h, bool linear, int x, int y, int w, int h);
// The window framebuffer of win_w x win_h as a present left it (before the swap), as 0xFFRRGGBB
// pixels, top row first, into out; false without a back end or out, for an empty size, or on a
// GL error.
bool mivo_gl_read_window(mivo_gl *gl, int win_w, int win_h, u32 *out);
// Presents on the window's surface, remaking the swapchain when stale or when the size or the
// vsync wish changed. Nothing happens without a back end or surface, or for an empty window.
void mivo_vk_present(mivo_vk *vk, int win_w, int win_h, bool linear, bool vsync, int x, int y, int w, int h);
// Draws as a present would into an off-screen win_w x win_h picture copied into out (4 bytes a
// pixel); false without a back end or out, for an empty size, or when drawing or copying fails.
bool mivo_vk_present_read(mivo_vk *vk, int win_w, int win_h, bool linear, int x, int y, int w, int h, u32 *out);
// Draws as a present would straight into the caller's memory: win_h rows `pitch` bytes apart of
// B, G, R and one unspecified byte a pixel (a window surface's memory, shared with the display);
// the bytes between rows are left alone. False, with the memory untouched, when the device cannot
// write that memory (only a CPU device importing host memory, with the address and the size on
// its alignment and a pitch of whole pixels, can), or when drawing fails.
bool mivo_vk_present_host(mivo_vk *vk, int win_w, int win_h, bool linear, int x, int y, int w, int h, void *pixels,
                          size_t pitch);
