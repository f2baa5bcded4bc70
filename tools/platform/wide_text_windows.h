// UTF-8 and UTF-16, the tools' text and Windows' names; and the system's
// words for an error code.
#pragma once

#include <string>

namespace zel::tools {

// Invalid sequences become U+FFFD either way.
std::wstring utf16(const std::string& text);
std::string utf8(const std::wstring& text);

// FormatMessageW's text for a GetLastError() code, without its line
// break; "error N" where the system has none.
std::string systemMessage(unsigned long code);

}  // namespace zel::tools
