// Fits a screen of ranked values to the terminal: whole lines, then whole
// values, go before anything is cut.
#include "tools/terminal/screen_layout.h"

#include <algorithm>

namespace zel::tools {

namespace {

// Where a UTF-8 text of `columns` characters ends.
size_t endOfColumns(const std::string& text, size_t from, size_t to, int columns) {
  int seen = 0;
  for (size_t i = from; i < to; ++i) {
    const bool starts = (static_cast<unsigned char>(text[i]) & 0xC0u) != 0x80u;
    if (starts && seen++ == columns) return i;
  }
  return to;
}

size_t widthOf(const std::string& text) {
  return static_cast<size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0u) != 0x80u; }));
}

// The values of `line` up to `maxRank`, the first without the space that
// would set it off from a value no longer shown.
std::string lineText(const ScreenLine& line, int maxRank) {
  std::string values;
  for (const ScreenPart& part : line.parts) {
    if (part.rank <= maxRank) values += part.text;
  }
  const size_t first = values.find_first_not_of(' ');
  return line.label + (first == std::string::npos ? std::string() : values.substr(first));
}

int highestRank(const ScreenLine& line) {
  int highest = 0;
  for (const ScreenPart& part : line.parts) highest = std::max(highest, part.rank);
  return highest;
}

std::string fittedLine(const ScreenLine& line, int columns) {
  const size_t width = static_cast<size_t>(std::max(columns, 1));
  int maxRank = highestRank(line);
  while (maxRank > 0 && widthOf(lineText(line, maxRank)) > width) --maxRank;
  return lineText(line, maxRank);
}

// The lines that stay on `rows` rows: the lowest ranks, the later of two of
// one rank going first.
std::vector<bool> keptLines(const ScreenLayout& layout, int rows) {
  std::vector<bool> kept(layout.size(), true);
  size_t left = layout.size();
  const size_t room = static_cast<size_t>(std::max(rows - 1, 0));
  while (left > room) {
    size_t drop = layout.size();
    for (size_t i = 0; i < layout.size(); ++i) {
      if (kept[i] && (drop == layout.size() || layout[i].rank >= layout[drop].rank)) drop = i;
    }
    kept[drop] = false;
    --left;
  }
  return kept;
}

}  // namespace

std::string layoutText(const ScreenLayout& layout) {
  std::string text;
  for (const ScreenLine& line : layout) text += lineText(line, highestRank(line)) + "\n";
  return text;
}

std::string fitLayout(const ScreenLayout& layout, int columns, int rows) {
  const std::vector<bool> kept = keptLines(layout, rows);
  std::string text;
  for (size_t i = 0; i < layout.size(); ++i) {
    if (kept[i]) text += fittedLine(layout[i], columns) + "\n";
  }
  return fitScreen(text, columns, rows);
}

std::string fitScreen(const std::string& screen, int columns, int rows) {
  std::string fitted;
  int lines = 0;
  size_t start = 0;
  while (start < screen.size() && lines < rows - 1) {
    size_t end = screen.find('\n', start);
    if (end == std::string::npos) end = screen.size();
    fitted.append(screen, start, endOfColumns(screen, start, end, columns < 1 ? 1 : columns) - start);
    fitted += '\n';
    ++lines;
    start = end + 1;
  }
  return fitted;
}

int screenLines(const std::string& screen) {
  int lines = 0;
  for (const char c : screen) lines += c == '\n' ? 1 : 0;
  return lines;
}

}  // namespace zel::tools
