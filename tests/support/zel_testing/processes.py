"""How the suites start the programs under test and how long they wait
for them."""

import subprocess

# Long enough for a slow (sanitizer) build, short enough for a test.
DEADLINE_S = 60


def start(emulated, emulate_args, args, **kwargs):
    """zel-read ARGS as the child of zel-emulate EMULATE_ARGS, its output
    piped as text unless `kwargs` says otherwise; `emulated` names the two
    programs (.emulate, .read)."""
    options = {"stdout": subprocess.PIPE, "stderr": subprocess.PIPE, "text": True, **kwargs}
    return subprocess.Popen([emulated.emulate, *emulate_args, "--", emulated.read, *args], **options)
