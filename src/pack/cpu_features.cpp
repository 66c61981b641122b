// cpu_features.cpp -- the processor's extensions, read once, and the tests' switch to the
// plain kernels.
#include "pack/cpu_features.h"

#include <atomic>

namespace {

std::atomic<bool> force_plain{false};

bool bits_present() {
#ifdef MIVO_X86_BITS
    static const bool yes = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
               __builtin_cpu_supports("lzcnt");
    }();
    return yes;
#else
    return false;
#endif
}

}  // namespace

bool mivo_cpu_has_bits() { return bits_present() && !force_plain.load(std::memory_order_relaxed); }

void mivo_cpu_force_plain(bool plain) { force_plain.store(plain, std::memory_order_relaxed); }
