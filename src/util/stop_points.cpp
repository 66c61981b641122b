// stop_points.cpp -- the stop points (see stop_points.h).
#include "util/stop_points.h"

#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

// The stop points this process stops at; empty for none. Process-wide by design: it is the
// process that stops.
char g_stop[128];

}  // namespace

void mivo_stop_point_set(const char *names) { snprintf(g_stop, sizeof g_stop, "%s", names ? names : ""); }

void mivo_stop_point(const char *name) {
    if (!name || !g_stop[0]) return;
    const size_t n = strlen(name);
    for (const char *p = g_stop; *p;) {
        const char *end = strchr(p, ',');
        const size_t len = end ? (size_t)(end - p) : strlen(p);
        if (len == n && memcmp(p, name, n) == 0) {
            g_stop[0] = 0;
            raise(SIGSTOP);
            return;
        }
        p += len + (end ? 1 : 0);
    }
}
