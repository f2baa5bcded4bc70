// zel-read's help, made from the table of commands and the options' table:
// every command and option with --help, one command's own with COMMAND
// --help. Each term stands two spaces or more from its description, so
// that the manual made from the help keeps each term on a line of its own.
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "tools/cli/core/command_table.h"

namespace zel::tools {

namespace {

constexpr std::size_t kWidth = 79;
constexpr std::size_t kGap = 2;

// `text` appended to `out` in lines of at most kWidth, the first from
// column `at`, each further one indented to `column`.
void wrap(std::string& out, std::size_t at, std::size_t column, const std::string& text) {
  bool lineStart = true;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::size_t length = end - start;
    if (!lineStart && at + 1 + length > kWidth) {
      out += "\n" + std::string(column, ' ');
      at = column;
      lineStart = true;
    }
    if (!lineStart) {
      out += ' ';
      ++at;
    }
    out.append(text, start, length);
    at += length;
    lineStart = false;
    start = end + 1;
  }
  out += "\n";
}

// A term of the help and its description from `column` on, beside it when
// two spaces fit, else under it.
std::string entry(const std::string& term, std::size_t column, const std::string& text) {
  std::string out = "  " + term;
  if (out.size() + kGap > column)
    out += "\n" + std::string(column, ' ');
  else
    out.append(column - out.size(), ' ');
  wrap(out, column, column, text);
  return out;
}

// A paragraph from the margin, its first letter a capital.
std::string paragraph(std::string text) {
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
  std::string out;
  wrap(out, 0, 0, text);
  return out;
}

std::string withProductId(std::string text, uint16_t defaultProductId) {
  const std::string mark = "%PRODUCT_ID%";
  const std::size_t at = text.find(mark);
  if (at == std::string::npos) return text;
  char productId[8];
  std::snprintf(productId, sizeof productId, "0x%04X", static_cast<unsigned>(defaultProductId));
  return text.replace(at, mark.size(), productId);
}

std::string commandTerm(const CommandRow& row) {
  return *row.arguments != '\0' ? std::string(row.name) + " " + row.arguments : std::string(row.name);
}

std::string optionTerm(const OptionRow& row) {
  std::string term = row.name;
  if (row.value != nullptr) term += std::string(" ") + row.value;
  if (row.shortName != nullptr) term += std::string(", ") + row.shortName;
  return term;
}

std::size_t columnOf(const std::vector<std::string>& terms) {
  std::size_t widest = 0;
  for (const std::string& term : terms) widest = term.size() > widest ? term.size() : widest;
  return 2 + widest + kGap;
}

bool global(const OptionRow& row) { return row.option == Option::Help || row.option == Option::Version; }

std::string needsText(unsigned needs) {
  std::vector<const char*> parts;
  if ((needs & kNeedsInstrument) != 0) parts.push_back("the instrument");
  if ((needs & kNeedsLittleCms) != 0) parts.push_back("LittleCMS (the display parts)");
  if ((needs & kNeedsWebServer) != 0) parts.push_back("the web server (cpp-httplib)");
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) text += i + 1 == parts.size() ? " and " : ", ";
    text += parts[i];
  }
  return text;
}

constexpr const char* kNotes =
    "X, Y and Z are shown in thousandths, exactly as the library hands them out;\n"
    "Y is the luminance in cd/m2. -2147483.648 (null in JSON, empty in CSV)\n"
    "stands for a value that was not a number or out of range. CCT and Duv are\n"
    "shown from 1000 K to 20000 K where the colour lies within 0.05 of the\n"
    "Planckian locus (CIE 1960 uv). No chromaticity: 'no light' when X + Y + Z\n"
    "is zero, 'not physical' when X, Y or Z is negative (with --ccmx: by more\n"
    "than the matrix makes of the last digit's rounding). A reading's timestamp\n"
    "(UTC) is when its request was sent to the instrument.\n"
    "Ctrl-C ends watch or a series of xyz: the readings so far are kept, and the\n"
    "statistics of them printed.\n"
    "patches writes CGATS: RGB in percent, XYZ scaled so that the white's Y is\n"
    "100, the white's X Y Z in cd/m2 as LUMINANCE_XYZ_CDM2. A chart that cannot\n"
    "be measured (no CGATS, a missing field, a value outside 0 to 100, a missing\n"
    "or repeated SAMPLE_ID) is refused before the first reading.\n";

constexpr const char* kExitStatus =
    "Exit status: 0 success, 1 the instrument or library failed (any reading of\n"
    "a series, a patch's reading or its show command) or a file was refused or\n"
    "could not be written, 2 usage error or a chart that patches cannot measure\n"
    "(or a measurement it cannot resume), 130 a series of xyz, patches or\n"
    "calibrate (or serve --patches or --calibrate) ended by Ctrl-C.\n";

}  // namespace

std::string readUsage(const CommandTable& commands, uint16_t defaultProductId) {
  std::string text =
      "Usage: zel-read [options] COMMAND\n"
      "       zel-read COMMAND --help, zel-read help COMMAND: the command's own\n"
      "\n"
      "Commands:\n";
  std::vector<std::string> terms;
  for (const CommandRow& row : commands) terms.push_back(commandTerm(row));
  const std::size_t commandColumn = columnOf(terms);
  for (const CommandRow& row : commands) text += entry(commandTerm(row), commandColumn, row.summary);
  text += "\nOptions:\n";
  terms.clear();
  for (const OptionRow* row = optionRowsBegin(); row != optionRowsEnd(); ++row) terms.push_back(optionTerm(*row));
  const std::size_t optionColumn = columnOf(terms);
  for (const OptionRow* row = optionRowsBegin(); row != optionRowsEnd(); ++row) {
    const std::string help = withProductId(row->help, defaultProductId);
    text += entry(optionTerm(*row), optionColumn, global(*row) ? help : appliesTo(commands, row->option) + ": " + help);
  }
  return text + "\n" + kNotes + kExitStatus;
}

std::string commandUsage(const CommandRow& row, uint16_t defaultProductId) {
  std::string text = "Usage: zel-read " + commandTerm(row) + (row.options.size() > 0 ? " [options]" : "") + "\n\n" +
                     paragraph(std::string(row.summary) + ".");
  if (row.needs != kNeedsNothing) text += "\n" + paragraph("Needs " + needsText(row.needs) + ".");
  text += "\nOptions:\n";
  std::vector<std::string> terms;
  for (const OptionUse& use : row.options) terms.push_back(optionTerm(optionRow(use.option)));
  terms.push_back(optionTerm(optionRow(Option::Help)));
  const std::size_t column = columnOf(terms);
  for (auto use = row.options.begin(); use != row.options.end(); ++use) {
    const OptionRow& option = optionRow(use->option);
    const char* own = use->help != nullptr ? use->help : option.help;
    const auto sameEntry = [&](const OptionUse& other) {
      return other.option == use->option && std::string_view(other.help != nullptr ? other.help : option.help) == own;
    };
    // An option taken with either of two others is listed once, with both.
    if (std::any_of(row.options.begin(), use, sameEntry)) continue;
    std::string help = withProductId(own, defaultProductId);
    std::string needed;
    for (auto later = use; later != row.options.end(); ++later) {
      if (!sameEntry(*later) || !later->onlyWithSet) continue;
      needed += (needed.empty() ? "" : " or ") + std::string(optionRow(later->onlyWith).name);
    }
    if (!needed.empty()) help += " (only with " + needed + ")";
    text += entry(optionTerm(option), column, help);
  }
  text += entry(optionTerm(optionRow(Option::Help)), column, "this text");
  return text + "\nExample:\n  " + row.example + "\n";
}

}  // namespace zel::tools
