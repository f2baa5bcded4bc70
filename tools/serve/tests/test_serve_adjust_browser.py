"""The meter page as the adjustment window, in headless Chromium against
zel-read serve under the emulated instrument: a white a little off D65 and
too bright, the figures against the target white and luminance, the gain
bars, and a failed reading greying the figures."""

import math

import pytest

from selenium.webdriver.common.by import By

from meter_session import MeterSession
from test_serve_browser import chromium, meter, text, wait_for
from zel_testing.colour import D65_XY, SRGB_PRIMARIES, ciede2000, lab, mul, rgb_to_xyz, uv_prime, xy, xyz_of_xy

D65 = (95.047, 100.0, 108.883)
# CIE 15's D65, the white that --white D65 names.
CIE_D65 = (0.31271, 0.32902)
LUMINANCE = 180.0
INTERVAL_MS = 250


def off_d65(distance, degrees, luminance):
    """X, Y, Z of the white `distance` u'v' from D65 in the direction
    `degrees` (0: +u'), at `luminance`."""
    u0, v0 = uv_prime(*D65)
    u = u0 + distance * math.cos(math.radians(degrees))
    v = v0 + distance * math.sin(math.radians(degrees))
    d = 6 * u - 16 * v + 12
    x, y = 9 * u / d, 4 * v / d
    return (x / y * luminance, luminance, (1 - x - y) / y * luminance)


# Δu'v' 0.005 from D65 at 180 cd/m2: against D65 at 100 cd/m2 taken as the
# white of CIELAB, its ΔE2000 is 14.01, nearly all of it the luminance.
WHITE = off_d65(0.005, 92.5, LUMINANCE)


def serving(binaries, emulate_args, serve_args):
    """A session of zel-read serve ... under zel-emulate ..., which must end
    with status 0 when stopped."""
    emulate, read = binaries
    started = MeterSession(emulate, read, emulate_args, ["--interval", str(INTERVAL_MS), *serve_args])
    yield started
    status, err = started.stop()
    assert status == 0, err


def emulated_xyz(colour):
    return ["--xyz", ",".join(f"{c:.3f}" for c in colour)]


@pytest.fixture(scope="module")
def target_session(binaries):
    yield from serving(binaries, emulated_xyz(WHITE), ["--target", ",".join(map(str, D65))])


@pytest.fixture(scope="module")
def browser(target_session):
    driver = chromium()
    driver.get(target_session.url)
    yield driver
    driver.quit()


def test_delta_e_is_taken_at_the_readings_own_luminance(browser):
    wait_for(browser, lambda: meter(browser, "readings.length") >= 2, "two readings")
    row = meter(browser, "readings.at(-1)")
    sample = [float(row[k]) for k in ("X", "Y", "Z")]
    scaled = [c * sample[1] / D65[1] for c in D65]
    expected = ciede2000(lab(sample, scaled), lab(scaled, scaled))
    mixed = ciede2000(lab(sample, D65), lab(D65, D65))
    assert abs(mixed - 14.01) < 0.01  # the figure that mixes in the luminance
    assert abs(float(text(browser, "delta-e")) - expected) <= 0.006, (text(browser, "delta-e"), expected)


def figures_shown(browser):
    """The adjustment's figures and bars, and whether they are stale, as one
    moment of the page shows them."""
    return browser.execute_script("""
        const words = (id) => document.getElementById(id).textContent;
        const bar = (id) => {
            const gain = document.getElementById(id);
            return {direction: gain.dataset.direction, value: gain.querySelector(".gain-value").textContent,
                    width: parseFloat(gain.querySelector(".gain-fill").style.width),
                    left: parseFloat(gain.querySelector(".gain-fill").style.left)};
        };
        const stale = document.getElementById("stale");
        return {duv: words("adjust-duv"), dx: words("adjust-dx"), dy: words("adjust-dy"),
                de: words("delta-e"), luminance: words("adjust-luminance"), aim: words("aim-shown"),
                red: bar("gain-red"), green: bar("gain-green"), blue: bar("gain-blue"),
                stale: document.getElementById("adjustment").classList.contains("stale")
                       && document.getElementById("reading").classList.contains("stale"),
                staleShown: !stale.hidden, staleTime: words("stale-time"),
                lastGood: window.zelMeter.readings.length ? window.zelMeter.readings.at(-1).timestamp : null,
                taken: words("taken")};""")


# An sRGB display at 150 cd/m2 whose channels give 100 %, 90 % and 110 % of
# the light that makes its D65 white: green is to go up, red and blue down.
DRIVE = (1.0, 0.9, 1.1)
SRGB = rgb_to_xyz(SRGB_PRIMARIES, D65_XY)
TINTED = tuple(150.0 * c for c in mul(SRGB, DRIVE))
AIMED_LUMINANCE = 120.0


@pytest.fixture(scope="module")
def adjusting(binaries):
    yield from serving(binaries, emulated_xyz(TINTED),
                       ["--white", "D65", "--luminance", str(AIMED_LUMINANCE), "--profile", "srgb"])


def test_the_adjustment_window_shows_the_whites_figures_and_the_gains_to_turn(browser, adjusting):
    browser.get(adjusting.url)
    wait_for(browser, lambda: meter(browser, "readings.length") >= 2, "two readings")
    shown = figures_shown(browser)
    row = meter(browser, "readings.at(-1)")
    sample = [float(row[k]) for k in ("X", "Y", "Z")]
    target = [c * sample[1] for c in xyz_of_xy(*CIE_D65)]
    u, v = uv_prime(*sample)
    tu, tv = uv_prime(*target)
    x, y = xy(*sample)
    assert abs(float(shown["duv"]) - math.hypot(u - tu, v - tv)) <= 1e-4, shown
    assert abs(float(shown["dx"]) - (x - CIE_D65[0])) <= 1e-4 and abs(float(shown["dy"]) - (y - CIE_D65[1])) <= 1e-4
    assert abs(float(shown["de"]) - ciede2000(lab(sample, target), lab(target, target))) <= 0.006, shown
    percent = 100 * sample[1] / AIMED_LUMINANCE
    assert shown["luminance"] == f"{percent:.1f} % of 120.0 cd/m²", shown
    assert shown["aim"] == "x, y 0.3127, 0.3290 at 120.0 cd/m²"
    # Keeping Y, each channel's light becomes k times D65's: k / drive - 1.
    k = sum(SRGB[1][c] * DRIVE[c] for c in range(3))
    for name, drive in zip(("red", "green", "blue"), DRIVE):
        expected = 100 * (k / drive - 1)
        bar = shown[name]
        assert abs(float(bar["value"].split(" %")[0]) - expected) <= 0.15, (name, bar, expected)
        # The bar grows from the middle, right to turn the gain up, left to turn it down.
        assert bar["direction"] == ("up" if expected > 0 else "down"), (name, bar)
        assert abs(bar["width"] - min(abs(expected) / 20, 1) * 50) <= 0.5, (name, bar)
        assert bar["left"] == (50 if expected > 0 else 50 - bar["width"]), (name, bar)
    assert not shown["stale"] and not shown["staleShown"]
    assert not browser.find_element(By.ID, "gains-absent").is_displayed()


def test_after_a_failed_reading_the_figures_are_greyed_with_the_last_good_readings_time(browser, adjusting):
    wait_for(browser, lambda: meter(browser, "readings.length") >= 2, "readings")
    before = figures_shown(browser)
    adjusting.control("fault bad-status:measure")
    stale = wait_for(browser, lambda: (lambda f: f if f["stale"] else None)(figures_shown(browser)), "greyed")
    # The figures stay those of the last good reading, and its time is shown.
    assert stale["staleShown"] and stale["staleTime"] == stale["lastGood"] == stale["taken"], stale
    assert {k: stale[k] for k in ("duv", "de", "luminance")} == {k: before[k] for k in ("duv", "de", "luminance")}
    assert browser.find_element(By.ID, "adjust-duv").value_of_css_property("color") == "rgba(158, 158, 158, 1)"
    adjusting.control("clear-faults")
    fresh = wait_for(browser, lambda: (lambda f: f if not f["stale"] else None)(figures_shown(browser)), "fresh")
    assert not fresh["staleShown"] and fresh["lastGood"] > stale["lastGood"]
    assert browser.find_element(By.ID, "adjust-duv").value_of_css_property("color") != "rgba(158, 158, 158, 1)"


@pytest.fixture(scope="module")
def emulated_display(binaries):
    """serve aimed at D65 and 120 cd/m2 without a profile, the instrument
    looking at an emulated sRGB display whose white gives off 150 cd/m2."""
    yield from serving(binaries, ["--display", "srgb", "--display-white", "150"],
                       ["--white", "D65", "--luminance", str(AIMED_LUMINANCE)])


def read_primaries_on_the_page(browser, session):
    """The page's red, green and blue fields, each shown by the emulated
    display as soon as the page shows it (the page waits a second and a
    half before it asks for the reading)."""
    browser.find_element(By.ID, "primaries-read").click()
    field = browser.find_element(By.ID, "field")
    for name, rgb in [("red", "1,0,0"), ("green", "0,1,0"), ("blue", "0,0,1")]:
        wait_for(browser, lambda: field.is_displayed() and field.get_attribute("data-colour") == name, name)
        colour = browser.execute_script("return getComputedStyle(document.getElementById('field')).backgroundColor;")
        assert colour == {"red": "rgb(255, 0, 0)", "green": "rgb(0, 255, 0)", "blue": "rgb(0, 0, 255)"}[name]
        session.control("rgb " + rgb)
    wait_for(browser, lambda: not field.is_displayed(), "the field gone")


def test_the_primaries_read_on_the_page_give_the_gain_bars(browser, emulated_display):
    browser.get(emulated_display.url)
    wait_for(browser, lambda: meter(browser, "readings.length") >= 1, "a reading")
    assert figures_shown(browser)["red"]["value"] == "–"
    assert browser.find_element(By.ID, "gains-absent").is_displayed()
    # Twice: the second time the page waits for its own readings too, not
    # for the first time's.
    for taken in (3, 6):
        read_primaries_on_the_page(browser, emulated_display)
        assert meter(browser, "state.aim.primaries") is True
        assert meter(browser, "state.aim.primaries_read") == ["red", "green", "blue"]
        assert meter(browser, "state.aim.primaries_taken") == taken
    # The tinted white, then its bars from the primaries read.
    emulated_display.control("xyz " + emulated_xyz(TINTED)[1])
    wait_for(browser, lambda: abs(float(text(browser, "luminance")) - TINTED[1]) <= 0.05, "the tinted white")
    before = meter(browser, "lastId")
    wait_for(browser, lambda: meter(browser, "lastId") > before, "a reading of it")
    shown = figures_shown(browser)
    k = sum(SRGB[1][c] * DRIVE[c] for c in range(3))
    for name, drive in zip(("red", "green", "blue"), DRIVE):
        expected = 100 * (k / drive - 1)
        assert abs(float(shown[name]["value"].split(" %")[0]) - expected) <= 0.2, (name, shown[name], expected)
        assert shown[name]["direction"] == ("up" if expected > 0 else "down"), (name, shown[name])
    assert not browser.find_element(By.ID, "gains-absent").is_displayed()
