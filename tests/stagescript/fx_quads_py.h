// The effect draw sets' projection written out again in Python, run as the test's oracle.
#pragma once

// The script reads all of its input before it draws: a "max" line sets the cap, a "set" line opens
// a draw set with its options, and any other line adds a record to the newest set, its first word
// dropped. The sets then run in input order through one shared output list, and reaching the cap
// ends the whole run with the quads so far still printed, so a "max" line has to come first.
// Integers wrap at 32 bits and tdiv truncates toward zero, giving 0 for a zero divisor. A point
// (100, 0, 200) projects to x 256 + 25600 / 200 = 384, y 120.
static const char FX_QUADS_PY[] = R"PY(
# The effect draw sets' projection written out again from their definition: reads the test's
# commands on standard input and prints one line per quad, as the engine's test prints them.
import math
import sys

SIN = [math.floor(4096 * math.sin(i * 2 * math.pi / 4096) + 0.5) for i in range(1024)]


def w32(v):
    v &= 0xFFFFFFFF
    return v - (1 << 32) if v >= 1 << 31 else v


def w16(v):
    v &= 0xFFFF
    return v - (1 << 16) if v >= 1 << 15 else v


def tdiv(a, b):
    if b == 0:
        return 0
    q = abs(a) // abs(b)
    return w32(q if (a >= 0) == (b >= 0) else -q)


def sin(a):
    a &= 4095
    i = a & 1023
    v = (4096 if i == 0 else SIN[1024 - i]) if a & 1024 else SIN[i]
    return -v if a & 2048 else v


def cos(a):
    return sin(a + 1024)


def project(p):
    z = p[2]
    if z <= 0:
        return None
    return w32(256 + tdiv(w32(p[0] * 256), z)), w32(120 + tdiv(w32(p[1] * 256), z)), z


def project_view(p):
    return project([p[0], p[1], w32(p[2] + 50)])


def quad(x, y, u=(0,) * 4, v=(0,) * 4, shade=(0,) * 4, row=0, abr=0, flat=0, rgb=0, col=((0, 0, 0),) * 4,
         atlas=0, common=0, frame=0, fu=(0,) * 4, fv=(0,) * 4, otz=0):
    f = [w16(a) for a in x] + [w16(a) for a in y] + [a & 255 for a in u] + [a & 255 for a in v] + list(shade)
    f += [row, abr, int(flat), int(rgb)] + [c for cc in col for c in cc] + [int(atlas), int(common), int(frame)]
    f += [w16(a) for a in fu] + [w16(a) for a in fv] + [otz]
    return " ".join(str(a) for a in f)


out = []
MAX = None


def emit(q):
    if len(out) >= MAX:
        raise StopIteration
    out.append(q)


sets = []
for line in sys.stdin:
    w = line.split()
    if not w:
        continue
    if w[0] == "max":
        MAX = int(w[1])
        continue
    kind, a = w[0], [int(t) for t in w[1:]]
    if kind == "set":
        sets.append({"kind": a[0], "opt": a[1:], "rec": []})
    else:
        sets[-1]["rec"].append(a)


def billboards(s):
    turned = s["opt"][0]
    for x, y, z, u, v, w, h, scale, bright, row, abr, ang in s["rec"]:
        p = project([x, y, z])
        if not p or not 96 <= p[2] <= 4191:
            continue
        sx, sy, d = p
        if not turned:
            hx = tdiv(tdiv(w32(w32(w * scale) * 32), 5), d)
            hy = tdiv(w32(w32(h * scale) * 4), d)
            X = [sx - hx, sx + hx, sx - hx, sx + hx]
            Y = [sy - hy, sy - hy, sy + hy, sy + hy]
        else:
            c, sn = cos(ang), sin(ang)
            A = tdiv(tdiv(w32((w32(scale * w32(w * c - h * sn)) >> 12) * 32), 5), d)
            B = tdiv(tdiv(w32((w32(scale * w32(-w * c - h * sn)) >> 12) * 32), 5), d)
            C = tdiv(w32((w32(scale * w32(h * c + w * sn)) >> 12) * 4), d)
            D = tdiv(w32((w32(scale * w32(h * c - w * sn)) >> 12) * 4), d)
            X = [sx - A, sx - B, sx + B, sx + A]
            Y = [sy - C, sy - D, sy + D, sy + C]
        emit(quad(X, Y, [u, u + w - 1, u, u + w - 1], [v, v, v + h - 1, v + h - 1], [bright] * 4, row, abr, otz=d))


def sprites(s):
    mx, dx, bias = s["opt"]
    for x, y, z, kx, ky, u0, u1, v0, v1, shade, row, abr, ya, yb, mirror in s["rec"]:
        p = project([x, y, z])
        if not p or not 96 <= p[2] <= 4191:
            continue
        sx, sy, d = p
        hw = tdiv(kx, d)
        if mx != 1 or dx != 1:
            hw = tdiv(w32(hw * mx), dx)
        q = tdiv(ky, d)
        m = -hw if mirror else hw
        top, bottom = sy + ya * q, sy + q * yb
        emit(quad([sx - m, sx + m, sx - m, sx + m], [top, top, bottom, bottom], [u0, u1, u0, u1],
                  [v0, v0, v1, v1], [shade] * 4, row, abr, otz=d + bias))


def quads(s):
    upto, floor1, bias = s["opt"]
    for r in s["rec"]:
        c = [r[0:3], r[3:6], r[6:9], r[9:12]]
        u0, u1, v0, v1, shade, row, abr, flat, view, screen, sotz, back = r[12:24]
        bu0, bu1, bv0, bv1 = r[24:28]
        if screen:
            X, Y, depth = [k[0] for k in c], [k[1] for k in c], sotz
        else:
            ps = [(project_view if view else project)(k) for k in c]
            if any(p is None for p in ps):
                continue
            X, Y = [p[0] for p in ps], [p[1] for p in ps]
            a = int(sum(p[2] for p in ps) / 4)
            if not 96 <= a <= (4192 if upto else 4191):
                continue
            depth = a + bias
            if floor1 and depth < 1:
                depth = 1
        u, v = [u0, u1, u0, u1], [v0, v0, v1, v1]
        if back and (X[1] - X[0]) * (Y[2] - Y[0]) < (Y[1] - Y[0]) * (X[2] - X[0]):
            u, v = [bu0, bu1, bu0, bu1], [bv0, bv0, bv1, bv1]
        emit(quad(X, Y, u, v, [shade] * 4, row, abr, flat=flat, otz=depth))


def bands(s):
    width = s["opt"][0]
    for ax, ay, az, bx, by, bz, u0, u1, v0, v1, row, abr in s["rec"]:
        pa, pb = project([ax, ay, az]), project([bx, by, bz])
        if not pa or not pb:
            continue
        xa, ya, da = pa
        xb, yb, db = pb
        m = (da + db) // 2
        if not 96 <= m <= 4191:
            continue
        dx, dy = float(xb - xa), float(yb - ya)
        ln = math.sqrt(dx * dx + dy * dy)
        nx = int(dx * 4096.0 / ln) if ln > 0 else 0
        ny = int(dy * 4096.0 / ln) if ln > 0 else 0
        wa, wb = tdiv(width, da), tdiv(width, db)
        X = [xa + tdiv(ny * wa, 2048), xa - tdiv(ny * wa, 2048), xb + tdiv(ny * wb, 2048), xb - tdiv(ny * wb, 2048)]
        Y = [ya - tdiv(nx * wa, 4096), ya + tdiv(nx * wa, 4096), yb - tdiv(nx * wb, 4096), yb + tdiv(nx * wb, 4096)]
        emit(quad(X, Y, [u0, u0, u1, u1], [v0, v1, v0, v1], [128] * 4, row, abr, otz=m))


def discs(s):
    radius, bias, mul, div = s["opt"]
    for x, y, z, cr, cg, cb, rr, rg, rb, abr in s["rec"]:
        p = project([x, y, z])
        if not p or not 96 <= p[2] <= 4191:
            continue
        sx, sy, d = p
        R = tdiv(radius, d)
        pts = [(sx + tdiv(((R * cos(256 * k)) >> 12) * mul, div), sy + ((R * sin(256 * k)) >> 12)) for k in range(16)]
        pts.append(pts[0])
        for k in range(16):
            X = [sx, pts[k][0], pts[k + 1][0], pts[k + 1][0]]
            Y = [sy, pts[k][1], pts[k + 1][1], pts[k + 1][1]]
            emit(quad(X, Y, shade=[128] * 4, abr=abr, flat=1, rgb=1,
                      col=[(cr, cg, cb)] + [(rr, rg, rb)] * 3, otz=d + bias))


def ripples(s):
    near, right, first, last, step, base, mid, sdiv, sstep, lines, lamp, lstep, lmul, labr = s["opt"]
    for x, y, z, phase, amp in s["rec"]:
        p = project([x, y, z])
        if not p:
            continue
        sx, sy, d = p
        e = d - near
        if not 0 <= e <= 4095:
            continue
        depth = max(e, 1)
        t = l = 0
        K = first
        while K <= last:
            W = tdiv(amp * (K if K < mid else 2 * mid - K), 4096) * 2 + base
            left = min(right - W, max(0, sx - tdiv(W, 2)))
            sh = min(right - W, max(0, left + tdiv(sin(phase + t), sdiv)))
            emit(quad([sh, sh + W, sh, sh + W], [K, K, K + step, K + step], shade=[128] * 4, abr=-1, frame=1,
                      fu=[left, left + W, left, left + W], fv=[K, K, K + step, K + step], otz=depth))
            if lines:
                W2 = W + tdiv(sin(phase * lmul + l) * lamp, 4096)
                x0 = sx - tdiv(W2, 2)
                emit(quad([x0, x0 + W2, x0, x0 + W2], [K, K, K + 1, K + 1], shade=[255 - (K & 255)] * 4, abr=labr,
                          flat=1, otz=depth))
            l += lstep
            K += step
            t += sstep


KINDS = {0: billboards, 1: ripples, 2: sprites, 3: quads, 4: bands, 5: discs}
try:
    for s in sets:
        KINDS[s["kind"]](s)
except StopIteration:
    pass
print("\n".join(out))
)PY";
