# rules_reference.py -- a plain transcription of the battle's rules (beat clock and chart stream,
# pad history and step matching, the rules context with judging and scoring, the player turns
# and the CPU opponent) for checking the engine tick by tick. Written from the rules' own
# description with Python's unbounded integers; fields the engine stores in fixed widths are
# folded back to them where they are stored.
#
# Input (standard input, JSON): a list of rounds, each {late, chart, data, chars, seed, dancers,
# ai, mode, skip, pads}. Output: per round a line "round N", then one line per tick.
# Or an object {ladder: [...]} of story ladders and weighted orders (ladder_main), or
# {fx: [...]} of spark and ring effects (fx_main), answered one line per record.
import json
import math
import sys

M32 = 0xFFFFFFFF


def u32(v): return v & M32
def s32(v): v &= M32; return v - (1 << 32) if v & 0x80000000 else v
def u16(v): return v & 0xFFFF
def s16(v): v &= 0xFFFF; return v - 0x10000 if v & 0x8000 else v
def u8(v): return v & 0xFF
def div0(a, b):  # C's truncating division
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q
def rnd(x, n): return (x + n // 2) // n


# ---- Beat clock --------------------------------------------------------------------------------
class Clock:
    def __init__(self, header):
        self.tick = 0; self.phase = 0; self.loop = 0; self.threshold = 4; self.gate = False
        if header:
            self.start, self.total, self.beats = header
        else:
            self.start, self.total, self.beats = 0, 85, 4   # PAL default, 256 / 3

    def loop_ticks(self):
        if not self.loop: return 0
        return u32(rnd(self.loop * self.total, self.beats))

    def time(self, k):
        if self.beats == 0: return self.tick
        if self.loop and k >= self.loop:
            return u32(self.time(k % self.loop) + (k // self.loop) * self.loop_ticks())
        if k <= self.beats: return u32(self.start + rnd(k * self.total, self.beats))
        if k <= self.beats + 6:
            return u32(self.time(self.beats) + (k - self.beats) * u32(self.time(1) - self.time(0)))
        return 0

    def step(self):
        self.gate = False
        self.tick += 1
        if self.tick % 2: return False
        old = self.phase
        beat = self.phase
        while (self.loop or beat < self.beats) and self.tick >= self.time(beat):
            beat += 1
            self.phase = beat
        due = self.threshold
        if not self.loop and self.beats and self.beats < due < self.beats + 4: due = self.beats
        if (beat % 4 == 0 or (not self.loop and beat == self.beats)) and beat >= due:
            elapsed = u32(self.tick - self.time(beat - 1)) if beat else self.tick
            if elapsed >= 5:
                self.gate = True
                self.threshold = beat + 4
        return beat // 4 != old // 4


# ---- Chart stream ------------------------------------------------------------------------------
class Stream:
    def __init__(self, chart):
        self.chart = chart
        self.code = -1; self.level = 0; self.index = 0; self.beat = 0
        self.ended = False; self.edge = False
        self.countdown = (chart['packed'] & 0xFF) + 1 if chart else 0

    def advance(self):
        ch = self.chart
        self.beat += 1
        self.edge = False
        if self.countdown > 0:
            self.countdown -= 1
            if self.countdown != 0: return False
        codes = ch['codes'] if ch else []
        if self.index < len(codes):
            c = codes[self.index]
            self.code = self.level = c >> 8
            self.countdown = max(c & 0xFF, 1)
            self.index += 1
            self.edge = True
            return True
        self.code = -1; self.level = 0; self.ended = True; self.edge = True
        self.countdown = max(0, (ch['beats'] if ch else 0) - self.beat)
        return False


# ---- Pads --------------------------------------------------------------------------------------
PAD_BITS = [(0x10, 0x1000), (0x80, 0x2000), (0x20, 0x4000), (0x40, 0x8000), (0x08, 0x0800),
            (0x1000, 0x0100), (0x04, 0x0010), (0x02, 0x0020), (0x100, 0x0040), (0x01, 0x0080),
            (0x8000, 0x0001)]


def to_psx(bits):
    return sum(p for g, p in PAD_BITS if bits & g)


class History:
    def __init__(self):
        self.ring = [(0, 0, 0)] * 150   # (held, rise, fall)
        self.cursor = 0
        self.prev = 0

    def push(self, held):
        self.cursor = (self.cursor + 1) % 150
        self.ring[self.cursor] = (held, held & ~self.prev & 0xFFFF, self.prev & ~held & 0xFFFF)
        self.prev = held

    def back(self, n):
        return self.ring[(self.cursor - n) % 150]

    def progress(self, steps, frames):
        if frames <= 0: return 0
        frames = min(frames, 150)
        pos = 0
        for n in range(frames - 1, -1, -1):
            if pos >= len(steps): break
            held, rise, fall = self.back(n)
            edges = rise | fall
            if edges > 0x0FFF and (held & 0xF000) >> 8 == steps[pos]:
                pos += 1
            if pos < len(steps) and edges & 0xF0 and (held & 0xF0) >> 4 == steps[pos]:
                pos += 1
        return pos

    def find(self, match_set, slot_mask, face, frames):
        if match_set is None: return -1
        for s in range(10):
            slot = match_set[s]
            if not (slot_mask[s] & face) or slot is None: continue
            for steps, code in slot:
                if len(steps) and self.progress(steps, frames) >= len(steps):
                    return code
        return -1


# ---- Rules context -----------------------------------------------------------------------------
SPECIAL_DONE, RESET, SCORED, ATTACK_QUEUED, STEAL_PENDING, CHAIN_ACTIVE, HOLD_CLIP, WINDUP, REJECTED = \
    1, 2, 4, 8, 16, 32, 64, 128, 256
MOVE_ARMED = 2048
BG_BEAT, BG_CONFIRM, BG_EDGE, BG_END = 1, 2, 32, 64
EV_REACTION, EV_OVERTAKE, EV_COMBO, EV_HEAT, EV_VOICE, EV_LEAD = 1, 2, 3, 4, 5, 6


class Player:
    def __init__(self):
        self.last_move = 0; self.combo = 0; self.flags = 0; self.chain = 0; self.countdown = 0
        self.timing = 0; self.energy = 2; self.level = 0; self.attack_param = 0


def row_of(m):
    r = 1
    while r * (r + 1) // 2 < m: r += 1
    return r


def row_index(m):
    if 1 <= m <= 21: return m + row_of(m)
    if 22 <= m <= 28: return m + 7
    return -10


def level_info(m):
    if 1 <= m <= 28:
        r = row_of(m)
        return (r - 1) * 256 + (r * (r + 1) // 2 - m)
    if 29 <= m <= 36: return 0x723 - m
    return -1


def need(m): return level_info(m) & 0xFF


class Rules:
    def __init__(self, rnd_in, clock):
        self.d = rnd_in['data']
        self.late = rnd_in['late']
        self.chars = {int(k): v for k, v in rnd_in['chars'].items()}
        self.clock = clock
        self.ps = [Player(), Player()]
        self.score = [0, 0]; self.gauge = [0, 0]
        self.moveset = list(rnd_in['dancers'])
        self.active = 0; self.gate = 0; self.beat_counter = 0; self.countdown = 0; self.snapshot = 0
        self.ai = u8(rnd_in['ai']); self.ai_used = [0, 0]
        self.scan_frames = 10; self.skip = rnd_in['skip']
        t0, t3, t4 = clock.time(0), clock.time(3), clock.time(4)
        self.match_param = s32(t3 + div0(t4 - t3, 2) - t0)
        self.pad = [History(), History()]
        self.rng = rnd_in['seed'] or 1
        self.cmd = [[0, 0, 0, 0, 0], [0, 0, 0, 0, 0]]   # valid, start, anim, mask, len
        self.ev = []

    # the generator
    def rand(self):
        self.rng = u32(self.rng * 1103515245 + 12345)
        return (self.rng >> 16) & 0x7FFF

    def event(self, t, p, a):
        if len(self.ev) < 32: self.ev.append((t, p, a))

    def dancer(self, p):
        return self.moveset[p] if 0 <= self.moveset[p] <= 63 else 0

    def table(self, name, p):
        return self.d[name][self.dancer(p)]

    def confirm(self): return self.gate & BG_CONFIRM
    def turn(self): return (self.gate >> 2) & 3

    def to_beat(self, k):
        return s32(self.clock.time(u32(self.beat_counter + k)) - self.snapshot + 5)

    def reset(self, p):
        P = self.ps[p]
        P.combo = 0; P.last_move = 0; P.chain = 0
        P.flags = (P.flags & ~CHAIN_ACTIVE) | RESET

    def refuse(self, p):
        self.reset(p)
        self.ps[p].flags |= REJECTED
        if self.late: self.ps[p].flags |= MOVE_ARMED

    def housekeeping(self, p):
        P = self.ps[p]
        P.flags &= ~(RESET | SCORED | REJECTED)
        if self.gate & BG_EDGE:
            P.combo = 0; P.chain = 0; P.flags &= ~CHAIN_ACTIVE

    def refresh_level(self, p):
        for i in range(6, -1, -1):
            if self.gauge[p] >= self.d['level_thresh'][i]:
                self.ps[p].level = i
                return

    def start_clip(self, p, clip, mask, length):
        self.cmd[p] = [1, 1, clip, mask, length]

    def blend(self, p, limit=None):
        if limit is None:
            limit = 256 if self.ps[p].flags & HOLD_CLIP else 4096
        c = self.cmd[p]
        if c[0] and c[1]: c[3] = limit
        else: self.cmd[p] = [1, 0, 0, limit, 0]

    def miss_clip(self, p, length):
        self.ps[p].flags |= HOLD_CLIP
        clip = self.table('idle_anim', p)[self.rand() & 7]
        self.start_clip(p, clip, 512, length)

    def add_score(self, p, pts):
        before, other = self.score[p], self.score[1 - p]
        self.score[p] = s32(self.score[p] + pts)
        if before < other and self.score[p] > other: self.event(EV_OVERTAKE, p, 0)

    def combo_up(self, p, nd):
        P = self.ps[p]
        P.combo = s16(P.combo + 1)

    def combo_events(self, p, nd):
        c = self.ps[p].combo
        if c > 2: self.event(EV_COMBO, p, c + 1)
        if c > 6:
            self.event(EV_HEAT, p, 0)
            self.event(EV_REACTION, p, self.d['combo_effect'][nd])

    def score_plain(self, p, code):
        r = self.rand()
        ch = self.chars.get(self.dancer(p))
        if ch is not None and 0 <= ch['signature_row'] < 5 and r % 10 == 0 and code in self.d['signature'][ch['signature_row']]:
            self.event(EV_REACTION, p, 25)
        P = self.ps[p]
        P.flags |= SCORED
        mult = max(P.combo, 1)
        enth, score = self.d['move'][code]
        self.score[p] = s32(self.score[p] + score * mult)
        self.gauge[p] = s32(self.gauge[p] + (mult // 2 + 1) * enth * 256)

    # out of the player's own turn
    def move_result(self, p, code):
        P = self.ps[p]
        if P.flags & (SPECIAL_DONE | WINDUP) or code == -1:
            code = -1
        elif 110 <= code <= 119:
            cost = code - 109
            if P.energy < cost:
                self.reset(p); code = -1
            elif self.countdown >= 5:
                P.energy -= cost; P.countdown = 3
                P.flags |= SCORED | ATTACK_QUEUED
                P.attack_param = s16(self.moveset[p])
            else:
                self.refuse(p); code = -1
        elif code == 170:
            P.flags |= SCORED
        elif 1 <= code <= 35:
            nd = need(code)
            m = P.last_move
            e = row_index(m)
            special = code >= 29
            if nd > P.level:
                self.reset(p); code = -1
            elif 1 <= m <= 21:
                if special:
                    self.reset(p); code = -1
                else:
                    if code == e or code == e + 1:
                        self.combo_up(p, nd); self.combo_events(p, nd)
                    else:
                        P.combo = 0
                    self.score_plain(p, code)
            elif 22 <= m <= 28:
                if not special:
                    P.combo = 0
                    self.score_plain(p, code)
                elif code != e:
                    self.reset(p); code = -1
                else:
                    self.combo_up(p, nd)
                    if self.countdown < 5:
                        self.refuse(p); code = -1
                    else:
                        self.event(EV_VOICE, p, 0)
                        P.flags |= SPECIAL_DONE
                        self.combo_events(p, nd)
                        self.score_plain(p, code)
            else:
                if special:
                    self.reset(p); code = -1
                else:
                    P.combo = 0
                    self.score_plain(p, code)
        else:
            self.reset(p); code = -1
        # the dancer command
        if not self.confirm():
            self.blend(p); return
        if P.flags & STEAL_PENDING:
            a = P.attack_param if 0 <= P.attack_param <= 63 else 0
            ch = self.chars.get(a)
            att = self.d['attack_anim'][a]
            clip = ch['steal_clip'] if ch is not None and ch['steal_clip'] >= 0 else att[0]
            if att[1] != 0xFF: self.event(EV_COMBO, p, att[1])
            self.start_clip(p, clip, 4096, self.to_beat(7))
            P.last_move = u16(clip)
        elif code != -1:
            self.start_clip(p, code, 4096, self.to_beat(7 if P.flags & SPECIAL_DONE else 3))
            if code not in (170, 110): P.last_move = u16(code)
        elif P.flags & SPECIAL_DONE:
            P.flags &= ~SPECIAL_DONE
            self.blend(p)
        elif not P.flags & WINDUP:
            length = self.to_beat(3)
            if not P.flags & MOVE_ARMED: self.start_clip(p, 0, 4096, length)
            elif P.flags & REJECTED: self.start_clip(p, 124, 4096, length)
            else: self.miss_clip(p, length)
        else:
            self.blend(p)

    # in the player's own turn
    def active_turn(self, p, code):
        P = self.ps[p]
        t = div0(code, 10) - 5
        s = code - div0(code, 10) * 10
        ok = False
        if P.flags & CHAIN_ACTIVE:
            if code == P.chain + 1 and 0 <= t <= 2 and s <= 3:
                ok = True
                P.chain = u16(code); P.flags |= SCORED
                P.combo = s16(P.combo + 1)
                if P.combo >= 3:
                    self.event(EV_REACTION, p, self.d['combo_effect'][2 * (9 - code // 10)])
                    self.event(EV_COMBO, p, P.combo + 5)
                    self.event(EV_HEAT, p, 0)
                elif P.combo == 2:
                    self.event(EV_COMBO, p, 7)
                mult = P.combo
        elif s == 0 and 0 <= t <= 2:
            ok = True
            P.chain = u16(code); P.flags |= SCORED | CHAIN_ACTIVE
            mult = max(P.combo, 1)
        if ok:
            enth, score = self.table('set', p)[t * 4 + s]
            self.add_score(p, mult * score)
            self.gauge[p] = s32(self.gauge[p] + enth * (div0(mult, 2) + 1) * 256)
            if self.confirm() and not P.flags & WINDUP:
                if s == 0:
                    room = self.countdown + 3
                    if room >= 16: clip, to = code + 2, 15
                    elif 8 <= room <= 11: clip, to = code + 1, 7
                    else: clip, to = code, 3
                    self.start_clip(p, clip, 4096, self.to_beat(to))
                    P.last_move = clip
                    return
                if s == 1 and P.last_move % 10 == 0:
                    self.start_clip(p, code, 4096, self.to_beat(7))
                    P.last_move = code
                    return
            self.blend(p)
            return
        if not self.confirm(): self.blend(p); return
        if P.flags & WINDUP: self.blend(p, 4096); return
        self.reset(p)
        if P.flags & MOVE_ARMED: self.miss_clip(p, self.to_beat(3))
        else: self.start_clip(p, 0, 4096, self.to_beat(3))

    def promote(self):
        if self.confirm():
            snap = [(P.flags, P.countdown, P.attack_param) for P in self.ps]
            for p in (0, 1):
                if snap[p][0] & ATTACK_QUEUED:
                    self.ps[p].flags &= ~ATTACK_QUEUED
                    v = self.ps[p if self.self_attack else 1 - p]
                    v.flags |= STEAL_PENDING
                    v.countdown = snap[p][1]
                    v.attack_param = snap[p][2]
        if self.gate & BG_EDGE:
            t = self.turn()
            leads = 1 if t in (1, 2) and self.score[t - 1] > self.score[2 - t] else 0
            self.event(EV_LEAD, t, leads)

    def transfer(self):
        g1 = self.gauge[1]
        for p in (0, 1):
            if not self.ps[p].flags & STEAL_PENDING: continue
            self.ps[p].flags &= ~STEAL_PENDING
            g = self.gauge[0] if p == 0 else g1
            if g >= 2:
                share = div0(g * 4, 5)
                self.gauge[p] = s32(self.gauge[p] - share)
                self.gauge[1 - p] = s32(self.gauge[1 - p] + share)

    def scan_press(self, p, match_set):
        if self.scan_frames <= 0: return -1
        h = self.pad[p]
        for i in range(self.scan_frames):
            held, rise, fall = h.back(self.skip + i)
            if rise & 0xF0:
                self.ps[p].flags |= MOVE_ARMED
                self.ps[p].timing = abs(i - 5)
                return h.find(match_set, self.d['slot_mask'], (held & 0xF0) >> 4, self.skip + self.match_param)
        return -1

    # ---- turns ----
    def steal(self, p, code, reaction):
        P = self.ps[p]
        if not P.flags & STEAL_PENDING: return code
        if code == 170:
            P.flags &= ~STEAL_PENDING; P.countdown = 0
            return code
        P.countdown = s16(P.countdown - 1)
        P.flags |= WINDUP
        self.event(EV_REACTION, p, reaction)
        return -1

    def windup(self, p, voice):
        P = self.ps[p]
        if voice and P.countdown == 1: self.event(EV_VOICE, p, 0)
        if P.countdown - 1 > 0: P.countdown -= 1
        else:
            P.flags &= ~WINDUP; P.countdown = 0

    def result(self, p, code, voice):
        if self.turn() == p + 1:
            self.active_turn(p, code)
            if voice and self.gate & BG_EDGE: self.event(EV_VOICE, p, 0)
        else:
            self.move_result(p, code)

    def penalty(self, p):
        self.reset(p)
        g = self.gauge[p]
        self.gauge[p] = s32(g - div0(g, 5)) if self.ps[p].flags & MOVE_ARMED else s32(g - 768)

    def human(self, p):
        P = self.ps[p]
        self.housekeeping(p); self.refresh_level(p)
        t = self.turn()
        if t == p + 1: P.flags &= ~STEAL_PENDING
        code = -1
        if self.confirm():
            P.flags &= ~(HOLD_CLIP | MOVE_ARMED); P.timing = 0
            if P.flags & SPECIAL_DONE:
                P.flags &= ~(HOLD_CLIP | STEAL_PENDING | MOVE_ARMED)
            elif P.flags & WINDUP:
                self.windup(p, True)
            else:
                lists = None
                if t == 0: lists = self.d['free_lists']
                elif t == p + 1: lists = self.d['turn_lists']
                if lists is not None:
                    code = self.scan_press(p, lists[self.dancer(p)])
                    code = self.steal(p, code, 22)
                    if code == -1:
                        self.penalty(p)
                        if P.flags & MOVE_ARMED and not P.flags & WINDUP and self.rand() % 3 == 0:
                            self.event(EV_REACTION, p, 21)
        self.result(p, code, True)

    def pace(self, p, L):
        return div0(s32(self.score[p] * 4096), (L + 1) * 1000)

    def easy(self, p):
        if self.ai_used[p] & 1 or self.ps[p].energy <= 0: return -1
        r = self.rand()
        A = self.ps[self.active & 1]
        if r % 2 == 0 and need(A.last_move) > 1 and A.combo > 3:
            self.ai_used[p] |= 1
            return 110
        return -1

    def hard(self, p):
        if self.ps[p].energy <= 0: return -1
        r = self.rand()
        a = self.active & 1
        if need(self.ps[a].last_move) > 2 and r % 2 == 0 and self.score[p] < self.score[a]: return 110
        return -1

    def decide(self, p):
        P = self.ps[p]
        L = self.ai
        if P.flags & STEAL_PENDING:
            if P.combo > 4:
                self.ai = u8(L + 1)
            else:
                chance = 10 if L < 30 else 25 if L < 50 else 35 if L < 80 else 0
                if self.rand() % 100 < chance: return 170
                self.ai = u8(self.ai + 1)
        if (self.easy(p) if L < 50 else self.hard(p)) == 110: return 110
        if div0(L, 10) < P.combo:
            if self.rand() % 3 != 0:
                P.flags |= MOVE_ARMED
                return -1
            return self.rand() % 3 + 1
        x = self.pace(p, L)
        e = row_index(P.last_move)
        if e < 0: e = 1
        plain = e + 1 if need(e) > P.level else e
        if x <= 3071:
            self.rand(); return plain
        r = self.rand()
        if x <= 4095: return plain if r % 2 else e + 1
        return -1 if r % 10 == 0 else max(e, 0) + 1

    def cont(self, p):
        P = self.ps[p]
        L = self.ai
        code = 60 if self.pace(p, L) <= 2047 else 70
        if self.rand() % 20 == 0: code = 50
        if P.flags & CHAIN_ACTIVE: code = P.chain + 1
        if L > 50: return code
        return -1 if self.rand() % 20 == 0 else code

    def cpu(self, p):
        P = self.ps[p]
        self.housekeeping(p); self.refresh_level(p)
        t = self.turn()
        code = -1
        if self.confirm():
            P.timing = 0; P.flags &= ~(HOLD_CLIP | MOVE_ARMED)
            if P.flags & SPECIAL_DONE:
                P.flags &= ~(HOLD_CLIP | STEAL_PENDING | MOVE_ARMED)
            elif P.flags & WINDUP:
                if P.countdown - 1 > 0: P.countdown -= 1
                else:
                    P.countdown = 0; P.flags &= ~(WINDUP | HOLD_CLIP | MOVE_ARMED)
            elif t not in (0, p + 1):
                self.move_result(p, -1); return
            else:
                code = self.cont(p) if t == p + 1 else self.decide(p)
                code = self.steal(p, code, 33)
                if code == -1: self.penalty(p)
        if t == p + 1: self.active_turn(p, code)
        else: self.move_result(p, code)


def line(clock, R, events):
    out = [clock.tick, clock.phase, R.gate, R.rng, R.ai]
    for p in (0, 1):
        P = R.ps[p]
        out += [R.score[p], R.gauge[p], P.combo, u16(P.flags), P.last_move, P.chain, P.countdown, P.timing,
                P.energy, P.level, P.attack_param] + R.cmd[p]
    return ' '.join(str(v) for v in out) + ' |' + ''.join(' %d:%d:%d' % e for e in events)


def run(rd):
    ch = rd['chart']
    clock = Clock((ch['start'], ch['total'], ch['beats']) if ch else None)
    stream = Stream(ch)
    R = Rules(rd, clock)
    R.self_attack = False
    seen = 0
    ended = False
    out = []
    for pad0, pad1 in rd['pads']:
        clock.step()
        if ended:
            R.gate = 0; R.snapshot = clock.tick
            out.append(line(clock, R, []))
            continue
        beat = edge = False
        while seen < clock.phase:
            seen += 1; beat = True
            stream.advance()
            edge = edge or stream.edge
        gate = (BG_BEAT if beat else 0) | (BG_EDGE if edge else 0) | ((stream.level & 3) << 2)
        if clock.gate:
            gate |= BG_CONFIRM | (BG_END if clock.phase >= clock.beats else 0)
        R.gate = gate; R.beat_counter = clock.phase; R.countdown = stream.countdown; R.snapshot = clock.tick
        R.pad[0].push(to_psx(pad0))
        if rd['mode'] == 'versus':
            R.pad[1].push(to_psx(pad1))
            R.promote(); R.human(0); R.human(1)
        elif rd['mode'] == 'demo':
            R.promote(); R.cpu(0); R.cpu(1)
        else:
            R.promote(); R.human(0); R.cpu(1)
        R.transfer()
        events, R.ev = R.ev, []
        if clock.tick % 2 == 0:
            for c in R.cmd: c[0] = 0
        R.gauge = [min(max(g, 0), 25600) for g in R.gauge]
        out.append(line(clock, R, events))
        if gate & BG_END: ended = True
    return out


# ---- The story ladder, without content: a dancer's home stage, a stage's base and a stage's
# dancer are the number itself for 0..11, none otherwise; no dancer has a mirror.

class Rng:
    def __init__(self, seed): self.s = u32(seed)
    def rand(self):
        self.s = u32(self.s * 1103515245 + 12345)
        return (self.s >> 16) & 0x7FFF


def home(i): return i if 0 <= i <= 11 else -1
def start_level(d): return 20 if d == 1 else 50 if d == 2 else 0
def clamp_level(d, v):
    if d == 1: return min(max(v, 20), 70)
    if d == 2: return min(max(v, 50), 99)
    if d == 0: return min(v, 40)
    return v
PATTERN = {1: 5, 2: -4, 3: 7, 10: 7, 4: -5}


def level_at(d, column, score):
    lvl = clamp_level(d, u8(start_level(d)))
    for k in range(1, column + 1):
        lvl = clamp_level(d, u8(lvl + div0(score, 15000) + PATTERN.get(k - 1, 0)))
    return lvl


def row_used(D, row): return row if D['len'][row] else 0


class Ladder:
    def __init__(self, D, rng, d, hd):
        self.D = D; self.row = rng.rand() % 4; self.cursor = 0; self.len = 0
        self.ai = start_level(d); self.d = d; self.moveset = [hd, 0]; self.stage = 0

    def peek(self):
        if not 0 <= self.cursor < 12: return -1
        r = row_used(self.D, self.row)
        return self.D['rows'][r][self.cursor] if self.cursor < self.D['len'][r] else -1

    def opponent(self):
        o = self.peek()
        if o < 0: return -1
        self.len = self.D['len'][row_used(self.D, self.row)]
        v = home(o); b = home(v)
        self.stage = b if b >= 0 else v
        self.moveset[1] = o
        return o

    def round_end(self, ahead, score):
        if not ahead: return 0
        won = self.cursor; self.cursor += 1
        self.ai = u8(self.ai + div0(score, 15000) + PATTERN.get(won, 0))
        if self.len == 0:
            if 1 <= won <= 4 or won == 10: return 1
            return 2 if self.cursor >= 12 else 1
        return 2 if self.cursor >= self.len else 1


def story_level(D, d, dancer, score):
    ls = [level_at(d, c, score) for r in range(4) for c in range(D['len'][r]) if D['rows'][r][c] == dancer]
    if not ls: return clamp_level(d, start_level(d))
    return clamp_level(d, u8((sum(ls) + len(ls) // 2) // len(ls)))


def weighted_order(D, place, spread, rng):
    boss = D['rows'][0][D['len'][0] - 1] if D['len'][0] else -1
    seen = []; keyed = []
    for r in range(4):
        for c in range(D['len'][r]):
            i = D['rows'][r][c]
            if i >= 64 or i == boss or i in seen: continue
            seen.append(i)
            keyed.append((i, place[i] + spread * (2.0 * rng.rand() / 32767.0 - 1.0)))
    keyed.sort(key=lambda k: k[1])
    order = [k[0] for k in keyed[:11]]
    if boss >= 0: order.append(boss)
    return order


def weighted_venues(order, custom, weight, rng):
    venue = [-1] * 12
    rounds = min(len(order), 12) - 1
    if rounds < 0: return venue
    a = min(len(custom), 21)
    keys = []
    for i in range(rounds + a):
        k = math.log((rng.rand() + 1) / 32769.0)
        keys.append((i, k / weight if i >= rounds else k))
    keys.sort(key=lambda k: -k[1])
    taken = [False] * a
    for i, _ in keys[:rounds]:
        if i >= rounds: taken[i - rounds] = True
    for j in range(a):
        if not taken[j]: continue
        h = home(custom[j])
        for i in range(rounds):
            if venue[i] < 0 and h >= 0 and order[i] == h:
                venue[i] = custom[j]; taken[j] = False; break
    for j in range(a):
        if not taken[j]: continue
        free = [i for i in range(rounds) if venue[i] < 0]
        if not free: break
        venue[free[rng.rand() % len(free)]] = custom[j]
    return venue


def story_level_weighted(D, d, dancer, score, place, spread, samples):
    rng = Rng(24301); ls = []
    for _ in range(samples):
        order = weighted_order(D, place, spread, rng)
        ls += [level_at(d, c, score) for c, o in enumerate(order) if o == dancer]
    if not ls: return level_at(d, 0, score)
    return clamp_level(d, u8((sum(ls) + len(ls) // 2) // len(ls)))


def ladder_main(cases):
    out = []
    for c in cases:
        D = c['data']; rng = Rng(c['seed']); d = c['difficulty']
        L = Ladder(D, rng, d, c['dancer'])
        out.append('walk row %d ai %d' % (L.row, L.ai))
        for ahead, score in c['rounds']:
            o = L.opponent()
            res = L.round_end(ahead, score)
            out.append('round %d stage %d len %d res %d cursor %d ai %d' % (o, L.stage, L.len, res, L.cursor, L.ai))
            if res != 1: break
        order = weighted_order(D, c['place'], c['spread'], rng)
        venue = weighted_venues(order, c['custom'], c['weight'], rng)
        out.append('order %s venue %s rng %d' % (order, venue, rng.s))
        for dancer in range(13):
            out.append('level %d story %d weighted %d' % (dancer, story_level(D, d, dancer, c['score']),
                       story_level_weighted(D, d, dancer, c['score'], c['place'], c['spread'], 16)))
    return out


# ---- Spark and ring effects ------------------------------------------------------------------------
# One effect as a dict of plain fields; angles are 4096 a turn on the quarter-wave sine table.

def make_sin_table():
    return [int(math.floor(4096 * math.sin(i * 2 * math.pi / 4096) + 0.5)) for i in range(1024)]
SIN_T = None


def fsin(a):
    i = a & 1023
    v = SIN_T[i] if not a & 1024 else (4096 if i == 0 else SIN_T[1024 - i])
    return -v if a & 2048 else v
def fcos(a): return fsin(a + 1024)
def rot(t, r): return (t * r) >> 12


CELL0 = (96, 64, 32, 24)
CELLS7 = [(24, 72, 24, 24), (48, 72, 24, 24), (72, 72, 24, 24), (0, 88, 24, 24), (0, 96, 24, 32), (24, 96, 24, 32),
          (72, 96, 16, 32), (0, 112, 24, 24)]
STAR = (88, 96, 48, 48)
CLUT_CYCLE = [8, 9, 10, 11, 10, 9]
FIFTH = [819, 1638, 2457, 3276, 4095]; AXIS = [0, 1024, 2048, 3072]; DIAG = [512, 1536, 2560, 3584]


def exch(t, i, j):
    t = list(t); t[i], t[j] = t[j], t[i]; return t


class Spark:
    def __init__(self): self.bright = 0; self.radius = 0; self.angle = 0; self.spin_off = 0; self.peaked = 0; self.size = 0; self.delay = 0


class Fx:
    def __init__(self, c, rng):
        self.rng = rng; self.kind = c['kind']; self.root = list(c['root']); self.intensity = c['intensity']
        self.couple = c['couple']; self.special = c['special']; self.head = c['head']
        self.sp = [Spark() for _ in range(9)]
        self.red = self.green = self.blue = 0; self.radius = 0; self.pulse = 0; self.size = 0; self.falling = 0
        self.stage = 0; self.count = 0; self.timer = 0; self.stage_timer = 0; self.stage2_timer = 0
        self.flash = 0   # the brightness of kind 8's central flash
        self.cue = 0; self.cue_wait = 0
        self.rise = []; self.first = self.rcount = self.rtimer = 0; self.variant = 0
        k = self.kind
        if k not in (1, 2, 3, 4, 5, 6, 7, 8, 102): self.kind = 0; return
        r = rng.rand
        if k == 1:
            c0 = self.centre_orbit()
            self.rise = [dict(pos=list(c0), shade=128, radius=200, age=0, tick=0, index=j, size=20 if j % 2 == 0 else 40,
                              blend=0, frame=0, angle=512 * j) for j in range(8)]
        elif k in (2, 102):
            self.variant = 7 if k == 102 else 0
            for j in range(8):
                self.rise.append(dict(pos=[0, 0, 0], shade=128, radius=0, age=0, tick=0, index=j, size=40, blend=0,
                                      frame=r() % 8, angle=4096 if j % 2 == 0 else 0))
        elif k == 3: self.red = 255; self.size = 20
        elif k == 4: self.radius = self.intensity * 300
        elif k == 5: self.spark_init(5); self.radius = self.intensity * 400
        else:
            r1 = r() % 4; r2 = r() % 4; r3 = r(); r4 = r()
            n = 4 if k == 6 else 8
            for i in range(1, n + 1):
                s = self.sp[i]
                s.bright = 128; s.size = 160 if k == 8 else 128
                s.spin_off = (16384 - r()) >> 7; s.delay = r() % 10
                if k == 6: s.radius = 840; s.angle = exch(DIAG, r1, r2)[i - 1]
                elif i <= 4: s.radius = 840 if k == 7 else 1160; s.angle = exch(AXIS, r1, r2)[i - 1]
                else: s.radius = 1160 if k == 7 else 1320; s.angle = exch(DIAG, r3 % 4, r4 % 4)[i - 5]
            self.radius = self.intensity * (500 if k == 6 else 600)
        if 4 <= k <= 8:
            self.red = self.green = self.blue = 0; self.falling = 0; self.stage = 0; self.timer = 0; self.count = 2

    def centre_orbit(self):
        return list(self.head) if self.head else [self.root[0], self.root[1] + 696, self.root[2]]

    def cx(self):
        s = -1 if self.couple == 1 else 1 if self.couple == 2 else 0
        return self.root[0] + (32 if self.special else 256) * s

    def spark_init(self, last):
        r = self.rng.rand
        r1 = r() % 4; r2 = r() % 4; r3 = r(); r4 = r() % 4
        if last == 5:
            t = exch(FIFTH, r1, r2)
            for i in range(1, 6): self.sp[i].radius = 640; self.sp[i].angle = t[i - 1]; self.sp[i].delay = r() % 10 + 2
        else:
            a = exch(AXIS, r1, r2); d = exch(DIAG, r3 % 4, r4)
            for i in range(1, 9):
                self.sp[i].radius = 640 if i <= 4 else 800
                self.sp[i].angle = a[i - 1] if i <= 4 else d[i - 5]
                self.sp[i].delay = r() % 10
        for i in range(1, last + 1): self.sp[i].bright = 0; self.sp[i].peaked = 0; self.sp[i].size = 0
        self.timer = 0; self.count = 2

    def spark_sprite(self, s):
        a = s.angle + s.spin_off
        return [self.cx() + rot(fcos(a), s.radius), self.root[1] + rot(fsin(a), s.radius), self.root[2], s.bright, s.size,
                STAR, 6, 2, [0, 0, 0], 0]

    def spawn(self, dt, most):
        self.timer += dt
        if 1 <= self.count < most and self.timer > self.sp[self.count].delay:
            self.timer = 0; self.count += 1

    def burst_stage0(self, dt, rs, ss, out):
        for s in self.sp[1:self.count]:
            s.radius = max(0, s.radius - dt * rs); s.size = max(0, s.size - dt * ss); s.bright -= 3 * dt
            if s.bright < 0:
                s.bright = 0
                if self.sp[8].bright == 0: self.stage = 1; self.stage_timer = 0
        self.spawn(dt, 9)
        for s in self.sp[1:self.count]: out.append(self.spark_sprite(s))

    def spark_fade(self, last, dt, out):
        self.spawn(dt, last + 1)
        for s in self.sp[1:self.count]:
            if not s.peaked:
                s.size += 4 * dt; s.bright += 8 * dt
                if s.bright >= 128: s.bright = 128; s.peaked = 1
            else:
                s.size -= 4 * dt; s.bright -= 8 * dt
            out.append(self.spark_sprite(s))
        if self.sp[last].bright < 0: self.kind = 0

    def step(self, dt):
        out = []; k = self.kind; d = dt
        if k == 1:
            d = dt or 2
            c = self.centre_orbit()
            self.rtimer += d
            if self.cue_wait < 1: self.cue = 14; self.cue_wait = 16
            else: self.cue = 0; self.cue_wait -= d
            for j, R in enumerate(self.rise):
                old = list(R['pos'])
                R['angle'] += 22 * d
                if R['angle'] >= 4096: R['angle'] -= 4096
                R['radius'] += 4 * d; R['age'] += d; R['tick'] += d
                if j % 2 == 0:
                    R['size'] += 2 * d; R['frame'] = (R['age'] // 8) & 1
                else:
                    R['size'] += 4 * d if (R['age'] // 26) % 2 == 0 else -2 * d
                    if R['tick'] > 10:
                        R['tick'] = 0; R['frame'] += 1
                        if R['frame'] == 6: R['frame'] = 0
                if R['age'] >= 81: R['blend'] = 2; R['shade'] = max(0, R['shade'] - 4 * d)
                R['pos'] = [c[0] + rot(fsin(R['angle']), R['radius']), c[1], c[2] - rot(fcos(R['angle']), R['radius'])]
                if j % 2 == 0: cell = (R['frame'] * 16 + 40, 56, 16, 16); row = 6; mv = [old[i] - R['pos'][i] for i in range(3)]
                else: cell = (72, 56, 16, 16); row = CLUT_CYCLE[R['frame']]; mv = [0, 0, 0]
                out.append(R['pos'] + [R['shade'], R['size'], cell, row, R['blend'], mv, 1])
                if R['age'] >= 25: out.append(R['pos'] + [R['shade'], R['size'], cell, 13, 3, mv, 1])
            if self.rise[7]['shade'] == 0: self.kind = 0
        elif k in (2, 102):
            for j in range(self.first, min(self.rcount, 8)):
                if len(out) > 16: break
                R = self.rise[j]
                R['age'] += d; R['tick'] += d
                if R['tick'] > 8:
                    R['frame'] += 1
                    if R['frame'] == 8: R['frame'] = 0; R['tick'] = 0
                R['size'] += (4 if self.variant == 7 else 2) * d
                R['angle'] += (-100 if R['index'] % 2 == 0 else 100) * d
                if R['angle'] < 0: R['angle'] += 4096
                if R['angle'] > 4096: R['angle'] -= 4096
                R['radius'] += 16 * d
                if R['age'] >= 31:
                    R['blend'] = 2; R['shade'] -= 8 * d
                    if R['shade'] < 0: R['shade'] = 0; self.first = R['index'] + 1
                R['pos'] = [self.root[0] + rot(fsin(R['angle']), R['radius']), R['pos'][1] + 32 * d,
                            self.root[2] - rot(fcos(R['angle']), R['radius'])]
                cell = CELL0 if self.variant == 0 else CELLS7[R['frame'] & 7]
                out.append(R['pos'] + [R['shade'], R['size'], cell, self.variant, R['blend'], [0, 0, 0], 1])
                if R['age'] >= 25: out.append(R['pos'] + [R['index'] // 2, R['size'], cell, 13, 3, [0, 0, 0], 1])
            self.rtimer += d
            self.rcount = 8 if self.rtimer >= 54 else self.rtimer // 6
            if self.first >= 8: self.kind = 0
        elif k == 3:
            self.size += 50 * d; self.red -= 16 * d
            if self.red < 0: self.red = 0; self.kind = 0
            out.append([self.cx(), self.root[1], self.root[2], self.red, self.size, (0, 72, 16, 16), 12, 2, [0, 0, 0], 1])
        elif k == 4:
            if not self.falling:
                self.green = min(16, self.green + 2 * d); self.red += 32 * d
                if self.red > 255: self.red = 255; self.falling = 1
            else:
                self.pulse += d
                if self.pulse > 4: self.green = max(0, self.green - d); self.pulse = 0
                self.red -= 4 * d
                if self.red < 0: self.kind = 0
        elif k == 5:
            if not self.falling:
                self.red = min(255, self.red + 24 * d); self.blue += 24 * d
                if self.blue > 255: self.blue = 255; self.falling = 1
            else:
                self.red = max(0, self.red - 4 * d); self.blue -= 4 * d
                if self.blue < 0: self.falling = 0
            self.spark_fade(5, d, out)
        elif k == 6:
            if not self.falling:
                self.green = min(64, self.green + 6 * d); self.blue += 24 * d
                if self.blue > 255: self.falling = 1
            else:
                self.green = max(0, self.green - d); self.blue -= 3 * d
                if self.blue < 0: self.kind = 0
            for s in self.sp[1:self.count]:
                s.radius = max(0, s.radius - 24 * d); s.bright = max(0, s.bright - 3 * d); s.size = max(0, s.size - 4 * d)
                out.append(self.spark_sprite(s))
            self.spawn(d, 5)
        elif k == 7:
            if not self.falling:
                self.green = min(255, self.green + 16 * d)
                if self.green >= 255: self.falling = 1
            else: self.green = max(0, self.green - 3 * d)
            if self.stage == 0: self.burst_stage0(d, 40, 3, out)
            else:
                if self.stage_timer == 0: self.spark_init(5)
                self.spark_fade(5, d, out); self.stage_timer += d
        elif k == 8:
            if not self.falling:
                self.red = min(255, self.red + 16 * d); self.green += 16 * d
                if self.green > 255: self.falling = 1
            else: self.red = max(0, self.red - 6 * d); self.green = max(0, self.green - 6 * d)
            s1 = self.sp[1]   # the central flash shares spark 1's offset (its peaked flag) and size
            if self.stage == 0:
                self.burst_stage0(d, 48, 4, out)
                if self.stage == 1: self.flash = 0; s1.spin_off = 0; s1.size = 0
            elif self.stage == 1:
                if not s1.spin_off:
                    self.flash += 8 * d; s1.size += 32 * d
                    if self.flash >= 128: self.flash = 128; s1.spin_off = 1
                else:
                    self.flash -= 8 * d; s1.size -= 32 * d
                    if self.flash < 0: self.stage = 2; self.stage2_timer = 0
                out.append([self.cx(), self.root[1], self.root[2], self.flash, s1.size, STAR, 6, 2, [0, 0, 0], 0])
            else:
                if self.stage2_timer == 0: self.spark_init(8)
                self.spark_fade(8, d, out); self.stage2_timer += d
        return out[:18]

    def ring(self):
        if not 4 <= self.kind <= 8: return None
        return [self.cx(), self.root[1], self.root[2], self.radius, self.red, self.green, self.blue]


def fx_main(cases):
    global SIN_T
    SIN_T = make_sin_table()
    out = []
    for c in cases:
        rng = Rng(c['seed'])
        f = Fx(c, rng)
        out.append('start %d active %d rng %d' % (c['kind'], 1 if f.kind else 0, rng.s))
        for step in range(c['steps']):
            if not f.kind: break
            sprites = f.step(c['dt'])
            ring = f.ring()
            parts = []
            for sp in sprites:
                x, y, z, br, sc, cell, row, blend, mv, pal = sp
                parts.append('%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d' % (x, y, z, br, sc, cell[0], cell[1], cell[2], cell[3],
                                                                             row, blend, mv[0], mv[1], mv[2], pal))
            out.append('step %d cue %d rng %d ring %s sprites %s' % (step, f.cue, rng.s,
                       ','.join(str(v) for v in ring) if ring else '-', ' '.join(parts)))
    return out


def main():
    rounds = json.load(sys.stdin)
    w = sys.stdout.write
    if isinstance(rounds, dict):
        if 'ladder' in rounds:
            for ln in ladder_main(rounds['ladder']): w(ln + '\n')
        if 'fx' in rounds:
            for ln in fx_main(rounds['fx']): w(ln + '\n')
        return
    for i, rd in enumerate(rounds):
        w('round %d\n' % i)
        for ln in run(rd): w(ln + '\n')


main()
