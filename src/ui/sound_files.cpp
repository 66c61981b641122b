// sound_files.cpp -- reads the table of sound files that "data/sound_files.mvdt" lists: the
// "sounds" section, a table of exactly three columns (cue, file, volume) with at least one row.
#include "ui/ui_sounds.h"
#include "script/mvdt.h"

#include <memory>

int mivo_sound_files_read(const char *path, mivo_sound_file_row *rows, int max) {
    if (!path || !rows || max <= 0) return -1;
    char err[256];
    std::unique_ptr<mvdt, decltype(&mvdt_free)> f(mvdt_load(path, err, sizeof err), mvdt_free);
    if (!f) return -1;
    int sec = mvdt_section(f.get(), "sounds");
    int count = sec < 0 ? 0 : mvdt_rows(f.get(), sec);
    if (sec < 0 || mvdt_columns(f.get(), sec) != 3 || count < 1) return -1;
    // A row without a cue or a file names no sound: it is passed over and takes no place among
    // the `max` rows kept, so a blank line early in a long list costs none of its later sounds.
    int kept = 0;
    for (int r = 0; r < count && kept < max; r++) {
        mivo_sound_file_row &row = rows[kept];
        // Cells longer than their field are cut, as the table's limits say.
        if (!mvdt_row_text(f.get(), sec, r, 0, row.cue, sizeof row.cue)) row.cue[0] = 0;
        if (!mvdt_row_text(f.get(), sec, r, 1, row.file, sizeof row.file)) row.file[0] = 0;
        if (!mvdt_row_text(f.get(), sec, r, 2, row.volume, sizeof row.volume)) row.volume[0] = 0;
        if (row.cue[0] && row.file[0]) kept++;
    }
    return kept;
}
