// camdir.cpp -- the battle camera director: section reading and sampling, the opening, turn,
// result and finale shots, the scoring follow, shake, blends, the beat timeline and the
// generated block lists. All director arithmetic is integer over the record's own tables.
#include "game/camdir.h"

#include "format/archive.h"
#include "game/region.h"
#include "util/math.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Decides where the battle camera stands and looks in each director frame. mivo_camdir_start sets
// the neutral shot and plays the stage's opening path; mivo_camdir_frame then moves the opening
// on, turns changes of beat_gate into turn, result or finale shots, and last steps the mode in
// force, while idle holds the shot. Paths take their points from checked sections through
// read_point, whereas the follow and the blends mostly compute eye and target themselves. They
// share one mivo_camdir record, whose sine table must be filled before the follow runs. The last
// part builds block lists of sections from rows of shot parameters.
void mivo_camdir_sine(mivo_camdir *c) {
    if (!c) return;
    for (int i = 0; i < MIVO_CAM_SIN_ENTRIES; i++)
        c->sin_table[i] = (s16)std::lround(std::sin(2.0 * M_PI * i / 4096.0) * 4096.0);
}

bool mivo_camdir_load(mivo_camdir *c, const mivo_exe *exe) {
    if (!c) return false;
    memset(c, 0, sizeof *c);
    mivo_camdir_sine(c);
    (void)exe;
    return false;
}

// ---- Sections -------------------------------------------------------------------------------

namespace {

// One point in a common form, whichever of the four layouts it was stored in.
struct cam_point {
    s32 eye[3], target[3], roll;
    int h;
};

s32 clamp16(s32 v) { return std::clamp(v, (s32)-32768, (s32)32767); }

// Header bytes before the first point and bytes per point of a layout.
void layout_of(u16 flags, u32 *head, u32 *point) {
    // The top two flag bits pick the layout. Layouts 0 and 2 keep one shared target in a 10-byte
    // header, with points of eye or eye and roll; layouts 1 and 3 have a 4-byte header and carry a
    // target in every point, 3 with a roll after it.
    static const u8 head_of[4] = {10, 4, 10, 4}, point_of[4] = {6, 12, 8, 14};
    *head = head_of[flags >> 14];
    *point = point_of[flags >> 14];
}

// Checks the whole section and the index before forming an address, and leaves p untouched on
// failure, so callers can keep the previous shot.
bool read_point(mivo_camdir_section s, int i, cam_point *p) {
    if (!mivo_cam_section_ok(s) || i < 0 || i >= rd16(s.data)) return false;
    u16 flags = rd16(s.data + 2);
    u32 head, size;
    layout_of(flags, &head, &size);
    const u8 *q = s.data + head + (u32)i * size;
    int layout = flags >> 14;
    p->h = (flags & 0xfff) ? (flags & 0xfff) : MIVO_CAM_DEFAULT_H;
    for (int k = 0; k < 3; k++) p->eye[k] = rds16(q + 2 * k);
    if (layout == 0 || layout == 2) {
        for (int k = 0; k < 3; k++) p->target[k] = rds16(s.data + 4 + 2 * k);
        p->roll = layout == 2 ? rds16(q + 6) : 0;
    } else {
        for (int k = 0; k < 3; k++) p->target[k] = rds16(q + 6 + 2 * k);
        p->roll = layout == 3 ? rds16(q + 12) : 0;
    }
    return true;
}

void set_point(mivo_camdir *c, const cam_point &p) {
    memcpy(c->eye, p.eye, sizeof c->eye);
    memcpy(c->target, p.target, sizeof c->target);
    c->roll = p.roll;
    c->gte_h = p.h;
}

// Weights are 4096ths, and from and to are cut to 16 bits so the products fit in 32. Each product
// is shifted down on its own, so a mix can land one below the exact value: 1 with 1 at f 2048
// gives 0 + 0 = 0. At f 4096 the result is exactly to.
s32 mix16(s32 from, s32 to, s32 f) {
    return clamp16((((s32)(s16)from * (4096 - f)) >> 12) + (((s32)(s16)to * f) >> 12));
}

// Point i, or between points i and i + 1 at fraction f (1..4095), into the camera.
void sample(mivo_camdir *c, mivo_camdir_section s, int i, s32 f, bool roll) {
    cam_point a, b;
    // With no fraction, point i + 1 is not needed, which lets a caller ask for the last point of a
    // section.
    if (f == 0) {
        if (read_point(s, i, &a)) set_point(c, a);
        return;
    }
    if (!read_point(s, i, &a) || !read_point(s, i + 1, &b)) return;
    // Starting from b means that, without roll mixing, the camera takes the roll of point i + 1.
    cam_point out = b;
    for (int k = 0; k < 3; k++) {
        out.eye[k] = mix16(a.eye[k], b.eye[k], f);
        out.target[k] = mix16(a.target[k], b.target[k], f);
    }
    if (roll) out.roll = (s32)(((s64)b.roll * f + (s64)a.roll * (4096 - f)) >> 12);
    set_point(c, out);
}

void mirror(mivo_camdir *c) {
    c->eye[0] = -c->eye[0];
    c->target[0] = -c->target[0];
}

// Ends whatever was playing but leaves eye and target alone, so the last shot stays on screen.
void to_idle(mivo_camdir *c) {
    c->mode = MIVO_CAM_IDLE;
    c->section = {};
    c->follow_state = 0;
    c->row = (u32)-1;
    c->roll = 0;
}

bool pal(void) { return mivo_region_hz() == 50; }

}  // namespace

bool mivo_cam_section_ok(mivo_camdir_section s) {
    if (!s.data || s.size < 4) return false;
    u32 count = rd16(s.data), head, point;
    // The layout decides the size needed: 120 points of layout 1 take 4 + 120 * 12 = 1444 bytes.
    layout_of(rd16(s.data + 2), &head, &point);
    return count >= 1 && (u64)head + (u64)count * point <= s.size;
}

int mivo_cam_sections(const u8 *list, size_t size, mivo_camdir_section *out, int max) {
    if (!list || !out) return 0;
    const u8 *blocks[MIVO_CAM_MAX_SECTIONS];
    int n = block_list_ptrs(list, size, blocks, std::min(max, (int)MIVO_CAM_MAX_SECTIONS));
    for (int i = 0; i < n; i++) {
        // The section starts after the length word. A length that claims more than is left in the
        // list is cut to what is left, so that mivo_cam_section_ok judges against bytes that
        // exist.
        size_t left = size - (size_t)(blocks[i] + 4 - list);
        out[i] = {blocks[i] + 4, (u32)std::min<size_t>(rd32(blocks[i]), left)};
    }
    return n;
}

bool mivo_camdir_path_fetch(mivo_camdir *c, mivo_camdir_section s, int i) {
    cam_point p;
    if (!c || !read_point(s, i, &p)) return false;
    set_point(c, p);
    return true;
}

void mivo_camdir_path_start(mivo_camdir *c, mivo_camdir_section s, s32 duration, const mivo_cam_offset *off) {
    if (!c || !mivo_cam_section_ok(s)) return;
    c->mode = MIVO_CAM_PATH;
    c->section = s;
    // The phase counts points in 4096ths: its upper bits are the point index, its low 12 bits the
    // fraction towards the next point. The rate is added per tick, so 120 points over 300 ticks
    // give 120 * 4096 / 300 = 1638.
    c->phase = 0;
    s32 count = rd16(s.data);
    if (duration > 0)
        c->rate = count * 4096 / duration;
    else
        c->rate = pal() ? (s32)((0u - (u32)duration) * 6u / 5u) : (s32)(0u - (u32)duration);
    static const mivo_cam_offset zero{};
    if (!off) off = &zero;
    memcpy(c->off, off->v, sizeof c->off);
    c->flags = off->flags;
}

void mivo_camdir_path_update(mivo_camdir *c, s32 dt) {
    if (!c || !mivo_cam_section_ok(c->section)) {
        if (c) to_idle(c);
        return;
    }
    // The camera is sampled before the phase moves on, so the first update shows point 0 exactly.
    // The last point has no successor to mix with and is held by the fetch until the phase passes
    // count.
    u32 p = c->phase, count = rd16(c->section.data);
    if ((p & 4095) == 0 || (p >> 12) >= count - 1)
        mivo_camdir_path_fetch(c, c->section, (int)(p >> 12));
    else
        sample(c, c->section, (int)(p >> 12), (s32)(p & 4095), true);
    p += (u32)dt * (u32)c->rate;
    c->phase = p;
    // The mode ends here, but the mirror and offset below still apply to this last sample. The
    // next mivo_camdir_frame is the first to see the camera idle.
    if ((p >> 12) >= count) {
        c->mode = MIVO_CAM_IDLE;
        c->section = {};
    }
    // The mirror comes before the offset because the offset is a position in the world, such as a
    // dancer's; mirroring afterwards would move the shot to the other side of the stage.
    if (c->flags & 4) mirror(c);
    u32 how = c->flags & 3;
    if (how == 1 || how == 2) {
        for (int k = 0; k < 3; k++) {
            c->eye[k] += c->off[k];
            c->target[k] += c->off[k];
        }
        if (how == 2) c->target[1] += c->extra_y;
    }
}

// Goes back to the saved shot, which is the neutral one from the start and, once the opening is
// over, the shot it ended on.
void mivo_camdir_reset_default(mivo_camdir *c) {
    if (!c) return;
    memcpy(c->eye, c->saved_eye, sizeof c->eye);
    memcpy(c->target, c->saved_target, sizeof c->target);
    to_idle(c);
}

void mivo_camdir_beat_timeline(mivo_camdir *c, s32 beat16) {
    if (!c) return;
    // Entry i comes to beat16 * (16 + i) / 64, so sixteen entries span a quarter of beat16. Values
    // below 64 use a fixed tempo instead: entry 0 is 1472 / 16 = 92 and entry 32 is (1472 + 2944)
    // / 16 = 276.
    s64 base = 4 * (s64)beat16, step = beat16;
    if (beat16 < 64) base = 1472, step = 368;
    for (int i = 0; i < MIVO_CAM_TL_ENTRIES; i++) {
        s64 v = base + ((i * step) >> 2);
        // From 1 << 20 upwards the shifted value no longer fits 16 bits, so it is held at 65535
        // instead of wrapping to an early time.
        c->tl_tab[i] = v >= (1 << 20) ? 65535 : (u16)(v >> 4);
    }
}

// ---- The director ---------------------------------------------------------------------------

namespace {

const s32 NEUTRAL_EYE[3] = {0, 752, 4000}, NEUTRAL_TARGET[3] = {0, 752, 0};

bool special_giant(const mivo_camdir_dancer &d) { return d.special && d.giant_slot; }

// For a couple the camera centres on the point midway between the two partners.
void focus(const mivo_camdir_dancer &d, s32 out[3]) {
    for (int k = 0; k < 3; k++) out[k] = d.couple ? (d.root[k] + d.partner_root[k]) >> 1 : d.root[k];
}

// Without a generator every draw is 0, which picks the first choice of each set.
int draw(const mivo_camdir_env *e) { return e->rand ? e->rand(e->user) : 0; }

// Turns a section that fails the check into a null one, so callers need only test data.
mivo_camdir_section cut(const mivo_camdir_env *e, int i) {
    mivo_camdir_section s = e->cut_path ? e->cut_path(e->user, i) : mivo_camdir_section{};
    return mivo_cam_section_ok(s) ? s : mivo_camdir_section{};
}

mivo_camdir_section stage(const mivo_camdir_env *e, int i) {
    mivo_camdir_section s = e->stage_path ? e->stage_path(e->user, i) : mivo_camdir_section{};
    return mivo_cam_section_ok(s) ? s : mivo_camdir_section{};
}

// Half a point per tick at 60 Hz; path_start raises it to 2048 * 6 / 5 = 2457 at 50 Hz, so the
// shot lasts about as long in seconds.
s32 fixed_rate_duration(void) { return -2048; }

// Leaves eye and target where they are; the follow eases away from them. follow_state 1 is what
// lets mivo_camdir_follow_update run.
void start_follow(mivo_camdir *c) {
    c->mode = MIVO_CAM_FOLLOW;
    c->follow_state = 1;
    c->follow_t = 0;
    c->side = -1;
}

void start_blend(mivo_camdir *c, const s32 eye[3], const s32 target[3], s32 len) {
    memcpy(c->blend_from_eye, c->eye, sizeof c->eye);
    memcpy(c->blend_from_tgt, c->target, sizeof c->target);
    memcpy(c->blend_to_eye, eye, sizeof c->blend_to_eye);
    memcpy(c->blend_to_tgt, target, sizeof c->blend_to_tgt);
    c->blend_t = 0;
    c->blend_len = len;
    c->mode = MIVO_CAM_BLEND;
}

// Time moves before the mix, so the first step already leaves the starting shot: with length 30
// and dt 2 the weight is 2 * 4096 / 30 = 273. The final step has weight 4096 and lands exactly on
// the goal; a length of 0 jumps there.
void blend_step(mivo_camdir *c, s32 dt) {
    c->blend_t += dt;
    if (c->blend_t >= c->blend_len) {
        c->blend_t = c->blend_len;
        c->mode = MIVO_CAM_IDLE;
    }
    s32 v = c->blend_len > 0 ? c->blend_t * 4096 / c->blend_len : 4096;
    for (int k = 0; k < 3; k++) {
        c->eye[k] = mix16(c->blend_from_eye[k], c->blend_to_eye[k], v);
        c->target[k] = mix16(c->blend_from_tgt[k], c->blend_to_tgt[k], v);
    }
}

// Chooses the shot the opening settles on, in order of priority: the rest shot, the middle of
// stage section 1, the fixed shot for scene kinds 3 and 4, then the neutral shot. intro becomes 1,
// so the next idle frame ends the opening.
void opening_blend(mivo_camdir *c, const mivo_camdir_env *e) {
    c->intro = 1;
    s32 eye[3], tgt[3];
    const mivo_camdir_dancer *d = e->dancer;
    mivo_camdir_section mid = stage(e, 1);
    if (e->rest_on) {
        memcpy(eye, e->rest_eye, sizeof eye);
        memcpy(tgt, e->rest_target, sizeof tgt);
    } else if (e->special_stage && (special_giant(d[0]) || special_giant(d[1])) && mid.data) {
        cam_point p;
        // The middle point matches the follow at an even score, which samples the same section
        // halfway along, so the camera does not jump when the follow takes over. The mirror for
        // dancer 0 is the same in both.
        read_point(mid, rd16(mid.data) >> 1, &p);
        c->gte_h = p.h;
        if (special_giant(d[0])) p.eye[0] = -p.eye[0], p.target[0] = -p.target[0];
        memcpy(eye, p.eye, sizeof eye);
        memcpy(tgt, p.target, sizeof tgt);
        c->roll = 0;
    } else if (e->special_stage && (e->scene_kind == 3 || e->scene_kind == 4)) {
        s32 sx = e->active_player != 0 ? -1 : 1;
        const s32 fe[3] = {-1876 * sx, 1495, -421}, ft[3] = {-13 * sx, -524, -3453};
        memcpy(eye, fe, sizeof eye);
        memcpy(tgt, ft, sizeof tgt);
    } else {
        memcpy(eye, c->neutral_eye, sizeof eye);
        memcpy(tgt, c->neutral_target, sizeof tgt);
    }
    // The shot the opening ends on is the battle's first: turns that cut the blend short come
    // back to it, not to a shot never set.
    memcpy(c->def_eye, eye, sizeof eye);
    memcpy(c->def_target, tgt, sizeof tgt);
    start_blend(c, eye, tgt, 30);
}

void turn_change(mivo_camdir *c, const mivo_camdir_env *e, u32 code) {
    // Back to the follow: the camera cuts straight to the default shot instead of easing from
    // wherever the turn's path left it.
    if (code == 0) {
        start_follow(c);
        memcpy(c->eye, c->def_eye, sizeof c->eye);
        memcpy(c->target, c->def_target, sizeof c->target);
        return;
    }
    int k = code == 1 ? 0 : 1;
    const mivo_camdir_dancer &d = e->dancer[k];
    mivo_cam_offset off{};
    focus(d, off.v);
    // Flag 1 adds the dancer's position. Flag 5 also mirrors the section, so the same paths serve
    // dancer 1 from the opposite side.
    off.flags = k == 0 ? 1 : 5;
    // The path is stretched to the turn, from beat_t0 to beat_t16.
    s32 duration = (s32)((u32)e->beat_t16 - (u32)e->beat_t0);
    mivo_camdir_section s{};
    // Ordinary stages draw cuts 13 to 20. Special stages draw stage sections 2 to 6 for a special
    // giant, unmirrored for either dancer, and 7 to 11 for the others.
    if (!e->special_stage) {
        if (c->mode == MIVO_CAM_FOLLOW) off.v[1] = d.aim_y;
        s = cut(e, draw(e) % 8 + 13);
    } else if (d.giant_slot) {
        if (c->mode == MIVO_CAM_FOLLOW) off.v[1] = d.aim_y;
        if (d.special) {
            off.flags = 1;
            s = stage(e, draw(e) % 5 + 2);
        } else {
            s = stage(e, draw(e) % 5 + 7);
        }
    } else {
        s = stage(e, draw(e) % 5 + 7);
    }
    // With no section for the draw, the mode in force simply carries on.
    if (s.data) mivo_camdir_path_start(c, s, duration, &off);
}

// Player 0's flag is looked at first, and with neither flag set there is no winner: who becomes
// -1, which also keeps the finale from cutting.
void result(mivo_camdir *c, const mivo_camdir_env *e) {
    if (e->flags[0] & MIVO_CAM_PF_AHEAD)
        c->who = 0;
    else if (e->flags[1] & MIVO_CAM_PF_AHEAD)
        c->who = 1;
    else {
        mivo_camdir_reset_default(c);
        c->who = -1;
        return;
    }
    const mivo_camdir_dancer &w = e->dancer[c->who], &o = e->dancer[1 - c->who];
    mivo_cam_offset off{};
    mivo_camdir_section s{};
    // The winner is shown unless it alone has flag5; then the camera stays with the loser, using
    // cuts 3 to 5 instead of 0 to 2.
    if (!w.flag5 || o.flag5) {
        c->extra_y = 0;
        focus(w, off.v);
        int n;
        if (!e->special_stage) {
            off.v[1] = w.aim_y;
            n = draw(e) % 3;
            if (w.result_clip >= 0 && w.result_clip == w.clip) {
                s32 last[3] = {0, 0, 0}, first[3] = {0, 0, 0};
                if (w.result_swap == 2) {
                    n = draw(e) & 1;
                    if (e->clip_root) e->clip_root(e->user, c->who, 1, last);
                    if (e->clip_root) e->clip_root(e->user, c->who, 0, first);
                    // The offset already adds aim_y to the target, so this difference brings it to
                    // the height of the clip's last root. With aim_y 350 and a last root at 500,
                    // extra_y is 150. The eye does not get it, so the view tilts rather than
                    // rises.
                    c->extra_y = last[1] - w.aim_y;
                    // The clip travels, so the shot is moved on by the distance between its first
                    // and last root.
                    off.v[0] += last[0] - first[0];
                    off.v[2] += last[2] - first[2];
                } else if (w.result_swap == 1) {
                    // Gives cut 0 or 2, leaving out cut 1.
                    n = (draw(e) * 2) & 2;
                    if (e->clip_root) e->clip_root(e->user, c->who, 1, last);
                    c->extra_y = last[1] - w.aim_y;
                } else {
                    n = (draw(e) * 2) & 2;
                }
            }
        } else {
            if (special_giant(w)) off.v[1] = w.aim_y;
            n = draw(e) % 3;
        }
        s = cut(e, n);
        off.flags = 2;
    } else {
        focus(o, off.v);
        if (!e->special_stage || special_giant(o)) off.v[1] = o.aim_y;
        s = cut(e, draw(e) % 3 + 3);
        off.flags = 1;
    }
    if (s.data) mivo_camdir_path_start(c, s, fixed_rate_duration(), &off);
}

// Puts the camera at a random angle and distance around the dancer and leaves it idle, so the shot
// stands still until something replaces it. The draws come from the battle's generator: their
// number and order affect what is drawn later.
void free_shot(mivo_camdir *c, const mivo_camdir_env *e) {
    to_idle(c);
    const mivo_camdir_dancer &w = e->dancer[c->who];
    int a = draw(e), b = draw(e);
    s32 dist = e->special_stage ? (draw(e) & 511) + 500 : (draw(e) & 4095) + 1000;
    int k = draw(e) % 3;
    s32 height = k == 0 ? w.floor_y + w.aim_y : w.head_y[k - 1];
    // The first angle stays within an eighth of a turn up or down, -512 to 511; the second can be
    // anything.
    const s16 ang[3] = {(s16)((a & 1023) - 512), (s16)b, 0};
    mivo_gte_matrix m;
    mivo_rot_matrix_gte(ang, &m);
    s32 f[3];
    focus(w, f);
    c->target[0] = f[0];
    c->target[1] = height;
    c->target[2] = f[2];
    // The third column of the rotation is its forward axis in 4096ths, so scaling it by dist gives
    // the eye's distance from the target.
    for (int i = 0; i < 3; i++) c->eye[i] = c->target[i] + (s16)((m.r[i][2] * dist) >> 12);
}

void finale_cut(mivo_camdir *c, const mivo_camdir_env *e, int i) {
    const mivo_camdir_dancer &w = e->dancer[c->who];
    mivo_cam_offset off{};
    focus(w, off.v);
    off.flags = 1;
    if (!e->special_stage && c->tl_last_pick < 0) off.v[1] = w.aim_y;
    // Past entry 128 the timeline is over, and one closing cut plays at the fixed rate.
    if (i > 128) {
        mivo_camdir_section s = cut(e, 10);
        if (s.data) mivo_camdir_path_start(c, s, fixed_rate_duration(), &off);
        return;
    }
    // Each shot lasts 32 entries. For i = 1 this is entry 32 less entry 0, 276 - 92 = 184 ticks
    // with the fixed tempo.
    s32 duration = (s32)c->tl_tab[i + 31] - (s32)c->tl_tab[i - 1];
    int picks = e->special_stage ? 5 : 7, r;
    if (c->tl_last_pick < 0)
        r = draw(e) % picks;
    else {
        // Draws from one choice fewer and steps over the previous pick, so no shot repeats back to
        // back and the others stay equally likely. With 7 picks and a last pick of 2, a draw of 2
        // becomes 3 and 5 becomes 6.
        r = draw(e) % (picks - 1);
        if (r >= c->tl_last_pick) r++;
    }
    mivo_camdir_section s;
    if (e->special_stage) {
        s = stage(e, r + 12);
        if (c->who == 1) off.flags = 5;
    } else {
        s = cut(e, r + 6);
    }
    c->tl_last_pick = (s8)r;
    if (s.data) mivo_camdir_path_start(c, s, duration, &off);
}

void finale(mivo_camdir *c, const mivo_camdir_env *e, bool rising) {
    // The first frame of the finale only resets the timeline; one finale in four is given the free
    // camera.
    if (rising) {
        c->tl_idx = 0;
        c->tl_last_pick = -1;
        c->tl_wait_start = 0;
        c->tl_wait_zero = 0;
        c->tl_free_cam = (draw(e) & 3) == 0;
        return;
    }
    s32 t = e->music_clock;
    int i = c->tl_idx, was = i;
    bool advance = false;
    // Nothing moves until the music clock has been seen below 93, so a clock still running from
    // before cannot push the timeline ahead.
    if (!c->tl_wait_start) {
        if (t < 93) c->tl_wait_start = 1;
    } else if (i == 0 && c->who != 0) {
        if (!c->tl_wait_zero) {
            if (t > 92) c->tl_wait_zero = 1;
        } else {
            c->tl_wait_zero = 0;
            i = 1;
            advance = c->tl_tab[1] <= t;
        }
    } else if (c->tl_wait_zero) {
        c->tl_wait_zero = 0;
        i++;
        advance = i < MIVO_CAM_TL_ENTRIES && c->tl_tab[i] <= t;
    } else {
        advance = t >= c->tl_tab[i];
    }
    if (advance)
        while (i <= 128) {
            i++;
            if (c->tl_tab[i] > t) break;
        }
    c->tl_idx = (u16)i;
    bool changed = i != was;
    // The free camera takes a new shot at every index change from 113 to 128, and in every frame
    // from 125 on, which gives a rapid run of cuts before the end.
    if (c->tl_free_cam && c->who >= 0 &&
        ((!changed && i >= 125 && i <= 128) || (changed && i >= 113 && i <= 128))) {
        free_shot(c, e);
        return;
    }
    // Shots begin at entries 1, 33, 65, 97 and 129.
    if (changed && (i - 1) % 32 == 0 && c->who >= 0) finale_cut(c, e, i);
}

}  // namespace

void mivo_camdir_start(mivo_camdir *c, const mivo_camdir_env *e) {
    if (!c || !e) return;
    memcpy(c->saved_eye, NEUTRAL_EYE, sizeof c->saved_eye);
    memcpy(c->eye, NEUTRAL_EYE, sizeof c->eye);
    memcpy(c->saved_target, NEUTRAL_TARGET, sizeof c->saved_target);
    memcpy(c->target, NEUTRAL_TARGET, sizeof c->target);
    // Turns that start while the opening path plays come back to the neutral shot when they end.
    memcpy(c->def_eye, c->neutral_eye, sizeof c->def_eye);
    memcpy(c->def_target, c->neutral_target, sizeof c->def_target);
    to_idle(c);
    mivo_cam_offset off{};
    const mivo_camdir_dancer &d0 = e->dancer[0];
    // Flag 4 alone mirrors the opening path without moving it.
    if (e->special_stage &&
        (special_giant(d0) || ((e->scene_kind == 3 || e->scene_kind == 4) && d0.kind == -1)))
        off.flags = 4;
    mivo_camdir_section s = stage(e, 0);
    // 250 ticks at 50 Hz and 300 at 60 Hz are both five seconds. Without a section the camera
    // stays idle, and the first frame goes straight to the blend.
    if (s.data) mivo_camdir_path_start(c, s, pal() ? 250 : 300, &off);
    c->shake = 0;
    c->smooth_score = 0;
    c->side = -1;
    c->intro = 0;
    c->gate_prev = 0;
}

void mivo_camdir_frame(mivo_camdir *c, const mivo_camdir_env *e) {
    if (!c || !e) return;
    bool quiet = e->scene_kind == 3 || e->scene_kind == 4;
    // A shot that cuts into the opening path also ends idle, so the blend still follows it. The
    // blend sets its own mode, so the next test does not pass in the same frame.
    if (c->intro == 0 && c->mode == MIVO_CAM_IDLE) opening_blend(c, e);
    if (c->intro == 1 && c->mode == MIVO_CAM_IDLE) {
        c->intro = 2;
        memcpy(c->saved_eye, c->eye, sizeof c->eye);
        memcpy(c->saved_target, c->target, sizeof c->target);
        // Scene kinds 3 and 4 have no follow: the camera stays on the shot the blend reached.
        if (quiet) return;
        start_follow(c);
        memcpy(c->def_eye, c->eye, sizeof c->eye);
        memcpy(c->def_target, c->target, sizeof c->target);
    }
    if (!quiet) {
        u32 g = e->beat_gate;
        // Turns react to a change of the code and the result to its rising edge, while the finale
        // runs in every frame its bit is set. Later tests win when several start a shot together,
        // and gate_prev must be stored after all of them.
        if ((g ^ c->gate_prev) & 0xc) turn_change(c, e, (g >> 2) & 3);
        if ((g & 0x100) && !(c->gate_prev & 0x100)) result(c, e);
        if (g & 0x200) finale(c, e, !(c->gate_prev & 0x200));
        c->gate_prev = g;
    }
    switch (c->mode) {
    case MIVO_CAM_PATH: mivo_camdir_path_update(c, e->dt); break;
    case MIVO_CAM_FOLLOW: mivo_camdir_follow_update(c, e); break;
    case MIVO_CAM_BLEND: blend_step(c, e->dt); break;
    default: break;
    }
}

// ---- The scoring follow -----------------------------------------------------------------------

void mivo_camdir_follow_update(mivo_camdir *c, const mivo_camdir_env *e) {
    if (!c || !e || c->follow_state != 1) return;
    c->follow_t += e->dt;
    const s16 *sn = c->sin_table;
    // Positive when player 1 leads. The shots below are worked out for player 0 leading and
    // mirrored otherwise.
    s32 d = e->score[1] - e->score[0];
    s32 m = d < 0 ? -d : d;
    const mivo_camdir_dancer *dn = e->dancer;
    mivo_camdir_section sp = e->special_stage && (special_giant(dn[0]) || special_giant(dn[1]))
                              ? stage(e, 1) : mivo_camdir_section{};
    const s32 *goal_eye = c->def_eye, *goal_tgt = c->def_target;
    s32 rest_eye[3];
    if (e->rest_on) {
        // Swings the eye around the rest target at radius w. A lead of 12288 or more gives 12288 /
        // 24 = 512, an eighth of a turn; adding 1024 to the index reads the cosine.
        s32 w = e->rest_eye[2] - e->rest_target[2];
        s32 mm = std::min(m, (s32)12288);
        s32 dx = (sn[mm / 24] * w) >> 12;
        rest_eye[0] = e->rest_target[0] + (d < 0 ? -dx : dx);
        rest_eye[1] = e->rest_eye[1];
        rest_eye[2] = e->rest_target[2] + ((sn[mm / 24 + 1024] * w) >> 12);
        goal_eye = rest_eye;
        goal_tgt = e->rest_target;
    } else if (sp.data) {
        s32 dc = std::clamp(d, (s32)-4096, (s32)4096);
        c->smooth_score += (dc - c->smooth_score) / 8;
        s32 q = special_giant(dn[0]) ? -c->smooth_score : c->smooth_score;
        // Spreads scores from -4096 to 4096 over the whole section. With 5 points and q 1024, u is
        // 4 * 5120 = 20480, which is point 2 at fraction 2048. At q 4096 it is point 4 with
        // fraction 0, so no point past the end is read.
        u32 u = (u32)(rd16(sp.data) - 1) * (u32)(q + 4096);
        sample(c, sp, (int)(u >> 13), (s32)((u >> 1) & 4095), false);
        if (special_giant(dn[0])) mirror(c);
        // The section has placed the camera already, so the easing below is skipped.
        goal_eye = nullptr;
    } else {
        s32 *de = c->def_eye, *dtg = c->def_target;
        // Three ranges of lead join without a jump. At 4096 the first ends at eye (-4564, 1456,
        // 2492), where the second starts; at 8192 the second ends at x -2620 and y 1896, where the
        // third starts. Changing a constant in one range means changing its neighbour.
        if (m <= 4096) {
            de[0] = -4 * (sn[m / 5] * 1200 / 4096);
            de[1] = 752 + 4 * ((4096 - sn[m / 5 + 1024]) / 16);
            de[2] = 4 * (sn[m / 7 + 1024] * 1000 / 4096);
            dtg[0] = 0, dtg[1] = 752, dtg[2] = 0;
        } else if (m <= 8192) {
            de[0] = 4 * (sn[(m - 4096) / 5] / 8) - 4564;
            de[1] = 4 * (sn[(m - 4096) / 6] / 32) + 1456;
            de[2] = 2492;
            dtg[0] = 256 - (m >> 4), dtg[1] = 752, dtg[2] = 0;
        } else {
            int l = d < 0 ? 0 : 1;
            // Player 1's x is negated here because the mirroring below negates it again.
            s32 xl = l == 0 ? dn[0].cam_x : -dn[1].cam_x;
            s32 b = 4096, s = sn[819], f = 0, g = 0;
            if (m <= 12288) {
                // Over leads from 8192 to 12288 the target slides from (-256, 752) to the leader's
                // own cam_x and aim_y, and stays there for larger leads.
                b = m - 8192;
                s = sn[b / 5];
                f = (m - 12288) * 256;
                g = (4096 - b) * ((m >> 4) + 240);
            }
            de[0] = 4 * (s / 12) - 2620;
            de[1] = 1896 - 4 * (s / 10);
            de[2] = 2492;
            dtg[0] = (xl * b + f) >> 12;
            dtg[1] = (b * dn[l].aim_y + g) >> 12;
            dtg[2] = 0;
        }
        if (d > 0) de[0] = -de[0], dtg[0] = -dtg[0];
        const u16 busy = MIVO_CAM_PF_ATTACK_QUEUED | MIVO_CAM_PF_WINDUP;
        // While either player has an attack queued or winding up, the neutral shot replaces the
        // score's. It goes into the default shot, so a turn ending then also returns to it.
        if ((e->flags[0] | e->flags[1]) & busy) {
            memcpy(de, NEUTRAL_EYE, sizeof c->def_eye);
            memcpy(dtg, NEUTRAL_TARGET, sizeof c->def_target);
        }
    }
    if (goal_eye) {
        for (int k = 0; k < 3; k++) {
            // Covers an eighth of the gap per frame. The shift rounds down, so a gap of 7 no
            // longer moves the camera while a gap of -7 still moves it by -1.
            c->eye[k] += (goal_eye[k] - c->eye[k]) >> 3;
            c->target[k] += (goal_tgt[k] - c->target[k]) >> 3;
        }
        c->roll = 0;
    }
    if (c->shake >= 1) {
        // The remaining shake is both the strength and the position in the waves, so it dies away
        // as it counts down. It is added to eye and target alike, which shifts the view without
        // turning it, and the next frame eases from the shaken position.
        s32 a = c->shake;
        s32 o[3] = {(s32)((s64)sn[((u32)a * 481u) & 4095u] * a / 3072), (s32)((s64)sn[((u32)a * 333u) & 4095u] * a / 1536),
                    (s32)((s64)sn[((u32)a * 249u) & 4095u] * a / 3072)};
        for (int k = 0; k < 3; k++) c->eye[k] += o[k], c->target[k] += o[k];
        c->shake -= e->dt;
    }
}

// ---- Generated sections -------------------------------------------------------------------------

namespace {

// The eye goes from angle a0 to a1, radius r0 to r1 and height h0 to h1 over n points, looking at
// height th. With track set, a0 and a1 are x positions instead and the eye runs along a straight
// line at z = r0.
struct shot {
    s16 a0, a1, r0, r1, h0, h1, th, n;
    bool track;
};

// Heights are upward (+y) and the audience's side is +z; angles are 4096 a turn from +z. Every
// shot stays on the audience's half and looks down by less than 30 degrees, so the floor reads
// as a floor. Every cut is played following one dancer (the turn's, the winner, the loser),
// placed at its hips: each looks at the middle of a dancer's height and stands far enough back,
// and no more than an eighth of a turn to the side, for the other dancer, two stands away at
// either side, to stay whole in the console's picture too. The opening sweep starts an eighth
// of a turn aside, where the dancers do not hide each other.
const shot GENERIC[MIVO_CAMCUTS_GENERIC] = {
    {-384, 384, 5000, 5000, 700, 700, 350, 120, false},
    {384, 128, 4900, 4900, 400, 550, 350, 120, false},
    {-512, -256, 5600, 5100, 1350, 1050, 350, 150, false},
    {256, 512, 5200, 5200, 200, 250, 350, 120, false},
    {0, 0, 8100, 4200, 800, 550, 350, 90, false},
    {384, 320, 8400, 4800, 1450, 800, 350, 90, false},
    {-384, -320, 8400, 4800, 1450, 800, 350, 90, false},
    {512, 448, 8000, 5000, 950, 700, 350, 120, false},
    {128, 64, 4200, 7000, 150, 750, 350, 120, false},
    {-128, -64, 4400, 7400, 1450, 1900, 350, 150, false},
    {512, 448, 5100, 7600, 450, 1100, 350, 120, false},
    {-512, -448, 5100, 7600, 450, 1100, 350, 120, false},
    {0, 128, 4000, 4500, 50, 1250, 350, 150, false},
    {512, 512, 4800, 5200, 1550, 350, 350, 150, false},
    {-256, -384, 4900, 5200, 200, 1400, 350, 150, false},
    {448, 320, 4700, 4700, 1300, 500, 350, 150, false},
    {-2400, 2400, 4400, 4400, 450, 450, 350, 180, true},
    {2400, -2400, 4200, 4200, 800, 800, 350, 180, true},
    {0, 512, 4800, 4800, 1950, 1950, 350, 240, false},
    {-512, 0, 4800, 4800, 1850, 1700, 350, 240, false},
    {-512, 256, 5100, 5100, 50, 50, 350, 60, false},
};
const shot INTRO = {512, 0, 7000, 5100, 2600, 900, 500, 180, false};

s16 round16(f64 v) { return (s16)std::clamp(std::lround(v), -32768L, 32767L); }

// Must match what build_list writes: 8 bytes of length, count and flags per section, 12 per point,
// and 4 for the closing word.
size_t list_size(const shot *rows, int n) {
    size_t size = 4;
    for (int i = 0; i < n; i++) size += 8 + 12 * (size_t)rows[i].n;
    return size;
}

void put16(u8 *p, u16 v) { p[0] = (u8)v, p[1] = (u8)(v >> 8); }

u8 *build_list(const shot *rows, int n) {
    u8 *out = (u8 *)mivo_calloc(1, list_size(rows, n));
    if (!out) return nullptr;
    u8 *p = out;
    for (int r = 0; r < n; r++) {
        const shot &s = rows[r];
        // The length leaves out its own word: 120 points give 1444. Flags 0x4000 choose layout 1
        // and leave the projection distance at its default.
        u32 len = 12 * (u32)s.n + 4;
        put16(p, (u16)len), put16(p + 2, (u16)(len >> 16));
        put16(p + 4, (u16)s.n), put16(p + 6, 0x4000);
        p += 8;
        for (int i = 0; i < s.n; i++, p += 12) {
            f64 t = s.n > 1 ? (f64)i / (s.n - 1) : 0.0;
            // Eases in and out so the camera starts and stops gently: a quarter of the way in time
            // is 0.156 of the way in movement.
            f64 c = t * t * (3 - 2 * t);
            f64 a = s.a0 + (s.a1 - s.a0) * c, h = s.h0 + (s.h1 - s.h0) * c, rr = s.r0 + (s.r1 - s.r0) * c;
            f64 ang = a * 2 * M_PI / 4096;
            f64 eye[3] = {s.track ? a : rr * std::sin(ang), h, s.track ? (f64)s.r0 : rr * std::cos(ang)};
            for (int k = 0; k < 3; k++) put16(p + 2 * k, (u16)round16(eye[k]));
            // The target lies on the vertical axis through the origin, so the offset added during
            // play puts the dancer there.
            put16(p + 6, 0), put16(p + 8, (u16)s.th), put16(p + 10, 0);
        }
    }
    return out;  // the closing zero word is already there
}

}  // namespace

const u8 *mivo_camcuts_generic(size_t *size) {
    // Built once; a failed allocation is remembered too, so later calls go on answering null.
    static const u8 *list = build_list(GENERIC, MIVO_CAMCUTS_GENERIC);
    if (size) *size = list ? list_size(GENERIC, MIVO_CAMCUTS_GENERIC) : 0;
    return list;
}

const u8 *mivo_camcuts_intro(size_t *size) {
    static const u8 *list = build_list(&INTRO, 1);
    if (size) *size = list ? list_size(&INTRO, 1) : 0;
    return list;
}
