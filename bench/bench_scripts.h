// bench_scripts.h -- an engine scripts folder in a temporary directory holding one layout file,
// made current for a benchmark and removed after it.
#pragma once

#include "script/content.h"
#include "script/layout.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

struct bench_scripts {
    std::string dir;
    explicit bench_scripts(const char *layout) {
        char tmpl[] = "/tmp/mivo_bench_scripts_XXXXXX";
        if (!mkdtemp(tmpl)) abort();
        dir = tmpl;
        mkdir((dir + "/data").c_str(), 0700);
        mkdir((dir + "/data/layout").c_str(), 0700);
        FILE *fp = fopen((dir + "/data/layout/intl.mvdt").c_str(), "wb");
        if (!fp) abort();
        fputs(layout, fp);
        fclose(fp);
        mivo_content_set_engine_scripts(dir.c_str());
        mivo_menu_files_reset();
    }
    ~bench_scripts() {
        unlink((dir + "/data/layout/intl.mvdt").c_str());
        rmdir((dir + "/data/layout").c_str());
        rmdir((dir + "/data").c_str());
        rmdir(dir.c_str());
        mivo_content_set_engine_scripts("");
        mivo_menu_files_reset();
    }
};
