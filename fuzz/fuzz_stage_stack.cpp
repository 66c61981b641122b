// fuzz_stage_stack.cpp -- a stage read as a stack of three files (the content's stage file, the
// engine's overlay file and a custom definition's data file) from one input split at NUL bytes;
// the first byte says whether the stage is its own. A parse answers with a message or stores
// only counted, in-range values.
#include "script/content.h"
#include "script/mods.h"
#include "script/script.h"
#include "script/stage_layers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > 65536) return 0;
    static std::string dir = [] {
        char tmpl[] = "/tmp/fuzz_stage_stack_XXXXXX";
        const char *d = mkdtemp(tmpl);
        std::string s = d ? d : "/tmp";
        mkdir((s + "/engine").c_str(), 0777);
        mkdir((s + "/engine/data").c_str(), 0777);
        mkdir((s + "/engine/data/stages").c_str(), 0777);
        FILE *f = fopen((s + "/defs.lua").c_str(), "w");
        if (f) {
            fputs("return { ZEFA = { data = 'custom.mvdt' } }", f);
            fclose(f);
        }
        setenv("MIVO_ENGINE_SCRIPTS", (s + "/engine").c_str(), 1);
        setenv("MIVO_MODS", "/nonexistent", 1);
        setenv("MIVO_CUSTOM_STAGES", (s + "/defs.lua").c_str(), 1);
        return s;
    }();
    static mivo_script *script = mivo_script_create(nullptr, 0);
    static std::unique_ptr<mivo_content> c = std::make_unique<mivo_content>();
    const bool own = data[0] & 1;
    const char *text = (const char *)data + 1;
    size_t n = size - 1;
    // Three parts split at the first two NUL bytes.
    const char *parts[3] = {text, text + n, text + n};
    size_t lens[3] = {n, 0, 0};
    if (const char *z = (const char *)memchr(text, 0, n)) {
        lens[0] = (size_t)(z - text);
        parts[1] = z + 1;
        lens[1] = n - lens[0] - 1;
        if (const char *z2 = (const char *)memchr(parts[1], 0, lens[1])) {
            lens[1] = (size_t)(z2 - parts[1]);
            parts[2] = z2 + 1;
            lens[2] = (size_t)(text + n - parts[2]);
        }
    }
    mivo_write_file((dir + "/base.mvdt").c_str(), parts[0], lens[0], false);
    mivo_write_file((dir + "/engine/data/stages/zefa.mvdt").c_str(), parts[1], lens[1], false);
    mivo_write_file((dir + "/custom.mvdt").c_str(), parts[2], lens[2], false);
    *c = {};
    if (own) snprintf(c->stage[20].code, sizeof c->stage[20].code, "ZEFA");
    mivo_layers L;
    if (lay_open(&L, own ? nullptr : (dir + "/base.mvdt").c_str(), "ZEFA", mivo_script_state(script)))
        parse_stage_layers(&L, c.get(), 20, 40, 41, 3, own);
    lay_close(&L);
    const mivo_stage_def &st = c->stage[20];
    if (st.retarget_count > MIVO_CONTENT_RETARGETS || st.table_count > MIVO_CONTENT_TABLES ||
        st.cycler_count > MIVO_CONTENT_CYCLERS || st.layer_count > MIVO_CONTENT_LAYERS ||
        st.texel_count > MIVO_CONTENT_TEXEL_MOVES || st.disc.count > MIVO_DISC_SPANS ||
        c->chart[40].chart.code_count > MIVO_CHART_CODES || st.cue_remap_count > MIVO_STAGE_CUE_REMAPS)
        abort();
    if (st.floor.present && (st.floor.cols == 0 || st.floor.rows == 0 || st.floor.cols * st.floor.rows > 1024)) abort();
    for (int i = 0; i < st.disc.count; i++)
        if (st.disc.span[i].at + st.disc.span[i].len > MIVO_DISC_BYTES) abort();
    return 0;
}
