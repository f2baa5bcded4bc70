// The stand-in made the first import of a program that has not run yet:
// its import table, in the suspended process, is extended in front with
// the stand-in by full path, so that Windows loads the stand-in before
// zel.dll and any libusb-1.0.dll beside it, and the loaded stand-in then
// serves every import of that name (zel.dll's among them).
#pragma once

#include <windows.h>

#include <string>

namespace zel::emulator {

// Adds dll (a full path) with its export `function` as the first import of
// the suspended process; false when that cannot be done (another
// architecture, a path outside the ANSI code page, no room near the image).
bool addFirstImport(HANDLE process, const std::wstring& dll, const char* function);

// Loads dll (a full path) into the suspended process by a remote
// LoadLibraryW: after the program's own imports are resolved, so it serves
// only what the program loads later. Only between processes of one
// architecture, where kernel32's LoadLibraryW sits at the same address.
bool loadRemotely(HANDLE process, const std::wstring& dll);

}  // namespace zel::emulator
