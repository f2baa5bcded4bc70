"""Independent checks and parsers for the zel-read tests: the colour
quantities recomputed from the X, Y, Z the tool printed (by the tests' own
colorimetry, zel_testing.colour), and its outputs read back."""

import csv
import io
import json
import math
import os
import re
import select
import time

from zel_testing.colour import uv_prime, xy

ISO_UTC_MS = re.compile(r"^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$")

XYZ_FIELDS = [
    "timestamp", "X", "Y", "Z", "luminance_cd_m2", "chromaticity_x", "chromaticity_y", "u_prime", "v_prime",
    "cct_k", "duv", "lab_l", "lab_a", "lab_b", "delta_e2000", "non_physical", "late", "step", "error", "code", "flag",
    "white_x", "white_y", "white_z", "target_x", "target_y", "target_z",
]
AMBIENT_FIELDS = ["timestamp", "ambient", "late", "step", "error", "code", "flag"]


def fixed(value, decimals):
    """As zel-read shows a value: fixed decimals, never a minus on zero."""
    text = f"{value:.{decimals}f}"
    return text[1:] if text.startswith("-") and not text.strip("-0.") else text


def parse_block(text):
    """The fields of one readable block, by their labels."""
    fields = {}
    for line in text.splitlines():
        label, _, value = line.partition("  ")
        if value:
            fields[label.strip()] = value.strip()
    return fields


def block_xyz(fields):
    return [float(v) for v in fields["X, Y, Z"].split()]


def parse_csv(text):
    rows = list(csv.reader(io.StringIO(text)))
    return rows[0], [dict(zip(rows[0], row)) for row in rows[1:]]


def parse_json_lines(text):
    return [json.loads(line) for line in text.splitlines() if line.strip()]


def assert_derived_consistent(row, tolerance=2e-6):
    """The derived fields of a log row against X, Y, Z recomputed here."""
    X, Y, Z = (float(row[k]) for k in ("X", "Y", "Z"))
    x, y = xy(X, Y, Z)
    u, v = uv_prime(X, Y, Z)
    assert math.isclose(float(row["luminance_cd_m2"]), Y, abs_tol=1e-9), row
    assert abs(float(row["chromaticity_x"]) - x) <= tolerance, row
    assert abs(float(row["chromaticity_y"]) - y) <= tolerance, row
    assert abs(float(row["u_prime"]) - u) <= tolerance, row
    assert abs(float(row["v_prime"]) - v) <= tolerance, row


def parse_statistics(text):
    """The statistics table: counts, and mean, sd, min, max per label."""
    match = re.search(r"statistics: (\d+) readings?, (\d+) failed\n", text)
    assert match, text
    table = {}
    for line in text[match.end():].splitlines():
        parts = re.match(r"^  (\S+(?: \S+)?)\s+([+-]?[\d.]+)\s+([+-]?[\d.]+)\s+([+-]?[\d.]+)\s+([+-]?[\d.]+)", line)
        if parts:
            table[parts.group(1)] = [float(v) for v in parts.groups()[1:]]
    return int(match.group(1)), int(match.group(2)), table


def read_terminal(leader, wait_s, quiet_ends=False):
    """All that a pseudo-terminal's leader side gives until the other side
    is closed; each read waits up to wait_s, and with quiet_ends a wait that
    ends with nothing to read ends the reading instead of failing it."""
    shown = b""
    while True:
        ready, _, _ = select.select([leader], [], [], wait_s)
        if not ready:
            assert quiet_ends, shown
            break
        try:
            chunk = os.read(leader, 65536)
        except OSError:
            break
        if not chunk:
            break
        shown += chunk
    return shown


def read_until(leader, until, deadline_s):
    """What a pseudo-terminal's leader side gives until `until` is in it; fails after deadline_s."""
    shown = b""
    deadline = time.monotonic() + deadline_s
    while until not in shown:
        assert time.monotonic() < deadline, shown
        ready, _, _ = select.select([leader], [], [], 1.0)
        if ready:
            shown += os.read(leader, 65536)
    return shown
