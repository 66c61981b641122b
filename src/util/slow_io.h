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

// One simulation with its own table; the run's own is made from MIVO_SLOW_IO on the first
// charge. A separate one charges nothing to the run's, so a caller can weigh reads apart.
typedef struct mivo_slow_io_sim mivo_slow_io_sim;
// A simulation for a setting "<MB/s>[,<ms>]"; null when the setting leaves it off (missing, not
// a number, a rate not above 0) or memory is short.
mivo_slow_io_sim *mivo_slow_io_sim_create(const char *setting);
void mivo_slow_io_sim_destroy(mivo_slow_io_sim *s);
// Charges a read to s and answers its cost in microseconds; 0 for a null simulation.
double mivo_slow_io_sim_cost(mivo_slow_io_sim *s, const char *name, u64 offset, u64 n);
