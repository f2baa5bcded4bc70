"""The package's own build backend (python/backend/zel_backend.py): what its
wheel and source archive hold, that the wheel's RECORD is true, that builds
repeat byte for byte, and that it refuses metadata it would drop."""

import base64
import hashlib
import importlib.util
import pathlib
import shutil
import tarfile
import tomllib
import zipfile

import pytest

import zel

PYTHON = pathlib.Path(__file__).resolve().parents[1]
INFO = f"zel-{zel.__version__}.dist-info"
PACKAGE_FILES = {"zel/__init__.py", "zel/emulator.py", "zel/py.typed"}


def copy_of_the_source(destination):
    """python/ without its tests, with a compiled leftover planted in the
    package: the backend, loaded from the copy, builds the copy."""
    shutil.copytree(PYTHON, destination, ignore=shutil.ignore_patterns("tests", "__pycache__", "build"))
    (destination / "zel" / "__pycache__").mkdir()
    (destination / "zel" / "__pycache__" / "__init__.cpython-311.pyc").write_bytes(b"stale")
    return load_backend(destination)


def load_backend(source):
    found = importlib.util.spec_from_file_location(f"zel_backend_{id(source)}", source / "backend" / "zel_backend.py")
    backend = importlib.util.module_from_spec(found)
    found.loader.exec_module(backend)
    return backend


@pytest.fixture
def source(tmp_path):
    return tmp_path / "python"


def build_wheel(backend, directory):
    directory.mkdir(exist_ok=True)
    name = backend.build_wheel(str(directory))
    return directory / name


def test_the_wheel_holds_the_package_and_its_metadata_and_nothing_else(source, tmp_path):
    wheel = build_wheel(copy_of_the_source(source), tmp_path / "dist")
    assert wheel.name == f"zel-{zel.__version__}-py3-none-any.whl"
    with zipfile.ZipFile(wheel) as archive:
        assert set(archive.namelist()) == PACKAGE_FILES | {f"{INFO}/METADATA", f"{INFO}/WHEEL", f"{INFO}/RECORD"}
        for name in PACKAGE_FILES:
            assert archive.read(name) == (source / name).read_bytes()
        assert "Root-Is-Purelib: true\n" in archive.read(f"{INFO}/WHEEL").decode()
        assert "Tag: py3-none-any\n" in archive.read(f"{INFO}/WHEEL").decode()


def test_the_wheels_record_lists_every_file_with_its_hash_and_size(source, tmp_path):
    wheel = build_wheel(copy_of_the_source(source), tmp_path / "dist")
    with zipfile.ZipFile(wheel) as archive:
        lines = archive.read(f"{INFO}/RECORD").decode().splitlines()
        listed = {}
        for line in lines:
            name, digest, size = line.split(",")
            listed[name] = (digest, size)
        assert set(listed) == set(archive.namelist())
        assert listed.pop(f"{INFO}/RECORD") == ("", "")
        for name, (digest, size) in listed.items():
            data = archive.read(name)
            wanted = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
            assert (digest, size) == (f"sha256={wanted}", str(len(data))), name


def test_the_metadata_is_pyproject_tomls(source, tmp_path):
    wheel = build_wheel(copy_of_the_source(source), tmp_path / "dist")
    project = tomllib.loads((PYTHON / "pyproject.toml").read_text(encoding="utf-8"))["project"]
    with zipfile.ZipFile(wheel) as archive:
        headers, body = archive.read(f"{INFO}/METADATA").decode().split("\n\n", 1)
    fields = [tuple(line.split(": ", 1)) for line in headers.splitlines()]
    assert ("Name", "zel") in fields and ("Version", zel.__version__) in fields
    assert ("Summary", project["description"]) in fields
    assert ("Requires-Python", project["requires-python"]) in fields
    assert ("License", project["license"]["text"]) in fields
    assert [value for key, value in fields if key == "Classifier"] == project["classifiers"]
    assert ("Description-Content-Type", "text/markdown") in fields
    assert body == (PYTHON / project["readme"]).read_text(encoding="utf-8")


def test_two_builds_are_the_same_bytes_and_carry_source_date_epochs_time(source, tmp_path, monkeypatch):
    backend = copy_of_the_source(source)
    monkeypatch.setenv("SOURCE_DATE_EPOCH", "1700000000")  # 2023-11-14 22:13:20 UTC
    first = build_wheel(backend, tmp_path / "first")
    second = build_wheel(backend, tmp_path / "second")
    assert first.read_bytes() == second.read_bytes()
    with zipfile.ZipFile(first) as archive:
        assert {entry.date_time for entry in archive.infolist()} == {(2023, 11, 14, 22, 13, 20)}
    sdists = [backend.build_sdist(str(tmp_path / name)) for name in ("first", "second")]
    assert (tmp_path / "first" / sdists[0]).read_bytes() == (tmp_path / "second" / sdists[1]).read_bytes()


def test_the_source_archive_builds_the_same_wheel(source, tmp_path):
    backend = copy_of_the_source(source)
    (tmp_path / "dist").mkdir()
    sdist = tmp_path / "dist" / backend.build_sdist(str(tmp_path / "dist"))
    stem = f"zel-{zel.__version__}"
    assert sdist.name == f"{stem}.tar.gz"
    with tarfile.open(sdist) as archive:
        names = set(archive.getnames())
        # Our own archive; the data filter where this Python has it.
        safe = {"filter": "data"} if hasattr(tarfile, "data_filter") else {}
        archive.extractall(tmp_path / "unpacked", **safe)
    assert names == {f"{stem}/{name}" for name in PACKAGE_FILES | {"pyproject.toml", "README.md", "PKG-INFO", "backend/zel_backend.py"}}
    unpacked = tmp_path / "unpacked" / stem
    again = build_wheel(load_backend(unpacked), tmp_path / "again")
    original = build_wheel(backend, tmp_path / "original")
    with zipfile.ZipFile(again) as one, zipfile.ZipFile(original) as other:
        assert {name: one.read(name) for name in one.namelist()} == {name: other.read(name) for name in other.namelist()}


# What pyproject.toml may not ask of the backend, and the words of its refusal.
REFUSED = [
    ('dependencies = ["numpy"]\n', "keys this backend does not write: dependencies"),
    ('[project.scripts]\nzel-py = "zel:main"\n', "keys this backend does not write: scripts"),
]


@pytest.mark.parametrize("addition,refusal", REFUSED)
def test_metadata_the_backend_would_drop_stops_the_build(source, tmp_path, addition, refusal):
    backend = copy_of_the_source(source)
    pyproject = source / "pyproject.toml"
    text = pyproject.read_text(encoding="utf-8")
    pyproject.write_text(text.replace("[tool.mypy]", addition + "\n[tool.mypy]"), encoding="utf-8")
    with pytest.raises(backend.BuildError, match=refusal):
        build_wheel(backend, tmp_path / "dist")


def test_a_second_dynamic_field_stops_the_build(source, tmp_path):
    backend = copy_of_the_source(source)
    pyproject = source / "pyproject.toml"
    text = pyproject.read_text(encoding="utf-8")
    pyproject.write_text(text.replace('dynamic = ["version"]', 'dynamic = ["version", "dependencies"]'), encoding="utf-8")
    with pytest.raises(backend.BuildError, match="only the version may be dynamic"):
        build_wheel(backend, tmp_path / "dist")
