#!/usr/bin/env python3
"""An independent transcription of the battle camera director, for camdir_test.

Reads one JSON document on standard input:
  {"mode": "dview", ...} -> the Dance View's picks (see dview);
  {"mode": "lists"}  -> prints the generic and the opening block lists as hex, one a line;
  {"mode": "rounds", "rounds": [...]} -> for every round, one line per director frame:
     "eye0 eye1 eye2 tgt0 tgt1 tgt2 roll".
A round: hz, beat16, cuts and stages (hex sections), seed, env (the fixed snapshot fields) and
frames (per frame: gate, clock, score, flags).
"""
import json
import math
import struct
import sys

SIN = [int(math.floor(math.sin(2 * math.pi * i / 4096) * 4096 + 0.5)) if math.sin(2 * math.pi * i / 4096) >= 0
       else -int(math.floor(-math.sin(2 * math.pi * i / 4096) * 4096 + 0.5)) for i in range(5120)]


def tdiv(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def s16(v):
    v &= 0xFFFF
    return v - 0x10000 if v >= 0x8000 else v


def clamp16(v):
    return max(-32768, min(32767, v))


def u32(v):
    return v & 0xFFFFFFFF


# ---- Generated lists ------------------------------------------------------------------------

GENERIC = [
    (-384, 384, 5000, 5000, 700, 700, 350, 120, False),
    (384, 128, 4900, 4900, 400, 550, 350, 120, False),
    (-512, -256, 5600, 5100, 1350, 1050, 350, 150, False),
    (256, 512, 5200, 5200, 200, 250, 350, 120, False),
    (0, 0, 8100, 4200, 800, 550, 350, 90, False),
    (384, 320, 8400, 4800, 1450, 800, 350, 90, False),
    (-384, -320, 8400, 4800, 1450, 800, 350, 90, False),
    (512, 448, 8000, 5000, 950, 700, 350, 120, False),
    (128, 64, 4200, 7000, 150, 750, 350, 120, False),
    (-128, -64, 4400, 7400, 1450, 1900, 350, 150, False),
    (512, 448, 5100, 7600, 450, 1100, 350, 120, False),
    (-512, -448, 5100, 7600, 450, 1100, 350, 120, False),
    (0, 128, 4000, 4500, 50, 1250, 350, 150, False),
    (512, 512, 4800, 5200, 1550, 350, 350, 150, False),
    (-256, -384, 4900, 5200, 200, 1400, 350, 150, False),
    (448, 320, 4700, 4700, 1300, 500, 350, 150, False),
    (-2400, 2400, 4400, 4400, 450, 450, 350, 180, True),
    (2400, -2400, 4200, 4200, 800, 800, 350, 180, True),
    (0, 512, 4800, 4800, 1950, 1950, 350, 240, False),
    (-512, 0, 4800, 4800, 1850, 1700, 350, 240, False),
    (-512, 256, 5100, 5100, 50, 50, 350, 60, False),
]
INTRO = [(512, 0, 7000, 5100, 2600, 900, 500, 180, False)]


def near(v):
    return clamp16(int(math.floor(v + 0.5)) if v >= 0 else -int(math.floor(-v + 0.5)))


def write_list(rows):
    out = bytearray()
    for a0, a1, r0, r1, h0, h1, th, n, track in rows:
        out += struct.pack('<IHH', 12 * n + 4, n, 0x4000)
        for i in range(n):
            t = i / (n - 1) if n > 1 else 0.0
            c = t * t * (3 - 2 * t)
            a = a0 + (a1 - a0) * c
            h = h0 + (h1 - h0) * c
            r = r0 + (r1 - r0) * c
            if track:
                eye = (a, h, r0)
            else:
                eye = (r * math.sin(a * 2 * math.pi / 4096), h, r * math.cos(a * 2 * math.pi / 4096))
            out += struct.pack('<6h', *[near(v) for v in eye], 0, th, 0)
    return bytes(out + b'\0\0\0\0')


# ---- Sections -------------------------------------------------------------------------------

HEAD = [10, 4, 10, 4]
POINT = [6, 12, 8, 14]


def ok(sec):
    if sec is None or len(sec) < 4:
        return False
    count, flags = struct.unpack_from('<HH', sec)
    return count >= 1 and HEAD[flags >> 14] + count * POINT[flags >> 14] <= len(sec)


def read_point(sec, i):
    count, flags = struct.unpack_from('<HH', sec)
    lay = flags >> 14
    q = HEAD[lay] + i * POINT[lay]
    h = flags & 0xFFF or 384
    eye = list(struct.unpack_from('<3h', sec, q))
    if lay in (0, 2):
        tgt = list(struct.unpack_from('<3h', sec, 4))
        roll = struct.unpack_from('<h', sec, q + 6)[0] if lay == 2 else 0
    else:
        tgt = list(struct.unpack_from('<3h', sec, q + 6))
        roll = struct.unpack_from('<h', sec, q + 12)[0] if lay == 3 else 0
    return eye, tgt, roll, h


def mix(a, b, f):
    return clamp16(((s16(a) * (4096 - f)) >> 12) + ((s16(b) * f) >> 12))


class Dir:
    def __init__(self, hz, tl, neutral_eye, neutral_tgt):
        self.pal = hz == 50
        self.tl = tl
        self.neutral_eye, self.neutral_tgt = neutral_eye, neutral_tgt
        self.eye, self.tgt, self.roll, self.h = [0, 0, 0], [0, 0, 0], 0, 0
        self.mode = 'idle'
        self.sec = None
        self.phase = self.rate = 0
        self.off, self.flags, self.extra_y = [0, 0, 0], 0, 0
        self.follow, self.shake, self.follow_t, self.smooth, self.side = 0, 0, 0, 0, 0
        self.def_eye, self.def_tgt = [0, 0, 0], [0, 0, 0]
        self.intro, self.gate_prev, self.who = 0, 0, 0
        self.tl_idx, self.last_pick, self.wait_start, self.free_cam, self.wait_zero = 0, 0, 0, 0, 0
        self.saved_eye, self.saved_tgt = [0, 0, 0], [0, 0, 0]

    def set_point(self, p):
        self.eye, self.tgt, self.roll, self.h = list(p[0]), list(p[1]), p[2], p[3]

    def sample(self, sec, i, f, roll):
        if f == 0:
            self.set_point(read_point(sec, i))
            return
        a, b = read_point(sec, i), read_point(sec, i + 1)
        eye = [mix(a[0][k], b[0][k], f) for k in range(3)]
        tgt = [mix(a[1][k], b[1][k], f) for k in range(3)]
        r = (b[2] * f + a[2] * (4096 - f)) >> 12 if roll else b[2]
        self.set_point((eye, tgt, r, b[3]))

    def idle(self):
        self.mode, self.sec, self.follow, self.roll = 'idle', None, 0, 0

    def path_start(self, sec, duration, off, flags):
        if not ok(sec):
            return
        self.mode, self.sec, self.phase = 'path', sec, 0
        count = struct.unpack_from('<H', sec)[0]
        if duration > 0:
            self.rate = tdiv(count * 4096, duration)
        else:
            self.rate = (u32(-duration) * 6 // 5) if self.pal else -duration
        self.off, self.flags = list(off), flags

    def path_update(self, dt):
        p, count = self.phase, struct.unpack_from('<H', self.sec)[0]
        if p & 4095 == 0 or (p >> 12) >= count - 1:
            self.set_point(read_point(self.sec, p >> 12))
        else:
            self.sample(self.sec, p >> 12, p & 4095, True)
        p = u32(p + dt * self.rate)
        self.phase = p
        if (p >> 12) >= count:
            self.mode, self.sec = 'idle', None
        if self.flags & 4:
            self.eye[0], self.tgt[0] = -self.eye[0], -self.tgt[0]
        if self.flags & 3 in (1, 2):
            for k in range(3):
                self.eye[k] += self.off[k]
                self.tgt[k] += self.off[k]
            if self.flags & 3 == 2:
                self.tgt[1] += self.extra_y

    def reset_default(self):
        self.eye, self.tgt = list(self.saved_eye), list(self.saved_tgt)
        self.idle()


def sg(d):
    return d['special'] and d['giant']


def focus(d):
    if d['couple']:
        return [(d['root'][k] + d['partner'][k]) >> 1 for k in range(3)]
    return list(d['root'][:3])


class Round:
    def __init__(self, r):
        self.r = r
        self.seed = r['seed']
        self.cuts = [bytes.fromhex(h) for h in r['cuts']]
        self.stages = [bytes.fromhex(h) for h in r['stages']]
        self.env = r['env']

    def rand(self):
        self.seed = u32(self.seed * 1103515245 + 12345)
        return (self.seed >> 16) & 0x7FFF

    def cut(self, i):
        s = self.cuts[i] if 0 <= i < len(self.cuts) else None
        return s if ok(s) else None

    def stage(self, i):
        s = self.stages[i] if 0 <= i < len(self.stages) else None
        return s if ok(s) else None

    def clip_root(self, player, last):
        return [player * 100 + last * 37 - 20, 300 + 50 * last + player, -40 * last + 7]


def run(rd):
    r = rd.r
    e = dict(rd.env)
    tl = [0] * 162
    b16 = r['beat16']
    base, step = (1472, 368) if b16 < 64 else (4 * b16, b16)
    for i in range(162):
        v = base + ((i * step) >> 2)
        tl[i] = 65535 if v >= (1 << 20) else v >> 4
    c = Dir(r['hz'], tl, r['neutral_eye'], r['neutral_target'])
    dn = e['dancer']
    out = []

    # Start.
    c.saved_eye, c.eye = [0, 752, 4000], [0, 752, 4000]
    c.saved_tgt, c.tgt = [0, 752, 0], [0, 752, 0]
    c.idle()
    flags = 0
    if e['special'] and (sg(dn[0]) or (e['scene'] in (3, 4) and dn[0]['kind'] == -1)):
        flags = 4
    s = rd.stage(0)
    if s:
        c.path_start(s, 250 if c.pal else 300, [0, 0, 0], flags)
    c.shake, c.smooth, c.side, c.intro, c.gate_prev = r.get('shake', 0), 0, -1, 0, 0
    c.def_eye, c.def_tgt = list(c.neutral_eye), list(c.neutral_tgt)

    for fr in r['frames']:
        e['gate'], e['clock'], e['score'], e['flags'] = fr['gate'], fr['clock'], fr['score'], fr['flags']
        frame(c, rd, e)
        out.append('%d %d %d %d %d %d %d' % (*c.eye, *c.tgt, c.roll))
    return out


def frame(c, rd, e):
    dn = e['dancer']
    quiet = e['scene'] in (3, 4)
    if c.intro == 0 and c.mode == 'idle':
        c.intro = 1
        mid = rd.stage(1)
        if e['rest_on']:
            eye, tgt = list(e['rest_eye']), list(e['rest_target'])
        elif e['special'] and (sg(dn[0]) or sg(dn[1])) and mid:
            p = read_point(mid, struct.unpack_from('<H', mid)[0] >> 1)
            c.h = p[3]
            eye, tgt = list(p[0]), list(p[1])
            if sg(dn[0]):
                eye[0], tgt[0] = -eye[0], -tgt[0]
            c.roll = 0
        elif e['special'] and quiet:
            sx = -1 if e['active'] != 0 else 1
            eye, tgt = [-1876 * sx, 1495, -421], [-13 * sx, -524, -3453]
        else:
            eye, tgt = list(c.neutral_eye), list(c.neutral_tgt)
        c.bfe, c.bft, c.bte, c.btt = list(c.eye), list(c.tgt), eye, tgt
        c.def_eye, c.def_tgt = list(eye), list(tgt)
        c.bt, c.blen, c.mode = 0, 30, 'blend'
    if c.intro == 1 and c.mode == 'idle':
        c.intro = 2
        c.saved_eye, c.saved_tgt = list(c.eye), list(c.tgt)
        if quiet:
            return
        c.mode, c.follow, c.follow_t, c.side = 'follow', 1, 0, -1
        c.def_eye, c.def_tgt = list(c.eye), list(c.tgt)
    if not quiet:
        g = e['gate']
        if (g ^ c.gate_prev) & 0xC:
            turn(c, rd, e, (g >> 2) & 3)
        if g & 0x100 and not c.gate_prev & 0x100:
            result(c, rd, e)
        if g & 0x200:
            finale(c, rd, e, not c.gate_prev & 0x200)
        c.gate_prev = g
    if c.mode == 'path':
        c.path_update(2)
    elif c.mode == 'follow':
        follow(c, rd, e)
    elif c.mode == 'blend':
        c.bt += 2
        if c.bt >= c.blen:
            c.bt, c.mode = c.blen, 'idle'
        v = tdiv(c.bt * 4096, c.blen)
        c.eye = [mix(c.bfe[k], c.bte[k], v) for k in range(3)]
        c.tgt = [mix(c.bft[k], c.btt[k], v) for k in range(3)]


def turn(c, rd, e, code):
    if code == 0:
        c.mode, c.follow, c.follow_t, c.side = 'follow', 1, 0, -1
        c.eye, c.tgt = list(c.def_eye), list(c.def_tgt)
        return
    k = 0 if code == 1 else 1
    d = e['dancer'][k]
    off = focus(d)
    flags = 1 if k == 0 else 5
    dur = e['beat_t16'] - e['beat_t0']
    if not e['special']:
        if c.mode == 'follow':
            off[1] = d['aim_y']
        s = rd.cut(rd.rand() % 8 + 13)
    elif d['giant']:
        if c.mode == 'follow':
            off[1] = d['aim_y']
        if d['special']:
            flags = 1
            s = rd.stage(rd.rand() % 5 + 2)
        else:
            s = rd.stage(rd.rand() % 5 + 7)
    else:
        s = rd.stage(rd.rand() % 5 + 7)
    if s:
        c.path_start(s, dur, off, flags)


def result(c, rd, e):
    if e['flags'][0] & 512:
        c.who = 0
    elif e['flags'][1] & 512:
        c.who = 1
    else:
        c.reset_default()
        c.who = -1
        return
    w, o = e['dancer'][c.who], e['dancer'][1 - c.who]
    if not w['flag5'] or o['flag5']:
        c.extra_y = 0
        off = focus(w)
        if not e['special']:
            off[1] = w['aim_y']
            n = rd.rand() % 3
            if w['result_clip'] >= 0 and w['result_clip'] == w['clip']:
                if w['result_swap'] == 2:
                    n = rd.rand() & 1
                    last, first = rd.clip_root(c.who, 1), rd.clip_root(c.who, 0)
                    c.extra_y = last[1] - w['aim_y']
                    off[0] += last[0] - first[0]
                    off[2] += last[2] - first[2]
                elif w['result_swap'] == 1:
                    n = (rd.rand() * 2) & 2
                    c.extra_y = rd.clip_root(c.who, 1)[1] - w['aim_y']
                else:
                    n = (rd.rand() * 2) & 2
        else:
            if sg(w):
                off[1] = w['aim_y']
            n = rd.rand() % 3
        s, flags = rd.cut(n), 2
    else:
        off = focus(o)
        if not e['special'] or sg(o):
            off[1] = o['aim_y']
        s, flags = rd.cut(rd.rand() % 3 + 3), 1
    if s:
        c.path_start(s, -2048, off, flags)


def rot_col2(a, b):
    # Third column of the Rz Ry Rx rotation of angles (a, b, 0).
    def sn(x):
        return SIN[x & 4095]
    sx, cx, sy, cy = sn(a), sn(a + 1024), sn(b), sn(b + 1024)
    czsy = (4096 * sy) >> 12
    return [s16((cx * czsy) >> 12), s16(-sx), s16((cx * cy) >> 12)]


def free_shot(c, rd, e):
    c.idle()
    w = e['dancer'][c.who]
    a, b = rd.rand(), rd.rand()
    dist = (rd.rand() & 511) + 500 if e['special'] else (rd.rand() & 4095) + 1000
    k = rd.rand() % 3
    height = w['floor_y'] + w['aim_y'] if k == 0 else w['head_y'][k - 1]
    col = rot_col2((a & 1023) - 512, s16(b))
    f = focus(w)
    c.tgt = [f[0], height, f[2]]
    c.eye = [c.tgt[i] + s16((col[i] * dist) >> 12) for i in range(3)]


def finale(c, rd, e, rising):
    if rising:
        c.tl_idx, c.last_pick, c.wait_start, c.wait_zero = 0, -1, 0, 0
        c.free_cam = int(rd.rand() & 3 == 0)
        return
    t, i = e['clock'], c.tl_idx
    was, adv = i, False
    if not c.wait_start:
        if t < 93:
            c.wait_start = 1
    elif i == 0 and c.who != 0:
        if not c.wait_zero:
            if t > 92:
                c.wait_zero = 1
        else:
            c.wait_zero, i = 0, 1
            adv = c.tl[1] <= t
    elif c.wait_zero:
        c.wait_zero = 0
        i += 1
        adv = c.tl[i] <= t
    else:
        adv = t >= c.tl[i]
    if adv:
        while i <= 128:
            i += 1
            if c.tl[i] > t:
                break
    c.tl_idx = i
    changed = i != was
    if c.free_cam and c.who >= 0 and ((not changed and 125 <= i <= 128) or (changed and 113 <= i <= 128)):
        free_shot(c, rd, e)
        return
    if changed and (i - 1) % 32 == 0 and c.who >= 0:
        w = e['dancer'][c.who]
        off = focus(w)
        flags = 1
        if not e['special'] and c.last_pick < 0:
            off[1] = w['aim_y']
        if i > 128:
            s = rd.cut(10)
            if s:
                c.path_start(s, -2048, off, flags)
            return
        dur = c.tl[i + 31] - c.tl[i - 1]
        picks = 5 if e['special'] else 7
        if c.last_pick < 0:
            r = rd.rand() % picks
        else:
            r = rd.rand() % (picks - 1)
            if r >= c.last_pick:
                r += 1
        if e['special']:
            s = rd.stage(r + 12)
            if c.who == 1:
                flags = 5
        else:
            s = rd.cut(r + 6)
        c.last_pick = r
        if s:
            c.path_start(s, dur, off, flags)


def follow(c, rd, e):
    if c.follow != 1:
        return
    c.follow_t += 2
    dn = e['dancer']
    d = e['score'][1] - e['score'][0]
    m = abs(d)
    sp = rd.stage(1) if e['special'] and (sg(dn[0]) or sg(dn[1])) else None
    goal = (c.def_eye, c.def_tgt)
    if e['rest_on']:
        w = e['rest_eye'][2] - e['rest_target'][2]
        mm = min(m, 12288)
        dx = (SIN[mm // 24] * w) >> 12
        goal = ([e['rest_target'][0] + (-dx if d < 0 else dx), e['rest_eye'][1],
                 e['rest_target'][2] + ((SIN[mm // 24 + 1024] * w) >> 12)], e['rest_target'])
    elif sp:
        dc = max(-4096, min(4096, d))
        c.smooth += tdiv(dc - c.smooth, 8)
        q = -c.smooth if sg(dn[0]) else c.smooth
        u = u32((struct.unpack_from('<H', sp)[0] - 1) * (q + 4096))
        c.sample(sp, u >> 13, (u >> 1) & 4095, False)
        if sg(dn[0]):
            c.eye[0], c.tgt[0] = -c.eye[0], -c.tgt[0]
        goal = None
    else:
        de, dt = c.def_eye, c.def_tgt
        if m <= 4096:
            de[:] = [-4 * tdiv(SIN[m // 5] * 1200, 4096), 752 + 4 * tdiv(4096 - SIN[m // 5 + 1024], 16),
                     4 * tdiv(SIN[m // 7 + 1024] * 1000, 4096)]
            dt[:] = [0, 752, 0]
        elif m <= 8192:
            de[:] = [4 * tdiv(SIN[(m - 4096) // 5], 8) - 4564, 4 * tdiv(SIN[(m - 4096) // 6], 32) + 1456, 2492]
            dt[:] = [256 - (m >> 4), 752, 0]
        else:
            l = 0 if d < 0 else 1
            xl = dn[0]['cam_x'] if l == 0 else -dn[1]['cam_x']
            b, s, f, g = 4096, SIN[819], 0, 0
            if m <= 12288:
                b = m - 8192
                s = SIN[b // 5]
                f = (m - 12288) * 256
                g = (4096 - b) * ((m >> 4) + 240)
            de[:] = [4 * tdiv(s, 12) - 2620, 1896 - 4 * tdiv(s, 10), 2492]
            dt[:] = [(xl * b + f) >> 12, (b * dn[l]['aim_y'] + g) >> 12, 0]
        if d > 0:
            de[0], dt[0] = -de[0], -dt[0]
        if (e['flags'][0] | e['flags'][1]) & (8 | 128):
            de[:], dt[:] = [0, 752, 4000], [0, 752, 0]
    if goal:
        for k in range(3):
            c.eye[k] += (goal[0][k] - c.eye[k]) >> 3
            c.tgt[k] += (goal[1][k] - c.tgt[k]) >> 3
        c.roll = 0
    if c.shake >= 1:
        a = c.shake
        o = [tdiv(SIN[(a * 481) & 4095] * a, 3072), tdiv(SIN[(a * 333) & 4095] * a, 1536),
             tdiv(SIN[(a * 249) & 4095] * a, 3072)]
        for k in range(3):
            c.eye[k] += o[k]
            c.tgt[k] += o[k]
        c.shake -= 2


def dview(doc):
    """The Dance View's choices: per sel, the remembered pick and the section taken."""
    seed, count, first = doc['seed'], doc['count'], doc['first']
    ncut, nstage = doc['cuts'], doc['stages']
    last = -1

    def rand():
        nonlocal seed
        seed = u32(seed * 1103515245 + 12345)
        return (seed >> 16) & 0x7FFF

    def pick(kind, i):
        n = ncut if kind == 'c' else nstage
        return '%s%d' % (kind, i) if 0 <= i < n else 'none'

    out = []
    for sel in doc['sels']:
        if sel == 0:
            last, got = -1, 'default'
        elif 1 <= sel <= 21:
            got = pick('c', sel - 1)
        elif 22 <= sel <= count + 21:
            got = pick('s', first + sel - 22)
        else:
            if last < 0:
                c = rand() % (count + 21)
            else:
                c = rand() % (count + 20)
                if c >= last:
                    c += 1
            last = c
            got = pick('c', c) if c <= 20 else pick('s', first + c - 21)
        out.append('%d %s' % (last, got))
    print('\n'.join(out))


def main():
    doc = json.load(sys.stdin)
    if doc['mode'] == 'dview':
        dview(doc)
        return
    if doc['mode'] == 'lists':
        print(write_list(GENERIC).hex())
        print(write_list(INTRO).hex())
        return
    for r in doc['rounds']:
        print('\n'.join(run(Round(r))))
        print('end')


main()
