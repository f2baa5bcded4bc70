// zel-emulate control LINE...: sends control lines from a shell inside the
// emulation to the control channel named by ZEL_EMULATE_CONTROL, and
// prints each answer. Without LINE it sends the lines of its standard
// input.
#pragma once

namespace zel::emulator {

// Exit status: 0 when every answer was "ok", 1 when one was not, 2 for a
// LINE with a newline in it, 125 when there is no control channel to talk
// to (not inside zel-emulate, or it cannot be reached).
int runControlClient(int argc, char** argv);

}  // namespace zel::emulator
