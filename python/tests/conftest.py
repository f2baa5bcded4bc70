"""Shared pieces of the zel module's tests."""

import os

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
