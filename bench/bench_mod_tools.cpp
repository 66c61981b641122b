// bench_mod_tools.cpp -- the play key over 16 mods and the check of a 2,048-file mod, each
// against zlib's crc32 reading and hashing the same files; the load of an own stage (glTF mesh,
// 32 pictures, a 120 s animation) against libpng decoding the same 32 pictures.
#include "fixtures/glb_writer.h"
#include "gfx/gfx.h"
#include "model/model_check.h"
#include "model/own_stage.h"
#include "pack/png.h"
#include "script/content.h"
#include "script/mod_check.h"
#include "script/mods.h"
#include "script/play_key.h"
#include "script/script.h"

#include "bench_ratio.h"

#include <benchmark/benchmark.h>
#include <png.h>
#include <zlib.h>

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// mkdtemp fills in the X's of tmpl in place, so it has to be a writable array, and the answer is
// copied into a string before that array goes out of scope. On failure the callers build their
// files straight in /tmp.
std::string make_root() {
    char tmpl[] = "/tmp/bench_mod_tools_XXXXXX";
    const char *d = mkdtemp(tmpl);
    return d ? d : "/tmp";
}

void put(const std::string &path, const std::string &text) {
    mivo_make_parents(path.c_str());
    mivo_write_file(path.c_str(), text.data(), text.size(), false);
}

void put_bytes(const std::string &path, const std::vector<u8> &b) {
    mivo_make_parents(path.c_str());
    mivo_write_file(path.c_str(), b.data(), b.size(), false);
}

// Every regular file below dir.
void list_files(const std::string &dir, std::vector<std::string> *out) {
    DIR *d = opendir(dir.c_str());
    if (!d) return;
    while (dirent *e = readdir(d)) {
        // Skips "." and "..", without which the recursion would never end, and hidden entries with
        // them.
        if (e->d_name[0] == '.') continue;
        std::string p = dir + "/" + e->d_name;
        struct stat st;
        // lstat looks at a link itself, not its target, so a symbolic link is neither a folder nor
        // a regular file here and cannot lead the walk into a loop.
        if (lstat(p.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) list_files(p, out);
        else if (S_ISREG(st.st_mode)) out->push_back(p);
    }
    closedir(d);
}

// Runs one checksum through all the files: the call with a null buffer gives zlib's starting value
// and each file continues from the last. A file that cannot be read leaves the checksum as it was.
// Each file is read afresh, so the time covers reading as well as hashing.
uLong crc_files(const std::vector<std::string> &files) {
    uLong c = crc32(0, nullptr, 0);
    for (const std::string &f : files) {
        blob b{};
        if (blob_read_file(&b, f.c_str())) c = crc32(c, b.data, (uInt)b.size);
        blob_free(&b);
    }
    return c;
}

// 16 mods, each with a roster, 8 dancer files and 4 stage files changing what the key counts.
const std::string &mods_root() {
    // The lambda runs on the first call alone, so both play key benchmarks share one tree and
    // neither builds it again when the library calls it repeatedly to settle the iteration count.
    static std::string root = [] {
        std::string r = make_root();
        put(r + "/engine/data/roster.mvdt", "[dancers: code base]\nANN -\n");
        for (int m = 0; m < 16; m++) {
            std::string mod = r + "/mods/m" + std::to_string(m);
            put(mod + "/mod.mvdt", "[mod]\norder = " + std::to_string(m) + "\n");
            put(mod + "/data/roster.mvdt", "[dancers: code base]\nANN -\nB" + std::to_string(m) + " ANN\n");
            for (int d = 0; d < 8; d++) {
                std::string text = "[dancer]\nneeds_unlock = " + std::to_string(m + d) + "\ntexture = \"x.png\"\n[moveset]\n";
                for (int k = 0; k < 40; k++) text += "m" + std::to_string(k) + " = " + std::to_string(k) + " 2 3 \"a\"\n";
                text += "[rules: a b c]\n";
                for (int k = 0; k < 40; k++) text += std::to_string(k) + " x \"y\"\n";
                // Numbering by m * 8 + d keeps the names distinct across mods: mod 2 writes d16 to
                // d23. The stages do the same with m * 4 + s.
                put(mod + "/data/dancers/d" + std::to_string(m * 8 + d) + ".mvdt", text);
            }
            for (int s = 0; s < 4; s++)
                put(mod + "/data/stages/s" + std::to_string(m * 4 + s) + ".mvdt",
                    "[stage]\nversus = 1\n[chart: beat move]\n1 up\n2 down\n");
        }
        // These settings hold for the whole process, so they belong to the one-time build, and a
        // benchmark that calls mivo_play_key has to call mods_root() first.
        setenv("MIVO_MODS", (r + "/mods").c_str(), 1);
        mivo_modfiles_set_dirs("", (r + "/data/").c_str());
        mivo_content_set_engine_scripts((r + "/engine").c_str());
        mivo_modfiles_reset();
        return r;
    }();
    return root;
}

void BM_PlayKey16Mods(benchmark::State &state) {
    mods_root();
    iteration_clock clock;
    for (auto _ : state) benchmark::DoNotOptimize(mivo_play_key());
    // The name has to match the one BM_Crc32PlayKeyFiles gives report_ratio. Benchmarks run in the
    // order they are registered, so this time is taken before the comparison.
    keep_ours("play_key", clock.per_iteration(state));
}
// Wall-clock time is used because waiting for the disk does not show up in CPU time.
BENCHMARK(BM_PlayKey16Mods)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Crc32PlayKeyFiles(benchmark::State &state) {
    std::vector<std::string> files;
    // The walk is done once, outside the loop, so only reading and hashing are measured. The list
    // holds 16 x 14 = 224 files: mod.mvdt, the roster, 8 dancers and 4 stages for each mod. The
    // engine's own roster lies outside /mods and is not in it.
    list_files(mods_root() + "/mods", &files);
    iteration_clock clock;
    for (auto _ : state) benchmark::DoNotOptimize(crc_files(files));
    report_ratio(state, "play_key", clock.per_iteration(state));
}
BENCHMARK(BM_Crc32PlayKeyFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

// A mod of 2,048 files: pictures, data files, scripts and carried files.
const std::string &big_mod() {
    static std::string dir = [] {
        std::string r = make_root() + "/mod";
        put(r + "/mod.mvdt", "[mod]\nname = \"Big\"\nauthor = \"A\"\nlicense = \"CC0\"\n[credits: what who license]\nall \"A\" CC0\n");
        // Starting at 1 leaves room for mod.mvdt: 2,047 files from the loop and that one make
        // 2,048. The remainder of i picks the kind, giving 511 pictures and 512 each of the other
        // three.
        for (int i = 1; i < 2048; i++) {
            std::string n = std::to_string(i);
            switch (i % 4) {
            case 0: put(r + "/textures/t" + n + ".png", std::string(512, 'p')); break;
            case 1: put(r + "/data/d" + n + ".mvdt", "[x]\na = 1 2 3\nb = \"text\"\n"); break;
            case 2: put(r + "/stages/s" + n + ".lua", "local t = {}\nfunction t.tick() mivo.ui.fill(0, 0, 1, 1, 0) end\nreturn t\n"); break;
            default: put(r + "/assets/a" + n + ".bin", std::string(512, 'a')); break;
            }
        }
        return r;
    }();
    return dir;
}

void BM_ModCheck2048Files(benchmark::State &state) {
    const std::string &dir = big_mod();
    iteration_clock clock;
    for (auto _ : state) {
        // A fresh zeroed report for each pass, so nothing carries over from the check before.
        mivo_mod_report rep{};
        benchmark::DoNotOptimize(mivo_mod_check(dir.c_str(), nullptr, &rep, nullptr, nullptr));
    }
    keep_ours("mod_check", clock.per_iteration(state));
}
BENCHMARK(BM_ModCheck2048Files)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Crc32ModFiles(benchmark::State &state) {
    std::vector<std::string> files;
    list_files(big_mod(), &files);
    iteration_clock clock;
    for (auto _ : state) benchmark::DoNotOptimize(crc_files(files));
    report_ratio(state, "mod_check", clock.per_iteration(state));
}
BENCHMARK(BM_Crc32ModFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

std::vector<u8> picture(u32 w, u32 h, int seed) {
    std::vector<u8> px(w * h * 4);
    // The seed shifts the whole pattern, so neighbouring pictures differ: seed 0 begins 0, 7, 14
    // and seed 1 begins 13, 20, 27, each wrapping at 256. The fourth byte of a pixel varies too,
    // so alpha is not constant.
    for (size_t i = 0; i < px.size(); i++) px[i] = (u8)(i * 7 + (size_t)seed * 13);
    size_t len = 0;
    u8 *p = mivo_png_encode(px.data(), w, h, 4, &len);
    // Copies the encoder's buffer so that it can go back through mivo_free and the caller owns a
    // plain vector.
    std::vector<u8> out(p, p + len);
    mivo_free(p);
    return out;
}

// A stage of 64 nodes (each a textured quad) animated over 120 s, and 32 pictures of 64 x 64:
// 31 the definition lists and the glTF file's own.
const std::string &stage_dir() {
    static std::string dir = [] {
        std::string r = make_root();
        glb_writer w;
        const int pos = w.floats({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}, "VEC3", ",\"min\":[0,0,0],\"max\":[1,1,0]");
        const int uv = w.floats({0, 0, 1, 0, 0, 1, 1, 1}, "VEC2");
        // Two triangles sharing the edge between vertices 1 and 2 make the unit quad.
        const int idx = w.u16s({0, 1, 2, 2, 1, 3}, "SCALAR");
        std::vector<f32> times, values;
        for (int k = 0; k <= 120; k++) {
            times.push_back((f32)k);
            // One key a second, 121 in all with both ends. The height climbs from 0 to 6 and drops
            // back: key 6 gives 6, key 7 gives 0, key 120 gives 1.
            values.insert(values.end(), {0, (f32)(k % 7), 0});
        }
        const int t = w.floats(times, "SCALAR", ",\"min\":[0],\"max\":[120]");
        const int v = w.floats(values, "VEC3");
        std::string nodes, channels;
        for (int n = 0; n < 64; n++) {
            // Node 0 is the scene's only root and lists nodes 1 to 63 as children, which makes all
            // 64 reachable. The separators go before each item but the first, since JSON allows no
            // trailing comma.
            nodes += std::string(n ? "," : "") + "{\"name\":\"n" + std::to_string(n) + "\",\"mesh\":0" +
                     (n == 0 ? ",\"children\":[" : "");
            if (n == 0) {
                for (int c = 1; c < 64; c++) nodes += std::string(c > 1 ? "," : "") + std::to_string(c);
                nodes += "]";
            }
            nodes += "}";
            // All 64 channels share sampler 0, so the file stores the keys once. Children inherit
            // the root's movement: at 3 s the root is at height 3 and a child at 3 + 3 = 6.
            channels += std::string(n ? "," : "") + "{\"sampler\":0,\"target\":{\"node\":" + std::to_string(n) +
                        ",\"path\":\"translation\"}}";
        }
        std::vector<u8> glb = w.build(
            ",\"scene\":0,\"scenes\":[{\"nodes\":[0]}],\"nodes\":[" + nodes + "],\"meshes\":[{\"primitives\":[{"
            "\"attributes\":{\"POSITION\":" + std::to_string(pos) + ",\"TEXCOORD_0\":" + std::to_string(uv) +
            "},\"indices\":" + std::to_string(idx) + ",\"material\":0}]}],\"materials\":[{\"pbrMetallicRoughness\":"
            "{\"baseColorTexture\":{\"index\":0}}}],\"textures\":[{\"source\":0}],\"images\":[{\"uri\":\"p0.png\"}],"
            "\"animations\":[{\"name\":\"all\",\"channels\":[" + channels + "],\"samplers\":[{\"input\":" +
            std::to_string(t) + ",\"output\":" + std::to_string(v) + "}]}]");
        put_bytes(r + "/stage.glb", glb);
        std::string images;
        for (int i = 0; i < 32; i++) {
            put_bytes(r + "/p" + std::to_string(i) + ".png", picture(64, 64, i));
            // The list stops at p30.png; the thirty-second reference to a picture is the glTF
            // file's own, to p0.png.
            if (i < 31) images += std::string(i ? ", " : "") + "'p" + std::to_string(i) + ".png'";
        }
        put(r + "/defs.lua", "return { OWN = { mesh = 'stage.glb', images = { " + images + " } } }\n");
        // The load finds the definition through this variable, so stage_dir() has to run before
        // it, and the key OWN has to match the name BM_OwnStageLoad asks for.
        setenv("MIVO_CUSTOM_STAGES", (r + "/defs.lua").c_str(), 1);
        return r;
    }();
    return dir;
}

void BM_OwnStageLoad(benchmark::State &state) {
    stage_dir();
    mivo_script *sc = mivo_script_create(nullptr, 0);
    mivo_renderer *r = mivo_gfx_create(64, 64);
    std::unique_ptr<mivo_stage> st(new mivo_stage());
    mivo_battle_setup s{};
    s.r = r;
    s.stage = st.get();
    iteration_clock clock;
    for (auto _ : state) {
        bool ok = mivo_setup_load_own_stage_in(&s, mivo_script_state(sc), "OWN");
        if (!ok) state.SkipWithError(s.load_error);
        // The texture handles are read out of the stage, so they are released before
        // mivo_stage_free. Doing this in every pass keeps textures from piling up in the renderer,
        // and its cost counts towards the measured load.
        for (int i = 0; i < st->tim_count; i++) mivo_gfx_free_texture(r, st->tim_texture[i]);
        mivo_stage_free(st.get());
    }
    keep_ours("own_stage", clock.per_iteration(state));
    mivo_gfx_destroy(r);
    mivo_script_destroy(sc);
}
BENCHMARK(BM_OwnStageLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LibpngStagePictures(benchmark::State &state) {
    const std::string &dir = stage_dir();
    iteration_clock clock;
    for (auto _ : state) {
        for (int i = 0; i < 32; i++) {
            blob b{};
            if (!blob_read_file(&b, (dir + "/p" + std::to_string(i) + ".png").c_str())) continue;
            png_image img{};
            img.version = PNG_IMAGE_VERSION;
            if (png_image_begin_read_from_memory(&img, b.data, b.size)) {
                // Set between the two calls: the first fills img from the header, and this then
                // chooses the output layout. PNG_IMAGE_SIZE depends on it, here 64 x 64 x 4 =
                // 16,384 bytes, so the buffer must be sized afterwards.
                img.format = PNG_FORMAT_RGBA;
                std::vector<u8> px(PNG_IMAGE_SIZE(img));
                png_image_finish_read(&img, nullptr, px.data(), 0, nullptr);
                benchmark::DoNotOptimize(px.data());
            }
            blob_free(&b);
        }
    }
    report_ratio(state, "own_stage", clock.per_iteration(state));
}
BENCHMARK(BM_LibpngStagePictures)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
