// cpu_features.cpp -- the processor's extensions, read once, and the tests' switch to the
// plain kernels.
#include "pack/cpu_features.h"

#include <atomic>

#ifdef MIVO_X86_BITS
#include <cpuid.h>
#endif

namespace {

std::atomic<bool> force_plain{false}, cap_avx2{false};

bool bits_present() {
#ifdef MIVO_X86_BITS
    // Asked of the processor itself: not every compiler's feature query knows LZCNT. BMI1
    // and BMI2 are bits 3 and 8 of leaf 7's EBX, LZCNT bit 5 of leaf 0x80000001's ECX.
    static const bool yes = [] {
        unsigned a = 0, b = 0, c = 0, d = 0;
        if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
        bool bmi = (b >> 3 & 1) && (b >> 8 & 1);
        if (!__get_cpuid(0x80000001u, &a, &b, &c, &d)) return false;
        return bmi && (c >> 5 & 1);
    }();
    return yes;
#else
    return false;
#endif
}

bool avx2_present() {
#ifdef MIVO_X86_BITS
    // The compiler's query also checks that the system saves the wide registers.
    static const bool yes = __builtin_cpu_supports("avx2") != 0;
    return yes;
#else
    return false;
#endif
}

bool avx512_present() {
#ifdef MIVO_X86_BITS
    static const bool yes = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl") &&
                            __builtin_cpu_supports("avx512vbmi");
    return yes;
#else
    return false;
#endif
}

}  // namespace

bool mivo_cpu_has_bits() { return bits_present() && !force_plain.load(std::memory_order_relaxed); }

bool mivo_cpu_has_avx2() { return avx2_present() && !force_plain.load(std::memory_order_relaxed); }

bool mivo_cpu_has_avx512() {
    return avx512_present() && !force_plain.load(std::memory_order_relaxed) && !cap_avx2.load(std::memory_order_relaxed);
}

void mivo_cpu_force_plain(bool plain) { force_plain.store(plain, std::memory_order_relaxed); }

void mivo_cpu_cap_avx2(bool cap) { cap_avx2.store(cap, std::memory_order_relaxed); }
