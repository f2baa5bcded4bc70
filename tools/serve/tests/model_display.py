"""A display of three different curves for serve --calibrate's tests: its
model (zel_testing.colour.Display) and the same display as an ICC version 2
matrix profile for zel-emulate --display. The profile's colorants are the
primaries adapted to D50 by Bradford from the media white, which is how a
profile without a 'chad' tag is read back to the display's own colours; each
curve is a pure power that the profile's curv tag holds exactly."""

import struct
import zlib

from zel_testing.colour import D50, Display, bradford_to_d50, mul, xyz_of_xy

# Each a whole number of 256ths, as a curv tag of one entry keeps it.
GAMMAS = (2.125, 2.375, 2.625)
WARM_WIDE = [(0.680, 0.310), (0.210, 0.710), (0.150, 0.058)]
WARM_WHITE = (0.3223, 0.3377)
LUMINANCE = 200.0


def three_curve_display():
    """A warm wide-gamut display whose red, green and blue follow different
    powers, its black at zero."""
    return Display(WARM_WIDE, WARM_WHITE, LUMINANCE, 0.0, [lambda v, g=g: v ** g for g in GAMMAS])


def _s15(value):
    return struct.pack(">i", round(value * 65536))


def _xyz_tag(xyz):
    return b"XYZ " + b"\0" * 4 + b"".join(_s15(v) for v in xyz)


def _curv_tag(gamma):
    return b"curv" + b"\0" * 4 + struct.pack(">IH", 1, round(gamma * 256)) + b"\0\0"


def write_profile(path, display):
    """`display` (pure-power curves of GAMMAS) as a version 2 display profile."""
    white = xyz_of_xy(*display.white)
    adapt = bradford_to_d50(white)
    matrix = display.matrix()
    colorants = [mul(adapt, [matrix[r][c] for r in range(3)]) for c in range(3)]
    tags = [(b"wtpt", _xyz_tag(white))]
    tags += [(name, _xyz_tag(colorant)) for name, colorant in zip((b"rXYZ", b"gXYZ", b"bXYZ"), colorants)]
    tags += [(name, _curv_tag(gamma)) for name, gamma in zip((b"rTRC", b"gTRC", b"bTRC"), GAMMAS)]
    offset = 128 + 4 + 12 * len(tags)
    table, data = struct.pack(">I", len(tags)), b""
    for name, body in tags:
        table += name + struct.pack(">II", offset + len(data), len(body))
        data += body + b"\0" * (-len(body) % 4)
    size = offset + len(data)
    header = (struct.pack(">I", size) + b"\0" * 4 + struct.pack(">I", 0x02100000) + b"mntrRGB XYZ " + b"\0" * 12
              + b"acsp" + b"\0" * 24 + b"\0" * 4 + b"".join(_s15(v) for v in D50) + b"\0" * 4)
    header += b"\0" * (128 - len(header))
    path.write_bytes(header + table + data)
    return path


def drive_of_pixels(pixels):
    """R, G, B (0 to 1) that give off, on the three-curve display, the light
    of `pixels` (8-bit R, G, B each) averaged, as an instrument that looks at
    all of them sees it."""
    light = [sum((p[c] / 255) ** g for p in pixels) / len(pixels) for c, g in enumerate(GAMMAS)]
    return [v ** (1 / g) for v, g in zip(light, GAMMAS)]


def png_pixels(data):
    """The 8-bit R, G, B of each pixel of a PNG (RGB or RGBA, not
    interlaced, as a browser's screenshot is)."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at, chunks = 8, {}
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        chunks.setdefault(kind, b"")
        chunks[kind] += data[at + 8:at + 8 + length]
        at += 12 + length
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", chunks[b"IHDR"])
    assert depth == 8 and colour in (2, 6) and interlace == 0, (depth, colour, interlace)
    size = 3 if colour == 2 else 4
    raw, stride = zlib.decompress(chunks[b"IDAT"]), width * size
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - size] if i >= size else 0
            b = previous[i]
            c = previous[i - size] if i >= size else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append(line)
        previous = line
    return [tuple(row[x * size:x * size + 3]) for row in rows for x in range(width)]
