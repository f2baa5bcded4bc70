/* What the Windows test hosts share: a line sent to the emulated
 * instrument's control channel by running `zel-emulate.exe control LINE`,
 * as a test script would. */
#ifndef ZEL_TESTS_WINDOWS_RUN_CONTROL_H
#define ZEL_TESTS_WINDOWS_RUN_CONTROL_H

#include <stdio.h>
#include <string.h>
#include <windows.h>

/* Whether zel-emulate.exe (at emulator) answered LINE with ok. */
static int runControl(const char* emulator, const char* line) {
  char command[512];
  STARTUPINFOA startup;
  PROCESS_INFORMATION process;
  DWORD status = 1;
  snprintf(command, sizeof command, "\"%s\" control \"%s\"", emulator, line);
  memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  /* Wine fails a start now and then on a busy machine (error 1359 and
   * others, before the program runs): once more, then the failure stands. */
  if (!CreateProcessA(NULL, command, NULL, NULL, TRUE, 0, NULL, NULL, &startup, &process)) {
    const DWORD first = GetLastError();
    fprintf(stderr, "starting %s failed (error %lu): once more\n", command, (unsigned long)first);
    Sleep(100);
    if (!CreateProcessA(NULL, command, NULL, NULL, TRUE, 0, NULL, NULL, &startup, &process)) {
      printf("cannot run %s (error %lu)\n", command, (unsigned long)GetLastError());
      return 0;
    }
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return status == 0;
}

#endif
