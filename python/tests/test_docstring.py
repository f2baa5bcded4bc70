"""The module's docstring example, run as a doctest against zel-emulate's
default instrument: what it shows is what the module gives today."""

import doctest

import zel


def test_the_modules_example_shows_what_the_module_gives():
    result = doctest.testmod(zel, optionflags=doctest.ELLIPSIS)
    # Every example ran (the old one, in plain text, gave nothing to check).
    assert result.attempted == zel.__doc__.count(">>> ") >= 2
    assert result.failed == 0
