"""zel-read's command line: refusals exit 2 before any instrument is touched."""

import pytest

USAGE_ERRORS = [
    ([], "no command given"),
    (["measure"], "unknown command 'measure'"),
    (["info", "xyz"], "unexpected argument 'xyz'"),
    (["--verbose", "info"], "unknown option '--verbose'"),
    (["--product-id"], "--product-id needs a product ID"),
    (["--product-id", "0x10000", "info"], "not '0x10000'"),
    (["--product-id", "-1", "info"], "not '-1'"),
    (["--product-id", "0x", "info"], "not '0x'"),
    (["--product-id", "12ab", "info"], "not '12ab'"),
    (["--calibration", "4", "xyz"], "a calibration index from 0 to 3"),
    (["--calibration=-1", "xyz"], "not '-1'"),
    (["xyz", "--count", "0"], "a reading count of at least 1"),
    (["xyz", "--count", "1.5"], "not '1.5'"),
    (["xyz", "--interval", "86400001"], "not '86400001'"),
    (["xyz", "--count", "99999999999999999999"], "not '99999999999999999999'"),
    (["ambient", "--count", "2"], "--count and --interval belong to xyz"),
    (["info", "--interval", "5"], "--count and --interval belong to xyz"),
    (["--json=yes", "info"], "--json takes no value"),
]


@pytest.mark.parametrize("args,message", USAGE_ERRORS, ids=[" ".join(a) or "(none)" for a, _ in USAGE_ERRORS])
def test_usage_error_exits_2_with_reason(tool, args, message):
    result = tool.run(args)
    assert result.returncode == 2, result
    assert message in result.stderr
    assert "zel-read --help" in result.stderr
    assert result.stdout == ""


@pytest.mark.parametrize("args", [["--help"], ["-h"], ["xyz", "--help"], ["--product-id", "7", "--help"]])
def test_help_lists_commands_and_default_product_id(tool, args):
    result = tool.run(args)
    assert result.returncode == 0, result
    for word in ("info", "xyz", "ambient", "--count", "--interval", "--product-id", "--calibration", "--json"):
        assert word in result.stdout
    assert "(default 0x" in result.stdout
    assert result.stderr == ""
