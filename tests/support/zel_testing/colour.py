"""The tests' own colorimetry, written once from the published formulas and
sharing no code with the programs under test: chromaticities, RGB to XYZ
from a display's primaries, displays from their primaries and curves,
Bradford adaptation, CIELAB, u'v' and CIEDE2000. tests/support/
test_oracles.py checks each against its published data; every suite
imports it from here."""

import math

# The ICC's D50, the white of a profile's connection space.
D50 = (0.9642, 1.0, 0.8249)
BRADFORD = [[0.8951, 0.2664, -0.1614], [-0.7502, 1.7135, 0.0367], [0.0389, -0.0685, 1.0296]]

# sRGB's primaries and white (x, y), as IEC 61966-2-1 gives them.
SRGB_PRIMARIES = [(0.64, 0.33), (0.30, 0.60), (0.15, 0.06)]
D65_XY = (0.3127, 0.3290)


def srgb_curve(v):
    """The sRGB tone curve (IEC 61966-2-1): 0..1 to linear 0..1."""
    return v / 12.92 if v <= 0.04045 else ((v + 0.055) / 1.055) ** 2.4


def xyz_of_xy(x, y):
    """X, Y, Z at Y = 1 of the chromaticity (x, y)."""
    return [x / y, 1.0, (1 - x - y) / y]


def xy(X, Y, Z):
    s = X + Y + Z
    return X / s, Y / s


def uv_prime(X, Y, Z):
    """CIE 1976 u', v'."""
    d = X + 15 * Y + 3 * Z
    return 4 * X / d, 9 * Y / d


def det(a):
    return (a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0])
            + a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]))


def solve(m, v):
    """Cramer's rule for m x = v."""
    d = det(m)
    return [det([[v[r] if c == k else m[r][c] for c in range(3)] for r in range(3)]) / d for k in range(3)]


def inverse(m):
    columns = [solve(m, [1.0 if r == k else 0.0 for r in range(3)]) for k in range(3)]
    return [[columns[c][r] for c in range(3)] for r in range(3)]


def mul(m, v):
    return [sum(m[r][c] * v[c] for c in range(3)) for r in range(3)]


def rgb_to_xyz(primaries, white):
    """The RGB to XYZ matrix (rows X, Y, Z; white Y = 1) of primaries
    [(x, y)] * 3 and a white (x, y): each primary's XYZ at unit Y scaled so
    that the three add up to the white."""
    columns = [xyz_of_xy(*p) for p in primaries]
    p = [[columns[c][r] for c in range(3)] for r in range(3)]
    scale = solve(p, xyz_of_xy(*white))
    return [[p[r][c] * scale[c] for c in range(3)] for r in range(3)]


class Display:
    """Primaries and white (x, y), luminances in cd/m2, a curve per channel;
    the black has the white's chromaticity."""

    def __init__(self, primaries, white, luminance, black, curves):
        self.primaries, self.white, self.luminance, self.black, self.curves = primaries, white, luminance, black, curves

    def matrix(self):
        return rgb_to_xyz(self.primaries, self.white)

    def show(self, rgb):
        """Absolute XYZ for RGB in percent."""
        share = self.black / self.luminance
        linear = [self.curves[i](rgb[i] / 100.0) * (1 - share) for i in range(3)]
        white = xyz_of_xy(*self.white)
        return [self.luminance * (x + w * share) for x, w in zip(mul(self.matrix(), linear), white)]


def srgb_display(luminance=120.0):
    return Display(SRGB_PRIMARIES, D65_XY, luminance, 0.0, [srgb_curve] * 3)


def wide_display():
    """A wide gamut, a warm white, a black and three different curves (the
    C++ tests' wideDisplay())."""
    return Display([(0.680, 0.320), (0.265, 0.690), (0.150, 0.060)], (0.3200, 0.3350), 160.0, 0.16,
                   [lambda v: v ** 2.2, lambda v: v ** 2.4, srgb_curve])


def bradford(source, target):
    """The Bradford chromatic adaptation matrix from the white `source` to
    the white `target` (both XYZ)."""
    from_cone, to_cone = mul(BRADFORD, list(source)), mul(BRADFORD, list(target))
    scaled = [[BRADFORD[r][c] * to_cone[r] / from_cone[r] for c in range(3)] for r in range(3)]
    inv = inverse(BRADFORD)
    return [[sum(inv[r][k] * scaled[k][c] for k in range(3)) for c in range(3)] for r in range(3)]


def bradford_to_d50(white):
    """The chromatic adaptation matrix from `white` (XYZ) to D50."""
    return bradford(white, D50)


def lab(xyz, white):
    """CIELAB (CIE 15) of `xyz` relative to `white`."""
    f = lambda t: t ** (1 / 3) if t > (6 / 29) ** 3 else t / (3 * (6 / 29) ** 2) + 4 / 29
    fx, fy, fz = (f(v / w) for v, w in zip(xyz, white))
    return (116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz))


def ciede2000(lab1, lab2):
    """CIEDE2000 (Sharma, Wu and Dalal's formulation), kL = kC = kH = 1."""
    L1, a1, b1 = lab1
    L2, a2, b2 = lab2
    c_bar = (math.hypot(a1, b1) + math.hypot(a2, b2)) / 2
    g = 0.5 * (1 - math.sqrt(c_bar ** 7 / (c_bar ** 7 + 25 ** 7)))
    a1p, a2p = (1 + g) * a1, (1 + g) * a2
    c1p, c2p = math.hypot(a1p, b1), math.hypot(a2p, b2)
    h1p = math.degrees(math.atan2(b1, a1p)) % 360 if c1p else 0.0
    h2p = math.degrees(math.atan2(b2, a2p)) % 360 if c2p else 0.0
    dl, dc = L2 - L1, c2p - c1p
    dh = 0.0
    if c1p * c2p:
        dh = h2p - h1p
        if dh > 180:
            dh -= 360
        elif dh < -180:
            dh += 360
    dH = 2 * math.sqrt(c1p * c2p) * math.sin(math.radians(dh / 2))
    l_bar, cp_bar = (L1 + L2) / 2, (c1p + c2p) / 2
    h_bar = h1p + h2p
    if c1p * c2p:
        if abs(h1p - h2p) <= 180:
            h_bar = (h1p + h2p) / 2
        elif h1p + h2p < 360:
            h_bar = (h1p + h2p + 360) / 2
        else:
            h_bar = (h1p + h2p - 360) / 2
    t = (1 - 0.17 * math.cos(math.radians(h_bar - 30)) + 0.24 * math.cos(math.radians(2 * h_bar))
         + 0.32 * math.cos(math.radians(3 * h_bar + 6)) - 0.20 * math.cos(math.radians(4 * h_bar - 63)))
    sl = 1 + 0.015 * (l_bar - 50) ** 2 / math.sqrt(20 + (l_bar - 50) ** 2)
    sc = 1 + 0.045 * cp_bar
    sh = 1 + 0.015 * cp_bar * t
    rt = (-2 * math.sqrt(cp_bar ** 7 / (cp_bar ** 7 + 25 ** 7))
          * math.sin(math.radians(60 * math.exp(-(((h_bar - 275) / 25) ** 2)))))
    return math.sqrt((dl / sl) ** 2 + (dc / sc) ** 2 + (dH / sh) ** 2 + rt * (dc / sc) * (dH / sh))


def delta_e(xyz1, white1, xyz2, white2):
    """CIEDE2000 of two colours, each as CIELAB relative to its own white."""
    return ciede2000(lab(xyz1, white1), lab(xyz2, white2))
