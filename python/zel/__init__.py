"""Readings from one USB colorimeter through libzel, for Python.

Loads the library with ctypes (standard library only): from the path in the
environment variable ZEL_LIBRARY when it is set; else on Linux libzel.so.1
through the system's loader path, on Windows zel.dll from beside this package,
then from the folders on PATH, then from the system's folders. When none
loads, the first call raises LibraryNotFoundError. The six calls of the C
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

import contextlib
import ctypes
import functools
import math
import ntpath
import os
import sys
import threading
from dataclasses import dataclass
from typing import Any, Callable, Dict, Iterator, List, Mapping, NamedTuple, Tuple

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

LIBRARY_ENV = "ZEL_LIBRARY"
DEFAULT_LIBRARY = "libzel.so.1"
WINDOWS_LIBRARY = "zel.dll"

# The library's error codes, as zel.h defines them.
ZEL_OK = 0x00000000
ZEL_ERR_NOT_STARTED = 0x00010001
ZEL_ERR_INVALID_PARAMETER = 0x00010002
ZEL_ERR_WRITE_FAILED = 0x00010003
ZEL_ERR_READ_FAILED = 0x00010005
ZEL_ERR_CALIBRATION_NOT_SUPPORTED = 0x0001000A
ZEL_ERR_USB_INIT_FAILED = 0x00010011
ZEL_ERR_DEVICE_NOT_FOUND = 0x00010012
ZEL_ERR_CLAIM_FAILED = 0x00010013
ZEL_ERR_CONTROL_REQUEST_FAILED = 0x00010014
ZEL_ERR_CHECKSUM = 0x00010015
ZEL_ERR_ALREADY_STARTED = 0x00020001

_ERROR_NAMES: Dict[int, str] = {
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

    def __reduce__(self) -> Tuple[Any, ...]:
        # Rebuilt from what __init__ takes, so that copies and pickles (for
        # multiprocessing, for example) come back whole.
        return (type(self), (self.call, self.code, self.flag), self.__dict__)


class XYZ(NamedTuple):
    """One reading: CIE X, Y, Z in the instrument's units."""

    X: float
    Y: float
    Z: float


class XYZThousandths(NamedTuple):
    """One reading as the library hands it out: X, Y, Z in thousandths."""

    X: int
    Y: int
    Z: int


@dataclass(frozen=True)
class DeviceInfo:
    """What startup() learns about the instrument."""

    info_version: int  # always 0x0101
    model: int  # the model byte, 0 to 255
    id_text: bytes  # the eight identification bytes, as the instrument gave them


class _DeviceInfo(ctypes.Structure):
    _fields_ = [
        ("infoVersion", ctypes.c_uint16),
        ("model", ctypes.c_uint16),
        ("idText", ctypes.c_uint8 * _ID_TEXT_SIZE),
    ]


if ctypes.sizeof(_DeviceInfo) != 12:
    raise ImportError("DeviceInfo must be 12 bytes on this platform")


class LibraryNotFoundError(OSError):
    """libzel.so.1 (zel.dll on Windows) could not be loaded: it is not
    installed where the module looks, or ZEL_LIBRARY names no loadable
    library. An OSError, as ctypes raises it."""


_PACKAGE_DIR = os.path.dirname(os.path.abspath(__file__))


def _library_candidates(
    platform: str, environ: Mapping[str, str], package_dir: str, isfile: Callable[[str], bool]
) -> List[str]:
    """The names to load, in order: ZEL_LIBRARY alone when it is set; on
    Windows zel.dll beside the package, in each folder on PATH that has one,
    then the bare name for the system's folders; elsewhere libzel.so.1 for the
    loader's path."""
    explicit = environ.get(LIBRARY_ENV)
    if explicit:
        return [explicit]
    if platform != "win32":
        return [DEFAULT_LIBRARY]
    # Since Python 3.8 a bare name is not looked up on PATH: look there here.
    folders = [package_dir] + environ.get("PATH", "").split(ntpath.pathsep)
    candidates = []
    for folder in folders:
        folder = folder.strip().strip('"')
        if folder:
            path = ntpath.join(folder, WINDOWS_LIBRARY)
            if isfile(path) and path not in candidates:
                candidates.append(path)
    return candidates + [WINDOWS_LIBRARY]


def _load(platform: str, environ: Mapping[str, str], package_dir: str, isfile: Callable[[str], bool]) -> ctypes.CDLL:
    candidates = _library_candidates(platform, environ, package_dir, isfile)
    errors = []
    for path in candidates:
        try:
            return ctypes.CDLL(path)
        except OSError as error:
            errors.append(error)
    windows = platform == "win32"
    name = WINDOWS_LIBRARY if windows else DEFAULT_LIBRARY
    if environ.get(LIBRARY_ENV):
        where = f"{LIBRARY_ENV}={candidates[0]}"
    elif windows:
        where = f"{name} beside the package ({package_dir}), on PATH or in the system's folders"
    else:
        where = f"{name} on the loader's path"
    install = "zel.dll beside the package or on PATH" if windows else "cmake --install, then ldconfig for /usr/local"
    tried = "; ".join(f"{path}: {error}" for path, error in zip(candidates, errors))
    raise LibraryNotFoundError(
        f"libzel could not be loaded ({where}; {tried}). Install libzel ({install}), "
        f"or set {LIBRARY_ENV} to the path of {name}"
    ) from errors[-1]


# One library call at a time, and the read of its error right after it.
_lock = threading.RLock()


@functools.lru_cache(maxsize=None)
def _library() -> ctypes.CDLL:
    library = _load(sys.platform, os.environ, _PACKAGE_DIR, os.path.isfile)
    signatures = {
        "ZEL_Startup": (ctypes.c_uint8, [ctypes.POINTER(_DeviceInfo), ctypes.c_uint16]),
        "ZEL_Shutdown": (None, []),
        "ZEL_UseCalibration": (ctypes.c_uint8, [ctypes.c_int32]),
        "ZEL_GetXYZ": (
            ctypes.c_uint8,
            [ctypes.POINTER(ctypes.c_int32), ctypes.POINTER(ctypes.c_int32), ctypes.POINTER(ctypes.c_int32)],
        ),
        "ZEL_ReadAmbientLightLevel": (ctypes.c_uint8, [ctypes.POINTER(ctypes.c_uint16)]),
        "ZEL_GetDetailedError": (ctypes.c_uint32, [ctypes.POINTER(ctypes.c_uint8)]),
    }
    for name, (restype, argtypes) in signatures.items():
        function = getattr(library, name)
        function.restype = restype
        function.argtypes = argtypes
    return library


def _call(call: str, *args: Any) -> None:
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
    _call("ZEL_Startup", ctypes.byref(info), product_id)
    return DeviceInfo(info_version=info.infoVersion, model=info.model, id_text=bytes(info.idText))


def shutdown() -> None:
    """Marks the library stopped. Never fails."""
    with _lock:
        _library().ZEL_Shutdown()


@contextlib.contextmanager
def session(product_id: int) -> Iterator[DeviceInfo]:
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
    x, y, z = ctypes.c_int32(), ctypes.c_int32(), ctypes.c_int32()
    _call("ZEL_GetXYZ", ctypes.byref(x), ctypes.byref(y), ctypes.byref(z))
    return XYZThousandths(x.value, y.value, z.value)


def _from_thousandths(value: int) -> float:
    # The library's marker for "no value" must not pass for -2147483.648.
    if value == _INT32_MIN:
        return math.nan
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
    level = ctypes.c_uint16()
    _call("ZEL_ReadAmbientLightLevel", ctypes.byref(level))
    return level.value


def last_error() -> Tuple[int, int]:
    """(code, flag) of the last failure the library recorded; (0, 0) if none.

    A successful call leaves it in place, so it describes a call only when
    that call failed."""
    flag = ctypes.c_uint8()
    with _lock:
        code = _library().ZEL_GetDetailedError(ctypes.byref(flag))
    return code, flag.value
