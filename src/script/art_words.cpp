// art_words.cpp -- the art font's word lists from the engine's assets data file.
#include "script/art_words.h"

#include "script/content.h"

#include <cstring>
#include <memory>

// Copies the word rows of a section into a fixed-size list, building each row in the next free
// slot and counting it only once its numbers, archive and text have passed, so the next row
// overwrites a rejected one. mivo_art_font_words finds and parses the engine's file and runs this
// once per section. Lists are zeroed before reading, so a failure leaves them empty.
int mivo_art_font_words_from(const mvdt *f, const char *section, mivo_art_words *out) {
    if (!out) return 0;
    memset(out, 0, sizeof *out);
    const int sec = mvdt_section(f, section);
    const int rows = mvdt_rows(f, sec);
    for (int r = 0; r < rows && out->n < MIVO_ART_FONT_WORDS; r++) {
        mivo_art_word &w = out->word[out->n];
        s64 num[6] = {};
        bool ints = true;
        for (int c = 1; c <= 5; c++) ints &= mvdt_row_value(f, sec, r, c, &num[c], nullptr, 0) == MVDT_INT;
        if (!ints || num[1] < 0 || num[1] > 0xFFFFFFFFll) continue;
        if (!mvdt_row_text(f, sec, r, 0, w.archive, sizeof w.archive) || !w.archive[0]) continue;
        if (!mvdt_row_text(f, sec, r, 6, w.text, sizeof w.text) || !w.text[0]) continue;
        w.entry = (u32)num[1];
        w.u = num[2], w.v = num[3], w.w = num[4], w.h = num[5];
        out->n++;
    }
    // A row rejected after its archive was copied leaves bytes in the first unused slot; clearing
    // it keeps that slot zero. A full list has no such slot.
    if (out->n < MIVO_ART_FONT_WORDS) memset(&out->word[out->n], 0, sizeof out->word[out->n]);
    return out->n;
}

bool mivo_art_font_words(mivo_art_words lists[2]) {
    if (!lists) return false;
    memset(lists, 0, 2 * sizeof *lists);
    char path[MIVO_PATH_MAX];
    if (!mivo_engine_file("assets/art/intl.mvdt", path, sizeof path)) return false;
    char err[256];
    std::unique_ptr<mvdt, decltype(&mvdt_free)> f(mvdt_load(path, err, sizeof err), mvdt_free);
    if (!f) {
        if (err[0]) mivo_log_at(MIVO_LOG_WARNING, "art font: %s\n", err);
        return false;
    }
    const int header = mivo_art_font_words_from(f.get(), "font_header", &lists[0]);
    const int row = mivo_art_font_words_from(f.get(), "font_row", &lists[1]);
    return header + row > 0;
}
