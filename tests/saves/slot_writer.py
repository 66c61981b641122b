# slot_writer.py -- an independent writer of save slot files: records of formats 0, 2 and 3
# (CRC-32 from zlib, the XOR word computed here), keys files and roster texts, each with the
# bytes the engine must write back after reading it. Reads a seed on standard input; prints one
# line a file: "<case> <kind> <hex>" ("-" for no bytes).
import random
import struct
import sys
import zlib

MAGIC = b"ZOBRANAVELISK"
NAME_CHARS = " !-.0123456789?ABCDEFGHIJKLMNOPQRSTUVWXYZ"
ADDED = {14: "ADD1", 15: "ADD2", 17: "ADD4"}  # roster codes the test installs


def container(body):
    body = bytes(body)
    x = 0
    for i in range(31):
        x ^= struct.unpack_from("<I", body, 4 * i)[0]
    out = body + struct.pack("<I", x)
    if body[255] == 3:
        out += struct.pack("<I", zlib.crc32(body) & 0xFFFFFFFF)
    return out


def s32(rng):
    return rng.choice([0, 1, -1, 2**31 - 1, -2**31, rng.randrange(-2**31, 2**31)])


def progress(rng):
    p = {
        "flags": [rng.randrange(2) for _ in range(4)],
        "cleared": [rng.randrange(2) for _ in range(14)],
        "difficulty": rng.randrange(3),
        "attacks": [rng.randrange(3) for _ in range(2)],
        "start_max": [rng.randrange(2) for _ in range(2)],
        "frozen": [rng.randrange(2) for _ in range(2)],
        "limit": rng.randrange(7),
        "broken": rng.randrange(2), "giant": rng.randrange(2), "self": rng.randrange(2),
        "curve": rng.randrange(3), "order": rng.randrange(2),
        "story": [rng.randrange(0, 2**31), rng.randrange(0, 2**31)],
        "totals": [s32(rng) for _ in range(5)],
        "name": "".join(rng.choice(NAME_CHARS) for _ in range(rng.randrange(11))),
        "dancers": [(s32(rng), s32(rng)) for _ in range(14)],
        "songs": [s32(rng), s32(rng)],
        "plays": [rng.randrange(256) for _ in range(14)],
    }
    return p


def format3(p, fmt=3):
    b = bytearray(256)
    b[0:13] = MAGIC
    b[16:20] = bytes(p["flags"])
    b[20:34] = bytes(p["cleared"])
    b[40] = p["difficulty"]
    b[56:64] = bytes([77, *p["attacks"], *p["start_max"], *p["frozen"], p["limit"]])
    b[64:68] = bytes([71, p["broken"], 2 * p["giant"] + p["self"], p["curve"] + 1])
    struct.pack_into("<ii", b, 68, *p["story"])
    b[76] = p["order"] + 1
    struct.pack_into("<5i", b, 80, *p["totals"])
    b[100:100 + len(p["name"])] = p["name"].encode()
    for i, (best, total) in enumerate(p["dancers"]):
        struct.pack_into("<ii", b, 112 + 8 * i, best, total)
    struct.pack_into("<ii", b, 224, *p["songs"])
    b[232:246] = bytes(p["plays"])
    b[255] = fmt
    return b


def format0(p, rng):
    """The oldest record: songs counts in the u16 at 16, plays at 20..33, noise where later
    formats keep fields; answers the record and the format-3 record it reads as."""
    b = bytearray(rng.randrange(256) for _ in range(256))
    b[0:13] = MAGIC
    played, cleared = rng.randrange(256), rng.randrange(256)
    struct.pack_into("<H", b, 16, played | cleared << 8)
    b[20:34] = bytes(p["plays"])
    struct.pack_into("<5i", b, 80, *p["totals"])
    for i, (best, total) in enumerate(p["dancers"]):
        struct.pack_into("<ii", b, 112 + 8 * i, best, total)
    b[255] = 0
    empty = dict(p, flags=[0] * 4, cleared=[0] * 14, difficulty=1, attacks=[0, 0], start_max=[0, 0],
                 frozen=[0, 0], limit=0, broken=0, giant=0, self=0, curve=1, order=0, story=[0, 0],
                 name="", songs=[played, cleared])
    return b, format3(empty)


def keys(rng):
    acts = [(97 + a, rng.choice([-1, 65 + a])) for a in range(20)]
    acts[15] = (27, -1)
    faces = rng.sample([256, 512, 1024, 2048], 3)
    rkeys = [32, 122, 120]  # the face keys' fields: the keyboard's face keys are the input map's
    out = b"ACT1" + struct.pack("<I", 20)
    for k0, k1 in acts:
        out += struct.pack("<ii", k0, k1)
    for k, pad in zip(rkeys, faces):
        out += struct.pack("<ii", k, pad)
    return out


def roster(rng):
    lines = []
    for rid, code in sorted(ADDED.items()):
        lines.append("%s %d %d %d %d\n" % (code, rng.randrange(2), rng.randrange(1000), s32(rng), s32(rng)))
    for k in range(rng.randrange(4)):
        lines.append("GONE%d %d %d %d %d\n" % (k, rng.randrange(2), 5, 6, 7))
    return "".join(lines).encode()


def main():
    rng = random.Random(int(sys.stdin.read().strip() or "1"))
    for n in range(12):
        p = progress(rng)
        kind = n % 3
        if kind == 0:
            rec, expect = format0(p, rng)
        else:
            fmt = 2 if kind == 1 else 3
            rec, expect = format3(p, fmt), format3(p)
        k = keys(rng)
        r = roster(rng)
        for what, data in (("record", container(rec)), ("expect", container(expect)),
                           ("keys", k), ("roster", r)):
            print("case%d %s %s" % (n, what, data.hex() or "-"))


main()
