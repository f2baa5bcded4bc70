// A program file's import names from its import directory, the directory's
// place in the file found through the section table; PE32 (i686) and PE32+
// (x86_64) alike.
#include "emulator/cli/missing_imports_windows.h"

#include <windows.h>

#include <cstring>
#include <cwctype>
#include <fstream>
#include <set>

#include "emulator/cli/windows_program.h"

namespace zel::emulator {

namespace {

// Files past this size are no program or DLL of the run's.
constexpr std::streamoff kLargestFile = 256 * 1024 * 1024;
// How deep DLLs found beside the program are looked into.
constexpr int kDeepest = 8;

std::vector<uint8_t> fileBytes(const std::wstring& path) {
  std::ifstream file(path.c_str(), std::ios::binary | std::ios::ate);
  if (!file) {
    return {};
  }
  const std::streamoff size = file.tellg();
  if (size <= 0 || size > kLargestFile) {
    return {};
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  file.seekg(0);
  file.read(reinterpret_cast<char*>(bytes.data()), size);
  return file ? bytes : std::vector<uint8_t>{};
}

template <typename T>
bool readAt(const std::vector<uint8_t>& bytes, size_t at, T& value) {
  if (at > bytes.size() || bytes.size() - at < sizeof value) {
    return false;
  }
  std::memcpy(&value, bytes.data() + at, sizeof value);
  return true;
}

struct Image {
  int bits = 0;
  std::vector<std::string> imports;
};

// The file offset of a relative virtual address, through the sections.
bool offsetOf(const std::vector<uint8_t>& bytes, size_t sections, WORD count, DWORD rva, size_t& offset) {
  for (WORD i = 0; i < count; ++i) {
    IMAGE_SECTION_HEADER section{};
    if (!readAt(bytes, sections + i * sizeof section, section)) {
      return false;
    }
    const DWORD size = section.Misc.VirtualSize != 0 ? section.Misc.VirtualSize : section.SizeOfRawData;
    if (rva >= section.VirtualAddress && rva - section.VirtualAddress < size) {
      offset = section.PointerToRawData + (rva - section.VirtualAddress);
      return true;
    }
  }
  return false;
}

Image imageOf(const std::wstring& path) {
  Image image;
  const std::vector<uint8_t> bytes = fileBytes(path);
  IMAGE_DOS_HEADER dos{};
  DWORD signature = 0;
  IMAGE_FILE_HEADER header{};
  WORD magic = 0;
  if (!readAt(bytes, 0, dos) || dos.e_magic != IMAGE_DOS_SIGNATURE || dos.e_lfanew < 0 ||
      !readAt(bytes, static_cast<size_t>(dos.e_lfanew), signature) || signature != IMAGE_NT_SIGNATURE ||
      !readAt(bytes, static_cast<size_t>(dos.e_lfanew) + sizeof signature, header)) {
    return image;
  }
  const size_t optional = static_cast<size_t>(dos.e_lfanew) + sizeof signature + sizeof header;
  const size_t sections = optional + header.SizeOfOptionalHeader;
  IMAGE_DATA_DIRECTORY imports{};
  if (!readAt(bytes, optional, magic)) {
    return image;
  }
  if (magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC) {
    IMAGE_OPTIONAL_HEADER32 fields{};
    if (!readAt(bytes, optional, fields) || fields.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_IMPORT) {
      return image;
    }
    image.bits = 32;
    imports = fields.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  } else if (magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
    IMAGE_OPTIONAL_HEADER64 fields{};
    if (!readAt(bytes, optional, fields) || fields.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_IMPORT) {
      return image;
    }
    image.bits = 64;
    imports = fields.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  } else {
    return image;
  }
  size_t at = 0;
  if (imports.VirtualAddress == 0 || !offsetOf(bytes, sections, header.NumberOfSections, imports.VirtualAddress, at)) {
    return image;
  }
  for (IMAGE_IMPORT_DESCRIPTOR descriptor{}; readAt(bytes, at, descriptor) && descriptor.Name != 0;
       at += sizeof descriptor) {
    size_t name = 0;
    if (!offsetOf(bytes, sections, header.NumberOfSections, descriptor.Name, name)) {
      continue;
    }
    std::string text;
    while (name < bytes.size() && bytes[name] != 0 && text.size() < MAX_PATH) {
      text += static_cast<char>(bytes[name++]);
    }
    image.imports.push_back(text);
  }
  return image;
}

std::wstring lower(std::wstring text) {
  for (wchar_t& c : text) {
    c = static_cast<wchar_t>(std::towlower(c));
  }
  return text;
}

std::wstring widened(const std::string& text) { return std::wstring(text.begin(), text.end()); }

std::wstring systemFolder(int bits) {
  wchar_t folder[MAX_PATH];
  constexpr int ownBits = sizeof(void*) == 8 ? 64 : 32;
  // A 32-bit program on 64-bit Windows has its system DLLs in SysWOW64.
  const UINT length =
      bits == 32 && ownBits == 64 ? GetSystemWow64DirectoryW(folder, MAX_PATH) : GetSystemDirectoryW(folder, MAX_PATH);
  return length > 0 && length < MAX_PATH ? std::wstring(folder, length) : L"";
}

std::vector<std::wstring> searchFolders(const std::wstring& program, int bits) {
  std::vector<std::wstring> folders{folderOf(program), systemFolder(bits)};
  wchar_t windows[MAX_PATH];
  const UINT length = GetWindowsDirectoryW(windows, MAX_PATH);
  if (length > 0 && length < MAX_PATH) {
    folders.emplace_back(windows, length);
  }
  std::vector<wchar_t> path(32767);
  const DWORD pathLength = GetEnvironmentVariableW(L"PATH", path.data(), static_cast<DWORD>(path.size()));
  std::wstring rest(path.data(), pathLength < path.size() ? pathLength : 0);
  for (size_t start = 0; start <= rest.size();) {
    const size_t end = std::min(rest.find(L';', start), rest.size());
    if (end > start) {
      folders.push_back(rest.substr(start, end - start));
    }
    start = end + 1;
  }
  return folders;
}

void look(const std::wstring& file, const std::vector<std::wstring>& folders, const std::wstring& system, int bits,
          int depth, std::set<std::wstring>& seen, std::vector<MissingImport>& missing) {
  for (const std::string& name : imageOf(file).imports) {
    const std::wstring dll = widened(name);
    const std::wstring key = lower(dll);
    // API sets are no files.
    if (key.rfind(L"api-ms-", 0) == 0 || key.rfind(L"ext-ms-", 0) == 0 || !seen.insert(key).second) {
      continue;
    }
    std::wstring found;
    for (const std::wstring& folder : folders) {
      const std::wstring candidate = folder + L"\\" + dll;
      if (fileExists(candidate) && imageOf(candidate).bits == bits) {
        found = candidate;
        break;
      }
    }
    if (found.empty()) {
      missing.push_back({dll, file});
    } else if (depth < kDeepest && lower(folderOf(found)) != lower(system)) {
      look(found, folders, system, bits, depth + 1, seen, missing);
    }
  }
}

}  // namespace

std::vector<MissingImport> missingImports(const std::wstring& program, int bits) {
  std::vector<MissingImport> missing;
  std::set<std::wstring> seen;
  look(program, searchFolders(program, bits), systemFolder(bits), bits, 0, seen, missing);
  return missing;
}

}  // namespace zel::emulator
