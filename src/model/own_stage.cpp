// own_stage.cpp -- custom stage scenery, own stages and their sounds.
#include "model/own_stage.h"

#include "format/music.h"
#include "format/sound.h"
#include "model/gltf_static.h"
#include "script/content_pipeline.h"
#include "script/custom_stages.h"
#include "script/script.h"
#include "model/stage_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

// Puts a stage's scenery together from a definition held in a Lua state: camera path, pictures,
// mesh, sampled node animation and sounds. Pictures are uploaded first, because the mesh builders
// need the texture slot and pixel size of each one. The loader for a whole own stage clears the
// stage, uploads its listed pictures, then either runs the geometry function or hands over to the
// routine that lays a glTF mesh over a stage, and fills the sound bank last. Both routes share the
// stage's picture table, where custom_tim0 marks the first custom entry.
void apply_camera(lua_State *L, mivo_stage *st, const char *code) {
    size_t size = 0;
    u8 *blob_bytes = mivo_custom_stage_camera_in(L, code, &size);
    // Without camera bytes the stage keeps the camera it has.
    if (!blob_bytes) return;
    mivo_cam_path cam;
    // Parsed into a local first, so a bad path leaves the stage's present camera whole.
    if (mivo_cam_parse(&cam, blob_bytes, size) == 0) {
        mivo_log_at(MIVO_LOG_ERROR, "custom stage %s: a bad camera path\n", code);
        mivo_free(blob_bytes);
        return;
    }
    mivo_free(st->cam_owned);
    st->cam = cam;
    st->has_cam = true;
    // The stage takes over the buffer. cam_raw is a second pointer to the same bytes, so only
    // cam_owned may be freed.
    st->cam_owned = blob_bytes;
    st->cam_raw = blob_bytes;
    st->cam_raw_size = (u32)size;
}

// The stage animation as keys x nodes local matrices at 30 keys a second, in the mesh's node
// order; left out when the animation is missing, empty, or the node orders disagree.
void sample_clip(mivo_stage *st, const mivo_gltf *g, const mivo_custom_stage &def, int node_count) {
    // The old clip goes first, so every early return below leaves the stage with no clip rather
    // than a stale one.
    mivo_free(st->clip.local);
    st->clip = {};
    const mivo_gltf_animation *anim = nullptr;
    for (int i = 0; i < g->animation_count; i++)
        if (def.animation[0] ? !strcmp(g->animation[i].name, def.animation) : i == 0) {
            // A named animation must match exactly, and the first match wins; with no name given,
            // the file's first animation is used.
            anim = &g->animation[i];
            break;
        }
    // Written as a negated comparison so that a NaN duration is turned away along with zero and
    // negative ones.
    if (!anim || !(anim->duration > 0)) return;
    int ord[MIVO_GLTF_STATIC_NODES];
    int count = mivo_mesh_gltf_order(g, ord, MIVO_GLTF_STATIC_NODES);
    // The clip is indexed by mesh node, so a different count would put matrices on the wrong
    // nodes.
    if (count != node_count) return;
    f32 d = std::min(anim->duration, (f32)MIVO_STAGE_CLIP_SECONDS);
    // The extra key is the one at time 0: a 2 second animation gives 61 keys, and the 120 second
    // limit gives 3601.
    int keys = (int)((f32)MIVO_STAGE_CLIP_FPS * d) + 1;
    mat4 *local = (mat4 *)mivo_calloc((size_t)keys * (size_t)count, sizeof(mat4));
    if (!local) return;
    const f32 unit = def.unit > 0 ? def.unit : 1;
    // The channel that drives each node and path: the last one in the file.
    std::vector<const mivo_gltf_channel *> drive((size_t)g->node_count * 3, nullptr);
    for (int c = 0; c < anim->channel_count; c++) {
        const mivo_gltf_channel &ch = anim->channel[c];
        // The path serves as an index into three entries per node, so other paths and nodes out of
        // range must be dropped here. A later channel overwrites an earlier one.
        if (ch.path <= MIVO_GLTF_SCALE && ch.node >= 0 && ch.node < g->node_count)
            drive[(size_t)ch.node * 3 + (size_t)ch.path] = &ch;
    }
    for (int k = 0; k < keys; k++) {
        f32 t = (f32)k / (f32)MIVO_STAGE_CLIP_FPS;
        for (int j = 0; j < count; j++) {
            const mivo_gltf_node &n = g->node[ord[j]];
            const mivo_gltf_channel *const *dr = &drive[(size_t)ord[j] * 3];
            f32 col[16];
            // A node that no channel drives keeps the matrix from the file, which need not be
            // split into translation, rotation and scale.
            if (!dr[0] && !dr[1] && !dr[2]) {
                memcpy(col, n.matrix, sizeof col);
            } else {
                f32 tr[3], rot[4], sc[3];
                // The node's rest values are loaded first, so a path without a channel keeps its
                // rest value while the others move.
                memcpy(tr, n.t, sizeof tr);
                memcpy(rot, n.r, sizeof rot);
                memcpy(sc, n.s, sizeof sc);
                if (dr[0]) mivo_gltf_sample(dr[0], t, tr);
                if (dr[1]) mivo_gltf_sample(dr[1], t, rot);
                if (dr[2]) mivo_gltf_sample(dr[2], t, sc);
                mivo_gltf_trs_matrix(col, tr, rot, sc);
            }
            // Keys are laid out one after another, each holding all nodes: with 5 nodes, key 2 of
            // node 3 is entry 13.
            local[(size_t)k * (size_t)count + (size_t)j] = mivo_gltf_local_matrix(col, unit);
        }
    }
    st->clip.local = local;
    st->clip.keys = keys;
    st->clip.nodes = count;
    st->clip.fps = (f32)MIVO_STAGE_CLIP_FPS;
    st->clip.duration = d;
}

// The glTF file at path read whole (a regular file of a sane size) and parsed into g: false with
// "<path>: <reason>" in why, whatever failed.
bool read_stage_gltf(const char *path, mivo_gltf *g, char *why, size_t n) {
    blob file{};
    char err[MIVO_PATH_MAX + 200] = "";
    if (!blob_read_file_max(&file, path, MIVO_FILE_READ_MAX, err, sizeof err)) {
        // The reader may fail without a message, so the path and a plain reason are supplied then.
        if (err[0]) snprintf(why, n, "%s", err);
        else snprintf(why, n, "%s: cannot be read", path);
        return false;
    }
    char msg[160] = "";
    const bool read = mivo_gltf_read(g, file.data, file.size, msg, sizeof msg);
    // Freed whether or not the parse worked; the parsed g outlives these bytes.
    blob_free(&file);
    if (!read) snprintf(why, n, "%s: %s", path, msg);
    return read;
}

}  // namespace

bool mivo_stage_mesh_check(const char *path, f32 unit, char *why, size_t n) {
    if (n) why[0] = 0;
    if (!path) return false;
    mivo_gltf g{};
    if (!read_stage_gltf(path, &g, why, n)) return false;
    auto mesh = std::unique_ptr<mivo_mesh>(new (std::nothrow) mivo_mesh());
    char err[200] = "";
    // The three null tables stand for slots, widths and heights of pictures, which a check without
    // a renderer does not have. A unit of zero or less counts as 1.
    bool ok = mesh && mivo_mesh_from_gltf(mesh.get(), &g, unit > 0 ? unit : 1, nullptr, nullptr, nullptr, err, sizeof err);
    if (!ok) snprintf(why, n, "%s: %s", path, mesh ? err : "out of memory");
    // Frees what the mesh holds; the struct itself is deleted by the unique_ptr.
    if (mesh) mivo_mesh_free(mesh.get());
    mivo_gltf_free(&g);
    return ok;
}

bool mivo_setup_apply_custom_stage_in(mivo_battle_setup *s, lua_State *L, const char *code) {
    if (!s || !s->stage || !code) return false;
    mivo_stage *st = s->stage;
    // Done before the mesh is looked at, so the camera can change even when the result is false.
    apply_camera(L, st, code);
    mivo_custom_stage def{};
    if (!mivo_custom_stage_get_in(L, code, &def) || !def.mesh[0]) return false;
    mivo_gltf g{};
    char why[MIVO_CUSTOM_PATH + 400];
    if (!read_stage_gltf(def.mesh, &g, why, sizeof why)) {
        mivo_log_at(MIVO_LOG_ERROR, "custom stage %s: %s\n", code, why);
        return false;
    }
    // Custom pictures are appended after those the stage already has, and this remembers where
    // they begin.
    st->custom_tim0 = st->tim_count;
    // One entry per glTF image. An image that is not uploaded keeps slot -1 and size 1 by 1, so
    // the indices still match the file.
    std::vector<int> tim((size_t)g.image_count, -1), w((size_t)g.image_count, 1), h((size_t)g.image_count, 1);
    bool warned = false;
    for (int i = 0; i < g.image_count && i < MIVO_GLTF_IMAGES_TAKEN; i++) {
        if (st->tim_count >= MIVO_STAGE_TIMS) {
            if (!warned) mivo_log_at(MIVO_LOG_WARNING, "custom stage %s: more than %d TIMs\n", code, MIVO_STAGE_TIMS);
            warned = true;
            continue;
        }
        blob img{};
        int iw = 0, ih = 0;
        char name[MIVO_PATH_MAX + 64];
        snprintf(name, sizeof name, "custom stage %s: %.1000s image %d", code, def.mesh, i);
        bool got = mivo_gltf_image_bytes(&g, i, def.dir, &img);
        // An image whose bytes could not be had counts as allowed, so that it reaches the error
        // message below; a refused picture gets no such message here.
        bool allowed = !got || mivo_setup_picture_allowed(s, img.data, img.size, name);
        u32 id = got && allowed ? mivo_setup_upload_image(s, img.data, img.size, &iw, &ih) : 0;
        blob_free(&img);
        if (!id) {
            if (allowed) mivo_log_at(MIVO_LOG_ERROR, "custom stage %s: image %d is not a readable PNG or JPEG\n", code, i);
            continue;
        }
        // Maps the file's image number to a stage slot: with 6 slots in use and image 0
        // unreadable, image 1 gets slot 6 and tim starts -1, 6.
        tim[(size_t)i] = st->tim_count;
        w[(size_t)i] = iw;
        h[(size_t)i] = ih;
        st->tim_texture[st->tim_count] = id;
        st->tim_uv0[st->tim_count][0] = st->tim_uv0[st->tim_count][1] = 0;
        st->tim_count++;
    }
    mivo_mesh *mesh = new (std::nothrow) mivo_mesh();
    if (!mesh) {
        mivo_gltf_free(&g);
        return false;
    }
    char err[200];
    // Built in a separate object, so a failure here leaves the stage's old mesh in place.
    if (!mivo_mesh_from_gltf(mesh, &g, def.unit > 0 ? def.unit : 1, tim.data(), w.data(), h.data(), err, sizeof err)) {
        // The file is named, as the mod check names it: a stage may name several.
        mivo_log_at(MIVO_LOG_ERROR, "custom stage %s: %s: %s\n", code, def.mesh, err);
        delete mesh;
        mivo_gltf_free(&g);
        return false;
    }
    // Needs both the parsed file and the new mesh's node count, so it must run before either is
    // released.
    sample_clip(st, &g, def, mesh->node_count);
    mivo_gltf_free(&g);
    mivo_mesh_free(&st->mesh);
    // Ownership of the mesh's arrays moves with the bytes. The delete that follows must therefore
    // drop only the struct, without mivo_mesh_free.
    memcpy((void *)&st->mesh, mesh, sizeof *mesh);
    delete mesh;
    return true;
}

void mivo_setup_sound_files(mivo_sound_bank *b, const u16 *cues, const char (*paths)[1024], const int *vols, int n,
                            const char *who) {
    if (!b) return;
    // Only zeroes the bank and frees nothing, so a bank with sounds in it has to be freed by the
    // caller first.
    memset(b, 0, sizeof *b);
    if (n <= 0 || !paths) return;
    // Sized for all n files; skipped ones leave unused entries at the end, and the counts tell how
    // many are filled.
    b->sounds = (mivo_sound *)mivo_calloc((size_t)n, sizeof(mivo_sound));
    b->cues = (mivo_sound_cue *)mivo_calloc((size_t)n, sizeof(mivo_sound_cue));
    if (!b->sounds || !b->cues) {
        mivo_free(b->sounds);
        mivo_free(b->cues);
        memset(b, 0, sizeof *b);
        return;
    }
    for (int i = 0; i < n; i++) {
        s16 *pcm = nullptr;
        u32 frames = 0, rate = 0;
        char why[MIVO_PATH_MAX + 64];
        if (!mivo_audio_file_decode(paths[i], &pcm, &frames, &rate, why, sizeof why) || frames == 0) {
            mivo_free(pcm);
            mivo_log_at(MIVO_LOG_ERROR, "%s: sound %s\n", who ? who : "?",
                        why[0] ? why : "has no sound in it");
            continue;
        }
        s16 *mono = (s16 *)mivo_alloc((size_t)frames * sizeof(s16));
        if (!mono) {
            mivo_free(pcm);
            continue;
        }
        // The decoder's samples are interleaved pairs. Adding them as int avoids 16-bit overflow:
        // 32767 and 32767 average to 32767.
        for (u32 f = 0; f < frames; f++) mono[f] = (s16)(((int)pcm[2 * f] + (int)pcm[2 * f + 1]) / 2);
        mivo_free(pcm);
        mivo_sound &snd = b->sounds[b->count];
        const char *slash = strrchr(paths[i], '/');
        snprintf(snd.name, sizeof snd.name, "%.31s", slash ? slash + 1 : paths[i]);
        snd.pcm = mono;
        snd.frames = frames;
        snd.rate = rate;
        snd.loop_start = -1;
        snd.src_kind = MIVO_SOUND_PCM;
        mivo_sound_cue &c = b->cues[b->cue_count++];
        // Taken by file index i, while the sound index is the filled count: if file 0 fails, file
        // 1 becomes sound 0 but keeps cues[1] and vols[1].
        c.cue = cues ? cues[i] : 0;
        c.sound = b->count;
        c.rate = rate;
        c.volume = vols ? vols[i] : 127;
        c.bank = 0;
        c.gain = MIVO_SOUND_GAIN_FULL;
        c.pan_tone = c.pan_prog = 64;
        b->count++;
    }
}

bool mivo_setup_load_own_stage_in(mivo_battle_setup *s, lua_State *L, const char *code) {
    if (!s || !s->stage || !code) return false;
    mivo_stage *st = s->stage;
    // Starts from all zeroes, so the picture count begins at 0 and the later frees of camera, clip
    // and mesh meet empty members.
    memset((void *)st, 0, sizeof *st);
    mivo_custom_stage def{};
    if (!mivo_custom_stage_get_in(L, code, &def)) {
        snprintf(s->load_error, sizeof s->load_error, "NO DEFINITION OF STAGE %.40s", code);
        return false;
    }
    // Static to keep a large table off the stack; the function is therefore not reentrant.
    static char paths[MIVO_STAGE_TIMS][MIVO_CUSTOM_PATH];
    int images = mivo_custom_stage_images_in(L, code, paths, MIVO_STAGE_TIMS);
    int tim[MIVO_STAGE_TIMS], w[MIVO_STAGE_TIMS], h[MIVO_STAGE_TIMS];
    for (int i = 0; i < images; i++) {
        // Preset before loading, so a picture that fails still holds its place and later ones keep
        // their list numbers.
        tim[i] = -1;
        w[i] = h[i] = 1;
        blob img{};
        int iw = 0, ih = 0;
        char name[MIVO_CUSTOM_PATH + 32];
        snprintf(name, sizeof name, "stage %.16s: %.*s", code, (int)MIVO_CUSTOM_PATH - 1, paths[i]);
        bool got = blob_read_file(&img, paths[i]);
        bool allowed = !got || mivo_setup_picture_allowed(s, img.data, img.size, name);
        u32 id = got && allowed ? mivo_setup_upload_image(s, img.data, img.size, &iw, &ih) : 0;
        blob_free(&img);
        if (!id) {
            if (allowed) mivo_log_at(MIVO_LOG_ERROR, "stage %s: image %s is not a readable PNG or JPEG\n", code, paths[i]);
            continue;
        }
        tim[i] = st->tim_count;
        w[i] = iw;
        h[i] = ih;
        st->tim_texture[st->tim_count++] = id;
    }
    st->custom_tim0 = 0;
    char msg[200] = "";
    bool ok;
    if (def.geometry) {
        ok = mivo_stage_geometry_build_in(L, code, &st->mesh, tim, w, h, images, msg, sizeof msg);
    } else if (!def.mesh[0]) {
        snprintf(msg, sizeof msg, "neither a mesh nor a geometry function");
        ok = false;
    } else {
        ok = mivo_setup_apply_custom_stage_in(s, L, code);
        // The call above set this to the slot after the listed pictures. In an own stage every
        // picture is custom, so it goes back to 0.
        st->custom_tim0 = 0;
    }
    if (!ok) {
        // Empty when the glTF route failed, since that routine logs its own reasons.
        if (msg[0]) mivo_log_at(MIVO_LOG_ERROR, "stage %s: %s\n", code, msg);
        snprintf(s->load_error, sizeof s->load_error, "STAGE %.20s DOES NOT LOAD", code);
        return false;
    }
    // The glTF route has already applied the camera, so only the geometry route does it here.
    if (def.geometry) apply_camera(L, st, code);
    if (mivo_sound_bank *bank = (mivo_sound_bank *)s->sound_bank) {
        static u16 cues[MIVO_OWN_STAGE_SOUNDS];
        static char sound_paths[MIVO_OWN_STAGE_SOUNDS][MIVO_CUSTOM_PATH];
        static int vols[MIVO_OWN_STAGE_SOUNDS];
        // Must come before the load below, which zeroes the bank without freeing it.
        mivo_sound_bank_free(bank);
        int n = mivo_custom_stage_sounds_in(L, code, cues, sound_paths, vols, MIVO_OWN_STAGE_SOUNDS);
        mivo_setup_sound_files(bank, cues, sound_paths, vols, n, code);
    }
    return true;
}

bool mivo_setup_apply_custom_stage(mivo_battle_setup *s, const char *code) {
    return mivo_setup_apply_custom_stage_in(s, mivo_script_state(mivo_content_runtime()), code);
}

bool mivo_setup_load_own_stage(mivo_battle_setup *s, const char *code) {
    return mivo_setup_load_own_stage_in(s, mivo_script_state(mivo_content_runtime()), code);
}
