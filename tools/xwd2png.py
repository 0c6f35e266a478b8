#!/usr/bin/env python3
"""Converts an X window dump (xwd, ZPixmap, 24/32 bits per pixel) to PNG.

Usage: xwd2png.py [--trim] INPUT.xwd OUTPUT.png
  --trim  cut away the black border around what is shown
"""
import struct
import sys
import zlib


def shift_of(mask):
    shift = 0
    while mask and not mask & 1:
        mask >>= 1
        shift += 1
    return shift, mask


def trim(rows, width):
    """Rows of filter byte + RGB, cut to the box that holds non-black pixels."""
    lit = [i for i, row in enumerate(rows) if row[1:].strip(b"\0")]
    if not lit:
        return rows, width
    rows = rows[lit[0]:lit[-1] + 1]
    left = min(len(row) - 1 - len(row[1:].lstrip(b"\0")) for row in rows) // 3
    right = max(len(row[1:].rstrip(b"\0")) for row in rows + [b"\0"]) // 3 + 1
    right = min(right, width)
    return [b"\0" + row[1 + 3 * left:1 + 3 * right] for row in rows], right - left


def convert(data, trimmed=False):
    fields = struct.unpack_from(">25I", data, 0)
    (header_size, version, pixmap_format, depth, width, height, _xoff, byte_order,
     _unit, _bit_order, _pad, bits_per_pixel, bytes_per_line, _vclass,
     red_mask, green_mask, blue_mask, _bits_rgb, _cmap_entries, ncolors) = fields[:20]
    if version != 7 or pixmap_format != 2 or bits_per_pixel not in (24, 32):
        raise ValueError("unsupported xwd image (version %d, format %d, %d bpp)"
                         % (version, pixmap_format, bits_per_pixel))
    start = header_size + ncolors * 12
    step = bits_per_pixel // 8
    endian = "little" if byte_order == 0 else "big"
    masks = [shift_of(m) for m in (red_mask, green_mask, blue_mask)]
    fast = (step == 4 and byte_order == 0 and
            (red_mask, green_mask, blue_mask) == (0xFF0000, 0xFF00, 0xFF))
    rows = []
    for y in range(height):
        line = data[start + y * bytes_per_line:start + y * bytes_per_line + width * step]
        if fast:
            out = bytearray(1 + width * 3)  # filter type none, then RGB
            out[1::3] = line[2::4]
            out[2::3] = line[1::4]
            out[3::3] = line[0::4]
            rows.append(bytes(out))
            continue
        out = bytearray(b"\0")  # filter type none
        for x in range(0, width * step, step):
            pixel = int.from_bytes(line[x:x + step], endian)
            for shift, mask in masks:
                value = (pixel >> shift) & mask
                out.append(value * 255 // mask if mask else 0)
        rows.append(bytes(out))
    if trimmed:
        rows, width = trim(rows, width)
        height = len(rows)
    raw = b"".join(rows)

    def chunk(kind, payload):
        body = kind + payload
        return struct.pack(">I", len(payload)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 6))
            + chunk(b"IEND", b""))


def main(argv):
    trimmed = len(argv) == 4 and argv[1] == "--trim"
    if trimmed:
        argv = argv[:1] + argv[2:]
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    with open(argv[1], "rb") as f:
        data = f.read()
    try:
        png = convert(data, trimmed)
    except (ValueError, struct.error) as e:
        sys.stderr.write("xwd2png: %s\n" % e)
        return 1
    with open(argv[2], "wb") as f:
        f.write(png)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
