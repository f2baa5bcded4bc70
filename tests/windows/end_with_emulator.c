/* A run that ends together: zel-emulate.exe is terminated (TerminateProcess,
 * as a test runner's time-out or a task manager ends it) while its program
 * and a child of that program run, and both must end with it.
 *
 *   end_with_emulator PATH-OF-zel-emulate.exe
 *
 * starts `zel-emulate.exe -- end_with_emulator --program`, which starts
 * `end_with_emulator --child` and prints both process IDs; then terminates
 * zel-emulate.exe and waits (at most kEndWaitMs) for the two to end.
 * Exits 0 when both ended. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

/* How long the program and its child may take to end: far longer than
 * ending a process takes, far shorter than their own wait. */
#define END_WAIT_MS 20000
#define OWN_WAIT_MS 120000

static int start(const char* commandLine, HANDLE output, PROCESS_INFORMATION* process) {
  STARTUPINFOA startup;
  char line[1024];
  snprintf(line, sizeof line, "%s", commandLine);
  memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  if (output != NULL) {
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = output;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  }
  return CreateProcessA(NULL, line, NULL, NULL, TRUE, 0, NULL, NULL, &startup, process);
}

/* Under zel-emulate.exe: a child, both IDs on stdout, then a long wait. */
static int runProgram(const char* self) {
  PROCESS_INFORMATION child;
  char line[600];
  snprintf(line, sizeof line, "\"%s\" --child", self);
  if (!start(line, NULL, &child)) {
    printf("cannot start the child\n");
    return 1;
  }
  printf("%lu %lu\n", (unsigned long)GetCurrentProcessId(), (unsigned long)child.dwProcessId);
  fflush(stdout);
  Sleep(OWN_WAIT_MS);
  return 0;
}

static int ended(unsigned long id, const char* what) {
  HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, (DWORD)id);
  if (process == NULL) {
    return 1; /* gone already */
  }
  if (WaitForSingleObject(process, END_WAIT_MS) != WAIT_OBJECT_0) {
    printf("the %s outlived zel-emulate.exe\n", what);
    TerminateProcess(process, 1);
    CloseHandle(process);
    return 0;
  }
  CloseHandle(process);
  return 1;
}

int main(int argc, char** argv) {
  char self[MAX_PATH];
  char line[1200];
  char ids[64];
  unsigned long program = 0;
  unsigned long child = 0;
  SECURITY_ATTRIBUTES inherit = {sizeof(SECURITY_ATTRIBUTES), NULL, TRUE};
  HANDLE readEnd;
  HANDLE writeEnd;
  PROCESS_INFORMATION emulator;
  DWORD got = 0;
  GetModuleFileNameA(NULL, self, sizeof self);
  if (argc > 1 && strcmp(argv[1], "--child") == 0) {
    Sleep(OWN_WAIT_MS);
    return 0;
  }
  if (argc > 1 && strcmp(argv[1], "--program") == 0) {
    return runProgram(self);
  }
  if (argc < 2) {
    printf("usage: end_with_emulator PATH-OF-zel-emulate.exe\n");
    return 2;
  }
  snprintf(line, sizeof line, "\"%s\" -- \"%s\" --program", argv[1], self);
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0) || !start(line, writeEnd, &emulator)) {
    printf("cannot run %s\n", line);
    return 1;
  }
  CloseHandle(writeEnd);
  memset(ids, 0, sizeof ids);
  if (!ReadFile(readEnd, ids, sizeof ids - 1, &got, NULL) || sscanf(ids, "%lu %lu", &program, &child) != 2) {
    printf("the program gave no process IDs: '%s'\n", ids);
    return 1;
  }
  TerminateProcess(emulator.hProcess, 9);
  WaitForSingleObject(emulator.hProcess, INFINITE);
  if (!ended(program, "program") || !ended(child, "program's child")) {
    return 1;
  }
  printf("the program and its child ended with zel-emulate.exe\n");
  return 0;
}
