"""zel-read plot: the SVG puts every reading where its x, y put it, and a
browser-grade renderer (rsvg-convert) turns it into a PNG."""

import math
import shutil
import struct
import subprocess
import xml.etree.ElementTree as ET

import pytest

from readings_check import XYZ_FIELDS, xy

SVG = "{http://www.w3.org/2000/svg}"
# Half the last printed decimal of a coordinate.
PIXEL_TOLERANCE = 0.006

# Colours all over the diagram (the sRGB primaries, D65, a warm white, a
# failed reading, a value the library could not give), one second apart.
HANDMADE = [
    (41.246, 21.267, 1.933),
    (35.758, 71.515, 11.919),
    (18.044, 7.217, 95.030),
    (95.047, 100.0, 108.883),
    None,
    (109.85, 100.0, 35.585),
    (50.0, "", 40.0),
]


def handmade_log(path):
    lines = [",".join(XYZ_FIELDS)]
    for i, xyz in enumerate(HANDMADE):
        row = dict.fromkeys(XYZ_FIELDS, "")
        row["timestamp"] = f"2026-05-06T07:08:{10 + i:02d}.250Z"
        if xyz is None:
            row.update(step="xyz", error="ZEL_ERR_READ_FAILED", code="65541", flag="1")
        else:
            row["X"], row["Y"], row["Z"] = (str(v) for v in xyz)
        lines.append(",".join(row[k] for k in XYZ_FIELDS))
    path.write_text("\n".join(lines) + "\n")


def frame(root, frame_id):
    rect = root.find(f".//{SVG}rect[@id='{frame_id}']")
    assert rect is not None, frame_id
    left, top, width, height = (float(rect.get(k)) for k in ("x", "y", "width", "height"))
    x0, x1 = (float(v) for v in rect.get("data-x-range").split())
    y0, y1 = (float(v) for v in rect.get("data-y-range").split())
    return lambda x, y: (left + (x - x0) / (x1 - x0) * width, top + (y1 - y) / (y1 - y0) * height)


def circles(root, group_class):
    group = root.find(f".//{SVG}g[@class='{group_class}']")
    assert group is not None, group_class
    return [(float(c.get("cx")), float(c.get("cy"))) for c in group.iter(f"{SVG}circle")]


def assert_at(points, expected):
    assert len(points) == len(expected), (points, expected)
    for (px, py), (ex, ey) in zip(points, expected):
        assert abs(px - ex) <= PIXEL_TOLERANCE and abs(py - ey) <= PIXEL_TOLERANCE, ((px, py), (ex, ey))


def plot(tool, log, svg):
    result = tool.run(["plot", str(log), "-o", str(svg)])
    assert result.returncode == 0, result
    assert result.stdout == "" and result.stderr == ""
    return ET.parse(svg).getroot()


def test_points_land_where_their_chromaticity_puts_them(tool, tmp_path):
    log = tmp_path / "handmade.csv"
    handmade_log(log)
    root = plot(tool, log, tmp_path / "handmade.svg")
    good = [v for v in HANDMADE if v is not None and "" not in v]
    chromaticities = [xy(*v) for v in good]
    to_page = frame(root, "xy-frame")
    assert_at(circles(root, "readings"), [to_page(*c) for c in chromaticities])
    detail = frame(root, "xy-detail-frame")
    assert_at(circles(root, "readings-detail"), [detail(*c) for c in chromaticities])
    # The fixed marks of the diagram on the same scale.
    gamut = root.find(f".//{SVG}polygon[@data-name='sRGB']")
    corners = [tuple(float(v) for v in p.split(",")) for p in gamut.get("points").split()]
    assert_at(corners, [to_page(0.64, 0.33), to_page(0.30, 0.60), to_page(0.15, 0.06)])
    for name in ("Display P3", "BT.2020"):
        assert root.find(f".//{SVG}polygon[@data-name='{name}']") is not None
    locus = root.find(f".//{SVG}polygon[@class='spectral-locus']").get("points").split()
    # 520 nm of the CIE 1931 observer sits at x 0.0743, y 0.8338.
    near_520 = to_page(0.0743, 0.8338)
    assert any(abs(float(p.split(",")[0]) - near_520[0]) < 0.5 and abs(float(p.split(",")[1]) - near_520[1]) < 0.5
               for p in locus)
    labels = "".join(root.itertext())
    for mark in ("2000 K", "6500 K", "10000 K", "D65", "460", "520", "620", "sRGB", "Display P3", "BT.2020"):
        assert mark in labels, mark
    assert "5 readings, 2 failed or without chromaticity" in labels


def test_temperature_marks_of_a_wide_detail_keep_apart(tool, tmp_path):
    # The handmade readings span the whole gamut, so the detail shows most
    # of the Planckian locus: its temperature labels must not pile up.
    log = tmp_path / "handmade.csv"
    handmade_log(log)
    root = plot(tool, log, tmp_path / "handmade.svg")
    marks = root.find(f".//{SVG}g[@id='xy-detail']//{SVG}g[@class='planckian-marks']")
    assert marks is not None
    points = [(float(c.get("cx")), float(c.get("cy"))) for c in marks.iter(f"{SVG}circle")]
    labels = [t.text for t in marks.iter(f"{SVG}text")]
    assert len(points) >= 3 and len(labels) == len(points), labels
    for i, (ax, ay) in enumerate(points):
        for bx, by in points[i + 1:]:
            assert math.hypot(ax - bx, ay - by) >= 30, (labels, points)


def test_a_log_over_time_gets_luminance_and_chromaticity_against_time(tool, tmp_path):
    log = tmp_path / "handmade.csv"
    handmade_log(log)
    root = plot(tool, log, tmp_path / "handmade.svg")
    seconds = [i for i, v in enumerate(HANDMADE) if v is not None and "" not in v]
    luminance = [v[1] for v in HANDMADE if v is not None and "" not in v]
    to_page = frame(root, "luminance-series-frame")
    group = root.find(f".//{SVG}g[@id='luminance-series']")
    points = [(float(c.get("cx")), float(c.get("cy"))) for c in group.iter(f"{SVG}circle")]
    assert_at(points, [to_page(t, y) for t, y in zip(seconds, luminance)])
    assert root.find(f".//{SVG}g[@id='chromaticity-series']") is not None


def test_emulated_logs_in_csv_and_json_plot_and_render(emulated, tmp_path):
    rsvg = shutil.which("rsvg-convert")
    if rsvg is None:
        pytest.fail("rsvg-convert (Debian librsvg2-bin, installed by scripts/bootstrap) is needed")
    for fmt in ("csv", "json"):
        log = tmp_path / f"emulated.{fmt}"
        args = ["xyz", "--count", "4", "--interval", "20", "--quiet", "--output", str(log)]
        result = emulated.run(args + (["--json"] if fmt == "json" else []), emulate_args=["--xyz", "96,100,105"])
        assert result.returncode == 0, result
        svg = tmp_path / f"emulated-{fmt}.svg"
        root = plot(emulated, log, svg)
        shown = circles(root, "readings")
        assert len(shown) == 4
        # Near-white: the points sit on the white of the diagram.
        to_page = frame(root, "xy-frame")
        wx, wy = to_page(0.32, 0.33)
        assert all(abs(px - wx) < 10 and abs(py - wy) < 10 for px, py in shown), shown
        assert root.find(f".//{SVG}g[@id='luminance-series']") is not None
        png = tmp_path / f"emulated-{fmt}.png"
        rendered = subprocess.run([rsvg, str(svg), "-o", str(png)], capture_output=True, text=True, check=False)
        assert rendered.returncode == 0 and rendered.stderr == "", rendered
        data = png.read_bytes()
        assert data[:8] == b"\x89PNG\r\n\x1a\n"
        width, height = struct.unpack(">II", data[16:24])
        assert (width, float(height)) == (1160, float(root.get("height")))


@pytest.mark.parametrize(
    "content,message",
    [
        (None, "cannot read"),
        ("", "the log is empty"),
        ("a,b\n1,2\n", "not the header of a zel-read log"),
        ("timestamp,ambient,step,error,code,flag\n2026-05-06T07:08:10.250Z,5,,,,\n", "holds no X, Y, Z readings"),
        ('{"timestamp":"2026-05-06T07:08:10.250Z","X":1\n', "line 1 is not a JSON object of zel-read"),
    ],
)
def test_a_file_that_is_no_reading_log_is_refused(tool, tmp_path, content, message):
    log = tmp_path / "log.txt"
    if content is not None:
        log.write_text(content)
    result = tool.run(["plot", str(log), "-o", str(tmp_path / "out.svg")])
    assert result.returncode == 1, result
    assert message in result.stderr, result.stderr
    assert not (tmp_path / "out.svg").exists()


@pytest.mark.parametrize("spacing_ms", [50, 70, 400, 2500])
def test_tick_labels_of_a_short_log_are_distinct(tool, tmp_path, spacing_ms):
    # A series of a fraction of a second has ticks 0.05 s apart or closer:
    # their labels need as many decimals as the step.
    lines = [",".join(XYZ_FIELDS)]
    for i in range(5):
        row = dict.fromkeys(XYZ_FIELDS, "")
        ms = i * spacing_ms
        row["timestamp"] = f"2026-05-06T07:08:{10 + ms // 1000:02d}.{ms % 1000:03d}Z"
        row["X"], row["Y"], row["Z"] = "95.047", str(100 + i), "108.883"
        lines.append(",".join(row[k] for k in XYZ_FIELDS))
    log = tmp_path / "short.csv"
    log.write_text("\n".join(lines) + "\n")
    root = plot(tool, log, tmp_path / "short.svg")
    groups = root.findall(f".//{SVG}g[@class='ticks']")
    assert groups
    for group in groups:
        # Labels along one axis share their y (x axis) or their x (y axis).
        by_axis = {}
        for text in group.iter(f"{SVG}text"):
            axis = ("x", text.get("y")) if text.get("text-anchor") == "middle" else ("y", text.get("x"))
            by_axis.setdefault(axis, []).append(text.text)
        for axis, labels in by_axis.items():
            assert len(labels) == len(set(labels)), (spacing_ms, axis, labels)


def write_log(path, rows):
    """A CSV log of (seconds, X, Y, Z) rows; None for X, Y, Z is a failed reading."""
    lines = [",".join(XYZ_FIELDS)]
    for seconds, xyz in rows:
        row = dict.fromkeys(XYZ_FIELDS, "")
        ms = round(seconds * 1000)
        row["timestamp"] = iso_of(ms)
        if xyz is None:
            row.update(step="xyz", error="ZEL_ERR_READ_FAILED", code="65541", flag="1")
        else:
            row["X"], row["Y"], row["Z"] = (str(v) for v in xyz)
        lines.append(",".join(row[k] for k in XYZ_FIELDS))
    path.write_text("\n".join(lines) + "\n")


def iso_of(ms):
    # From 2026-05-06T07:08:10.000Z on, in whole days at most.
    start = ((7 * 60 + 8) * 60 + 10) * 1000
    t = start + ms
    day, t = divmod(t, 86400000)
    hours, t = divmod(t, 3600000)
    minutes, t = divmod(t, 60000)
    return f"2026-05-{6 + day:02d}T{hours:02d}:{minutes:02d}:{t // 1000:02d}.{t % 1000:03d}Z"


D65_XYZ = (95.047, 100.0, 108.883)


@pytest.mark.parametrize("fmt", ["csv", "json"])
@pytest.mark.parametrize("value", ["nan", "-nan", "inf", "-inf", "1e17", "-3e9", "1e400", "12abc"])
@pytest.mark.parametrize("column", ["X", "Y", "Z"])
def test_a_value_no_reading_can_have_is_refused_with_its_line(tool, tmp_path, fmt, value, column):
    rows = []
    for i in range(3):
        xyz = dict(zip("XYZ", (str(v) for v in D65_XYZ)))
        if i == 1:
            xyz[column] = value
        rows.append((iso_of(i * 1000), xyz))
    log = tmp_path / f"log.{fmt}"
    if fmt == "csv":
        lines = [",".join(XYZ_FIELDS)]
        for stamp, xyz in rows:
            row = dict.fromkeys(XYZ_FIELDS, "")
            row.update(timestamp=stamp, **xyz)
            lines.append(",".join(row[k] for k in XYZ_FIELDS))
    else:
        lines = ['{"timestamp":"%s","X":%s,"Y":%s,"Z":%s,"step":null}' % (s, v["X"], v["Y"], v["Z"]) for s, v in rows]
    log.write_text("\n".join(lines) + "\n")
    # Today's grid loops forever on 1e17: the bound says "it ends at all".
    result = tool.run(["plot", str(log), "-o", str(tmp_path / "out.svg")], timeout=30)
    assert result.returncode == 1, result
    wanted_line = 3 if fmt == "csv" else 2
    assert f"line {wanted_line}" in result.stderr and column in result.stderr, result.stderr
    assert not (tmp_path / "out.svg").exists()


def test_the_largest_values_a_reading_can_have_still_plot(tool, tmp_path):
    # X, Y, Z are thousandths in 32 bits: 2147483.647 is a real reading.
    log = tmp_path / "big.csv"
    write_log(log, [(0, (2147483.647, 2147483.647, 2147483.647)), (1, D65_XYZ)])
    root = plot(tool, log, tmp_path / "big.svg")
    assert len(circles(root, "readings")) == 2


def test_a_reading_without_uv_is_no_point_and_no_change(tool, tmp_path):
    # X + Y + Z > 0 but X + 15 Y + 3 Z <= 0: x, y exist, u', v' do not.
    log = tmp_path / "no-uv.csv"
    write_log(log, [(0, D65_XYZ), (1, (10.0, -1.0, 0.0)), (2, (96.0, 100.0, 105.0))])
    root = plot(tool, log, tmp_path / "no-uv.svg")
    assert len(circles(root, "readings")) == 2
    assert len(circles(root, "readings-detail")) == 2
    drift = root.find(f".//{SVG}g[@id='chromaticity-series']")
    assert len(list(drift.iter(f"{SVG}circle"))) == 2
    assert "2 readings, 1 failed or without chromaticity" in "".join(root.itertext())


@pytest.mark.parametrize("rows", [[(0, None), (1, None)], [(0, (10.0, -1.0, 0.0))], [(0, (0.0, 0.0, 0.0)), (1, None)]])
def test_a_log_without_one_usable_reading_says_so(tool, tmp_path, rows):
    log = tmp_path / "failed.csv"
    write_log(log, rows)
    result = tool.run(["plot", str(log), "-o", str(tmp_path / "out.svg")])
    assert result.returncode == 1, result
    assert "no reading with a chromaticity" in result.stderr, result.stderr
    assert not (tmp_path / "out.svg").exists()


def test_a_long_log_gives_a_picture_of_bounded_size(tool, tmp_path):
    # 200000 readings a second apart wandering around white, a few failed.
    rows = []
    for i in range(200000):
        if i % 997 == 0:
            rows.append((i, None))
            continue
        a = i * 0.001
        rows.append((i, (95.0 + 3 * math.sin(a), 100.0 + 5 * math.sin(a * 0.37), 108.0 + 3 * math.cos(a * 1.3))))
    log = tmp_path / "long.csv"
    write_log(log, rows)
    svg = tmp_path / "long.svg"
    root = plot(tool, log, svg)
    assert svg.stat().st_size < 1_500_000, svg.stat().st_size
    good = sum(1 for _, v in rows if v is not None)
    text = "".join(root.itertext())
    assert f"{good} readings, {len(rows) - good} failed or without chromaticity" in text
    drawn = circles(root, "readings")
    assert 0 < len(drawn) <= 5000
    assert f"{len(drawn)} of {good} readings drawn" in text
    # Every drawn point is a reading: it lies within the readings' range.
    to_page = frame(root, "xy-frame")
    chroma = [xy(*v) for _, v in rows if v is not None]
    lo = to_page(min(c[0] for c in chroma), max(c[1] for c in chroma))
    hi = to_page(max(c[0] for c in chroma), min(c[1] for c in chroma))
    assert all(lo[0] - 0.01 <= x <= hi[0] + 0.01 and lo[1] - 0.01 <= y <= hi[1] + 0.01 for x, y in drawn)
    # The time panels: one min-max bar per pixel column at most.
    for panel in ("luminance-series", "chromaticity-series"):
        group = root.find(f".//{SVG}g[@id='{panel}']")
        assert len(list(group.iter(f"{SVG}circle"))) == 0
        envelope = group.find(f".//{SVG}path[@class='envelope']")
        assert envelope is not None
        assert envelope.get("d").count("M") <= 1200
