"""The example outputs of docs/zel-read.md, run as they stand: each block
marked `<!-- example: output` holds commands (`$ ...`) each followed by what
it prints, which must be what the tools print now, timestamps aside."""

import os
import re
import subprocess
from pathlib import Path

import pytest

DOCUMENT = Path(__file__).resolve().parents[3] / "docs" / "zel-read.md"
MARKER = "<!-- example: output"
TIMESTAMP = re.compile(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z")


def example_blocks(text):
    """The fenced block after each marker, as (line number, lines)."""
    lines = text.split("\n")
    blocks = []
    for number, line in enumerate(lines):
        if not line.startswith(MARKER):
            continue
        assert lines[number + 1].startswith("```"), f"line {number + 1}: no block after the marker"
        end = lines.index("```", number + 2)
        blocks.append((number + 1, lines[number + 2:end]))
    return blocks


def commands_of(block):
    """Each `$ command` of a block with the lines that follow it."""
    commands = []
    for line in block:
        if line.startswith("$ "):
            commands.append((line[2:], []))
        else:
            assert commands, f"output before any command: {line}"
            commands[-1][1].append(line)
    return commands


def masked(text):
    return TIMESTAMP.sub("<timestamp>", text)


def examples():
    return [(f"line {number}", command, expected)
            for number, block in example_blocks(DOCUMENT.read_text(encoding="utf-8"))
            for command, expected in commands_of(block)]


def test_the_document_has_its_examples_marked():
    # The blocks of readings, the log and the failures.
    assert len(example_blocks(DOCUMENT.read_text(encoding="utf-8"))) >= 6


@pytest.mark.parametrize("where, command, expected", examples(), ids=[e[0] for e in examples()])
def test_an_example_prints_what_the_document_shows(emulated, tmp_path, where, command, expected):
    tools = os.pathsep.join({str(Path(emulated.read).parent), str(Path(emulated.emulate).parent)})
    result = subprocess.run(["bash", "-c", command], cwd=tmp_path, capture_output=True, text=True, timeout=60,
                            env=dict(os.environ, PATH=tools + os.pathsep + os.environ["PATH"]), check=False)
    shown = (result.stdout + result.stderr).rstrip("\n").split("\n") if result.stdout + result.stderr else []
    assert [masked(line) for line in shown] == [masked(line) for line in expected], (where, command)


def test_the_picture_sizes_are_those_the_tools_make(emulated, tmp_path):
    text = " ".join(DOCUMENT.read_text(encoding="utf-8").split())
    sizes = re.search(r"about (\d+) KB for ten readings, (\d+) KB for sixty", text)
    assert sizes, "the sizes of the picture are no longer in the document"
    for count, kilobytes in ((10, int(sizes.group(1))), (60, int(sizes.group(2)))):
        log = tmp_path / f"{count}.csv"
        with log.open("w") as out:
            subprocess.run([emulated.emulate, "--noise", "1", "--", emulated.read, "xyz", "--count", str(count),
                            "--interval", "0", "--csv"], stdout=out, stderr=subprocess.DEVNULL, check=True, timeout=60)
        svg = tmp_path / f"{count}.svg"
        subprocess.run([emulated.read, "plot", str(log), "-o", str(svg)], check=True, timeout=60)
        # "about": to within a tenth.
        assert abs(svg.stat().st_size / 1000 - kilobytes) <= kilobytes / 10, (count, svg.stat().st_size)
