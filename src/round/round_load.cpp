// round_load.cpp -- the round loader: a worker thread that prepares the round's song and warms
// the round's files while the loading page is drawn; see setup.h. The worker writes took_us
// before it sets `done` with an atomic exchange, and the main thread reads took_us only after
// the join. When no thread can be made the same work runs inline.
#include "round/setup.h"

#include "format/assets.h"
#include "format/music.h"

#include <chrono>
#include <cstdio>
#include <new>
#include <system_error>
#include <thread>

namespace {

u64 now_us(void) {
    return (u64)std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void work(mivo_round_loader *l) {
    if (l->song >= 0 && l->music) mivo_music_prepare(l->music, l->song);
    for (int i = 0; i < l->file_count; i++)
        if (l->assets) mivo_assets_prefetch(l->assets, l->files[i]);
    l->took_us = now_us() - l->started_us;
    l->done.exchange(true);
}

}  // namespace

void mivo_round_loader_start(mivo_round_loader *l, mivo_assets *assets, mivo_music *music, int song,
                             const char (*files)[MIVO_SETUP_PATH_MAX], int count) {
    if (!l) return;
    mivo_round_loader_join(l);
    l->assets = assets;
    l->music = music;
    l->song = music ? song : -1;
    l->file_count = 0;
    for (int i = 0; files && i < count && i < MIVO_ROUND_FILES; i++)
        snprintf(l->files[l->file_count++], sizeof l->files[0], "%s", files[i]);
    l->done.store(false);
    l->took_us = 0;
    l->started_us = now_us();
    l->running = true;
    std::thread *t = nullptr;
    try {
        t = new (std::nothrow) std::thread(work, l);
    } catch (const std::system_error &) {
        t = nullptr;
    }
    if (!t) {
        work(l);
        l->running = false;
        return;
    }
    l->thread = t;
}

bool mivo_round_loader_done(const mivo_round_loader *l) {
    return !l || !l->running || l->done.load();
}

void mivo_round_loader_join(mivo_round_loader *l) {
    if (!l || !l->running) return;
    if (std::thread *t = (std::thread *)l->thread) {
        if (t->joinable()) t->join();
        delete t;
    }
    l->thread = nullptr;
    l->running = false;
}
