"""A calibration loop under zel-emulate: a display-calibration program shows
patch after patch and measures each. Here the emulated instrument is told
what each patch looks like, and every reading must match it.

    zel-emulate -- python3 -m pytest test_calibration_loop.py
"""

import os

import zel
from zel.emulator import Emulator

# sRGB's primaries, its white and two greys on a display whose white is
# 1,000 cd/m2: X, Y, Z in cd/m2.
PATCHES = [
    (412.4, 212.6, 19.3),  # red
    (357.6, 715.2, 119.2),  # green
    (180.5, 72.2, 950.5),  # blue
    (950.5, 1000.0, 1089.0),  # white
    (9.505, 10.0, 10.89),  # grey, 1 %
    (0.0475, 0.05, 0.0544),  # near black
]


def close_enough(reading, patch):
    # The emulated instrument reads within 0.1 % or one count step (under
    # 0.03 cd/m2 for the default one), whichever is larger.
    return all(abs(got - want) <= max(0.001 * abs(want), 0.03) for got, want in zip(reading, patch))


def test_every_patch_reads_back():
    zel.startup(int(os.environ.get("ZEL_TEST_PRODUCT_ID", "0x0001"), 0))
    try:
        with Emulator() as emulator:
            for patch in PATCHES:
                emulator.xyz(*patch)
                reading = zel.get_xyz()
                assert close_enough(reading, patch), (patch, reading)
    finally:
        zel.shutdown()
