"""The module against the emulated instrument, as zel-emulate serves it."""

import threading

import pytest

import zel
from conftest import assert_raises_zel, setting

# Whole counts put a reading within a few thousandths of the target.
TOLERANCE = 0.02


def target():
    return tuple(float(v) for v in setting("ZEL_TEST_XYZ").split(","))


def assert_near_target(values):
    assert len(values) == 3
    for got, wanted in zip(values, target()):
        assert abs(got - wanted) <= TOLERANCE, (values, target())


def test_startup_describes_the_instrument(started):
    assert started == zel.DeviceInfo(
        info_version=0x0101,
        model=int(setting("ZEL_TEST_MODEL")),
        id_text=setting("ZEL_TEST_ID_TEXT").encode("ascii"),
    )


def test_get_xyz_gives_floats_in_the_instruments_units(started):
    thousandths = zel.get_xyz_thousandths()
    assert all(isinstance(v, int) for v in thousandths)
    values = zel.get_xyz()
    assert all(isinstance(v, float) for v in values)
    # The emulated instrument answers the same counts every time.
    assert values == tuple(v / 1000 for v in thousandths)
    assert_near_target(values)


def test_read_ambient_gives_the_level(started):
    level = zel.read_ambient()
    assert isinstance(level, int)
    assert level == int(setting("ZEL_TEST_AMBIENT"))


@pytest.mark.parametrize("index", [0, 1, 2, 3])
def test_each_calibration_gives_a_reading(calibration_restored, index):
    zel.use_calibration(index)
    assert_near_target(zel.get_xyz())


@pytest.mark.parametrize("index", [4, -1, 2**31 - 1])
def test_a_calibration_outside_0_to_3_is_refused_at_the_reading(calibration_restored, index):
    zel.use_calibration(index)
    assert_raises_zel("ZEL_GetXYZ", zel.ZEL_ERR_INVALID_PARAMETER, 0, zel.get_xyz)


def test_a_second_startup_is_refused_and_the_library_stays_started(started):
    assert_raises_zel("ZEL_Startup", zel.ZEL_ERR_ALREADY_STARTED, 0, zel.startup, 0x7777)
    assert zel.read_ambient() == int(setting("ZEL_TEST_AMBIENT"))


def test_another_product_id_is_not_found_and_the_error_outlives_a_later_start():
    zel.shutdown()
    other = (int(setting("ZEL_TEST_PRODUCT_ID"), 0) + 1) & 0xFFFF
    assert_raises_zel("ZEL_Startup", zel.ZEL_ERR_DEVICE_NOT_FOUND, 1, zel.startup, other)
    zel.startup(int(setting("ZEL_TEST_PRODUCT_ID"), 0))
    try:
        assert zel.last_error() == (zel.ZEL_ERR_DEVICE_NOT_FOUND, 1)
    finally:
        zel.shutdown()


def test_readings_after_shutdown_are_refused(started):
    zel.shutdown()
    assert_raises_zel("ZEL_GetXYZ", zel.ZEL_ERR_NOT_STARTED, 0, zel.get_xyz)
    assert_raises_zel("ZEL_ReadAmbientLightLevel", zel.ZEL_ERR_NOT_STARTED, 0, zel.read_ambient)


def test_two_threads_reading_at_once_all_succeed(started):
    # The library expects one call at a time; the module makes sure of it,
    # so that no call overlaps another and no error read follows another
    # thread's call.
    failures = []
    readings_per_thread = 200
    before = zel.last_error()

    def read_many(read):
        for _ in range(readings_per_thread):
            try:
                read()
            except zel.ZelError as error:
                failures.append(error)

    threads = [threading.Thread(target=read_many, args=(read,)) for read in (zel.get_xyz, zel.read_ambient)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(timeout=120)
    assert not any(thread.is_alive() for thread in threads)
    assert [str(error) for error in failures] == []
    # No call failed, so none recorded an error.
    assert zel.last_error() == before


def test_a_reading_is_a_named_tuple_that_still_behaves_as_a_tuple(started):
    thousandths = zel.get_xyz_thousandths()
    assert (thousandths.X, thousandths.Y, thousandths.Z) == tuple(thousandths)
    xyz = zel.get_xyz()
    x, y, z = xyz
    assert (xyz.X, xyz.Y, xyz.Z) == (x, y, z)
    assert xyz == (x, y, z) and isinstance(xyz, tuple)
    assert xyz == tuple(v / 1000 for v in thousandths)


def test_a_session_starts_and_always_shuts_down():
    product_id = int(setting("ZEL_TEST_PRODUCT_ID"), 0)
    with zel.session(product_id) as info:
        assert info.model == int(setting("ZEL_TEST_MODEL"))
        assert_near_target(zel.get_xyz())
    assert_raises_zel("ZEL_GetXYZ", zel.ZEL_ERR_NOT_STARTED, 0, zel.get_xyz)
    with pytest.raises(RuntimeError, match="inside"):
        with zel.session(product_id):
            raise RuntimeError("inside the session")
    assert_raises_zel("ZEL_ReadAmbientLightLevel", zel.ZEL_ERR_NOT_STARTED, 0, zel.read_ambient)


def test_a_session_that_cannot_start_does_not_stop_the_running_one(started):
    product_id = int(setting("ZEL_TEST_PRODUCT_ID"), 0)
    with pytest.raises(zel.ZelError) as caught:
        with zel.session(product_id):
            pytest.fail("the session ran although the library was started already")
    assert caught.value.code == zel.ZEL_ERR_ALREADY_STARTED
    assert zel.read_ambient() == int(setting("ZEL_TEST_AMBIENT"))
