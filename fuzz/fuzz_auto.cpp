// fuzz_auto.cpp -- an automation script of arbitrary source run for a few frames over a small
// view: it ends, fails or goes on, never a crash or a Lua error reaching the panic handler; each
// frame's input keeps its texts terminated.
#include "script/auto.h"

#include "fuzz_scratch.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 16384) return 0;
    const std::string &dir = fuzz_scratch("auto");
    std::string path = dir + "/run.lua";
    if (!fuzz_write(path, data, size)) return 0;
    mivo_auto_battle battle{};
    battle.tick = 480;
    mivo_auto_view view{};
    view.loop = 41;
    view.screen = "battle";
    view.battle = &battle;
    view.menu = "main";
    if (mivo_auto_start(path.c_str())) {
        for (int i = 0; i < 8 && mivo_auto_active(); i++) {
            mivo_auto_input in;
            mivo_auto_step(i % 2 ? &view : nullptr, 1, &in);
            if (!memchr(in.keys, 0, sizeof in.keys) || !memchr(in.text, 0, sizeof in.text) ||
                !memchr(in.console, 0, sizeof in.console) || !memchr(in.shot, 0, sizeof in.shot))
                abort();
        }
    }
    mivo_auto_stop();
    return 0;
}
