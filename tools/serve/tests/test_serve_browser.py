"""The meter page in headless Chromium against zel-read serve under the
emulated instrument: one browser and one session for the checks in order
(the numbers, a colour change, a fault, an unplugged instrument, the
target, the download, two pages, the console), and a screenshot kept."""

import os
import shutil
import time

import pytest

from readings_check import XYZ_FIELDS, assert_derived_consistent, parse_csv
from zel_testing.colour import ciede2000, lab, uv_prime, xy
from zel_testing.processes import DEADLINE_S

# Debian's python3-selenium, which scripts/bootstrap installs.
from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

WHITE = (95.047, 100.0, 108.883)
RED = (41.24, 21.26, 1.93)
INTERVAL_MS = 250
# The emulated instrument counts in steps: its X, Y, Z are this near the colour.
COUNT_TOLERANCE = 0.02


def chromium():
    options = webdriver.ChromeOptions()
    options.binary_location = os.environ.get("ZEL_CHROMIUM") or shutil.which("chromium") or "/usr/bin/chromium"
    for flag in ["--headless=new", "--disable-gpu", "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--disable-default-apps", "--no-first-run", "--window-size=1150,1000"]:
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver_path = os.environ.get("ZEL_CHROMEDRIVER") or shutil.which("chromedriver") or "/usr/bin/chromedriver"
    return webdriver.Chrome(service=Service(executable_path=driver_path), options=options)


@pytest.fixture(scope="module")
def browser(session, tmp_path_factory):
    driver = chromium()
    downloads = tmp_path_factory.mktemp("downloads")
    driver.execute_cdp_cmd("Page.setDownloadBehavior", {"behavior": "allow", "downloadPath": str(downloads)})
    driver.downloads = downloads
    driver.get(session.url)
    yield driver
    driver.quit()


def meter(browser, expression):
    return browser.execute_script(f"return window.zelMeter.{expression};")


def text(browser, element_id):
    return browser.find_element(By.ID, element_id).text


def failure_box(browser):
    """The failure's name and advice and the status line, read in one
    script, while the failure is shown; nothing while it is not."""
    return browser.execute_script("""
        const box = document.getElementById("failure");
        if (box.hidden || box.offsetParent === null) return null;
        const words = (id) => document.getElementById(id).textContent;
        return {name: words("error-name"), advice: words("advice"), status: words("status")};""")


def wait_for(browser, condition, what):
    return WebDriverWait(browser, DEADLINE_S, poll_frequency=0.05).until(lambda _: condition(), what)


def shown_numbers(browser):
    return {k: text(browser, k) for k in ["luminance", "chroma-x", "chroma-y", "u-prime", "v-prime", "cct", "delta-e"]}


def test_the_numbers_shown_are_the_emulated_colour(browser):
    wait_for(browser, lambda: meter(browser, "readings.length") >= 2, "two readings")
    shown = shown_numbers(browser)
    x, y = xy(*WHITE)
    u, v = uv_prime(*WHITE)
    assert abs(float(shown["luminance"]) - WHITE[1]) <= COUNT_TOLERANCE, shown
    for key, expected in [("chroma-x", x), ("chroma-y", y), ("u-prime", u), ("v-prime", v)]:
        # Four decimals shown; the instrument's steps move the fifth.
        assert abs(float(shown[key]) - expected) <= 1e-4, (key, shown)
    assert shown["cct"].endswith(" K") and abs(int(shown["cct"][:-2]) - 6504) <= 3, shown
    assert shown["delta-e"] == "–" and not browser.find_element(By.ID, "crosshair").is_displayed()
    assert text(browser, "model") == "11" and text(browser, "calibration-in-use") == "0"
    assert text(browser, "status") == "reading"


def wait_for_colour(browser, colour, after_id):
    """The id of the first reading after `after_id` that shows `colour`."""
    wait_for(browser, lambda: abs(float(text(browser, "luminance")) - colour[1]) <= COUNT_TOLERANCE, f"Y {colour[1]}")
    ids = meter(browser, "ids")
    rows = meter(browser, "readings")
    assert len(ids) == len(rows)
    for event_id, row in zip(ids, rows):
        if event_id > after_id and abs(float(row["Y"]) - colour[1]) <= COUNT_TOLERANCE:
            return event_id
    raise AssertionError("no reading of the colour after the change")


def test_a_colour_changed_on_the_control_channel_shows_within_two_readings(browser, session):
    before = meter(browser, "lastId")
    session.control("xyz " + ",".join(map(str, RED)))
    # The change is in effect once answered: the reading after the one
    # under way, at most, measures it.
    shown_at = wait_for_colour(browser, RED, before)
    assert shown_at <= before + 2, (before, shown_at)
    x, y = xy(*RED)
    assert abs(float(text(browser, "chroma-x")) - x) <= 1e-4 and abs(float(text(browser, "chroma-y")) - y) <= 1e-4


def test_a_fault_shows_its_name_and_advice_in_place_and_the_page_recovers(browser, session, binaries):
    emulate, read = binaries
    # What zel-read itself says about the same fault, for comparison.
    told = os.popen(f"'{emulate}' --fault stall:measure:1:1 -- '{read}' xyz 2>&1 >/dev/null").read().splitlines()
    advice = told[-1].removeprefix("zel-read: ")
    kept = meter(browser, "readings.length")
    session.control("fault stall:measure:1:1")
    # The box and its words as one moment of the page shows them: the next
    # reading may clear it between two separate looks.
    shown = wait_for(browser, lambda: failure_box(browser), "the failure shown")
    assert shown == {"name": "ZEL_ERR_READ_FAILED", "advice": advice, "status": "reading failed"}
    wait_for(browser, lambda: not browser.find_element(By.ID, "failure").is_displayed(), "the failure gone")
    wait_for(browser, lambda: text(browser, "status") == "reading", "reading again")
    # The history is still there, and goes on.
    assert meter(browser, "readings.length") > kept


def test_an_unplugged_instrument_shows_as_such_and_the_page_recovers(browser, session):
    session.control("unplug")
    wait_for(browser, lambda: text(browser, "status") == "instrument unplugged", "unplugged")
    assert text(browser, "error-name") == "ZEL_ERR_DEVICE_NOT_FOUND"
    session.control("plug")
    wait_for(browser, lambda: text(browser, "status") == "reading", "back")
    before = meter(browser, "lastId")
    wait_for(browser, lambda: meter(browser, "lastId") > before + 1, "readings again")
    assert not browser.find_element(By.ID, "failure").is_displayed()


def crosshair(browser):
    element = browser.find_element(By.ID, "crosshair")
    return float(element.get_attribute("data-u")), float(element.get_attribute("data-v"))


def test_the_target_set_on_the_page_moves_the_crosshair_and_changes_delta_e(browser, session):
    target = (95.047, 100.0, 108.883)
    field = browser.find_element(By.ID, "target")
    field.clear()
    field.send_keys(",".join(map(str, target)))
    browser.find_element(By.ID, "target-set").click()
    wait_for(browser, lambda: browser.find_element(By.ID, "crosshair").is_displayed(), "the crosshair")
    u, v = crosshair(browser)
    assert abs(u - uv_prime(*target)[0]) < 1e-6 and abs(v - uv_prime(*target)[1]) < 1e-6
    wait_for(browser, lambda: meter(browser, "readings.at(-1).target_x") is not None, "a reading with the target")
    row = meter(browser, "readings.at(-1)")
    sample = [float(row[k]) for k in ("X", "Y", "Z")]
    # The target white scaled to the reading's own Y, as the white of CIELAB:
    # the colour's difference, not its luminance's.
    scaled = [c * sample[1] / target[1] for c in target]
    expected = ciede2000(lab(sample, scaled), lab(scaled, scaled))
    assert abs(float(text(browser, "delta-e")) - expected) <= 0.006, (text(browser, "delta-e"), expected)
    assert expected > 20  # red against white: the ΔE is far from zero
    first_x = browser.find_element(By.ID, "crosshair-v").get_attribute("x1")
    # The red reading becomes the target: the crosshair moves to it, ΔE falls to zero.
    browser.find_element(By.ID, "take-target").click()
    wait_for(browser, lambda: float(text(browser, "delta-e")) < 0.01, "ΔE near zero")
    u, v = crosshair(browser)
    assert abs(u - uv_prime(*RED)[0]) < 2e-4 and abs(v - uv_prime(*RED)[1]) < 2e-4
    assert browser.find_element(By.ID, "crosshair-v").get_attribute("x1") == first_x  # it stays centred
    assert text(browser, "target-shown").startswith("41.2")


def test_the_downloaded_csv_is_the_readings(browser):
    shown = meter(browser, "rows")
    browser.find_element(By.ID, "download").click()
    path = browser.downloads / "zel-read-session.csv"
    wait_for(browser, lambda: path.exists() and path.stat().st_size > 0, "the download")
    header, rows = parse_csv(path.read_text())
    assert header == XYZ_FIELDS
    by_time = {row["timestamp"]: row for row in rows}
    assert len(rows) >= len(shown)
    for row in shown:
        logged = by_time[row["timestamp"]]
        assert logged["error"] == (row["error"] or "")
        if not logged["error"]:
            assert [float(logged[k]) for k in ("X", "Y", "Z")] == [row[k] for k in ("X", "Y", "Z")]
            assert_derived_consistent(logged)
    assert {"ZEL_ERR_READ_FAILED", "ZEL_ERR_DEVICE_NOT_FOUND"} <= {row["error"] for row in rows}


def test_two_pages_at_once_both_update(browser, session):
    first = browser.current_window_handle
    browser.switch_to.new_window("tab")
    browser.get(session.url)
    second = browser.current_window_handle
    wait_for(browser, lambda: meter(browser, "lastId") > 0, "the second page's readings")
    seen = {}
    for handle in (first, second):
        browser.switch_to.window(handle)
        seen[handle] = meter(browser, "lastId")
    for handle in (first, second):
        browser.switch_to.window(handle)
        wait_for(browser, lambda: meter(browser, "lastId") > seen[handle] + 1, "more readings")
    # Both pages are given the same readings.
    browser.switch_to.window(second)
    later = meter(browser, "ids.slice(-3)")
    browser.switch_to.window(first)
    wait_for(browser, lambda: meter(browser, "lastId") >= later[-1], "the first page catching up")
    assert set(later) <= set(meter(browser, "ids"))
    browser.switch_to.window(second)
    browser.close()
    browser.switch_to.window(first)


def test_the_page_works_offline_and_its_console_has_no_error(browser):
    origin = browser.execute_script("return location.origin;")
    resources = browser.execute_script("return performance.getEntriesByType('resource').map(e => e.name);")
    assert resources and all(name.startswith(origin + "/") for name in resources), resources
    entries = browser.get_log("browser")
    assert [e for e in entries if e["level"] in ("SEVERE", "WARNING")] == [], entries


def test_a_screenshot_of_the_meter_is_kept(browser, session):
    # A display being brought to D65: a little too warm, still drifting.
    session.control("xyz 96.2,100,104.9")
    field = browser.find_element(By.ID, "target")
    field.clear()
    field.send_keys(",".join(map(str, WHITE)))
    browser.find_element(By.ID, "target-set").click()
    before = meter(browser, "lastId")
    for colour in ["95.9,100.2,105.9", "95.6,100.3,106.8"]:
        wait_for(browser, lambda: meter(browser, "lastId") > before + 2, "readings of the colour")
        before = meter(browser, "lastId")
        session.control("xyz " + colour)
    wait_for(browser, lambda: meter(browser, "lastId") > before + 3, "readings of the last colour")
    browser.execute_script("window.scrollTo(0, 0);")
    folder = os.environ.get("ZEL_TEST_ARTEFACTS") or "."
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "serve-meter.png")
    assert browser.save_screenshot(path)
    with open(path, "rb") as picture:
        assert picture.read(8) == b"\x89PNG\r\n\x1a\n"
    assert os.path.getsize(path) > 10000
