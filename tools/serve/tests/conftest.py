"""zel-read serve's suites: the binaries under test and the helpers of the
zel-read tests beside the command line's."""

import os
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "cli", "tests"))
# The tests' shared helpers and colorimetry (tests/support/zel_testing).
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "..", "tests", "support"))

import meter_session  # noqa: E402
from meter_session import MeterSession  # noqa: E402


def _binary(variable):
    path = os.environ.get(variable)
    if not path:
        pytest.fail(f"{variable} must name the binary under test")
    return path


@pytest.fixture(scope="module")
def binaries():
    return _binary("ZEL_EMULATE"), _binary("ZEL_READ")


@pytest.fixture(autouse=True, scope="module")
def _sessions_end_with_their_module():
    """Every session a module's tests started ends with them, passed or
    failed (a module's fixtures share one session among its tests)."""
    yield
    meter_session.end_all()


@pytest.fixture(autouse=True)
def _sessions_end_with_their_test():
    """Every session a test started itself ends with it, passed or failed;
    those of the module's fixtures, started before, are left to them."""
    before = set(meter_session.running())
    yield
    meter_session.end_all(keep=before)


@pytest.fixture(scope="module")
def session(binaries, request):
    """One meter session for a test module: zel-emulate shows the module's
    WHITE (X, Y, Z) and zel-read serve reads every INTERVAL_MS; it must end
    with status 0 when stopped."""
    emulate, read = binaries
    white = request.module.WHITE
    xyz = white if isinstance(white, str) else ",".join(map(str, white))
    started = MeterSession(emulate, read, ["--xyz", xyz], ["--interval", str(request.module.INTERVAL_MS)])
    yield started
    status, err = started.stop()
    assert status == 0, err
