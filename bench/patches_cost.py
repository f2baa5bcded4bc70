"""zel-read patches' cost per patch on the emulated instrument, for charts
of several sizes: what a patch costs beyond its readings (showing,
settling) should not grow with the chart.

    python3 bench/patches_cost.py ZEL_READ ZEL_EMULATE WORKDIR [REPEAT] [PATCHES...]

For each chart size (500 and 5000 patches unless given) it makes a chart
with zel-read chart, then runs

    zel-emulate --display srgb -- zel-read patches CHART -o M.ti3 --settle 0

REPEAT times (3 unless given), with no show command (the emulated display
stays white: the patches are read all the same), and prints, as JSON, the
median elapsed time of a run and the median processor time (zel-emulate's
and zel-read's, user and system), each per patch, with the size of the
file written.
"""

import json
import os
import statistics
import subprocess
import sys
import time


def run_once(zel_emulate, zel_read, chart, output):
    """Elapsed and processor seconds of one run of patches."""
    if os.path.exists(output):
        os.remove(output)
    started = time.monotonic()
    process = subprocess.Popen([zel_emulate, "--display", "srgb", "--", zel_read, "patches", chart, "-o", output,
                                "--settle", "0"], stdout=subprocess.DEVNULL)
    # The usage of zel-emulate counts zel-read's, which it waited for.
    _, status, usage = os.wait4(process.pid, 0)
    elapsed = time.monotonic() - started
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit(f"patches_cost: zel-read patches {chart} failed")
    return elapsed, usage.ru_utime + usage.ru_stime


def main():
    zel_read, zel_emulate, workdir = sys.argv[1:4]
    repeat = int(sys.argv[4]) if len(sys.argv) > 4 else 3
    sizes = [int(n) for n in sys.argv[5:]] or [500, 5000]
    os.makedirs(workdir, exist_ok=True)
    charts = []
    for patches in sizes:
        chart = os.path.join(workdir, f"chart-{patches}.ti1")
        output = os.path.join(workdir, f"measured-{patches}.ti3")
        subprocess.run([zel_read, "chart", "-o", chart, "--patches", str(patches), "--seed", "1"], check=True,
                       stdout=subprocess.DEVNULL)
        runs = [run_once(zel_emulate, zel_read, chart, output) for _ in range(repeat)]
        charts.append({
            "patches": patches,
            "elapsed_ms_per_patch": 1e3 * statistics.median(r[0] for r in runs) / patches,
            "cpu_ms_per_patch": 1e3 * statistics.median(r[1] for r in runs) / patches,
            "file_bytes": os.path.getsize(output),
        })
    print(json.dumps({"runs": repeat, "charts": charts}))


if __name__ == "__main__":
    main()
