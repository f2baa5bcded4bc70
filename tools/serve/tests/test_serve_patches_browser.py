"""The patch window in headless Chromium over the emulated display: the
page paints each patch and reports it, zel-emulate show follows it, and
the .ti3 is the one zel-read patches writes of the same chart; on the way,
full screen, a pause and the resume, and a reload mid-run."""


import pytest

from meter_session import MeterSession
from meter_session import run as run_ended
from test_serve_browser import chromium, wait_for
from test_serve_patches_http import GREYS, PATCHES, measure_options

from selenium.webdriver.common.by import By

SEED = 5


@pytest.fixture(scope="module")
def chart(binaries, tmp_path_factory):
    _, read = binaries
    path = tmp_path_factory.mktemp("chart") / "chart.ti1"
    made = run_ended([read, "chart", "-o", str(path), "--patches", str(PATCHES), "--greys", str(GREYS),
                      "--seed", str(SEED)])
    assert made.returncode == 0, made.stderr
    return path


def run_state(browser, expression):
    return browser.execute_script(f"return window.zelPatches.{expression};")


def kept(browser):
    return run_state(browser, "state && window.zelPatches.state.patches.kept")


def test_the_patch_window_measures_the_chart_as_patches_does(binaries, chart, tmp_path):
    emulate, read = binaries
    reference = tmp_path / "patches.ti3"
    done = run_ended([emulate, "--display", "srgb", "--", read, "patches", str(chart),
                      *measure_options(emulate, reference)])
    assert done.returncode == 0, done.stderr

    out = tmp_path / "served.ti3"
    # A settling time that leaves the page time to reload mid-run.
    session = MeterSession(emulate, read, ["--display", "srgb"],
                           ["--patches", str(chart), *measure_options(emulate, out, settle_ms=200)])
    # Paused before any page is there: the first patch waits for the resume.
    assert session.post_control("pause")[0] == 202
    browser = chromium()
    try:
        browser.get(session.url)
        wait_for(browser, lambda: browser.find_element(By.ID, "status").text == "paused", "paused")
        browser.find_element(By.ID, "fullscreen").click()
        wait_for(browser, lambda: browser.execute_script("return document.fullscreenElement !== null;"),
                 "full screen")
        # The patch shown fills the window in the chart's colour, and the
        # page has said so; paused, the run has not measured it.
        patches = run_state(browser, "state.patches")
        colour = browser.execute_script("return getComputedStyle(document.getElementById('patch')).backgroundColor;")
        assert colour == "rgb({}, {}, {})".format(*(round(v * 2.55) for v in patches["rgb"])), (colour, patches)
        wait_for(browser, lambda: run_state(browser, "reports").count([0, 202]) == 1, "patch 0 reported")
        assert kept(browser) == 0 and browser.find_element(By.ID, "status").text == "paused"
        browser.find_element(By.ID, "pause").click()
        wait_for(browser, lambda: kept(browser) >= 3, "patches measured after the resume")
        assert browser.find_element(By.ID, "progress").text.startswith("patch ")
        # A new page carries on where the run is.
        browser.refresh()
        wait_for(browser, lambda: browser.find_element(By.ID, "finished").is_displayed(), "the end")
        assert browser.find_element(By.ID, "finished").text == \
            f"done: {PATCHES} patches measured, written to {out}"
        assert not browser.find_element(By.ID, "failure").is_displayed()
        # Every report of the new page was taken, but perhaps its first: the
        # old page may have reported that patch just before the reload.
        reports = run_state(browser, "reports")
        assert [status for _, status in reports[1:]] == [202] * (len(reports) - 1), reports
        entries = browser.get_log("browser")
        assert [e for e in entries if e["level"] in ("SEVERE", "WARNING")] == [], entries
    finally:
        browser.quit()
    status, _, err = session.wait()
    assert status == 0, err
    assert out.read_text() == reference.read_text()
