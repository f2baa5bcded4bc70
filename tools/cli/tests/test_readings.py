"""zel-read against the emulated instrument (zel-emulate on real libusb)."""

import json
import os
import pty
import re
import shutil
import signal
import subprocess
import tempfile
import time

import pytest

from readings_check import (
    AMBIENT_FIELDS,
    ISO_UTC_MS,
    XYZ_FIELDS,
    assert_derived_consistent,
    block_xyz,
    fixed,
    parse_block,
    parse_csv,
    parse_json_lines,
    parse_statistics,
    read_terminal,
)
from zel_testing.colour import lab, uv_prime, xy
from zel_testing.processes import DEADLINE_S, start

NUMBER = r"-?\d+\.\d{3}"
PLAIN_XYZ = re.compile(rf"^X=({NUMBER}) Y=({NUMBER}) Z=({NUMBER})$")
# A near-white the emulator's default calibration reproduces well.
WHITE = (95.047, 100.0, 108.883)
# A yellowish green far from the Planckian locus.
OFF_LOCUS = (61.5, 100.5, 42.5)
# Counts are whole numbers: a reading derived from a target lands within a
# few thousandths of it, never further.
TOLERANCE = 0.02


def assert_near_target(values, target=WHITE):
    for got, wanted in zip(values, target):
        assert abs(got - wanted) <= TOLERANCE, (values, target)


def target_args(target=WHITE):
    return ["--xyz", ",".join(str(v) for v in target)]


def test_info_with_no_flags_uses_the_shared_default_product_id(emulated):
    result = emulated.run(["info"], emulate_args=[])
    assert result.returncode == 0, result
    assert re.fullmatch(
        r"model: \d+\nid text: .+\nvendor ID: 0x[0-9A-F]{4}\nproduct ID: 0x0001\nzel-read version: \d+\.\d+\.\d+\n", result.stdout
    ), result.stdout


@pytest.mark.parametrize(
    "model,id_text",
    [(11, "ABCDEFGH"), (12, "ZEL-0042"), (255, "12345678")],
)
def test_info_prints_model_and_identification(emulated, model, id_text):
    emulate = ["--model", str(model), "--id-text", id_text]
    plain = emulated.run(["info"], emulate_args=emulate)
    assert plain.returncode == 0, plain
    assert plain.stdout.startswith(f"model: {model}\nid text: {id_text}\nvendor ID: 0x"), plain.stdout
    as_json = emulated.run(["--json", "info"], emulate_args=emulate)
    assert as_json.returncode == 0, as_json
    info = json.loads(as_json.stdout)
    assert {k: info[k] for k in ("model", "id_text", "id_hex", "product_id")} == {
        "model": model,
        "id_text": id_text,
        "id_hex": id_text.encode().hex(),
        "product_id": 1,
    }
    assert list(info) == ["model", "id_text", "id_hex", "vendor_id", "product_id", "zel_read_version"]


@pytest.mark.parametrize("read_id,emulated_id", [("0x1a2b", "0x1A2B"), ("010", "10"), ("0x010", "16"), ("7", "0x7")])
def test_product_id_is_decimal_or_hex_never_octal(emulated, read_id, emulated_id):
    result = emulated.run(["--product-id", read_id, "info"], emulate_args=["--product-id", emulated_id])
    assert result.returncode == 0, result
    assert result.stdout.startswith("model: ")


def test_xyz_prints_a_block_whose_quantities_follow_from_its_x_y_z(emulated):
    result = emulated.run(["xyz"], emulate_args=target_args())
    assert result.returncode == 0, result
    fields = parse_block(result.stdout)
    X, Y, Z = block_xyz(fields)
    assert_near_target([X, Y, Z])
    assert fields["luminance"] == f"{Y:.3f} cd/m2"
    x, y = xy(X, Y, Z)
    u, v = uv_prime(X, Y, Z)
    assert fields["CIE 1931 x, y"].split() == [f"{x:.5f}", f"{y:.5f}"]
    assert fields["CIE 1976 u' v'"].split() == [f"{u:.5f}", f"{v:.5f}"]
    # D65 is 6504 K, Duv +0.0032 (CIE 15); the emulated reading is a few
    # thousandths off the target.
    cct = re.fullmatch(r"(\d+) K   Duv ([+-]\d\.\d{5})", fields["CCT"])
    assert cct, fields["CCT"]
    assert abs(int(cct.group(1)) - 6504) <= 3
    assert abs(float(cct.group(2)) - 0.0032) <= 0.0002
    assert "reference" not in fields and "CIELAB" not in fields


def test_cct_is_left_out_away_from_the_locus_saying_so(emulated):
    result = emulated.run(["xyz"], emulate_args=target_args(OFF_LOCUS))
    assert result.returncode == 0, result
    fields = parse_block(result.stdout)
    assert re.fullmatch(r"not shown: 0\.\d{4} from the Planckian locus \(more than 0\.05\)", fields["CCT"]), fields
    as_csv = emulated.run(["--csv", "xyz"], emulate_args=target_args(OFF_LOCUS))
    _, rows = parse_csv(as_csv.stdout)
    assert rows[0]["cct_k"] == "" and rows[0]["duv"] == ""
    assert_derived_consistent(rows[0])


# A red primary: its Z reads 0, and a correction that takes a little from
# Z for each of X leaves it just below zero.
BRIGHT_RED = (140.797, 66.254, 0.0)


def write_ccmx(path, rows):
    body = "".join(" ".join(repr(v) for v in row) + "\n" for row in rows)
    path.write_text("CCMX\n\nNUMBER_OF_FIELDS 3\nBEGIN_DATA_FORMAT\nXYZ_X XYZ_Y XYZ_Z\nEND_DATA_FORMAT\n"
                    f"NUMBER_OF_SETS 3\nBEGIN_DATA\n{body}END_DATA\n")


def test_a_corrected_primary_just_below_zero_within_the_rounding_keeps_its_chromaticity(emulated, tmp_path):
    plain = emulated.run(["xyz"], emulate_args=target_args(BRIGHT_RED))
    assert plain.returncode == 0, plain
    X, Y, Z = (round(v * 1000) for v in block_xyz(parse_block(plain.stdout)))
    # Z' = k X + Z, to the thousandth wanted; the matrix's Z row sums to a
    # hair over 1, so that half a thousandth from each reading and half from
    # the rounding of Z' allow a thousandth below zero, not two.
    for z_wanted, physical in ((-1, True), (-2, False)):
        k = (z_wanted - Z) / X
        write_ccmx(tmp_path / "red.ccmx", [[1, 0, 0], [0, 1, 0], [k, 0, 1]])
        args = ["--ccmx", str(tmp_path / "red.ccmx")]
        result = emulated.run(["xyz", *args], emulate_args=target_args(BRIGHT_RED))
        assert result.returncode == 0, result
        fields = parse_block(result.stdout)
        assert block_xyz(fields) == [X / 1000, Y / 1000, z_wanted / 1000], result.stdout
        row = parse_csv(emulated.run(["--csv", "xyz", *args], emulate_args=target_args(BRIGHT_RED)).stdout)[1][0]
        if physical:
            # Z is zero for the chromaticity; it is shown as read.
            x, y = xy(X / 1000, Y / 1000, 0.0)
            u, v = uv_prime(X / 1000, Y / 1000, 0.0)
            assert fields["CIE 1931 x, y"].split() == [f"{x:.5f}", f"{y:.5f}"], result.stdout
            assert fields["CIE 1976 u' v'"].split() == [f"{u:.5f}", f"{v:.5f}"], result.stdout
            assert "chromaticity" not in fields["CCT"], result.stdout
            assert row["non_physical"] == "false" and abs(float(row["chromaticity_x"]) - x) < 1e-6, row
        else:
            assert fields["CIE 1931 x, y"] == "no chromaticity: not physical (X, Y or Z is negative)", result.stdout
            assert row["non_physical"] == "true" and row["chromaticity_x"] == "", row


def test_quiet_keeps_the_one_line(emulated):
    result = emulated.run(["xyz", "--quiet", "--count", "3", "--interval", "10"], emulate_args=target_args())
    assert result.returncode == 0, result
    lines = result.stdout.splitlines()
    assert len(lines) == 3, result.stdout
    for line in lines:
        match = PLAIN_XYZ.match(line)
        assert match, line
        assert_near_target([float(v) for v in match.groups()])


@pytest.mark.parametrize("reference", ["first", "95.047,100,108.883", "96.4212,100.0,82.5188"])
def test_reference_gives_cielab_and_ciede2000(emulated, reference):
    result = emulated.run(["xyz", "--reference", reference], emulate_args=target_args())
    assert result.returncode == 0, result
    fields = parse_block(result.stdout)
    sample = block_xyz(fields)
    white = sample if reference == "first" else [float(v) for v in reference.split(",")]
    assert fields["reference"].split() == [f"{v:.3f}" for v in white]
    L, a, b = lab(sample, white)
    assert fields["CIELAB"] == f"L* {fixed(L, 2)}  a* {fixed(a, 2)}  b* {fixed(b, 2)}"
    delta_e = float(fields["dE2000"])
    if reference == "first":
        assert delta_e == 0.0
    elif reference.startswith("95.047"):
        assert delta_e <= 0.02
    else:
        # D65 against a D50 white: far apart, mostly in b*.
        assert 5 < delta_e < 30 and b < -10


def test_a_series_ends_with_its_statistics(emulated):
    result = emulated.run(["xyz", "--count", "10", "--interval", "0"], emulate_args=target_args())
    assert result.returncode == 0, result
    assert result.stdout.count("X, Y, Z ") == 10
    readings, failed, table = parse_statistics(result.stdout)
    assert (readings, failed) == (10, 0)
    X, Y, Z = block_xyz(parse_block(result.stdout.split("reading 1 of 10")[1]))
    # The emulated instrument gives the same counts every time.
    assert table["X"] == [X, 0.0, X, X]
    assert table["Y (cd/m2)"] == [Y, 0.0, Y, Y]
    assert table["Z"] == [Z, 0.0, Z, Z]
    x, _ = xy(X, Y, Z)
    assert table["x"][0] == round(x, 5)
    for label in ("y", "u'", "v'", "CCT (K)", "Duv"):
        assert label in table, table


def test_a_failed_reading_is_reported_counted_and_the_series_goes_on(emulated):
    result = emulated.run(
        ["xyz", "--count", "4", "--interval", "0"], emulate_args=[*target_args(), "--fault", "stall:measure:3:1"]
    )
    assert result.returncode == 1, result
    assert "zel-read: reading 3 of 4 failed: ZEL_ERR_READ_FAILED (0x00010005, flag 1)" in result.stderr
    assert result.stdout.count("X, Y, Z ") == 3
    assert "reading 4 of 4" in result.stdout and "reading 3 of 4" not in result.stdout
    readings, failed, table = parse_statistics(result.stdout)
    assert (readings, failed) == (4, 1)
    assert table["Y (cd/m2)"][1] == 0.0


def test_stop_on_error_ends_the_series_at_the_first_failure(emulated):
    result = emulated.run(
        ["xyz", "--count", "5", "--interval", "0", "--stop-on-error", "--quiet"],
        emulate_args=[*target_args(), "--fault", "stall:measure:3"],
    )
    assert result.returncode == 1, result
    assert len(result.stdout.splitlines()) == 2, result.stdout
    assert "reading 3 of 5 failed: ZEL_ERR_READ_FAILED" in result.stderr
    assert "reading 4 of 5" not in result.stderr


def test_csv_log_has_a_header_and_one_row_per_reading(emulated):
    result = emulated.run(
        ["--csv", "xyz", "--count", "4", "--interval", "5", "--reference", "first"],
        emulate_args=[*target_args(), "--fault", "no-answer:measure:2:1"],
        timeout=120,
    )
    assert result.returncode == 1, result
    header, rows = parse_csv(result.stdout)
    assert header == XYZ_FIELDS
    assert len(rows) == 4
    for row in rows:
        assert ISO_UTC_MS.match(row["timestamp"]), row
    assert [r["timestamp"] for r in rows] == sorted(r["timestamp"] for r in rows)
    good = [rows[0], rows[2], rows[3]]
    for row in good:
        assert_near_target([float(row[k]) for k in "XYZ"])
        assert_derived_consistent(row)
        assert abs(float(row["cct_k"]) - 6504) <= 3
        assert float(row["delta_e2000"]) == 0.0 and float(row["lab_l"]) == 100.0
        assert row["step"] == row["error"] == row["code"] == row["flag"] == ""
    failed = rows[1]
    assert (failed["step"], failed["error"], failed["code"], failed["flag"]) == ("xyz", "ZEL_ERR_READ_FAILED", "65541", "1")
    assert all(failed[k] == "" for k in XYZ_FIELDS[1:15])
    # The log stays clean: the statistics and the failure go to stderr.
    assert "statistics: 4 readings, 1 failed" in result.stderr


def test_json_log_has_the_same_fields_with_null(emulated):
    result = emulated.run(
        ["--json", "xyz", "--count", "3", "--interval", "0"],
        emulate_args=[*target_args(), "--fault", "bad-status:measure:2:1"],
    )
    assert result.returncode == 1, result
    rows = parse_json_lines(result.stdout)
    assert len(rows) == 3
    for row in rows:
        assert list(row) == XYZ_FIELDS
    assert_derived_consistent(rows[0])
    assert rows[0]["lab_l"] is None and rows[0]["delta_e2000"] is None and rows[0]["error"] is None
    assert {k: rows[1][k] for k in ("step", "error", "code", "flag")} == {
        "step": "xyz", "error": "ZEL_ERR_READ_FAILED", "code": 0x10005, "flag": 1,
    }
    assert all(rows[1][k] is None for k in XYZ_FIELDS[1:15])
    # Three decimals on the wire, exactly the library's thousandths.
    assert re.search(rf'"X":{NUMBER},"Y":{NUMBER},"Z":{NUMBER},', result.stdout.splitlines()[0])


@pytest.mark.parametrize("fmt", ["csv", "json"])
def test_output_file_takes_the_log_while_the_screen_shows_the_block(emulated, tmp_path, fmt):
    path = tmp_path / f"log.{fmt}"
    args = ["xyz", "--count", "2", "--interval", "0", "--output", str(path)] + (["--json"] if fmt == "json" else [])
    result = emulated.run(args, emulate_args=target_args())
    assert result.returncode == 0, result
    assert result.stdout.count("X, Y, Z ") == 2 and "statistics: 2 readings, 0 failed" in result.stdout
    text = path.read_text()
    rows = parse_json_lines(text) if fmt == "json" else parse_csv(text)[1]
    assert len(rows) == 2
    for row in rows:
        assert_near_target([float(row[k]) for k in "XYZ"])
        # The block on the screen shows the same reading as the log.
        assert f"{float(row['X']):.3f}  {float(row['Y']):.3f}  {float(row['Z']):.3f}" in result.stdout


@pytest.mark.parametrize("level", [0, 258, 65535])
def test_ambient_prints_the_level(emulated, level):
    plain = emulated.run(["ambient"], emulate_args=["--ambient", str(level)])
    assert plain.returncode == 0, plain
    assert plain.stdout == f"ambient: {level}\n"
    as_json = emulated.run(["--json", "ambient"], emulate_args=["--ambient", str(level)])
    assert as_json.returncode == 0, as_json
    row = json.loads(as_json.stdout)
    assert list(row) == AMBIENT_FIELDS and row["ambient"] == level and row["error"] is None
    as_csv = emulated.run(["--csv", "ambient"], emulate_args=["--ambient", str(level)])
    header, rows = parse_csv(as_csv.stdout)
    assert header == AMBIENT_FIELDS and rows[0]["ambient"] == str(level)


def test_xyz_with_a_calibration_choice(emulated):
    for index in ("0", "3", "0x2"):
        result = emulated.run(["--calibration", index, "xyz", "--quiet"], emulate_args=["--model", "11", *target_args()])
        assert result.returncode == 0, result
        assert_near_target([float(v) for v in PLAIN_XYZ.match(result.stdout.strip()).groups()])


def assert_failure(result, name, code, flag, help_words):
    assert result.returncode == 1, result
    assert f"{name} (0x{code:08X}, flag {flag})" in result.stderr, result.stderr
    for word in help_words:
        assert word in result.stderr, result.stderr


def test_no_instrument_names_the_error_and_what_to_check(emulated):
    result = emulated.run(["--product-id", "0x0003", "info"], emulate_args=["--product-id", "0x0002"])
    assert_failure(result, "ZEL_ERR_DEVICE_NOT_FOUND", 0x10012, 1, ["cable", "product ID", "udev rule"])
    assert result.stdout == ""


# (zel-emulate options, zel-read arguments, step, name, code, flag)
FAILURES = [
    (["--product-id", "2"], ["--product-id", "3", "xyz"], "startup", "ZEL_ERR_DEVICE_NOT_FOUND", 0x10012, 1),
    (["--product-id", "2"], ["--product-id", "3", "info"], "startup", "ZEL_ERR_DEVICE_NOT_FOUND", 0x10012, 1),
    (["--fault", "busy"], ["ambient"], "startup", "ZEL_ERR_CLAIM_FAILED", 0x10013, 1),
    (["--model", "12"], ["--calibration", "1", "xyz"], "calibration", "ZEL_ERR_CALIBRATION_NOT_SUPPORTED", 0x1000A, 0),
    (["--fault", "bad-checksum:calibration"], ["xyz"], "xyz", "ZEL_ERR_CHECKSUM", 0x10015, 1),
    (["--fault", "reject-request:measure"], ["xyz"], "xyz", "ZEL_ERR_WRITE_FAILED", 0x10003, 1),
    (["--fault", "stall:ambient"], ["ambient"], "ambient", "ZEL_ERR_READ_FAILED", 0x10005, 1),
]


@pytest.mark.parametrize(
    "emulate,args,step,name,code,flag", FAILURES, ids=[f"{' '.join(e)} / {' '.join(a)}" for e, a, *_ in FAILURES]
)
def test_json_failure_carries_stable_identifiers_only(emulated, emulate, args, step, name, code, flag):
    result = emulated.run(["--json", *args], emulate_args=emulate)
    assert_failure(result, name, code, flag, [])
    rows = parse_json_lines(result.stdout)
    assert len(rows) == 1, result.stdout
    row = rows[0]
    identifiers = {"step": step, "error": name, "code": code, "flag": flag}
    assert {k: row[k] for k in identifiers} == identifiers
    # Nothing else but the reading's own fields, all null (the first
    # reading of a run is never late): no prose.
    assert row.get("late", False) is False, row
    assert all(row[k] is None for k in row if k not in identifiers and k not in ("timestamp", "late")), row
    assert all(" " not in str(v) for v in row.values() if v is not None), row


FAULTS = [
    # (zel-emulate options, zel-read arguments, name, code, flag)
    (["--fault", "busy"], ["info"], "ZEL_ERR_CLAIM_FAILED", 0x10013, 1),
    (["--fault", "stall:open"], ["ambient"], "ZEL_ERR_CONTROL_REQUEST_FAILED", 0x10014, 1),
    (["--fault", "bad-checksum:setup"], ["xyz"], "ZEL_ERR_CHECKSUM", 0x10015, 1),
    (["--fault", "bad-status:identity"], ["info"], "ZEL_ERR_READ_FAILED", 0x10005, 1),
    (["--model", "12"], ["--calibration", "1", "xyz"], "ZEL_ERR_CALIBRATION_NOT_SUPPORTED", 0x1000A, 0),
]


@pytest.mark.parametrize(
    "emulate,args,name,code,flag", FAULTS, ids=[f"{' '.join(e)} / {' '.join(a)}" for e, a, *_ in FAULTS]
)
def test_fault_is_reported_by_name_code_and_flag(emulated, emulate, args, name, code, flag):
    result = emulated.run(args, emulate_args=emulate)
    assert_failure(result, name, code, flag, [])
    assert result.stdout == ""


def test_csv_log_records_a_failure_before_any_reading(emulated):
    result = emulated.run(["--csv", "--product-id", "3", "xyz"], emulate_args=["--product-id", "2"])
    assert_failure(result, "ZEL_ERR_DEVICE_NOT_FOUND", 0x10012, 1, [])
    header, rows = parse_csv(result.stdout)
    assert header == XYZ_FIELDS and len(rows) == 1
    row = rows[0]
    assert ISO_UTC_MS.match(row["timestamp"])
    assert (row["step"], row["error"], row["code"], row["flag"]) == ("startup", "ZEL_ERR_DEVICE_NOT_FOUND", "65554", "1")
    assert all(row[k] == "" for k in XYZ_FIELDS[1:15])


def test_ctrl_c_ends_a_series_keeping_its_rows_and_statistics(emulated):
    process = start(emulated, target_args(), ["xyz", "--csv", "--count", "100000", "--interval", "10"])
    lines = [process.stdout.readline() for _ in range(4)]
    process.send_signal(signal.SIGINT)
    out, err = process.communicate(timeout=DEADLINE_S)
    assert process.returncode == 130, (out, err)
    header, rows = parse_csv("".join(lines) + out)
    assert header == XYZ_FIELDS and len(rows) >= 3
    for row in rows:
        assert row["error"] == ""
        assert_derived_consistent(row)
    readings, failed, table = parse_statistics(err)
    assert (readings, failed) == (len(rows), 0)
    assert f"interrupted after {len(rows)} readings of 100000" in err
    assert_near_target([table[k][0] for k in ("X", "Y (cd/m2)", "Z")])


def test_ctrl_c_while_a_measurement_is_pending_says_it_waits_for_the_instrument(emulated):
    process = start(emulated, [*target_args(), "--measure-ms", "3000"], ["xyz", "--csv", "--count", "5"])
    # The header comes before the instrument is opened; the first
    # measurement then takes 3 s.
    header = process.stdout.readline()
    time.sleep(1.5)
    process.send_signal(signal.SIGINT)
    out, err = process.communicate(timeout=DEADLINE_S)
    assert process.returncode == 130, (out, err)
    assert "waiting for the instrument to answer the pending measurement" in err, err
    # The reading it waited for is kept.
    _, rows = parse_csv(header + out)
    assert len(rows) == 1 and rows[0]["error"] == "", out
    assert parse_statistics(err)[:2] == (1, 0)


def test_a_reading_longer_than_the_interval_starts_the_next_at_once_and_says_so(emulated):
    result = emulated.run(
        ["xyz", "--csv", "--count", "3", "--interval", "20"], emulate_args=[*target_args(), "--measure-ms", "100"]
    )
    assert result.returncode == 0, result
    _, rows = parse_csv(result.stdout)
    assert [row["late"] for row in rows] == ["false", "true", "true"], rows
    assert result.stderr.count("the reading took longer than the interval; the next starts at once") == 2, result.stderr
    on_time = emulated.run(["xyz", "--csv", "--count", "3", "--interval", "1000"], emulate_args=target_args())
    assert [row["late"] for row in parse_csv(on_time.stdout)[1]] == ["false"] * 3, on_time
    assert "took longer" not in on_time.stderr


def test_output_dash_is_standard_output(emulated, tmp_path):
    result = subprocess.run(
        [emulated.emulate, *target_args(), "--", emulated.read, "xyz", "--count", "2", "--interval", "0", "-o", "-"],
        capture_output=True, text=True, timeout=DEADLINE_S, check=False, cwd=tmp_path,
    )
    assert result.returncode == 0, result
    header, rows = parse_csv(result.stdout)
    assert header == XYZ_FIELDS and len(rows) == 2
    assert parse_statistics(result.stderr)[:2] == (2, 0)
    assert not (tmp_path / "-").exists()


def on_a_terminal(emulated, args, **streams):
    """Runs zel-read with the named streams on a pseudo-terminal and returns
    all the terminal showed, once zel-read has ended (successfully)."""
    leader, follower = pty.openpty()
    process = start(emulated, target_args(), args, stdin=subprocess.DEVNULL,
                    **{name: follower if value == "terminal" else value for name, value in streams.items()})
    os.close(follower)
    shown = read_terminal(leader, DEADLINE_S)
    os.close(leader)
    assert process.wait(timeout=DEADLINE_S) == 0, shown
    return shown.decode()


def test_a_series_to_a_file_shows_progress_on_a_terminal_only(emulated, tmp_path):
    text = on_a_terminal(emulated, ["xyz", "--count", "3", "--interval", "10", "-o", str(tmp_path / "log.csv")],
                         stdout=subprocess.DEVNULL, stderr="terminal")
    for n in (1, 2, 3):
        assert f"\rreading {n} of 3, 0 failed, about " in text, text
    # With the blocks on a terminal too, the progress line is cleared before each block.
    both = on_a_terminal(emulated, ["xyz", "--count", "3", "--interval", "400", "-o", str(tmp_path / "log2.csv")],
                         stdout="terminal", stderr="terminal")
    for n in (1, 2):
        assert f"reading {n} of 3, 0 failed, about 1 s left\x1b[K\r\x1b[K\r\nreading {n + 1} of 3 at " in both, both
    # Without a terminal on standard error, no progress at all.
    piped = emulated.run(["xyz", "--count", "3", "--interval", "10", "--csv"], emulate_args=target_args())
    assert piped.returncode == 0, piped
    assert "reading 1 of 3" not in piped.stderr and "\r" not in piped.stderr, piped.stderr


def test_info_shows_the_ids_it_opened(emulated):
    result = emulated.run(["--product-id", "0x1a2b", "info"], emulate_args=["--product-id", "0x1a2b"])
    assert result.returncode == 0, result
    assert "\nvendor ID: 0xFFFF\nproduct ID: 0x1A2B\nzel-read version: " in result.stdout, result.stdout
    as_json = json.loads(emulated.run(["--json", "--product-id", "7", "info"], emulate_args=["--product-id", "7"]).stdout)
    assert (as_json["vendor_id"], as_json["product_id"]) == (0xFFFF, 7)
    version = emulated.run(["--version"]).stdout.split()[1]
    assert as_json["zel_read_version"] == version


def zel_read_for_nobody(emulated):
    """zel-read and the libzel it loads, copied where any user can run them
    (the build tree may sit in a folder only its owner may enter), and the
    environment that makes the copy load the copied library."""
    folder = tempfile.mkdtemp(prefix="zel-read-for-nobody-")
    os.chmod(folder, 0o755)
    version = subprocess.run([emulated.read, "--version"], capture_output=True, text=True, check=True).stdout
    library = re.search(r"^libzel: (.+)$", version, re.M).group(1)
    tool = shutil.copy(emulated.read, folder)
    shutil.copy(os.path.realpath(library), os.path.join(folder, "libzel.so.1"))
    for path in os.listdir(folder):
        os.chmod(os.path.join(folder, path), 0o755)
    return folder, tool, dict(os.environ, LD_LIBRARY_PATH=folder)


def test_a_device_this_user_cannot_open_is_named_with_the_udev_rule(emulated):
    """The emulated node made root's alone, zel-read run as nobody."""
    if os.geteuid() != 0:
        pytest.skip("only root can run zel-read as another user")
    folder, tool, env = zel_read_for_nobody(emulated)
    try:
        check_device_access_advice(emulated, tool, env)
    finally:
        shutil.rmtree(folder)


def check_device_access_advice(emulated, tool, env):
    script = (
        'chmod -R a+rwX "$UMOCKDEV_DIR" && chmod 600 "$UMOCKDEV_DIR"/dev/bus/usb/*/* && '
        'exec setpriv --reuid=65534 --regid=65534 --clear-groups "$0" "$@"'
    )
    command = [emulated.emulate, "--", "sh", "-c", script, tool]
    denied = subprocess.run([*command, "info"], capture_output=True, text=True, timeout=DEADLINE_S, check=False,
                            env=env)
    assert denied.returncode == 1, denied
    assert "ZEL_ERR_DEVICE_NOT_FOUND" in denied.stderr, denied.stderr
    assert re.search(r"this user cannot open /dev/bus/usb/\d{3}/\d{3} for reading and writing", denied.stderr), denied
    assert "70-zel.rules" in denied.stderr
    # Another product ID is not this device: no such advice.
    other = subprocess.run(
        [*command, "--product-id", "0x0042", "info"], capture_output=True, text=True, timeout=DEADLINE_S, check=False,
        env=env,
    )
    assert other.returncode == 1 and "ZEL_ERR_DEVICE_NOT_FOUND" in other.stderr, other
    assert "cannot open" not in other.stderr, other.stderr
    # Open to everyone, it is found.
    script_open = 'chmod -R a+rwX "$UMOCKDEV_DIR" && exec setpriv --reuid=65534 --regid=65534 --clear-groups "$0" "$@"'
    allowed = subprocess.run(
        [emulated.emulate, "--", "sh", "-c", script_open, tool, "info"],
        capture_output=True, text=True, timeout=DEADLINE_S, check=False, env=env,
    )
    assert allowed.returncode == 0 and allowed.stdout.startswith("model: "), allowed


# sRGB red at full drive under a D65 white.
RED = (41.246, 21.267, 1.933)


def test_target_is_the_colour_the_difference_is_measured_from(emulated):
    white = ",".join(str(v) for v in WHITE)
    target = ",".join(str(v) for v in RED)
    patch = emulated.run(["--csv", "xyz", "--white", white, "--target", target], emulate_args=target_args(RED))
    assert patch.returncode == 0, patch
    header, rows = parse_csv(patch.stdout)
    assert header == XYZ_FIELDS
    row = rows[0]
    measured = [float(row[k]) for k in "XYZ"]
    assert_near_target(measured, RED)
    # CIELAB under the white, the difference from the target: a patch that
    # lands on its target differs by next to nothing.
    wanted = lab(measured, WHITE)
    assert abs(float(row["lab_l"]) - wanted[0]) < 1e-3 and abs(float(row["lab_a"]) - wanted[1]) < 1e-3
    assert float(row["delta_e2000"]) < 0.05
    assert [float(row[k]) for k in ("white_x", "white_y", "white_z")] == list(WHITE)
    assert [float(row[k]) for k in ("target_x", "target_y", "target_z")] == list(RED)
    # --reference keeps its meaning: the white is the target too.
    reference = emulated.run(["--csv", "xyz", "--reference", white], emulate_args=target_args(RED))
    assert reference.returncode == 0, reference
    row = parse_csv(reference.stdout)[1][0]
    assert abs(float(row["delta_e2000"]) - 45.8) < 0.1
    assert [float(row[k]) for k in ("target_x", "target_y", "target_z")] == list(WHITE)


def test_readable_block_shows_white_target_and_a_sample_brighter_than_the_white(emulated):
    white = ",".join(str(v) for v in WHITE)
    target = ",".join(str(v) for v in RED)
    patch = emulated.run(["xyz", "--white", white, "--target", target], emulate_args=target_args(RED))
    assert patch.returncode == 0, patch
    fields = parse_block(patch.stdout)
    assert [float(v) for v in fields["white"].split()] == list(WHITE)
    assert [float(v) for v in fields["target"].split()] == list(RED)
    assert "reference" not in fields
    bright = tuple(round(v * 1.2, 3) for v in WHITE)
    result = emulated.run(["xyz", "--reference", white], emulate_args=target_args(bright))
    assert result.returncode == 0, result
    fields = parse_block(result.stdout)
    lightness = float(fields["CIELAB"].split()[1])
    assert lightness > 100.0, result.stdout
    assert "brighter than the white" in result.stdout
    assert "white" not in fields and "target" not in fields and "reference" in fields


def test_a_negative_x_y_or_z_near_black_has_no_chromaticity_in_the_rows_or_the_statistics(emulated):
    # One reading: X, Y, Z 0.010, 0.043, -0.004, whose x, y would be 0.204,
    # 0.878, beyond the spectral locus.
    one = emulated.run(["xyz", "--csv"], ["--xyz", "0.0112,0.0466,0.0023"])
    assert one.returncode == 0, one.stderr
    _, [row] = parse_csv(one.stdout)
    assert float(row["Z"]) < 0, row
    assert row["non_physical"] == "true", row
    assert [row[k] for k in ("chromaticity_x", "chromaticity_y", "u_prime", "v_prime", "cct_k", "duv")] == [""] * 6
    # A noisy series near black: only the readings with no negative value
    # have a chromaticity, and only they count in its statistics.
    series = emulated.run(["xyz", "--csv", "--count", "40", "--interval", "0"],
                          ["--xyz", "0.0112,0.0466,0.0023", "--noise", "1", "--seed", "7"])
    assert series.returncode == 0, series.stderr
    _, rows = parse_csv(series.stdout)
    physical = [r for r in rows if min(float(r[k]) for k in ("X", "Y", "Z")) >= 0]
    assert 0 < len(physical) < len(rows)
    for r in rows:
        assert r["non_physical"] == ("false" if r in physical else "true"), r
        if r in physical and sum(float(r[k]) for k in ("X", "Y", "Z")) > 0:
            assert_derived_consistent(r)
        else:
            assert r["chromaticity_x"] == "" and r["u_prime"] == "", r
    _, _, table = parse_statistics(series.stderr)
    xs = [float(r["chromaticity_x"]) for r in physical if r["chromaticity_x"]]
    assert abs(table["x"][0] - sum(xs) / len(xs)) <= 1e-5
    assert 0 <= table["x"][2] and table["x"][3] <= 1


@pytest.mark.parametrize("emulated_id, shown", [([], "0x0001"), (["--product-id", "0x0042"], "0x0042")])
def test_list_names_each_attached_instrument_with_its_node(emulated, emulated_id, shown):
    script = '"$0" list && echo "nodes:" ${UMOCKDEV_DIR:+"$UMOCKDEV_DIR"/dev/bus/usb/*/*}'
    result = subprocess.run([emulated.emulate, *emulated_id, "--", "sh", "-c", script, emulated.read],
                            capture_output=True, text=True, timeout=DEADLINE_S, check=False)
    assert result.returncode == 0 and result.stderr == "", result
    listed, nodes = result.stdout.rstrip("\n").split("\nnodes: ")
    [node] = [path.split("/dev", 1)[1] for path in nodes.split()]
    bus, address = (int(part) for part in node.split("/")[-2:])
    assert listed == f"bus {bus:03} address {address:03}  product ID {shown}  /dev{node}  opens"


def test_list_says_which_instrument_this_user_cannot_open(emulated):
    if os.geteuid() != 0:
        pytest.skip("only root can run zel-read as another user")
    folder, tool, env = zel_read_for_nobody(emulated)
    try:
        for mode, state in (("600", "this user cannot open it"), ("666", "opens")):
            script = (f'chmod -R a+rwX "$UMOCKDEV_DIR" && chmod {mode} "$UMOCKDEV_DIR"/dev/bus/usb/*/* && '
                      'exec setpriv --reuid=65534 --regid=65534 --clear-groups "$0" list')
            result = subprocess.run([emulated.emulate, "--", "sh", "-c", script, tool], capture_output=True,
                                    text=True, timeout=DEADLINE_S, check=False, env=env)
            assert result.returncode == 0, result
            assert re.fullmatch(rf"bus \d{{3}} address \d{{3}}  product ID 0x0001  /dev/bus/usb/\d{{3}}/\d{{3}}  "
                                rf"{state}\n", result.stdout), result
            assert ("70-zel.rules" in result.stderr) == (mode == "600"), result
    finally:
        shutil.rmtree(folder)
