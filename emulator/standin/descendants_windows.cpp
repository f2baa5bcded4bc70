// The process-creation calls of a process of the run, redirected through
// the import address tables of its modules: those loaded with the
// stand-in, and those loaded later (ntdll's load notifications). Each
// redirected call asks for the process suspended, adds the stand-in as
// its first import (import_preload_windows.h), and resumes it unless the
// caller asked for it suspended. A process of the other architecture
// cannot take the stand-in and starts as it is; zel-emulate.exe, which
// watches every process of the run, says so.
#include "emulator/standin/descendants_windows.h"

#include <psapi.h>
#include <winternl.h>

#include <string>
#include <vector>

#include "emulator/standin/import_preload_windows.h"
#include "emulator/standin/standin_pipe_windows.h"

namespace zel::emulator {

namespace {

using CreateProcessWCall = BOOL(WINAPI*)(LPCWSTR, LPWSTR, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL, DWORD,
                                         LPVOID, LPCWSTR, LPSTARTUPINFOW, LPPROCESS_INFORMATION);
using CreateProcessACall = BOOL(WINAPI*)(LPCSTR, LPSTR, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL, DWORD,
                                         LPVOID, LPCSTR, LPSTARTUPINFOA, LPPROCESS_INFORMATION);

// ntdll's module load notifications (LdrRegisterDllNotification).
constexpr ULONG kModuleLoaded = 1;
struct ModuleNotification {
  ULONG flags;
  const UNICODE_STRING* fullName;
  const UNICODE_STRING* baseName;
  PVOID base;
  ULONG size;
};
using ModuleNotificationCall = VOID(CALLBACK*)(ULONG, const ModuleNotification*, PVOID);
using RegisterNotificationCall = LONG(NTAPI*)(ULONG, ModuleNotificationCall, PVOID, PVOID*);

// Set once, while the stand-in is loaded, before any call is redirected.
HMODULE standinModule = nullptr;
std::wstring standinPath;
CreateProcessWCall realCreateProcessW = nullptr;
CreateProcessACall realCreateProcessA = nullptr;

// The new process, created suspended, with the stand-in in front of its
// imports; resumed unless its creator asked for it suspended.
void carryInto(const PROCESS_INFORMATION& created, DWORD flags) {
  const DWORD error = GetLastError();
  if (!addFirstImport(created.hProcess, standinPath, "libusb_init")) {
    loadRemotely(created.hProcess, standinPath);
  }
  if ((flags & CREATE_SUSPENDED) == 0) {
    ResumeThread(created.hThread);
  }
  SetLastError(error);
}

BOOL WINAPI createProcessW(LPCWSTR application, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                           LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD flags, LPVOID environment,
                           LPCWSTR directory, LPSTARTUPINFOW startup, LPPROCESS_INFORMATION created) {
  if (!realCreateProcessW(application, commandLine, processAttributes, threadAttributes, inheritHandles,
                          flags | CREATE_SUSPENDED, environment, directory, startup, created)) {
    return FALSE;
  }
  carryInto(*created, flags);
  return TRUE;
}

BOOL WINAPI createProcessA(LPCSTR application, LPSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                           LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD flags, LPVOID environment,
                           LPCSTR directory, LPSTARTUPINFOA startup, LPPROCESS_INFORMATION created) {
  if (!realCreateProcessA(application, commandLine, processAttributes, threadAttributes, inheritHandles,
                          flags | CREATE_SUSPENDED, environment, directory, startup, created)) {
    return FALSE;
  }
  carryInto(*created, flags);
  return TRUE;
}

void replaceSlot(ULONG_PTR* slot, ULONG_PTR with) {
  DWORD protection = 0;
  if (VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection)) {
    *slot = with;
    VirtualProtect(slot, sizeof *slot, protection, &protection);
  }
}

// Each import address table entry of module that holds one of the real
// calls is pointed at its redirection.
void redirectImports(HMODULE module) {
  if (module == nullptr || module == standinModule) {
    return;
  }
  auto* base = reinterpret_cast<uint8_t*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE) {
    return;
  }
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  if (nt->Signature != IMAGE_NT_SIGNATURE || nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR_MAGIC) {
    return;
  }
  const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0) {
    return;
  }
  const auto realW = reinterpret_cast<ULONG_PTR>(realCreateProcessW);
  const auto realA = reinterpret_cast<ULONG_PTR>(realCreateProcessA);
  for (const auto* descriptor = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       descriptor->Name != 0; ++descriptor) {
    for (auto* slot = reinterpret_cast<ULONG_PTR*>(base + descriptor->FirstThunk); *slot != 0; ++slot) {
      if (*slot == realW && realW != 0) {
        replaceSlot(slot, reinterpret_cast<ULONG_PTR>(&createProcessW));
      } else if (*slot == realA && realA != 0) {
        replaceSlot(slot, reinterpret_cast<ULONG_PTR>(&createProcessA));
      }
    }
  }
}

void redirectEveryModule() {
  std::vector<HMODULE> modules(256);
  DWORD needed = 0;
  while (K32EnumProcessModules(GetCurrentProcess(), modules.data(),
                               static_cast<DWORD>(modules.size() * sizeof(HMODULE)), &needed) &&
         needed > modules.size() * sizeof(HMODULE)) {
    modules.resize(needed / sizeof(HMODULE));
  }
  modules.resize(needed / sizeof(HMODULE));
  for (HMODULE module : modules) {
    redirectImports(module);
  }
}

// A module loaded later may be told of before its imports are bound: every
// module is looked at again, the new one among them.
VOID CALLBACK onModuleLoaded(ULONG reason, const ModuleNotification* loaded, PVOID /*context*/) {
  if (reason == kModuleLoaded && loaded != nullptr) {
    redirectEveryModule();
  }
}

std::wstring moduleFile(HMODULE module) {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) {
      return L"";
    }
    if (length < buffer.size()) {
      return std::wstring(buffer.data(), length);
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

void carryIntoDescendants(HMODULE standin) {
  if (GetEnvironmentVariableW(kStandinPipeVariableW, nullptr, 0) == 0) {
    return;
  }
  standinModule = standin;
  standinPath = moduleFile(standin);
  const HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  realCreateProcessW =
      reinterpret_cast<CreateProcessWCall>(reinterpret_cast<void*>(GetProcAddress(kernel32, "CreateProcessW")));
  realCreateProcessA =
      reinterpret_cast<CreateProcessACall>(reinterpret_cast<void*>(GetProcAddress(kernel32, "CreateProcessA")));
  // Kept loaded for the life of the process, since the modules' import
  // tables point into it from now on: a host that frees zel.dll may take
  // the stand-in's last reference with it.
  HMODULE pinned = nullptr;
  if (standinPath.empty() || realCreateProcessW == nullptr || realCreateProcessA == nullptr ||
      !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN, standinPath.c_str(), &pinned)) {
    return;
  }
  redirectEveryModule();
  const auto registerNotification = reinterpret_cast<RegisterNotificationCall>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "LdrRegisterDllNotification")));
  PVOID cookie = nullptr;
  if (registerNotification != nullptr) {
    registerNotification(0, &onModuleLoaded, nullptr, &cookie);
  }
}

}  // namespace zel::emulator

// Windows calls this as the stand-in is loaded into a process, after the
// modules it came with are bound.
extern "C" BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) {
    DisableThreadLibraryCalls(self);
    zel::emulator::carryIntoDescendants(self);
  }
  return TRUE;
}
