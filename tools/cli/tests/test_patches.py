"""zel-read patches on the emulated display: the progress it shows when
standard error is a terminal, and none when it is not."""

import os
import pty
import subprocess

from readings_check import read_terminal
from zel_testing.processes import DEADLINE_S


def make_chart(tool, path):
    result = tool.run(["chart", "-o", str(path), "--patches", "13", "--greys", "4"])
    assert result.returncode == 0, result
    return path


def patches_command(emulated, chart, measured):
    return [emulated.emulate, "--display", "srgb", "--", emulated.read, "patches", str(chart), "-o", str(measured),
            "--settle", "0", "--show-command", f"{emulated.emulate} show"]


def test_progress_shows_each_patch_and_the_time_left_on_a_terminal(emulated, tmp_path):
    chart = make_chart(emulated, tmp_path / "chart.ti1")
    leader, follower = pty.openpty()
    process = subprocess.Popen(patches_command(emulated, chart, tmp_path / "m.ti3"), stdout=subprocess.PIPE,
                               stderr=follower, text=True)
    os.close(follower)
    shown = read_terminal(leader, DEADLINE_S).decode()
    os.close(leader)
    out, _ = process.communicate(timeout=DEADLINE_S)
    assert process.returncode == 0, shown
    assert "\rpatch 1 of 13\x1b[K" in shown, repr(shown)
    for number in range(2, 14):
        assert f"\rpatch {number} of 13, about " in shown, repr(shown)
    # The line is cleared before the end, and the summary is on standard output.
    assert shown.endswith("\r\x1b[K"), repr(shown)
    assert out.endswith("m.ti3: 13 patches measured\n"), out


def test_no_progress_when_standard_error_is_no_terminal(emulated, tmp_path):
    chart = make_chart(emulated, tmp_path / "chart.ti1")
    result = subprocess.run(patches_command(emulated, chart, tmp_path / "m.ti3"), capture_output=True, text=True,
                            timeout=DEADLINE_S, check=False)
    assert result.returncode == 0, result
    assert result.stderr == "", result.stderr


def test_a_white_without_light_stops_the_run_saying_why_and_no_complete_file_is_written(emulated, tmp_path):
    chart = make_chart(emulated, tmp_path / "chart.ti1")
    measured = tmp_path / "m.ti3"
    # The instrument sees no light at all, the white included.
    result = subprocess.run([emulated.emulate, "--xyz", "0,0,0", "--", emulated.read, "patches", str(chart), "-o",
                             str(measured), "--settle", "0"], capture_output=True, text=True, timeout=DEADLINE_S,
                            check=False)
    assert result.returncode == 1, result
    assert result.stderr == (f"zel-read: cannot write {measured}: the measurement has no white (RGB 100 100 100) "
                             "with a luminance above 0\n"
                             f"zel-read: {measured}.journal keeps the patches it holds, and --resume goes on with "
                             "them\n"), result.stderr
    assert "patches measured" not in result.stdout, result.stdout
    # No measurement is written; what stays is the run's journal of every
    # patch, in cd/m2, every cell a number: never a complete file scaled by
    # a white of Y 0.
    assert not measured.exists()
    text = (tmp_path / "m.ti3.journal").read_text()
    cells = text.split("BEGIN_DATA\n", 1)[1].split()
    xyz = [float(cell) for i, cell in enumerate(cells) if i % 7 >= 4]
    assert len(xyz) == 3 * 13 and all(value == 0 for value in xyz), text
    assert 'MEASUREMENT_STATE\t"PARTIAL"' in text and 'NORMALIZED_TO_Y_100\t"NO"' in text, text
