// The show command run on Windows with CreateProcessW: its words in UTF-16,
// each quoted as the C runtime's parser takes it apart again, no shell in
// between; its output collected through a pipe so that it can be quoted
// when the command fails rather than being drawn over the progress line.
// The process is waited for, not the pipe, and it runs in a job object of
// its own, so that it can be ended with all it started.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "text/command_line_quoting.h"
#include "tools/cli/display/show_command.h"
#include "tools/platform/wide_text_windows.h"

namespace zel::tools {

namespace {

constexpr int kNotStarted = 127;
constexpr DWORD kPollMs = 20;
constexpr UINT kEndedStatus = 1;
// How long an ended program may take to go.
constexpr DWORD kGraceMs = 5000;

// The jobs of show commands that ended with something of theirs still
// running. Each ends what is in it once its last handle is closed: by
// endShowCommands, or by the system as zel-read ends, however it ends.
std::mutex leftMutex;
std::vector<HANDLE> leftJobs;

// Reads what the pipe holds now; false once it is closed for good.
bool readAvailable(HANDLE pipe, OutputTail& tail) {
  char buffer[4096];
  for (;;) {
    DWORD available = 0;
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) return false;
    if (available == 0) return true;
    DWORD got = 0;
    if (!ReadFile(pipe, buffer, std::min<DWORD>(available, sizeof buffer), &got, nullptr) || got == 0) return false;
    tail.append(buffer, got);
  }
}

// Its line ends as zel-read's own: standard error puts the CR back.
std::string withoutCarriageReturns(const std::string& text) {
  std::string lines;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' || i + 1 >= text.size() || text[i + 1] != '\n') lines += text[i];
  }
  return lines;
}

std::wstring commandLine(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& word : words) line += (line.empty() ? "" : " ") + text::quotedForCommandLine(word);
  return utf16(line);
}

// A job that ends its processes once its last handle is closed; nothing
// when the system gives none.
HANDLE newJob() {
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (job == nullptr) return nullptr;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    CloseHandle(job);
    return nullptr;
  }
  return job;
}

// Whether the job still holds a process.
bool jobHoldsProcesses(HANDLE job) {
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
  return QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &accounting, sizeof accounting, nullptr) &&
         accounting.ActiveProcesses > 0;
}

// The program and, with its job, all it started.
void endProgram(HANDLE process, HANDLE job) {
  if (job == nullptr || !TerminateJobObject(job, kEndedStatus)) TerminateProcess(process, kEndedStatus);
  WaitForSingleObject(process, kGraceMs);
}

}  // namespace

ShowRun runShowCommand(const std::vector<std::string>& words, const std::vector<std::string>& extra,
                       const ShowWait& wait) {
  std::vector<std::string> all = words;
  all.insert(all.end(), extra.begin(), extra.end());
  std::wstring line = commandLine(all);

  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0))
    return {false, kNotStarted, false, false, "no pipe: " + systemMessage(GetLastError())};
  // Only the program's end is handed down.
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;
  PROCESS_INFORMATION process{};
  // No application name: the first word is looked up as the command line's
  // first word is, with .exe added where it has no extension. Suspended
  // until it is in its job, so that nothing it starts escapes the job.
  const BOOL started =
      CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED,
                     nullptr, nullptr, &startup, &process);
  const DWORD startError = GetLastError();
  CloseHandle(writeEnd);
  if (!started) {
    CloseHandle(readEnd);
    return {false, kNotStarted, false, false, "cannot run " + words[0] + ": " + systemMessage(startError)};
  }
  // Without a job (a system that refuses one) the program alone is ended.
  HANDLE job = newJob();
  if (job != nullptr && !AssignProcessToJobObject(job, process.hProcess)) {
    CloseHandle(job);
    job = nullptr;
  }
  ResumeThread(process.hThread);
  CloseHandle(process.hThread);

  ShowRun run;
  OutputTail tail;
  const ULONGLONG deadline = GetTickCount64() + wait.timeoutMs;
  bool reading = true;
  for (;;) {
    if (reading) reading = readAvailable(readEnd, tail);
    if (WaitForSingleObject(process.hProcess, kPollMs) == WAIT_OBJECT_0) break;
    if (wait.stop && wait.stop()) {
      run.interrupted = true;
      endProgram(process.hProcess, job);
      break;
    }
    if (GetTickCount64() >= deadline) {
      run.timedOut = true;
      endProgram(process.hProcess, job);
      break;
    }
  }
  if (reading) readAvailable(readEnd, tail);
  CloseHandle(readEnd);
  run.output = withoutCarriageReturns(tail.text());
  DWORD status = 0;
  run.status = GetExitCodeProcess(process.hProcess, &status) ? static_cast<int>(status) : kNotStarted;
  CloseHandle(process.hProcess);
  if (job != nullptr) {
    if (!run.timedOut && !run.interrupted && jobHoldsProcesses(job)) {
      const std::lock_guard<std::mutex> lock(leftMutex);
      leftJobs.push_back(job);
    } else {
      CloseHandle(job);
    }
  }
  return run;
}

void endShowCommands() {
  const std::lock_guard<std::mutex> lock(leftMutex);
  for (HANDLE job : leftJobs) CloseHandle(job);
  leftJobs.clear();
}

}  // namespace zel::tools
