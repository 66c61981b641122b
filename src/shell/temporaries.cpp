// temporaries.cpp -- the temporaries that a killed run's durable writes leave in the engine's own
// folders, cleared at start. Only the exact names the engine's writers make are removed: the
// temporary of each file it replaces whole (util's atomic write, "<file>.XXXXXX.tmp", and the
// "<file>.tmp" of earlier versions), the "<pack>.part" of each edition's pack in the packs
// folder, and the partial folders of the staged first-use steps (util/runs.h). A file of any
// other name, the user's, stays. The slot folder's own temporaries (the settings, "last" and the
// slots) are the slot set's, cleared by its load under its lock. Nothing is cleared while another
// run of the program is live: its temporaries are being written.
#include "shell/boot.h"

#include "game/region.h"
#include "import/disc_import.h"
#include "util/runs.h"

#include <cstring>
#include <dirent.h>
#include <string>
#include <unistd.h>

namespace {

// The files the engine replaces whole, by the folder they live in.
const char *const CONFIG_FILES[] = {"shaders.txt", "mod_settings.txt"};
const char *const SLOT_FILES[] = {"renderer_bench.txt"};
const char *const DATA_FILES[] = {"last_disc"};
const char *const STATE_FILES[] = {"console_history"};
// The folders below the data and state folders in which first-use steps stage their work.
const char *const DATA_STAGED[] = {"discs", "mods", "scripts", ""};
const char *const STATE_STAGED[] = {"mod-check"};

std::string in(const char *dir, const char *name) {
    std::string path = dir;
    if (!path.empty() && path.back() != '/') path += '/';
    return path + name;
}

template <size_t N>
void clear_files(const char *dir, const char *const (&names)[N]) {
    if (!dir || !*dir) return;
    for (const char *n : names) unlink(in(dir, (std::string(n) + ".tmp").c_str()).c_str());
    mivo_atomic_clear(dir, names, N);
}

template <size_t N>
void clear_staged(const char *dir, const char *const (&folders)[N]) {
    if (!dir || !*dir) return;
    for (const char *f : folders) mivo_staged_clear(in(dir, f).c_str());
}

bool ends_with(const std::string &s, const char *end) {
    const size_t n = strlen(end);
    return s.size() >= n && s.compare(s.size() - n, n, end) == 0;
}

// The name of the file a temporary (of either form) was made for; "" for any other entry.
std::string temporary_of(const std::string &entry) {
    if (const size_t kept = mivo_atomic_temporary(entry.c_str())) return entry.substr(0, kept);
    return ends_with(entry, ".tmp") ? entry.substr(0, entry.size() - 4) : "";
}

// The song cache of the data folder ("songs/chart-....pcm") is all the engine's own.
void clear_songs(const char *data) {
    if (!data || !*data) return;
    const std::string songs = in(data, "songs");
    DIR *d = opendir(songs.c_str());
    if (!d) return;
    while (dirent *e = readdir(d)) {
        const std::string of = temporary_of(e->d_name);
        if (of.compare(0, 6, "chart-") == 0 && ends_with(of, ".pcm")) unlink((songs + "/" + e->d_name).c_str());
    }
    closedir(d);
}

struct folders {
    const char *config, *data, *state, *slot_dir;
};

void clear(void *user) {
    const folders &f = *(const folders *)user;
    clear_files(f.config, CONFIG_FILES);
    clear_files(f.slot_dir, SLOT_FILES);
    clear_files(f.data, DATA_FILES);
    clear_files(f.state, STATE_FILES);
    clear_songs(f.data);
    clear_staged(f.data, DATA_STAGED);
    clear_staged(f.state, STATE_STAGED);
    // A pack is written to "<pack>.part" (an import) or to a temporary of the copy's own (the
    // shipped pack's copy) and moved over the pack when whole; a kill leaves the part.
    for (int r = 0; r < MIVO_REGION_COUNT; r++) {
        char pack[MIVO_PACK_INFO_PATH];
        if (!mivo_pack_path_for(r, pack, sizeof pack)) continue;
        unlink((std::string(pack) + ".part").c_str());
        const char *slash = strrchr(pack, '/');
        const char *name = slash ? slash + 1 : pack;
        mivo_atomic_clear(slash ? std::string(pack, (size_t)(slash - pack)).c_str() : ".", &name, 1);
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
