// labels.cpp -- the labels table. The file is read through the data-file cache, so a lookup
// is a scan of the table's first column without any parse.
#include "app/labels.h"

#include "app/translate.h"
#include "script/data_files.h"
#include "script/mvdt.h"

#include <cstring>

namespace {

struct ring {
    char text[MIVO_LABEL_RING][MIVO_LABEL_TEXT];
    int next;
};
ring g_ring;

// The table's text for id in a ring buffer, or null when the file, section, column, id or its
// cell is missing.
const char *find(const char *id) {
    if (!id || strlen(id) >= MIVO_LABEL_ID) return nullptr;
    const mvdt *f = mivo_data_file("labels");
    int sec = mvdt_section(f, "labels");
    int col = mvdt_column(f, sec, "text");
    if (sec < 0 || col < 0) return nullptr;
    int rows = mvdt_rows(f, sec);
    for (int row = 0; row < rows; row++) {
        char key[MIVO_LABEL_ID + 1];
        if (!mvdt_row_text(f, sec, row, 0, key, sizeof key) || strcmp(key, id) != 0) continue;
        char *out = g_ring.text[g_ring.next];
        if (!mvdt_row_text(f, sec, row, col, out, MIVO_LABEL_TEXT)) return nullptr;
        g_ring.next = (g_ring.next + 1) % MIVO_LABEL_RING;
        return out;
    }
    return nullptr;
}

}  // namespace

const char *mivo_label_raw(const char *id) {
    const char *t = find(id);
    return t ? t : id;
}

const char *mivo_label(const char *id) {
    const char *t = find(id);
    return t ? mivo_tr(t) : id;
}

const char *mivo_label_or(const char *id, const char *word) {
    const char *t = find(id);
    return t ? mivo_tr(t) : mivo_tr(word);
}

const char *mivo_label_disc(const char *id, const char *word) {
    const char *t = find(id);
    return t ? t : word;
}

char *mivo_label_copy(const char *id, char *out, size_t n) {
    if (!out || n == 0) return out;
    const char *t = mivo_label(id);
    size_t k = t ? strnlen(t, n - 1) : 0;
    if (k) memcpy(out, t, k);
    out[k] = 0;
    return out;
}
