// script_limits.h -- charging the work of every standard library call to a script state's
// instruction budget (string functions by their sizes, patterns by their worst case, table
// functions by the lengths they read, collections by the heap, compiling by the source's size).
// Installed by mivo_script_create; main thread only.
#pragma once

#include "util/zobranavelisk.h"

struct lua_State;

// Charges work done in C for the call running in L (a state of script.h's) as instructions;
// raises the budget error once the budget or the time is spent. Nothing for a state made
// elsewhere. Kept by the script runtime (script.cpp), which owns the budget.
void mivo_script_spend(lua_State *L, u64 instructions);

// Makes every C function of the fresh state's libraries a charging closure.
void mivo_script_limit_libraries(lua_State *L);
// Charges the compiling of `bytes` bytes of source, as load does for the chunks it is given.
void mivo_script_charge_source(lua_State *L, u64 bytes);
// An upper estimate of the character tests the pattern matcher may make matching pattern p (m
// bytes) in a subject of n bytes, tried from every start unless anchored; plain: a plain find.
double mivo_pattern_work(const char *p, size_t m, size_t n, bool anchored, bool plain);
