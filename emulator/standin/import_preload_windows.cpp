// A new import descriptor in front of a suspended program's own: the
// program's image is read through its process environment block, a copy
// of its import directory with one more entry is written just above the
// image (import tables are addressed relative to the image, in 32 bits),
// and the image's header pointed at it before the loader has looked.
#include "emulator/standin/import_preload_windows.h"

#include <winternl.h>

#include <cstddef>
#include <cstring>
#include <vector>

namespace zel::emulator {

namespace {

// PEB.ImageBaseAddress follows two pointer-sized fields.
constexpr size_t kImageBaseInPeb = 2 * sizeof(void*);
constexpr uintptr_t kAllocationGranularity = 0x10000;
// How far above the image the new table may go and still be reached by a
// 32-bit offset from it.
constexpr uintptr_t kReach = 0x70000000;

template <typename T>
bool readRemote(HANDLE process, uintptr_t at, T& value) {
  SIZE_T got = 0;
  return ReadProcessMemory(process, reinterpret_cast<void*>(at), &value, sizeof value, &got) && got == sizeof value;
}

bool imageBase(HANDLE process, uintptr_t& base) {
  using Query = LONG(NTAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);
  const auto query = reinterpret_cast<Query>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
  PROCESS_BASIC_INFORMATION basic{};
  return query != nullptr && query(process, ProcessBasicInformation, &basic, sizeof basic, nullptr) == 0 &&
         readRemote(process, reinterpret_cast<uintptr_t>(basic.PebBaseAddress) + kImageBaseInPeb, base);
}

// The path in the ANSI code page, which import names are read in; empty
// when some character has no place in it.
std::string ansiPath(const std::wstring& path) {
  BOOL lossy = FALSE;
  const int length =
      WideCharToMultiByte(CP_ACP, 0, path.c_str(), static_cast<int>(path.size()), nullptr, 0, nullptr, &lossy);
  std::string ansi(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, 0, path.c_str(), static_cast<int>(path.size()), ansi.data(), length, nullptr, &lossy);
  return lossy ? std::string() : ansi;
}

uintptr_t allocateAbove(HANDLE process, uintptr_t base, uintptr_t imageSize, size_t size) {
  const uintptr_t first = (base + imageSize + kAllocationGranularity - 1) & ~(kAllocationGranularity - 1);
  for (uintptr_t at = first; at < base + kReach; at += kAllocationGranularity) {
    if (void* block =
            VirtualAllocEx(process, reinterpret_cast<void*>(at), size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE)) {
      return reinterpret_cast<uintptr_t>(block);
    }
  }
  return 0;
}

}  // namespace

bool addFirstImport(HANDLE process, const std::wstring& dll, const char* function) {
  BOOL ours = FALSE;
  BOOL theirs = FALSE;
  const std::string name = ansiPath(dll);
  uintptr_t base = 0;
  IMAGE_DOS_HEADER dos{};
  IMAGE_NT_HEADERS nt{};
  if (name.empty() || !IsWow64Process(GetCurrentProcess(), &ours) || !IsWow64Process(process, &theirs) ||
      ours != theirs || !imageBase(process, base) || !readRemote(process, base, dos) ||
      !readRemote(process, base + static_cast<uintptr_t>(dos.e_lfanew), nt) ||
      nt.OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR_MAGIC) {
    return false;
  }
  IMAGE_DATA_DIRECTORY* directories = nt.OptionalHeader.DataDirectory;
  std::vector<IMAGE_IMPORT_DESCRIPTOR> descriptors(1);
  for (uintptr_t at = base + directories[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
       directories[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress != 0; at += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
    IMAGE_IMPORT_DESCRIPTOR descriptor{};
    if (!readRemote(process, at, descriptor)) {
      return false;
    }
    if (descriptor.Name == 0) {
      break;
    }
    descriptors.push_back(descriptor);
  }
  descriptors.push_back(IMAGE_IMPORT_DESCRIPTOR{});

  // The block: the descriptors, the name and address thunks of the one
  // function imported (each ended by a zero), the function's hint and
  // name, the DLL's path.
  const size_t tableBytes = descriptors.size() * sizeof(IMAGE_IMPORT_DESCRIPTOR);
  const size_t namesAt = tableBytes;
  const size_t addressesAt = namesAt + 2 * sizeof(IMAGE_THUNK_DATA);
  const size_t byNameAt = addressesAt + 2 * sizeof(IMAGE_THUNK_DATA);
  const size_t pathAt = byNameAt + sizeof(WORD) + std::strlen(function) + 1;
  std::vector<uint8_t> block(pathAt + name.size() + 1, 0);
  const uintptr_t remote = allocateAbove(process, base, nt.OptionalHeader.SizeOfImage, block.size());
  if (remote == 0) {
    return false;
  }
  const auto rva = static_cast<DWORD>(remote - base);
  descriptors[0].OriginalFirstThunk = rva + static_cast<DWORD>(namesAt);
  descriptors[0].FirstThunk = rva + static_cast<DWORD>(addressesAt);
  descriptors[0].Name = rva + static_cast<DWORD>(pathAt);
  std::memcpy(block.data(), descriptors.data(), tableBytes);
  IMAGE_THUNK_DATA thunk{};
  thunk.u1.AddressOfData = rva + byNameAt;
  std::memcpy(block.data() + namesAt, &thunk, sizeof thunk);
  std::memcpy(block.data() + addressesAt, &thunk, sizeof thunk);
  std::memcpy(block.data() + byNameAt + sizeof(WORD), function, std::strlen(function));
  std::memcpy(block.data() + pathAt, name.data(), name.size());

  // The header, pointed at the new table; bound imports would name the old.
  directories[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress = rva;
  directories[IMAGE_DIRECTORY_ENTRY_IMPORT].Size = static_cast<DWORD>(tableBytes);
  directories[IMAGE_DIRECTORY_ENTRY_BOUND_IMPORT] = IMAGE_DATA_DIRECTORY{};
  const uintptr_t header = base + static_cast<uintptr_t>(dos.e_lfanew);
  DWORD protection = 0;
  SIZE_T written = 0;
  const bool done =
      WriteProcessMemory(process, reinterpret_cast<void*>(remote), block.data(), block.size(), &written) &&
      VirtualProtectEx(process, reinterpret_cast<void*>(header), sizeof nt, PAGE_READWRITE, &protection) &&
      WriteProcessMemory(process, reinterpret_cast<void*>(header), &nt, sizeof nt, &written);
  VirtualProtectEx(process, reinterpret_cast<void*>(header), sizeof nt, protection, &protection);
  return done;
}

bool loadRemotely(HANDLE process, const std::wstring& dll) {
  BOOL ours = FALSE;
  BOOL theirs = FALSE;
  if (!IsWow64Process(GetCurrentProcess(), &ours) || !IsWow64Process(process, &theirs) || ours != theirs) {
    return false;
  }
  const size_t bytes = (dll.size() + 1) * sizeof(wchar_t);
  void* remote = VirtualAllocEx(process, nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (remote == nullptr) {
    return false;
  }
  const auto loadLibrary = reinterpret_cast<LPTHREAD_START_ROUTINE>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "LoadLibraryW")));
  HANDLE thread = WriteProcessMemory(process, remote, dll.c_str(), bytes, nullptr)
                      ? CreateRemoteThread(process, nullptr, 0, loadLibrary, remote, 0, nullptr)
                      : nullptr;
  DWORD loaded = 0;
  if (thread != nullptr) {
    WaitForSingleObject(thread, INFINITE);
    GetExitCodeThread(thread, &loaded);
    CloseHandle(thread);
  }
  VirtualFreeEx(process, remote, 0, MEM_RELEASE);
  return loaded != 0;
}

}  // namespace zel::emulator
