"""An instrument whose model has no calibration choice; zel-emulate runs
this with --model 12."""

import zel
from conftest import assert_raises_zel


def test_calibration_choice_is_refused_and_readings_still_work(started):
    assert started.model == 12
    assert_raises_zel("ZEL_UseCalibration", zel.ZEL_ERR_CALIBRATION_NOT_SUPPORTED, 0, zel.use_calibration, 1)
    assert len(zel.get_xyz()) == 3
