// Reads a log that zel-read wrote (CSV or JSON lines) back for plotting.
#include "tools/log/reading_log_reader.h"

#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string_view>
#include <utility>

#include "text/number_syntax.h"
#include "text/printable_text.h"
#include "tools/reading/reading.h"

namespace zel::tools {

namespace {

// A field's text as a number; nothing for empty text, null or anything
// that is not wholly a finite decimal.
std::optional<double> numberOf(const std::optional<std::string_view>& text) {
  if (!text) return std::nullopt;
  return zel::text::parseDecimal(*text);
}

// Drops every '\r' of `line` into `cleaned` when it holds one (none belongs
// to a field), so that the fields can be views into what is returned.
std::string_view withoutCarriageReturns(std::string_view line, std::string& cleaned) {
  if (line.find('\r') == std::string_view::npos) return line;
  cleaned.clear();
  for (const char c : line) {
    if (c != '\r') cleaned += c;
  }
  return cleaned;
}

// Splits `line` at its commas into `fields`, views into `line`, or into
// `cleaned`. Both are kept from line to line.
void splitCsv(std::string_view line, std::string& cleaned, std::vector<std::string_view>& fields) {
  line = withoutCarriageReturns(line, cleaned);
  fields.clear();
  size_t start = 0;
  for (size_t comma = line.find(','); comma != std::string_view::npos; comma = line.find(',', start)) {
    fields.push_back(line.substr(start, comma - start));
    start = comma + 1;
  }
  fields.push_back(line.substr(start));
}

// The fields a row is read for: timestamp, X, Y, Z and non_physical.
constexpr int kPickedFields = 5;
const char* const kPickedNames[kPickedFields] = {"timestamp", "X", "Y", "Z", "non_physical"};

// The fields of a CSV row that the reader uses: `roles` gives, for each
// column of the header, which of `picked` it fills (or -1). Returns how many
// fields the row has. Reading a long log allocates nothing per row.
size_t pickCsvFields(std::string_view line, std::string& cleaned, const std::vector<int>& roles,
                     std::optional<std::string_view> (&picked)[kPickedFields]) {
  line = withoutCarriageReturns(line, cleaned);
  size_t field = 0;
  size_t start = 0;
  auto keep = [&](size_t end) {
    if (field < roles.size() && roles[field] >= 0) picked[roles[field]] = line.substr(start, end - start);
    ++field;
    start = end + 1;
  };
  // A plain loop: most fields are a few characters, too short for find().
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == ',') keep(i);
  }
  keep(line.size());
  return field;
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

using FieldText = std::optional<std::string_view>;

// X, Y and Z are thousandths in 32 bits: a value beyond these is no reading
// (and would make the plot's scales meaningless).
constexpr double kLargestLoggedValue = 2147483.648;

// The reading of a row at lineNumber, each value read once; refused when
// one of its X, Y, Z fields, neither empty nor null, is not a value a
// reading can have.
Outcome<LoggedReading> readingOf(int lineNumber, const FieldText& timestamp, const FieldText& x, const FieldText& y,
                                 const FieldText& z, const FieldText& nonPhysical) {
  const char* names[3] = {"X", "Y", "Z"};
  const FieldText* fields[3] = {&x, &y, &z};
  std::optional<double> values[3];
  for (int i = 0; i < 3; ++i) {
    const FieldText& text = *fields[i];
    values[i] = numberOf(text);
    if (!text || text->empty()) continue;
    if (values[i] && std::isfinite(*values[i]) && std::fabs(*values[i]) <= kLargestLoggedValue) continue;
    return failure<LoggedReading>("line " + std::to_string(lineNumber) + ": " + names[i] + " is '" +
                                  zel::text::printableText(*text) + "', not a value a reading can have");
  }
  LoggedReading reading;
  if (timestamp) reading.millisecondsSinceEpoch = parseIsoTimestamp(*timestamp);
  if (values[0] && values[1] && values[2]) reading.xyz = Xyz{*values[0], *values[1], *values[2]};
  if (nonPhysical && (*nonPhysical == "true" || *nonPhysical == "false")) reading.nonPhysical = *nonPhysical == "true";
  return success(reading);
}

bool blank(std::string_view line) { return line.find_first_not_of(" \t\r") == std::string_view::npos; }

// A log read a line at a time: the first line that is not blank decides
// between JSON lines and CSV, whose header is the first line of all.
class LogLines {
 public:
  explicit LogLines(const ReadingVisitor& each) : each_(each) {}

  // Takes the next line; false when reading stops there (`fault()` says
  // why, when for a fault).
  bool take(const std::string& line) {
    ++lineNumber_;
    if (format_ == Format::Json) return jsonLine(line);
    if (format_ == Format::Csv) return csvRow(line);
    if (blank(line)) return true;
    if (line[line.find_first_not_of(" \t\r")] == '{') {
      format_ = Format::Json;
      return jsonLine(line);
    }
    format_ = Format::Csv;
    // A blank first line is the header, and names no timestamp column.
    return csvHeader(lineNumber_ == 1 ? line : std::string());
  }

  const std::optional<std::string>& fault() const { return fault_; }
  bool empty() const { return format_ == Format::Unknown; }
  const LogShape& shape() const { return shape_; }

 private:
  enum class Format { Unknown, Csv, Json };

  bool fail(const std::string& why) {
    fault_ = why;
    return false;
  }

  bool jsonLine(const std::string& line) {
    if (blank(line)) return true;
    const std::optional<Object> object = parseFlatObject(line);
    if (!object) return fail("line " + std::to_string(lineNumber_) + " is not a JSON object of zel-read");
    auto get = [&object](const char* key) -> FieldText {
      const auto it = object->find(key);
      if (it == object->end() || !it->second) return std::nullopt;
      return std::string_view(*it->second);
    };
    if (object->count("X") != 0) shape_.hasXyzColumns = true;
    // Failures outside readings (start, calibration) carry no time slot.
    if (object->count("timestamp") == 0) return true;
    const Outcome<LoggedReading> reading =
        readingOf(lineNumber_, get("timestamp"), get("X"), get("Y"), get("Z"), get("non_physical"));
    return reading ? each_(*reading) : fail(reading.error);
  }

  bool csvHeader(const std::string& line) {
    std::vector<std::string_view> fields;
    splitCsv(line, cleaned_, fields);
    header_ = fields.size();
    for (size_t c = 0; c < fields.size(); ++c) {
      for (int n = 0; n < kPickedFields; ++n) {
        if (fields[c] == kPickedNames[n]) columns_[n] = static_cast<int>(c);
      }
    }
    // A name twice: the last column of that name is the one read.
    roles_.assign(header_, -1);
    for (int n = 0; n < kPickedFields; ++n) {
      if (columns_[n] >= 0) roles_[static_cast<size_t>(columns_[n])] = n;
    }
    if (columns_[0] < 0) return fail("the first line is not the header of a zel-read log (no timestamp column)");
    shape_.hasXyzColumns = columns_[1] >= 0 && columns_[2] >= 0 && columns_[3] >= 0;
    return true;
  }

  bool csvRow(const std::string& line) {
    if (blank(line)) return true;
    FieldText picked[kPickedFields];
    const size_t fields = pickCsvFields(line, cleaned_, roles_, picked);
    if (fields != header_) {
      return fail("line " + std::to_string(lineNumber_) + " has " + std::to_string(fields) + " fields, the header " +
                  std::to_string(header_));
    }
    const Outcome<LoggedReading> reading =
        readingOf(lineNumber_, picked[0], picked[1], picked[2], picked[3], picked[4]);
    return reading ? each_(*reading) : fail(reading.error);
  }

  const ReadingVisitor& each_;
  std::optional<std::string> fault_;
  Format format_ = Format::Unknown;
  int lineNumber_ = 0;
  LogShape shape_;
  size_t header_ = 0;
  int columns_[kPickedFields] = {-1, -1, -1, -1, -1};
  std::vector<int> roles_;
  std::string cleaned_;
};

}  // namespace

Outcome<LogShape> readReadingLog(std::istream& in, const ReadingVisitor& each) {
  LogLines lines(each);
  std::string line;
  while (std::getline(in, line)) {
    if (!lines.take(line)) break;
  }
  if (lines.fault()) return failure<LogShape>(*lines.fault());
  if (lines.empty()) return failure<LogShape>("the log is empty");
  return success(lines.shape());
}

Outcome<ReadingLog> parseReadingLog(const std::string& text) {
  ReadingLog log;
  std::istringstream in(text);
  const Outcome<LogShape> shape = readReadingLog(in, [&log](const LoggedReading& reading) {
    log.readings.push_back(reading);
    return true;
  });
  if (!shape) return failure<ReadingLog>(shape.error);
  log.hasXyzColumns = shape->hasXyzColumns;
  return success(std::move(log));
}

}  // namespace zel::tools
