// The stage sets' yaw-and-scale matrix, ordering bins and clip posing written out again in
// Python, run as the tests' oracle.
#pragma once

static const char SCENE_SETS_PY[] = R"PY(
# Reads one command a line and prints its answer on one line.
#   ys rx ry rz yaw scale dx dz   -> the 12 entries of the yaw-and-scale matrix
#   bin t                         -> the ordering-table bin of otz t
#   cp shift frac count groups r0 r1 r2 q0 q1 q2, then per node:
#      parent sx sy sz tx ty tz ex ey ez fx fy fz group  -> 12 entries per node
import math
import sys


def s16(v):
    v &= 0xFFFF
    return v - 0x10000 if v >= 0x8000 else v


def yaw_scale(rest, yaw, scale, dx, dz):
    a = s16(yaw) * 2 * math.pi / 4096
    k = scale / 4096
    c, s = math.cos(a) * k, math.sin(a) * k
    lin = [[c, 0, s], [0, k, 0], [-s, 0, c]]
    out = []
    for r in range(3):
        t = rest[r] - sum(lin[r][j] * rest[j] for j in range(3)) + (dx if r == 0 else dz if r == 2 else 0)
        out += lin[r] + [t]
    return out


def ot_bin(t):
    return max(1, ((1 if t < 97 else t - 96) * 1364) >> 12)


def rot(rx, ry, rz):
    u = 2 * math.pi / 4096
    sx, cx, sy, cy, sz, cz = math.sin(rx * u), math.cos(rx * u), math.sin(ry * u), math.cos(ry * u), math.sin(rz * u), math.cos(rz * u)
    return [[cy * cz, sy * cz * sx - cx * sz, sy * cz * cx + sx * sz],
            [sz * cy, sy * sz * sx + cx * cz, sy * sz * cx - cz * sx],
            [-sy, sx * cy, cx * cy]]


def to_q(m):
    # the rotation's quaternion (w, x, y, z) by the largest of its four squares
    w = math.sqrt(max(0, 1 + m[0][0] + m[1][1] + m[2][2])) / 2
    x = math.sqrt(max(0, 1 + m[0][0] - m[1][1] - m[2][2])) / 2
    y = math.sqrt(max(0, 1 - m[0][0] + m[1][1] - m[2][2])) / 2
    z = math.sqrt(max(0, 1 - m[0][0] - m[1][1] + m[2][2])) / 2
    big = max(w, x, y, z)
    if big == w:
        return [w, (m[2][1] - m[1][2]) / (4 * w), (m[0][2] - m[2][0]) / (4 * w), (m[1][0] - m[0][1]) / (4 * w)]
    if big == x:
        return [(m[2][1] - m[1][2]) / (4 * x), x, (m[0][1] + m[1][0]) / (4 * x), (m[0][2] + m[2][0]) / (4 * x)]
    if big == y:
        return [(m[0][2] - m[2][0]) / (4 * y), (m[0][1] + m[1][0]) / (4 * y), y, (m[1][2] + m[2][1]) / (4 * y)]
    return [(m[1][0] - m[0][1]) / (4 * z), (m[0][2] + m[2][0]) / (4 * z), (m[1][2] + m[2][1]) / (4 * z), z]


def from_q(q):
    w, x, y, z = q
    return [[1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)],
            [2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)],
            [2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)]]


def slerp(a, b, t):
    d = sum(i * j for i, j in zip(a, b))
    if d < 0:
        b, d = [-i for i in b], -d
    if d >= 0.9995:
        r = [i + (j - i) * t for i, j in zip(a, b)]
    else:
        th = math.acos(d)
        r = [(math.sin((1 - t) * th) * i + math.sin(t * th) * j) / math.sin(th) for i, j in zip(a, b)]
    n = math.sqrt(sum(i * i for i in r))
    return [i / n for i in r]


def mul(a, b):
    return [[sum(a[i][k] * b[k][j] for k in range(4)) for j in range(4)] for i in range(4)]


def clip_pose(v):
    shift, frac, count, groups = int(v[0]), int(v[1]), int(v[2]), int(v[3])
    root = [int(x) for x in v[4:7]]
    nxt = [int(x) for x in v[7:10]]
    w = frac / 4096 if frac > 0 else 0
    blend = frac > 0
    if blend:
        root = [r + round((n - r) * w) for r, n in zip(root, nxt)]
    shift = min(max(shift, 0), 31)
    out, pos = [], 10
    for n in range(count):
        parent, sx, sy, sz, tx, ty, tz, ex, ey, ez, fx, fy, fz, g = v[pos:pos + 14]
        pos += 14
        r = [[1, 0, 0], [0, 1, 0], [0, 0, 1]]
        if 0 <= int(g) < groups:
            r = rot(ex, ey, ez)
            if blend:
                r = from_q(slerp(to_q(r), to_q(rot(fx, fy, fz)), w))
        k = 0.375 if n == 0 else 1
        t = [tx, ty, tz]
        if n == 0:
            t = [t[i] + (root[i] >> shift) * 0.375 for i in range(3)]
        sc = [sx / 4096 * k, sy / 4096 * k, sz / 4096 * k]
        m = [[r[i][j] * sc[j] for j in range(3)] + [t[i]] for i in range(3)] + [[0, 0, 0, 1]]
        p = int(parent)
        out.append(mul(out[p], m) if 0 <= p < n else m)
    return [x for m in out for row in m[:3] for x in row]


for line in sys.stdin:
    f = line.split()
    if not f:
        continue
    if f[0] == 'ys':
        v = [float(x) for x in f[1:]]
        ans = yaw_scale(v[0:3], int(v[3]), int(v[4]), int(v[5]), int(v[6]))
    elif f[0] == 'bin':
        ans = [ot_bin(int(f[1]))]
    else:
        ans = clip_pose([float(x) for x in f[1:]])
    print(' '.join('%.6f' % x for x in ans))
)PY";
