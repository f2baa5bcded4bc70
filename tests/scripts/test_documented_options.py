"""docs/building.md lists every ZEL_ option and cache variable of the build,
with its default: one that the table lacks, names wrongly or gives another
default than the CMake files fails here."""

import os
import pathlib
import re

SOURCE = pathlib.Path(os.environ["SOURCE_DIR"])
OPTION = re.compile(r'^\s*option\((ZEL_[A-Z0-9_]+)\s+"[^"]*"\s+(ON|OFF)\s*\)', re.MULTILINE)
CACHED = re.compile(r'^\s*set\((ZEL_[A-Z0-9_]+)\s+("[^"]*"|\S+)\s+CACHE\s+([A-Z]+)', re.MULTILINE)


def cmake_files():
    """The build's CMake files: not the build trees inside the source tree,
    nor the host project that the downstream tests build on their own."""
    for folder, subfolders, files in os.walk(SOURCE):
        path = pathlib.Path(folder)
        if path == SOURCE:
            subfolders[:] = [name for name in subfolders if not name.startswith("build") and name != ".git"]
        if path == SOURCE / "tests" / "downstream" / "host":
            continue
        for name in files:
            if name == "CMakeLists.txt" or name.endswith(".cmake"):
                yield path / name


def defined_settings():
    """name -> default as written (None where it is worked out)."""
    settings = {}
    for path in cmake_files():
        text = path.read_text(encoding="utf-8")
        for name, default in OPTION.findall(text):
            settings[name] = default
        for name, value, kind in CACHED.findall(text):
            if kind == "INTERNAL":
                continue
            value = value.strip('"')
            settings[name] = None if "${" in value else value
    return settings


def documented_settings():
    """name -> the default column, from the rows of docs/building.md whose
    first cell is a ZEL_ name."""
    text = (SOURCE / "docs" / "building.md").read_text(encoding="utf-8")
    rows = {}
    for line in text.splitlines():
        found = re.match(r"^\|\s*`(ZEL_[A-Z0-9_]+)`\s*\|([^|]*)\|", line)
        if found:
            assert found.group(1) not in rows, f"docs/building.md lists {found.group(1)} twice"
            rows[found.group(1)] = found.group(2).strip()
    return rows


def test_every_setting_is_documented_and_every_documented_one_exists():
    defined = defined_settings()
    documented = documented_settings()
    # The ones any build has: a sign that the patterns still match.
    assert {"ZEL_BUILD_TESTS", "ZEL_VENDOR_ID"} <= set(defined), sorted(defined)
    assert not set(defined) - set(documented), f"docs/building.md lacks {sorted(set(defined) - set(documented))}"
    assert not set(documented) - set(defined), f"docs/building.md lists what the build has not: {sorted(set(documented) - set(defined))}"


def test_the_documented_defaults_are_the_build_s():
    documented = documented_settings()
    for name, default in defined_settings().items():
        if default is None or name not in documented:
            continue
        cell = documented[name]
        if default == "":
            assert cell.startswith("empty"), f"{name}: the build's default is empty, the table says {cell}"
        else:
            assert cell.startswith(f"`{default}`"), f"{name}: the build's default is {default}, the table says {cell}"
