// libzel's calls for zel-read.exe: zel.dll loaded at run time, and the six
// calls defined here in front of it, so that the commands call them as
// they would a linked library. zel-read.exe then imports neither zel.dll
// nor libusb-1.0.dll, and starts without them for what needs no
// instrument.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "tools/cli/core/standard_streams.h"
#include "tools/cli/session/libzel_calls.h"
#include "tools/platform/wide_text_windows.h"
#include "zel.h"

namespace zel::tools {

namespace {

using StartupCall = uint8_t (*)(DeviceInfo*, uint16_t);
using ShutdownCall = void (*)(void);
using CalibrationCall = uint8_t (*)(int32_t);
using XyzCall = uint8_t (*)(int32_t*, int32_t*, int32_t*);
using AmbientCall = uint8_t (*)(uint16_t*);
using ErrorCall = uint32_t (*)(uint8_t*);

struct Calls {
  StartupCall startup = nullptr;
  ShutdownCall shutdown = nullptr;
  CalibrationCall useCalibration = nullptr;
  XyzCall getXyz = nullptr;
  AmbientCall readAmbient = nullptr;
  ErrorCall detailedError = nullptr;
};

struct Library {
  HMODULE module = nullptr;
  Calls calls;
  Outcome<void> ready;  // whether its calls can be made, or why not
};

std::wstring moduleFile(HMODULE module) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return L"";
    if (length < path.size()) return path.substr(0, length);
    path.resize(path.size() * 2);
  }
}

// zel.dll beside zel-read.exe, where the distribution puts it.
std::wstring besideThisProgram() {
  const std::wstring self = moduleFile(nullptr);
  const size_t slash = self.find_last_of(L"\\/");
  return slash == std::wstring::npos ? L"" : self.substr(0, slash + 1) + L"zel.dll";
}

// The call named `name`; `found` keeps the first that is missing.
template <typename Call>
void find(HMODULE module, const char* name, Call& call, Outcome<void>& found) {
  call = reinterpret_cast<Call>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
  if (call == nullptr && found) found = failure<void>("zel.dll has no " + std::string(name) + "; it is not libzel's");
}

// By full path where zel.dll is beside the program, so that Windows looks
// for libusb-1.0.dll in the same folder; else as an import would be found.
Library load() {
  Library library;
  const std::wstring beside = besideThisProgram();
  const bool isBeside = !beside.empty() && GetFileAttributesW(beside.c_str()) != INVALID_FILE_ATTRIBUTES;
  library.module =
      isBeside ? LoadLibraryExW(beside.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH) : LoadLibraryW(L"zel.dll");
  if (library.module == nullptr) {
    const DWORD error = GetLastError();
    library.ready = failure<void>(isBeside ? "cannot load " + utf8(beside) + ": " + systemMessage(error) +
                                                 "; it needs libusb-1.0.dll beside it or on PATH"
                                           : "cannot load zel.dll: " + systemMessage(error) +
                                                 "; it belongs beside zel-read.exe, with libusb-1.0.dll");
    return library;
  }
  Calls& calls = library.calls;
  Outcome<void> found = success();
  find(library.module, "ZEL_Startup", calls.startup, found);
  find(library.module, "ZEL_Shutdown", calls.shutdown, found);
  find(library.module, "ZEL_UseCalibration", calls.useCalibration, found);
  find(library.module, "ZEL_GetXYZ", calls.getXyz, found);
  find(library.module, "ZEL_ReadAmbientLightLevel", calls.readAmbient, found);
  find(library.module, "ZEL_GetDetailedError", calls.detailedError, found);
  if (!found) library.ready = failure<void>(utf8(moduleFile(library.module)) + ": " + found.error);
  return library;
}

const Library& library() {
  static const Library loaded = load();
  return loaded;
}

// Each call may wait on the instrument: what was written goes out first.
const Calls& calls() {
  flushStandardStreams();
  return library().calls;
}

}  // namespace

Outcome<void> libzelReady() { return library().ready; }

std::string libzelFile() {
  if (library().module == nullptr) return "";
  return utf8(moduleFile(library().module));
}

}  // namespace zel::tools

// zel-read makes these calls only once libzelReady() said they can be.
extern "C" {

uint8_t ZEL_Startup(DeviceInfo* info, uint16_t productId) { return zel::tools::calls().startup(info, productId); }

void ZEL_Shutdown(void) { zel::tools::calls().shutdown(); }

uint8_t ZEL_UseCalibration(int32_t index) { return zel::tools::calls().useCalibration(index); }

uint8_t ZEL_GetXYZ(int32_t* x, int32_t* y, int32_t* z) { return zel::tools::calls().getXyz(x, y, z); }

uint8_t ZEL_ReadAmbientLightLevel(uint16_t* level) { return zel::tools::calls().readAmbient(level); }

uint32_t ZEL_GetDetailedError(uint8_t* flagOut) { return zel::tools::calls().detailedError(flagOut); }
}
