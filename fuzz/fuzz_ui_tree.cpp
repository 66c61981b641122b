// fuzz_ui_tree.cpp -- the layout tree over fuzzed boxes and open/leaf/close sequences: it must
// end, stay inside the box array and keep every parent below its children.
#include "app/ui_tree.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    constexpr int MAX = 48;
    constexpr size_t CFG = 34;  // bytes of one box description
    mivo_ui_box buf[MAX];
    mivo_ui_tree t;
    int max = size ? data[0] % (MAX + 1) : 0;
    mivo_ui_tree_begin(&t, buf, max);
    size_t p = 1;
    while (p < size) {
        u8 op = data[p++] % 4;
        if (op == 0) {
            mivo_ui_close(&t);
            continue;
        }
        mivo_ui_box cfg{};
        u8 raw[CFG] = {};
        size_t n = size - p < CFG ? size - p : CFG;
        std::memcpy(raw, data + p, n);
        p += n;
        s16 v[13];
        std::memcpy(v, raw, sizeof v);
        cfg.min_w = v[0];
        cfg.min_h = v[1];
        std::memcpy(cfg.pad, v + 2, sizeof cfg.pad);
        cfg.gap = v[6];
        cfg.fx = v[7];
        cfg.fy = v[8];
        cfg.dx = v[9];
        cfg.dy = v[10];
        cfg.scroll = v[11];
        cfg.size = raw[26];
        cfg.dir = raw[27];
        cfg.align_x = raw[28];
        cfg.align_y = raw[29];
        cfg.floating = raw[30];
        cfg.anchor = raw[31];
        cfg.share = raw[32];
        cfg.parent = cfg.child = 1234;  // the tree sets the links itself
        int i = op == 1 ? mivo_ui_open(&t, &cfg) : mivo_ui_leaf(&t, &cfg);
        if (i >= t.count) std::abort();
    }
    mivo_ui_tree_run(&t, 3, 4, 512, 256);
    for (int i = 0; i < t.count; i++)
        if (buf[i].parent >= i || buf[i].parent < -1 || (i > 0 && buf[i].child >= 0 && buf[i].child <= i))
            std::abort();
    return 0;
}
