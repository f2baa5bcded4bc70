"""zel-read plot: the SVG puts every reading where its x, y put it, and a
browser-grade renderer (rsvg-convert) turns it into a PNG."""

import math
import os
import re
import shutil
import struct
import subprocess
import xml.etree.ElementTree as ET
from pathlib import Path

import pytest

from readings_check import XYZ_FIELDS
from zel_testing.colour import xy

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
    # A reading a second from 07:08:10.250 on.
    write_log(path, [(i + 0.25, xyz) for i, xyz in enumerate(HANDMADE)])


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
    """A CSV log of (seconds, X, Y, Z) rows, any iterable of them, written as
    they come; None for X, Y, Z is a failed reading."""
    with open(path, "w", encoding="utf-8") as out:
        out.write(",".join(XYZ_FIELDS) + "\n")
        for seconds, xyz in rows:
            row = dict.fromkeys(XYZ_FIELDS, "")
            ms = round(seconds * 1000)
            row["timestamp"] = iso_of(ms)
            if xyz is None:
                row.update(step="xyz", error="ZEL_ERR_READ_FAILED", code="65541", flag="1")
            else:
                row["X"], row["Y"], row["Z"] = (str(v) for v in xyz)
            out.write(",".join(row[k] for k in XYZ_FIELDS) + "\n")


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
    # 50000 readings a second apart wandering around white, a few failed: ten
    # times as many as may be drawn, forty times the time panels' columns,
    # and drawn one by one they would make a picture of over 10 MB.
    rows = []
    for i in range(50000):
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


def plot_peak_memory_kb(tool, log, svg, stdin=None):
    """zel-read plot's peak resident memory, in kB; it must succeed. The
    kernel counts the forked test process's own memory too, the same for
    every plot, so only a difference between two plots says anything."""
    with subprocess.Popen([tool.read, "plot", str(log), "-o", str(svg)], stdin=stdin) as child:
        _, status, usage = os.wait4(child.pid, 0)
        child.returncode = os.waitstatus_to_exitcode(status)
    assert child.returncode == 0, log
    return usage.ru_maxrss


def test_the_plot_of_a_long_log_takes_no_more_memory_than_of_a_short_one(tool, tmp_path):
    # The same wandering readings, 2000 and 150000 of them (a 20 MB log): a
    # reader that kept the log, or its readings, would grow by tens of MB.
    # Written as they are made, so that this process stays small.
    def rows(count):
        return ((i, None) if i % 997 == 0 else
                (i, (95.0 + 3 * math.sin(i * 0.001), 100.0 + 5 * math.sin(i * 0.00037), 108.0 + math.cos(i)))
                for i in range(count))
    peaks = {}
    for count in (2000, 150000):
        log = tmp_path / f"{count}.csv"
        write_log(log, rows(count))
        peaks[count] = plot_peak_memory_kb(tool, log, tmp_path / f"{count}.svg")
    assert peaks[150000] - peaks[2000] < 8 * 1024, peaks
    # Read twice, a log from a pipe is kept aside: the same picture as from
    # the file, in as little memory.
    log = tmp_path / "150000.csv"
    with open(log, "rb") as pipe_source:
        feeder = subprocess.Popen(["cat"], stdin=pipe_source, stdout=subprocess.PIPE)
        piped = plot_peak_memory_kb(tool, "/dev/stdin", tmp_path / "piped.svg", stdin=feeder.stdout)
        feeder.stdout.close()
        assert feeder.wait() == 0
    assert piped - peaks[2000] < 8 * 1024, (piped, peaks)
    from_file = (tmp_path / "150000.svg").read_text().replace(str(log), "LOG")
    assert (tmp_path / "piped.svg").read_text().replace("/dev/stdin", "LOG") == from_file


# The layout as a person reads it: the cases a display log meets, each
# rendered by rsvg-convert and checked from the SVG's own coordinates.
FONT_CHAR_EM, FONT_ASCENT_EM, FONT_DESCENT_EM = 0.62, 0.85, 0.15
NEAR_WHITE = [(i, (95.0 + 0.2 * math.sin(i), 100.0 + i * 0.1, 108.9 + 0.3 * math.cos(i))) for i in range(20)]
LAYOUT_CASES = {
    "handmade": [(i, v if v is None or "" not in v else None) for i, v in enumerate(HANDMADE)],
    "near-white": NEAR_WHITE,
    # x, y of about (1.05, -0.05): far outside both diagrams.
    "outlier": NEAR_WHITE + [(20, (45.0, 5.0, 0.0)), (21, (50.0, 0.0001, 0.0)), (22, D65_XYZ)],
    "warm-cluster": [(i, (109.85 + i * 0.01, 100.0, 35.585)) for i in range(10)],
    "blue": [(0, (18.044, 7.217, 95.030)), (1, (18.1, 7.3, 95.0))],
}


def parents_of(root):
    return {child: parent for parent in root.iter() for child in parent}


def font_size(element, parents):
    while element is not None:
        if element.get("font-size"):
            return float(element.get("font-size"))
        element = parents.get(element)
    return 16.0


def text_box(text, parents):
    size = font_size(text, parents)
    width = FONT_CHAR_EM * size * len(text.text)
    x, y = float(text.get("x")), float(text.get("y"))
    anchor = text.get("text-anchor", "start")
    left = x - width / 2 if anchor == "middle" else x - width if anchor == "end" else x
    return (left, y - FONT_ASCENT_EM * size, left + width, y + FONT_DESCENT_EM * size)


def overlap(a, b):
    return a[0] < b[2] and b[0] < a[2] and a[1] < b[3] and b[1] < a[3]


def rect_of(root, frame_id):
    rect = root.find(f".//{SVG}rect[@id='{frame_id}']")
    return tuple(float(rect.get(k)) for k in ("x", "y", "width", "height"))


def inside(box, rect, slack=0.01):
    left, top, width, height = rect
    return (box[0] >= left - slack and box[1] >= top - slack and box[2] <= left + width + slack
            and box[3] <= top + height + slack)


def ranges_of(root, frame_id):
    rect = root.find(f".//{SVG}rect[@id='{frame_id}']")
    return [tuple(float(v) for v in rect.get(k).split()) for k in ("data-x-range", "data-y-range")]


def render(svg, png):
    rsvg = shutil.which("rsvg-convert")
    if rsvg is None:
        pytest.fail("rsvg-convert (Debian librsvg2-bin, installed by scripts/bootstrap) is needed")
    rendered = subprocess.run([rsvg, str(svg), "-o", str(png)], capture_output=True, text=True, check=False)
    assert rendered.returncode == 0 and rendered.stderr == "", rendered
    assert png.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


@pytest.mark.parametrize("diagram", ["xy", "uv"])
@pytest.mark.parametrize("case", sorted(LAYOUT_CASES))
def test_layout_as_a_person_reads_it(tool, tmp_path, case, diagram):
    log = tmp_path / f"{case}.csv"
    write_log(log, LAYOUT_CASES[case])
    svg = tmp_path / f"{case}.svg"
    result = tool.run(["plot", str(log), "-o", str(svg), "--diagram", diagram])
    assert result.returncode == 0 and result.stderr == "", result
    root = ET.parse(svg).getroot()
    render(svg, tmp_path / f"{case}.png")
    parents = parents_of(root)
    for panel in (f"{diagram}-diagram", f"{diagram}-detail"):
        group = root.find(f".//{SVG}g[@id='{panel}']")
        frame_id = f"{diagram}-frame" if panel.endswith("diagram") else f"{diagram}-detail-frame"
        rect = rect_of(root, frame_id)
        # Every reading drawn lies in its frame.
        for c in group.iter(f"{SVG}circle"):
            if parents[c].get("class") in ("readings", "readings-detail"):
                cx, cy = float(c.get("cx")), float(c.get("cy"))
                assert inside((cx, cy, cx, cy), rect), (panel, cx, cy)
        # Labels of the diagram: inside the frame, apart from each other
        # and from every reading.
        boxes = []
        for t in group.iter(f"{SVG}text"):
            cls = parents[t].get("class")
            if cls in ("planckian-marks", "wavelengths", "d65"):
                box = text_box(t, parents)
                assert inside(box, rect), (panel, t.text, box, rect)
                boxes.append((t.text, box, t.get("stroke") == "#fff"))
        for i, (a, abox, _) in enumerate(boxes):
            for b, bbox, _ in boxes[i + 1:]:
                assert not overlap(abox, bbox), (panel, a, abox, b, bbox)
        readings = [c for c in group.iter(f"{SVG}circle") if parents[c].get("class", "").startswith("readings")]
        for name, box, on_halo in boxes:
            # D65's label, and a temperature's that has no room elsewhere,
            # may lie over readings: they are drawn above them on a halo.
            if name == "D65" or on_halo:
                assert name == "D65" or name.endswith(" K"), name
                assert on_halo, name
                continue
            for c in readings:
                cx, cy, r = (float(c.get(k)) for k in ("cx", "cy", "r"))
                assert not overlap(box, (cx - r, cy - r, cx + r, cy + r)), (panel, name, box, cx, cy)
        # D65 is drawn over the readings.
        order = [g.get("class") for g in group.iter(f"{SVG}g")]
        if "d65" in order:
            assert order.index("d65") > max(i for i, c in enumerate(order) if c and c.startswith("readings"))
    # The detail never spans more than the diagram, and shows the locus and
    # the gamut edges through it.
    (dx0, dx1), (dy0, dy1) = ranges_of(root, f"{diagram}-detail-frame")
    (fx0, fx1), (fy0, fy1) = ranges_of(root, f"{diagram}-frame")
    assert fx0 - 1e-9 <= dx0 < dx1 <= fx1 + 1e-9 and fy0 - 1e-9 <= dy0 < dy1 <= fy1 + 1e-9
    detail = root.find(f".//{SVG}g[@id='{diagram}-detail']")
    assert detail.find(f".//{SVG}polygon[@class='spectral-locus']") is not None
    assert len(detail.findall(f".//{SVG}polygon[@class='gamut']")) == 3


def test_readings_outside_the_diagram_are_left_out_and_counted(tool, tmp_path):
    log = tmp_path / "outlier.csv"
    write_log(log, LAYOUT_CASES["outlier"])
    root = plot(tool, log, tmp_path / "outlier.svg")
    # 20 near white and D65 inside; (45, 5, 0) at x 0.9 and (50, 0.0001, 0)
    # at x near 1 lie outside the diagram, but within the detail's reach.
    assert len(circles(root, "readings")) == 21
    text = "".join(root.itertext())
    assert "23 readings" in text and "2 outside the diagram, not drawn" in text, text


def test_the_time_axis_reads_in_minutes_or_hours_from_its_start(tool, tmp_path):
    for hours, unit in ((0.5, "seconds"), (2, "minutes"), (30, "hours")):
        rows = [(i * hours * 3600 / 10, (95.0, 100.0 + i, 108.9)) for i in range(11)]
        log = tmp_path / f"{unit}.csv"
        write_log(log, rows)
        root = plot(tool, log, tmp_path / f"{unit}.svg")
        labels = [t.text for t in root.iter(f"{SVG}text") if t.get("class") == "time-axis"]
        assert labels == [f"{unit} since the first reading, 2026-05-06T07:08:10.000Z"] * 2, labels
        group = root.find(f".//{SVG}g[@id='luminance-series']")
        ticks = group.find(f"{SVG}g[@class='ticks']")
        along = [float(t.text) for t in ticks.iter(f"{SVG}text") if t.get("text-anchor") == "middle"]
        scale = {"seconds": 1, "minutes": 60, "hours": 3600}[unit]
        # The last tick reaches the end of the log, in the axis' unit.
        assert along[0] == 0 and hours * 3600 / scale <= along[-1] <= 2 * hours * 3600 / scale, along


def test_failed_readings_are_gaps_and_the_luminance_axis_fits(tool, tmp_path):
    rows = [(0, (95.0, 0.5, 108.9)), (1, (95.0, 2.0, 108.9)), (2, None), (3, (95.0, 3.0, 108.9)),
            (4, (95.0, 1.0, 108.9)), (5, None), (6, None), (7, (95.0, 2.5, 108.9))]
    log = tmp_path / "gaps.csv"
    write_log(log, rows)
    root = plot(tool, log, tmp_path / "gaps.svg")
    for panel in ("luminance-series", "chromaticity-series"):
        trace = root.find(f".//{SVG}g[@id='{panel}']/{SVG}path[@class='trace']")
        assert trace.get("d").count("M") == 3, trace.get("d")
    (t0, t1), (y0, y1) = ranges_of(root, "luminance-series-frame")
    # Luminance is never below 0: the axis starts at or above it, holds
    # every value, and is not much taller than the values need.
    assert 0 <= y0 <= 0.5 and 3.0 <= y1 <= 4.0, (y0, y1)


def turns_degrees(points, spacing):
    """The turn at each point of the curve seen at `spacing` pixels: points
    closer than that to the last one kept are passed over."""
    kept = [points[0]]
    for p in points[1:]:
        if math.hypot(p[0] - kept[-1][0], p[1] - kept[-1][1]) >= spacing:
            kept.append(p)
    turns = []
    for i in range(1, len(kept) - 1):
        a = (kept[i][0] - kept[i - 1][0], kept[i][1] - kept[i - 1][1])
        b = (kept[i + 1][0] - kept[i][0], kept[i + 1][1] - kept[i][1])
        turns.append((kept[i], abs(math.degrees(math.atan2(a[0] * b[1] - a[1] * b[0], a[0] * b[0] + a[1] * b[1])))))
    return turns


def test_the_spectral_locus_is_smooth(tool, tmp_path):
    log = tmp_path / "white.csv"
    write_log(log, NEAR_WHITE)
    root = plot(tool, log, tmp_path / "white.svg")
    points = root.find(f".//{SVG}polygon[@class='spectral-locus']").get("points").split()
    pts = [tuple(float(v) for v in p.split(",")) for p in points]
    ends = (pts[0], pts[-1])
    # Pixel by pixel the curve never turns back (the purple line's two
    # corners are the polygon's ends, not points of the curve) ...
    for p, turn in turns_degrees(pts, 1.0):
        assert turn <= 90.0, (p, turn)
    # ... and seen at 4 pixels, away from the purple line, it turns by at
    # most 20 degrees from one chord to the next: no corners.
    for p, turn in turns_degrees(pts, 4.0):
        if min(math.hypot(p[0] - e[0], p[1] - e[1]) for e in ends) > 8.0:
            assert turn <= 20.0, (p, turn)


def test_a_png_name_gets_a_png_whatever_the_name_holds(tool, tmp_path):
    log = tmp_path / "white.csv"
    write_log(log, NEAR_WHITE)
    svg_root = plot(tool, log, tmp_path / "white.svg")
    # The name reaches no shell and no command line of the renderer.
    for name in ("white.png", "WHITE.PNG", "a; touch pwned.png", "--help.png", "$(touch pwned).png"):
        png = tmp_path / name
        result = tool.run(["plot", str(log), "-o", str(png)])
        assert result.returncode == 0 and result.stdout == "" and result.stderr == "", (name, result)
        data = png.read_bytes()
        assert data[:8] == b"\x89PNG\r\n\x1a\n", name
        assert struct.unpack(">II", data[16:24]) == (1160, round(float(svg_root.get("height")))), name
    assert not list(tmp_path.glob("pwned*")) and not (Path.cwd() / "pwned").exists()


@pytest.mark.parametrize("name", ["white.png", "white.pdf"])
def test_a_png_without_its_renderer_is_refused(tool, tmp_path, name):
    log = tmp_path / "white.csv"
    write_log(log, NEAR_WHITE)
    empty = tmp_path / "no-programs"
    empty.mkdir()
    png = tmp_path / name
    result = subprocess.run([tool.read, "plot", str(log), "-o", str(png)], capture_output=True, text=True,
                            timeout=60, check=False, env={"PATH": str(empty)})
    assert result.returncode == 1, result
    assert "rsvg-convert" in result.stderr, result.stderr
    assert not png.exists()


def covering_log(path):
    """300 readings of Y 50 spread evenly over a grid of x, y across the whole diagram."""
    grid = [(0.04 + i * 0.03, 0.04 + j * 0.035) for i in range(25) for j in range(25)]
    grid = [(x, y) for x, y in grid if x + y <= 0.98]
    chosen = [grid[k * len(grid) // 300] for k in range(300)]
    write_log(path, [(n, (round(x / y * 50, 3), 50.0, round((1 - x - y) / y * 50, 3))) for n, (x, y) in
                     enumerate(chosen)])


@pytest.mark.parametrize("diagram", ["xy", "uv"])
def test_readings_all_over_the_diagram_keep_every_temperature_mark_and_its_label(tool, tmp_path, diagram):
    log = tmp_path / "covering.csv"
    covering_log(log)
    svg = tmp_path / "covering.svg"
    result = tool.run(["plot", str(log), "-o", str(svg), "--diagram", diagram])
    assert result.returncode == 0, result
    root = ET.parse(svg).getroot()
    marks = root.find(f".//{SVG}g[@id='{diagram}-diagram']//{SVG}g[@class='planckian-marks']")
    # The whole locus lies in the diagram: each of its marks, and every
    # label that a plot of one white reading has.
    assert len(list(marks.iter(f"{SVG}circle"))) == 8
    write_log(tmp_path / "white.csv", [(0, (95.047, 100.0, 108.883)), (1, (95.047, 100.0, 108.883))])
    white = tool.run(["plot", str(tmp_path / "white.csv"), "-o", str(tmp_path / "white.svg"), "--diagram", diagram])
    assert white.returncode == 0, white
    alone = ET.parse(tmp_path / "white.svg").getroot().find(
        f".//{SVG}g[@id='{diagram}-diagram']//{SVG}g[@class='planckian-marks']")
    assert [t.text for t in marks.iter(f"{SVG}text")] == [t.text for t in alone.iter(f"{SVG}text")]
    assert len(list(alone.iter(f"{SVG}text"))) >= 7
    detail = root.find(f".//{SVG}g[@id='{diagram}-detail']//{SVG}g[@class='planckian-marks']")
    assert len(list(detail.iter(f"{SVG}circle"))) == len(list(detail.iter(f"{SVG}text"))) >= 5
    # A label the readings leave no room for is drawn over them on a halo.
    for t in [*marks.iter(f"{SVG}text"), *detail.iter(f"{SVG}text")]:
        assert t.get("stroke") in (None, "#fff"), t.attrib


def test_a_pdf_name_gets_a_pdf_of_the_picture(tool, tmp_path):
    log = tmp_path / "white.csv"
    write_log(log, NEAR_WHITE)
    svg_root = plot(tool, log, tmp_path / "white.svg")
    for name in ("white.pdf", "WHITE.PDF"):
        result = tool.run(["plot", str(log), "-o", str(tmp_path / name)])
        assert result.returncode == 0 and result.stderr == "", (name, result)
        data = (tmp_path / name).read_bytes()
        assert data.startswith(b"%PDF-"), name
        # The page is the picture: its pixels at 96 to the inch, in points.
        box = re.search(rb"/MediaBox \[ *0 0 ([\d.]+) ([\d.]+) *\]", data)
        assert box, name
        assert float(box.group(1)) == float(svg_root.get("width")) * 72 / 96
        assert float(box.group(2)) == float(svg_root.get("height")) * 72 / 96


@pytest.mark.parametrize("name", ["white.jpg", "white.JPEG", "white", "white.svg.bak", "white.pdf.d/white"])
def test_a_name_whose_ending_plot_does_not_write_is_refused(tool, tmp_path, name):
    log = tmp_path / "white.csv"
    write_log(log, NEAR_WHITE)
    (tmp_path / "white.pdf.d").mkdir()
    result = tool.run(["plot", str(log), "-o", str(tmp_path / name)])
    assert result.returncode == 2, result
    assert "plot writes FILE.svg, FILE.png or FILE.pdf" in result.stderr, result.stderr
    assert not (tmp_path / name).exists()


# --- Files that are already there -------------------------------------------


@pytest.mark.parametrize("spelling", ["same", "other-path", "link"])
def test_an_output_that_is_the_log_itself_is_refused(tool, tmp_path, spelling):
    log = tmp_path / "x.csv"
    handmade_log(log)
    before = log.read_bytes()
    out = {"same": log, "other-path": tmp_path / "." / "x.csv", "link": tmp_path / "link.csv"}[spelling]
    if spelling == "link":
        out.symlink_to(log)
    result = tool.run(["plot", str(log), "-o", str(out)])
    assert result.returncode != 0, result
    assert "is the log itself" in result.stderr, result.stderr
    assert log.read_bytes() == before


def test_a_png_that_fails_to_render_leaves_the_file_at_its_path(tool, tmp_path, monkeypatch):
    log = tmp_path / "x.csv"
    handmade_log(log)
    png = tmp_path / "x.png"
    png.write_bytes(b"the picture from before")
    # A renderer that writes half a picture and fails.
    fake = tmp_path / "bin"
    fake.mkdir()
    renderer = fake / "rsvg-convert"
    renderer.write_text("#!/bin/sh\ncat >/dev/null\nprintf 'half' \nexit 1\n")
    renderer.chmod(0o755)
    monkeypatch.setenv("PATH", f"{fake}:{os.environ['PATH']}")
    result = tool.run(["plot", str(log), "-o", str(png)])
    assert result.returncode != 0, result
    assert "rsvg-convert failed" in result.stderr, result.stderr
    assert png.read_bytes() == b"the picture from before"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["bin", "x.csv", "x.png"]


def test_a_log_name_with_control_characters_makes_valid_xml(tool, tmp_path):
    log = tmp_path / "a\x1b[31m\x07b.csv"
    handmade_log(log)
    svg = tmp_path / "named.svg"
    result = tool.run(["plot", str(log), "-o", str(svg)])
    assert result.returncode == 0, result
    text = svg.read_text(encoding="utf-8")
    assert "\x1b" not in text and "\x07" not in text
    ET.fromstring(text)  # raises on what is not XML
    assert "a\\x1b[31m\\x07b.csv" in text


def test_a_log_value_with_control_characters_is_shown_escaped(tool, tmp_path):
    log = tmp_path / "bad.csv"
    log.write_text("timestamp,X,Y,Z\n2026-01-01T00:00:00.000Z,\x1b[31mred,1,1\n")
    result = tool.run(["plot", str(log), "-o", str(tmp_path / "bad.svg")])
    assert result.returncode != 0, result
    assert "\x1b" not in result.stderr
    assert "X is '\\x1b[31mred'" in result.stderr, result.stderr
