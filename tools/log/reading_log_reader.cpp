// Reads a log that zel-read wrote (CSV or JSON lines) back for plotting.
#include "tools/log/reading_log_reader.h"

#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>

#include "text/number_syntax.h"
#include "text/printable_text.h"
#include "tools/reading/reading.h"

namespace zel::tools {

namespace {

// A field's text as a number; nothing for empty text, null or anything
// that is not wholly a finite decimal.
std::optional<double> numberOf(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return zel::text::parseDecimal(*text);
}

std::vector<std::string> splitCsv(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  for (const char c : line) {
    if (c == ',') {
      fields.push_back(field);
      field.clear();
    } else if (c != '\r') {
      field += c;
    }
  }
  fields.push_back(field);
  return fields;
}

using Object = std::map<std::string, std::optional<std::string>>;

// A flat JSON object of strings, numbers, true/false and null, as zel-read
// writes them; nothing for anything else.
std::optional<Object> parseFlatObject(const std::string& line) {
  Object object;
  size_t i = 0;
  auto skipSpace = [&]() {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
  };
  auto readString = [&]() -> std::optional<std::string> {
    if (i >= line.size() || line[i] != '"') return std::nullopt;
    std::string text;
    for (++i; i < line.size(); ++i) {
      if (line[i] == '"') {
        ++i;
        return text;
      }
      if (line[i] == '\\') {
        if (++i >= line.size()) return std::nullopt;
        // Only the simple escapes can matter to a plot; keep the rest as is.
        text += line[i] == 'n' ? '\n' : line[i];
        continue;
      }
      text += line[i];
    }
    return std::nullopt;
  };
  skipSpace();
  if (i >= line.size() || line[i++] != '{') return std::nullopt;
  skipSpace();
  if (i < line.size() && line[i] == '}') return object;
  while (i < line.size()) {
    skipSpace();
    const std::optional<std::string> key = readString();
    if (!key) return std::nullopt;
    skipSpace();
    if (i >= line.size() || line[i++] != ':') return std::nullopt;
    skipSpace();
    if (i < line.size() && line[i] == '"') {
      const std::optional<std::string> value = readString();
      if (!value) return std::nullopt;
      object[*key] = value;
    } else {
      const size_t start = i;
      while (i < line.size() && line[i] != ',' && line[i] != '}' && line[i] != ' ') ++i;
      const std::string token = line.substr(start, i - start);
      if (token.empty()) return std::nullopt;
      object[*key] = token == "null" ? std::nullopt : std::optional<std::string>(token);
    }
    skipSpace();
    if (i < line.size() && line[i] == ',') {
      ++i;
      continue;
    }
    if (i < line.size() && line[i] == '}') {
      ++i;
      skipSpace();
      return i == line.size() ? std::optional<Object>(object) : std::nullopt;
    }
    return std::nullopt;
  }
  return std::nullopt;
}

LoggedReading readingOf(const std::optional<std::string>& timestamp, const std::optional<std::string>& x,
                        const std::optional<std::string>& y, const std::optional<std::string>& z) {
  LoggedReading reading;
  if (timestamp) reading.millisecondsSinceEpoch = parseIsoTimestamp(*timestamp);
  const std::optional<double> vx = numberOf(x);
  const std::optional<double> vy = numberOf(y);
  const std::optional<double> vz = numberOf(z);
  if (vx && vy && vz) reading.xyz = Xyz{*vx, *vy, *vz};
  return reading;
}

// X, Y and Z are thousandths in 32 bits: a value beyond these is no reading
// (and would make the plot's scales meaningless).
constexpr double kLargestLoggedValue = 2147483.648;

// Why the X, Y or Z field of a row can hold no reading, or nothing when
// each is empty, null or a usable number.
std::optional<std::string> unusableValue(const char* name, const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  const std::optional<double> value = numberOf(text);
  if (value && std::isfinite(*value) && std::fabs(*value) <= kLargestLoggedValue) return std::nullopt;
  return std::string(name) + " is '" + zel::text::printableText(*text) + "', not a value a reading can have";
}

// Refuses the row at lineNumber (with `error` saying why) when one of its
// X, Y, Z fields cannot be a reading.
bool usableRow(int lineNumber, const std::optional<std::string>& x, const std::optional<std::string>& y,
               const std::optional<std::string>& z, std::string& error) {
  const char* names[3] = {"X", "Y", "Z"};
  const std::optional<std::string>* fields[3] = {&x, &y, &z};
  for (int i = 0; i < 3; ++i) {
    if (const std::optional<std::string> why = unusableValue(names[i], *fields[i])) {
      error = "line " + std::to_string(lineNumber) + ": " + *why;
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<ReadingLog> parseReadingLog(const std::string& text, std::string& error) {
  ReadingLog log;
  std::istringstream lines(text);
  std::string line;
  const size_t firstChar = text.find_first_not_of(" \t\r\n");
  if (firstChar == std::string::npos) {
    error = "the log is empty";
    return std::nullopt;
  }
  int lineNumber = 0;
  if (text[firstChar] == '{') {
    while (std::getline(lines, line)) {
      ++lineNumber;
      if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
      const std::optional<Object> object = parseFlatObject(line);
      if (!object) {
        error = "line " + std::to_string(lineNumber) + " is not a JSON object of zel-read";
        return std::nullopt;
      }
      auto get = [&object](const char* key) -> std::optional<std::string> {
        const auto it = object->find(key);
        return it == object->end() ? std::nullopt : it->second;
      };
      if (object->count("X") != 0) log.hasXyzColumns = true;
      // Failures outside readings (start, calibration) carry no time slot.
      if (object->count("timestamp") == 0) continue;
      if (!usableRow(lineNumber, get("X"), get("Y"), get("Z"), error)) return std::nullopt;
      log.readings.push_back(readingOf(get("timestamp"), get("X"), get("Y"), get("Z")));
    }
    return log;
  }
  std::getline(lines, line);
  ++lineNumber;
  const std::vector<std::string> header = splitCsv(line);
  int columns[4] = {-1, -1, -1, -1};
  const char* names[4] = {"timestamp", "X", "Y", "Z"};
  for (size_t c = 0; c < header.size(); ++c) {
    for (int n = 0; n < 4; ++n) {
      if (header[c] == names[n]) columns[n] = static_cast<int>(c);
    }
  }
  if (columns[0] < 0) {
    error = "the first line is not the header of a zel-read log (no timestamp column)";
    return std::nullopt;
  }
  log.hasXyzColumns = columns[1] >= 0 && columns[2] >= 0 && columns[3] >= 0;
  while (std::getline(lines, line)) {
    ++lineNumber;
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    const std::vector<std::string> fields = splitCsv(line);
    if (fields.size() != header.size()) {
      error = "line " + std::to_string(lineNumber) + " has " + std::to_string(fields.size()) + " fields, the header " +
              std::to_string(header.size());
      return std::nullopt;
    }
    auto get = [&fields](int column) -> std::optional<std::string> {
      if (column < 0) return std::nullopt;
      return fields[static_cast<size_t>(column)];
    };
    if (!usableRow(lineNumber, get(columns[1]), get(columns[2]), get(columns[3]), error)) return std::nullopt;
    log.readings.push_back(readingOf(get(columns[0]), get(columns[1]), get(columns[2]), get(columns[3])));
  }
  return log;
}

}  // namespace zel::tools
