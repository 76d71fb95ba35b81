#!/usr/bin/env python3
"""zeros_tar_bz2.py OUT GIB: a .tar.bz2 whose one member is GIB GiB of zeros, a few hundred KB on
disk: one bzip2 stream of 64 MiB of zeros, compressed once and repeated (bzip2 readers take
concatenated streams as one)."""
import bz2
import sys
import tarfile

out, gib = sys.argv[1], int(sys.argv[2])
chunk = 64 << 20
info = tarfile.TarInfo("zeros.bin")
info.size = gib << 30
zeros = bz2.compress(bytes(chunk), 9)
with open(out, "wb") as f:
    f.write(bz2.compress(info.tobuf(tarfile.GNU_FORMAT), 9))
    for _ in range((gib << 30) // chunk):
        f.write(zeros)
