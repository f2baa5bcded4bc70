// zel-emulate.exe's dealings with Windows in UTF-16: finding and quoting
// the program, and running it in a job that dies with zel-emulate.exe.
#include "emulator/cli/windows_program.h"

#include <windows.h>
// shellapi.h needs windows.h's types before it.
#include <shellapi.h>

#include "emulator/cli/run_watch_windows.h"
#include "emulator/standin/import_preload_windows.h"
#include "text/command_line_quoting.h"

namespace zel::emulator {

std::vector<std::wstring> wideArguments() {
  int count = 0;
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::wstring> arguments;
  for (int i = 0; words != nullptr && i < count; ++i) {
    arguments.emplace_back(words[i]);
  }
  LocalFree(words);
  return arguments;
}

std::string narrow(const std::wstring& text) {
  if (text.empty()) {
    return "";
  }
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), length, nullptr, nullptr);
  return bytes;
}

std::wstring folderOf(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring(L".") : path.substr(0, slash);
}

std::wstring ownFolder() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length < buffer.size()) {
      return folderOf(std::wstring(buffer.data(), length));
    }
    buffer.resize(buffer.size() * 2);
  }
}

bool fileExists(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::wstring findProgram(const std::wstring& name) {
  std::vector<wchar_t> buffer(32768);
  const DWORD length =
      SearchPathW(nullptr, name.c_str(), L".exe", static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
  if (length == 0 || length >= buffer.size()) {
    return L"";
  }
  return std::wstring(buffer.data(), length);
}

int programBits(const std::wstring& path) {
  DWORD type = 0;
  if (!GetBinaryTypeW(path.c_str(), &type)) {
    return 0;
  }
  switch (type) {
    case SCS_32BIT_BINARY:
      return 32;
    case SCS_64BIT_BINARY:
      return 64;
    default:
      return 0;
  }
}

namespace {

// A job whose processes all end when its last handle (ours) closes.
HANDLE jobThatEndsWithUs() {
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (job == nullptr) {
    return nullptr;
  }
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    CloseHandle(job);
    return nullptr;
  }
  return job;
}

}  // namespace

ProgramRun runInJob(const std::wstring& program, const std::vector<std::wstring>& arguments,
                    const std::wstring& standin, bool requirePreload) {
  ProgramRun run;
  std::wstring commandLine;
  for (const std::wstring& argument : arguments) {
    commandLine += (commandLine.empty() ? L"" : L" ") + text::quotedForCommandLine(argument);
  }
  HANDLE job = jobThatEndsWithUs();
  // Every process of the run that cannot reach the instrument is named as
  // that shows.
  RunWatch watch;
  if (job != nullptr) {
    watch.watch(job);
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // Suspended until it is in the job, so that no child escapes it.
  if (job == nullptr ||
      !CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                      CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &startup, &process)) {
    run.error = GetLastError();
    return run;
  }
  if (!AssignProcessToJobObject(job, process.hProcess)) {
    run.error = GetLastError();
    TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return run;
  }
  // A remote LoadLibraryW comes after the program's own imports are
  // resolved, so it serves only what the program loads later.
  run.preloaded = addFirstImport(process.hProcess, standin, "libusb_init");
  if (!run.preloaded && !requirePreload) {
    run.preloaded = loadRemotely(process.hProcess, standin);
  }
  if (!run.preloaded && requirePreload) {
    run.refused = true;
    TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    CloseHandle(job);
    return run;
  }
  run.started = true;
  ResumeThread(process.hThread);
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  run.status = status;
  CloseHandle(process.hProcess);
  watch.finish();
  // The job, and with it whatever the program left running, ends with this
  // process (or here, for what outlived the program).
  CloseHandle(job);
  return run;
}

}  // namespace zel::emulator
