#!/usr/bin/env python3
"""Reads a screen dump written by `xwd` and finds where each of the given colours lies.

    xwd_regions.py <dump.xwd> <RRGGBB> [<RRGGBB> ...]

For each colour prints one line "RRGGBB left top right bottom count": the bounding box of the
pixels of exactly that colour (right and bottom excluded) and how many there are, or
"RRGGBB none" when no pixel has it. A region is a solid rectangle when count equals its area.
The first line gives the dump's size: "size width height". Only the standard library is used.
"""
import array
import struct
import sys

# The header: 25 big-endian 32-bit fields, then the window name, then the colour map.
FIELDS = ("header_size file_version pixmap_format pixmap_depth pixmap_width pixmap_height xoffset"
          " byte_order bitmap_unit bitmap_bit_order bitmap_pad bits_per_pixel bytes_per_line visual_class"
          " red_mask green_mask blue_mask bits_per_rgb colormap_entries ncolors window_width"
          " window_height window_x window_y window_bdrwidth").split()
Z_PIXMAP = 2


def fail(reason):
    sys.stderr.write("xwd_regions: %s\n" % reason)
    sys.exit(1)


def shift_of(mask):
    shift = 0
    while mask and not mask & 1:
        mask >>= 1
        shift += 1
    return shift, mask


def read_dump(path):
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 100:
        fail("short file")
    h = dict(zip(FIELDS, struct.unpack(">25I", data[:100])))
    if h["file_version"] != 7 or h["pixmap_format"] != Z_PIXMAP:
        fail("not a version 7 ZPixmap dump")
    start = h["header_size"] + 12 * h["ncolors"]
    width, height, stride = h["pixmap_width"], h["pixmap_height"], h["bytes_per_line"]
    if len(data) < start + stride * height:
        fail("pixels cut short")
    return h, data[start:start + stride * height]


def main():
    if len(sys.argv) < 3:
        fail("usage: xwd_regions.py <dump.xwd> <RRGGBB> ...")
    h, pixels = read_dump(sys.argv[1])
    width, height, stride = h["pixmap_width"], h["pixmap_height"], h["bytes_per_line"]
    bits = h["bits_per_pixel"]
    if bits not in (24, 32):
        fail("%d bits per pixel" % bits)
    channels = [shift_of(h[m]) for m in ("red_mask", "green_mask", "blue_mask")]
    if [shift for shift, _ in channels] != [16, 8, 0] or any(mask != 0xFF for _, mask in channels):
        fail("channels other than 8-bit red, green and blue in the low three bytes")
    # Each colour as the dump stores it, so that rows are searched as arrays of words.
    wanted = {}
    for name in sys.argv[2:]:
        rgb = int(name, 16)
        value = 0
        for (shift, _), byte in zip(channels, ((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF)):
            value |= byte << shift
        wanted[value] = name.upper()
    little = h["byte_order"] == 0
    boxes = {}
    for y in range(height):
        if bits == 32:
            # The byte outside the channels (a window's dump fills it) is cleared.
            words = bytearray(pixels[y * stride:y * stride + width * 4])
            words[3 if little else 0::4] = bytes(width)
            row = array.array("I", bytes(words))
            if little != (sys.byteorder == "little"):
                row.byteswap()
        else:
            # Three bytes a pixel, widened to words of the machine's order.
            packed = pixels[y * stride:y * stride + width * 3]
            low, middle, high = (packed[0::3], packed[1::3], packed[2::3]) if little else \
                (packed[2::3], packed[1::3], packed[0::3])
            words = bytearray(width * 4)
            if sys.byteorder == "little":
                words[0::4], words[1::4], words[2::4] = low, middle, high
            else:
                words[3::4], words[2::4], words[1::4] = low, middle, high
            row = array.array("I", bytes(words))
        for value in wanted.keys() & set(row):
            first = row.index(value)
            last = width - 1 - row[::-1].index(value)
            box = boxes.setdefault(value, [first, y, last + 1, y + 1, 0])
            box[0] = min(box[0], first)
            box[2] = max(box[2], last + 1)
            box[3] = y + 1
            box[4] += row.count(value)
    print("size %d %d" % (width, height))
    for value, name in wanted.items():
        box = boxes.get(value)
        print("%s none" % name if box is None else "%s %d %d %d %d %d" % (name, *box))


if __name__ == "__main__":
    main()
