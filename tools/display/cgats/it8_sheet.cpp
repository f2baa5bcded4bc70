// The IT8 handle and its context: loading with the parser's message kept,
// cells and keywords read and written, numbers formatted independently of
// the locale.
#include "tools/display/cgats/it8_sheet.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <system_error>

#include "text/printable_text.h"
#include "tools/display/common/capped_file.h"
#include "tools/display/common/lcms_context.h"
#include "tools/platform/files.h"

namespace zel::display {

namespace {

// LittleCMS begins its text with the name of what it parsed (nothing for
// text in memory) and a colon, and ends it with a newline: the caller puts
// its own name in front.
std::string withoutSourceName(std::string text, const std::string& source) {
  if (!source.empty() && text.compare(0, source.size(), source) == 0) text.erase(0, source.size());
  const auto first = text.find_first_not_of(": \t");
  const auto last = text.find_last_not_of(" \t\r\n");
  if (first == std::string::npos || last < first) return {};
  return text.substr(first, last - first + 1);
}

bool startsWithWord(const std::string& line, std::size_t at, const char* word) {
  std::size_t i = 0;
  for (; word[i] != '\0'; ++i) {
    if (at + i >= line.size() || std::toupper(static_cast<unsigned char>(line[at + i])) != word[i]) return false;
  }
  return at + i == line.size() || !(std::isalnum(static_cast<unsigned char>(line[at + i])) || line[at + i] == '_');
}

// Whether a line of CGATS holds .INCLUDE as a keyword: outside quoted
// text and before a comment.
bool includesAnotherFile(const std::string& line) {
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == '#') return false;
    if (c == '.' && (i == 0 || std::isspace(static_cast<unsigned char>(line[i - 1]))) &&
        startsWithWord(line, i + 1, "INCLUDE"))
      return true;
  }
  return false;
}

// The first word of a line, upper case.
std::string firstWord(const std::string& line) {
  const auto first = line.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  const auto last = line.find_first_of(" \t\r", first);
  std::string word = line.substr(first, last == std::string::npos ? std::string::npos : last - first);
  for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return word;
}

// What LittleCMS is not to see: .INCLUDE, and more keywords than it reads
// in reasonable time (each is compared with all before it). A keyword is
// a line outside the field list and the data that begins with a name.
std::string refusedBeforeParsing(const std::string& text) {
  std::size_t keywords = 0;
  std::size_t lineNumber = 0;
  const char* block = nullptr;  // the END_ word that closes the block we are in
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    ++lineNumber;
    if (includesAnotherFile(line))
      return "line " + std::to_string(lineNumber) +
             ": .INCLUDE is not accepted: it would read another file into this one";
    const std::string word = firstWord(line);
    if (block != nullptr) {
      if (word == block) block = nullptr;
    } else if (word == "BEGIN_DATA_FORMAT") {
      block = "END_DATA_FORMAT";
    } else if (word == "BEGIN_DATA") {
      block = "END_DATA";
    } else if (!word.empty() && (std::isalpha(static_cast<unsigned char>(word[0])) || word[0] == '_') &&
               ++keywords > kLargestKeywordCount) {
      return "more than " + std::to_string(kLargestKeywordCount) + " keywords (line " + std::to_string(lineNumber) +
             ")";
    }
  }
  return {};
}

}  // namespace

// LittleCMS reports a parse error once per failure, naming the line; the
// first report is the cause, later ones are consequences.
It8Sheet::It8Sheet() : context_(contextKeepingFirstError(error_)), handle_(nullptr) { handle_ = cmsIT8Alloc(context_); }

It8Sheet::~It8Sheet() {
  if (handle_ != nullptr) cmsIT8Free(handle_);
  cmsDeleteContext(context_);
}

void It8Sheet::replaceHandle(cmsHANDLE handle) {
  if (handle_ != nullptr) cmsIT8Free(handle_);
  handle_ = handle;
}

// The file's bytes are read here and parsed in memory: LittleCMS opens
// files by narrow names, which on Windows cannot name every file.
bool It8Sheet::load(const std::string& path) {
  const tools::Outcome<std::string> bytes = readCappedFile(path, kLargestCgatsBytes);
  if (!bytes) {
    error_ = "cannot be read: " + bytes.error;
    return false;
  }
  return loadText(*bytes);
}

bool It8Sheet::loadText(const std::string& text) {
  error_.clear();
  // LittleCMS asserts on an empty block in memory; an empty file it refuses.
  if (text.empty()) {
    error_ = "cannot be read as CGATS";
    return false;
  }
  if (std::string refused = refusedBeforeParsing(text); !refused.empty()) {
    error_ = std::move(refused);
    return false;
  }
  cmsHANDLE loaded = cmsIT8LoadFromMem(context_, text.data(), static_cast<cmsUInt32Number>(text.size()));
  if (loaded == nullptr) {
    error_ = text::printableText(withoutSourceName(error_, ""));
    if (error_.empty()) error_ = "cannot be read as CGATS";
    return false;
  }
  replaceHandle(loaded);
  return true;
}

std::string It8Sheet::sheetType() const {
  const char* type = cmsIT8GetSheetType(handle_);
  return type != nullptr ? type : "";
}

std::optional<std::string> It8Sheet::property(const char* keyword) const {
  const char* value = cmsIT8GetProperty(handle_, keyword);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<int> It8Sheet::column(const char* field) const {
  const int index = cmsIT8FindDataFormat(handle_, field);
  if (index < 0) return std::nullopt;
  return index;
}

tools::Outcome<std::string> It8Sheet::textProperty(const char* keyword) const {
  std::string value = property(keyword).value_or("");
  if (hasControlCharacter(value))
    return tools::failure<std::string>(std::string(keyword) + " holds a control character: '" +
                                       text::printableText(value) + "'");
  return tools::success(std::move(value));
}

tools::Outcome<int> It8Sheet::rows() const {
  const char* sets = cmsIT8GetProperty(handle_, "NUMBER_OF_SETS");
  if (sets == nullptr) return tools::success(0);
  const auto count = parseNumber(sets);
  if (!count || *count < 0.0 || *count > INT_MAX || std::floor(*count) != *count)
    return tools::failure<int>(std::string("NUMBER_OF_SETS '") + text::printableText(sets) +
                               "' is not a count of sets from 0 to " + std::to_string(INT_MAX));
  return tools::success(static_cast<int>(*count));
}

std::string It8Sheet::cell(int row, int column) const {
  const char* text = cmsIT8GetDataRowCol(handle_, row, column);
  return text != nullptr ? text : "";
}

void It8Sheet::setSheetType(const char* type) { cmsIT8SetSheetType(handle_, type); }

void It8Sheet::setProperty(const char* keyword, const std::string& value) {
  cmsIT8SetPropertyStr(handle_, keyword, value.c_str());
}

void It8Sheet::setFields(const std::vector<std::string>& fields) {
  cmsIT8SetPropertyDbl(handle_, "NUMBER_OF_FIELDS", static_cast<double>(fields.size()));
  for (std::size_t i = 0; i < fields.size(); ++i) cmsIT8SetDataFormat(handle_, static_cast<int>(i), fields[i].c_str());
}

void It8Sheet::setRows(int rows) { cmsIT8SetPropertyDbl(handle_, "NUMBER_OF_SETS", rows); }

void It8Sheet::setCell(int row, int column, const std::string& text) {
  cmsIT8SetDataRowCol(handle_, row, column, text.c_str());
}

bool It8Sheet::save(const std::string& path) {
  error_.clear();
  const std::string bytes = text();
  if (bytes.empty()) {
    error_ = error_.empty() ? "LittleCMS wrote no text" : withoutSourceName(error_, "");
    return false;
  }
  std::string reason;
  if (tools::writeWholeFile(path, bytes, reason)) return true;
  error_ = reason;
  return false;
}

std::string It8Sheet::text() {
  cmsUInt32Number size = 0;
  if (!cmsIT8SaveToMem(handle_, nullptr, &size) || size == 0) return {};
  std::string buffer(size, '\0');
  if (!cmsIT8SaveToMem(handle_, buffer.data(), &size)) return {};
  // The size counts the terminating NUL.
  buffer.resize(buffer.find('\0') == std::string::npos ? size : buffer.find('\0'));
  return buffer;
}

std::string wrongSheetType(const It8Sheet& sheet, const char* expected, const char* what) {
  return std::string("not ") + what + ": the sheet type is '" + text::printableText(sheet.sheetType()) + "', not " +
         expected;
}

bool hasControlCharacter(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7f) return true;
    if (byte == 0xc2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9f) return true;
    }
  }
  return false;
}

std::string formatNumber(double value) {
  char buffer[64];
  // LittleCMS keeps a number it reads to ten significant digits ("%.10g"):
  // writing more would promise what no reader of the file gets back.
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, kSignificantDigits);
  return std::string(buffer, result.ptr);
}

std::optional<double> parseNumber(const std::string& text) {
  const char* first = text.data();
  const char* last = text.data() + text.size();
  if (first != last && *first == '+') ++first;
  double value = 0.0;
  const auto result = std::from_chars(first, last, value);
  if (result.ec != std::errc() || result.ptr != last || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace zel::display
