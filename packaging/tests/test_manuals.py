"""The installed manual pages: they render without a warning from groff,
and each holds what its source describes."""
import os
import re
import subprocess

import pytest

MANUALS = os.environ["ZEL_MANUALS"]
HEADER = os.environ["ZEL_HEADER"]
EXAMPLE = os.environ["ZEL_EXAMPLE"]


def run_man(arguments, cwd=None):
    result = subprocess.run(["man", "--warnings"] + arguments, capture_output=True, text=True, cwd=cwd,
                            env=dict(os.environ, MANWIDTH="100", MAN_KEEP_FORMATTING="0"))
    assert result.returncode == 0, result.stderr
    assert result.stderr == "", result.stderr
    # man prints bold as overstrikes when its output is not a terminal.
    return re.sub(r".\x08", "", result.stdout)


def render(page):
    path = os.path.join(MANUALS, page)
    if not os.path.exists(path):
        pytest.skip(f"{page} was not built")
    return run_man(["-l", path])


def header_names():
    """The exported calls and the inline functions of zel.h."""
    with open(HEADER, encoding="utf-8") as f:
        header = f.read()
    calls = re.findall(r"^ZEL_API [^;]*?\b(ZEL_\w+)\(", header, re.M)
    inlines = re.findall(r"^static inline [^(]*?\b(zel_\w+)\(", header, re.M)
    return calls, inlines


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


def test_libzel_3_documents_the_inline_functions_of_the_header():
    text = render("man3/libzel.3")
    _, inlines = header_names()
    assert inlines == ["zel_error_name"]
    for name in inlines:
        assert re.search(rf"^\s+{name}$", text, re.M), f"no section for {name}"
        assert re.search(rf"^\s+static inline const char\* {name}\(uint32_t code\);$", text, re.M), name
    assert '"unknown error"' in text


def test_each_name_that_libzel_3_documents_opens_it():
    render("man3/libzel.3")
    calls, inlines = header_names()
    assert len(calls) == 6
    for name in calls + inlines:
        assert os.readlink(os.path.join(MANUALS, "man3", f"{name}.3")) == "libzel.3", name
        # As man finds it by name in the tree, the link followed.
        text = run_man(["-M", MANUALS, "3", name])
        assert re.search(r"^NAME\n\s+libzel, ZEL_Startup, ", text, re.M), f"man 3 {name}: {text[:300]}"
        assert re.search(rf"^\s+{name}$", text, re.M), f"man 3 {name} has no section for it"
    # whatis finds every name in the NAME line.
    name_line = re.search(r"^NAME\n(.*?)\n\n", render("man3/libzel.3"), re.M | re.S).group(1)
    listed = [n.strip() for n in re.sub(r"\s+", " ", name_line).split(" - ")[0].split(",")]
    assert listed == ["libzel"] + calls + inlines


def test_each_name_page_opens_libzel_3_by_its_path_from_any_folder(tmp_path):
    """man -l reads a page by its path, wherever man runs: the page of a name is libzel(3) under that name."""
    render("man3/libzel.3")
    calls, inlines = header_names()
    for name in calls + inlines:
        text = run_man(["-l", os.path.join(os.path.abspath(MANUALS), "man3", f"{name}.3")], cwd=tmp_path)
        assert re.search(r"^NAME\n\s+libzel, ZEL_Startup, ", text, re.M), f"man -l {name}.3: {text[:300]}"


def test_libzel_3_example_is_the_example_host_as_it_stands():
    text = render("man3/libzel.3")
    section = re.search(r"^EXAMPLE\n(.*?)^SEE ALSO", text, re.M | re.S)
    assert section, "no EXAMPLE section"
    shown = [line.strip() for line in section.group(1).splitlines() if line.strip()]
    with open(EXAMPLE, encoding="utf-8") as f:
        source = [line.strip() for line in f.read().splitlines() if line.strip()]
    assert len(source) > 10
    start = shown.index(source[0])
    assert shown[start:start + len(source)] == source
    assert "cc -std=c99 read_once.c -o read_once $(pkg-config --cflags --libs zel)" in shown
    assert any(line.endswith("/examples") and line.startswith("/") for line in shown), shown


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


def test_the_tables_of_zel_emulate_1_keep_a_row_to_each_entry():
    """Each fault kind and each scene command of the help starts a line of the page, its description beside or under
    it, rather than all of them run into one paragraph."""
    if not os.environ.get("ZEL_EMULATE"):
        pytest.skip("ZEL_EMULATE not built")
    text = render("man1/zel-emulate.1")
    usage = subprocess.run([os.environ["ZEL_EMULATE"], "--help"], capture_output=True, text=True, check=True).stdout
    kinds = re.findall(r"^ +([a-z-]+) {2,}(\S+ \S+)", usage.split("FAULT: ")[1].split("\nTARGET")[0], re.M)
    assert [kind for kind, _ in kinds] == ["no-answer", "stall", "reject-request", "short-reply", "long-reply",
                                           "bad-status", "bad-checksum", "unplug", "busy", "none"]
    commands = re.findall(r"^ +((?:xyz|counts|ambient|rgb) \S+) {2,}(\S+ \S+)", usage.split("\nSCENE")[1], re.M)
    assert [command.split()[0] for command, _ in commands] == ["xyz", "counts", "ambient", "rgb"]
    for entry, description in kinds + commands:
        assert re.search(rf"^ +{re.escape(entry)}(\n +| +){re.escape(description)}", text, re.M), (entry, text)


# How man lays out a tagged paragraph: the term at the section's indent and
# its description at the paragraph's; a term shorter than that gap shares its
# line with the description's first words.
TERM_INDENT = 7
BODY_INDENT = 14
OPTION_TERM = re.compile(r"(-\w|--[a-z0-9-]+)( [A-Z][A-Za-z0-9_,.:|]*| [a-z0-9]+(\|[a-z0-9]+)+)?(, (-\w|--[a-z0-9-]+))?")
# A command, then its arguments: metavariables (optional in brackets, or with
# alternatives after a |) and a lowercase subcommand before one.
COMMAND_TERM = re.compile(r"[a-z]+( (\[?[A-Z][A-Za-z0-9.|]*\]?|[a-z]+(?= [A-Z])|[A-Za-z0-9.]+(\|[A-Za-z0-9.]+)+))*")


def term_of(line, grammar):
    """The term that starts a rendered line, or None when the line holds more than a term and a description
    that starts in the description's column."""
    content = line[TERM_INDENT:]
    if grammar.fullmatch(content):
        return content
    head, rest = line[TERM_INDENT:BODY_INDENT], line[BODY_INDENT:]
    if head.endswith(" ") and rest[:1].strip() and grammar.fullmatch(head.rstrip()):
        return head.rstrip()
    return None


def section(text, title):
    found = re.search(rf"^{title}\n(.*?)(?=^\S)", text + "\nEND\n", re.M | re.S)
    assert found, f"no {title} section"
    return found.group(1)


def terms_of_help(usage, heading):
    """The first word of each entry under a heading of the help text."""
    part = usage.split(f"\n{heading}:\n")[1].split("\n\n")[0]
    return re.findall(r"^  ([^\s,]+)", part, re.M)


@pytest.mark.parametrize("page, tool", [("man1/zel-read.1", "ZEL_READ"),
                                        ("man1/zel-emulate.1", "ZEL_EMULATE")])
def test_every_option_and_command_is_a_term_on_a_line_of_its_own(page, tool):
    """Wherever the help left a single space between a term and its description, the page runs the two together
    into one line (or the term into the text above it); each term must start a line and hold it alone, its
    description in the column beside or below it."""
    if not os.environ.get(tool):
        pytest.skip(f"{tool} not built")
    text = render(page)
    usage = subprocess.run([os.environ[tool], "--help"], capture_output=True, text=True, check=True).stdout
    tables = [(section(text, "OPTIONS"), OPTION_TERM, terms_of_help(usage, "Options"))]
    if "\nCommands:\n" in usage:
        commands = section(text, "DESCRIPTION").split("Commands:\n")[1]
        tables.append((commands, COMMAND_TERM, terms_of_help(usage, "Commands")))
    for table, grammar, expected in tables:
        # The table is the run of tagged paragraphs at its start; each paragraph's first line holds the term.
        starts = {}
        for paragraph in table.strip("\n").split("\n\n"):
            line = paragraph.split("\n")[0]
            if not re.match(rf" {{{TERM_INDENT}}}\S", line) or (grammar is OPTION_TERM and line[TERM_INDENT] != "-"):
                break
            term = term_of(line, grammar)
            assert term, f"{page}: a term runs into its description: {line.strip()!r}"
            starts.setdefault(term.split()[0].rstrip(","), term)
        assert len(expected) > 5
        for word in expected:
            assert word in starts, f"{page}: {word} starts no line of its own: {table}"


def test_zel_emulate_1_synopsis_shows_each_form():
    if not os.environ.get("ZEL_EMULATE"):
        pytest.skip("ZEL_EMULATE not built")
    synopsis = [line.strip() for line in section(render("man1/zel-emulate.1"), "SYNOPSIS").splitlines()
                if line.strip()]
    assert synopsis == ["zel-emulate [options] -- COMMAND [ARGS...]", "zel-emulate control [LINE...]",
                        "zel-emulate show R G B"]
