// Correction matrices read and written through the IT8 sheet.
#include "tools/display/cgats/correction_file.h"

#include "text/printable_text.h"
#include "tools/display/cgats/it8_sheet.h"

namespace zel::display {

using tools::failure;
using tools::Outcome;
using tools::success;

namespace {

constexpr const char* kCorrectionSheetType = "CCMX";
constexpr int kRows = 3;
// The order is the matrix's column order, and both reading and writing index by it.
const std::vector<std::string> kFields = {"XYZ_X", "XYZ_Y", "XYZ_Z"};
constexpr const char* kSingular = "the matrix is singular: it cannot be a correction";

Outcome<CorrectionMatrix> correctionOf(const It8Sheet& sheet, const std::string& name) {
  if (sheet.sheetType() != kCorrectionSheetType)
    return failure<CorrectionMatrix>(name + ": " + wrongSheetType(sheet, kCorrectionSheetType, "a correction matrix"));
  int columns[3] = {};
  for (int i = 0; i < 3; ++i) {
    const auto found = sheet.column(kFields[i].c_str());
    if (!found) return failure<CorrectionMatrix>(name + ": no " + kFields[i] + " field");
    columns[i] = *found;
  }
  const tools::Outcome<int> rows = sheet.rows();
  if (!rows) return failure<CorrectionMatrix>(name + ": " + rows.error);
  if (*rows != kRows)
    return failure<CorrectionMatrix>(name + ": " + std::to_string(*rows) + " sets, not the matrix's 3 rows");
  CorrectionMatrix correction{};
  for (int row = 0; row < kRows; ++row) {
    for (int i = 0; i < 3; ++i) {
      const std::string text = sheet.cell(row, columns[i]);
      const auto value = parseNumber(text);
      if (!value)
        return failure<CorrectionMatrix>(name + ": row " + std::to_string(row + 1) + ": " + kFields[i] + " '" +
                                         text::printableText(text) + "' is not a number");
      correction.matrix.m[row][i] = *value;
    }
  }
  if (!inverse(correction.matrix)) return failure<CorrectionMatrix>(name + ": " + kSingular);
  const std::pair<const char*, std::string*> names[] = {{"INSTRUMENT", &correction.instrument},
                                                        {"DISPLAY", &correction.display},
                                                        {"REFERENCE", &correction.reference},
                                                        {"TECHNOLOGY", &correction.technology},
                                                        {"DISPLAY_TYPE_REFRESH", &correction.refresh}};
  for (const auto& [keyword, value] : names) {
    tools::Outcome<std::string> text = sheet.textProperty(keyword);
    if (!text) return failure<CorrectionMatrix>(name + ": " + text.error);
    *value = std::move(*text);
  }
  return success(std::move(correction));
}

Outcome<void> fill(It8Sheet& sheet, const CorrectionMatrix& correction) {
  if (!inverse(correction.matrix)) return failure<void>(kSingular);
  // What the reader would refuse is not written.
  const std::pair<const char*, const std::string*> names[] = {{"INSTRUMENT", &correction.instrument},
                                                              {"DISPLAY", &correction.display},
                                                              {"REFERENCE", &correction.reference},
                                                              {"TECHNOLOGY", &correction.technology},
                                                              {"DISPLAY_TYPE_REFRESH", &correction.refresh}};
  for (const auto& [keyword, value] : names) {
    if (hasControlCharacter(*value))
      return failure<void>(std::string(keyword) + " holds a control character: '" + text::printableText(*value) + "'");
  }
  sheet.setSheetType(kCorrectionSheetType);
  sheet.setProperty("DESCRIPTOR", "Colorimeter correction matrix");
  sheet.setProperty("ORIGINATOR", "libzel");
  sheet.setProperty("INSTRUMENT", correction.instrument);
  sheet.setProperty("DISPLAY", correction.display);
  sheet.setProperty("REFERENCE", correction.reference);
  sheet.setProperty("CREATED", createdText());
  sheet.setProperty("COLOR_REP", "XYZ");
  if (!correction.technology.empty()) sheet.setProperty("TECHNOLOGY", correction.technology);
  if (!correction.refresh.empty()) sheet.setProperty("DISPLAY_TYPE_REFRESH", correction.refresh);
  sheet.setFields(kFields);
  sheet.setRows(kRows);
  for (int row = 0; row < kRows; ++row)
    for (int i = 0; i < 3; ++i) sheet.setCell(row, i, formatNumber(correction.matrix.m[row][i]));
  return success();
}

}  // namespace

Outcome<CorrectionMatrix> readCorrection(const std::string& path) {
  It8Sheet sheet;
  if (const Outcome<void> loaded = sheet.load(path); !loaded)
    return failure<CorrectionMatrix>(path + ": " + loaded.error);
  return correctionOf(sheet, path);
}

Outcome<CorrectionMatrix> readCorrectionText(const std::string& text, const std::string& name) {
  It8Sheet sheet;
  if (const Outcome<void> loaded = sheet.loadText(text); !loaded)
    return failure<CorrectionMatrix>(name + ": " + loaded.error);
  return correctionOf(sheet, name);
}

Outcome<void> writeCorrection(const CorrectionMatrix& correction, const std::string& path) {
  It8Sheet sheet;
  if (const Outcome<void> filled = fill(sheet, correction); !filled) return filled;
  return sheet.save(path);
}

Outcome<std::string> correctionText(const CorrectionMatrix& correction) {
  It8Sheet sheet;
  // Here the result is itself a string, so an error needs an Outcome to be told apart from the
  // text.
  if (const auto filled = fill(sheet, correction); !filled) return failure<std::string>(filled.error);
  return success(sheet.text());
}

}  // namespace zel::display
