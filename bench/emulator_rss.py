#!/usr/bin/env python3
"""zel-emulate's resident memory over a long session.

Run under zel-emulate, whose process is this program's parent:

    zel-emulate -- python3 bench/emulator_rss.py 2000 20000

It starts the library and takes readings, and reads zel-emulate's resident
set size (VmRSS in /proc/PID/status) after the first count of readings and
after the second. It prints one JSON object:

    {"readings": [2000, 20000], "rss_kb": [8968, 8968]}
"""

import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "python"))

import zel  # noqa: E402
from process_memory import resident_kb  # noqa: E402


def main(counts):
    emulator = os.getppid()
    zel.startup(int(os.environ.get("ZEL_PRODUCT_ID", "0x0001"), 0))
    taken = 0
    figures = []
    for count in counts:
        while taken < count:
            zel.get_xyz()
            taken += 1
        figures.append(resident_kb(emulator, "emulator_rss"))
    zel.shutdown()
    print(json.dumps({"readings": counts, "rss_kb": figures}))


if __name__ == "__main__":
    try:
        counts = [int(arg) for arg in sys.argv[1:]]
    except ValueError:
        counts = []
    if not counts or counts != sorted(counts):
        sys.exit(__doc__)
    main(counts)
