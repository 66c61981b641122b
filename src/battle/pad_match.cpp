// pad_match.cpp -- the pad bit map, the history ring and the step matcher.
#include "battle/pad_match.h"

#include <algorithm>

#include "util/input_codes.h"

namespace {

// Bits are tested row by row, so a pressed button without a row here adds nothing to the console
// word.
const struct { u32 game; u16 psx; } PAD_MAP[] = {
    {MIVO_PAD_UP, MIVO_PSX_UP},         {MIVO_PAD_RIGHT, MIVO_PSX_RIGHT},
    {MIVO_PAD_DOWN, MIVO_PSX_DOWN},     {MIVO_PAD_LEFT, MIVO_PSX_LEFT},
    {MIVO_PAD_START, MIVO_PSX_START},   {MIVO_PAD_SELECT, MIVO_PSX_SELECT},
    {MIVO_PAD_TRIANGLE, MIVO_PSX_TRIANGLE}, {MIVO_PAD_CIRCLE, MIVO_PSX_CIRCLE},
    {MIVO_PAD_CROSS, MIVO_PSX_CROSS},   {MIVO_PAD_SQUARE, MIVO_PSX_SQUARE},
    {MIVO_PAD_L2, MIVO_PSX_L2},
};


}  // namespace

u16 mivo_pad_to_psx(u32 bits) {
    u16 out = 0;
    for (const auto &m : PAD_MAP)
        if (bits & m.game) out |= m.psx;
    return out;
}

void mivo_pad_history_init(mivo_pad_history *h) {
    if (h) *h = {};
}

// The cursor names the newest entry, and a cursor outside the ring restarts at 0. Rise and fall
// are taken against the previous push, so prev may change only after the entry is written: 0x1010
// after 0x1000 stores rise 0x0010 and fall 0.
void mivo_pad_push(mivo_pad_history *h, u16 held) {
    if (!h) return;
    h->cursor = h->cursor >= MIVO_PAD_RING_LEN - 1 || h->cursor < 0 ? 0 : h->cursor + 1;
    h->ring[h->cursor] = {held, (u16)(held & ~h->prev), (u16)(h->prev & ~held)};
    h->prev = held;
}

int mivo_match_progress(const mivo_pad_history *h, const mivo_steps *steps, int frames) {
    if (!h || !steps || frames <= 0) return 0;
    frames = std::min(frames, (int)MIVO_PAD_RING_LEN);
    int len = std::min((int)steps->len, (int)MIVO_STEPS_MAX);
    int pos = 0;
    // Oldest to newest, the index stepping forward around the ring.
    int at = (h->cursor - (frames - 1)) % MIVO_PAD_RING_LEN;
    // The remainder keeps the sign in C++: cursor 3 with 10 frames gives -6, which becomes entry
    // 144 of 150.
    if (at < 0) at += MIVO_PAD_RING_LEN;
    for (int n = 0; n < frames && pos < len; n++) {
        const mivo_pad_entry &e = h->ring[at];
        if (++at == MIVO_PAD_RING_LEN) at = 0;
        // Releases count too: letting go of up while right stays held leaves 0x2000, which matches
        // step 0x20.
        u16 edges = e.rise | e.fall;
        // A step counts on a tick where the pad changed and exactly its buttons are held then.
        if ((edges & MIVO_PSX_DIRS) && (e.held & MIVO_PSX_DIRS) >> 8 == steps->step[pos]) pos++;
        // Directions shift to 0x10..0xF0 and faces to 1..15, so the two kinds never collide. The
        // direction test may just have advanced pos, so the length is checked again; one tick can
        // complete a direction step and the face step after it.
        if (pos < len && (edges & MIVO_PSX_FACES) && (e.held & MIVO_PSX_FACES) >> 4 == steps->step[pos]) pos++;
    }
    return pos;
}

bool mivo_match_sequence(const mivo_pad_history *h, const mivo_steps *steps, int frames) {
    // Progress stops at MIVO_STEPS_MAX, so a longer stored length never counts as complete.
    return steps && steps->len && mivo_match_progress(h, steps, frames) >= steps->len;
}

int mivo_matcher_find(const mivo_pad_history *h, const mivo_match_set *set, const u8 *slot_mask, int face,
                      int frames) {
    if (!h || !set || !slot_mask) return -1;
    // Lower slots win over higher ones, and within a slot the record order decides.
    for (int s = 0; s < MIVO_MATCH_SLOTS; s++) {
        const mivo_match_slot &slot = set->slot[s];
        if (!(slot_mask[s] & face) || !slot.present) continue;
        int count = std::clamp(slot.count, 0, (int)MIVO_MATCH_RECS);
        for (int r = 0; r < count; r++) {
            const mivo_match_rec &rec = slot.rec[r];
            if (rec.steps.len && mivo_match_progress(h, &rec.steps, frames) >= rec.steps.len) return rec.code;
        }
    }
    return -1;
}
