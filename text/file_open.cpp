// Files by their UTF-8 names: _wfopen on Windows, std::fopen elsewhere.
#include "text/file_open.h"

#if defined(_WIN32)
#include <windows.h>

#include <cerrno>
#include <vector>
#endif

namespace zel::text {

#if defined(_WIN32)

namespace {

// The UTF-16 form of a UTF-8 name; nothing for bytes that are not UTF-8.
bool widen(const std::string& text, std::vector<wchar_t>& wide) {
  const int length =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (length == 0 && !text.empty()) return false;
  wide.assign(static_cast<size_t>(length) + 1, L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return true;
}

}  // namespace

std::FILE* openFile(const std::string& path, const char* mode) {
  std::vector<wchar_t> widePath;
  std::vector<wchar_t> wideMode;
  if (!widen(path, widePath) || !widen(mode, wideMode)) {
    errno = EINVAL;
    return nullptr;
  }
  return _wfopen(widePath.data(), wideMode.data());
}

#else

std::FILE* openFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

#endif

}  // namespace zel::text
