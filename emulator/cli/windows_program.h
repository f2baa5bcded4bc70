// What zel-emulate.exe needs of Windows to run a program, with every path
// and argument in UTF-16 so that no name is bent to the ANSI code page:
// its own folder, the program's full path, its command line, and the run
// itself inside a job object that ends with zel-emulate.exe.
#pragma once

#include <string>
#include <vector>

namespace zel::emulator {

// The command line's arguments as Windows holds them (argv[0] first).
std::vector<std::wstring> wideArguments();
std::string narrow(const std::wstring& text);

std::wstring ownFolder();
bool fileExists(const std::wstring& path);
// Where Windows finds the program that CreateProcess is asked to start:
// the name as given, or with .exe, or through the search path; empty when
// there is none.
std::wstring findProgram(const std::wstring& name);
std::wstring folderOf(const std::wstring& path);

// The architecture a program file is built for: 32 (i686) or 64 (x86_64)
// bits; 0 where it is no Windows program file (a batch script) or cannot be
// read.
int programBits(const std::wstring& path);

struct ProgramRun {
  bool started = false;
  unsigned long error = 0;   // why it did not start
  unsigned long status = 0;  // its exit status
  bool preloaded = false;    // the stand-in was loaded before the program ran
  bool refused = false;      // not preloaded where that was required: not run
};

// Runs program with arguments (argv[0] included) in a job object that
// closes with this process, so that ending zel-emulate.exe ends the program
// and all its children; waits for the program to end. The DLL at standin
// is loaded into the program before any of its code runs, where that can be
// done (import_preload_windows.h, else a remote LoadLibraryW); where it
// cannot and requirePreload, the program is ended before it ran. The
// stand-in then carries itself into every process that the program starts
// (descendants_windows.h), and each process of the run that cannot reach
// the instrument is named on stderr as that shows (run_watch_windows.h).
ProgramRun runInJob(const std::wstring& program, const std::vector<std::wstring>& arguments,
                    const std::wstring& standin, bool requirePreload);

}  // namespace zel::emulator
