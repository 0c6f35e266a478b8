#!/usr/bin/env python3
"""Builds DOSAPP.FON, the terminal's OEM raster font file.

Reads free bitmap fonts installed from Debian packages (Terminus PCF files
from xfonts-terminus, the 8 x 8 PC font inside the vgabios ROM image) and
writes a 16-bit Windows font library: an NE executable holding one FONTDIR
resource and one FONT resource (FNT version 2) per size. Every font has the
OEM character set, fixed pitch and all 256 glyphs of code page 437, with the
PC symbols at 0x00-0x1F and 0x7F.

Usage: mkdosfon.py OUTPUT.FON [LICENSES.txt]
"""
import gzip
import os
import struct
import sys

FACE = "KORVAN DOS"
MODULE = "DOSAPP"
MISC = "/usr/share/fonts/X11/misc"
VGABIOS = "/usr/share/vgabios/vgabios.bin"

# (source, cell width, cell height). Terminus "n" is the regular weight.
SIZES = [
    ("vgabios", 8, 8),
    ("ter-u12n", 6, 12),
    ("ter-u14n", 8, 14),
    ("ter-u16n", 8, 16),
    ("ter-u18n", 10, 18),
    ("ter-u20n", 10, 20),
    ("ter-u24n", 12, 24),
]

# Code page 437 below 0x20 and at 0x7F shows PC symbols, not controls.
LOW_SYMBOLS = [
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
]
HOUSE = 0x2302

# Stand-ins tried when a source lacks a code point.
FALLBACKS = {
    0x25BA: [0x25B6], 0x25C4: [0x25C0], 0x2022: [0x25CF, 0x00B7],
    0x263C: [0x2600], 0x25AC: [0x2582], 0x21A8: [0x2195],
    0x221F: [0x2514], 0x00A0: [0x0020],
}


def cp437_to_unicode(code):
    if code < 0x20:
        return LOW_SYMBOLS[code]
    if code == 0x7F:
        return HOUSE
    return ord(bytes([code]).decode("cp437"))


# --- PCF reading -----------------------------------------------------------

PCF_PROPERTIES = 1 << 0
PCF_ACCELERATORS = 1 << 1
PCF_METRICS = 1 << 2
PCF_BITMAPS = 1 << 3
PCF_BDF_ENCODINGS = 1 << 5
PCF_BDF_ACCELERATORS = 1 << 8
PCF_COMPRESSED_METRICS = 0x100


class PcfError(Exception):
    pass


class Reader:
    def __init__(self, data, offset, fmt):
        self.data = data
        self.pos = offset
        self.big = bool(fmt & 4)

    def take(self, fmt_char):
        size = struct.calcsize(fmt_char)
        if self.pos + size > len(self.data):
            raise PcfError("table runs past the end of the file")
        value = struct.unpack_from((">" if self.big else "<") + fmt_char, self.data, self.pos)[0]
        self.pos += size
        return value


def read_pcf(path):
    with gzip.open(path, "rb") if path.endswith(".gz") else open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"\x01fcp":
        raise PcfError("%s: not a PCF file" % path)
    count = struct.unpack_from("<i", data, 4)[0]
    tables = {}
    for i in range(count):
        ttype, tfmt, tsize, toffset = struct.unpack_from("<iiii", data, 8 + 16 * i)
        tables[ttype] = (tfmt, toffset)

    def table(ttype):
        if ttype not in tables:
            raise PcfError("%s: table %d missing" % (path, ttype))
        _, offset = tables[ttype]
        fmt = struct.unpack_from("<i", data, offset)[0]
        return fmt, Reader(data, offset + 4, fmt)

    # Font ascent and descent.
    fmt, r = table(PCF_BDF_ACCELERATORS if PCF_BDF_ACCELERATORS in tables else PCF_ACCELERATORS)
    r.pos += 8
    font_ascent = r.take("i")
    font_descent = r.take("i")

    # Metrics.
    fmt, r = table(PCF_METRICS)
    metrics = []
    if fmt & PCF_COMPRESSED_METRICS:
        n = r.take("h")
        for _ in range(n):
            lsb, rsb, width, asc, desc = (r.take("B") - 0x80 for _ in range(5))
            metrics.append((lsb, rsb, width, asc, desc))
    else:
        n = r.take("i")
        for _ in range(n):
            lsb, rsb, width, asc, desc = (r.take("h") for _ in range(5))
            r.take("H")
            metrics.append((lsb, rsb, width, asc, desc))

    # Bitmaps.
    fmt, r = table(PCF_BITMAPS)
    glyph_count = r.take("i")
    offsets = [r.take("i") for _ in range(glyph_count)]
    sizes = [r.take("i") for _ in range(4)]
    base = r.pos
    pad = 1 << (fmt & 3)
    msb_bit = bool(fmt & 8)
    unit = 1 << ((fmt >> 4) & 3)
    if unit != 1 and bool(fmt & 4) != msb_bit:
        raise PcfError("%s: unsupported bitmap byte order" % path)
    bitmap_end = base + sizes[fmt & 3]

    def glyph_rows(index):
        lsb, rsb, width, asc, desc = metrics[index]
        w = rsb - lsb
        h = asc + desc
        stride = ((w + 7) // 8 + pad - 1) // pad * pad
        start = base + offsets[index]
        if start + stride * h > bitmap_end:
            raise PcfError("%s: glyph %d runs past its table" % (path, index))
        rows = []
        for y in range(h):
            bits = 0
            for x in range(w):
                byte = data[start + y * stride + x // 8]
                bit = (byte >> (7 - x % 8)) & 1 if msb_bit else (byte >> (x % 8)) & 1
                bits = (bits << 1) | bit
            rows.append(bits)
        return rows

    # Encodings.
    fmt, r = table(PCF_BDF_ENCODINGS)
    min2, max2, min1, max1, default = (r.take("h") for _ in range(5))
    cols = max2 - min2 + 1
    index_of = {}
    for b1 in range(min1, max1 + 1):
        for b2 in range(min2, max2 + 1):
            idx = r.take("H")
            if idx != 0xFFFF and idx < len(metrics):
                index_of[(b1 << 8) | b2] = idx

    return {
        "path": path,
        "ascent": font_ascent,
        "descent": font_descent,
        "metrics": metrics,
        "index_of": index_of,
        "glyph_rows": glyph_rows,
    }


def pcf_cell(font, codepoint, width, height):
    """Rows (height ints of width bits, leftmost pixel highest) or None."""
    for cp in [codepoint] + FALLBACKS.get(codepoint, []):
        idx = font["index_of"].get(cp)
        if idx is not None:
            break
    else:
        return None
    lsb, rsb, advance, asc, desc = font["metrics"][idx]
    rows = font["glyph_rows"](idx)
    w = rsb - lsb
    cell = [0] * height
    top = font["ascent"] - asc
    for y, bits in enumerate(rows):
        cy = top + y
        if not 0 <= cy < height:
            continue
        for x in range(w):
            if bits >> (w - 1 - x) & 1:
                cx = lsb + x
                if 0 <= cx < width:
                    cell[cy] |= 1 << (width - 1 - cx)
    return cell


def load_terminus(name, width, height):
    path = os.path.join(MISC, name + "_unicode.pcf.gz")
    if not os.path.exists(path):
        raise PcfError("%s missing (install xfonts-terminus)" % path)
    font = read_pcf(path)
    if font["ascent"] + font["descent"] != height:
        raise PcfError("%s: cell height %d, expected %d" % (path, font["ascent"] + font["descent"], height))
    glyphs = []
    for code in range(256):
        cell = pcf_cell(font, cp437_to_unicode(code), width, height)
        if cell is None:
            raise PcfError("%s: no glyph for 0x%02X (U+%04X)" % (path, code, cp437_to_unicode(code)))
        glyphs.append(cell)
    return glyphs, font["ascent"]


def load_vgabios(width, height):
    """The 8 x 8 PC font of the LGPL VGA BIOS, already in code page 437 order."""
    if not os.path.exists(VGABIOS):
        raise PcfError("%s missing (install vgabios)" % VGABIOS)
    with open(VGABIOS, "rb") as f:
        rom = f.read()
    # Glyph 0x01 (the smiling face) follows the blank glyph 0x00.
    smile = bytes([0x7E, 0x81, 0xA5, 0x81, 0xBD, 0x99, 0x81, 0x7E])
    at = rom.find(smile)
    if at < 8 or rom[at - 8:at] != bytes(8) or at - 8 + 2048 > len(rom):
        raise PcfError("%s: 8 x 8 font not found" % VGABIOS)
    table = rom[at - 8:at - 8 + 2048]
    glyphs = [list(table[c * 8:c * 8 + 8]) for c in range(256)]
    # Sanity: a full block and the single horizontal line.
    if glyphs[0xDB] != [0xFF] * 8 or glyphs[0xC4].count(0xFF) != 1:
        raise PcfError("%s: unexpected 8 x 8 font" % VGABIOS)
    return glyphs, 7


# --- FNT and NE writing ------------------------------------------------------

FNT_HEADER_SIZE = 118  # version 2


def fnt_resource(glyphs, width, height, ascent, copyright_text):
    columns = (width + 7) // 8
    glyph_size = columns * height
    table_size = 257 * 4
    bits_offset = FNT_HEADER_SIZE + table_size
    face_offset = bits_offset + 257 * glyph_size
    total = face_offset + len(FACE) + 1
    if total > 0xFFFF:
        raise PcfError("font %dx%d too large for FNT version 2" % (width, height))

    bitmaps = bytearray()
    table = bytearray()
    for code in range(257):
        rows = glyphs[code] if code < 256 else glyphs[0x20]
        table += struct.pack("<HH", width, bits_offset + code * glyph_size)
        for col in range(columns):
            shift = columns * 8 - width  # pad the right edge
            for y in range(height):
                bits = rows[y] << shift
                bitmaps.append((bits >> (8 * (columns - 1 - col))) & 0xFF)

    copyright_bytes = copyright_text.encode("ascii")[:59].ljust(60, b"\0")
    points = (height * 72 + 48) // 96
    header = struct.pack(
        "<HI60sHHHHHHHBBBHBHHBHHBBBBHIIIIB",
        0x0200,               # dfVersion
        total,                # dfSize
        copyright_bytes,      # dfCopyright
        0,                    # dfType: raster
        points,               # dfPoints
        96, 96,               # dfVertRes, dfHorizRes
        ascent,               # dfAscent
        0, 0,                 # dfInternalLeading, dfExternalLeading
        0, 0, 0,              # italic, underline, strike-out
        400,                  # dfWeight
        255,                  # dfCharSet: OEM
        width, height,        # dfPixWidth, dfPixHeight
        0x30,                 # dfPitchAndFamily: modern; low bit clear = fixed pitch
        width, width,         # dfAvgWidth, dfMaxWidth
        0, 255,               # dfFirstChar, dfLastChar
        ord("?"), 0x20,       # dfDefaultChar, dfBreakChar (relative to dfFirstChar)
        (256 * columns + 1) // 2 * 2,  # dfWidthBytes
        0,                    # dfDevice
        face_offset,          # dfFace
        0,                    # dfBitsPointer
        bits_offset,          # dfBitsOffset
        0,                    # dfReserved
    )
    assert len(header) == FNT_HEADER_SIZE
    data = header + table + bitmaps + FACE.encode("ascii") + b"\0"
    assert len(data) == total
    return data


def font_dir(fonts):
    out = struct.pack("<H", len(fonts))
    for ordinal, data in fonts:
        entry = bytearray(data[:113])
        entry[109:113] = b"\0\0\0\0"  # dfReserved
        out += struct.pack("<H", ordinal) + bytes(entry) + b"\0" + FACE.encode("ascii") + b"\0"
    return out


def pstring(text):
    raw = text.encode("ascii")
    return bytes([len(raw)]) + raw


DOS_STUB = (
    bytes([0x0E, 0x1F, 0xBA, 0x0E, 0x00, 0xB4, 0x09, 0xCD, 0x21, 0xB8, 0x01, 0x4C, 0xCD, 0x21])
    + b"This is a Windows font file.\r\n$"
)


def ne_file(fonts, description):
    shift = 4
    align = 1 << shift
    ne_offset = 0x80

    resources = [(0x8007, [(None, font_dir(fonts))]), (0x8008, [(0x8000 | o, d) for o, d in fonts])]
    names = pstring("FONTDIR") + b"\0"

    # Resource table size: shift, per type 8 bytes + 12 per resource, end word, names.
    rsrc_size = 2 + sum(8 + 12 * len(items) for _, items in resources) + 2 + len(names)
    resident = pstring(MODULE) + b"\0\0" + b"\0"
    entry = b"\0\0"
    nonresident = pstring(description) + b"\0\0" + b"\0"

    rsrc_off = 64
    resident_off = rsrc_off + rsrc_size
    modref_off = resident_off + len(resident)
    imported_off = modref_off
    imported = b"\0"
    entry_off = imported_off + len(imported)
    nonres_file_off = ne_offset + entry_off + len(entry)
    data_start = (nonres_file_off + len(nonresident) + align - 1) // align * align

    # Place resource data.
    placed = []
    pos = data_start
    for type_id, items in resources:
        row = []
        for rid, blob in items:
            row.append((rid, pos, blob))
            pos += (len(blob) + align - 1) // align * align
        placed.append((type_id, row))
    file_size = pos

    rsrc = struct.pack("<H", shift)
    for type_id, row in placed:
        rsrc += struct.pack("<HHI", type_id, len(row), 0)
        for rid, offset, blob in row:
            length = (len(blob) + align - 1) // align
            flags = 0x0050 if type_id == 0x8007 else 0x1030
            ident = rid if rid is not None else rsrc_size - len(names)  # offset of "FONTDIR"
            rsrc += struct.pack("<HHHHHH", offset >> shift, length, flags, ident, 0, 0)
    rsrc += b"\0\0" + names
    assert len(rsrc) == rsrc_size

    ne = struct.pack(
        "<2sBBHHIHHHHII" + "H" * 8 + "IHHHBBHHHH",
        b"NE", 5, 10,
        entry_off, len(entry),
        0,              # CRC
        0x8000,         # library module
        0, 0, 0,        # auto data segment, heap, stack
        0, 0,           # CS:IP, SS:SP
        0, 0,           # segments, module references
        len(nonresident),
        rsrc_off,       # segment table (empty) = resource table
        rsrc_off, resident_off, modref_off, imported_off,
        nonres_file_off,
        0, shift, 0,    # movable entries, alignment shift, resource segments
        2, 0,           # target OS: Windows; other flags
        0, 0, 0,        # gangload, minimum code swap
        0x030A,         # expected Windows version 3.10
    )
    assert len(ne) == 64

    dos_image = 0x40 + len(DOS_STUB)
    mz = struct.pack(
        "<2sHHHHHHHHHHHHH",
        b"MZ", dos_image % 512, (dos_image + 511) // 512, 0, 4, 0, 0xFFFF, 0, 0xB8, 0, 0, 0, 0x40, 0,
    )
    mz = mz.ljust(0x3C, b"\0") + struct.pack("<I", ne_offset)

    out = bytearray(file_size)
    out[0:len(mz)] = mz
    out[0x40:0x40 + len(DOS_STUB)] = DOS_STUB
    assert 0x40 + len(DOS_STUB) <= ne_offset
    head = ne + rsrc + resident + imported + entry
    out[ne_offset:ne_offset + len(head)] = head
    out[nonres_file_off:nonres_file_off + len(nonresident)] = nonresident
    for _, row in placed:
        for _, offset, blob in row:
            out[offset:offset + len(blob)] = blob
    return bytes(out)


LICENSE_HEAD = """DOSAPP.FON - licences of the glyphs it holds
=============================================

DOSAPP.FON is generated at build time by tools/fontgen/mkdosfon.py of this
project. Its face name is "%s". It holds these sizes:

%s

Sizes drawn from Terminus Font (xfonts-terminus) are a Modified Version of
Terminus Font under the SIL Open Font License 1.1; they do not use the
Reserved Font Name. The 8 x 8 size is the PC font of the LGPL VGABios
(vgabios), under the GNU Lesser General Public License 2.1; its source is the
Debian package vgabios. The texts follow.

"""


def license_text(sources):
    parts = [LICENSE_HEAD % (FACE, "\n".join(sources))]
    for title, path in [
        ("Terminus Font (Debian package xfonts-terminus)", "/usr/share/doc/xfonts-terminus/copyright"),
        ("VGABios (Debian package vgabios)", "/usr/share/doc/vgabios/copyright"),
        ("GNU Lesser General Public License 2.1", "/usr/share/common-licenses/LGPL-2.1"),
    ]:
        with open(path, "r", encoding="utf-8", errors="replace") as f:
            parts.append("=" * 77 + "\n" + title + "\n" + "=" * 77 + "\n\n" + f.read() + "\n")
    return "".join(parts)


def main(argv):
    if len(argv) not in (2, 3):
        sys.stderr.write(__doc__)
        return 2
    try:
        fonts = []
        sources = []
        for number, (source, width, height) in enumerate(SIZES, start=1):
            if source == "vgabios":
                glyphs, ascent = load_vgabios(width, height)
                note = "VGABios 8 x 8 PC font, LGPL 2.1"
            else:
                glyphs, ascent = load_terminus(source, width, height)
                note = "Terminus Font %s, SIL OFL 1.1" % source
            copyright_text = ("%s %dx%d from %s" % (FACE, width, height, note))
            fonts.append((number, fnt_resource(glyphs, width, height, ascent, copyright_text)))
            sources.append("  %2d x %-2d  %s" % (width, height, note))
        sizes = ", ".join("%dx%d" % (w, h) for _, w, h in SIZES)
        image = ne_file(fonts, "FONTRES 100,96,96 : %s %s" % (FACE, sizes))
        licenses = license_text(sources) if len(argv) == 3 else None
    except (PcfError, OSError) as e:
        sys.stderr.write("mkdosfon: %s\n" % e)
        return 1
    tmp = argv[1] + ".tmp"
    with open(tmp, "wb") as f:
        f.write(image)
    os.replace(tmp, argv[1])
    if licenses is not None:
        with open(argv[2], "w", encoding="utf-8") as f:
            f.write(licenses)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
