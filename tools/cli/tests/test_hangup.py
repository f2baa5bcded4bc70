"""zel-read watch when its terminal or its pipe goes away: a closed terminal
window, a dropped ssh session, tmux kill-session, a reader that quit.
Nothing may stay behind writing to nowhere."""

import fcntl
import os
import pty
import signal
import subprocess
import termios
import time

import pytest

from readings_check import read_until
from zel_testing.processes import DEADLINE_S

WHITE = ["--xyz", "95.047,100,108.883"]


def take_terminal():
    """In the child: a session of its own whose controlling terminal is standard input's, as a terminal's shell has."""
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


def children_of(pid):
    with open(f"/proc/{pid}/task/{pid}/children") as listing:
        return [int(child) for child in listing.read().split()]


def gone(pid):
    """Ended and reaped, or ended and waiting for a parent that ended too."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] in ("Z", "X")
    except FileNotFoundError:
        return True


def wait_until_gone(pids):
    deadline = time.monotonic() + DEADLINE_S
    while not all(gone(pid) for pid in pids):
        assert time.monotonic() < deadline, [pid for pid in pids if not gone(pid)]
        time.sleep(0.05)


@pytest.fixture
def sessions():
    """The sessions a test starts, ended whatever the test left of them."""
    started = []
    yield started
    for process in started:
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        process.wait()


def start_on_a_terminal(emulated, command, sessions):
    """zel-emulate COMMAND as the one program of a terminal (a tmux pane's, ssh's): it leads the session."""
    leader, follower = pty.openpty()
    process = subprocess.Popen(
        [emulated.emulate, *WHITE, "--", *command],
        stdin=follower,
        stdout=follower,
        stderr=follower,
        start_new_session=True,
        preexec_fn=take_terminal,
    )
    sessions.append(process)
    os.close(follower)
    return leader, process


def test_a_hang_up_ends_zel_emulate_and_the_watch_under_it(emulated, sessions):
    leader, process = start_on_a_terminal(emulated, [emulated.read, "watch", "--interval", "20"], sessions)
    read_until(leader, b"readings 2,", DEADLINE_S)
    [watch] = children_of(process.pid)
    # The terminal closes: the kernel hangs up on the session's leader alone.
    os.close(leader)
    status = process.wait(timeout=DEADLINE_S)
    wait_until_gone([watch])
    # zel-read ended of the hang-up passed on to it, as zel-emulate reports.
    assert status == 128 + signal.SIGHUP


def test_watch_ends_when_the_terminal_it_writes_to_is_gone(emulated, sessions):
    """Even when it does not hear the hang-up (nohup without the redirection): its writes fail."""
    leader, process = start_on_a_terminal(
        emulated, ["sh", "-c", 'trap "" HUP; exec "$0" watch --interval 20', emulated.read], sessions
    )
    read_until(leader, b"readings 2,", DEADLINE_S)
    os.close(leader)
    status = process.wait(timeout=DEADLINE_S)
    assert status == 1


@pytest.mark.parametrize("command", [["watch", "--interval", "20"], ["watch", "--csv", "--interval", "20"],
                                     ["xyz", "--count", "100000", "--interval", "20"]])
def test_a_reader_that_quits_ends_the_run(emulated, command, sessions):
    # SIGPIPE ignored, as Python and some shells leave it for their
    # children: the writes fail with EPIPE rather than ending the tool.
    process = subprocess.Popen(
        [emulated.emulate, *WHITE, "--", emulated.read, *command],
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        restore_signals=False,
        start_new_session=True,
    )
    sessions.append(process)
    for _ in range(3):
        assert process.stdout.readline()
    process.stdout.close()
    status = process.wait(timeout=DEADLINE_S)
    err = process.stderr.read().decode()
    process.stderr.close()
    assert status == 1, err
    assert "zel-read: cannot write to standard output" in err
