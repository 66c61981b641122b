// fuzz_stage_archive.cpp -- a stage archive of fuzzed entries (the input cut into entries at
// each "\xffENT" marker), written as a DFS file into a disc folder and loaded as a stage: never
// a crash; at most 32 TIMs; a loaded stage has its mesh.
#include "model/stage.h"

#include "format/assets.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

void put32(std::vector<u8> &b, u32 v) {
    for (int i = 0; i < 4; i++) b.push_back((u8)(v >> (8 * i)));
}

// A DFS archive: "DFS_", u32 count, count x (u32 offset, u32 size), entries at 4-byte boundaries.
std::vector<u8> dfs(const std::vector<std::vector<u8>> &entries) {
    std::vector<u8> b = {'D', 'F', 'S', '_'};
    put32(b, (u32)entries.size());
    b.resize(8 + 8 * entries.size());
    for (size_t i = 0; i < entries.size(); i++) {
        while (b.size() % 4) b.push_back(0);
        u32 at = (u32)b.size(), n = (u32)entries[i].size();
        for (int k = 0; k < 4; k++) {
            b[8 + 8 * i + k] = (u8)(at >> (8 * k));
            b[12 + 8 * i + k] = (u8)(n >> (8 * k));
        }
        b.insert(b.end(), entries[i].begin(), entries[i].end());
    }
    return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 200000) return 0;
    static std::string root = [] {
        char tmpl[] = "/tmp/fuzz_stage_XXXXXX";
        const char *d = mkdtemp(tmpl);
        std::string r = d ? d : "/tmp";
        mkdir((r + "/STAGEE").c_str(), 0777);
        return r;
    }();
    std::vector<std::vector<u8>> entries(1);
    static const u8 marker[4] = {0xFF, 'E', 'N', 'T'};
    for (size_t i = 0; i < size; i++) {
        if (i + 4 <= size && !memcmp(data + i, marker, 4) && entries.size() < 40) {
            entries.emplace_back();
            i += 3;
            continue;
        }
        entries.back().push_back(data[i]);
    }
    std::vector<u8> file = dfs(entries);
    FILE *f = fopen((root + "/STAGEE/ST_FUZZ.DFS").c_str(), "wb");
    if (!f) return 0;
    fwrite(file.data(), 1, file.size(), f);
    fclose(f);
    mivo_assets *a = mivo_assets_open(root.c_str());
    if (!a) return 0;
    static std::unique_ptr<mivo_stage> s(new mivo_stage);
    if (mivo_archive *ar = mivo_assets_archive(a, "STAGEE/ST_FUZZ.DFS")) {
        bool ok = mivo_stage_load(s.get(), ar);
        if (s->tim_count > MIVO_STAGE_TIMS || (ok && s->mesh.node_count < 1)) __builtin_trap();
        mivo_stage_free(s.get());
    }
    mivo_assets_close(a);
    return 0;
}
