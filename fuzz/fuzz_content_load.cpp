// fuzz_content_load.cpp -- a whole content load over a fixed synthetic content directory whose
// one stage file and one dancer file come from the input (split at its first NUL byte): the
// load commits a registry whose counts stay in bounds, or fails and keeps the one in force.
#include "script/content.h"
#include "script/content_pipeline.h"
#include "script/mods.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 65536) return 0;
    static std::string dir = [] {
        char tmpl[] = "/tmp/fuzz_content_load_XXXXXX";
        const char *d = mkdtemp(tmpl);
        std::string s = d ? d : "/tmp";
        auto text = [](const std::string &path, const char *t) { mivo_write_file(path.c_str(), t, strlen(t), true); };
        text(s + "/content/version.mvdt", "[content]\nversion = 97\n");
        text(s + "/content/stages/stages.mvdt", "[stages: id code]\n0 S00\n");
        text(s + "/content/dancers/dancers.mvdt", "[dancers: id code]\n0 ZEFA\n");
        text(s + "/engine/data/roster.mvdt", "[dancers: code base]\nNEWA ZEFA\n");
        setenv("MIVO_ENGINE_SCRIPTS", (s + "/engine").c_str(), 1);
        setenv("MIVO_MODS", "/nonexistent", 1);
        unsetenv("MIVO_SCRIPTS");
        unsetenv("MIVO_CUSTOM_STAGES");
        return s;
    }();
    const char *in = (const char *)data;
    const char *zero = size ? (const char *)memchr(in, 0, size) : nullptr;
    size_t first = zero ? (size_t)(zero - in) : size;
    mivo_write_file((dir + "/content/stages/s00.mvdt").c_str(), in, first, false);
    mivo_write_file((dir + "/content/dancers/zefa.mvdt").c_str(), zero ? zero + 1 : "", zero ? size - first - 1 : 0, false);
    u32 gen = mivo_content_generation();
    bool ok = mivo_content_ensure(nullptr, (dir + "/engine").c_str(), (dir + "/content").c_str());
    const mivo_content *c = mivo_content_get();
    if (ok != (mivo_content_generation() == gen + 1)) abort();
    if (c->stage_count < 0 || c->stage_count > MIVO_STAGES_MAX) abort();
    for (const mivo_stage_def &st : c->stage)
        if (st.param_count > MIVO_CONTENT_MODULE_PARAMS || st.script_count > MIVO_STAGE_SCRIPTS ||
            st.retarget_count > MIVO_CONTENT_RETARGETS)
            abort();
    for (const mivo_char_def &d : c->character)
        if (d.dangle.count > 6 || d.spin.count > 2 || d.palette_swap.count > 8 || d.rig_count > MIVO_RIG_NODES) abort();
    return 0;
}
