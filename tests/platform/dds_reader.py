#!/usr/bin/env python3
"""An independent DDS reader for the image library's tests, standard library only.

    dds_reader.py LIST

Each line of LIST names one file: FILE FORMAT WIDTH HEIGHT LEVELS LEVEL0. For each the reader
checks the magic, the 124-byte header, the sizes, the level count, the pixel format
(FORMAT: DXT1..DXT5 or one of the mask layouts below) and that level 0's bytes equal the
bytes of the file LEVEL0; exits 1 with a line on the first difference.
"""
import struct
import sys

# name: (flags, bits, r, g, b, a, bytes per texel)
MASKS = {
    "A8R8G8B8": (0x41, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 4),
    "X8R8G8B8": (0x40, 32, 0xFF0000, 0xFF00, 0xFF, 0, 4),
    "R8G8B8": (0x40, 24, 0xFF0000, 0xFF00, 0xFF, 0, 3),
    "R5G6B5": (0x40, 16, 0xF800, 0x7E0, 0x1F, 0, 2),
    "A8L8": (0x20001, 16, 0xFF, 0, 0, 0xFF00, 2),
    "V8U8": (0x80000, 16, 0xFF, 0xFF00, 0, 0, 2),
}


def fail(message):
    print("dds_reader: " + message)
    sys.exit(1)


def check(path, name, width, height, levels, level0):
    width, height, levels = int(width), int(height), int(levels)
    data = open(path, "rb").read()
    if len(data) < 128 or data[:4] != b"DDS ":
        fail("no DDS magic")
    (size, flags, h, w, pitch, depth, mips) = struct.unpack_from("<7I", data, 4)
    if size != 124:
        fail("header size %d" % size)
    if (w, h) != (width, height):
        fail("size %dx%d" % (w, h))
    for bit in (0x1, 0x2, 0x4, 0x1000):
        if not flags & bit:
            fail("header flag 0x%x missing" % bit)
    count = mips if flags & 0x20000 else 1
    if count != levels:
        fail("levels %d" % count)
    pf_size, pf_flags, fourcc, bits, r, g, b, a = struct.unpack_from("<2I4s5I", data, 76)
    if pf_size != 32:
        fail("pixel format size %d" % pf_size)
    caps = struct.unpack_from("<I", data, 108)[0]
    if not caps & 0x1000:
        fail("texture cap missing")
    if levels > 1 and not (caps & 0x400000 and caps & 0x8):
        fail("mip caps missing")
    if name.startswith("DXT"):
        if not pf_flags & 0x4 or fourcc != name.encode():
            fail("four-character code %r" % fourcc)
        block = 8 if name == "DXT1" else 16
        nbytes = ((width + 3) // 4) * ((height + 3) // 4) * block
    else:
        want = MASKS[name]
        if (pf_flags, bits, r, g, b, a) != want[:6]:
            fail("pixel format %x %d %x %x %x %x" % (pf_flags, bits, r, g, b, a))
        nbytes = width * height * want[6]
    expected = open(level0, "rb").read()
    if data[128:128 + nbytes] != expected:
        fail("level 0 bytes differ in " + path)


def main():
    lines = [line.split() for line in open(sys.argv[1]) if line.strip()]
    for fields in lines:
        check(*fields)
    print("dds_reader: %d files ok" % len(lines))


main()
