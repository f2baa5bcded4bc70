"""zel-read serve against what anyone on the machine can do without the
token: slow and idle connections by the hundred, a head without end, more
connections than the process has descriptors, a listener of another
program on the other loopback address or the same port. Every client here
talks to the loopback only, is bounded in count and time, and is closed by
the test that made it."""

import contextlib
import os
import resource
import select
import signal
import socket
import subprocess
import threading
import time

import pytest

from meter_session import DEADLINE_S, EventReader, MeterSession
from meter_session import run as run_ended

WHITE = "95.047,100,108.883"
INTERVAL_MS = 100
# Longer than the server waits for a request's head, far shorter than the
# tests' bounds.
SLOW_BYTE_S = 1.0


@pytest.fixture(scope="module")
def session(binaries):
    emulate, read = binaries
    started = MeterSession(emulate, read, ["--xyz", WHITE], ["--interval", str(INTERVAL_MS)])
    yield started
    status, err = started.stop()
    assert status == 0, err


def zel_read_pid(session):
    """zel-read, the child of the session's zel-emulate."""
    with open(f"/proc/{session.process.pid}/task/{session.process.pid}/children", encoding="ascii") as children:
        return int(children.read().split()[0])


def resident_kib(pid):
    with open(f"/proc/{pid}/status", encoding="ascii") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError("no VmRSS")


def hung_up(connection):
    """Whether the server closed the connection (what it sent before is
    read and dropped)."""
    waiter = select.poll()
    waiter.register(connection, select.POLLIN)
    try:
        while True:
            if not waiter.poll(0):
                return False
            if not connection.recv(65536):
                return True
    except (ConnectionResetError, BrokenPipeError):
        return True


class Tricklers:
    """`count` connections from 127.0.0.1, each sending a request's head one
    byte every SLOW_BYTE_S, on a thread of their own that stops when told
    or after DEADLINE_S. While `renew` is set, one the server gave up is
    made again, so that the slow heads press on however long a check takes."""

    def __init__(self, port, count, head=None):
        self.port = port
        self.head = head or f"GET / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nX-Slow: {'z' * 200}\r\n\r\n".encode()
        self.connections = [self.connect() for _ in range(count)]
        self.sent = [0] * count
        self.closed = [False] * count
        self.renew = True
        self.renewed = 0
        self.stopping = threading.Event()
        self.rounds = 0
        self.thread = threading.Thread(target=self.trickle)
        self.thread.start()

    def connect(self):
        return socket.create_connection(("127.0.0.1", self.port), timeout=DEADLINE_S)

    def trickle(self):
        deadline = time.monotonic() + DEADLINE_S
        while not self.stopping.is_set() and time.monotonic() < deadline:
            for i, connection in enumerate(self.connections):
                if self.closed[i] or self.sent[i] >= len(self.head):
                    continue
                try:
                    connection.send(self.head[self.sent[i]:self.sent[i] + 1])
                    self.sent[i] += 1
                except OSError:
                    self.closed[i] = True
                if self.closed[i] and self.renew:
                    connection.close()
                    self.connections[i] = self.connect()
                    self.closed[i], self.sent[i] = False, 0
                    self.renewed += 1
            self.rounds += 1
            self.stopping.wait(SLOW_BYTE_S)

    def wait_rounds(self, rounds):
        bound = time.monotonic() + DEADLINE_S
        target = self.rounds + rounds
        while self.rounds < target:
            assert time.monotonic() < bound
            time.sleep(0.05)

    def close(self):
        self.stopping.set()
        self.thread.join()
        for connection in self.connections:
            connection.close()


@contextlib.contextmanager
def tricklers(port, count, head=None):
    started = Tricklers(port, count, head)
    try:
        yield started
    finally:
        started.close()


def test_the_page_and_the_controls_answer_while_hundreds_of_slow_heads_trickle_in(session):
    with tricklers(session.port, 300) as slow:
        # Each has sent a few bytes and sends more before the checks end.
        slow.wait_rounds(3)
        status, _, page = session.request("GET", "/")
        assert status == 200 and "meter.js?token=" in page
        for path in ("/meter.js", "/meter.css", "/loci.json", "/log.csv"):
            assert session.request("GET", path)[0] == 200, path
        reader = EventReader(session)
        assert session.post_control("pause")[0] == 202
        assert session.post_control("resume")[0] == 202
        reader.next_reading()
        reader.close()
        # However slowly each keeps sending, the server gives it up once
        # its head's deadline is past.
        slow.renew = False
        slow.wait_rounds(1)
        bound = time.monotonic() + DEADLINE_S
        while not all(slow.closed[i] or hung_up(c) for i, c in enumerate(slow.connections)):
            assert time.monotonic() < bound, "slow heads were kept past their deadline"
            time.sleep(0.2)
        assert max(slow.sent) < len(slow.head)


def test_a_patch_run_goes_on_while_slow_heads_trickle_in(binaries, tmp_path):
    emulate, read = binaries
    chart, out = tmp_path / "chart.ti1", tmp_path / "measured.ti3"
    made = run_ended([read, "chart", "-o", str(chart), "--patches", "6", "--greys", "2"])
    assert made.returncode == 0, made.stderr
    session = MeterSession(emulate, read, ["--display", "srgb"],
                           ["--patches", str(chart), "-o", str(out), "--settle", "0", "--show-command", f"{emulate} show"])
    reader = EventReader(session)
    with tricklers(session.port, 100) as slow:
        slow.wait_rounds(2)
        painted = set()
        while True:
            name, _, state = reader.next()
            patches = state["patches"] if name == "state" else None
            if patches is None or patches["stage"] != "showing" or patches["index"] in painted:
                if patches is not None and patches["stage"] in ("done", "stopped"):
                    break
                continue
            status, _, text = session.post_painted(patches["index"])
            assert status == 202, text
            painted.add(patches["index"])
    reader.close()
    assert patches["stage"] == "done" and patches["kept"] == 6, patches
    status, _, err = session.wait()
    assert status == 0, err
    assert out.exists()


HEADS = [
    # what, the head's start, the line sent again and again
    ("endless header lines", "GET / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n", "X-Filler: a\r\n"),
    ("one endless header line", "GET / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nX-Filler: ", "a" * 64),
    ("an endless request line", "GET /?token=", "0" * 64),
]
# 3,000,000 header lines at most: far past any limit of the server's.
LINES_SENT = 3_000_000


@pytest.mark.parametrize("what,start,line", HEADS, ids=[h[0] for h in HEADS])
def test_a_head_without_end_is_hung_up_on_and_costs_no_memory(session, what, start, line):
    pid = zel_read_pid(session)
    before = resident_kib(pid)
    flood = socket.create_connection(("127.0.0.1", session.port), timeout=DEADLINE_S)
    block = (line * 1000).encode()
    sent_lines = 0
    try:
        flood.sendall(start.format(port=session.port).encode())
        while sent_lines < LINES_SENT:
            flood.sendall(block)
            sent_lines += 1000
    except (BrokenPipeError, ConnectionResetError):
        pass
    finally:
        flood.close()
    grown = resident_kib(pid) - before
    print(f"{what}: hung up after {sent_lines} lines; zel-read grew by {grown} KiB")
    assert sent_lines < LINES_SENT, "the server read the whole flood"
    assert grown < 16 * 1024, grown
    assert session.request("GET", "/")[0] == 200


def test_a_head_past_the_limits_is_told_so(session):
    connection = socket.create_connection(("127.0.0.1", session.port), timeout=DEADLINE_S)
    with connection:
        head = f"GET / HTTP/1.1\r\nHost: 127.0.0.1:{session.port}\r\n" + "X-Filler: a\r\n" * 200 + "\r\n"
        connection.sendall(head.encode())
        answer = connection.recv(4096)
    assert answer.startswith(b"HTTP/1.1 431 "), answer


FILE_LIMIT = 1024
IDLE_CONNECTIONS = 1100


def lower_file_limit():
    resource.setrlimit(resource.RLIMIT_NOFILE, (FILE_LIMIT, FILE_LIMIT))


@contextlib.contextmanager
def own_file_limit(wanted):
    """This test's own process may open `wanted` descriptors meanwhile."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft >= wanted:
        yield
        return
    if hard != resource.RLIM_INFINITY and hard < wanted:
        pytest.skip(f"the test needs {wanted} descriptors and may have {hard}")
    resource.setrlimit(resource.RLIMIT_NOFILE, (wanted, hard))
    try:
        yield
    finally:
        resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))


def wait_connected(connections, bound_s=20):
    """How many of the connections have been made, waiting for the rest
    (a server's backlog lets them in as it accepts) up to `bound_s`."""
    pending = {c.fileno(): c for c in connections}
    waiter = select.poll()
    for fd in pending:
        waiter.register(fd, select.POLLOUT)
    bound = time.monotonic() + bound_s
    while pending and time.monotonic() < bound:
        for fd, _ in waiter.poll(500):
            waiter.unregister(fd)
            del pending[fd]
    return len(connections) - len(pending)


def test_idle_connections_past_the_file_limit_take_no_reading_away(binaries):
    """Under a desktop's usual limit of 1024 open files, 1100 idle
    connections must leave the instrument the descriptors it needs."""
    emulate, read = binaries
    with own_file_limit(IDLE_CONNECTIONS + 256):
        session = MeterSession(emulate, read, ["--xyz", WHITE], ["--interval", str(INTERVAL_MS)],
                               popen={"preexec_fn": lower_file_limit})
        idle = []
        try:
            for _ in range(IDLE_CONNECTIONS):
                connection = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
                connection.setblocking(False)
                connection.connect_ex(("127.0.0.1", session.port))
                idle.append(connection)
            connected = wait_connected(idle)
            print(f"{connected} of {IDLE_CONNECTIONS} idle connections made")
            assert session.request("GET", "/")[0] == 200
            reader = EventReader(session)
            for _ in range(10):
                _, reading = reader.next_reading()
                assert not reading["row"]["error"] and reading["row"]["X"] is not None, reading
            reader.close()
        finally:
            for connection in idle:
                connection.close()
        status, err = session.stop()
    assert status == 0, err


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def serve_on(binaries, port):
    """zel-read serve --port `port`: whether it started, and what it said.
    One that started is ended here."""
    emulate, read = binaries
    process = subprocess.Popen([emulate, "--xyz", WHITE, "--", read, "serve", "--port", str(port)],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, start_new_session=True)
    try:
        first = process.stdout.readline()
        if " is at " in first:
            return True, first
        _, err = process.communicate(timeout=DEADLINE_S)
        return False, err
    finally:
        with contextlib.suppress(ProcessLookupError):
            os.killpg(process.pid, signal.SIGKILL)
        process.wait()


def has_ipv6_loopback():
    try:
        with socket.socket(socket.AF_INET6, socket.SOCK_STREAM) as probe:
            probe.bind(("::1", 0))
        return True
    except OSError:
        return False


# Without an IPv6 loopback no one can listen there either, and serve
# listens on 127.0.0.1 alone.
needs_ipv6 = pytest.mark.skipif(not has_ipv6_loopback(), reason="this system has no IPv6 loopback")


@needs_ipv6
def test_both_loopback_addresses_are_the_server(session):
    connection = socket.create_connection(("::1", session.port), timeout=DEADLINE_S)
    with connection:
        request = f"GET /?token={session.token} HTTP/1.1\r\nHost: localhost:{session.port}\r\nConnection: close\r\n\r\n"
        connection.sendall(request.encode())
        answer = connection.recv(64)
    assert answer.startswith(b"HTTP/1.1 200 "), answer


@needs_ipv6
def test_serve_does_not_start_beside_another_programs_listener_on_the_ipv6_loopback(binaries):
    port = free_port()
    with socket.socket(socket.AF_INET6, socket.SOCK_STREAM) as other:
        other.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
        other.bind(("::1", port))
        other.listen(1)
        started, said = serve_on(binaries, port)
    assert not started, said
    assert f"[::1]:{port}" in said


def test_a_second_server_cannot_share_the_port(session, binaries):
    started, said = serve_on(binaries, session.port)
    assert not started, said
    assert "cannot listen" in said
    # Nor can any other program that asks to share it.
    for family, host in [(socket.AF_INET, "127.0.0.1")] + ([(socket.AF_INET6, "::1")] if has_ipv6_loopback() else []):
        with socket.socket(family, socket.SOCK_STREAM) as sharer:
            sharer.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)
            with pytest.raises(OSError):
                sharer.bind((host, session.port))


PROTECTED = ["/", "/meter.js", "/meter.css", "/loci.json", "/log.csv", "/control?action=nothing"]


@pytest.mark.parametrize("path", PROTECTED)
def test_every_answer_carries_the_pages_protections(session, path):
    method = "POST" if path.startswith("/control") else "GET"
    headers = {"Origin": session.origin} if method == "POST" else {}
    for with_token in (True, False):
        _, answer, _ = session.request(method, path, headers=headers, token=with_token)
        policy = answer.get("Content-Security-Policy", "")
        assert "frame-ancestors 'none'" in policy and "script-src 'self'" in policy, (path, answer)
        assert "unsafe-inline" not in policy and "default-src 'none'" in policy
        assert answer.get("X-Content-Type-Options") == "nosniff", (path, answer)
        assert answer.get("Referrer-Policy") == "no-referrer", (path, answer)
        assert answer.get("Cache-Control") == "no-store", (path, answer)


def test_the_event_stream_is_not_kept_by_a_cache(session):
    reader = EventReader(session)
    headers = dict(reader.response.getheaders())
    reader.close()
    assert headers.get("Cache-Control") == "no-store" and headers.get("X-Content-Type-Options") == "nosniff"


# A stand-in for the desktop's opener: it notes what it was given, then
# stays, as one that runs the browser in the foreground does, until the
# test ends it (or a minute has passed).
FAKE_OPENER = """#!/bin/sh
echo $$ > "$ZEL_TEST_OPENER/pid"
printf '%s\\n' "$@" > "$ZEL_TEST_OPENER/arguments"
exec sleep 60
"""


def wait_for_file(path):
    bound = time.monotonic() + DEADLINE_S
    while not (path.exists() and path.read_text().endswith("\n")):
        assert time.monotonic() < bound, f"{path} was not written"
        time.sleep(0.05)
    return path.read_text()


def test_open_hands_the_opener_a_private_file_and_reads_on_while_it_runs(binaries, tmp_path):
    emulate, read = binaries
    opener = tmp_path / "opener"
    opener.mkdir()
    (opener / "xdg-open").write_text(FAKE_OPENER)
    (opener / "xdg-open").chmod(0o755)
    runtime = tmp_path / "runtime"
    runtime.mkdir(mode=0o700)
    environment = {**os.environ, "PATH": f"{opener}:{os.environ['PATH']}", "XDG_RUNTIME_DIR": str(runtime),
                   "ZEL_TEST_OPENER": str(opener)}
    session = MeterSession(emulate, read, ["--xyz", WHITE], ["--interval", str(INTERVAL_MS), "--open"],
                           popen={"env": environment})
    opener_pid = None
    try:
        arguments = wait_for_file(opener / "arguments").splitlines()
        opener_pid = int(wait_for_file(opener / "pid"))
        # Nothing on the opener's command line, which every user can read,
        # holds the token: it names a file of ours that only we can read.
        assert len(arguments) == 1 and session.token not in arguments[0], arguments
        page = runtime / os.path.basename(arguments[0])
        assert arguments[0] == str(page) and page.exists(), (arguments, list(runtime.iterdir()))
        assert page.stat().st_mode & 0o777 == 0o600
        assert f'content="0;url={session.url}"' in page.read_text()
        # The opener has not ended, and the readings go on meanwhile.
        assert os.path.exists(f"/proc/{opener_pid}")
        reader = EventReader(session, timeout=20)
        for _ in range(3):
            reader.next_reading()
        reader.close()
        # It holds the session's standard output and error as a browser
        # would: ended first, so that the session's end is not waited on it.
        os.killpg(opener_pid, signal.SIGKILL)
        status, err = session.stop()
        assert status == 0, err
        # The file goes with the session.
        assert not page.exists()
    finally:
        if opener_pid is not None:
            with contextlib.suppress(ProcessLookupError):
                os.killpg(opener_pid, signal.SIGKILL)
            with contextlib.suppress(ProcessLookupError):
                os.kill(opener_pid, signal.SIGKILL)
