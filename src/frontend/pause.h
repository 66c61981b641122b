// pause.h -- the small modal dialogs of the game: the battle and view pauses, the prompts between
// and after rounds, the yes/no questions and the end-of-round menu. Each is set up once (again
// after a language change), opened when needed and ticked with the frame's pressed pad bits; a
// tick answers a result and leaves a menu-bank sound cue for the shell. On editions whose
// executable holds per-language tables the battle and view pauses take their words and their
// x positions from it; a table that is missing or points outside the file leaves the interface
// texts and layout values in place.
//
// Main thread only; the records are the caller's.
#pragma once

#include "util/zobranavelisk.h"

struct mivo_exe;

enum {
    MIVO_PAUSE_NONE = 0, MIVO_PAUSE_RETRY = 1, MIVO_PAUSE_QUIT = 2, MIVO_PAUSE_EXIT = 3, MIVO_PAUSE_YES = 4,
    MIVO_PAUSE_NO = 5, MIVO_PAUSE_CONTINUE = 6, MIVO_PAUSE_SKIP = 7, MIVO_PAUSE_MANUAL = 8,
};
typedef int mivo_pause_result;

enum {
    MIVO_PAUSE_LOCK_FRAMES = 30,
    MIVO_PAUSE_CUE_OPEN = 35, MIVO_PAUSE_CUE_MOVE = 31, MIVO_PAUSE_CUE_SELECT = 36, MIVO_PAUSE_CUE_BACK = 31,
    MIVO_PAUSE_INFO_LINES = 5,
};

// PAL addresses of the executable's pause tables (per data language).
constexpr u32 MIVO_PAUSE_EXE_RETRY = 0x800555D4u, MIVO_PAUSE_EXE_QUIT = 0x800555ACu,
              MIVO_PAUSE_EXE_CANCEL = 0x80055598u;
constexpr u32 MIVO_PAUSE_EXE_X1 = 0x80054DE0u, MIVO_PAUSE_EXE_X2 = 0x80054DECu, MIVO_PAUSE_EXE_W = 0x80054DF8u;
constexpr u32 MIVO_PAUSE_EXE_VIEW_X1 = 0x80059C08u, MIVO_PAUSE_EXE_VIEW_X2 = 0x80059C14u,
              MIVO_PAUSE_EXE_VIEW_W = 0x80059C20u;

struct mivo_pause {
    bool active;
    int choice;   // the cursor row, 0 at the top
    u32 frames;   // game frames since opening (row dialogs)
    int x1, x2;   // the two choices' x in the two-row window
    int width;    // the window's width
    char retry[24];
    char quit[16];
    int cue;      // this tick's sound cue, 0 none
    bool no_pad;  // written by the shell: a controller is missing
    bool view, prompt, ask, end;
    char exit[24];
    char title[48];
    char info[MIVO_PAUSE_INFO_LINES][80];
    int info_count;
    bool skip, two, manual;
    bool back;    // the round's pause: CIRCLE closes it and the round goes on where it stopped
};

void mivo_pause_init(mivo_pause *p, const mivo_exe *exe);
void mivo_pause_init_view(mivo_pause *p, const mivo_exe *exe);
void mivo_pause_init_prompt(mivo_pause *p, const mivo_exe *exe);
void mivo_pause_init_ask(mivo_pause *p, const mivo_exe *exe);
void mivo_pause_init_tutorial(mivo_pause *p, const mivo_exe *exe);
void mivo_pause_init_versus(mivo_pause *p, const mivo_exe *exe);
void mivo_pause_init_loss(mivo_pause *p, const mivo_exe *exe);
void mivo_pause_init_end(mivo_pause *p, const mivo_exe *exe, bool fever);
void mivo_pause_set_manual(mivo_pause *p, bool on);
// The number of rows the window shows (2 or 3).
int mivo_pause_rows(const mivo_pause *p);

void mivo_pause_open(mivo_pause *p);
// One picture's step over `frames` game frames (0 or more): the pressed bits are taken once and
// the lock counts the game frames, so a picture rate above the game's does not shorten it. The
// round's pause answers CONTINUE to CIRCLE at once: leaving back into the round needs no lock.
mivo_pause_result mivo_pause_tick(mivo_pause *p, u32 pressed, u32 frames);
