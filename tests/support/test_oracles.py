"""The tests' own colorimetry (zel_testing.colour) against published data,
once for every suite that imports it."""

import os
import re

import pytest

from zel_testing import colour

SOURCE = os.path.join(os.path.dirname(__file__), "..", "..")


def sharma_pairs():
    """Table 1 of Sharma, Wu and Dalal (2005): L1 a1 b1, L2 a2 b2, ΔE00, as
    colorimetry/tests/sharma_pairs.h keeps it for the C++ tests."""
    with open(os.path.join(SOURCE, "colorimetry", "tests", "sharma_pairs.h")) as header:
        text = header.read()
    number = r"\s*(-?\d+\.\d+)\s*"
    row = re.compile(r"\{\{" + ",".join([number] * 3) + r"\},\s*\{" + ",".join([number] * 3) + r"\}," + number + r"\}")
    pairs = [[float(v) for v in match.groups()] for match in row.finditer(text)]
    assert len(pairs) == 34, "the paper's table has 34 pairs"
    return [(tuple(p[0:3]), tuple(p[3:6]), p[6]) for p in pairs]


@pytest.mark.parametrize("first,second,expected", sharma_pairs())
def test_ciede2000_gives_sharma_wu_and_dalals_differences_both_ways(first, second, expected):
    # The paper gives four decimals.
    assert colour.ciede2000(first, second) == pytest.approx(expected, abs=5e-5)
    assert colour.ciede2000(second, first) == pytest.approx(expected, abs=5e-5)


# IEC 61966-2-1's RGB to XYZ matrix of sRGB, to the four decimals it gives.
SRGB_MATRIX = [[0.4124, 0.3576, 0.1805], [0.2126, 0.7152, 0.0722], [0.0193, 0.1192, 0.9505]]


def test_rgb_to_xyz_from_the_srgb_primaries_is_the_standards_matrix():
    matrix = colour.rgb_to_xyz(colour.SRGB_PRIMARIES, colour.D65_XY)
    for got, published in zip(matrix, SRGB_MATRIX):
        assert got == pytest.approx(published, abs=5e-5)
    # The columns add up to the white, at Y = 1.
    assert colour.mul(matrix, [1, 1, 1]) == pytest.approx(colour.xyz_of_xy(*colour.D65_XY), abs=1e-12)


def test_rgb_to_xyz_follows_other_primaries_and_whites():
    # The matrix is found for any display, not only sRGB's: each primary
    # keeps its chromaticity, and full drive gives the white.
    primaries, white = [(0.680, 0.320), (0.265, 0.690), (0.150, 0.060)], (0.3200, 0.3350)
    matrix = colour.rgb_to_xyz(primaries, white)
    for column, (x, y) in enumerate(primaries):
        X, Y, Z = (matrix[r][column] for r in range(3))
        assert colour.xy(X, Y, Z) == pytest.approx((x, y), abs=1e-12)
    assert colour.mul(matrix, [1, 1, 1]) == pytest.approx(colour.xyz_of_xy(*white), abs=1e-12)


def cie15_lab(xyz, white):
    """CIELAB as CIE 15:2004 writes it: (24/116)^3 and 841/108, 16/116."""
    f = lambda t: t ** (1 / 3) if t > (24 / 116) ** 3 else 841 / 108 * t + 16 / 116
    fx, fy, fz = (f(v / w) for v, w in zip(xyz, white))
    return (116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz))


# The sRGB primaries in CIELAB relative to the sRGB white, to two decimals.
SRGB_PRIMARIES_LAB = [
    ((1, 0, 0), (53.24, 80.09, 67.20)),
    ((0, 1, 0), (87.73, -86.18, 83.18)),
    ((0, 0, 1), (32.30, 79.19, -107.86)),
]


@pytest.mark.parametrize("rgb,published", SRGB_PRIMARIES_LAB, ids=["red", "green", "blue"])
def test_lab_of_the_srgb_primaries(rgb, published):
    matrix = colour.rgb_to_xyz(colour.SRGB_PRIMARIES, colour.D65_XY)
    white = colour.mul(matrix, [1, 1, 1])
    assert colour.lab(colour.mul(matrix, rgb), white) == pytest.approx(published, abs=0.01)
    assert colour.lab(white, white) == pytest.approx((100.0, 0.0, 0.0), abs=1e-12)


@pytest.mark.parametrize("share", [1.0, 0.5, 0.18, 0.0089, 0.008856, 0.0088, 0.001, 0.0])
def test_lab_is_cie_15s_on_both_sides_of_the_break(share):
    white = (95.047, 100.0, 108.883)
    sample = (share * 80.0, share * 100.0, share * 30.0)
    assert colour.lab(sample, white) == pytest.approx(cie15_lab(sample, white), abs=1e-9)


# CIE 15:2004's u', v' of its illuminants D65 and A, to four decimals.
ILLUMINANTS_UV = [
    ("D65", (95.047, 100.0, 108.883), (0.1978, 0.4683)),
    ("A", (109.850, 100.0, 35.585), (0.2560, 0.5243)),
]


@pytest.mark.parametrize("name,xyz,published", ILLUMINANTS_UV, ids=[i[0] for i in ILLUMINANTS_UV])
def test_uv_prime_of_cie_illuminants(name, xyz, published):
    assert colour.uv_prime(*xyz) == pytest.approx(published, abs=5e-5), name


def test_xy_of_d65_is_its_chromaticity():
    assert colour.xy(95.047, 100.0, 108.883) == pytest.approx(colour.D65_XY, abs=5e-5)


# Bradford's adaptation from D65 (0.95047, 1, 1.08883) to D50 (0.96422, 1,
# 0.82521), as tabulated to seven decimals.
BRADFORD_D65_TO_D50 = [[1.0478112, 0.0228866, -0.0501270], [0.0295424, 0.9904844, -0.0170491],
                       [-0.0092345, 0.0150436, 0.7521316]]


def test_bradford_from_d65_to_d50_is_the_tabulated_matrix():
    matrix = colour.bradford((0.95047, 1.0, 1.08883), (0.96422, 1.0, 0.82521))
    for got, published in zip(matrix, BRADFORD_D65_TO_D50):
        assert got == pytest.approx(published, abs=5e-8)
    # And to the profile connection space's D50 the white lands on it.
    white = colour.xyz_of_xy(0.3200, 0.3350)
    assert colour.mul(colour.bradford_to_d50(white), white) == pytest.approx(list(colour.D50), abs=1e-12)


SRGB_CURVE = [(0.0, 0.0), (0.02, 0.0015480), (0.04, 0.0030960), (0.04045, 0.0031308), (0.5, 0.2140411), (1.0, 1.0)]


@pytest.mark.parametrize("encoded,linear", SRGB_CURVE)
def test_srgb_curve_on_both_pieces(encoded, linear):
    # IEC 61966-2-1: linear below 0.04045, the 2.4 power above.
    assert colour.srgb_curve(encoded) == pytest.approx(linear, abs=5e-8)
