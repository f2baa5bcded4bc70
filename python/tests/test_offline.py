"""What the module does without an instrument: its tables, its refusals
before the library is called, and the errors of a stopped library."""

import ctypes
import os
import re
import subprocess
import sys

import pytest

import zel
from conftest import assert_raises_zel, setting


def header_codes():
    with open(setting("ZEL_HEADER"), encoding="ascii") as header:
        text = header.read()
    return {name: int(value, 16) for name, value in re.findall(r"#define\s+(ZEL_OK|ZEL_ERR_\w+)\s+(0x[0-9A-Fa-f]+)u?", text)}


def test_error_codes_match_the_header():
    codes = header_codes()
    assert len(codes) >= 12
    module_codes = {name: getattr(zel, name) for name in dir(zel) if name == "ZEL_OK" or name.startswith("ZEL_ERR_")}
    assert module_codes == codes
    for name, code in codes.items():
        assert zel.error_name(code) == name
    assert zel.error_name(0x12345678) == "unknown error 0x12345678"


def test_device_info_record_has_the_c_layout():
    record = zel._DeviceInfo
    assert ctypes.sizeof(record) == 12
    assert (record.infoVersion.offset, record.model.offset, record.idText.offset) == (0, 2, 4)


def run_python(code, **environment):
    return subprocess.run(
        [sys.executable, "-c", code],
        env={**os.environ, **environment},
        capture_output=True,
        text=True,
        check=False,
        timeout=60,
    )


def test_a_fresh_process_reports_no_error():
    result = run_python("import zel; print(zel.last_error())")
    assert result.returncode == 0, result.stderr
    assert result.stdout == "(0, 0)\n"


def test_a_missing_library_is_an_os_error_naming_it():
    result = run_python("import zel; zel.last_error()", ZEL_LIBRARY="/nonexistent/libzel.so.1")
    assert result.returncode != 0
    assert "OSError" in result.stderr and "/nonexistent/libzel.so.1" in result.stderr


REFUSED_ARGUMENTS = [
    (zel.startup, -1, ValueError),
    (zel.startup, 0x10000, ValueError),
    (zel.startup, 1.0, TypeError),
    (zel.startup, True, TypeError),
    (zel.startup, "1", TypeError),
    (zel.use_calibration, 2**31, ValueError),
    (zel.use_calibration, -(2**31) - 1, ValueError),
    (zel.use_calibration, None, TypeError),
]


@pytest.mark.parametrize("function,argument,exception", REFUSED_ARGUMENTS)
def test_arguments_that_do_not_fit_are_refused_before_the_call(function, argument, exception):
    before = zel.last_error()
    with pytest.raises(exception):
        function(argument)
    # Nothing reached the library: it recorded no new failure.
    assert zel.last_error() == before


@pytest.mark.parametrize(
    "call,function,args",
    [
        ("ZEL_GetXYZ", zel.get_xyz, ()),
        ("ZEL_GetXYZ", zel.get_xyz_thousandths, ()),
        ("ZEL_ReadAmbientLightLevel", zel.read_ambient, ()),
        ("ZEL_UseCalibration", zel.use_calibration, (1,)),
    ],
)
def test_a_stopped_library_raises_not_started(call, function, args):
    zel.shutdown()
    error = assert_raises_zel(call, zel.ZEL_ERR_NOT_STARTED, 0, function, *args)
    assert str(error) == f"{call} failed: ZEL_ERR_NOT_STARTED (0x00010001, flag 0)"
