#!/usr/bin/python3
"""A long zel-read serve session: the server's memory, the page's and the
events' delay over it.

    bench/serve_session.py ZEL_EMULATE ZEL_READ [MINUTES]

Starts `zel-emulate --xyz ... -- zel-read serve --interval 100`, opens the
meter page in headless Chromium (Debian's chromium, chromium-driver and
python3-selenium) and reads the event stream beside it as a second page
would. Every SAMPLE_S seconds it takes zel-read's resident set size
(VmRSS), the page's JavaScript heap (DevTools' Performance.getMetrics), how
far the page is behind the stream (the last event id each has), how long
the page takes to run a script handed to it (its responsiveness), and the
events' delay since the last sample: from a reading's timestamp (when its
request went to the instrument) to its arrival on the stream. It prints a
table of the samples, then one JSON line of the first and last figures.
MINUTES is 10 unless given. Debian's python3 runs it, whose Selenium that
is (whatever python3 comes first in PATH).
"""

import http.client
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from datetime import datetime, timezone

from process_memory import resident_kb
from selenium import webdriver
from selenium.webdriver.chrome.service import Service

INTERVAL_MS = 100
SAMPLE_S = 60
WHITE = "95.047,100,108.883"


def chromium():
    options = webdriver.ChromeOptions()
    options.binary_location = os.environ.get("ZEL_CHROMIUM") or shutil.which("chromium") or "/usr/bin/chromium"
    for flag in ["--headless=new", "--disable-gpu", "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--no-first-run", "--window-size=1150,1000",
                 # A page in the background is throttled; a meter on a second screen is not.
                 "--disable-background-timer-throttling", "--disable-renderer-backgrounding"]:
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    driver_path = os.environ.get("ZEL_CHROMEDRIVER") or shutil.which("chromedriver") or "/usr/bin/chromedriver"
    return webdriver.Chrome(service=Service(executable_path=driver_path), options=options)


def child_of(pid):
    """zel-emulate's one child, zel-read."""
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        with open(f"/proc/{pid}/task/{pid}/children", encoding="ascii") as children:
            found = children.read().split()
        if found:
            return int(found[0])
        time.sleep(0.1)
    raise SystemExit("serve_session: zel-read did not start")


class StreamReader(threading.Thread):
    """The event stream, each reading's delay kept until taken."""

    def __init__(self, port, token):
        super().__init__(daemon=True)
        self.connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
        self.connection.request("GET", f"/events?token={token}", headers={"Host": f"127.0.0.1:{port}"})
        self.response = self.connection.getresponse()
        assert self.response.status == 200, self.response.status
        self.lock = threading.Lock()
        self.delays_ms = []
        self.last_id = 0

    def run(self):
        name, event_id = None, None
        for raw in self.response.fp:
            line = raw.decode().rstrip("\n")
            if line.startswith("event: "):
                name = line[7:]
            elif line.startswith("id: "):
                event_id = int(line[4:])
            elif line.startswith("data: ") and name == "reading":
                arrived = datetime.now(timezone.utc)
                taken = datetime.fromisoformat(json.loads(line[6:])["row"]["timestamp"].replace("Z", "+00:00"))
                with self.lock:
                    self.delays_ms.append((arrived - taken).total_seconds() * 1000)
                    self.last_id = event_id

    def take(self):
        with self.lock:
            delays, self.delays_ms = self.delays_ms, []
            return delays, self.last_id


def page_figures(driver):
    metrics = {m["name"]: m["value"] for m in driver.execute_cdp_cmd("Performance.getMetrics", {})["metrics"]}
    start = time.monotonic()
    last_id = driver.execute_script("return window.zelMeter.lastId;")
    script_ms = (time.monotonic() - start) * 1000
    return metrics["JSHeapUsedSize"] / 1e6, metrics.get("Nodes", 0), last_id, script_ms


def main(emulate, read, minutes):
    folder = tempfile.TemporaryDirectory(prefix="zel-bench-serve-")
    process = subprocess.Popen([emulate, "--control", os.path.join(folder.name, "control"), "--xyz", WHITE, "--",
                                read, "serve", "--interval", str(INTERVAL_MS)],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    line = process.stdout.readline()
    if " at http://" not in line:
        raise SystemExit(f"serve_session: zel-read serve did not start: {line!r}")
    url = line.split(" at ", 1)[1].strip()
    port = int(url.split(":")[2].split("/")[0])
    token = url.split("token=")[1]
    server = child_of(process.pid)
    driver = chromium()
    driver.execute_cdp_cmd("Performance.enable", {})
    driver.get(url)
    stream = StreamReader(port, token)
    stream.start()
    rows = []
    started = time.monotonic()
    try:
        for sample in range(int(minutes * 60 / SAMPLE_S) + 1):
            time.sleep(max(0.0, started + sample * SAMPLE_S - time.monotonic()))
            delays, stream_id = stream.take()
            heap_mb, nodes, page_id, script_ms = page_figures(driver)
            rows.append({
                "minute": round((time.monotonic() - started) / 60, 1),
                "server_rss_kb": resident_kb(server, "serve_session"),
                "page_heap_mb": round(heap_mb, 2),
                "page_nodes": int(nodes),
                "page_behind": stream_id - page_id,
                "script_ms": round(script_ms, 1),
                "events": len(delays),
                "delay_median_ms": round(statistics.median(delays), 1) if delays else None,
                "delay_max_ms": round(max(delays), 1) if delays else None,
            })
            print_row(rows[-1], header=sample == 0)
    finally:
        driver.quit()
        process.send_signal(signal.SIGINT)
        process.wait(timeout=30)
        folder.cleanup()
    print(json.dumps({"interval_ms": INTERVAL_MS, "minutes": minutes, "first": rows[0], "last": rows[-1]}))


COLUMNS = [("minute", 6), ("server_rss_kb", 13), ("page_heap_mb", 12), ("page_nodes", 10), ("page_behind", 11),
           ("script_ms", 9), ("events", 6), ("delay_median_ms", 15), ("delay_max_ms", 12)]


def print_row(row, header):
    if header:
        print(" ".join(name.rjust(width) for name, width in COLUMNS))
    print(" ".join(str(row[name]).rjust(width) for name, width in COLUMNS), flush=True)


if __name__ == "__main__":
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2], float(sys.argv[3]) if len(sys.argv) == 4 else 10.0)
