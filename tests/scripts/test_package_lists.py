"""The Debian packages are listed once, in scripts/bootstrap (the Linux and
the Windows builds) and in packaging/debian/control (the package build):
docs/building.md's table names exactly the Linux build's, and every package
that a configure-step message or a toolchain file names is on its list."""

import os
import pathlib
import re
import subprocess

SOURCE = pathlib.Path(os.environ["SOURCE_DIR"])
PACKAGE = re.compile(r"[a-z0-9][a-z0-9+.-]+(:[a-z0-9]+)?")


def bootstrap_list(*purpose):
    result = subprocess.run(
        [str(SOURCE / "scripts" / "bootstrap"), "--list", *purpose],
        capture_output=True, text=True, check=True, timeout=60)
    packages = result.stdout.split()
    assert packages, f"scripts/bootstrap --list {' '.join(purpose)} printed nothing"
    return set(packages)


def documented_packages():
    """The package names in the last column of the table under
    'Dependencies', in its backquoted spans."""
    text = (SOURCE / "docs" / "building.md").read_text(encoding="utf-8")
    section = text.split("## Dependencies", 1)[1].split("\n## ", 1)[0]
    rows = [line for line in section.splitlines() if line.startswith("|")][2:]
    assert rows, "docs/building.md has no table of dependencies"
    names = set()
    for row in rows:
        cells = [cell.strip() for cell in row.strip("|").split("|")]
        for span in re.findall(r"`([^`]*)`", cells[-1]):
            names.update(word for word in span.split() if PACKAGE.fullmatch(word))
    return names


def cmake_files():
    """The tree's CMake files, not those of the build trees inside it."""
    for folder, subfolders, files in os.walk(SOURCE):
        if pathlib.Path(folder) == SOURCE:
            subfolders[:] = [name for name in subfolders if not name.startswith("build") and name != ".git"]
        for name in files:
            if name == "CMakeLists.txt" or name.endswith(".cmake"):
                yield (pathlib.Path(folder) / name).relative_to(SOURCE)


def named_in_messages(relative):
    """Each '(Debian: a b c)' of the file, word by word."""
    text = (SOURCE / relative).read_text(encoding="utf-8")
    return {word for found in re.findall(r"\(Debian: ([^)]*)\)", text) for word in found.split()}


def test_the_documented_table_names_the_linux_list_exactly():
    listed = bootstrap_list()
    documented = documented_packages()
    assert not documented - listed, f"docs/building.md names what scripts/bootstrap does not install: {sorted(documented - listed)}"
    assert not listed - documented, f"scripts/bootstrap installs what docs/building.md does not name: {sorted(listed - documented)}"


def test_configure_messages_name_only_listed_packages():
    linux = bootstrap_list()
    windows = bootstrap_list("--windows")
    checked = 0
    for relative in cmake_files():
        names = named_in_messages(relative)
        if not names:
            continue
        checked += 1
        # The cross toolchains are the Windows build's; the rest is Linux's.
        listed = windows if relative.parts[:2] == ("cmake", "toolchains") else linux
        assert names <= listed, f"{relative} names packages that scripts/bootstrap lacks: {sorted(names - listed)}"
    # The dependencies and the Python suites name theirs at least.
    assert checked >= 2, "no CMake file names a Debian package: the message format has changed"

