"""Where the module looks for the library, on Linux and on Windows: the
search is a plain function of the platform, the environment and the files
that exist, so both platforms are tested here."""

import ctypes
import pathlib
import re
import tomllib

import pytest

import zel

PACKAGE = r"C:\Python\Lib\site-packages\zel"
BESIDE = PACKAGE + r"\zel.dll"
ON_PATH = r"D:\libzel\bin\zel.dll"

# platform, environment, the files that exist -> the names tried, in order
CANDIDATES = [
    ("linux", {}, set(), ["libzel.so.1"]),
    ("linux", {"ZEL_LIBRARY": "/opt/zel/libzel.so.1"}, set(), ["/opt/zel/libzel.so.1"]),
    ("linux", {"ZEL_LIBRARY": "", "PATH": "/usr/bin"}, set(), ["libzel.so.1"]),
    ("win32", {"ZEL_LIBRARY": r"E:\zel.dll", "PATH": r"D:\libzel\bin"}, {BESIDE, ON_PATH}, [r"E:\zel.dll"]),
    ("win32", {"PATH": r"D:\libzel\bin"}, {BESIDE, ON_PATH}, [BESIDE, ON_PATH, "zel.dll"]),
    ("win32", {"PATH": r"C:\Windows;;D:\libzel\bin"}, {ON_PATH}, [ON_PATH, "zel.dll"]),
    ("win32", {"PATH": r'C:\Windows; "D:\libzel\bin" '}, {ON_PATH}, [ON_PATH, "zel.dll"]),
    # A folder written with its trailing separator, joined as Windows joins it.
    ("win32", {"PATH": "D:\\libzel\\bin\\"}, {ON_PATH}, [ON_PATH, "zel.dll"]),
    ("win32", {"PATH": PACKAGE}, {BESIDE}, [BESIDE, "zel.dll"]),
    ("win32", {"PATH": r"C:\Windows"}, set(), ["zel.dll"]),
    ("win32", {}, set(), ["zel.dll"]),
]


@pytest.mark.parametrize("platform,environment,files,wanted", CANDIDATES)
def test_the_library_is_looked_for_where_the_platform_keeps_it(platform, environment, files, wanted):
    assert zel._library_candidates(platform, environment, PACKAGE, files.__contains__) == wanted


class _Loader:
    """Stands in for ctypes.CDLL: loads only the names in `loadable`."""

    def __init__(self, loadable):
        self.loadable = loadable
        self.tried = []

    def __call__(self, name):
        self.tried.append(name)
        if name not in self.loadable:
            raise OSError(f"cannot load {name}")
        return name


def test_a_dll_on_path_is_loaded_by_its_full_path_when_none_is_beside_the_package(monkeypatch):
    loader = _Loader({ON_PATH})
    monkeypatch.setattr(ctypes, "CDLL", loader)
    assert zel._load("win32", {"PATH": r"D:\libzel\bin"}, PACKAGE, {ON_PATH}.__contains__) == ON_PATH
    assert loader.tried == [ON_PATH]


def test_a_dll_that_fails_to_load_lets_the_next_one_try(monkeypatch):
    loader = _Loader({ON_PATH})
    monkeypatch.setattr(ctypes, "CDLL", loader)
    assert zel._load("win32", {"PATH": r"D:\libzel\bin"}, PACKAGE, {BESIDE, ON_PATH}.__contains__) == ON_PATH
    assert loader.tried == [BESIDE, ON_PATH]


def test_on_windows_a_missing_dll_names_every_place_looked(monkeypatch):
    monkeypatch.setattr(ctypes, "CDLL", _Loader(set()))
    with pytest.raises(zel.LibraryNotFoundError) as caught:
        zel._load("win32", {"PATH": r"C:\Windows"}, PACKAGE, lambda path: False)
    message = str(caught.value)
    assert f"zel.dll beside the package ({PACKAGE}), on PATH or in the system's folders" in message
    assert "or set ZEL_LIBRARY to the path of zel.dll" in message
    assert isinstance(caught.value.__cause__, OSError)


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
