# anim_model.py -- an independent model of the front end's four screen animations (the menu,
# the dancer select with its televisions and noise, the portrait slides and the versus select),
# driven by the same scripted session as anim_test.cpp. Its sine table comes from math.sin.
# Input (standard input): "seed ntsc" pairs, one a line. Output: one line a tick and session.
import math
import sys

TAB = [int(math.floor(4096 * math.sin(i * math.pi / 2048) + 0.5)) for i in range(1024)]

LAY = {
    "menu_intro.header": [300, -400], "menu_intro.rows": [260, 40, -100], "menu_intro.amp": [24],
    "menu.rows_end": [120],
    "select_intro.band": [512], "select_intro.start": [16, -80, 300, -80, 256, 300],
    "select_intro.amp": [16], "select_intro.noise": [96, 416, 128, 64], "select_intro.tube": [100, 128],
    "select.body_h": [160], "select.body_top": [48], "select.fill_h": [176],
    "vs_intro.start": [400, -200, 700, 300, -120, 600], "vs_intro.amp": [20], "vs_intro.snap": [40],
    "vs_intro.leave": [-300, -400, 800, 400], "vs_intro.cells_leave": [-60, -100, 700],
    "versus.cell_x": [40, 60], "versus.names_x": [60, 300], "versus.stage": [0, 140],
}


def L(key, i=0):
    v = LAY[key]
    return v[i] if i < len(v) else 0


def S(p):
    p &= 4095
    i = p & 1023
    if p & 1024:
        v = 4096 if i == 0 else TAB[1024 - i]
    else:
        v = TAB[i]
    return -v if p & 2048 else v


def C(p):
    return S(p + 1024)


def tdiv(a, b):  # division truncating towards zero
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


class Rng:
    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF

    def __call__(self):
        self.state = (self.state * 1103515245 + 12345) & 0xFFFFFFFF
        return (self.state >> 16) & 0x7FFF


def diagonal(r):
    return (r() >> 13) * 1024 + 512


class Anim:
    def noise_offsets(self):
        self.noise_u = self.rng() & 126
        self.noise_v = self.rng() & 127

    def ease(self, k):
        self.phase += k
        if self.phase >= 1024:
            self.phase = 1024
            return 4096
        return S(self.phase)


class Menu(Anim):
    def __init__(self, seed):
        self.rng = Rng(seed)
        self.sub = self.draw_sub = self.fade = self.phase = 0
        self.shake_x = self.shake_y = self.sway_x = self.sway_y = 0
        self.count = self.sway_phase = self.frame = self.tube = self.wait_ticks = 0
        self.noise_u = self.noise_v = 0
        self.fade_now = 0
        self.header_x = L("menu_intro.header")
        self.rows_y = L("menu_intro.rows")
        self.amp = L("menu_intro.amp")
        self.dir = diagonal(self.rng)

    def step(self, ntsc):
        self.frame = (self.frame + 1) % 4
        self.fade_now = 0
        if self.sub > 4:
            self.wait_ticks += 1
        self.noise_offsets()
        self.draw_sub = self.sub
        st = self.sub
        if st == 0:
            self.fade += 32
            if self.fade >= 1024:
                self.fade, self.sub = 1024, 1
        elif st == 1:
            self.header_x -= self.ease(48) * 3 >> 8
            if self.header_x <= 0:
                self.header_x, self.sub, self.phase = 0, 2, 0
        elif st == 2:
            self.rows_y += self.ease(48) * 3 >> 8
            if self.rows_y >= L("menu.rows_end"):
                self.rows_y, self.sub, self.phase = L("menu.rows_end"), 3, 0
        elif st == 3:
            self.count = (self.count + 1024) & 0xFFFF
            self.phase += 1024
            if self.phase > 4095:
                self.phase = 0
                self.dir = diagonal(self.rng)
            m = S(self.phase) * (8 - self.count // 4096)
            self.shake_x = S(self.dir) * m >> 24
            self.shake_y = C(self.dir) * m >> 24
            self.sway_phase += 512
            if self.sway_phase < 2048:
                s = S(self.sway_phase)
            else:
                self.sway_phase, s = 0, 0
                if self.amp < 5:
                    self.amp, self.sub, self.phase = 0, 4, 0
                else:
                    self.amp -= 4
            self.sway_y = self.amp * s >> 12
            self.sway_x = self.amp * s >> 11
        elif st == 5:
            if self.wait_ticks >= 49:
                self.sub, self.phase, self.fade_now, self.wait_ticks = 6, 0, 1, 0
        elif st == 6:
            self.rows_y -= self.ease(24) * 3 >> 8
            if self.rows_y < L("menu_intro.rows", 1):
                self.rows_y, self.phase, self.sub = L("menu_intro.rows", 2), 0, 7
        elif st == 7:
            self.header_x -= self.ease(48) * 3 >> 8
            if self.header_x <= L("menu_intro.header", 1):
                self.header_x, self.sub, self.phase, self.fade = L("menu_intro.header", 1), 8, 0, 1024
        elif st in (8, 9):
            self.fade += 112 if (st == 9 and not ntsc) else 96
            self.tube = self.fade
            if self.fade > 2047:
                self.tube = 2048
                self.sub = st + 1
                self.fade = 1024 if st == 8 else 0

    def line(self):
        return [self.sub, self.draw_sub, self.fade, self.header_x, self.rows_y, self.phase, self.shake_x,
                self.shake_y, self.sway_x, self.sway_y, self.dir, self.count, self.sway_phase, self.amp,
                self.frame, self.noise_u, self.noise_v, self.tube, self.wait_ticks, self.fade_now]


class Select(Anim):
    def __init__(self, seed):
        self.rng = Rng(seed)
        for k in ("sub draw_sub fade phase shake_x shake_y sway_phase exit_fade leaving noise_u noise_v "
                  "confirm draw_confirm tube exit_ticks slam_played slam_ticks tv_hold").split():
            setattr(self, k, 0)
        self.sway = [0, 0, 0]
        self.view = [0, 0]
        self.tv_mode, self.tv_draw_mode, self.tv_rest = [0, 0], [0, 0], [0, 0]
        self.band_w = L("select_intro.band")
        st = LAY["select_intro.start"]
        self.list_x, self.list_y = [st[0], st[2]], [st[1], st[3]]
        self.centre_x, self.centre_y = st[4], st[5]
        self.amp = L("select_intro.amp")
        self.noise = 1
        self.dir = diagonal(self.rng)
        self.tv_angle, self.tv_draw_angle = [1024, 1024], [1024, 1024]
        self.curtain = [0, L("select.body_h")]

    def shake(self):
        ended = False
        self.phase += 1024
        if self.phase > 4095:
            self.phase = 0
            self.dir = diagonal(self.rng)
            if self.amp < 5:
                self.amp, ended = 0, True
            else:
                self.amp -= 4
        w = 0 if ended else S(self.phase)
        self.shake_x = w * S(self.dir) * self.amp >> 24
        self.shake_y = w * C(self.dir) * self.amp >> 24
        self.sway_phase += 512
        if self.sway_phase < 2048:
            s = S(self.sway_phase)
        else:
            self.sway_phase, s = 0, 0
        self.sway = [self.amp * s >> 11, self.amp * -s >> 12, self.amp * s >> 12]
        return ended

    def step(self):
        self.noise ^= 1
        if self.leaving:
            self.exit_fade = min(1024, self.exit_fade + 32)
        self.noise_offsets()
        self.draw_sub = self.sub
        st = self.sub
        if st == 0:
            self.fade += 32
            if self.fade >= 1024:
                self.fade, self.sub = 1024, 1
        elif st == 1:
            e = self.ease(48)
            self.band_w = (self.band_w * 4096 - e * 48) >> 12
            if self.band_w < 1:
                self.band_w, self.phase, self.sub = 0, 0, 2
        elif st == 2:
            d = self.ease(48) * 3 >> 8
            y = self.list_y[0] + d
            self.centre_y -= d
            self.list_y = [y, y]
            top = L("select.body_top")
            if y >= top:
                self.list_y = [top, top]
                self.centre_y = top
                self.sub, self.phase = 3, 0
        elif st == 3:
            if self.shake():
                self.sub = 4

    def confirm_start(self):
        self.amp = L("select_intro.amp")
        self.dir = diagonal(self.rng)
        self.view[0] = 1
        if self.curtain[1] < L("select.body_h"):
            self.view[1] = 1
        self.sway_phase = self.phase = 0
        self.confirm = 1

    def confirm_step(self):
        bh = max(0, L("select.body_h"))
        self.curtain = [min(bh, max(0, c + 8 * v)) for c, v in zip(self.curtain, self.view)]
        if self.slam_played:
            self.slam_ticks += 1
        if self.confirm > 2:
            self.exit_ticks += 1
        self.draw_confirm = self.confirm
        cue = 0
        cf = self.confirm
        if cf == 1:
            if self.curtain[0] >= bh:
                if not self.slam_played:
                    self.slam_played, cue = 1, 258
                if self.shake():
                    self.confirm = 2
        elif cf == 2:
            if self.slam_ticks >= 50:
                self.confirm, self.phase, self.exit_ticks = 3, 1024, 0
        elif cf == 3:
            c = L("select_intro.noise")
            self.phase += 64
            if self.phase >= 2048:
                s = 0
                self.confirm, self.phase = 4, 1024
            else:
                s = S(self.phase)
            self.list_x = [(c * s >> 12) - c, 512 - (c * s >> 12)]
            self.centre_y = 256 - (s * L("select.fill_h") >> 12)
        elif cf == 4:
            self.phase = min(2048, self.phase + 32)
            self.band_w = (S(self.phase) >> 3) - 512
            if self.phase >= 2048:
                self.confirm, self.fade, self.phase, self.tube = 5, 1024, 0, 0
        elif cf in (5, 6):
            self.fade += 96
            self.tube = self.fade
            if self.fade > 2047:
                self.tube = 2048
                self.confirm = cf + 1
                self.fade = 1024 if cf == 5 else 0
        elif cf == 7:
            if self.exit_ticks > 81:
                self.confirm = 8
        return cue

    def side_step(self, i, out, resting):
        m = self.tv_mode[i]
        if m == 0:
            self.tv_draw_mode[i] = 0
            self.tv_angle[i] = min(1024, self.tv_angle[i] + 32)
            self.tv_draw_angle[i] = self.tv_angle[i]
            if out:
                if C(self.exit_fade) * (S(self.tv_angle[i]) >> 5) > 135167:
                    self.tv_mode[i] = 1
                else:
                    self.tv_mode[i], self.tv_angle[i] = 3, 0
        elif m in (1, 2):
            self.tv_draw_mode[i] = m
            a = self.tv_angle[i] + (96 if m == 1 else 128)
            if a >= 2048:
                self.tv_draw_angle[i] = 2048
                self.tv_mode[i] = m + 1
                self.tv_angle[i] = 1024 if m == 1 else 0
            else:
                self.tv_angle[i] = self.tv_draw_angle[i] = a
        else:
            self.tv_draw_mode[i] = 3
            self.tv_draw_angle[i] = self.tv_angle[i]
            if not resting:
                self.tv_rest[i] = 0
            elif not self.tv_hold:
                self.tv_mode[i] = 0
            else:
                self.tv_rest[i] += 1
                if self.tv_rest[i] >= 11:
                    self.tv_mode[i], self.tv_rest[i] = 0, 0

    def side_rect(self, i, pw, fh, cur):
        e = C(self.exit_fade)
        a = self.tv_draw_angle[i]
        m = self.tv_draw_mode[i]
        x = y = w = h = sh = 0
        drawn = 0
        if m == 0:
            x, y, w, h = 0, cur, pw, fh - cur
            sh = e * (S(a) >> 5) >> 12
            drawn = cur < fh
        elif m == 1:
            h = ((fh - 1) * S(a) >> 12) + 1
            y = tdiv(fh - h, 2)
            if y < cur:
                h -= cur - y
                y = cur
            w = pw
            sh = e * (128 + (-C(a) * 127 >> 12)) >> 12
            drawn = h > 0
        elif m == 2:
            w = ((pw - 1) * S(a) >> 12) + 1
            x, y, h = tdiv(pw - w, 2), tdiv(fh, 2), 1
            sh = e * 255 >> 12
            drawn = cur < tdiv(fh, 2)
        return [int(drawn), x, y, w, h, sh]

    def noise_rects(self):
        e = C(self.exit_fade)
        shade = e >> 5
        B, F, N = L("select.body_top"), L("select.fill_h"), LAY["select_intro.noise"]
        r = []
        if self.confirm == 0:
            if self.sub == 0:
                r.append((0, 0, 512, 256))
                shade = e * (S(self.fade) >> 5) >> 12
            elif self.sub == 1:
                if self.band_w > 0:
                    r.append((0, 0, self.band_w, B))
                r.append((0, B, 512, F))
            elif self.sub == 2:
                for i in range(2):
                    if self.list_y[i] < B:
                        r.append((self.list_x[i], self.list_y[i] + F, N[0], B - self.list_y[i]))
                if self.centre_y > B:
                    r.append((self.centre_x, B, N[3], self.centre_y - B))
        elif self.confirm == 3:
            r.append((N[0] + self.list_x[0], B, -self.list_x[0], F))
            r.append((N[1], B, -self.list_x[0], F))
            if self.centre_y > B:
                r.append((N[0], B, N[2], self.centre_y - B))
        elif self.confirm == 4:
            if self.band_w < 0:
                r.append((self.band_w + 512, 0, -self.band_w, B))
            r.append((0, B, 512, F))
        elif self.confirm == 5:
            h = (S(self.tube) * 255 >> 12) + 1
            r.append((0, L("select_intro.tube") + tdiv(256 - h, 2), 512, h))
            shade = e * (128 + (-C(self.tube) * 127 >> 12)) >> 12
        elif self.confirm == 6:
            w = (S(self.tube) * 511 >> 12) + 1
            r.append((tdiv(512 - w, 2), L("select_intro.tube", 1), w, 1))
            shade = e * 255 >> 12
        out = [len(r)]
        for q in r:
            out += list(q)
        return out + [shade, self.noise_u, self.noise_v, self.noise]

    def line(self):
        return ([self.sub, self.draw_sub, self.fade, self.band_w, self.phase] + self.list_x + self.list_y +
                [self.centre_x, self.centre_y, self.shake_x, self.shake_y, self.amp, self.dir, self.sway_phase] +
                self.sway + [self.exit_fade, int(self.leaving), self.noise, self.noise_u, self.noise_v] +
                self.curtain + self.view + [self.confirm, self.draw_confirm, self.tube, self.exit_ticks,
                                            int(self.slam_played), self.slam_ticks] +
                self.tv_mode + self.tv_angle + self.tv_draw_mode + self.tv_draw_angle + self.tv_rest)


class Slide:
    def __init__(self, slot, step):
        self.shown, self.phase, self.dir, self.angle, self.step = slot, 0, 0, 0, step

    def advance(self, cursor, d):
        st = self.step or 96
        if self.phase == 1:
            if self.angle >= 1024:
                self.phase, self.shown, self.dir, self.angle = 2, cursor, int(d != 0), st
            else:
                self.angle = min(1024, self.angle + st)
        elif self.phase == 2:
            if self.angle >= 1024:
                self.phase = 0
                if cursor != self.shown:
                    self.phase, self.dir, self.angle = 1, int(d != 0), st
            else:
                self.angle = min(1024, self.angle + st)
        elif cursor != self.shown:
            self.phase, self.dir, self.angle = 1, int(d != 0), st

    def place(self, rest, half, edge):
        x = rest
        if self.phase == 1:
            c = C(self.angle)
            x = (c * (rest + half) - half * 4096) >> 12 if self.dir else (edge * 4096 - (edge - rest) * c) >> 12
        elif self.phase == 2:
            s = S(self.angle)
            x = (edge * 4096 - (edge - rest) * s) >> 12 if self.dir else (s * (rest + half) - half * 4096) >> 12
        w = 2 * half
        if x + w > edge:
            w = edge - x
        return [self.shown, self.phase, self.dir, self.angle, x, max(0, w)]


class Versus(Anim):
    def __init__(self, seed):
        self.rng = Rng(seed)
        for k in ("sub draw_sub fade bright phase shake_x shake_y sway_phase sway slam_played tube "
                  "fade_now exit_ticks leaving leave_fade noise noise_u noise_v").split():
            setattr(self, k, 0)
        st = LAY["vs_intro.start"]
        self.header_x, self.names_l_x, self.names_r_x, self.stage_y = st[0:4]
        self.cell_x = [st[4]] * 7 + [st[5]] * 7
        self.col = 6
        self.amp = L("vs_intro.amp")
        self.dir = diagonal(self.rng)

    def place(self, col):
        return L("versus.cell_x") + col * L("versus.cell_x", 1)

    def speed(self, step, base):
        self.phase = min(1024, self.phase + step)
        return (base - C(self.phase)) * 64 >> 12

    def shake(self):
        ended = False
        self.phase += 1024
        if self.phase > 4095:
            self.phase = 0
            self.dir = diagonal(self.rng)
            self.amp -= 4
            if self.amp < 1:
                self.amp, ended = 0, True
        w = 0 if ended else S(self.phase)
        self.shake_x = w * S(self.dir) * self.amp >> 24
        self.shake_y = w * C(self.dir) * self.amp >> 24
        self.sway_phase += 512
        if self.sway_phase < 2048:
            s = S(self.sway_phase)
        else:
            self.sway_phase, s = 0, 0
        self.sway = 0 if ended else self.amp * s >> 12
        if ended:
            self.amp = L("vs_intro.amp")
        return ended

    def step(self):
        self.fade_now = 0
        if self.sub > 6:
            self.exit_ticks += 1
        if self.leaving:
            self.leave_fade = min(1024, self.leave_fade + 32)
        self.noise ^= 1
        self.noise_offsets()
        self.draw_sub = self.sub
        st = self.sub
        cue = 0
        cx = self.cell_x
        if st == 0:
            self.fade += 32
            if self.fade < 1024:
                self.bright = S(self.fade) >> 5
            else:
                self.sub, self.fade, self.bright = 1, 0, 128
        elif st == 1:
            self.header_x -= self.ease(48) * 3 >> 8
            if self.header_x < 1:
                self.header_x, self.phase, self.sub = 0, 0, 2
        elif st == 2:
            col = self.col
            v = self.speed(256, 6144)
            cx[col] += v
            cx[13 - col] -= v
            if cx[col] >= self.place(col):
                cx[col], cx[13 - col] = self.place(col), self.place(6 - col)
                self.col -= 1
                self.phase = 0
                if self.col == 0:
                    self.sub = 3
        elif st == 3:
            v = self.speed(256, 6144)
            cx[0] += v
            cx[13] -= v
            self.names_l_x += v
            self.names_r_x -= v
            self.stage_y -= v
            if self.names_l_x >= L("vs_intro.snap"):
                cx[0], cx[13] = self.place(0), self.place(6)
                self.col, self.phase, self.sub = 0, 0, 4
                self.names_l_x, self.names_r_x = L("versus.names_x"), L("versus.names_x", 1)
                self.stage_y = L("versus.stage", 1)
        elif st in (4, 6):
            if not self.slam_played:
                self.slam_played, cue = 1, 259
            if self.shake():
                if st == 4:
                    self.sub, self.slam_played = 5, 0
                else:
                    self.sub, self.fade_now, self.exit_ticks = 7, 1, 0
        elif st == 7:
            col = self.col
            v = self.speed(64, 5632)
            cx[col] -= v
            cx[7 + col] -= v
            cx[6 - col] += v
            cx[13 - col] += v
            self.names_l_x -= v
            self.stage_y += v
            self.names_r_x += v
            if self.names_l_x < L("vs_intro.leave"):
                self.names_l_x, self.names_r_x, self.stage_y = (L("vs_intro.leave", 1), L("vs_intro.leave", 2),
                                                                L("vs_intro.leave", 3))
            if cx[col] < L("vs_intro.cells_leave"):
                cx[col], cx[6 - col] = L("vs_intro.cells_leave", 1), L("vs_intro.cells_leave", 2)
                self.col += 1
                self.phase = 0
                if self.col == 3:
                    self.sub = 8
        elif st == 8:
            v = self.speed(64, 5632)
            cx[3] -= v
            cx[10] += v
            if cx[3] < L("vs_intro.cells_leave"):
                cx[3], cx[10] = L("vs_intro.cells_leave", 1), L("vs_intro.cells_leave", 2)
                self.col, self.phase, self.sub = 0, 0, 9
        elif st == 9:
            self.header_x -= self.ease(48) * 3 >> 8
            if self.header_x <= -L("vs_intro.start"):
                self.header_x, self.phase, self.sub = -L("vs_intro.start"), 0, 10
        elif st in (10, 11):
            self.fade += 96
            self.tube = self.fade
            if self.fade > 1023:
                self.tube, self.fade, self.sub = 1024, 0, st + 1
        elif st == 12:
            if self.exit_ticks > 81:
                self.sub = 13
        return cue

    def line(self):
        return ([self.sub, self.draw_sub, self.fade, self.bright, self.phase, self.header_x, self.names_l_x,
                 self.names_r_x, self.stage_y] + self.cell_x +
                [self.col, self.shake_x, self.shake_y, self.dir, self.amp, self.sway_phase, self.sway,
                 int(self.slam_played), self.tube, self.fade_now, self.exit_ticks, int(self.leaving),
                 self.leave_fade, self.noise, self.noise_u, self.noise_v])


def session(seed, ntsc, ticks=3000):
    out = []
    menu, idle_m = Menu(seed), 0
    sel, idle_s = Select(seed + 1), 0
    a, b = Slide(0, 96), Slide(0, 171)
    vs, idle_v = Versus(seed + 2), 0
    x, cursor, cursor2, d = seed, 0, 0, 0
    for t in range(ticks):
        # menu: idle 20 ticks, then the exit; a new menu once it is over
        if menu.sub == 4:
            idle_m += 1
            if idle_m >= 20:
                menu.sub, menu.wait_ticks, idle_m = 5, 0, 0
        menu.step(ntsc)
        if menu.sub == 10 and menu.wait_ticks >= 82:
            menu = Menu(seed + t)
        # select: scripted cursors, a confirm after 150 idle ticks, a leave every 700 ticks
        x = (x * 1103515245 + 12345) & 0xFFFFFFFF
        if ((x >> 16) & 7) == 0:
            cursor = (x >> 8) % 5
            d = (x >> 12) & 1
        if ((x >> 20) & 15) == 0:
            cursor2 = (x >> 4) % 3
        sel.tv_hold = (t // 500) & 1
        sel.step()
        if sel.sub >= 4 and sel.confirm == 0 and not sel.leaving:
            idle_s += 1
            if idle_s >= 150:
                sel.confirm_start()
                idle_s = 0
        if t % 700 == 699 and sel.confirm == 0:
            sel.leaving = 1
        cue = sel.confirm_step()
        a.advance(cursor, d)
        b.advance(cursor2, 1 - d)
        if sel.sub > 1 and sel.draw_confirm <= 2:
            sel.side_step(0, a.phase == 1, a.phase == 0)
            sel.side_step(1, b.phase == 1, b.phase == 0)
        row = (sel.line() + [cue] + sel.noise_rects() + sel.side_rect(0, 200, 176, sel.curtain[0]) +
               sel.side_rect(1, 200, 176, sel.curtain[1]) + a.place(40, 80, 256) + b.place(300, 60, 512))
        if sel.confirm == 8 or sel.exit_fade >= 1024:
            sel, idle_s = Select(seed + t), 0
        # versus: 30 idle ticks, then the exit; a new one once it is over
        if vs.sub == 5:
            idle_v += 1
            if idle_v >= 30:
                vs.sub, vs.phase, idle_v = 6, 0, 0
        vcue = vs.step()
        vrow = vs.line() + [vcue]
        if vs.sub == 13:
            vs = Versus(seed + t)
        out.append(" ".join(str(v) for v in menu.line() + ["|"] + row + ["|"] + vrow))
    return out


for line in sys.stdin:
    parts = line.split()
    if len(parts) != 2:
        continue
    for l in session(int(parts[0]), int(parts[1])):
        print(l)
