"""zel-read serve over HTTP without a browser: who is refused, the limits,
and a page that never reads its events against the readings of the rest."""

import socket
import time

import pytest

from meter_session import EventReader

WHITE = "95.047,100,108.883"
INTERVAL_MS = 100
# The server's write time-out: a page whose writes block is dropped after it.
WRITE_TIMEOUT_S = 2


def test_the_page_and_its_files_are_served_with_the_token(session):
    status, headers, body = session.request("GET", "/")
    assert status == 200 and headers["Content-Type"].startswith("text/html")
    # The page names its own files with the session's token, and nothing elsewhere.
    assert f"meter.js?token={session.token}" in body and "@ZEL_TOKEN@" not in body
    assert "http://" not in body.replace("http://www.w3.org/2000/svg", "")
    for path, kind in [("/meter.js", "text/javascript"), ("/meter.css", "text/css"), ("/loci.json", "application/json")]:
        status, headers, body = session.request("GET", path)
        assert status == 200 and headers["Content-Type"].startswith(kind), path
        assert "@ZEL_TOKEN@" not in body


REFUSED = [
    # what, method, path, headers, with the token, body, status
    ("no token", "GET", "/", {}, False, None, 403),
    ("no token on the events", "GET", "/events", {}, False, None, 403),
    ("no token on the log", "GET", "/log.csv", {}, False, None, 403),
    ("a wrong token", "GET", "/?token=0123456789abcdef0123456789abcdef", {}, False, None, 403),
    ("a token one character short", "GET", "/?token={short}", {}, False, None, 403),
    ("a foreign Host", "GET", "/", {"Host": "evil.example:{port}"}, True, None, 403),
    ("a foreign Host without port", "GET", "/", {"Host": "127.0.0.1"}, True, None, 403),
    ("another port in the Host", "GET", "/", {"Host": "localhost:1"}, True, None, 403),
    ("no Host", "GET", "/", {"Host": None}, True, None, 403),
    ("a control without Origin", "POST", "/control", {}, True, "action=pause", 403),
    ("a control from a foreign Origin", "POST", "/control", {"Origin": "http://evil.example"}, True, "action=pause", 403),
    ("a foreign Origin on a page", "GET", "/", {"Origin": "http://127.0.0.1:{other}"}, True, None, 403),
    ("a body over the limit", "POST", "/control", {"Origin": "{origin}"}, True, "action=pause&value=" + "9" * 2000, 413),
    ("an unknown action", "POST", "/control", {"Origin": "{origin}"}, True, "action=shell&value=ls", 400),
    ("an interval that is no number", "POST", "/control", {"Origin": "{origin}"}, True, "action=interval&value=1e3", 400),
    ("a target of two numbers", "POST", "/control", {"Origin": "{origin}"}, True, "action=target&value=1,2", 400),
    ("a path that is not there", "GET", "/../../etc/passwd", {}, True, None, 404),
]


@pytest.mark.parametrize("what,method,path,headers,with_token,body,expected", REFUSED, ids=[r[0] for r in REFUSED])
def test_requests_are_refused(session, what, method, path, headers, with_token, body, expected):
    fill = {"port": session.port, "other": session.port + 1, "origin": session.origin, "short": session.token[:-1]}
    headers = {k: (v.format(**fill) if v else v) for k, v in headers.items()}
    status, _, text = session.request(method, path.format(**fill), headers=headers, body=body, token=with_token)
    assert status == expected, (what, status, text)


def test_the_refused_controls_changed_nothing(session):
    reader = EventReader(session)
    name, _, state = reader.next()
    reader.close()
    assert name == "state"
    assert state["paused"] is False and state["interval_ms"] == INTERVAL_MS and state["target"] is None


def test_localhost_is_the_same_server(session):
    status, _, _ = session.request("GET", "/", headers={"Host": f"localhost:{session.port}"})
    assert status == 200
    status, _, text = session.post_control("interval", str(INTERVAL_MS))
    assert status == 202, text


def reader_once_free(session):
    """A stream as soon as there is a place: the server learns of a closed
    stream at its next write to it."""
    deadline = time.monotonic() + 30
    while True:
        try:
            return EventReader(session)
        except AssertionError:
            assert time.monotonic() < deadline, "no stream's place was freed"
            time.sleep(0.2)


def test_pages_at_once_are_limited_and_a_closed_one_frees_its_place(session):
    readers = [reader_once_free(session) for _ in range(8)]
    status, _, text = session.request("GET", "/events")
    assert status == 503, text
    readers.pop().close()
    readers.append(reader_once_free(session))
    for reader in readers:
        reader.close()


def stalled_page(port, token):
    """A page that asks for the events and, past the status line, never
    reads them, with a small receive buffer so that the server's writes to
    it soon block. It waits for a place as reader_once_free does."""
    deadline = time.monotonic() + 30
    while True:
        stalled = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        stalled.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1024)
        stalled.connect(("127.0.0.1", port))
        stalled.sendall(f"GET /events?token={token} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode())
        status = b""
        while len(status) < 12:
            chunk = stalled.recv(12 - len(status))
            assert chunk, status
            status += chunk
        if status == b"HTTP/1.1 200":
            return stalled
        stalled.close()
        assert status == b"HTTP/1.1 503" and time.monotonic() < deadline, status
        time.sleep(0.2)


def test_a_page_that_never_reads_holds_up_no_reading_and_no_other_page(session):
    reader = reader_once_free(session)
    stalled = [stalled_page(session.port, session.token) for _ in range(3)]
    ids, times = [], []
    # Past the server's write time-out, so that the stalled pages' writes
    # have blocked and been given up meanwhile.
    count = (WRITE_TIMEOUT_S * 1000 // INTERVAL_MS) * 3
    while len(ids) < count:
        event_id, data = reader.next_reading()
        ids.append(event_id)
        times.append(data["row"]["timestamp"])
    reader.close()
    seconds = [time.mktime(time.strptime(t[:19], "%Y-%m-%dT%H:%M:%S")) + float(t[19:23]) for t in times]
    gaps = [b - a for a, b in zip(seconds, seconds[1:])]
    print(f"readings {len(ids)}: gaps between them mean {sum(gaps) / len(gaps) * 1000:.0f} ms, "
          f"largest {max(gaps) * 1000:.0f} ms, at an interval of {INTERVAL_MS} ms")
    # The other page missed none of the readings, in order.
    assert ids == list(range(ids[0], ids[0] + count))
    # Had a stalled page's write held up the loop, a gap as long as the
    # write time-out would show.
    assert max(gaps) < WRITE_TIMEOUT_S, gaps
    # The stalled pages were really stalled: the server gave them up, so
    # what it had sent ends soon (a stream still served would go on).
    for page in stalled:
        assert b"event: reading" in ended_soon(page)


def ended_soon(page):
    page.settimeout(5)
    received = b""
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        try:
            chunk = page.recv(65536)
        except ConnectionResetError:
            chunk = b""
        if not chunk:
            page.close()
            return received
        received += chunk
    raise AssertionError(f"the stream went on: {len(received)} bytes")


def next_state(reader, condition):
    """The first state event that meets `condition`, readings skipped."""
    while True:
        name, _, data = reader.next()
        if name == "state" and condition(data):
            return data


def test_the_controls_pause_resume_choose_the_calibration_interval_and_target(session):
    reader = reader_once_free(session)
    assert session.post_control("pause")[0] == 202
    next_state(reader, lambda s: s["paused"])
    assert session.post_control("calibration", "1")[0] == 202
    state = next_state(reader, lambda s: s["calibration"] == 1)
    assert state["paused"] and state["notice"] == ""
    assert session.post_control("interval", "150")[0] == 202
    next_state(reader, lambda s: s["interval_ms"] == 150)
    assert session.post_control("resume")[0] == 202
    next_state(reader, lambda s: not s["paused"])
    _, reading = reader.next_reading()
    assert session.post_control("take-target")[0] == 202
    state = next_state(reader, lambda s: s["target"] is not None)
    _, later = reader.next_reading()
    # The target is a reading taken at the same colour, and so is the white.
    row = later["row"]
    assert state["target"] == [float(reading["row"][k]) for k in ("X", "Y", "Z")] == state["white"]
    assert [row["target_x"], row["target_y"], row["target_z"]] == state["target"]
    assert row["delta_e2000"] <= 0.01
    # Back as the other tests expect it.
    for action, value in [("calibration", "0"), ("interval", str(INTERVAL_MS))]:
        assert session.post_control(action, value)[0] == 202
    next_state(reader, lambda s: s["calibration"] == 0 and s["interval_ms"] == INTERVAL_MS)
    reader.close()
