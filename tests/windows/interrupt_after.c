/* Runs a program on a console of its own and presses Ctrl-C there once a
 * file appears, as a user at the console would once a run has begun.
 *   interrupt_after FILE PROGRAM [ARGS...]
 * The program's standard streams are this one's (the console only carries
 * the Ctrl-C); exits with the program's exit status, or 125 when the
 * console, the program or the Ctrl-C could not be had, saying why. */
#include <stdio.h>
#include <string.h>
#include <wchar.h>
#include <windows.h>
/* shellapi.h needs windows.h's types before it. */
#include <shellapi.h>

#define GIVE_UP_MS 60000
#define POLL_MS 20

/* The command line after its first word, as it came. */
static wchar_t* afterFirstWord(wchar_t* line) {
  int quoted = 0;
  while (*line != L'\0' && (quoted || (*line != L' ' && *line != L'\t'))) {
    if (*line == L'"') quoted = !quoted;
    ++line;
  }
  while (*line == L' ' || *line == L'\t') ++line;
  return line;
}

/* This process stays, to wait for the program's end. */
static BOOL WINAPI keepGoing(DWORD event) {
  (void)event;
  return TRUE;
}

static int giveUp(const char* what) {
  fprintf(stderr, "interrupt_after: %s (error %lu)\n", what, (unsigned long)GetLastError());
  return 125;
}

int main(void) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == NULL || argc < 3) {
    fputs("usage: interrupt_after FILE PROGRAM [ARGS...]\n", stderr);
    return 125;
  }
  const wchar_t* file = argv[1];
  wchar_t* command = afterFirstWord(afterFirstWord(GetCommandLineW()));
  STARTUPINFOW startup;
  memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  /* A console that this process and the program share, for the Ctrl-C. */
  FreeConsole();
  if (!AllocConsole()) return giveUp("no console");
  SetConsoleCtrlHandler(keepGoing, TRUE);
  PROCESS_INFORMATION process;
  if (!CreateProcessW(NULL, command, NULL, NULL, TRUE, 0, NULL, NULL, &startup, &process)) {
    return giveUp("the program did not start");
  }
  CloseHandle(process.hThread);
  DWORD waited = 0;
  while (GetFileAttributesW(file) == INVALID_FILE_ATTRIBUTES) {
    if (WaitForSingleObject(process.hProcess, POLL_MS) == WAIT_OBJECT_0 || (waited += POLL_MS) > GIVE_UP_MS) {
      TerminateProcess(process.hProcess, 125);
      fputs("interrupt_after: the program ended or went on without making the file\n", stderr);
      return 125;
    }
  }
  if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) return giveUp("no Ctrl-C");
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 125;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hProcess);
  return (int)status;
}
