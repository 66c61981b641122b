// glTF binaries: read rate of a 10 MB skinned mesh file against tinygltf on the same bytes (ours
// also decodes every accessor into floats; tinygltf only parses and copies), the JSON parser
// against rapidjson on a 2 MB glTF-like text, and the build time of a dancer of 128 joints,
// 60,000 vertices and 84 clips. "bytes" is the input size, so bytes_per_second is the rate.
#include "model/gltf_dancer.h"
#include "model/json.h"

#include "bench_ratio.h"
#include "fixtures/glb_writer.h"

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <tiny_gltf.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// Writes skinned glTF files and a JSON text in memory from fixed seeds and patterns, then times
// readers over those same bytes. Each input is a function-local static, so its making stays
// outside the timed loops and reruns share it. Our reader stores its time per iteration under a
// key ("glb" or "json"), and the library benchmarks report their ratio under that key, so ours has
// to run first. The dancer build stands apart: it parses its own file once and times only the
// conversion.
std::string n(int v) { return std::to_string(v); }

// A skinned mesh of `verts` vertices over `joints` chained joints and `anims` one-second
// animations turning every joint (each joint one rotation channel of 31 keys).
std::vector<u8> skinned_file(int verts, int joints, int anims) {
    // A fixed seed, and braced lists that evaluate left to right, keep the random draws in one
    // sequence, so each run measures the same file.
    std::mt19937 rng(7);
    std::uniform_real_distribution<f32> u(-1, 1);
    glb_writer w;
    std::vector<f32> pos, nrm, uv, wt;
    std::vector<u16> jn;
    std::vector<u32> idx;
    for (int i = 0; i < verts; i++) {
        pos.insert(pos.end(), {u(rng), u(rng) + (f32)(i % joints) * 0.1f, u(rng)});
        nrm.insert(nrm.end(), {0, 1, 0});
        uv.insert(uv.end(), {(u(rng) + 1) / 2, (u(rng) + 1) / 2});
        // Each vertex hangs on two neighbouring joints, wrapping at the end: with 64 joints,
        // vertex 63 takes joints 63 and 0. These numbers index the skin's joint list, not the
        // nodes. The two spare slots name joint 0 and get weight 0 below.
        const u16 a = (u16)(i % joints), b = (u16)((i + 1) % joints);
        jn.insert(jn.end(), {a, b, 0, 0});
        // x runs through 0, 0.25, 0.5 and 0.75, and the pair 1 - x and x always sums to 1. Every
        // fourth vertex therefore follows one joint alone, while the others blend two.
        const f32 x = (f32)(i % 4) / 4;
        wt.insert(wt.end(), {1 - x, x, 0, 0});
    }
    // Triangles share no vertices: 150,000 vertices give 50,000 triangles. One or two vertices
    // left over at the end stay unindexed.
    for (int i = 0; i + 2 < verts; i += 3) idx.insert(idx.end(), {(u32)i, (u32)i + 1, (u32)i + 2});
    // The returned numbers are accessor indices, spliced into the JSON at the end, so each must
    // stay paired with its own attribute name there.
    const int p = w.floats(pos, "VEC3"), nm = w.floats(nrm, "VEC3"), t = w.floats(uv, "VEC2");
    const int j = w.u16s(jn, "VEC4"), ww = w.floats(wt, "VEC4"), ix = w.u32s(idx, "SCALAR");
    std::vector<f32> ibm;
    // glTF matrices are column-major, so the translation is in elements 12 to 14: joint 10 gets y
    // = -1.0.
    for (int k = 0; k < joints; k++)
        ibm.insert(ibm.end(), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -0.1f * (f32)k, 0, 1});
    const int ib = w.floats(ibm, "MAT4");
    std::vector<f32> times, rots;
    // Counting to 30 inclusive gives 31 keys, the last at exactly one second.
    for (int k = 0; k <= 30; k++) {
        times.push_back((f32)k / 30);
        // a is half the turn, as a quaternion about x is (sin a, 0, 0, cos a). Key 30 has a = 1.5,
        // a turn of 3 radians, and every key has unit length.
        const f32 a = 0.05f * (f32)k;
        rots.insert(rots.end(), {std::sin(a), 0, 0, std::cos(a)});
    }
    const int ti = w.floats(times, "SCALAR"), ro = w.floats(rots, "VEC4");
    // The body takes node 0, which shifts the joints by one: joint k is node k + 1 and its child
    // is node k + 2. The last joint has no child.
    std::string nodes = "{\"name\":\"body\",\"mesh\":0,\"skin\":0}", skin;
    for (int k = 0; k < joints; k++) {
        nodes += ",{\"name\":\"joint" + n(k) + "\",\"translation\":[0,0.1,0]" +
                 (k + 1 < joints ? ",\"children\":[" + n(k + 2) + "]" : "") + "}";
        if (k) skin += ',';
        skin += n(k + 1);
    }
    std::string an;
    // Every channel of every clip points at the same two accessors, so more clips add JSON text
    // but no binary data.
    for (int a = 0; a < anims; a++) {
        std::string ch;
        for (int k = 0; k < joints; k++)
            ch += std::string(k ? "," : "") + "{\"sampler\":0,\"target\":{\"node\":" + n(k + 1) + ",\"path\":\"rotation\"}}";
        an += std::string(a ? "," : "") + "{\"name\":\"clip" + n(a) + "\",\"channels\":[" + ch +
              "],\"samplers\":[{\"input\":" + n(ti) + ",\"output\":" + n(ro) + "}]}";
    }
    // The scene lists only nodes 0 and 1, the body and the first joint; the other joints are
    // reached through the children chain. With no animations the key is left out, since glTF does
    // not allow an empty array there.
    return w.build(",\"scene\":0,\"scenes\":[{\"nodes\":[0,1]}],\"nodes\":[" + nodes + "],\"skins\":[{\"joints\":[" +
                   skin + "],\"inverseBindMatrices\":" + n(ib) + "}],\"meshes\":[{\"primitives\":[{\"attributes\":"
                   "{\"POSITION\":" + n(p) + ",\"NORMAL\":" + n(nm) + ",\"TEXCOORD_0\":" + n(t) +
                   ",\"JOINTS_0\":" + n(j) + ",\"WEIGHTS_0\":" + n(ww) + "},\"indices\":" + n(ix) + "}]}]" +
                   (anims ? ",\"animations\":[" + an + "]" : ""));
}

const std::vector<u8> &big_file() {
    // Vertex data takes 56 bytes and its index 4, so 150,000 vertices make 9 MB before the JSON.
    static const std::vector<u8> f = skinned_file(150000, 64, 4);  // about 10 MB
    return f;
}

// A glTF-like JSON text of about 2 MB: many nodes with names, numbers and nested arrays.
const std::string &big_json() {
    static const std::string s = [] {
        std::string t = "{\"asset\":{\"version\":\"2.0\"},\"nodes\":[";
        // Node 100 gets translation [3.25,-1.5e-3,100] and mesh 9, which mixes fractions,
        // exponents and integers. The tag b\"c holds an escaped quote, so a parser cannot take
        // every string as a plain run of bytes.
        for (int i = 0; i < 12000; i++)
            t += std::string(i ? "," : "") + "{\"name\":\"node_" + n(i) + "\",\"translation\":[" + n(i % 97) +
                 ".25,-1.5e-3," + n(i) + "],\"rotation\":[0,0.7071068,0,0.7071068],\"mesh\":" + n(i % 13) +
                 ",\"extras\":{\"flag\":true,\"none\":null,\"tags\":[\"a\",\"b\\\"c\"]}}";
        return t + "]}";
    }();
    return s;
}

// Returning true tells tinygltf that the image was handled, so loading goes on without pixels.
bool no_images(tinygltf::Image *, const int, std::string *, std::string *, int, int, const unsigned char *, int, void *) {
    return true;
}

// tinygltf's read of the file (pictures are not decoded: ours only copies them).
tinygltf::Model tinygltf_read(benchmark::State &state, const std::vector<u8> &f) {
    tinygltf::TinyGLTF loader;
    loader.SetImageLoader(no_images, nullptr);
    tinygltf::Model m;
    std::string err, warn;
    // tinygltf takes the length as an unsigned int, so the input must stay below 4 GiB.
    if (!loader.LoadBinaryFromMemory(&m, &err, &warn, f.data(), (unsigned)f.size())) state.SkipWithError(err.c_str());
    return m;
}

void BM_GlbRead_Mivo(benchmark::State &state) {
    const std::vector<u8> &f = big_file();
    iteration_clock clock;
    for (auto _ : state) {
        mivo_gltf g;
        char err[128];
        if (!mivo_gltf_read(&g, f.data(), f.size(), err, sizeof err)) state.SkipWithError(err);
        benchmark::DoNotOptimize(g.mesh);
        // Freeing is inside the timed loop, to match tinygltf's model, which is destroyed at the
        // end of each iteration.
        mivo_gltf_free(&g);
    }
    keep_ours("glb", clock.per_iteration(state));
    state.SetBytesProcessed((s64)state.iterations() * (s64)f.size());
    state.counters["bytes"] = (double)f.size();
}

void BM_GlbRead_Tinygltf(benchmark::State &state) {
    const std::vector<u8> &f = big_file();
    iteration_clock clock;
    for (auto _ : state) {
        const tinygltf::Model m = tinygltf_read(state, f);
        benchmark::DoNotOptimize(m.meshes.data());
    }
    report_ratio(state, "glb", clock.per_iteration(state));
    state.SetBytesProcessed((s64)state.iterations() * (s64)f.size());
}

// tinygltf and then what its users do to get the same plain arrays: every primitive attribute
// and index list decoded to floats.
void BM_GlbReadDecode_Tinygltf(benchmark::State &state) {
    const std::vector<u8> &f = big_file();
    iteration_clock clock;
    for (auto _ : state) {
        const tinygltf::Model m = tinygltf_read(state, f);
        // Declared inside the loop, so allocating and releasing the decoded arrays counts towards
        // the time, as it does for our reader.
        std::vector<std::vector<f32>> arrays;
        for (const tinygltf::Mesh &me : m.meshes)
            for (const tinygltf::Primitive &p : me.primitives) {
                std::vector<int> acc;
                for (const auto &[name, a] : p.attributes) acc.push_back(a);
                // This needs an indexed primitive, which skinned_file always writes. Without
                // indices tinygltf leaves -1 here, which is no valid subscript.
                acc.push_back(p.indices);
                for (int a : acc) {
                    const tinygltf::Accessor &ac = m.accessors[(size_t)a];
                    const tinygltf::BufferView &bv = m.bufferViews[(size_t)ac.bufferView];
                    const int comps = tinygltf::GetNumComponentsInType((u32)ac.type);
                    const int cs = tinygltf::GetComponentSizeInBytes((u32)ac.componentType);
                    // For a view without a stride of its own, ByteStride gives the packed element
                    // size, so both layouts go through the same loop.
                    const size_t stride = (size_t)ac.ByteStride(bv);
                    // Only buffer 0 is read, which suits a GLB with its single binary chunk. View
                    // and accessor offsets add up.
                    const u8 *base = m.buffers[0].data.data() + bv.byteOffset + ac.byteOffset;
                    std::vector<f32> out(ac.count * (size_t)comps);
                    for (size_t i = 0; i < ac.count; i++)
                        for (int k = 0; k < comps; k++) {
                            // For positions with a stride of 12, component 1 of element 2 is at
                            // byte 2 * 12 + 4 = 28 and lands in out[7].
                            const u8 *q = base + i * stride + (size_t)(k * cs);
                            f32 v;
                            // 5126 and 5123 are glTF's codes for float and unsigned short.
                            // Anything else is read as a 32-bit integer, here the index list,
                            // whose values up to 149,999 a float holds exactly. The memcpy avoids
                            // an unaligned float read.
                            if (ac.componentType == 5126) memcpy(&v, q, 4);
                            else if (ac.componentType == 5123) v = rd16(q);
                            else v = (f32)rd32(q);
                            out[i * (size_t)comps + (size_t)k] = v;
                        }
                    arrays.push_back(std::move(out));
                }
            }
        benchmark::DoNotOptimize(arrays.data());
    }
    report_ratio(state, "glb", clock.per_iteration(state));
    state.SetBytesProcessed((s64)state.iterations() * (s64)f.size());
}

void BM_JsonParse_Mivo(benchmark::State &state) {
    const std::string &t = big_json();
    iteration_clock clock;
    for (auto _ : state) {
        jparser j;
        if (!jparse_object(&j, t.data(), t.size())) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(j.v);
        jfree(&j);
    }
    keep_ours("json", clock.per_iteration(state));
    state.SetBytesProcessed((s64)state.iterations() * (s64)t.size());
}

void BM_JsonParse_Rapidjson(benchmark::State &state) {
    const std::string &t = big_json();
    iteration_clock clock;
    for (auto _ : state) {
        rapidjson::Document d;
        // This form of Parse leaves the text unchanged, as it must, because every iteration reads
        // the same string. The document's tree is released at the end of the iteration, within the
        // timing, like jfree in our loop.
        d.Parse(t.data(), t.size());
        if (d.HasParseError()) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(&d);
    }
    report_ratio(state, "json", clock.per_iteration(state));
    state.SetBytesProcessed((s64)state.iterations() * (s64)t.size());
}

// 128 joints, 60,000 vertices (smooth: blend nodes too) and 84 clips, each its own animation.
void BM_DancerBuild(benchmark::State &state) {
    // The library may call this function several times while it settles the iteration count; the
    // static keeps the file from being rebuilt each time.
    static const std::vector<u8> f = skinned_file(60000, 128, MIVO_DANCER_CLIP_SLOTS);
    mivo_gltf g;
    char err[128];
    if (!mivo_gltf_read(&g, f.data(), f.size(), err, sizeof err)) {
        state.SkipWithError(err);
        return;
    }
    mivo_dancer_gltf_opts o{};
    o.unit = 100;
    o.smooth = true;
    // Zero, which o{} leaves in each slot, would be a valid animation index, so every slot is set
    // to -1.
    for (int &s : o.slot_anim) s = -1;
    std::unique_ptr<mivo_mesh> m(new mivo_mesh());
    std::unique_ptr<mivo_anim> a(new mivo_anim());
    for (auto _ : state) {
        if (!mivo_dancer_from_gltf(m.get(), a.get(), &g, &o, err, sizeof err)) state.SkipWithError(err);
        benchmark::DoNotOptimize(m->native_faces);
        // Mesh and animation are filled again by the next iteration, so their contents must be
        // freed first. The pause keeps that out of the build time.
        state.PauseTiming();
        mivo_mesh_free(m.get());
        mivo_anim_free(a.get());
        state.ResumeTiming();
    }
    mivo_gltf_free(&g);
}

} // namespace

// Benchmarks run in registration order by default, so each of ours stands before the library runs
// that are compared with it.
BENCHMARK(BM_GlbRead_Mivo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlbRead_Tinygltf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlbReadDecode_Tinygltf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonParse_Mivo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonParse_Rapidjson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DancerBuild)->Unit(benchmark::kMillisecond);
