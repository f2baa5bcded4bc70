"""The installed manual pages: they render without a warning from groff,
and each holds what its source describes."""
import os
import re
import subprocess

import pytest

MANUALS = os.environ["ZEL_MANUALS"]
HEADER = os.environ["ZEL_HEADER"]


def render(page):
    path = os.path.join(MANUALS, page)
    if not os.path.exists(path):
        pytest.skip(f"{page} was not built")
    result = subprocess.run(["man", "--warnings", "-l", path], capture_output=True, text=True,
                            env=dict(os.environ, MANWIDTH="100", MAN_KEEP_FORMATTING="0"))
    assert result.returncode == 0, result.stderr
    assert result.stderr == "", result.stderr
    # man -l prints bold as overstrikes when its output is not a terminal.
    return re.sub(r".\x08", "", result.stdout)


def test_libzel_3_documents_every_call_and_error_code_of_the_header():
    text = render("man3/libzel.3")
    with open(HEADER, encoding="utf-8") as f:
        header = f.read()
    calls = re.findall(r"^ZEL_API [^;]*?\b(ZEL_\w+)\(", header, re.M)
    codes = re.findall(r"^#define (ZEL_(?:OK|ERR_\w+)) (0x[0-9A-Fa-f]+)u", header, re.M)
    assert len(calls) == 6
    for call in calls:
        assert re.search(rf"^\s+{call}$", text, re.M), f"no section for {call}"
    for name, value in codes:
        assert f"{name} ({value})" in text, name
    assert "THE DeviceInfo RECORD" in text
    assert "uint8_t idText[8];" in text


@pytest.mark.parametrize("page, tool", [("man1/zel-read.1", "ZEL_READ"),
                                        ("man1/zel-emulate.1", "ZEL_EMULATE")])
def test_tool_manuals_hold_every_option_of_the_help(page, tool):
    if not os.environ.get(tool):
        pytest.skip(f"{tool} not built")
    text = render(page)
    assert re.search(r"^NAME\n\s+zel-\w+ - ", text, re.M)
    usage = subprocess.run([os.environ[tool], "--help"], capture_output=True, text=True, check=True).stdout
    for option in sorted(set(re.findall(r"^  (--[a-z-]+)", usage, re.M))):
        assert option in text, option
    assert "SEE ALSO" in text
