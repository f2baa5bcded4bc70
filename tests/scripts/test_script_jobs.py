"""Every script that runs a parallel build or test (scripts/*, bench/run)
takes its number of jobs from JOBS, all processors by default, and says so
in its opening comment: a -j of its own choosing would ignore a small
machine's limit."""

import os
import pathlib
import re

SOURCE = pathlib.Path(os.environ["SOURCE_DIR"])
DEFAULT = "jobs=${JOBS:-$(nproc)}"
# A -j option of make, cmake --build, ctest or dpkg-buildpackage.
PARALLEL = re.compile(r'(?:^|\s)-j("[^"]*"|\S*)')
# Its value: a number worked out from jobs ("$jobs", "$test_jobs", "$((2 * jobs))").
FROM_JOBS = re.compile(r'"?\$.*jobs\b.*')


def scripts():
    candidates = sorted((SOURCE / "scripts").iterdir()) + [SOURCE / "bench" / "run"]
    for path in candidates:
        if path.is_file() and path.read_text(encoding="utf-8").startswith("#!/usr/bin/env bash"):
            yield path


def opening_comment(lines):
    comment = []
    for line in lines[1:]:
        if not line.startswith("#"):
            break
        comment.append(line)
    return "\n".join(comment)


def test_parallel_scripts_take_jobs_from_JOBS_and_say_so():
    parallel = []
    for path in scripts():
        lines = path.read_text(encoding="utf-8").splitlines()
        code = [line for line in lines if not line.lstrip().startswith("#")]
        values = [value for line in code for value in PARALLEL.findall(line)]
        if not values:
            continue
        name = path.relative_to(SOURCE)
        parallel.append(name)
        assert DEFAULT in code, f"{name} runs parallel jobs but does not take their number from JOBS ({DEFAULT})"
        assert "JOBS" in opening_comment(lines), f"{name}'s opening comment does not say that JOBS limits its jobs"
        for value in values:
            assert FROM_JOBS.fullmatch(value), f"{name} runs -j{value}, not a number worked out from JOBS"
    # scripts/test, scripts/windows and the others: without them this would check nothing.
    assert len(parallel) >= 3, parallel
