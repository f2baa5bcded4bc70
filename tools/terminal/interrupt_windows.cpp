// Ctrl-C on Windows: the console's handler, which Windows calls on a thread
// of its own, for Ctrl-C, Ctrl-Break and a closed console window alike.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <io.h>
#include <windows.h>

#include "tools/terminal/console_handlers.h"
#include "tools/terminal/interrupt.h"

namespace zel::tools {

namespace {

// Ctrl-C and Ctrl-Break end the run as SIGINT does. A closed console
// window ends the process as soon as this returns, so the handler stays
// here instead: the run ends in its own time and the process with main
// (Windows allows it a few seconds).
BOOL WINAPI onConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      console::noteInterrupt();
      return TRUE;
    case CTRL_CLOSE_EVENT:
      console::noteInterrupt();
      Sleep(INFINITE);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

namespace console {

void writeFromHandler(const char* text, std::size_t size) {
  const int written = _write(2, text, static_cast<unsigned>(size));
  (void)written;
}

}  // namespace console

void catchInterrupt() { SetConsoleCtrlHandler(onConsoleEvent, TRUE); }

}  // namespace zel::tools
