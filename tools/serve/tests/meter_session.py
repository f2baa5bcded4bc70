"""zel-read serve under zel-emulate for the tests beside this file: the
session started, its address read back, the control channel reached, and
the event stream read as a page would. Every session runs in a process
group of its own, and end_all() (which conftest.py calls after each test,
passed or failed) ends the groups still running."""

import http.client
import json
import os
import signal
import subprocess
import tempfile
import urllib.parse

from zel_testing.processes import DEADLINE_S

# The process groups started and not yet ended.
_RUNNING = []


def running():
    return list(_RUNNING)


def end_all(keep=()):
    """Kills what is left of every session's process group but `keep`'s."""
    for process in [p for p in _RUNNING if p not in keep]:
        _RUNNING.remove(process)
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        process.wait()


def run(command, timeout=DEADLINE_S):
    """subprocess.run(command, capture_output=True, text=True) in a process
    group of its own that ends with it, passed, failed or past `timeout`:
    zel-emulate's COMMAND (zel-read) included, which a timeout would
    otherwise leave running once zel-emulate is killed."""
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                               start_new_session=True)
    try:
        out, err = process.communicate(timeout=timeout)
        return subprocess.CompletedProcess(command, process.returncode, out, err)
    finally:
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        process.communicate()


class MeterSession:
    """One `zel-emulate -- zel-read serve` with its address and control channel."""

    def __init__(self, emulate, read, emulate_args=(), serve_args=(), popen=None):
        self.folder = tempfile.TemporaryDirectory(prefix="zel-serve-")
        self.control_path = os.path.join(self.folder.name, "control")
        self.emulate = emulate
        self.start([emulate, "--control", self.control_path, *emulate_args, "--", read, "serve", *serve_args],
                   **(popen or {}))

    def start(self, command, **popen):
        """Runs `command`, the session, which prints the meter's address."""
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                        start_new_session=True, **popen)
        _RUNNING.append(self.process)
        self.read_address()

    def read_address(self):
        line = self.process.stdout.readline()
        # "the meter is at", or with --patches "the patch window is at"
        assert " is at http://127.0.0.1:" in line, (line, self.process.stderr.read())
        self.url = line.split(" at ", 1)[1].strip()
        parts = urllib.parse.urlsplit(self.url)
        self.port = parts.port
        self.token = urllib.parse.parse_qs(parts.query)["token"][0]
        self.origin = f"http://127.0.0.1:{self.port}"

    def control(self, line):
        """One line on the emulator's control channel, answered ok."""
        result = subprocess.run(
            [self.emulate, "control", line],
            env={**os.environ, "ZEL_EMULATE_CONTROL": self.control_path},
            capture_output=True, text=True, timeout=DEADLINE_S, check=False,
        )
        assert result.returncode == 0 and result.stdout.strip() == "ok", (line, result)

    def request(self, method, path, headers=None, body=None, token=True):
        """status, headers and body of one request; the Host is the
        server's own unless `headers` says otherwise."""
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=DEADLINE_S)
        target = path + (("&" if "?" in path else "?") + "token=" + self.token if token else "")
        connection.putrequest(method, target, skip_host=True, skip_accept_encoding=True)
        headers = {"Host": f"127.0.0.1:{self.port}", **(headers or {})}
        for name, value in headers.items():
            if value is not None:
                connection.putheader(name, value)
        data = body.encode() if isinstance(body, str) else body
        if data is not None:
            connection.putheader("Content-Type", "application/x-www-form-urlencoded")
            connection.putheader("Content-Length", str(len(data)))
        connection.endheaders(data)
        response = connection.getresponse()
        content = response.read()
        connection.close()
        return response.status, dict(response.getheaders()), content.decode(errors="replace")

    def post_control(self, action, value=""):
        body = urllib.parse.urlencode({"action": action, "value": value})
        return self.request("POST", "/control", headers={"Origin": self.origin}, body=body)

    def post_painted(self, index):
        return self.request("POST", "/painted", headers={"Origin": self.origin}, body=f"index={index}")

    def wait(self):
        """The exit status and standard output and error of a session that
        ends by itself (serve --patches once the chart is measured)."""
        out, err = self.process.communicate(timeout=DEADLINE_S)
        self.folder.cleanup()
        self.end_group()
        return self.process.returncode, out, err

    def stop(self):
        """Ctrl-C, as a person ends it; the exit status and standard error."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGINT)
        return self.ended()

    def ended(self):
        """The session's end awaited (killed past the deadline), its folder
        removed; the exit status and standard error."""
        try:
            _, err = self.process.communicate(timeout=DEADLINE_S)
        except subprocess.TimeoutExpired:
            self.process.kill()
            _, err = self.process.communicate()
        self.folder.cleanup()
        self.end_group()
        return self.process.returncode, err

    def end_group(self):
        """What the session left in its group (nothing, when it ended well)."""
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        if self.process in _RUNNING:
            _RUNNING.remove(self.process)


class EventReader:
    """The event stream as a page reads it: (name, id, data) one at a time."""

    def __init__(self, session, timeout=DEADLINE_S):
        self.connection = http.client.HTTPConnection("127.0.0.1", session.port, timeout=timeout)
        self.connection.request("GET", f"/events?token={session.token}", headers={"Host": f"127.0.0.1:{session.port}"})
        self.response = self.connection.getresponse()
        assert self.response.status == 200, self.response.status
        assert self.response.getheader("Content-Type").startswith("text/event-stream")

    def next(self):
        name, event_id, data = None, None, None
        while True:
            line = self.response.fp.readline()
            assert line, "the stream ended"
            line = line.decode().rstrip("\n")
            if not line:
                if data is not None:
                    return name, event_id, json.loads(data)
                continue
            field, _, value = line.partition(": ")
            if field == "event":
                name = value
            elif field == "id":
                event_id = int(value)
            elif field == "data":
                data = value

    def next_reading(self):
        while True:
            name, event_id, data = self.next()
            if name == "reading":
                return event_id, data

    def close(self):
        self.connection.close()
