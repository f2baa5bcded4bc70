"""zel-read serve's suites: the binaries under test and the helpers of the
zel-read tests beside the command line's."""

import os
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "cli", "tests"))


def _binary(variable):
    path = os.environ.get(variable)
    if not path:
        pytest.fail(f"{variable} must name the binary under test")
    return path


@pytest.fixture(scope="module")
def binaries():
    return _binary("ZEL_EMULATE"), _binary("ZEL_READ")
