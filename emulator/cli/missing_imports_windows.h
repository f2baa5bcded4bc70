// Which DLLs a program imports, directly or through the DLLs it finds, that
// Windows would find nowhere: read from the program files themselves, for
// a program that Windows' loader ended before it ran.
#pragma once

#include <string>
#include <vector>

namespace zel::emulator {

struct MissingImport {
  std::wstring dll;       // the name imported
  std::wstring importer;  // the file that imports it
};

// Looks where the loader looks for a program of bits (32 or 64): the
// program's folder, the system folder of its architecture, the Windows
// folder, PATH; a DLL of the other architecture does not count. Modules
// that an earlier step loads (the stand-in, as libusb-1.0.dll) are not
// known here: those found nowhere are the ones to name.
std::vector<MissingImport> missingImports(const std::wstring& program, int bits);

}  // namespace zel::emulator
