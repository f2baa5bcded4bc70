"""The calibration-loop example of docs/zel-emulate.md is
test_calibration_loop.py, word for word: the example a newcomer copies is
one that runs."""

from pathlib import Path

HERE = Path(__file__).resolve().parent
README = HERE.parent.parent / "docs" / "zel-emulate.md"
EXAMPLE = HERE / "test_calibration_loop.py"
MARKER = "<!-- python/tests/test_calibration_loop.py -->"


def readme_example():
    text = README.read_text(encoding="utf-8")
    assert MARKER in text, "docs/zel-emulate.md lost the calibration-loop example"
    after = text.split(MARKER, 1)[1]
    opening = "```python\n"
    assert after.lstrip("\n").startswith(opening)
    body = after.lstrip("\n")[len(opening):]
    return body.split("\n```", 1)[0] + "\n"


def test_readme_shows_the_calibration_loop_test_as_it_is():
    assert readme_example() == EXAMPLE.read_text(encoding="utf-8")
