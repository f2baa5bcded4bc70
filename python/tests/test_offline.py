"""What the module does without an instrument: its tables, its refusals
before the library is called, and the errors of a stopped library."""

import copy
import ctypes
import math
import os
import pickle
import pydoc
import re
import signal
import socket
import subprocess
import sys
import threading
import time

import pytest

import zel
from conftest import assert_raises_zel, setting
from zel.emulator import Emulator, EmulatorError, EmulatorTimeoutError


def header_codes():
    with open(setting("ZEL_HEADER"), encoding="ascii") as header:
        text = header.read()
    return {name: int(value, 16) for name, value in re.findall(r"#define\s+(ZEL_OK|ZEL_ERR_\w+)\s+(0x[0-9A-Fa-f]+)u?", text)}


def test_error_codes_match_the_header():
    codes = header_codes()
    assert len(codes) >= 12
    module_codes = {name: getattr(zel, name) for name in dir(zel) if name == "ZEL_OK" or name.startswith("ZEL_ERR_")}
    assert module_codes == codes
    for name, code in codes.items():
        assert zel.error_name(code) == name
    assert zel.error_name(0x12345678) == "unknown error 0x12345678"


def header_literals():
    """{name: the hex literal as zel.h writes it, without its u}."""
    with open(setting("ZEL_HEADER"), encoding="ascii") as header:
        text = header.read()
    return dict(re.findall(r"#define\s+(ZEL_OK|ZEL_ERR_\w+)\s+(0x[0-9A-Fa-f]+)u?", text))


def test_help_shows_each_error_code_in_hex_as_the_header_writes_it():
    text = pydoc.render_doc(zel, renderer=pydoc.plaintext)
    literals = header_literals()
    assert len(literals) >= 12
    for name, literal in literals.items():
        assert f"{name} = {literal}\n" in text
        assert f"{name} = {int(literal, 16)}\n" not in text


def test_an_error_code_is_an_int_that_shows_itself_in_hex():
    code = zel.ZEL_ERR_DEVICE_NOT_FOUND
    assert isinstance(code, int) and code == 0x10012 and hash(code) == hash(0x10012)
    assert repr(code) == "0x00010012"
    # Printed, formatted and pickled it is the number it always was.
    assert (str(code), f"{code}", f"0x{code:05X}") == ("65554", "65554", "0x10012")
    assert pickle.loads(pickle.dumps(code)) == code and repr(pickle.loads(pickle.dumps(code))) == "0x00010012"


def test_dir_shows_the_api_and_nothing_it_imported():
    result = run_python("import zel; print(' '.join(name for name in dir(zel) if not name.startswith('_')))")
    assert result.returncode == 0, result.stderr
    public = set(result.stdout.split())
    assert public == set(zel.__all__)
    # What docs/python.md and the docstrings use is in it.
    assert {"session", "get_xyz", "ZelError", "LibraryNotFoundError", "ZEL_ERR_DEVICE_NOT_FOUND"} <= public
    assert not public & {"os", "sys", "ctypes", "Dict", "Any", "NamedTuple", "dataclass", "threading"}
    assert all(hasattr(zel, name) for name in zel.__all__)


def test_the_package_has_the_librarys_version():
    # pyproject.toml takes the package's version from zel.__version__.
    assert zel.__version__ == setting("ZEL_TEST_VERSION")


def test_device_info_record_has_the_c_layout():
    record = zel._DeviceInfo
    assert ctypes.sizeof(record) == 12
    assert (record.infoVersion.offset, record.model.offset, record.idText.offset) == (0, 2, 4)


def run_python(code, **environment):
    return subprocess.run(
        [sys.executable, "-c", code],
        env={**os.environ, **environment},
        capture_output=True,
        text=True,
        check=False,
        timeout=60,
    )


def test_a_fresh_process_reports_no_error():
    result = run_python("import zel; print(zel.last_error())")
    assert result.returncode == 0, result.stderr
    assert result.stdout == "(0, 0)\n"


LOAD_AND_REPORT = """
import zel
try:
    zel.last_error()
except OSError as error:
    print(type(error).__name__)
    print(error)
"""


def test_a_missing_library_says_to_install_libzel_or_set_zel_library():
    result = run_python(LOAD_AND_REPORT, ZEL_LIBRARY="/nonexistent/libzel.so.1")
    assert result.returncode == 0, result.stderr
    kind, message = result.stdout.split("\n", 1)
    assert kind == "LibraryNotFoundError"
    assert "ZEL_LIBRARY=/nonexistent/libzel.so.1" in message
    assert "Install libzel" in message and "or set ZEL_LIBRARY to the path of libzel.so.1" in message


def test_without_zel_library_the_message_names_the_loaders_path():
    environment = {key: value for key, value in os.environ.items() if key not in ("ZEL_LIBRARY", "LD_LIBRARY_PATH")}
    result = subprocess.run(
        [sys.executable, "-c", LOAD_AND_REPORT], env=environment, capture_output=True, text=True, check=False, timeout=60
    )
    assert result.returncode == 0, result.stderr
    if result.stdout == "":
        pytest.skip("libzel.so.1 is installed on this machine's loader path")
    kind, message = result.stdout.split("\n", 1)
    assert kind == "LibraryNotFoundError"
    assert "libzel.so.1 on the loader's path" in message and "Install libzel" in message


class _FakeLibrary:
    """Stands in for libzel: ZEL_GetXYZ hands out fixed thousandths."""

    def __init__(self, thousandths):
        self.thousandths = thousandths

    def ZEL_GetXYZ(self, *outputs):
        for output, value in zip(outputs, self.thousandths):
            output._obj.value = value  # the c_int32 behind ctypes.byref()
        return 1


INT32_MIN = -(2**31)
INT32_MAX = 2**31 - 1
NAN = float("nan")

# thousandths as the library hands them out -> get_xyz()
READINGS = [
    ((95047, 99999, 108880), (95.047, 99.999, 108.88)),
    ((INT32_MIN, 0, 1500), (NAN, 0.0, 1.5)),
    ((-5, INT32_MIN, -1500), (-0.005, NAN, -1.5)),
    ((INT32_MIN, INT32_MIN, INT32_MIN), (NAN, NAN, NAN)),
    # Next to the marker, but real values.
    ((INT32_MIN + 1, INT32_MAX, -1), (-2147483.647, 2147483.647, -0.001)),
]


@pytest.mark.parametrize("thousandths,floats", READINGS)
def test_the_librarys_no_value_marker_is_nan_in_floats_only(monkeypatch, thousandths, floats):
    monkeypatch.setattr(zel, "_library", lambda: _FakeLibrary(thousandths))
    assert zel.get_xyz_thousandths() == thousandths
    got = zel.get_xyz()
    assert all(isinstance(value, float) for value in got)
    for value, wanted in zip(got, floats):
        if math.isnan(wanted):
            assert math.isnan(value), (got, floats)
        else:
            assert value == wanted, (got, floats)


REFUSED_ARGUMENTS = [
    (zel.startup, -1, ValueError),
    (zel.startup, 0x10000, ValueError),
    (zel.startup, 1.0, TypeError),
    (zel.startup, True, TypeError),
    (zel.startup, "1", TypeError),
    (zel.use_calibration, 2**31, ValueError),
    (zel.use_calibration, -(2**31) - 1, ValueError),
    (zel.use_calibration, None, TypeError),
]


@pytest.mark.parametrize("function,argument,exception", REFUSED_ARGUMENTS)
def test_arguments_that_do_not_fit_are_refused_before_the_call(function, argument, exception):
    before = zel.last_error()
    with pytest.raises(exception):
        function(argument)
    # Nothing reached the library: it recorded no new failure.
    assert zel.last_error() == before


@pytest.mark.parametrize(
    "call,function,args",
    [
        ("ZEL_GetXYZ", zel.get_xyz, ()),
        ("ZEL_GetXYZ", zel.get_xyz_thousandths, ()),
        ("ZEL_ReadAmbientLightLevel", zel.read_ambient, ()),
        ("ZEL_UseCalibration", zel.use_calibration, (1,)),
    ],
)
def test_a_stopped_library_raises_not_started(call, function, args):
    zel.shutdown()
    error = assert_raises_zel(call, zel.ZEL_ERR_NOT_STARTED, 0, function, *args)
    assert str(error) == f"{call} failed: ZEL_ERR_NOT_STARTED (0x00010001, flag 0)"


ERROR = zel.ZelError("ZEL_GetXYZ", zel.ZEL_ERR_READ_FAILED, 1)

# How a ZelError travels: copied, or pickled to another process (as
# multiprocessing and pytest-xdist do), at every pickle protocol.
ROUND_TRIPS = [("copy", copy.copy), ("deepcopy", copy.deepcopy)] + [
    (f"pickle protocol {protocol}", lambda error, protocol=protocol: pickle.loads(pickle.dumps(error, protocol)))
    for protocol in range(pickle.HIGHEST_PROTOCOL + 1)
]


@pytest.mark.parametrize("how,round_trip", ROUND_TRIPS, ids=[how for how, _ in ROUND_TRIPS])
def test_a_zel_error_comes_back_whole_from_a_copy_or_a_pickle(how, round_trip):
    again = round_trip(ERROR)
    assert type(again) is zel.ZelError
    assert (again.call, again.code, again.name, again.flag) == ("ZEL_GetXYZ", zel.ZEL_ERR_READ_FAILED, "ZEL_ERR_READ_FAILED", 1)
    assert str(again) == str(ERROR) == "ZEL_GetXYZ failed: ZEL_ERR_READ_FAILED (0x00010005, flag 1)"


def test_a_reading_from_the_fake_library_has_named_fields(monkeypatch):
    monkeypatch.setattr(zel, "_library", lambda: _FakeLibrary((1500, -2, 3)))
    assert zel.get_xyz_thousandths() == zel.XYZThousandths(X=1500, Y=-2, Z=3)
    assert zel.get_xyz() == zel.XYZ(X=1.5, Y=-0.002, Z=0.003)
    assert zel.get_xyz().Y == -0.002


class _GateLibrary:
    """Stands in for libzel and records whether two calls were ever inside
    it at once; a failed call records an error that a call from another
    thread would overwrite."""

    def __init__(self):
        self.inside = 0
        self.overlapped = False
        self.code = zel.ZEL_OK
        self.guard = threading.Lock()

    def _enter(self, code):
        with self.guard:
            self.inside += 1
            self.overlapped |= self.inside > 1
        time.sleep(0.0005)  # long enough that an unserialised caller gets in
        self.code = code
        with self.guard:
            self.inside -= 1

    def ZEL_ReadAmbientLightLevel(self, level):
        self._enter(zel.ZEL_ERR_READ_FAILED)
        return 0

    def ZEL_UseCalibration(self, index):
        self._enter(zel.ZEL_OK)
        return 1

    def ZEL_GetDetailedError(self, flag):
        with self.guard:
            self.overlapped |= self.inside > 0
        flag._obj.value = 1
        return self.code


def test_calls_from_two_threads_never_overlap_and_each_failure_reports_its_own_code(monkeypatch):
    library = _GateLibrary()
    monkeypatch.setattr(zel, "_library", lambda: library)
    codes = []

    def failing_reads():
        for _ in range(100):
            with pytest.raises(zel.ZelError) as caught:
                zel.read_ambient()
            codes.append(caught.value.code)

    def good_calls():
        for _ in range(100):
            zel.use_calibration(0)

    threads = [threading.Thread(target=failing_reads), threading.Thread(target=good_calls)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(timeout=60)
    assert not library.overlapped
    assert codes == [zel.ZEL_ERR_READ_FAILED] * 100


def test_an_emulator_that_does_not_answer_raises_the_emulators_time_out(tmp_path):
    path = str(tmp_path / "control")
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as silent:
        silent.bind(path)
        silent.listen(1)
        with Emulator(path, timeout=0.2) as emulator:
            with pytest.raises(EmulatorTimeoutError, match="no answer to 'plug' within 0.2 s") as caught:
                emulator.plug()
    # Callers that catch the emulator's errors, or a time-out, both see it.
    assert isinstance(caught.value, EmulatorError) and isinstance(caught.value, TimeoutError)


def test_a_connection_the_channel_closed_for_idleness_is_made_anew(tmp_path):
    """The channel closes a connection idle for a minute, saying so; the
    next command goes on a new connection instead of failing."""
    path = str(tmp_path / "control")
    received = []
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as channel:
        channel.bind(path)
        channel.listen(2)

        def serve():
            first, _ = channel.accept()
            first.sendall(b"error: idle for too long, closed\n")
            first.close()
            second, _ = channel.accept()
            with second:
                received.append(second.recv(4096))
                second.sendall(b"ok\n")

        server = threading.Thread(target=serve)
        server.start()
        with Emulator(path, timeout=5) as emulator:
            # Until the idle notice has arrived the old connection is open.
            for _ in range(100):
                if emulator._socket.recv(64, socket.MSG_PEEK):
                    break
            emulator.unplug()
        server.join(timeout=10)
    assert received == [b"unplug\n"]


def test_a_channel_served_by_another_user_is_refused(tmp_path):
    """Another user who made the path first would read the commands and
    answer "ok" to every one: the client asks the socket who serves it."""
    if os.geteuid() != 0:
        pytest.skip("serving as another user needs root")
    path = str(tmp_path / "control")
    other = 65534
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    listener.bind(path)
    ready, told = os.pipe()
    child = os.fork()
    if child == 0:
        try:
            # The peer's user is the one that listens.
            signal.alarm(20)
            os.setgid(other)
            os.setuid(other)
            listener.listen(1)
            os.write(told, b"!")
            connection, _ = listener.accept()
            connection.recv(4096)
            connection.sendall(b"ok\n")
        finally:
            os._exit(0)
    try:
        listener.close()
        os.close(told)
        assert os.read(ready, 1) == b"!"
        with pytest.raises(EmulatorError, match=f"served by user {other}, not by you"):
            with Emulator(path, timeout=5) as emulator:
                emulator.plug()
    finally:
        os.close(ready)
        os.kill(child, signal.SIGKILL)
        os.waitpid(child, 0)


def endless_answer(connection):
    """Twice the longest answer, without a newline."""
    connection.recv(4096)
    connection.sendall(b"x" * 8192)


def trickled_answer(connection):
    """One byte at a time, each well within the connection's time-out,
    and never a newline (for ten seconds at most)."""
    connection.recv(4096)
    for _ in range(100):
        try:
            connection.sendall(b"o")
        except OSError:
            return
        time.sleep(0.1)


@pytest.mark.parametrize("serve, raised, message", [
    (endless_answer, EmulatorError, "longer than 4096 bytes"),
    (trickled_answer, EmulatorTimeoutError, "no answer to 'plug' within 1 s"),
], ids=["endless", "trickled"])
def test_an_answer_is_bounded_in_bytes_and_in_time(tmp_path, serve, raised, message):
    path = str(tmp_path / "control")
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as channel:
        channel.bind(path)
        channel.listen(1)

        def accept_and_serve():
            connection, _ = channel.accept()
            with connection:
                serve(connection)

        server = threading.Thread(target=accept_and_serve)
        server.start()
        try:
            with Emulator(path, timeout=1) as emulator:
                with pytest.raises(raised, match=message):
                    emulator.plug()
        finally:
            server.join(timeout=20)
