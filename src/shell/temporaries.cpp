// temporaries.cpp -- the temporaries that a killed run's durable writes leave in the engine's own
// folders, cleared at start. Only the exact names the engine's writers make are removed: the
// "<file>.tmp" of each file it replaces whole (util's atomic write) and the "<pack>.part" of each
// edition's pack in the packs folder. A file of any other name, the user's, stays. The slot
// folder's own temporaries (the settings, "last" and the slots) are the slot set's, cleared by
// its load. Nothing is cleared while another run of the program is live: its temporaries are
// being written.
#include "shell/boot.h"

#include "game/region.h"
#include "import/disc_import.h"
#include "util/runs.h"

#include <string>
#include <unistd.h>

namespace {

// The files the engine replaces whole, by the folder they live in.
const char *const CONFIG_FILES[] = {"shaders.txt"};
const char *const SLOT_FILES[] = {"renderer_bench.txt"};
const char *const DATA_FILES[] = {"last_disc"};
const char *const STATE_FILES[] = {"console_history"};

void remove_in(const char *dir, const char *name, const char *suffix) {
    if (!dir || !*dir) return;
    std::string path = dir;
    if (path.back() != '/') path += '/';
    path += name;
    path += suffix;
    unlink(path.c_str());
}

struct folders {
    const char *config, *data, *state, *slot_dir;
};

void clear(void *user) {
    const folders &f = *(const folders *)user;
    for (const char *n : CONFIG_FILES) remove_in(f.config, n, ".tmp");
    for (const char *n : SLOT_FILES) remove_in(f.slot_dir, n, ".tmp");
    for (const char *n : DATA_FILES) remove_in(f.data, n, ".tmp");
    for (const char *n : STATE_FILES) remove_in(f.state, n, ".tmp");
    // A pack is written to "<pack>.part" and moved over the pack when whole (an import, or the
    // shipped pack's copy); a kill leaves the part.
    for (int r = 0; r < MIVO_REGION_COUNT; r++) {
        char pack[MIVO_PACK_INFO_PATH];
        if (mivo_pack_path_for(r, pack, sizeof pack)) unlink((std::string(pack) + ".part").c_str());
    }
    // The extracted disc of a killed import, a whole disc's size.
    mivo_import_clear_leftovers();
}

}  // namespace

bool mivo_clear_temporaries(const char *config, const char *data, const char *state, const char *slot_dir) {
    folders f{config, data, state, slot_dir};
    if (mivo_run_alone(clear, &f)) return true;
    mivo_log_at(MIVO_LOG_INFO, "what stopped runs left is not cleared: another run of the program may be live\n");
    return false;
}
