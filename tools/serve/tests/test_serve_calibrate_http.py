"""zel-read serve --calibrate over HTTP without a browser, as a page would
drive it: each grey the loop asks for is shown on the emulated display (a
display of three different curves) and reported painted, and the .cal is
judged through the display's own model: the white at the target's
chromaticity, the greys from 10 % up at the white's and on the tone curve.
Ctrl-C, a failed reading and a luminance the display cannot give write no
.cal, and the page is told how the run ended."""

import math
import signal

import pytest

from meter_session import EventReader, MeterSession
from meter_session import run as run_ended
from model_display import three_curve_display, write_profile
from test_serve_patches_http import next_patches
from zel_testing.colour import D65_XY, uv_prime, xyz_of_xy

DISPLAY = three_curve_display()


@pytest.fixture(scope="module")
def profile(tmp_path_factory):
    return write_profile(tmp_path_factory.mktemp("display") / "three-curves.icc", DISPLAY)


def calibration_window(binaries, profile, out, *extra, emulate_args=()):
    emulate, read = binaries
    return MeterSession(emulate, read, ["--display", str(profile), "--display-white", str(DISPLAY.luminance),
                                        *emulate_args],
                        ["--calibrate", "-o", str(out), "--settle", "0", *extra])


def show_and_report(session, patches):
    """What a page does with a grey: the display shows the colour it paints,
    and the page reports it painted."""
    session.control("rgb " + ",".join(f"{v / 100:.6f}" for v in patches["rgb"]))
    status, _, text = session.post_painted(patches["index"])
    assert status == 202, text


def paint_greys(session, reader, count=None):
    """Shows and reports each grey the loop asks for, `count` of them or
    until the run ends; the states seen, the last one the run's then."""
    seen, reported = [], 0
    while True:
        patches = next_patches(reader)
        seen.append(patches)
        if patches["stage"] in ("done", "stopped", "interrupted") or reported == count:
            return seen
        # A state sent again (a reading's, a pass's) is not a new grey.
        if patches["stage"] == "showing" and patches["index"] == reported:
            show_and_report(session, patches)
            reported += 1


def cal_curves(path):
    """The .cal's RGB_I and its three curves, by the columns it names."""
    lines = path.read_text().splitlines()
    names = lines[lines.index("BEGIN_DATA_FORMAT") + 1].split()
    rows = lines[lines.index("BEGIN_DATA") + 1:lines.index("END_DATA")]
    columns = list(zip(*[[float(v) for v in row.split()] for row in rows]))
    return {name: list(column) for name, column in zip(names, columns)}


def distance(a, b):
    return math.hypot(a[0] - b[0], a[1] - b[1])


# CIE 15's D50, as --white D50 names it.
D50_XY = (0.34567, 0.35850)

TARGETS = [
    # what, options, white (x, y), gamma, luminance (0: native)
    ("the defaults: D65, gamma 2.2, native", [], D65_XY, 2.2, 0),
    ("D50, gamma 2.4, 150 cd/m2", ["--white", "D50", "--tone-curve", "2.4", "--luminance", "150"], D50_XY, 2.4, 150),
]


@pytest.mark.parametrize("what, options, target, gamma, luminance", TARGETS, ids=[t[0] for t in TARGETS])
def test_the_cal_brings_a_display_of_three_curves_to_the_targets(binaries, profile, tmp_path, what, options, target,
                                                                 gamma, luminance):
    out = tmp_path / "desk.cal"
    session = calibration_window(binaries, profile, out, *options)
    reader = EventReader(session)
    seen = paint_greys(session, reader)
    last = seen[-1]
    reader.close()
    status, stdout, err = session.wait()
    assert status == 0, err
    assert (last["stage"], last["error"]) == ("done", None), last
    calibration = last["calibration"]
    # Five readings first, then at most 8 passes of 25 greys.
    assert calibration["most"] == 205 and calibration["readings"] <= 205
    assert calibration["last"]["readings"] == calibration["readings"]
    passes = [p["calibration"]["last"]["pass"] for p in seen if p["calibration"]["last"] is not None]
    assert passes[0] == 1 and passes == sorted(passes) and passes[-1] == calibration["last"]["pass"]
    white_name = options[1] if options else "D65"
    assert f"{out}: curves for white {white_name}, tone curve {gamma}" in stdout
    assert f"from {calibration['readings']} readings in {passes[-1]} passes" in stdout
    assert "pass 1: " in err
    assert f'TARGET_WHITE\t"{white_name}"' in out.read_text()

    curves = cal_curves(out)
    assert len(curves["RGB_I"]) == 256
    drive = lambda j: [100 * curves[c][j] for c in ("RGB_R", "RGB_G", "RGB_B")]
    white = DISPLAY.show(drive(255))
    assert distance(uv_prime(*white), uv_prime(*xyz_of_xy(*target))) <= 0.0015
    if luminance:
        assert white[1] / luminance == pytest.approx(1.0, abs=0.02)
    for j in range(26, 256):
        grey = DISPLAY.show(drive(j))
        assert distance(uv_prime(*grey), uv_prime(*white)) <= 0.003, j
        assert grey[1] / (white[1] * (j / 255) ** gamma) == pytest.approx(1.0, abs=0.03), j
    # The curves differ as the display's channels do: blue, the steepest,
    # is driven hardest in the middle.
    assert curves["RGB_B"][128] > curves["RGB_R"][128]


def test_ctrl_c_writes_no_cal_and_the_page_hears_it(binaries, profile, tmp_path):
    out = tmp_path / "interrupted.cal"
    session = calibration_window(binaries, profile, out)
    reader = EventReader(session)
    seen = paint_greys(session, reader, count=7)
    assert seen[-1]["calibration"]["readings"] >= 6
    session.process.send_signal(signal.SIGINT)
    last = next_patches(reader, lambda p: p["stage"] not in ("showing", "measuring"))
    assert (last["stage"], last["error"]) == ("interrupted", None), last
    reader.close()
    status, err = session.ended()
    assert status == 130, err
    assert f"interrupted; {out} was not written" in err
    assert not out.exists() and not (tmp_path / "interrupted.cal.tmp").exists()


@pytest.mark.parametrize("what, extra, emulate_args, error", [
    ("a failed reading", [], ["--fault", "stall:measure:3:1"], "ZEL_ERR_READ_FAILED"),
    ("a luminance above the display's", ["--luminance", "5000"], [], "the display gives at most "),
])
def test_a_run_that_fails_writes_no_cal_and_the_page_is_told_why(binaries, profile, tmp_path, what, extra,
                                                                 emulate_args, error):
    out = tmp_path / "failed.cal"
    session = calibration_window(binaries, profile, out, *extra, emulate_args=emulate_args)
    reader = EventReader(session)
    last = paint_greys(session, reader)[-1]
    reader.close()
    assert last["stage"] == "stopped" and last["error"].startswith(error), (what, last)
    status, _, err = session.wait()
    assert status == 1, err
    assert "was not written" in err
    assert not out.exists()


@pytest.mark.parametrize("target, refusal", [
    (["--white", "purple"], "zel-read: --white: 'purple' is no white"),
    (["--tone-curve", "9"], "zel-read: --tone-curve: "),
    (["--luminance", "0"], "zel-read: --luminance needs cd/m2 above 0"),
])
def test_targets_are_refused_before_the_server_starts(binaries, tmp_path, target, refusal):
    emulate, read = binaries
    out = tmp_path / "refused.cal"
    done = run_ended([emulate, "--", read, "serve", "--calibrate", "-o", str(out), *target])
    assert done.returncode == 2, done
    assert done.stderr.startswith(refusal) and " is at " not in done.stdout, done
    assert not out.exists()
