// stage.cpp -- stage archives, camera paths and the playhead, floor tables, hand swaps and
// shadow lists.
#include "model/stage.h"

#include <algorithm>
#include <cstring>

#include "format/assets.h"

namespace {

constexpr u32 TIM_MAGIC = 0x10;
// The same two commands that mivo_shadow_clip_start applies to a shadow list.
constexpr int HAND_DEFAULT_CMDS[] = {1, 4};

// A slot has the index of its stage in the content, so a repeated lookup returns the same address,
// refilled in place.
mivo_floor_table g_floor[MIVO_STAGES_MAX];  // one per stage slot, refreshed on each lookup

// Texel origin of a TIM placed at (x, y) in video memory, m texels per 16-bit word.
void place_tim(mivo_stage *s, u32 flags, const u16 rect[4], int m, u8 px) {
    // Writes the slot at tim_count, so it has to run before the caller counts the TIM.
    int i = s->tim_count;
    // A texture page is 64 words wide and 256 lines high, and the masks keep the offset inside it.
    // With x = 650, y = 300 and m = 4 the origin is (10 * 4, 44) = (40, 44).
    s->tim_uv0[i][0] = (s16)((rect[0] & 63) * m);
    s->tim_uv0[i][1] = (s16)(rect[1] & 255);
    s->tims[i].px_per_hw = px;
    (void)flags;
}

// A mesh entry: a node count of 1..64 and room for its node records.
bool looks_like_mesh(const u8 *d, u32 n) {
    if (!d || n < 8) return false;
    u32 nodes = rd32(d);
    // The node count is bounded before it is multiplied, so the product cannot overflow: 64 nodes
    // need 1028 bytes.
    return nodes >= 1 && nodes <= MIVO_STAGE_MESH_NODES && n >= 16 * nodes + 4;
}

// Records actually stored of a section.
u32 stored(const mivo_cam_section &sec) {
    // record_count holds the declared N, which may exceed the array. Code that indexes records
    // takes its limit from here.
    return sec.record_count < MIVO_CAM_RECORDS ? sec.record_count : (u32)MIVO_CAM_RECORDS;
}

const mivo_char_def *dancer(const char *code) { return code ? mivo_content_character(code) : nullptr; }

}  // namespace

bool mivo_stage_load(mivo_stage *s, mivo_archive *ar) {
    if (!s) return false;
    // Zeroing comes before the archive test, so a refused load still leaves null pointers and zero
    // counts. It also drops what s owned, so a stage in use has to go through mivo_stage_free
    // first.
    memset(s, 0, sizeof *s);
    if (!ar) return false;
    s->archive = ar;
    u32 count = mivo_archive_count(ar);
    for (u32 i = 0; i < count; i++) {
        u32 flags = 0;
        u16 rect[4] = {0, 0, 0, 0};
        if (mivo_archive_kind(ar, i) == MIVO_ENTRY_TEXTURE) {
            // A full TIM table skips the entry rather than ending the loop, as the mesh or the
            // camera path may still follow.
            if (s->tim_count >= MIVO_STAGE_TIMS) continue;
            s->tims[s->tim_count].res_index = i;
            // The default of 4, with an origin of (0, 0), stands when the archive cannot tell
            // where the TIM is placed.
            s->tims[s->tim_count].px_per_hw = 4;
            if (mivo_archive_tim_place(ar, i, &flags, rect)) {
                int mode = (int)(flags & 7);
                if (mode == 0)
                    place_tim(s, flags, rect, 4, 4);
                else if (mode == 1)
                    place_tim(s, flags, rect, 2, 2);
                else
                    place_tim(s, flags, rect, 1, (flags & 3) == 0 ? 4 : (flags & 3) == 1 ? 2 : 1);
            }
            // Counted even without a placement, so the slot keeps its res_index and can still be
            // found by archive entry.
            s->tim_count++;
            continue;
        }
        u32 size = 0;
        const u8 *raw = mivo_archive_raw(ar, i, &size);
        if (!raw) continue;
        // The magic has to be tested before the mesh: read as a node count, 0x10 is 16, which
        // looks_like_mesh would accept in any entry of 260 bytes or more.
        if (size >= 4 && rd32(raw) == TIM_MAGIC) {
            if (s->tim_count >= MIVO_STAGE_TIMS) continue;
            s->tims[s->tim_count].res_index = i;
            s->tims[s->tim_count].px_per_hw = 4;
            if (mivo_tim_place(raw, size, &flags, rect)) {
                int m = (flags & 7) == 0 ? 4 : (flags & 7) == 1 ? 2 : 1;
                place_tim(s, flags, rect, m, (u8)m);
            }
            s->tim_count++;
        } else if (!s->mesh_data && looks_like_mesh(raw, size)) {
            s->mesh_data = raw;
            s->mesh_size = size;
        } else if (!s->has_cam && mivo_cam_parse(&s->cam, raw, size) > 0) {
            // Entries of other kinds may have been tried before this one. mivo_cam_parse zeroes
            // its output at the start and again on refusal, so they leave nothing behind in
            // s->cam.
            s->has_cam = true;
            s->cam_raw = raw;
            s->cam_raw_size = size;
        }
    }
    // TIMs and a camera path already found stay in s although the answer is false.
    if (!s->mesh_data) return false;
    return mivo_mesh_load(&s->mesh, s->mesh_data, s->mesh_size);
}

void mivo_stage_free(mivo_stage *s) {
    if (!s) return;
    mivo_free(s->cam_owned);
    s->cam_owned = nullptr;
    mivo_mesh_free(&s->mesh);
    mivo_free(s->clip.local);
    s->clip.local = nullptr;
    s->clip.keys = s->clip.nodes = 0;
}

// The map points into the stage's own arrays, so s must outlive it. Texture ids filled in later
// show through the pointer, while tim_count is a copy taken now.
void mivo_stage_face_texmap(const mivo_stage *s, mivo_face_texmap *tm) {
    if (!s || !tm) return;
    memset(tm, 0, sizeof *tm);
    tm->is_stage = true;
    tm->tim_count = s->tim_count;
    tm->tim_texture = s->tim_texture;
    tm->tim_uv0 = s->tim_uv0;
}

bool mivo_stage_floor_params(const char *code, int *step, int *extent, int *tim, int *row) {
    const mivo_floor_table *t = mivo_floor_tiles_for(code);
    if (!t) return false;
    int span = t->rows > t->cols ? t->rows : t->cols;
    if (step) *step = t->step;
    // Half the longer side, in world units: a step of 200 on a 10 x 8 grid gives 200 * 10 / 2 =
    // 1000.
    if (extent) *extent = t->step * span / 2;
    if (tim) *tim = t->tim;
    if (row) *row = 0;
    return true;
}

int mivo_cam_parse(mivo_cam_path *cam, const u8 *data, size_t size) {
    if (!cam) return 0;
    memset(cam, 0, sizeof *cam);
    if (!data || size <= 3) return 0;
    size_t at = 0;
    // Fewer than four bytes left cannot hold a size word and end the path just as the end of the
    // data does.
    while (at + 4 <= size) {
        u32 s = rd32(data + at);
        if (s == 0) {
            // The end record ends the data too: only zero padding may follow it. Anything else
            // there is a path this reader does not understand, refused whole.
            for (size_t i = at + 4; i < size; i++)
                if (data[i] != 0) {
                    memset(cam, 0, sizeof *cam);
                    return 0;
                }
            break;
        }
        // The loop condition keeps size - at - 4 from wrapping below zero. One section too many
        // refuses the whole path instead of cutting it short.
        if (s < 8 || s > size - at - 4 || cam->count >= MIVO_CAM_SECTIONS) {
            memset(cam, 0, sizeof *cam);
            return 0;
        }
        const u8 *p = data + at + 4;
        u16 n = rd16(p), flags = rd16(p + 2);
        bool own = flags & MIVO_CAM_OWN_TARGET, roll = flags & MIVO_CAM_ROLL;
        u32 stride = 6 + (own ? 6 : 0) + (roll ? 2 : 0);
        // The declared size must match the records exactly. Ten records with own target and roll
        // need 10 * 14 + 4 = 144, ten with neither 10 * 6 + 4 + 6 = 70. As s was held to the data
        // above, this also keeps the record reads below inside it.
        if ((u64)n * stride + 4 + (own ? 0 : 6) != s) {
            memset(cam, 0, sizeof *cam);
            return 0;
        }
        mivo_cam_section &sec = cam->sections[cam->count++];
        sec.flags = flags;
        sec.record_count = n;
        const u8 *rec = p + (own ? 4 : 10);
        s16 fixed[3] = {0, 0, 0};
        // A shared target is copied into each record, so sampling needs no case for it.
        if (!own)
            for (int k = 0; k < 3; k++) fixed[k] = rds16(p + 4 + 2 * k);
        // Stops at the kept records; the next section is found from s, not from where rec ends up.
        for (u32 r = 0; r < stored(sec); r++, rec += stride) {
            mivo_cam_record &o = sec.records[r];
            for (int k = 0; k < 3; k++) {
                o.eye[k] = rds16(rec + 2 * k);
                o.target[k] = own ? rds16(rec + 6 + 2 * k) : fixed[k];
            }
            o.has_roll = roll;
            o.roll = roll ? rds16(rec + (own ? 12 : 6)) : 0;
        }
        at += (s & ~3u) + 4;
    }
    return (int)cam->count;
}

bool mivo_cam_sample(const mivo_cam_path *cam, int section, f32 t, vec3 *eye, vec3 *target, f32 *roll) {
    if (!cam || section < 0 || (u32)section >= cam->count) return false;
    const mivo_cam_section &sec = cam->sections[section];
    u32 n = stored(sec);
    if (n == 0) return false;
    u32 i = 0;
    f32 f = 0;
    if (n > 1) {
        f32 p = t * (f32)(n - 1);
        s32 ip = mivo_trunc_s32(p);
        if (ip < 0) ip = 0;
        // The last pair of records also serves t = 1: with n = 5, p is 4, the index drops to 3 and
        // f becomes 1, which lands on the last record. Only the index is clamped, so a t outside
        // 0..1 would extrapolate.
        if ((u32)ip >= n - 1) ip = (s32)n - 2;
        i = (u32)ip;
        f = p - (f32)ip;
    }
    const mivo_cam_record &a = sec.records[i];
    const mivo_cam_record &b = sec.records[n > 1 ? i + 1 : i];
    auto lerp = [f](s16 x, s16 y) { return (f32)x + ((f32)y - (f32)x) * f; };
    if (eye) *eye = v3(lerp(a.eye[0], b.eye[0]), lerp(a.eye[1], b.eye[1]), lerp(a.eye[2], b.eye[2]));
    if (target) *target = v3(lerp(a.target[0], b.target[0]), lerp(a.target[1], b.target[1]), lerp(a.target[2], b.target[2]));
    // Roll is blended as a plain number with no wrap-around: halfway from 30000 to -30000 is 0.
    if (roll) *roll = lerp(a.has_roll ? a.roll : 0, b.has_roll ? b.roll : 0);
    return true;
}

// The section is not checked here; advancing and sampling return false when it is outside the
// path.
void mivo_cam_playhead_start(mivo_cam_playhead *p, int section) {
    if (!p) return;
    p->phase = 0;
    p->section = section;
}

bool mivo_cam_playhead_advance(mivo_cam_playhead *p, const mivo_cam_path *cam) {
    if (!p || !cam || p->section < 0 || (u32)p->section >= cam->count) return false;
    const mivo_cam_section &sec = cam->sections[p->section];
    // The mask removes the target and roll bits. A rate is at most 4095, so one advance moves by
    // less than a record.
    u32 rate = sec.flags & 0xFFF;
    u32 c = p->phase + (rate ? rate : (u32)MIVO_CAM_DEFAULT_RATE);
    u32 n = stored(sec);
    // n records have n - 1 intervals between them; a section with one record or none still lasts
    // one interval.
    u32 span = n < 2 ? 1 : n - 1;
    if (c >= span * MIVO_CAM_PHASE_ONE) {
        // The excess carries over so the pace stays even across sections. Three records at rate
        // 384 span 8192: the 22nd advance from 0 reaches 8448, and the next section starts at
        // phase 256. After the last section the path begins again at section 0.
        p->phase = c - span * MIVO_CAM_PHASE_ONE;
        p->section = (u32)(p->section + 1) >= cam->count ? 0 : p->section + 1;
        return true;
    }
    p->phase = c;
    return false;
}

bool mivo_cam_playhead_sample(const mivo_cam_playhead *p, const mivo_cam_path *cam, vec3 *eye, vec3 *target,
                              f32 *roll) {
    return mivo_cam_playhead_sample_at(p, cam, 0, eye, target, roll);
}

bool mivo_cam_playhead_sample_at(const mivo_cam_playhead *p, const mivo_cam_path *cam, f32 sub, vec3 *eye,
                                 vec3 *target, f32 *roll) {
    if (!p || !cam || p->section < 0 || (u32)p->section >= cam->count) return false;
    const mivo_cam_section &sec = cam->sections[p->section];
    u32 n = stored(sec);
    u32 rate = sec.flags & 0xFFF;
    f32 step = (f32)(rate ? rate : (u32)MIVO_CAM_DEFAULT_RATE);
    // A sub outside the open range 0..1 counts as 0, which gives the plain sample.
    f32 phase = (f32)p->phase + (sub > 0 && sub < 1 ? sub * step : 0);
    // The cap does the holding at the end: with three records, phase 8064 and half a step of 384
    // make 8256, or 1.008 of the section, and t stays 1.
    f32 t = n > 1 ? std::min(phase / (f32)MIVO_CAM_PHASE_ONE / (f32)(n - 1), 1.0f) : 0;
    return mivo_cam_sample(cam, p->section, t, eye, target, roll);
}

const mivo_floor_table *mivo_floor_tiles_for(const char *code) {
    if (!code || !code[0]) return nullptr;
    const mivo_content *c = mivo_content_get();
    if (!c->loaded) return nullptr;
    for (int i = 0; i < c->stage_count && i < MIVO_STAGES_MAX; i++) {
        const mivo_stage_def &st = c->stage[i];
        if (strcmp(st.code, code) != 0) continue;
        // The first stage with this code decides; without a floor there, the search does not go
        // on.
        if (!st.floor.present) return nullptr;
        mivo_floor_table &t = g_floor[i];
        memset(&t, 0, sizeof t);
        snprintf(t.code, sizeof t.code, "%s", st.code);
        t.x0 = st.floor.x0;
        t.z0 = st.floor.z0;
        t.step = st.floor.step;
        t.cols = st.floor.cols;
        t.rows = st.floor.rows;
        t.tim = st.floor.tim;
        t.eye_above = st.floor.eye_above;
        t.colour = st.floor.colour;
        memcpy(t.rgb, st.floor.rgb, sizeof t.rgb);
        memcpy(t.normal, st.floor.normal, sizeof t.normal);
        // uv, clut_rows and bins are not copied but point into the content, unlike rgb and normal
        // above.
        t.uv = st.floor.uv;
        t.clut_rows = st.floor.clut_rows;
        t.bins = st.floor.bins;
        return &t;
    }
    return nullptr;
}

bool mivo_floor_quad_at(const mivo_floor_table *t, int k, const u8 *rows, int row_offset, mivo_floor_quad *q) {
    // The grid's tiles only: a k past rows x cols would read past the content's tile arrays.
    if (!t || k < 0 || t->cols == 0 || k >= (int)t->rows * t->cols || k >= MIVO_CONTENT_FLOOR_TILES) return false;
    // The content decides which tiles exist, even when the caller passes its own rows.
    if (t->clut_rows && t->clut_rows[k] == MIVO_CONTENT_FLOOR_SKIP) return false;
    // With a null q the call only asks whether the tile exists.
    if (!q) return true;
    // The caller's rows are used as they are; row_offset shifts only the content's rows.
    q->clut_row = rows ? rows[k] : row_offset + (t->clut_rows ? t->clut_rows[k] : 0);
    q->bin = t->bins ? t->bins[k] : 0;
    static const int corner[4][2] = {{0, 1}, {1, 1}, {0, 0}, {1, 0}};
    for (int c = 0; c < 4; c++) {
        int xs = corner[c][0], zs = corner[c][1];
        // Tiles run along x first. With 5 columns, k = 7 is column 2 of row 1, so with x0 = -500
        // and step 100 corner 0 has x = -300.
        q->x[c] = t->x0 + t->step * (k % t->cols + xs);
        q->z[c] = t->z0 + t->step * (k / t->cols + zs);
        // The uv bytes are ordered by z, then x, which is not the corner order: corner 0 reads
        // bytes 4 and 5 of the tile, corner 2 bytes 0 and 1.
        q->u[c] = t->uv ? t->uv[8 * k + 4 * zs + 2 * xs] : 0;
        q->v[c] = t->uv ? t->uv[8 * k + 4 * zs + 2 * xs + 1] : 0;
    }
    return true;
}

void mivo_floor_colour(const mivo_floor_table *t, const mivo_light *l, u8 rgb[3]) {
    if (!t || !rgb) return;
    // A lit floor without a light falls through to its plain rgb.
    if (t->colour && l) {
        mivo_light_ncd(l->dir, l, t->normal[0], t->normal[1], t->normal[2], t->rgb, rgb);
        return;
    }
    memcpy(rgb, t->rgb, 3);
}

bool mivo_hand_swap_lookup(const char *code, u16 cmd, int *parent, int *child) {
    const mivo_char_def *d = dancer(code);
    if (!d) return false;
    for (int i = 0; i < d->hand_count && i < MIVO_CONTENT_HAND_SWAPS; i++) {
        // The outputs are written only on a match, so a caller's defaults survive a miss.
        if (d->hands[i].cmd != cmd) continue;
        if (parent) *parent = d->hands[i].parent;
        if (child) *child = d->hands[i].child;
        return true;
    }
    return false;
}

int mivo_hand_default(const char *code, int parent) {
    const mivo_char_def *d = dancer(code);
    if (!d) return -1;
    // Row order decides, not command order: a row with command 4 wins over a later one with
    // command 1.
    for (int i = 0; i < d->hand_count && i < MIVO_CONTENT_HAND_SWAPS; i++)
        for (int c : HAND_DEFAULT_CMDS)
            if (d->hands[i].cmd == c && d->hands[i].parent == parent) return d->hands[i].child;
    return -1;
}

const u8 *mivo_shadow_nodes(const char *code, int *count) {
    // Cleared first, so each null return comes with a count of 0.
    if (count) *count = 0;
    const mivo_char_def *d = dancer(code);
    if (!d) return nullptr;
    int n = d->shadow_count < MIVO_SHADOW_PIECES ? d->shadow_count : MIVO_SHADOW_PIECES;
    if (n <= 0) return nullptr;
    if (count) *count = n;
    return d->shadow_nodes;
}

void mivo_shadow_apply(const char *code, u32 cmd, u8 *list) {
    const mivo_char_def *d = dancer(code);
    if (!d || !list) return;
    // Writes run in table order, so the last one for a piece stays. The list needs room for
    // MIVO_SHADOW_LIST nodes; pieces beyond that are ignored.
    for (int i = 0; i < d->shadow_write_count && i < MIVO_SHADOW_WRITES; i++)
        if (d->shadow_writes[i].cmd == cmd && d->shadow_writes[i].piece < MIVO_SHADOW_LIST)
            list[d->shadow_writes[i].piece] = d->shadow_writes[i].node;
}

void mivo_shadow_clip_start(const char *code, u8 *list) {
    mivo_shadow_apply(code, 1, list);
    // Comes second, so command 4 wins where both write the same piece.
    mivo_shadow_apply(code, 4, list);
}
