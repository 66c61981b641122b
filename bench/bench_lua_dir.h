// bench_lua_dir.h -- a temporary folder holding one Lua module "beh", with a script runtime
// over it made the script host's runtime for the benchmark's life.
#pragma once

#include "script/host.h"
#include "script/script.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

struct bench_lua_dir {
    std::string dir;
    mivo_script *s = nullptr;  // null when the folder or the runtime could not be made

    explicit bench_lua_dir(const char *source) {
        char tmpl[] = "/tmp/mivo_bench_lua_XXXXXX";
        if (!mkdtemp(tmpl)) return;
        dir = tmpl;
        FILE *f = fopen((dir + "/beh.lua").c_str(), "w");
        if (!f) return;
        fputs(source, f);
        fclose(f);
        const char *roots[] = {dir.c_str()};
        s = mivo_script_create(roots, 1);
        mivo_host_set_runtime(s);
    }
    ~bench_lua_dir() {
        mivo_host_set_runtime(nullptr);
        mivo_script_destroy(s);
        if (!dir.empty()) {
            unlink((dir + "/beh.lua").c_str());
            rmdir(dir.c_str());
        }
    }
};
