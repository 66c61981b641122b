// fuzz_ui_tree.cpp -- the layout tree over fuzzed boxes and open/leaf/close sequences: it must
// end, stay inside the box array and keep every parent below its children.
#include "ui/ui_tree.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    constexpr int MAX = 48;
    constexpr size_t CFG = offsetof(mivo_ui_box, role);  // bytes of one box description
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
        // Every field before the role from the input, links included (the tree sets its own).
        mivo_ui_box cfg{};
        size_t n = size - p < CFG ? size - p : CFG;
        std::memcpy(&cfg, data + p, n);
        p += n;
        cfg.role = nullptr;
        int i = op == 1 ? mivo_ui_open(&t, &cfg) : mivo_ui_leaf(&t, &cfg);
        if (i >= t.count) std::abort();
    }
    mivo_ui_tree_run(&t, 3, 4, 512, 256);
    for (int i = 0; i < t.count; i++)
        if (buf[i].parent >= i || buf[i].parent < -1 || (i > 0 && buf[i].child >= 0 && buf[i].child <= i))
            std::abort();
    return 0;
}
