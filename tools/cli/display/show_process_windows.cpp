// The show command run on Windows with CreateProcessW: its words in UTF-16,
// each quoted as the C runtime's parser takes it apart again, no shell in
// between; its output collected through a pipe so that it can be quoted
// when the command fails rather than being drawn over the progress line.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "text/command_line_quoting.h"
#include "tools/cli/display/show_command.h"
#include "tools/platform/wide_text_windows.h"

namespace zel::tools {

namespace {

constexpr int kNotStarted = 127;

std::string readAll(HANDLE pipe) {
  std::string text;
  char buffer[4096];
  DWORD got = 0;
  // It ends when the program and all that inherited the pipe have closed it.
  while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
  // Its line ends as zel-read's own: standard error puts the CR back.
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

}  // namespace

ShowRun runShowCommand(const std::vector<std::string>& words, const std::vector<std::string>& extra) {
  std::vector<std::string> all = words;
  all.insert(all.end(), extra.begin(), extra.end());
  std::wstring line = commandLine(all);

  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0))
    return {false, kNotStarted, "no pipe: " + systemMessage(GetLastError())};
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
  // first word is, with .exe added where it has no extension.
  const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT, nullptr,
                                      nullptr, &startup, &process);
  const DWORD startError = GetLastError();
  CloseHandle(writeEnd);
  if (!started) {
    CloseHandle(readEnd);
    return {false, kNotStarted, "cannot run " + words[0] + ": " + systemMessage(startError)};
  }
  CloseHandle(process.hThread);
  ShowRun run;
  run.output = readAll(readEnd);
  CloseHandle(readEnd);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  run.status = GetExitCodeProcess(process.hProcess, &status) ? static_cast<int>(status) : kNotStarted;
  CloseHandle(process.hProcess);
  return run;
}

}  // namespace zel::tools
