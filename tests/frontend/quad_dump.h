// quad_dump.h -- a recording renderer for painter tests: the polygons a call submits, read back
// from the renderer's polygon dump in submission order.
#pragma once

#include "gfx/gfx.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

// One polygon as record_quads parses it from a dump line tagged "P"; corners the polygon does not
// have stay zero.
struct quad_seen {
    u32 tex, row;
    int blend, n;
    f32 x[4], y[4], u[4], v[4];
    u32 rgb[4];
    int depth;
};

inline std::vector<quad_seen> record_quads(mivo_renderer *r, const std::function<void()> &draw) {
    char *buf = nullptr;
    size_t len = 0;
    mivo_gfx_poly_dump = open_memstream(&buf, &len);
    mivo_gfx_begin(r, 0);
    draw();
    // Closing the stream brings buf and len up to date, so it has to come before they are read;
    // the pointer is then cleared so that nothing later writes to a closed stream.
    std::fclose(mivo_gfx_poly_dump);
    mivo_gfx_poly_dump = nullptr;
    mivo_gfx_end(r);
    std::vector<quad_seen> out;
    std::istringstream in(std::string(buf, len));
    std::free(buf);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream l(line);
        std::string tag;
        quad_seen q{};
        if (!(l >> tag) || tag != "P") continue;
        l >> q.tex >> q.row >> q.blend >> q.n;
        for (int k = 0; k < q.n && k < 4; k++) {
            std::string col;
            l >> q.x[k] >> q.y[k] >> q.u[k] >> q.v[k] >> col;
            // The colour is hexadecimal text, so it is read as a word first: "ff8000" becomes
            // 0xFF8000.
            q.rgb[k] = (u32)std::stoul(col, nullptr, 16);
        }
        l >> q.depth;
        out.push_back(q);
    }
    return out;
}
