"""zel-read.exe serve under zel-emulate.exe and Wine, with its pages asked
for from the Linux side: the token, Host and Origin checks, the readings
against the emulated colour as it changes, the session's CSV against
`zel-read.exe xyz --csv`, and the ways a session ends.

Environment: WINE, EMULATE_EXE, BIN (the Windows build's bin/), WORK; and
ZEL_REAL_WINE where WINE is scripts/wine-start-retry, which hands a
program's output on only once it has ended: the sessions, whose output is
read while they run, are started by the real wine."""

import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools", "serve", "tests"))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))

from meter_session import EventReader, MeterSession  # noqa: E402
from zel_testing.processes import DEADLINE_S  # noqa: E402

FIRST = "41.24,21.26,1.93"
SECOND = "18.05,7.22,95.05"
INTERVAL_MS = 100
# Readings of the new colour that must follow its first one.
READINGS_AFTER_CHANGE = 3


def environment(name):
    value = os.environ.get(name)
    if not value:
        pytest.fail(f"{name} must be set")
    return value


def windows_path(path):
    return subprocess.run(["winepath", "-w", path], capture_output=True, text=True, check=True).stdout.strip()


class Programs:
    """zel-read.exe and zel.dll in a folder of the run's own, whose name
    tells its processes from any other's."""

    def __init__(self):
        self.wine = environment("WINE")
        self.session_wine = os.environ.get("ZEL_REAL_WINE") or self.wine
        self.emulate = environment("EMULATE_EXE")
        work = environment("WORK")
        os.makedirs(work, exist_ok=True)
        self.folder = tempfile.mkdtemp(prefix="serve-", dir=work)
        for name in ("zel-read.exe", "zel.dll"):
            shutil.copy(os.path.join(environment("BIN"), name), self.folder)
        self.read = os.path.join(self.folder, "zel-read.exe")

    def emulated(self, emulate_args, command, wine=None):
        return [wine or self.wine, self.emulate, *emulate_args, "--", *command]

    def processes(self, program):
        """The Unix processes (Wine runs each Windows process as one) whose
        program is `program` and whose command line names this folder."""
        found = []
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as file:
                    words = file.read().split(b"\0")
            except OSError:
                continue
            first = words[0].decode(errors="replace").strip('"').replace("\\", "/")
            if first.endswith("/" + program) and os.path.basename(self.folder).encode() in b" ".join(words):
                found.append(int(pid))
        return found

    def xyz_csv(self, colour):
        """The header and one row of `zel-read.exe xyz --csv` for `colour`."""
        result = subprocess.run(self.emulated(["--xyz", colour], [self.read, "xyz", "--csv", "--count", "1"]),
                                stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=DEADLINE_S)
        lines = result.stdout.splitlines()
        assert result.returncode == 0 and len(lines) == 2, result
        return lines[0], untimed(lines[0], lines[1])


def untimed(header, line):
    """A CSV row without what depends on when it was taken: its timestamp,
    and whether it was late (a busy machine may make a reading so)."""
    fields = dict(zip(header.split(","), line.split(",")))
    assert len(fields) == len(line.split(",")), line
    return tuple(value for name, value in fields.items() if name not in ("timestamp", "late"))


class WineMeterSession(MeterSession):
    """`zel-emulate.exe -- zel-read.exe serve` under Wine. With `batch`, a
    batch script runs zel-read.exe after printing the control pipe's name,
    which only the emulated program's environment holds."""

    def __init__(self, programs, emulate_args, batch=False):
        self.programs = programs
        self.folder = tempfile.TemporaryDirectory(prefix="zel-serve-wine-")
        serve = [windows_path(programs.read), "serve", "--interval", str(INTERVAL_MS)]
        if batch:
            script = os.path.join(programs.folder, "serve.bat")
            with open(script, "w", newline="\r\n") as file:
                file.write('@echo off\necho control %ZEL_EMULATE_CONTROL%\n"%~dp0zel-read.exe" %*\n')
            serve = ["cmd", "/c", windows_path(script), *serve[1:]]
        self.process = subprocess.Popen(programs.emulated(emulate_args, serve, programs.session_wine),
                                        stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.control_pipe = None
        if batch:
            line = self.process.stdout.readline()
            assert line.startswith("control \\\\.\\pipe\\"), (line, self.process.stderr.read())
            self.control_pipe = line.split(" ", 1)[1].strip()
        self.read_address()

    def control(self, line):
        result = subprocess.run(
            [self.programs.wine, self.programs.emulate, "control", line],
            env={**os.environ, "ZEL_EMULATE_CONTROL": self.control_pipe},
            stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=DEADLINE_S, check=False,
        )
        assert result.returncode == 0 and result.stdout.strip() == "ok", (line, result)

    def end(self, programs, number):
        """`number` sent to `programs`' processes at once (Wine makes SIGINT
        their Ctrl-C); the session's exit status and standard error."""
        pids = {program: self.programs.processes(program) for program in programs}
        assert all(pids.values()), pids
        for found in pids.values():
            for pid in found:
                os.kill(pid, number)
        return self.ended()

    def stop(self):
        return self.end(["zel-read.exe"], signal.SIGINT)


def refused(port):
    """Whether nothing listens on 127.0.0.1:`port` any more."""
    try:
        socket.create_connection(("127.0.0.1", port), timeout=5).close()
    except ConnectionRefusedError:
        return True
    return False


@pytest.fixture(scope="module")
def programs():
    return Programs()


@pytest.fixture(scope="module")
def expected(programs):
    """What `zel-read.exe xyz --csv` prints for each of the two colours."""
    return {colour: programs.xyz_csv(colour) for colour in (FIRST, SECOND)}


@pytest.fixture(scope="module")
def session(programs):
    started = WineMeterSession(programs, ["--xyz", FIRST], batch=True)
    yield started
    if started.process.poll() is None:
        started.stop()


def test_the_page_and_its_files_are_served_with_the_token(session):
    status, headers, body = session.request("GET", "/")
    assert status == 200 and headers["Content-Type"].startswith("text/html")
    assert f"meter.js?token={session.token}" in body and "@ZEL_TOKEN@" not in body
    for path, kind in [("/meter.js", "text/javascript"), ("/meter.css", "text/css"), ("/loci.json", "application/json")]:
        status, headers, _ = session.request("GET", path)
        assert status == 200 and headers["Content-Type"].startswith(kind), path


REFUSED = [
    # what, method, path, headers, with the token, body
    ("no token", "GET", "/", {}, False, None),
    ("no token on the log", "GET", "/log.csv", {}, False, None),
    ("a foreign Host", "GET", "/", {"Host": "evil.example:{port}"}, True, None),
    ("a foreign Origin", "GET", "/", {"Origin": "http://evil.example"}, True, None),
    ("a control from a foreign Origin", "POST", "/control", {"Origin": "http://evil.example"}, True, "action=pause"),
]


@pytest.mark.parametrize("what,method,path,headers,with_token,body", REFUSED, ids=[r[0] for r in REFUSED])
def test_requests_are_refused(session, what, method, path, headers, with_token, body):
    headers = {k: v.format(port=session.port) for k, v in headers.items()}
    status, _, text = session.request(method, path, headers=headers, body=body, token=with_token)
    assert status == 403, (what, status, text)


def test_it_listens_on_127_0_0_1_alone(session):
    # 127.0.0.2 is the loopback interface too: a socket bound to every
    # address would answer there.
    with pytest.raises(ConnectionRefusedError):
        socket.create_connection(("127.0.0.2", session.port), timeout=5).close()


def xyz_of(reading):
    return [reading["row"][k] for k in ("X", "Y", "Z")]


def test_the_readings_follow_the_emulated_colour(session, expected):
    wanted = {colour: [float(v) for v in row[:3]] for colour, (_, row) in expected.items()}
    assert wanted[FIRST] != wanted[SECOND]
    reader = EventReader(session)
    _, reading = reader.next_reading()
    assert xyz_of(reading) == wanted[FIRST]
    session.control("xyz " + SECOND)
    # The stream begins with the session's earlier readings: all of the
    # first colour, up to the change.
    deadline = time.monotonic() + DEADLINE_S
    while (xyz := xyz_of(reader.next_reading()[1])) != wanted[SECOND]:
        assert xyz == wanted[FIRST], xyz
        assert time.monotonic() < deadline, "the new colour never showed"
    # Once changed, it stays.
    later = [xyz_of(reader.next_reading()[1]) for _ in range(READINGS_AFTER_CHANGE)]
    reader.close()
    assert later == [wanted[SECOND]] * READINGS_AFTER_CHANGE, later


def test_the_session_csv_is_what_xyz_csv_prints(session, expected):
    status, headers, text = session.request("GET", "/log.csv")
    assert status == 200 and headers["Content-Type"].startswith("text/csv")
    lines = text.splitlines()
    assert lines[0] == expected[FIRST][0]
    rows = [untimed(lines[0], line) for line in lines[1:]]
    # Every reading is the first colour's or the second's, field for field,
    # and both are there, in that order.
    assert set(rows) == {expected[FIRST][1], expected[SECOND][1]}, set(rows)
    assert rows[0] == expected[FIRST][1] and rows[-1] == expected[SECOND][1]


def test_ctrl_c_ends_the_session(session):
    status, err = session.stop()
    assert status == 0, err
    assert refused(session.port)


def test_a_ctrl_c_to_the_whole_console_ends_it_cleanly(programs, session):
    # The console's Ctrl-C reaches zel-emulate.exe too, which must leave the
    # ending to zel-read.exe. The new session's token is another.
    second = WineMeterSession(programs, ["--xyz", FIRST])
    assert second.request("GET", "/")[0] == 200
    assert second.token != session.token
    status, err = second.end(["zel-emulate.exe", "zel-read.exe"], signal.SIGINT)
    assert status == 0, err
    assert refused(second.port)


def test_the_end_of_zel_emulate_ends_it(programs):
    third = WineMeterSession(programs, ["--xyz", FIRST])
    assert third.request("GET", "/")[0] == 200
    third.end(["zel-emulate.exe"], signal.SIGKILL)
    deadline = time.monotonic() + DEADLINE_S
    while programs.processes("zel-read.exe") and time.monotonic() < deadline:
        time.sleep(0.2)
    assert programs.processes("zel-read.exe") == []
    assert refused(third.port)
