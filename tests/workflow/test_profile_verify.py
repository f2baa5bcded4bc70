"""zel-read profile and verify over .ti3 files of displays computed here:
the profile reproduces its display, programs outside ours read it, and the
verification's numbers agree with the test's own CIEDE2000."""

import json
import os
import re
import subprocess
import xml.etree.ElementTree as ElementTree

import pytest
from PIL import ImageCms

import display_math as dm
from zel_testing import colour

@pytest.fixture
def wide_ti3(tmp_path):
    path = tmp_path / "wide.ti3"
    dm.write_ti3(path, dm.measure(colour.wide_display(), dm.chart()))
    return path


def report_patches(text):
    """SAMPLE_ID -> Delta E from the report's list of every patch."""
    found = re.findall(r"^  (\S+)  RGB [\d.]+ [\d.]+ [\d.]+  ([\d.]+)$", text, re.M)
    return {sample: float(value) for sample, value in found}


def summary(text):
    m = re.search(r"Delta E 2000: average ([\d.]+), 95th percentile ([\d.]+), maximum ([\d.]+)", text)
    return tuple(float(v) for v in m.groups())


def srgb_expected(rgb):
    """sRGB's colour relative to its white (Y = 1)."""
    return colour.srgb_display(1.0).show(rgb)


def test_verify_against_another_profile_agrees_with_the_tests_computation(zel_read, wide_ti3):
    result = zel_read("verify", str(wide_ti3), "--profile", "srgb", "--all")
    assert result.returncode == 0, result.stderr
    measured = dm.measure(colour.wide_display(), dm.chart())
    white = measured[0][2]
    srgb_white = srgb_expected((100, 100, 100))
    expected = {s: colour.delta_e(xyz, white, srgb_expected(rgb), srgb_white) for s, rgb, xyz in measured}
    listed = report_patches(result.stdout)
    assert set(listed) == set(expected)
    for sample, value in expected.items():
        assert listed[sample] == pytest.approx(value, abs=0.01), sample
    values = sorted(expected.values())
    p95 = values[-(-95 * len(values) // 100) - 1]
    assert summary(result.stdout) == pytest.approx((sum(values) / len(values), p95, values[-1]), abs=0.01)
    # The white: 160 cd/m2; contrast 160 / 0.16.
    assert "160.0 cd/m2" in result.stdout and "Contrast: 1000:1" in result.stdout


def test_a_display_against_its_own_profile_differs_by_about_nothing(zel_read, tmp_path, wide_ti3):
    srgb_ti3 = tmp_path / "srgb.ti3"
    dm.write_ti3(srgb_ti3, dm.measure(colour.srgb_display(), dm.chart()))
    result = zel_read("verify", str(srgb_ti3))
    assert result.returncode == 0, result.stderr
    assert summary(result.stdout)[2] <= 0.01
    assert re.search(r"Gamma of the greys: 2\.[12]\d", result.stdout)
    # Duv in the form zel-read xyz gives it: signed, five decimals.
    assert re.search(r"^White: 650\d K, Duv \+0\.0032\d, ", result.stdout, re.M), result.stdout
    icc = tmp_path / "wide.icc"
    assert zel_read("profile", str(wide_ti3), "-o", str(icc)).returncode == 0
    result = zel_read("verify", str(wide_ti3), "--profile", str(icc))
    assert result.returncode == 0, result.stderr
    assert summary(result.stdout)[0] < 0.5


def assert_pillow_shows_the_wide_display(icc):
    """Pillow (LittleCMS 8-bit underneath, but our code nowhere): RGB to Lab
    D50 as the display, adapted to D50 by Bradford, shows it. Returns that
    adaptation."""
    samples = [(255, 255, 255), (255, 0, 0), (0, 255, 0), (0, 0, 255), (128, 128, 128), (30, 200, 90)]
    display = colour.wide_display()
    white = display.show((100, 100, 100))
    chad = colour.bradford_to_d50([v / white[1] for v in white])
    for rgb, got in zip(samples, dm.pillow_lab_d50(icc, samples)):
        xyz = display.show([100 * v / 255 for v in rgb])
        assert got == pytest.approx(colour.lab(colour.mul(chad, [v / white[1] for v in xyz]), colour.D50), abs=1.5), rgb
    return chad


def test_profile_reproduces_the_display_and_says_its_fit(zel_read, tmp_path, wide_ti3):
    icc = tmp_path / "desk.icc"
    result = zel_read("profile", str(wide_ti3), "-o", str(icc), "--description", "Desk display")
    assert result.returncode == 0, result.stderr
    fit = re.search(r"fit to (\d+) patches: Delta E 2000 average ([\d.]+), maximum ([\d.]+)", result.stdout)
    assert int(fit.group(1)) == len(dm.chart())
    assert float(fit.group(2)) < 0.5

    profile = ImageCms.getOpenProfile(str(icc))
    assert ImageCms.getProfileDescription(profile).strip() == "Desk display"
    chad = assert_pillow_shows_the_wide_display(icc)

    # exiftool reads the header and the tags a desktop needs.
    tags = json.loads(subprocess.run(["exiftool", "-j", "-n", str(icc)], check=True, capture_output=True,
                                     text=True).stdout)[0]
    assert tags["ProfileDescription"] == "Desk display"
    assert tags["ProfileCopyright"]
    assert tags["ProfileClass"] == "mntr"
    assert tags["ColorSpaceData"].strip() == "RGB"
    assert tags["ProfileConnectionSpace"].strip() == "XYZ"
    assert [float(v) for v in str(tags["MediaWhitePoint"]).split()] == pytest.approx(list(colour.D50), abs=1e-4)
    assert float(str(tags["Luminance"]).split()[1]) == pytest.approx(160.0, abs=0.01)
    adaptation = [float(v) for v in str(tags["ChromaticAdaptation"]).split()]
    assert adaptation == pytest.approx([v for row in chad for v in row], abs=2e-4)


def test_verify_draws_each_patch_the_greys_and_the_primaries(zel_read, tmp_path, wide_ti3):
    svg = tmp_path / "report.svg"
    result = zel_read("verify", str(wide_ti3), "-o", str(svg), "--all")
    assert result.returncode == 0, result.stderr
    root = ElementTree.parse(svg).getroot()
    ns = {"s": "http://www.w3.org/2000/svg"}
    bars = {r.get("data-id"): float(r.get("data-delta-e")) for r in root.iterfind(".//s:rect[@class='patch']", ns)}
    listed = report_patches(result.stdout)
    assert bars.keys() == listed.keys()
    for sample, value in listed.items():
        assert bars[sample] == pytest.approx(value, abs=0.006)
    greys = root.findall(".//s:circle[@class='grey']", ns)
    assert len(greys) == sum(1 for _, rgb in dm.chart() if rgb[0] == rgb[1] == rgb[2])
    display = colour.wide_display()
    for group, primaries in (("measured-gamut", display.primaries), ("profile-gamut", colour.SRGB_PRIMARIES)):
        for name, (x, y) in zip(("red", "green", "blue"), primaries):
            mark = root.find(f".//s:g[@id='{group}']/s:circle[@class='{name}']", ns)
            u, v = colour.uv_prime(*colour.xyz_of_xy(x, y))
            # The measured red includes the display's black.
            assert (float(mark.get("data-u")), float(mark.get("data-v"))) == pytest.approx((u, v), abs=3e-3), group
    # The reference gamuts' outlines, at their standards' primaries.
    references = {p.get("data-name"): p.get("data-uv")
                  for p in root.iterfind(".//s:g[@id='reference-gamuts']/s:polygon", ns)}
    assert list(references) == list(REFERENCE_PRIMARIES)
    for name, primaries in REFERENCE_PRIMARIES.items():
        corners = [tuple(float(c) for c in corner.split(",")) for corner in references[name].split()]
        expected = [colour.uv_prime(*colour.xyz_of_xy(x, y)) for x, y in primaries]
        for corner, want in zip(corners, expected):
            assert corner == pytest.approx(want, abs=1e-5), name


# IEC 61966-2-1 (ITU-R BT.709), Adobe RGB (1998), SMPTE RP 431-2 and ITU-R
# BT.2020: red, green and blue.
REFERENCE_PRIMARIES = {
    "sRGB": ((0.64, 0.33), (0.30, 0.60), (0.15, 0.06)),
    "Adobe RGB": ((0.64, 0.33), (0.21, 0.71), (0.15, 0.06)),
    "DCI-P3": ((0.680, 0.320), (0.265, 0.690), (0.150, 0.060)),
    "Rec. 2020": ((0.708, 0.292), (0.170, 0.797), (0.131, 0.046)),
}


REFUSED = [
    ("CTI1\n\nNUMBER_OF_FIELDS 4\nBEGIN_DATA_FORMAT\nSAMPLE_ID RGB_R RGB_G RGB_B\nEND_DATA_FORMAT\n"
     "NUMBER_OF_SETS 1\nBEGIN_DATA\n1 100 100 100\nEND_DATA\n", "not a measurement: the sheet type is 'CTI1'"),
    ("no CGATS at all\n", "cannot be read as CGATS"),
]


@pytest.mark.parametrize("command", ["profile", "verify"])
@pytest.mark.parametrize("text,said", REFUSED)
def test_what_is_no_measurement_is_refused_with_the_file_named(zel_read, tmp_path, command, text, said):
    path = tmp_path / "bad.ti3"
    path.write_text(text)
    args = [command, str(path)] + (["-o", str(tmp_path / "out.icc")] if command == "profile" else [])
    result = zel_read(*args)
    assert result.returncode == 1
    assert f"zel-read: {path}: {said}" in result.stderr
    assert not (tmp_path / "out.icc").exists()


def grid_coverage(display, reference, steps=400):
    """The share of a u'v' grid's points inside `reference` that are inside `display` too."""
    def triangle(primaries):
        return [colour.uv_prime(*colour.xyz_of_xy(x, y)) for x, y in primaries]

    def inside(t, p):
        s = [(t[(i + 1) % 3][0] - t[i][0]) * (p[1] - t[i][1]) - (t[(i + 1) % 3][1] - t[i][1]) * (p[0] - t[i][0])
             for i in range(3)]
        return all(v >= 0 for v in s) or all(v <= 0 for v in s)

    d, r = triangle(display), triangle(reference)
    us = [p[0] for p in r]
    vs = [p[1] for p in r]
    both = total = 0
    for i in range(steps + 1):
        for j in range(steps + 1):
            p = (min(us) + (max(us) - min(us)) * i / steps, min(vs) + (max(vs) - min(vs)) * j / steps)
            if inside(r, p):
                total += 1
                both += inside(d, p)
    return both / total


def test_verify_says_the_gamut_coverage_and_volume_against_each_reference(zel_read, wide_ti3):
    result = zel_read("verify", str(wide_ti3))
    assert result.returncode == 0, result.stderr
    coverage = re.search(r"^gamut coverage \(CIE 1976 u'v' area\): (.*)$", result.stdout, re.M)
    volume = re.search(r"^gamut volume \(CIELAB D50, of each reference's\): (.*)$", result.stdout, re.M)
    assert coverage and volume, result.stdout
    said = dict(re.findall(r"([A-Za-z][A-Za-z0-9 .-]*?) ([\d.]+) %", coverage.group(1)))
    assert list(said) == list(REFERENCE_PRIMARIES)
    display = colour.wide_display()
    for name, primaries in REFERENCE_PRIMARIES.items():
        assert float(said[name]) == pytest.approx(100 * grid_coverage(display.primaries, primaries), abs=0.5), name
    volumes = dict(re.findall(r"([A-Za-z][A-Za-z0-9 .-]*?) ([\d.]+) %", volume.group(1)))
    assert list(volumes) == list(REFERENCE_PRIMARIES)
    # The display has DCI-P3's primaries and a black of a thousandth of its white.
    assert float(volumes["DCI-P3"]) == pytest.approx(100.0, abs=1.0)
    assert float(volumes["sRGB"]) > float(volumes["Adobe RGB"]) > float(volumes["Rec. 2020"])


def test_profile_of_a_calibrated_display_carries_its_curves_as_vcgt(zel_read, tmp_path, wide_ti3):
    import struct
    cal = tmp_path / "desk.cal"
    curves = [[(i / 255) ** g * top for i in range(256)] for g, top in ((1.05, 0.97), (1.0, 0.92), (0.96, 0.88))]
    rows = "".join(f"{i / 255:.10g} {curves[0][i]:.10g} {curves[1][i]:.10g} {curves[2][i]:.10g}\n" for i in range(256))
    cal.write_text("CAL\n\nDESCRIPTOR \"desk\"\nNUMBER_OF_FIELDS 4\nBEGIN_DATA_FORMAT\nRGB_I RGB_R RGB_G RGB_B\n"
                   "END_DATA_FORMAT\nNUMBER_OF_SETS 256\nBEGIN_DATA\n" + rows + "END_DATA\n")
    icc = tmp_path / "desk.icc"
    result = zel_read("profile", str(wide_ti3), "-o", str(icc), "--calibration", str(cal))
    assert result.returncode == 0, result.stderr
    assert f"calibration: the curves of {cal} as the vcgt tag" in result.stdout
    assert re.search(r"^gamut coverage \(CIE 1976 u'v' area\): sRGB [\d.]+ %", result.stdout, re.M), result.stdout
    data = icc.read_bytes()
    count, = struct.unpack_from(">I", data, 128)
    tags = {data[132 + 12 * i:136 + 12 * i]: struct.unpack_from(">II", data, 136 + 12 * i) for i in range(count)}
    offset, size = tags[b"vcgt"]
    assert data[offset:offset + 4] == b"vcgt"
    kind, channels, entries, width = struct.unpack_from(">IHHH", data, offset + 8)
    assert (kind, channels, entries, width) == (0, 3, 256, 2)
    values = struct.unpack_from(">768H", data, offset + 18)
    for c in range(3):
        for i in range(256):
            assert values[256 * c + i] == pytest.approx(curves[c][i] * 65535, abs=1.0), (c, i)
    # A file that is no calibration is refused, and no profile written.
    other = tmp_path / "other.icc"
    result = zel_read("profile", str(wide_ti3), "-o", str(other), "--calibration", str(wide_ti3))
    assert result.returncode == 1 and "not a calibration" in result.stderr, result.stderr
    assert not other.exists()


def test_verify_lists_the_worst_twenty_unless_all(zel_read, wide_ti3):
    patches = len(dm.chart())
    assert patches > 20
    for options, listed in (((), 20), (("--all",), patches)):
        result = zel_read("verify", str(wide_ti3), *options)
        assert result.returncode == 0, result.stderr
        assert len(report_patches(result.stdout)) == listed, options


@pytest.mark.parametrize("name, start", [("report.png", b"\x89PNG\r\n\x1a\n"), ("REPORT.PDF", b"%PDF-"),
                                         ("report.html", b"<!DOCTYPE html>"), ("report.svg", b"<")])
def test_verify_writes_the_format_its_output_names(zel_read, tmp_path, wide_ti3, name, start):
    out = tmp_path / name
    result = zel_read("verify", str(wide_ti3), "-o", str(out))
    assert result.returncode == 0, result.stderr
    data = out.read_bytes()
    assert data.startswith(start), data[:40]
    if name.endswith(".html"):
        page = data.decode()
        # The text and the picture in the one file, nothing loaded from elsewhere.
        assert "Delta E 2000: average" in page and "<svg" in page and "</html>" in page
        assert "src=" not in page and "href=\"http" not in page


@pytest.mark.parametrize("name", ["report.jpg", "report", "report.svg.txt"])
def test_verify_refuses_an_output_of_another_format_and_writes_nothing(zel_read, tmp_path, wide_ti3, name):
    out = tmp_path / name
    result = zel_read("verify", str(wide_ti3), "-o", str(out))
    assert result.returncode != 0
    assert "verify's --output is FILE.svg, FILE.png, FILE.pdf or FILE.html" in result.stderr
    assert not out.exists()


def test_verify_writes_the_picture_before_a_reader_that_stops_early_ends_it(tmp_path):
    """Far more text than a pipe holds: head ends zel-read once it has the first line."""
    rgbs = [(100, 100, 100)] + [(i % 101, (i * 7) % 101, (i * 13) % 101) for i in range(3000)]
    big = tmp_path / "big.ti3"
    dm.write_ti3(big, dm.measure(colour.wide_display(), [(str(i + 1), rgb) for i, rgb in enumerate(rgbs)]))
    svg = tmp_path / "big.svg"
    zel = os.environ["ZEL_READ"]
    result = subprocess.run(["sh", "-c", '"$0" verify "$1" --all -o "$2" | head -1', zel, str(big), str(svg)],
                            capture_output=True, text=True, timeout=120)
    assert result.stdout.startswith(str(big)), result.stdout
    ElementTree.parse(svg)


def icc_tags(path):
    import struct
    data = path.read_bytes()
    count, = struct.unpack_from(">I", data, 128)
    return {data[132 + 12 * i:136 + 12 * i].decode(): data[struct.unpack_from(">I", data, 136 + 12 * i)[0]:][:4]
            for i in range(count)}


def test_profile_type_lut_adds_tables_that_outside_readers_use(zel_read, tmp_path, wide_ti3):
    icc = tmp_path / "lut.icc"
    result = zel_read("profile", str(wide_ti3), "-o", str(icc), "--type", "lut")
    assert result.returncode == 0, result.stderr
    assert "type: lut (A2B0 and B2A0 tables, and the matrix and tone curves)" in result.stdout
    fit = re.search(r"fit to \d+ patches: Delta E 2000 average ([\d.]+), maximum ([\d.]+)", result.stdout)
    assert float(fit.group(1)) < 0.5
    tags = icc_tags(icc)
    assert tags["A2B0"] == b"mAB " and tags["B2A0"] == b"mBA "
    assert all(name in tags for name in ("rXYZ", "gXYZ", "bXYZ", "rTRC", "gTRC", "bTRC", "wtpt", "chad"))
    # Pillow's LittleCMS, through the tables, gives the display's colours.
    assert_pillow_shows_the_wide_display(icc)
    # Version 2: the tables as lut16; matrix, the default, has none.
    v2 = tmp_path / "lut2.icc"
    assert zel_read("profile", str(wide_ti3), "-o", str(v2), "--type", "lut", "--icc-version", "2").returncode == 0
    assert icc_tags(v2)["A2B0"] == b"mft2" and icc_tags(v2)["B2A0"] == b"mft2"
    assert_pillow_shows_the_wide_display(v2)
    matrix = tmp_path / "matrix.icc"
    result = zel_read("profile", str(wide_ti3), "-o", str(matrix))
    assert result.returncode == 0 and "type: lut" not in result.stdout
    assert "A2B0" not in icc_tags(matrix) and "B2A0" not in icc_tags(matrix)
    other = tmp_path / "other.icc"
    result = zel_read("profile", str(wide_ti3), "-o", str(other), "--type", "cube")
    assert result.returncode != 0 and "matrix or lut, not 'cube'" in result.stderr, result.stderr
    assert not other.exists()
