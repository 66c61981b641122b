// file_writer.cpp -- the writer thread of small whole files: a table of paths, each with the
// text last asked for and the outcome of the last write, under one lock the thread never holds
// while it writes.
#include "util/file_writer.h"

#include "util/zobranavelisk.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>

namespace {

struct file_entry {
    std::string dir, text;  // the text last asked for and its folder
    u64 asked = 0;          // how many texts were asked for
    u64 done = 0;           // the count `asked` had when the last write taken ended
    bool ok = true;         // that write's outcome
    int error = 0;          // and its reason
};

}  // namespace

struct mivo_file_writer {
    std::mutex m;
    std::condition_variable cv;        // a text asked for, a write ended, or the end
    std::map<std::string, file_entry> files;
    bool ending = false;
    std::thread thread;
};

namespace {

// The first path with a text not yet taken, or null.
std::map<std::string, file_entry>::iterator next_due(mivo_file_writer *w) {
    for (auto it = w->files.begin(); it != w->files.end(); ++it)
        if (it->second.done != it->second.asked) return it;
    return w->files.end();
}

void writer_run(mivo_file_writer *w) {
    std::unique_lock<std::mutex> lock(w->m);
    for (;;) {
        auto it = next_due(w);
        if (it == w->files.end()) {
            if (w->ending) return;
            w->cv.wait(lock);
            continue;
        }
        const std::string path = it->first, dir = it->second.dir, text = it->second.text;
        const u64 asked = it->second.asked;
        lock.unlock();
        errno = 0;
        const bool ok = (dir.empty() || mivo_make_dirs(dir.c_str())) &&
                        mivo_write_file_durable(path.c_str(), text.data(), text.size());
        const int error = ok ? 0 : errno;
        lock.lock();
        file_entry &e = w->files[path];
        e.done = asked;
        e.ok = ok;
        e.error = error;
        w->cv.notify_all();
    }
}

}  // namespace

mivo_file_writer *mivo_file_writer_create(void) {
    mivo_file_writer *w = new (std::nothrow) mivo_file_writer();
    if (!w) return nullptr;
    try {
        w->thread = std::thread(writer_run, w);
    } catch (const std::system_error &) {
        delete w;
        return nullptr;
    }
    return w;
}

void mivo_file_writer_destroy(mivo_file_writer *w) {
    if (!w) return;
    {
        std::lock_guard<std::mutex> lock(w->m);
        w->ending = true;
        w->cv.notify_all();
    }
    w->thread.join();
    delete w;
}

bool mivo_file_writer_put(mivo_file_writer *w, const char *dir, const char *path, const void *data, size_t n) {
    if (!w || !path || (!data && n)) return false;
    try {
        std::lock_guard<std::mutex> lock(w->m);
        file_entry &e = w->files[path];
        e.dir = dir ? dir : "";
        e.text.assign((const char *)data, n);
        e.asked++;
        w->cv.notify_all();
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

int mivo_file_writer_state(mivo_file_writer *w, const char *path, int *error) {
    if (error) *error = 0;
    if (!w || !path) return MIVO_FILE_WRITTEN;
    std::lock_guard<std::mutex> lock(w->m);
    auto it = w->files.find(path);
    if (it == w->files.end()) return MIVO_FILE_WRITTEN;
    if (it->second.done != it->second.asked) return MIVO_FILE_WRITING;
    if (it->second.ok) return MIVO_FILE_WRITTEN;
    if (error) *error = it->second.error;
    return MIVO_FILE_NOT_WRITTEN;
}

bool mivo_file_writer_wait(mivo_file_writer *w, int max_ms) {
    if (!w) return true;
    std::unique_lock<std::mutex> lock(w->m);
    auto idle = [w] { return next_due(w) == w->files.end(); };
    // The entry being written has done != asked until it ends: idle means nothing waits or runs.
    if (max_ms < 0) {
        w->cv.wait(lock, idle);
        return true;
    }
    return w->cv.wait_for(lock, std::chrono::milliseconds(max_ms), idle);
}
