# The display profile read by programs that share no code with ours:
# exiftool reads its description and white point, Pillow's ImageCms opens
# it and turns RGB into Lab as the test display (computed here) shows it.
import json
import os
import subprocess

import pytest
from PIL import Image, ImageCms

# tests/emulated_display.h's wideDisplay(): primaries and white (x, y), white
# and black luminance, each channel's curve.
PRIMARIES = [(0.680, 0.320), (0.265, 0.690), (0.150, 0.060)]
WHITE = (0.3200, 0.3350)
WHITE_LUMINANCE, BLACK_LUMINANCE = 160.0, 0.16
D50 = (0.9642, 1.0, 0.8249)
BRADFORD = [[0.8951, 0.2664, -0.1614], [-0.7502, 1.7135, 0.0367], [0.0389, -0.0685, 1.0296]]


def srgb_curve(v):
    return v / 12.92 if v <= 0.04045 else ((v + 0.055) / 1.055) ** 2.4


CURVES = [lambda v: v ** 2.2, lambda v: v ** 2.4, srgb_curve]


def xyz_of_xy(x, y):
    return [x / y, 1.0, (1 - x - y) / y]


def solve(m, v):
    det = lambda a: (a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0])
                     + a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]))
    d = det(m)
    return [det([[v[r] if c == k else m[r][c] for c in range(3)] for r in range(3)]) / d for k in range(3)]


def mul(m, v):
    return [sum(m[r][c] * v[c] for c in range(3)) for r in range(3)]


def display_xyz(rgb):
    """XYZ relative to the white (Y = 1) for RGB 0..255."""
    columns = [xyz_of_xy(*p) for p in PRIMARIES]
    p = [[columns[c][r] for c in range(3)] for r in range(3)]
    white = xyz_of_xy(*WHITE)
    scale = solve(p, white)
    black = BLACK_LUMINANCE / WHITE_LUMINANCE
    linear = [CURVES[i](rgb[i] / 255.0) * scale[i] * (1 - black) for i in range(3)]
    return [x + w * black for x, w in zip(mul(p, linear), white)]


def adapted_to_d50(xyz):
    source = mul(BRADFORD, xyz_of_xy(*WHITE))
    target = mul(BRADFORD, list(D50))
    cone = mul(BRADFORD, xyz)
    scaled = [c * t / s for c, t, s in zip(cone, target, source)]
    inverse = [solve(BRADFORD, [1 if r == k else 0 for r in range(3)]) for k in range(3)]
    return mul([[inverse[c][r] for c in range(3)] for r in range(3)], scaled)


def lab_d50(xyz):
    f = lambda t: t ** (1 / 3) if t > (6 / 29) ** 3 else t / (3 * (6 / 29) ** 2) + 4 / 29
    fx, fy, fz = (f(v / w) for v, w in zip(xyz, D50))
    return (116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz))


@pytest.fixture(scope="module")
def profile_path(tmp_path_factory):
    path = tmp_path_factory.mktemp("profile") / "display.icc"
    subprocess.run([os.environ["ZEL_WRITE_SAMPLE_PROFILE"], str(path)], check=True, capture_output=True)
    return path


def test_exiftool_reads_description_and_white_point(profile_path):
    tags = json.loads(subprocess.run(["exiftool", "-j", "-ProfileDescription", "-MediaWhitePoint",
                                      "-ProfileClass", str(profile_path)],
                                     check=True, capture_output=True, text=True).stdout)[0]
    assert tags["ProfileDescription"] == "zel test display"
    assert tags["ProfileClass"] == "Display Device Profile"
    white = [float(v) for v in tags["MediaWhitePoint"].split()]
    assert white == pytest.approx(list(D50), abs=1e-4)


def test_pillow_opens_it_and_its_lab_is_the_displays(profile_path):
    profile = ImageCms.getOpenProfile(str(profile_path))
    assert ImageCms.getProfileDescription(profile).strip() == "zel test display"
    transform = ImageCms.buildTransform(profile, ImageCms.createProfile("LAB"), "RGB", "LAB",
                                        renderingIntent=ImageCms.Intent.RELATIVE_COLORIMETRIC)
    samples = [(255, 255, 255), (0, 0, 0), (255, 0, 0), (30, 200, 90), (128, 128, 128), (10, 60, 240)]
    image = Image.new("RGB", (len(samples), 1))
    image.putdata(samples)
    lab = ImageCms.applyTransform(image, transform)
    for rgb, (l8, a8, b8) in zip(samples, lab.getdata()):
        L, a, b = lab_d50(adapted_to_d50(display_xyz(rgb)))
        # Pillow's Lab is 8-bit: L scaled to 0..255, a and b offset by 128.
        got = (l8 * 100 / 255, a8 - 128, b8 - 128)
        assert got == pytest.approx((L, a, b), abs=1.5), rgb
