// fuzz_rules.cpp -- the rule tables' readers over arbitrary text: the first byte picks a dancer
// file (read as dancer 3) or a shared rules file; either reader answers with a message or
// stores only counted, in-range values, and a staged load always commits cleanly.
#include "script/mvdt.h"
#include "script/rules.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > 65536) return 0;
    static std::string dir = [] {
        char tmpl[] = "/tmp/fuzz_rules_XXXXXX";
        const char *d = mkdtemp(tmpl);
        setenv("MIVO_ENGINE_SCRIPTS", "/nonexistent", 1);
        setenv("MIVO_MODS", "/nonexistent", 1);
        return std::string(d ? d : "/tmp");
    }();
    const char *text = (const char *)data + 1;
    size_t n = size - 1;
    char err[300] = "";
    mivo_rules_begin();
    bool ok;
    if (data[0] & 1) {
        mvdt *f = mvdt_parse(text, n, "d.mvdt", err, sizeof err);
        ok = f && mivo_rules_load_dancer(f, 3, err, sizeof err);
        mvdt_free(f);
    } else {
        std::string path = dir + "/rules.mvdt";
        FILE *f = fopen(path.c_str(), "wb");
        if (!f) return 0;
        fwrite(text, 1, n, f);
        fclose(f);
        ok = mivo_rules_load_shared(dir.c_str(), [](const char *, void *) { return 2; }, nullptr, err, sizeof err);
    }
    if (!ok && !err[0]) {
        fprintf(stderr, "fuzz_rules: a refusal without its message\n");
        abort();
    }
    mivo_rules_default_dancer(5);
    mivo_rules_commit();
    mivo_data d;
    if (mivo_rules_data(&d)) {
        for (int k = 0; k < 64; k++)
            for (int i = 0; i < 12; i++)
                if (d.set_steps[k][i].len > 24) abort();
        mivo_data_free(&d);
    }
    mivo_camdir *c = (mivo_camdir *)malloc(sizeof *c);
    mivo_rules_camdir(c);
    if (c->cut_row_count > 8) abort();
    free(c);
    return 0;
}
