// zel-emulate for Windows: runs a program with the libusb stand-in in front
// of libusb, so that the program's libzel (zel.dll) talks to the emulated
// instrument inside the program's own process.
//
// The stand-in (libusb-1.0.dll) sits beside this program. The program to
// run finds it through PATH, which Windows searches after the program's own
// folder and the system folders: a program whose folder holds a
// libusb-1.0.dll of its own would load that one instead, so such a program
// is refused with what to do. The options are read here, by the same reader
// as on Linux, and handed to the stand-in in ZEL_EMULATE_OPTIONS.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "emulator/cli/emulate_help.h"
#include "emulator/cli/emulate_options.h"
#include "emulator/control/control_pipe_windows.h"

namespace {

constexpr int kSetupFailed = 125;
constexpr int kCannotRun = 126;
constexpr int kNotFound = 127;
constexpr const char* kStandinName = "libusb-1.0.dll";

std::string folderOf(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string ownPath() {
  std::vector<char> buffer(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length < buffer.size()) {
      return std::string(buffer.data(), length);
    }
    buffer.resize(buffer.size() * 2);
  }
}

bool fileExists(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Where Windows finds the program that CreateProcess is asked to start:
// the name as given, or with .exe, or through the search path.
std::string findProgram(const std::string& name) {
  std::vector<char> buffer(MAX_PATH * 4);
  const DWORD length =
      SearchPathA(nullptr, name.c_str(), ".exe", static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
  if (length == 0 || length >= buffer.size()) {
    return "";
  }
  return std::string(buffer.data(), length);
}

// One argument quoted so that the C runtime's command-line parser (and
// CommandLineToArgvW) gives it back unchanged: quotes inside are escaped,
// and backslashes doubled where they precede a quote.
std::string quoteArgument(const std::string& argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) {
    return argument;
  }
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      quoted.append(backslashes * 2 + 1, '\\');
    } else {
      quoted.append(backslashes, '\\');
    }
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, '\\');
  quoted += '"';
  return quoted;
}

// The options before "--", one a line, for the stand-in to read again.
std::string optionsText(int argc, char** argv) {
  std::string text;
  for (int i = 1; i < argc && std::string(argv[i]) != "--"; ++i) {
    if (std::string(argv[i]).find('\n') != std::string::npos) {
      std::fprintf(stderr, "zel-emulate: an option holds a line break: %s\n", argv[i]);
      std::exit(zel::emulator::kUsageError);
    }
    text += (text.empty() ? "" : "\n") + std::string(argv[i]);
  }
  return text;
}

}  // namespace

// A name for the control channel's pipe that no other run uses.
std::string controlPipeName() {
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  char name[96];
  std::snprintf(name, sizeof name, "\\\\.\\pipe\\zel-emulate-%lu-%llx",
                static_cast<unsigned long>(GetCurrentProcessId()), static_cast<unsigned long long>(now.QuadPart));
  return name;
}

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "control") {
    return zel::emulator::runControlClient(argc - 2, argv + 2);
  }
  zel::emulator::EmulateOptions options;
  if (const std::optional<std::string> refused = zel::emulator::parseOptions(argc, argv, options)) {
    return zel::emulator::refuseCommandLine(*refused);
  }
  if (options.help || options.version) {
    (options.help ? zel::emulator::printHelp : zel::emulator::printVersion)(stdout);
    return 0;
  }
  // What the umockdev transport alone does: refused rather than left undone.
  if (!options.logFile.empty() || !options.captureFile.empty() || !options.replayFile.empty() ||
      !options.controlPath.empty() || options.verbose) {
    std::fprintf(stderr,
                 "zel-emulate: --log, --capture, --replay, --control and -v exist on Linux only\n"
                 "Try 'zel-emulate --help'.\n");
    return zel::emulator::kUsageError;
  }
  const std::string standinFolder = folderOf(ownPath());
  if (!fileExists(standinFolder + "\\" + kStandinName)) {
    std::fprintf(stderr, "zel-emulate: the libusb stand-in %s is missing from %s\n", kStandinName,
                 standinFolder.c_str());
    return kSetupFailed;
  }

  const std::string program = findProgram(options.command[0]);
  if (program.empty()) {
    std::fprintf(stderr, "zel-emulate: %s: program not found\n", options.command[0]);
    return kNotFound;
  }
  const std::string programFolder = folderOf(program);
  if (fileExists(programFolder + "\\" + kStandinName)) {
    std::fprintf(stderr,
                 "zel-emulate: %s\\%s would be loaded instead of the emulated instrument, since Windows looks "
                 "in a program's own folder first.\nRun a copy of the program (with zel.dll) from a folder "
                 "without libusb-1.0.dll, or move that libusb-1.0.dll out of %s while testing.\n",
                 programFolder.c_str(), kStandinName, programFolder.c_str());
    return kSetupFailed;
  }

  // The program inherits this environment: the options, and PATH with the
  // stand-in's folder first.
  const std::string text = optionsText(argc, argv);
  SetEnvironmentVariableA("ZEL_EMULATE_OPTIONS", text.c_str());
  SetEnvironmentVariableA("ZEL_EMULATE_CONTROL", controlPipeName().c_str());
  std::vector<char> path(32767);
  const DWORD pathLength = GetEnvironmentVariableA("PATH", path.data(), static_cast<DWORD>(path.size()));
  std::string newPath = standinFolder;
  if (pathLength > 0 && pathLength < path.size()) {
    newPath += ";" + std::string(path.data(), pathLength);
  }
  SetEnvironmentVariableA("PATH", newPath.c_str());

  std::string commandLine = quoteArgument(program);
  for (char** argument = options.command + 1; *argument != nullptr; ++argument) {
    commandLine += " " + quoteArgument(*argument);
  }
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &process)) {
    std::fprintf(stderr, "zel-emulate: cannot run %s (error %lu)\n", program.c_str(),
                 static_cast<unsigned long>(GetLastError()));
    return kCannotRun;
  }
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hProcess);
  return static_cast<int>(status);
}
