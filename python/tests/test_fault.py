"""A fault of the instrument reaches Python as ZelError with the code the
one table of fault codes gives, and the next reading works again.
zel-emulate runs this with the second measurement failing; the fault is in
ZEL_TEST_FAULT."""

import zel
from conftest import assert_raises_zel, host_code_for, setting


def test_one_failed_measurement_between_two_good_ones(started):
    code = host_code_for(setting("ZEL_TEST_FAULT"))
    first = zel.get_xyz_thousandths()
    error = assert_raises_zel("ZEL_GetXYZ", code, 1, zel.get_xyz_thousandths)
    assert zel.error_name(code) in str(error)
    assert zel.get_xyz_thousandths() == first
