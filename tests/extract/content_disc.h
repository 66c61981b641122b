// content_disc.h -- (test fixture) a synthetic disc folder for the content extraction: the
// executable of the synthetic stage (compiled for the R3000; it proves the machinery, not the
// game's addresses) with the stage, dancer, move and song tables planted at the addresses the
// driver reads, and dancer 0's archive with six voice banks; names changeable before writing.
#pragma once

#include "extract/extract.h"

#include "fixtures/art_words.h"
#include "fixtures/console_files.h"
#include "fixtures/game_files.h"
#include "fixtures/mips_program.h"
#include "fixtures/synthetic_dancer.h"
#include "fixtures/synthetic_stage.h"
#include "fixtures/temp_dir.h"
#include "format/lang.h"
#include "game/region.h"
#include "script/content.h"
#include "script/mvdt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

#define NEED_STAGE()                                                                                      \
    if (!synthetic_stage_programs().error.empty()) GTEST_SKIP() << synthetic_stage_programs().error;            \
    if (!adver_program().error.empty()) GTEST_SKIP() << adver_program().error

using mvdt_ptr = std::unique_ptr<mvdt, decltype(&mvdt_free)>;

constexpr u32 STRINGS = 0x80090000;  // where the planted names go (free space of the program)

void exe_put_string(std::vector<u8> &exe, u32 pal, const std::string &s) {
    const size_t at = 2048 + (size_t)(pal - 0x80010000);
    if (exe.size() < at + s.size() + 1) exe.resize(at + s.size() + 1, 0);
    memcpy(exe.data() + at, s.c_str(), s.size() + 1);
}
void exe_put8(std::vector<u8> &exe, u32 pal, u8 v) {
    const size_t at = 2048 + (size_t)(pal - 0x80010000);
    if (exe.size() < at + 1) exe.resize(at + 1, 0);
    exe[at] = v;
}

std::string stage_code(int id) { return "Stg" + std::string(1, (char)('A' + id)); }
std::string dancer_code(int id) { return "Dn" + std::string(1, (char)('A' + id)); }

// The synthetic attract overlay (adver_dbi.c) with its routines at the option pages' addresses.
struct adver_overlay {
    std::string error;
    mips_program prog;
};
const adver_overlay &adver_program() {
    static adver_overlay s = [] {
        adver_overlay out;
        auto at = [](const char *section, u32 a) { return "-Wl,--section-start=" + std::string(section) + "=" + mips_hex(a); };
        auto sym = [](const char *name, u32 a) { return "-Wl,--defsym," + std::string(name) + "=" + mips_hex(a); };
        out.error = mips_build_kept(out.prog, "adver_dbi", {mips_source("extract/adver_dbi.c")},
                                    {"-O1", "-Wl,-N", "-Wl,-Ttext=" + mips_hex(0x8009CCA8), "-Wl,-e,opt_update",
                                     at(".opt_update", 0x800A3570), at(".opt_page0", 0x800A3898),
                                     at(".opt_page1", 0x800A5618), at(".opt_page2", 0x800A877C),
                                     sym("set_sprite", 0x8004FCC0), sym("set_textured_quad", 0x8004FC60),
                                     sym("set_flat_quad", 0x8004FC40), sym("set_line", 0x8004FD00),
                                     sym("set_draw_mode", 0x8004FD40), sym("text_print", 0x8001EA68)});
        if (!out.error.empty()) out.error += ": the synthetic attract overlay cannot be built";
        return out;
    }();
    return s;
}

// The name of sound k in language l, as planted.
[[maybe_unused]] std::string sound_name(int l, int k) { return std::string(1, "EFGIS"[l]) + " sound " + std::to_string(k); }

// The attract overlay's file: the tracks' XA words (4 + t, channels 4..15) and every language's sound names
// planted; with third_label, track 5 shows three label sprites.
std::vector<u8> adver_file(bool third_label) {
    constexpr u32 BASE = 0x8009CCA8, XA = 0x800AEC64, NAMES = 0x800AED10, STRINGS_AT = 0x800AF000;
    const mips_program &p = adver_program().prog;
    std::vector<u8> f = p.dbi_file(BASE);
    auto at = [&](u32 a) {
        const size_t o = 16 + (size_t)(a - BASE);
        if (f.size() < o + 64) f.resize(o + 64, 0);
        return f.data() + o;
    };
    for (u32 t = 0; t < 12; t++) wr32(at(XA + 4 * t), 0x1200 + 4 + t);
    u32 s = STRINGS_AT;
    for (int l = 0; l < 5; l++)
        for (int k = 0; k < 37; k++) {
            const std::string name = sound_name(l, k);
            wr32(at(NAMES + 4u * (u32)(37 * l + k)), s);
            memcpy(at(s), name.c_str(), name.size() + 1);
            s += 16;
        }
    if (third_label) wr32(at(p.sym("plan")), 1);
    return f;
}

// The disc folder: the executable with its tables, and dancer 0's archive with
// six voice banks.
struct content_disc {
    temp_dir dir;
    std::string disc = dir.file("disc"), out = dir.file("out");
    std::vector<u8> exe = synthetic_stage_programs().exe;
    std::vector<std::string> stage_paths, textures, meshes;
    bool spin = false;  // dancer 0's init never returns
    bool art = false;   // the art font's word pictures on the disc and its word lists in an engine folder
    bool third_label = false;  // the attract overlay draws three labels for test track 5

    content_disc() {
        mivo_region_set(MIVO_REGION_PAL);
        mivo_lang_set(0);
        for (int id = 0; id < 12; id++) stage_paths.push_back("STAGEE\\ST_" + stage_code(id) + ".DFS");
        for (int k = 0; k < 4; k++)
            for (int id = 0; id < 14; id++) {
                const std::string side = std::string(1, "AABB"[k]) + std::string(1, "1212"[k]);
                textures.push_back("PLAYER1E\\P_" + dancer_code(id) + "_" + side + ".DFS");
                meshes.push_back("PLAYER1E\\P_" + dancer_code(id) + "_M" + side + ".DFS");
            }
        for (int i = 0; i < 36; i++) exe_put8(exe, 0x80055884 + i, (u8)i);
        for (int i = 0; i < 60; i++) exe_put8(exe, 0x800558A8 + i, (u8)(100 + i));
        for (int i = 0; i < 40; i++) exe_put32(exe, 0x80059C40 + 4 * i, i == 3 ? 70000 : 100 + i);
        for (int id = 0; id < 14; id++) exe_put8(exe, 0x80055950 + id, (u8)(120 + id));
        exe_put32(exe, 0x80059BD0, 0x22221111);
    }
    // Plants every name (a changed one where the test asks) and writes the disc
    // folder.
    void write() {
        u32 at = STRINGS;
        auto plant = [&](u32 table, int i, const std::string &s) {
            exe_put32(exe, table + 4 * i, at);
            exe_put_string(exe, at, s);
            at += (u32)s.size() + 1;
        };
        for (int id = 0; id < 12; id++) plant(0x80059A50, id, stage_paths[id]);
        // The synthetic stage program holds charts 0, 1 and 12; every other stage and alternate
        // song gets a plain 48-beat chart, as on a disc.
        at = (at + 3) & ~3u;
        for (int i = 0; i < 24; i++) {
            if (i == 0 || i == 1 || i == 12) continue;
            exe_put32(exe, 0x80051530 + 4 * i, at);
            exe_put32(exe, at, 0 | 2400u << 16);                    // start tick, total ticks
            exe_put32(exe, at + 4, 48 | (u32)(0x200 + i) << 16);     // beats, packed
            exe_put32(exe, at + 8, 0x0110 | 0xFFFFu << 16);          // one section, end
            at += 12;
        }
        const u32 labels[12] = {0x800554BC, 0x80055838, 0x800554D0, 0x800554E4, 0x8005550C, 0x800554F8,
                                0x80055520, 0x80055534, 0x80055548, 0x8005555C, 0x80055570, 0x80055584};
        for (int i = 0; i < 12; i++) plant(labels[i], 0, "Label " + std::to_string(i));
        if (synthetic_dancer_program().error.empty()) synthetic_dancer_program().plant(exe, 0);
        const u32 tex[4] = {0x80059510, 0x80059548, 0x80059580, 0x800595B8};
        const u32 mesh[4] = {0x80059970, 0x800599A8, 0x800599E0, 0x80059A18};
        for (int k = 0; k < 4; k++)
            for (int id = 0; id < 14; id++) {
                plant(tex[k], id, textures[14 * k + id]);
                plant(mesh[k], id, meshes[14 * k + id]);
            }
        fs::create_directories(disc + "/PLAYER1E");
        write_mode_overlays();
        ASSERT_TRUE(
            write_text(disc + "/" + mivo_region_exe_name(MIVO_REGION_PAL), std::string(exe.begin(), exe.end())));
        vab_desc v;
        v.programs = {vab_program_desc{127, 64, {vab_tone_desc{}}}};
        v.vags = {vag_encode(std::vector<s16>(28, 0))};
        const std::vector<u8> bank = sedt_sound_bank({v}, {{{0x101}}});
        const std::vector<u8> raw = {1, 2, 3, 4, 5, 6, 7, 8, 9};
        const std::vector<u8> overlay =
            synthetic_dancer_program().error.empty() ? synthetic_dancer_program().overlay(spin) : raw;
        const std::vector<u8> dfs = dfs_file({overlay, bank, bank, raw, bank, bank, bank, bank});
        const std::vector<u8> mesh_file =
            dfs_file({synthetic_dancer_overlay::node_directory(), synthetic_dancer_overlay::animation()});
        ASSERT_TRUE(write_text(disc + "/PLAYER1E/P_DnA_MA1.DFS", std::string(mesh_file.begin(), mesh_file.end())));
        ASSERT_TRUE(write_text(disc + "/PLAYER1E/P_DnA_A1.DFS", std::string(dfs.begin(), dfs.end())));
        if (art) {
            ASSERT_TRUE(art_words().error.empty()) << art_words().error;
            fs::copy_file(art_words().disc + "/BIN1/WORDS.DFS", disc + "/BIN1/WORDS.DFS");
            fs::create_directories(dir.file("engine/assets/art"));
            ASSERT_TRUE(write_text(dir.file("engine/assets/art/intl.mvdt"), read_text(art_words().intl)));
        }
    }
    // The mode overlays: the attract one empty, the view's moves, presets and positions, the
    // credits font's glyphs and emblem offsets.
    std::vector<std::string> move_names = std::vector<std::string>(66, "Move");
    void write_mode_overlays() {
        constexpr u32 BASE = 0x8009CCA8;
        std::vector<u8> view(16 + 0x800A0A00 - BASE, 0), ending(16 + 0x8009F000 - BASE, 0);
        auto at = [&](std::vector<u8> &o, u32 pal) { return o.data() + 16 + (pal - BASE); };
        for (auto *o : {&view, &ending}) memcpy(o->data(), "DBI_", 4);
        wr32(at(view, 0x8009FDEC), 0x8009FF40);
        for (u32 i = 0; i < 66; i++) {
            wr32(at(view, 0x8009FF40 + 4 * i), 0x800A0100 + 32 * i);
            const std::string name = move_names[i] + std::to_string(i);
            memcpy(at(view, 0x800A0100 + 32 * i), name.c_str(), std::min<size_t>(name.size(), 31));
            *at(view, 0x8009FE00 + i) = (u8)i;
            *at(view, 0x8009FE44 + i) = (u8)(i % 4);
        }
        for (u32 i = 0; i < 8; i++) *at(view, 0x8009FE88 + i) = (u8)(10 + i);
        const u32 xs[5] = {0x8009FE90, 0x8009FE9C, 0x8009FEA8, 0x8009FEB4, 0x8009FF24};
        for (u32 i = 0; i < 5; i++) wr16(at(view, xs[i]), (u16)(100 + i));
        for (u32 i = 0; i < 10; i++) wr16(at(view, 0x8009FEC0 + 2 * i), (u16)(50 + i));
        for (u32 i = 0; i < 96; i++) wr32(at(ending, 0x8009E59C + 4 * i), i | (i + 1) << 8 | 8u << 16 | 9u << 24);
        for (u32 i = 0; i < 45; i++) wr16(at(ending, 0x8009EF14 + 2 * i), 0x02FF);
        fs::create_directories(disc + "/BIN1");
        ASSERT_TRUE(write_text(disc + "/BIN1/VIEW.DBI", std::string(view.begin(), view.end())));
        ASSERT_TRUE(write_text(disc + "/BIN1/ENDING.DBI", std::string(ending.begin(), ending.end())));
        const std::vector<u8> adver = adver_program().error.empty() ? adver_file(third_label) : std::vector<u8>(16, 0);
        ASSERT_TRUE(write_file_bytes(disc + "/BIN1/ADVER.DBI", adver));
    }
    bool extract() {
        const std::string engine = mivo_content_engine_scripts();
        if (art) mivo_content_set_engine_scripts(dir.file("engine").c_str());
        mivo_assets *assets = mivo_assets_open(disc.c_str());
        const bool ok = mivo_content_extract(assets, out.c_str());
        mivo_assets_close(assets);
        mivo_content_set_engine_scripts(engine.c_str());
        return ok;
    }
    mvdt_ptr read(const std::string &rel) {
        char err[256] = "";
        mvdt *f = mvdt_load((out + "/" + rel).c_str(), err, sizeof err);
        EXPECT_TRUE(f) << rel << ": " << err;
        return mvdt_ptr(f, mvdt_free);
    }
};

[[maybe_unused]] std::vector<s64> ints(const mvdt *f, const char *section, const char *key) {
    s64 v[128];
    const int n = mvdt_ints(f, mvdt_section(f, section), key, v, 128);
    return n < 0 ? std::vector<s64>{-999} : std::vector<s64>(v, v + n);
}

[[maybe_unused]] std::string cell(const mvdt *f, const char *section, int row, int col) {
    char t[64] = "";
    mvdt_row_text(f, mvdt_section(f, section), row, col, t, sizeof t);
    return t;
}

[[maybe_unused]] bool logged(const std::string &line) {
    const u32 count = mivo_log_count();
    char buf[MIVO_LOG_LINE];
    for (u32 n = count > 24 ? count - 24 : 0; n < count; n++)
        if (mivo_log_get(n, buf, sizeof buf, nullptr) && line == buf) return true;
    return false;
}

}  // namespace
