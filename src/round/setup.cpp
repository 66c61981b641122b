// setup.cpp -- the round's staging; see setup.h. The textures for stage scripts and the byte
// readers behind them are in setup_textures.cpp, the round loader in round_load.cpp.
#include "round/setup.h"

#include "round/posing.h"
#include "round/setup_attacks.h"
#include "round/setup_textures.h"
#include "ui/sound_prep.h"
#include "ui/ui_sounds.h"
#include "battle/dancer.h"
#include "battle/state.h"
#include "format/assets.h"
#include "format/sfx.h"
#include "gfx/gfx.h"
#include "model/anim.h"
#include "model/gltf_static.h"
#include "model/light.h"
#include "model/own_stage.h"
#include "model/pano.h"
#include "model/pose.h"
#include "model/scene.h"
#include "model/stage.h"
#include "model/stage_anim.h"
#include "script/content.h"
#include "script/host.h"
#include "script/roster.h"
#include "stagescript/battle_camera.h"
#include "stagescript/effect.h"
#include "stagescript/stage_script.h"
#include "model/stage_behaviours.h"
#include "util/env.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// The common sheet is named here only for the file list of mivo_setup_round_files; its pixels come
// through mivo_common_sheet. The announcer's path is also opened directly.
const char *const COMMON_SHEET = "DFS1/G_COMM_E.DFS";
const char *const ANNOUNCER = "DFS1/JOCYUS_E.DFS";

// The declaration stands apart from the definition so that it can carry the format attribute:
// argument 2 is the format and the values start at argument 3. The text is cut to the size of
// load_error, and a new message replaces the one before.
void set_error(mivo_battle_setup *s, const char *fmt, ...) MIVO_PRINTF(2, 3);
void set_error(mivo_battle_setup *s, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(s->load_error, sizeof s->load_error, fmt, ap);
    va_end(ap);
}

// Without any stage in the content the limit is 12, so stage numbers 0 to 11 still pass
// stage_index.
int stage_limit(void) {
    int n = mivo_content_stage_count();
    return n > 0 ? n : 12;
}

// The stage index a battle stage names: itself when below the stage count, else 0.
int stage_index(int stage) { return stage >= 0 && stage < stage_limit() ? stage : 0; }

// A definition with an empty code counts as none, so callers need only the null test before they
// read its fields.
const mivo_stage_def *stage_def(int id) {
    const mivo_stage_def *d = mivo_content_stage(id);
    return d && d->code[0] ? d : nullptr;
}

// An id outside the roster becomes 0. The result is used as an index into mivo_roster_codes_store,
// so it has to stay within 0..MIVO_ROSTER_IDS - 1.
int side_dancer(const mivo_battle_state *b, int side) {
    int id = b->ladder.moveset[side];
    return id >= 0 && id < MIVO_ROSTER_IDS ? id : 0;
}

// The override, when set, decides for both sides alike: 'B' gives costume 1 and any other non-zero
// value gives 0. Without it each side follows its own alt_costume flag.
int side_costume(const mivo_battle_setup *s, const mivo_battle_state *b, int side) {
    if (s->costume_override) return s->costume_override == 'B' ? 1 : 0;
    return b->ladder.alt_costume[side] ? 1 : 0;
}

// The archive path of a stage code: the content definition's `file`, else the assets' path.
void stage_path(const mivo_battle_setup *s, const char *code, const mivo_stage_def *d, char *out, size_t n) {
    // The text of mivo_assets_stage_path is passed through "%s", so a percent sign in a path is
    // not read as a format.
    if (d && d->file[0]) snprintf(out, n, "%s", d->file);
    else snprintf(out, n, "%s", mivo_assets_stage_path(s->assets, code));
}

// Clears the handle as well as the texture, so a second call on the same field does nothing.
void free_tex(mivo_battle_setup *s, u32 *id) {
    if (*id) mivo_gfx_free_texture(s->r, *id);
    *id = 0;
}

// The companion may hold a plain copy of the dancer's anim, whose data belongs to the dancer.
// comp_shares_anim has to be read before it is cleared: freeing the copy too would release the
// same clips twice. The texture handle is only dropped, because it is the dancer's as well.
void empty_companion(mivo_battle_setup *s, mivo_scene *sc, int side) {
    mivo_actor &c = sc->companion[side];
    mivo_mesh_free(&c.mesh);
    if (!s->comp_shares_anim[side]) mivo_anim_free(&c.anim);
    s->comp_shares_anim[side] = false;
    memset((void *)&c, 0, sizeof c);
    c.clip = -1;
}

// Leaves the actor zeroed, with both clip fields at -1 instead of the 0 the clearing would give.
// Works on a side whose load stopped half-way, since load_side records the kept archive in
// actor_ar before it reads the mesh.
void unload_actor(mivo_battle_setup *s, int side) {
    if (!s->scene) return;
    mivo_actor &a = s->scene->actors[side];
    if (s->actor_ar[side]) mivo_archive_unkeep(s->actor_ar[side]);
    s->actor_ar[side] = nullptr;
    free_tex(s, &a.texture);
    free_tex(s, &a.texture2);
    free_tex(s, &a.texture3);
    mivo_setup_free_gltf_body(s, &a);
    mivo_mesh_free(&a.mesh);
    mivo_mesh_free(&a.prop);
    mivo_anim_free(&a.anim);
    memset((void *)&a, 0, sizeof a);
    a.clip = -1;
    a.ev_clip = -1;
}

// Empties the stage but keeps the mivo_stage object itself, which load_stage fills again. The
// texture handles live inside that object, so they are freed before it is cleared.
void unload_stage(mivo_battle_setup *s) {
    mivo_stage_anim_free(s->anim);
    for (u32 &t : s->pano_owned) free_tex(s, &t);
    for (auto &c : s->composed) {
        free_tex(s, &c.tex);
        c.image = c.clut = 0;
    }
    // The scene only borrows the panorama definition, its textures and the stage. Its pointers are
    // dropped here so that nothing drawn later reaches what is freed around them.
    if (s->scene) {
        s->scene->pano_def = nullptr;
        memset(s->scene->pano_tex, 0, sizeof s->scene->pano_tex);
        s->scene->stage_world_on = false;
        s->scene->stage_depth_shift = 0;
        s->scene->stage = nullptr;
    }
    if (s->stage) {
        for (int i = 0; i < MIVO_STAGE_TIMS; i++) free_tex(s, &s->stage->tim_texture[i]);
        if (s->stage->archive) mivo_archive_unkeep(s->stage->archive);
        mivo_stage_free(s->stage);
        memset((void *)s->stage, 0, sizeof *s->stage);
    }
    s->stage_loaded = false;
}

// The player goes first, because make_sfx built it from pointers to these banks. The announcer's
// bank is left alone: it is kept from round to round and freed by mivo_setup_free or a reload.
void free_sounds(mivo_battle_setup *s) {
    mivo_sfx_destroy(s->sfx);
    s->sfx = nullptr;
    mivo_sound_bank_free(&s->stage_sounds);
    for (auto &side : s->voice)
        for (mivo_sound_bank &v : side) mivo_sound_bank_free(&v);
    s->voice_count[0] = s->voice_count[1] = 0;
}

// Keeps only the cues of bank `pick` or of the banks listed in `always`, in their order.
void pick_stage_cues(mivo_sound_bank *b, const mivo_stage_sounds_def &d, int pick) {
    // The cues are packed in place. kept is never greater than i, so a write cannot overwrite a
    // cue that is still to be read. With cue banks 0, 1, 2, 1, pick 1 and an empty always list,
    // the second and fourth cues move to places 0 and 1 and the count becomes 2.
    int kept = 0;
    for (int i = 0; i < b->cue_count; i++) {
        bool keep = b->cues[i].bank == pick;
        for (int k = 0; k < d.always_count && k < 8; k++) keep = keep || b->cues[i].bank == d.always[k];
        if (keep) b->cues[kept++] = b->cues[i];
    }
    b->cue_count = kept;
}

// The image rectangle of stage TIM i in video memory; false when it cannot be read.
bool tim_rect(const mivo_stage *st, int i, u16 rect[4]) {
    return st->archive && mivo_archive_tim_place(st->archive, st->tims[i].res_index, nullptr, rect);
}

// The panorama's textures: stage TIMs, custom textures (negative numbers), and a TIM without an
// image composed with the first other TIM whose image holds the empty one's origin.
void set_panorama(mivo_battle_setup *s, const char *code) {
    mivo_scene *sc = s->scene;
    mivo_stage *st = s->stage;
    if (!sc) return;
    // Cleared before the checks below, so that an early return leaves the scene without a panorama
    // instead of with the last stage's.
    sc->pano_def = nullptr;
    memset(sc->pano_tex, 0, sizeof sc->pano_tex);
    // Allocated once and filled again for each stage that asks; mivo_setup_free deletes it.
    if (!s->pano_def) s->pano_def = new (std::nothrow) mivo_pano_def();
    if (!s->pano_def || !mivo_pano_def_for(code, s->pano_def) || s->pano_def->ntex <= 0 || mivo_env("MIVO_NO_PANORAMA"))
        return;
    for (int k = 0; k < s->pano_def->ntex && k < MIVO_SETUP_PANO && k < MIVO_PANO_TEXTURES; k++) {
        const int t = s->pano_def->tex[k].clut_tim;
        if (t < 0) {
            // Negative numbers count custom textures from custom_tim0: -1 is the first, -2 the
            // second. With custom_tim0 at 5, a value of -3 gives 5 + (-1 + 3) = 7. The sum is made
            // in 64 bits so that an extreme value cannot overflow before the range check.
            const s64 c = (s64)st->custom_tim0 + (-1 - (s64)t);
            if (c < st->tim_count && c < MIVO_STAGE_TIMS) sc->pano_tex[k] = st->tim_texture[c];
            continue;
        }
        // A plain number may name only one of the archive's own TIMs; the numbers from custom_tim0
        // on are reached through the negative form.
        if (t >= st->custom_tim0 || t >= MIVO_STAGE_TIMS) continue;
        u16 rect[4];
        // A TIM that has an image, or whose place cannot be read, is used as it was uploaded. Only
        // one with a zero width or height goes on to the search below.
        if (!tim_rect(st, t, rect) || (rect[2] && rect[3])) {
            sc->pano_tex[k] = st->tim_texture[t];
            continue;
        }
        for (int o = 0; o < st->tim_count && o < MIVO_STAGE_TIMS; o++) {
            u16 r[4];
            if (o == t || !tim_rect(st, o, r)) continue;
            // The right and bottom edges are outside. An image at (576, 256) of 128 by 256 covers
            // x 576..703 and y 256..511, so it holds an origin of (640, 256) but not one of (704,
            // 256). The first match in TIM order wins.
            if (rect[0] >= r[0] && rect[0] < r[0] + r[2] && rect[1] >= r[1] && rect[1] < r[1] + r[3]) {
                // The composed texture is recorded in pano_owned as well as in the scene, because
                // the scene's list also holds borrowed stage textures and cannot tell which ones
                // to free.
                s->pano_owned[k] = mivo_setup_compose_texture(s, o, t);
                sc->pano_tex[k] = s->pano_owned[k];
                break;
            }
        }
    }
    // Handed to the scene only after the texture list is filled. A texture that could not be found
    // stays 0 in that list, and the panorama is still set.
    sc->pano_def = s->pano_def;
    sc->pano_form_set = false;
    sc->pano_hold = s->pano_def->wait_lit;
    sc->clear_held = false;
}

// The floor as the stage's code gives it; stage scripts change its rows (floor_row,
// floor_rows), which a load and a reset both put back here.
void stage_floor(mivo_stage *st, const char *code) {
    int step = 0, extent = 0, tim = 0, row = 0;
    // All the fields are zeroed first, so a stage without floor parameters, or with a step of 0,
    // gets no floor values from the last one. The step test also guards the division below.
    st->floor_step = st->floor_extent = st->floor_tim = st->floor_row = st->floor_grid = 0;
    if (mivo_stage_floor_params(code, &step, &extent, &tim, &row) && step) {
        st->floor_step = step;
        st->floor_extent = extent;
        st->floor_tim = tim;
        st->floor_row = row;
        // The floor runs from -extent to +extent, so this is how many steps fit across it: an
        // extent of 4096 with a step of 512 gives 2 * 4096 / 512 = 16.
        st->floor_grid = 2 * extent / step;
    }
    st->floor_rows = nullptr;
    st->floor_tiles = mivo_floor_tiles_for(code);
}

// An own stage and an archive stage are read by different routes, then share the floor, layer,
// animation and panorama set-up. The old stage is unloaded before anything is read, so a failure
// leaves stage_loaded false and the stage object empty, and mivo_setup_reset_round then takes the
// full load.
bool load_stage(mivo_battle_setup *s, int id) {
    const char *code = mivo_stage_code(id);
    const mivo_stage_def *d = stage_def(id);
    mivo_stage *st = s->stage;
    unload_stage(s);
    if (d && d->own) {
        s->sound_bank = &s->stage_sounds;
        if (!mivo_setup_load_own_stage(s, code)) {
            // The own stage's loader may stop after some uploads, so the handles are freed before
            // the memset loses them.
            for (int i = 0; i < MIVO_STAGE_TIMS; i++) free_tex(s, &st->tim_texture[i]);
            mivo_stage_free(st);
            memset((void *)st, 0, sizeof *st);
            return false;
        }
        s->stage_loaded = true;
    } else {
        char path[MIVO_ASSETS_PATH];
        stage_path(s, code, d, path, sizeof path);
        mivo_archive *ar = s->assets ? mivo_assets_archive(s->assets, path) : nullptr;
        if (!ar) {
            mivo_log("setup: no stage %s", path);
            set_error(s, "NO STAGE FILE %.60s", path);
            return false;
        }
        if (!mivo_stage_load(st, ar)) {
            mivo_log("setup: stage load failed");
            set_error(s, "STAGE FILE %.60s DOES NOT LOAD", path);
            mivo_stage_free(st);
            memset((void *)st, 0, sizeof *st);
            return false;
        }
        // The keep is taken only after the stage has loaded, so the failure returns above have
        // none to give back. unload_stage gives it back.
        mivo_archive_keep(ar);
        s->stage_loaded = true;
    }
    stage_floor(st, code);
    if (!(d && d->own)) {
        for (int i = 0; i < st->tim_count && i < MIVO_STAGE_TIMS; i++) {
            // t starts empty, so it can be freed after a failed read too. A TIM that does not read
            // leaves its slot at 0 and the others keep their numbers.
            mivo_texture t{};
            if (mivo_archive_texture(st->archive, st->tims[i].res_index, &t))
                st->tim_texture[i] = mivo_gfx_upload_texture(s->r, &t);
            mivo_texture_free(&t);
        }
        // Marks where the archive's TIMs end. Set before the custom textures are applied, since
        // the negative numbers of the panorama and the floor tiles count from here.
        st->custom_tim0 = st->tim_count;
        mivo_setup_apply_custom_stage(s, code);
    }
    st->floor_tex_tim = -1;
    st->floor_sort = d ? d->floor_sort : -1;
    if (st->floor_tiles) {
        // The same numbering as the panorama's: with custom_tim0 at 6, -2 gives 6 + (-1 + 2) = 7.
        // A number past the stage's TIMs leaves floor_tex_tim at -1, which means none.
        int v = st->floor_tiles->tim;
        int t = v >= 0 ? v : st->custom_tim0 + (-1 - v);
        if (t < st->tim_count) st->floor_tex_tim = t;
    }
    if (mivo_scene *sc = s->scene) {
        sc->stage = st;
        sc->stage_depth_shift = d ? d->stage_depth : 0;
        sc->layers.count = 0;
        // Filling every byte with -1 gives each node the value -1, meaning it is in no layer. A
        // node listed by several layers ends up in the last of them.
        memset(sc->layers.of, -1, sizeof sc->layers.of);
        for (int k = 0; d && k < d->layer_count && k < MIVO_CONTENT_LAYERS && k < MIVO_DRAW_LAYERS; k++) {
            sc->layers.under[k] = (s16)d->layers[k].under;
            for (int o = 0; o < d->layers[k].over_count && o < MIVO_CONTENT_LAYER_OVER; o++) {
                int node = d->layers[k].over[o];
                if (node >= 0 && node < MIVO_STAGE_NODES) sc->layers.of[node] = (s8)k;
            }
            // The count follows the layers written, so it stays right whichever of the limits in
            // the loop condition ends it.
            sc->layers.count = k + 1;
        }
    }
    if (s->anim) mivo_stage_anim_init(s->anim, code, st);
    set_panorama(s, code);
    if (d && d->own) return true;
    // The stage's sound bank: one pick per round, rotating with the round.
    if (d && d->sounds.present && st->archive) {
        mivo_sound_bank_free(&s->stage_sounds);
        if (mivo_archive_sounds(st->archive, (u32)d->sounds.entry, &s->stage_sounds)) {
            const int n = d->sounds.pick_count;
            // Needs stage_id and round_salt set before load_stage. With stage 3, salt 2 and four
            // picks, (21 + 2) % 4 = 3 takes the last; salt 3 gives 24 % 4 = 0, the first. The
            // second modulo keeps the index in range for a negative sum. Without picks the value
            // is -1, which in practice leaves the banks of the always list.
            const int pick = n > 0 ? d->sounds.pick[((s->stage_id * 7 + s->round_salt) % n + n) % n] : -1;
            pick_stage_cues(&s->stage_sounds, d->sounds, pick);
        }
    }
    return true;
}

// The stage's marker points handed to the battle.
void round_markers(mivo_battle_setup *s, mivo_battle_state *b) {
    const mivo_stage_def *d = stage_def(s->stage_id);
    if (!d || !d->markers.on || !s->stage_loaded) return;
    s16 p[2][4];
    // A mesh node with fewer than two points leaves the battle's markers as they were.
    if (mivo_mesh_points(&s->stage->mesh, d->markers.node, p, 2) < 2) return;
    s32 m[6];
    // The scale is fixed point with 4096 as one: a coordinate of 1000 with a scale of 8192 becomes
    // 2000. The product is made in 64 bits so it cannot overflow before the division. m holds x,
    // y, z of the first point, then of the second; the fourth value of a point is not used.
    for (int k = 0; k < 2; k++)
        for (int a = 0; a < 3; a++) m[3 * k + a] = (s32)((s64)p[k][a] * d->markers.scale / 4096);
    // Through the battle, which places both dancers again from the new spots.
    mivo_battle_set_markers(b, m);
}

// The common end of a load and a reset.
void round_tail(mivo_battle_setup *s, mivo_battle_state *b) {
    mivo_scene *sc = s->scene;
    if (!sc) return;
    // The positions are read from the battle here, so round_markers has to run before this
    // function: it may have moved both dancers.
    for (int side = 0; side < 2; side++) {
        const mivo_battle_dancer &d = b->dancer[side];
        sc->player_pos[side] = v3((f32)d.xform_t[0], (f32)d.xform_t[1], (f32)d.xform_t[2]);
        sc->dancer_pos[side] = v3((f32)d.pos[0], (f32)d.pos[1], (f32)d.pos[2]);
        sc->player_yaw[side] = 0;
    }
    // A camera from the command line switches the stage's camera path off.
    if (s->have_cam_override && s->stage) s->stage->has_cam = false;
    // Without a definition the shadows are off and both no_shadow flags are cleared, so nothing of
    // the last stage's choice remains.
    const mivo_stage_def *d = stage_def(s->stage_id);
    if (!d) {
        sc->shadow_on = false;
        for (int i = 0; i < 2; i++) sc->actors[i].no_shadow = sc->companion[i].no_shadow = false;
    } else {
        // The value 1 switches all shadows off. With 2 the scene's shadows stay on, but companions
        // cast none and a dancer casts one only when it is a giant. Other values leave the shadows
        // on for everybody.
        sc->shadow_on = d->shadows != 1;
        for (int i = 0; i < 2; i++) {
            const bool special = d->shadows == 2;
            sc->companion[i].no_shadow = special;
            sc->actors[i].no_shadow = special && !b->dancer[i].giant;
        }
    }
    // Straight along the y axis, with 4096 as length one; this stays when the stage defines no
    // lights.
    sc->shadow_dir[0] = 0;
    sc->shadow_dir[1] = 4096;
    sc->shadow_dir[2] = 0;
    if (d && d->lights.present) {
        const mivo_light_def &l = d->lights.light[0];
        if (l.has_dir) {
            for (int k = 0; k < 3; k++) sc->shadow_dir[k] = l.dir[k];
        } else {
            // The angles count 4096 to a full turn, and the result is scaled so that 4096 is
            // length one. Angles of 0, 0, 0 give (4096, 0, 0); 0, 1024, 0, a quarter turn in the
            // second angle, gives (0, 0, 4096). The cast drops the fraction.
            const f64 turn = 6.283185307179586 / 4096.0;
            const f64 A = l.e0[0] * turn, B = l.e0[1] * turn, C = l.e0[2] * turn;
            const f64 v[3] = {std::cos(B) * std::cos(C),
                              std::sin(A) * std::sin(B) * std::cos(C) - std::cos(A) * std::sin(C),
                              std::cos(A) * std::sin(B) * std::cos(C) + std::sin(A) * std::sin(C)};
            for (int k = 0; k < 3; k++) sc->shadow_dir[k] = (s16)(v[k] * 4096.0);
        }
    }
    const char *code = mivo_stage_code(s->stage_id);
    // The stage light is this stage's alone: one without a first light keeps none from the last.
    sc->stage_light_on = false;
    if (!mivo_env("MIVO_UNLIT")) {
        // The choice of the alternative lights rests on side 0 alone. Both lights are fetched
        // before they are tested, so a missing first one does not keep the second from being asked
        // for.
        const bool alt = b->dancer[0].giant_slot;
        bool l0 = mivo_light_for_stage_alt(code, alt, 0, &sc->light[0]);
        bool l1 = mivo_light_for_stage_alt(code, alt, 1, &sc->light[1]);
        sc->light_on = l0 && l1;
        if (s->lights) {
            mivo_light_anim_init_alt(s->lights, code, alt);
            if (s->lights->has_l0) {
                sc->stage_light = s->lights->l0;
                sc->stage_light_on = true;
            }
        }
    }
    mivo_stage_behaviours_init(s, b);
    mivo_setup_reset_camera(s);
    for (int side = 0; side < 2; side++) {
        mivo_actor &a = sc->actors[side];
        // A side that did not load has no nodes and is skipped, so the tail can also run after a
        // failed dancer.
        if (a.mesh.node_count > 0) mivo_actor_apply_clip(&a, MIVO_SETUP_CLIP_WAIT, 0);
    }
    // The battle is given the addresses of the scene's own anims, so this comes after both sides
    // have been loaded in place.
    mivo_battle_bind_anims(b, &sc->actors[0].anim, &sc->actors[1].anim);
}

// The battle a round plays (its generator serves the effect scripts' shared rolls), and no
// camera held by a script of the last round: the common start of a load and a reset.
void bind_battle(mivo_battle_setup *s, mivo_battle_state *b) {
    s->battle = b;
    // The generator's address stays registered after this call, so the battle has to outlive its
    // use; mivo_setup_free takes it back.
    mivo_effect_set_shared_rng(&b->ctx.rng);
    s->script_cam_on = s->hook_cam_on = false;
}

// The per-round state of a side that a load and a reset both set.
void side_round_state(mivo_battle_setup *s, mivo_battle_state *b, int side) {
    // The ground drop is worked out first and then cleared for a battle with markers; the other
    // way round it would come back. As markers_on is read here, round_markers has to run before
    // the sides are set.
    mivo_setup_actor_round_state(s, side);
    if (b->markers_on && s->scene) s->scene->actors[side].ground_drop = 0;
}

// Gives 0, the value for no texture, for a missing archive or a negative entry, so callers can
// pass both unchecked.
u32 upload_entry(mivo_battle_setup *s, mivo_archive *ar, int entry) {
    if (!ar || entry < 0) return 0;
    return mivo_upload_entry(s->r, ar, (u32)entry, nullptr, nullptr);
}

// The sheet t uploaded when `made` (0 otherwise); t is freed either way.
u32 upload_sheet(mivo_battle_setup *s, bool made, mivo_texture *t) {
    u32 id = made ? mivo_gfx_upload_texture(s->r, t) : 0;
    mivo_texture_free(t);
    return id;
}

// Voice banks from the dancer's texture archive: the definition's `voices` entries, at most max.
int read_voices(mivo_archive *ar, const mivo_char_def *d, mivo_sound_bank *out, int max) {
    // A bank that does not read is freed and its slot used for the next entry, so the filled banks
    // have no gaps. With three entries, the second unreadable and max 2, out[0] holds the first
    // and out[1] the third. Each slot is freed before use, so the caller must pass banks that are
    // zeroed or valid.
    int n = 0;
    for (int k = 0; d && ar && k < d->voice_count && k < 4 && n < max; k++) {
        mivo_sound_bank_free(&out[n]);
        if (mivo_archive_sounds(ar, (u32)d->voices[k], &out[n])) n++;
        else mivo_sound_bank_free(&out[n]);
    }
    return n;
}

// The body comes either from a model file the definition names or from the dancer's archive;
// textures, attack art, blink sheets and voices then follow for both. The side must have been
// unloaded before. On failure, what was already read stays in the actor until the next
// unload_actor.
bool load_side(mivo_battle_setup *s, mivo_battle_state *b, int side) {
    mivo_scene *sc = s->scene;
    const int id = side_dancer(b, side), costume = side_costume(s, b, side);
    // Recorded before anything can fail: the caller's error text uses the id, and
    // mivo_setup_reset_round compares id and costume with the battle's.
    s->dancer_id[side] = s->dancer[side] = id;
    s->costume[side] = costume;
    s->costume_b[side] = costume == 1;
    mivo_actor &a = sc->actors[side];
    const char *code = mivo_roster_codes_store[id];
    snprintf(a.code, sizeof a.code, "%.7s", code);
    const mivo_char_def *d = mivo_content_character_id(id);
    char tex_path[MIVO_SETUP_PATH_MAX] = "";
    s->mesh_path[side][0] = s->texture_path[side][0] = 0;
    empty_companion(s, sc, side);
    if (d && d->model[costume][0]) {
        snprintf(s->mesh_path[side], sizeof s->mesh_path[side], "%s", d->model[costume]);
        char err[160];
        if (!mivo_setup_load_gltf_body(s, &a, d, d->model[costume], err, sizeof err)) {
            mivo_log("setup: %s: %s", d->model[costume], err);
            mivo_log_at(MIVO_LOG_ERROR, "glTF dancer %s: %s: %s\n", code, d->model[costume], err);
            // The message has room for 60 characters of the name, so only the part after the last
            // slash is shown.
            const char *slash = strrchr(d->model[costume], '/');
            set_error(s, "NO DANCER FILE %.60s", slash ? slash + 1 : d->model[costume]);
            return false;
        }
        // The result is not tested here: a model without a texture archive goes on with an empty
        // path. The archive route below fails in the same case.
        mivo_roster_path(tex_path, sizeof tex_path, id, side, costume, true);
    } else {
        char mesh_path[MIVO_SETUP_PATH_MAX];
        if (!mivo_roster_path(mesh_path, sizeof mesh_path, id, side, costume, false)) {
            set_error(s, "NO DANCER %d IN THE CONTENT", id);
            return false;
        }
        snprintf(s->mesh_path[side], sizeof s->mesh_path[side], "%s", mesh_path);
        mivo_archive *ar = s->assets ? mivo_assets_archive(s->assets, mesh_path) : nullptr;
        if (!ar) {
            mivo_log("setup: no character %s", mesh_path);
            set_error(s, "NO DANCER FILE %.60s", mesh_path);
            return false;
        }
        // Kept and noted before the mesh is read, so that unload_actor gives it back even when the
        // next step fails.
        mivo_archive_keep(ar);
        s->actor_ar[side] = ar;
        u32 n0 = 0, n1 = 0, n2 = 0;
        // The archive's first entries have fixed places: 0 the mesh, 1 the clips and 2 the prop.
        // Only the mesh is required.
        const u8 *mesh = mivo_archive_raw(ar, 0, &n0), *anim = mivo_archive_raw(ar, 1, &n1);
        if (!mesh || !mivo_mesh_load(&a.mesh, mesh, n0)) return false;
        // A dancer whose clips do not read still stands in the round, in its rest pose.
        if (!anim || !mivo_anim_load(&a.anim, anim, n1)) {
            mivo_anim_free(&a.anim);
            mivo_log("setup: %s: no clips", mesh_path);
        }
        if (d && d->companion.on) {
            // The companion: its own mesh, the dancer's clips, its rig's node map.
            mivo_actor &c = sc->companion[side];
            u32 nc = 0;
            const u8 *cm = mivo_archive_raw(ar, (u32)d->companion.entry, &nc);
            if (cm && mivo_mesh_load(&c.mesh, cm, nc)) {
                snprintf(c.code, sizeof c.code, "%.7s", d->companion.rig);
                // A copy of the struct, not of the clips behind it. The flag set with it tells
                // empty_companion to leave the clips to the dancer.
                c.anim = a.anim;
                s->comp_shares_anim[side] = true;
                if (d->has_companion_node_map) {
                    c.node_map = d->companion_node_map;
                    c.node_map_count = 30;
                } else {
                    int count = 0;
                    // The lookup goes by the companion's rig code, which has to be copied into
                    // c.code first.
                    c.node_map = mivo_char_node_map(c.code, &count);
                    c.node_map_count = count;
                }
            } else {
                mivo_mesh_free(&c.mesh);
            }
        }
        if (d && d->props)
            if (const u8 *prop = mivo_archive_raw(ar, 2, &n2)) mivo_mesh_load_scaled(&a.prop, prop, n2, 1.0f);
        int count = 0;
        a.node_map = mivo_char_node_map(code, &count);
        a.node_map_count = count;
        if (!mivo_roster_path(tex_path, sizeof tex_path, id, side, costume, true)) return false;
    }
    snprintf(s->texture_path[side], sizeof s->texture_path[side], "%s", tex_path);
    // Textures, attack art and blink sheets from the texture archive (opened, not kept).
    mivo_archive *tar = tex_path[0] && s->assets ? mivo_assets_archive(s->assets, tex_path) : nullptr;
    // The entries after the atlas are found by position: e + 1 and e + 2 serve as the second and
    // third textures and as the blink sheets. -1 means there is no atlas, and those steps are
    // skipped.
    const int e = tar ? mivo_char_atlas_entry(tar) : -1;
    free_tex(s, &a.texture2);
    free_tex(s, &a.texture3);
    if (e >= 0) {
        // Freed only when an atlas replaces it, so a texture that came with the body stays in use
        // without one.
        free_tex(s, &a.texture);
        a.texture = upload_entry(s, tar, e);
        a.texture2 = upload_entry(s, tar, e + 1);
        if (!a.mesh.native && mivo_mesh_char_materials(&a.mesh) > 1) a.texture3 = upload_entry(s, tar, e + 2);
    }
    // The companion draws with the dancer's handle and does not own it, so this waits until the
    // final texture is known.
    if (sc->companion[side].mesh.node_count > 0) sc->companion[side].texture = a.texture;
    free_tex(s, &s->attack_tex[side]);
    mivo_texture sheet{};
    if (d && d->attack_common) s->attack_tex[side] = upload_sheet(s, mivo_common_sheet(s->assets, &sheet), &sheet);
    else if (d && d->attack_tex >= 0) s->attack_tex[side] = upload_entry(s, tar, d->attack_tex);
    // Taken before the fallbacks below fill an empty slot: afterwards a borrowed common or plain
    // sheet could not be told from the dancer's own.
    const bool own_sheet = d && !d->attack_common && s->attack_tex[side];
    // An effect whose sheet the game's data lacks (a mod's dancer without the disc) draws from
    // the common sheet, else the engine's own: never from nothing.
    if (d && d->attack_effect.script[0] && !s->attack_tex[side] && !d->attack_common)
        s->attack_tex[side] = upload_sheet(s, mivo_common_sheet(s->assets, &sheet), &sheet);
    if (d && d->attack_effect.script[0] && !s->attack_tex[side])
        s->attack_tex[side] = upload_sheet(s, mivo_plain_sheet(&sheet), &sheet);
    // Slot 0 stays empty; slots 1 and 2 hold the pixels of entries e + 1 and e + 2 in main memory,
    // apart from the uploaded textures.
    for (int k = 0; k < 3; k++) mivo_texture_free(&s->blink_sheet[side][k]);
    if (e >= 0)
        for (int k = 1; k <= 2; k++) mivo_archive_texture(tar, (u32)(e + k), &s->blink_sheet[side][k]);
    // True when the attack art is the same archive entry as blink sheet 1.
    s->blink_sheet_attack[side] = e >= 0 && own_sheet && d->attack_tex == e + 1;
    // Follows the textures and blink sheets, because it opens the eye cells by copying from those
    // sheets into those textures.
    side_round_state(s, b, side);
    // Voices: up to two banks, then one of the dancer's own sound files.
    s->voice_count[side] = read_voices(tar, d, s->voice[side], 2);
    // The files are used only while fewer than two banks are filled, so the bank taken below is
    // number 0 or 1 and the side ends with at most two.
    if (d && d->sound_count > 0 && s->voice_count[side] <= 1) {
        // Static to keep a large table off the stack. Both sides share it, so its contents last
        // only until the next call.
        static char paths[MIVO_DANCER_SOUNDS][1024];
        static int vols[MIVO_DANCER_SOUNDS];
        const int n = d->sound_count < MIVO_DANCER_SOUNDS ? d->sound_count : MIVO_DANCER_SOUNDS;
        for (int i = 0; i < n; i++) {
            snprintf(paths[i], sizeof paths[i], "%s", d->sound_file[i]);
            vols[i] = d->sound_volume[i];
        }
        mivo_sound_bank &bank = s->voice[side][s->voice_count[side]];
        mivo_setup_sound_files(&bank, d->sound_cue, paths, vols, n, code);
        if (bank.count > 0) s->voice_count[side]++;
        else mivo_sound_bank_free(&bank);
    }
    return true;
}

// Builds the list of banks and, in step with it, the side each belongs to, with -1 for the
// announcer and the stage. With the announcer, two banks for side 0 and one for side 1, the
// stage's bank is number 4. The player gets pointers, so the banks have to stay in place until
// free_sounds.
void make_sfx(mivo_battle_setup *s) {
    const mivo_sound_bank *banks[MIVO_SETUP_BANKS];
    int sides[MIVO_SETUP_BANKS], n = 0;
    if (s->announcer_loaded) banks[n] = &s->announcer, sides[n++] = -1;
    for (int side = 0; side < 2; side++)
        for (int k = 0; k < s->voice_count[side] && n < MIVO_SETUP_BANKS; k++)
            banks[n] = &s->voice[side][k], sides[n++] = side;
    // Stays one past the last possible bank number when the list has no room for the stage's bank.
    int stage_at = MIVO_SETUP_BANKS;
    if (n < MIVO_SETUP_BANKS) {
        stage_at = n;
        banks[n] = &s->stage_sounds, sides[n++] = -1;
    }
    s->sfx = mivo_sfx_create_banks(banks, sides, n);
    mivo_sfx_set_vag_bank(s->sfx, stage_at);
}

}  // namespace

// The whole set-up is overwritten without freeing anything, so this is for a new one or one
// already passed to mivo_setup_free. The fields set to -1 need a mark for none because 0 is a
// valid value, as with stage_id.
void mivo_setup_init(mivo_battle_setup *s, mivo_assets *assets, mivo_renderer *r, mivo_scene *scene) {
    if (!s) return;
    memset((void *)s, 0, sizeof *s);
    s->assets = assets;
    s->r = r;
    s->scene = scene;
    s->stage_id = -1;
    s->round_mark = -1;
    s->tick_posed = -1;
    s->sound_bank = &s->stage_sounds;
    // The services the lower layers reach through the set-up: this library's texture loaders
    // and the stage scripts' entry points.
    s->stage_textures = mivo_setup_stage_textures();
    s->stage_scripts = mivo_stage_scripts_entries();
}

// Lists the files a round will ask for, using the same choice of stage, dancer and costume as the
// load itself, without opening one. ids and tex may be null; the return value is the number of
// paths written. A path can appear twice when both sides use the same file.
int mivo_setup_round_files(const mivo_battle_setup *s, const mivo_battle_state *b, char (*files)[MIVO_SETUP_PATH_MAX],
                           int max, int ids[2], char (*tex)[MIVO_SETUP_PATH_MAX]) {
    if (!s || !b || !files) return 0;
    int n = 0;
    auto add = [&](const char *path) {
        // A path that does not fit is left out rather than cut into another file's name.
        const size_t len = path ? strlen(path) : 0;
        // The strict comparison leaves room for the terminator, which len + 1 copies along. Paths
        // past max are dropped too.
        if (len && len < MIVO_SETUP_PATH_MAX && n < max) memcpy(files[n++], path, len + 1);
    };
    const int id = stage_index(b->stage);
    char path[MIVO_ASSETS_PATH];
    stage_path(s, mivo_stage_code(id), stage_def(id), path, sizeof path);
    add(path);
    for (int side = 0; side < 2; side++) {
        const int dancer = side_dancer(b, side), costume = side_costume(s, b, side);
        if (ids) ids[side] = dancer;
        char t[MIVO_SETUP_PATH_MAX] = "", m[MIVO_SETUP_PATH_MAX] = "";
        mivo_roster_path(t, sizeof t, dancer, side, costume, true);
        mivo_roster_path(m, sizeof m, dancer, side, costume, false);
        if (tex) snprintf(tex[side], MIVO_SETUP_PATH_MAX, "%s", t);
        add(t);
        add(m);
    }
    add(COMMON_SHEET);
    if (!s->announcer_loaded) add(ANNOUNCER);
    return n;
}

// Tries the archive, then the bank prepared beforehand, then the engine's fallback, and keeps the
// first that works. Later calls return that bank at once. Null means that none could be made, and
// the next call tries again.
mivo_sound_bank *mivo_setup_load_announcer(mivo_battle_setup *s) {
    if (!s) return nullptr;
    if (s->announcer_loaded) return &s->announcer;
    mivo_sound_bank_free(&s->announcer);
    bool ok = false;
    if (s->assets) {
        // The mark limits the release to what this lookup opened, so archives opened earlier stay.
        const int mark = mivo_assets_mark(s->assets);
        if (mivo_archive *ar = mivo_assets_archive(s->assets, ANNOUNCER)) ok = mivo_archive_sounds(ar, 0, &s->announcer);
        mivo_assets_release_since(s->assets, mark);
    }
    if (!ok) {
        // A failed read may have left something in the bank, so it is emptied before another
        // source fills it.
        mivo_sound_bank_free(&s->announcer);
        ok = mivo_sound_prep_take(s->announcer_prep, MIVO_PREP_ANNOUNCER, &s->announcer) ||
             mivo_announcer_fallback_bank(&s->announcer);
        if (ok) mivo_log("sound: the engine's announcer bank (no JOCYUS bank): %d cues", s->announcer.cue_count);
    }
    s->announcer_loaded = ok;
    return ok ? &s->announcer : nullptr;
}

// Finds out by opening the archive and then releases whatever that opened; the announcer's bank is
// not touched.
bool mivo_setup_announcer_archived(mivo_battle_setup *s) {
    if (!s || !s->assets) return false;
    const int mark = mivo_assets_mark(s->assets);
    const bool there = mivo_assets_archive(s->assets, ANNOUNCER) != nullptr;
    mivo_assets_release_since(s->assets, mark);
    return there;
}

mivo_sound_bank *mivo_setup_reload_announcer(mivo_battle_setup *s) {
    if (!s) return nullptr;
    mivo_sound_bank_free(&s->announcer);
    // Without this the load would return the freed bank as already loaded.
    s->announcer_loaded = false;
    return mivo_setup_load_announcer(s);
}

// The banks in out belong to the caller. They are freed before they are filled, so they must start
// zeroed or valid. The result is how many were filled from the front, 0 for an unusable argument
// or an unknown dancer.
int mivo_setup_load_voices(mivo_battle_setup *s, int dancer, const char *tex_path, mivo_sound_bank *out, int max) {
    if (!s || !out || !tex_path || !tex_path[0] || dancer < 0 || dancer >= MIVO_ROSTER_IDS || !s->assets) return 0;
    const mivo_char_def *d = mivo_content_character_id(dancer);
    if (!d) return 0;
    mivo_archive *ar = mivo_assets_archive(s->assets, tex_path);
    return read_voices(ar, d, out, max);
}

// Frees the last round, then loads stage, markers, dancers, attacks, sound player and the common
// tail, in that order because later steps read the earlier ones' results. A stage or dancer that
// fails does not stop it: the rest is still staged and the return value is false. Playing on the
// debug stage counts as success when both dancers load.
bool mivo_setup_load_round(mivo_battle_setup *s, mivo_battle_state *b) {
    if (!s || !b || !s->scene) return false;
    mivo_scene *sc = s->scene;
    if (!s->stage) {
        s->stage = new (std::nothrow) mivo_stage();
        if (!s->stage) return false;
        // Only a stage made here is deleted by mivo_setup_free; one that was already set belongs
        // to somebody else.
        s->stage_owned = true;
    }
    if (!s->anim) s->anim = new (std::nothrow) mivo_stage_anim();
    if (!s->lights) s->lights = new (std::nothrow) mivo_light_anim();
    if (!s->anim || !s->lights) return false;
    bind_battle(s, b);
    s->load_error[0] = 0;
    // 2. Everything of the last round goes.
    for (int side = 0; side < 2; side++) {
        // The actor goes before the companion that may share its clips; comp_shares_anim still
        // tells empty_companion not to free them again.
        unload_actor(s, side);
        empty_companion(s, sc, side);
    }
    sc->actor_count = 0;
    free_sounds(s);
    unload_stage(s);
    s->picture_pixels = 0;  // the last round's pictures are gone
    if (s->assets) {
        // Comes after the unloading above has given back its keeps. The new mark is set before
        // this round opens its first archive, so the next load can release all of them together.
        if (s->round_mark >= 0) mivo_assets_release_since(s->assets, s->round_mark);
        s->round_mark = mivo_assets_mark(s->assets);
    }
    // Set before the stage loads, because the choice of its sound bank reads it.
    s->round_salt = (int)b->round_index;
    mivo_setup_load_announcer(s);

    // 3. The stage, or the debug stage in its place.
    bool stage_ok = false;
    s->fell_back = false;
    s->no_stage = b->stage < 0;
    if (s->no_stage) {
        // Without a stage the message holds the name of the dancer opposite the human side, or its
        // roster code when the definition has no name.
        const int other = side_dancer(b, 1 - b->human);
        const mivo_char_def *d = mivo_content_character_id(other);
        set_error(s, "%.40s", d && d->name[0] ? d->name : mivo_roster_codes_store[other]);
        s->stage_id = 0;
    } else {
        s->stage_id = stage_index(b->stage);
        if (!mivo_stage_code(s->stage_id)[0]) set_error(s, "NO STAGE %d IN THE CONTENT", s->stage_id);
        else stage_ok = load_stage(s, s->stage_id);
    }
    const int debug = mivo_debug_stage_id();
    // The debug stage is not tried when it is the very stage that has just failed.
    if (!stage_ok && debug >= 0 && debug != s->stage_id) {
        mivo_log_at(MIVO_LOG_WARNING, "setup: %s; the round plays on the debug stage\n",
                    s->load_error[0] ? s->load_error : "no stage");
        // The battle is told as well, so that b->stage and stage_id agree and the next reset can
        // keep the stage.
        mivo_battle_set_stage(b, debug);
        s->stage_id = debug;
        s->no_stage = false;
        // The first failure is in the log by now; clearing it lets a failure of the debug stage or
        // of a dancer be the one reported.
        s->load_error[0] = 0;
        stage_ok = load_stage(s, debug);
        s->fell_back = true;
    }
    // 4, 5. Markers, then both dancers.
    round_markers(s, b);
    bool dancers_ok = true;
    for (int side = 0; side < 2; side++) {
        char first[MIVO_BATTLE_LOAD_ERROR];
        // load_side may write its own message, so the earlier one is saved and put back: the first
        // failure is what the player is told. A failure that left no message, such as a mesh that
        // does not read, gets the general text below.
        snprintf(first, sizeof first, "%s", s->load_error);
        if (load_side(s, b, side)) {
            sc->actor_count++;
            continue;
        }
        dancers_ok = false;
        if (first[0]) snprintf(s->load_error, sizeof s->load_error, "%s", first);
        else if (!s->load_error[0]) set_error(s, "DANCER %.8s DOES NOT LOAD", mivo_roster_codes_store[s->dancer_id[side]]);
    }
    // The attacks of both sides, with the art the dancers brought.
    mivo_setup_attacks_start(s, b);
    // 6, 7. The sound-effect player and the common end.
    make_sfx(s);
    round_tail(s, b);
    return stage_ok && dancers_ok;
}

// Restarts the round on what is loaded when stage, dancers and costumes are unchanged, and
// otherwise does a full load. The stage's sound choice is not made again: it stays as the last
// full load left it.
bool mivo_setup_reset_round(mivo_battle_setup *s, mivo_battle_state *b) {
    if (!s || !b) return false;
    // Compared with the number as the battle gives it, so one that stage_index had to change to 0
    // counts as different and loads again.
    bool same = s->stage_loaded && b->stage == s->stage_id && s->scene;
    // A side whose load failed keeps its dancer id but no mesh: it is loaded again, not reset.
    for (int side = 0; same && side < 2; side++)
        same = side_dancer(b, side) == s->dancer_id[side] && side_costume(s, b, side) == s->costume[side] &&
               s->scene->actors[side].mesh.node_count > 0;
    if (!same) return mivo_setup_load_round(s, b);
    bind_battle(s, b);
    // The reverts must come before side_round_state, which applies the palette copies and opens
    // the eye cells again; reverting after it would undo both.
    auto revert = [&](u32 id) {
        if (id) mivo_gfx_texture_revert(s->r, id);
    };
    for (int i = 0; i < MIVO_STAGE_TIMS; i++) revert(s->stage->tim_texture[i]);
    for (auto &c : s->composed) revert(c.tex);
    for (auto &t : s->script_tex) revert(t.tex);
    for (u32 t : s->pano_owned) revert(t);
    revert(s->common_tex);
    revert(s->plain_sheet);
    for (int side = 0; side < 2; side++) {
        revert(s->scene->actors[side].texture);
        revert(s->scene->actors[side].texture2);
        revert(s->scene->actors[side].texture3);
        revert(s->attack_tex[side]);
    }
    if (s->anim) {
        // The animation is freed and built again from the stage's code, so its state starts as it
        // does after a load.
        mivo_stage_anim_free(s->anim);
        mivo_stage_anim_init(s->anim, mivo_stage_code(s->stage_id), s->stage);
    }
    stage_floor(s->stage, mivo_stage_code(s->stage_id));
    // Repeats the end of set_panorama; the definition and its textures are still in place and need
    // no reload.
    if (s->scene->pano_def) {
        s->scene->pano_hold = s->scene->pano_def->wait_lit;
        s->scene->pano_form_set = false;
    }
    s->scene->clear_held = false;
    round_markers(s, b);
    for (int side = 0; side < 2; side++)
        if (s->scene->actors[side].mesh.node_count > 0) side_round_state(s, b, side);
    mivo_setup_attacks_start(s, b);
    round_tail(s, b);
    return true;
}

// Gives back everything the set-up owns and returns stage_id and round_mark to -1. The scene has
// to be alive still, as the actors and companions are emptied through it.
void mivo_setup_free(mivo_battle_setup *s) {
    if (!s) return;
    // Taken back only while it is still this battle's generator, so one registered since by
    // somebody else is left in place.
    if (s->battle && mivo_effect_shared_rng() == &s->battle->ctx.rng) mivo_effect_set_shared_rng(nullptr);
    mivo_host_round_end(s);
    mivo_setup_attacks_free(s);
    mivo_setup_ghost_free(s);
    for (int side = 0; side < 2; side++) {
        unload_actor(s, side);
        if (s->scene) empty_companion(s, s->scene, side);
        free_tex(s, &s->attack_tex[side]);
        for (mivo_texture &t : s->blink_sheet[side]) mivo_texture_free(&t);
    }
    if (s->scene) s->scene->actor_count = 0;
    free_tex(s, &s->common_tex);
    free_tex(s, &s->plain_sheet);
    for (auto &t : s->script_tex) {
        free_tex(s, &t.tex);
        t.path[0] = 0;
    }
    // Destroys the sound player, which points at the announcer's bank too, so it has to come
    // before that bank is freed.
    free_sounds(s);
    mivo_sound_bank_free(&s->announcer);
    s->announcer_loaded = false;
    // Has to come before the deletes below: it reads the animation and the stage, and drops the
    // scene's pointer to the panorama definition.
    unload_stage(s);
    delete s->pano_def;
    s->pano_def = nullptr;
    delete s->anim;
    s->anim = nullptr;
    delete s->lights;
    s->lights = nullptr;
    // A stage that was supplied from outside has been emptied by now, but the object itself is
    // left to its owner.
    if (s->stage_owned) {
        delete s->stage;
        s->stage = nullptr;
        s->stage_owned = false;
    }
    // The archives go last, when the actors and the stage have given back their keeps.
    if (s->assets && s->round_mark >= 0) mivo_assets_release_since(s->assets, s->round_mark);
    s->round_mark = -1;
    s->stage_id = -1;
}
