"""Shared pieces of the zel module's tests."""

import os
import pathlib
import re

import pytest

import zel


def setting(name):
    value = os.environ.get(name)
    if value is None:
        pytest.fail(f"{name} must be set (the CTest test sets it)")
    return value


@pytest.fixture
def started():
    """The library started on the emulated instrument, stopped again after."""
    info = zel.startup(int(setting("ZEL_TEST_PRODUCT_ID"), 0))
    yield info
    zel.shutdown()


@pytest.fixture
def calibration_restored(started):
    """Puts calibration 0 back after the test: the choice outlives a
    shutdown and would reach the tests after it."""
    yield started
    zel.use_calibration(0)


def assert_raises_zel(call, code, flag, function, *args):
    with pytest.raises(zel.ZelError) as caught:
        function(*args)
    error = caught.value
    assert (error.call, error.code, error.name, error.flag) == (call, code, zel.error_name(code), flag)
    assert zel.last_error() == (code, flag)
    return error


# The one table of the code the host reads after each fault of the
# emulated instrument, shared with the C++ suites.
FAULT_CODES = pathlib.Path(__file__).resolve().parents[2] / "tests" / "fault_codes.def"


def fault_codes():
    """{(kind, where): code} from tests/fault_codes.def."""
    entry = re.compile(r'^FAULT_CODE\("([^"]+)", "([^"]+)", (ZEL_ERR_\w+)\)$')
    table = {}
    for line in FAULT_CODES.read_text().splitlines():
        found = entry.match(line.strip())
        if found:
            table[(found.group(1), found.group(2))] = getattr(zel, found.group(3))
    return table


def host_code_for(fault):
    """The code for a fault as the fault grammar writes it, KIND[:TARGET...];
    the empty text stands for no instrument at all."""
    parts = fault.split(":") if fault else ["absent"]
    kind = parts[0]
    target = parts[1] if len(parts) > 1 and parts[1] else ("claim" if kind == "busy" else "any")
    table = fault_codes()
    if (kind, target) in table:
        return table[(kind, target)]
    if target not in ("claim", "open") and (kind, "command") in table:
        return table[(kind, "command")]
    pytest.fail(f"tests/fault_codes.def has no code for {fault!r}")
