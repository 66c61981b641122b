// types.h -- the fixed-width names every module uses, and the printf-format check of the
// log's and the error texts' functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

typedef uint8_t u8;
typedef uint16_t u16;
typedef uint32_t u32;
typedef uint64_t u64;
typedef int8_t s8;
typedef int16_t s16;
typedef int32_t s32;
typedef int64_t s64;
typedef float f32;
typedef double f64;

#define MIVO_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
