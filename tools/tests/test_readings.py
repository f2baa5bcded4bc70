"""zel-read against the emulated instrument (zel-emulate on real libusb)."""

import json
import re

import pytest

NUMBER = r"-?\d+\.\d{3}"
PLAIN_XYZ = re.compile(rf"^X=({NUMBER}) Y=({NUMBER}) Z=({NUMBER})$")
TARGET = (61.5, 100.5, 42.5)
# Counts are whole numbers: a reading derived from a target lands within a
# few thousandths of it, never further.
TOLERANCE = 0.02


def assert_near_target(values, target=TARGET):
    for got, wanted in zip(values, target):
        assert abs(got - wanted) <= TOLERANCE, (values, target)


def target_args(target=TARGET):
    return ["--xyz", ",".join(str(v) for v in target)]


def test_info_with_no_flags_uses_the_shared_default_product_id(emulated):
    result = emulated.run(["info"], emulate_args=[])
    assert result.returncode == 0, result
    assert re.fullmatch(r"model: \d+\nid text: .+\n", result.stdout), result.stdout


@pytest.mark.parametrize(
    "model,id_text",
    [(11, "ABCDEFGH"), (12, "ZEL-0042"), (255, "12345678")],
)
def test_info_prints_model_and_identification(emulated, model, id_text):
    emulate = ["--model", str(model), "--id-text", id_text]
    plain = emulated.run(["info"], emulate_args=emulate)
    assert plain.returncode == 0, plain
    assert plain.stdout == f"model: {model}\nid text: {id_text}\n"
    as_json = emulated.run(["--json", "info"], emulate_args=emulate)
    assert as_json.returncode == 0, as_json
    assert json.loads(as_json.stdout) == {
        "model": model,
        "id_text": id_text,
        "id_hex": id_text.encode().hex(),
    }


def test_info_on_another_product_id(emulated):
    result = emulated.run(["--product-id", "0x1a2b", "info"], emulate_args=["--product-id", "0x1A2B"])
    assert result.returncode == 0, result
    assert result.stdout.startswith("model: ")


def test_xyz_prints_count_plain_lines_with_thousandths(emulated):
    result = emulated.run(["xyz", "--count", "3", "--interval", "10"], emulate_args=target_args())
    assert result.returncode == 0, result
    lines = result.stdout.splitlines()
    assert len(lines) == 3, result.stdout
    for line in lines:
        match = PLAIN_XYZ.match(line)
        assert match, line
        assert_near_target([float(v) for v in match.groups()])


def test_xyz_json_gives_one_object_per_reading(emulated):
    result = emulated.run(["--json", "xyz", "--count=4", "--interval=0"], emulate_args=target_args())
    assert result.returncode == 0, result
    lines = result.stdout.splitlines()
    assert len(lines) == 4, result.stdout
    for line in lines:
        # Three decimals on the wire, not just a value that parses.
        assert re.fullmatch(rf'\{{"x":{NUMBER},"y":{NUMBER},"z":{NUMBER}\}}', line), line
        reading = json.loads(line)
        assert_near_target([reading["x"], reading["y"], reading["z"]])


def test_plain_and_json_show_the_same_reading(emulated):
    target = (95.047, 100.0, 108.883)
    plain = emulated.run(["xyz"], emulate_args=target_args(target))
    as_json = emulated.run(["--json", "xyz"], emulate_args=target_args(target))
    assert plain.returncode == 0 and as_json.returncode == 0, (plain, as_json)
    plain_values = PLAIN_XYZ.match(plain.stdout.strip()).groups()
    reading = json.loads(as_json.stdout)
    assert [float(v) for v in plain_values] == [reading["x"], reading["y"], reading["z"]]
    assert_near_target(reading.values(), target)


@pytest.mark.parametrize("index", ["0", "3"])
def test_xyz_with_a_calibration_choice(emulated, index):
    result = emulated.run(["--calibration", index, "xyz"], emulate_args=["--model", "11", *target_args()])
    assert result.returncode == 0, result
    assert_near_target([float(v) for v in PLAIN_XYZ.match(result.stdout.strip()).groups()])


@pytest.mark.parametrize("level", [0, 258, 1234, 65535])
def test_ambient_prints_the_level(emulated, level):
    plain = emulated.run(["ambient"], emulate_args=["--ambient", str(level)])
    assert plain.returncode == 0, plain
    assert plain.stdout == f"ambient: {level}\n"
    as_json = emulated.run(["--json", "ambient"], emulate_args=["--ambient", str(level)])
    assert as_json.returncode == 0, as_json
    assert json.loads(as_json.stdout) == {"ambient": level}


def assert_failure(result, name, code, flag, help_words):
    assert result.returncode == 1, result
    assert f"{name} (0x{code:08X}, flag {flag})" in result.stderr, result.stderr
    for word in help_words:
        assert word in result.stderr, result.stderr


def test_no_instrument_names_the_error_and_what_to_check(emulated):
    result = emulated.run(["--product-id", "0x0003", "info"], emulate_args=["--product-id", "0x0002"])
    assert_failure(result, "ZEL_ERR_DEVICE_NOT_FOUND", 0x10012, 1, ["cable", "product ID", "udev rule"])
    assert result.stdout == ""


def test_no_instrument_in_json_mode_also_gives_an_error_object(emulated):
    result = emulated.run(["--product-id", "0x0003", "--json", "xyz"], emulate_args=["--product-id", "0x0002"])
    assert_failure(result, "ZEL_ERR_DEVICE_NOT_FOUND", 0x10012, 1, [])
    assert json.loads(result.stdout) == {
        "error": "ZEL_ERR_DEVICE_NOT_FOUND",
        "code": 0x10012,
        "flag": 1,
        "step": "starting",
    }


FAULTS = [
    # (zel-emulate options, zel-read arguments, name, code, flag)
    (["--fault", "busy"], ["info"], "ZEL_ERR_CLAIM_FAILED", 0x10013, 1),
    (["--fault", "stall:open"], ["ambient"], "ZEL_ERR_CONTROL_REQUEST_FAILED", 0x10014, 1),
    (["--fault", "bad-checksum:calibration"], ["xyz"], "ZEL_ERR_CHECKSUM", 0x10015, 1),
    (["--fault", "bad-checksum:setup"], ["xyz"], "ZEL_ERR_CHECKSUM", 0x10015, 1),
    (["--fault", "stall:ambient"], ["ambient"], "ZEL_ERR_READ_FAILED", 0x10005, 1),
    (["--fault", "bad-status:identity"], ["info"], "ZEL_ERR_READ_FAILED", 0x10005, 1),
    (["--fault", "reject-request:measure"], ["xyz"], "ZEL_ERR_WRITE_FAILED", 0x10003, 1),
    (["--model", "12"], ["--calibration", "1", "xyz"], "ZEL_ERR_CALIBRATION_NOT_SUPPORTED", 0x1000A, 0),
]


@pytest.mark.parametrize(
    "emulate,args,name,code,flag", FAULTS, ids=[f"{' '.join(e)} / {' '.join(a)}" for e, a, *_ in FAULTS]
)
def test_fault_is_reported_by_name_code_and_flag(emulated, emulate, args, name, code, flag):
    result = emulated.run(args, emulate_args=emulate)
    assert_failure(result, name, code, flag, [])
    assert result.stdout == ""


def test_a_failure_mid_series_stops_after_the_readings_taken(emulated):
    result = emulated.run(
        ["xyz", "--count", "4", "--interval", "0"], emulate_args=[*target_args(), "--fault", "stall:measure:3"]
    )
    assert_failure(result, "ZEL_ERR_READ_FAILED", 0x10005, 1, [])
    lines = result.stdout.splitlines()
    assert len(lines) == 2, result.stdout
    for line in lines:
        assert_near_target([float(v) for v in PLAIN_XYZ.match(line).groups()])
