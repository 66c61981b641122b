// roster.cpp -- roster codes and the count recomputed after every change.
#include "script/roster.h"

#include "script/content.h"

#include <cstring>

// Keeps a table of short dancer codes indexed by id, with a count derived from it.
// mivo_roster_set_code rewrites one slot and then recomputes the count, which bounds the search in
// mivo_roster_id. Mesh and texture paths are not kept here but read from the loaded content on
// request.
char mivo_roster_codes_store[MIVO_ROSTER_IDS][MIVO_ROSTER_CODE];

namespace {

int g_count = 0;  // one more than the highest id with a code

}  // namespace

void mivo_roster_set_code(int id, const char *code) {
    if (id < 0 || id >= MIVO_ROSTER_IDS) return;
    char *slot = mivo_roster_codes_store[id];
    // strncpy adds no terminator to a code that fills its limit; this zeroing supplies it.
    memset(slot, 0, MIVO_ROSTER_CODE);
    if (code) strncpy(slot, code, MIVO_ROSTER_CODE - 1);
    g_count = 0;
    // Searching from the top lets the count fall past gaps: codes at 0, 1 and 5 give 6, and
    // clearing 5 gives 2.
    for (int i = MIVO_ROSTER_IDS - 1; i >= 0; i--) {
        if (mivo_roster_codes_store[i][0]) {
            g_count = i + 1;
            break;
        }
    }
}

int mivo_roster_count(void) { return g_count; }

bool mivo_roster_has(int id) { return id >= 0 && id < MIVO_ROSTER_IDS && mivo_roster_codes_store[id][0] != 0; }

int mivo_roster_id(const char *code) {
    if (!code) return -1;
    for (int i = 0; i < g_count; i++)
        if (strcmp(mivo_roster_codes_store[i], code) == 0) return i;
    return -1;
}

int mivo_roster_selector(int id, int costume) { return (costume ? 16 : 0) | (id & 15); }

bool mivo_roster_path(char *out, size_t out_size, int id, int side, int costume, bool texture) {
    if (!out || out_size == 0 || id < 0 || id >= MIVO_ROSTER_IDS) return false;
    const mivo_content *c = mivo_content_get();
    if (!c->loaded) return false;
    const mivo_char_def &d = c->character[id];
    const char *path = texture ? d.texture[costume ? 1 : 0][side ? 1 : 0] : d.mesh[costume ? 1 : 0][side ? 1 : 0];
    size_t n = strnlen(path, MIVO_CHAR_PATH);
    if (n == 0 || n >= out_size) return false;
    memcpy(out, path, n);
    out[n] = '\0';
    return true;
}
