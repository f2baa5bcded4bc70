"""A process's resident memory, as the long-session benchmarks sample it."""


def resident_kb(pid, who):
    """The resident set size (VmRSS in /proc/PID/status) in kB; `who` names
    the benchmark in the message when the process has none."""
    with open(f"/proc/{pid}/status", encoding="ascii") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise SystemExit(f"{who}: no VmRSS for process {pid}")
