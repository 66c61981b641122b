// sound_prep.cpp -- the sound banks made ahead on a worker (see sound_prep.h).
#include "ui/sound_prep.h"

#include "ui/ui_sounds.h"

#include <new>
#include <thread>

struct mivo_sound_prep {
    std::thread worker;
    unsigned want = 0;                        // banks asked for
    bool made[MIVO_PREP_BANKS] = {};          // written by the worker, read after the join
    mivo_sound_bank bank[MIVO_PREP_BANKS] = {};
    bool joined = false;
};

namespace {

void make_all(mivo_sound_prep *p) {
    if (p->want & (1u << MIVO_PREP_UI)) p->made[MIVO_PREP_UI] = mivo_ui_sounds_bank(&p->bank[MIVO_PREP_UI]);
    if (p->want & (1u << MIVO_PREP_ANNOUNCER))
        p->made[MIVO_PREP_ANNOUNCER] = mivo_announcer_fallback_bank(&p->bank[MIVO_PREP_ANNOUNCER]);
}

void join(mivo_sound_prep *p) {
    if (p->joined) return;
    p->worker.join();
    p->joined = true;
}

}  // namespace

mivo_sound_prep *mivo_sound_prep_start(unsigned want) {
    want &= (1u << MIVO_PREP_BANKS) - 1;
    if (!want) return nullptr;
    mivo_sound_prep *p = new (std::nothrow) mivo_sound_prep;
    if (!p) return nullptr;
    p->want = want;
    try {
        p->worker = std::thread(make_all, p);
    } catch (...) {
        delete p;
        return nullptr;
    }
    return p;
}

bool mivo_sound_prep_take(mivo_sound_prep *p, mivo_sound_prep_bank bank, mivo_sound_bank *out) {
    if (!p || !out || bank < 0 || bank >= MIVO_PREP_BANKS) return false;
    join(p);
    if (!p->made[bank]) return false;
    *out = p->bank[bank];
    p->bank[bank] = mivo_sound_bank{};
    p->made[bank] = false;
    return true;
}

void mivo_sound_prep_destroy(mivo_sound_prep *p) {
    if (!p) return;
    join(p);
    for (mivo_sound_bank &b : p->bank) mivo_sound_bank_free(&b);
    delete p;
}
