#!/usr/bin/env python3
"""Writes a 16-bit RGB interlaced PNG of 8192x8192: its left half dark red
(title colour 4 in 16 bits, AAAA 0000 0000), its right half light blue
(5555 5555 FFFF).  Every row of an interlace pass is the same, so it is
made pass by pass.    big_png.py OUT.png"""
import struct
import sys
import zlib

W = H = 8192
LEFT = bytes.fromhex("aaaa00000000")
RIGHT = bytes.fromhex("55555555ffff")
# Adam7: first column and row, step between columns and rows.
PASSES = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2),
          (0, 1, 1, 2)]


def chunk(kind, data):
    return (struct.pack(">I", len(data)) + kind + data +
            struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))


z = zlib.compressobj(6)
idat = []
for x0, y0, dx, dy in PASSES:
    row = b"\0" + b"".join(LEFT if x < W // 2 else RIGHT for x in range(x0, W, dx))
    for _ in range(y0, H, dy):
        idat.append(z.compress(row))
idat.append(z.flush())
with open(sys.argv[1], "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n")
    f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 16, 2, 0, 0, 1)))
    f.write(chunk(b"IDAT", b"".join(idat)))
    f.write(chunk(b"IEND", b""))
