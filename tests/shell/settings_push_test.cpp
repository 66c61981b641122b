// The settings' one road to their owners: only what changed is handed over, everything when asked
// or when an owner is new, and nothing to an owner that is not there yet.
#include "shell/settings_push.h"

#include <gtest/gtest.h>

#include "battle/state.h"
#include "effects/shaders.h"
#include "fixtures/shader_fixture.h"
#include "game/battle.h"
#include "gfx/gfx.h"
#include "model/scene.h"
#include "platform/sdl.h"
#include "settings/display_modes.h"
#include "settings/settings.h"
#include "settings/settings_access.h"
#include "shell/boot.h"

#include <memory>

namespace {

struct owners {
    mivo_platform plat{};
    mivo_renderer *r = mivo_gfx_create(320, 240);
    mivo_settings *s = mivo_settings_create();
    mivo_shell_settings_pushed pushed{};
    ~owners() {
        mivo_gfx_destroy(r);
        mivo_settings_destroy(s);
    }
    void push(bool window_open, bool all = false, bool with_plat = true) {
        const mivo_shell_settings_owners to{with_plat ? &plat : nullptr, window_open, r, nullptr, nullptr, {}};
        mivo_shell_settings_push(&pushed, s, &to, all);
    }
};

TEST(SettingsPush, OnlyWhatChangedIsHandedOver) {
    owners o;
    ASSERT_NE(o.r, nullptr);
    ASSERT_NE(o.s, nullptr);
    mivo_settings_set_render_rate(o.s, 90);
    o.push(true);
    EXPECT_EQ(o.plat.render_rate, 90) << "the first push hands every value";
    EXPECT_EQ(o.plat.user_scale_mode, mivo_settings_filter(o.s));
    // An owner's value changed behind the settings' back stays until the setting changes.
    o.plat.render_rate = 7;
    o.plat.bt_delay = 9.0;
    o.push(true);
    EXPECT_EQ(o.plat.render_rate, 7) << "an unchanged setting is not handed over again";
    EXPECT_EQ(o.plat.bt_delay, 9.0);
    mivo_settings_set_render_rate(o.s, 144);
    o.push(true);
    EXPECT_EQ(o.plat.render_rate, 144) << "a changed setting is";
    EXPECT_EQ(o.plat.bt_delay, 9.0) << "and only that one";
    o.push(true, true);
    EXPECT_EQ(o.plat.bt_delay, mivo_settings_bt_delay(o.s) / 1000.0) << "all: every value again";
}

// The loop is paced at the rate to run at: a number of the file between the offered rates runs
// at an offered one, never at one picture a second. The display offers 30, 60, 90, 120, 144
// and unlimited here (no modes reported).
TEST(SettingsPush, TheLoopRunsAtAnOfferedRate) {
    const struct {
        int file, runs;
    } cases[] = {{1, 60}, {45, 60}, {100, 90}, {30, 30}, {0, 0}, {1000, 144}};
    for (const auto &c : cases) {
        owners o;
        mivo_settings_set_render_rate(o.s, c.file);
        ASSERT_EQ(mivo_settings_render_rate(o.s), c.file);
        o.push(false);
        EXPECT_EQ(o.plat.render_rate, c.runs) << c.file;
        EXPECT_EQ(o.plat.render_rate, mivo_settings_render_hz(o.s)) << c.file;
    }
}

TEST(SettingsPush, OwnersThatComeLaterTakeEveryValue) {
    owners o;
    ASSERT_NE(o.r, nullptr);
    ASSERT_NE(o.s, nullptr);
    mivo_settings_set_render_rate(o.s, 90);
    mivo_settings_set_mono(o.s, 1);
    o.plat.user_scale_mode = -1;
    o.push(false, false, false);
    EXPECT_EQ(o.plat.render_rate, 0) << "no platform: nothing handed";
    o.push(false);
    EXPECT_EQ(o.plat.render_rate, 90) << "the platform takes the values once it is there";
    EXPECT_TRUE(o.plat.mix.mono);
    EXPECT_EQ(o.plat.user_scale_mode, -1) << "the filter waits for an open window";
    o.push(true);
    EXPECT_EQ(o.plat.user_scale_mode, mivo_settings_filter(o.s));
    // A window closed and opened again takes the filter again.
    o.plat.user_scale_mode = -1;
    o.push(false);
    o.push(true);
    EXPECT_EQ(o.plat.user_scale_mode, mivo_settings_filter(o.s));
}

TEST(SettingsPush, TheRendererTakesColourAndDepth) {
    owners o;
    ASSERT_NE(o.r, nullptr);
    ASSERT_NE(o.s, nullptr);
    struct step {
        int ps1_colour, dither, depth;
        mivo_depth_mode mode;  // what the software renderer draws with
    } steps[] = {
        {1, 0, MIVO_DEPTH_KIND_BUFFER, MIVO_DEPTH_BUFFER},
        {0, 1, MIVO_DEPTH_KIND_SORT, MIVO_DEPTH_SORT},
        {1, 1, MIVO_DEPTH_KIND_REFINED, MIVO_DEPTH_DANCERS},
    };
    for (const step &st : steps) {
        mivo_settings_set_ps1_colour(o.s, st.ps1_colour);
        mivo_settings_set_dither(o.s, st.dither);
        mivo_settings_set_depth(o.s, st.depth);
        o.push(false, false, false);
        EXPECT_EQ(mivo_gfx_ps1_colour(o.r), st.ps1_colour != 0) << st.depth;
        EXPECT_EQ(mivo_gfx_depth_mode(o.r), st.mode) << st.depth;
    }
    // Another renderer in its place is new: it takes every value without a change.
    mivo_renderer *other = mivo_gfx_create(320, 240);  // made first: never the old one's address
    ASSERT_NE(other, nullptr);
    mivo_gfx_destroy(o.r);
    o.r = other;
    ASSERT_EQ(mivo_gfx_depth_mode(o.r), MIVO_DEPTH_SORT);
    o.push(false, false, false);
    EXPECT_TRUE(mivo_gfx_ps1_colour(o.r));
    EXPECT_EQ(mivo_gfx_depth_mode(o.r), MIVO_DEPTH_DANCERS);
}

// The window's picture aspect: a flat screen's own, else the settings' (4:3, or the whole window),
// handed to an open window when it changed.
TEST(SettingsPush, TheWindowTakesThePicturesAspect) {
    owners o;
    ASSERT_NE(o.s, nullptr);
    struct row {
        int aspect;
        float flat, want;
    } rows[] = {
        {MIVO_ASPECT_4_3, 0.0f, 4.0f / 3.0f},
        {MIVO_ASPECT_FILL, 0.0f, 0.0f},
        {MIVO_ASPECT_4_3, 1.75f, 1.75f},
        {MIVO_ASPECT_FILL, 0.0f, 0.0f},
    };
    for (const row &r : rows) {
        mivo_settings_set_aspect(o.s, r.aspect);
        mivo_shell_settings_owners to{&o.plat, true, nullptr, nullptr, nullptr, {}};
        to.run.flat_aspect = r.flat;
        mivo_shell_settings_push(&o.pushed, o.s, &to, false);
        EXPECT_EQ(o.plat.aspect, r.want) << r.aspect << " " << r.flat;
    }
    o.plat.aspect = 9.0f;
    const mivo_shell_settings_owners same{&o.plat, true, nullptr, nullptr, nullptr, {}};
    mivo_shell_settings_push(&o.pushed, o.s, &same, false);
    EXPECT_EQ(o.plat.aspect, 9.0f) << "unchanged: not handed over again";
    const mivo_shell_settings_owners closed{&o.plat, false, nullptr, nullptr, nullptr, {}};
    mivo_shell_settings_push(&o.pushed, o.s, &closed, false);
    mivo_shell_settings_push(&o.pushed, o.s, &same, false);
    EXPECT_EQ(o.plat.aspect, 0.0f) << "a window opened again takes it";
}

// The gains are the settings' volumes under what the run adds: the skip fade over both, the
// console's mutes and the calibration page's silence over the music; the hush behind other windows
// follows the settings.
TEST(SettingsPush, TheGainsAreTheVolumesUnderTheRun) {
    owners o;
    ASSERT_NE(o.s, nullptr);
    mivo_settings_set_music_volume(o.s, 80);
    mivo_settings_set_sfx_volume(o.s, 60);
    mivo_settings_set_bg_mute(o.s, 1);
    struct row {
        const char *what;
        mivo_shell_settings_run run;
        int music, sfx;
        bool hush;
    } rows[] = {
        {"the volumes", {}, 80, 60, false},
        {"half faded", {.skip_fade = 128}, 127 * 80 / 255, 127 * 60 / 255, false},
        {"music muted", {.mute_music = true}, 0, 60, false},
        {"effects muted", {.mute_sfx = true}, 80, 0, false},
        {"calibrating", {.calibrating = true}, 0, 60, false},
        {"behind other windows", {.background = true}, 80, 60, true},
    };
    for (const row &r : rows) {
        const mivo_shell_settings_owners to{&o.plat, false, nullptr, nullptr, nullptr, r.run};
        mivo_shell_settings_push(&o.pushed, o.s, &to, false);
        EXPECT_EQ(o.plat.mix.music_gain, r.music) << r.what;
        EXPECT_EQ(o.plat.mix.sfx_gain, r.sfx) << r.what;
        EXPECT_EQ(o.plat.mix.hush, r.hush) << r.what;
    }
    // Told once: a gain changed behind the push's back stays until its value changes.
    o.plat.mix.music_gain = 5;
    const mivo_shell_settings_owners same{&o.plat, false, nullptr, nullptr, nullptr, rows[5].run};
    mivo_shell_settings_push(&o.pushed, o.s, &same, false);
    EXPECT_EQ(o.plat.mix.music_gain, 5) << "nothing changed: the platform is not told again";
    mivo_settings_set_music_volume(o.s, 40);
    mivo_shell_settings_push(&o.pushed, o.s, &same, false);
    EXPECT_EQ(o.plat.mix.music_gain, 40);
}

// The scene takes its switches from the settings and the console's view switches; the GPU mesh
// path follows the settings unless the environment forces it.
TEST(SettingsPush, TheSceneTakesItsSwitches) {
    owners o;
    ASSERT_NE(o.s, nullptr);
    std::unique_ptr<mivo_scene> sc(new mivo_scene());
    mivo_scene_init(sc.get());
    struct row {
        int projection, texturing, lighting, fog;
        mivo_shell_settings_run run;
        bool persp, lit;
        int model;
        bool fogged;
    } rows[] = {
        {MIVO_PROJECTION_ENHANCED, MIVO_TEXTURING_PERSPECTIVE, MIVO_LIGHTING_SOFT, MIVO_FOG_ORIGINAL, {}, true, true, 1,
         true},
        {MIVO_PROJECTION_ORIGINAL, MIVO_TEXTURING_PERSPECTIVE, MIVO_LIGHTING_ORIGINAL, MIVO_FOG_OFF, {}, false, true, 0,
         false},
        {MIVO_PROJECTION_ENHANCED, MIVO_TEXTURING_AFFINE, MIVO_LIGHTING_OFF, MIVO_FOG_ORIGINAL, {}, false, false, 0,
         true},
        {MIVO_PROJECTION_ENHANCED, MIVO_TEXTURING_PERSPECTIVE, MIVO_LIGHTING_SOFT, MIVO_FOG_ORIGINAL,
         {.no_light = true, .no_fog = true}, true, false, 1, false},
    };
    for (const row &r : rows) {
        mivo_settings_set_projection(o.s, r.projection);
        mivo_settings_set_texturing(o.s, r.texturing);
        mivo_settings_set_lighting(o.s, r.lighting);
        mivo_settings_set_fog(o.s, r.fog);
        const mivo_shell_settings_owners to{nullptr, false, nullptr, sc.get(), nullptr, r.run};
        mivo_shell_settings_push(&o.pushed, o.s, &to, false);
        EXPECT_EQ(sc->persp_texture, r.persp) << r.projection << " " << r.texturing;
        EXPECT_EQ(sc->light_enabled, r.lit) << r.lighting;
        EXPECT_EQ(sc->light_model, r.model) << r.lighting;
        EXPECT_EQ(sc->fog_enabled, r.fogged) << r.fog;
        EXPECT_EQ(sc->gpu_mesh, !mivo_settings_ps1_look(o.s));
    }
    for (mivo_shell_gpu_mesh_env env : {MIVO_GPU_MESH_OFF, MIVO_GPU_MESH_ON}) {
        const mivo_shell_settings_owners to{nullptr, false, nullptr, sc.get(), nullptr, {.gpu_mesh_env = env}};
        mivo_shell_settings_push(&o.pushed, o.s, &to, false);
        EXPECT_EQ(sc->gpu_mesh, env == MIVO_GPU_MESH_ON) << "the environment forces the GPU mesh path";
    }    mivo_scene_free(sc.get());
}

// A battle takes the settings that shape it once, and all of them again when it is started anew.
TEST(SettingsPush, ABattleStartedAnewTakesEveryValue) {
    owners o;
    ASSERT_NE(o.s, nullptr);
    std::unique_ptr<mivo_battle_state> b(new mivo_battle_state());
    mivo_settings_set_press_early(o.s, 3);
    mivo_settings_set_dancer_roam(o.s, 2);
    mivo_settings_set_fever_skip(o.s, 1);
    mivo_settings_set_loss_countdown(o.s, 0);
    const mivo_shell_settings_owners to{nullptr, false, nullptr, nullptr, b.get(), {}};
    auto check = [&](const char *what) {
        EXPECT_EQ(b->ctx.pad_scan_skip, 3) << what;
        EXPECT_EQ(b->roam, 2) << what;
        EXPECT_TRUE(b->no_finale) << what;
        EXPECT_TRUE(b->loss_prompt) << what;
        EXPECT_TRUE(b->settings_taken) << what;
    };
    mivo_shell_settings_push(&o.pushed, o.s, &to, false);
    check("the first push");
    b->roam = 0;
    mivo_shell_settings_push(&o.pushed, o.s, &to, false);
    EXPECT_EQ(b->roam, 0) << "nothing changed: the battle is not told again";
    mivo_battle_start(b.get(), nullptr, 1, 0, 1, -1);
    EXPECT_FALSE(b->settings_taken) << "a start makes the battle anew";
    mivo_shell_settings_push(&o.pushed, o.s, &to, false);
    check("after a start");
    mivo_battle_free(b.get());
}

// The shader effects take the settings' choice when it changed, and only then.
TEST(SettingsPush, TheShaderEffectsTakeTheChoice) {
    one_shader_effect fx;
    const int warm = mivo_shaders_find("warm");
    ASSERT_GE(warm, 0);
    owners o;
    ASSERT_NE(o.s, nullptr);
    mivo_settings_set_shader_choice(o.s, "effect warm\nparam warm amount 0.5\n");
    o.push(false, false, false);
    EXPECT_EQ(mivo_shaders_current(), warm);
    EXPECT_EQ(mivo_shaders_param(0), 1);
    mivo_shaders_choose_off(MIVO_SHADER_SCENE);  // as a build that failed drops it for the run
    o.push(false, false, false);
    EXPECT_EQ(mivo_shaders_current(), -1) << "an unchanged choice is not handed over again";
    o.push(false, true, false);
    EXPECT_EQ(mivo_shaders_current(), -1) << "a new window or back end does not bring a dropped effect back";
    mivo_settings_set_shader_choice(o.s, "");
    o.push(false, false, false);
    mivo_settings_set_shader_choice(o.s, "effect warm\n");
    o.push(false, false, false);
    EXPECT_EQ(mivo_shaders_current(), warm) << "chosen again";
    EXPECT_EQ(mivo_shaders_param(0), 2) << "with its default";
}

// The choice file gives the effects their choice at the scan; the settings take it from them, and
// settings that hold none yet leave it alone.
TEST(SettingsPush, TheChoiceFileGivesTheStartingChoice) {
    one_shader_effect fx;
    const std::string config = fx.dir.file("config") + "/";
    write_text_made(config + "shaders.txt", "# shader effects\neffect warm\nparam warm amount 0\neffect gone\n");
    mivo_shaders_set_config_dir(config.c_str());
    mivo_shaders_scan();
    const int warm = mivo_shaders_find("warm");
    ASSERT_GE(warm, 0);
    EXPECT_EQ(mivo_shaders_current(), warm);
    owners o;
    ASSERT_NE(o.s, nullptr);
    EXPECT_FALSE(mivo_settings_shader_choice_known(o.s));
    o.push(false, false, false);
    EXPECT_EQ(mivo_shaders_current(), warm) << "settings without a choice leave the file's";
    const u32 revision = mivo_settings_revision(o.s);
    mivo_take_shader_choice(o.s);
    EXPECT_EQ(mivo_settings_revision(o.s), revision) << "taking the file's choice is no change to save";
    EXPECT_STREQ(mivo_settings_shader_choice(o.s), "effect warm\nparam warm amount 0\n")
        << "through the catalogue: an effect no longer there is left out";
    mivo_settings_set_shader_choice(o.s, "");  // the player turns it off
    o.push(false, false, false);
    EXPECT_EQ(mivo_shaders_current(), -1);
    EXPECT_EQ(read_text(config + "shaders.txt").find("\neffect warm"), std::string::npos) << "and the file says so";
    mivo_shaders_set_config_dir(nullptr);
}

} // namespace
