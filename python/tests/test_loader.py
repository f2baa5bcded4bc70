"""Where the module looks for the library, on Linux and on Windows: the
search is a plain function of the platform, the environment and the files
that exist, so both platforms are tested here. Neither PATH nor the current
folder is ever searched."""

import ctypes
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tomllib

import pytest

import zel

PACKAGE = r"C:\Python\Lib\site-packages\zel"
BESIDE = PACKAGE + r"\zel.dll"
ON_PATH = r"D:\libzel\bin\zel.dll"

# The LoadLibraryExW flags: the safe search alone for a bare name; for a full
# path also the DLL's own folder, where libusb-1.0.dll sits beside it.
SAFE = 0x00001000
FULL = 0x00001000 | 0x00000100
# The system's safe search, last whenever nothing else loads.
SYSTEM = ("zel.dll", SAFE)


def every_file_exists(path):
    return True


# platform, environment, the files that exist -> (name, flags) tried, in order
CANDIDATES = [
    ("linux", {}, set(), [("libzel.so.1", None)]),
    ("linux", {"ZEL_LIBRARY": "/opt/zel/libzel.so.1"}, set(), [("/opt/zel/libzel.so.1", None)]),
    ("linux", {"ZEL_LIBRARY": "", "PATH": "/usr/bin"}, set(), [("libzel.so.1", None)]),
    # A relative folder on the loader's side is the loader's business; the
    # module never looks in the current folder itself.
    ("linux", {"PATH": ".:bin"}, every_file_exists, [("libzel.so.1", None)]),
    # ZEL_LIBRARY first, and alone.
    ("win32", {"ZEL_LIBRARY": r"E:\zel.dll", "PATH": r"D:\libzel\bin"}, {BESIDE, ON_PATH}, [(r"E:\zel.dll", FULL)]),
    ("win32", {"ZEL_LIBRARY": "E:/libzel/zel.dll"}, set(), [(r"E:\libzel\zel.dll", FULL)]),
    ("win32", {"ZEL_LIBRARY": r"\\server\share\zel.dll"}, set(), [(r"\\server\share\zel.dll", FULL)]),
    ("win32", {"ZEL_LIBRARY": "", "PATH": r"D:\libzel\bin"}, {BESIDE}, [(BESIDE, FULL), SYSTEM]),
    # Beside the package, then the safe search; PATH is never searched.
    ("win32", {"PATH": r"D:\libzel\bin"}, {BESIDE, ON_PATH}, [(BESIDE, FULL), SYSTEM]),
    ("win32", {"PATH": r"D:\libzel\bin"}, {ON_PATH}, [SYSTEM]),
    ("win32", {"PATH": PACKAGE}, {BESIDE}, [(BESIDE, FULL), SYSTEM]),
    ("win32", {"PATH": r"C:\Windows"}, set(), [SYSTEM]),
    ("win32", {}, set(), [SYSTEM]),
    # Relative entries, '.', empty ones and quoted ones: a zel.dll there
    # (in the current folder, say) is never loaded.
    ("win32", {"PATH": r".;;bin;..\libzel;"}, every_file_exists, [(BESIDE, FULL), SYSTEM]),
    ("win32", {"PATH": 'C:\\Windows; "." ;D:\\libzel\\bin\\'}, {ON_PATH, r".\zel.dll", "zel.dll"}, [SYSTEM]),
]


def files_exist(files):
    return files if callable(files) else files.__contains__


@pytest.mark.parametrize("platform,environment,files,wanted", CANDIDATES)
def test_the_library_is_looked_for_where_the_platform_keeps_it(platform, environment, files, wanted):
    assert zel._library_candidates(platform, environment, PACKAGE, files_exist(files)) == wanted


# A package folder that is not absolute (a relative sys.path entry) is not
# searched either: it would depend on the current folder.
@pytest.mark.parametrize("package", ["zel", r"site-packages\zel", r"C:site-packages\zel", r"\Python\zel"])
def test_a_package_folder_that_is_not_absolute_is_not_searched(package):
    assert zel._library_candidates("win32", {}, package, every_file_exists) == [SYSTEM]


# platform, a ZEL_LIBRARY that depends on the current folder (or drive)
RELATIVE_ZEL_LIBRARY = [
    ("linux", "libzel.so.1"),
    ("linux", "./libzel.so.1"),
    ("linux", "build/libzel.so.1"),
    ("win32", "zel.dll"),
    ("win32", r".\zel.dll"),
    ("win32", r"bin\zel.dll"),
    ("win32", "C:zel.dll"),
    ("win32", r"\libzel\zel.dll"),
]


@pytest.mark.parametrize("platform,path", RELATIVE_ZEL_LIBRARY)
def test_a_relative_zel_library_is_refused(platform, path):
    with pytest.raises(zel.LibraryNotFoundError, match="is not an absolute path") as caught:
        zel._library_candidates(platform, {"ZEL_LIBRARY": path}, PACKAGE, every_file_exists)
    assert f"ZEL_LIBRARY={path} " in str(caught.value)


class _Loader:
    """Stands in for ctypes.CDLL: loads only the names in `loadable`, and
    records each name with the flags it was asked to load it with."""

    def __init__(self, loadable):
        self.loadable = loadable
        self.tried = []

    def __call__(self, name, winmode=None):
        self.tried.append((name, winmode))
        if name not in self.loadable:
            raise OSError(f"cannot load {name}")
        return name


def test_without_one_beside_the_package_the_safe_search_loads_it(monkeypatch):
    loader = _Loader({"zel.dll"})
    monkeypatch.setattr(ctypes, "CDLL", loader)
    assert zel._load("win32", {"PATH": r"D:\libzel\bin"}, PACKAGE, {ON_PATH}.__contains__) == "zel.dll"
    assert loader.tried == [SYSTEM]


def test_a_dll_that_fails_to_load_lets_the_next_one_try(monkeypatch):
    loader = _Loader({"zel.dll"})
    monkeypatch.setattr(ctypes, "CDLL", loader)
    assert zel._load("win32", {"PATH": r"D:\libzel\bin"}, PACKAGE, {BESIDE, ON_PATH}.__contains__) == "zel.dll"
    assert loader.tried == [(BESIDE, FULL), SYSTEM]


def test_on_windows_a_missing_dll_names_every_place_looked(monkeypatch):
    monkeypatch.setattr(ctypes, "CDLL", _Loader(set()))
    with pytest.raises(zel.LibraryNotFoundError) as caught:
        zel._load("win32", {"PATH": r"C:\Windows"}, PACKAGE, lambda path: False)
    message = str(caught.value)
    assert f"zel.dll beside the package ({PACKAGE}), then in the system's safe folders" in message
    assert "os.add_dll_directory()" in message
    assert "PATH" not in message
    assert "or set ZEL_LIBRARY to the path of zel.dll" in message
    assert isinstance(caught.value.__cause__, OSError)


LOAD = "import zel; print(zel.last_error())"


def test_a_library_in_the_current_folder_is_not_loaded_by_a_relative_zel_library(tmp_path):
    """The real library, copied into the current folder and named there by
    a relative ZEL_LIBRARY: the module refuses it instead of loading it."""
    shutil.copy(os.environ["ZEL_LIBRARY"], tmp_path / "libzel.so.1")
    for relative in ("libzel.so.1", "./libzel.so.1"):
        result = subprocess.run(
            [sys.executable, "-c", LOAD],
            cwd=tmp_path,
            env={**os.environ, "ZEL_LIBRARY": relative},
            capture_output=True,
            text=True,
            check=False,
            timeout=60,
        )
        assert result.returncode == 1 and result.stdout == ""
        assert f"LibraryNotFoundError: ZEL_LIBRARY={relative} is not an absolute path" in result.stderr
    # The same file by its absolute path loads.
    result = subprocess.run(
        [sys.executable, "-c", LOAD],
        env={**os.environ, "ZEL_LIBRARY": str(tmp_path / "libzel.so.1")},
        capture_output=True,
        text=True,
        check=False,
        timeout=60,
    )
    assert (result.returncode, result.stdout) == (0, "(0, 0)\n"), result.stderr


PYPROJECT = pathlib.Path(__file__).resolve().parents[1] / "pyproject.toml"


def test_the_oldest_python_declared_is_the_one_the_type_check_checks():
    project = tomllib.loads(PYPROJECT.read_text(encoding="utf-8"))
    floor = re.fullmatch(r">=(3\.\d+)", project["project"]["requires-python"])
    assert floor, project["project"]["requires-python"]
    assert project["tool"]["mypy"]["python_version"] == floor.group(1)
    # Python releases before 3.11 have reached their end of life, and
    # Debian 12 ships 3.11.
    assert tuple(int(part) for part in floor.group(1).split(".")) >= (3, 11)
    classifiers = project["project"]["classifiers"]
    assert f"Programming Language :: Python :: {floor.group(1)}" in classifiers
    assert "Operating System :: Microsoft :: Windows" in classifiers
    assert (PYPROJECT.parent / project["project"]["readme"]).is_file()
