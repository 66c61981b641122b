// gltf.cpp -- the glTF 2.0 binary reader and channel sampling. Every size taken from the file is
// checked against the BIN chunk in 64-bit arithmetic before an array is allocated or a byte is
// read; any failure frees everything read so far.
#include "model/gltf.h"

#include "model/json.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Reads a glTF 2.0 binary from memory into one model record, and samples that model's animation
// channels at a given time. A read finds the JSON and BIN chunks, parses the JSON, then fills
// nodes, meshes, images, materials, skins, animations and scene roots in an order that lets later
// stages check numbers against earlier counts. One reader carries the parser, the BIN bounds, the
// memory budget and the first error through each stage. Numeric arrays pass through one accessor
// routine that turns them into floats. The finished model owns its arrays until it is freed, while
// sampling only reads a channel.
constexpr u32 GLB_MAGIC = 0x46546C67;  // "glTF"
constexpr u32 CHUNK_JSON = 0x4E4F534A;
constexpr u32 CHUNK_BIN = 0x004E4942;
constexpr size_t GLB_HEADER = 12;
constexpr size_t GLB_MIN = 20;          // the header and one chunk head

// State of one read, living on the stack of mivo_gltf_read. bin points into the caller's bytes and
// is not owned. Once failed is set it stays set, and the stages give up as soon as they see it.
struct reader {
    jparser j;
    const u8 *bin;
    size_t bin_size;
    char *err;
    size_t err_size;
    bool failed;
    // used never passes budget, so budget - used in alloc_n cannot wrap. Freeing a temporary array
    // gives nothing back to it.
    u64 used, budget;            // bytes the model's arrays take so far, and the most they may
    std::vector<int> accessors;  // element indices of "accessors", for lookups by number
    std::vector<int> views;      // and of "bufferViews"
    int uv_unread;               // primitives whose TEXCOORD_0 was there and did not read
};

// Keeps the first message and ignores later ones, so the cause nearest the fault is what the
// caller sees. The text is copied, which lets callers build it in a local buffer. It returns false
// so that a stage can fail and return in one statement.
bool fail(reader *r, const char *msg) {
    if (!r->failed && r->err && r->err_size) snprintf(r->err, r->err_size, "%s", msg);
    r->failed = true;
    return false;
}

// Every array of the model is taken here, against the budget: a record is a few bytes of text
// in the file and hundreds in memory, so an array of millions of empty entries is refused.
template <class T> T *alloc_n(reader *r, size_t n) {
    // A request for no elements is charged and allocated as one, so a null result means failure
    // and not an empty array.
    u64 bytes = (u64)(n ? n : 1) * sizeof(T);
    // The count is compared by itself first, so that a huge n is refused before its product with
    // the element size is relied on.
    if (n > r->budget || bytes > r->budget - r->used) {
        fail(r, "a model that needs more memory than its file's size allows");
        return nullptr;
    }
    r->used += bytes;
    T *p = (T *)mivo_calloc(n ? n : 1, sizeof(T));
    if (!p) fail(r, "out of memory");
    return p;
}

// Lists the children once, so that an accessor or view number is a direct lookup instead of a walk
// along siblings each time. Anything but an array gives an empty list, on which element answers -1
// for every number.
std::vector<int> elements(const jparser *j, int arr) {
    std::vector<int> out;
    if (arr >= 0 && j->v[arr].type == J_ARR)
        for (int e = jfirst(j, arr); e >= 0; e = jnext(j, e)) out.push_back(e);
    return out;
}

int element(const std::vector<int> &v, int i) {
    return i >= 0 && (size_t)i < v.size() ? v[(size_t)i] : -1;
}

// The low 16 bits of a number truncated to an integer; 0 for a non-number or a huge one.
u16 low16(const jparser *j, int v) {
    const double x = jnum(j, v, 0);
    // The range test comes before the cast because converting a double outside the range of s64 is
    // undefined. A NaN fails the test and gives 0. For example, -1 becomes 65535 and 70000 becomes
    // 4464.
    return std::fabs(x) < 9.2e18 ? (u16)(s64)x : 0;
}

// A checked stretch of the BIN chunk, borrowed from the file's bytes. A stride of 0 means that the
// elements are packed, and accessor_f then puts the element size in its place.
struct view_span {
    const u8 *p;
    s64 len;
    s64 stride;
};

// Resolves a bufferView number to bytes. It only returns false and records no error, since the
// caller decides whether an unreadable view is fatal: read_images fails on it, while accessor_f
// passes on -1.
bool view(const reader *r, int v, view_span *out) {
    const int e = element(r->views, v);
    if (e < 0) return false;
    const jparser *j = &r->j;
    if (jnum(j, jget(j, e, "buffer"), 0) != 0) return false;  // only buffer 0, the BIN chunk
    const s64 off = jint(j, e, "byteOffset", 0);
    const s64 len = jint(j, e, "byteLength", 0);
    const s64 stride = jint(j, e, "byteStride", 0);
    if (!r->bin || off < 0 || len < 0 || stride < 0 || (u64)(off + len) > r->bin_size)
        return false;
    *out = {r->bin + off, len, stride};
    return true;
}

// An unknown component type counts as 4 bytes. component gives 0 for such a type without reading,
// so the size only affects the bounds arithmetic.
int comp_size(int type) {
    switch (type) {
    case 5120: case 5121: return 1;
    case 5122: case 5123: return 2;
    default: return 4;
    }
}

// One component as a float. Normalized signed types are divided by their largest positive value,
// so the lowest value would fall just below -1: the byte -128 gives -1.008 and is clamped to -1.
// Unsigned types divide by their maximum, so the byte 255 gives exactly 1.
f32 component(const u8 *p, int type, bool normalized) {
    switch (type) {
    case 5120: {
        const f32 v = (s8)p[0];
        return normalized ? std::fmax(v / 127.0f, -1.0f) : v;
    }
    case 5121: return normalized ? p[0] / 255.0f : p[0];
    case 5122: {
        const f32 v = (s16)rd16(p);
        return normalized ? std::fmax(v / 32767.0f, -1.0f) : v;
    }
    case 5123: return normalized ? rd16(p) / 65535.0f : rd16(p);
    case 5125: return (f32)rd32(p);
    case 5126: {
        const u32 b = rd32(p);
        f32 f;
        memcpy(&f, &b, 4);
        return f;
    }
    default: return 0;
    }
}

// Accessor a as `want` floats an element (missing components `fill`); the element count, or
// -1 with nothing allocated. Allocation failure also fails the read.
int accessor_f(reader *r, int a, int want, f32 fill, f32 **out) {
    *out = nullptr;
    // There are two kinds of failure here. A plain -1 means that the accessor is absent or
    // unreadable, and the caller may carry on without it; when r->failed is also set, the whole
    // read is over. Callers therefore test r->failed before they look at the count.
    const jparser *j = &r->j;
    const int e = element(r->accessors, a);
    if (e < 0) return -1;
    // A sparse accessor is refused by name: read as its base alone it would draw wrong (one flat
    // colour for sparse texture coordinates), and its absence would be blamed on a count.
    if (jget(j, e, "sparse") >= 0) {
        char why[64];
        snprintf(why, sizeof why, "a sparse accessor (%d): sparse accessors are not read", a);
        fail(r, why);
        return -1;
    }
    const int count = jint(j, e, "count", 0);
    if (count < 1) return -1;
    const int ctype = jint(j, e, "componentType", 0);
    const int t = jget(j, e, "type");
    int comps;
    if (jstreq(j, t, "SCALAR")) comps = 1;
    else if (jstreq(j, t, "VEC2")) comps = 2;
    else if (jstreq(j, t, "VEC3")) comps = 3;
    else if (jstreq(j, t, "VEC4")) comps = 4;
    else if (jstreq(j, t, "MAT4") && ctype == 5126) comps = 16;
    else return -1;
    const int nv = jget(j, e, "normalized");
    // Only the JSON literal true turns normalization on; a number or a string leaves it off.
    const bool normalized = nv >= 0 && j->v[nv].type == J_TRUE;
    view_span vs;
    if (!view(r, jint(j, e, "bufferView", -1), &vs)) return -1;
    const s64 csize = comp_size(ctype);
    const s64 esize = comps * csize;
    const s64 stride = vs.stride ? vs.stride : esize;
    s64 off = 0;
    const int ov = jget(j, e, "byteOffset");
    if (ov >= 0 && j->v[ov].type == J_NUM) {
        const double d = j->v[ov].num;
        // Tested as a double before the cast, and written so that a NaN fails as well as a
        // negative offset or one beyond the view.
        if (!(d >= 0 && d <= (double)vs.len)) return -1;
        off = (s64)d;
    }
    // Counts and strides up to 2^31 each: the bound is computed in 64 bits.
    if (vs.len - off < esize + stride * (s64)(count - 1)) return -1;
    f32 *dst = alloc_n<f32>(r, (size_t)count * (size_t)want);
    if (!dst) return -1;
    const u8 *base = vs.p + off;
    // The copy is right only when the file's bytes already match the result: little-endian floats,
    // the same component count and no gaps. Everything else goes through the loop below, which
    // converts each component.
    if (std::endian::native == std::endian::little && ctype == 5126 && want == comps && stride == esize) {
        memcpy(dst, base, (size_t)count * (size_t)esize);  // tightly packed floats: as stored
        *out = dst;
        return count;
    }
    // Components beyond `want` are dropped and missing ones take `fill`. A VEC3 colour read with
    // want 4 and fill 1 thus comes out opaque.
    for (s64 i = 0; i < count; i++) {
        const u8 *el = base + i * stride;
        for (int k = 0; k < want; k++)
            dst[i * want + k] = k < comps ? component(el + k * csize, ctype, normalized) : fill;
    }
    *out = dst;
    return count;
}

// The records of a top-level array (array or object) allocated and counted; nothing for an
// absent or empty one. False only when the allocation fails.
template <class T> bool top_records(reader *r, const char *key, int *json, T **arr, int *count) {
    *json = jget(&r->j, 0, key);
    const int n = jcount(&r->j, *json);
    // Leaving arr and count untouched is enough for an empty array, because mivo_gltf_read zeroed
    // the model beforehand.
    if (n <= 0) return true;
    // The count is stored only after the array exists, so that mivo_gltf_free never walks records
    // that were not allocated.
    if (!(*arr = alloc_n<T>(r, (size_t)n))) return false;
    *count = n;
    return true;
}

// "weights" of a node or mesh: each element's number, or 0.
bool read_weights(reader *r, int obj, int *count, f32 **out) {
    const jparser *j = &r->j;
    const int w = jget(j, obj, "weights");
    const int n = jcount(j, w);
    *count = 0;
    *out = nullptr;
    if (n <= 0) return true;
    if (!(*out = alloc_n<f32>(r, (size_t)n))) return false;
    int i = 0;
    for (int e = jfirst(j, w); e >= 0; e = jnext(j, e)) (*out)[i++] = (f32)jnum(j, e, 0);
    *count = n;
    return true;
}

// Works in three passes: fill each node, link children to parents, then prove that the parent
// links end. After it succeeds, following parent from any node reaches -1, so walks up the tree
// need no guard of their own.
bool read_nodes(reader *r, mivo_gltf *g) {
    const jparser *j = &r->j;
    int nodes;
    if (!top_records(r, "nodes", &nodes, &g->node, &g->node_count)) return false;
    const int n = g->node_count;
    // Zero is a valid node number, so the zeroed records would all claim node 0 as parent. The
    // linking pass also takes a parent of 0 or more as already set.
    for (int i = 0; i < n; i++) g->node[i].parent = -1;
    int i = 0;
    for (int e = jfirst(j, nodes); e >= 0; e = jnext(j, e), i++) {
        mivo_gltf_node *nd = &g->node[i];
        jstr(j, jget(j, e, "name"), nd->name, sizeof nd->name);
        nd->mesh = jint(j, e, "mesh", -1);
        nd->skin = jint(j, e, "skin", -1);
        if (!read_weights(r, e, &nd->weight_count, &nd->weights)) return false;
        static const f32 T0[3] = {0, 0, 0}, R0[4] = {0, 0, 0, 1}, S0[3] = {1, 1, 1};
        // Defaults are written first because a node given by a matrix keeps this rotation and
        // scale: only its translation is taken from the matrix, which is not decomposed.
        memcpy(nd->t, T0, sizeof T0);
        memcpy(nd->r, R0, sizeof R0);
        memcpy(nd->s, S0, sizeof S0);
        const int m = jget(j, e, "matrix");
        // A matrix of exactly 16 entries wins over translation, rotation and scale. With any other
        // count it is ignored and the separate properties are used.
        if (jcount(j, m) == 16) {
            int k = 0;
            for (int c = jfirst(j, m); c >= 0; c = jnext(j, c)) nd->matrix[k++] = (f32)jnum(j, c, 0);
            // The matrix is stored by columns, so entries 12 to 14 are the translation.
            memcpy(nd->t, nd->matrix + 12, sizeof nd->t);
        } else {
            const int tv = jget(j, e, "translation"), sv = jget(j, e, "scale");
            const int rv = jget(j, e, "rotation");
            for (int k = 0; k < 3; k++) {
                nd->t[k] = (f32)jnum(j, jat(j, tv, k), 0);
                nd->s[k] = (f32)jnum(j, jat(j, sv, k), 1);
            }
            // A missing component falls back to the identity rotation, whose w, the last of the
            // four, is 1.
            for (int k = 0; k < 4; k++) nd->r[k] = (f32)jnum(j, jat(j, rv, k), k == 3 ? 1 : 0);
            mivo_gltf_trs_matrix(nd->matrix, nd->t, nd->r, nd->s);
        }
    }
    // Children last, once every node exists: one parent each, never the node itself.
    i = 0;
    for (int e = jfirst(j, nodes); e >= 0; e = jnext(j, e), i++) {
        const int ch = jget(j, e, "children");
        // A non-empty object would also have children to walk, so it is refused outright. Other
        // values that are not arrays count as no children.
        if (ch >= 0 && j->v[ch].type == J_OBJ && jcount(j, ch) > 0)
            return fail(r, "a bad node hierarchy");
        if (ch < 0 || j->v[ch].type != J_ARR) continue;
        for (int c = jfirst(j, ch); c >= 0; c = jnext(j, c)) {
            const int k = jnum_int(j, c, -1);
            // The parent test also catches a child listed twice, whether by two nodes or by the
            // same one.
            if (j->v[c].type != J_NUM || k < 0 || k >= n || k == i || g->node[k].parent >= 0)
                return fail(r, "a bad node hierarchy");
            g->node[k].parent = i;
        }
    }
    // A loop of parents: each walk up marks its nodes; meeting a mark of the same walk is a loop,
    // meeting one of an earlier walk joins a chain already known to end.
    std::vector<int> walk((size_t)n, -1);
    // With parents 0 to 1, 1 to 2 and 2 to 0, the walk from 0 marks 0, 1 and 2, then finds 0
    // already marked by itself and fails. Each node is marked once over all walks, so the cost
    // grows with the number of nodes and not with depth times nodes.
    for (int s = 0; s < n; s++) {
        for (int k = s; k >= 0 && walk[(size_t)k] != s; k = g->node[k].parent) {
            if (walk[(size_t)k] >= 0) break;
            walk[(size_t)k] = s;
            const int p = g->node[k].parent;
            if (p >= 0 && walk[(size_t)p] == s) return fail(r, "a bad node hierarchy");
        }
    }
    return true;
}

// Positions come first because their count is the vertex count that every later attribute is held
// to. Arrays go straight into pr, so on failure most of them are left for mivo_gltf_free; only the
// temporary float arrays for joints and indices are freed here.
bool read_primitive(reader *r, int e, mivo_gltf_primitive *pr) {
    const jparser *j = &r->j;
    const int mode = jint(j, e, "mode", 4);
    if (mode != 0 && mode != 4) return fail(r, "only triangle (and point) primitives are read");
    pr->material = jint(j, e, "material", -1);
    const int at = jget(j, e, "attributes");
    const int vc = accessor_f(r, jint(j, at, "POSITION", -1), 3, 0, &pr->pos);
    if (r->failed) return false;
    if (vc < 1) return fail(r, "a primitive without readable positions");
    pr->vertex_count = vc;
    const struct { const char *name; int want; f32 fill; f32 **out; const char *msg; } opt[] = {
        {"TEXCOORD_0", 2, 0, &pr->uv, "texture coordinates of another count"},
        {"COLOR_0", 4, 1, &pr->colour, "vertex colours of another count"},
        {"NORMAL", 3, 0, &pr->normal, "normals of another count"},
    };
    for (const auto &o : opt) {
        const int a = jget(j, at, o.name);
        if (a < 0) continue;
        const int n = accessor_f(r, jnum_int(j, a, -1), o.want, o.fill, o.out);
        if (r->failed) return false;
        if (n >= 0 && n != vc) return fail(r, o.msg);
        // An unreadable optional attribute leaves its pointer null, as if it were absent. For
        // texture coordinates this is also counted, so that the caller can learn of it.
        if (n < 0 && o.out == &pr->uv) r->uv_unread++;
    }
    if (jget(j, at, "JOINTS_0") >= 0) {
        f32 *jf = nullptr;
        const int nj = accessor_f(r, jint(j, at, "JOINTS_0", -1), 4, 0, &jf);
        const int nw = r->failed ? -1 : accessor_f(r, jint(j, at, "WEIGHTS_0", -1), 4, 0, &pr->weights);
        // Once JOINTS_0 is present, WEIGHTS_0 is required: a missing one reads as -1 and fails
        // this test. Weights without joints are never looked at.
        if (!r->failed && (nj != vc || nw != vc)) fail(r, "joints or weights of another count");
        if (!r->failed) pr->joints = alloc_n<u16>(r, (size_t)vc * 4);
        if (r->failed) {
            mivo_free(jf);
            return false;
        }
        for (size_t k = 0; k < (size_t)vc * 4; k++) {
            const f32 v = jf[k];
            // The negated comparison sends NaN to 0 along with negatives, and the upper clamp
            // keeps the cast to u16 within range.
            pr->joints[k] = !(v > 0) ? 0 : v > 65535 ? 65535 : (u16)v;
        }
        mivo_free(jf);
    }
    const int tg = jget(j, e, "targets");
    const int tn = jcount(j, tg);
    if (tn > 0) {
        if (!(pr->target_pos = alloc_n<f32 *>(r, (size_t)tn))) return false;
        // Counted before the slots are filled, so that targets read before a failure are freed
        // with the primitive.
        pr->target_count = tn;
        int q = 0;
        for (int t = jfirst(j, tg); t >= 0; t = jnext(j, t), q++) {
            // A target without positions keeps its null slot, so the later targets keep their
            // numbers and still line up with the morph weights. Users of target_pos must expect
            // null entries.
            if (jget(j, t, "POSITION") < 0) continue;
            const int n = accessor_f(r, jint(j, t, "POSITION", -1), 3, 0, &pr->target_pos[q]);
            if (r->failed) return false;
            if (n != vc) return fail(r, "a morph target of another count");
        }
    }
    // Points stop here with no index list, even if the file gives one.
    if (mode != 4) return true;
    const int ia = jindex(j, e, "indices");
    if (ia >= 0) {
        f32 *fi = nullptr;
        const int n = accessor_f(r, ia, 1, 0, &fi);
        if (r->failed) return false;
        // n is -1 for an unreadable accessor, so this refuses it together with a list that does
        // not divide into triangles.
        if (n <= 0 || n % 3) {
            mivo_free(fi);
            return fail(r, "bad indices");
        }
        pr->index = alloc_n<u32>(r, (size_t)n);
        if (!pr->index) {
            mivo_free(fi);
            return false;
        }
        for (int k = 0; k < n; k++) {
            // Written so that a NaN fails too. Past this test every stored index is below
            // vertex_count, and drawing code can use it without checking.
            if (!(fi[k] >= 0 && fi[k] < (f32)vc)) {
                mivo_free(fi);
                return fail(r, "an index past the vertices");
            }
            pr->index[k] = (u32)fi[k];
        }
        pr->index_count = n;
        mivo_free(fi);
        return true;
    }
    if (vc % 3) return fail(r, "an unindexed primitive not in triangles");
    if (!(pr->index = alloc_n<u32>(r, (size_t)vc))) return false;
    // Numbering the vertices in order gives every triangle primitive an index list, so users have
    // one case to handle. Six vertices become 0 to 5, which is two triangles.
    for (int k = 0; k < vc; k++) pr->index[k] = (u32)k;
    pr->index_count = vc;
    return true;
}

bool read_meshes(reader *r, mivo_gltf *g) {
    const jparser *j = &r->j;
    int meshes;
    if (!top_records(r, "meshes", &meshes, &g->mesh, &g->mesh_count)) return false;
    int i = 0;
    for (int e = jfirst(j, meshes); e >= 0; e = jnext(j, e), i++) {
        mivo_gltf_mesh *m = &g->mesh[i];
        jstr(j, jget(j, e, "name"), m->name, sizeof m->name);
        if (!read_weights(r, e, &m->weight_count, &m->weights)) return false;
        const int prims = jget(j, e, "primitives");
        const int pn = jcount(j, prims);
        if (!(m->primitive = alloc_n<mivo_gltf_primitive>(r, (size_t)pn))) return false;
        for (int p = jfirst(j, prims); p >= 0; p = jnext(j, p)) {
            // Counted before it is read, so a half-read primitive is freed with the mesh.
            if (!read_primitive(r, p, &m->primitive[m->primitive_count++])) return false;
        }
    }
    return true;
}

int b64_value(u8 c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Standard base64; any other character, padding and white space included, is skipped.
size_t b64(const u8 *src, size_t n, u8 *dst) {
    // acc gathers 6 bits a character, and a byte leaves whenever 8 or more are waiting. For
    // "TWFu", T and W make 19 * 64 + 22 = 1238, whose top 8 of 12 bits are 77, the letter M; the
    // next two characters complete "Man". Old bits shift out of the top harmlessly, and fewer than
    // 8 left at the end are dropped.
    u32 acc = 0;
    int bits = 0;
    size_t o = 0;
    for (size_t i = 0; i < n; i++) {
        const int v = b64_value(src[i]);
        if (v < 0) continue;
        acc = acc << 6 | (u32)v;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            dst[o++] = (u8)(acc >> bits);
        }
    }
    return o;
}

bool read_images(reader *r, mivo_gltf *g) {
    const jparser *j = &r->j;
    int images;
    if (!top_records(r, "images", &images, &g->image, &g->image_count)) return false;
    int i = 0;
    for (int e = jfirst(j, images); e >= 0; e = jnext(j, e), i++) {
        mivo_gltf_image *im = &g->image[i];
        jstr(j, jget(j, e, "mimeType"), im->mime, sizeof im->mime);
        const int bv = jint(j, e, "bufferView", -1);
        // A bufferView wins over a uri. The bytes are copied so that the model does not depend on
        // the caller's file buffer after the read.
        if (bv >= 0) {
            view_span vs;
            if (!view(r, bv, &vs)) return fail(r, "an image's bufferView");
            if (!(im->data = alloc_n<u8>(r, (size_t)vs.len))) return false;
            memcpy(im->data, vs.p, (size_t)vs.len);
            im->size = (size_t)vs.len;
            continue;
        }
        const int u = jget(j, e, "uri");
        if (u < 0) return fail(r, "an image without data");
        const jval &uv = j->v[u];
        if (uv.type == J_STR && uv.len >= 6 && memcmp(uv.str, "data:", 5) == 0) {
            const char *comma = (const char *)memchr(uv.str, ',', (size_t)uv.len);
            if (!comma) return fail(r, "a bad data uri");
            const size_t rest = (size_t)(uv.str + uv.len - comma);
            // rest counts the comma as well, and four characters decode to three bytes at most, so
            // this always has room. With 4 characters after the comma rest is 5, giving 7 bytes
            // for at most 3 of output.
            if (!(im->data = alloc_n<u8>(r, rest * 3 / 4 + 4))) return false;
            im->size = b64((const u8 *)comma + 1, rest - 1, im->data);
        } else {
            // Any other uri is kept as text with data left null; nothing is opened here.
            jstr(j, u, im->uri, sizeof im->uri);
        }
    }
    return true;
}

// Has to run after read_images, because image numbers are checked against image_count. A material
// reaches its picture in two steps: the texture's number selects an entry of "textures", and that
// entry's source is the image.
bool read_materials(reader *r, mivo_gltf *g) {
    const jparser *j = &r->j;
    int mats;
    if (!top_records(r, "materials", &mats, &g->material, &g->material_count)) return false;
    const int textures = jget(j, 0, "textures");
    int i = 0;
    for (int e = jfirst(j, mats); e >= 0; e = jnext(j, e), i++) {
        mivo_gltf_material *m = &g->material[i];
        jstr(j, jget(j, e, "name"), m->name, sizeof m->name);
        const int pbr = jget(j, e, "pbrMetallicRoughness");
        const int f = jget(j, pbr, "baseColorFactor");
        // Each component defaults to 1 separately, so a factor with three entries gets full alpha.
        for (int k = 0; k < 4; k++) m->colour[k] = (f32)(jcount(j, f) > k ? jnum(j, jat(j, f, k), 1) : 1);
        m->image = -1;
        const int bt = jget(j, pbr, "baseColorTexture");
        if (bt >= 0) {
            const int tex = jat(j, textures, jint(j, bt, "index", -1));
            m->image = jint(j, tex, "source", -1);
            if (m->image >= g->image_count) m->image = -1;
            // Only TEXCOORD_0 is read for primitives, so a base colour texture that asks for
            // another set is counted here for the caller to report.
            if (m->image >= 0 && jint(j, bt, "texCoord", 0) != 0) g->uv_other_set++;
        }
        const int am = jget(j, e, "alphaMode");
        m->alpha = jstreq(j, am, "MASK") ? 1 : jstreq(j, am, "BLEND") ? 2 : 0;
        const int ds = jget(j, e, "doubleSided");
        m->double_sided = ds >= 0 && j->v[ds].type == J_TRUE;
    }
    return true;
}

// Needs node_count from read_nodes to check the joints. Every joint of a finished skin is a valid
// node number, and there is exactly one inverse bind matrix for each joint.
bool read_skins(reader *r, mivo_gltf *g) {
    const jparser *j = &r->j;
    int skins;
    if (!top_records(r, "skins", &skins, &g->skin, &g->skin_count)) return false;
    int i = 0;
    for (int e = jfirst(j, skins); e >= 0; e = jnext(j, e), i++) {
        mivo_gltf_skin *s = &g->skin[i];
        jstr(j, jget(j, e, "name"), s->name, sizeof s->name);
        s->skeleton = jint(j, e, "skeleton", -1);
        const int jv = jget(j, e, "joints");
        const int jn = jcount(j, jv);
        if (jn <= 0) return fail(r, "a skin without joints");
        if (!(s->joint = alloc_n<int>(r, (size_t)jn))) return false;
        s->joint_count = jn;
        int k = 0;
        for (int c = jfirst(j, jv); c >= 0; c = jnext(j, c), k++) {
            const int node = jnum_int(j, c, -1);
            if (node < 0 || node >= g->node_count) return fail(r, "a skin joint that is not a node");
            s->joint[k] = node;
        }
        if (jget(j, e, "inverseBindMatrices") < 0) {
            if (!(s->ibm = alloc_n<f32>(r, (size_t)jn * 16))) return false;
            // Without matrices in the file each joint gets the identity. Only the diagonal,
            // entries 0, 5, 10 and 15 of each 16, is written, so this relies on alloc_n giving
            // zeroed memory.
            for (int q = 0; q < jn; q++)
                for (int d = 0; d < 4; d++) s->ibm[q * 16 + d * 5] = 1;
        } else {
            const int c = accessor_f(r, jint(j, e, "inverseBindMatrices", -1), 16, 0, &s->ibm);
            if (r->failed) return false;
            if (c != jn) return fail(r, "inverse bind matrices of another count");
        }
    }
    return true;
}

// Reads the animation's own settings from "extras". A sync value that is not an array is ignored,
// but malformed events fail the read. Entries past the fixed limits are dropped without being
// checked.
bool read_extras(reader *r, int e, mivo_gltf_animation *a) {
    const jparser *j = &r->j;
    const int x = jget(j, e, "extras");
    a->frames = jflag(j, x, "frames");
    a->rate = jflag(j, x, "rate");
    a->phase = jflag(j, x, "phase");
    a->no_wrap = jflag(j, x, "no_wrap");
    a->hold = jflag(j, x, "hold");
    const int sync = jget(j, x, "sync");
    if (sync >= 0 && j->v[sync].type == J_ARR)
        for (int c = jfirst(j, sync); c >= 0 && a->sync_count < MIVO_GLTF_MAX_SYNC; c = jnext(j, c))
            a->sync[a->sync_count++] = low16(j, c);
    const int ev = jget(j, x, "events");
    if (ev < 0) return true;
    if (j->v[ev].type != J_ARR) return fail(r, "an animation event that is not [type, frame, arg]");
    for (int c = jfirst(j, ev); c >= 0 && a->event_count < MIVO_GLTF_MAX_EVENTS; c = jnext(j, c)) {
        if (j->v[c].type != J_ARR || j->v[c].count != 3)
            return fail(r, "an animation event that is not [type, frame, arg]");
        for (int k = 0; k < 3; k++) a->event[a->event_count][k] = low16(j, jat(j, c, k));
        a->event_count++;
    }
    return true;
}

// Reads one channel into the next free slot. A channel with an unknown path or without a node is
// skipped and still returns true, so it uses no slot and channel_count may end up below the number
// in the file.
bool read_channel(reader *r, int ch, int samplers, mivo_gltf *g, mivo_gltf_animation *a) {
    const jparser *j = &r->j;
    const int target = jget(j, ch, "target");
    const int pv = jget(j, target, "path");
    int path;
    if (jstreq(j, pv, "translation")) path = MIVO_GLTF_TRANSLATION;
    else if (jstreq(j, pv, "rotation")) path = MIVO_GLTF_ROTATION;
    else if (jstreq(j, pv, "scale")) path = MIVO_GLTF_SCALE;
    else if (jstreq(j, pv, "weights")) path = MIVO_GLTF_WEIGHTS;
    else return true;
    // A node that is not a number counts as absent, like a negative one; one past the int
    // range is a node all the same, and not among the nodes.
    const int node = jindex(j, target, "node");
    if (node < 0) return true;
    if (node >= g->node_count) return fail(r, "an animation channel on no node");
    const int s = jat(j, samplers, jindex(j, ch, "sampler"));
    if (s < 0) return fail(r, "an animation channel without its sampler");
    mivo_gltf_channel *c = &a->channel[a->channel_count];
    c->node = node;
    c->path = path;
    const int iv = jget(j, s, "interpolation");
    c->interp = jstreq(j, iv, "STEP") ? MIVO_GLTF_STEP : jstreq(j, iv, "CUBICSPLINE") ? MIVO_GLTF_CUBIC
                                                                                    : MIVO_GLTF_LINEAR;
    c->comps = path == MIVO_GLTF_ROTATION ? 4 : 3;
    const int keys = accessor_f(r, jint(j, s, "input", -1), 1, 0, &c->time);
    if (r->failed) return false;
    if (keys < 1) return fail(r, "an animation sampler without times");
    c->key_count = keys;
    a->channel_count++;  // from here the channel's arrays are freed with the animation
    // A cubic sampler stores three groups for each key: the incoming tangent, the value and the
    // outgoing tangent. Other samplers store the value alone.
    const s64 groups = c->interp == MIVO_GLTF_CUBIC ? 3 : 1;
    const int out = jint(j, s, "output", -1);
    if (path == MIVO_GLTF_WEIGHTS) {
        const int n = accessor_f(r, out, 1, 0, &c->value);
        if (r->failed) return false;
        // The number of morph targets is not given to the sampler, so it is worked out from the
        // division. With 5 keys, 10 linear values mean 2 weights a key, and a cubic sampler would
        // need 30 values for the same.
        if (n < 1 || n % (groups * keys)) return fail(r, "morph weights of another count");
        c->comps = (int)(n / (groups * keys));
    } else {
        const int n = accessor_f(r, out, c->comps, 0, &c->value);
        if (r->failed) return false;
        if (n != groups * keys) return fail(r, "an animation sampler's values of another count");
    }
    // Written so that a time that is not a number fails too.
    for (int k = 0; k < keys; k++)
        if (!(c->time[k] >= (k ? c->time[k - 1] : c->time[0]))) return fail(r, "an animation's times out of order");
    // The times were just shown to be in order, so the last is the channel's greatest. The
    // animation lasts as long as its longest channel.
    if (c->time[keys - 1] > a->duration) a->duration = c->time[keys - 1];
    return true;
}

bool read_animations(reader *r, mivo_gltf *g) {
    const jparser *j = &r->j;
    int anims;
    if (!top_records(r, "animations", &anims, &g->animation, &g->animation_count)) return false;
    int i = 0;
    for (int e = jfirst(j, anims); e >= 0; e = jnext(j, e), i++) {
        mivo_gltf_animation *a = &g->animation[i];
        jstr(j, jget(j, e, "name"), a->name, sizeof a->name);
        if (!read_extras(r, e, a)) return false;
        const int chans = jget(j, e, "channels");
        // Sized for every channel in the file, which is an upper bound because read_channel may
        // skip some.
        if (!(a->channel = alloc_n<mivo_gltf_channel>(r, (size_t)jcount(j, chans)))) return false;
        const int samplers = jget(j, e, "samplers");
        for (int c = jfirst(j, chans); c >= 0; c = jnext(j, c))
            if (!read_channel(r, c, samplers, g, a)) return false;
    }
    return true;
}

// Takes the roots from the chosen scene, or from scene 0 when none is named. If that gives no
// nodes, each node without a parent becomes a root, so a file without scenes still has something
// to draw. This needs the parent links from read_nodes.
bool read_scene(reader *r, mivo_gltf *g) {
    const jparser *j = &r->j;
    const int scene = jat(j, jget(j, 0, "scenes"), jint(j, 0, "scene", 0));
    const int nodes = jget(j, scene, "nodes");
    const int n = jcount(j, nodes);
    if (n > 0) {
        if (!(g->scene_root = alloc_n<int>(r, (size_t)n))) return false;
        for (int c = jfirst(j, nodes); c >= 0; c = jnext(j, c))
            g->scene_root[g->scene_root_count++] = jnum_int(j, c, -1);
        return true;
    }
    if (!(g->scene_root = alloc_n<int>(r, (size_t)g->node_count))) return false;
    for (int k = 0; k < g->node_count; k++)
        if (g->node[k].parent < 0) g->scene_root[g->scene_root_count++] = k;
    return true;
}

bool read_all(reader *r, mivo_gltf *g, const u8 *data, size_t size) {
    if (size < GLB_MIN || rd32(data) != GLB_MAGIC || rd32(data + 4) != 2)
        return fail(r, "not a glTF 2.0 binary");
    // The smaller of the declared and the actual size is used, so neither trailing bytes nor an
    // overstated length are read.
    const size_t total = rd32(data + 8) < size ? rd32(data + 8) : size;
    if (total < GLB_MIN) return fail(r, "no JSON chunk");
    const u8 *json = nullptr;
    size_t json_size = 0;
    // off never passes total, because the loop stops before moving beyond it. That keeps the
    // unsigned subtraction from wrapping.
    for (size_t off = GLB_HEADER; total - off >= 8;) {
        const u64 len = rd32(data + off);
        const u32 type = rd32(data + off + 4);
        if (len > total - off - 8) return fail(r, "a truncated chunk");
        // Only the first chunk of each kind is used. Later ones and chunks of unknown type are
        // stepped over.
        if (type == CHUNK_JSON && !json) {
            json = data + off + 8;
            json_size = (size_t)len;
        } else if (type == CHUNK_BIN && !r->bin) {
            r->bin = data + off + 8;
            r->bin_size = (size_t)len;
        }
        // Chunks start on 4-byte boundaries, so a length of 5 advances by 8 after the chunk head.
        // A last chunk whose padding is cut off ends the loop without an error, since its data was
        // already found complete.
        const u64 next = off + 8 + ((len + 3) & ~(u64)3);
        if (next > total) break;
        off = (size_t)next;
    }
    if (!json) return fail(r, "no JSON chunk");
    if (!jparse_object(&r->j, (const char *)json, json_size, MIVO_GLTF_MAX_VALUES))
        return fail(r, r->j.too_many ? "a JSON chunk of more values than a model holds" : "malformed JSON");
    const jparser *j = &r->j;
    // Both lists must be ready before the stages below, since view and accessor_f look numbers up
    // in them.
    r->accessors = elements(j, jget(j, 0, "accessors"));
    r->views = elements(j, jget(j, 0, "bufferViews"));
    const int buffers = jget(j, 0, "buffers");
    if (jcount(j, buffers) >= 2) return fail(r, "more than one buffer");
    if (const int uri = jget(j, jfirst(j, buffers), "uri"); uri >= 0) {
        char text[8];
        jstr(j, uri, text, sizeof text);
        return fail(r, strncmp(text, "data:", 5) == 0 ? "a buffer in a data: URI: only the .glb's own binary chunk is read"
                                                      : "an external buffer: only the .glb's own binary chunk is read");
    }
    // An extension the file requires changes what its data means (a texture transform shows a
    // part of its picture): none is read, so a file that requires one is refused, naming it.
    if (const int req = jget(j, 0, "extensionsRequired"); req >= 0 && jcount(j, req) > 0) {
        char name[64], why[128];
        jstr(j, jfirst(j, req), name, sizeof name);
        snprintf(why, sizeof why, "it requires the extension %s, which is not read", name);
        return fail(r, why);
    }
    // The order matters: skins, animations and scene roots need the nodes, and materials need the
    // image count. The first stage to fail stops the rest.
    return read_nodes(r, g) && read_meshes(r, g) && read_images(r, g) && read_materials(r, g) &&
           read_skins(r, g) && read_animations(r, g) && read_scene(r, g);
}

// Normalised linear interpolation of quaternions the shorter way, spherical when they differ.
void nlerp_q(const f32 *a, const f32 *b, f32 u, f32 *out) {
    f32 d = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
    // A quaternion and its negative are the same rotation, so a negative dot product means that b
    // should be flipped to turn the shorter way.
    f32 sb = 1;
    if (d < 0) {
        sb = -1;
        d = -d;
    }
    f32 wa = 1 - u, wb = u;
    // For nearly equal rotations sin(th) approaches 0 and the division would lose accuracy, so the
    // plain linear weights are kept. At a right angle with u = 0.5 both weights are 0.7071 instead
    // of 0.5. The linear result is slightly short, and mivo_gltf_sample restores its length.
    if (d < 0.9995f) {
        const f32 th = std::acos(d), s = std::sin(th);
        wa = std::sin((1 - u) * th) / s;
        wb = std::sin(u * th) / s;
    }
    for (int k = 0; k < 4; k++) out[k] = wa * a[k] + sb * wb * b[k];
}

// Writes comps floats and needs at least one key. Times before the first key or after the last
// hold the end value; nothing is extrapolated or wrapped.
void sample_keys(const mivo_gltf_channel *c, f32 t, f32 *out) {
    const int n = c->key_count, comps = c->comps;
    const bool cubic = c->interp == MIVO_GLTF_CUBIC;
    const size_t stride = (size_t)comps * (cubic ? 3 : 1);
    // In a cubic channel the value follows the incoming tangent. With 3 components the stride is
    // 9, so key 2's value starts at 2 * 9 + 3 = 21.
    const size_t mid = cubic ? (size_t)comps : 0;
    const f32 *T = c->time;
    auto val = [&](int k) { return c->value + (size_t)k * stride + mid; };
    if (n == 1 || t <= T[0]) {
        memcpy(out, val(0), (size_t)comps * sizeof(f32));
        return;
    }
    if (t >= T[n - 1]) {
        memcpy(out, val(n - 1), (size_t)comps * sizeof(f32));
        return;
    }
    // Throughout the search T[lo] <= t < T[hi], which the two tests above establish. For keys at
    // 0, 1, 2 and 3 with t = 1.5, lo moves to 1, then hi to 2, and u is 0.5. Among keys of equal
    // time, lo settles on the last.
    int lo = 0, hi = n - 1;
    while (hi - lo > 1) {
        const int m = (lo + hi) / 2;
        if (t >= T[m]) lo = m;
        else hi = m;
    }
    const f32 dt = T[hi] - T[lo];
    const f32 u = dt > 0 ? (t - T[lo]) / dt : 0;
    const f32 *a = val(lo), *b = val(hi);
    if (c->interp == MIVO_GLTF_STEP) {
        memcpy(out, a, (size_t)comps * sizeof(f32));
    } else if (cubic) {
        // The segment leaves lo along its outgoing tangent, the third group, and arrives at hi
        // along its incoming tangent, the first group.
        const f32 *ao = c->value + (size_t)lo * stride + 2 * (size_t)comps;
        const f32 *bi = c->value + (size_t)hi * stride;
        const f32 u2 = u * u, u3 = u2 * u;
        // Hermite weights: at u = 0 only a counts and at u = 1 only b. Halfway they are 0.5,
        // 0.125, 0.5 and -0.125. The tangents are slopes per unit of time, hence the factor dt.
        const f32 h00 = 2 * u3 - 3 * u2 + 1, h10 = u3 - 2 * u2 + u, h01 = -2 * u3 + 3 * u2,
                  h11 = u3 - u2;
        for (int k = 0; k < comps; k++)
            out[k] = h00 * a[k] + h10 * dt * ao[k] + h01 * b[k] + h11 * dt * bi[k];
    } else if (c->path == MIVO_GLTF_ROTATION && comps == 4) {
        nlerp_q(a, b, u, out);
    } else {
        for (int k = 0; k < comps; k++) out[k] = a[k] + (b[k] - a[k]) * u;
    }
}

} // namespace

bool mivo_gltf_read(mivo_gltf *g, const u8 *data, size_t size, char *err, size_t err_size) {
    // g is overwritten without being looked at, so a model it already holds must be freed first or
    // its arrays leak.
    memset(g, 0, sizeof *g);
    if (err && err_size) err[0] = '\0';
    reader r{};
    r.err = err;
    r.err_size = err_size;
    r.budget = MIVO_GLTF_BUDGET_BASE + MIVO_GLTF_BUDGET_FACTOR * (u64)size;
    bool ok;
    // The vectors used during the read throw when memory runs out. The exception is turned into an
    // ordinary failure here, so that the parser and the partial model are still released.
    try {
        ok = data && read_all(&r, g, data, size);
    } catch (const std::bad_alloc &) {
        ok = fail(&r, "out of memory");
    }
    if (!data) fail(&r, "not a glTF 2.0 binary");
    jfree(&r.j);
    // On failure the partial model is freed and g is left zeroed, so the caller has nothing to
    // release.
    if (ok) g->uv_unread = r.uv_unread;
    else mivo_gltf_free(g);
    return ok;
}

// Walks the model by its counts, inner arrays before the records that point to them. It also
// serves half-read models, which is why the readers keep counts in step with what has been
// allocated.
void mivo_gltf_free(mivo_gltf *g) {
    if (!g) return;
    for (int i = 0; i < g->mesh_count; i++) {
        mivo_gltf_mesh *m = &g->mesh[i];
        for (int p = 0; p < m->primitive_count; p++) {
            mivo_gltf_primitive *pr = &m->primitive[p];
            mivo_free(pr->pos);
            mivo_free(pr->uv);
            mivo_free(pr->colour);
            mivo_free(pr->normal);
            mivo_free(pr->joints);
            mivo_free(pr->weights);
            for (int t = 0; t < pr->target_count; t++) mivo_free(pr->target_pos[t]);
            mivo_free(pr->target_pos);
            mivo_free(pr->index);
        }
        mivo_free(m->primitive);
        mivo_free(m->weights);
    }
    for (int i = 0; i < g->node_count; i++) mivo_free(g->node[i].weights);
    for (int i = 0; i < g->image_count; i++) mivo_free(g->image[i].data);
    for (int i = 0; i < g->skin_count; i++) {
        mivo_free(g->skin[i].joint);
        mivo_free(g->skin[i].ibm);
    }
    for (int i = 0; i < g->animation_count; i++) {
        mivo_gltf_animation *a = &g->animation[i];
        for (int c = 0; c < a->channel_count; c++) {
            mivo_free(a->channel[c].time);
            mivo_free(a->channel[c].value);
        }
        mivo_free(a->channel);
    }
    mivo_free(g->node);
    mivo_free(g->mesh);
    mivo_free(g->material);
    mivo_free(g->image);
    mivo_free(g->skin);
    mivo_free(g->animation);
    mivo_free(g->scene_root);
    // Zeroing the counts and pointers makes a second call find nothing to free.
    memset(g, 0, sizeof *g);
}

// out needs room for the channel's comps floats and is left untouched when the channel is missing
// or empty, so a caller can put a default there first.
void mivo_gltf_sample(const mivo_gltf_channel *c, f32 t, f32 *out) {
    if (!c || c->key_count < 1 || !c->time || !c->value) return;
    sample_keys(c, t, out);
    if (c->path != MIVO_GLTF_ROTATION || c->comps != 4) return;
    // Linear and cubic blending do not keep a quaternion at unit length, and mivo_gltf_trs_matrix
    // assumes that it is. A result of length 0 has no direction to keep and becomes the identity.
    const f32 len = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2] + out[3] * out[3]);
    if (len > 0) {
        for (int k = 0; k < 4; k++) out[k] /= len;
    } else {
        out[0] = out[1] = out[2] = 0;
        out[3] = 1;
    }
}

// Builds a column-major matrix that scales first, then rotates, then translates. q is x, y, z, w
// and must have unit length, or the rotation part would also distort.
void mivo_gltf_trs_matrix(f32 m[16], const f32 t[3], const f32 q[4], const f32 s[3]) {
    const f32 x = q[0], y = q[1], z = q[2], w = q[3];
    // Each row of this table is one column of the result, the image of one axis. For a quarter
    // turn about z, q is (0, 0, 0.7071, 0.7071) and the first entry is (0, 1, 0): the x axis turns
    // onto y.
    const f32 R[3][3] = {
        {1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w)},
        {2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w)},
        {2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y)},
    };
    for (int c = 0; c < 3; c++) {
        for (int k = 0; k < 3; k++) m[c * 4 + k] = R[c][k] * s[c];
        m[c * 4 + 3] = 0;
    }
    m[12] = t[0];
    m[13] = t[1];
    m[14] = t[2];
    m[15] = 1;
}
