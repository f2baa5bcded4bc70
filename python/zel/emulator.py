"""Changes what zel-emulate's instrument sees while a program runs under it.

zel-emulate opens a control channel (a Unix socket) and names it in the
environment variable ZEL_EMULATE_CONTROL of the program it runs. This module
talks to it with the standard library only:

    from zel.emulator import Emulator
    with Emulator() as emulator:
        emulator.xyz(41.24, 21.26, 1.93)   # the next reading shows sRGB red
        emulator.fault("stall:measure:1:1")
        emulator.unplug()
        emulator.plug()

Each method sends one command and returns once the instrument shows it; a
command that the emulator refuses (a colour out of range, a fault it cannot
read) raises EmulatorError with the emulator's reason and changes nothing.
An emulator that does not answer within the connection's time-out raises
EmulatorTimeoutError, an EmulatorError and a TimeoutError.

Only a channel served by this user is talked to: on Linux the socket's
peer must run as this user (another user who made the path first could
read the commands and answer "ok" to each). An answer is one line of at
most 4096 bytes, whole within the time-out; anything longer or slower is
an EmulatorError.
"""

from __future__ import annotations

import os
import socket
import struct
import sys
import time
from types import TracebackType
from typing import Optional, Type, Union

__all__ = ["CONTROL_ENV", "Emulator", "EmulatorError", "EmulatorTimeoutError"]

CONTROL_ENV = "ZEL_EMULATE_CONTROL"

# The longest answer line taken from the channel, as zel-emulate control's.
_LONGEST_ANSWER = 4096
# struct ucred: pid, uid and gid.
_UCRED = struct.Struct("3i")


class EmulatorError(Exception):
    """The emulator refused a command, or there is no emulator to ask."""


class EmulatorTimeoutError(EmulatorError, TimeoutError):
    """The emulator did not answer a command within the connection's
    time-out."""


def _decimal(value: float) -> str:
    text = repr(float(value))
    if text in ("inf", "-inf", "nan"):
        raise ValueError(f"{value!r} is not a finite number")
    return text


def _whole(value: int, largest: int) -> str:
    if isinstance(value, bool) or not isinstance(value, int) or not 0 <= value <= largest:
        raise ValueError(f"{value!r} is not a whole number from 0 to {largest}")
    return str(value)


class Emulator:
    """One connection to the control channel of the zel-emulate that runs
    this program (or of the socket at `path`)."""

    def __init__(self, path: Optional[str] = None, timeout: float = 30.0) -> None:
        if path is None:
            path = os.environ.get(CONTROL_ENV)
        if not path:
            raise EmulatorError(f"{CONTROL_ENV} is not set: run this under zel-emulate -- COMMAND")
        self._path = path
        self._timeout = timeout
        self._socket = self._connect()
        self._buffered = b""

    def _connect(self) -> socket.socket:
        connection = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        connection.settimeout(self._timeout)
        try:
            connection.connect(self._path)
        except OSError as error:
            connection.close()
            raise EmulatorError(f"cannot reach the control channel {self._path}: {error}") from error
        try:
            self._check_peer(connection)
        except EmulatorError:
            connection.close()
            raise
        return connection

    def _check_peer(self, connection: socket.socket) -> None:
        """The channel's server must run as this user."""
        if not sys.platform.startswith("linux"):
            return
        try:
            _, uid, _ = _UCRED.unpack(connection.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED, _UCRED.size))
        except OSError as error:
            raise EmulatorError(f"cannot tell who serves {self._path}: {error}") from error
        if uid != os.geteuid():
            raise EmulatorError(
                f"{self._path} is served by user {uid}, not by you ({os.geteuid()}); refusing to talk to it")

    def _reconnect_if_closed(self) -> None:
        """The channel closes a connection that has been idle for a minute,
        saying so first. Nothing was sent on it since, so a new connection
        loses nothing: a test may keep one Emulator however long it runs."""
        if self._buffered:
            return
        self._socket.setblocking(False)
        try:
            pending = self._socket.recv(4096, socket.MSG_PEEK)
        except (BlockingIOError, InterruptedError):
            return
        except OSError:
            pending = b""
        finally:
            self._socket.settimeout(self._timeout)
        if pending == b"" or pending.startswith(b"error: idle"):
            self._socket.close()
            self._socket = self._connect()

    def send(self, line: str) -> None:
        """Sends one command line; raises EmulatorError when the answer is
        not "ok"."""
        if "\n" in line or "\r" in line:
            raise ValueError("a command is one line")
        self._reconnect_if_closed()
        try:
            self._socket.sendall(line.encode("utf-8") + b"\n")
            self._read_answer(line)
        except socket.timeout as error:
            raise EmulatorTimeoutError(f"no answer to {line!r} within {self._timeout} s") from error
        answer, _, self._buffered = self._buffered.partition(b"\n")
        text = answer.decode("utf-8", "replace")
        if text != "ok":
            raise EmulatorError(text[len("error: "):] if text.startswith("error: ") else text)

    def _read_answer(self, line: str) -> None:
        """Until a whole answer line is buffered, within the time-out in
        all (each byte coming in time is not enough) and the longest line."""
        deadline = time.monotonic() + self._timeout
        while b"\n" not in self._buffered[:_LONGEST_ANSWER + 1]:
            if len(self._buffered) > _LONGEST_ANSWER:
                raise EmulatorError(f"the answer to {line!r} is longer than {_LONGEST_ANSWER} bytes")
            left = deadline - time.monotonic()
            if left <= 0:
                raise socket.timeout()
            self._socket.settimeout(left)
            try:
                chunk = self._socket.recv(4096)
            finally:
                self._socket.settimeout(self._timeout)
            if not chunk:
                raise EmulatorError(f"the control channel closed before answering {line!r}")
            self._buffered += chunk

    def xyz(self, x: float, y: float, z: float) -> None:
        """The colour to measure, CIE X, Y, Z in cd/m2."""
        self.send(f"xyz {_decimal(x)},{_decimal(y)},{_decimal(z)}")

    def counts(self, c0: int, c1: int, c2: int, c3: int) -> None:
        """Fixed raw counts, 0 to 65535, in place of a colour."""
        self.send("counts " + ",".join(_whole(c, 0xFFFF) for c in (c0, c1, c2, c3)))

    def ambient(self, level: int) -> None:
        """The ambient-light value, 0 to 65535."""
        self.send(f"ambient {_whole(level, 0xFFFF)}")

    def fault(self, text: str) -> None:
        """One more fault, written as zel-emulate's --fault takes it; its
        FROM counts from now."""
        self.send(f"fault {text}")

    def clear_faults(self) -> None:
        self.send("clear-faults")

    def unplug(self) -> None:
        """Takes the instrument off the bus, as pulling its cable would."""
        self.send("unplug")

    def plug(self) -> None:
        """Puts the instrument back, as a freshly plugged device."""
        self.send("plug")

    def calibration(self, path: "Union[str, os.PathLike[str]]") -> None:
        """With zel-emulate --display: the display's graphics card loads the
        curves of `path` (a .cal, or a profile with a vcgt tag), for the
        colour shown now and every one after; a file without curves raises
        EmulatorError and leaves the curves in use. A relative path is
        taken from this program's folder."""
        self.send(f"calibration {os.path.abspath(os.fspath(path))}")

    def calibration_off(self) -> None:
        """With zel-emulate --display: no curves any more."""
        self.send("calibration off")

    def close(self) -> None:
        self._socket.close()

    def __enter__(self) -> "Emulator":
        return self

    def __exit__(
        self,
        kind: Optional[Type[BaseException]],
        value: Optional[BaseException],
        traceback: Optional[TracebackType],
    ) -> None:
        self.close()
