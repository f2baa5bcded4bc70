#!/usr/bin/env python3
"""The emulator's CPU time while the host waits for a reply.

Run under zel-emulate, whose process is this program's parent:

    zel-emulate --measure-ms 4900 -- python3 bench/emulator_cpu.py measure
    zel-emulate --fault no-answer:measure -- python3 bench/emulator_cpu.py measure

It starts the library, then takes one reading and reads the CPU time
(user + system, all threads) of zel-emulate from /proc/PID/stat before and
after it, and the wall time around it. It prints one line:

    wait 4.92 s  emulator cpu 0.010 s (0.2 % of one core)  host cpu 0.004 s

The host's own figure is this process's (the library and libusb in it).
A reading that fails (the no-answer fault times out) counts as well.
"""

import os
import resource
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "python"))

import zel  # noqa: E402


def process_cpu_seconds(pid):
    with open(f"/proc/{pid}/stat", encoding="ascii") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    # Fields 14 and 15 of proc(5), utime and stime, counted after the name.
    ticks = int(fields[11]) + int(fields[12])
    return ticks / os.sysconf("SC_CLK_TCK")


def own_cpu_seconds():
    usage = resource.getrusage(resource.RUSAGE_SELF)
    return usage.ru_utime + usage.ru_stime


def main():
    emulator = os.getppid()
    zel.startup(int(os.environ.get("ZEL_PRODUCT_ID", "0x0001"), 0))
    emulator_before = process_cpu_seconds(emulator)
    own_before = own_cpu_seconds()
    start = time.monotonic()
    try:
        zel.get_xyz()
    except zel.ZelError as error:
        print(f"(the reading failed: {error.name})", file=sys.stderr)
    wall = time.monotonic() - start
    emulator_cpu = process_cpu_seconds(emulator) - emulator_before
    own_cpu = own_cpu_seconds() - own_before
    zel.shutdown()
    print(
        f"wait {wall:.2f} s  emulator cpu {emulator_cpu:.3f} s ({100 * emulator_cpu / wall:.1f} % of one core)"
        f"  host cpu {own_cpu:.3f} s"
    )


if __name__ == "__main__":
    if sys.argv[1:] != ["measure"]:
        sys.exit(__doc__)
    main()
