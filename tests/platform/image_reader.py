#!/usr/bin/env python3
"""Independent reader of the engine's BMP, TGA and PNG files, on Python's standard library only.

    image_reader.py <file> <out>

Writes <out> as: width and height (32-bit little-endian), a byte 1 when the file carries alpha,
then the texels top-down as B, G, R, A (255 where the file has no alpha). Exits non-zero on
anything it cannot read.
"""
import struct
import sys
import zlib


def read_bmp(data):
    if data[:2] != b"BM":
        raise ValueError("not a BMP")
    offset = struct.unpack_from("<I", data, 10)[0]
    header, width, height, planes, bits, compression = struct.unpack_from("<IiiHHI", data, 14)
    if header < 40 or planes != 1 or bits != 24 or compression != 0 or width <= 0:
        raise ValueError("unsupported BMP")
    top_down = height < 0
    height = abs(height)
    stride = (width * 3 + 3) // 4 * 4
    if offset + stride * height > len(data):
        raise ValueError("BMP truncated")
    rows = []
    for y in range(height):
        at = offset + stride * (y if top_down else height - 1 - y)
        row = bytearray()
        for x in range(width):
            b, g, r = data[at + 3 * x:at + 3 * x + 3]
            row += bytes((b, g, r, 255))
        rows.append(bytes(row))
    return width, height, False, b"".join(rows)


def read_tga(data):
    id_length, map_type, kind = data[0], data[1], data[2]
    width, height, bits, descriptor = struct.unpack_from("<HHBB", data, 12)
    if map_type != 0 or kind != 2 or bits not in (24, 32):
        raise ValueError("unsupported TGA")
    size = bits // 8
    start = 18 + id_length
    if start + width * height * size > len(data):
        raise ValueError("TGA truncated")
    rows = []
    for y in range(height):
        file_row = y if descriptor & 0x20 else height - 1 - y
        at = start + file_row * width * size
        row = bytearray()
        for x in range(width):
            t = data[at + x * size:at + (x + 1) * size]
            row += bytes((t[0], t[1], t[2], t[3] if size == 4 else 255))
        rows.append(bytes(row))
    return width, height, bits == 32, b"".join(rows)


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def read_png(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    at = 8
    header = None
    idat = bytearray()
    ended = False
    while at < len(data):
        length, kind = struct.unpack_from(">I4s", data, at)
        body = data[at + 8:at + 8 + length]
        crc = struct.unpack_from(">I", data, at + 8 + length)[0]
        if zlib.crc32(kind + body) != crc:
            raise ValueError("bad CRC in " + kind.decode("latin-1"))
        at += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            ended = True
            break
    if header is None or not ended:
        raise ValueError("PNG incomplete")
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace != 0:
        raise ValueError("unsupported PNG")
    channels = 4 if colour == 6 else 3
    stride = width * channels
    raw = zlib.decompress(bytes(idat))
    if len(raw) != height * (stride + 1):
        raise ValueError("PNG data size")
    previous = bytearray(stride)
    texels = bytearray()
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                line[i] = (line[i] + paeth(a, b, c)) & 255
            elif kind != 0:
                raise ValueError("bad filter")
        for x in range(width):
            r, g, b = line[x * channels:x * channels + 3]
            alpha = line[x * channels + 3] if channels == 4 else 255
            texels += bytes((b, g, r, alpha))
        previous = line
    return width, height, channels == 4, bytes(texels)


def main():
    data = open(sys.argv[1], "rb").read()
    if data[:2] == b"BM":
        image = read_bmp(data)
    elif data[:8] == b"\x89PNG\r\n\x1a\n":
        image = read_png(data)
    else:
        image = read_tga(data)
    width, height, alpha, texels = image
    with open(sys.argv[2], "wb") as out:
        out.write(struct.pack("<IIB", width, height, 1 if alpha else 0) + texels)


if __name__ == "__main__":
    main()
