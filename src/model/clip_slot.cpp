// clip_slot.cpp -- the slot table of a glTF dancer and the build of its clips (keys capped at
// MIVO_DANCER_KEYS).
#include "model/clip_slot.h"

#include "model/gltf_rig.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

// ---- glTF dancers: slots and clips ---------------------------------------------------------

namespace {

// Assigns a glTF file's animations to a dancer's clip slots, then samples an animation into the
// fixed-point channels that the clip queries read. mivo_dancer_gltf_slots decides which animation
// fills a slot, and rig_build_clip turns one animation into one clip. The rig carries the sampling
// state between helpers: the channel lookup tables, the current animation and the time must be set
// before rig_joint_rel is asked for a joint.
constexpr f64 GAME_FPS = 30;
constexpr int TURN = 4096;

bool ends_with(const char *s, const char *tail) {
    const size_t n = strlen(s), k = strlen(tail);
    return n >= k && strcmp(s + n - k, tail) == 0;
}

// Channel `count` values, all owned by the clip from the moment they exist.
mivo_channel *channels(int n, int keys) {
    mivo_channel *c = (mivo_channel *)mivo_calloc((size_t)n, sizeof(mivo_channel));
    if (!c) return nullptr;
    for (int i = 0; i < n; i++) {
        c[i].values = (s32 *)mivo_calloc((size_t)keys, sizeof(s32));
        c[i].count = keys;
        if (!c[i].values) {
            // Undoes the channels already filled, so the caller gets either a complete array or
            // null with nothing left to free.
            for (int k = 0; k < i; k++) mivo_free(c[k].values);
            mivo_free(c);
            return nullptr;
        }
    }
    return c;
}

// Does a translation or scale channel on node n move a non-root joint (n or an ancestor)?
bool below_root(const gltf_rig *r, int n) {
    const mivo_gltf *g = r->g;
    // The step limit ends the climb even if the parent links form a loop.
    for (int steps = 0, x = n; x >= 0 && x < g->node_count && steps <= g->node_count;
         steps++, x = g->node[x].parent)
        if (r->joint[(size_t)x] && x != r->gnode[0]) return true;
    return false;
}

} // namespace

void mivo_dancer_gltf_slots(const mivo_gltf *g, int slot_anim[MIVO_DANCER_CLIP_SLOTS], bool *stand_in) {
    int named[MIVO_DANCER_CLIP_SLOTS];
    for (int &v : named) v = -1;
    for (int i = 0; g && i < g->animation_count; i++) {
        const int s = mivo_dancer_clip_slot(g->animation[i].name);
        // When several animations map to one slot, the first in file order wins.
        if (s >= 0 && named[s] < 0) named[s] = i;
    }
    for (int s = 0; s < MIVO_DANCER_CLIP_SLOTS; s++)
        if (slot_anim[s] < 0) slot_anim[s] = named[s];
    int idle = slot_anim[MIVO_SLOT_WAIT];
    if (idle < 0) idle = g && g->animation_count > 0 ? 0 : -1;
    bool idle_in[MIVO_DANCER_CLIP_SLOTS] = {};
    for (int s = 0; s < MIVO_DANCER_CLIP_SLOTS; s++) {
        if (slot_anim[s] >= 0) continue;
        const char *l = mivo_dancer_clip_label(s);
        const bool alt = strlen(l) >= 5 && ends_with(l, "_alt");
        const bool down_b = strncmp(l, "DOWN", 4) == 0 && ends_with(l, "b");
        if ((alt || down_b) && slot_anim[s - 1] >= 0) {
            slot_anim[s] = slot_anim[s - 1];
            idle_in[s] = idle_in[s - 1];
        } else {
            slot_anim[s] = idle;
            idle_in[s] = s != MIVO_SLOT_WAIT;  // the idle is WAIT's own
        }
    }
    if (stand_in)
        for (int s = 0; s < MIVO_DANCER_CLIP_SLOTS; s++) stand_in[s] = idle_in[s];
}

// Expects c zeroed, since events are appended at c->nevents and the loops read c->nmorph and
// c->trs_channels even when nothing set them. On false the arrays made so far stay attached to c
// for the caller to release.
bool rig_build_clip(gltf_rig *r, const mivo_mesh *m, mivo_clip *c, const mivo_gltf_animation *an) {
    const mivo_gltf *g = r->g;
    c->rate = (u8)(an->rate >= 1 && an->rate <= 255 ? an->rate : 1);
    if (an->frames >= 1) {
        c->keyframes = (u16)std::min(an->frames, 65535);
    } else {
        const s32 k = rig_round((f64)an->duration * GAME_FPS);
        c->keyframes = (u16)std::clamp(k, 1, 65535);
    }
    // The key count follows the last key time (one key when that is past the integer range);
    // it is capped so a far last key costs no more than the longest clip the frame counter
    // can play.
    const f64 per = (f64)an->duration * GAME_FPS / c->rate + 0.001;
    // Keys are spaced rate / 30 seconds apart with both ends included: 2 seconds at rate 2 give
    // 30.001, hence 31 keys. The 0.001 keeps a rounding error in the duration from losing the last
    // one. A negative or NaN value falls to one key.
    const int keys = per >= 0 && per < 2147483647.0 ? (int)std::min(std::floor(per) + 1, (f64)MIVO_DANCER_KEYS) : 1;

    c->phase = (u16)(an->phase >= 0 ? an->phase : 0);
    c->no_wrap = an->no_wrap > 0;
    c->hold = an->hold > 0;
    // nsync is one more than the entries stored: 3 sync points give 4, and the cap of 16 leaves 15
    // to copy.
    c->nsync = (u16)std::min(an->sync_count + 1, (int)MIVO_MAX_SYNC);
    for (int i = 0; i + 1 < c->nsync; i++) c->sync[i] = an->sync[i];
    for (int i = 0; i < an->event_count && c->nevents < MIVO_MAX_CLIP_EVENTS; i++)
        c->events[c->nevents++] = {an->event[i][0], an->event[i][1], an->event[i][2]};

    const int ng = m->node_count;
    c->ngroups = (u8)ng;
    // Groups match mesh nodes one to one, so group g animates node g.
    for (int i = 0; i < ng; i++) c->node_ids[i] = (u8)i;
    if (!(c->channels = channels(3 + 3 * ng, keys))) return false;
    c->nchannels = 3 + 3 * ng;

    // The rig serves one animation after another; stale indices would point into the previous
    // animation's channels.
    std::fill(r->chan.begin(), r->chan.end(), -1);
    std::fill(r->wchan.begin(), r->wchan.end(), -1);
    bool want_trs = false, want_morph = false;
    for (int i = 0; i < an->channel_count; i++) {
        const mivo_gltf_channel &ch = an->channel[i];
        if (ch.node < 0 || ch.node >= g->node_count) continue;
        if (ch.path == MIVO_GLTF_WEIGHTS) {
            r->wchan[(size_t)ch.node] = i;
            want_morph |= r->morph_base[(size_t)ch.node] >= 0;
            continue;
        }
        r->chan[(size_t)ch.node * 3 + (size_t)ch.path] = i;
        // Translation and scale channels are made only when a joint other than the root is
        // affected, because the root's translation has its own three channels.
        if (ch.path != MIVO_GLTF_ROTATION && below_root(r, ch.node)) want_trs = true;
    }
    if (want_trs && !(c->trs_channels = channels(6 * ng, keys))) return false;
    if (want_morph && m->native_morph_count > 0) {
        if (!(c->morph_channels = channels(m->native_morph_count, keys))) return false;
        c->nmorph = m->native_morph_count;
    }

    r->an = an;
    for (int k = 0; k < keys; k++) {
        r->t = (f32)((f64)k * c->rate / GAME_FPS);
        // Rest weights go in first, so a morph target without an animated weight keeps its rest
        // value; the loop below overwrites the animated ones. 4096 stands for a weight of 1.0.
        for (int q = 0; q < c->nmorph; q++)
            c->morph_channels[q].values[k] = rig_round((f64)m->native_morph_rest[q] * 4096);
        for (int n = 0; c->nmorph && n < g->node_count; n++) {
            const int base = r->morph_base[(size_t)n], wc = r->wchan[(size_t)n];
            // A channel with more weights than the local buffer holds is skipped whole, leaving
            // its targets at rest.
            if (base < 0 || wc < 0 || an->channel[wc].comps > MIVO_MAX_MORPHS) continue;
            f32 w[MIVO_MAX_MORPHS];
            mivo_gltf_sample(&an->channel[wc], r->t, w);
            for (int q = 0; q < an->channel[wc].comps && base + q < c->nmorph; q++)
                c->morph_channels[base + q].values[k] = rig_round((f64)w[q] * 4096);
        }
        for (int gi = 0; gi < ng; gi++) {
            f32 t[3], s[3], e[3];
            mat4 R;
            rig_split(rig_joint_rel(r, r->gnode[gi]), t, s, &R);
            if (gi == 0) {
                for (int a = 0; a < 3; a++) c->channels[a].values[k] = rig_round((f64)t[a] * r->unit / 16);
            } else if (c->trs_channels) {
                for (int a = 0; a < 3; a++) {
                    c->trs_channels[6 * gi + a].values[k] = rig_round((f64)t[a] * r->sigma);
                    c->trs_channels[6 * gi + 3 + a].values[k] = rig_round((f64)s[a] * 4096);
                }
            }
            mivo_euler_from_matrix(R, e);
            for (int a = 0; a < 3; a++) {
                s32 *v = c->channels[3 + 3 * gi + a].values;
                f64 x = e[a];
                // Whole turns towards the previous key, so the angles change continuously.
                if (k > 0) x += std::round((v[k - 1] - x) / TURN) * TURN;
                v[k] = rig_round(x);
            }
        }
    }
    r->an = nullptr;
    // Every channel has at least one key, so the first value exists; the seed keeps its low 16
    // bits.
    for (int i = 0; i < c->nchannels; i++) c->channels[i].seed = (s16)(u16)c->channels[i].values[0];
    return true;
}
