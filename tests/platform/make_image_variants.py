#!/usr/bin/env python3
"""Writes image files in forms the engine's writers never produce, each with the texels a reader
must find, on Python's standard library only.

    make_image_variants.py <folder>

For every variant <name>.<bmp|tga|png> the folder gets <name>.expect: width and height (32-bit
little-endian), a byte 1 when the file carries alpha, then the texels top-down as B, G, R, A.
Files named bad_* are damaged and come without an expectation.
"""
import os
import struct
import sys
import zlib

OUT = sys.argv[1]


def save(name, data, expect=None):
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)
    if expect is not None:
        width, height, alpha, texels = expect
        assert len(texels) == width * height * 4
        stem = name.rsplit(".", 1)[0]
        with open(os.path.join(OUT, stem + ".expect"), "wb") as f:
            f.write(struct.pack("<IIB", width, height, 1 if alpha else 0) + bytes(texels))


def colour(x, y, salt=0):
    """A texel (B, G, R, A) that differs in every channel from its neighbours."""
    return ((x * 53 + y * 19 + salt) & 255, (x * 7 + y * 91 + 40 + salt) & 255,
            (x * 29 + y * 3 + 200 + salt) & 255, (x * 17 + y * 61 + 5 + salt) & 255)


def grid(width, height, salt=0):
    return [[colour(x, y, salt) for x in range(width)] for y in range(height)]


def flat(rows, alpha):
    out = bytearray()
    for row in rows:
        for b, g, r, a in row:
            out += bytes((b, g, r, a if alpha else 255))
    return out


# --- BMP --------------------------------------------------------------------------------------

def bmp(rows, bits, top_down, header_size=40, compression=0, masks=None, pack=None):
    height, width = len(rows), len(rows[0])
    size = bits // 8
    stride = (width * size + 3) // 4 * 4
    extra = b""
    header_tail = b""
    if masks is not None and header_size == 40:
        extra = struct.pack("<III", *masks[:3])  # masks follow a 40-byte header
    elif masks is not None:
        header_tail = struct.pack("<IIII", *masks)
    offset = 14 + header_size + len(extra)
    pixels = bytearray()
    order = range(height) if top_down else range(height - 1, -1, -1)
    for y in order:
        line = bytearray()
        for texel in rows[y]:
            line += pack(texel) if pack else bytes(texel[:3])
        pixels += line + bytes(stride - len(line))
    info = struct.pack("<IiiHHIIiiII", header_size, width, -height if top_down else height, 1, bits,
                       compression, len(pixels), 2835, 2835, 0, 0)
    info += header_tail
    info += bytes(header_size - len(info))
    return b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset) + info + extra + bytes(pixels)


def make_bmps():
    rows = grid(5, 3)  # 15 bytes a row: one byte of padding
    save("bmp24_bottom_up.bmp", bmp(rows, 24, False), (5, 3, False, flat(rows, False)))
    save("bmp24_top_down.bmp", bmp(rows, 24, True), (5, 3, False, flat(rows, False)))
    # Plain 32 bits: the fourth byte is unused, whatever it holds.
    rows = grid(4, 3, 7)
    save("bmp32_plain.bmp", bmp(rows, 32, False, pack=lambda t: bytes(t)), (4, 3, False, flat(rows, False)))
    # Bit fields in a 124-byte header with an alpha mask, channels in R, G, B, A byte order.
    rows = grid(3, 4, 11)
    save("bmp32_fields_alpha.bmp",
         bmp(rows, 32, True, 124, 3, (0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000),
             pack=lambda t: bytes((t[2], t[1], t[0], t[3]))),
         (3, 4, True, flat(rows, True)))
    # Bit fields after a 40-byte header, no alpha: the low byte is unused.
    rows = grid(6, 2, 23)
    save("bmp32_fields.bmp",
         bmp(rows, 32, False, 40, 3, (0x0000FF00, 0x00FF0000, 0xFF000000, 0),
             pack=lambda t: bytes((0x5A, t[2], t[1], t[0]))),
         (6, 2, False, flat(rows, False)))
    # Damaged: a mask that is not one run of bits, 16 bits a texel, a side too large.
    save("bad_bmp_mask.bmp", bmp(grid(2, 2), 32, False, 40, 3, (0x00FF00FF, 0x0000FF00, 0xFF000000, 0),
                                 pack=lambda t: bytes(t)))
    save("bad_bmp_16bits.bmp", bmp([[(1, 2, 3, 4)] * 4] * 2, 16, False, pack=lambda t: bytes(t[:2])))
    save("bad_bmp_wide.bmp", bmp([[(9, 8, 7, 255)] * 16385], 24, False))
    rows = [[colour(x, 0) for x in range(16384)]]
    save("bmp24_widest.bmp", bmp(rows, 24, False), (16384, 1, False, flat(rows, False)))


# --- TGA --------------------------------------------------------------------------------------

def tga_header(kind, width, height, bits, descriptor, image_id=b""):
    return struct.pack("<BBBHHBHHHHBB", len(image_id), 0, kind, 0, 0, 0, 0, 0, width, height, bits,
                       descriptor) + image_id


def file_order(rows, top):
    return list(rows) if top else list(reversed(rows))


def texel_bytes(t, bits):
    return bytes((t[0],)) if bits == 8 else bytes(t[:bits // 8])


def rle(texels, bits):
    """Packets over the whole picture, crossing rows: runs of equal texels, raw stretches between."""
    out = bytearray()
    i = 0
    while i < len(texels):
        run = 1
        while i + run < len(texels) and run < 128 and texels[i + run] == texels[i]:
            run += 1
        if run >= 2:
            out += bytes((0x80 | (run - 1),)) + texel_bytes(texels[i], bits)
            i += run
            continue
        raw = 1
        while (i + raw < len(texels) and raw < 128 and
               (i + raw + 1 >= len(texels) or texels[i + raw + 1] != texels[i + raw])):
            raw += 1
        out += bytes((raw - 1,)) + b"".join(texel_bytes(t, bits) for t in texels[i:i + raw])
        i += raw
    return out


def make_tgas():
    rows = grid(5, 3)
    body = b"".join(texel_bytes(t, 24) for row in file_order(rows, False) for t in row)
    save("tga24_bottom_up.tga", tga_header(2, 5, 3, 24, 0, b"an image id") + body,
         (5, 3, False, flat(rows, False)))

    rows = grid(4, 3, 3)
    body = b"".join(texel_bytes(t, 32) for row in file_order(rows, True) for t in row)
    footer = struct.pack("<II", 0, 0) + b"TRUEVISION-XFILE.\0"
    save("tga32_top_down.tga", tga_header(2, 4, 3, 32, 0x28) + body + footer, (4, 3, True, flat(rows, True)))

    rows = [[(v, v, v, 255) for v in ((x * 40 + y * 7) & 255 for x in range(6))] for y in range(2)]
    body = b"".join(bytes((t[0],)) for row in file_order(rows, False) for t in row)
    save("tga8_grey.tga", tga_header(3, 6, 2, 8, 0) + body, (6, 2, False, flat(rows, False)))

    # Rows right to left.
    rows = grid(3, 2, 9)
    body = b"".join(texel_bytes(t, 24) for row in file_order(rows, True) for t in reversed(row))
    save("tga24_right_to_left.tga", tga_header(2, 3, 2, 24, 0x30) + body, (3, 2, False, flat(rows, False)))

    # Run-length: long runs of one colour crossing rows, and raw stretches.
    def stripes(x, y, salt):
        return colour(0, 0, salt) if (x + y * 7) % 13 < 6 else colour(x, y, salt)
    rows = [[stripes(x, y, 0) for x in range(7)] for y in range(4)]
    texels = [t for row in file_order(rows, False) for t in row]
    save("tga24_rle.tga", tga_header(10, 7, 4, 24, 0) + rle(texels, 24), (7, 4, False, flat(rows, False)))
    rows = [[stripes(x, y, 5) for x in range(150)] for y in range(2)]  # runs longer than 128
    rows[1] = [colour(0, 0, 5)] * 150
    texels = [t for row in file_order(rows, True) for t in row]
    save("tga32_rle_top_down.tga", tga_header(10, 150, 2, 32, 0x28) + rle(texels, 32),
         (150, 2, True, flat(rows, True)))

    # Damaged: a run past the last texel, a side too large.
    save("bad_tga_rle_overrun.tga", tga_header(10, 2, 2, 24, 0) + bytes((0x82, 1, 2, 3, 0x81, 4, 5, 6)))
    save("bad_tga_wide.tga", tga_header(2, 16385, 1, 24, 0) + bytes(16385 * 3))
    rows = [[colour(x, 0) for x in range(16384)]]
    save("tga24_widest.tga", tga_header(2, 16384, 1, 24, 0x20) + b"".join(bytes(t[:3]) for t in rows[0]),
         (16384, 1, False, flat(rows, False)))


# --- PNG --------------------------------------------------------------------------------------

def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def pack_row(samples, depth):
    if depth == 8:
        return bytes(samples)
    if depth == 16:
        return b"".join(struct.pack(">H", s) for s in samples)
    out = bytearray()
    per = 8 // depth
    for i in range(0, len(samples), per):
        byte = 0
        for j, s in enumerate(samples[i:i + per]):
            byte |= s << (8 - depth * (j + 1))
        out.append(byte)
    return bytes(out)


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def filter_rows(lines, bpp):
    """Each row with the next of the five filters in turn."""
    out = bytearray()
    previous = bytes(len(lines[0])) if lines else b""
    for y, line in enumerate(lines):
        kind = y % 5
        out.append(kind)
        for i, v in enumerate(line):
            a = line[i - bpp] if i >= bpp else 0
            b = previous[i]
            c = previous[i - bpp] if i >= bpp else 0
            predictor = (0, a, b, (a + b) // 2, paeth(a, b, c))[kind]
            out.append((v - predictor) & 255)
        previous = line
    return bytes(out)


ADAM7 = ((0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2))
CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}


def png(samples, colour_type, depth, extra=b"", interlace=False):
    """samples: rows of per-texel tuples of channel values."""
    height, width = len(samples), len(samples[0])
    bpp = max(1, CHANNELS[colour_type] * depth // 8)
    if interlace:
        raw = bytearray()
        for x0, y0, dx, dy in ADAM7:
            lines = [pack_row([s for t in samples[y][x0::dx] for s in t], depth) for y in range(y0, height, dy)]
            if lines and lines[0]:
                raw += filter_rows(lines, bpp)
    else:
        raw = filter_rows([pack_row([s for t in row for s in t], depth) for row in samples], bpp)
    data = zlib.compress(bytes(raw), 9)
    ihdr = struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, 1 if interlace else 0)
    # The image data is split over two chunks, as readers must accept.
    half = len(data) // 2
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + extra + chunk(b"IDAT", data[:half]) +
            chunk(b"IDAT", data[half:]) + chunk(b"IEND", b""))


def to8(v, depth):
    if depth == 16:
        return (v * 255 + 32767) // 65535  # rounded
    return v * 255 // ((1 << depth) - 1)  # exact for 1, 2, 4 and 8 bits


def expect_png(samples, colour_type, depth, palette=None, trns=None):
    alpha = colour_type in (4, 6) or trns is not None
    out = bytearray()
    for row in samples:
        for t in row:
            if colour_type == 3:
                r, g, b = palette[t[0]]
                a = trns[t[0]] if trns is not None and t[0] < len(trns) else 255
            elif colour_type in (0, 4):
                r = g = b = to8(t[0], depth)
                a = to8(t[1], depth) if colour_type == 4 else (0 if trns is not None and t[0] == trns else 255)
            else:
                r, g, b = (to8(v, depth) for v in t[:3])
                a = to8(t[3], depth) if colour_type == 6 else (0 if trns is not None and tuple(t) == trns else 255)
            out += bytes((b, g, r, a))
    return (len(samples[0]), len(samples), alpha, out)


# 16-bit samples at the rounding edges as well as spread over the range.
EDGES16 = [0, 1, 128, 129, 32767, 32768, 32895, 32896, 65535, 257 * 100 + 128, 257 * 100 + 129, 65534]


def make_pngs():
    w, h = 13, 5  # 13 texels: low depths end their rows inside a byte
    for depth in (1, 2, 4, 8):
        top = (1 << depth) - 1
        s = [[((x * 5 + y * 3) % (top + 1),) for x in range(w)] for y in range(h)]
        save(f"png_grey{depth}.png", png(s, 0, depth), expect_png(s, 0, depth))
    s = [[(EDGES16[(x + y) % len(EDGES16)] if x < 6 else (x * 4099 + y * 977) % 65536,) for x in range(w)]
         for y in range(h)]
    save("png_grey16.png", png(s, 0, 16), expect_png(s, 0, 16))

    s = [[((x * 20 + y) % 256,) for x in range(w)] for y in range(h)]
    save("png_grey8_trns.png", png(s, 0, 8, chunk(b"tRNS", struct.pack(">H", 40))), expect_png(s, 0, 8, trns=40))
    s = [[((x * 20 + y) % 256, (x * 31 + y * 50) % 256) for x in range(w)] for y in range(h)]
    save("png_grey_alpha8.png", png(s, 4, 8), expect_png(s, 4, 8))
    s = [[(EDGES16[x % len(EDGES16)], EDGES16[(x + y + 3) % len(EDGES16)]) for x in range(w)] for y in range(h)]
    save("png_grey_alpha16.png", png(s, 4, 16), expect_png(s, 4, 16))

    palette = [((i * 37) & 255, (i * 91 + 13) & 255, (255 - i * 11) & 255) for i in range(16)]
    plte = chunk(b"PLTE", b"".join(bytes(p) for p in palette))
    trns = bytes((0, 128, 255, 64))  # shorter than the palette: the rest is opaque
    s = [[((x + y * 3) % 16,) for x in range(w)] for y in range(h)]
    save("png_palette4_trns.png", png(s, 3, 4, plte + chunk(b"tRNS", trns)),
         expect_png(s, 3, 4, palette, list(trns)))
    save("png_palette8.png", png(s, 3, 8, plte), expect_png(s, 3, 8, palette))

    s = [[t[2::-1] for t in row] for row in grid(w, h)]  # R, G, B
    save("png_rgb8.png", png(s, 2, 8), expect_png(s, 2, 8))
    # A gamma chunk changes nothing: texels are taken as stored.
    save("png_rgb8_gamma.png", png(s, 2, 8, chunk(b"gAMA", struct.pack(">I", 100000))), expect_png(s, 2, 8))
    trns_colour = tuple(s[1][2])
    save("png_rgb8_trns.png", png(s, 2, 8, chunk(b"tRNS", struct.pack(">HHH", *trns_colour))),
         expect_png(s, 2, 8, trns=trns_colour))
    s16 = [[tuple(EDGES16[(x * 3 + y + c) % len(EDGES16)] for c in range(3)) for x in range(w)] for y in range(h)]
    save("png_rgb16.png", png(s16, 2, 16), expect_png(s16, 2, 16))
    sa = [[(t[2], t[1], t[0], t[3]) for t in row] for row in grid(w, h, 17)]
    save("png_rgba8.png", png(sa, 6, 8), expect_png(sa, 6, 8))
    sa16 = [[tuple(EDGES16[(x + y * 2 + c * 5) % len(EDGES16)] for c in range(4)) for x in range(w)] for y in range(h)]
    save("png_rgba16.png", png(sa16, 6, 16), expect_png(sa16, 6, 16))

    # Interlaced, at a size where some passes are short or empty.
    si = [[(t[2], t[1], t[0], t[3]) for t in row] for row in grid(11, 9, 31)]
    save("png_rgba8_interlaced.png", png(si, 6, 8, interlace=True), expect_png(si, 6, 8))
    s = [[((x + y) % 4,) for x in range(3)] for y in range(2)]
    plte4 = chunk(b"PLTE", b"".join(bytes(p) for p in palette[:4]))
    save("png_palette2_interlaced.png", png(s, 3, 2, plte4, interlace=True), expect_png(s, 3, 2, palette))

    s = [[((x * 7) % 256,) for x in range(16384)]]
    save("png_grey8_widest.png", png(s, 0, 8), expect_png(s, 0, 8))
    s = [[(1,) for x in range(16385)]]
    save("bad_png_wide.png", png(s, 0, 8))


def main():
    os.makedirs(OUT, exist_ok=True)
    make_bmps()
    make_tgas()
    make_pngs()


if __name__ == "__main__":
    main()
