// labels.cpp -- the labels table. The file is read through the data-file cache and its ids are
// indexed once per file, so a lookup is one hash and one cell copy.
#include "text/labels.h"

#include "text/translate.h"
#include "script/layout.h"
#include "script/mvdt.h"

#include <cstring>
#include <string>
#include <unordered_map>

namespace {

struct ring {
    char text[MIVO_LABEL_RING][MIVO_LABEL_TEXT];
    int next;
};
ring g_ring;

// The rows of the table by id (the first row of an id wins), rebuilt when the file changes.
struct index {
    const mvdt *f = nullptr;
    u32 generation = 0;
    bool built = false;
    int sec = -1, col = -1;
    std::unordered_map<std::string, int> row;
};
index g_index;

const index &current() {
    // The file cache keeps what it read for the run: only a freed file can change it.
    u32 gen = mivo_data_files_generation();
    if (g_index.built && g_index.generation == gen) return g_index;
    const mvdt *f = mivo_data_file("labels");
    g_index = index{};
    g_index.f = f;
    g_index.generation = gen;
    g_index.built = true;
    g_index.sec = mvdt_section(f, "labels");
    g_index.col = mvdt_column(f, g_index.sec, "text");
    int rows = g_index.sec >= 0 && g_index.col >= 0 ? mvdt_rows(f, g_index.sec) : 0;
    for (int r = 0; r < rows; r++) {
        char key[MIVO_LABEL_ID + 1];
        if (mvdt_row_text(f, g_index.sec, r, 0, key, sizeof key) && strlen(key) < MIVO_LABEL_ID)
            g_index.row.emplace(key, r);
    }
    return g_index;
}

// The table's text for id in a ring buffer, or null when the file, section, column, id or its
// cell is missing.
const char *find(const char *id) {
    if (!id || strlen(id) >= MIVO_LABEL_ID) return nullptr;
    const index &ix = current();
    auto it = ix.row.find(id);
    if (it == ix.row.end()) return nullptr;
    char *out = g_ring.text[g_ring.next];
    if (!mvdt_row_text(ix.f, ix.sec, it->second, ix.col, out, MIVO_LABEL_TEXT)) return nullptr;
    g_ring.next = (g_ring.next + 1) % MIVO_LABEL_RING;
    return out;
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
