"""zel-read serve --patches over HTTP without a browser, as a page would
drive it: only the awaited patch's painted report is taken, the chart is
measured into the .ti3 that zel-read patches writes, Ctrl-C keeps what was
measured for --resume (and a killed run its journal), and a failed reading
ends the run with its name.
Also serve --ccmx: the readings and the CSV are the corrected ones."""

import os
import signal
import subprocess
import time
import uuid

import pytest

from meter_session import EventReader, MeterSession
from meter_session import run as run_ended

PATCHES = 12
GREYS = 3


@pytest.fixture(scope="module")
def chart(binaries, tmp_path_factory):
    _, read = binaries
    path = tmp_path_factory.mktemp("chart") / "chart.ti1"
    made = run_ended([read, "chart", "-o", str(path), "--patches", str(PATCHES), "--greys", str(GREYS)])
    assert made.returncode == 0, made.stderr
    return path


def measure_options(emulate, out, *extra, settle_ms=0):
    return ["-o", str(out), "--settle", str(settle_ms), "--show-command", f"{emulate} show", *extra]


@pytest.fixture(scope="module")
def reference(binaries, chart, tmp_path_factory):
    """The chart measured by zel-read patches on the same emulated display."""
    emulate, read = binaries
    out = tmp_path_factory.mktemp("reference") / "patches.ti3"
    done = run_ended([emulate, "--display", "srgb", "--", read, "patches", str(chart),
                      *measure_options(emulate, out)])
    assert done.returncode == 0, done.stderr
    return out.read_text()


def patch_window(binaries, chart, out, *extra, emulate_args=()):
    emulate, read = binaries
    return MeterSession(emulate, read, ["--display", "srgb", *emulate_args],
                        ["--patches", str(chart), *measure_options(emulate, out, *extra)])


def next_patches(reader, condition=lambda p: True):
    """The run's state of the first state event that meets `condition`."""
    while True:
        name, _, data = reader.next()
        if name == "state" and condition(data["patches"]):
            return data["patches"]


def paint_all(session, reader, count, patches=None):
    """Reports each of `count` patches painted as it is shown, as a page
    does, from `patches` (the state already read) or the next one shown;
    the state after the last."""
    patches = patches or next_patches(reader, lambda p: p["stage"] == "showing")
    for _ in range(count):
        status, _, text = session.post_painted(patches["index"])
        assert status == 202, text
        # Measuring now: the same report again is not taken.
        assert session.post_painted(patches["index"])[0] == 409
        shown = patches["index"]
        patches = next_patches(reader, lambda p, s=shown: p["stage"] != "measuring" and p["index"] != s
                               or p["stage"] in ("done", "stopped"))
    return patches


def test_only_the_awaited_patch_is_taken_and_the_ti3_is_that_of_patches(binaries, chart, reference, tmp_path):
    out = tmp_path / "served.ti3"
    session = patch_window(binaries, chart, out)
    reader = EventReader(session)
    first = next_patches(reader)
    assert (first["stage"], first["index"], first["number"], first["total"]) == ("showing", 0, 1, PATCHES)
    assert first["rgb"] == [100.0, 100.0, 100.0] and first["output"] == str(out)
    origin = {"Origin": session.origin}
    refused = [
        # what, path, headers, with the token, body, status
        ("another patch's index", "/painted", origin, True, "index=1", 409),
        ("an index that is no number", "/painted", origin, True, "index=-1", 400),
        ("no index", "/painted", origin, True, "", 400),
        ("no token", "/painted", origin, False, "index=0", 403),
        ("no Origin", "/painted", {}, True, "index=0", 403),
        ("a foreign Origin", "/painted", {"Origin": "http://evil.example"}, True, "index=0", 403),
        ("a control the run does not take", "/control", origin, True, "action=calibration&value=1", 409),
    ]
    for what, path, headers, with_token, body, expected in refused:
        status, _, text = session.request("POST", path, headers=headers, body=body, token=with_token)
        assert status == expected, (what, status, text)
    assert not out.exists()
    # The page that belongs to the run is the patch window.
    status, _, page = session.request("GET", "/")
    assert status == 200 and "patches.js?token=" in page
    last = paint_all(session, reader, PATCHES, first)
    assert (last["stage"], last["kept"], last["error"]) == ("done", PATCHES, None)
    # A report after the end is not taken either.
    assert session.post_painted(last["index"])[0] == 409
    reader.close()
    status, stdout, err = session.wait()
    assert status == 0, err
    assert stdout == f"{out}: {PATCHES} patches measured\n"
    assert out.read_text() == reference


def test_ctrl_c_keeps_the_patches_measured_and_resume_measures_the_rest(binaries, chart, reference, tmp_path):
    out = tmp_path / "resumed.ti3"
    session = patch_window(binaries, chart, out)
    reader = EventReader(session)
    kept = 3
    shown = paint_all(session, reader, kept)
    assert (shown["number"], shown["kept"]) == (kept + 1, kept) and shown["seconds_left"] is not None
    # The pages hear of the Ctrl-C.
    session.process.send_signal(signal.SIGINT)
    last = next_patches(reader, lambda p: p["stage"] not in ("showing", "measuring"))
    assert (last["stage"], last["kept"]) == ("interrupted", kept), last
    reader.close()
    status, err = session.ended()
    assert status == 130, err
    assert f"interrupted after {kept} of {PATCHES} patches" in err
    assert 'MEASUREMENT_STATE\t"PARTIAL"' in out.read_text()

    session = patch_window(binaries, chart, out, "--resume")
    reader = EventReader(session)
    first = next_patches(reader)
    assert (first["number"], first["kept"], first["index"]) == (kept + 1, kept, kept)
    last = paint_all(session, reader, PATCHES - kept, first)
    assert last["stage"] == "done"
    reader.close()
    status, _, err = session.wait()
    assert status == 0, err
    assert out.read_text() == reference


def test_a_killed_run_keeps_its_patches_in_the_journal_and_resume_measures_the_rest(binaries, chart, reference,
                                                                                    tmp_path):
    out = tmp_path / "killed.ti3"
    journal = tmp_path / "killed.ti3.journal"
    session = patch_window(binaries, chart, out)
    reader = EventReader(session)
    kept = 4
    paint_all(session, reader, kept)
    reader.close()
    # zel-emulate and zel-read killed outright, as by a power cut.
    session.end_group()
    status, _ = session.ended()
    assert status == -signal.SIGKILL
    assert not out.exists()
    lines = journal.read_text().split("BEGIN_DATA\n", 1)[1]
    assert [line.split()[0] for line in lines.splitlines()] == [str(n) for n in range(1, kept + 1)]

    session = patch_window(binaries, chart, out, "--resume")
    reader = EventReader(session)
    first = next_patches(reader)
    assert (first["number"], first["kept"], first["index"]) == (kept + 1, kept, kept)
    assert paint_all(session, reader, PATCHES - kept, first)["stage"] == "done"
    reader.close()
    status, _, err = session.wait()
    assert status == 0, err
    assert out.read_text() == reference
    assert not journal.exists()


def test_a_failed_reading_stops_the_run_and_the_page_is_told_its_name_and_advice(binaries, chart, tmp_path):
    out = tmp_path / "failed.ti3"
    session = patch_window(binaries, chart, out, emulate_args=["--fault", "stall:measure:1:1"])
    reader = EventReader(session)
    last = paint_all(session, reader, 1)
    assert (last["stage"], last["kept"], last["error"]) == ("stopped", 0, "ZEL_ERR_READ_FAILED")
    assert last["advice"]
    reader.close()
    status, _, err = session.wait()
    assert status == 1, err
    assert "ZEL_ERR_READ_FAILED" in err and "was not written" in err
    assert not out.exists()


def running_with(marker):
    """The pids of live (not zombie) processes with `marker` among their
    arguments."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as cmdline, open(f"/proc/{pid}/stat") as stat:
                if marker.encode() in cmdline.read().split(b"\0") and stat.read().rsplit(")", 1)[1].split()[0] != "Z":
                    found.append(int(pid))
        except OSError:
            pass
    return found


def test_a_run_past_its_deadline_ends_all_it_started(tmp_path):
    """As zel-emulate runs zel-read, a shell runs a sleep: killed for its
    deadline, the shell takes the sleep with it."""
    marker = f"{uuid.uuid4().int % 10**6 + 10**6}"
    try:
        with pytest.raises(subprocess.TimeoutExpired):
            run_ended(["sh", "-c", f"sleep {marker} & wait"], timeout=1)
        # SIGKILL reaches the group at once, but the system reaps a while
        # later: waited for within a bound.
        for _ in range(100):
            if not running_with(marker):
                break
            time.sleep(0.05)
        assert running_with(marker) == []
    finally:
        for pid in running_with(marker):
            os.kill(pid, 9)


def test_a_chart_that_cannot_be_measured_is_refused_before_the_server_starts(binaries, tmp_path):
    emulate, read = binaries
    chart = tmp_path / "bad.ti1"
    chart.write_text("CTI1\nNUMBER_OF_FIELDS 1\nBEGIN_DATA_FORMAT\nRGB_R\nEND_DATA_FORMAT\n")
    done = run_ended([emulate, "--", read, "serve", "--patches", str(chart), "-o", str(tmp_path / "m.ti3")])
    assert done.returncode == 2, done
    assert "zel-read: " in done.stderr and " is at " not in done.stdout


CCMX = ("CCMX\n\nNUMBER_OF_FIELDS 3\nBEGIN_DATA_FORMAT\nXYZ_X XYZ_Y XYZ_Z\nEND_DATA_FORMAT\nNUMBER_OF_SETS 3\n"
        "BEGIN_DATA\n0.5 0 0\n0 0.5 0\n0.1 0 0.5\nEND_DATA\n")
WHITE = (95.047, 100.0, 108.883)


def test_serve_ccmx_readings_and_the_csv_are_the_corrected_ones(binaries, tmp_path):
    emulate, read = binaries
    ccmx = tmp_path / "half.ccmx"
    ccmx.write_text(CCMX)
    session = MeterSession(emulate, read, ["--xyz", ",".join(map(str, WHITE))],
                           ["--interval", "100", "--ccmx", str(ccmx)])
    reader = EventReader(session)
    _, reading = reader.next_reading()
    reader.close()
    row = reading["row"]
    expected = [0.5 * WHITE[0], 0.5 * WHITE[1], 0.1 * WHITE[0] + 0.5 * WHITE[2]]
    assert [row["X"], row["Y"], row["Z"]] == pytest.approx(expected, abs=0.01)
    assert row["luminance_cd_m2"] == pytest.approx(expected[1], abs=0.01)
    assert row["correction"] == "half.ccmx"
    _, _, csv = session.request("GET", "/log.csv")
    header, first = csv.splitlines()[:2]
    assert header.endswith(",correction") and first.endswith(",half.ccmx")
    values = dict(zip(header.split(","), first.split(",")))
    assert float(values["Z"]) == pytest.approx(expected[2], abs=0.01)
    status, err = session.stop()
    assert status == 0, err
