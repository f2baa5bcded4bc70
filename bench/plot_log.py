"""Times zel-read plot of a long log: writes the log once with
zel_bench_long_log, then plots it REPEAT times and prints, as JSON, the
median processor and elapsed time and the largest peak resident memory.

    python3 bench/plot_log.py ZEL_READ LONG_LOG_WRITER READINGS WORKDIR [REPEAT]
"""

import json
import os
import resource
import statistics
import subprocess
import sys
import time


def plot_once(zel_read, log, svg):
    """Processor seconds, elapsed seconds and peak resident kB of one plot."""
    started = time.monotonic()
    pid = subprocess.Popen([zel_read, "plot", log, "--output", svg]).pid
    _, status, usage = os.wait4(pid, 0)
    elapsed = time.monotonic() - started
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit(f"plot_log: zel-read plot {log} failed")
    # ru_maxrss is in kilobytes on Linux.
    return usage.ru_utime + usage.ru_stime, elapsed, usage.ru_maxrss


def main():
    zel_read, writer, readings, workdir = sys.argv[1:5]
    repeat = int(sys.argv[5]) if len(sys.argv) > 5 else 3
    os.makedirs(workdir, exist_ok=True)
    log = os.path.join(workdir, f"long-{readings}.csv")
    if not os.path.exists(log):
        subprocess.run([writer, readings, log], check=True)
    runs = [plot_once(zel_read, log, os.path.join(workdir, "long.svg")) for _ in range(repeat)]
    print(json.dumps({
        "readings": int(readings),
        "log_bytes": os.path.getsize(log),
        "cpu_s": statistics.median(r[0] for r in runs),
        "elapsed_s": statistics.median(r[1] for r in runs),
        "peak_rss_kb": max(r[2] for r in runs),
        "runs": repeat,
    }))


if __name__ == "__main__":
    main()
