# tick_reference.py -- a plain transcription of a whole battle round tick by tick: the round's
# state machine (intro, judgement per mode, events, dancer commands, MISS banners, song end,
# result, continue countdown, fever finale, practice), the dancers' clip timing (natural,
# stretched through sync frames, pairs, fades, the end of a clip) and their placement (anchor,
# pull toward home, blended position), and the crowd ambience. Read after rules_reference.py,
# whose clock, stream, rules, ladder and effects it uses.
#
# Input (standard input, JSON): a list of round starts, each {late, mode, clock, chart, data,
# chars, moves, clips, seed, dancers, ai, skip, level, ladder, loss_prompt, no_finale, pads}.
# Output: per round a line "round N", then one line per tick until the round is done.
import struct

ONE = 1 << 28
PLAY, SONG_END, RESULT, DONE = 0, 1, 2, 3
LOST, NEXT, CLEARED, RETRY = 0, 1, 2, 3
WAIT_ID, READY_ID, WAIT_SLOT = 106, 105, 60
AHEAD = 512
PAD_START, PAD_CROSS = 0x8, 0x100
FINALE_SKIP = 0x10F
REACTION_NONE = 65535


def f32(x): return struct.unpack('f', struct.pack('f', x))[0]
def clamp(v, lo, hi): return max(lo, min(hi, v))
def clamp16(v): return clamp(v, -32768, 32767)


class Dancer:
    def __init__(self):
        self.anim = 0; self.clip = 0; self.start = 0; self.length = 0; self.looping = False; self.direct = False
        self.finished = False; self.blend = 0; self.blend_start = 0; self.blend_step = 0; self.cap = 0
        self.pair = -1; self.pending = 0; self.xform = [0, 0, 0]; self.pos = [0, 0, 0]; self.home = [0, 0, 0]
        self.radius = 0; self.radius2 = 0; self.scale = 128; self.scale_z = 0; self.root_start = 0; self.root_kf = 0
        self.placed = False; self.links = 0


class Ambience:
    def __init__(self):
        self.mode = -1; self.tick = 0; self.len = 0; self.target = self.cur = self.frm = self.floor = 7

    def ramp(self, mode, frames, target, floor):
        self.mode = mode; self.target = u8(target); self.floor = u8(floor); self.tick = 0; self.len = s16(frames)
        self.frm = self.cur

    def swell(self, frames, target, floor): self.ramp(0, frames, target, floor)
    def rise(self, frames, target): self.ramp(1, frames, target, 0)
    def fall(self, frames, target): self.ramp(2, frames, target, 0)

    def update(self):
        if self.mode < 0: return -1
        self.tick += 1
        if self.len <= 0 or self.tick > self.len:
            self.mode = -1
            return -1
        t, n, half = self.tick, self.len, self.len // 2
        share = lambda a, b: a * 4096 // b
        if self.mode == 1:
            if self.cur < self.target:
                self.cur = u8(self.frm + div0(share(t, n) * (self.target - self.frm), 4096))
                return self.cur
        elif self.mode == 2:
            if self.target < self.cur:
                self.cur = u8(self.floor + div0((4096 - share(t, n)) * (self.frm - self.floor), 4096))
                return self.cur
        else:
            if half > 0 and t >= half:
                self.cur = u8(self.floor + div0((self.target - self.floor) * (4096 - share(t - half, half)), 4096))
                return self.cur
            if self.cur >= self.target: return -1
            self.cur = u8(self.frm + div0(share(t, n) * (self.target - self.frm), 4096))
            return self.cur
        self.mode = -1
        return -1


class RngOf:
    """The battle's one generator, as the effects draw from it."""
    def __init__(self, R): self.R = R
    def rand(self): return self.R.rand()
    @property
    def s(self): return self.R.rng


class Battle:
    def __init__(self, rd):
        self.rd = rd
        self.mode = rd['mode']
        self.late = rd['late']
        st, tot, beats, loop = rd['clock']
        self.clock = Clock((st, tot, beats))
        self.clock.loop = loop
        self.stream = Stream(rd['chart'])
        R = Rules({'data': rd['data'], 'late': rd['late'], 'chars': rd['chars'], 'dancers': rd['dancers'],
                   'ai': rd['ai'], 'skip': rd['skip'], 'seed': rd['seed']}, self.clock)
        R.self_attack = False
        R.rng = rd['seed']
        R.ps[0].level = rd['level']
        self.R = R
        self.moves = rd['moves']
        self.clips = rd['clips']
        L = object.__new__(Ladder)
        lad = rd['ladder']
        L.cursor = lad['cursor']; L.len = lad['len']; L.ai = rd['ai']; L.d = lad['difficulty']
        self.ladder = L
        self.versus = self.mode == 'versus'; self.practice = self.mode == 'practice'
        self.demo = self.mode == 'demo'; self.free = self.mode in ('free', 'tutorial')
        self.solo = self.mode == 'tutorial'
        self.loss_prompt = rd['loss_prompt']; self.no_finale = rd['no_finale']
        self.amb = Ambience(); self.amb_level = -1
        self.phase = PLAY; self.result = NEXT; self.beat_seen = 0
        self.intro = [0, 0]; self.intro_cue = False
        self.reaction = REACTION_NONE
        self.miss_on = [False, False]; self.miss_show = [False, False]; self.miss_timer = [0, 0]
        self.end_state = [0, 0]; self.end_banner = False; self.voice_busy = False; self.voice_tick = 0
        self.result_tick = 0; self.fade = 0; self.song = -1; self.music_ended = False
        self.cd_state = 0; self.cd_step = 0; self.cd_prev = 0; self.cd_edges = 0; self.cd_quit = False
        self.pad_held = 0
        self.tie = False
        self.fin_state = 0; self.fin_clock = 0; self.fin_due = False; self.fin_music = 0; self.fin_parked = False
        self.practice_select = self.practice; self.practice_done = False
        self.practice_total = self.practice_hits = self.practice_finish = self.practice_turns = 0
        self.levelup_timer = -1; self.levelup_shown = False; self.msg = -1; self.msg_timer = 0
        self.fx = [None, None]
        self.cues = []
        self.d = [Dancer(), Dancer()]
        for p in (0, 1):
            self.place(p)
            d = self.d[p]
            d.anim = WAIT_ID; d.clip = 0
            self.start_clip(p, WAIT_ID, self.in_context(WAIT_ID, 0), 0, True, True)
            d.cap = 4096

    # ---- clip map --------------------------------------------------------------------------------
    def for_move(self, i):
        m = self.moves
        if 0 <= i < 36: return m['command'][i]
        if 50 <= i <= 79 and i % 10 <= 2: return m['solo'][i % 10 + 3 * (i // 10 - 5)]
        return -1

    def for_state(self, i):
        if not 100 <= i <= 179: return -1
        v = self.moves['state'][i - 100]
        return -1 if v == 255 else v

    def for_id(self, i):
        c = self.for_move(i)
        return c if c >= 0 else self.for_state(i)

    def in_context(self, i, cur):
        c = self.for_id(i)
        if i < 0 or i >= 36: return c
        found = c
        for row in self.moves['alt']:
            if row[0] == c and (row[2] == cur or row[3] == cur): found = row[1]
        return found

    def pair_of(self, i, key):
        if not 200 <= i <= 207: return -1
        v = self.moves[key][i - 200]
        return -1 if v == 255 else v

    # ---- clips -----------------------------------------------------------------------------------
    def clip_of(self, p, slot):
        cs = self.clips[p]
        if slot < 0 or slot >= len(cs) or slot >= 128 or cs[slot]['kf'] == 0: return None
        return cs[slot]

    def natural(self, c):
        if not self.late: return max(1, c['kf'] * 2)
        return max(1, ((c['kf'] << 28) + 26843545 + 134217727) // 161061273)

    def ready_ticks(self, p):
        c = self.clip_of(p, self.for_id(READY_ID))
        if not c: return 0
        return c['kf'] * 2 if not self.late else (c['kf'] * 28633115310) >> 34

    def rate(self): return 161061273 if self.late else 1 << 27

    def start_clip(self, p, anim, slot, length, looping, slow):
        d = self.d[p]
        if self.clip_of(p, slot) is None: slot = WAIT_SLOT
        d.anim = anim; d.clip = slot; d.start = self.clock.tick; d.finished = False; d.looping = looping
        d.blend = d.blend_start = 512 if slow else 1024
        d.blend_step = 64 if slow else 256
        d.direct = length == 0
        if d.direct:
            c = self.clip_of(p, slot)
            length = self.natural(c) if c else 1
        d.length = length

    def set_dancer(self, p, anim, length, looping):
        d = self.d[p]
        fever = anim in (160, 161)
        if fever: d.links += 1
        d.pair = -1; d.pending = 0
        slow = not fever and (anim == WAIT_ID or (anim in (0, 1) and d.clip > 1))
        if 200 <= anim <= 207:
            second = self.pair_of(anim, 'pair_b')
            self.start_clip(p, anim, self.pair_of(anim, 'pair_a'), 0, False, False)
            if second >= 0:
                c = self.clip_of(p, second)
                n = self.natural(c) if c else 1
                d.pair = second
                d.pending = clamp(length - n, 1, 0x7FFFFFFF)
            return
        self.start_clip(p, anim, self.in_context(anim, d.clip), length, looping, slow)

    def timed(self, c, length, e):
        n = min(c['nsync'], 16) if c['nsync'] else 1
        last = c['kf'] - 1
        length = max(length, 1)
        st = {'pt': 0, 'pf': 0, 'rate': 0, 'carry': 0}

        def segment(t, f):
            if t <= st['pt']:
                st['pf'] = f
                return False
            st['rate'] = div0((f - st['pf']) * 4096, t - st['pt']) * 65536
            if e < t: return True
            st['carry'] = (st['carry'] + (t - st['pt']) * st['rate']) & (ONE - 1)
            st['pt'], st['pf'] = t, f
            return False

        for i in range(n - 1):
            if c['sync'][i] == 0: continue
            t = max(1, length * (i + 1) // n)
            if segment(t, min(c['sync'][i], last)):
                return st['pf'] * ONE + st['carry'] + (e - st['pt']) * st['rate']
        if segment(length, last):
            return st['pf'] * ONE + st['carry'] + (e - st['pt']) * st['rate']
        return last * ONE + st['carry'] + (e - length) * st['rate']

    def wrap(self, c, pos):
        span = c['kf'] * ONE
        if pos < 0: return 0
        if pos < span: return pos
        if c['hold']: return (c['kf'] - 1) * ONE
        return pos % span

    def clip_pos(self, p, c):
        d = self.d[p]
        e = self.clock.tick - d.start
        if d.looping: return self.wrap(c, e * self.rate())
        if d.direct:
            if e + 1 >= d.length: e = d.length - 1
            return self.wrap(c, min(max(0, e * self.rate()), (c['kf'] - 1) * ONE))
        if e >= d.length: return (c['kf'] - 1) * ONE
        return self.wrap(c, min(self.timed(c, d.length, e), (c['kf'] - 1) * ONE))

    def whole_frame(self, p):
        c = self.clip_of(p, self.d[p].clip)
        return self.clip_pos(p, c) >> 28 if c else 0

    def keys(self, p):
        c = self.clip_of(p, self.d[p].clip)
        if not c: return 0, 0, 0.0
        pos = self.clip_pos(p, c)
        m = max(c['rate'], 1); last = c['kf'] - 1
        pos = clamp(pos, 0, last * ONE)
        mult = (pos >> 28) // m * m
        cf = min(last, mult + m)
        f = (pos - mult * ONE) / ((cf - mult) * ONE) if cf > mult else 0.0
        return mult // m, (cf + m - 1) // m, f32(clamp(f, 0.0, 0.999999))

    def wrapped(self, c, prev, cur):
        n = c['kf']
        return (cur + c['phase']) % n < (prev + c['phase']) % n

    def clip_step(self, p):
        d = self.d[p]
        tick = self.clock.tick
        even = tick % 2 == 0
        if d.pair >= 0 and even and tick != d.start:
            if d.pending - 2 < 1:
                second = d.pair
                self.start_clip(p, d.anim, second, 0, False, False)
                d.pair = -1; d.pending = 0
            else:
                d.pending -= 2
        c = self.clip_of(p, d.clip)
        if c and d.placed and d.root_start == d.start and self.wrapped(c, d.root_kf, self.whole_frame(p)):
            d.blend = d.blend_start
        if even: d.blend = min(4096, d.blend + d.blend_step)
        if not even or d.looping or d.pair >= 0 or d.finished: return False
        e = tick - d.start
        done = e >= d.length
        if not done and d.direct and c:
            fin = 483183821 if self.late else 3 << 27
            done = ((max(e, 2) - 2) * self.rate() + fin) >> 28 >= c['kf']
        d.finished = done
        return done

    # ---- placement -------------------------------------------------------------------------------
    def place(self, p):
        d = self.d[p]
        ch = self.rd['chars'].get(str(self.R.moveset[p]))
        stand = ch['stand'][0] if ch else 784
        d.home = [-stand if p == 0 else stand, ch['stand'][1] if ch else 0, 0]
        d.pos = list(d.home); d.xform = list(d.home)
        d.radius = d.radius2 = 480
        i = self.R.moveset[p]
        d.scale = max(1, 128 if i > 63 else ch['scale'] if ch else 131)
        d.scale_z = 0; d.placed = False

    def root(self, c, k):
        v = c['root']
        if not v: return [0, 0, 0]
        return [v[max(0, min(k, len(v) - 1))], 0, 0]

    def step_placement(self, p):
        d = self.d[p]
        tick = self.clock.tick
        if not d.placed and tick % 2 == 0: return
        a, cc, frac = self.keys(p)
        c = self.clip_of(p, d.clip)
        rw = [0, 0, 0]; rp = [0, 0, 0]
        if c:
            m = max(c['rate'], 1)
            rk = self.root(c, self.whole_frame(p) // m); ra = self.root(c, a); rc = self.root(c, cc)
            f = int(frac * 4096.0)
            for i in range(3):
                rw[i] = div0(rk[i], 2)
                ha, hc = div0(ra[i], 2), div0(rc[i], 2)
                v = clamp16(ha + (((hc - ha) * f) >> 12))
                sc = d.scale_z if i == 2 and d.scale_z else d.scale
                rp[i] = div0(v * sc, 128)
        was = d.placed
        kf = self.whole_frame(p)
        wrapped = c is not None and self.wrapped(c, d.root_kf, kf)
        if not d.placed or d.root_start != d.start or wrapped:
            d.xform[0] = d.pos[0] - rw[0]
            d.xform[2] = d.pos[2] - rw[2]
            d.root_start = d.start; d.placed = True
        d.root_kf = kf
        radius = d.radius
        ox = d.home[0] - (d.xform[0] + rp[0]); oz = d.home[2] - (d.xform[2] + rp[2])
        if math.isqrt(ox * ox + oz * oz) > radius:
            d.xform[0] += div0(ox, 32); d.xform[2] += div0(oz, 32)
        for i in range(3):
            target = d.xform[i] + rp[i]
            if was and d.blend < 4096:
                w = max(d.blend, 0)
                d.pos[i] = clamp16(div0((4096 - w) * d.pos[i] + ((w * target) & ~4095), 4096))
            else:
                d.pos[i] = target

    # ---- effects and cues ------------------------------------------------------------------------
    def cue(self, slot, i): self.cues.append('%d/%d' % (slot, i))

    def fx_start(self, p, kind):
        d = self.d[p]
        self.fx[p] = Fx({'kind': kind, 'root': list(d.pos), 'intensity': d.scale if d.scale > 0 else 132,
                         'couple': 0, 'special': False, 'head': None}, RngOf(self.R))

    def fx_step(self):
        for p in (0, 1):
            f = self.fx[p]
            if not f or not f.kind: continue
            f.root = list(self.d[p].pos)
            f.step(2)
            if f.cue:
                self.cue(-1, f.cue)
                f.cue = 0

    # ---- the tick --------------------------------------------------------------------------------
    def time(self, k): return self.clock.time(k)
    def even(self): return self.clock.tick % 2 == 0
    def scored_mode(self): return self.versus or self.practice or self.demo
    def story(self): return not (self.versus or self.free or self.practice or self.demo)

    def gate_step(self):
        R, k, s = self.R, self.clock, self.stream
        beat = edge = False
        while self.beat_seen < k.phase:
            self.beat_seen += 1; beat = True
            s.advance()
            edge = edge or s.edge
        gate = (BG_BEAT if beat else 0) | (BG_EDGE if edge else 0) | ((s.level & 3) << 2)
        if k.gate: gate |= BG_CONFIRM | (BG_END if k.phase >= k.beats else 0)
        R.beat_counter = k.phase; R.countdown = s.countdown
        if self.solo:
            R.countdown = 64
            gate &= ~(12 | BG_EDGE | BG_END)
        R.gate = gate; R.snapshot = k.tick

    def intro_step(self, p):
        d = self.d[p]
        tick = self.clock.tick
        pre = s32(2 * self.time(0) - self.time(1)); lead = 475
        st = self.intro[p]
        if st == 0:
            self.amb.rise(6, 45); self.intro[p] = 1
        elif st == 1:
            if not (d.anim == WAIT_ID and d.looping): self.set_dancer(p, WAIT_ID, 0, True)
            self.intro[p] = 2
        elif st == 2:
            if p == 0 and tick >= pre - lead and not self.intro_cue:
                self.cue(-1, 0x3000); self.amb.fall(50, 15); self.intro_cue = True
            n = self.ready_ticks(p)
            if (tick >= pre + 5 - n) if lead < n else (tick >= pre - lead):
                ln = pre - tick + 5
                self.set_dancer(p, READY_ID, ln if 1 <= ln <= n - 1 else 0, False)
                self.intro[p] = 3
        elif st == 3:
            if d.anim == WAIT_ID or (d.anim == READY_ID and d.finished): self.intro[p] = 4
        elif st == 4:
            if tick > pre + 4:
                self.set_dancer(p, 0, max(1, self.time(4) - self.time(0)), False)
                self.amb.fall(50, 7); self.intro[p] = 5

    def practice_update(self, p):
        R = self.R; P = R.ps[p]
        if not R.confirm():
            P.flags &= ~(RESET | SCORED)
            R.move_result(p, -1)
            return
        P.flags &= ~(RESET | SCORED | HOLD_CLIP | MOVE_ARMED)
        P.timing = 0
        code = -1
        if not P.flags & SPECIAL_DONE:
            code = R.scan_press(p, R.d['free_lists'][R.dancer(p)])
            if code == -1: R.reset(p)
        R.move_result(p, code)

    def practice_judge(self):
        R = self.R; P = R.ps[0]
        if self.practice_select and not self.practice_done and self.clock.tick >= self.time(0):
            self.practice_done = True
        P.level = clamp(P.level, 0, 8)
        if R.confirm():
            R.score[0] = 0; P.energy = 2; self.practice_turns += 1
            if P.flags & SPECIAL_DONE:
                self.practice_hits += 1; self.practice_finish += 1
                need = level_info(P.last_move) & 0xFF
                if P.combo > 6 and need >= P.level:
                    self.cue(23, R.d['combo_effect'][P.level % 10]); self.cue(-1, 32)
                    self.levelup_timer = 60
                    P.level = min(8, P.level + 1)
            self.practice_update(0)
            self.practice_total = s32(self.practice_total + R.score[0])
            if P.flags & SCORED: self.practice_hits += 1
        else:
            self.practice_update(0)
        self.levelup_shown = self.levelup_timer >= 0
        if self.levelup_timer >= 0: self.levelup_timer -= 1
        if P.flags & RESET:
            self.msg_timer = 30
            pressed = P.flags & MOVE_ARMED
            self.msg = 2 if pressed else 0
            if pressed: self.cue(-1, 21)
        elif P.flags & SCORED:
            self.msg = 1; self.msg_timer = 29
        elif self.msg >= 0:
            self.msg_timer -= 1
            if self.msg_timer < 0: self.msg = -1

    def judge(self, pad0, pad1):
        R = self.R
        R.pad[0].push(to_psx(pad0))
        if self.versus:
            R.pad[1].push(to_psx(pad1))
            R.promote(); R.human(0); R.human(1); R.transfer()
        elif self.practice:
            self.practice_judge()
        elif self.solo:
            R.ps[0].energy = R.ps[1].energy = 0
            R.gauge[0] = min(R.gauge[0], R.d['level_thresh'][1] - 1)
            R.human(0)
            R.gauge[0] = max(R.gauge[0], 0)
        elif self.demo:
            R.promote(); R.cpu(0); R.cpu(1); R.transfer()
        else:
            R.promote(); R.human(0); R.cpu(1); R.transfer()

    def events(self):
        R = self.R
        evs, R.ev = R.ev, []
        for t, p, a in evs:
            if t == EV_REACTION:
                if not self.practice: self.reaction = a
            elif t == EV_COMBO: self.fx_start(p, a)
            elif t == EV_HEAT: self.cue(-1, 15)
            elif t == EV_LEAD:
                if a == 0: self.amb.fall(20, 7)
                elif a == 1: self.amb.rise(20, 20)
            elif t == EV_OVERTAKE: self.amb.rise(20, 20)
        if self.reaction != REACTION_NONE and R.beat_counter % 4 == 2:
            self.cue(23, self.reaction); self.reaction = REACTION_NONE

    def ladder_end(self):
        R = self.R
        self.ladder.ai = R.ai
        self.result = self.ladder.round_end(R.ps[0].flags & AHEAD, R.score[0])
        R.ai = u8(self.ladder.ai)
        self.phase = DONE

    def end_song(self):
        self.phase = SONG_END
        b = self.clock.beats
        last = self.time(b) - self.time(b - 1) if b else 0
        neutral = max(1, 4 * last)
        for p in (0, 1):
            self.R.reset(p)
            self.end_state[p] = 0
            d = self.d[p]
            if d.looping and self.scored_mode(): self.set_dancer(p, WAIT_ID, 0, False)
            elif d.looping or (d.finished and not self.scored_mode()): self.set_dancer(p, 0, neutral, False)
        self.end_banner = False

    def upkeep(self):
        R = self.R
        if not self.demo:
            R.ai = u8(clamp_level(self.ladder.d, u8(R.ai)))
        if self.even():
            for p in (0, 1):
                c = R.cmd[p]
                if not c[0]: continue
                c[0] = 0
                self.d[p].cap = min(c[3], 0x7FFFFFFF) if c[3] else 4096
                if c[1]:
                    ln = max(c[4], 0)
                    self.set_dancer(p, c[2], ln, ln == 0 and c[2] in (WAIT_ID, 0))
        if not self.practice:
            R.gauge = [clamp(g, 0, 25600) for g in R.gauge]
            for p in (0, 1):
                if R.ps[p].flags & RESET:
                    self.miss_on[p] = self.miss_show[p] = True; self.miss_timer[p] = 30
                    continue
                self.miss_show[p] = self.miss_on[p]
                if self.even() and self.miss_on[p]:
                    self.miss_timer[p] -= 1
                    if self.miss_timer[p] < 0: self.miss_on[p] = self.miss_show[p] = False
        if R.gate & BG_END: self.end_song()

    def clips_step(self):
        for p in (0, 1):
            if not self.clip_step(p): continue
            d = self.d[p]
            if self.phase == SONG_END:
                if self.scored_mode(): self.compare(p)
                continue
            if self.phase != DONE and not (self.phase == PLAY and d.direct): continue
            c = self.clip_of(p, d.clip)
            if c and c['hold']: continue
            if p == 0 and self.fin_state >= 4 and self.fin_state != 7: continue
            self.set_dancer(p, WAIT_ID, 0, True)

    def compare(self, p):
        R = self.R
        mine, theirs = R.score[p], R.score[1 - p]
        if mine > theirs or (mine == theirs and p != 0): R.ps[p].flags |= AHEAD

    def result_clip(self, p, ambience):
        R = self.R
        if R.ps[p].flags & AHEAD:
            self.set_dancer(p, 140 + R.rand() % 3, 0, False)
            if ambience: self.amb.swell(100, 85, 20)
        else:
            self.set_dancer(p, 150 + R.rand() % 2, 0, False)
            if ambience: self.amb.fall(50, 7)
        self.end_state[p] = 2

    def enter_result(self):
        self.phase = RESULT; self.result_tick = self.clock.tick; self.fade = 50
        self.cd_prev = self.pad_held

    def song_end_step(self):
        R = self.R
        if self.scored_mode():
            if not (self.d[0].finished and self.d[1].finished): return
            if self.practice:
                self.phase = DONE
                return
            self.enter_result()
            if R.score[0] == R.score[1]:
                self.tie = True; self.fade = 70; self.amb.fall(50, 0)
                for p in (0, 1): self.set_dancer(p, 150 + R.rand() % 2, 0, False)
                return
            win = 0 if R.score[0] > R.score[1] else 1
            self.amb.swell(100, 85, 20)
            self.cue(23, R.d['win_reaction'][R.dancer(win)])
            self.set_dancer(win, 140 + R.rand() % 3, 0, False)
            self.set_dancer(1 - win, 150 + R.rand() % 2, 0, False)
            return
        for p in (0, 1):
            if not self.d[p].finished or self.end_state[p] != 0: continue
            self.compare(p)
            if p == 0:
                self.cue(23, 17 if R.ps[p].flags & AHEAD else 18)
                self.voice_busy = True; self.voice_tick = self.clock.tick
            self.set_dancer(p, WAIT_ID, 0, True)
            self.end_state[p] = 1
        if self.end_state[0] != 1: return
        self.end_banner = True
        if u32(self.clock.tick - self.voice_tick) <= 75: return
        self.result_clip(0, True)
        self.enter_result()
        if self.end_state[1] == 0: self.compare(1)
        self.result_clip(1, False)

    def finale(self, ended):
        R = self.R
        st = self.fin_state
        if st == 0:
            self.fin_due = R.score[0] >= 50000 and R.ps[0].level >= 6 and not self.no_finale
            if not self.fin_due or not ended: return
            self.fin_state = st = 1
        if st == 1:
            self.fin_due = False; self.song = 14; self.amb.fall(50, 20); self.music_ended = False
            self.fin_clock = 0; self.fin_state = 2
        elif st == 2:
            self.fin_clock += 1
            if self.fin_clock >= 3:
                self.fin_clock = 0; self.fin_music = 0; self.fin_state = 3
        elif st == 3:
            self.fin_music += 1; self.fin_clock += 1
            if self.fin_clock >= (93 if self.late else 113):
                self.set_dancer(0, 160 + R.rand() % 2, 745 if self.late else 895, False)
                self.d[0].cap = 4096; self.fin_parked = True; self.fin_state = 4
        elif st == 4:
            self.fin_music += 1
            if self.d[0].finished:
                self.fade = 80; self.amb.swell(80, 85, 7); self.fin_state = 5
        elif st == 5:
            self.fin_music += 1
            if self.music_ended: self.fin_state = 6
        elif st == 7:
            self.fin_clock += 1
            if self.fin_clock >= 25: self.fin_state = 6

    def in_finale(self):
        return 1 <= self.fin_state <= 5 or (self.fin_due and self.phase == RESULT)

    def skip_finale(self):
        if not self.in_finale(): return
        self.fin_due = False; self.song = -1
        if self.free or self.versus or self.practice or self.demo:
            self.fin_state = 6; frames = 8
        else:
            self.fin_state = 7; self.fin_clock = 0; frames = 12
        self.fade = frames; self.amb.fall(frames, 0)

    def countdown(self, ended, edges):
        if self.cd_state == 0 and ended:
            self.amb.fall(50, 0)
            if self.loss_prompt: self.cd_state = 4
            else: self.cd_state = 1; self.cd_step = 499; self.cd_edges = 0
            return
        if self.cd_state == 1:
            self.cd_edges |= edges
            if not self.even(): return
            self.cd_step -= 1
            if self.cd_step >= 0 and self.cd_step % 50 == 0: self.cue(-1, 14)
            if self.cd_edges & PAD_CROSS: self.cd_step -= 50
            if self.cd_edges & PAD_START: self.cd_quit = True; self.cd_state = 3
            elif self.cd_step < 0: self.cd_state = 2; self.cd_step = 100
            self.cd_edges = 0
        elif self.cd_state == 2 and self.even():
            self.cd_step -= 1
            if self.cd_step <= 0: self.cd_state = 3

    def result_step(self, pad0):
        R = self.R
        over = lambda d: d.finished or d.looping
        ended = over(self.d[0]) and over(self.d[1])
        edges = pad0 & ~self.cd_prev
        self.cd_prev = pad0
        ahead = R.ps[0].flags & AHEAD
        lost_story = self.story() and not ahead
        if lost_story: self.countdown(ended, edges)
        if (self.story() and ahead) or self.free or self.demo: self.finale(ended)
        if edges & FINALE_SKIP: self.skip_finale()
        if lost_story: done = self.cd_state == 3
        elif self.tie: done = ended
        elif self.fin_state != 0 or self.fin_due: done = self.fin_state == 6
        else: done = ended and u32(self.clock.tick - self.result_tick) >= 60
        if not done: return
        if self.versus or self.free:
            self.result = NEXT if R.score[0] > R.score[1] else LOST
        elif self.cd_state == 3 and self.cd_quit:
            self.result = RETRY
        if self.versus or self.free or (self.cd_state == 3 and self.cd_quit):
            self.phase = DONE
            return
        self.ladder_end()

    def tick(self, pad0, pad1):
        R = self.R
        self.pad_held = pad0
        self.clock.step()
        lv = self.amb.update()
        if lv >= 0: self.amb_level = lv
        if self.phase == PLAY:
            self.gate_step()
            if self.even() and self.clock.phase == 0:
                for p in (0, 1): self.intro_step(p)
            self.judge(pad0, pad1)
            self.events()
            self.upkeep()
        else:
            R.gate = 0; R.snapshot = self.clock.tick
        self.clips_step()
        if self.phase == SONG_END: self.song_end_step()
        elif self.phase == RESULT: self.result_step(pad0)
        if self.even(): self.fx_step()
        self.step_placement(0)
        self.step_placement(1)

    def line(self):
        R = self.R
        out = '%d %d %d %d %d' % (self.clock.tick, self.phase, R.gate, R.rng, R.ai)
        for p in (0, 1):
            P = R.ps[p]
            out += ' %d %d %d %d %d' % (R.score[p], R.gauge[p], P.combo, P.level, u16(P.flags))
        out += ' |'
        for p in (0, 1):
            d = self.d[p]
            for v in (d.anim, d.clip, d.start, d.length, d.looping, d.finished, d.blend, d.pair,
                      self.whole_frame(p), d.pos[0], d.pos[2]):
                out += ' %d' % v
            out += ' ;'
        for v in (self.intro[0], self.intro[1], self.amb_level, self.cd_state, self.cd_step, self.fin_state,
                  self.end_state[0], self.end_state[1], self.tie, self.result, self.miss_on[0], self.levelup_timer,
                  self.practice_hits, self.practice_total):
            out += ' %d' % v
        return out


def sim_main(rounds):
    global SIN_T
    SIN_T = make_sin_table()
    w = sys.stdout.write
    for i, rd in enumerate(rounds):
        w('round %d\n' % i)
        B = Battle(rd)
        for pad0, pad1 in rd['pads']:
            if B.phase == DONE: break
            B.cues = []
            B.tick(pad0, pad1)
            song, fade = B.song, B.fade
            B.song = -1; B.fade = 0
            if B.fin_state == 5: B.music_ended = True
            w(B.line() + ' | %d %d |' % (song, fade) + ''.join(' ' + c for c in B.cues) + '\n')


sim_main(json.load(sys.stdin))
