#!/usr/bin/env python3
"""Writes the seed volumes of the professional FAT fuzzer into this folder:
python3 make_seeds.py  (run here). Each seed is a small volume of 512-byte sectors."""
import struct

DATE = ((2021 - 1980) << 9) | (6 << 5) | 15
TIME = (10 << 11) | (20 << 5) | 15


def entry(name11, attr, size=0, cluster=0):
    e = bytearray(32)
    e[0:11] = name11.encode('latin-1')
    e[11] = attr
    struct.pack_into('<HHHHHHHI', e, 14, TIME, DATE, DATE, cluster >> 16, TIME, DATE, cluster & 0xFFFF, size)
    return bytes(e)


def checksum(name11):
    s = 0
    for b in name11.encode('latin-1'):
        s = (((s & 1) << 7) + (s >> 1) + b) & 0xFF
    return s


def long_entries(text, short11):
    units = [ord(c) for c in text] + [0]
    while len(units) % 13:
        units.append(0xFFFF)
    parts = len(units) // 13
    out = b''
    for part in range(parts, 0, -1):
        e = bytearray(32)
        e[0] = part | (0x40 if part == parts else 0)
        e[11] = 0x0F
        e[13] = checksum(short11)
        chunk = units[(part - 1) * 13:part * 13]
        for i, off in enumerate([1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30]):
            struct.pack_into('<H', e, off, chunk[i])
        out += bytes(e)
    return out


def dot_pair(cluster, parent):
    return entry('.          ', 0x10, 0, cluster) + entry('..         ', 0x10, 0, parent)


def sector(data):
    return data.ljust(512, b'\0')[:512]


def boot_fat32(total):
    b = bytearray(512)
    b[0:3] = b'\xEB\x58\x90'
    b[3:11] = b'MSWIN4.1'
    struct.pack_into('<HBHB', b, 11, 512, 1, 4, 2)
    b[21] = 0xF8
    struct.pack_into('<III', b, 32, total, 2, 2)
    b[82:90] = b'FAT32   '
    b[510:512] = b'\x55\xAA'
    return bytes(b)  # cluster 2 at sector 8


def volume(sectors, total):
    img = bytearray(512 * total)
    for at, data in sectors.items():
        img[at * 512:at * 512 + len(data)] = data
    return bytes(img)


split_short = 'SPLITN~1TXT'
parts = long_entries('Split name across clusters.txt', split_short)
own = volume({
    0: boot_fat32(64),
    8 + 3: sector(dot_pair(5, 0) + long_entries('Holiday notes.txt', 'HOLIDA~1TXT') + entry('HOLIDA~1TXT', 0x20, 700, 6)
                  + entry('SUB        ', 0x10, 0, 9) + b''.join(entry('F%02d     TXT' % i, 0x20, 10, 0) for i in range(8)) + parts[:64]),
    8 + 7: sector(dot_pair(9, 5) + entry('\xe5NSIDE  TXT', 0x20, 100, 10)),
    8 + 20: sector(parts[64:] + entry(split_short, 0x20, 333, 30)),
}, 64)
open('own_layout.img', 'wb').write(own)

inferred = volume({
    10: sector(parts[64:] + entry(split_short, 0x20, 333, 30)),
    20: sector(dot_pair(5, 0) + entry('NOTES   TXT', 0x20, 700, 6) + parts[:64]),
    36: sector(dot_pair(9, 5) + entry('INSIDE  TXT', 0x20, 100, 10)),
}, 48)
open('inferred_layout.img', 'wb').write(inferred)
