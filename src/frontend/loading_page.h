// loading_page.h -- what the screen shows while the next round loads: the dancers' pictures cut
// from their archives, the stage number in the game's own word for it, and the announcer
// calling both dancers (handed to the shell as cues, one per drawn frame); a plain variant with
// only a "loading" label and a template variant for the art-free look. The page owns its six
// textures. Main thread only.
#pragma once

#include "util/zobranavelisk.h"

struct mivo_assets;
struct mivo_renderer;
struct mivo_ascifont;
struct mivo_exe;
struct mivo_fe_paint;

enum {
    MIVO_LOADING_PAGE_FRAMES = 250,
    MIVO_LOADING_VERSUS_CUE = 8432,     // the announcer's "versus"
    MIVO_LOADING_ANNOUNCER_SLOT = 23,   // the sound slot whose playing state is `busy`
    MIVO_LOADING_WORD = 24,             // bytes of the stage word, terminator included
};

struct mivo_loading_page {
    bool active;
    int frames;                 // frames left to show; the shell counts them down
    u32 art[2], name[2], label[2];  // texture ids per player (0 none; owned)
    int art_w[2], art_h[2], name_w[2], name_h[2];
    int dancer[2];              // roster ids; outside 0..63 unknown
    int round;                  // stage number from 0; below 0 none
    int announce;               // announcer step 0..4 (4 finished)
    bool plain, tpl;            // the variant
    char word[MIVO_LOADING_WORD];  // the game's word for "stage"; empty when unusable
    int word_col, num_col;      // text columns of the word and of the number
};

// Uploads each player's pictures (entries 0..2 of its archive; an empty path leaves them out)
// and reads the stage word; true when at least one dancer picture was loaded.
bool mivo_loading_page_open(mivo_loading_page *lp, mivo_assets *assets, mivo_renderer *r, const char *archive1,
                            const char *archive2, int dancer1, int dancer2, int round);
// The stage word of data language `lang` and its columns from the executable's tables; the word
// is dropped when it is unreadable or does not fit before the number's column (or that lies past
// column 58).
void mivo_loading_page_read_word(mivo_loading_page *lp, const mivo_exe *exe, int lang);
void mivo_loading_page_open_plain(mivo_loading_page *lp);
// The template variant; with hold it stays two seconds of the edition's frames.
void mivo_loading_page_template(mivo_loading_page *lp, bool hold);
void mivo_loading_page_close(mivo_loading_page *lp, mivo_renderer *r);
// The page in its variant: the art variant's bars, shaded bands and pictures (positions from
// the "loading.*" layout keys, from the console screen's origin) with the stage line in the
// ascii font; the plain variant's label (with a ready font); the template variant's backdrop
// and the two names with a "vs" line in the display face.
void mivo_loading_page_draw(const mivo_loading_page *lp, const mivo_fe_paint *paint, mivo_renderer *r,
                            const mivo_ascifont *font);
// The template variant's three texts in the template's pixel text, only when the display face
// is not available.
void mivo_loading_page_draw_text(const mivo_loading_page *lp, mivo_renderer *r);
// A cue to play now, or -1; busy: the announcer slot still plays.
int mivo_loading_page_announce(mivo_loading_page *lp, bool busy);
bool mivo_loading_page_done(const mivo_loading_page *lp);
