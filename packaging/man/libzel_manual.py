#!/usr/bin/env python3
"""Writes libzel(3) in scdoc from the documentation in zel.h.

The header is the one description of the calls, their errors and the
DeviceInfo record; this turns its comments into the manual's sections, so
the two cannot disagree. The EXAMPLE section is the example host's source
as it stands. scdoc makes the roff.

usage: libzel_manual.py ZEL_H VERSION EXAMPLE_C EXAMPLES_DIR > libzel.3.scd
  EXAMPLES_DIR is where the example and its build files are installed.
"""
import re
import sys


def comment_text(block):
    """The lines of a /* ... */ block without the comment markers."""
    lines = []
    for line in block.splitlines():
        line = re.sub(r"^\s*/\*+\s?", "", line)
        line = re.sub(r"\s*\*+/\s*$", "", line)
        line = re.sub(r"^\s*\* ?", "", line)
        lines.append(line.rstrip())
    while lines and not lines[0]:
        lines.pop(0)
    while lines and not lines[-1]:
        lines.pop()
    return lines


def escape(text):
    return text.replace("\\", "\\\\").replace("*", "\\*")


def literal(lines):
    """A literal block: scdoc keeps the text as it stands, but roff still
    reads backslashes, so they are doubled."""
    return ["```"] + [line.replace("\\", "\\\\") for line in lines] + ["```"]


def prose_then_literal(lines):
    """Flowing text up to the first indented or 'Returns' line, then the
    rest as a literal block, so the header's tables keep their columns."""
    out = []
    for i, line in enumerate(lines):
        if line.startswith(" ") or re.match(r"Returns [01]\b", line):
            out.extend(literal(lines[i:]))
            return out
        out.append(escape(line))
    return out


def parse(header):
    items = []  # (kind, name, text lines, declaration)
    pattern = re.compile(
        r"(/\*(?:(?!\*/).)*\*/)\s*\n"
        r"(#define (ZEL_\w+) (0x[0-9A-Fa-f]+)u"
        r"|typedef struct (\w+) \{.*?\} \w+;"
        r"|ZEL_API ([^;]*?)\b(ZEL_\w+)\(([^)]*)\);"
        r"|static inline ([^;{]*?)\b(zel_\w+)\(([^)]*)\) \{)",
        re.S)
    for match in pattern.finditer(header):
        text = comment_text(match.group(1))
        if match.group(3):
            items.append(("code", match.group(3), text, match.group(4)))
        elif match.group(5):
            items.append(("record", match.group(5), text, match.group(2)))
        elif match.group(7):
            declaration = "%s%s(%s);" % (match.group(6), match.group(7), match.group(8))
            items.append(("call", match.group(7), text, declaration))
        else:
            declaration = "static inline %s%s(%s);" % (match.group(9), match.group(10), match.group(11))
            items.append(("inline", match.group(10), text, declaration))
    intro = comment_text(re.match(r"\s*(/\*.*?\*/)", header, re.S).group(1))
    return intro, items


def main():
    header_path, version, example_path, examples_dir = sys.argv[1:5]
    with open(header_path, encoding="utf-8") as f:
        header = f.read()
    with open(example_path, encoding="utf-8") as f:
        example = f.read().rstrip("\n").splitlines()
    intro, items = parse(header)
    calls = [i for i in items if i[0] == "call"]
    inlines = [i for i in items if i[0] == "inline"]
    codes = [i for i in items if i[0] == "code"]
    records = [i for i in items if i[0] == "record"]
    if len(calls) != 6 or not codes or len(records) != 1 or len(inlines) != 1:
        sys.exit("libzel_manual.py: %s: expected 6 calls, the error codes, DeviceInfo and zel_error_name; "
                 "found %d calls, %d codes, %d records, %d inline functions"
                 % (header_path, len(calls), len(codes), len(records), len(inlines)))
    if not any("ZEL_Startup" in line for line in example):
        sys.exit("libzel_manual.py: %s does not call ZEL_Startup" % example_path)

    # Every name that the page documents, so that whatis and apropos find
    # each call; the pages named after the calls lead here.
    names = ", ".join(["libzel"] + [name for _, name, _, _ in calls + inlines])
    out = ['libzel(3) "libzel %s" "Library Functions Manual"' % version, ""]
    out += ["# NAME", "", escape(names) + " - " + escape(intro[0].split(": ", 1)[-1].rstrip(".")), ""]
    out += ["# SYNOPSIS", "", "*#include <zel.h>*", ""]
    for _, _, _, declaration in calls + inlines:
        out += ["*" + escape(re.sub(r"\s+", " ", declaration)) + "*", ""]
    out += ["Link with *-lzel* (*pkg-config --cflags --libs zel*).", ""]
    out += ["# DESCRIPTION", ""]
    out += [escape(line) for line in intro[1:]] + [""]
    out += ["# FUNCTIONS", ""]
    for _, name, text, _ in calls + inlines:
        out += ["## " + name, ""] + prose_then_literal(text) + [""]
    for _, name, text, declaration in records:
        out += ["# THE " + name + " RECORD", ""] + prose_then_literal(text) + [""]
        out += ["```"] + declaration.splitlines() + ["```", ""]
    out += ["# ERRORS", "", "The codes that *ZEL_GetDetailedError*() returns:", ""]
    for _, name, text, value in codes:
        if name == "ZEL_OK":
            # Its comment heads the list in the header.
            text = ["No failure has been recorded since the library was loaded."]
        out += ["*%s* (%s)" % (name, value)]
        out += ["\t" + escape(" ".join(text)), ""]
    out += ["# EXAMPLE", "",
            "A host that starts the library, prints the instrument's identity and one reading, and "
            "names the error of a failed call:", ""]
    out += literal(example) + [""]
    out += ["Built through pkg-config:", ""]
    out += literal(["cc -std=c99 read_once.c -o read_once $(pkg-config --cflags --libs zel)"]) + [""]
    out += ["The source, with a *Makefile* that builds it through pkg-config and a *CMakeLists.txt* "
            "that builds it through *find_package(zel)*, is installed in", ""]
    out += literal([examples_dir]) + [""]
    out += ["# SEE ALSO", "", "*zel-read*(1), *zel-emulate*(1), *pkg-config*(1)", ""]
    sys.stdout.write("\n".join(out))


if __name__ == "__main__":
    main()
