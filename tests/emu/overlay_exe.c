/* overlay_exe.c -- the code of a small stand-in executable loaded at 0x80010000 for the overlay
 * runner's tests: a routine the tests interpret as a native range. */
typedef unsigned int u32;

u32 exe_scale(u32 v) { return v * 3 + 1; }
