"""Builds the zel package's wheel and source archive, standard library only.

pip, python -m build and Debian's pybuild call it through pyproject.toml's
[build-system] (PEP 517): it needs nothing beyond the Python that runs it,
so `pip install ./python` works offline with any Python 3.11 or later,
with or without build isolation, whether setuptools and wheel are there or
not. It reads the [project] table of pyproject.toml, takes the version from
the package's __version__, and packs the package folder (the project's name)
as a pure-Python wheel. A [project] key it does not know stops the build
rather than being left out of the metadata. Archives are reproducible: every
entry carries SOURCE_DATE_EPOCH's time (1980-01-01 without it) and fixed
permissions, in sorted order.
"""

from __future__ import annotations

import ast
import base64
import gzip
import hashlib
import io
import os
import re
import tarfile
import time
import tomllib
import zipfile
from pathlib import Path
from typing import Any, Dict, List, Optional, Tuple

SOURCE = Path(__file__).resolve().parent.parent
BACKEND = Path(__file__).resolve()

# The [project] keys this backend writes into the metadata.
KNOWN_KEYS = {"name", "version", "dynamic", "description", "readme", "license", "requires-python", "classifiers"}

# Zip's earliest time, for builds without SOURCE_DATE_EPOCH.
EARLIEST = 315532800


class BuildError(Exception):
    """pyproject.toml asks for something this backend does not do."""


def _timestamp() -> int:
    return max(int(os.environ.get("SOURCE_DATE_EPOCH", EARLIEST)), EARLIEST)


def _project(source: Path) -> Dict[str, Any]:
    with open(source / "pyproject.toml", "rb") as file:
        project: Dict[str, Any] = tomllib.load(file)["project"]
    unknown = sorted(set(project) - KNOWN_KEYS)
    if unknown:
        raise BuildError(f"pyproject.toml: [project] keys this backend does not write: {', '.join(unknown)}")
    if project.get("dynamic", []) not in ([], ["version"]):
        raise BuildError("pyproject.toml: only the version may be dynamic")
    return project


def _version(project: Dict[str, Any], package: Path) -> str:
    if "version" in project:
        return str(project["version"])
    tree = ast.parse((package / "__init__.py").read_text(encoding="utf-8"))
    for node in tree.body:
        if isinstance(node, ast.Assign) and [getattr(t, "id", None) for t in node.targets] == ["__version__"]:
            if isinstance(node.value, ast.Constant) and isinstance(node.value.value, str):
                return node.value.value
    raise BuildError(f"{package / '__init__.py'} sets no __version__ = \"...\"")


class _Project:
    """What the archives are made of: the name, the version, the metadata
    text and the package's files."""

    def __init__(self, source: Path) -> None:
        project = _project(source)
        self.source = source
        self.name = str(project["name"])
        self.package = source / self.name
        self.version = _version(project, self.package)
        # The file-name form of the name (PEP 427, PEP 625).
        self.stem = f"{re.sub(r'[-_.]+', '_', self.name).lower()}-{self.version}"
        self.metadata = self._metadata(project)

    def _metadata(self, project: Dict[str, Any]) -> str:
        lines = ["Metadata-Version: 2.1", f"Name: {self.name}", f"Version: {self.version}"]
        if "description" in project:
            lines.append(f"Summary: {project['description']}")
        license = project.get("license", {})
        if "text" in license:
            lines.append(f"License: {license['text']}")
        lines += [f"Classifier: {classifier}" for classifier in project.get("classifiers", [])]
        if "requires-python" in project:
            lines.append(f"Requires-Python: {project['requires-python']}")
        body = ""
        if "readme" in project:
            lines.append("Description-Content-Type: text/markdown")
            body = (self.source / project["readme"]).read_text(encoding="utf-8")
        return "\n".join(lines) + "\n\n" + body

    def package_files(self) -> List[Path]:
        """The package's files, sorted, without compiled leftovers."""
        return sorted(
            path
            for path in self.package.rglob("*")
            if path.is_file() and "__pycache__" not in path.parts and path.suffix != ".pyc"
        )


def _zip_entry(archive: zipfile.ZipFile, name: str, data: bytes, when: time.struct_time) -> None:
    date_time = (when.tm_year, when.tm_mon, when.tm_mday, when.tm_hour, when.tm_min, when.tm_sec)
    entry = zipfile.ZipInfo(name, date_time=date_time)
    entry.external_attr = 0o100644 << 16
    entry.compress_type = zipfile.ZIP_DEFLATED
    archive.writestr(entry, data)


def _record_line(name: str, data: bytes) -> str:
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode("ascii")
    return f"{name},sha256={digest},{len(data)}"


def wheel_entries(project: _Project) -> List[Tuple[str, bytes]]:
    """(name, contents) of every file of the wheel, RECORD last."""
    entries = [(path.relative_to(project.source).as_posix(), path.read_bytes()) for path in project.package_files()]
    info = f"{project.stem}.dist-info"
    wheel = "Wheel-Version: 1.0\nGenerator: zel_backend\nRoot-Is-Purelib: true\nTag: py3-none-any\n"
    entries += [(f"{info}/METADATA", project.metadata.encode("utf-8")), (f"{info}/WHEEL", wheel.encode("ascii"))]
    record = [_record_line(name, data) for name, data in entries] + [f"{info}/RECORD,,"]
    entries.append((f"{info}/RECORD", ("\n".join(record) + "\n").encode("utf-8")))
    return entries


def build_wheel(
    wheel_directory: str,
    config_settings: Optional[Dict[str, Any]] = None,
    metadata_directory: Optional[str] = None,
) -> str:
    """PEP 517: writes NAME-VERSION-py3-none-any.whl into wheel_directory and
    returns its file name."""
    project = _Project(SOURCE)
    name = f"{project.stem}-py3-none-any.whl"
    when = time.gmtime(_timestamp())
    with zipfile.ZipFile(Path(wheel_directory) / name, "w") as archive:
        for entry, data in wheel_entries(project):
            _zip_entry(archive, entry, data, when)
    return name


def build_sdist(sdist_directory: str, config_settings: Optional[Dict[str, Any]] = None) -> str:
    """PEP 517: writes NAME-VERSION.tar.gz (pyproject.toml, the readme, this
    backend, the package and PKG-INFO) into sdist_directory and returns its
    file name."""
    project = _Project(SOURCE)
    files = [SOURCE / "pyproject.toml", BACKEND] + project.package_files()
    readme = _project(SOURCE).get("readme")
    if readme:
        files.append(SOURCE / readme)
    entries = sorted((path.relative_to(SOURCE).as_posix(), path.read_bytes()) for path in files)
    entries.append(("PKG-INFO", project.metadata.encode("utf-8")))
    name = f"{project.stem}.tar.gz"
    stamp = _timestamp()
    tar = io.BytesIO()
    with tarfile.open(fileobj=tar, mode="w", format=tarfile.PAX_FORMAT) as archive:
        for entry, data in entries:
            member = tarfile.TarInfo(f"{project.stem}/{entry}")
            member.size, member.mtime, member.mode = len(data), stamp, 0o644
            archive.addfile(member, io.BytesIO(data))
    (Path(sdist_directory) / name).write_bytes(gzip.compress(tar.getvalue(), mtime=stamp))
    return name
