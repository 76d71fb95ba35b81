#!/usr/bin/env python3
"""huge_png.py OUT WIDTH HEIGHT BITS: a grey PNG of that size, all black, compressed as it is written."""
import struct
import sys
import zlib

out, width, height, bits = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


row = bytes(1 + (width * bits + 7) // 8)  # filter byte 0, then the pixels
packer = zlib.compressobj(9)
idat = bytearray()
for _ in range(height):
    idat += packer.compress(row)
idat += packer.flush()
with open(out, "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n")
    f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, bits, 0, 0, 0, 0)))
    f.write(chunk(b"IDAT", bytes(idat)))
    f.write(chunk(b"IEND", b""))
