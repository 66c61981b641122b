// sound_prep.cpp -- the sound banks made ahead on a worker (see sound_prep.h).
#include "ui/sound_prep.h"

#include "ui/ui_sounds.h"
#include "util/pool.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <thread>

struct mivo_sound_prep {
    std::thread worker;
    unsigned want = 0;                        // banks asked for
    bool made[MIVO_PREP_BANKS] = {};          // written by the worker, read after the join
    mivo_sound_bank bank[MIVO_PREP_BANKS] = {};
    bool joined = false;
    std::atomic<bool> hurry{false};           // set when the main thread waits for the banks
};

namespace {

// The banks are made on the processors this process may use less the one the main thread keeps
// busy opening the window meanwhile (a thread more would take turns with it), and on all of them
// once the main thread waits for them.
void make_all(mivo_sound_prep *p) {
    const int threads = std::max(1, mivo_pool_usable_processors() - 1);
    if (p->want & (1u << MIVO_PREP_UI))
        p->made[MIVO_PREP_UI] = mivo_ui_sounds_bank(&p->bank[MIVO_PREP_UI], threads, &p->hurry);
    if (p->want & (1u << MIVO_PREP_ANNOUNCER))
        p->made[MIVO_PREP_ANNOUNCER] = mivo_announcer_fallback_bank(&p->bank[MIVO_PREP_ANNOUNCER], threads, &p->hurry);
}

void join(mivo_sound_prep *p) {
    if (p->joined) return;
    p->hurry.store(true);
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

void mivo_sound_prep_wait(mivo_sound_prep *p) {
    if (p) join(p);
}

void mivo_sound_prep_destroy(mivo_sound_prep *p) {
    if (!p) return;
    join(p);
    for (mivo_sound_bank &b : p->bank) mivo_sound_bank_free(&b);
    delete p;
}
