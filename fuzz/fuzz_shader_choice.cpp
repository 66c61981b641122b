// fuzz_shader_choice.cpp -- the shader choice's reader (the choice file's lines, the settings'
// text) over arbitrary bytes, against a catalogue of one scene and one screen effect. Whatever
// it reads, each kind's choice is none or an effect of that kind, and every parameter index lies
// inside its value list.
#include "effects/shaders.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The catalogue, scanned once from descriptors written into a scratch folder.
void catalogue() {
    static bool done = false;
    if (done) return;
    done = true;
    const char *base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string dir = std::string(base) + "/fuzz_shaders." + std::to_string(getpid());
    mivo_make_dirs((dir + "/shaders").c_str());
    const char *warm = "return { shade = 'x', params = { { id = 'amount', values = { 0, 0.5, 1, 2 } },"
                       " { id = 'speed', values = { 3 } } } }";
    const char *crt = "return { screen = 'y', params = { { id = 'lines', values = { 1, 2 } } } }";
    mivo_write_file((dir + "/shaders/warm.lua").c_str(), warm, strlen(warm), false);
    mivo_write_file((dir + "/shaders/crt.lua").c_str(), crt, strlen(crt), false);
    setenv("MIVO_ENGINE_SCRIPTS", dir.c_str(), 1);
    setenv("MIVO_MODS", (dir + "/no_mods").c_str(), 1);
    mivo_shaders_scan();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    catalogue();
    mivo_shaders_read_choice((const char *)data, size);
    for (int k = 0; k < MIVO_SHADER_KINDS; k++) {
        int c = mivo_shaders_current_of(k);
        if (c < 0) continue;
        const mivo_shader_def *d = mivo_shaders_get(c);
        if (!d || (d->screen ? 1 : 0) != k) abort();
        for (int i = 0; i < MIVO_SHADER_PARAMS; i++) {
            int v = mivo_shaders_param_of(k, i);
            if (v < 0 || (i < d->params && v >= d->param[i].count) || (i >= d->params && v != 0)) abort();
        }
    }
    return 0;
}
