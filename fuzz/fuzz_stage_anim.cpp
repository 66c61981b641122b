// fuzz_stage_anim.cpp -- palette cycler set-up over fuzzed TIM rows: the first 8 input bytes
// choose a cycler (rows per step, three source rows, step), the rest is the source entry of a
// stage archive (a raw entry, or a TIM when it begins like one). Never a crash; a readable
// source has its rows inside the store; stepping frames never writes past it.
#include "model/stage_anim.h"

#include "format/assets.h"
#include "gfx/gfx.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

void put32(std::vector<u8> &b, size_t at, u32 v) {
    for (int k = 0; k < 4; k++) b[at + k] = (u8)(v >> (8 * k));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 8 || size > 100000) return 0;
    static std::string root = [] {
        char tmpl[] = "/tmp/fuzz_anim_XXXXXX";
        const char *d = mkdtemp(tmpl);
        std::string r = d ? d : "/tmp";
        mkdir((r + "/STAGEE").c_str(), 0777);
        return r;
    }();
    static std::unique_ptr<mivo_content> reg(new mivo_content());
    std::vector<u8> entry(data + 8, data + size);
    std::vector<u8> file(16);
    memcpy(file.data(), "DFS_", 4);
    put32(file, 4, 1);
    put32(file, 8, 16);
    put32(file, 12, (u32)entry.size());
    file.insert(file.end(), entry.begin(), entry.end());
    FILE *f = fopen((root + "/STAGEE/ST_FZ.DFS").c_str(), "wb");
    if (!f) return 0;
    fwrite(file.data(), 1, file.size(), f);
    fclose(f);

    memset(reg.get(), 0, sizeof *reg);
    reg->loaded = true;
    reg->stage_count = 1;
    snprintf(reg->stage[0].code, sizeof reg->stage[0].code, "FZ");
    mivo_clut_cycler &c = reg->stage[0].cyclers[0];
    reg->stage[0].cycler_count = 1;
    c.rows = data[0] % 5;
    c.dst_row = data[1];
    c.step = data[2] % 4;
    c.nsrc = 3;
    for (int k = 0; k < 3; k++) c.src[k] = {0, data[3 + k]};
    c.delta[0] = data[6];
    c.delta[1] = data[7];
    mivo_content_commit(reg.get());

    mivo_assets *a = mivo_assets_open(root.c_str());
    if (!a) return 0;
    mivo_stage st{};
    st.archive = mivo_assets_archive(a, "STAGEE/ST_FZ.DFS");
    mivo_stage_anim anim;
    mivo_stage_anim_init(&anim, "FZ", &st);
    for (int k = 0; k < 3; k++)
        if (anim.row_of[0][k] >= 0 && anim.row_of[0][k] + (c.rows ? c.rows : 1) > anim.rows_count) __builtin_trap();
    for (int fr = 0; fr < 40; fr++) mivo_stage_anim_frame(&anim, &st, nullptr, fr, fr > 20 ? 2 : 0);
    mivo_stage_anim_free(&anim);
    mivo_assets_close(a);
    return 0;
}
