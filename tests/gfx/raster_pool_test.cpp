// The software rasteriser's worker pool where the system starts fewer threads than asked for (a
// process limit): the pool it got is kept from frame to frame, not made again every frame.
#include "gfx/gfx.h"
#include "gfx/gfx_private.h"
#include "fixtures/child.h"
#include "util/pool.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

namespace {

TEST(RasterPool, APoolWithFewerThreadsThanAskedIsKept) {
    const std::string got = run_in_child([] {
        // One process at most for this user: no thread can start. Root passes the limit, so the
        // child first becomes an ordinary user where it can.
        const rlimit one{1, 1};
        if (setrlimit(RLIMIT_NPROC, &one) != 0) return std::string("no limit");
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return std::string("no limit");
        setenv("MIVO_RASTER_THREADS", "4", 1);
        mivo_renderer *r = mivo_gfx_create(64, 64);
        std::string out;
        const mivo_pool *first = nullptr;
        for (int frame = 0; frame < 3; frame++) {
            mivo_gfx_begin(r, 0x102030);
            mivo_poly p{};
            mivo_poly_quad(&p, 4, 4, 60, 60);
            mivo_poly_flat(&p, 255, 0, 0, 10);
            mivo_gfx_submit_front(r, &p);
            mivo_gfx_end(r);
            if (frame == 0) first = r->pool;
            if (mivo_pool_threads(r->pool) != 1) out = "threads started";
            else if (frame > 0) out += r->pool == first ? "kept " : "made again ";
        }
        // (A pool made again shows as another address: the address checker does not hand a
        // freed record out again at once. The child ends without tidying up.)
        return out;
    });
    if (got == "no limit" || got == "threads started") GTEST_SKIP() << "threads cannot be refused here: " << got;
    EXPECT_EQ(got, "kept kept ");
}

}  // namespace
