// owned.h -- a block from mivo_alloc that belongs to one scope: it is freed when the scope
// ends unless release() hands it on. Lets readers fail at any point without leaking.
#pragma once

#include "util/zobranavelisk.h"

#include <memory>

template <class T>
struct mivo_owned {
    T *p = nullptr;  // the block, or null

    mivo_owned() = default;
    explicit mivo_owned(T *q) : p(q) {}
    ~mivo_owned() { mivo_free(p); }
    mivo_owned(const mivo_owned &) = delete;
    mivo_owned &operator=(const mivo_owned &) = delete;

    // Allocates room for n elements (old block freed); false when the allocator fails or
    // n * sizeof(T) would wrap.
    bool alloc(size_t n) {
        mivo_free(p);
        p = nullptr;
        if (n > (size_t)-1 / sizeof(T)) return false;
        p = (T *)mivo_alloc(n * sizeof(T));
        return p != nullptr;
    }
    // The same, zero-filled.
    bool calloc(size_t n) {
        mivo_free(p);
        p = (T *)mivo_calloc(n, sizeof(T));
        return p != nullptr;
    }
    // Grows or shrinks to n elements keeping the contents; on failure the old block stays.
    bool resize(size_t n) {
        if (n > (size_t)-1 / sizeof(T)) return false;
        T *q = (T *)mivo_realloc(p, n * sizeof(T));
        if (!q) return false;
        p = q;
        return true;
    }
    // Hands the block to the caller, who frees it with mivo_free.
    T *release() {
        T *q = p;
        p = nullptr;
        return q;
    }
    T &operator[](size_t i) const { return p[i]; }
    T *get() const { return p; }
};

// Frees with mivo_free, so that a std::unique_ptr (movable, storable in containers) can hold a
// block from mivo_alloc.
struct mivo_free_op {
    void operator()(void *p) const { mivo_free(p); }
};
template <class T>
using mivo_unique = std::unique_ptr<T, mivo_free_op>;
