"""Runs zel-read (and zel-emulate) for the workflow tests."""

import os
import subprocess
import sys

import pytest

sys.path.insert(0, os.path.dirname(__file__))
# The tests' shared helpers and colorimetry (tests/support/zel_testing).
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))


def run(command, timeout=120):
    return subprocess.run(command, capture_output=True, text=True, timeout=timeout, check=False)


@pytest.fixture
def zel_read():
    path = os.environ.get("ZEL_READ")
    if not path:
        pytest.fail("ZEL_READ must name zel-read")
    return lambda *args: run([path, *args])


@pytest.fixture
def zel_emulate():
    path = os.environ.get("ZEL_EMULATE")
    if not path:
        pytest.fail("ZEL_EMULATE must name zel-emulate")
    return path
