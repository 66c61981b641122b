// stop_points.h -- named moments at which a process stops itself, for tests that stop a run of
// the program at a given moment of a step (two runs at once, a run killed half-way) without
// depending on timing. Nothing happens at a stop point unless a test named it.
#pragma once

// Names the stop points (a comma-separated list) at which this process stops itself (SIGSTOP),
// once: the first of them reached stops it and clears the list. A test so kills a run at a named
// moment of a step, without depending on timing; null clears the list. Process-wide by design:
// it is the process that stops.
void mivo_stop_point_set(const char *names);
// A named moment of a step ("disc extraction", "lock wait", ...): stops the process when it is
// one of those set, else does nothing.
void mivo_stop_point(const char *name);
