"""The correction loop on the emulated instrument: an sRGB display measured
through an error matrix and without it gives, through zel-read ccmx, the
error's inverse; with that correction, readings through the error agree
with the reference's. Logs say which correction their readings went through."""

import json
import os
import shlex

import pytest

import display_math as dm
from zel_testing import colour
from conftest import run

ERROR = [[1.05, 0.02, -0.01], [0.01, 0.97, 0.0], [-0.02, 0.03, 1.10]]
ERROR_TEXT = ",".join(str(v) for row in ERROR for v in row)
# White first (the .ti3's white), primaries, secondaries, greys and mixes.
PATCHES = [(100, 100, 100), (100, 0, 0), (0, 100, 0), (0, 0, 100), (100, 100, 0), (0, 100, 100), (100, 0, 100),
           (50, 50, 50), (25, 25, 25), (80, 40, 20), (20, 60, 90), (60, 10, 70)]


def measure(zel_read_path, zel_emulate, error, read_options=()):
    """Each patch shown, then one zel-read xyz --json: the parsed rows."""
    steps = []
    for rgb in PATCHES:
        steps.append(" ".join([shlex.quote(zel_emulate), "show", *("%g" % (v / 100) for v in rgb)]))
        steps.append(" ".join(shlex.quote(a) for a in [zel_read_path, "xyz", "--json", *read_options]))
    command = [zel_emulate, "--display", "srgb"] + (["--display-error", ERROR_TEXT] if error else [])
    result = run(command + ["--", "sh", "-c", " && ".join(steps)], timeout=240)
    assert result.returncode == 0, result.stderr
    rows = [json.loads(line) for line in result.stdout.splitlines() if line.startswith("{")]
    assert len(rows) == len(PATCHES), result.stdout
    return rows


def xyz(row):
    return [row["X"], row["Y"], row["Z"]]


def ti3(path, rows, instrument):
    dm.write_ti3(path, [(str(i + 1), rgb, xyz(row)) for i, (rgb, row) in enumerate(zip(PATCHES, rows))], instrument)


@pytest.fixture(scope="module")
def loop(tmp_path_factory):
    zel_read_path, zel_emulate = os.environ["ZEL_READ"], os.environ["ZEL_EMULATE"]
    folder = tmp_path_factory.mktemp("loop")
    reference = measure(zel_read_path, zel_emulate, error=False)
    measured = measure(zel_read_path, zel_emulate, error=True)
    ti3(folder / "reference.ti3", reference, "reference instrument")
    ti3(folder / "measured.ti3", measured, "this instrument")
    made = run([zel_read_path, "ccmx", str(folder / "reference.ti3"), str(folder / "measured.ti3"), "-o",
                str(folder / "desk.ccmx"), "--description", "desk display", "--technology", "LCD White LED",
                "--refresh", "no"])
    assert made.returncode == 0, made.stderr
    corrected = measure(zel_read_path, zel_emulate, error=True, read_options=["--ccmx", str(folder / "desk.ccmx")])
    return {"folder": folder, "reference": reference, "corrected": corrected, "made": made}


def test_the_matrix_is_the_errors_inverse(loop):
    rows = dm.read_cgats_rows(loop["folder"] / "desk.ccmx")
    matrix = [[float(v) for v in row] for row in rows]
    inverse = colour.inverse(ERROR)
    for r in range(3):
        assert matrix[r] == pytest.approx(inverse[r], abs=1e-3)
    text = (loop["folder"] / "desk.ccmx").read_text()
    for keyword, value in (("INSTRUMENT", "this instrument"), ("REFERENCE", "reference instrument"),
                           ("DISPLAY", "desk display"), ("TECHNOLOGY", "LCD White LED"),
                           ("DISPLAY_TYPE_REFRESH", "NO"), ("COLOR_REP", "XYZ")):
        assert f'{keyword}\t"{value}"' in text
    # Its residual per patch, every patch listed.
    assert loop["made"].stdout.count("\n  ") >= len(PATCHES) + 3


def test_corrected_readings_match_the_reference_on_every_patch(loop):
    reference, corrected = loop["reference"], loop["corrected"]
    white = xyz(reference[0])
    for rgb, ref, got in zip(PATCHES, reference, corrected):
        assert colour.delta_e(xyz(got), white, xyz(ref), white) <= 0.2, rgb
        assert got["correction"] == "desk.ccmx"
    assert all("correction" not in row for row in reference)


def test_a_csv_log_ends_with_the_correction(loop, zel_emulate):
    ccmx = str(loop["folder"] / "desk.ccmx")
    result = run([zel_emulate, "--display", "srgb", "--", os.environ["ZEL_READ"], "xyz", "--csv", "--ccmx", ccmx])
    assert result.returncode == 0, result.stderr
    header, row = result.stdout.splitlines()[:2]
    assert header.endswith(",target_z,correction")
    assert row.endswith(",desk.ccmx")
    # No error here: the white shown comes out through the correction,
    # the error's inverse.
    values = dict(zip(header.split(","), row.split(",")))
    shown = colour.srgb_display(120.0).show((100, 100, 100))
    expected = colour.mul(colour.inverse(ERROR), shown)
    assert float(values["Y"]) == pytest.approx(expected[1], abs=0.05)


@pytest.mark.parametrize("text,said", [
    ("CCMX\n\nNUMBER_OF_FIELDS 3\nBEGIN_DATA_FORMAT\nXYZ_X XYZ_Y XYZ_Z\nEND_DATA_FORMAT\nNUMBER_OF_SETS 3\n"
     "BEGIN_DATA\n1 2 3\n2 4 6\n0 0 1\nEND_DATA\n", "singular"),
    ("CTI3\n\nNUMBER_OF_FIELDS 3\nBEGIN_DATA_FORMAT\nXYZ_X XYZ_Y XYZ_Z\nEND_DATA_FORMAT\nNUMBER_OF_SETS 3\n"
     "BEGIN_DATA\n1 0 0\n0 1 0\n0 0 1\nEND_DATA\n", "not a correction matrix"),
])
def test_a_file_that_is_no_usable_matrix_is_refused_before_any_reading(zel_read, tmp_path, text, said):
    path = tmp_path / "bad.ccmx"
    path.write_text(text)
    # No instrument is there: the refusal comes first.
    result = zel_read("xyz", "--ccmx", str(path))
    assert result.returncode == 1
    assert f"zel-read: --ccmx {path}: " in result.stderr and said in result.stderr
    assert "ZEL_ERR" not in result.stderr
