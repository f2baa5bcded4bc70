"""serve --calibrate in headless Chromium over the emulated display: the
page paints each grey the loop asks for, and its report of the painting is
held until the emulated display shows what the browser painted (the light
of the pixels at the window's middle, where the instrument sits, averaged
as an instrument sees it), so that the instrument reads what the page
shows. The run ends with a .cal that brings the display to its targets,
the page showing each pass and then the end."""

import base64
import math
import signal

from meter_session import MeterSession
from model_display import drive_of_pixels, png_pixels, three_curve_display, write_profile
from test_serve_browser import chromium, wait_for
from test_serve_calibrate_http import cal_curves
from zel_testing.colour import D65_XY, uv_prime, xyz_of_xy
from zel_testing.processes import DEADLINE_S

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

# Before the page's own script: its report that a grey is painted waits
# until the test releases it.
HOLD_REPORTS = """
(() => {
  const send = window.fetch.bind(window);
  window.zelLink = { held: null, released: 0 };
  window.fetch = (url, init) => {
    if (!String(url).startsWith("painted")) return send(url, init);
    return new Promise((resolve) => {
      window.zelLink.held = () => {
        window.zelLink.held = null;
        window.zelLink.released += 1;
        resolve(send(url, init));
      };
    });
  };
})();
"""

# The instrument's spot: 16 by 16 pixels, four tiles of the dither each way.
SPOT = 16


def painted_pixels(browser):
    """The pixels the browser shows at the middle of the window."""
    x, y = browser.execute_script("return [Math.floor(innerWidth / 2), Math.floor(innerHeight / 2)];")
    shot = browser.execute_cdp_cmd("Page.captureScreenshot", {
        "format": "png", "clip": {"x": x, "y": y, "width": SPOT, "height": SPOT, "scale": 1}})
    return png_pixels(base64.b64decode(shot["data"]))


def relay(browser, session, greys=None):
    """Shows each held grey on the emulated display and releases its
    report, until the page says the run ended (or `greys` of them were
    released); the pass lines the page showed."""
    passes = []
    released = []

    def step():
        if browser.find_element(By.ID, "finished").is_displayed() or len(released) == greys:
            return True
        line = browser.find_element(By.ID, "pass").text
        if line and (not passes or passes[-1] != line):
            passes.append(line)
        if browser.execute_script("return window.zelLink.held !== null;"):
            drive = drive_of_pixels(painted_pixels(browser))
            session.control("rgb " + ",".join(f"{v:.6f}" for v in drive))
            browser.execute_script("window.zelLink.held();")
            released.append(drive)
        return False

    WebDriverWait(browser, DEADLINE_S * 3, poll_frequency=0.01).until(lambda _: step(), "the run's end")
    return passes


def calibration_page(binaries, tmp_path, out):
    """serve --calibrate on the three-curve display, and a browser on its
    page whose painted reports wait for the test."""
    emulate, read = binaries
    display = three_curve_display()
    profile = write_profile(tmp_path / "three-curves.icc", display)
    session = MeterSession(emulate, read, ["--display", str(profile), "--display-white", str(display.luminance)],
                           ["--calibrate", "-o", str(out), "--settle", "0"])
    browser = chromium()
    browser.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": HOLD_REPORTS})
    browser.get(session.url)
    return display, session, browser


def test_the_page_paints_the_greys_and_the_cal_brings_the_display_to_its_targets(binaries, tmp_path):
    out = tmp_path / "desk.cal"
    display, session, browser = calibration_page(binaries, tmp_path, out)
    try:
        wait_for(browser, lambda: browser.execute_script("return window.zelLink.held !== null;"), "the first grey")
        assert browser.find_element(By.ID, "title").text == "zel-read calibrate" == browser.title
        assert browser.find_element(By.ID, "progress").text == "reading 1 of at most 205"
        # The first reading is the black: every pixel of the spot is black.
        assert set(painted_pixels(browser)) == {(0, 0, 0)}
        passes = relay(browser, session)
        finished = browser.find_element(By.ID, "finished").text
        state = browser.execute_script("return window.zelPatches.state.patches;")
        calibration = state["calibration"]
        assert state["stage"] == "done" and not browser.find_element(By.ID, "failure").is_displayed()
        assert finished == (f"done: {out} written, from {calibration['readings']} readings in "
                            f"{calibration['last']['pass']} passes")
        # Each pass was shown as it ended, in the terminal's words.
        assert passes and passes[0].startswith("pass 1: ") and " readings; white " in passes[0], passes
        assert [int(p.split(":")[0].split()[1]) for p in passes] == list(range(1, len(passes) + 1)), passes
        assert browser.execute_script("return window.zelLink.released;") == calibration["readings"]
        # Every report the page sent was taken.
        reports = browser.execute_script("return window.zelPatches.reports;")
        assert [status for _, status in reports] == [202] * calibration["readings"], reports
        entries = browser.get_log("browser")
        assert [e for e in entries if e["level"] in ("SEVERE", "WARNING")] == [], entries
    finally:
        browser.quit()
    status, stdout, err = session.wait()
    assert status == 0, err
    assert stdout.startswith(f"{out}: curves for white D65, tone curve 2.2"), stdout
    assert "not every grey" not in stdout, stdout

    # Through the display's model, as the HTTP test judges the .cal.
    curves = cal_curves(out)
    drive = lambda j: [100 * curves[c][j] for c in ("RGB_R", "RGB_G", "RGB_B")]
    white = display.show(drive(255))
    assert math.dist(uv_prime(*white), uv_prime(*xyz_of_xy(*D65_XY))) <= 0.0015
    for j in range(26, 256):
        grey = display.show(drive(j))
        assert math.dist(uv_prime(*grey), uv_prime(*white)) <= 0.003, j
        assert abs(grey[1] / (white[1] * (j / 255) ** 2.2) - 1) <= 0.03, j


def test_ctrl_c_mid_run_writes_no_cal_and_the_page_says_so(binaries, tmp_path):
    out = tmp_path / "interrupted.cal"
    _, session, browser = calibration_page(binaries, tmp_path, out)
    try:
        relay(browser, session, greys=8)
        wait_for(browser, lambda: browser.execute_script("return window.zelLink.held !== null;"), "the ninth grey")
        session.process.send_signal(signal.SIGINT)
        wait_for(browser, lambda: browser.find_element(By.ID, "finished").is_displayed(), "the end")
        assert browser.find_element(By.ID, "finished").text == \
            f"ended by Ctrl-C after 8 readings; {out} was not written"
        assert browser.find_element(By.ID, "status").text == "interrupted"
    finally:
        browser.quit()
    status, err = session.ended()
    assert status == 130, err
    assert not out.exists()
