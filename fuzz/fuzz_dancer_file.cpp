// fuzz_dancer_file.cpp -- a disc dancer file read as dancer 2, and the same text read as the
// glTF part of a dancer file: either reader answers with a message or stores only counted,
// in-range values.
#include "script/content.h"
#include "script/dancer_defs.h"
#include "script/mvdt.h"
#include "script/rules.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 65536) return 0;
    static bool ready = [] {
        setenv("MIVO_ENGINE_SCRIPTS", "/nonexistent", 1);
        setenv("MIVO_MODS", "/nonexistent", 1);
        return mivo_rules_begin();
    }();
    if (!ready) return 0;
    static std::unique_ptr<mivo_char_def> d = std::make_unique<mivo_char_def>();
    char err[MIVO_DANCER_ERR] = "";
    mvdt *f = mvdt_parse((const char *)data, size, "zefa.mvdt", err, sizeof err);
    if (!f) return 0;
    bool ok = read_disc_dancer(f, "ZEFA", 2, d.get(), err, sizeof err);
    if (!ok && !err[0]) abort();
    err[0] = 0;
    mivo_dancer_defaults(d.get());
    if (!read_gltf_dancer(f, "mods/x/data/dancers/zefa.mvdt", nullptr, d.get(), err, sizeof err) && !err[0]) abort();
    mvdt_free(f);
    if (d->rig_count > MIVO_RIG_NODES || d->rig_write_count > MIVO_RIG_WRITES || d->hand_count > MIVO_CONTENT_HAND_SWAPS ||
        d->blink_count > MIVO_CONTENT_BLINKS || d->sound_count > MIVO_DANCER_SOUNDS || d->shadow_count > MIVO_SHADOW_PIECES ||
        d->voice_count > 4)
        abort();
    return 0;
}
