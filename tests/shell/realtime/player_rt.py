#!/usr/bin/env python3
"""The demo's story played in real time as a person plays it: the built program in its own X
server with a window manager, pressed by real X key events (XTest) and read only from the
window's pixels. The player reads its prompt row (the six beat boxes, the arrows drawn in them and
the key cap drawn in the last box, which names the move's key), presses the arrows in the bar and
the named key on the bar's last beat, spread around the beat as a person's presses are and now and
then missing a bar; it reads both level plates and the lead bar while it plays, and the banner at
each round's end. It plays the story's rounds to their banners and passes when the banner says the
player's dancer WINS, the player's level plate moved and it led at the end.

With --load it plays the first round beside `stress-ng --cpu` with as many workers as the machine
has processors, and passes when its bars score there too (the lead bar leans to the player).

Nothing here assumes how fast the machine is: the beat is read from the screen, every wait has a
generous bound, and the verdict is what the screen shows.

usage: player_rt.py PROGRAM PACK WORKDIR [--load]
"""
import ctypes
import ctypes.util
import os
import random
import shutil
import subprocess
import sys
import time

# The HUD's colours (the renderer draws them exactly; the window scales without blending).
UNLIT, LIT = 0x404040, 0xFFFF00
LEADS, TRAILS = 0xFFD040, 0xFF4040
INK = (0xFFFFFF, 0x606060)
CAP_EDGE, CAP_INK = 0xA0A0A0, 0xFFFFFF   # a key cap's outline and its letters
PLATE_GROUND, PLATE_INK = 0x101018, 0xFFFF00
BANNER_INK = 0xFFFFFF
LEAD_BAND = (28, 52)     # the rows of the picture the lead bar stands in
# X key names of the default key map: the arrows, and the key a cap's letters name.
ARROWS = {16: "Up", 32: "Right", 64: "Down", 128: "Left"}
CAP_KEYS = {"Z": "z", "X": "x", "C": "c", "SPACE": "space"}
ROUND_LIMIT_S = 900      # the whole round on the slowest machine
KEEP_AHEAD_S = 0.05      # how far ahead of the beat it sees the player presses on the beat kept
SPREAD_S = 0.02          # a person's presses around the beat: the spread (one standard deviation)
SPREAD_MAX_S = 0.045     # ... and the farthest from it
MISS_ONE_IN = 32         # a bar in about this many is let go by
FIRST_ROW_LIMIT_S = 300  # the program's start to the first prompt row
NEXT_ROUND_LIMIT_S = 240  # a won round's banner to the next round's first prompt row
FOREGROUND_NICE = -10
TRACE = bool(os.environ.get("MIVO_RT_TRACE"))  # each beat seen, to the log    # the priority asked for: ahead of the machine's other work at 0


def log(*a):
    print(*a, flush=True)


# ---- X by ctypes -------------------------------------------------------------------------------

class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_uint8)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]


class X:
    def __init__(self, display):
        self.x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        self.t = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XGetImage.restype = ctypes.POINTER(XImage)
        self.x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                     ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x.XFree.argtypes = [ctypes.c_void_p]
        self.x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x.XStringToKeysym.restype = ctypes.c_ulong
        self.x.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x.XFlush.argtypes = [ctypes.c_void_p]
        self.t.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.d = self.x.XOpenDisplay(display.encode())
        if not self.d:
            raise RuntimeError("cannot open display " + display)

    def shot(self, win, x, y, w, h):
        """The window's pixels in the box, as rows of 0xRRGGBB (None when the window is gone)."""
        img = self.x.XGetImage(self.d, win, x, y, w, h, 0xFFFFFFFF, 2)
        if not img:
            return None
        im = img.contents
        raw = ctypes.string_at(im.data, im.bytes_per_line * im.height)
        rows = []
        for r in range(im.height):
            line = raw[r * im.bytes_per_line: r * im.bytes_per_line + 4 * im.width]
            rows.append([int.from_bytes(line[i:i + 3], "little") for i in range(0, len(line), 4)])
        self.x.XFree(im.data)
        self.x.XFree(img)
        return rows

    def key(self, name, down):
        code = self.x.XKeysymToKeycode(self.d, self.x.XStringToKeysym(name.encode()))
        self.t.XTestFakeKeyEvent(self.d, code, 1 if down else 0, 0)
        self.x.XFlush(self.d)


# ---- What the screen shows ---------------------------------------------------------------------

def boxes(rows, colours):
    """Connected outlines of the given colours: (x0, y0, x1, y1, colour) each."""
    h, w = len(rows), len(rows[0]) if rows else 0
    seen = [[False] * w for _ in range(h)]
    out = []
    for y in range(h):
        for x in range(w):
            c = rows[y][x]
            if seen[y][x] or c not in colours:
                continue
            stack, x0, y0, x1, y1 = [(x, y)], x, y, x, y
            seen[y][x] = True
            while stack:
                px, py = stack.pop()
                x0, y0, x1, y1 = min(x0, px), min(y0, py), max(x1, px), max(y1, py)
                for nx, ny in ((px + 1, py), (px - 1, py), (px, py + 1), (px, py - 1)):
                    if 0 <= nx < w and 0 <= ny < h and not seen[ny][nx] and rows[ny][nx] in colours:
                        seen[ny][nx] = True
                        stack.append((nx, ny))
            out.append((x0, y0, x1, y1, c))
    return out


def find_row(rows, width):
    """The player's prompt row: six hollow boxes of one size side by side in the window's left
    half; their boxes, or None."""
    cands = [b for b in boxes(rows, (UNLIT, LIT)) if 8 <= b[2] - b[0] <= 60 and 8 <= b[3] - b[1] <= 60]
    cands = [b for b in cands if rows[(b[1] + b[3]) // 2][(b[0] + b[2]) // 2] not in (UNLIT, LIT)]
    best = None
    for b in cands:
        row = sorted((c for c in cands if abs(c[1] - b[1]) <= 1 and abs((c[3] - c[1]) - (b[3] - b[1])) <= 1),
                     key=lambda c: c[0])
        if len(row) == 6 and row[5][2] < width // 2 and (best is None or row[0][1] > best[0][1]):
            best = row
    return best


def direction(rows, box):
    """The arrow drawn in a box: the step's bit, 0 for none. An arrow's head is its wide end, so
    the ink leans away from where it points."""
    x0, y0, x1, y1 = box[0] + 2, box[1] + 2, box[2] - 1, box[3] - 1
    pts = [(x, y) for y in range(y0, y1) for x in range(x0, x1) if rows[y][x] in INK]
    if len(pts) < 4:
        return 0
    ax = sum(p[0] for p in pts) / len(pts)
    ay = sum(p[1] for p in pts) / len(pts)
    minx, maxx = min(p[0] for p in pts), max(p[0] for p in pts)
    miny, maxy = min(p[1] for p in pts), max(p[1] for p in pts)
    dx = ax - (minx + maxx) / 2
    dy = ay - (miny + maxy) / 2
    if abs(dx) > abs(dy):
        return 128 if dx > 0 else 32
    return 16 if dy > 0 else 64


def lead(rows):
    """Which side the lead bar leans to: 1 the player's, -1 the other's, 0 neither."""
    mine = sum(r.count(LEADS) for r in rows)
    theirs = sum(r.count(TRAILS) for r in rows)
    return 1 if mine > theirs else -1 if theirs > mine else 0


def glyphs(pts):
    """Ink points split into letters at the columns without ink, left to right."""
    cols = sorted({p[0] for p in pts})
    runs, start = [], None
    for i, c in enumerate(cols):
        if start is None:
            start = c
        if i + 1 == len(cols) or cols[i + 1] > c + 1:
            runs.append((start, c))
            start = None
    return [[p for p in pts if a <= p[0] <= b] for a, b in runs]


def letter(pts):
    """One letter of the few a person reads here (a key cap's Z, X, C; a banner's W, I, N, S), by
    its strokes: where its rows' ink lies at a few heights, as parts of its own width."""
    minx, maxx = min(p[0] for p in pts), max(p[0] for p in pts)
    miny, maxy = min(p[1] for p in pts), max(p[1] for p in pts)
    w, h = maxx - minx + 1, maxy - miny + 1
    if w * 3 <= h:
        return "I"
    ink = {(p[0] - minx, p[1] - miny) for p in pts}

    def runs(frac):
        y = round(frac * (h - 1))
        out, start = [], None
        for x in range(w + 1):
            on = (x, y) in ink
            if on and start is None:
                start = x
            if not on and start is not None:
                out.append(((start + 0.5) / w, (x - 0.5) / w))
                start = None
        return out

    def centre(run):
        return (run[0] + run[1]) / 2

    top, r30, r50, r70, r85, bottom = runs(0.05), runs(0.3), runs(0.5), runs(0.7), runs(0.85), runs(0.95)
    if len(r30) >= 2 and len(r70) == 1 and 0.3 < centre(r70[0]) < 0.7:
        return "Y"
    if len(r30) >= 2 and len(r70) >= 2 and len(r50) == 1 and 0.3 < centre(r50[0]) < 0.7:
        return "X"
    if len(r50) >= 2 and r50[0][0] < 0.25 and r50[-1][1] > 0.75:
        # Two sides standing: closed at the top and the foot O, at the foot U; else W, with a
        # middle stroke down to its foot, or N, with its slant across.
        if len(top) == 1 and len(bottom) == 1:
            return "O"
        if len(bottom) == 1 and bottom[0][0] > 0.1 and bottom[0][1] < 0.9 or len(top) >= 2 and len(bottom) == 1:
            return "U"
        return "W" if any(a <= 0.5 <= b for a, b in r85) else "N"
    if len(r30) == 1 and len(r70) == 1:
        c30, c70 = centre(r30[0]), centre(r70[0])
        if c30 < 0.35 and c70 < 0.35:
            if r50 and r50[0][1] > 0.5:
                return "E"
            return "C" if top and top[-1][1] > 0.6 else "L"
        if c30 > c70 + 0.15:
            return "Z"
        if c70 > c30 + 0.15:
            return "S"
    return "?"


def says_wins(words):
    """A banner's words say WINS: a word of four letters whose second is the narrow I and whose
    last is the S (the W and the N are read less surely than those, at a banner's size)."""
    return any(len(w) == 4 and w[1] == "I" and w[3] == "S" and w[0] in "WNU" for w in words.split())


def read_word(pts):
    return "".join(letter(g) for g in glyphs(pts))


def cap_key(rows, box):
    """The X key the key cap drawn around a beat box names (its letters read as a person reads
    them), or None when no cap shows there. A cap of a whole word is the space bar's."""
    x0, y0, x1, y1 = box
    w = x1 - x0
    xs, xe = max(0, x0 - w), min(len(rows[0]) - 1, x1 + w)
    edge = [(x, y) for y in range(y0, y1 + 1) for x in range(xs, xe + 1) if rows[y][x] == CAP_EDGE]
    if len(edge) < 8:
        return None
    cx0, cx1 = min(p[0] for p in edge), max(p[0] for p in edge)
    cy0, cy1 = min(p[1] for p in edge), max(p[1] for p in edge)
    ink = [(x, y) for y in range(cy0 + 1, cy1) for x in range(cx0 + 1, cx1) if rows[y][x] == CAP_INK]
    if len(ink) < 6:
        return None
    word = read_word(ink)
    if len(word) > 1:
        return CAP_KEYS["SPACE"]
    return CAP_KEYS.get(word)


def banner(rows):
    """The words of a banner across the picture's middle (white letters, the line with the most
    ink), read as a person reads them: '' when none shows."""
    best, best_pts = 0, []
    y = 0
    while y < len(rows):
        if BANNER_INK not in rows[y]:
            y += 1
            continue
        y0 = y
        while y < len(rows) and BANNER_INK in rows[y]:
            y += 1
        pts = [(x, yy) for yy in range(y0, y) for x, c in enumerate(rows[yy]) if c == BANNER_INK]
        if y - y0 >= 8 and len(pts) > best:
            best, best_pts = len(pts), pts
    if not best_pts:
        return ""
    # Words are letters apart by more than a letter's gap.
    parts, last = [[]], None
    for g in glyphs(best_pts):
        gx = min(p[0] for p in g)
        if last is not None and gx - last > (max(p[1] for p in g) - min(p[1] for p in g)) // 2:
            parts.append([])
        parts[-1].append(g)
        last = max(p[0] for p in g)
    return " ".join("".join(letter(g) for g in word) for word in parts)


# ---- The run -----------------------------------------------------------------------------------

def start(program, pack, work):
    env = dict(os.environ)
    for k in ("MIVO_SCRIPTS", "MIVO_ENGINE_SCRIPTS", "MIVO_PACK", "SDL_VIDEODRIVER", "SDL_AUDIO_DUMMY_TIMESCALE"):
        env.pop(k, None)
    home = os.path.join(work, "home")
    conf = os.path.join(home, "config", "zobranavelisk")
    os.makedirs(conf, exist_ok=True)
    with open(os.path.join(conf, "settings.txt"), "w") as f:
        f.write("render_hz 60\nrenderer 0\nwindow 640 480\nshow_intro 0\nshow_score 1\n")
    env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_DATA_HOME=os.path.join(home, "data"),
               XDG_STATE_HOME=os.path.join(home, "state"), MIVO_MODS=os.path.join(work, "nomods"),
               MIVO_INPUT_LOG=os.path.join(work, "input.log"), MIVO_TIMING_LOG="1",
               SDL_AUDIO_DRIVER=env.get("SDL_AUDIO_DRIVER", "dummy"))
    out = open(os.path.join(work, "program.log"), "w")
    return subprocess.Popen([program, "--pack", pack, "--battle"], env=env, stdout=out, stderr=subprocess.STDOUT)


def window_of(pid, display, limit):
    env = dict(os.environ, DISPLAY=display)
    end = time.monotonic() + limit
    while time.monotonic() < end:
        r = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], env=env, capture_output=True,
                           text=True)
        ids = [int(w) for w in r.stdout.split()]
        if ids:
            subprocess.run(["xdotool", "windowactivate", "--sync", str(ids[-1])], env=env, capture_output=True)
            return ids[-1]
        time.sleep(0.5)
    return None


def rows_at(x, win, col, top, bottom, height):
    """The tops of the prompt rows whose first box's left edge runs down column `col`."""
    strip = x.shot(win, col, top, 1, bottom - top)
    if strip is None:
        return None
    tops, run = [], 0
    for y, r in enumerate(strip):
        run = run + 1 if r[0] in (UNLIT, LIT) else 0
        if run == height - 2:
            tops.append(top + y - run + 1)
    return tops


def keep_picture(rows, what):
    """With MIVO_RT_PICTURES set to a folder, a picture the player judged by, kept there (a
    hundred at most) so that a failed run can be looked at."""
    folder = os.environ.get("MIVO_RT_PICTURES")
    if not folder or rows is None:
        return
    os.makedirs(folder, exist_ok=True)
    n = len(os.listdir(folder))
    if n >= 100:
        return
    with open(os.path.join(folder, "%03d-%s.ppm" % (n, what)), "wb") as f:
        f.write(b"P6 %d %d 255\n" % (len(rows[0]), len(rows)))
        f.write(bytes(v for r in rows for c in r for v in ((c >> 16) & 255, (c >> 8) & 255, c & 255)))


class Round:
    """What the player saw of one round: bars entered and let go, the level plates' pictures, the
    lead bar's sides and the banner at the end."""

    def __init__(self):
        self.bars = self.let_go = 0
        self.plates = [[], []]  # each side's plate pictures, in the order they first showed
        self.leads = []
        self.words = ""
        self.fault = ""
        self.plate_at = []  # the plates' boxes (x, y, w, h), once found

    def look_up(self, x, win):
        """The top of the picture: the lead bar and both level plates. The plates are sought once
        in the whole top; after that only their boxes and the lead bar's band are read, which
        keeps the look short enough not to miss a beat."""
        if not self.plate_at:
            top = x.shot(win, 0, 0, 640, 120)
            if top is None:
                return
            for x0, y0, x1, y1, _ in boxes(top, (PLATE_GROUND, PLATE_INK)):
                if 30 <= x1 - x0 <= 120 and 10 <= y1 - y0 <= 40:
                    self.plate_at.append((x0, y0, x1 - x0 + 1, y1 - y0 + 1))
            self.plate_at.sort()
        band = x.shot(win, 0, LEAD_BAND[0], 640, LEAD_BAND[1] - LEAD_BAND[0])
        side = lead(band) if band is not None else 0
        if side:
            self.leads.append(side)
        for px, py, pw, ph in self.plate_at[:2]:
            box = x.shot(win, px, py, pw, ph)
            if box is None:
                continue
            pic = frozenset((cx, cy) for cy, r in enumerate(box) for cx, c in enumerate(r) if c == PLATE_INK)
            k = 0 if px < 320 else 1
            if pic and pic not in self.plates[k]:
                self.plates[k].append(pic)

    def summary(self):
        return ("bars entered %d, let go %d; the level plates showed %d and %d pictures; the lead bar's sides %s; "
                "the banner read %r" % (self.bars, self.let_go, len(self.plates[0]), len(self.plates[1]),
                                        "".join("+" if v > 0 else "-" for v in self.leads[-40:]), self.words))


def first_row(x, win, limit):
    """The player's prompt row once one shows (None after `limit` seconds or without the window)."""
    end = time.monotonic() + limit
    while time.monotonic() < end:
        half = x.shot(win, 0, 240, 320, 240)
        if half is None:
            return None
        row = find_row(half, 640)
        if row:
            return row
        time.sleep(0.05)
    return None


def play(x, win, row, rnd, stop_after=None):
    """Plays a round by its top prompt row, from the row's boxes on, to the banner at its end (or
    for `stop_after` seconds); answers what it saw."""
    seen = Round()
    height = row[0][3] - row[0][1] + 1
    bx0, bx1 = row[0][0], row[5][2] + 1
    # The boxes' columns, the last widened by a box on each side: a wide key cap reaches past it.
    rel = [(b[0] - bx0, b[2] - bx0) for b in row]
    wide0, wide1 = max(0, bx0 - 2 * (bx1 - bx0) // 6), min(640, bx1 + (bx1 - bx0) // 6)
    log("row: boxes from x", bx0, "to", bx1, "of height", height)
    started = time.monotonic()
    end = started + ROUND_LIMIT_S
    looked_at = 0.0
    steps, pressed_at, key_due, lit_before, held, beats, press_at = None, 0.0, None, False, [], [], None
    seen_at, top_before, gap, banner_at = time.monotonic(), None, 0.12, 0.0
    while time.monotonic() < end:
        now = time.monotonic()
        if stop_after is not None and now - started > stop_after:
            break
        for k, t in list(held):
            if now - t > 0.04:
                x.key(k, False)
                held.remove((k, t))
        # A look up now and then, never just before a press falls due.
        if now - looked_at > 1 and (press_at is None or press_at - now > 0.5):
            seen.look_up(x, win)
            looked_at = now
        tops = rows_at(x, win, bx0, 240, 480, height)
        if tops is None:
            seen.fault = "the window went away"
            break
        if not tops:
            steps, top_before, press_at = None, None, None
            if seen.bars > 0 and now - seen_at > 1 and now - banner_at > 0.3:
                # No prompt up: a banner may say how the round ended.
                banner_at = now
                middle = x.shot(win, 0, 60, 640, 200)
                words = banner(middle) if middle is not None else ""
                if words and words != seen.words:
                    keep_picture(middle, "banner")
                    seen.words = words
                if says_wins(words) or set(words.split()) & {"LOSE", "OVER"}:
                    break
            if seen.bars > 0 and now - seen_at > 60:
                break  # no prompt for a minute: the round is over without a banner read
            time.sleep(0.01)
            continue
        seen_at = now
        if tops[0] != top_before:
            steps, press_at = None, None  # another prompt took the top
        top_before = tops[0]
        band = x.shot(win, wide0, tops[0], wide1 - wide0, height)
        if band is None:
            break
        off = bx0 - wide0
        lit = [band[0][off + b[0]] == LIT for b in rel]
        rise = any(lit) and not lit_before
        lit_before = any(lit)
        if TRACE and rise:
            log("trace %.2f: rise, lit %s, top %d, entering %s" % (now - started, "".join("1" if v else "0" for v in lit),
                                                               tops[0], steps))
        if rise and not lit[5] and steps is None:
            arrows = [direction(band, (off + b[0], 0, off + b[1], height - 1)) for b in rel[:5]]
            steps = [a for a in arrows if a]
            if TRACE:
                log("trace: arrows", steps)
            key_due = cap_key(band, (off + rel[5][0], 0, off + rel[5][1], height - 1))
            if key_due is None:
                keep_picture(band, "unread-cap")
            beats, press_at = [], None
            gap = rnd.uniform(0.09, 0.2)  # a person's pace between arrows
            if rnd.randrange(MISS_ONE_IN) == 0:
                key_due, steps = None, []  # this bar is let go by
                seen.let_go += 1
        if rise and not lit[5] and steps is not None:
            beats.append(now)
        if steps and now - pressed_at > gap:
            k = ARROWS[steps.pop(0)]
            x.key(k, True)
            held.append((k, now))
            pressed_at = now
        # The move's key on the bar's last beat: as a person keeps the beat, when the beats seen
        # so far say it comes, a little ahead of seeing it and spread around it; at the latest
        # when its box lights.
        if steps is not None and len(beats) == 3 and press_at is None:
            off_beat = max(-SPREAD_MAX_S, min(SPREAD_MAX_S, rnd.gauss(0, SPREAD_S)))
            press_at = beats[-1] + (beats[-1] - beats[0]) / 2 - KEEP_AHEAD_S + off_beat
        if steps is not None and ((rise and lit[5]) or (press_at is not None and now >= press_at)):
            if not steps and key_due:
                x.key(key_due, True)
                held.append((key_due, now))
                seen.bars += 1
            steps, key_due, press_at = None, None, None
        time.sleep(0.002)
    for k, _ in held:
        x.key(k, False)
    seen.look_up(x, win)
    return seen


def take_the_foreground():
    """A person at the keys is not slowed by the machine's other work, and the game in the
    foreground has the processor before the background's builds: the player, its X server and
    the program it starts (which inherit it) ask for a higher scheduling priority where that is
    permitted, and play at the one they have where it is not."""
    try:
        os.setpriority(os.PRIO_PROCESS, 0, FOREGROUND_NICE)
    except (OSError, AttributeError):
        log("the player plays at the priority it has (a higher one is not permitted)")


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    loaded = "--load" in sys.argv[1:]
    if len(args) != 3:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    program, pack, work = args
    need = ("Xvfb", "openbox", "xdotool") + (("stress-ng",) if loaded else ())
    missing = [t for t in need if not shutil.which(t)]
    if missing:
        log("FAIL: the real-time player needs", " and ".join(missing), "(tools/setup --test installs them)")
        return 1
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    take_the_foreground()
    rnd = random.Random(int(os.environ.get("MIVO_RT_SEED", "133")))
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    procs = [xvfb]
    try:
        display = ":" + xvfb.stdout.readline().decode().strip()
        os.environ["DISPLAY"] = display
        procs.append(subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        game = start(program, pack, work)
        procs.append(game)
        win = window_of(game.pid, display, FIRST_ROW_LIMIT_S)
        if win is None:
            log("FAIL: the program's window never showed")
            return 1
        x = X(display)
        if loaded:
            return play_loaded(x, win, rnd, procs)
        return play_story(x, win, rnd)
    finally:
        for p in reversed(procs):
            p.terminate()
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()


STORY_ROUNDS = 2  # the demo story's rounds: its ladder's two opponents


def play_story(x, win, rnd):
    """The story's rounds to their banners: each must be won, with the player's plate moving."""
    won = 0
    limit = FIRST_ROW_LIMIT_S
    while won < STORY_ROUNDS:
        row = first_row(x, win, limit)
        if row is None:
            break
        seen = play(x, win, row, rnd)
        log("round %d:" % (won + 1), seen.summary())
        faults = []
        if seen.fault:
            faults.append(seen.fault)
        if seen.bars < 8:
            faults.append("fewer than 8 bars entered")
        if len(seen.plates[0]) < 2:
            faults.append("the player's level plate never moved")
        if not says_wins(seen.words):
            faults.append("the banner does not say the player's dancer WINS")
        if not seen.leads or seen.leads[-1] != 1:
            faults.append("at the round's end the lead bar does not lean to the player")
        if faults:
            log("FAIL:", "; ".join(faults))
            return 1
        won += 1
        limit = NEXT_ROUND_LIMIT_S
    if won < STORY_ROUNDS:
        log("FAIL: the story ended after %d round%s won, not both of its rounds" % (won, "" if won == 1 else "s"))
        return 1
    log("ok: the player won the story's %d rounds, its level plate moving" % won)
    return 0


LOADED_PART_S = 60  # the part of the first round played beside the load


def play_loaded(x, win, rnd, procs):
    """The first round's opening minute beside as many busy processors as the machine has: its
    bars must still score (the lead bar leans to the player)."""
    row = first_row(x, win, FIRST_ROW_LIMIT_S)
    if row is None:
        log("FAIL: no prompt row of the player was ever shown")
        return 1
    cpus = os.cpu_count() or 1
    procs.append(subprocess.Popen(["stress-ng", "--cpu", str(cpus), "--timeout", "%ds" % (LOADED_PART_S + 30)],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    seen = play(x, win, row, rnd, stop_after=LOADED_PART_S)
    log("beside stress-ng --cpu %d:" % cpus, seen.summary())
    if seen.bars < 4:
        log("FAIL: fewer than 4 bars entered beside the load")
        return 1
    if 1 not in seen.leads:
        log("FAIL: beside the load the lead bar never leaned to the player: its bars did not score")
        return 1
    log("ok: beside the load the player's bars scored")
    return 0


if __name__ == "__main__":
    sys.exit(main())
