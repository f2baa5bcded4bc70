/* Runs a program with its standard output and error on one message-mode
 * pipe, where each write the program makes arrives as one message, and
 * says whether every write ended a line.
 *   line_writes PROGRAM [ARGS...]
 * Prints "N writes, each ending a line" (exit 0) or the first write that
 * did not (exit 1).
 *   line_writes --nul PROGRAM [ARGS...]
 * runs it with both streams on the NUL device instead, a character device
 * as a console is, for Wine's file trace to count the writes. */
#include <stdio.h>
#include <string.h>
#include <wchar.h>
#include <windows.h>

#include "command_tail.h"

#define MESSAGE_LIMIT 65536

static int toNul(void) { return wcsncmp(afterFirstWord(GetCommandLineW()), L"--nul ", 6) == 0; }

static wchar_t* programCommand(void) {
  wchar_t* command = afterFirstWord(GetCommandLineW());
  return toNul() ? afterFirstWord(command) : command;
}

static HANDLE startProgram(HANDLE output, PROCESS_INFORMATION* process) {
  STARTUPINFOW startup;
  memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = output;
  startup.hStdError = output;
  if (!CreateProcessW(NULL, programCommand(), NULL, NULL, TRUE, 0, NULL, NULL, &startup, process)) {
    return NULL;
  }
  return process->hProcess;
}

static int runOnNul(void) {
  SECURITY_ATTRIBUTES inherited = {sizeof inherited, NULL, TRUE};
  PROCESS_INFORMATION process;
  HANDLE nul =
      CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING, 0, NULL);
  if (nul == INVALID_HANDLE_VALUE || startProgram(nul, &process) == NULL) {
    printf("cannot start the program on NUL (error %lu)\n", (unsigned long)GetLastError());
    return 1;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  printf("ran on NUL\n");
  return 0;
}

int main(void) {
  static char message[MESSAGE_LIMIT];
  wchar_t name[64];
  SECURITY_ATTRIBUTES inherited = {sizeof inherited, NULL, TRUE};
  PROCESS_INFORMATION process;
  HANDLE server, client;
  unsigned long writes = 0;
  if (toNul()) return runOnNul();
  swprintf(name, 64, L"\\\\.\\pipe\\zel-line-writes-%lu", (unsigned long)GetCurrentProcessId());
  server = CreateNamedPipeW(name, PIPE_ACCESS_INBOUND, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, 0,
                            MESSAGE_LIMIT, 0, NULL);
  client = CreateFileW(name, GENERIC_WRITE, 0, &inherited, OPEN_EXISTING, 0, NULL);
  if (server == INVALID_HANDLE_VALUE || client == INVALID_HANDLE_VALUE) {
    printf("cannot make a message pipe (error %lu)\n", (unsigned long)GetLastError());
    return 1;
  }
  if (startProgram(client, &process) == NULL) {
    printf("cannot start the program (error %lu)\n", (unsigned long)GetLastError());
    return 1;
  }
  /* The program's copy alone keeps the pipe open: its end ends the reads. */
  CloseHandle(client);
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(server, message, sizeof message, &got, NULL)) {
      if (GetLastError() == ERROR_MORE_DATA) {
        printf("write %lu is longer than %d bytes\n", writes + 1, MESSAGE_LIMIT);
        return 1;
      }
      break;
    }
    ++writes;
    if (got == 0 || message[got - 1] != '\n') {
      printf("write %lu of %lu bytes ends mid-line: %.*s\n", writes, (unsigned long)got, (int)(got < 80 ? got : 80),
             message);
      return 1;
    }
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  printf("%lu writes, each ending a line\n", writes);
  return writes > 0 ? 0 : 1;
}
