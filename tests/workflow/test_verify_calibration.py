"""zel-read verify against a calibration's targets, over .ti3 files of
displays computed here and .cal files written here: the white's CIEDE2000,
u'v' distance and luminance from the target and each grey's figures agree
with the tests' own colorimetry (zel_testing.colour), in the text and the
picture; the targets come from the .cal's keywords or from the options, and
what cannot be checked is refused."""

import math
import re
import xml.etree.ElementTree as ElementTree

import pytest

import display_math as dm
from zel_testing import colour

D50_XY = (0.34567, 0.35850)
SVG = "{http://www.w3.org/2000/svg}"


def calibrated_display():
    """Near what a calibration to D50, gamma 2.4, 120 cd/m2 makes of a
    display, yet not on it: its white a little off, its channels' curves
    apart and its luminance short."""
    return colour.Display(colour.SRGB_PRIMARIES, (0.3480, 0.3570), 112.0, 0.15,
                          [lambda v: v ** 2.35, lambda v: v ** 2.4, lambda v: v ** 2.45])


def write_cal(path, keywords):
    head = "".join(f'{name} "{value}"\n' for name, value in keywords.items())
    path.write_text("CAL\n\nDESCRIPTOR \"desk\"\n" + head + "NUMBER_OF_FIELDS 4\nBEGIN_DATA_FORMAT\n"
                    "RGB_I RGB_R RGB_G RGB_B\nEND_DATA_FORMAT\nNUMBER_OF_SETS 2\nBEGIN_DATA\n0 0 0 0\n1 1 1 1\n"
                    "END_DATA\n")
    return path


@pytest.fixture
def measured(tmp_path):
    path = tmp_path / "measured.ti3"
    dm.write_ti3(path, dm.measure(calibrated_display(), dm.chart()))
    return path


@pytest.fixture
def d50_cal(tmp_path):
    return write_cal(tmp_path / "desk.cal",
                     {"TARGET_WHITE": "D50", "TARGET_TONE_CURVE": "2.4", "TARGET_LUMINANCE": "120"})


def grey_rows(text):
    """level -> (measured, target, difference, gamma, delta u'v') as printed."""
    rows = re.findall(r"^ +([\d.]+)%  +([\d.]+)  +(native|[\d.]+)  +(-|[+-][\d.]+ %)  +(-|[\d.]+)  +(-|[\d.]+)$",
                      text, re.M)
    return {float(level): rest for level, *rest in rows}


def uv_distance(xyz, white_xy):
    u, v = colour.uv_prime(*xyz)
    wu, wv = colour.uv_prime(*colour.xyz_of_xy(*white_xy))
    return math.hypot(u - wu, v - wv)


def expected_greys(display, white_xy, curve):
    """level -> (Y relative to the white, the target's, difference %, gamma, delta u'v')."""
    white, black = display.show((100, 100, 100)), display.show((0, 0, 0))
    b = black[1] / white[1]
    greys = {}
    for _, rgb in dm.chart():
        if rgb[0] != rgb[1] or rgb[1] != rgb[2]:
            continue
        level, xyz = rgb[0], display.show(rgb)
        y = xyz[1] / white[1]
        target = None if curve is None else b + (1 - b) * (level / 100) ** curve
        difference = None if target is None or level == 0 else 100 * (y / target - 1)
        gamma = (math.log((xyz[1] - black[1]) / (white[1] - black[1])) / math.log(level / 100)
                 if 1 <= level <= 99 else None)
        greys[level] = (y, target, difference, gamma, uv_distance(xyz, white_xy))
    return greys


def check_rows(rows, greys):
    assert sorted(rows) == sorted(greys)
    for level, (y, target, difference, gamma, uv) in greys.items():
        said = rows[level]
        assert float(said[0]) == pytest.approx(y, abs=6e-6), level
        assert said[1] == "native" if target is None else float(said[1]) == pytest.approx(target, abs=6e-6), level
        if difference is None:
            assert said[2] == "-", level
        else:
            assert float(said[2].rstrip(" %")) == pytest.approx(difference, abs=0.006), level
        assert said[3] == "-" if gamma is None else float(said[3]) == pytest.approx(gamma, abs=0.006), level
        assert float(said[4]) == pytest.approx(uv, abs=6e-5), level


def test_verify_against_the_targets_a_cal_records_agrees_with_the_tests_own_colorimetry(zel_read, tmp_path,
                                                                                        measured, d50_cal):
    svg = tmp_path / "report.svg"
    result = zel_read("verify", str(measured), "--calibration", str(d50_cal), "-o", str(svg))
    assert result.returncode == 0, result.stderr
    text = result.stdout
    assert text.startswith(f"{measured} against {d50_cal}\n"), text
    # Targets alone: no profile's comparison.
    assert "Delta E 2000: average" not in text
    assert (f"Calibration targets (from {d50_cal}): white D50 (x 0.3457, y 0.3585), tone curve 2.4, "
            "luminance 120 cd/m2\n") in text

    display = calibrated_display()
    white = display.show((100, 100, 100))
    target_white = [v * white[1] for v in colour.xyz_of_xy(*D50_XY)]
    delta_e = colour.ciede2000(colour.lab(white, target_white), (100.0, 0.0, 0.0))
    assert delta_e > 0.5  # the white is off: the check has something to find
    m = re.search(r"^White: Delta E 2000 ([\d.]+), Delta u'v' ([\d.]+) from the target; ([\d.]+) cd/m2, "
                  r"([+-][\d.]+) % from the target's 120.0 cd/m2$", text, re.M)
    assert m, text
    assert float(m[1]) == pytest.approx(delta_e, abs=0.006)
    assert float(m[2]) == pytest.approx(uv_distance(white, D50_XY), abs=6e-5)
    assert float(m[3]) == pytest.approx(112.0, abs=0.06)
    assert float(m[4]) == pytest.approx(100 * (112.0 / 120.0 - 1), abs=0.006)
    assert "Black: 0.150 cd/m2, 0.134 % of the white\n" in text

    greys = expected_greys(display, D50_XY, 2.4)
    check_rows(grey_rows(text), greys)
    judged = {level: g for level, g in greys.items() if level >= 10}
    worst_uv = max(judged, key=lambda level: judged[level][4])
    worst_tone = max(judged, key=lambda level: abs(judged[level][2]))
    m = re.search(r"^Worst from 10 % up: grey balance Delta u'v' ([\d.]+) at ([\d.]+) %, tone ([+-][\d.]+) % at "
                  r"([\d.]+) %$", text, re.M)
    assert m, text
    assert (float(m[1]), float(m[2])) == (pytest.approx(judged[worst_uv][4], abs=6e-5), worst_uv)
    assert (float(m[3]), float(m[4])) == (pytest.approx(judged[worst_tone][2], abs=0.006), worst_tone)

    # The picture draws the same figures, each grey carrying its own.
    root = ElementTree.parse(svg).getroot()
    tone = {float(c.get("data-level")): c for c in root.iter(SVG + "circle") if c.get("class") == "tone-grey"}
    balance = {float(c.get("data-level")): c for c in root.iter(SVG + "circle") if c.get("class") == "balance-grey"}
    assert sorted(tone) == sorted(balance) == sorted(greys)
    for level, (y, target, _, _, uv) in greys.items():
        assert float(tone[level].get("data-luminance")) == pytest.approx(y, abs=1e-6), level
        assert float(tone[level].get("data-target")) == pytest.approx(target, abs=1e-6), level
        assert float(balance[level].get("data-delta-uv")) == pytest.approx(uv, abs=1e-6), level
    assert any(p.get("id") == "target-tone-curve" for p in root.iter(SVG + "polyline"))


def test_the_targets_as_options_check_as_the_cal_does_and_a_profile_adds_its_comparison(zel_read, measured,
                                                                                          d50_cal):
    from_cal = zel_read("verify", str(measured), "--calibration", str(d50_cal))
    from_options = zel_read("verify", str(measured), "--white", "D50", "--tone-curve", "2.4", "--luminance", "120")
    assert from_cal.returncode == 0 and from_options.returncode == 0, from_cal.stderr + from_options.stderr
    assert from_options.stdout.startswith(f"{measured} against white D50, tone curve 2.4, luminance 120\n")
    section = lambda text: text[text.index("White: "):]
    assert section(from_options.stdout) == section(from_cal.stdout)
    both = zel_read("verify", str(measured), "--calibration", str(d50_cal), "--profile", "srgb")
    assert both.returncode == 0, both.stderr
    assert both.stdout.startswith(f"{measured} against srgb and {d50_cal}\n")
    assert "Delta E 2000: average" in both.stdout and both.stdout.endswith(section(from_cal.stdout))


def test_a_native_calibration_is_checked_against_the_displays_own_white_and_curve(zel_read, tmp_path, measured):
    cal = write_cal(tmp_path / "native.cal",
                    {"TARGET_WHITE": "native", "TARGET_TONE_CURVE": "native", "TARGET_LUMINANCE": "native"})
    result = zel_read("verify", str(measured), "--calibration", str(cal))
    assert result.returncode == 0, result.stderr
    text = result.stdout
    display = calibrated_display()
    own = colour.xy(*display.show((100, 100, 100)))
    assert (f"Calibration targets (from {cal}): white native, tone curve native, luminance native\n") in text
    assert (f"White: native (the greys' balance is from the measured white, x {own[0]:.4f}, y {own[1]:.4f}); "
            "112.0 cd/m2 (luminance target native)\n") in text
    check_rows(grey_rows(text), expected_greys(display, own, None))
    assert re.search(r", tone native \(no target curve\)$", text, re.M), text


def test_what_verify_cannot_check_a_calibration_with_is_refused_plainly(zel_read, tmp_path, measured):
    bare = write_cal(tmp_path / "bare.cal", {})
    result = zel_read("verify", str(measured), "--calibration", str(bare))
    assert result.returncode == 1 and result.stdout == ""
    assert (f"{bare} does not record the targets it was made for (it lacks TARGET_WHITE, TARGET_TONE_CURVE, "
            "TARGET_LUMINANCE); give the targets as --white, --tone-curve and --luminance instead of "
            "--calibration") in result.stderr
    # White, black and the primaries: no grey between black and white.
    no_greys = tmp_path / "primaries.ti3"
    patches = [("1", (100, 100, 100)), ("2", (0, 0, 0)), ("3", (100, 0, 0)), ("4", (0, 100, 0)), ("5", (0, 0, 100))]
    dm.write_ti3(no_greys, dm.measure(calibrated_display(), patches))
    svg = tmp_path / "r.svg"
    result = zel_read("verify", str(no_greys), "--white", "D50", "-o", str(svg))
    assert result.returncode == 1 and result.stdout == ""
    assert f"{no_greys}: the measurement has no greys between black and white" in result.stderr
    assert not svg.exists()
    # The output must not be the calibration it reads (one named .svg).
    named_svg = write_cal(tmp_path / "desk.svg", {"TARGET_WHITE": "D50", "TARGET_TONE_CURVE": "2.4",
                                                  "TARGET_LUMINANCE": "120"})
    before = named_svg.read_text()
    result = zel_read("verify", str(measured), "--calibration", str(named_svg), "-o", str(named_svg))
    assert result.returncode == 2 and f"is the calibration {named_svg}" in result.stderr, result.stderr
    assert named_svg.read_text() == before
