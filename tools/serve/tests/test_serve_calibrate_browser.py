"""serve --calibrate in headless Chromium over the emulated display: the
page paints each grey the loop asks for, and its report of the painting is
held until the emulated display shows the colour the page painted (as the
browser computed it), so that the instrument reads what the page shows.
The run ends with a .cal, the page showing each pass and then the end."""

import re

from meter_session import MeterSession
from model_display import three_curve_display, write_profile
from test_serve_browser import chromium, wait_for
from zel_testing.processes import DEADLINE_S

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

# Before the page's own script: its report that a grey is painted waits,
# with the colour the browser painted, until the test releases it.
HOLD_REPORTS = """
(() => {
  const send = window.fetch.bind(window);
  window.zelLink = { held: null, released: 0 };
  window.fetch = (url, init) => {
    if (!String(url).startsWith("painted")) return send(url, init);
    const colour = getComputedStyle(document.getElementById("patch")).backgroundColor;
    return new Promise((resolve) => {
      window.zelLink.held = {
        colour,
        release: () => {
          window.zelLink.held = null;
          window.zelLink.released += 1;
          resolve(send(url, init));
        },
      };
    });
  };
})();
"""


def channels(colour):
    """R, G, B (0 to 1) of a computed CSS colour."""
    numbers = [float(v) for v in re.findall(r"[\d.]+", colour)]
    if colour.startswith("rgb"):
        return [v / 255 for v in numbers[:3]]
    assert colour.startswith("color(srgb "), colour
    return numbers[:3]


def relay_until_finished(browser, session):
    """Shows each held grey on the emulated display and releases its
    report, until the page says the run ended; the pass lines it showed."""
    passes = []

    def step():
        if browser.find_element(By.ID, "finished").is_displayed():
            return True
        line = browser.find_element(By.ID, "pass").text
        if line and (not passes or passes[-1] != line):
            passes.append(line)
        colour = browser.execute_script("return window.zelLink.held && window.zelLink.held.colour;")
        if colour:
            session.control("rgb " + ",".join(f"{v:.6f}" for v in channels(colour)))
            browser.execute_script("window.zelLink.held.release();")
        return False

    WebDriverWait(browser, DEADLINE_S * 3, poll_frequency=0.01).until(lambda _: step(), "the run's end")
    return passes


def test_the_page_paints_the_greys_and_the_run_ends_with_a_cal(binaries, tmp_path):
    emulate, read = binaries
    display = three_curve_display()
    profile = write_profile(tmp_path / "three-curves.icc", display)
    out = tmp_path / "desk.cal"
    session = MeterSession(emulate, read, ["--display", str(profile), "--display-white", str(display.luminance)],
                           ["--calibrate", "-o", str(out), "--settle", "0", "--quality", "low"])
    browser = chromium()
    try:
        browser.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": HOLD_REPORTS})
        browser.get(session.url)
        wait_for(browser, lambda: browser.execute_script("return window.zelLink.held !== null;"), "the first grey")
        assert browser.find_element(By.ID, "title").text == "zel-read calibrate"
        assert browser.find_element(By.ID, "progress").text == "reading 1 of at most 70"
        # The first reading is the black: the page is painted black.
        held = browser.execute_script("return window.zelLink.held.colour;")
        assert channels(held) == [0, 0, 0], held
        passes = relay_until_finished(browser, session)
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
    assert out.read_text().startswith("CAL")
