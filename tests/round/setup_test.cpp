// The round set-up: the engine's demo round with no disc data (its dancers are the generated
// ones), a round in the disc's formats with its errors, the in-place reset that keeps the sound
// player and reverts edited textures, the textures stage scripts ask for, and the byte readers
// of palette TIMs.
#include "round/pose_pass.h"
#include "round/posing.h"
#include "round/setup.h"
#include "round/setup_attacks.h"

#include "battle/dancer.h"
#include "battle/judge.h"
#include "battle/state.h"
#include "game/region.h"
#include "fixtures/child.h"
#include "fixtures/console_files.h"
#include "fixtures/disc_mesh_file.h"
#include "fixtures/game_files.h"
#include "fixtures/glb_writer.h"
#include "fixtures/golden.h"
#include "fixtures/log_lines.h"
#include "fixtures/temp_dir.h"
#include "format/assets.h"
#include "format/sfx.h"
#include "gfx/gfx.h"
#include "model/anim.h"
#include "model/render_pass.h"
#include "model/scene.h"
#include "model/stage.h"
#include "pack/png.h"
#include "script/content.h"
#include "script/content_pipeline.h"
#include "script/custom_stages.h"
#include "script/mods.h"
#include "script/roster.h"
#include "script/host.h"
#include "script/script.h"
#include "stagescript/attack.h"
#include "stagescript/effect.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

const f32 DEMO_COLOURS[2][3] = {{0.9f, 0.35f, 0.3f}, {0.3f, 0.55f, 0.95f}};
// The first dancer stands on the left and turns toward the second on the right, and back.
const f32 DEMO_FACING[2] = {0.7853982f, -0.7853982f};
// Costume B, which a dancer wears when it meets itself: another colour, so that the two can be
// told apart, and turned toward the left, where the dancer it meets stands in a story round.
const f32 DEMO_COLOURS_B[2][3] = {{0.95f, 0.78f, 0.2f}, {0.3f, 0.8f, 0.4f}};
const f32 DEMO_FACING_B = -0.7853982f;

// One round's world: renderer, scene, battle and set-up.
struct world {
    mivo_renderer *r;
    std::unique_ptr<mivo_scene> scene{new mivo_scene()};
    std::unique_ptr<mivo_battle_state> b{new mivo_battle_state()};
    std::unique_ptr<mivo_battle_setup> s{new mivo_battle_setup()};
    mivo_assets *assets = nullptr;
    explicit world(mivo_assets *a = nullptr, int w = 64, int h = 64) : r(mivo_gfx_create(w, h)), assets(a) {
        mivo_scene_init(scene.get());
        mivo_setup_init(s.get(), assets, r, scene.get());
        b->stage = 0;
        b->ladder.moveset[0] = 0;
        b->ladder.moveset[1] = 1;
    }
    ~world() {
        mivo_setup_free(s.get());
        mivo_scene_free(scene.get());
        mivo_gfx_destroy(r);
        mivo_assets_close(assets);
    }
};

// The demo dancers in the engine's scripts are exactly what the generator writes, each in its
// two costumes; with MIVO_WRITE_DEMO set they are written again.
TEST(Setup, DemoDancersAreTheGeneratedOnes) {
    for (int k = 0; k < 4; k++) {
        const int dancer = k & 1, costume = k >> 1;
        const std::string path = std::string(MIVO_SCRIPTS_DIR) + "/data/dancers/dem" + (dancer ? "b" : "a") +
                                 (costume ? "_b" : "") + ".glb";
        std::vector<u8> made = costume ? glb_demo_dancer(DEMO_COLOURS_B[dancer], DEMO_FACING_B)
                                       : glb_demo_dancer(DEMO_COLOURS[dancer], DEMO_FACING[dancer]);
        if (getenv("MIVO_WRITE_DEMO")) {
            ASSERT_TRUE(write_file_bytes(path, made));
        }
        EXPECT_EQ(read_file_bytes(path), made) << path << " differs from the generator (MIVO_WRITE_DEMO=1 rewrites it)";
    }
}

void use_engine_scripts(const temp_dir &t) {
    unsetenv("MIVO_SCRIPTS");
    unsetenv("MIVO_CUSTOM_STAGES");
    setenv("MIVO_MODS", t.file("nomods").c_str(), 1);
    setenv("MIVO_ENGINE_SCRIPTS", MIVO_SCRIPTS_DIR, 1);
    mivo_modfiles_reset();
}

TEST(Setup, TheDemoRoundLoadsWithoutDiscData) {
    temp_dir t;
    std::string out = run_in_child([&] {
        use_engine_scripts(t);
        u32 first = mivo_log_count();
        if (!mivo_content_ensure(nullptr, MIVO_SCRIPTS_DIR, t.file("content").c_str()))
            return "content: " + logged_since(first);
        const mivo_content *c = mivo_content_get();
        const mivo_stage_def &studio = c->stage[mivo_debug_stage_id()];
        static mivo_custom_stage def;
        mivo_custom_stage_get(studio.code, &def);
        std::string chart = std::to_string(c->chart[studio.chart].chart.beats) + " beats " + def.music + " ";
        world w;
        w.b->stage = mivo_debug_stage_id();
        w.b->ladder.moveset[0] = mivo_roster_id("DEMA");
        w.b->ladder.moveset[1] = mivo_roster_id("DEMB");
        if (!mivo_setup_load_round(w.s.get(), w.b.get())) return std::string("load: ") + w.s->load_error + " " + logged_since(first);
        std::string s = chart + std::to_string(w.scene->actor_count);
        for (int side = 0; side < 2; side++)
            s += " " + std::string(w.scene->actors[side].code) + ":" + std::to_string(w.scene->actors[side].mesh.node_count) +
                 (w.scene->actors[side].clip == MIVO_SETUP_CLIP_WAIT ? ":wait" : ":?");
        s += w.s->stage->mesh.native_face_count > 100 ? " scenery" : " bare";
        s += w.s->fell_back ? " fell-back" : " own";
        s += w.s->sfx && w.s->announcer_loaded ? " sounds" : " silent";
        // A camera from the command line switches the stage's camera path off at the round's end.
        w.s->stage->has_cam = true;
        w.s->have_cam_override = true;
        mivo_setup_reset_round(w.s.get(), w.b.get());
        s += w.s->stage->has_cam ? " path-kept" : " path-off";
        w.s->have_cam_override = false;
        // A battle stage the content does not have plays on the demo stage.
        w.b->stage = 5;
        bool again = mivo_setup_load_round(w.s.get(), w.b.get());
        s += again && w.s->fell_back && !w.s->load_error[0] && w.b->stage == mivo_debug_stage_id() ? " fallback" : " no-fallback";
        return s;
    });
    EXPECT_EQ(out, "96 beats @chart 2 DEMA:3:wait DEMB:3:wait scenery own sounds path-off fallback");
}

// Both demo dancers standing in WAIT on the demo stage, drawn by the software renderer.
TEST(Setup, DemoRoundPicture) {
    temp_dir t;
    const int W = 256, H = 192;
    std::string px = run_in_child([&] {
        use_engine_scripts(t);
        if (!mivo_content_ensure(nullptr, MIVO_SCRIPTS_DIR, t.file("content").c_str())) return std::string("content");
        world w(nullptr, W, H);
        w.b->stage = mivo_debug_stage_id();
        w.b->ladder.moveset[0] = mivo_roster_id("DEMA");
        w.b->ladder.moveset[1] = mivo_roster_id("DEMB");
        if (!mivo_setup_load_round(w.s.get(), w.b.get())) return std::string("load: ") + w.s->load_error;
        for (int side = 0; side < 2; side++) {
            const s32 x = side ? 420 : -420;
            // The hips at their height above the floor, where the battle puts a dancer's root.
            const mivo_actor &a = w.scene->actors[side];
            const s32 hips = (s32)std::lround(a.mesh.nodes[0].world.m[1][3] * (f32)mivo_char_scale(a.code) / 4096.0f);
            w.b->dancer[side].pos[0] = w.b->dancer[side].xform_t[0] = x;
            w.b->dancer[side].pos[1] = hips;
            w.b->dancer[side].clip = MIVO_SETUP_CLIP_WAIT;
        }
        mivo_setup_pose_actors(w.s.get(), w.b.get(), 0, false);
        // A look-ahead's ghost pose moves the dancers and is undone: the picture is the same.
        const mat4 before = w.scene->actors[1].pose[1];
        w.b->dancer[1].length = 40;
        w.b->dancer[1].looping = true;
        mivo_setup_ghost_save(w.s.get());
        mivo_setup_ghost_pose(w.s.get(), w.b.get(), 15);
        if (memcmp(&before, &w.scene->actors[1].pose[1], sizeof before) == 0) return std::string("no ghost pose");
        mivo_setup_ghost_restore(w.s.get());
        mivo_view v{};
        mivo_view_for(W, H, &v);
        mivo_gfx_set_view(w.r, v.view_w, v.view_h);
        mivo_gfx_set_view_y0(w.r, -v.y_shift);
        // From the audience's side, a little above the dancers' heads, upward being +y.
        const mivo_camera_placement eye{v3(0, 1300, 4200), v3(0, 600, 0), 0};
        w.scene->camera = mivo_camera_lookat();
        mivo_camera_build(&w.scene->cam, &w.scene->camera, &eye);
        mivo_gfx_begin(w.r, 0x000000);
        mivo_scene_render(w.scene.get(), w.r);
        mivo_gfx_end(w.r);
        return std::string((const char *)mivo_gfx_pixels(w.r), (size_t)W * H * 4);
    });
    ASSERT_EQ(px.size(), (size_t)W * H * 4) << px;
    expect_golden_png("round/golden/demo_round_wait.png", (const u32 *)px.data(), W, H);
}

// ---- A round in the disc's formats -----------------------------------------------------------

std::vector<u8> indexed_tim(u32 w, u32 h, u8 fill, u16 colour, u16 rows = 1) {
    return tim_file(tim_indexed(8, w, h, std::vector<u8>((size_t)w * h, fill), std::vector<u16>(256u * rows, colour), 256, rows));
}

// A palette TIM of w colours x h rows with no image.
std::vector<u8> palette_tim(u16 w, u16 h, u16 colour) {
    std::vector<u8> b(20 + 2 * (size_t)w * h, 0);
    b[0] = 16;
    b[4] = 8;
    b[16] = (u8)w, b[17] = (u8)(w >> 8), b[18] = (u8)h, b[19] = (u8)(h >> 8);
    for (size_t i = 20; i + 1 < b.size(); i += 2) b[i] = (u8)colour, b[i + 1] = (u8)(colour >> 8);
    return b;
}

std::vector<u8> voice_bank(u16 cue) {
    vab_desc v;
    v.vags.push_back(vag_encode(std::vector<s16>(56, 1000)));
    vab_program_desc p;
    p.tones.push_back({});
    v.programs.push_back(p);
    return sedt_sound_bank({v}, {{{cue, 127, 60, 0}}});
}

// A TIM whose image is empty (0 x 0 at x, y) and whose palette is one row of 256 colours.
std::vector<u8> empty_image_tim(u16 x, u16 y, u16 colour) {
    std::vector<u8> b = palette_tim(256, 1, colour);
    b[4] = 9;                       // 8-bit, with a palette
    const u32 clut_block = 12 + 512;
    for (int i = 0; i < 4; i++) b[8 + i] = (u8)(clut_block >> (8 * i));
    const u8 image[12] = {12, 0, 0, 0, (u8)x, (u8)(x >> 8), (u8)y, (u8)(y >> 8), 0, 0, 0, 0};
    b.insert(b.end(), image, image + 12);
    return b;
}

// The stage's sound bank: banks 0, 1 and 2 with cues 0x50, 0x51 and 0x52, and bank 3 with 0x60.
std::vector<u8> stage_bank() {
    vab_desc v;
    v.vags.push_back(vag_encode(std::vector<s16>(56, 1000)));
    vab_program_desc p;
    p.tones.push_back({});
    v.programs.push_back(p);
    return sedt_sound_bank({v, v, v, v}, {{{0x50, 127, 60, 0}}, {{0x51, 127, 60, 0}}, {{0x52, 127, 60, 0}}, {{0x60, 127, 60, 0}}});
}

// Stages TEST, NOME (no mesh) and GONE (no file); dancers AAAA, BBBB, CCCC (a mesh that does
// not load) and DDDD (no files); committed as the content in force.
void disc_content(const temp_dir &t) {
    write_file_bytes(t.file("disc/STAGEE/ST_TEST.DFS"),
                     dfs_file({indexed_tim(8, 4, 1, 0x1111, 2), empty_disc_mesh(2), palette_tim(16, 2, 0x0421),
                               stage_bank(), empty_image_tim(2, 1, 0x0555)}));
    write_file_bytes(t.file("disc/STAGEE/ST_NOME.DFS"), dfs_file({indexed_tim(8, 4, 1, 0x1111)}));
    for (const char *code : {"AAAA", "BBBB"}) {
        write_file_bytes(t.file(std::string("disc/PLAYER1E/M_") + code + ".DFS"),
                         dfs_file({empty_disc_mesh(3), {1, 2, 3, 4}, {}, empty_disc_mesh(5)}));
        write_file_bytes(t.file(std::string("disc/PLAYER1E/T_") + code + ".DFS"),
                         dfs_file({indexed_tim(256, 256, 3, 0x7FFF, 2), indexed_tim(16, 16, 4, 0x2222), indexed_tim(16, 16, 5, 0x3333),
                                   voice_bank(0x40), voice_bank(0x41)}));
    }
    write_file_bytes(t.file("disc/PLAYER1E/M_BAD.DFS"), dfs_file({{9, 9, 9}}));
    write_file_bytes(t.file("disc/DFS1/G_COMM_E.DFS"),
                     dfs_file({{0}, indexed_tim(16, 16, 1, 0x7C00, 2), {0}, {0}, palette_tim(16, 1, 0x03E0)}));
    static mivo_content staged;
    staged = mivo_content{};
    staged.stage_count = 3;
    const char *codes[3] = {"TEST", "NOME", "GONE"};
    for (int i = 0; i < 3; i++) {
        staged.stage[i].id = i;
        snprintf(staged.stage[i].code, sizeof staged.stage[i].code, "%s", codes[i]);
        staged.stage[i].floor_sort = -1;
    }
    mivo_stage_sounds_def &snd = staged.stage[0].sounds;
    snd = {true, 3, {3}, 1, {0, 1, 2}, 3};
    // A panorama of TIM 0, the empty TIM 2 (composed with TIM 0, whose image holds its origin)
    // and a custom texture the stage does not have.
    staged.stage[0].modules = 1u << MIVO_MOD_PANORAMA;
    staged.stage[0].param[0] = {MIVO_MOD_PANORAMA, 3, "tex", {0, 2, -1}};
    staged.stage[0].param[1] = {MIVO_MOD_PANORAMA, 1, "after_wall", {1}};
    staged.stage[0].param_count = 2;
    staged.stage[0].lights.present = true;
    staged.stage[0].lights.light[0].e0[2] = 1024;  // a quarter turn about z: straight along -y
    const char *dancers[4] = {"AAAA", "BBBB", "CCCC", "DDDD"};
    for (int i = 0; i < 4; i++) {
        mivo_char_def &d = staged.character[i];
        d.id = i;
        snprintf(d.code, sizeof d.code, "%s", dancers[i]);
        snprintf(d.name, sizeof d.name, "Name %s", dancers[i]);
        mivo_roster_set_code(i, dancers[i]);
        for (int c = 0; c < 2; c++)
            for (int p = 0; p < 2; p++) {
                snprintf(d.mesh[c][p], sizeof d.mesh[c][p], "PLAYER1E/M_%s.DFS", i == 2 ? "BAD" : dancers[i]);
                snprintf(d.texture[c][p], sizeof d.texture[c][p], "PLAYER1E/T_%s.DFS", dancers[i]);
            }
        d.voices[0] = 3;
        d.voices[1] = 4;
        d.voice_count = 2;
        d.attack_tex = 1;
    }
    // AAAA's clips drive its nodes through a node map.
    for (int i = 0; i < 30; i++) staged.character[0].node_map[i] = (s8)i;
    staged.character[0].has_node_map = true;
    // BBBB carries a companion: entry 3 of its mesh archive, rigged as "PET".
    mivo_companion_def &pet = staged.character[1].companion;
    pet.on = true;
    pet.entry = 3;
    snprintf(pet.rig, sizeof pet.rig, "PET");
    mivo_content_commit(&staged);
}

TEST(Setup, ADiscRoundLoadsResetsInPlaceAndReportsItsErrors) {
    temp_dir t;
    std::string out = run_in_child([&] {
        disc_content(t);
        std::string s;
        world w(mivo_assets_open(t.file("disc").c_str()));
        mivo_battle_setup *S = w.s.get();
        if (!mivo_setup_load_round(S, w.b.get())) return std::string("load: ") + S->load_error;
        s += std::to_string(w.scene->actor_count) + " tims" + std::to_string(S->stage->tim_count) + " voices" +
             std::to_string(S->voice_count[0]) + std::to_string(S->voice_count[1]);
        s += w.scene->actors[0].texture && w.scene->actors[0].texture2 && S->attack_tex[1] ? " textures" : " no-textures";
        s += S->blink_sheet[0][1].w == 16 && !S->blink_sheet[0][0].w ? " blinks" : " no-blinks";
        const u32 *pano = w.scene->pano_tex;
        mivo_texture *composed = mivo_gfx_texture(w.r, pano[1]);
        s += w.scene->pano_def && pano[0] == S->stage->tim_texture[0] && pano[1] == S->pano_owned[1] && composed &&
                     composed->clut[0] == 0x0555 && !pano[2] && w.scene->pano_hold
                 ? " panorama"
                 : " no-panorama";
        const mivo_actor &pet = w.scene->companion[1];
        s += pet.mesh.node_count == 5 && !strcmp(pet.code, "PET") && pet.texture == w.scene->actors[1].texture &&
                     !w.scene->companion[0].mesh.node_count
                 ? " companion"
                 : " no-companion";
        const mivo_actor &a0 = w.scene->actors[0], &a1 = w.scene->actors[1];
        s += a0.node_map && a0.node_map_count == 30 && a0.node_map[29] == 29 && !a1.node_map && !a1.node_map_count
                 ? " node-map"
                 : " no-node-map";

        // A palette row edited by a script is reverted by the reset; the sound player stays.
        const u32 tex = S->stage->tim_texture[0];
        u16 red[4] = {0x1F, 0x1F, 0x1F, 0x1F}, back[4] = {};
        mivo_gfx_texture_set_clut_row(w.r, tex, 0, red, 4);
        mivo_sfx *sfx = S->sfx;
        if (!mivo_setup_reset_round(S, w.b.get())) return s + " reset failed";
        mivo_gfx_texture_clut_row(w.r, tex, 0, back, 4);
        s += back[0] == 0x1111 ? " reverted" : " kept-edit";
        s += S->sfx == sfx && S->stage->tim_texture[0] == tex ? " same-sounds" : " reloaded";

        // Another dancer loads the whole round again; dancer 64 is dancer 0.
        w.b->ladder.moveset[1] = 64;
        mivo_setup_reset_round(S, w.b.get());
        s += S->dancer_id[1] == 0 && S->sfx != sfx ? " reloaded" : " reused";
        w.b->ladder.moveset[1] = 1;

        struct row {
            int stage, d0, d1;
            const char *err;
        } rows[] = {
            {-1, 0, 1, "Name BBBB"},
            {1, 0, 1, "STAGE FILE STAGEE/ST_NOME.DFS DOES NOT LOAD"},
            {2, 0, 1, "NO STAGE FILE STAGEE/ST_GONE.DFS"},
            {7, 0, 9, "NO DANCER 9 IN THE CONTENT"},
            {0, 2, 1, "DANCER CCCC DOES NOT LOAD"},
            {0, 0, 5, "NO DANCER 5 IN THE CONTENT"},
            {0, 3, 1, "NO DANCER FILE PLAYER1E/M_DDDD.DFS"},
        };
        for (const row &r : rows) {
            w.b->stage = r.stage;
            w.b->ladder.moveset[0] = r.d0;
            w.b->ladder.moveset[1] = r.d1;
            bool ok = mivo_setup_load_round(S, w.b.get());
            if (ok || std::string(S->load_error) != r.err)
                s += std::string(" [") + std::to_string(r.stage) + ": " + S->load_error + "]";
            if ((r.stage < 0) != S->no_stage) s += " no_stage?";
            // The same round again is no reset of a round that did not load: it fails again.
            if (mivo_setup_reset_round(S, w.b.get())) s += std::string(" [reset ") + r.err + "]";
        }
        return s;
    });
    EXPECT_EQ(out, "2 tims3 voices22 textures blinks panorama companion node-map reverted same-sounds reloaded");
}

// A stage whose definition sets markers stands each dancer on its side's marker point (scaled,
// rounding toward zero) when the round loads, and again when it is reset in place.
TEST(Setup, StageMarkersPlaceBothDancersOnALoadAndAReset) {
    temp_dir t;
    std::string out = run_in_child([&] {
        disc_content(t);
        write_file_bytes(t.file("disc/STAGEE/ST_TEST.DFS"),
                         dfs_file({indexed_tim(8, 4, 1, 0x1111, 2),
                                   disc_mesh("emit([Node(sibling=1), Node(body=points([(1000, -40, 301, 0), "
                                             "(-2001, 80, -600, 0)]))])"),
                                   palette_tim(16, 2, 0x0421), stage_bank(), empty_image_tim(2, 1, 0x0555)}));
        auto c = std::make_unique<mivo_content>(*mivo_content_get());
        c->stage[0].markers = {true, 1, 2048};
        mivo_content_commit(c.get());
        world w(mivo_assets_open(t.file("disc").c_str()));
        mivo_battle_setup *S = w.s.get();
        auto homes = [&] {
            std::string h;
            for (const mivo_battle_dancer &d : w.b->dancer)
                h += " " + std::to_string(d.home[0]) + "," + std::to_string(d.home[1]) + "," + std::to_string(d.home[2]) +
                     (d.pos[0] == d.home[0] && d.xform_t[2] == d.home[2] ? "" : "(not-placed)");
            return h;
        };
        if (!mivo_setup_load_round(S, w.b.get())) return std::string("load: ") + S->load_error;
        std::string s = "load" + homes();
        // The retry: the spots forgotten, the round reset in place places them again.
        for (mivo_battle_dancer &d : w.b->dancer) d = mivo_battle_dancer{};
        w.b->markers_on = false;
        mivo_sfx *sfx = S->sfx;
        if (!mivo_setup_reset_round(S, w.b.get())) return s + " reset failed";
        s += std::string(S->sfx == sfx ? " reset" : " reloaded") + homes();
        return s;
    });
    EXPECT_EQ(out, "load 500,-20,150 -1000,40,-300 reset 500,-20,150 -1000,40,-300");
}

// What the stage scripts of a round held is put back by a reset in place as by a load: the
// camera a script or the camera hook held, the floor's row offset and its replaced rows.
TEST(Setup, AResetPutsBackTheCameraAndTheFloorTheScriptsHeld) {
    temp_dir t;
    std::string out = run_in_child([&] {
        disc_content(t);
        world w(mivo_assets_open(t.file("disc").c_str()));
        mivo_battle_setup *S = w.s.get();
        static const u8 rows[4] = {1, 2, 3, 4};
        std::string s;
        for (bool reset : {false, true}) {
            bool ok = reset ? mivo_setup_reset_round(S, w.b.get()) : mivo_setup_load_round(S, w.b.get());
            if (!ok) return s + (reset ? " reset failed" : " load failed");
            s += std::string(reset ? " reset:" : "load:") + (S->script_cam_on || S->hook_cam_on ? " camera-held" : "") +
                 (S->stage->floor_row ? " floor-row" : "") + (S->stage->floor_rows ? " floor-rows" : "");
            S->script_cam_on = S->hook_cam_on = true;
            S->stage->floor_row = 5;
            S->stage->floor_rows = rows;
        }
        return s;
    });
    EXPECT_EQ(out, "load: reset:");
}

// A companion or a prop whose mesh entry does not load is left out whole: nothing of the
// half-read mesh is drawn, and the dancer itself stands.
TEST(Setup, ACompanionOrPropThatDoesNotLoadIsLeftOut) {
    temp_dir t;
    std::string out = run_in_child([&] {
        disc_content(t);
        std::vector<u8> cut = empty_disc_mesh(5);
        cut.pop_back();
        write_file_bytes(t.file("disc/PLAYER1E/M_AAAA.DFS"), dfs_file({empty_disc_mesh(3), {1, 2, 3, 4}, cut, cut}));
        auto c = std::make_unique<mivo_content>(*mivo_content_get());
        c->character[0].props = true;
        c->character[0].companion.on = true;
        c->character[0].companion.entry = 3;
        snprintf(c->character[0].companion.rig, sizeof c->character[0].companion.rig, "PET");
        mivo_content_commit(c.get());
        world w(mivo_assets_open(t.file("disc").c_str()));
        mivo_battle_setup *S = w.s.get();
        if (!mivo_setup_load_round(S, w.b.get())) return std::string("load: ") + S->load_error;
        const mivo_scene &sc = *w.scene;
        return std::to_string(sc.actors[0].mesh.node_count) + " companion " +
               std::to_string(sc.companion[0].mesh.node_count) + " prop " + std::to_string(sc.actors[0].prop.node_count);
    });
    EXPECT_EQ(out, "3 companion 0 prop 0");
}

// ---- Textures for stage scripts and the palette readers ------------------------------------

// The stage's sounds rotate their pick with the round; the listed bank stays; the shadow falls
// along the first light; costume B is forced on both sides.
TEST(Setup, StageSoundPicksShadowAndCostume) {
    temp_dir t;
    std::string out = run_in_child([&] {
        disc_content(t);
        world w(mivo_assets_open(t.file("disc").c_str()));
        std::string s;
        for (u32 salt = 0; salt < 4; salt++) {
            w.b->round_index = salt;
            mivo_setup_load_round(w.s.get(), w.b.get());
            const mivo_sound_bank &b = w.s->stage_sounds;
            s += " " + std::to_string(b.cue_count);
            for (int i = 0; i < b.cue_count; i++) s += ":" + std::to_string(b.cues[i].cue - 0x50);
        }
        s += " dir" + std::to_string(w.scene->shadow_dir[0]) + "," + std::to_string(w.scene->shadow_dir[1]);
        w.s->costume_override = 'B';
        mivo_setup_load_round(w.s.get(), w.b.get());
        s += " costume" + std::to_string(w.s->costume[0]) + std::to_string(w.s->costume[1]);
        w.s->costume_override = 'x';
        w.b->ladder.alt_costume[1] = 1;
        mivo_setup_load_round(w.s.get(), w.b.get());
        s += std::to_string(w.s->costume[0]) + std::to_string(w.s->costume[1]);
        return s;
    });
    EXPECT_EQ(out, " 2:0:16 2:1:16 2:2:16 2:0:16 dir0,-4096 costume1100");
}

// The stage light is the loaded stage's own: a stage without one lights nothing with the light
// of the stage played before it.
TEST(Setup, AStageWithoutALightKeepsNoneOfTheLastStagesLight) {
    temp_dir t;
    std::string out = run_in_child([&] {
        disc_content(t);
        world w(mivo_assets_open(t.file("disc").c_str()));
        std::string s;
        mivo_setup_load_round(w.s.get(), w.b.get());
        s += w.scene->stage_light_on ? "lit" : "unlit";
        static mivo_content dark;
        dark = *mivo_content_get();
        dark.stage[0].lights.present = false;
        mivo_content_commit(&dark);
        mivo_setup_load_round(w.s.get(), w.b.get());
        s += w.scene->stage_light_on ? " lit" : " unlit";
        return s;
    });
    EXPECT_EQ(out, "lit unlit");
}

TEST(Setup, ScriptTexturesAndStageRows) {
    temp_dir t;
    std::string out = run_in_child([&] {
        disc_content(t);
        world w(mivo_assets_open(t.file("disc").c_str()));
        mivo_battle_setup *S = w.s.get();
        mivo_setup_load_round(S, w.b.get());
        std::string s;
        u16 row[16] = {};
        s += mivo_setup_stage_clut_row(S, 0, 1, row) && row[0] == 0x1111 ? "row" : "no-row";
        s += mivo_setup_stage_clut_row(S, 0, 2, row) ? " row2" : " -";
        s += mivo_setup_stage_clut_row(S, 1, 1, row) && row[15] == 0x0421 ? " pal-row" : " -";
        s += mivo_setup_stage_clut_row(S, 3, 0, row) ? " outside" : " -";
        // TIM 1 of the list is the palette TIM (entry 2): composing takes its two rows.
        u32 c = mivo_setup_composed_texture(S, 0, 1);
        mivo_texture *ct = mivo_gfx_texture(w.r, c);
        s += ct && ct->clut_count == 2 && ct->clut[256] == 0x0421 ? " composed" : " not-composed";
        s += mivo_setup_composed_texture(S, 0, 1) == c ? " cached" : " again";
        u32 common = mivo_setup_common_texture(S);
        mivo_texture *cm = mivo_gfx_texture(w.r, common);
        s += cm && cm->clut[0] == 0x03E0 && cm->clut[16] == 0x7C00 && cm->clut[256] == 0x7C00 ? " common" : " no-common";
        const std::string tex = "PLAYER1E/T_AAAA.DFS";
        s += mivo_setup_archive_texture(S, std::string(48, 'x').c_str(), 1) == 0 ? " long-refused" : " long";
        u32 first = mivo_setup_archive_texture(S, tex.c_str(), 1);
        s += first && mivo_setup_archive_texture(S, tex.c_str(), 1) == first ? " archive" : " no-archive";
        s += mivo_setup_archive_texture(S, tex.c_str(), 3) == 0 ? " sound-refused" : " sound";
        mivo_setup_archive_texture(S, tex.c_str(), 0);
        mivo_setup_archive_texture(S, tex.c_str(), 2);
        mivo_setup_archive_texture(S, "PLAYER1E/T_BBBB.DFS", 1);
        s += mivo_setup_archive_texture(S, "PLAYER1E/T_BBBB.DFS", 2) == 0 ? " fifth-refused" : " fifth";
        return s;
    });
    EXPECT_EQ(out, "row - pal-row - composed cached common long-refused archive sound-refused fifth-refused");
}

TEST(Setup, PaletteReadersCheckTheirBytes) {
    std::vector<u8> p = palette_tim(16, 2, 0x1234);
    u16 row[16];
    struct clut_case {
        std::vector<u8> bytes;
        int row;
        bool ok;
    } rows[] = {
        {p, 0, true},
        {p, 1, true},
        {p, 2, false},
        {p, -1, false},
        {std::vector<u8>(p.begin(), p.end() - 1), 1, false},
        {std::vector<u8>(p.begin(), p.begin() + 19), 0, false},
        {palette_tim(15, 2, 1), 0, false},
    };
    for (const auto &r : rows) EXPECT_EQ(mivo_tim_clut_row(r.bytes.data(), r.bytes.size(), r.row, row), r.ok) << r.row;
    std::vector<u8> q = p;
    q[4] = 0;  // no palette flag
    EXPECT_FALSE(mivo_tim_clut_row(q.data(), q.size(), 0, row));

    mivo_texture t{};
    EXPECT_TRUE(mivo_palette_tim_apply(&t, p.data(), p.size()));
    EXPECT_EQ(t.clut_count, 2u);
    EXPECT_EQ(t.clut[256 + 15], 0x1234);
    EXPECT_EQ(t.clut[256 + 16], 0) << "only the TIM's colours";
    std::vector<u8> cut(p.begin(), p.end() - 2);
    EXPECT_FALSE(mivo_palette_tim_apply(&t, cut.data(), cut.size()));
    std::vector<u8> wide = palette_tim(300, 1, 7);
    EXPECT_TRUE(mivo_palette_tim_apply(&t, wide.data(), wide.size()));
    EXPECT_EQ(t.clut_count, 1u);
    EXPECT_EQ(t.clut[255], 7);
    EXPECT_FALSE(mivo_common_sheet_palette(&t, p.data(), p.size())) << "two rows over a texture of one";
    std::vector<u8> one = palette_tim(16, 1, 9);
    EXPECT_TRUE(mivo_common_sheet_palette(&t, one.data(), one.size()));
    EXPECT_EQ(t.clut[15], 9);
    EXPECT_EQ(t.clut[16], 7);
    mivo_texture_free(&t);
}

}  // namespace

// ---- Posing on the set-up alone -----------------------------------------------------------

namespace {

// The disc round of disc_content with dancer AAAA's blink rows, palette rows and cue chances.
void posing_content(const temp_dir &t) {
    disc_content(t);
    static mivo_content c;
    c = *mivo_content_get();
    mivo_char_def &d = c.character[0];
    const mivo_blink_copy rows[] = {
        {101, 1, 0, 0, 0, 4, 4, 10, 10},     // the sheet's 4 x 4 block into the main texture
        {102, 1, 0, 14, 0, 4, 4, 20, 20},    // leaves the 16 x 16 sheet: skipped
        {103, 2, 0, 0, 0, 4, 4, 254, 0},     // leaves the 256 x 256 texture: skipped
        {104, 0, 0, 8, 8, 8, 8, 12, 12},     // overlapping copy inside the main texture
        {105, 2, 1, 0, 0, 2, 2, 0, 0},       // into texture2
    };
    d.blink_count = 5;
    for (int i = 0; i < 5; i++) d.blinks[i] = rows[i];
    d.palette_copy_count = 2;
    const u8 copies[2][3] = {{0, 0, 1}, {0, 0, 9}};  // the second names a row the texture lacks
    memcpy(d.palette_copies, copies, sizeof copies);
    d.palette_swap.count = 1;
    d.palette_swap.row[0] = {0x40, 1, 0};
    d.cue_chance_count = 1;
    d.cue_chance[0][0] = 0x41;
    d.cue_chance[0][1] = 4;
    c.stage[0].cue_remap_count = 1;
    c.stage[0].cue_remap[0][0] = 0x99;
    c.stage[0].cue_remap[0][1] = 0x41;
    mivo_content_commit(&c);
}

// A WAIT clip of one keyframe and no motion: the actor moves by its placement alone.
void still_wait_clip(mivo_actor *m) {
    m->anim.clip_count = MIVO_SETUP_CLIP_WAIT + 1;
    m->anim.clips[MIVO_SETUP_CLIP_WAIT].keyframes = 1;
    m->anim.clips[MIVO_SETUP_CLIP_WAIT].rate = 1;
}

// The disc's content with player 2's dancer walking a companion of its own (mode 1) from a home
// 300 units out.
void walking_companion_content(const temp_dir &t) {
    disc_content(t);
    static mivo_content c;
    c = *mivo_content_get();
    mivo_companion_def &pet = c.character[1].companion;
    pet.mode = 1;
    pet.home[0] = 300;
    mivo_content_commit(&c);
}

u8 texel(mivo_renderer *r, u32 id, int x, int y) {
    mivo_texture *t = mivo_gfx_texture(r, id);
    return t ? t->index[(size_t)y * t->w + x] : 0;
}

}  // namespace

TEST(Posing, BlinksPalettesAndCues) {
    temp_dir t;
    std::string out = run_in_child([&] {
        posing_content(t);
        world w(mivo_assets_open(t.file("disc").c_str()));
        mivo_battle_setup *S = w.s.get();
        if (!mivo_setup_load_round(S, w.b.get())) return std::string("load: ") + S->load_error;
        const u32 tex = w.scene->actors[0].texture;
        std::string s;
        // Costume A opened every cell at the load: command 101 copied the sheet's 4s.
        s += texel(w.r, tex, 10, 10) == 4 && texel(w.r, tex, 13, 13) == 3 ? "open" : "closed";
        mivo_setup_blink_apply(S, 0, 102);
        mivo_setup_blink_apply(S, 0, 103);
        s += texel(w.r, tex, 20, 20) == 3 && texel(w.r, tex, 254, 0) == 3 ? " outside-skipped" : " outside-copied";
        // 104 ran at the load too: its 8 x 8 block from (8, 8) overlaps its target at (12, 12).
        s += texel(w.r, tex, 14, 14) == 4 && texel(w.r, tex, 17, 17) == 4 && texel(w.r, tex, 18, 18) == 3 ? " overlap"
                                                                                                        : " no-overlap";
        mivo_setup_blink_apply(S, 0, 105);
        s += texel(w.r, w.scene->actors[0].texture2, 1, 1) == 5 ? " texture2" : " no-texture2";
        // A blink: half for three steps, closed for three, half for three, then open and idle.
        std::string cells;
        for (int step = 0; step < 11; step++) {
            mivo_setup_blink_tick(S, 0, 0, step == 0 || step == 10);
            cells += std::to_string(S->blink_cell[0][0]);
        }
        s += " " + cells + ":" + std::to_string(S->blink_state[0][0]);
        // Palette rows: command 0x40 copies row 1 into row 0; another command does nothing.
        u16 row[16], blue[16];
        for (u16 &c : blue) c = 0x7C00;
        mivo_gfx_texture_set_clut_row(w.r, tex, 1, blue, 16);
        mivo_setup_palette_swap(S, 0, 0x41);
        mivo_gfx_texture_clut_row(w.r, tex, 0, row, 16);
        s += row[15] == 0x7FFF ? "" : " swapped-early";
        mivo_setup_palette_swap(S, 0, 0x40);
        mivo_gfx_texture_clut_row(w.r, tex, 0, row, 16);
        s += row[15] == 0x7C00 ? " swapped" : " not-swapped";
        int heard = 0;
        mivo_sfx_set_player(S->sfx, [](void *user, int, const s16 *, u32, u32, int) { ++*(int *)user; }, &heard);
        // Cue 0x41 plays one time in 4 by the generator's rolls, which are drawn even unheard.
        mivo_rng rng{77}, twin{77};
        int played = 0, expected = 0;
        for (int i = 0; i < 40; i++) {
            played += mivo_setup_clip_cue(S, w.b.get(), 0, i % 2 ? 0x99 : 0x41, &rng, i < 20);
            expected += mivo_rand(&twin) % 4 == 0 && i < 20;
        }
        s += played == expected && heard == played && rng.state == twin.state && expected > 0 ? " cues" : " cues?" + std::to_string(played) + "/" + std::to_string(expected);
        s32 head[3];
        s += mivo_setup_head_point(S, 0, head) ? " head" : " no-head";  // node 12 is past the 3-node mesh
        return s;
    });
    EXPECT_EQ(out, "open outside-skipped overlap texture2 11122211101:2 swapped cues no-head");
}

// The early scan plays a clip's cue ahead of its frame on a generator of its own, while the
// collected cue still rolls the battle's: the battle's generator ends the same with and without
// the scan. The scan looks 60 ticks ahead at most and starts again with a new clip.
TEST(Posing, EarlyCuesKeepTheGeneratorInStep) {
    temp_dir t;
    std::string out = run_in_child([&] {
        posing_content(t);
        world w(mivo_assets_open(t.file("disc").c_str()));
        mivo_battle_setup *S = w.s.get();
        mivo_battle_state *b = w.b.get();
        if (!mivo_setup_load_round(S, b)) return std::string("load: ") + S->load_error;
        std::unique_ptr<mivo_anim> anim(new mivo_anim());
        anim->clip_count = MIVO_SETUP_CLIP_WAIT + 1;
        mivo_clip &c = anim->clips[MIVO_SETUP_CLIP_WAIT];
        c.keyframes = 40, c.rate = 1, c.nevents = 1;
        c.events[0] = {MIVO_CLIP_SOUND, 5, 0x41};
        b->anim[0] = anim.get();
        int heard = 0;
        mivo_sfx_set_player(S->sfx, [](void *user, int, const s16 *, u32, u32, int) { ++*(int *)user; }, &heard);
        std::string s;
        u64 states[2];
        for (int lead : {0, 10}) {
            S->sound_lead = lead;
            S->early[0] = mivo_early_cues{};
            b->dancer[0] = mivo_battle_dancer{};
            b->dancer[0].clip = MIVO_SETUP_CLIP_WAIT;
            b->dancer[0].length = 40;
            b->dancer[0].looping = true;
            b->ctx.rng.state = 99;
            for (u32 seed = 1;; seed++) {  // an early generator whose first roll plays the cue
                mivo_rng r{seed};
                if (mivo_rand(&r) % 4 == 0) {
                    S->early_rng = mivo_rng{seed};
                    break;
                }
            }
            int first = -1;
            for (u32 tick = 0; tick < 40; tick++) {
                b->clock.tick = tick;
                mivo_actor &a = w.scene->actors[0];
                a.cue_count = 0;
                if (tick == 5) a.cues[a.cue_count++] = 0x41;  // what the model layer collects at frame 5
                const int before = heard;
                mivo_setup_dancer_events(S, b, 0);
                if (heard > before && first < 0) first = (int)tick;
            }
            states[lead ? 1 : 0] = b->ctx.rng.state;
            s += "lead " + std::to_string(lead) + ": first " + std::to_string(first) + "; ";
        }
        s += states[0] == states[1] ? "in step" : "apart";
        // A lead of 80 looks 60 ticks ahead; a new clip start scans again from its first tick.
        S->sound_lead = 80;
        S->early[0] = mivo_early_cues{};
        u16 cues[16];
        bool owned = false;
        b->clock.tick = 100;
        mivo_early_cues_step(&S->early[0], b, 0, 80, cues, 16, &owned);
        b->clock.tick = 101;
        mivo_early_cues_step(&S->early[0], b, 0, 80, cues, 16, &owned);
        s += " done " + std::to_string(S->early[0].done);
        b->dancer[0].start_tick = 101;
        const int n = mivo_early_cues_step(&S->early[0], b, 0, 80, cues, 16, &owned);
        s += " restart " + std::to_string(n) + (owned ? " owned" : "");
        // Prop angles go the short way round.
        s += " " + std::to_string(mivo_prop_angle_lerp(4000, 100, 1.0f)) + " " + std::to_string(mivo_prop_angle_lerp(100, 4000, 0.5f));
        return s;
    });
    EXPECT_EQ(out, "lead 0: first 5; lead 10: first 1; in step done 161 restart 1 owned 4196 2");
}

// A demo dancer in WAIT at frame 0: the spine stands on the hips (its rest offset straight up,
// which is +y, 0.4 of the dancer's 18000 units) and leans by the idle clip's 15 degrees, no more.
TEST(Posing, DemoDancerLeansByItsClip) {
    temp_dir t;
    std::string out = run_in_child([&] {
        use_engine_scripts(t);
        if (!mivo_content_ensure(nullptr, MIVO_SCRIPTS_DIR, t.file("content").c_str())) return std::string("content");
        world w;
        w.b->stage = mivo_debug_stage_id();
        w.b->ladder.moveset[0] = mivo_roster_id("DEMA");
        w.b->ladder.moveset[1] = mivo_roster_id("DEMB");
        if (!mivo_setup_load_round(w.s.get(), w.b.get())) return std::string("load: ") + w.s->load_error;
        for (int side = 0; side < 2; side++) w.b->dancer[side].clip = MIVO_SETUP_CLIP_WAIT;
        mivo_setup_pose_actors(w.s.get(), w.b.get(), 0, false);
        const mivo_actor &a = w.scene->actors[0];
        auto at = [&](int n) { return v3(a.pose[n].m[0][3], a.pose[n].m[1][3], a.pose[n].m[2][3]); };
        const vec3 spine = v3_sub(at(1), at(0)), head = v3_sub(at(2), at(1));
        char b[160];
        snprintf(b, sizeof b, "spine %.0f %.0f %.0f lean %.1f", spine.x, spine.y, spine.z,
                 std::fabs(std::atan2(head.x, head.y)) * 180.0 / 3.14159265358979);
        return std::string(b);
    });
    EXPECT_EQ(out, "spine 0 7200 0 lean 15.0");
}

// The round's attacks and hand commands: a clip's attack event reaches the attacker's effect
// with the ticks left in its clip (not in practice), a hand command reaches its hand hook, the
// camera shakes on its command, posing steps the attacks behind the tick, the set-up draws an
// effect's quad with the attack sheet, props move between
// ticks toward the look-ahead (the short way round for angles), a blink step rolls the battle's
// generator, a carried companion waits for enough combo, a companion far from home is pulled
// back by 1/32 a tick, and a mode-2 companion wears its dancer's skeleton beside it.
// A hostile effect module: it hides the globals behind a failing metatable, drops `mivo`, arms a
// finalizer after the fact and does endless C work in its hooks. Every round start and every
// effect made installs the interface again; each hook ends with its error and the rounds go on.
TEST(Posing, AHostileEffectEndsWithItsErrorsAndRoundsGoOn) {
    temp_dir t;
    std::string out = run_in_child([&] {
        disc_content(t);
        write_text_made(t.file("fx/hostile.lua"), R"(
local M = {}
rawset(_G, 'mivo', nil)
setmetatable(_G, { __index = function() error('read') end, __newindex = function() error('write') end })
function M.init(self) local mt = {} self.x = setmetatable({}, mt) mt.__gc = function() while true do end end end
function M.frame(self) string.rep('', 2^53) end
function M.event(self) table.insert(setmetatable({}, { __len = function() return 2^53 end }), 1, 1) end
function M.active(self) return true end
return M
)");
        const std::string fx_dir = t.file("fx");
        const char *roots[] = {fx_dir.c_str()};
        mivo_script *rt = mivo_script_create(roots, 1);
        mivo_host_set_runtime(rt);
        static mivo_content c;
        c = *mivo_content_get();
        for (int k = 0; k < 2; k++)
            snprintf(c.character[k].attack_effect.script, sizeof c.character[k].attack_effect.script, "hostile");
        mivo_content_commit(&c);
        std::string s;
        for (int round = 0; round < 2; round++) {
            world w(mivo_assets_open(t.file("disc").c_str()));
            mivo_battle_setup *S = w.s.get();
            mivo_battle_state *B = w.b.get();
            if (!mivo_setup_load_round(S, B)) return std::string("load: ") + S->load_error;
            s += S->attacks->attack[1].scripted ? "scripted " : "plain ";
            w.scene->actors[0].attacks[0] = 7, w.scene->actors[0].attack_count = 1;
            mivo_setup_dancer_events(S, B, 0);
            B->clock.tick = 20;
            mivo_setup_pose_dancers(S, B, 0);
            s += lua_gettop(mivo_script_state(rt)) == 0 ? "posed " : "stack? ";
        }
        lua_gc(mivo_script_state(rt), LUA_GCCOLLECT);
        mivo_host_set_runtime(nullptr);
        mivo_script_destroy(rt);
        return s;
    });
    EXPECT_EQ(out, "scripted posed scripted posed ");
}

// A script runtime over t's "fx" folder holding effect module `name` (its text), made the host's,
// with the effect interface installed.
mivo_script *effect_runtime(const temp_dir &t, const std::string &name, const char *text) {
    write_text_made(t.file("fx/" + name + ".lua"), text);
    const std::string fx_dir = t.file("fx");
    const char *roots[] = {fx_dir.c_str()};
    mivo_script *rt = mivo_script_create(roots, 1);
    mivo_host_set_runtime(rt);
    mivo_effect_api_install(mivo_script_state(rt));
    return rt;
}

// A mod's dancer with an attack effect and no disc data: its quads draw from the picture a mod
// ships for the common sheet, else from the engine's own plain sheet, not from nothing; so do
// the quads that ask for the common sheet.
TEST(Posing, AnAttackWithoutTheDiscDrawsFromAModsSheetOrTheEngines) {
    const struct {
        const char *name;
        bool mod_sheet;
        const char *want;  // the quad's colour, and what the common quads sample
    } rows[] = {
        {"no sheet but the engine's", false, "c0c0c0 common quads: plain"},
        {"a mod's picture of the common sheet", true, "ff0000 common quads: mod's"},
    };
    for (const auto &row : rows) {
        temp_dir t;
        std::string out = run_in_child([&] {
            use_engine_scripts(t);
            if (row.mod_sheet) {
                write_text_made(t.file("mods/sheet/mod.mvdt"), "[mod]\n");
                std::vector<u8> red(16 * 16 * 4, 0);
                for (size_t i = 0; i < red.size(); i += 4) red[i] = red[i + 3] = 255;
                size_t len = 0;
                u8 *png = mivo_png_encode(red.data(), 16, 16, 4, &len);
                write_text_made(t.file("mods/sheet/textures/DFS1/G_COMM_E.DFS/001.png"), std::string((const char *)png, len));
                mivo_free(png);
                setenv("MIVO_MODS", t.file("mods").c_str(), 1);
                mivo_modfiles_reset();
            }
            if (!mivo_content_ensure(nullptr, MIVO_SCRIPTS_DIR, t.file("content").c_str())) return std::string("content");
            mivo_script *rt = effect_runtime(t, "sheet", R"(
local M = {}
function M.frame(self, ctx, dt)
  if not self.q then self.q = mivo.draw.quads(1) end
  mivo.draw.quad_screen(self.q, 1, 224, 0, 264, 0, 224, 40, 264, 40, 0, 15, 0, 15, 128, 0, -1, 100)
end
function M.active(self) return true end
return M
)");
            static mivo_content c;
            c = *mivo_content_get();
            const int dema = mivo_roster_id("DEMA");
            snprintf(c.character[dema].attack_effect.script, sizeof c.character[dema].attack_effect.script, "sheet");
            mivo_content_commit(&c);
            std::string s;
            {
                world w;
                w.b->stage = mivo_debug_stage_id();
                w.b->ladder.moveset[0] = dema;
                w.b->ladder.moveset[1] = mivo_roster_id("DEMB");
                if (!mivo_setup_load_round(w.s.get(), w.b.get())) return std::string("load: ") + w.s->load_error;
                w.b->clock.tick = 4;
                mivo_setup_pose_dancers(w.s.get(), w.b.get(), 0);
                mivo_gfx_begin(w.r, 0x000000);
                mivo_setup_draw_attacks(w.s.get(), w.r, w.b.get());
                mivo_gfx_end(w.r);
                char hex[16];
                snprintf(hex, sizeof hex, "%06x", mivo_gfx_pixels(w.r)[20 * 64 + 20] & 0xFFFFFF);
                s = hex;
                // Quads of the common sheet sample the same (looked for once, not each picture).
                const mivo_battle_setup *S = w.s.get();
                s += S->common_tex && !S->plain_sheet ? " common quads: mod's"
                     : S->plain_sheet && !S->common_tex ? " common quads: plain"
                                                        : " common quads: none";
            }
            mivo_host_set_runtime(nullptr);
            mivo_script_destroy(rt);
            return s;
        });
        EXPECT_EQ(out, row.want) << row.name;
    }
}

TEST(Posing, AttacksHandCommandsAndCompanions) {
    temp_dir t;
    std::string out = run_in_child([&] {
        disc_content(t);
        mivo_script *rt = effect_runtime(t, "fxmod", R"(
local M = {}
function M.init(self) self.got = 0; self.hand = 0; self.steps = 0 end
function M.event(self, ctx, arg, timer) self.got = arg * 1000 + timer end
function M.hand(self, ctx, cmd) self.hand = cmd end
function M.frame(self, ctx, dt)
  self.steps = self.steps + 1
  if not self.q then self.q = mivo.draw.quads(1) end
  mivo.draw.quad_screen(self.q, 1, 224, 0, 264, 0, 224, 40, 264, 40, 0, 15, 0, 15, 128, 0, -1, 100)
end
function M.active(self) return true end
return M
)");
        static mivo_content c;
        c = *mivo_content_get();
        snprintf(c.character[0].attack_effect.script, sizeof c.character[0].attack_effect.script, "fxmod");
        c.character[0].camera_shake = {true, 0x51, 77};
        mivo_companion_def &pet = c.character[1].companion;
        pet.mode = 1;
        pet.home[0] = 300;
        pet.carried = true;
        pet.release_cmd = 0x50;
        pet.release_combo = 3;
        mivo_content_commit(&c);
        std::string s;
        {
            world w(mivo_assets_open(t.file("disc").c_str()));
            mivo_battle_setup *S = w.s.get();
            mivo_battle_state *B = w.b.get();
            if (!mivo_setup_load_round(S, B)) return std::string("load: ") + S->load_error;
            mivo_attack *fx = &S->attacks->attack[0];
            s += fx->scripted ? "scripted" : "plain";
            mivo_actor &a = w.scene->actors[0];
            B->clock.tick = 5;
            B->dancer[0].start_tick = 0;
            B->dancer[0].length = 40;
            a.attacks[0] = 7, a.attack_count = 1;
            a.hand_cmds[0] = 0x33, a.hand_cmds[1] = 0x51, a.hand_cmd_count = 2;
            mivo_setup_dancer_events(S, B, 0);
            s += " " + std::to_string(mivo_effect_eval(fx, "self.got", -1)) + " " +
                 std::to_string(mivo_effect_eval(fx, "self.hand", -1)) + " shake " + std::to_string(S->camdir.shake);
            B->practice = true;
            a.attacks[0] = 8, a.attack_count = 1;
            mivo_setup_dancer_events(S, B, 0);
            s += mivo_effect_eval(fx, "self.got", -1) == 7034 ? " practice-quiet" : " practice-heard";
            B->practice = false;
            // A lone attack event reaches the scripted side's effect; a side without one takes none.
            s += mivo_setup_attack_event(S, B, 0, 9, 12) ? " lone " : " none ";
            s += std::to_string(mivo_effect_eval(fx, "self.got", -1));
            s += mivo_setup_attack_event(S, B, 1, 9, 12) || mivo_setup_attack_event(nullptr, B, 0, 9, 12) ? " taken" : " refused";
            // Posing at tick 20 steps the attacks from the load's tick 0 in two-tick steps.
            B->clock.tick = 20;
            mivo_setup_pose_dancers(S, B, 0);
            s += " steps " + std::to_string(mivo_effect_eval(fx, "self.steps", -1)) + " at " + std::to_string(S->attacks->attack_tick);
            // The set-up draws the effect's screen quad (console x 224.. lands on the 64-pixel
            // picture's left edge past the renderer's x origin) with the dancer's attack sheet.
            auto lit = [&](bool attacks) {
                mivo_gfx_begin(w.r, 0x000000);
                if (attacks) mivo_setup_draw_attacks(S, w.r, B);
                mivo_gfx_end(w.r);
                const u32 *px = (const u32 *)mivo_gfx_pixels(w.r);
                int n = 0;
                for (int i = 0; i < 64 * 64; i++) n += (px[i] & 0xFFFFFF) != 0;
                return n;
            };
            s += lit(false) == 0 && lit(true) > 100 ? " drawn" : " not-drawn";
            // Props between ticks: half way to the look-ahead, the angle the short way round;
            // through the middle state when it has the same props on.
            {
                mivo_attack_stage *st = S->attacks;
                w.scene->smooth_props = true;
                st->attack[0].prop_on = st->next[0].prop_on = st->mid[0].prop_on = true;
                st->attack[0].prop_pos[0] = 0, st->next[0].prop_pos[0] = 100, st->mid[0].prop_pos[0] = 80;
                st->attack[0].prop_rot[1] = 4000, st->next[0].prop_rot[1] = 100;
                st->next_ok[0] = true;
                st->frame_tick = B->clock.tick;
                st->ahead_span = 2;
                mivo_setup_attack_props(S, B, 1.0f);
                s += " props " + std::to_string(a.prop_pos[0]) + "," + std::to_string(a.prop_rot[1]);
                st->mid_ok = true;
                mivo_setup_attack_props(S, B, 0.5f);
                s += " mid " + std::to_string(a.prop_pos[0]);
                st->mid_ok = st->next_ok[0] = false;
                w.scene->smooth_props = false;
            }
            // A blink step draws two rolls for the first blinker (no row closes the third cell).
            {
                mivo_rng twin = B->ctx.rng;
                mivo_setup_blink_step(S, B, 0);
                mivo_rand(&twin), mivo_rand(&twin);
                s += B->ctx.rng.state == twin.state ? " rolls 2" : " rolls ?";
            }
            // The carried companion: hidden until 0x50 comes with a combo of 3.
            mivo_actor &b1 = w.scene->actors[1];
            s += w.scene->companion_hidden[1] ? " carried" : " free";
            for (int combo : {2, 3}) {
                B->ctx.ps[1].combo = (s16)combo;
                b1.hand_cmds[0] = 0x50, b1.hand_cmd_count = 1;
                mivo_setup_dancer_events(S, B, 1);
                s += w.scene->companion_hidden[1] ? " hidden" : " released";
            }
            // Its placement: a WAIT clip of no motion for both, then 3000 units from home.
            for (mivo_actor *m : {&b1, &w.scene->companion[1]}) still_wait_clip(m);
            B->dancer[1].clip = MIVO_SETUP_CLIP_WAIT;
            S->comp_sliding[1] = false;
            B->clock.tick = 30;
            mivo_setup_pose_actors(S, B, 0, false);
            s += " at-release " + std::to_string(S->comp_xform[1][0]);
            S->comp_xform[1][0] = S->comp_pos[1][0] = 3300;
            for (u32 tick : {31u, 32u}) {
                B->clock.tick = tick;
                mivo_setup_pose_actors(S, B, 0, false);
                s += " " + std::to_string(S->comp_xform[1][0]);
            }
            // Mode 2: the companion wears the dancer's skeleton where both have nodes, its own
            // rest beyond, stands beside it and turns a quarter further in the pair clip.
            c.character[1].companion.mode = 2;
            c.character[1].companion.offset = 64;
            c.character[1].companion.pair_clip = MIVO_SETUP_CLIP_WAIT;
            c.character[1].companion.pair_turn = 1024;
            mivo_content_commit(&c);
            B->clock.tick = 33;
            mivo_setup_pose_actors(S, B, 0, false);
            const mivo_actor &comp = w.scene->companion[1];
            const bool skeleton = memcmp(&comp.pose[2], &b1.pose[2], sizeof(mat4)) == 0 &&
                                  memcmp(&comp.pose[4], &comp.mesh.nodes[4].world, sizeof(mat4)) == 0;
            char buf[96];
            snprintf(buf, sizeof buf, " mirror %s %.0f %.0f", skeleton ? "skeleton" : "own",
                     w.scene->companion_pos[1].x - w.scene->player_pos[1].x, w.scene->companion_yaw[1] - w.scene->player_yaw[1]);
            s += buf;
            w.b->anim[0] = w.b->anim[1] = nullptr;
        }
        mivo_host_set_runtime(nullptr);
        mivo_script_destroy(rt);
        return s;
    });
    EXPECT_EQ(out, "scripted 7034 81 shake 77 practice-quiet lone 9012 refused steps 10 at 20 drawn props 50,4098 mid 40 rolls 2 carried hidden released at-release 0 3206 3115 mirror skeleton 64 -90");
}

// Dancer 0 of the battle walking with its clip's root, 60 units a keyframe, free to travel and
// placed every tick (anchored 30 ticks in); the clips are the battle's while it lives.
struct walking {
    mivo_battle_state *B;
    std::unique_ptr<mivo_anim> anim{new mivo_anim()};
    std::vector<s32> xs = std::vector<s32>(30);
    mivo_channel ch[3] = {{0, nullptr, 30}, {}, {}};
    mivo_clip *walk = nullptr;
    explicit walking(mivo_battle_state *b) : B(b) {
        anim->clip_count = 72;
        for (int i = 0; i < 72; i++) anim->clips[i].keyframes = 30, anim->clips[i].rate = 1;
        for (int k = 0; k < 30; k++) xs[(size_t)k] = 60 * k;
        ch[0].values = xs.data();
        mivo_battle_bind_anims(B, anim.get(), anim.get());
        mivo_battle_dview_place(B);
        mivo_battle_dview_move(B, 0, 9, 0, true);
        walk = &anim->clips[B->dancer[0].clip];
        walk->channels = ch, walk->nchannels = 3;
        B->dancer[0].pin_home = false;
        B->dancer[0].follow_radius = B->dancer[0].follow_radius2 = 1 << 20;
        mivo_battle_dview_step(B, 30);
    }
    ~walking() {
        B->anim[0] = B->anim[1] = nullptr;
        walk->channels = nullptr, walk->nchannels = 0;
    }
    walking(const walking &) = delete;
    walking &operator=(const walking &) = delete;
};

// A dancer walking with its clip's root (placed every tick once anchored), drawn with smooth props
// at every quarter of a tick: it goes forward by the same stretch in every picture, without a
// jump at each tick, and a whole-tick picture stands where the tick before placed it (the way
// from there to the tick's placement is the tick's).
TEST(Posing, AWalkingDancerGoesForwardEvenlyInEveryPicture) {
    const std::string out = run_in_child([] {
        mivo_region_set(MIVO_REGION_NTSC_U);
        world w;
        mivo_battle_setup *S = w.s.get();
        mivo_battle_state *B = w.b.get();
        w.scene->actor_count = 2;
        w.scene->smooth_props = true;
        walking walker(B);
        std::string s;
        f32 last = 0, step = 0;
        for (int i = 0; i < 6; i++) {
            for (f32 at : {0.0f, 0.25f, 0.5f, 0.75f}) {
                mivo_setup_pose_actors(S, B, at, true);
                const f32 x = w.scene->dancer_pos[0].x;
                if (at == 0 && x != (f32)B->dancer[0].pos_prev[0]) s += " whole tick elsewhere";
                if (i > 0 || at > 0) {
                    if (step == 0) step = x - last;
                    if (std::fabs(x - last - step) > 0.5f) s += " moved " + std::to_string(x - last);
                }
                last = x;
            }
            mivo_battle_dview_step(B, 1);
        }
        return step > 0 ? "evenly" + s : std::string("standing");
    });
    EXPECT_EQ(out, "evenly");
}

// A stage script's shift of a walking dancer, moved every tick (its tick hook) or every other
// tick (its frame hook), is drawn as the dancer's root is: the dancer goes forward by the same
// stretch in every picture at every quarter of a tick, never standing, never back. The attacks'
// look-ahead one tick on stands where the next tick's whole-tick picture will, from what the
// ticks so far placed.
TEST(Posing, AScriptsShiftAndTheLookAheadGoAsTheRootGoes) {
    const std::string out = run_in_child([] {
        mivo_region_set(MIVO_REGION_NTSC_U);
        std::string s;
        for (const u32 every : {1u, 2u}) {
            world w;
            mivo_battle_setup *S = w.s.get();
            mivo_battle_state *B = w.b.get();
            w.scene->actor_count = 2;
            w.scene->smooth_props = true;
            S->draws_between = true;
            walking walker(B);
            // The shift as the stage's dancer.offset sets it: 30 units a tick.
            auto shift = [&] {
                const u32 t = B->clock.tick;
                if (t % every) return;
                mivo_setup_shift_dancer(S, 0, t, v3_add(S->dancer_offset[0], v3(30.0f * (f32)every, 0, 0)));
            };
            f32 last = 0, step = 0, ghost = 0;
            bool have_ghost = false;
            std::string e;
            // Measured once the shift has moved twice, which sets its pace.
            for (int i = 0; i < 12; i++) {
                shift();
                for (f32 at : {0.0f, 0.25f, 0.5f, 0.75f}) {
                    mivo_setup_pose_actors(S, B, at, true);
                    const f32 x = w.scene->dancer_pos[0].x;
                    if (at == 0 && have_ghost && std::fabs(x - ghost) > 0.5f)
                        e += " look-ahead " + std::to_string(ghost) + " drawn " + std::to_string(x);
                    if (i > 4 || (i == 4 && at > 0)) {
                        if (step == 0) step = x - last;
                        if (std::fabs(x - last - step) > 0.5f) e += " moved " + std::to_string(x - last);
                    }
                    last = x;
                }
                w.scene->actors[0].clip = B->dancer[0].clip;
                w.scene->actors[0].anim.clip_count = 72;
                mivo_setup_ghost_save(S);
                mivo_setup_ghost_pose(S, B, 1);
                ghost = w.scene->dancer_pos[0].x, have_ghost = true;
                mivo_setup_ghost_restore(S);
                w.scene->actors[0].anim.clip_count = 0;
                mivo_battle_dview_step(B, 1);
            }
            s += (s.empty() ? "" : ", ") + std::string(every == 1 ? "every tick" : "every other tick") +
                 (step > 0 ? " evenly" : " standing") + e;
        }
        return s;
    });
    EXPECT_EQ(out, "every tick evenly, every other tick evenly");
}

// With smooth props a placed companion is drawn along its eased path at every fraction of a
// tick, a whole tick (paused, headless, other speeds) included: there it stands at the older
// of its two averages, not at its newest spot. That holds too while its dancer plays a clip its
// model lacks (the dancer then stands in its wait clip, posed at the whole tick).
TEST(Posing, ACompanionDrawnAtAWholeTickStandsOnItsEasedPath) {
    for (int clip : {(int)MIVO_SETUP_CLIP_WAIT, MIVO_MAX_CLIPS - 1}) {
        temp_dir t;
        std::string out = run_in_child([&] {
            walking_companion_content(t);
            world w(mivo_assets_open(t.file("disc").c_str()));
            mivo_battle_setup *S = w.s.get();
            mivo_battle_state *B = w.b.get();
            if (!mivo_setup_load_round(S, B)) return std::string("load: ") + S->load_error;
            for (mivo_actor *m : {&w.scene->actors[1], &w.scene->companion[1]}) still_wait_clip(m);
            if (clip != MIVO_SETUP_CLIP_WAIT && clip < w.scene->actors[1].anim.clip_count) return std::string("the model has the clip");
            B->dancer[1].clip = clip;
            w.scene->smooth_props = true;
            // Far from home, the companion is pulled back a little every tick.
            S->comp_xform[1][0] = S->comp_pos[1][0] = 3300;
            std::string s;
            for (u32 tick : {30u, 31u, 32u}) {
                B->clock.tick = tick;
                mivo_setup_pose_actors(S, B, 0, true);
            }
            const f32 prev = S->comp_avg_prev[1][0], avg = S->comp_avg[1][0], now = (f32)S->comp_xform[1][0];
            s += prev != now && avg != now ? "moving" : "still";
            s += w.scene->companion_pos[1].x == prev ? " whole-tick-eased" : " whole-tick-jumps";
            mivo_setup_pose_actors(S, B, 0.5f, true);
            s += w.scene->companion_pos[1].x == prev + (avg - prev) * 0.5f ? " between-eased" : " between-not-eased";
            w.b->anim[0] = w.b->anim[1] = nullptr;
            return s;
        });
        EXPECT_EQ(out, "moving whole-tick-eased between-eased") << "dancer's clip " << clip;
    }
}

// A companion whose clip loops with a root that walks forward goes on from where each pass ended:
// at every pass its base is taken anew where it stands, it never jumps back to where the pass
// began.
TEST(Posing, ACompanionsLoopingClipGoesOnAtEachPass) {
    temp_dir t;
    std::string out = run_in_child([&] {
        walking_companion_content(t);
        world w(mivo_assets_open(t.file("disc").c_str()));
        mivo_battle_setup *S = w.s.get();
        mivo_battle_state *B = w.b.get();
        if (!mivo_setup_load_round(S, B)) return std::string("load: ") + S->load_error;
        static s32 xs[10];
        for (int k = 0; k < 10; k++) xs[k] = 400 * k;
        static mivo_channel root[3] = {{0, xs, 10}, {}, {}};
        for (mivo_actor *m : {&w.scene->actors[1], &w.scene->companion[1]}) {
            still_wait_clip(m);
            mivo_clip &clip = m->anim.clips[MIVO_SETUP_CLIP_WAIT];
            clip.keyframes = 10;
            clip.channels = root;
            clip.nchannels = 3;
        }
        B->anim[1] = &w.scene->actors[1].anim;
        mivo_battle_dancer &d = B->dancer[1];
        d.clip = MIVO_SETUP_CLIP_WAIT, d.looping = true, d.direct = false, d.start_tick = 0, d.length = 20;
        S->comp_pinned[1] = true;   // no pull toward home: the walk alone moves it
        int back = 0, passes = 0, before = -1;
        s32 x = 0;
        for (u32 tick = 1; tick < 50; tick++) {
            B->clock.tick = tick;
            mivo_setup_pose_actors(S, B, 0, false);
            mivo_dancer_pose p;
            mivo_battle_dancer_pose(B, 1, &p);
            passes += p.a < before;
            if (before >= 0) back += S->comp_pos[1][0] < x;
            before = p.a, x = S->comp_pos[1][0];
        }
        for (mivo_actor *m : {&w.scene->actors[1], &w.scene->companion[1]}) {
            m->anim.clips[MIVO_SETUP_CLIP_WAIT].channels = nullptr;
            m->anim.clips[MIVO_SETUP_CLIP_WAIT].nchannels = 0;
        }
        w.b->anim[0] = w.b->anim[1] = nullptr;
        return std::string(passes >= 2 ? "passes" : "no passes") + ", " + std::to_string(back) + " steps back";
    });
    EXPECT_EQ(out, "passes, 0 steps back");
}

// A new round clears the blinkers, and a cleared blinker is not idle (idle is state 1 with its
// timer at 0): its first blink step runs one blink without a start, after which it rests until
// a start comes.
TEST(Posing, ANewRoundsBlinkerRunsOneBlinkThenRests) {
    temp_dir t;
    std::string out = run_in_child([&] {
        posing_content(t);
        world w(mivo_assets_open(t.file("disc").c_str()));
        mivo_battle_setup *S = w.s.get();
        if (!mivo_setup_load_round(S, w.b.get())) return std::string("load: ") + S->load_error;
        std::string cells;
        for (int step = 0; step < 12; step++) {
            mivo_setup_blink_tick(S, 0, 0, false);
            cells += std::to_string(S->blink_cell[0][0]);
        }
        return cells + ":" + std::to_string(S->blink_state[0][0]) + "/" + std::to_string(S->blink_timer[0][0]);
    });
    EXPECT_EQ(out, "111222111000:1/0");
}

// A dancer's module may give its camera shake and its companion's slide any integer: the shake
// is kept to a 16-bit amplitude and the slide is worked out wide, so neither overflows.
TEST(Posing, HugeShakeAndSlideFromADancersModuleStayInRange) {
    temp_dir t;
    std::string out = run_in_child([&] {
        disc_content(t);
        static mivo_content c;
        c = *mivo_content_get();
        c.character[0].camera_shake = {true, 0x51, INT32_MAX};
        mivo_companion_def &pet = c.character[1].companion;
        pet.mode = 1;
        pet.carried = true;
        pet.release_cmd = 0x50;
        pet.slide_lift = INT32_MIN;
        pet.slide_x = INT32_MAX;
        mivo_content_commit(&c);
        world w(mivo_assets_open(t.file("disc").c_str()));
        mivo_battle_setup *S = w.s.get();
        mivo_battle_state *B = w.b.get();
        if (!mivo_setup_load_round(S, B)) return std::string("load: ") + S->load_error;
        std::string s;
        mivo_setup_hand_command(S, B, 0, 0x51);
        s += "shake " + std::to_string(S->camdir.shake);
        mivo_setup_hand_command(S, B, 1, 0x50);
        s += w.scene->companion_hidden[1] ? " hidden" : " released";
        for (mivo_actor *m : {&w.scene->actors[1], &w.scene->companion[1]}) still_wait_clip(m);
        B->dancer[1].clip = MIVO_SETUP_CLIP_WAIT;
        S->comp_xform[1][1] = S->comp_pos[1][1] = S->comp_home[1][1] + 1000;  // up in the air
        B->clock.tick = 40;
        mivo_setup_pose_actors(S, B, 0, false);
        s += S->comp_sliding[1] ? " sliding" : " landed";
        s += S->comp_xform[1][1] == S->comp_home[1][1] ? " on-ground" : " in-air";
        s += S->comp_xform[1][0] == INT32_MAX ? " far-right" : " x " + std::to_string(S->comp_xform[1][0]);
        w.b->anim[0] = w.b->anim[1] = nullptr;
        return s;
    });
    EXPECT_EQ(out, "shake 32767 released landed on-ground far-right");
}
