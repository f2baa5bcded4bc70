"""Runs zel-read, directly or under zel-emulate, for the tests beside this file."""

import os
import subprocess
import sys

import pytest

# The tests' shared helpers and colorimetry (tests/support/zel_testing).
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "..", "tests", "support"))


def _binary(variable):
    path = os.environ.get(variable)
    if not path:
        pytest.fail(f"{variable} must name the binary under test")
    return path


class Tool:
    """zel-read, optionally run as the child of zel-emulate."""

    def __init__(self, read, emulate=None):
        self.read = read
        self.emulate = emulate

    def run(self, args, emulate_args=None, timeout=60):
        command = [self.read, *args]
        if emulate_args is not None:
            command = [self.emulate, *emulate_args, "--", *command]
        return subprocess.run(command, capture_output=True, text=True, timeout=timeout, check=False)


@pytest.fixture
def tool():
    return Tool(_binary("ZEL_READ"), os.environ.get("ZEL_EMULATE"))


@pytest.fixture
def emulated(tool):
    if not tool.emulate:
        pytest.fail("ZEL_EMULATE must name zel-emulate")
    return tool
