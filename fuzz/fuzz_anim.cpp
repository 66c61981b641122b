// Fuzz target: a disc animation set of any bytes loaded, every clip's channels and events read
// through the queries, then freed.
#include <memory>

#include "model/anim.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::unique_ptr<mivo_anim> a(new mivo_anim());
    mivo_anim_load(a.get(), data, size);
    s64 sum = 0;
    for (int i = 0; i < a->clip_count; i++) {
        const mivo_clip *c = &a->clips[i];
        for (int k = 0; k < 3; k++) {
            s32 r[3];
            mivo_anim_root(c, k * 7, r);
            sum += r[0] + r[1] + r[2];
            for (int n = 0; n < c->ngroups; n++) {
                s16 e[3];
                mivo_anim_node_euler(c, c->node_ids[n], k * 5, e);
                sum += e[2];
            }
        }
        for (int ch = 0; ch < c->nchannels; ch++)
            for (int v = 0; v < c->channels[ch].count; v++) sum += c->channels[ch].values[v];
        for (int e = 0; e < c->nevents; e++) sum += c->events[e].arg;
        sum += mivo_clip_wrapped(c, 3, 4);
    }
    mivo_anim_free(a.get());
    return sum == 12345;
}
