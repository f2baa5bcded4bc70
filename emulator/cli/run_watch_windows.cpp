// The job's completion port gives each process's id as it joins the job
// and as it ends. A process is opened as it joins, so that its program and
// exit status can still be read after it ended. What is told of:
//
// - a program of the other architecture, which the stand-in cannot be
//   loaded into, as it starts;
// - a program that Windows' loader ended before it ran (a DLL it imports
//   not found, of the wrong architecture, or failing), as it ends.
#include "emulator/cli/run_watch_windows.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "emulator/cli/missing_imports_windows.h"
#include "emulator/cli/windows_program.h"

namespace zel::emulator {

namespace {

// The completion key of the message that ends the watch.
constexpr ULONG_PTR kFinish = 1;
constexpr ULONG_PTR kJob = 2;
constexpr DWORD kEndingMs = 5000;
constexpr int kProgramAttempts = 500;
constexpr DWORD kProgramRetryMs = 10;
constexpr int kOwnBits = sizeof(void*) == 8 ? 64 : 32;

const char* architectureName(int bits) { return bits == 64 ? "x86_64" : "i686"; }

struct Process {
  HANDLE handle = nullptr;
  std::wstring path;
  std::string program;
  int bits = 0;
};

// Exit statuses that mean Windows' loader ended the process before its own
// code ran, and what each means.
struct LoaderFailure {
  DWORD status;
  const char* meaning;
};
constexpr DWORD kDllNotFound = 0xC0000135;
constexpr LoaderFailure kLoaderFailures[] = {
    {kDllNotFound, "a DLL that it imports was not found beside it, in the system folders or on PATH"},
    {0xC000007B, "a DLL that it imports is of the other architecture, or no DLL"},
    {0xC0000139, "a DLL that it imports lacks a function that it calls"},
    {0xC0000142, "a DLL that it imports failed to start"},
};

// A process is told of as it is made, and Wine knows its program only once
// it has started: asked again for a while.
std::wstring programOf(HANDLE process) {
  std::vector<wchar_t> path(32768);
  for (int attempt = 0; attempt < kProgramAttempts; ++attempt) {
    DWORD length = static_cast<DWORD>(path.size());
    if (QueryFullProcessImageNameW(process, 0, path.data(), &length)) {
      return std::wstring(path.data(), length);
    }
    Sleep(kProgramRetryMs);
  }
  return L"";
}

int bitsOf(HANDLE process) {
  BOOL ours = FALSE;
  BOOL theirs = FALSE;
  if (!IsWow64Process(GetCurrentProcess(), &ours) || !IsWow64Process(process, &theirs)) {
    return 0;
  }
  return ours == theirs ? kOwnBits : 96 - kOwnBits;
}

void started(std::map<DWORD, Process>& processes, DWORD id) {
  Process process;
  process.handle = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, id);
  if (process.handle == nullptr) {
    return;
  }
  process.path = programOf(process.handle);
  process.bits = process.path.empty() ? 0 : bitsOf(process.handle);
  process.program = process.path.empty() ? "process " + std::to_string(id) : narrow(process.path);
  if (process.bits != 0 && process.bits != kOwnBits) {
    std::fprintf(stderr,
                 "zel-emulate: %s started: a %d-bit (%s) program, which the stand-in of this %d-bit (%s) "
                 "zel-emulate.exe cannot be loaded into, so it will not reach the emulated instrument; run it under "
                 "the %s distribution's emulator\\zel-emulate.exe\n",
                 process.program.c_str(), process.bits, architectureName(process.bits), kOwnBits,
                 architectureName(kOwnBits), architectureName(process.bits));
    std::fflush(stderr);
  }
  processes[id] = process;
}

// The DLLs that the loader found nowhere, each with the file that imports
// it: "; not found: libusb-1.0.dll (imported by C:\\MyApp\\zel.dll)".
std::string notFound(const Process& process) {
  if (process.path.empty() || process.bits == 0) {
    return "";
  }
  std::string names;
  for (const MissingImport& missing : missingImports(process.path, process.bits)) {
    names += (names.empty() ? "; not found: " : ", ") + narrow(missing.dll) + " (imported by " +
             narrow(missing.importer) + ")";
  }
  return names;
}

void ended(std::map<DWORD, Process>& processes, DWORD id) {
  const auto found = processes.find(id);
  if (found == processes.end()) {
    return;
  }
  const Process& process = found->second;
  DWORD status = 0;
  // Told of as it ends; the status is there once the process is gone.
  WaitForSingleObject(process.handle, kEndingMs);
  GetExitCodeProcess(process.handle, &status);
  for (const LoaderFailure& failure : kLoaderFailures) {
    if (status == failure.status) {
      std::fprintf(stderr,
                   "zel-emulate: %s (%d-bit, %s) did not start, so it never reached the emulated instrument: %s "
                   "(0x%08lX)%s\n",
                   process.program.c_str(), process.bits, architectureName(process.bits), failure.meaning,
                   static_cast<unsigned long>(status), status == kDllNotFound ? notFound(process).c_str() : "");
      std::fflush(stderr);
    }
  }
  CloseHandle(process.handle);
  processes.erase(found);
}

void watchPort(HANDLE port) {
  std::map<DWORD, Process> processes;
  for (;;) {
    DWORD message = 0;
    ULONG_PTR key = 0;
    LPOVERLAPPED detail = nullptr;
    if (!GetQueuedCompletionStatus(port, &message, &key, &detail, INFINITE) || key == kFinish) {
      break;
    }
    const auto id = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(detail));
    if (message == JOB_OBJECT_MSG_NEW_PROCESS) {
      started(processes, id);
    } else if (message == JOB_OBJECT_MSG_EXIT_PROCESS || message == JOB_OBJECT_MSG_ABNORMAL_EXIT_PROCESS) {
      ended(processes, id);
    }
  }
  for (auto& [id, process] : processes) {
    CloseHandle(process.handle);
  }
}

}  // namespace

RunWatch::~RunWatch() { finish(); }

bool RunWatch::watch(HANDLE job) {
  port_ = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
  if (port_ == nullptr) {
    return false;
  }
  JOBOBJECT_ASSOCIATE_COMPLETION_PORT association{};
  association.CompletionKey = reinterpret_cast<PVOID>(kJob);
  association.CompletionPort = port_;
  if (!SetInformationJobObject(job, JobObjectAssociateCompletionPortInformation, &association, sizeof association)) {
    CloseHandle(port_);
    port_ = nullptr;
    return false;
  }
  thread_ = std::thread(watchPort, port_);
  return true;
}

void RunWatch::finish() {
  if (port_ == nullptr) {
    return;
  }
  // After every message already queued.
  PostQueuedCompletionStatus(port_, 0, kFinish, nullptr);
  thread_.join();
  CloseHandle(port_);
  port_ = nullptr;
}

}  // namespace zel::emulator
