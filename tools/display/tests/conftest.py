"""The display tests in Python: the tests' shared colorimetry
(tests/support/zel_testing) put within reach."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "..", "tests", "support"))
