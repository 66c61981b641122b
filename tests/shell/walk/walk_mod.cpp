// walk_mod -- writes the glTF files of the sanitizer walk's test mod (tests/shell/walk/mod) into
// a copy of that folder: the mod's dancer, the engine's demo figure in colours of its own, and
// the mod's stage, a floor with a post on it that the file's animation sways.
//
//   mivo_walk_mod <mod folder>     exit status 0 when both files were written
#include "fixtures/glb_writer.h"
#include "fixtures/temp_dir.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The floor (a square of 2 x 2 units at height 0, facing up) under a post (a thin upright
// quad 1.5 units high at the back) that "sway" moves sideways and back in 2 s.
std::vector<u8> stage_glb() {
    glb_writer w;
    const int floor_at = w.floats({-1, 0, -1, -1, 0, 1, 1, 0, 1, 1, 0, -1}, "VEC3", ",\"min\":[-1,0,-1],\"max\":[1,0,1]");
    const int post_at = w.floats({-0.05f, 0, 0, 0.05f, 0, 0, 0.05f, 1.5f, 0, -0.05f, 1.5f, 0}, "VEC3",
                                 ",\"min\":[-0.05,0,0],\"max\":[0.05,1.5,0]");
    const int quad = w.u16s({0, 1, 2, 0, 2, 3}, "SCALAR");
    const int keys = w.floats({0, 1, 2}, "SCALAR", ",\"min\":[0],\"max\":[2]");
    const int sway = w.floats({0, 0, -0.9f, 0.3f, 0, -0.9f, 0, 0, -0.9f}, "VEC3");
    auto n = [](int v) { return std::to_string(v); };
    auto mesh = [&](int at, int material) {
        return "{\"primitives\":[{\"attributes\":{\"POSITION\":" + n(at) + "},\"indices\":" + n(quad) +
               ",\"material\":" + n(material) + "}]}";
    };
    return w.build(",\"scene\":0,\"scenes\":[{\"nodes\":[0]}],"
                   "\"nodes\":[{\"name\":\"floor\",\"mesh\":0,\"children\":[1]},"
                   "{\"name\":\"post\",\"mesh\":1,\"translation\":[0,0,-0.9]}],"
                   "\"meshes\":[" + mesh(floor_at, 0) + "," + mesh(post_at, 1) + "],"
                   "\"materials\":[{\"pbrMetallicRoughness\":{\"baseColorFactor\":[0.3,0.6,0.4,1]},\"doubleSided\":true},"
                   "{\"pbrMetallicRoughness\":{\"baseColorFactor\":[0.9,0.8,0.3,1]},\"doubleSided\":true}],"
                   "\"animations\":[{\"name\":\"sway\",\"channels\":[{\"sampler\":0,\"target\":{\"node\":1,"
                   "\"path\":\"translation\"}}],\"samplers\":[{\"input\":" + n(keys) + ",\"output\":" + n(sway) + "}]}]");
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: mivo_walk_mod <mod folder>\n");
        return 2;
    }
    const std::string dir = argv[1];
    const f32 rgb[3] = {0.6f, 0.3f, 0.8f};
    const f32 facing = 0.7853982f;  // toward the other dancer, as the demo's first dancer stands
    if (!write_file_bytes(dir + "/data/dancers/walk_dancer.glb", glb_demo_dancer(rgb, facing)) ||
        !write_file_bytes(dir + "/walk_stage.glb", stage_glb())) {
        fprintf(stderr, "mivo_walk_mod: cannot write the glTF files into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
