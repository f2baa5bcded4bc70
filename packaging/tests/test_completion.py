"""bash completion for zel-read and zel-emulate, driven through bash itself.

Each case loads bash-completion and the tool's completion file into a
fresh bash, fills COMP_WORDS/COMP_CWORD as readline would for the line,
calls the completion function that `complete -p` names, and reads back
COMPREPLY. The option lists are also held against the tools' --help, so
that an option added to a tool and not to its completion fails here.
"""
import os
import re
import shlex
import subprocess

import pytest

COMPLETIONS = os.environ["ZEL_COMPLETIONS"]
BASH_COMPLETION = os.environ.get("ZEL_BASH_COMPLETION", "/usr/share/bash-completion/bash_completion")
TOOLS = {"zel-read": os.environ["ZEL_READ"], "zel-emulate": os.environ.get("ZEL_EMULATE", "")}


def readline_words(line):
    """The words as readline hands them to a completion: split at blanks
    and around the ':' of COMP_WORDBREAKS."""
    words = []
    for blank_word in line.split(" "):
        parts = re.split(r"(:)", blank_word)
        words.extend(p for p in parts if p) if blank_word else words.append("")
    return words


def complete(line, cwd=None):
    """What bash offers for the word at the end of `line` (what it would
    put in place of the part after the last word break)."""
    words = readline_words(line)
    tool = words[0]
    sources = "\n".join(f"source {shlex.quote(os.path.join(COMPLETIONS, name))}"
                        for name in sorted(os.listdir(COMPLETIONS)))
    script = f"""
source {shlex.quote(BASH_COMPLETION)}
{sources}
COMP_LINE={shlex.quote(line)}
COMP_POINT=${{#COMP_LINE}}
COMP_WORDS=({" ".join(shlex.quote(w) for w in words)})
COMP_CWORD={len(words) - 1}
function=$(complete -p {tool} | sed -n 's/.*-F \\([^ ]*\\).*/\\1/p')
"$function" {tool} {shlex.quote(words[-1])} {shlex.quote(words[-2])}
printf '%s\\n' "${{COMPREPLY[@]}}"
"""
    result = subprocess.run(["bash", "--norc", "--noprofile", "-c", script], cwd=cwd,
                            capture_output=True, text=True, check=True)
    return sorted(w for w in result.stdout.split("\n") if w)


def help_text(tool):
    if not TOOLS[tool]:
        pytest.skip(f"{tool} was not built")
    return subprocess.run([TOOLS[tool], "--help"], capture_output=True, text=True, check=True).stdout


def help_options(text):
    """Every option that the help's Options section names."""
    section = text.split("Options:", 1)[1]
    section = re.split(r"\n\S", section, maxsplit=1)[0]
    options = set()
    for line in section.splitlines():
        match = re.match(r"  (-[-\w]+)(?: [A-Z%][A-Z0-9_.]*(?:,[A-Z0-9_.]+)*)?(?:, (-[-\w]+))?", line)
        if match:
            options.update(o for o in match.groups() if o)
    return options


@pytest.mark.parametrize("line, expected", [
    ("zel-read ", ["ambient", "calibrate", "calibration", "ccmx", "chart", "help", "info", "list", "patches", "plot",
                   "profile", "serve", "verify", "watch", "xyz"]),
    ("zel-read help p", ["patches", "plot", "profile"]),
    ("zel-read verify --profile s", ["srgb"]),
    ("zel-read xyz --cc", ["--ccmx"]),
    ("zel-read chart --gr", ["--greys"]),
    ("zel-read patches c.ti1 --settle ", []),
    ("zel-read patches c.ti1 --res", ["--resume"]),
    ("zel-read w", ["watch"]),
    ("zel-read s", ["serve"]),
    ("zel-read serve --port ", []),
    ("zel-read --calibration ", ["0", "1", "2", "3"]),
    ("zel-read --reference f", ["first"]),
    ("zel-read plot --diagram ", ["uv", "xy"]),
    ("zel-read --stop", ["--stop-on-error"]),
    ("zel-read --count 5 x", ["xyz"]),
    ("zel-read --count ", []),
    ("zel-read xyz --js", ["--json"]),
    ("zel-emulate ", ["--", "control", "show"]),
    ("zel-emulate --fault st", ["stall"]),
    ("zel-emulate --fault no-answer:me", ["measure"]),
    ("zel-emulate --fault bad-checksum:", sorted(
        "id-text identity calibration setup measure ambient open claim any".split())),
    ("zel-emulate --fault stall:measure:", []),
    ("zel-emulate --sc", ["--scene"]),
    ("zel-emulate control u", ["unplug"]),
    ("zel-emulate control r", ["rgb"]),
    ("zel-emulate control ca", ["calibration"]),
    ("zel-emulate --display s", ["srgb"]),
    ("zel-emulate show 1 ", []),
    ("zel-emulate --xyz 1,2,3 -- zel-read x", ["xyz"]),
])
def test_completes(line, expected):
    assert complete(line) == expected, line


def test_files_where_a_file_is_asked_for(tmp_path):
    (tmp_path / "session.csv").write_text("")
    (tmp_path / "session.json").write_text("")
    (tmp_path / "notes.txt").write_text("")
    assert complete("zel-read plot s", cwd=tmp_path) == ["session.csv", "session.json"]
    assert complete("zel-read --output n", cwd=tmp_path) == ["notes.txt"]
    for name in ("desk.ti3", "desk.ccmx", "desk.icc"):
        (tmp_path / name).write_text("")
    assert complete("zel-read profile d", cwd=tmp_path) == ["desk.ti3"]
    assert complete("zel-read ccmx desk.ti3 d", cwd=tmp_path) == ["desk.ti3"]
    assert complete("zel-read xyz --ccmx d", cwd=tmp_path) == ["desk.ccmx"]
    assert complete("zel-read verify d.ti3 --profile d", cwd=tmp_path) == ["desk.icc"]
    assert complete("zel-emulate --scene n", cwd=tmp_path) == ["notes.txt"]
    assert complete("zel-emulate --log s", cwd=tmp_path) == ["session.csv", "session.json"]
    (tmp_path / "screen.ti1").write_text("")
    (tmp_path / "screen.ti3").write_text("")
    assert complete("zel-read patches s", cwd=tmp_path) == ["screen.ti1"]
    assert complete("zel-read patches --settle 0 s", cwd=tmp_path) == ["screen.ti1"]


@pytest.mark.parametrize("tool", ["zel-read", "zel-emulate"])
def test_every_option_of_the_help_is_completed_and_no_other(tool):
    offered = set(complete(f"{tool} -")) - {"--"}
    assert offered == help_options(help_text(tool))


def test_zel_read_commands_are_those_of_the_help():
    text = help_text("zel-read")
    section = text.split("Commands:", 1)[1].split("Options:", 1)[0]
    commands = {m.group(1) for m in re.finditer(r"^  (\w+) ", section, re.M)}
    assert set(complete("zel-read ")) == commands


def test_fault_words_are_those_of_the_help():
    text = help_text("zel-emulate")
    kinds_section = text.split("where KIND (what goes wrong) is one of\n", 1)[1].split("\nTARGET, FROM and COUNT", 1)[0]
    kinds = {m.group(1) for m in re.finditer(r"^\s+([a-z][a-z-]+)\s{2,}", kinds_section, re.M)}
    assert set(complete("zel-emulate --fault ")) == kinds
    target_section = text.split("  TARGET ", 1)[1].split("Where each KIND", 1)[0]
    for word in complete("zel-emulate --fault stall:"):
        assert re.search(rf"\b{re.escape(word)}\b", target_section), word
