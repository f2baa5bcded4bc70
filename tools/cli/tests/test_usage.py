"""zel-read's command line: refusals exit 2 before any instrument is touched."""

import re

import pytest

# (arguments, what the message says); every one exits 2 and prints nothing
# on standard output.
USAGE_ERRORS = [
    ([], "no command given"),
    (["measure"], "unknown command 'measure'"),
    (["info", "xyz"], "unexpected argument 'xyz'"),
    (["plot", "a.csv", "b.csv", "-o", "p.svg"], "unexpected argument 'b.csv'"),
    (["--verbose", "info"], "unknown option '--verbose'"),
    (["xyz", "-x"], "unknown option '-x'"),
    (["xyz", "--count=2", "--colour"], "unknown option '--colour'"),
    (["--product-id"], "--product-id needs a value"),
    (["--product-id", "0x10000", "info"], "a product ID from 0 to 0xFFFF, decimal or 0x hex, not '0x10000'"),
    (["--product-id", "65536", "info"], "not '65536'"),
    (["--product-id", "-1", "info"], "not '-1'"),
    (["--product-id", "+1", "info"], "not '+1'"),
    (["--product-id", "0x", "info"], "not '0x'"),
    (["--product-id", "12ab", "info"], "not '12ab'"),
    (["--product-id", " 7", "info"], "not ' 7'"),
    (["--product-id", "7", "--product-id", "8", "info"], "--product-id given twice"),
    (["xyz", "-o", "a.csv", "--output=b.csv"], "--output given twice"),
    (["xyz", "-q", "--quiet"], "--quiet given twice"),
    (["xyz", "--output", "--"], "--output needs a value"),
    (["xyz", "--", "info"], "unknown option '--'"),
    (["--help=all", "info"], "--help takes no value"),
    (["--calibration", "4", "xyz"], "a calibration index from 0 to 3, not '4'"),
    (["--calibration=-1", "xyz"], "not '-1'"),
    (["--calibration", "1", "info"], "--calibration applies to xyz, watch, profile, verify, serve, patches and calibrate, not to info"),
    (["--calibration", "1", "ambient"], "--calibration applies to xyz, watch, profile, verify, serve, patches and calibrate, not to ambient"),
    (["watch", "--ambient", "--calibration", "1"], "--calibration does not apply to watch --ambient"),
    (["xyz", "--count", "0"], "a reading count from 1 to 1000000, not '0'"),
    (["xyz", "--count", "1000001"], "a reading count from 1 to 1000000, not '1000001'"),
    (["xyz", "--count", "1.5"], "not '1.5'"),
    (["xyz", "--count", "-3"], "not '-3'"),
    (["xyz", "--count", "99999999999999999999"], "not '99999999999999999999'"),
    (["xyz", "--interval", "86400001"], "an interval in milliseconds from 0 to 86400000, not '86400001'"),
    (["ambient", "--count", "2"], "--count applies to xyz, not to ambient"),
    (["watch", "--count", "2"], "--count applies to xyz, not to watch"),
    (["info", "--interval", "5"], "--interval applies to xyz, watch and serve, not to info"),
    (["xyz", "--ambient"], "--ambient applies to watch, not to xyz"),
    (["info", "--csv"], "--csv applies to xyz, ambient and watch, not to info"),
    (["info", "--quiet"], "--quiet applies to xyz and watch, not to info"),
    (["ambient", "--stop-on-error"], "--stop-on-error applies to xyz and watch, not to ambient"),
    (["ambient", "--output", "a.csv"], "--output applies to xyz, watch, plot, profile, ccmx, verify, chart, patches, calibrate, calibration, serve --patches and serve --calibrate, not to ambient"),
    (["profile"], "profile needs a measurement file (.ti3)"),
    (["profile", "m.ti3"], "profile needs --output FILE.icc"),
    (["profile", "m.ti3", "-o", "-"], "profile needs --output FILE.icc"),
    (["profile", "m.ti3", "n.ti3", "-o", "d.icc"], "unexpected argument 'n.ti3'"),
    (["ccmx", "r.ti3", "-o", "c.ccmx"], "ccmx needs two measurement files"),
    (["ccmx", "r.ti3", "m.ti3"], "ccmx needs --output FILE.ccmx"),
    (["verify"], "verify needs a measurement file (.ti3)"),
    (["verify", "m.ti3", "-o", "-"], "verify's --output is the SVG picture's file, not -"),
    (["verify", "m.ti3", "-o", "r.jpg"], "verify's --output is FILE.svg, FILE.png, FILE.pdf or FILE.html, not 'r.jpg'"),
    (["profile", "m.ti3", "-o", "d.icc", "--all"], "--all applies to verify, not to profile"),
    (["verify", "m.ti3", "--calibration", "d.cal", "--tone-curve", "2.4"],
     "verify takes the calibration's targets from --calibration DESK.cal or from --white, --tone-curve and --luminance, not from both"),
    (["verify", "m.ti3", "--white", "D50", "--quality", "low"], "--quality applies to calibrate and serve --calibrate, not to verify"),
    (["verify", "m.ti3", "--luminance", ""], "--luminance needs a luminance in cd/m2, or native"),
    (["verify", "m.ti3", "--technology", "OLED"], "--technology applies to ccmx, not to verify"),
    (["profile", "m.ti3", "-o", "d.icc", "--refresh", "yes"], "--refresh applies to ccmx, not to profile"),
    (["ccmx", "r.ti3", "m.ti3", "-o", "c.ccmx", "--refresh", "maybe"], "--refresh needs yes or no, not 'maybe'"),
    (["ccmx", "r.ti3", "m.ti3", "-o", "c.ccmx", "--technology", ""], "--technology needs a text"),
    (["verify", "m.ti3", "--description", "x"], "--description applies to profile, ccmx, calibrate and serve --calibrate, not to verify"),
    (["profile", "m.ti3", "-o", "d.icc", "--profile", "srgb"], "--profile applies to verify, serve and calibrate, not to profile"),
    (["xyz", "--adjust"], "--adjust applies to calibrate, not to xyz"),
    (["info", "--ccmx", "c.ccmx"], "--ccmx applies to xyz, watch, serve, patches and calibrate, not to info"),
    (["watch", "--ambient", "--ccmx", "c.ccmx"], "--ccmx does not apply to watch --ambient"),
    (["xyz", "--ccmx", ""], "--ccmx needs a correction matrix's file name (.ccmx)"),
    (["--json=yes", "info"], "--json takes no value"),
    (["xyz", "--json", "--csv"], "--json and --csv exclude each other"),
    (["xyz", "--reference"], "--reference needs a value"),
    (["xyz", "--reference", "95,100"], "'first' or a white X,Y,Z of three positive decimal numbers, not '95,100'"),
    (["xyz", "--reference", "95,100,108,1"], "not '95,100,108,1'"),
    (["xyz", "--reference", "95,-100,108"], "not '95,-100,108'"),
    (["xyz", "--reference", "95,0,108"], "not '95,0,108'"),
    (["xyz", "--reference", "95,1e2,108"], "not '95,1e2,108'"),
    (["xyz", "--reference", "95.,100,108"], "not '95.,100,108'"),
    (["xyz", "--reference", "last"], "not 'last'"),
    (["watch", "--ambient", "--reference", "first"], "--reference does not apply to watch --ambient"),
    (["ambient", "--reference", "first"], "--reference applies to xyz and watch, not to ambient"),
    (["xyz", "--target", "41.2,21.3,1.9"], "--target needs --white"),
    (["xyz", "--white", "first", "--target", "41.2,21.3"], "a colour X,Y,Z of three positive decimal numbers"),
    (["xyz", "--white", "last"], "'first' or a white X,Y,Z of three positive decimal numbers, not 'last'"),
    (["xyz", "--reference", "first", "--white", "95,100,108"], "--reference is the white and the target at once"),
    (["xyz", "--reference", "first", "--white", "first", "--target", "1,2,3"], "give --white and --target instead"),
    (["watch", "--ambient", "--target", "1,2,3"], "--target does not apply to watch --ambient"),
    (["list", "extra"], "unexpected argument 'extra'"),
    (["help", "measure"], "unknown command 'measure'"),
    (["help", "xyz", "watch"], "unexpected argument 'watch'"),
    (["help", "--json"], "--json applies to info, xyz, ambient and watch, not to help"),
    (["list", "--json"], "--json applies to info, xyz, ambient and watch, not to list"),
    (["list", "--product-id", "1"], "--product-id applies to info, xyz, ambient, watch, serve, patches and calibrate, not to list"),
    (["plot"], "plot needs a log file"),
    (["plot", "log.csv"], "plot needs --output FILE.svg"),
    (["plot", "log.csv", "-o", "p.svg", "--json"], "--json applies to info, xyz, ambient and watch, not to plot"),
    (["plot", "log.csv", "-o", "p.svg", "--product-id", "1"], "--product-id applies to info, xyz, ambient, watch, serve, patches and calibrate"),
    (["plot", "log.csv", "-o", "p.svg", "--diagram", "lab"], "--diagram needs xy or uv, not 'lab'"),
    (["plot", "log.csv", "-o", "p.svg", "--diagram"], "--diagram needs a value"),
    (["xyz", "--diagram", "uv"], "--diagram applies to plot, not to xyz"),
    (["serve", "--port", "0"], "--port needs a port from 1 to 65535, not '0'"),
    (["serve", "--port", "65536"], "--port needs a port from 1 to 65535, not '65536'"),
    (["serve", "--port", "80x"], "not '80x'"),
    (["xyz", "--port", "8080"], "--port applies to serve, not to xyz"),
    (["watch", "--open"], "--open applies to serve, not to watch"),
    (["serve", "--csv"], "--csv applies to xyz, ambient and watch, not to serve"),
    (["serve", "--json"], "--json applies to info, xyz, ambient and watch, not to serve"),
    (["serve", "--count", "3"], "--count applies to xyz, not to serve"),
    (["serve", "--reference", "first"], "--reference applies to xyz and watch, not to serve"),
    (["serve", "--output", "a.csv"], "--output applies to serve only with --patches CHART.ti1 or --calibrate"),
    (["serve", "--settle", "10"], "--settle applies to serve only with --patches CHART.ti1 or --calibrate"),
    (["serve", "--resume"], "--resume applies to serve only with --patches CHART.ti1"),
    (["serve", "--patches", "c.ti1"], "serve --patches needs --output MEASURED.ti3"),
    (["serve", "--patches", ""], "--patches needs a chart file (CHART.ti1)"),
    (["serve", "--patches", "c.ti1", "-o", "m.ti3", "--interval", "100"], "--interval does not apply to serve --patches"),
    (["serve", "--patches", "c.ti1", "-o", "m.ti3", "--average", "0"], "--average needs a number of readings from 1 to 100"),
    (["serve", "--calibrate"], "serve --calibrate needs --output DESK.cal"),
    (["serve", "--calibrate", "-o", "-"], "serve --calibrate needs --output DESK.cal"),
    (["serve", "--calibrate", "-o", "d.cal", "--patches", "c.ti1"], "serve takes --patches CHART or --calibrate, not both"),
    (["serve", "--calibrate", "-o", "d.cal", "--interval", "100"], "--interval does not apply to serve --calibrate"),
    (["serve", "--calibrate", "-o", "d.cal", "--quality", "best"], "--quality needs low, medium or high, not 'best'"),
    (["serve", "--calibrate", "-o", "d.cal", "--show-command", "true"], "--show-command applies to serve only with --patches CHART.ti1"),
    (["serve", "--quality", "low"], "--quality applies to serve only with --calibrate"),
    (["serve", "--calibrate", "-o", "d.cal", "--calibration", "old.cal"], "--calibration is a record 0 to 3 for serve --calibrate, not a calibration file"),
    (["serve", "--target", "1,2"], "--target needs a colour X,Y,Z of three positive decimal numbers"),
    (["serve", "extra"], "unexpected argument 'extra'"),
    (["chart"], "chart needs --output CHART.ti1"),
    (["chart", "-o", "c.ti1", "extra"], "unexpected argument 'extra'"),
    (["chart", "-o", "c.ti1", "--patches", "0"], "--patches needs a patch count from 1 to 1000000, not '0'"),
    (["chart", "-o", "c.ti1", "--greys", "x"], "--greys needs a number of ramp steps from 1 to 1000000, not 'x'"),
    (["chart", "-o", "c.ti1", "--seed", "4294967296"], "--seed needs a seed from 0 to 4294967295, not '4294967296'"),
    (["chart", "-o", "c.ti1", "--patches", "20"], "chart: a chart with ramps of 9 steps has 33 to 5000 patches"),
    (["chart", "-o", "c.ti1", "--greys", "1"], "chart: a ramp has 2 to 256 steps, not 1"),
    (["chart", "-o", "c.ti1", "--settle", "0"], "--settle applies to patches, calibrate, serve --patches and serve --calibrate, not to chart"),
    (["chart", "-o", "c.ti1", "--calibration", "1"], "--calibration applies to xyz, watch, profile, verify, serve, patches and calibrate, not to chart"),
    (["patches"], "patches needs a chart file"),
    (["patches", "c.ti1"], "patches needs --output MEASURED.ti3"),
    (["patches", "c.ti1", "m.ti3"], "unexpected argument 'm.ti3'"),
    (["patches", "c.ti1", "-o", "m.ti3", "--seed", "3"], "--seed applies to chart, not to patches"),
    (["patches", "c.ti1", "-o", "m.ti3", "--settle", "60001"], "--settle needs a time in milliseconds from 0 to 60000"),
    (["patches", "c.ti1", "-o", "m.ti3", "--average", "0"], "--average needs a number of readings from 1 to 100"),
    (["patches", "c.ti1", "-o", "m.ti3", "--show-timeout", "0"], "--show-timeout needs a time in milliseconds from 1 to 3600000"),
    (["serve", "--show-timeout", "10"], "--show-timeout applies to serve only with --patches CHART.ti1"),
    (["patches", "c.ti1", "-o", "m.ti3", "--show-command", "  "], "--show-command needs a program to run"),
    (["patches", "c.ti1", "-o", "m.ti3", "--resume=yes"], "--resume takes no value"),
    (["xyz", "--show-command", "true"], "--show-command applies to patches, calibrate and serve --patches, not to xyz"),
]

# serve's --white is an X,Y,Z (or first) for CIELAB, or a white to adjust
# to; what is neither, a luminance or a profile that is none, are refused
# before the instrument is asked (there is none here).
AIM_ERRORS = [
    (["serve", "--white", "D66"], "--white: 'D66' is no white (D65, D50, KELVIN, x,y or native)"),
    (["serve", "--white", "3000"], "--white: a daylight white is from 4000 to 25000 K, not 3000"),
    (["serve", "--white", "1,2"], "--white: '1,2' is not a chromaticity x,y"),
    (["serve", "--luminance", "0"], "--luminance needs cd/m2 above 0 and at most 10000, or native, not '0'"),
    (["serve", "--profile", "absent.icc"], "--profile: absent.icc"),
    (["calibrate", "-o", "d.cal", "--show-command", "true", "--adjust", "--profile", "absent.icc"], "--profile: absent.icc"),
    (["calibrate", "-o", "d.cal", "--show-command", "true", "--profile", "srgb"], "calibrate takes --profile only with --adjust"),
]


@pytest.mark.parametrize("args,message", AIM_ERRORS, ids=[" ".join(a) for a, _ in AIM_ERRORS])
def test_an_aim_that_is_none_is_refused_before_the_instrument(tool, args, message):
    result = tool.run(args)
    assert result.returncode == 2, result
    assert message in result.stderr and "ZEL_ERR" not in result.stderr, result.stderr
    assert result.stdout == ""


@pytest.mark.parametrize("args,message", USAGE_ERRORS, ids=[" ".join(a) or "(none)" for a, _ in USAGE_ERRORS])
def test_usage_error_exits_2_with_reason(tool, args, message):
    result = tool.run(args)
    assert result.returncode == 2, result
    assert message in result.stderr, result.stderr
    assert "zel-read --help" in result.stderr
    assert result.stdout == ""


@pytest.mark.parametrize("args", [["--help"], ["-h"], ["help"], ["--help", "xyz"], ["--product-id", "7", "--help"]])
def test_help_lists_commands_and_default_product_id(tool, args):
    result = tool.run(args)
    assert result.returncode == 0, result
    for word in ("info", "xyz", "ambient", "watch", "plot", "profile", "ccmx", "verify", "--count", "--interval", "--product-id",
                 "--calibration", "--json", "--csv", "--output", "--reference", "--stop-on-error", "--quiet"):
        assert word in result.stdout
    assert "(default 0x" in result.stdout
    assert result.stderr == ""


def test_an_unwritable_log_fails_before_the_instrument_is_asked(tool, tmp_path):
    result = tool.run(["xyz", "--output", str(tmp_path / "missing" / "log.csv")])
    assert result.returncode == 1, result
    assert "cannot write" in result.stderr and "log.csv" in result.stderr
    assert "ZEL_ERR" not in result.stderr


def test_help_lists_every_option_zel_read_takes(tool):
    result = tool.run(["--help"])
    assert result.returncode == 0, result
    for option in ("--product-id", "--calibration", "--count", "--interval", "--reference", "--ambient",
                   "--stop-on-error", "--quiet", "-q", "--csv", "--json", "--output", "-o", "--help", "-h",
                   "--version", "--ccmx", "--description", "--profile"):
        assert re.search(rf"^  {re.escape(option)}[ ,]", result.stdout, re.MULTILINE) or (
            re.search(rf", {re.escape(option)}\b", result.stdout)
        ), option


def test_version_names_zel_read_and_the_library_it_runs_with(tool):
    result = tool.run(["--version"])
    assert result.returncode == 0, result
    assert re.fullmatch(r"zel-read \d+\.\d+\.\d+\nlibzel: .*(libzel\.so\.1|zel\.dll)\n", result.stdout), result.stdout
    assert result.stderr == ""


COMMANDS = ["help", "info", "xyz", "ambient", "watch", "plot", "profile", "ccmx", "verify", "list", "chart", "serve",
            "patches", "calibrate", "calibration"]


def help_sections(text):
    """The help's (term, description) entries of each section, keyed by the section's heading."""
    sections = {}
    current = None
    for line in text.splitlines():
        if re.match(r"^[A-Z][\w ]*:$", line):
            current = sections.setdefault(line[:-1], [])
        elif current is not None and line.startswith("  ") and not line.startswith("   "):
            match = re.match(r"  (\S+(?: \S+)*?)(?:  +(\S.*))?$", line)
            current.append((match.group(1), match.group(2)))
    return sections


def option_names(term):
    """'--output FILE, -o' -> ['--output', '-o']"""
    return [word.rstrip(",") for word in term.split() if word.startswith("-")]


def test_the_help_lists_each_command_once(tool):
    listed = [term.split()[0] for term, _ in help_sections(tool.run(["--help"]).stdout)["Commands"]]
    assert listed == COMMANDS


@pytest.mark.parametrize("args", [["--help"]] + [[command, "--help"] for command in COMMANDS])
def test_each_term_of_the_help_stands_two_spaces_from_its_description(tool, args):
    """help2man makes a term of the manual of each line whose term and description two spaces part."""
    text = tool.run(args).stdout
    for section in ("Commands", "Options"):
        for term, description in help_sections(text).get(section, []):
            assert description is not None, (term, text)
    for line in text.splitlines():
        assert len(line) <= 79, line


@pytest.mark.parametrize("command", COMMANDS)
def test_command_help_is_the_commands_own(tool, command):
    own = tool.run([command, "--help"])
    assert own.returncode == 0 and own.stderr == "", own
    assert own.stdout.startswith(f"Usage: zel-read {command}"), own.stdout
    assert tool.run(["help", command]).stdout == own.stdout
    assert tool.run([command, "-h"]).stdout == own.stdout
    example = own.stdout.split("\nExample:\n", 1)[1].strip()
    assert example.startswith(f"zel-read {command}"), example
    # Its options are the ones the full help says apply to it, and every other is refused.
    full = dict(help_sections(tool.run(["--help"]).stdout)["Options"])
    own_options = {name for term, _ in help_sections(own.stdout)["Options"] for name in option_names(term)}
    assert "--help" in own_options
    everything = {name for term in full for name in option_names(term)}
    for option in sorted(everything - own_options - {"--help", "-h", "--version"}):
        takes_value = any(option in option_names(term) and len(term.split()) > 1 and not term.endswith(", -q")
                          for term in full)
        result = tool.run([command, option, "1"] if takes_value else [command, option])
        assert result.returncode == 2, (option, result)
        assert "applies to" in result.stderr and f"not to {command}" in result.stderr, (option, result.stderr)

