"""Readings from one USB colorimeter through libzel, for Python.

Loads the library with ctypes (standard library only): from the absolute path
in the environment variable ZEL_LIBRARY when it is set; else on Linux
libzel.so.1 through the system's loader path, on Windows zel.dll from beside
this package, then through the system's safe search (Python's own folder,
System32, folders added with os.add_dll_directory()), never from PATH or the
current folder. When none loads, the first call raises LibraryNotFoundError. The six calls of the C
interface appear in Python form; a call that fails raises ZelError with the
library's code, its name and the flag.

Under zel-emulate with its default instrument (zel-emulate --product-id
0x0001 -- python3 ...):

    >>> import zel
    >>> with zel.session(0x0001) as info:
    ...     print(info.model, info.id_text)
    ...     xyz = zel.get_xyz()
    ...     print(xyz)
    ...     print(xyz.Y)
    ...     print(zel.read_ambient())
    11 b'EMULATED'
    XYZ(X=95.043, Y=99.999, Z=108.888)
    99.999
    1234

Like the library, the module keeps one state per process. Threads may share
it: each library call, with the read of its error when it fails, runs under
one lock, so calls from several threads take turns.
"""

# Imported under private names: dir(zel) and help(zel) show the API alone.
import collections.abc as _abc
import contextlib as _contextlib
import ctypes as _ctypes
import dataclasses as _dataclasses
import functools as _functools
import math as _math
import ntpath as _ntpath
import os as _os
import posixpath as _posixpath
import sys as _sys
import threading as _threading
import typing as _typing

__version__ = "1.0.0"

__all__ = [
    "DeviceInfo",
    "LibraryNotFoundError",
    "XYZ",
    "XYZThousandths",
    "ZelError",
    "error_name",
    "get_xyz",
    "get_xyz_thousandths",
    "last_error",
    "read_ambient",
    "session",
    "shutdown",
    "startup",
    "use_calibration",
]

_LIBRARY_ENV = "ZEL_LIBRARY"
_DEFAULT_LIBRARY = "libzel.so.1"
_WINDOWS_LIBRARY = "zel.dll"


class _ErrorCode(int):
    """An error code of zel.h: an int whose repr is hex, as zel.h writes it
    (so help(zel) shows ZEL_ERR_DEVICE_NOT_FOUND = 0x00010012); str() and
    arithmetic stay those of an int."""

    def __repr__(self) -> str:
        return f"0x{int(self):08X}"

    def __str__(self) -> str:
        return int.__repr__(self)


# The library's error codes, as zel.h defines them.
ZEL_OK = _ErrorCode(0x00000000)
ZEL_ERR_NOT_STARTED = _ErrorCode(0x00010001)
ZEL_ERR_INVALID_PARAMETER = _ErrorCode(0x00010002)
ZEL_ERR_WRITE_FAILED = _ErrorCode(0x00010003)
ZEL_ERR_READ_FAILED = _ErrorCode(0x00010005)
ZEL_ERR_CALIBRATION_NOT_SUPPORTED = _ErrorCode(0x0001000A)
ZEL_ERR_USB_INIT_FAILED = _ErrorCode(0x00010011)
ZEL_ERR_DEVICE_NOT_FOUND = _ErrorCode(0x00010012)
ZEL_ERR_CLAIM_FAILED = _ErrorCode(0x00010013)
ZEL_ERR_CONTROL_REQUEST_FAILED = _ErrorCode(0x00010014)
ZEL_ERR_CHECKSUM = _ErrorCode(0x00010015)
ZEL_ERR_ALREADY_STARTED = _ErrorCode(0x00020001)

_ERROR_NAMES = {
    value: name for name, value in globals().items() if name == "ZEL_OK" or name.startswith("ZEL_ERR_")
}

__all__ += sorted(_ERROR_NAMES.values())

_THOUSANDTHS = 1000
_ID_TEXT_SIZE = 8
_MAX_PRODUCT_ID = 0xFFFF
_INT32_MIN = -(2**31)
_INT32_MAX = 2**31 - 1


def error_name(code: int) -> str:
    """The zel.h name of an error code, or 'unknown error 0x...'."""
    return _ERROR_NAMES.get(code, f"unknown error 0x{code:08X}")


class ZelError(Exception):
    """A call of the library returned failure.

    code: the library's error code (see the ZEL_ERR_ constants)
    name: its name, e.g. "ZEL_ERR_DEVICE_NOT_FOUND"
    flag: the flag byte the library recorded with it (0 or 1)
    call: the C call that failed
    """

    def __init__(self, call: str, code: int, flag: int) -> None:
        self.call = call
        self.code = code
        self.name = error_name(code)
        self.flag = flag
        super().__init__(f"{call} failed: {self.name} (0x{code:08X}, flag {flag})")

    def __reduce__(self) -> tuple[_typing.Any, ...]:
        # Rebuilt from what __init__ takes, so that copies and pickles (for
        # multiprocessing, for example) come back whole.
        return (type(self), (self.call, self.code, self.flag), self.__dict__)


class XYZ(_typing.NamedTuple):
    """One reading: CIE X, Y, Z in the instrument's units."""

    X: float
    Y: float
    Z: float


class XYZThousandths(_typing.NamedTuple):
    """One reading as the library hands it out: X, Y, Z in thousandths."""

    X: int
    Y: int
    Z: int


@_dataclasses.dataclass(frozen=True)
class DeviceInfo:
    """What startup() learns about the instrument."""

    info_version: int  # always 0x0101
    model: int  # the model byte, 0 to 255
    id_text: bytes  # the eight identification bytes, as the instrument gave them


class _DeviceInfo(_ctypes.Structure):
    _fields_ = [
        ("infoVersion", _ctypes.c_uint16),
        ("model", _ctypes.c_uint16),
        ("idText", _ctypes.c_uint8 * _ID_TEXT_SIZE),
    ]


if _ctypes.sizeof(_DeviceInfo) != 12:
    raise ImportError("DeviceInfo must be 12 bytes on this platform")


class LibraryNotFoundError(OSError):
    """libzel.so.1 (zel.dll on Windows) could not be loaded: it is not
    installed where the module looks, or ZEL_LIBRARY names no loadable
    library. An OSError, as ctypes raises it."""


_PACKAGE_DIR = _os.path.dirname(_os.path.abspath(__file__))

# LoadLibraryExW's search flags (libloaderapi.h). The default folders are the
# Python program's own, System32 and those added with os.add_dll_directory();
# never the current folder or PATH. A DLL loaded by its full path also finds
# the DLLs it needs (libusb-1.0.dll) in its own folder.
_LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR = 0x00000100
_LOAD_LIBRARY_SEARCH_DEFAULT_DIRS = 0x00001000
_FULL_PATH_SEARCH = _LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | _LOAD_LIBRARY_SEARCH_DEFAULT_DIRS


class _Candidate(_typing.NamedTuple):
    """One library to try: its path or name, and the LoadLibraryExW flags
    to load it with (None off Windows)."""

    path: str
    winmode: int | None


def _is_absolute(platform: str, path: str) -> bool:
    """Whether `path` names one place whatever the current folder is: on
    Windows a drive or share and a root (C:\\zel, \\\\server\\share\\zel; not
    C:zel nor \\zel, which depend on the current drive and folder)."""
    if platform == "win32":
        drive, rest = _ntpath.splitdrive(path)
        return bool(drive) and rest[:1] in ("\\", "/")
    return _posixpath.isabs(path)


def _library_candidates(
    platform: str, environ: _abc.Mapping[str, str], package_dir: str, isfile: _abc.Callable[[str], bool]
) -> list[_Candidate]:
    """The libraries to try, in order: ZEL_LIBRARY alone when it is set (it
    must be an absolute path); else on Windows zel.dll beside the package,
    then zel.dll through the system's safe search; elsewhere libzel.so.1
    through the loader's path. Neither PATH nor the current folder is ever
    searched: a zel.dll planted there would run in this process. Raises
    LibraryNotFoundError for a relative ZEL_LIBRARY."""
    windows = platform == "win32"
    explicit = environ.get(_LIBRARY_ENV)
    if explicit:
        if not _is_absolute(platform, explicit):
            raise LibraryNotFoundError(
                f"{_LIBRARY_ENV}={explicit} is not an absolute path, and a relative one would be "
                f"looked for from the current folder: set {_LIBRARY_ENV} to the full path of "
                f"{_WINDOWS_LIBRARY if windows else _DEFAULT_LIBRARY}"
            )
        if windows:
            return [_Candidate(_ntpath.normpath(explicit), _FULL_PATH_SEARCH)]
        return [_Candidate(explicit, None)]
    if not windows:
        return [_Candidate(_DEFAULT_LIBRARY, None)]
    candidates = []
    beside = _ntpath.normpath(_ntpath.join(package_dir, _WINDOWS_LIBRARY))
    if _is_absolute(platform, package_dir) and isfile(beside):
        candidates.append(_Candidate(beside, _FULL_PATH_SEARCH))
    return candidates + [_Candidate(_WINDOWS_LIBRARY, _LOAD_LIBRARY_SEARCH_DEFAULT_DIRS)]


def _load(
    platform: str, environ: _abc.Mapping[str, str], package_dir: str, isfile: _abc.Callable[[str], bool]
) -> _ctypes.CDLL:
    candidates = _library_candidates(platform, environ, package_dir, isfile)
    errors = []
    for candidate in candidates:
        try:
            return _ctypes.CDLL(candidate.path, winmode=candidate.winmode)
        except OSError as error:
            errors.append(error)
    windows = platform == "win32"
    name = _WINDOWS_LIBRARY if windows else _DEFAULT_LIBRARY
    if environ.get(_LIBRARY_ENV):
        where = f"{_LIBRARY_ENV}={candidates[0].path}"
    elif windows:
        where = (
            f"{name} beside the package ({package_dir}), then in the system's safe folders "
            "(Python's own, System32, those added with os.add_dll_directory())"
        )
    else:
        where = f"{name} on the loader's path"
    if windows:
        install = "zel.dll beside the package, or os.add_dll_directory() with its folder before the first call"
    else:
        install = "cmake --install, then ldconfig for /usr/local"
    tried = "; ".join(f"{candidate.path}: {error}" for candidate, error in zip(candidates, errors))
    raise LibraryNotFoundError(
        f"libzel could not be loaded ({where}; {tried}). Install libzel ({install}), "
        f"or set {_LIBRARY_ENV} to the path of {name}"
    ) from errors[-1]


# One library call at a time, and the read of its error right after it.
_lock = _threading.RLock()


@_functools.lru_cache(maxsize=None)
def _library() -> _ctypes.CDLL:
    library = _load(_sys.platform, _os.environ, _PACKAGE_DIR, _os.path.isfile)
    signatures = {
        "ZEL_Startup": (_ctypes.c_uint8, [_ctypes.POINTER(_DeviceInfo), _ctypes.c_uint16]),
        "ZEL_Shutdown": (None, []),
        "ZEL_UseCalibration": (_ctypes.c_uint8, [_ctypes.c_int32]),
        "ZEL_GetXYZ": (
            _ctypes.c_uint8,
            [_ctypes.POINTER(_ctypes.c_int32), _ctypes.POINTER(_ctypes.c_int32), _ctypes.POINTER(_ctypes.c_int32)],
        ),
        "ZEL_ReadAmbientLightLevel": (_ctypes.c_uint8, [_ctypes.POINTER(_ctypes.c_uint16)]),
        "ZEL_GetDetailedError": (_ctypes.c_uint32, [_ctypes.POINTER(_ctypes.c_uint8)]),
    }
    for name, (restype, argtypes) in signatures.items():
        function = getattr(library, name)
        function.restype = restype
        function.argtypes = argtypes
    return library


def _call(call: str, *args: _typing.Any) -> None:
    """Calls the library's function `call`; raises ZelError with the error
    it recorded when it returns failure."""
    with _lock:
        if getattr(_library(), call)(*args) == 0:
            code, flag = last_error()
            raise ZelError(call, code, flag)


def _require_int(name: str, value: object, low: int, high: int) -> None:
    # ctypes would silently keep the low bits of a value that does not fit.
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError(f"{name} must be an int, not {type(value).__name__}")
    if not low <= value <= high:
        raise ValueError(f"{name} must lie from {low} to {high}, not {value}")


def startup(product_id: int) -> DeviceInfo:
    """Starts the library for the instrument with this USB product ID.

    Returns a DeviceInfo; raises ZelError (for example ZEL_ERR_DEVICE_NOT_FOUND
    or ZEL_ERR_ALREADY_STARTED) when the library does not start.
    """
    _require_int("product_id", product_id, 0, _MAX_PRODUCT_ID)
    info = _DeviceInfo()
    _call("ZEL_Startup", _ctypes.byref(info), product_id)
    return DeviceInfo(info_version=info.infoVersion, model=info.model, id_text=bytes(info.idText))


def shutdown() -> None:
    """Marks the library stopped. Never fails."""
    with _lock:
        _library().ZEL_Shutdown()


@_contextlib.contextmanager
def session(product_id: int) -> _abc.Iterator[DeviceInfo]:
    """startup(product_id) for a with block, and shutdown() when the block
    ends, however it ends:

        with zel.session(0x0001) as info:
            print(info.model, zel.get_xyz().Y)

    A start that fails raises ZelError and shuts nothing down (so a library
    that was started already stays started)."""
    info = startup(product_id)
    try:
        yield info
    finally:
        shutdown()


def use_calibration(index: int) -> None:
    """Chooses the calibration record (0 to 3) that readings use.

    The library stores any 32-bit index and refuses one outside 0 to 3 at the
    next reading. Raises ZelError when the library is not started or the
    instrument's model has no calibration choice.
    """
    _require_int("index", index, _INT32_MIN, _INT32_MAX)
    _call("ZEL_UseCalibration", index)


def get_xyz_thousandths() -> XYZThousandths:
    """One measurement: X, Y, Z as the library hands them out, integers in
    thousandths (truncated toward zero); -2147483648 stands for a value that
    is not a number or does not fit. A named tuple (reading.X, or x, y, z =
    reading). Raises ZelError on failure."""
    x, y, z = _ctypes.c_int32(), _ctypes.c_int32(), _ctypes.c_int32()
    _call("ZEL_GetXYZ", _ctypes.byref(x), _ctypes.byref(y), _ctypes.byref(z))
    return XYZThousandths(x.value, y.value, z.value)


def _from_thousandths(value: int) -> float:
    # The library's marker for "no value" must not pass for -2147483.648.
    if value == _INT32_MIN:
        return _math.nan
    return value / _THOUSANDTHS


def get_xyz() -> XYZ:
    """One measurement: X, Y, Z as floats in the instrument's units (the
    library's thousandths divided by 1000); nan where the library has no
    value (not a number, or outside the 32-bit range). A named tuple
    (reading.X, or x, y, z = reading). Raises ZelError on failure."""
    x, y, z = get_xyz_thousandths()
    return XYZ(_from_thousandths(x), _from_thousandths(y), _from_thousandths(z))


def read_ambient() -> int:
    """The ambient-light level, 0 to 65535 (no unit). Raises ZelError on failure."""
    level = _ctypes.c_uint16()
    _call("ZEL_ReadAmbientLightLevel", _ctypes.byref(level))
    return level.value


def last_error() -> tuple[int, int]:
    """(code, flag) of the last failure the library recorded; (0, 0) if none.

    A successful call leaves it in place, so it describes a call only when
    that call failed."""
    flag = _ctypes.c_uint8()
    with _lock:
        code = _library().ZEL_GetDetailedError(_ctypes.byref(flag))
    return code, flag.value
