// The IT8 handle and its context: loading with the parser's message kept,
// cells and keywords read and written, numbers formatted independently of
// the locale.
#include "tools/display/cgats/it8_sheet.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <system_error>

#include "text/number_syntax.h"
#include "text/printable_text.h"
#include "tools/display/common/capped_file.h"
#include "tools/display/common/lcms_context.h"
#include "tools/platform/files.h"

namespace zel::display {

namespace {

constexpr const char* kNotCgats = "cannot be read as CGATS";

// The keywords CGATS defines itself; a reader is told of every other one by
// a KEYWORD line before it.
constexpr const char* kStandardKeywords[] = {
    "KEYWORD",          "ORIGINATOR",       "FILE_DESCRIPTOR",    "CREATED",          "DESCRIPTOR",
    "DIFFUSE_GEOMETRY", "MANUFACTURER",     "MANUFACTURE",        "PROD_DATE",        "SERIAL",
    "MATERIAL",         "INSTRUMENTATION",  "MEASUREMENT_SOURCE", "PRINT_CONDITIONS", "SAMPLE_BACKING",
    "CHISQ_DOF",        "NUMBER_OF_FIELDS", "NUMBER_OF_SETS"};

bool isStandardKeyword(const std::string& name) {
  return std::find_if(std::begin(kStandardKeywords), std::end(kStandardKeywords),
                      [&](const char* standard) { return name == standard; }) != std::end(kStandardKeywords);
}

// The header's keyword lines as LittleCMS writes them, each one that CGATS
// does not define declared by a KEYWORD "NAME" line before it (LittleCMS
// does not write those lines itself). The first line, the sheet type, and
// everything from BEGIN_DATA_FORMAT on are kept as they are.
std::string withKeywordsDeclared(const std::string& text) {
  std::istringstream lines(text);
  std::string out;
  std::string line;
  bool first = true;
  bool header = true;
  std::vector<std::string> declared;
  while (std::getline(lines, line)) {
    const bool lastLine = lines.eof();
    if (!first && header) {
      const std::size_t end = line.find_first_of(" \t\r");
      const std::string name = line.substr(0, end);
      if (name == "BEGIN_DATA_FORMAT") {
        header = false;
      } else if (name == "KEYWORD" && end != std::string::npos) {
        const std::size_t open = line.find('"', end);
        const std::size_t close = open == std::string::npos ? open : line.find('"', open + 1);
        if (close != std::string::npos) declared.push_back(line.substr(open + 1, close - open - 1));
      } else if (!name.empty() && name[0] != '#' && !isStandardKeyword(name) &&
                 std::find(declared.begin(), declared.end(), name) == declared.end()) {
        out += "KEYWORD\t\"" + name + "\"\n";
        declared.push_back(name);
      }
    }
    first = false;
    out += line;
    if (!lastLine) out += '\n';
  }
  return out;
}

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

// The words of CGATS text as LittleCMS's reader splits it: at white space,
// a quoted string (in " or ', up to the same quote or the line's end) one
// word, a comment from # to the line's end none.
class Words {
 public:
  explicit Words(const std::string& text) : text_(text) {}

  // The next word, upper case; false at the end.
  bool next(std::string& word) {
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c == '\n') ++line_;
      if (c == '#') {
        while (at_ < text_.size() && text_[at_] != '\n') ++at_;
      } else if (std::isspace(static_cast<unsigned char>(c))) {
        ++at_;
      } else {
        break;
      }
    }
    if (at_ >= text_.size()) return false;
    word.clear();
    const char first = text_[at_];
    if (first == '"' || first == '\'') {
      word = "\"";
      for (++at_; at_ < text_.size() && text_[at_] != first && text_[at_] != '\n'; ++at_) {
      }
      if (at_ < text_.size() && text_[at_] == first) ++at_;
      return true;
    }
    for (; at_ < text_.size(); ++at_) {
      const char c = text_[at_];
      if (std::isspace(static_cast<unsigned char>(c)) || c == '"' || c == '\'' || c == '#') break;
      word += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return true;
  }

  std::size_t line() const { return line_; }

 private:
  const std::string& text_;
  std::size_t at_ = 0;
  std::size_t line_ = 1;
};

// What LittleCMS is not to see: .INCLUDE, and more keywords than it reads
// in reasonable time (each is compared with all before it). A keyword
// and its value are two words outside the field list and the data.
std::string refusedBeforeParsing(const std::string& text) {
  Words words(text);
  std::string word;
  std::size_t headerWords = 0;
  const char* block = nullptr;  // the END_ word that closes the block we are in
  while (words.next(word)) {
    if (word.find(".INCLUDE") != std::string::npos)
      return "line " + std::to_string(words.line()) +
             ": .INCLUDE is not accepted: it would read another file into this one";
    if (block != nullptr) {
      if (word == block) block = nullptr;
    } else if (word == "BEGIN_DATA_FORMAT") {
      block = "END_DATA_FORMAT";
    } else if (word == "BEGIN_DATA") {
      block = "END_DATA";
    } else if (++headerWords > 2 * kLargestKeywordCount + 1) {
      // The sheet type is a word of its own.
      return "more than " + std::to_string(kLargestKeywordCount) + " keywords (line " + std::to_string(words.line()) +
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
tools::Outcome<void> It8Sheet::load(const std::string& path) {
  const tools::Outcome<std::string> bytes = readCappedFile(path, kLargestCgatsBytes);
  if (!bytes) return tools::failure<void>("cannot be read: " + bytes.error);
  return loadText(*bytes);
}

tools::Outcome<void> It8Sheet::loadText(const std::string& text) {
  // LittleCMS asserts on an empty block in memory; an empty file it refuses.
  if (text.empty()) return tools::failure<void>(kNotCgats);
  if (std::string refused = refusedBeforeParsing(text); !refused.empty()) return tools::failure<void>(refused);
  error_.clear();
  cmsHANDLE loaded = cmsIT8LoadFromMem(context_, text.data(), static_cast<cmsUInt32Number>(text.size()));
  if (loaded == nullptr) {
    const std::string parsed = text::printableText(withoutSourceName(error_, ""));
    return tools::failure<void>(parsed.empty() ? kNotCgats : parsed);
  }
  replaceHandle(loaded);
  return tools::success();
}

// Other programs pad the sheet type with spaces to seven characters
// ("CCMX   ", "CAL    "): the type is what stands before them.
std::string It8Sheet::sheetType() const {
  const char* type = cmsIT8GetSheetType(handle_);
  std::string text = type != nullptr ? type : "";
  const auto last = text.find_last_not_of(" \t");
  text.erase(last == std::string::npos ? 0 : last + 1);
  return text;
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

tools::Outcome<void> It8Sheet::save(const std::string& path) {
  error_.clear();
  const std::string bytes = text();
  if (bytes.empty())
    return tools::failure<void>(error_.empty() ? "LittleCMS wrote no text" : withoutSourceName(error_, ""));
  return tools::writeWholeFile(path, bytes);
}

std::string It8Sheet::text() {
  cmsUInt32Number size = 0;
  if (!cmsIT8SaveToMem(handle_, nullptr, &size) || size == 0) return {};
  std::string buffer(size, '\0');
  if (!cmsIT8SaveToMem(handle_, buffer.data(), &size)) return {};
  // The size counts the terminating NUL.
  buffer.resize(buffer.find('\0') == std::string::npos ? size : buffer.find('\0'));
  return withKeywordsDeclared(buffer);
}

std::string wrongSheetType(const It8Sheet& sheet, const char* expected, const char* what) {
  return std::string("not ") + what + ": the sheet type is '" + text::printableText(sheet.sheetType()) + "', not " +
         expected;
}

std::string createdText() {
  std::time_t now = std::time(nullptr);
  if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH")) {
    if (const std::optional<uint64_t> seconds = text::parseNumber(epoch, 253402300799u)) {
      now = static_cast<std::time_t>(*seconds);
    }
  }
  std::tm parts{};
#ifdef _WIN32
  gmtime_s(&parts, &now);
#else
  gmtime_r(&now, &parts);
#endif
  char text[64];
  std::strftime(text, sizeof text, "%a %b %d %H:%M:%S %Y", &parts);
  return text;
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
