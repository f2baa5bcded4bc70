// UTF-8 and UTF-16 through the system's own conversions.
#include "tools/platform/wide_text_windows.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

namespace zel::tools {

// The system call runs twice: with no buffer it only counts the UTF-16 units, then it fills a
// string of just that size.
std::wstring utf16(const std::string& text) {
  // A length of zero is an error to the system call, so empty text never reaches it.
  if (text.empty()) return L"";
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

std::string utf8(const std::wstring& text) {
  if (text.empty()) return "";
  // The explicit length leaves the terminator out of the count and carries embedded NULs across.
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), length, nullptr, nullptr);
  return bytes;
}

std::string systemMessage(unsigned long code) {
  wchar_t* text = nullptr;
  // The system allocates the buffer and stores its address in `text`, hence the cast; inserts stay
  // unexpanded because no arguments are passed.
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring words = length > 0 ? std::wstring(text, length) : L"";
  // `words` already holds a copy; after a failure `text` is still null, which LocalFree accepts.
  LocalFree(text);
  while (!words.empty() && (words.back() == L'\n' || words.back() == L'\r' || words.back() == L' ')) words.pop_back();
  return words.empty() ? "error " + std::to_string(code) : utf8(words);
}

}  // namespace zel::tools
