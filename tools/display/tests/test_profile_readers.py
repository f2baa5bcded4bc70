# The display profile read by programs that share no code with ours:
# exiftool reads its description and white point, Pillow's ImageCms opens
# it and turns RGB into Lab as the test display (computed here) shows it.
import json
import os
import subprocess

import pytest
from PIL import Image, ImageCms

from zel_testing import colour

# tests/emulated_display.h's wideDisplay(), as the tests' colorimetry has it.
DISPLAY = colour.wide_display()


def display_xyz(rgb):
    """XYZ relative to the white (Y = 1) for RGB 0..255."""
    return [v / DISPLAY.luminance for v in DISPLAY.show([c * 100.0 / 255.0 for c in rgb])]


def lab_d50(xyz):
    """CIELAB D50 of `xyz` (white Y = 1) as the profile connection space holds
    it: adapted from the display's white by Bradford."""
    adapted = colour.mul(colour.bradford_to_d50(colour.xyz_of_xy(*DISPLAY.white)), xyz)
    return colour.lab(adapted, colour.D50)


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
    assert white == pytest.approx(list(colour.D50), abs=1e-4)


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
        L, a, b = lab_d50(display_xyz(rgb))
        # Pillow's Lab is 8-bit: L scaled to 0..255, a and b offset by 128.
        got = (l8 * 100 / 255, a8 - 128, b8 - 128)
        assert got == pytest.approx((L, a, b), abs=1.5), rgb
