// One CGATS sheet through LittleCMS's IT8 calls, on a LittleCMS context of
// its own whose error handler keeps the parser's message for the caller.
#pragma once

#include <lcms2.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "tools/common/outcome.h"

namespace zel::display {

// The largest chart, measurement or correction read, in bytes: a chart of
// ten thousand patches takes well under 1 MiB.
constexpr std::size_t kLargestCgatsBytes = 16u << 20;
// The most keywords a sheet may have: LittleCMS looks each one up among
// those before it, so that reading many takes the square of their number.
// The files of a display hold a dozen.
constexpr std::size_t kLargestKeywordCount = 1000;

class It8Sheet {
 public:
  It8Sheet();  // an empty sheet, to be filled and saved
  ~It8Sheet();
  It8Sheet(const It8Sheet&) = delete;
  It8Sheet& operator=(const It8Sheet&) = delete;

  // Replaces the sheet by the file's (or the text's) first table. Refused
  // when it cannot be read, is no CGATS or does not parse (LittleCMS's text
  // names the line, and is shown as printable text); and before LittleCMS
  // sees it: a file larger than kLargestCgatsBytes, .INCLUDE (which would
  // read another file into this one; the line named), more than
  // kLargestKeywordCount keywords.
  tools::Outcome<void> load(const std::string& path);
  tools::Outcome<void> loadText(const std::string& text);

  std::string sheetType() const;
  // A keyword's value; nothing when the sheet does not have it.
  std::optional<std::string> property(const char* keyword) const;
  // A keyword whose value is written into another file or shown: empty
  // when the sheet does not have it; refused when it holds a control
  // character (C0, DEL or C1), which would drive a terminal.
  tools::Outcome<std::string> textProperty(const char* keyword) const;
  // The column of a field; nothing when the sheet has no such field.
  std::optional<int> column(const char* field) const;
  // NUMBER_OF_SETS: 0 when it is missing; refused when it is no whole
  // number from 0 to INT_MAX.
  tools::Outcome<int> rows() const;
  std::string cell(int row, int column) const;

  // Writing: the sheet type, keywords (quoted strings), the fields, the
  // number of sets, then the cells.
  void setSheetType(const char* type);
  void setProperty(const char* keyword, const std::string& value);
  void setFields(const std::vector<std::string>& fields);
  void setRows(int rows);
  void setCell(int row, int column, const std::string& text);

  // Refused with the system's reason when the file cannot be written.
  tools::Outcome<void> save(const std::string& path);
  // The text; every keyword that is not one of CGATS's own comes after a
  // KEYWORD line that declares it.
  std::string text();

 private:
  void replaceHandle(cmsHANDLE handle);

  std::string error_;  // first, so that it outlives the context that writes it
  cmsContext context_;
  cmsHANDLE handle_;
};

// Why a sheet of another type is refused: "not <what>: the sheet type is
// 'X', not <expected>" (a text that is no CGATS at all reads as an empty
// sheet of LittleCMS's default type).
std::string wrongSheetType(const It8Sheet& sheet, const char* expected, const char* what);

// CREATED as the C library's asctime gives it, without the newline, in UTC:
// from SOURCE_DATE_EPOCH where it is set (for files that come out the same
// on every run), else from the clock.
std::string createdText();

// The precision of a number in a file, as LittleCMS reads it back.
constexpr int kSignificantDigits = 10;

// A number as the files keep it: kSignificantDigits significant digits,
// the shortest form, a decimal point whatever the locale.
std::string formatNumber(double value);

// Whether the text holds a byte below 0x20, DEL, or a C1 control
// character in UTF-8 (U+0080 to U+009F).
bool hasControlCharacter(const std::string& text);

// The number a cell or keyword holds; nothing unless the whole text is one
// finite number (the C locale's syntax, whatever the process's locale).
std::optional<double> parseNumber(const std::string& text);

}  // namespace zel::display
