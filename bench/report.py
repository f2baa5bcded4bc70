"""Prints the table of bench/run from the results it left in one directory."""

import json
import os
import sys


def callgrind_total(path):
    """Instructions in the dump that the bench binary wrote after its calls."""
    with open(path + ".1") as dump:
        for line in dump:
            if line.startswith("totals:"):
                return int(line.split()[1])
    raise SystemExit(f"report: no totals in {path}.1")


def medians(path):
    """The median entries of a Google Benchmark report, each with the factor
    that turns its times into ns."""
    with open(path) as data:
        report = json.load(data)
    for entry in report["benchmarks"]:
        if entry.get("aggregate_name") == "median":
            yield entry, {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}[entry["time_unit"]]


def median_times(path):
    """Median real time in ns per call, and the allocation count, by call."""
    return {entry["run_name"]: (entry["real_time"] * ns, entry.get("allocations", float("nan")))
            for entry, ns in medians(path)}


def print_read_path(path):
    """zel-read's own processor time per reading: each command line's, less
    the bare ZEL_GetXYZ's on the same replay."""
    # Each iteration is a series of 1000 readings (1000 calls); in us.
    per_reading = {entry["run_name"]: entry["cpu_time"] * ns / 1e3 / 1000 for entry, ns in medians(path)}
    library = per_reading.pop("ZEL_GetXYZ")
    print()
    print(f"zel-read's own processor time per reading (ZEL_GetXYZ's {library:.2f} us on the replay taken off):")
    for name, us in per_reading.items():
        print(f"  {name}: {us - library:.1f} us")


def main():
    results, calls = sys.argv[1], int(sys.argv[2])
    times = median_times(os.path.join(results, "calls.json"))
    e2e_path = os.path.join(results, "e2e.json")
    e2e = {}
    failures = []
    if os.path.exists(e2e_path):
        with open(e2e_path) as data:
            report = json.load(data)
        e2e = {entry["call"]: entry for entry in report["calls"]}
        failures.append(("on the emulated bus with the device unplugged", report["startup_failure"]))
    bare_path = os.path.join(results, "no-instrument.json")
    if os.path.exists(bare_path):
        with open(bare_path) as data:
            failures.append(("on this machine's own USB, no emulation", json.load(data)["startup_failure"]))

    header = ("call", "lib ns", "lib instr", "replay instr", "allocs", "e2e libzel us", "e2e floor us", "ratio", "paired diff us", "paired ratio")
    rows = []
    for call in ("ZEL_GetXYZ", "ZEL_ReadAmbientLightLevel", "ZEL_Startup"):
        everything = callgrind_total(os.path.join(results, f"callgrind.{call}.all"))
        replay = callgrind_total(os.path.join(results, f"callgrind.{call}.replay"))
        ns, allocations = times[call]
        row = [call, f"{ns:.0f}", f"{(everything - replay) / calls:.0f}", f"{replay / calls:.0f}",
               f"{allocations:.0f}"]
        if call in e2e:
            entry = e2e[call]
            row += [f"{entry['libzel_median_ns'] / 1e3:.1f}", f"{entry['floor_median_ns'] / 1e3:.1f}",
                    f"{entry['ratio']:.3f}", f"{entry['paired_difference_ns'] / 1e3:+.1f}",
                    f"{1 + entry['paired_difference_ns'] / entry['floor_median_ns']:.3f}"]
        else:
            row += ["-", "-", "-", "-", "-"]
        rows.append(row)

    widths = [max(len(str(r[i])) for r in rows + [header]) for i in range(len(header))]
    def line(cells):
        return "| " + " | ".join(str(c).ljust(w) for c, w in zip(cells, widths)) + " |"
    print(line(header))
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for row in rows:
        print(line(row))
    print()
    print("lib ns: median over the repetitions of the mean time per call on the replaying libusb.")
    print("lib instr: instructions per call outside the replaying libusb; replay instr: inside it.")
    print("allocs: heap allocations counted over all timed calls on the replaying libusb.")
    if e2e:
        print(f"e2e: median of {report['calls_per_side']} calls per side, libzel and floor interleaved, "
              "through real libusb on the emulated instrument; ratio = libzel / floor;")
        print("paired diff: median of (libzel - floor) over the pairs run back to back; "
              "paired ratio = 1 + paired diff / e2e floor.")
    rss_path = os.path.join(results, "rss.json")
    if os.path.exists(rss_path):
        with open(rss_path) as data:
            rss = json.load(data)
        (early, late), (early_kb, late_kb) = rss["readings"], rss["rss_kb"]
        print(f"zel-emulate resident memory: {early_kb} kB after {early:,} readings, {late_kb} kB after {late:,} "
              f"({late_kb - early_kb:+d} kB).")
    read_path = os.path.join(results, "read.json")
    if os.path.exists(read_path):
        print_read_path(read_path)
    plot_path = os.path.join(results, "plot.json")
    if os.path.exists(plot_path):
        with open(plot_path) as data:
            plot = json.load(data)
        print(f"zel-read plot of {plot['readings']:,} readings ({plot['log_bytes'] / 1e6:.0f} MB of CSV): "
              f"{plot['cpu_s']:.2f} s of processor time, {plot['elapsed_s']:.2f} s elapsed, "
              f"{plot['peak_rss_kb'] / 1024:.0f} MiB peak resident memory (median of {plot['runs']} runs).")
    patches_path = os.path.join(results, "patches.json")
    if os.path.exists(patches_path):
        with open(patches_path) as data:
            patches = json.load(data)
        costs = ", ".join(f"{chart['elapsed_ms_per_patch']:.2f} ms ({chart['cpu_ms_per_patch']:.2f} ms of processor) "
                          f"at {chart['patches']:,} patches" for chart in patches["charts"])
        print(f"zel-read patches on the emulated display, per patch: {costs} (median of {patches['runs']} runs).")
    for where, failure in failures:
        print(f"ZEL_Startup with no instrument fails with 0x{failure['code']:x} after "
              f"{failure['median_ns'] / 1e3:.0f} us ({where}; median of {failure['calls']} calls).")


if __name__ == "__main__":
    main()
