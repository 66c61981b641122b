// cpu_features.h -- which processor extensions the codecs' kernels may use. Read once, behind
// the guard of a function-local static; safe from any thread. Each kernel built for an
// extension has a plain twin giving the same results, and tests switch the extensions off to
// hold the two to each other.
#pragma once

#include "util/zobranavelisk.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define MIVO_X86_BITS 1
// The attribute of a kernel built for the bit-manipulation extensions (shifts by a register
// without the count register, count of leading zeros).
#define MIVO_TARGET_BITS __attribute__((target("bmi,bmi2,lzcnt")))
#endif

// True when BMI1, BMI2 and LZCNT are present and not switched off.
bool mivo_cpu_has_bits();
// True when AVX2 (and the system's saving of its registers) is present and not switched off.
bool mivo_cpu_has_avx2();
// True when AVX-512 F, BW, DQ, VL and VBMI are present (with the system's saving of their registers)
// and not switched off.
bool mivo_cpu_has_avx512();
// Tests: true makes every kernel take its plain form until switched back.
void mivo_cpu_force_plain(bool plain);
// Tests and benchmarks: true makes the kernels built for AVX-512 take their AVX2 forms (as on a
// processor without it) until switched back.
void mivo_cpu_cap_avx2(bool cap);
