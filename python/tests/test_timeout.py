"""A test that hangs cannot hold up the run: pytest, as the CTest tests run
it, ends a test that outlasts its time-out (even one stuck in a call that
never returns to Python) and fails the run with the stacks."""

import re
import shlex
import subprocess
import sys

from conftest import setting

HANGING = '''
import threading


def test_that_never_ends():
    threading.Event().wait()
'''


def pytest_arguments():
    return shlex.split(setting("ZEL_TEST_PYTEST"))


def test_the_suites_run_pytest_with_a_generous_time_out():
    arguments = pytest_arguments()
    seconds = [int(found.group(1)) for found in map(re.compile(r"--timeout=(\d+)").fullmatch, arguments) if found]
    assert len(seconds) == 1 and 60 <= seconds[0] <= 600, arguments
    # A timer thread, not SIGALRM: a test blocked in C would never see the signal.
    assert "--timeout-method=thread" in arguments


def test_a_hanging_test_ends_the_run_as_a_failure(tmp_path):
    hanging = tmp_path / "test_hanging.py"
    hanging.write_text(HANGING, encoding="utf-8")
    # The suites' own options, with a time-out of one second.
    arguments = [re.sub(r"^--timeout=\d+$", "--timeout=1", argument) for argument in pytest_arguments()]
    result = subprocess.run(
        [sys.executable] + arguments + [str(hanging)],
        cwd=tmp_path,
        capture_output=True,
        text=True,
        check=False,
        timeout=120,  # only so that this test ends at all
    )
    output = result.stdout + result.stderr
    assert result.returncode != 0, output
    assert "Timeout" in output and "test_that_never_ends" in output, output
