// emit.cpp -- mesh emission: face lists cached per mesh and texture map, per-thread caches of
// projected corners and lit colours, the face walk in painter's order with underlays kept
// before their faces, fog, lighting, sort depths and layers, the split into pieces run on the
// emission pool, the view-space polygon path, and actors with their props and node lights.
#include "model/emit.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "util/pool.h"
#include "util/env.h"

namespace {

// Turns a posed mesh into renderer polygons or into the per-frame data of a GPU mesh.
// mivo_emit_mesh_with opens a new pass, fetches the mesh's face list from the emitter's small
// cache, then tries the GPU and otherwise projects, lights and sorts each face on the CPU. Large
// meshes may be cut into pieces for the pool: each piece fills its own buffer, and the calling
// thread hands the buffers over in order, so the polygons arrive as a single walk would send them.
// Per-thread caches tell current entries by the pass stamp. gpu_sync has to run before a GPU mesh
// is looked up, as it drops those the renderer no longer holds.
constexpr int FACE_LISTS = 6;
constexpr int FACE_LIST_TIMS = 64;
constexpr int FACE_LIST_CAP = 512;
constexpr f32 SORT_SCALE = 1364.0f / 4096.0f;  // 0.3330078125, exact

int proj_h_of(const mivo_projection *p) { return p->h > 0 ? p->h : MIVO_PROJ_H; }

// ---- Per-thread caches -------------------------------------------------------------------------

struct proj_entry {
    // An entry counts only when both the stamp and the node match. A record used under two nodes
    // keeps the latest one alone.
    u32 stamp;
    int node;
    mivo_projected p;
};
struct lit_entry {
    u32 stamp;
    int node;
    u8 rgb[3];
};
struct mesh_cache {
    u64 owner;  // the serial of the emitter the entries belong to
    // The stamp is the number of the mesh pass and the epoch counts that number's wraps. Stamp 0
    // marks an empty entry, as no pass is numbered 0.
    u32 epoch, stamp;
    std::vector<proj_entry> proj;
    std::vector<lit_entry> lit;
    s32 node_im[MIVO_MESH_NODES][3][4];
    u32 node_im_stamp[MIVO_MESH_NODES];
};
// Each thread's caches, used by whichever emitter runs on the thread: an entry is valid for its
// emitter's mesh pass alone (stamp), and a change of emitter or of its epoch clears them all.
thread_local mesh_cache t_cache;  // process-wide: one per thread, as the pool's workers are
// Tells emitters apart in the threads' caches, as a new one may take a freed one's address.
std::atomic<u64> g_emitter_serial;  // process-wide: counts the emitters made

// Tables grow and never shrink. A failed allocation is swallowed, so users have to test an index
// against size() and not against the size they asked for.
template <class T> void grow_to(std::vector<T> &v, size_t n) {
    if (v.size() >= n) return;
    try {
        v.resize(n, T{});
    } catch (...) {
        // The old size stays; corners past it are simply not cached.
    }
}

// ---- Face lists ----------------------------------------------------------------------------------

struct texmap_key {
    // The key copies the contents of the caller's tables, not their addresses, so a table changed
    // in place leads to another face list. It has room for FACE_LIST_TIMS entries; faces_of
    // refuses longer tables because the key could not tell them apart.
    bool is_stage;
    u32 char_texture, char_texture2, char_texture3;
    int tim_count;
    bool has_tex, has_uv0;
    u32 tim_texture[FACE_LIST_TIMS];
    s16 tim_uv0[FACE_LIST_TIMS][2];
};

texmap_key key_of(const mivo_face_texmap *tm) {
    texmap_key k{};
    if (!tm) return k;
    k.is_stage = tm->is_stage;
    k.char_texture = tm->char_texture, k.char_texture2 = tm->char_texture2, k.char_texture3 = tm->char_texture3;
    k.tim_count = tm->tim_count;
    int n = std::clamp(tm->tim_count, 0, FACE_LIST_TIMS);
    k.has_tex = tm->tim_texture != nullptr, k.has_uv0 = tm->tim_uv0 != nullptr;
    for (int i = 0; i < n; i++) {
        if (tm->tim_texture) k.tim_texture[i] = tm->tim_texture[i];
        if (tm->tim_uv0) k.tim_uv0[i][0] = tm->tim_uv0[i][0], k.tim_uv0[i][1] = tm->tim_uv0[i][1];
    }
    return k;
}

// The whole record is compared, unused entries too, which is why key_of starts from a zeroed key
// and fills just the entries in use.
bool same_key(const texmap_key &a, const texmap_key &b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// used is the emitter's clock at the last use, 0 for a slot never filled, and the smallest value
// is replaced first. cost_us is the time of a single-threaded walk, and passes counts the walks
// since it was taken.
struct face_list {
    const mivo_mesh *mesh;
    u32 gen;
    texmap_key key;
    std::vector<mivo_mesh_face> faces;
    u64 used;
    u32 cost_us;  // 0: not measured
    int passes;
};
struct thread_conf {
    bool done;
    int threads;
    bool forced;
    mivo_pool *pool;
};

struct gpu_zvert {
    vec3 p;
    int node;
};
// a and c index the mesh's zv array. The source face is kept because its depth group depends on
// settings that may change from frame to frame.
struct gpu_face {
    int a, c;  // sort vertices
    int node;
    int bias;
    bool zgroup_stage;  // the face's depth group when it belongs to a stage
    mivo_mesh_face src;
};
// One mesh and texture map as uploaded to the renderer. drawn is the frame of its last use, which
// lets a mesh shown twice in a frame take two entries, and blended tells gpu_draw that the faces
// need true sort depths.
struct gpu_mesh {
    const mivo_mesh *m;
    texmap_key key;
    int handle;  // 0: drawn on the CPU
    int nodes;
    u32 drawn;
    std::vector<gpu_zvert> zv;
    std::vector<gpu_face> f;
    bool blended;
};

}  // namespace

// The emission's state between calls: its switches and observer, the mesh passes that stamp the
// threads' caches, the face lists, the thread choice with its pool, the pieces' buffers, the GPU
// meshes and the actors' working room. One per scene; every entry point is handed it.
struct mivo_emitter {
    u64 serial = 0;          // this emitter among all made, never 0
    mivo_emit_settings set;  // the frame-wide switches, the defaults of calls that take no record
    mivo_emit_sink_fn sink = nullptr;
    void *sink_user = nullptr;
    u32 mesh_pass = 0, mesh_epoch = 1;
    face_list lists[FACE_LISTS] = {};
    u64 clock = 0;
    thread_conf conf = {};            // MIVO_MESH_THREADS, read at the first split
    mivo_pool *forced_pool = nullptr;  // mivo_emitter_set_threads's pool
    int forced_threads = -1;
    bool forced = false;
    // Each piece's polygons, kept from mesh to mesh so that their room is reused.
    std::vector<mivo_poly> mesh_out[MIVO_MESH_PIECES];
    gpu_mesh gpu[MIVO_MESH_MAX];
    int gpu_count = 0;
    u32 gpu_drops = 0;  // the last drop's stamp (g_gpu_drop_stamp), so that other owners of them see it
    u64 gpu_serial = 0;
    u32 gpu_epoch = 0, gpu_gen = 0;
    // Working arrays of gpu_draw, kept for their room; their contents mean nothing once the call
    // is over.
    std::vector<s32> gpu_sz;
    std::vector<int> gpu_list;
    std::vector<f32> gpu_depth;
    std::vector<u8> gpu_zg;
    mivo_actor_room actors;
};

namespace {

// Has to run on the thread that will emit, before its first face, because it prepares the calling
// thread's own cache. Normally the new stamp alone makes old entries stale and nothing is cleared.
// Emitter serials start at 1, so a thread's untouched cache, with owner 0, matches no emitter.
mesh_cache *cache_begin(const mivo_emitter *em, const mivo_mesh *m) {
    mesh_cache *c = &t_cache;
    if (c->owner != em->serial || c->epoch != em->mesh_epoch) {
        c->proj.assign(c->proj.size(), proj_entry{});
        c->lit.assign(c->lit.size(), lit_entry{});
        std::memset(c->node_im_stamp, 0, sizeof c->node_im_stamp);
        c->owner = em->serial, c->epoch = em->mesh_epoch;
    }
    c->stamp = em->mesh_pass;
    // Indexed by vertex record number, with one entry for every 8 bytes of mesh data and one more.
    // Records past the end are projected without being cached.
    grow_to(c->proj, m->size / 8 + 1);
    grow_to(c->lit, (size_t)std::max(m->shade_count, 1));
    return c;
}


void collect_face(const mivo_mesh_face *f, void *user) {
    auto *v = (std::vector<mivo_mesh_face> *)user;
    if (v->size() == v->capacity()) v->reserve(std::max<size_t>(FACE_LIST_CAP, v->capacity() * 2));
    v->push_back(*f);
}

// Returns the cached list for this mesh, mesh generation and texture map, or gathers it into the
// least recently used slot. The list is gathered without hide flags, so hidden nodes must be
// filtered at emission and one list serves every choice of them. Null means that the map is too
// long or that gathering failed; the caller then walks the mesh directly. The pointer holds until
// the slot is reused.
face_list *faces_of(mivo_emitter *em, const mivo_mesh *m, const mivo_face_texmap *tm) {
    if (tm && tm->tim_count > FACE_LIST_TIMS) return nullptr;
    texmap_key k = key_of(tm);
    u32 gen = mivo_mesh_generation();
    face_list *lru = &em->lists[0];
    for (face_list &fl : em->lists) {
        if (fl.mesh == m && fl.gen == gen && same_key(fl.key, k)) {
            fl.used = ++em->clock;
            return &fl;
        }
        if (fl.used < lru->used) lru = &fl;
    }
    lru->mesh = m, lru->gen = gen, lru->key = k, lru->cost_us = 0, lru->passes = 0;
    lru->faces.clear();
    try {
        mivo_mesh_faces(m, nullptr, tm, nullptr, collect_face, &lru->faces);
    } catch (...) {
        // A half-gathered list must not be found later: without a mesh the slot matches nothing,
        // and a clock of 0 makes it the first to be refilled.
        lru->mesh = nullptr, lru->used = 0;
        lru->faces = {};
        return nullptr;
    }
    lru->used = ++em->clock;
    return lru;
}

// ---- One face ----------------------------------------------------------------------------------------

struct emit_ctx {
    mivo_emitter *em;
    mivo_renderer *r;
    const mivo_emit_settings *set;  // the emission's switches, read by every piece
    const mivo_mesh *m;
    const mat4 *pose;
    const mivo_projection *proj;
    bool persp, stage;
    const mivo_light *light;
    const s16 (*llm)[3][3];
    const s32 *fog_ir0;
    mesh_cache *mc;
    // Null hands polygons to the renderer at once. A pool piece points this at its own buffer
    // instead.
    std::vector<mivo_poly> *out;
    s32 stage_shift;
    const f32 *layer_under;
    bool dump, use_view;
};

// The sink sees a polygon before the renderer does. Pool workers do not come here: they fill their
// buffers, and emit_pieces hands the polygons over on the calling thread.
void hand_over(const mivo_emitter *em, mivo_renderer *r, const mivo_poly *p, bool front) {
    if (em->sink) em->sink(em->sink_user, p);
    if (front)
        mivo_gfx_submit_front(r, p);
    else
        mivo_gfx_submit(r, p);
}

bool is_under_node(const mivo_emit_settings &es, int node) {
    for (int k = 0; k < es.layer_count && es.layer_node; k++)
        if (es.layer_node[k] == node) return true;
    return false;
}

bool face_zgroup(const emit_ctx &c, const mivo_mesh_face &f) {
    if (!c.stage) return true;
    const mivo_emit_settings &es = *c.set;
    return !f.far && es.stage_depth && (es.layer_count < 1 || !is_under_node(es, f.node));
}

// A bias of 1 is taken off both the corner depths and the sort value of part 0 faces in four
// slots. Stage faces and underlays get none.
int face_bias(const mivo_mesh_face &f, bool stage) {
    if (stage || f.part != 0) return 0;
    return f.slot == 156 || f.slot == 158 || f.slot == 164 || f.slot == 166 ? 1 : 0;
}

mivo_blend blend_of(int abr) {
    static const mivo_blend blends[4] = {MIVO_BLEND_AVG, MIVO_BLEND_ADDITIVE, MIVO_BLEND_SUBTRACTIVE,
                                         MIVO_BLEND_QUARTER};
    if (abr == MIVO_ABR_COVER) return MIVO_BLEND_ALPHA;
    return abr >= 0 && abr <= 3 ? blends[abr] : MIVO_BLEND_OPAQUE;
}

f32 depth_of_g(s32 g) { return g < 1 ? 0.0f : (f32)g * SORT_SCALE; }

// The sort depth of g, moved into its layer's buckets just before the layer's "under" node.
f32 layered_depth(const emit_ctx &c, s32 g, int node) {
    f32 depth = depth_of_g(g);
    const f32 *under = c.layer_under;
    int h = node >= 0 && node < MIVO_MESH_NODES && c.set->layer_of ? c.set->layer_of[node] : -1;
    if (under && h >= 0 && h < MIVO_DRAW_LAYERS && depth > under[h]) {
        // d counts sort steps beyond the under node's depth. Steps 1 to 20 get a bucket each,
        // later ones share one by fives (21 to 25 give 21, 26 gives 22) up to bucket 40. Bucket 1
        // lands 40/128 = 0.3125 before the under node and bucket 40 lands 1/128 before it. Farther
        // faces thus stay behind nearer ones, and the whole layer fits within one sort step of
        // about 0.333.
        long d = std::lroundf((depth - under[h]) / SORT_SCALE);
        if (d >= 1) {
            long bucket = d < 21 ? d : std::min((d - 16) / 5 + 20, 40L);
            depth = under[h] - (f32)(41 - bucket) / 128.0f;
        }
    }
    return depth;
}

// The corner's projected point, through the thread's caches.
mivo_projected project_corner(const emit_ctx &c, const mivo_mesh_face &f, int k, vec3 lp) {
    int e = f.vnode[k];
    mesh_cache *mc = c.mc;
    s32 rec = f.vrec[k];
    // Native corners carry no vertex record number: they are projected each time.
    bool cacheable = !c.m->native && !c.set->morph_off && rec >= 0 && (size_t)rec < mc->proj.size();
    // The node is compared too, because the same vertex record may be posed by different nodes.
    if (cacheable && mc->proj[rec].stamp == mc->stamp && mc->proj[rec].node == e) return mc->proj[rec].p;
    mivo_projected p{};
    const mivo_projection *pr = c.proj;
    // The integer path is preferred when the projection offers it: the node's matrix is converted
    // once a pass and then serves all corners on that node. A projection with neither function
    // leaves the point zeroed.
    if (pr->project_im && pr->matrix) {
        if (e >= 0 && e < MIVO_MESH_NODES) {
            if (mc->node_im_stamp[e] != mc->stamp) {
                pr->matrix(&c.pose[e], mc->node_im[e]);
                mc->node_im_stamp[e] = mc->stamp;
            }
            pr->project_im(pr, mc->node_im[e], lp, &p);
        } else {
            // Blend nodes: converted each time, as the matrix cache holds the 128 nodes only.
            s32 im[3][4];
            pr->matrix(&c.pose[e], im);
            pr->project_im(pr, im, lp, &p);
        }
    } else if (pr->project) {
        pr->project(pr, &c.pose[e], lp, &p, pr->user);
    }
    if (cacheable) mc->proj[rec] = {mc->stamp, e, p};
    return p;
}

void corner_colour(const emit_ctx &c, const mivo_mesh_face &f, int k, u8 out[3]) {
    if (f.colour == MIVO_FACE_RGB) {
        std::memcpy(out, f.rgb, 3);
        return;
    }
    int idx = f.col[k];
    u32 base = mivo_mesh_shade_colour(c.m, idx);
    u8 b[3] = {(u8)base, (u8)(base >> 8), (u8)(base >> 16)};
    if (!c.light || !c.llm) {
        std::memcpy(out, b, 3);
        return;
    }
    // An index past the shade table (hostile data) takes the neutral colour; the cache is as
    // large as the table and is not touched.
    mesh_cache *mc = c.mc;
    if (idx >= c.m->shade_count || (size_t)idx >= mc->lit.size()) {
        std::memcpy(out, b, 3);
        return;
    }
    // The light node falls back to the face's node and then to node 0, so the light matrices and
    // fog factors are indexed within range whatever the mesh says.
    int ln = mivo_mesh_shade_node(c.m, idx);
    if (ln < 0 || ln >= MIVO_MESH_NODES) ln = f.node;
    if (ln < 0 || ln >= MIVO_MESH_NODES) ln = 0;
    lit_entry &e = mc->lit[(size_t)idx];
    if (e.stamp == mc->stamp && e.node == ln) {
        std::memcpy(out, e.rgb, 3);
        return;
    }
    s32 n[3];
    mivo_mesh_shade_raw(c.m, idx, n);
    int sqr = mivo_mesh_shade_sqr(c.m, idx);
    if (c.set->light_model == 1)
        mivo_light_ncd_soft(c.llm[ln], c.light, n[0], n[1], n[2], sqr, b, out);
    else
        mivo_light_ncd_sqr(c.llm[ln], c.light, n[0], n[1], n[2], sqr, b, out);
    // Fog goes by the light's node, not by the corner's. The fogged colour therefore depends on
    // the shade index and light node alone and can be cached under them.
    if (c.fog_ir0)
        for (int i = 0; i < 3; i++) out[i] = (u8)mivo_fog_channel(out[i], c.fog_ir0[ln]);
    e.stamp = mc->stamp, e.node = ln;
    std::memcpy(e.rgb, out, 3);
}

void emit_face(const mivo_mesh_face &f, const emit_ctx &c) {
    if (f.nverts < 3 || f.nverts > 4) return;
    // These are plain globals. mivo_emit_mesh_with keeps passes that dump off the pool, so that
    // one thread writes them.
    if (c.dump) {
        mivo_gfx_dump_tag = f.node + (c.stage ? 0 : 100);
        mivo_gfx_dump_face[0] = f.slot, mivo_gfx_dump_face[1] = f.prim, mivo_gfx_dump_face[2] = f.part;
        for (int k = 0; k < 4; k++)
            mivo_gfx_dump_col[k] = k < f.nverts && f.colour == MIVO_FACE_SHADE ? f.col[k] : -1;
    }
    mivo_poly p{};
    p.cull_cw = true;
    p.nverts = f.nverts;
    p.double_sided = f.double_sided;
    p.zgroup = face_zgroup(c, f);
    int bias = face_bias(f, c.stage);
    mivo_clip_vtx cv[4];
    mivo_projected pr[4];
    for (int k = 0; k < f.nverts; k++) {
        vec3 lp = f.local[k];
        // Morph offsets apply to native meshes alone, by vertex number. Since they move the point,
        // project_corner does not cache while they are set.
        if (c.set->morph_off && c.m->native && f.vert[k] >= 0 && f.vert[k] < c.m->native_vert_count)
            lp = v3_add(lp, c.set->morph_off[f.vert[k]]);
        int e = f.vnode[k];
        if (c.use_view) {
            c.proj->to_view(c.proj, &c.pose[e], lp, &cv[k].p, c.proj->user);
            continue;
        }
        pr[k] = project_corner(c, f, k, lp);
        p.x[k] = pr[k].x, p.y[k] = pr[k].y;
        p.behind_eye = p.behind_eye || pr[k].behind;
        p.vz[k] = c.persp ? pr[k].vz : 0;
        p.depth[k] = f.far ? MIVO_FAR_DEPTH : std::max(pr[k].depth - bias, 0);
    }
    // Tested before any colour is worked out, so faces that will not show cost no lighting. On the
    // view path there are no screen points yet, and a dump is meant to list such faces too.
    if (!c.use_view && !c.dump && (mivo_gfx_culled(c.r, &p) || mivo_gfx_offscreen(c.r, &p))) return;
    u8 rgb[4][3];
    for (int k = 0; k < f.nverts; k++) {
        if (f.textured) p.u[k] = f.u[k], p.v[k] = f.v[k];
        corner_colour(c, f, k, rgb[k]);
        p.r[k] = rgb[k][0], p.g[k] = rgb[k][1], p.b[k] = rgb[k][2];
    }
    if (f.textured) p.texture = f.texture, p.clut_row = f.clut_row;
    p.blend = blend_of(f.abr);
    p.alpha = f.alpha;
    int ka = f.sort_k[0], kc = f.sort_k[1];
    if (ka >= 0 && ka < f.nverts && kc >= 0 && kc < f.nverts) {
        s32 za, zc;
        if (c.use_view) {
            mivo_projected a{}, b{};
            c.proj->project_view(c.proj, cv[ka].p, &a, c.proj->user);
            c.proj->project_view(c.proj, cv[kc].p, &b, c.proj->user);
            za = a.sz, zc = b.sz;
        } else {
            za = pr[ka].sz, zc = pr[kc].sz;
        }
        // An eighth of the sum of two corners' depths. Corners at 800 and 1200 give 2000 >> 3 =
        // 250, which SORT_SCALE turns into about 83.25. layers_of and gpu_draw use the same
        // formula and must change with it, or their depths would no longer compare.
        s32 g = ((za + zc) >> 3) - bias;
        if (c.stage) g += c.stage_shift;
        p.sort_set = true;
        p.sort_depth = layered_depth(c, g, f.node);
    }
    if (c.use_view) {
        for (int k = 0; k < f.nverts; k++) {
            cv[k].u = p.u[k], cv[k].v = p.v[k];
            for (int i = 0; i < 3; i++) cv[k].c[i] = rgb[k][i];
        }
        s32 depth = f.far ? (s32)MIVO_FAR_DEPTH : c.set->depth_override;
        mivo_emit_view_poly_at(c.em, c.r, c.proj, &p, cv, f.nverts, c.persp, depth, bias);
        return;
    }
    if (c.out) {
        // emit_pieces reserved one place per face, and a face yields at most one polygon here.
        // Pushing within the capacity alone means that no worker allocates or throws.
        if (c.out->size() < c.out->capacity()) c.out->push_back(p);
        return;
    }
    hand_over(c.em, c.r, &p, !c.dump);
}

void direct_face(const mivo_mesh_face *f, void *user) { emit_face(*f, *(const emit_ctx *)user); }

bool hidden(const emit_ctx &c, int node) {
    const bool *hide = c.set->hide_node;
    return hide && node >= 0 && node < MIVO_MESH_NODES && hide[node];
}

// Faces first down to last, each underlay handed over just before its face.
template <class F> void walk_faces(const mivo_mesh_face *fl, int first, int last, F fn) {
    // Parts 1, 0 at indices 4 and 5 make a pair: i = 5 sets lo = 4, faces 4 and 5 are visited in
    // that order, and the walk goes on at 3. A pair cut by the range's lower end is not joined,
    // which is why mivo_emit_split moves its cuts off pairs.
    for (int i = first; i >= last;) {
        int lo = i;
        if (fl[i].part == 0 && i > last && fl[i - 1].part == 1) lo = i - 1;
        for (int j = lo; j <= i; j++) fn(fl[j]);
        i = lo - 1;
    }
}

void emit_faces(const emit_ctx &c, const mivo_mesh_face *fl, int first, int last) {
    walk_faces(fl, first, last, [&](const mivo_mesh_face &f) {
        if (!hidden(c, f.node)) emit_face(f, c);
    });
}

// The range is tested before the cast, since converting an out-of-range float to an integer is
// undefined in C++. NaN fails the range test as well.
bool whole_s16(f32 v) { return v >= -32768.0f && v <= 32767.0f && v == (f32)(s32)v; }

// One face's GPU record; false when the face cannot be drawn on the GPU.
bool gpu_record(const mivo_mesh *m, const mivo_mesh_face &f, bool stage, mivo_mesh_rec *r, mivo_mesh_gface *g) {
    int nodes = std::min(m->node_count, (int)MIVO_MESH_NODES);
    // A face that needs more than the record can hold is refused here, and a single refusal sends
    // the whole mesh to the CPU path.
    if (f.nverts < 3 || f.nverts > 4 || f.far || f.node < 0 || f.node >= nodes) return false;
    if (f.sort_k[0] < 0 || f.sort_k[1] < 0 || f.sort_k[0] >= f.nverts || f.sort_k[1] >= f.nverts) return false;
    std::memset(r, 0, sizeof *r);
    u32 base0 = 0;
    // All four corners are filled: a triangle repeats corner 0 as its fourth.
    for (int k = 0; k < 4; k++) {
        int c = k < f.nverts ? k : 0;
        int e = f.vnode[c];
        vec3 p = f.local[c];
        if (e < 0 || e >= nodes || !whole_s16(p.x) || !whole_s16(p.y) || !whole_s16(p.z)) return false;
        r->pos[k][0] = (s16)p.x, r->pos[k][1] = (s16)p.y, r->pos[k][2] = (s16)p.z, r->pos[k][3] = (s16)e;
        if (f.textured) {
            if (!whole_s16(f.u[c]) || !whole_s16(f.v[c])) return false;
            r->uv[k][0] = (s16)f.u[c], r->uv[k][1] = (s16)f.v[c];
        }
        if (f.colour == MIVO_FACE_SHADE) {
            s32 n[3];
            mivo_mesh_shade_raw(m, f.col[c], n);
            int sqr = mivo_mesh_shade_sqr(m, f.col[c]);
            int ln = mivo_mesh_shade_node(m, f.col[c]);
            // The same fallback to the face's node as in corner_colour, so that both paths light a
            // corner by the same matrix.
            if (ln < 0 || ln >= nodes) ln = f.node;
            for (int i = 0; i < 3; i++) {
                if (n[i] < -32768 || n[i] > 32767) return false;
                r->nrm[k][i] = (s16)n[i];
            }
            if (sqr < 0 || sqr > 4) return false;
            r->nrm[k][3] = (s16)ln;
            // The colour takes the low 24 bits and sqr, checked to be 0 to 4, the top byte.
            r->base[k] = (u32)sqr << 24 | (mivo_mesh_shade_colour(m, f.col[c]) & 0xFFFFFFu);
        } else {
            r->nrm[k][3] = (s16)f.node;
            r->base[k] = (u32)f.rgb[0] | (u32)f.rgb[1] << 8 | (u32)f.rgb[2] << 16;
        }
        if (k == 0) base0 = r->base[0];
    }
    r->node = (s16)f.node;
    r->nverts = (u8)f.nverts;
    if (f.textured) {
        if (f.clut_row > 32767) return false;
        r->row = (s16)f.clut_row;
    }
    u8 flags = 0;
    if (f.double_sided) flags |= MIVO_MVTX_DOUBLE;
    if (f.colour == MIVO_FACE_SHADE) flags |= MIVO_MVTX_LIT;
    if (face_bias(f, stage)) flags |= MIVO_MVTX_BIAS;
    if (f.textured) {
        flags |= MIVO_MVTX_SHADED;
    } else {
        // For untextured faces the flags tell whether the corners differ in shade record or in
        // base colour. A triangle's repeated fourth corner is left out of the comparison.
        bool rec_vary = false, base_vary = false;
        for (int k = 1; k < f.nverts; k++) {
            rec_vary = rec_vary || (f.colour == MIVO_FACE_SHADE && f.col[k] != f.col[0]);
            base_vary = base_vary || r->base[k] != base0;
        }
        if (rec_vary) flags |= MIVO_MVTX_REC_VARY;
        if (base_vary) flags |= MIVO_MVTX_BASE_VARY;
    }
    r->flags = flags;
    for (u16 &t : r->tex) t = 0xFFFF;
    *g = {f.textured ? f.texture : 0u, (u8)blend_of(f.abr), (u8)f.nverts, !stage};
    return true;
}

// ---- Threads -------------------------------------------------------------------------------------------


// The scene's setting when it forces a count, else MIVO_MESH_THREADS read once.
void threads_of(mivo_emitter *em, int *threads, bool *forced, mivo_pool **pool) {
    // A forced count needs its pool: without one, either because the count is 1 or because the
    // pool could not be made, the work stays on the calling thread.
    if (em->forced) {
        *threads = em->forced_threads, *forced = true, *pool = em->forced_pool;
        if (!*pool) *threads = 1;
        return;
    }
    if (!em->conf.done) {
        em->conf.done = true;
        em->conf.threads = mivo_emit_threads_for(mivo_env("MIVO_MESH_THREADS"), mivo_pool_processors(), &em->conf.forced);
        if (em->conf.threads > 1) {
            em->conf.pool = mivo_pool_create(em->conf.threads);
            if (!em->conf.pool) em->conf.threads = 1;
        }
        // Fills the division table here, before any worker can be the first to need it.
        mivo_gte_div(1, 1);
    }
    *threads = em->conf.threads, *forced = em->conf.forced, *pool = em->conf.pool;
}

struct mesh_job {
    emit_ctx ctx;
    const mivo_mesh_face *faces;
    int first[MIVO_MESH_PIECES], last[MIVO_MESH_PIECES];
};

// Runs on a pool thread. The context is copied because its cache belongs to the thread and its
// buffer to piece j; everything else is shared and must stay unchanged until the run ends. An
// empty piece has first below last.
void mesh_piece(void *user, int j) {
    const mesh_job &job = *(const mesh_job *)user;
    emit_ctx c = job.ctx;
    c.mc = cache_begin(c.em, c.m);
    c.out = &c.em->mesh_out[j];
    if (job.first[j] >= job.last[j]) emit_faces(c, job.faces, job.first[j], job.last[j]);
}

// Never 0, since a cost of 0 means not measured, and capped at one second.
u32 now_us_since(std::chrono::steady_clock::time_point t0) {
    auto d = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
    return d <= 0 ? 1u : d > 1000000 ? 1000000u : (u32)d;
}

void emit_single(emit_ctx &c, face_list *fl) {
    c.mc = cache_begin(c.em, c.m);
    int n = (int)fl->faces.size();
    if (n > 0) emit_faces(c, fl->faces.data(), n - 1, 0);
}

void emit_pieces(emit_ctx &c, face_list *fl) {
    int count = (int)fl->faces.size();
    int threads;
    bool forced;
    mivo_pool *pool;
    threads_of(c.em, &threads, &forced, &pool);
    if (threads <= 1 || !pool) return emit_single(c, fl);
    if (!forced) {
        // A list is first walked on this thread and timed, then timed again after 255 further
        // passes, as its cost may drift. In between, cheap lists stay on this thread, where
        // handing out the work would gain little. A forced thread count skips the timing.
        if (fl->cost_us == 0 || fl->passes + 1 > 255) {
            auto t0 = std::chrono::steady_clock::now();
            emit_single(c, fl);
            fl->cost_us = now_us_since(t0);
            fl->passes = 0;
            return;
        }
        fl->passes++;
        if (fl->cost_us < MIVO_MESH_THREAD_US) return emit_single(c, fl);
    }
    int pieces = mivo_emit_piece_count(count);
    std::vector<int> part((size_t)count);
    for (int i = 0; i < count; i++) part[(size_t)i] = fl->faces[(size_t)i].part;
    mesh_job job{};
    mivo_emit_split(part.data(), count, pieces, job.first, job.last);
    try {
        // All room is reserved before the workers start. Nothing has been submitted at this point,
        // so a failure can still fall back to the single walk without drawing a face twice.
        for (int j = 0; j < pieces; j++) {
            c.em->mesh_out[j].clear();
            int n = job.first[j] - job.last[j] + 1;
            c.em->mesh_out[j].reserve((size_t)std::max(n, 0));
        }
    } catch (...) {
        return emit_single(c, fl);
    }
    job.ctx = c;
    job.faces = fl->faces.data();
    mivo_pool_run(pool, mesh_piece, &job, pieces);
    // Piece 0 holds the end of the face list, so going through the pieces in rising order repeats
    // the last-to-first order of a single walk.
    for (int j = 0; j < pieces; j++)
        for (const mivo_poly &p : c.em->mesh_out[j]) hand_over(c.em, c.r, &p, true);
}

// ---- Fog and layers ------------------------------------------------------------------------------------


bool node_last_vertex(const mivo_mesh *m, int n, vec3 *out) {
    if (m->native) {
        int c = m->native_point_count[n];
        if (c <= 0 || !m->native_points) return false;
        mivo_svector v = m->native_points[m->native_point_first[n] + c - 1];
        *out = v3(v.x, v.y, v.z);
        return true;
    }
    if (m->nodes[n].type != MIVO_NODE_GEOMETRY || m->layouts[n].vert_count == 0) return false;
    mivo_svector v = mivo_mesh_vert(m, n, (int)m->layouts[n].vert_count - 1);
    *out = v3(v.x, v.y, v.z);
    return true;
}

void fog_of(const mivo_mesh *m, const mat4 *pose, const mivo_projection *proj, s32 *ir0) {
    int nn = std::min(m->node_count, (int)MIVO_MESH_NODES);
    for (int n = 0; n < nn; n++) {
        vec3 v;
        if (!node_last_vertex(m, n, &v)) {
            ir0[n] = 0;
            continue;
        }
        f32 z = mat_transform_point(pose[n], v).z;
        s32 sz = z <= 0 ? 0 : z >= 65535 ? 65535 : (s32)z;
        ir0[n] = mivo_fog_ir0(proj_h_of(proj), sz);
    }
}

// Finds for each layer the smallest sort depth among the visible faces of its "under" node. A
// layer whose node shows no face keeps 3e38, which no depth exceeds, so layered_depth moves
// nothing for it. False means that no layer had a face, and the caller then leaves layer_under
// null.
bool layers_of(const emit_ctx &c, const face_list *fl, f32 under[MIVO_DRAW_LAYERS]) {
    bool any = false;
    int layers = std::min(c.set->layer_count, (int)MIVO_DRAW_LAYERS);
    for (int k = 0; k < layers; k++) {
        under[k] = 3e38f;
        for (const mivo_mesh_face &f : fl->faces) {
            if (f.node != c.set->layer_node[k] || hidden(c, f.node)) continue;
            int ka = f.sort_k[0], kc = f.sort_k[1];
            if (ka < 0 || kc < 0 || ka >= f.nverts || kc >= f.nverts || !c.proj->project) continue;
            mivo_projected a{}, b{};
            c.proj->project(c.proj, &c.pose[f.vnode[ka]], f.local[ka], &a, c.proj->user);
            c.proj->project(c.proj, &c.pose[f.vnode[kc]], f.local[kc], &b, c.proj->user);
            s32 g = ((a.sz + b.sz) >> 3) - face_bias(f, true) + c.stage_shift;
            under[k] = std::min(under[k], depth_of_g(g));
            any = true;
        }
    }
    return any;
}

// ---- GPU meshes ---------------------------------------------------------------------------------------

bool gpu_build(gpu_mesh &gm, mivo_renderer *r, face_list *fl, bool stage) {
    // The records and gm.f are both filled by walk_faces over the same range, so entry i of gm.f
    // describes face i of the uploaded mesh. gpu_draw relies on this when it passes face numbers
    // to the renderer.
    int n = (int)fl->faces.size();
    std::vector<mivo_mesh_rec> v((size_t)n);
    std::vector<mivo_mesh_gface> g((size_t)n);
    if (n < 1 || mivo_emit_gpu_records(gm.m, fl->faces.data(), n, stage, v.data(), g.data(), n) != n) return false;
    // Maps a vertex record to its place in zv, -1 for none yet, so that faces sharing a corner
    // have its depth worked out once. A record met under another node gets an entry of its own, as
    // its depth differs.
    std::vector<int> shared(gm.m->size / 8 + 1, -1);
    walk_faces(fl->faces.data(), n - 1, 0, [&](const mivo_mesh_face &f) {
        gpu_face gf{};
        int *ends[2] = {&gf.a, &gf.c};
        for (int e = 0; e < 2; e++) {
            int k = f.sort_k[e];
            s32 rec = f.vrec[k];
            bool share = rec >= 0 && (size_t)rec < shared.size();
            int at = share ? shared[(size_t)rec] : -1;
            if (at < 0 || gm.zv[(size_t)at].node != f.vnode[k]) {
                at = (int)gm.zv.size();
                gm.zv.push_back({f.local[k], f.vnode[k]});
                if (share) shared[(size_t)rec] = at;
            }
            *ends[e] = at;
        }
        gf.node = f.node;
        gf.bias = face_bias(f, stage);
        gf.src = f;
        gm.f.push_back(gf);
        if (blend_of(f.abr) != MIVO_BLEND_OPAQUE) gm.blended = true;
    });
    gm.handle = mivo_gfx_mesh_create(r, v.data(), g.data(), n, gm.nodes);
    return gm.handle != 0;
}

// The GPU mesh for this mesh and texture map not yet drawn in this frame, made when needed.
gpu_mesh *gpu_mesh_for(mivo_emitter *em, mivo_renderer *r, const mivo_mesh *m, const mivo_face_texmap *tm, face_list *fl) {
    texmap_key k = key_of(tm);
    u32 frame = mivo_gfx_frame(r);
    for (int i = 0; i < em->gpu_count; i++) {
        gpu_mesh &gm = em->gpu[i];
        // An entry already drawn in this frame is passed over: its node matrices are set for that
        // drawing, and a second figure with the same mesh needs its own.
        if (gm.m == m && same_key(gm.key, k) && gm.drawn != frame) {
            gm.drawn = frame;
            return &gm;
        }
    }
    if (em->gpu_count >= MIVO_MESH_MAX || (tm && tm->tim_count > FACE_LIST_TIMS) || !fl) return nullptr;
    gpu_mesh &gm = em->gpu[em->gpu_count++];
    gm = {};
    gm.m = m, gm.key = k, gm.drawn = frame;
    gm.nodes = std::min(m->node_count, (int)MIVO_MESH_NODES);
    try {
        // A mesh that cannot be built keeps its entry with handle 0. Later frames find it and go
        // straight to the CPU path, without trying the build again until gpu_sync empties the
        // table.
        if (!gpu_build(gm, r, fl, tm && tm->is_stage)) gm.handle = 0;
    } catch (...) {
        gm.handle = 0;
    }
    return &gm;
}

// This frame's node and mesh parameters and the visible faces with their depths.
void gpu_draw(gpu_mesh &gm, const emit_ctx &c) {
    const mivo_projection *proj = c.proj;
    int kind = proj->gpu_kind;
    std::vector<mivo_mesh_node> nodes((size_t)gm.nodes);
    std::vector<s32> im((size_t)gm.nodes * 12);
    for (int n = 0; n < gm.nodes; n++) {
        mivo_mesh_node &nd = nodes[(size_t)n];
        nd = {};
        if (kind == MIVO_MESH_PROJ_INT) {
            proj->matrix(&c.pose[n], nd.m);
        } else {
            // The float kind carries the bits of the view matrix in the integer fields, copied
            // unconverted.
            for (int i = 0; i < 3; i++)
                for (int j = 0; j < 4; j++) std::memcpy(&nd.m[i][j], &c.pose[n].m[i][j], 4);
        }
        // The matrices are kept in a flat array too, 12 values (3 rows of 4) to a node, for the
        // corner depths further down.
        std::memcpy(&im[(size_t)n * 12], nd.m, sizeof nd.m);
        if (c.llm) std::memcpy(nd.llm, c.llm[n], sizeof nd.llm);
        nd.ir0 = c.fog_ir0 ? c.fog_ir0[n] : 0;
        nd.hide = hidden(c, n);
    }
    mivo_mesh_frame fr{};
    fr.kind = kind, fr.h = proj_h_of(proj), fr.x_shift = proj->x_shift, fr.near = proj->near;
    fr.lit = c.light != nullptr, fr.light_model = c.set->light_model;
    if (c.light) std::memcpy(fr.lcm, c.light->lcm, sizeof fr.lcm), std::memcpy(fr.bk, c.light->bk, 3);
    mivo_gfx_mesh_frame(c.r, gm.handle, &fr, nodes.data());
    mivo_emitter *em = c.em;
    try {
        em->gpu_sz.resize(gm.zv.size());
        em->gpu_list.resize(gm.f.size()), em->gpu_depth.resize(gm.f.size()), em->gpu_zg.resize(gm.f.size());
    } catch (...) {
        return;  // skipped for this frame
    }
    // With a depth buffer and no blended faces the drawing order does not decide what is seen, so
    // the corner depths stay 0 and their projection is saved. One blended face makes the whole
    // mesh take real depths.
    bool flat = mivo_gfx_depth_mode(c.r) == MIVO_DEPTH_BUFFER && !gm.blended;
    for (size_t i = 0; i < gm.zv.size(); i++) {
        const gpu_zvert &z = gm.zv[i];
        if (flat || z.node < 0 || z.node >= gm.nodes) {
            em->gpu_sz[i] = 0;
        } else if (kind == MIVO_MESH_PROJ_INT) {
            em->gpu_sz[i] = mivo_projection_sz_im((const s32(*)[4]) & im[(size_t)z.node * 12], z.p);
        } else {
            em->gpu_sz[i] = mivo_projection_sz_view(proj, mat_transform_point(c.pose[z.node], z.p).z);
        }
    }
    int n = 0;
    for (size_t i = 0; i < gm.f.size(); i++) {
        const gpu_face &f = gm.f[i];
        if (hidden(c, f.node)) continue;
        s32 g = ((em->gpu_sz[(size_t)f.a] + em->gpu_sz[(size_t)f.c]) >> 3) - f.bias;
        if (c.stage) g += c.stage_shift;
        // The three arrays are filled side by side without gaps: hidden faces are left out, and
        // list entry n keeps the face's number in the mesh.
        em->gpu_list[(size_t)n] = (int)i;
        em->gpu_depth[(size_t)n] = layered_depth(c, g, f.node);
        em->gpu_zg[(size_t)n] = face_zgroup(c, f.src) ? 1 : 0;
        n++;
    }
    mivo_gfx_mesh_faces(c.r, gm.handle, em->gpu_list.data(), em->gpu_depth.data(), em->gpu_zg.data(), n);
}

// Native meshes, morphs and polygon dumps need the CPU path. For the rest, the projection has to
// be of a kind the GPU mesh supports and the renderer has to be capable of it.
bool gpu_eligible(const mivo_emit_settings &es, mivo_renderer *r, const mivo_mesh *m, const mivo_projection *proj,
                  bool persp) {
    if (!es.gpu_mesh || m->native || es.morph_off || mivo_gfx_poly_dump) return false;
    // The integer kind hands the GPU the projection's integer matrices; the float kind the
    // view rows themselves, so it needs none.
    bool kind_ok = (proj->gpu_kind == MIVO_MESH_PROJ_INT && proj->matrix) ||
                   (proj->gpu_kind == MIVO_MESH_PROJ_FLOAT && persp && proj->near == 192.0f);
    return kind_ok && mivo_gfx_mesh_capable(r);
}

}  // namespace

mivo_emitter *mivo_emitter_create(void) {
    auto *em = new (std::nothrow) mivo_emitter;
    if (em) em->serial = ++g_emitter_serial;
    return em;
}

// The emitter owns both pools, the one made from the environment setting and the forced one, and
// they go before the buffers their jobs write to.
void mivo_emitter_destroy(mivo_emitter *em) {
    if (!em) return;
    mivo_pool_destroy(em->conf.pool);
    mivo_pool_destroy(em->forced_pool);
    delete em;
}

mivo_emit_settings *mivo_emitter_switches(mivo_emitter *em) { return em ? &em->set : nullptr; }
mivo_actor_room *mivo_emitter_actor_room(mivo_emitter *em) { return em ? &em->actors : nullptr; }

// A positive count overrides the environment setting, and 0 or less gives the choice back to it.
// The old pool is destroyed at once, so this must not run while a mesh is being emitted. A count
// of 1 needs no pool, and a pool that cannot be made lowers the count to 1.
void mivo_emitter_set_threads(mivo_emitter *em, int threads) {
    if (!em) return;
    mivo_pool_destroy(em->forced_pool);
    em->forced_pool = nullptr;
    em->forced = threads > 0;
    if (threads <= 0) {
        em->forced_threads = -1;
    } else {
        em->forced_threads = threads < MIVO_MESH_THREADS_MAX ? threads : MIVO_MESH_THREADS_MAX;
        if (em->forced_threads != 1) {
            em->forced_pool = mivo_pool_create(em->forced_threads);
            if (!em->forced_pool) em->forced_threads = 1;
        }
    }
    mivo_gte_div(1, 1);  // the division table is filled on first use; not during emission
}

int mivo_emitter_threads(const mivo_emitter *em) { return em ? em->forced_threads : -1; }
bool mivo_emitter_forced(const mivo_emitter *em) { return em && em->forced; }
mivo_pool *mivo_emitter_pool(const mivo_emitter *em) { return em ? em->forced_pool : nullptr; }

void mivo_emit_set_sink(mivo_emitter *em, mivo_emit_sink_fn fn, void *user) {
    if (em) em->sink = fn, em->sink_user = user;
}

void mivo_emit_submit(const mivo_emitter *em, mivo_renderer *r, const mivo_poly *p, bool front) {
    if (em) hand_over(em, r, p, front);
}

// The quotient of h and the clamped depth is scaled and offset in 64 bits, so the product cannot
// overflow, then cut to 0..4096. An h of 0 or less takes the default distance.
s32 mivo_fog_ir0(s32 h, s32 sz) {
    if (h <= 0) h = MIVO_PROJ_H;
    s64 q = mivo_gte_div((u32)h, (u32)std::clamp(sz, 0, 65535));
    s64 ir0 = ((s64)MIVO_FOG_DQB + (s64)MIVO_FOG_DQA * q) >> 12;
    return (s32)std::clamp<s64>(ir0, 0, 4096);
}

// Without a value the processor count decides, held to 1..4, and the choice is not forced. Any
// text counts as forced: "abc" reads as 0 and becomes 1, and large numbers stop at
// MIVO_MESH_THREADS_MAX.
int mivo_emit_threads_for(const char *value, int processors, bool *forced) {
    bool set = value && *value;
    if (forced) *forced = set;
    if (!set) return std::clamp(processors, 1, 4);
    return std::clamp(std::atoi(value), 1, (int)MIVO_MESH_THREADS_MAX);
}

// A mesh is split only when at least two pieces would each have about MIVO_MESH_PIECE_FACES faces.
// Beyond that there is one piece for each such group, up to MIVO_MESH_PIECES, after which the
// pieces grow instead.
int mivo_emit_piece_count(int count) {
    if (count < 2 * MIVO_MESH_PIECE_FACES) return 1;
    return count < (MIVO_MESH_PIECES + 1) * MIVO_MESH_PIECE_FACES ? count / MIVO_MESH_PIECE_FACES : MIVO_MESH_PIECES;
}

// Cuts the list from its end into ranges running from first[j] down to last[j]. For 100 faces in 4
// pieces they are 99..75, 74..50, 49..25 and 24..0. If face 75 is a part 0 face with its underlay
// at 74, the first piece ends at 74 and the next starts at 73, so that the pair stays together.
void mivo_emit_split(const int *part, int count, int pieces, int *first, int *last) {
    pieces = std::clamp(pieces, 1, (int)MIVO_MESH_PIECES);
    int f = count - 1;
    for (int j = 0; j < pieces; j++) {
        int l = j == pieces - 1 ? 0 : count - (int)((s64)count * (j + 1) / pieces);
        if (l > 0 && l < count && part[l] == 0 && part[l - 1] == 1) l--;
        first[j] = f;
        last[j] = l;
        // An empty piece leaves f where it was, so the next piece starts there and no face is
        // lost.
        if (l > f) last[j] = f + 1;  // empty
        else f = l - 1;
    }
}

void emit_view_poly(const mivo_emitter *em, mivo_renderer *r, const mivo_projection *proj, const mivo_poly *tmpl,
                    const mivo_clip_vtx *v, int n, bool persp) {
    if (!em) return;
    mivo_emit_view_poly_at(em, r, proj, tmpl, v, n, persp, em->set.depth_override, em->set.depth_bias);
}

void mivo_emit_view_poly_at(const mivo_emitter *em, mivo_renderer *r, const mivo_projection *proj,
                            const mivo_poly *tmpl, const mivo_clip_vtx *v, int n, bool persp, s32 depth_override,
                            s32 depth_bias) {
    if (!em || !r || !proj || !tmpl || !v || !proj->project_view) return;
    mivo_clip_vtx c[MIVO_CLIP_MAX];
    // Clipping can add a corner or leave too few: with fewer than three nothing is drawn.
    int m = mivo_clip_near(v, n, proj->near, c);
    if (m < 3) return;
    auto corner = [&](mivo_poly &p, int k, const mivo_clip_vtx &cv) {
        mivo_projected pr{};
        proj->project_view(proj, cv.p, &pr, proj->user);
        p.x[k] = pr.x, p.y[k] = pr.y;
        // An override of 0 or more gives all corners one depth and no distance. A negative one
        // means none, and the bias then applies, stopping at 0.
        if (depth_override >= 0) {
            p.depth[k] = depth_override;
            p.zdist[k] = 0;
        } else {
            p.depth[k] = pr.depth > depth_bias ? pr.depth - depth_bias : 0;
            p.zdist[k] = cv.p.z;
        }
        p.vz[k] = persp ? cv.p.z : 0;
        p.u[k] = cv.u, p.v[k] = cv.v;
        u8 *out[3] = {&p.r[k], &p.g[k], &p.b[k]};
        // NaN (a script's point far off the view) fails the first test: a clamp would pass it.
        for (int i = 0; i < 3; i++) *out[i] = cv.c[i] + 0.5f > 0.0f ? (u8)std::min(cv.c[i] + 0.5f, 255.0f) : 0;
    };
    if (m <= 4) {
        mivo_poly p = *tmpl;
        p.nverts = m;
        for (int k = 0; k < m; k++) corner(p, k, c[k]);
        hand_over(em, r, &p, false);
        return;
    }
    // More than four corners become a fan around corner 0: five give (0,1,2), (0,2,3) and (0,3,4).
    // A convex quad cut by one plane has at most five, so three triangles are enough.
    for (int j = 0; j < m - 2 && j < 3; j++) {
        mivo_poly p = *tmpl;
        p.nverts = 3;
        corner(p, 0, c[0]);
        corner(p, 1, c[j + 1]);
        corner(p, 2, c[j + 2]);
        hand_over(em, r, &p, false);
    }
}

void mivo_emit_mesh(mivo_emitter *em, mivo_renderer *r, const mivo_mesh *mesh, const mat4 *pose,
                    const mivo_face_texmap *tm, const mivo_projection *proj, bool persp, const mivo_light *light,
                    const s16 (*llm)[3][3], s32 stage_shift) {
    if (!em || !r || !mesh || !pose || !proj || mesh->node_count < 1) return;
    mivo_emit_mesh_with(em, r, &em->set, mesh, pose, tm, proj, persp, light, llm, stage_shift);
}

void mivo_emit_mesh_with(mivo_emitter *em, mivo_renderer *r, const mivo_emit_settings *es, const mivo_mesh *mesh,
                         const mat4 *pose, const mivo_face_texmap *tm, const mivo_projection *proj, bool persp,
                         const mivo_light *light, const s16 (*llm)[3][3], s32 stage_shift) {
    if (!em || !r || !es || !mesh || !pose || !proj || mesh->node_count < 1) return;
    s32 fog_ir0[MIVO_MESH_NODES] = {};
    bool fog = es->fog && light && llm;
    if (fog) fog_of(mesh, pose, proj, fog_ir0);
    emit_ctx c{};
    c.em = em, c.r = r, c.set = es, c.m = mesh, c.pose = pose, c.proj = proj, c.persp = persp;
    c.stage = tm && tm->is_stage;
    // Light and matrices are used together or not at all, so later code can test either one.
    c.light = light && llm ? light : nullptr;
    c.llm = light ? llm : nullptr;
    c.fog_ir0 = fog ? fog_ir0 : nullptr;
    c.stage_shift = stage_shift;
    c.dump = mivo_gfx_poly_dump != nullptr;
    c.use_view = proj->to_view && proj->project_view;
    // Pass number 0 is skipped because it marks empty cache entries. The raised epoch makes every
    // thread clear its cache, or entries from before the wrap could match a reused number.
    if (++em->mesh_pass == 0) {
        em->mesh_pass = 1;
        em->mesh_epoch++;
    }
    face_list *fl = faces_of(em, mesh, tm);
    if (fl && gpu_eligible(*es, r, mesh, proj, persp)) {
        // Comes before the lookup, since it may empty the table that gpu_mesh_for searches.
        gpu_sync(em, r);
        gpu_mesh *gm = gpu_mesh_for(em, r, mesh, tm, fl);
        if (gm && gm->handle) {
            f32 under[MIVO_DRAW_LAYERS];
            // The context points into the local array, so under has to outlive both gpu_draw and
            // the measured CPU walk below.
            if (c.stage && es->layer_count > 0 && es->layer_node && layers_of(c, fl, under))
                c.layer_under = under;
            gpu_draw(*gm, c);
            if (!es->measure_meshes) return;
            // The CPU path runs too, measured only, so that its cost can be compared.
            mivo_gfx_set_measure_only(r, true);
            emit_single(c, fl);
            mivo_gfx_set_measure_only(r, false);
            return;
        }
    }
    // Without a list the faces are emitted while the mesh is being read, in the order it yields
    // them and with no layers. The hide flags go to the reader here, as emit_faces is not there to
    // apply them.
    if (!fl) {
        c.mc = cache_begin(em, mesh);
        mivo_mesh_faces(mesh, nullptr, tm, es->hide_node, direct_face, &c);
    } else {
        f32 under[MIVO_DRAW_LAYERS];
        if (c.stage && es->layer_count > 0 && es->layer_node && layers_of(c, fl, under))
            c.layer_under = under;
        int count = (int)fl->faces.size();
        // Only the screen-space path can be split: view polygons go straight to the renderer, and
        // a dump writes globals.
        if (count >= 2 * MIVO_MESH_PIECE_FACES && !c.use_view && !c.dump)
            emit_pieces(c, fl);
        else
            emit_single(c, fl);
    }
    mivo_gfx_dump_tag = -1;
    for (int &v : mivo_gfx_dump_face) v = -1;
}

// ---- Node lights -----------------------------------------------------------------------------------------

void mivo_unit_columns(mat4 w, f32 q[3][3]) {
    // Keeps the directions of the three axes and drops scale and position. An axis of length zero
    // becomes the matching identity column, (0,1,0) for the second, so there is no division by
    // zero.
    for (int j = 0; j < 3; j++) {
        f32 len = std::sqrt(w.m[0][j] * w.m[0][j] + w.m[1][j] * w.m[1][j] + w.m[2][j] * w.m[2][j]);
        for (int i = 0; i < 3; i++) q[i][j] = len > 0 ? w.m[i][j] / len : (i == j ? 1.0f : 0.0f);
    }
}

// All or nothing: a single refused face, or more faces than cap, gives -1, and the arrays may then
// be partly written. The flag is there because walk_faces cannot be stopped early. Records come
// out in drawing order, not in list order.
int mivo_emit_gpu_records(const mivo_mesh *m, const mivo_mesh_face *faces, int count, bool stage, mivo_mesh_rec *v,
                          mivo_mesh_gface *g, int cap) {
    if (!m || !v || !g || cap < 0 || count < 0 || (count > 0 && !faces)) return -1;
    int n = 0;
    bool ok = true;
    if (count > 0)
        walk_faces(faces, count - 1, 0, [&](const mivo_mesh_face &f) {
            if (!ok) return;
            if (n >= cap || !gpu_record(m, f, stage, &v[n], &g[n])) {
                ok = false;
                return;
            }
            n++;
        });
    return ok ? n : -1;
}

// Gathers the faces afresh, without an emitter or its cached lists. Native meshes and a failed
// allocation also give -1.
int mivo_emit_gpu_build(const mivo_mesh *m, const mivo_face_texmap *tm, mivo_mesh_rec *v, mivo_mesh_gface *g, int cap) {
    if (!m || m->native) return -1;
    std::vector<mivo_mesh_face> faces;
    try {
        mivo_mesh_faces(m, nullptr, tm, nullptr, collect_face, &faces);
    } catch (...) {
        return -1;
    }
    return mivo_emit_gpu_records(m, faces.data(), (int)faces.size(), tm && tm->is_stage, v, g, cap);
}

namespace {

// The drops of every emitter in the process, counted together: an emitter's stamp never equals
// another's.
std::atomic<u32> g_gpu_drop_stamp{0};

}  // namespace

u32 gpu_drops(const mivo_emitter *em) { return em ? em->gpu_drops : 0; }

// Handles hold for one renderer, one mesh epoch and one mesh generation. When any of the three has
// changed, the table is emptied and the renderer's meshes are reset. Had the epoch from before the
// reset been recorded, the next call would see a difference and drop everything again.
void gpu_sync(mivo_emitter *em, mivo_renderer *r) {
    if (!em || !r) return;
    u64 serial = mivo_gfx_serial(r);
    u32 epoch = mivo_gfx_mesh_epoch(r), gen = mivo_mesh_generation();
    if (serial == em->gpu_serial && epoch == em->gpu_epoch && gen == em->gpu_gen) return;
    for (int i = 0; i < em->gpu_count; i++) em->gpu[i] = {};
    em->gpu_count = 0;
    em->gpu_drops = ++g_gpu_drop_stamp;
    mivo_gfx_mesh_reset(r);
    // The reset raised the epoch: record the renderer's values after it.
    em->gpu_serial = serial, em->gpu_epoch = mivo_gfx_mesh_epoch(r), em->gpu_gen = gen;
}
