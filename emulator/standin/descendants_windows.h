// The stand-in carried from each process of a zel-emulate.exe run into
// every process that it starts: a batch script's programs, a test
// runner's hosts, their children in turn. Each new process gets the
// stand-in as its first import before any of its code runs, as
// zel-emulate.exe gives it to the program it runs, so that no
// libusb-1.0.dll beside a descendant's program is loaded in its place.
#pragma once

#include <windows.h>

namespace zel::emulator {

// Called once the stand-in (the module standin) is loaded into a process
// of a run: from then on the process's CreateProcessW and CreateProcessA,
// through whatever module calls them, start each new process suspended,
// add the stand-in in front of its imports, and let it run as asked.
// Outside a run (no ZEL_EMULATE_USB) nothing changes.
void carryIntoDescendants(HMODULE standin);

}  // namespace zel::emulator
