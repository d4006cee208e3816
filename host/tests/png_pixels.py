#!/usr/bin/env python3
"""Pixels of a PNG that chart-host wrote, for tests that check pictures.

    png_pixels.py FILE size             -> "WIDTH HEIGHT"
    png_pixels.py FILE row Y X0 X1      -> the colours of row Y from X0 to X1
                                           (inclusive), one "R,G,B" a line,
                                           each once, in order of first use
Negative coordinates count from the right or bottom edge (-1: the last).
Only what the platform's PNG writer makes is read: 8-bit RGB or RGBA,
not interlaced.
"""
import struct
import sys
import zlib


def read_png(path):
    data = open(path, 'rb').read()
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        sys.exit(f'{path}: no PNG')
    pos, idat, width = 8, b'', None
    while pos < len(data):
        length, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b'IHDR':
            width, height, depth, colour, _, _, interlace = struct.unpack('>IIBBBBB', body)
            if depth != 8 or colour not in (2, 6) or interlace:
                sys.exit(f'{path}: a PNG of a kind this reader does not take')
        elif kind == b'IDAT':
            idat += body
        pos += 12 + length
    step = 3 if colour == 2 else 4
    raw, rows = zlib.decompress(idat), []
    stride = width * step
    previous = bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - step] if i >= step else 0
            b = previous[i]
            c = previous[i - step] if i >= step else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append(line)
        previous = line
    return width, height, step, rows


def main():
    path, what = sys.argv[1], sys.argv[2]
    width, height, step, rows = read_png(path)
    if what == 'size':
        print(width, height)
        return
    y, x0, x1 = (int(v) for v in sys.argv[3:6])
    y, x0, x1 = y % height, x0 % width, x1 % width
    seen = []
    for x in range(x0, x1 + 1):
        colour = ','.join(str(v) for v in rows[y][x * step:x * step + 3])
        if colour not in seen:
            seen.append(colour)
    print('\n'.join(seen))


main()
