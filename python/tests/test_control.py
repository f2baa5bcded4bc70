"""zel.emulator against the zel-emulate that runs this suite: each command
takes effect before the next reading, a refused one raises and changes
nothing, and unplug and plug behave as a cable would."""

import os

import pytest

import zel
from conftest import setting
from zel.emulator import CONTROL_ENV, Emulator, EmulatorError


def target():
    return tuple(float(v) for v in setting("ZEL_TEST_XYZ").split(","))


def assert_reads(values, wanted):
    # 0.1 % or one count step (under 0.03 for the default instrument).
    for got, want in zip(values, wanted):
        assert abs(got - want) <= max(0.001 * abs(want), 0.03), (values, wanted)


@pytest.fixture
def emulator(started):
    """A control connection; what the tests change is put back after."""
    with Emulator() as connection:
        yield connection
        connection.plug()
        connection.clear_faults()
        connection.xyz(*target())
        connection.ambient(int(setting("ZEL_TEST_AMBIENT")))


def test_a_colour_is_what_the_next_reading_shows(emulator):
    for patch in [(41.24, 21.26, 1.93), (18.05, 7.22, 95.05), (950.0, 1000.0, 1090.0), (0.0, 0.0, 0.0)]:
        emulator.xyz(*patch)
        assert_reads(zel.get_xyz(), patch)


def test_counts_and_ambient_are_taken_as_they_stand(emulator):
    # Calibration 0's setup subtracts 12, 9 and 15: these counts are black.
    emulator.counts(12, 9, 15, 0)
    assert zel.get_xyz_thousandths() == (0, 0, 0)
    emulator.ambient(0xFFFF)
    assert zel.read_ambient() == 0xFFFF


def test_a_refused_colour_raises_with_the_range_and_changes_nothing(emulator):
    emulator.xyz(10.0, 20.0, 30.0)
    with pytest.raises(EmulatorError, match="shows Y from 0 to"):
        emulator.xyz(950.0, 2000.0, 1090.0)
    assert_reads(zel.get_xyz(), (10.0, 20.0, 30.0))


@pytest.mark.parametrize(
    "call, args",
    [
        ("counts", (1, 2, 3, 65536)),
        ("counts", (1, 2, 3, True)),
        ("ambient", (-1,)),
        ("xyz", (float("nan"), 1.0, 1.0)),
        ("fault", ("stall:measure\nunplug",)),
    ],
)
def test_values_the_emulator_cannot_take_are_refused_before_sending(emulator, call, args):
    with pytest.raises(ValueError):
        getattr(emulator, call)(*args)


def test_a_fault_strikes_from_when_it_arrives(emulator):
    zel.get_xyz()
    emulator.fault("stall:measure:1:1")
    with pytest.raises(zel.ZelError):
        zel.get_xyz()
    assert_reads(zel.get_xyz(), target())


def test_a_fault_the_grammar_refuses_raises_its_reason(emulator):
    with pytest.raises(EmulatorError, match="busy cannot happen at"):
        emulator.fault("busy:measure")
    assert_reads(zel.get_xyz(), target())


def test_clear_faults_ends_every_fault(emulator):
    emulator.fault("bad-status:any")
    with pytest.raises(zel.ZelError):
        zel.read_ambient()
    emulator.clear_faults()
    assert zel.read_ambient() == int(setting("ZEL_TEST_AMBIENT"))


def test_unplug_and_plug_are_a_pulled_and_a_plugged_cable(emulator):
    emulator.unplug()
    with pytest.raises(zel.ZelError):
        zel.get_xyz()
    zel.shutdown()
    with pytest.raises(zel.ZelError) as caught:
        zel.startup(int(setting("ZEL_TEST_PRODUCT_ID"), 0))
    assert caught.value.code == zel.ZEL_ERR_DEVICE_NOT_FOUND
    emulator.plug()
    zel.startup(int(setting("ZEL_TEST_PRODUCT_ID"), 0))
    assert_reads(zel.get_xyz(), target())


def test_without_a_control_channel_the_error_says_so(monkeypatch):
    monkeypatch.delenv(CONTROL_ENV)
    with pytest.raises(EmulatorError, match=CONTROL_ENV):
        Emulator()
    with pytest.raises(EmulatorError, match="cannot reach"):
        Emulator(os.path.join(os.sep, "nonexistent", "control"))


def test_calibration_without_a_display_is_refused_and_changes_nothing(emulator, tmp_path):
    # Under zel-emulate --display these load and remove the graphics card's
    # curves (tests/e2e/display_test.cpp); here there is no display.
    for call, args in [("calibration", (tmp_path / "desk.cal",)), ("calibration_off", ())]:
        with pytest.raises(EmulatorError, match="no display to calibrate"):
            getattr(emulator, call)(*args)
    assert_reads(zel.get_xyz(), target())
