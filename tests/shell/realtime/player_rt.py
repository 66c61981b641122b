#!/usr/bin/env python3
"""A round of the demo played in real time as a person plays it: the built program in its own
X server with a window manager, pressed by real X key events (XTest) and read only from the
window's pixels. The player reads its prompt row (the six beat boxes, the arrows drawn in them),
presses the arrows in the bar and the move's face button on the bar's last beat, and while it has
nothing to press reads the lead bar: the player has scored and leads when, at the end, the bar
leans to the player's side.

The player knows the moves as a player learns them: the face button that ends each arrow
sequence, from the rules the program ships. Nothing here assumes how fast the machine is: the
beat is read from the screen, every wait has a generous bound, and the verdict is what the
screen shows at the end.

usage: player_rt.py PROGRAM PACK RULES WORKDIR
"""
import ctypes
import ctypes.util
import os
import re
import shutil
import subprocess
import sys
import time

# The HUD's colours (the renderer draws them exactly; the window scales without blending).
UNLIT, LIT = 0x404040, 0xFFFF00
LEADS, TRAILS = 0xFFD040, 0xFF4040
INK = (0xFFFFFF, 0x606060)
# X key names of the default key map.
KEYS = {16: "Up", 32: "Right", 64: "Down", 128: "Left", 1: "z", 2: "c", 4: "x", 8: "space"}
ROUND_LIMIT_S = 900      # the whole round on the slowest machine
KEEP_AHEAD_S = 0.05      # how far ahead of the beat it sees the player presses on the beat kept
FIRST_ROW_LIMIT_S = 300  # the program's start to the first prompt row
FOREGROUND_NICE = -10    # the priority asked for: ahead of the machine's other work at 0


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


# ---- The run -----------------------------------------------------------------------------------

def moves_of(rules_path):
    """Each move's arrows to its face button, from the rules' [moves] and [moveset] lines."""
    faces = {}
    for line in open(rules_path, encoding="utf-8"):
        m = re.match(r"\s*(move|entry)\[\]\s*=\s*(.*)", line)
        if not m:
            continue
        v = [int(t, 0) for t in m.group(2).split()]
        lead_in = 3 if m.group(1) == "move" else 2
        if len(v) <= lead_in:
            continue
        steps = v[lead_in + 1: lead_in + 1 + v[lead_in]]
        if steps and steps[-1] in KEYS and steps[-1] < 16:
            faces[tuple(steps[:-1])] = steps[-1]
    return faces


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


def play(x, win, faces, note_lead):
    """Plays the round by its top prompt row; answers the bars entered and a fault, if any."""
    end = time.monotonic() + FIRST_ROW_LIMIT_S
    row = None
    while row is None:
        if time.monotonic() > end:
            return 0, "no prompt row of the player was ever shown"
        half = x.shot(win, 0, 240, 320, 240)
        if half is None:
            return 0, "the window went away"
        row = find_row(half, 640)
    height = row[0][3] - row[0][1] + 1
    bx0, bx1 = row[0][0], row[5][2] + 1
    rel = [(b[0] - bx0, b[2] - bx0) for b in row]
    log("row: boxes from x", bx0, "to", bx1, "of height", height)
    end = time.monotonic() + ROUND_LIMIT_S
    bars, looked_at = 0, 0.0
    steps, pressed_at, face_due, lit_before, held, beats = None, 0.0, None, False, [], []
    seen_at, top_before = time.monotonic(), None
    while time.monotonic() < end:
        now = time.monotonic()
        for k, t in list(held):
            if now - t > 0.04:
                x.key(k, False)
                held.remove((k, t))
        tops = rows_at(x, win, bx0, 240, 480, height)
        if tops is None:
            break
        if not tops:
            steps, top_before = None, None
            if bars > 0 and now - seen_at > 30:
                break  # the round is over: no prompt for many bars
            # With nothing to press, a look at the lead bar, about once a second.
            if now - looked_at > 1:
                note_lead()
                looked_at = now
            time.sleep(0.002)
            continue
        seen_at = now
        if tops[0] != top_before:
            steps = None  # another prompt took the top
        top_before = tops[0]
        band = x.shot(win, bx0, tops[0], bx1 - bx0, height)
        if band is None:
            break
        lit = [band[0][b[0]] == LIT for b in rel]
        rise = any(lit) and not lit_before
        lit_before = any(lit)
        if rise and not lit[5] and steps is None:
            arrows = [direction(band, (b[0], 0, b[1], height - 1)) for b in rel[:5]]
            seq = tuple(a for a in arrows if a)
            steps = list(seq)
            face_due = faces.get(seq)
            beats = []
        if rise and not lit[5] and steps is not None:
            beats.append(now)
        if steps and now - pressed_at > 0.1:
            k = KEYS[steps.pop(0)]
            x.key(k, True)
            held.append((k, now))
            pressed_at = now
        # The face button on the bar's last beat: as a person keeps the beat, when the beats seen
        # so far say it comes (a little ahead of seeing it, which takes a picture's time), or at
        # the latest when its box lights.
        beat_due = None
        if steps is not None and len(beats) == 3:
            beat_due = beats[-1] + (beats[-1] - beats[0]) / 2 - KEEP_AHEAD_S
        if steps is not None and ((rise and lit[5]) or (beat_due is not None and now >= beat_due)):
            if not steps and face_due:
                x.key(KEYS[face_due], True)
                held.append((KEYS[face_due], now))
                bars += 1
            steps, face_due = None, None
        time.sleep(0.002)
    for k, _ in held:
        x.key(k, False)
    return bars, ""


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
    if len(sys.argv) != 5:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    program, pack, rules, work = sys.argv[1:5]
    missing = [t for t in ("Xvfb", "openbox", "xdotool") if not shutil.which(t)]
    if missing:
        log("FAIL: the real-time player needs", " and ".join(missing), "(tools/setup --test installs them)")
        return 1
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    faces = moves_of(rules)
    take_the_foreground()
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
        leads = []

        def note_lead():
            top = x.shot(win, 0, 0, 640, 120)
            side = lead(top) if top is not None else 0
            if side:
                leads.append(side)

        bars, note = play(x, win, faces, note_lead)
        log("bars entered", bars, "the lead bar's sides seen", "".join("+" if v > 0 else "-" for v in leads), note)
        if note:
            log("FAIL:", note)
            return 1
        if bars < 8:
            log("FAIL: fewer than 8 bars entered")
            return 1
        if not leads or leads[-1] != 1:
            log("FAIL: at the round's end the lead bar does not lean to the player")
            return 1
        log("ok: the player scored and led")
        return 0
    finally:
        for p in reversed(procs):
            p.terminate()
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()


if __name__ == "__main__":
    sys.exit(main())
