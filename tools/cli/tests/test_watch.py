"""zel-read watch under the emulated instrument: piped (one line or log row
per reading), on a pseudo-terminal (redrawn in place), and Ctrl-C."""

import os
import pty
import re
import shlex
import shutil
import signal
import subprocess
import time

import pytest

from readings_check import (
    AMBIENT_FIELDS,
    ISO_UTC_MS,
    XYZ_FIELDS,
    assert_derived_consistent,
    parse_csv,
    parse_statistics,
    read_terminal,
    read_until,
)
from zel_testing.processes import DEADLINE_S, start

WHITE = ["--xyz", "95.047,100,108.883"]
LINE = re.compile(
    r"^(\S+) X=(-?\d+\.\d{3}) Y=(-?\d+\.\d{3}) Z=(-?\d+\.\d{3}) x=(0\.\d{5}) y=(0\.\d{5}) CCT=(\d+) Duv=([+-]\d\.\d{5})$"
)


def read_lines(process, count):
    lines = []
    while len(lines) < count:
        line = process.stdout.readline()
        assert line, f"watch ended after {lines}"
        lines.append(line.rstrip("\n"))
    return lines


def interrupt(process):
    """Ctrl-C as zel-emulate passes it on; the rest of the output and the status."""
    process.send_signal(signal.SIGINT)
    out, err = process.communicate(timeout=DEADLINE_S)
    return out, err, process.returncode


def test_piped_watch_prints_a_line_per_reading_and_ctrl_c_gives_statistics(emulated):
    process = start(emulated, WHITE, ["watch", "--interval", "20"])
    lines = read_lines(process, 3)
    out, err, status = interrupt(process)
    assert status == 0, (out, err)
    for line in lines:
        match = LINE.match(line)
        assert match, line
        assert ISO_UTC_MS.match(match.group(1))
        assert abs(float(match.group(3)) - 100.0) <= 0.02
        assert abs(int(match.group(7)) - 6504) <= 3
    readings, failed, table = parse_statistics(out)
    assert readings >= 3 and failed == 0
    assert table["Y (cd/m2)"][1] == 0.0
    assert abs(table["CCT (K)"][0] - 6504) <= 3


def test_piped_watch_csv_goes_on_after_a_failure(emulated):
    process = start(emulated, [*WHITE, "--fault", "stall:measure:2:1"], ["watch", "--csv", "--interval", "10"])
    lines = read_lines(process, 5)
    out, err, status = interrupt(process)
    assert status == 0, (out, err)
    header, rows = parse_csv("\n".join(lines) + "\n" + out)
    assert header == XYZ_FIELDS
    assert rows[1]["error"] == "ZEL_ERR_READ_FAILED" and rows[1]["step"] == "xyz"
    for row in [rows[0], *rows[2:]]:
        assert row["error"] == ""
        assert_derived_consistent(row)
    assert "reading 2 failed: ZEL_ERR_READ_FAILED" in err
    readings, failed, _ = parse_statistics(err)
    assert readings == len(rows) and failed == 1


def test_watch_stop_on_error_ends_with_status_1(emulated):
    process = start(emulated, [*WHITE, "--fault", "stall:measure:3"], ["watch", "--interval", "0", "--stop-on-error"])
    out, err = process.communicate(timeout=DEADLINE_S)
    assert process.returncode == 1, (out, err)
    assert len([line for line in out.splitlines() if LINE.match(line)]) == 2
    readings, failed, _ = parse_statistics(out)
    assert (readings, failed) == (3, 1)


def test_watch_ambient_json(emulated):
    process = start(emulated, ["--ambient", "4321"], ["watch", "--ambient", "--json", "--interval", "10"])
    lines = read_lines(process, 3)
    out, err, status = interrupt(process)
    assert status == 0, (out, err)
    import json

    rows = [json.loads(line) for line in lines + out.splitlines()]
    for row in rows:
        assert list(row) == AMBIENT_FIELDS and row["ambient"] == 4321 and row["error"] is None
    _, _, table = parse_statistics(err)
    assert table["ambient"] == [4321.0, 0.0, 4321.0, 4321.0]
    # An ambient reading has a level and nothing else: no X, Y, Z rows.
    assert list(table) == ["ambient"], err


def test_watch_output_file_while_the_screen_shows_lines(emulated, tmp_path):
    path = tmp_path / "watch.csv"
    process = start(emulated, WHITE, ["watch", "--interval", "10", "--output", str(path)])
    read_lines(process, 3)
    out, err, status = interrupt(process)
    assert status == 0, (out, err)
    _, rows = parse_csv(path.read_text())
    readings, _, _ = parse_statistics(out)
    assert len(rows) == readings >= 3


def test_on_a_terminal_watch_redraws_in_place(emulated):
    """Through a pseudo-terminal, as a person at the desk sees it."""
    # Until the fourth drawing is on the screen.
    text = pty_screen(emulated, WHITE, ["watch", "--interval", "20"], b"readings 4,")
    # Each drawing after the first moves back over the last (8 lines) and
    # clears each line as it draws it, and what is left below, rather than
    # scrolling on.
    assert text.count("\r\x1b[8A") >= 3, text
    assert text.count("\x1b[Kzel-read watch: every 20 ms, Ctrl-C ends") >= 4
    last = text.split("\r\x1b[8A")[-1]
    assert last.count("\x1b[K") == 8 and last.count("\x1b[J") == 1, last
    last = last.replace("\x1b[K", "").replace("\x1b[J", "")
    assert re.search(r"latest +X 95\.\d{3}  Y (99\.9\d\d|100\.0\d\d)  Z 108\.\d{3}   \(\d\d:\d\d:\d\d\.\d{3}Z\)", last), last
    assert re.search(r"\n +x 0\.3127\d  y 0\.3290\d   CCT 650\d K   Duv \+0\.003\d\d\r\n", last), last
    assert re.search(r"mean +Y (99\.9\d\d|100\.0\d\d) cd/m2 +x 0\.3127\d +y 0\.3290\d +CCT 650\d K\r\n", last), last
    assert re.search(r"sd +Y 0\.000 cd/m2 +x 0\.00000 +y 0\.00000 +CCT 0 K\r\n", last), last
    assert re.search(r"since start +dY \+0\.000 cd/m2 \(\+0\.00 %\)  du'v' 0\.00000  over \d+ s", last), last
    assert "last minute   dY +0.000 cd/m2" in last, last
    # Every line fits an 80-column terminal, or the redraw would miscount.
    assert max(len(line) for line in last.split("\r\n")) <= 80, last
    readings, failed, _ = parse_statistics(last.replace("\r\n", "\n"))
    assert readings >= 4 and failed == 0


def pty_screen(emulated, emulate_args, args, until):
    """What a terminal shows of zel-read watch until `until` is on it, then Ctrl-C and all it writes after."""
    leader, follower = pty.openpty()
    process = subprocess.Popen(
        [emulated.emulate, *emulate_args, "--", emulated.read, *args],
        stdin=subprocess.DEVNULL,
        stdout=follower,
        stderr=follower,
    )
    os.close(follower)
    screen = read_until(leader, until, DEADLINE_S)
    process.send_signal(signal.SIGINT)
    status = process.wait(timeout=DEADLINE_S)
    # What it wrote on its way out (the statistics).
    screen += read_terminal(leader, 0.5, quiet_ends=True)
    os.close(leader)
    assert status == 0, screen
    return screen.decode()


def test_on_a_terminal_watch_shows_cielab_and_ciede2000_from_the_reference(emulated):
    text = pty_screen(emulated, WHITE, ["watch", "--interval", "20", "--reference", "first"], b"readings 3,")
    last = text.split("\r\x1b[9A")[-1].replace("\x1b[K", "")
    assert re.search(r"\r\n +L\* 100\.00  a\* 0\.00  b\* 0\.00   dE2000 0\.00\r\n", last), last


class Tmux:
    """A tmux server of its own with one pane of a set size, read as a person sees it."""

    def __init__(self, tmp_path, columns, rows):
        self.socket = str(tmp_path / "tmux.socket")
        self.columns = columns
        self.rows = rows

    def tmux(self, *args):
        return subprocess.run(
            ["tmux", "-S", self.socket, "-f", "/dev/null", *args], capture_output=True, text=True, check=True
        ).stdout

    def start(self, command):
        self.tmux("new-session", "-d", "-x", str(self.columns), "-y", str(self.rows), "-s", "watch", command)
        self.tmux("set-option", "-t", "watch", "remain-on-exit", "on")

    def resize(self, columns):
        self.columns = columns
        self.tmux("resize-window", "-t", "watch", "-x", str(columns))

    def screen(self):
        return self.tmux("capture-pane", "-p", "-t", "watch")

    def wait_for(self, pattern):
        deadline = time.monotonic() + DEADLINE_S
        while True:
            screen = self.screen()
            match = re.search(pattern, screen)
            if match:
                return screen, match
            assert time.monotonic() < deadline, screen
            time.sleep(0.1)

    def stop(self):
        subprocess.run(["tmux", "-S", self.socket, "kill-server"], capture_output=True, check=False)


def started_pane(tmp_path, columns, rows):
    if shutil.which("tmux") is None:
        pytest.fail("tmux is needed (scripts/bootstrap installs it)")
    pane = Tmux(tmp_path, columns, rows)
    yield pane
    pane.stop()


def shell_command(words):
    return " ".join(shlex.quote(word) for word in words)


@pytest.fixture
def narrow_pane(tmp_path):
    yield from started_pane(tmp_path, 60, 30)


def assert_one_drawing(screen, columns):
    lines = screen.rstrip("\n").split("\n")
    assert sum("zel-read watch: every" in line for line in lines) == 1, screen
    assert max(len(line) for line in lines) <= columns, screen
    assert any(line.startswith("last minute") for line in lines), screen


def test_watch_redraws_in_place_in_a_narrow_pane_and_after_a_resize(emulated, narrow_pane):
    # A failure makes the status line longer than the pane.
    command = shell_command([emulated.emulate, *WHITE, "--fault", "stall:measure:2:1", "--", emulated.read, "watch",
                             "--interval", "30"])
    narrow_pane.start(command)
    screen, _ = narrow_pane.wait_for(r"readings (\d{2,}), failed 1")
    assert_one_drawing(screen, 60)
    assert "ZEL_ERR_READ_FAILED" in screen
    # A narrower pane: the next drawings fit it, the old one is gone.
    narrow_pane.resize(45)
    count = int(narrow_pane.wait_for(r"readings (\d+),")[1].group(1))
    while True:
        screen, match = narrow_pane.wait_for(r"readings (\d+),")
        if int(match.group(1)) >= count + 3:
            break
        time.sleep(0.1)
    assert_one_drawing(screen, 45)
    narrow_pane.tmux("send-keys", "-t", "watch", "C-c")
    screen, _ = narrow_pane.wait_for(r"statistics: \d+ readings, 1 failed")


@pytest.fixture
def small_pane(tmp_path):
    yield from started_pane(tmp_path, 50, 15)


def test_a_small_pane_shows_the_watched_values_whole_and_keeps_no_copies(emulated, small_pane):
    # A new pane: the drawing starts on its top row.
    command = shell_command([emulated.emulate, *WHITE, "--", emulated.read, "watch", "--interval", "20",
                             "--reference", "first"])
    small_pane.start(command)
    while True:
        screen, match = small_pane.wait_for(r"readings (\d+),")
        if int(match.group(1)) >= 12:
            break
        time.sleep(0.1)
    lines = screen.rstrip("\n").split("\n")
    assert max(len(line) for line in lines) <= 50, screen
    # The values one watches for, each whole, and the ones dropped for
    # them gone whole too.
    assert re.search(r"^ +dE2000 0\.00$", screen, re.M), screen
    assert re.search(r"^since start   dY [+-]0\.0\d\d cd/m2  du'v' 0\.\d{5}$", screen, re.M), screen
    assert re.search(r"^ +x 0\.3127\d  y 0\.3290\d   CCT 650\d K$", screen, re.M), screen
    assert re.search(r"^latest +X 95\.\d{3}  Y (99\.9\d\d|100\.0\d\d)  Z 108\.\d{3}$", screen, re.M), screen
    # x and y fit beside a mean Y of 99.999, not of 100.000.
    assert re.search(r"^mean +Y (99\.9\d\d cd/m2  x 0\.3127\d  y 0\.3290\d|100\.0\d\d cd/m2)$", screen, re.M), screen
    # Twelve drawings and more, and not one of them copied into the
    # scrollback.
    assert small_pane.tmux("display-message", "-p", "-t", "watch", "#{history_size}").strip() == "0"
    assert_one_drawing(screen, 50)
