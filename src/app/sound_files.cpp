// sound_files.cpp -- reads the table of sound files that "data/sound_files.mvdt" lists.
//
// Stand-in until the data-file reader joins the tree: it reads nothing, so every fallback sound
// is synthesised. Its replacement loads the file with mvdt_load, finds the "sounds" section,
// requires exactly 3 columns and at least one row, and copies each row's cells with
// mvdt_row_text into the rows; the bank builder does the rest.
#include "app/ui_sounds.h"

int mivo_sound_files_read(const char *path, mivo_sound_file_row *rows, int max) {
    (void)path;
    (void)rows;
    (void)max;
    return -1;
}
