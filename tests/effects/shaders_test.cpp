// Shader effects: descriptors read into the catalogue (limits, refused stage files, dropped
// descriptors), the choice's text read and written, parameters wrapping, build files checked down
// to their SPIR-V structure, and the Vulkan build tool run with an argument vector.
#include "effects/shaders.h"
#include "options/page.h"
#include "fixtures/file_faults.h"
#include "fixtures/gl_context.h"
#include "fixtures/log_lines.h"
#include "fixtures/temp_dir.h"
#include "fixtures/vk_loader.h"
#include "gfx/backend.h"
#include "gfx/gfx.h"
#include "gfx/gfx_gl.h"
#include "gfx/gfx_vk.h"
#include "script/mods.h"
#include "util/file_writer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct shader_env {
    temp_dir dir;
    std::string scripts, shaders, config;
    shader_env() {
        scripts = dir.file("scripts");
        shaders = scripts + "/shaders";
        config = dir.file("config");
        mivo_make_dirs(shaders.c_str());
        setenv("MIVO_ENGINE_SCRIPTS", scripts.c_str(), 1);
        setenv("MIVO_MODS", dir.file("mods").c_str(), 1);
        mivo_modfiles_reset();
    }
    ~shader_env() {
        mivo_shaders_reset();
        unsetenv("MIVO_ENGINE_SCRIPTS");
        unsetenv("MIVO_MODS");
        mivo_modfiles_reset();
    }
    void put(const std::string &name, const std::string &text) { write_text(shaders + "/" + name, text); }
    std::string choice() {
        char text[2048];
        mivo_shaders_choice_text(text, sizeof text);
        return text;
    }
};

const char SCENE[] = "return { name = 'Warm', shade = 'vec3 fx_shade(vec3 c, vec3 s, vec3 t) { return c; }',\n"
                     "  params = { { id = 'amount', values = { 0, 0.5, 1, 2 }, labels = { 'NONE' }, default = 0.7 } } }\n";
const char SCREEN[] = "return { screen = 'vec3 fx_screen(vec2 uv) { return fx_src(uv); }' }\n";

TEST(Shaders, DescriptorsMakeTheCatalogue) {
    shader_env e;
    e.put("warm.lua", SCENE);
    e.put("crt.lua", SCREEN);
    e.put("both.lua", "return { post = 'x', screen = 'y' }");
    e.put("none.lua", "return { name = 'nothing' }");
    e.put("number.lua", "return 5");
    e.put("broken.lua", "return {");
    e.put("bad-name.lua", SCREEN);  // not an effect id
    e.put("params.lua",
          "local p = {}\nfor i = 1, 9 do p[i] = { id = 'p' .. i, values = { i } } end\n"
          "table.insert(p, 2, { id = 'bad id', values = { 1 } })\nreturn { post = 'x', params = p }\n");
    ASSERT_EQ(mivo_shaders_scan(), 3);
    int warm = mivo_shaders_find("warm");
    ASSERT_GE(warm, 0);
    const mivo_shader_def *d = mivo_shaders_get(warm);
    EXPECT_STREQ(d->name, "Warm");
    ASSERT_EQ(d->params, 1);
    EXPECT_EQ(d->param[0].count, 4);
    EXPECT_EQ(d->param[0].def, 1);  // 0.7 is nearest to 0.5
    EXPECT_STREQ(d->param[0].text[0], "NONE");
    EXPECT_STREQ(d->param[0].text[3], "2");
    EXPECT_STREQ(d->param[0].label, "amount");
    const mivo_shader_def *p = mivo_shaders_get(mivo_shaders_find("params"));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->params, 8);  // the bad entry is skipped, the ninth is past the limit
    EXPECT_STREQ(p->param[1].id, "p2");
    EXPECT_STREQ(mivo_shaders_get(mivo_shaders_find("crt"))->name, "crt");
    EXPECT_LT(mivo_shaders_find("both"), 0);
    EXPECT_LT(mivo_shaders_find("none"), 0);
}

// A descriptor whose table fails or loops when read is left out with its message; the scan goes
// on with the others and no Lua error reaches the panic handler.
TEST(Shaders, ADescriptorThatFailsWhenReadIsLeftOut) {
    shader_env e;
    e.put("crt.lua", SCREEN);
    e.put("fails.lua", "return setmetatable({}, { __index = function(t, k) error('no ' .. k) end })");
    e.put("loops.lua", "return setmetatable({}, { __index = function() while true do end end })");
    e.put("deep.lua",
          "return { post = 'x', params = { setmetatable({}, { __index = function() error('deep') end }) } }");
    u32 first = mivo_log_count();
    EXPECT_EQ(mivo_shaders_scan(), 1);
    std::string log = logged_since(first);
    for (const char *want : {"fails.lua: ", "no name", "loops.lua: ", "ran past its budget", "deep.lua: ", "deep"})
        EXPECT_NE(log.find(want), std::string::npos) << want << "\n" << log;
    EXPECT_GE(mivo_shaders_find("crt"), 0);
}

TEST(Shaders, AModsEffectReplacesTheEnginesInItsPlace) {
    shader_env e;
    e.put("aaa.lua", SCREEN);
    e.put("warm.lua", SCENE);
    e.put("zzz.lua", SCREEN);
    std::string mod = e.dir.file("mods/better");
    mivo_make_dirs((mod + "/shaders").c_str());
    write_text(mod + "/mod.mvdt", "[mod]\nname = \"Better\"\n");
    write_text(mod + "/shaders/warm.lua", "return { name = 'Warmer', post = 'x' }");
    write_text(mod + "/shaders/new.lua", SCREEN);
    ASSERT_EQ(mivo_shaders_scan(), 4);
    EXPECT_EQ(mivo_shaders_find("warm"), 1);
    EXPECT_STREQ(mivo_shaders_get(1)->name, "Warmer");
    EXPECT_EQ(mivo_shaders_find("new"), 3);
}

TEST(Shaders, TheTwentyFifthEffectIsDropped) {
    shader_env e;
    for (int i = 0; i < 25; i++) e.put("fx" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".lua", SCREEN);
    EXPECT_EQ(mivo_shaders_scan(), MIVO_SHADERS_MAX);
    EXPECT_LT(mivo_shaders_find("fx24"), 0);
}

TEST(Shaders, StageFilesAreLimited) {
    shader_env e;
    write_text(e.shaders + "/big.glsl", std::string(MIVO_SHADER_STAGE_MAX, ' '));
    write_text(e.shaders + "/fits.glsl", std::string(MIVO_SHADER_STAGE_MAX - 1, ' '));
    write_text(e.scripts + "/outside.glsl", "vec3 fx_post(vec2 uv) { return vec3(0.0); }");
    e.put("big.lua", "return { shade_file = 'big.glsl' }");
    e.put("fits.lua", "return { shade_file = 'fits.glsl' }");
    e.put("up.lua", "return { post_file = '../outside.glsl' }");
    mivo_shaders_scan();
    EXPECT_LT(mivo_shaders_find("big"), 0);
    EXPECT_LT(mivo_shaders_find("up"), 0);
    int fits = mivo_shaders_find("fits");
    ASSERT_GE(fits, 0);
    EXPECT_EQ(strlen(mivo_shaders_get(fits)->shade), (size_t)MIVO_SHADER_STAGE_MAX - 1);

    // A stage file that is a link out of the folder is not read.
    symlink((e.scripts + "/outside.glsl").c_str(), (e.shaders + "/linked.glsl").c_str());
    e.put("linked.lua", "return { post_file = 'linked.glsl' }");
    mivo_shaders_scan();
    EXPECT_LT(mivo_shaders_find("linked"), 0);
}

TEST(Shaders, ChoiceIsReadAndWritten) {
    shader_env e;
    e.put("warm.lua", SCENE);
    e.put("crt.lua", SCREEN);
    mivo_make_dirs(e.config.c_str());
    const std::string file = e.config + "/shaders.txt";
    write_text(file, "# shader effects\nscreen warm\nparam warm amount 0.25\neffect nothere\n");
    mivo_shaders_set_config_dir(e.config.c_str());
    const u32 gen = mivo_shaders_fold(0);
    mivo_shaders_scan();
    EXPECT_NE(mivo_shaders_fold(0), gen);
    int warm = mivo_shaders_find("warm");
    EXPECT_EQ(mivo_shaders_current(), warm);  // the effect decides the kind, not the word
    EXPECT_EQ(mivo_shaders_param(0), 0);       // halfway between 0 and 0.5: the first
    EXPECT_EQ(mivo_shaders_current_of(MIVO_SHADER_SCREEN), -1);
    mivo_shaders_set_param(0, -1);  // wraps to the last of 4
    EXPECT_EQ(mivo_shaders_param(0), 3);
    mivo_shaders_choose(mivo_shaders_find("crt"));
    const std::string text = e.choice();
    EXPECT_EQ(text, "effect warm\nparam warm amount 2\nscreen crt\n");
    EXPECT_EQ(read_text(file),
              "# shader effects (EXTRA > SHADERS): the scene shader, the screen shader\n" + text)
        << "every change writes the choice file";
    // The text read back is the same choice, and so is the file at the next scan.
    mivo_shaders_choose_off(MIVO_SHADER_SCENE);
    mivo_shaders_choose_off(MIVO_SHADER_SCREEN);
    mivo_shaders_read_choice(text.data(), text.size());
    EXPECT_EQ(e.choice(), text);
    mivo_shaders_scan();
    EXPECT_EQ(e.choice(), text);
    mivo_shaders_choose(99);  // out of range while on: off, and written
    EXPECT_EQ(mivo_shaders_current(), -1);
    EXPECT_EQ(e.choice(), "screen crt\n");
    EXPECT_NE(read_text(file).find("\nscreen crt\n"), std::string::npos);
    EXPECT_EQ(read_text(file).find("effect warm"), std::string::npos);
    char small[8];
    EXPECT_EQ(mivo_shaders_choice_text(small, sizeof small), 0u) << "a text that does not fit is none";
    EXPECT_STREQ(small, "");
    unlink(file.c_str());
    mivo_shaders_scan();
    EXPECT_EQ(e.choice(), "") << "no file: nothing chosen";
    mivo_shaders_set_config_dir(nullptr);
}

// A choice file that is there and cannot be read is left as it is: a choice made in this run
// is not written over it.
TEST(Shaders, AChoiceThatCannotBeReadIsNotWrittenOver) {
    shader_env e;
    e.put("warm.lua", SCENE);
    e.put("crt.lua", SCREEN);
    mivo_make_dirs(e.config.c_str());
    const std::string file = e.config + "/shaders.txt";
    const std::string text = "# shader effects\nscreen crt\neffect warm\n";
    write_text(file, text);
    mivo_shaders_set_config_dir(e.config.c_str());
    {
        file_faults faults;
        faults.fail(MIVO_FILE_CALL_READ, "/shaders.txt", ESTALE);
        mivo_shaders_scan();
    }
    EXPECT_EQ(e.choice(), "") << "nothing chosen";
    mivo_shaders_choose(mivo_shaders_find("warm"));
    EXPECT_EQ(read_text(file), text);
    mivo_shaders_set_config_dir(nullptr);
}

// A choice whose write fails stays due: said once however often it is tried again, and written
// when the folder answers (the shell tries every second and at the exit). The same on the
// shell's writer thread, where the thread that draws never writes it: the failure is answered
// from the writer's answer until a write succeeds.
TEST(Shaders, AChoiceThatCannotBeWrittenStaysDueAndIsToldOnce) {
    for (const bool threaded : {false, true}) {
        SCOPED_TRACE(threaded ? "on the writer thread" : "at once");
        shader_env e;
        e.put("warm.lua", SCENE);
        e.put("crt.lua", SCREEN);
        mivo_make_dirs(e.config.c_str());
        const std::string file = e.config + "/shaders.txt";
        mivo_shaders_set_config_dir(e.config.c_str());
        mivo_shaders_scan();
        mivo_file_writer *w = threaded ? mivo_file_writer_create() : nullptr;
        mivo_shaders_set_writer(w);
        auto settle = [w] { ASSERT_TRUE(mivo_file_writer_wait(w, -1)); };
        const u32 first = mivo_log_count();
        int error = 0;
        {
            file_faults faults;
            faults.fail(MIVO_FILE_CALL_WRITE, "/shaders.txt", EIO);
            mivo_shaders_choose(mivo_shaders_find("warm"));
            for (int i = 0; i < 3; i++) {
                settle();
                EXPECT_FALSE(mivo_shaders_save_due(&error)) << i;
                EXPECT_EQ(error, EIO) << i;
            }
            settle();
        }
        const std::string log = logged_since(first);
        size_t told = 0;
        for (size_t at = log.find("the choice cannot be written"); at != std::string::npos;
             at = log.find("the choice cannot be written", at + 1))
            told++;
        EXPECT_EQ(told, 1u) << log;
        EXPECT_EQ(read_text(file), "<missing>") << "nothing written yet";
        if (threaded) {
            EXPECT_FALSE(mivo_shaders_save_due(&error)) << "the failure stands while the choice is written again";
            settle();
        }
        EXPECT_TRUE(mivo_shaders_save_due(&error));
        EXPECT_EQ(error, 0);
        EXPECT_NE(read_text(file).find("effect warm"), std::string::npos) << "the choice made while it failed";
        EXPECT_TRUE(mivo_shaders_save_due(nullptr)) << "nothing due any more";
        mivo_shaders_set_writer(nullptr);
        mivo_file_writer_destroy(w);
        mivo_shaders_set_config_dir(nullptr);
    }
}

// ---- Build files ---------------------------------------------------------------------------

void put32(std::vector<u8> &v, u32 x) {
    for (int i = 0; i < 4; i++) v.push_back((u8)(x >> (8 * i)));
}

// A minimal fragment module: capability, memory model, entry point "main".
std::vector<u32> fragment_module(u32 model = 4) {
    return {0x07230203, 0x00010000, 0, 8, 0,
            (2u << 16) | 17, 1,                 // OpCapability Shader
            (3u << 16) | 14, 0, 1,              // OpMemoryModel Logical GLSL450
            (5u << 16) | 15, model, 4, 0x6E69616D, 0};  // OpEntryPoint model %4 "main"
}

std::vector<u8> build_file(const mivo_shader_def &d, std::vector<std::pair<u32, std::string>> stages,
                           const std::vector<u32> &words, const char *param_id = nullptr) {
    std::vector<u8> v{'M', 'V', 'F', 'X'};
    put32(v, 2);
    put32(v, (u32)d.params);
    put32(v, (u32)stages.size());
    for (int i = 0; i < d.params; i++) {
        char id[32] = {};
        strncpy(id, param_id ? param_id : d.param[i].id, sizeof id - 1);
        v.insert(v.end(), id, id + 32);
    }
    for (auto &s : stages) {
        put32(v, s.first);
        put32(v, mivo_shaders_text_hash(s.second.c_str()));
        put32(v, (u32)words.size());
        for (u32 w : words) put32(v, w);
    }
    return v;
}

TEST(Shaders, BuildFilesAreCheckedToTheirStructure) {
    mivo_shader_def d{};
    d.params = 1;
    strcpy(d.param[0].id, "amount");
    d.post = strdup("line one\r\nline two\r\n");
    std::string lf = "line one\nline two\n";  // the tool's hash over the text without carriage returns
    std::vector<u32> ok_words = fragment_module();
    std::vector<u8> good = build_file(d, {{1, lf}}, ok_words);
    struct row {
        const char *what;
        std::vector<u8> bytes;
        bool valid;
    } rows[] = {
        {"valid, hashed over CRLF text without its carriage returns", good, true},
        {"cut short", std::vector<u8>(good.begin(), good.end() - 3), false},
        {"header only", std::vector<u8>(good.begin(), good.begin() + 15), false},
        {"another parameter", build_file(d, {{1, lf}}, ok_words, "other"), false},
        {"another text", build_file(d, {{1, "line one\n"}}, ok_words), false},
        {"a stage the descriptor lacks", build_file(d, {{1, lf}, {0, lf}}, ok_words), false},
        {"no stage for the post text", build_file(d, {}, ok_words), false},
        {"a stage twice", build_file(d, {{1, lf}, {1, lf}}, ok_words), false},
        {"a vertex entry point only", build_file(d, {{1, lf}}, fragment_module(0)), false},
        {"an instruction past the module", build_file(d, {{1, lf}}, [] {
             auto w = fragment_module();
             w.back() = (9u << 16) | 5;  // OpName claiming 9 words
             w.push_back(0);
             return w;
         }()), false},
        {"a zero word count", build_file(d, {{1, lf}}, [] {
             auto w = fragment_module();
             w.push_back(0);
             return w;
         }()), false},
        {"not SPIR-V", build_file(d, {{1, lf}}, {1, 2, 3, 4, 5}), false},
    };
    for (const row &r : rows) {
        EXPECT_EQ(mivo_shaders_read_build(&d, r.bytes.data(), r.bytes.size()), r.valid) << r.what;
        EXPECT_EQ(d.spv[1] != nullptr, r.valid) << r.what;
        free(d.spv[1]);  // mivo_alloc is the C allocator
        d.spv[1] = nullptr;
    }
    std::vector<u8> bad_version = good;
    bad_version[4] = 1;
    EXPECT_FALSE(mivo_shaders_read_build(&d, bad_version.data(), bad_version.size()));
    free(d.post);
}

TEST(Shaders, ScanKeepsValidBuildsAndNamesInvalidOnes) {
    shader_env e;
    e.put("crt.lua", SCREEN);
    e.put("old.lua", "return { name = 'Old Film', screen = 'vec3 fx_screen(vec2 uv) { return fx_src(uv); }' }\n");
    mivo_shader_def d{};
    std::string text = "vec3 fx_screen(vec2 uv) { return fx_src(uv); }";
    std::vector<u8> good = build_file(d, {{2, text}}, fragment_module());
    write_file_bytes(e.shaders + "/crt.spv", good);
    write_file_bytes(e.shaders + "/old.spv", std::vector<u8>(good.begin(), good.end() - 4));
    const u32 first = mivo_log_count();
    mivo_shaders_scan();
    EXPECT_TRUE(mivo_shaders_get(mivo_shaders_find("crt"))->spv[2]);
    EXPECT_FALSE(mivo_shaders_get(mivo_shaders_find("old"))->spv[2]);  // still an OpenGL effect
    // The message names the descriptor's file, whatever its shown name.
    EXPECT_NE(logged_since(first).find("shaders: " + e.shaders + "/old.spv is not old.lua's build: run tools/vk_effect.py "
                                       "on it (the effect is OpenGL's alone until then)"),
              std::string::npos)
        << logged_since(first);
}

TEST(Shaders, PageRowsWithoutABackEnd) {
    shader_env e;
    e.put("warm.lua", SCENE);
    mivo_shaders_scan();
    mivo_shaders_choose(0);
    mivo_shaders_sync(nullptr, 0);
    mivo_page_row rows[16];
    char title[32];
    int n = mivo_shaders_page_rows(rows, 16, title, sizeof title);
    EXPECT_STREQ(title, "SHADERS");
    ASSERT_EQ(n, 8);
    EXPECT_STREQ(rows[0].label, "NEEDS THE OPENGL OR VULKAN RENDERER");
    EXPECT_STREQ(rows[2].action, "shader_off");
    EXPECT_FALSE(rows[2].marked);
    EXPECT_TRUE(rows[3].marked);
    EXPECT_STREQ(rows[3].action, "shader_0");
    EXPECT_STREQ(rows[5].help, "SCREEN OFF");
    EXPECT_STREQ(rows[7].label, "amount");
    EXPECT_STREQ(rows[7].option, "shader_p0");
    EXPECT_EQ(rows[7].choice_count, 4);
    EXPECT_EQ(mivo_shaders_page_rows(rows, 3, nullptr, 0), 3);
}

TEST(Shaders, PageSaysWhenNoEffectIsInstalled) {
    shader_env e;
    mivo_shaders_scan();
    mivo_page_row rows[16];
    int n = mivo_shaders_page_rows(rows, 16, nullptr, 0);
    ASSERT_GE(n, 2);
    EXPECT_STREQ(rows[1].label, "NO EFFECT IS INSTALLED: MODS BRING THEM");
    EXPECT_EQ(rows[1].kind, MIVO_PAGE_HEADER);
}

TEST(Shaders, SyncBuildsTheChoiceOnOpenGLAndDropsAFailure) {
    shader_env e;
    e.put("warm.lua", SCENE);
    e.put("bad.lua", "return { screen = 'vec3 fx_screen(vec2 uv) { return nonsense; }' }");
    mivo_shaders_scan();
    gl_context ctx(GL_KIND_CORE);
    if (!ctx.ok()) GTEST_SKIP() << "no OpenGL context";
    char err[256];
    mivo_gl *gl = mivo_gl_create(gl_context::getproc, 16, 16, err, sizeof err);
    ASSERT_TRUE(gl) << err;
    mivo_shaders_choose(mivo_shaders_find("warm"));
    mivo_shaders_choose(mivo_shaders_find("bad"));
    mivo_shaders_sync(mivo_gl_backend(gl), 1.5);
    EXPECT_TRUE(mivo_shaders_available());
    EXPECT_TRUE(mivo_gl_effect_on(gl));
    EXPECT_FALSE(mivo_gl_screen_effect_on(gl));
    EXPECT_EQ(mivo_shaders_current_of(MIVO_SHADER_SCREEN), -1);  // un-chosen after its failure
    // Only the run's choice drops it: the settings keep the text the page stored, so the next
    // start chooses it again.
    EXPECT_EQ(e.choice().find("screen bad"), std::string::npos);
    mivo_shaders_set_param(0, 3);
    mivo_shaders_sync(mivo_gl_backend(gl), 2);  // only the values move
    EXPECT_TRUE(mivo_gl_effect_on(gl));
    mivo_shaders_choose_off(MIVO_SHADER_SCENE);
    mivo_shaders_sync(mivo_gl_backend(gl), 2.5);
    EXPECT_FALSE(mivo_gl_effect_on(gl));
    mivo_gl_destroy(gl);
}

// ---- Vulkan ------------------------------------------------------------------------------------

std::vector<u32> spv_words(const char *name) {
    std::vector<u8> b = read_file_bytes(std::string(MIVO_FX_SPV_DIR) + "/" + name + ".spv");
    std::vector<u32> w(b.size() / 4);
    if (!w.empty()) memcpy(w.data(), b.data(), w.size() * 4);
    return w;
}

// Each colour channel of a and b at most one step apart.
bool near(u32 a, u32 b) {
    for (int s = 0; s < 32; s += 8)
        if (std::abs((int)((a >> s) & 255) - (int)((b >> s) & 255)) > 1) return false;
    return true;
}

u32 swapped(u32 c, f32 gain) {
    auto ch = [&](int s) { return (u32)((f32)((c >> s) & 255) * gain + 0.5f); };
    return 0xFF000000u | ch(0) << 16 | ch(8) << 8 | ch(16);
}

// The chosen effects run on Vulkan from their builds: the post stage inverts the picture, the
// screen stage exchanges red and blue at its parameter's gain over the composed picture, black
// stays around the picture's rectangle, and a turned surface receives the same picture. An
// effect without a build is off under Vulkan.
TEST(Shaders, SyncRunsTheBuildsOnVulkan) {
    shader_env e;
    const std::string post = "vec3 fx_post(vec2 uv) { return vec3(1.0) - fx_src(uv); }";
    const std::string screen = "vec3 fx_screen(vec2 uv) { return fx_src(uv).bgr * fx_gain; }";
    e.put("invert.lua", "return { post = '" + post + "' }");
    e.put("swap.lua", "return { screen = '" + screen + "', params = { { id = 'gain', values = { 1, 0.5 } } } }");
    e.put("plain.lua", SCENE);
    mivo_shaders_scan();
    std::vector<u32> pw = spv_words("invert_post"), sw = spv_words("screen_swap");
    ASSERT_FALSE(pw.empty());
    ASSERT_FALSE(sw.empty());
    write_file_bytes(e.shaders + "/invert.spv", build_file(*mivo_shaders_get(mivo_shaders_find("invert")), {{1, post}}, pw));
    write_file_bytes(e.shaders + "/swap.spv", build_file(*mivo_shaders_get(mivo_shaders_find("swap")), {{2, screen}}, sw));
    mivo_shaders_scan();

    VK_NEED(v, 4, 2);
    char err[256];
    const u32 cells[8] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0x808080, 0x102030};
    mivo_renderer *r = mivo_gfx_create(4, 2);
    mivo_gfx_attach_vk(r, v);
    mivo_gfx_begin(r, 0);
    mivo_gfx_end(r);
    for (int i = 0; i < 8; i++) mivo_gfx_draw_rect(r, i % 4, i / 4, 1, 1, cells[i]);

    mivo_shaders_choose(mivo_shaders_find("plain"));
    mivo_shaders_sync(mivo_vk_backend(v), 1);
    EXPECT_FALSE(mivo_vk_effect_on(v));  // no build: off under Vulkan
    EXPECT_FALSE(mivo_shaders_runs(mivo_shaders_find("plain")));
    EXPECT_TRUE(mivo_shaders_runs(mivo_shaders_find("invert")));

    const int W = 11, H = 7, rx = 1, ry = 2, rw = 8, rh = 4;
    auto picture = [&](int turns, auto colour) {
        SCOPED_TRACE(turns);
        std::vector<u32> got((size_t)W * H, 7);
        ASSERT_TRUE(mivo_vk_present_read_turned(v, turns, W, H, false, rx, ry, rw, rh, got.data()));
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                bool in = x >= rx && x < rx + rw && y >= ry && y < ry + rh;
                u32 want = in ? colour(cells[((y - ry) / 2) * 4 + (x - rx) / 2]) : 0xFF000000u;
                ASSERT_TRUE(near(got[(size_t)y * W + x], want)) << x << "," << y << " " << std::hex << got[(size_t)y * W + x]
                                                                 << " " << want;
            }
    };
    mivo_shaders_choose(mivo_shaders_find("invert"));
    mivo_shaders_sync(mivo_vk_backend(v), 1);
    EXPECT_TRUE(mivo_vk_effect_on(v));
    for (int turns : {0, 1}) picture(turns, [](u32 c) { return 0xFF000000u | (~c & 0xFFFFFF); });

    mivo_shaders_choose(mivo_shaders_find("swap"));
    mivo_shaders_sync(mivo_vk_backend(v), 1);
    EXPECT_TRUE(mivo_vk_screen_effect_on(v));
    for (int turns : {0, 3}) picture(turns, [](u32 c) { return swapped(~c & 0xFFFFFF, 1); });
    mivo_shaders_set_param_of(MIVO_SHADER_SCREEN, 0, 1);
    mivo_shaders_sync(mivo_vk_backend(v), 2);  // only the value moves
    picture(0, [](u32 c) { return swapped(~c & 0xFFFFFF, 0.5f); });

    // A shade stage draws the polygons in place of the built-in program, until it is turned off.
    mivo_shaders_choose_off(MIVO_SHADER_SCENE);
    mivo_shaders_choose_off(MIVO_SHADER_SCREEN);
    mivo_shaders_sync(mivo_vk_backend(v), 3);
    EXPECT_FALSE(mivo_vk_effect_on(v));
    std::vector<u32> shade = spv_words("red_shade");
    mivo_vk_effect red{};
    red.shade = shade.data();
    red.shade_words = (u32)shade.size();
    ASSERT_TRUE(mivo_vk_set_effect(v, &red, err, sizeof err)) << err;
    for (bool on : {true, false}) {
        mivo_gfx_begin(r, 0);
        mivo_gfx_end(r);
        for (int i = 0; i < 8; i++) mivo_gfx_draw_rect(r, i % 4, i / 4, 1, 1, cells[i]);
        u32 px[8];
        ASSERT_TRUE(mivo_vk_read(v, px));
        EXPECT_EQ(px[3], on ? 0xFFFF0000u : 0xFF000000u | cells[3]) << on;
        mivo_vk_set_effect(v, nullptr, err, sizeof err);
    }

    // A stage of text is refused before the device sees it.
    const char text[] = "vec3 fx_shade(vec3 c, vec3 s, vec3 t) { return c; }";
    u32 words[16] = {};
    memcpy(words, text, sizeof text);
    mivo_vk_effect bad{};
    bad.shade = words;
    bad.shade_words = 16;
    EXPECT_FALSE(mivo_vk_set_effect(v, &bad, err, sizeof err));
    EXPECT_STREQ(err, "the shade stage is not SPIR-V");
    EXPECT_FALSE(mivo_vk_effect_on(v));

    mivo_gfx_attach_vk(r, nullptr);
    mivo_gfx_destroy(r);
    mivo_vk_destroy(v);
    VK_EXPECT_QUIET();
}

// ---- The Vulkan build tool -------------------------------------------------------------------

struct reports {
    std::vector<std::string> lines;
    static void add(void *user, int, const char *text) { ((reports *)user)->lines.push_back(text); }
};

TEST(Shaders, BuildToolRunsWithAnArgumentVector) {
    temp_dir dir;
    // A mod folder whose name a shell would expand: $(...), backquotes and $VAR stay text.
    std::string mod = dir.file("mod $(touch pwned1) `touch pwned2` $HOME");
    mivo_make_dirs((mod + "/shaders").c_str());
    write_text(mod + "/shaders/crt.lua", SCREEN);
    write_text(mod + "/shaders/fail.lua", SCREEN);
    write_text(mod + "/shaders/x$(touch pwned3).lua", SCREEN);
    std::string log = dir.file("args.txt");
    std::string tool = dir.file("tool.py");
    write_text(tool, "import sys\nopen(" + std::string("'") + log + "', 'a').write(sys.argv[1] + '\\n')\n"
                     "sys.exit(1 if sys.argv[1].endswith('fail.lua') else 0)\n");
    reports r;
    EXPECT_EQ(mivo_shaders_build_vulkan(tool.c_str(), mod.c_str(), reports::add, &r), 1);
    EXPECT_EQ(read_text(log), mod + "/shaders/crt.lua\n" + mod + "/shaders/fail.lua\n");
    for (const char *f : {"pwned1", "pwned2", "pwned3"}) {
        EXPECT_FALSE(file_exists(dir.file(f))) << f;
        EXPECT_FALSE(file_exists(f)) << f;
    }
    ASSERT_EQ(r.lines.size(), 2u);
    EXPECT_EQ(r.lines[0], "shaders/fail.lua is not built for Vulkan (OpenGL alone): the tool failed (it needs python3 and glslc)");
    EXPECT_EQ(r.lines[1], "shaders/x$(touch pwned3).lua is not built for Vulkan (OpenGL alone): its name is not an effect id");
    r.lines.clear();
    EXPECT_EQ(mivo_shaders_build_vulkan(dir.file("none.py").c_str(), mod.c_str(), reports::add, &r), -1);
    EXPECT_EQ(r.lines.at(0), "the effects are not built for Vulkan (OpenGL alone): " + dir.file("none.py") + " is not there");
    EXPECT_EQ(mivo_shaders_build_vulkan(tool.c_str(), dir.file("empty").c_str(), reports::add, &r), 0);
}

// The build tool itself (tools/vk_effect.py: the descriptor read in an empty Lua environment, each
// stage wrapped and compiled): the engine takes its builds as the descriptors', and the effects run
// on Vulkan: a shade stage with a parameter colours the polygons, a screen stage reads the picture.
// A stage that does not compile, or a descriptor that never ends, leaves no build.
TEST(Shaders, BuildToolMakesBuildsTheEngineRuns) {
    shader_env e;
    e.put("red.lua", "local k = 2\nreturn { shade = 'vec3 fx_shade(vec3 c, vec3 s, vec3 t) "
                     "{ return vec3(255.0, 0.0, 0.0) * fx_amount; }', post_file = 'post.glsl',\n"
                     "  params = { { id = 'x y', values = { 1 } }, { id = 'amount', values = { 1, k } } } }\n");
    write_text(e.shaders + "/post.glsl", "vec3 fx_post(vec2 uv) {\r\n    return fx_src(uv) * fx_scene(uv);\r\n}\r\n");
    e.put("swap.lua", "return { screen = 'vec3 fx_screen(vec2 uv) { return fx_src(uv).bgr * fx_gain; }',\n"
                      "  params = { { id = 'gain', values = { 1, 0.5 } } } }\n");
    e.put("bad.lua", "return { screen = 'vec3 fx_screen(vec2 uv) { return nonsense; }' }\n");
    e.put("loop.lua", "while true do end\n");
    reports r;
    std::string tool = std::string(MIVO_SOURCE_DIR) + "/tools/vk_effect.py";
    EXPECT_EQ(mivo_shaders_build_vulkan(tool.c_str(), e.scripts.c_str(), reports::add, &r), 2);
    ASSERT_EQ(r.lines.size(), 2u);
    EXPECT_NE(r.lines[0].find("shaders/bad.lua is not built"), std::string::npos) << r.lines[0];
    EXPECT_NE(r.lines[1].find("shaders/loop.lua is not built"), std::string::npos) << r.lines[1];
    EXPECT_FALSE(file_exists(e.shaders + "/bad.spv"));
    mivo_shaders_scan();
    int red = mivo_shaders_find("red"), swap = mivo_shaders_find("swap");
    ASSERT_GE(red, 0);
    ASSERT_GE(swap, 0);
    EXPECT_TRUE(mivo_shaders_get(red)->spv[0] && mivo_shaders_get(red)->spv[1]);
    EXPECT_TRUE(mivo_shaders_get(swap)->spv[2]);

    VK_NEED(v, 4, 2);
    mivo_renderer *rr = mivo_gfx_create(4, 2);
    mivo_gfx_attach_vk(rr, v);
    mivo_shaders_choose(red);
    mivo_shaders_choose(swap);
    mivo_shaders_sync(mivo_vk_backend(v), 1);
    EXPECT_TRUE(mivo_vk_effect_on(v));
    EXPECT_TRUE(mivo_vk_screen_effect_on(v));
    // A green scene polygon: the shade stage colours the scene's polygons alone.
    mivo_gfx_begin(rr, 0);
    mivo_gfx_set_scene(rr, true);
    mivo_poly p{};
    mivo_poly_quad(&p, 0, 0, 4, 2);
    mivo_poly_flat(&p, 0, 255, 0, 10);
    mivo_gfx_submit_front(rr, &p);
    mivo_gfx_end(rr);
    u32 px[8];
    ASSERT_TRUE(mivo_vk_read(v, px));
    EXPECT_EQ(px[5], 0xFFFF0000u);  // the shade stage's red over the green polygon
    mivo_gfx_draw_rect(rr, 0, 0, 1, 1, 0x00FF00);  // an overlay, not the scene's: as drawn
    ASSERT_TRUE(mivo_vk_read(v, px));
    EXPECT_EQ(px[0], 0xFF00FF00u);
    u32 shown[8];
    ASSERT_TRUE(mivo_vk_present_read(v, 4, 2, false, 0, 0, 0, 0, shown));
    EXPECT_TRUE(near(shown[5], 0xFF0000FFu)) << std::hex << shown[5];  // red and blue exchanged on screen
    mivo_gfx_attach_vk(rr, nullptr);
    mivo_gfx_destroy(rr);
    mivo_vk_destroy(v);
    VK_EXPECT_QUIET();
}

// The build tool reads a descriptor and its stage files by the engine's text rule: a byte-order
// mark is passed over (and the hash the tool writes is the one the engine computes over what it
// read, so the engine takes the build), and UTF-16 text is named and built by neither.
TEST(Shaders, BuildToolReadsStageTextAsTheEngineDoes) {
    const std::string mark = "\xEF\xBB\xBF";
    const std::string post = "vec3 fx_post(vec2 uv) { return fx_src(uv); }\n";
    std::string utf16 = "\xFF\xFE";
    for (char ch : post) utf16 += std::string(1, ch) + std::string(1, '\0');
    struct row {
        const char *name;
        std::string descriptor, stage;
        bool built;
        const char *logged;  // what the engine's scan says of the stage file, or null
    } rows[] = {
        {"a stage file with a mark", "return { post_file = 'post.glsl' }\n", mark + post, true, nullptr},
        {"a descriptor with a mark", mark + "return { post_file = 'post.glsl' }\n", post, true, nullptr},
        {"a stage file in UTF-16", "return { post_file = 'post.glsl' }\n", utf16, false, "saved as UTF-16"},
    };
    const std::string tool = std::string(MIVO_SOURCE_DIR) + "/tools/vk_effect.py";
    for (const row &r : rows) {
        shader_env e;
        e.put("fx.lua", r.descriptor);
        write_text(e.shaders + "/post.glsl", r.stage);
        reports rep;
        EXPECT_EQ(mivo_shaders_build_vulkan(tool.c_str(), e.scripts.c_str(), reports::add, &rep), r.built ? 1 : 0)
            << r.name;
        u32 first = mivo_log_count();
        mivo_shaders_scan();
        std::string log = logged_since(first);
        int fx = mivo_shaders_find("fx");
        if (r.built) {
            ASSERT_GE(fx, 0) << r.name << ": " << log;
            EXPECT_TRUE(mivo_shaders_get(fx)->spv[1]) << r.name << ": the engine does not take the build: " << log;
        } else {
            EXPECT_FALSE(file_exists(e.shaders + "/fx.spv")) << r.name;
            EXPECT_NE(log.find(r.logged), std::string::npos) << r.name << ": " << log;
        }
    }
}

// The Vulkan build's screen stage reads the presented picture, whose alpha says nothing of the
// scene: fx_scene answers 1 there everywhere, under the flat layer's polygons too.
TEST(Shaders, BuiltScreenStageSeesSceneEverywhere) {
    shader_env e;
    e.put("scene.lua", "return { screen = 'vec3 fx_screen(vec2 uv) { return vec3(fx_scene(uv)); }' }\n");
    reports r;
    std::string tool = std::string(MIVO_SOURCE_DIR) + "/tools/vk_effect.py";
    ASSERT_EQ(mivo_shaders_build_vulkan(tool.c_str(), e.scripts.c_str(), reports::add, &r), 1);
    mivo_shaders_scan();
    int scene = mivo_shaders_find("scene");
    ASSERT_GE(scene, 0);
    VK_NEED(v, 4, 2);
    mivo_renderer *rr = mivo_gfx_create(4, 2);
    mivo_gfx_attach_vk(rr, v);
    mivo_shaders_choose(scene);
    mivo_shaders_sync(mivo_vk_backend(v), 1);
    ASSERT_TRUE(mivo_vk_screen_effect_on(v));
    mivo_gfx_set_flat_layer(rr, 4, 2);
    mivo_gfx_begin(rr, 0x0000FF);
    ASSERT_TRUE(mivo_gfx_flat_begin(rr));
    const mivo_blend blends[] = {MIVO_BLEND_OPAQUE, MIVO_BLEND_SUBTRACTIVE};
    for (int k = 0; k < 2; k++) {
        mivo_poly p{};
        mivo_poly_quad(&p, (f32)k, 0, (f32)k + 1, 2);
        mivo_poly_flat(&p, 40, 40, 40, 10);
        p.blend = blends[k];
        mivo_gfx_submit_front(rr, &p);
    }
    mivo_gfx_flat_end(rr);
    mivo_gfx_end(rr);
    u32 shown[8];
    ASSERT_TRUE(mivo_vk_present_read(v, 4, 2, false, 0, 0, 0, 0, shown));
    for (int i = 0; i < 8; i++) EXPECT_TRUE(near(shown[i], 0xFFFFFFFFu)) << i << " " << std::hex << shown[i];
    mivo_gfx_attach_vk(rr, nullptr);
    mivo_gfx_destroy(rr);
    mivo_vk_destroy(v);
    VK_EXPECT_QUIET();
}

// ---- The scene mask -------------------------------------------------------------------------

// A post stage's fx_scene is 1 exactly where the polygon drawn last is a scene polygon, whatever
// its blend: not on the cleared background, nor under a HUD polygon, opaque or blended over the
// scene. One column a case, drawn under then over (the larger depth first).
struct mask_case {
    const char *name;
    bool under, under_scene;  // a polygon under, and whether it is the scene's
    bool over, over_scene;
    mivo_blend over_blend;
    bool scene;  // what fx_scene answers
};
const mask_case MASK_CASES[] = {
    {"the cleared background", false, false, false, false, MIVO_BLEND_OPAQUE, false},
    {"a scene polygon", true, true, false, false, MIVO_BLEND_OPAQUE, true},
    {"a HUD polygon", true, false, false, false, MIVO_BLEND_OPAQUE, false},
    {"a subtractive scene polygon over the HUD", true, false, true, true, MIVO_BLEND_SUBTRACTIVE, true},
    {"an additive HUD polygon over the scene", true, true, true, false, MIVO_BLEND_ADDITIVE, false},
    {"a shadow over the scene", true, true, true, true, MIVO_BLEND_SUBTRACTIVE, true},
    {"an average of the scene over the HUD", true, false, true, true, MIVO_BLEND_AVG, true},
    {"a HUD fade over the scene", true, true, true, false, MIVO_BLEND_ALPHA, false},
    {"a quarter of the HUD over the background", false, false, true, false, MIVO_BLEND_QUARTER, false},
};
constexpr int MASK_W = (int)(sizeof MASK_CASES / sizeof MASK_CASES[0]), MASK_H = 2;
const char MASK_POST[] = "vec3 fx_post(vec2 uv) { return vec3(fx_scene(uv)); }";

void mask_frame(mivo_renderer *r) {
    mivo_gfx_begin(r, 0x204060);
    for (int i = 0; i < MASK_W; i++) {
        const mask_case &c = MASK_CASES[i];
        for (int k = 0; k < 2; k++) {
            if (!(k ? c.over : c.under)) continue;
            mivo_gfx_set_scene(r, k ? c.over_scene : c.under_scene);
            mivo_poly p{};
            mivo_poly_quad(&p, (f32)i, 0, (f32)i + 1, MASK_H);
            mivo_poly_flat(&p, 90, 60, 30, k ? 10 : 20);
            p.blend = k ? c.over_blend : MIVO_BLEND_OPAQUE;
            p.alpha = 200;
            mivo_gfx_submit_front(r, &p);
        }
    }
    mivo_gfx_set_scene(r, false);
    mivo_gfx_end(r);
}

void expect_mask(const u32 *shown) {
    for (int y = 0; y < MASK_H; y++)
        for (int i = 0; i < MASK_W; i++) {
            const u32 got = shown[y * MASK_W + i], want = MASK_CASES[i].scene ? 0xFFFFFFFFu : 0xFF000000u;
            EXPECT_EQ(got, want) << MASK_CASES[i].name << " (row " << y << "): " << std::hex << got;
        }
}

// The mask frame drawn through back end `be`, then presented and read by `shown`.
template <typename F>
void expect_mask_shown(mivo_backend *be, F shown) {
    mivo_renderer *r = mivo_gfx_create(MASK_W, MASK_H);
    mivo_gfx_attach(r, be);
    mask_frame(r);
    u32 px[MASK_W * MASK_H];
    ASSERT_TRUE(shown(px));
    expect_mask(px);
    mivo_gfx_attach(r, nullptr);
    mivo_gfx_destroy(r);
}

TEST(Shaders, APostStageSeesTheSceneOnlyWherePolygonsOfTheSceneWereDrawn) {
    shader_env e;
    e.put("mask.lua", std::string("return { post = '") + MASK_POST + "' }\n");
    // Each way OpenGL blends: in the programs (framebuffer fetch), through a texture barrier, or
    // by the fixed-function blend.
    const struct {
        int kind;
        const char *fetch, *barrier;
    } ways[] = {{GL_KIND_CORE, "1", "1"}, {GL_KIND_CORE, "0", "1"}, {GL_KIND_CORE, "0", "0"}, {GL_KIND_ES3, "0", "0"}};
    for (const auto &w : ways) {
        SCOPED_TRACE(std::string(w.kind == GL_KIND_CORE ? "OpenGL 3.3" : "OpenGL ES 3.0") + ", fetch " + w.fetch +
                     ", barrier " + w.barrier);
        mivo_shaders_scan();
        gl_context ctx(w.kind);
        if (!ctx.ok()) continue;
        char err[256];
        setenv("MIVO_GL_FETCH", w.fetch, 1);
        setenv("MIVO_GL_BARRIER", w.barrier, 1);
        mivo_gl *gl = mivo_gl_create(gl_context::getproc, MASK_W, MASK_H, err, sizeof err);
        unsetenv("MIVO_GL_FETCH");
        unsetenv("MIVO_GL_BARRIER");
        ASSERT_TRUE(gl) << err;
        mivo_shaders_choose(mivo_shaders_find("mask"));
        mivo_shaders_sync(mivo_gl_backend(gl), 1);
        ASSERT_TRUE(mivo_gl_effect_on(gl));
        expect_mask_shown(mivo_gl_backend(gl), [&](u32 *px) {
            mivo_gl_present(gl, MASK_W, MASK_H, false, 0, 0, 0, 0);
            return mivo_gl_read_window(gl, MASK_W, MASK_H, px);
        });
        mivo_gl_destroy(gl);
    }
    reports rep;
    const std::string tool = std::string(MIVO_SOURCE_DIR) + "/tools/vk_effect.py";
    ASSERT_EQ(mivo_shaders_build_vulkan(tool.c_str(), e.scripts.c_str(), reports::add, &rep), 1);
    mivo_shaders_scan();
    VK_NEED(v, MASK_W, MASK_H);
    mivo_shaders_choose(mivo_shaders_find("mask"));
    mivo_shaders_sync(mivo_vk_backend(v), 1);
    ASSERT_TRUE(mivo_vk_effect_on(v));
    expect_mask_shown(mivo_vk_backend(v),
                      [&](u32 *px) { return mivo_vk_present_read(v, MASK_W, MASK_H, false, 0, 0, 0, 0, px); });
    mivo_vk_destroy(v);
    VK_EXPECT_QUIET();
}

}  // namespace
