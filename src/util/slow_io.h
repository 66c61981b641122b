// slow_io.h -- a simulation of slow storage, switched on by MIVO_SLOW_IO="<MB/s>[,<ms>]".
// Each 1 MiB block of each file name costs once a run, like a cache that never evicts.
// Safe from any thread.
#pragma once

#include "util/types.h"

// Charges a read of n bytes at offset of the named file and sleeps for what it costs;
// returns at once when the simulation is off.
void mivo_slow_io(const char *name, u64 offset, u64 n);
// Charges the read as mivo_slow_io does and answers its cost in microseconds without sleeping.
double mivo_slow_io_cost(const char *name, u64 offset, u64 n);
