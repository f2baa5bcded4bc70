"""A fault of the instrument reaches Python as ZelError, and the next
reading works again. zel-emulate runs this with the second measurement
stalled (--fault stall:measure:2:1)."""

import zel
from conftest import assert_raises_zel


def test_one_failed_measurement_between_two_good_ones(started):
    first = zel.get_xyz_thousandths()
    error = assert_raises_zel("ZEL_GetXYZ", zel.ZEL_ERR_READ_FAILED, 1, zel.get_xyz_thousandths)
    assert "ZEL_ERR_READ_FAILED" in str(error)
    assert zel.get_xyz_thousandths() == first
