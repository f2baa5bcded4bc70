// ZEL_EMULATE_OPTIONS read by zel-emulate's command-line reader, with what
// the stand-in cannot honour refused.
#include "emulator/standin/standin_options.h"

#include <cstdlib>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace zel::emulator {

namespace {

// The variable's text as UTF-8: on Windows read in UTF-16, since the ANSI
// code page would bend a name outside it.
std::optional<std::string> optionsVariable() {
#if defined(_WIN32)
  std::vector<wchar_t> wide(32768);
  const DWORD length = GetEnvironmentVariableW(L"ZEL_EMULATE_OPTIONS", wide.data(), static_cast<DWORD>(wide.size()));
  if (length == 0 || length >= wide.size()) {
    return std::nullopt;
  }
  const int bytes =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(length), text.data(), bytes, nullptr, nullptr);
  return text;
#else
  const char* text = std::getenv(kStandinOptionsVariable);
  return text == nullptr ? std::nullopt : std::optional<std::string>(text);
#endif
}

}  // namespace

std::optional<std::string> readStandinOptions(EmulateOptions& options) {
  std::vector<std::string> words{"zel-emulate"};
  if (const std::optional<std::string> text = optionsVariable()) {
    const std::string& all = *text;
    size_t start = 0;
    while (start <= all.size() && !all.empty()) {
      const size_t end = all.find('\n', start);
      words.push_back(all.substr(start, end == std::string::npos ? std::string::npos : end - start));
      if (end == std::string::npos) {
        break;
      }
      start = end + 1;
    }
  }
  words.push_back("--");
  words.push_back("host");
  std::vector<char*> argv;
  for (std::string& word : words) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  if (std::optional<std::string> refused = parseOptions(static_cast<int>(words.size()), argv.data(), options)) {
    return refused;
  }
  if (options.help || options.version) {
    return std::string(options.help ? "--help" : "--version") + " shows nothing here: it is zel-emulate's own";
  }
  // The stand-in runs no COMMAND, and the words it would point into end here.
  options.command = nullptr;
#if !defined(_WIN32)
  // On Windows the display is zel-emulate.exe's, which serves the
  // instrument; the stand-in that serves it in its own process has none.
  if (!options.displayProfile.empty()) {
    return std::string("--display: the emulated display is zel-emulate's; the libusb stand-in has none");
  }
#endif
  return std::nullopt;
}

}  // namespace zel::emulator
