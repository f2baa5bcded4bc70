"""What the Python suites share: the tests' own colorimetry (colour) and
the way they start the programs under test (processes). Each suite's
conftest.py puts tests/support on sys.path."""
