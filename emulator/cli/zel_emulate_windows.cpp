// zel-emulate for Windows: holds the one emulated instrument of the run and
// runs a program with the libusb stand-in in front of libusb, so that the
// libzel (zel.dll) of the program, and of every process it starts, talks to
// that instrument. The stand-in in each process is a thin client over a
// named pipe (standin_pipe_windows.h); the control channel is a second pipe
// (control_pipe_windows.h); both live as long as zel-emulate.exe.
//
// The stand-in (libusb-1.0.dll) sits beside this program. It is made the
// program's first import before any of the program's code runs, so that
// it serves every later import of libusb-1.0.dll, whatever the search
// order (zel-read.exe beside a real libusb, zel.dll loaded by full path
// beside one, one in the current folder or in system32); it is also first
// on the program's PATH. Where it cannot be loaded first, a program whose
// own folder holds a libusb-1.0.dll is refused with what to do, and any
// program that never reaches the instrument is told of at the end. A
// program of the other architecture, which the stand-in cannot serve, is
// refused with which zel-emulate.exe to use. The
// options are read here, by the same reader as on Linux, and handed on in
// ZEL_EMULATE_OPTIONS.
#include <windows.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "emulator/cli/emulate_display.h"
#include "emulator/cli/emulate_help.h"
#include "emulator/cli/emulate_subcommands.h"
#include "emulator/cli/windows_program.h"
#include "emulator/control/control_client.h"
#include "emulator/control/control_pipe_windows.h"
#include "emulator/control/exit_status.h"
#include "emulator/options/emulate_options.h"
#include "emulator/standin/standin_pipe_windows.h"

namespace {

using zel::emulator::kCommandNotExecutable;
using zel::emulator::kCommandNotFound;
using zel::emulator::kEmulatorFailed;
using zel::emulator::narrow;

constexpr const wchar_t* kStandinName = L"libusb-1.0.dll";

// The options before "--", one a line, for the stand-in to read again.
std::wstring optionsText(const std::vector<std::wstring>& arguments) {
  std::wstring text;
  for (size_t i = 1; i < arguments.size() && arguments[i] != L"--"; ++i) {
    if (arguments[i].find(L'\n') != std::wstring::npos) {
      std::fprintf(stderr, "zel-emulate: an option holds a line break: %s\n", narrow(arguments[i]).c_str());
      std::exit(zel::emulator::kUsageError);
    }
    text += (text.empty() ? L"" : L"\n") + arguments[i];
  }
  return text;
}

// The distributions' names for the architectures.
const char* architectureName(int bits) { return bits == 64 ? "x86_64" : "i686"; }

// Names for the run's two pipes that no other run uses.
std::wstring pipeName(const wchar_t* kind) {
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  wchar_t name[128];
  std::swprintf(name, 128, L"\\\\.\\pipe\\zel-emulate-%lu-%llx-%ls", static_cast<unsigned long>(GetCurrentProcessId()),
                static_cast<unsigned long long>(now.QuadPart), kind);
  return name;
}

// The instrument and its control channel, served from here for the run;
// the server (and the display it may be aimed at) lives until the process
// ends, as its connections may.
zel::emulator::StandinServer* serveInstrument(const zel::emulator::EmulateOptions& options,
                                              zel::emulator::ControlledDisplay* display) {
  auto* server = new zel::emulator::StandinServer(options, display);
  const std::wstring usb = pipeName(L"usb");
  const std::wstring control = pipeName(L"control");
  if (!zel::emulator::startStandinPipe(usb, *server) || !zel::emulator::startControlPipe(control, *server)) {
    std::fprintf(stderr, "zel-emulate: cannot serve the emulated instrument's pipes (error %lu)\n",
                 static_cast<unsigned long>(GetLastError()));
    return nullptr;
  }
  SetEnvironmentVariableW(zel::emulator::kStandinPipeVariableW, usb.c_str());
  const std::string variable = zel::emulator::kControlVariable;
  SetEnvironmentVariableW(std::wstring(variable.begin(), variable.end()).c_str(), control.c_str());
  return server;
}

// Ctrl-C and Ctrl-Break reach every program of the console, the program
// run here too: it decides what they do, and this one ends with it, as
// zel-emulate on Linux passes the signal on. So does a closed console
// window, which ends this process as soon as the handler returns: it waits
// here meanwhile, so that the instrument outlives the program's last call.
BOOL WINAPI onConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      return TRUE;
    case CTRL_CLOSE_EVENT:
      Sleep(INFINITE);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

int main() {
  const std::vector<std::wstring> wide = zel::emulator::wideArguments();
  // zel-emulate's own reader takes UTF-8.
  std::vector<std::string> words;
  for (const std::wstring& argument : wide) {
    words.push_back(narrow(argument));
  }
  std::vector<char*> argv;
  for (std::string& word : words) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());
  if (const std::optional<int> status = zel::emulator::runSubcommand(argc, argv.data())) {
    return *status;
  }
  zel::emulator::EmulateOptions options;
  if (const std::optional<std::string> refused = zel::emulator::parseOptions(argc, argv.data(), options)) {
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
  const std::wstring standinFolder = zel::emulator::ownFolder();
  if (!zel::emulator::fileExists(standinFolder + L"\\" + kStandinName)) {
    std::fprintf(stderr, "zel-emulate: the libusb stand-in libusb-1.0.dll is missing from %s\n",
                 narrow(standinFolder).c_str());
    return kEmulatorFailed;
  }
  // The command's words in UTF-16, as they came.
  size_t first = 1;
  while (first < wide.size() && wide[first] != L"--") {
    ++first;
  }
  const std::vector<std::wstring> command(wide.begin() + static_cast<std::ptrdiff_t>(first + 1), wide.end());
  const std::wstring program = zel::emulator::findProgram(command[0]);
  if (program.empty()) {
    std::fprintf(stderr, "zel-emulate: %s: program not found\n", narrow(command[0]).c_str());
    return kCommandNotFound;
  }
  // The stand-in loads only into a program of zel-emulate.exe's own
  // architecture: another would start without it, and never reach the
  // instrument.
  constexpr int ownBits = sizeof(void*) == 8 ? 64 : 32;
  const int bits = zel::emulator::programBits(program);
  if (bits != 0 && bits != ownBits) {
    std::fprintf(stderr,
                 "zel-emulate: %s is a %d-bit (%s) program and this zel-emulate.exe runs %d-bit (%s) ones: run it "
                 "under the %s distribution's emulator\\zel-emulate.exe\n",
                 narrow(program).c_str(), bits, architectureName(bits), ownBits, architectureName(ownBits),
                 architectureName(bits));
    return kEmulatorFailed;
  }
  // The program inherits this environment: the options, the pipes' names,
  // and PATH with the stand-in's folder first.
  SetEnvironmentVariableW(L"ZEL_EMULATE_OPTIONS", optionsText(wide).c_str());
  std::vector<wchar_t> path(32767);
  const DWORD pathLength = GetEnvironmentVariableW(L"PATH", path.data(), static_cast<DWORD>(path.size()));
  std::wstring newPath = standinFolder;
  if (pathLength > 0 && pathLength < path.size()) {
    newPath += L";" + std::wstring(path.data(), pathLength);
  }
  SetEnvironmentVariableW(L"PATH", newPath.c_str());
  // The display, when there is one, gives the instrument its colours
  // before the instrument is made.
  zel::emulator::ControlledDisplay* display = nullptr;
  if (!options.displayProfile.empty()) {
    std::string why;
    display = zel::emulator::aimAtDisplay(options, why).release();
    if (display == nullptr) {
      return zel::emulator::refuseCommandLine(why);
    }
  }
  const zel::emulator::StandinServer* server = serveInstrument(options, display);
  if (server == nullptr) {
    return kEmulatorFailed;
  }

  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
  // A libusb-1.0.dll beside the program is loaded in place of the stand-in
  // unless the stand-in is loaded first.
  const std::wstring programFolder = zel::emulator::folderOf(program);
  const bool besideLibusb = zel::emulator::fileExists(programFolder + L"\\" + kStandinName);
  const zel::emulator::ProgramRun run =
      zel::emulator::runInJob(program, command, standinFolder + L"\\" + kStandinName, besideLibusb);
  if (run.refused) {
    const std::string folder = narrow(programFolder);
    std::fprintf(stderr,
                 "zel-emulate: %s\\libusb-1.0.dll would be loaded instead of the emulated instrument, since Windows "
                 "looks in a program's own folder first, and the stand-in could not be loaded before it.\nRun a "
                 "copy of the program (with zel.dll) from a folder without libusb-1.0.dll, or move that "
                 "libusb-1.0.dll out of %s while testing.\n",
                 folder.c_str(), folder.c_str());
    return kEmulatorFailed;
  }
  if (!run.started) {
    std::fprintf(stderr, "zel-emulate: cannot run %s (error %lu)\n", narrow(program).c_str(), run.error);
    return kCommandNotExecutable;
  }
  if (!server->reached()) {
    // A libusb-1.0.dll found before the stand-in, or no libzel at all.
    std::fprintf(stderr, "zel-emulate: %s never reached the emulated instrument\n", narrow(program).c_str());
  }
  return static_cast<int>(run.status);
}
