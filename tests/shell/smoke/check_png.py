"""Reads the smoke run's frozen screenshot (an RGB or RGBA PNG) with zlib alone and checks that it is the
frozen picture the software renderer drew: its size is the frame's, it is not blank, and the freeze's
overlay (its yellow header line, 0xFFFF60) is on it."""
import struct, sys, zlib

def read_png(path):
    data = open(path, 'rb').read()
    assert data[:8] == b'\x89PNG\r\n\x1a\n', 'not a PNG'
    pos, idat, w, bpp = 8, b'', 0, 3
    while pos < len(data):
        n, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b'IHDR':
            w, h, depth, colour = struct.unpack('>IIBB', body[:10])
            assert depth == 8 and colour in (2, 6), 'an 8-bit RGB or RGBA picture'
            bpp = 3 if colour == 2 else 4
        elif kind == b'IDAT':
            idat += body
        pos += 12 + n
    raw, stride, rows, prev = zlib.decompress(idat), w * bpp, [], bytearray(w * bpp)
    for y in range(h):
        f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b, c = prev[i], prev[i - bpp] if i >= bpp else 0
            if f == 1: line[i] = (line[i] + a) & 255
            elif f == 2: line[i] = (line[i] + b) & 255
            elif f == 3: line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return w, h, bpp, rows

def colours(w, bpp, rows):
    return {row[i:i + 3] for row in rows for i in range(0, w * bpp, bpp)}

if __name__ == '__main__':
    w, h, bpp, rows = read_png(sys.argv[1])
    assert w >= 320 and h >= 200, (w, h)
    seen = colours(w, bpp, rows)
    assert len(seen) > 4, 'a blank picture'
    assert b'\xff\xff\x60' in seen, 'the freeze overlay is missing'
    print('ok %dx%d, %d colours' % (w, h, len(seen)))
