// gltf_static.cpp -- the static glTF mesh, the glTF dancer body of an actor and the pictures of
// a glTF file.
#include "model/gltf_static.h"

#include "gfx/gfx.h"
#include "pack/jpeg.h"
#include "model/gltf_dancer.h"
#include "model/scene.h"
#include "script/content.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A face whose corners all lie within this many engine units of the floor plane y 0 (closer than
// the console's integer positions tell apart) is floor: drawn at the back of the order, under the
// dancers' shadows and feet, as a geometry stage's floor faces are.
constexpr f32 FLOOR_REACH = 0.5f;

// Depth-first pre-order from each valid scene root; false when a 129th node was reached.
bool order(const mivo_gltf *g, int *ord, int max, int *count) {
    *count = 0;
    // Child lists come from the nodes' parent fields. Scanning i upwards leaves each list in
    // ascending index order, which the traversal below keeps.
    std::vector<std::vector<int>> kids((size_t)g->node_count);
    for (int i = 0; i < g->node_count; i++) {
        int p = g->node[i].parent;
        if (p >= 0 && p < g->node_count) kids[(size_t)p].push_back(i);
    }
    // The cap is also what ends the walk should the parent fields form a loop, since no record of
    // visited nodes is kept.
    bool too_many = false;
    std::vector<int> stack;
    for (int r = 0; r < g->scene_root_count && !too_many; r++) {
        int root = g->scene_root[r];
        if (root < 0 || root >= g->node_count) continue;
        stack.assign(1, root);
        while (!stack.empty()) {
            int n = stack.back();
            stack.pop_back();
            if (*count >= MIVO_GLTF_STATIC_NODES) {
                too_many = true;
                break;
            }
            // The count runs on past max while the writes stop there, so the caller has to clamp
            // it before using it as a length.
            if (*count < max) ord[*count] = n;
            (*count)++;
            const std::vector<int> &k = kids[(size_t)n];
            // Pushed in reverse so that the lowest index is popped first: for children 2 and 5 the
            // stack gets 5, then 2, and the whole subtree of 2 is listed before 5.
            for (size_t i = k.size(); i-- > 0;) stack.push_back(k[i]);
        }
    }
    return !too_many;
}

// The URI as a path relative to the model's folder: percent escapes decoded, then refused when
// empty, absolute, with a scheme ("data:", "file:"), a NUL or backslash, or a ".." that climbs
// out of the folder.
bool uri_path(const char *uri, std::string *out) {
    std::string d;
    for (const char *p = uri; *p; p++) {
        if (*p == '%') {
            // The second digit is read only when the first is valid, so a '%' at the very end
            // never reads past the terminator. "%2F" gives 2 * 16 + 15 = 47, a slash.
            int hi = mivo_hex_digit(p[1]), lo = hi >= 0 ? mivo_hex_digit(p[2]) : -1;
            if (lo < 0) return false;
            d += (char)(hi * 16 + lo);
            p += 2;
        } else {
            d += *p;
        }
    }
    // The tests run on the decoded text, so an escaped slash, colon or dot is judged as the
    // character it stands for. A decoded NUL has to be refused because c_str() would end the path
    // there.
    if (d.empty() || d[0] == '/' || d.find(':') != std::string::npos || d.find('\\') != std::string::npos ||
        d.find('\0') != std::string::npos)
        return false;
    // Depth counts the folders below the start and may not drop under 0 at any point: "a/../b"
    // goes 1, 0, 1 and passes, while "a/../../b" goes 1, 0, -1 and is refused, though it ends on a
    // name.
    int depth = 0;
    size_t i = 0;
    // Equality is allowed so that the empty part after a trailing slash is still visited. After
    // the last part i is size + 1, which ends the loop.
    while (i <= d.size()) {
        size_t j = d.find('/', i);
        if (j == std::string::npos) j = d.size();
        std::string part = d.substr(i, j - i);
        i = j + 1;
        if (part.empty() || part == ".") continue;
        depth += part == ".." ? -1 : 1;
        if (depth < 0) return false;
    }
    *out = d;
    return true;
}

// Entry i is i. The actor only points at this table, which lives as long as the program, so it
// must not be freed through the actor. An s8 reaches 127, so 128 entries are the most this type
// can number.
const s8 IDENTITY_MAP[MIVO_MESH_NODES] = {
    0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  15,  16,  17,  18,  19,  20,  21,
    22,  23,  24,  25,  26,  27,  28,  29,  30,  31,  32,  33,  34,  35,  36,  37,  38,  39,  40,  41,  42,  43,
    44,  45,  46,  47,  48,  49,  50,  51,  52,  53,  54,  55,  56,  57,  58,  59,  60,  61,  62,  63,  64,  65,
    66,  67,  68,  69,  70,  71,  72,  73,  74,  75,  76,  77,  78,  79,  80,  81,  82,  83,  84,  85,  86,  87,
    88,  89,  90,  91,  92,  93,  94,  95,  96,  97,  98,  99,  100, 101, 102, 103, 104, 105, 106, 107, 108, 109,
    110, 111, 112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127};

}  // namespace

// Column c starts at col[4 * c], so the x translation m[0][3] comes from col[12].
mat4 mivo_gltf_local_matrix(const f32 col[16], f32 unit) {
    mat4 m;
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) m.m[r][c] = col[c * 4 + r];
    // Only the translation is a length; rotation and scale stay as they are. Vertices are
    // multiplied by the same unit elsewhere, so products of these matrices still agree with them.
    for (int r = 0; r < 3; r++) m.m[r][3] *= unit;
    return m;
}

// Unlike the mesh builder this accepts an oversized scene and returns its first nodes: with max 10
// and 30 nodes reached, order writes 10 entries, counts 30, and the answer is 10.
int mivo_mesh_gltf_order(const mivo_gltf *g, int *ord, int max) {
    if (!g || !ord || max <= 0) return 0;
    int count = 0;
    order(g, ord, max < MIVO_GLTF_STATIC_NODES ? max : MIVO_GLTF_STATIC_NODES, &count);
    return count < max ? count : max;
}

// Works in two passes over the ordered nodes. The first makes the nodes and their matrices and
// counts faces and points; the second fills arrays allocated from those counts, so both passes
// must count alike.
bool mivo_mesh_from_gltf(mivo_mesh *m, const mivo_gltf *g, f32 unit, const int *image_tim, const int *image_w,
                         const int *image_h, char *err, size_t err_size) {
    // Every failure from here on goes through this, so arrays already allocated in m are released
    // with it.
    auto fail = [&](const char *msg) {
        if (err && err_size) snprintf(err, err_size, "%s", msg);
        mivo_mesh_free(m);
        return false;
    };
    // Answered without a message, because fail would free through m.
    if (!m || !g) return false;
    // This forgets the pointers m held without freeing them, so a caller reusing a mesh must call
    // mivo_mesh_free on it first.
    memset((void *)m, 0, sizeof *m);
    mivo_mesh_free(m);  // raises the generation: caches of an earlier mesh here see a new one
    // Checked before map is filled, since map is a fixed array indexed by glTF node number.
    if (g->node_count > MIVO_GLTF_STATIC_FILE_NODES) return fail("more than 1024 glTF nodes");
    int ord[MIVO_GLTF_STATIC_NODES];
    int count = 0;
    bool fits = order(g, ord, MIVO_GLTF_STATIC_NODES, &count);
    if (!fits) return fail("more than 128 nodes in the scene");
    if (count == 0) return fail("no nodes in the scene");
    // The inverse of ord: glTF node to mesh node. Nodes that were not reached stay -1, so a scene
    // root under an unreached parent becomes a root of the mesh.
    int map[MIVO_GLTF_STATIC_FILE_NODES];
    for (int i = 0; i < g->node_count; i++) map[i] = -1;
    for (int i = 0; i < count; i++) map[ord[i]] = i;

    m->native = true;
    m->root_scale = 1;
    m->node_count = count;
    m->native_local = (mat4 *)mivo_calloc((size_t)count, sizeof(mat4));
    if (!m->native_local) return fail("out of memory");
    int last_root = -1;
    size_t faces = 0, points = 0;
    for (int i = 0; i < count; i++) {
        const mivo_gltf_node &n = g->node[ord[i]];
        mivo_node &d = m->nodes[i];
        d.index = i;
        d.parent = n.parent >= 0 && n.parent < g->node_count ? map[n.parent] : -1;
        d.sibling = d.child = d.root_link = d.instance = -1;
        bool has_mesh = n.mesh >= 0 && n.mesh < g->mesh_count;
        // Only the first six letters count, so "points_left" qualifies too, but a node without a
        // mesh stays empty whatever its name.
        d.type = !has_mesh ? MIVO_NODE_EMPTY : !strncmp(n.name, "points", 6) ? MIVO_NODE_POINTS : MIVO_NODE_GEOMETRY;
        mat4 local = mivo_gltf_local_matrix(n.matrix, unit);
        m->native_local[i] = local;
        // The parent's world matrix is read here, which relies on the order listing a parent ahead
        // of the children found through it.
        d.world = d.parent >= 0 ? mat_mul(m->nodes[d.parent].world, local) : local;
        mivo_mesh_link_node(m, i, &last_root);
        m->walk[m->walk_count++] = i;
        if (!has_mesh) continue;
        const mivo_gltf_mesh &mesh = g->mesh[n.mesh];
        for (int p = 0; p < mesh.primitive_count; p++) {
            if (d.type == MIVO_NODE_POINTS) points += (size_t)mesh.primitive[p].vertex_count;
            else faces += (size_t)mesh.primitive[p].index_count / 3;
        }
    }
    // At least one element is asked for, so a null pointer means a failed allocation even when the
    // scene has no faces or no points.
    m->native_faces = (mivo_native_face *)mivo_calloc(faces ? faces : 1, sizeof(mivo_native_face));
    m->native_points = (mivo_svector *)mivo_calloc(points ? points : 1, sizeof(mivo_svector));
    if (!m->native_faces || !m->native_points) return fail("out of memory");
    int point = 0, face = 0;
    for (int i = 0; i < count; i++) {
        const mivo_gltf_node &n = g->node[ord[i]];
        if (m->nodes[i].type == MIVO_NODE_EMPTY) continue;
        // No range check is needed: a node got a type other than empty only if its mesh index was
        // valid.
        const mivo_gltf_mesh &mesh = g->mesh[n.mesh];
        if (m->nodes[i].type == MIVO_NODE_POINTS) {
            m->native_point_first[i] = point;
            for (int p = 0; p < mesh.primitive_count; p++) {
                const mivo_gltf_primitive &pr = mesh.primitive[p];
                for (int v = 0; v < pr.vertex_count; v++) {
                    const f32 *q = pr.pos + 3 * v;
                    // Points are kept as whole engine units, rounded after the scaling: 1.6
                    // becomes 2.
                    m->native_points[point++] = {(s16)std::lround(q[0] * unit), (s16)std::lround(q[1] * unit),
                                                 (s16)std::lround(q[2] * unit)};
                }
            }
            m->native_point_count[i] = point - m->native_point_first[i];
            continue;
        }
        for (int p = 0; p < mesh.primitive_count; p++) {
            const mivo_gltf_primitive &pr = mesh.primitive[p];
            const mivo_gltf_material *mat =
                pr.material >= 0 && pr.material < g->material_count ? &g->material[pr.material] : nullptr;
            int img = mat ? mat->image : -1;
            // These defaults stand for a face without a usable picture; tim at -1 also selects the
            // untextured colour scale further down.
            int tim = -1, w = 1, h = 1;
            if (img >= 0 && img < g->image_count) {
                tim = image_tim ? image_tim[img] : -1;
                w = image_w ? image_w[img] : 1;
                h = image_h ? image_h[img] : 1;
            }
            for (int t = 0; t + 2 < pr.index_count; t += 3) {
                mivo_native_face &fc = m->native_faces[face++];
                // The second and third indices are swapped, which reverses the winding: 4, 5, 6
                // becomes 4, 6, 5. Positions, texture coordinates and colours are all read through
                // this array, so they stay matched.
                const u32 corner[3] = {pr.index[t], pr.index[t + 2], pr.index[t + 1]};
                f32 rgb[3] = {0, 0, 0};
                fc.node = i;
                for (int c = 0; c < 3; c++) {
                    // An index at or past vertex_count is replaced by vertex 0.
                    u32 v = corner[c] < (u32)pr.vertex_count ? corner[c] : 0;
                    fc.vnode[c] = i;
                    fc.shade[c] = -1;
                    fc.local[c] = {pr.pos[3 * v] * unit, pr.pos[3 * v + 1] * unit, pr.pos[3 * v + 2] * unit};
                    if (pr.uv && tim >= 0) {
                        // Texture coordinates are stored in texels: 0.5 on a picture 256 wide
                        // becomes 128. This is why the picture sizes must be known before the mesh
                        // is built.
                        fc.u[c] = pr.uv[2 * v] * (f32)w;
                        fc.v[c] = pr.uv[2 * v + 1] * (f32)h;
                    }
                    // The face gets one colour, the mean of its corners. Without vertex colours
                    // each corner adds a third of white, leaving the material's colour alone.
                    // Colours have four parts a vertex; the fourth is not used here.
                    for (int k = 0; k < 3; k++) rgb[k] += (pr.colour ? pr.colour[4 * v + k] : 1.0f) / 3.0f;
                }
                // Judged on world positions, so a node's own transform counts. All three corners
                // must be near the plane: a wall triangle with two corners on the floor and one
                // above it is not floor.
                bool floor = true;
                for (int c = 0; c < 3; c++)
                    floor = floor && std::fabs(mat_transform_point(m->nodes[i].world, fc.local[c]).y) <= FLOOR_REACH;
                fc.far = floor;
                for (int k = 0; k < 3; k++)
                    fc.rgb[k] = mivo_gltf_c255(rgb[k] * (mat ? mat->colour[k] : 1.0f) * mivo_gltf_colour_scale(tim >= 0));
                mivo_gltf_face_blend(mat, &fc);
                fc.double_sided = mat && mat->double_sided;
                fc.tim = tim;
            }
        }
    }
    m->native_face_count = face;
    return true;
}

bool mivo_gltf_image_bytes(const mivo_gltf *g, int i, const char *folder, blob *out) {
    *out = {};
    if (!g || i < 0 || i >= g->image_count) return false;
    const mivo_gltf_image &im = g->image[i];
    // Embedded bytes take precedence over a URI.
    if (im.data && im.size) {
        // The copy has one zero byte more than its size says. Either source leaves out owning its
        // memory, so the caller frees it the same way.
        out->data = (u8 *)mivo_alloc(im.size + 1);
        if (!out->data) return false;
        memcpy(out->data, im.data, im.size);
        out->data[im.size] = 0;
        out->size = im.size;
        return true;
    }
    std::string rel;
    if (!im.uri[0] || !uri_path(im.uri, &rel)) return false;
    char path[MIVO_PATH_MAX + 300];
    const char *dir = folder && folder[0] ? folder : ".";
    if (!mivo_fmt(path, sizeof path, "%s/%s", dir, rel.c_str())) return false;
    // Inside by name; a link in the folder may still lead out of it.
    return mivo_path_inside_real(dir, path) && blob_read_file(out, path);
}

bool mivo_setup_picture_allowed(mivo_battle_setup *s, const u8 *data, size_t size, const char *name) {
    u32 w = 0, h = 0;
    // Without a setup there is no budget to charge, so nothing is refused.
    if (!s) return true;
    // The header reader walks the picture as the decoder does: a size it cannot tell is one the
    // budget could not be charged for, so the picture is not used.
    if (!mivo_image_size(data, size, &w, &h)) {
        mivo_log_at(MIVO_LOG_ERROR, "%s: a picture whose size cannot be told: not used\n", name ? name : "?");
        return false;
    }
    // Widened before multiplying, because this runs ahead of the side check: 65536 x 65536 would
    // wrap to 0 in 32 bits.
    const u64 pixels = (u64)w * h;
    if (w > MIVO_GFX_PICTURE_SIDE || h > MIVO_GFX_PICTURE_SIDE) {
        mivo_log_at(MIVO_LOG_ERROR, "%s: a picture of %u x %u is past the largest the renderer takes (%d a side): not used\n",
                    name ? name : "?", w, h, (int)MIVO_GFX_PICTURE_SIDE);
        return false;
    }
    // The min keeps the unsigned subtraction from wrapping if the total ever stood above the
    // limit. With 60000000 of the 67108864 pixels taken, 7108864 are left: 2048 x 2048 fits, 4096
    // x 2048 does not.
    if (pixels > MIVO_SETUP_PICTURE_PIXELS - std::min(s->picture_pixels, MIVO_SETUP_PICTURE_PIXELS)) {
        mivo_log_at(MIVO_LOG_ERROR, "%s: a picture of %u x %u would pass the %llu pixels a round's pictures may take: not used\n",
                    name ? name : "?", w, h, (unsigned long long)MIVO_SETUP_PICTURE_PIXELS);
        return false;
    }
    // Charged before decoding; mivo_setup_load_gltf_body does not give the pixels back when the
    // upload then fails.
    s->picture_pixels += pixels;
    return true;
}

// Does not consult the pixel budget; mivo_setup_picture_allowed has to be asked first, as the body
// loader does.
u32 mivo_setup_upload_image(mivo_battle_setup *s, const u8 *data, size_t size, int *w, int *h) {
    if (!s || !data || !size) return 0;
    return mivo_upload_image(s->r, data, size, w, h);
}

void mivo_setup_free_gltf_body(mivo_battle_setup *s, mivo_actor *a) {
    if (!a) return;
    for (int i = 0; i < a->gltf_tex_count && i < MIVO_ACTOR_GLTF_TEX; i++)
        if (a->gltf_tex[i] && s) mivo_gfx_free_texture(s->r, a->gltf_tex[i]);
    // With the count at 0 a second call frees nothing, and the next load fills the slots from the
    // start.
    a->gltf_tex_count = 0;
}

bool mivo_setup_load_gltf_body(mivo_battle_setup *s, mivo_actor *a, const mivo_char_def *d, const char *path,
                               char *err, size_t err_size) {
    // Cleared first, so a failure that sets no message leaves an empty string and not an older
    // text.
    if (err && err_size) err[0] = 0;
    if (!s || !a || !d || !path) return false;
    blob file{};
    if (!blob_read_file(&file, path)) {
        if (err && err_size) snprintf(err, err_size, "cannot read %s", path);
        return false;
    }
    mivo_gltf g{};
    bool read = mivo_gltf_read(&g, file.data, file.size, err, err_size);
    blob_free(&file);
    // Up to here the actor is untouched, so an unreadable file leaves its earlier body in place.
    if (!read) return false;
    char folder[1024] = ".";
    // "mods/a/b.glb" gives "mods/a"; a path without a slash keeps ".".
    if (const char *slash = strrchr(path, '/')) snprintf(folder, sizeof folder, "%.*s", (int)std::min<size_t>((size_t)(slash - path), 1000), path);

    // Must precede the loop below, which uses gltf_tex_count as the next free slot.
    mivo_setup_free_gltf_body(s, a);
    // One entry for each image in the file, so images skipped or failed keep slot -1 and their
    // faces are built untextured.
    std::vector<int> tim((size_t)g.image_count, -1), w((size_t)g.image_count, 1), h((size_t)g.image_count, 1);
    bool warned = false;
    for (int i = 0; i < g.image_count && i < MIVO_GLTF_IMAGES_TAKEN; i++) {
        if (a->gltf_tex_count >= MIVO_ACTOR_GLTF_TEX) {
            if (!warned) mivo_log_at(MIVO_LOG_WARNING, "glTF dancer %s: more than %d images\n", d->code, MIVO_ACTOR_GLTF_TEX);
            warned = true;
            continue;
        }
        blob img{};
        int iw = 0, ih = 0;
        char name[MIVO_PATH_MAX + 64];
        snprintf(name, sizeof name, "glTF dancer %s: %.1000s image %d", d->code, path, i);
        bool got = mivo_gltf_image_bytes(&g, i, folder, &img);
        // Stays true when no bytes were found, so that the message below reports the image. A
        // refused picture has already been logged and is passed over quietly.
        bool allowed = !got || mivo_setup_picture_allowed(s, img.data, img.size, name);
        u32 id = got && allowed ? mivo_setup_upload_image(s, img.data, img.size, &iw, &ih) : 0;
        blob_free(&img);
        if (!id) {
            if (allowed) mivo_log_at(MIVO_LOG_ERROR, "glTF dancer %s: image %d is not a readable PNG or JPEG\n", d->code, i);
            continue;
        }
        // The slot counts loaded textures, not glTF images: if image 0 fails and image 1 loads,
        // tim holds -1, 0.
        tim[(size_t)i] = a->gltf_tex_count;
        w[(size_t)i] = iw;
        h[(size_t)i] = ih;
        a->gltf_tex[a->gltf_tex_count++] = id;
    }
    mivo_dancer_gltf_opts o{};
    o.unit = d->model_unit > 0 ? d->model_unit : 1;
    o.smooth = d->model_smooth;
    o.image_tim = tim.data();
    o.image_w = w.data();
    o.image_h = h.data();
    for (int slot = 0; slot < MIVO_DANCER_CLIP_SLOTS; slot++) {
        o.slot_anim[slot] = -1;
        const char *want = d->clip_anim[slot];
        if (!want[0]) continue;
        // The first animation with exactly this name wins. A missing one is logged and left at -1,
        // and the load goes on.
        for (int k = 0; k < g.animation_count && o.slot_anim[slot] < 0; k++)
            if (!strcmp(g.animation[k].name, want)) o.slot_anim[slot] = k;
        if (o.slot_anim[slot] < 0)
            mivo_log_at(MIVO_LOG_WARNING, "glTF dancer %s: no animation %s for clip %d\n", d->code, want, slot);
    }
    // The dancer build completes the slots itself, marking those that only play the idle.
    mivo_mesh_free(&a->mesh);
    // The builder zeroes both records without freeing them, so the actor's old mesh and clips have
    // to be released before the call.
    mivo_anim_free(&a->anim);
    bool ok = mivo_dancer_from_gltf(&a->mesh, &a->anim, &g, &o, err, err_size);
    mivo_gltf_free(&g);
    if (!ok) {
        // The builder has already freed the mesh and clips, so releasing the textures leaves the
        // actor with no glTF body; the earlier one is not restored.
        mivo_setup_free_gltf_body(s, a);
        return false;
    }
    a->node_map = IDENTITY_MAP;
    a->node_map_count = a->mesh.node_count;
    return true;
}
