"""zel.emulator's calibration under zel-emulate --display srgb --display-white
100: the graphics card's curves bend what the display shows, at once; a
file without curves raises and keeps them; calibration_off takes them away.
What the display gives off is computed here from sRGB's primaries and curve
(tests/support/zel_testing), the curves by hand."""

import os
import sys

import pytest

import zel
from zel.emulator import Emulator, EmulatorError

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "support"))
from zel_testing.colour import srgb_display  # noqa: E402

WHITE = 100.0
# Three entries a channel, at 0, 0.5 and 1.
CURVES = [(0.0, 0.3, 0.8), (0.0, 0.35, 1.0), (0.0, 0.6, 0.9)]
GREY = (0.3, 0.3, 0.3)


def write_cal(path):
    rows = "".join(f"{i / 2} {CURVES[0][i]} {CURVES[1][i]} {CURVES[2][i]}\n" for i in range(3))
    path.write_text(
        "CAL\n\nNUMBER_OF_FIELDS 4\nBEGIN_DATA_FORMAT\nRGB_I RGB_R RGB_G RGB_B\nEND_DATA_FORMAT\n"
        f"NUMBER_OF_SETS 3\nBEGIN_DATA\n{rows}END_DATA\n"
    )


def through_curves(rgb):
    """Each channel on the straight line between the two entries around it."""
    sent = []
    for curve, v in zip(CURVES, rgb):
        below = 0 if v < 0.5 else 1
        t = (v - 0.5 * below) / 0.5
        sent.append(curve[below] + t * (curve[below + 1] - curve[below]))
    return sent


def given_off(rgb):
    return srgb_display(WHITE).show([100.0 * v for v in rgb])


def assert_reads(values, wanted):
    # 0.1 % or one count step of the default instrument, and the profile's
    # colorants as stored (to 1e-4 of the white).
    for got, want in zip(values, wanted):
        assert abs(got - want) <= max(0.001 * abs(want), 0.03) + 1e-4 * WHITE, (values, wanted)


@pytest.fixture
def emulator(started):
    with Emulator() as connection:
        yield connection
        connection.calibration_off()


def test_curves_load_bend_the_grey_shown_and_go(emulator, tmp_path, monkeypatch):
    write_cal(tmp_path / "desk.cal")
    (tmp_path / "chart.ti1").write_text(
        "CTI1\n\nNUMBER_OF_FIELDS 1\nBEGIN_DATA_FORMAT\nRGB_R\nEND_DATA_FORMAT\n"
        "NUMBER_OF_SETS 1\nBEGIN_DATA\n1\nEND_DATA\n"
    )
    emulator.send("rgb 0.3,0.3,0.3")
    assert_reads(zel.get_xyz(), given_off(GREY))
    # A relative name is this program's: zel-emulate is told the whole path.
    monkeypatch.chdir(tmp_path)
    emulator.calibration("desk.cal")
    assert_reads(zel.get_xyz(), given_off(through_curves(GREY)))
    with pytest.raises(EmulatorError, match=r"not a calibration \(its sheet type is 'CTI1', not CAL\)"):
        emulator.calibration(tmp_path / "chart.ti1")
    assert_reads(zel.get_xyz(), given_off(through_curves(GREY)))
    emulator.calibration_off()
    assert_reads(zel.get_xyz(), given_off(GREY))

