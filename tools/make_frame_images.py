#!/usr/bin/env python3
"""Draws the frame's pictures: res/toolbar.bmp (four 16x15 toolbar images:
Connect, Disconnect, Copy, Paste) and res/korvan.ico (32x32 and 16x16).
Both are 16-colour images in the PC text palette. Run from the source root;
the outputs are committed, so the build does not need Python."""
import struct
import sys

PALETTE = [
    (0, 0, 0), (0, 0, 128), (0, 128, 0), (0, 128, 128),
    (128, 0, 0), (128, 0, 128), (128, 128, 0), (192, 192, 192),
    (128, 128, 128), (0, 0, 255), (0, 255, 0), (0, 255, 255),
    (255, 0, 0), (255, 0, 255), (255, 255, 0), (255, 255, 255),
]

# One character per pixel: '.' is the light grey background (the toolbar
# maps it to the button face colour), the rest index PALETTE.
KEYS = {'.': 7, 'k': 0, 'b': 1, 'g': 2, 'c': 3, 'r': 4, 'm': 5, 'y': 6,
        'l': 7, 'd': 8, 'B': 9, 'G': 10, 'C': 11, 'R': 12, 'M': 13, 'Y': 14, 'w': 15}

CONNECT = [
    "................",
    "................",
    "................",
    "................",
    "..........d.....",
    "kkkkk.ddddd.....",
    "kdddkkdwwwwdkkkk",
    "kdwwwGGGdwwdddkk",
    "kdddkkdddddd.kkk",
    "kkkkk.ddddd.....",
    "..........d.....",
    "................",
    "................",
    "................",
    "................",
]

DISCONNECT = [
    "................",
    "................",
    "...........R....",
    "...R......R.....",
    "....R..........d",
    "kkkkkR..dddddd..",
    "kdddkk.dwwwwwdkk",
    "kdwwwk.dddddddkk",
    "kdddkk.dddddd.kk",
    "kkkkk...dddddd..",
    "....R..........d",
    "...R......R.....",
    "...........R....",
    "................",
    "................",
]

COPY = [
    "................",
    "kkkkkkk.........",
    "kwwwwwkk........",
    "kwkkkwkwk.......",
    "kwwwwwkkkkkkk...",
    "kwkkkkkwwwwwkk..",
    "kwwwwwkwkkkwkwk.",
    "kwkkkkkwwwwwkkkk",
    "kwwwwwkwkkkkkwwk",
    "kkkkkkkwwwwwwwwk",
    ".......wkkkkkkwk",
    ".......kwwwwwwwk",
    ".......kwkkkkkwk",
    ".......kwwwwwwwk",
    ".......kkkkkkkkk",
]

PASTE = [
    ".....kkkk.......",
    "kkkkkkYYkkkkk...",
    "kyyykYkkYkyyk...",
    "kyykkkkkkkkyk...",
    "kyyyyyyyyyyyk...",
    "kyyyyykkkkkkkk..",
    "kyyyyykwwwwwkwk.",
    "kyyyyykwkkkwkwwk",
    "kyyyyykwwwwwkkkk",
    "kyyyyykwkkkkkkwk",
    "kyyyyykwwwwwwwwk",
    "kyyyyykwkkkkkkwk",
    ".kkkkkkwwwwwwwwk",
    "......kwkkkkkkwk",
    "......kkkkkkkkkk",
]

ICON32 = [
    "................................",
    "................................",
    "..dddddddddddddddddddddddddddd..",
    "..dwwwwwwwwwwwwwwwwwwwwwwwwwwk..",
    "..dwllllllllllllllllllllllllldk.",
    "..dwlkkkkkkkkkkkkkkkkkkkkkkwldk.",
    "..dwlkbbbbbbbbbbbbbbbbbbbbkwldk.",
    "..dwlkbbbbbbbbbbbbbbbbbbbbkwldk.",
    "..dwlkbbYYbbbbYYbbbbbbbbbbkwldk.",
    "..dwlkbbYYbbbYYbbbbbbbbbbbkwldk.",
    "..dwlkbbYYbbYYbbbbbbbbbbbbkwldk.",
    "..dwlkbbYYbYYbbbbbbbbbbbbbkwldk.",
    "..dwlkbbYYYYbbbbbbbbbbbbbbkwldk.",
    "..dwlkbbYYYYbbbbbbbbbbbbbbkwldk.",
    "..dwlkbbYYbYYbbbbbbbbbbbbbkwldk.",
    "..dwlkbbYYbbYYbbbbbbbbbbbbkwldk.",
    "..dwlkbbYYbbbYYbbbbbbbbbbbkwldk.",
    "..dwlkbbYYbbbbYYbwwwwbbbbbkwldk.",
    "..dwlkbbbbbbbbbbbbbbbbbbbbkwldk.",
    "..dwlkbbbbbbbbbbbbbbbbbbbbkwldk.",
    "..dwlkkkkkkkkkkkkkkkkkkkkkkwldk.",
    "..dwlwwwwwwwwwwwwwwwwwwwwwwwldk.",
    "..dwllllllllllllllllllGllllldk..",
    "..dkkkkkkkkkkkkkkkkkkkkkkkkkkk..",
    "...dddkkkkkkkkkkkkkkkkkkkkk.....",
    "...........dllllllldk...........",
    ".........ddlllllllllldk.........",
    "......dddddddddddddddddddk......",
    "......dwwwwwwwwwwwwwwwwwldk.....",
    "......dlllllllllllllllllldk.....",
    "......kkkkkkkkkkkkkkkkkkkkk.....",
    "................................",
]

ICON16 = [
    "................",
    ".dddddddddddddd.",
    ".dwwwwwwwwwwwwk.",
    ".dwkkkkkkkkkkwk.",
    ".dwkbYbbYbbbkwk.",
    ".dwkbYbYbbbbkwk.",
    ".dwkbYYbbbbbkwk.",
    ".dwkbYbYbbbbkwk.",
    ".dwkbYbbYbwbkwk.",
    ".dwkkkkkkkkkkwk.",
    ".dwlllllllllGlk.",
    ".kkkkkkkkkkkkkk.",
    ".....dlllld.....",
    "...dddddddddk...",
    "...kkkkkkkkkk...",
    "................",
]


def pixels(art, width, height):
    assert len(art) == height, art
    for row in art:
        assert len(row) == width, row
    return [[KEYS[ch] for ch in row] for row in art]


def dib_4bpp(rows, width, height, with_mask, transparent_key=None):
    """BITMAPINFOHEADER + palette + bottom-up 4-bit pixels (+ AND mask)."""
    stride = ((width * 4 + 31) // 32) * 4
    data = bytearray()
    for y in range(height - 1, -1, -1):
        line = bytearray(stride)
        for x in range(width):
            v = rows[y][x]
            if x % 2 == 0:
                line[x // 2] |= v << 4
            else:
                line[x // 2] |= v
        data += line
    mask = bytearray()
    if with_mask:
        mstride = ((width + 31) // 32) * 4
        for y in range(height - 1, -1, -1):
            line = bytearray(mstride)
            for x in range(width):
                if transparent_key is not None and transparent_key[y][x]:
                    line[x // 8] |= 0x80 >> (x % 8)
            mask += line
    header = struct.pack('<IiiHHIIiiII', 40, width, height * (2 if with_mask else 1), 1, 4,
                         0, len(data) + len(mask), 0, 0, 16, 16)
    palette = b''.join(struct.pack('<BBBB', b, g, r, 0) for (r, g, b) in PALETTE)
    return header + palette + bytes(data) + bytes(mask)


def write_toolbar(path):
    images = [pixels(a, 16, 15) for a in (CONNECT, DISCONNECT, COPY, PASTE)]
    strip = [sum((img[y] for img in images), []) for y in range(15)]
    dib = dib_4bpp(strip, 64, 15, False)
    offset = 14 + 40 + 64
    head = struct.pack('<2sIHHI', b'BM', 14 + len(dib), 0, 0, offset)
    with open(path, 'wb') as f:
        f.write(head + dib)


def write_icon(path):
    entries = []
    for art, size in ((ICON32, 32), (ICON16, 16)):
        rows = pixels(art, size, size)
        clear = [[ch == '.' for ch in row] for row in art]
        # Transparent pixels are black in the colour plane, set in the mask.
        rows = [[0 if clear[y][x] else rows[y][x] for x in range(size)] for y in range(size)]
        entries.append((size, dib_4bpp(rows, size, size, True, clear)))
    out = struct.pack('<HHH', 0, 1, len(entries))
    offset = 6 + 16 * len(entries)
    blobs = b''
    for size, dib in entries:
        out += struct.pack('<BBBBHHII', size, size, 16, 0, 1, 4, len(dib), offset + len(blobs))
        blobs += dib
    with open(path, 'wb') as f:
        f.write(out + blobs)


if __name__ == '__main__':
    root = sys.argv[1] if len(sys.argv) > 1 else '.'
    write_toolbar(root + '/res/toolbar.bmp')
    write_icon(root + '/res/korvan.ico')
